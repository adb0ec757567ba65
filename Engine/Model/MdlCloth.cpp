// Cloth data expansion; see MdlCloth.h.
#include "Engine/Model/MdlCloth.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"
#include "Engine/Model/MdlClothValidate.h"
#include "Engine/Model/MdlFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// The fields of a compressed record's header, in file order.
struct ClothHeader {
    uint32_t groupCount, transCount, material;
    uint8_t flags;
    uint32_t carried;  // a float, kept as its bits
    uint8_t rigidness, bend, texSets;
    // 16 bits cap a cloth at 65535 vertices, so the highest vertex number is 65534.
    uint16_t vertexCount;
    uint32_t indexCount;
    uint16_t lockCount;
    uint8_t shapeCount;
    uint16_t softLockCount;
};

// The position is the first 12 bytes of a vertex; memcpy is used because these bytes carry no
// alignment for floats.
Coord3f Position(const uint8_t* vertices, unsigned vertexSize, unsigned index) {
    float p[3];
    std::memcpy(p, vertices + size_t(index) * vertexSize, sizeof p);
    return {p[0], p[1], p[2]};
}

float Distance(const Coord3f& a, const Coord3f& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Half the length of the cross product of (b - p) and (c - p).
float Area(const Coord3f& p, const Coord3f& b, const Coord3f& c) {
    float ux = b.x - p.x, uy = b.y - p.y, uz = b.z - p.z;
    float vx = c.x - p.x, vy = c.y - p.y, vz = c.z - p.z;
    float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// One record's working state, everything in the new vertex order once
// Reorder has run.
struct ClothWork {
    ClothHeader h{};
    unsigned vertexSize = 0;
    // Points into the input section, as shapes does, so those bytes must outlive the record's
    // expansion; vertices and index lists are copies because Reorder rewrites them.
    const uint8_t* groups = nullptr;  // G counts then T ids, 4 bytes each
    unsigned groupWordCount = 0;
    std::vector<uint32_t> groupWords;
    std::vector<uint8_t> vertices;
    TArray<uint16_t> lod0, lod1;
    const uint8_t* shapes = nullptr;
    std::vector<float> softWeights;
    std::vector<std::pair<uint16_t, uint8_t>> softLocks;
    // One past the highest vertex number the reduced list uses; the transition arrays start at
    // this vertex, with three weights and three indices apiece.
    unsigned lod1VertexCount = 0;
    std::vector<float> transWeights;
    std::vector<uint16_t> transIndices;
    TArray<MdlClothEdge> edges0, edges1;
    TArray<float> rest0, rest1;
    std::vector<uint16_t> remap;  // old number -> new number
};

// Logs, fails the cursor and returns false, so a caller can refuse a record in one return
// statement.
bool Refuse(CMdlCursor* cursor, const char* cause, unsigned value) {
    LogMsg(LOG_ERROR, "Cloth data refused: %s (%u).", cause, value);
    cursor->Fail();
    return false;
}

bool ReadRecord(CMdlCursor* in, ClothWork* w) {
    ClothHeader& h = w->h;
    if (in->Left() < MDL_CLOTH_PACKED_HEADER_BYTES)
        return Refuse(in, "a record header does not fit", in->Left());
    // The reads add up to 31 packed bytes in file order, so the struct, which has padding, cannot
    // be copied over them.
    h.groupCount = in->U32();
    h.transCount = in->U32();
    h.material = in->U32();
    h.flags = in->U8();
    h.carried = in->U32();
    h.rigidness = in->U8();
    h.bend = in->U8();
    h.texSets = in->U8();
    h.vertexCount = in->U16();
    h.indexCount = in->U32();
    h.lockCount = in->U16();
    h.shapeCount = in->U8();
    h.softLockCount = in->U16();

    if (h.texSets > GR_FVF_TEXCOORD_SETS)
        return Refuse(in, "more texture coordinate sets than a vertex holds", h.texSets);
    // Position plus 8 bytes per texture coordinate set: two sets give 12 + 16 = 28 bytes.
    w->vertexSize = 12 + 8u * h.texSets;
    if (h.lockCount > h.vertexCount)
        return Refuse(in, "more locked vertices than vertices", h.lockCount);
    if (!h.indexCount || h.indexCount % 3)
        return Refuse(in, "an index count that is not a positive multiple of 3", h.indexCount);

    // Added in 64 bits, since two 32-bit counts could wrap to a small number and pass the size
    // test.
    w->groups = in->TakeArray(uint64_t(h.groupCount) + h.transCount, 4);
    if (!w->groups)
        return Refuse(in, "the group transforms do not fit", h.groupCount);
    // Also 64 bits wide, so that counts whose total wraps cannot match transCount by accident.
    uint64_t sum = 0;
    for (uint32_t g = 0; g < h.groupCount; ++g)
        sum += MdlGet32(w->groups + 4 * size_t(g));
    if (sum != h.transCount)
        return Refuse(in, "group transform counts that do not add up to the transforms",
                      h.transCount);

    // Without the per-vertex flag there are words for the locked vertices alone, which are the
    // first lockCount ones.
    w->groupWordCount = (h.flags & MDL_CLOTH_GROUP_PER_VERTEX) ? h.vertexCount : h.lockCount;
    // The five arrays lie in the file in this order: group words, vertices, indices, shapes, soft
    // locks. One Failed test covers them, and it has to come before their bytes are read.
    const uint8_t* words = in->TakeArray(w->groupWordCount, 4);
    const uint8_t* vertices = in->TakeArray(h.vertexCount, w->vertexSize);
    const uint8_t* indices = in->TakeArray(h.indexCount, 2);
    w->shapes = in->TakeArray(h.shapeCount, MDL_CLOTH_SHAPE_BYTES);
    const uint8_t* soft = in->TakeArray(h.softLockCount, MDL_CLOTH_SOFT_LOCK_BYTES);
    if (in->Failed())
        return Refuse(in, "a record does not fit", h.vertexCount);

    w->groupWords.resize(w->groupWordCount);
    for (unsigned i = 0; i < w->groupWordCount; ++i) {
        w->groupWords[i] = MdlGet32(words + 4 * size_t(i));
        if (w->groupWords[i] >= h.groupCount)
            return Refuse(in, "a group word past the groups", w->groupWords[i]);
    }
    w->vertices.assign(vertices, vertices + size_t(h.vertexCount) * w->vertexSize);
    uint16_t* list = w->lod0.AddCount(h.indexCount);
    for (uint32_t i = 0; i < h.indexCount; ++i) {
        list[i] = MdlGet16(indices + 2 * size_t(i));
        // Reorder later uses these values as subscripts into remap without another test, so a bad
        // index must stop here.
        if (list[i] >= h.vertexCount)
            return Refuse(in, "an index past the vertices", list[i]);
    }
    for (unsigned i = 0; i < h.softLockCount; ++i) {
        // A soft lock is a 16-bit vertex number followed by an 8-bit weight. The vertex must not
        // be locked, because ExpandRecord subtracts lockCount from it to find its weight slot.
        uint16_t v = MdlGet16(soft + 3 * size_t(i));
        if (v < h.lockCount || v >= h.vertexCount)
            return Refuse(in, "a soft lock not on a free vertex", v);
        w->softLocks.emplace_back(v, soft[3 * size_t(i) + 2]);
    }
    return true;
}

// Numbers the vertices: locked ones keep theirs, then first use in the
// reduced list, then in the full list, then the unused ones in order; and
// rewrites the vertices, both lists and the group words.
void Reorder(ClothWork* w) {
    unsigned count = w->h.vertexCount;
    // Cannot collide with a real number, as the highest vertex number is 65534.
    constexpr uint16_t UNSET = 0xFFFF;
    w->remap.assign(count, UNSET);
    unsigned next = 0;
    for (; next < w->h.lockCount; ++next)
        w->remap[next] = uint16_t(next);
    // The reduced list goes first so that the vertices it dropped end up behind the ones it uses.
    // With 6 vertices, 2 locked, a reduced list 0 5 1 and a full list 0 5 1 1 3 5, the new numbers
    // are 0→0, 1→1, 5→2, 3→3, and then the unused 2→4 and 4→5.
    for (const TArray<uint16_t>* list : {&w->lod1, &w->lod0})
        for (uint16_t v : *list)
            if (w->remap[v] == UNSET)
                w->remap[v] = uint16_t(next++);
    for (unsigned v = 0; v < count; ++v)
        if (w->remap[v] == UNSET)
            w->remap[v] = uint16_t(next++);

    // Moved through a second buffer, since writing in place would overwrite vertices that have not
    // been moved yet.
    std::vector<uint8_t> moved(w->vertices.size());
    for (unsigned v = 0; v < count; ++v)
        std::memcpy(moved.data() + size_t(w->remap[v]) * w->vertexSize,
                    w->vertices.data() + size_t(v) * w->vertexSize, w->vertexSize);
    w->vertices.swap(moved);
    for (TArray<uint16_t>* list : {&w->lod0, &w->lod1})
        for (uint16_t& v : *list)
            v = w->remap[v];
    // Words kept per vertex move with their vertices. Words for locked vertices alone can stay,
    // because those vertices keep their numbers.
    if (w->groupWordCount == count) {
        std::vector<uint32_t> words(count);
        for (unsigned v = 0; v < count; ++v)
            words[w->remap[v]] = w->groupWords[v];
        w->groupWords.swap(words);
    }
}

// For each vertex from the reduced level's vertex count on: the reduced
// triangle whose barycentric reconstruction lies nearest to it.
void BuildTransitions(ClothWork* w) {
    const unsigned size = w->vertexSize;
    const uint8_t* vb = w->vertices.data();
    for (unsigned v = w->lod1VertexCount; v < w->h.vertexCount; ++v) {
        Coord3f p = Position(vb, size, v);
        // If no triangle gives a finite distance, the zero weights and indices are stored, so the
        // arrays stay in step with the vertex numbers.
        float best = INFINITY, bw[3] = {0, 0, 0};
        uint16_t bi[3] = {0, 0, 0};
        for (unsigned t = 0; t + 2 < w->lod1.Count(); t += 3) {
            uint16_t i0 = w->lod1[t], i1 = w->lod1[t + 1], i2 = w->lod1[t + 2];
            Coord3f p0 = Position(vb, size, i0), p1 = Position(vb, size, i1),
                    p2 = Position(vb, size, i2);
            // Each corner is weighted by the area opposite it. For corners (0,0,0), (4,0,0),
            // (0,4,0) and p = (1,1,0) the areas are 4, 2, 2 and the weights 0.5, 0.25, 0.25, which
            // rebuild p exactly. Areas are unsigned, so a point outside the triangle is rebuilt at
            // some distance from itself, and d measures that.
            float a0 = Area(p, p1, p2), a1 = Area(p, p2, p0), a2 = Area(p, p0, p1);
            float sum = a0 + a1 + a2;
            // When p and the three corners lie on one line the sum is 0 and the weights become
            // NaN.
            float w0 = a0 / sum, w1 = a1 / sum, w2 = a2 / sum;
            float rx = w0 * p0.x + w1 * p1.x + w2 * p2.x - p.x;
            float ry = w0 * p0.y + w1 * p1.y + w2 * p2.y - p.y;
            float rz = w0 * p0.z + w1 * p1.z + w2 * p2.z - p.z;
            float d = rx * rx + ry * ry + rz * rz;
            if (d < best) {  // NaN never wins
                best = d;
                bw[0] = w0, bw[1] = w1, bw[2] = w2;
                bi[0] = i0, bi[1] = i1, bi[2] = i2;
            }
        }
        w->transWeights.insert(w->transWeights.end(), bw, bw + 3);
        w->transIndices.insert(w->transIndices.end(), bi, bi + 3);
    }
}

// Reduces, renumbers and places the dropped vertices; false when the
// second level cannot be built (the first stays).
bool BuildLod(ClothWork* w, const MeshReduceAdjacency& adjacency) {
    const ClothHeader& h = w->h;
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(h.texSets);
    // The reduction is told the layout by fvf alone, so its vertex size must equal the stride of
    // the stored vertices.
    if (GrFvfGetVertexSize(fvf) != w->vertexSize)
        return false;
    std::vector<uint16_t> locked(h.lockCount);
    for (unsigned v = 0; v < h.lockCount; ++v)
        locked[v] = uint16_t(v);
    // The target is half the triangle count: 600 indices are 200 triangles and give 100. On
    // failure Reorder has not run, so the vertices keep their file order and remap stays empty.
    if (!MeshReduceToCount(fvf, h.vertexCount, w->vertices.data(), h.indexCount, w->lod0.Ptr(),
                           h.lockCount, locked.data(), adjacency, h.indexCount / 6, 100.0f, 100.0f,
                           &w->lod1))
        return false;
    Reorder(w);
    // Locked vertices count even when the reduced list skips them: with 4 locked and a highest
    // used number of 5, the result is 6.
    unsigned top = 0;
    for (uint16_t v : w->lod1)
        top = std::max<unsigned>(top, v + 1u);
    w->lod1VertexCount = top;
    BuildTransitions(w);
    return true;
}

// Does not undo the renumbering. Vertices, full list and group words were rewritten together and
// still agree, so the first level remains usable.
void DropLod(ClothWork* w) {
    w->h.flags |= MDL_CLOTH_NO_LOD;
    w->lod1.SetCount(0);
    w->edges1.SetCount(0);
    w->rest1.SetCount(0);
    w->transWeights.clear();
    w->transIndices.clear();
}

bool ExpandRecord(CMdlCursor* in, TArray<uint8_t>* out) {
    ClothWork w;
    if (!ReadRecord(in, &w))
        return false;
    ClothHeader& h = w.h;
    // With no free vertex there is nothing to reduce, so the second level is left out from the
    // start.
    if (h.vertexCount == h.lockCount)
        h.flags |= MDL_CLOTH_NO_LOD;

    // Serves the reduction alone; it describes the mesh before Reorder.
    MeshReduceAdjacency adjacency;
    if (MeshReduceAdjBuild(w.vertexSize, h.vertexCount, w.vertices.data(), h.indexCount,
                           w.lod0.Ptr(), MDL_CLOTH_WELD, &adjacency) == MESHREDUCE_ADJ_REFUSED)
        return Refuse(in, "no triangle adjacency for the mesh", h.vertexCount);

    bool lod = !(h.flags & MDL_CLOTH_NO_LOD);
    if (lod && !BuildLod(&w, adjacency)) {
        DropLod(&w);
        lod = false;
    }
    unsigned freeCount = h.vertexCount - h.lockCount;
    w.softWeights.assign(freeCount, 0.0f);
    for (auto [v, weight] : w.softLocks) {
        // Soft locks still hold file numbers, so they go through remap if Reorder ran. Locked
        // vertices keep their numbers, hence a free one never lands below lockCount. With 10
        // locked, file vertex 14 renumbered to 12 fills slot 2; a weight byte of 51 becomes 0.2. A
        // repeated vertex keeps its last weight.
        unsigned at = w.remap.empty() ? v : w.remap[v];
        w.softWeights[at - h.lockCount] = float(weight) / 255.0f;
    }

    // Built again because BuildLod may have renumbered the vertices and the full list.
    MeshReduceAdjacency adjacency0;
    if (MeshReduceAdjBuild(w.vertexSize, h.vertexCount, w.vertices.data(), h.indexCount,
                           w.lod0.Ptr(), MDL_CLOTH_WELD, &adjacency0) == MESHREDUCE_ADJ_REFUSED)
        return Refuse(in, "no triangle adjacency for the mesh", h.vertexCount);
    if (!MdlClothBuildEdges(h.vertexCount, w.vertexSize, w.vertices.data(), h.indexCount,
                            w.lod0.Ptr(), h.lockCount, adjacency0, h.bend != 0, &w.edges0,
                            &w.rest0)) {
        in->Fail();  // the cause is logged
        return false;
    }
    if (w.edges0.Count() > 0xFFFF)
        return Refuse(in, "more edges than a record counts", w.edges0.Count());

    if (lod) {
        MeshReduceAdjacency adjacency1;
        // A failure here costs the second level, not the record, unlike the same steps for the
        // full level. Edges may already have been added when a step fails; DropLod clears them.
        bool kept =
            MeshReduceAdjBuild(w.vertexSize, h.vertexCount, w.vertices.data(), w.lod1.Count(),
                               w.lod1.Ptr(), MDL_CLOTH_WELD,
                               &adjacency1) != MESHREDUCE_ADJ_REFUSED &&
            MdlClothBuildEdges(h.vertexCount, w.vertexSize, w.vertices.data(), w.lod1.Count(),
                               w.lod1.Ptr(), h.lockCount, adjacency1, h.bend != 0, &w.edges1,
                               &w.rest1) &&
            w.edges1.Count() <= 0xFFFF &&
            MdlClothValidateMesh(w.lod1VertexCount, w.lod1.Count(), w.lod1.Ptr(), h.lockCount);
        if (!kept)
            DropLod(&w);
    }

    // The expanded header is no copy of the packed one: lock and shape counts widen to 32 bits,
    // and edge, reduced vertex and reduced index counts are added. Flags are written this late
    // because DropLod may still change them.
    MdlPut32(out, h.groupCount);
    MdlPut32(out, h.transCount);
    MdlPut32(out, h.material);
    MdlPut8(out, h.flags);
    MdlPut32(out, h.carried);
    MdlPut8(out, h.rigidness);
    MdlPut8(out, h.bend);
    MdlPut8(out, h.texSets);
    MdlPut16(out, h.vertexCount);
    MdlPut32(out, h.indexCount);
    MdlPut32(out, h.lockCount);
    MdlPut32(out, h.shapeCount);
    // One soft lock is enough to write a weight for every free vertex, zero where none was given;
    // without soft locks the array is omitted.
    uint16_t softCount = h.softLockCount ? uint16_t(freeCount) : 0;
    MdlPut16(out, softCount);
    MdlPut16(out, uint16_t(w.edges0.Count()));
    MdlPut16(out, uint16_t(w.edges1.Count()));
    MdlPut16(out, uint16_t(w.lod1VertexCount));
    MdlPut32(out, w.lod1.Count());

    MdlPutBytes(out, w.groups, 4 * (h.groupCount + h.transCount));
    for (uint32_t word : w.groupWords)
        MdlPut32(out, word);
    MdlPutBytes(out, w.vertices.data(), uint32_t(w.vertices.size()));
    for (uint16_t v : w.lod0)
        MdlPut16(out, v);
    MdlPutBytes(out, w.shapes, MDL_CLOTH_SHAPE_BYTES * h.shapeCount);
    for (unsigned i = 0; i < softCount; ++i)
        MdlPutF32(out, w.softWeights[i]);
    // For each level the edges come first and then their rest lengths, in the same order; a
    // dropped second level writes nothing here.
    for (auto [edges, rest] : {std::pair{&w.edges0, &w.rest0}, std::pair{&w.edges1, &w.rest1}}) {
        for (const MdlClothEdge& e : *edges) {
            MdlPut16(out, e.v0);
            MdlPut16(out, e.v1);
        }
        for (float length : *rest)
            MdlPutF32(out, length);
    }
    for (uint16_t v : w.lod1)
        MdlPut16(out, v);
    for (float weight : w.transWeights)
        MdlPutF32(out, weight);
    for (uint16_t v : w.transIndices)
        MdlPut16(out, v);
    return true;
}

}  // namespace

bool MdlClothBuildEdges(unsigned vertexCount, unsigned vertexSize, const uint8_t* vertices,
                        unsigned indexCount, const uint16_t* indices, unsigned lockCount,
                        const MeshReduceAdjacency& adjacency, bool bend,
                        TArray<MdlClothEdge>* edges, TArray<float>* restLengths) {
    std::unordered_set<uint32_t> seen;
    std::vector<MdlClothEdge> order;
    // The smaller number goes first, so (5, 2) and (2, 5) share the key 0x00020005 and are stored
    // once. The vector keeps the order of first sight, which the set does not, so the output order
    // is repeatable.
    auto add = [&](unsigned a, unsigned b) {
        if (a > b)
            std::swap(a, b);
        if (seen.insert((uint32_t(a) << 16) | b).second)
            order.push_back({uint16_t(a), uint16_t(b)});
    };
    for (unsigned i = 0; i + 2 < indexCount; i += 3) {
        const uint16_t* tri = indices + i;
        for (unsigned k = 0; k < 3; ++k) {
            if (tri[k] >= vertexCount) {
                LogMsg(LOG_ERROR, "Cloth index %u is past the %u vertices.", unsigned(tri[k]),
                       vertexCount);
                return false;
            }
        }
        for (unsigned k = 0; k < 3; ++k)
            add(tri[k], tri[(k + 1) % 3]);
        if (!bend || i + 2 >= adjacency.welded.Count())
            continue;
        for (unsigned k = 0; k < 3; ++k) {
            // Taken as the number of the triangle across edge k, negative where there is none.
            int32_t n = adjacency.welded[i + k];
            if (n < 0 || unsigned(n) * 3 + 2 >= indexCount)
                continue;
            const uint16_t* face = indices + 3 * size_t(n);
            if (face[0] >= vertexCount || face[1] >= vertexCount || face[2] >= vertexCount)
                continue;
            // A bend edge joins the two corners facing each other across a shared edge: triangles
            // 0 1 2 and 2 1 3 share 1-2 and give 0-3. A neighbour that does not hold both numbers
            // a and b adds nothing.
            uint16_t a = tri[k], b = tri[(k + 1) % 3], own = tri[(k + 2) % 3];
            bool hasA = false, hasB = false;
            int other = -1;
            for (unsigned j = 0; j < 3; ++j) {
                hasA |= face[j] == a;
                hasB |= face[j] == b;
                if (face[j] != a && face[j] != b)
                    other = face[j];
            }
            // A neighbour with the same three corners would give an edge from a vertex to itself,
            // so it is passed over.
            if (hasA && hasB && other >= 0 && unsigned(other) != own)
                add(own, unsigned(other));
        }
    }
    for (const MdlClothEdge& e : order) {
        // Edges between two locked vertices are dropped before the length test, so two locked
        // vertices at one place do not refuse the cloth.
        if (e.v0 < lockCount && e.v1 < lockCount)
            continue;
        float dist =
            Distance(Position(vertices, vertexSize, e.v0), Position(vertices, vertexSize, e.v1));
        // Phrased as a negated range so that a NaN length fails as well.
        if (!(dist > 1e-3f && dist < INFINITY)) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) has no length.", unsigned(e.v0), unsigned(e.v1));
            return false;
        }
        edges->Add(e);
        restLengths->Add(dist);
    }
    return true;
}

uint32_t MdlDecompCloth(CMdlCursor* cursor, TArray<uint8_t>* out) {
    // Remembered both to cut the output back on failure and to find the size word to patch.
    unsigned oldCount = out->Count();
    uint32_t bytes = cursor->U32();
    uint32_t count = cursor->U32();
    const uint8_t* records = cursor->Take(bytes);
    if (!records || !count) {
        Refuse(cursor, "a section without cloths or past its chunk", count);
        return 0;
    }
    MdlPut32(out, 0);
    MdlPut32(out, count);
    // A cursor of its own keeps the records from reading past the section's byte count; its
    // failure must therefore be passed on to the caller's cursor.
    CMdlCursor in(records, bytes);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ExpandRecord(&in, out)) {
            cursor->Fail();
            out->SetCount(oldCount);
            return 0;
        }
    }
    // The size leaves out the size and count words themselves: a section from offset 100 to 400
    // stores 292.
    MdlPatch32(out, oldCount, out->Count() - oldCount - 8);
    return 1;
}
