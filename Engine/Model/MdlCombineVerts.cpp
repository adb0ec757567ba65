// Combined vertex groups, seams, vertex buffers and index lists; see
// MdlCombine.h.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlCombineTypes.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace MdlCombine {

// --- Pools and lists ----------------------------------------------------------------------

Pools& MdlCombinePools() {
    // One set of pools serves the whole process, so records left from one run would still be held
    // in the next unless the run empties them.
    static Pools pools;
    return pools;
}

// The plain new runs only the default member initialisers: runs starts empty, while flags and
// index stay unset until MdlCombineGroupFind fills them.
GroupData* NewGroup() {
    void* block = MdlCombinePools().groups.Alloc(sizeof(GroupData), "MdlCombine::GroupData");
    return new (block) GroupData;
}

// The braces zero the whole record, so a new run belongs to no list and has no seam vertex.
CopyVertex* NewRun() {
    void* block = MdlCombinePools().runs.Alloc(sizeof(CopyVertex), "MdlCombine::CopyVertex");
    return new (block) CopyVertex{};
}

namespace {

// Unlike the two makers below, this leaves the plain fields unset; MdlCombineBuildSeams must fill
// each one before the record goes into the hash.
SeamVertex* NewSeamVertex() {
    void* block = MdlCombinePools().seamVerts.Alloc(sizeof(SeamVertex), "MdlCombine::SeamVertex");
    return new (block) SeamVertex;
}
SeamGroup* NewSeamGroup() {
    void* block = MdlCombinePools().seamGroups.Alloc(sizeof(SeamGroup), "MdlCombine::SeamGroup");
    return new (block) SeamGroup{};
}
SeamCopyCmd* NewSeamCmd() {
    void* block = MdlCombinePools().seamCmds.Alloc(sizeof(SeamCopyCmd), "MdlCombine::SeamCopyCmd");
    return new (block) SeamCopyCmd{};
}

}  // namespace

// The links live in the run itself, so a run can be in one list at a time. Both links are
// overwritten here, so a run still in another list must be removed from it first.
void RunList::Append(CopyVertex* cv) {
    cv->next = nullptr;
    cv->prev = tail;
    if (tail)
        tail->next = cv;
    else
        head = cv;
    tail = cv;
}

// The run must be in this very list: a missing neighbour is taken to mean that this list's head or
// tail has to move. The links are cleared so the run can be appended elsewhere.
void RunList::Remove(CopyVertex* cv) {
    (cv->prev ? cv->prev->next : head) = cv->next;
    (cv->next ? cv->next->prev : tail) = cv->prev;
    cv->prev = cv->next = nullptr;
}

// The hash depends on the order of the ids, which is why keys are sorted first: 1, 2 gives 8, then
// rotl(8 ^ 2, 3) = 80, while 2, 1 would give 136. The count is not mixed in, so {5} and {0, 5}
// both hash to 40 and only the key tells them apart.
uint32_t GroupHash(const GroupKey& key) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < key.count; ++i)
        h = std::rotl(h ^ key.ids[i], 3);
    return h;
}

// --- Groups -------------------------------------------------------------------------------

GroupData* MdlCombineGroupFind(ComboSet* combo, uint32_t count, const uint32_t* ids) {
    // Finds or makes the one group of this combo set for a set of transforms. Sorting a copy makes
    // the order of the ids irrelevant: 7, 3 and 3, 7 yield the same GroupData. Groups belong to
    // their combo set, so equal transforms in two sets are two groups.
    ASSERT_TEXT(count <= MAX_TRANSFORM_IDS, "transformCount <= MAX_TRANSFORM_IDS");
    // Zeroing the key keeps the unused id places equal between keys of the same count.
    GroupKey key{};
    key.count = count;
    for (uint32_t i = 0; i < count; ++i)
        key.ids[i] = ids[i];
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t least = i;
        for (uint32_t j = i + 1; j < count; ++j)
            if (key.ids[j] < key.ids[least])
                least = j;
        std::swap(key.ids[i], key.ids[least]);
    }
    const uint32_t hash = GroupHash(key);
    if (GroupData* found = combo->groups.Find(key, hash))
        return found;
    GroupData* group = NewGroup();
    group->SetKey(key);
    // A group without flags is left out of the numbering and the output lists, so the caller has
    // to set GROUP_DRAWN or GROUP_CLOTH once something really uses it.
    group->flags = 0;
    group->index = -1;
    combo->groups.Add(group, hash);
    // These totals count groups as they are made, including ones that end up without flags, so
    // they can exceed what MdlCombineGroupLists puts out.
    combo->groupTransformTotal += count;
    ++combo->groupCount;
    return group;
}

// Walks the record's layout by its counts: header, group counts, transform ids, group words,
// vertices, indices, shapes. With 2 groups and 3 ids, the ids start 8 bytes after the header and
// the group words 12 bytes after that. A record longer than needed is accepted.
bool MdlCombineClothView(const uint8_t* r, uint32_t bytes, ClothView* out) {
    if (bytes < MDL_CLOTH_HEADER_BYTES)
        return false;
    // The counts are stored before the length check, so after a false return the view holds counts
    // but no offsets and must not be used.
    out->groupCount = MdlGet32(r);
    out->transCount = MdlGet32(r + 4);
    out->material = MdlGet32(r + 8);
    out->shapeCount = MdlGet32(r + 30);
    // The sums are done in 64 bits because 32-bit counts from the file, times their element sizes,
    // could wrap round and pass the length check.
    const uint64_t vertices = MdlGet16(r + 20), indices = MdlGet32(r + 22);
    const uint64_t locks = MdlGet32(r + 26), texSets = r[19];
    // The flag decides whether there is one group word per vertex or one per lock; a wrong choice
    // would shift everything behind these words.
    const uint64_t groupWords = (r[12] & MDL_CLOTH_GROUP_PER_VERTEX) ? vertices : locks;
    const uint64_t idsAt = MDL_CLOTH_HEADER_BYTES + 4 * uint64_t(out->groupCount);
    const uint64_t verticesAt = idsAt + 4 * uint64_t(out->transCount) + 4 * groupWords;
    const uint64_t shapesAt = verticesAt + vertices * (12 + 8 * texSets) + 2 * indices;
    if (shapesAt + uint64_t(MDL_CLOTH_SHAPE_BYTES) * out->shapeCount > bytes)
        return false;
    out->groupsAt = MDL_CLOTH_HEADER_BYTES;
    // The narrowing loses nothing: both offsets are at most bytes, which is itself 32 bits wide.
    out->idsAt = uint32_t(idsAt);
    out->shapesAt = uint32_t(shapesAt);
    return true;
}

// Resolves the groups of cloths and geosets to the combo set's own groups; MdlCombineBuildSeams
// needs the geoset lists made here, so this runs first. Transforms of cloths and clouds are marked
// as used at once. Those of geosets are not, since only the vertices show whether a group is
// drawn.
void MdlCombineMarkGroups(Table* table, TArray<TransformRemap>* remap) {
    for (ComboSet* combo : table->combos) {
        for (ClothRef& cloth : combo->cloths) {
            ClothView view{};
            MdlCombineClothView(cloth.record, cloth.bytes, &view);
            const uint8_t* counts = cloth.record + view.groupsAt;
            const uint8_t* ids = cloth.record + view.idsAt;
            uint32_t transCount = 0;
            for (uint32_t g = 0; g < view.groupCount; ++g) {
                // A group may name at most MAX_TRANSFORM_IDS transforms, since the array below has
                // no more places and is filled before MdlCombineGroupFind checks the count.
                const uint32_t n = MdlGet32(counts + 4 * g);
                uint32_t group[MAX_TRANSFORM_IDS];
                for (uint32_t k = 0; k < n; ++k) {
                    group[k] = MdlGet32(ids + 4 * (transCount + k));
                    (*remap)[group[k]].boneFlags = 1;
                }
                // The ids of all groups lie back to back, so the running sum is where the next
                // group starts: with counts 2 and 1, group 0 reads ids 0 and 1 and group 1 reads
                // id 2.
                transCount += n;
                GroupData* found = MdlCombineGroupFind(combo, n, group);
                found->flags |= GROUP_CLOTH;
                // Added in file order, so a cloth's own group number indexes this list directly.
                cloth.groups.Add(found);
            }
            ASSERT_TEXT(transCount == view.transCount, "transCount==cloth.transCount");
            for (uint32_t s = 0; s < view.shapeCount; ++s) {
                const uint32_t transform =
                    MdlGet32(cloth.record + view.shapesAt + MDL_CLOTH_SHAPE_BYTES * s);
                (*remap)[transform].boneFlags = 1;
                // A collision shape follows a single transform, so it gets a group of one to bring
                // that transform into the palette. It stays out of cloth.groups, which holds
                // exactly one entry per cloth group.
                MdlCombineGroupFind(combo, 1, &transform)->flags |= GROUP_CLOTH;
            }
            ASSERT_TEXT(cloth.groups.Count() == view.groupCount, "currGroupRemap==termGroupRemap");
        }
        for (GeosetRef& ref : combo->geosets) {
            const MdlGeoset& s = *ref.geoset;
            const uint8_t* bytes = ref.geom->m_geosetBytes.Ptr();
            const uint8_t* counts = bytes + s.groupCounts;
            const uint8_t* ids = bytes + s.transformIds;
            uint32_t used = 0;
            for (uint32_t g = 0; g < s.head.groupCount; ++g) {
                const uint32_t n = MdlGet32(counts + 4 * g);
                uint32_t group[MAX_TRANSFORM_IDS];
                for (uint32_t k = 0; k < n; ++k)
                    group[k] = MdlGet32(ids + 4 * (used + k));
                used += n;
                // The position in this list is the group number stored in the source vertices. No
                // flag is set yet: a group that no vertex run ends up in stays unnumbered.
                ref.groups.Add(MdlCombineGroupFind(combo, n, group));
            }
            ASSERT_TEXT(used == s.head.transformIdCount, "transforms==transTerm");
        }
        for (uint32_t c = 0; c < combo->CloudCount(); ++c) {
            const int32_t transform = int32_t(MdlGet32(combo->clouds.Ptr() + CLOUD_BYTES * c + 4));
            // The signed comparison passes over 0 and negative values, so neither is used as an
            // index or marked here.
            if (transform > 0)
                (*remap)[uint32_t(transform)].boneFlags = 1;
        }
    }
}

// --- Seams --------------------------------------------------------------------------------

namespace {

// The product is taken in size_t so that a large vertex number times the stride cannot wrap at 32
// bits.
const uint8_t* SourceVertex(const GeosetRef& ref, uint32_t vertex) {
    return ref.geom->m_geosetBytes.Ptr() + ref.geoset->vertices +
           size_t(vertex) * ref.geoset->stride;
}

// The 32-bit group number sits directly behind the 12-byte position; MdlCombineCopyVertices writes
// the combined number to the same place.
uint32_t GroupWord(const GeosetRef& ref, uint32_t vertex) {
    return MdlGet32(SourceVertex(ref, vertex) + 12);
}

void MarkGroup(const GroupData* group, TArray<TransformRemap>* remap) {
    for (uint32_t i = 0; i < group->Key().count; ++i)
        (*remap)[group->Key().ids[i]].boneFlags = 1;
}

}  // namespace

bool ModelTexCoordsMatch(uint32_t fvf, const uint8_t* a, const uint8_t* b) {
    const uint32_t sets = GR_FVF_TEXCOORD_COUNT(fvf);
    ASSERT_TEXT(sets, "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint32_t at = GrFvfGetOffset(fvf, GR_FVF_TEXCOORD0);
    for (uint32_t i = 0; i < 2 * sets; ++i) {
        float x, y;
        // Copied out rather than read through a float pointer, as the vertex bytes need not be
        // aligned for floats.
        std::memcpy(&x, a + at + 4 * i, 4);
        std::memcpy(&y, b + at + 4 * i, 4);
        // Written as a negated comparison so that a NaN in either vertex counts as a mismatch and
        // prevents welding.
        if (!(std::fabs(x - y) <= TEXCOORD_MATCH))
            return false;
    }
    return true;
}

// Splits each geoset into runs and ties together vertices that share a seam key, across geosets
// and combo sets. Say vertex 4 of 10 is a seam vertex and the group changes at 7: the runs are
// 0-3, 4, 5-6 and 7-9. Transforms of ordinary runs are marked here; those of seam vertices wait
// for MdlCombineSeamGroups, which needs the marks of the whole table.
void MdlCombineBuildSeams(Table* table, TArray<TransformRemap>* remap) {
    for (ComboSet* combo : table->combos) {
        for (uint32_t gi = 0; gi < combo->geosets.Count(); ++gi) {
            GeosetRef& ref = combo->geosets[gi];
            const MdlGeosetHead& h = ref.geoset->head;
            // Sized now and filled by MdlCombineCopyVertices, which reaches every source vertex
            // either through a group's run or through a seam command's dups.
            ref.remap.SetCount(h.vertexCount);
            const uint8_t* seams = ref.geom->m_geosetBytes.Ptr() + ref.geoset->seams;
            uint32_t seam = 0;
            auto nextSeam = [&]() {
                // The seam list must ascend by vertex, since only its next entry is compared. Past
                // the end the result is ~0u, which no vertex number below vertexCount can equal.
                return seam < h.seamCount ? MdlGet32(seams + 12 * seam) : ~0u;
            };
            const uint32_t normalAt = GrFvfGetOffset(combo->fvf, GR_FVF_NORMAL);
            uint32_t v = 0;
            while (v < h.vertexCount) {
                const uint32_t word = GroupWord(ref, v);
                GroupData* group = ref.groups[word];
                CopyVertex* cv = NewRun();
                cv->geoset = gi;
                cv->vertex = v;
                cv->seamVert = nullptr;
                if (v != nextSeam()) {
                    MarkGroup(group, remap);
                    uint32_t length = 1;
                    // A run also stops before the next seam vertex, even within the same group,
                    // because that vertex needs its own record to be moved or welded.
                    while (v + length < h.vertexCount && v + length != nextSeam() &&
                           GroupWord(ref, v + length) == word)
                        ++length;
                    cv->count = length;
                    group->runs.Append(cv);
                    group->flags |= GROUP_DRAWN;
                    v += length;
                    continue;
                }
                const SeamKey key{MdlGet32(seams + 12 * seam + 4), MdlGet32(seams + 12 * seam + 8)};
                // Keys come in runs (a piece's number, a position along the
                // seam) whose sums repeat: the byte hash spreads them.
                const uint32_t hash = SeamVertex::GetHash(key);
                const uint8_t* vertex = SourceVertex(ref, v);
                SeamVertex* sv = table->seams.Find(key, hash);
                SeamCopyCmd* matched = nullptr;
                if (sv) {
                    // Only a vertex of the same combo set can be welded, as others live in another
                    // buffer; the set is also tested first because run->geoset is a position in
                    // that set. Texture coordinates are compared with the command's kept vertex,
                    // not with those already welded to it. Groups may differ, since the seam
                    // settles on common transforms later.
                    for (SeamCopyCmd* cmd = sv->cmdsHead; cmd && !matched; cmd = cmd->next)
                        if (cmd->combo == combo &&
                            ModelTexCoordsMatch(
                                combo->fvf,
                                SourceVertex(combo->geosets[cmd->run->geoset], cmd->run->vertex),
                                vertex))
                            matched = cmd;
                } else {
                    sv = NewSeamVertex();
                    sv->SetKey(key);
                    // The first vertex met with this key sets position and normal for all its
                    // copies, so the pieces meet without a gap or a shading edge.
                    std::memcpy(sv->position, vertex, 12);
                    std::memcpy(sv->normal, vertex + normalAt, 12);
                    sv->weight = 1.0f;
                    sv->groupsHead = sv->groupsTail = nullptr;
                    sv->cmdsHead = sv->cmdsTail = nullptr;
                    table->seams.Add(sv, hash);
                }
                // Recorded for welded vertices too, so their transforms still count when the
                // seam's common group is chosen.
                SeamGroup* sg = NewSeamGroup();
                sg->group = group;
                (sv->groupsTail ? sv->groupsTail->next : sv->groupsHead) = sg;
                sv->groupsTail = sg;
                cv->count = 1;
                if (!matched) {
                    SeamCopyCmd* cmd = NewSeamCmd();
                    cmd->run = cv;
                    cmd->group = group;
                    cmd->combo = combo;
                    (sv->cmdsTail ? sv->cmdsTail->next : sv->cmdsHead) = cmd;
                    sv->cmdsTail = cmd;
                    // Only the kept vertex points at its seam; a welded one keeps a null seamVert,
                    // which the vertex copy asserts.
                    cv->seamVert = sv;
                    group->runs.Append(cv);
                    group->flags |= GROUP_DRAWN;
                } else {
                    // A welded run joins no group and is not copied; it waits here for the output
                    // index of the vertex it was welded to.
                    matched->dups.Append(cv);
                }
                ++v;
                ++seam;
            }
            ASSERT_TEXT(v == h.vertexCount, "srcVertexIndex == geoHdr.vertexCount");
            ASSERT_TEXT(seam == h.seamCount, "seamTerm==currSeamVert");
        }
    }
}

// Gives all copies of a seam vertex the same transforms, so that they move together when the
// pieces are posed. From groups {2, 5} and {2, 9} with 9 unmarked, the union is {2, 5}, and the
// copy in {2, 9} moves there. Runs after MdlCombineBuildSeams, whose marks it reads, and before
// the groups are numbered.
void MdlCombineSeamGroups(Table* table, TArray<TransformRemap>* remap) {
    for (SeamVertex* sv = table->seams.Head(); sv; sv = table->seams.Next(sv)) {
        uint32_t u[MAX_TRANSFORM_IDS];
        uint32_t n = 0;
        for (SeamGroup* sg = sv->groupsHead; sg; sg = sg->next) {
            const GroupKey& key = sg->group->Key();
            for (uint32_t i = 0; i < key.count; ++i) {
                const uint32_t id = key.ids[i];
                // A transform nothing else uses is not kept for the sake of a seam.
                if (!(*remap)[id].boneFlags)
                    continue;
                bool present = false;
                for (uint32_t k = 0; k < n; ++k)
                    present |= u[k] == id;
                if (present)
                    continue;
                // The first four met are kept: {1, 2, 3} followed by {4, 5} gives 1, 2, 3, 4 and
                // leaves out 5.
                if (n == MAX_TRANSFORM_IDS) {
                    LogMsg(LOG_ERROR, "too many seam groups for combine");
                    continue;
                }
                u[n++] = id;
            }
        }
        // With no marked transform there is nothing to agree on, so the copies stay in their own
        // groups and those transforms become used. Seams later in the walk see these marks.
        if (!n) {
            for (SeamGroup* sg = sv->groupsHead; sg; sg = sg->next)
                MarkGroup(sg->group, remap);
            continue;
        }
        for (SeamCopyCmd* cmd = sv->cmdsHead; cmd; cmd = cmd->next) {
            GroupData* to = MdlCombineGroupFind(cmd->combo, n, u);
            if (to == cmd->group)
                continue;
            cmd->group->runs.Remove(cmd->run);
            // A group that lost its last run must not stay drawn: its transforms may be unmarked,
            // and listing it would ask for matrices they do not have. GROUP_CLOTH is left as it
            // is.
            if (!cmd->group->runs.head)
                cmd->group->flags &= ~uint32_t(GROUP_DRAWN);
            to->runs.Append(cmd->run);
            to->flags |= GROUP_DRAWN;
            cmd->group = to;
        }
    }
}

// Runs once the seams have settled the flags and before the vertex copy stores the numbers.
// Numbers start at 0, so 256 groups use 0 to 255 and still fit. Groups without flags keep -1.
bool MdlCombineNumberGroups(Table* table) {
    bool fits = true;
    for (ComboSet* combo : table->combos) {
        int32_t index = 0;
        for (GroupData* g = combo->groups.Head(); g; g = combo->groups.Next(g))
            if (g->flags)
                g->index = index++;
        fits &= index <= 256;
    }
    return fits;
}

// --- Vertex buffers and index lists -------------------------------------------------------

void MdlCombineCopyVertices(Table* table) {
    for (ComboSet* combo : table->combos) {
        const uint32_t size = combo->vertexSize;
        const uint32_t normalAt = GrFvfGetOffset(combo->fvf, GR_FVF_NORMAL);
        // vertexTotal counts welded vertices as well, so it is an upper bound; the buffer is cut
        // to the real size at the end.
        combo->verts.SetCount(combo->vertexTotal * size);
        uint8_t* dst = combo->verts.Ptr();
        uint8_t* const term = dst + combo->verts.Count();
        uint32_t counter = 0;
        // Vertices come out ordered by group, not by geoset, so the remap is the only way back
        // from a source vertex to its output index.
        for (GroupData* g = combo->groups.Head(); g; g = combo->groups.Next(g)) {
            for (CopyVertex* cv = g->runs.head; cv; cv = cv->next) {
                GeosetRef& ref = combo->geosets[cv->geoset];
                ASSERT_TEXT(dst + size_t(cv->count) * size <= term,
                            "dstVert <= combo.verts.Term()");
                std::memcpy(dst, SourceVertex(ref, cv->vertex), size_t(cv->count) * size);
                const uint32_t index = uint32_t(g->index);
                uint32_t* remap = ref.remap.Ptr() + cv->vertex;
                for (uint32_t k = 0; k < cv->count; ++k, dst += size) {
                    // Replaces the geoset's own group number with the combo set's, low byte first.
                    for (unsigned b = 0; b < 4; ++b)
                        dst[12 + b] = uint8_t(index >> (8 * b));
                    remap[k] = counter + k;
                }
                if (SeamVertex* sv = cv->seamVert) {
                    ASSERT_TEXT(cv->count == 1, "1==cv->vertexCount");
                    // dst has already moved past the vertex, so the seam's values go one vertex
                    // back. Texture coordinates remain the vertex's own.
                    std::memcpy(dst - size, sv->position, 12);
                    std::memcpy(dst - size + normalAt, sv->normal, 12);
                    for (SeamCopyCmd* cmd = sv->cmdsHead; cmd; cmd = cmd->next) {
                        if (cmd->run != cv)
                            continue;
                        while (CopyVertex* dup = cmd->dups.head) {
                            ASSERT_TEXT(dup->count == 1, "1==scv->vertexCount");
                            ASSERT_TEXT(!dup->seamVert, "!scv->seamVert");
                            // counter still holds the kept vertex's output index, since it only
                            // advances below; every duplicate is pointed at that vertex.
                            combo->geosets[dup->geoset].remap[dup->vertex] = counter;
                            cmd->dups.Remove(dup);
                        }
                    }
                }
                counter += cv->count;
            }
        }
        // With 100 source vertices of which 3 were welded, 97 remain.
        combo->verts.SetCount(counter * size);
    }
    // The hash must let go of the records before their memory is freed. The runs still hold their
    // seamVert pointers, which must not be followed from here on.
    table->seams.UnlinkAll();
    Pools& pools = MdlCombinePools();
    pools.seamVerts.FreeAll();
    pools.seamGroups.FreeAll();
    pools.seamCmds.FreeAll();
}

// Rewrites the index lists to output vertices, so the remaps must be complete. Within a level the
// geosets follow each other in the combo set's order.
void MdlCombineBuildTris(Table* table) {
    for (ComboSet* combo : table->combos) {
        for (uint32_t d = 0; d < 3; ++d) {
            combo->tris[d].SetCount(0);
            combo->trisShared[d] = false;
            if (!combo->indexCounts[d])
                continue;
            if (d) {
                // Sharing needs the same offset and the same count in every geoset; one that
                // differs gives the whole set its own list. Level 2 may point to a level 1 that is
                // itself shared, so a reader has to step down until it finds a list.
                bool shared = true;
                for (const GeosetRef& ref : combo->geosets) {
                    const MdlGeoset& s = *ref.geoset;
                    shared &= d == 1
                                  ? s.firstLevel == s.indices &&
                                        s.head.firstLevelIndexCount == s.head.indexCount
                                  : s.secondLevel == s.firstLevel &&
                                        s.head.secondLevelIndexCount == s.head.firstLevelIndexCount;
                }
                if (shared) {
                    combo->trisShared[d] = true;
                    continue;
                }
            }
            uint32_t indexCount = 0;
            for (const GeosetRef& ref : combo->geosets) {
                const MdlGeosetHead& h = ref.geoset->head;
                indexCount += d == 0   ? h.indexCount
                              : d == 1 ? h.firstLevelIndexCount
                                       : h.secondLevelIndexCount;
            }
            ASSERT_TEXT(indexCount >= combo->indexCounts[d],
                        "indexCount>=combo.indexCounts[detailIndex]");
            combo->tris[d].SetCount(indexCount);
            uint16_t* out = combo->tris[d].Ptr();
            for (const GeosetRef& ref : combo->geosets) {
                const MdlGeoset& s = *ref.geoset;
                const uint32_t count = d == 0   ? s.head.indexCount
                                       : d == 1 ? s.head.firstLevelIndexCount
                                                : s.head.secondLevelIndexCount;
                const uint32_t list = d == 0 ? s.indices : d == 1 ? s.firstLevel : s.secondLevel;
                const uint8_t* src = ref.geom->m_geosetBytes.Ptr() + list;
                // The loader keeps every index below its geoset's vertex
                // count, the remap's size.
                const uint32_t* remap = ref.remap.Ptr();
                // The cast fits because a combo set has at most 65,535 vertices, making 65,534 the
                // highest index. Corners that used welded vertices now name the same output
                // vertex.
                for (uint32_t i = 0; i < count; ++i)
                    *out++ = uint16_t(remap[MdlGet16(src + 2 * i)]);
            }
            ASSERT_TEXT(out == combo->tris[d].Ptr() + combo->tris[d].Count(),
                        "dstTriPtr==combo.tris[detailIndex].Term()");
        }
    }
}

// Walks the groups in the order and with the filter of MdlCombineNumberGroups, so a group's place
// in the list equals the number in its vertices; no group may be added or change flags in between.
// Matrix indices must already be assigned in remap.
void MdlCombineGroupLists(const ComboSet& combo, const TArray<TransformRemap>& remap,
                          TArray<uint32_t>* groupCounts, TArray<uint32_t>* transforms) {
    uint32_t sum = 0;
    for (GroupData* g = combo.groups.Head(); g; g = combo.groups.Next(g)) {
        if (!g->flags)
            continue;
        groupCounts->Add(g->Key().count);
        sum += g->Key().count;
        for (uint32_t i = 0; i < g->Key().count; ++i) {
            const int32_t matrix = remap[g->Key().ids[i]].transform;
            ASSERT_TEXT(matrix != -1,
                        "(unsigned)-1!=transformRemap[group->transforms[i]].transform");
            transforms->Add(uint32_t(matrix));
        }
    }
    // The sum covers this combo set alone, so transforms has to be empty on entry.
    ASSERT_TEXT(sum == transforms->Count(), "sum == transforms->Count()");
}

}  // namespace MdlCombine
