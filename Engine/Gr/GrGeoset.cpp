// Geometry sets: data objects, creation and outside data, back-end access,
// combining and texture coordinates. The probes are in GrGeosetProbe.cpp.
#include "Engine/Gr/GrGeoset.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvfVertex.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps the triangles whose three indices name one of vertexCount
// vertices; drops a trailing partial triangle. A triangle that repeats an
// index stays: solid fill draws nothing of it, wireframe fill draws its
// edge (the interface's outlines are made of such triangles), and the
// probes skip it.
void CleanIndices(TArray<uint16_t>& index, uint32_t vertexCount, uint32_t id) {
    // The unsigned remainder is cut off first, so the loop can read three entries at a time: 8
    // indices give a count of 6, and 1 or 2 give 0.
    uint32_t count = index.Count() - index.Count() % 3;
    uint16_t* at = index.Ptr();
    uint32_t kept = 0, outside = 0;
    for (uint32_t i = 0; i < count; i += 3) {
        uint16_t a = at[i], b = at[i + 1], c = at[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
            ++outside;
            continue;
        }
        // Compacts in place. kept never passes i, so a write only touches entries that have
        // already been read. With triangles A, B, C and B refused, C moves from entries 6-8 to
        // 3-5.
        at[kept] = a;
        at[kept + 1] = b;
        at[kept + 2] = c;
        kept += 3;
    }
    if (outside)
        LogMsg(LOG_ERROR, "Geoset %u: %u triangles name vertices beyond its %u; dropped", id,
               outside, vertexCount);
    // The remainder is taken from the array's own count, so this must run before SetCount shortens
    // the list below.
    if (index.Count() % 3)
        LogMsg(LOG_DEBUG, "Geoset %u: %u trailing indices of no triangle dropped", id,
               index.Count() % 3);
    if (kept != index.Count())
        index.SetCount(kept);
}

// Puts the raw list into the data without looking at the index values. Each caller runs
// CleanIndices afterwards, and until then the list may name vertices that do not exist.
void StoreIndices(CIGrGeosetData* data, uint32_t indexCount, const uint16_t* indices, bool adopt) {
    // Adopting hands the caller's block over to the array, so the caller must neither free it nor
    // go on using it as its own.
    if (adopt) {
        data->m_index.Attach(
            const_cast<uint16_t*>(indices),
            indexCount);  // NOLINT(cppcoreguidelines-pro-type-const-cast): adopted block
    } else {
        // A null list is accepted only with a count of zero, which leaves an empty index list and
        // skips the memcpy.
        ASSERT_TEXT(indices || !indexCount, "indices || !indexCount");
        data->m_index.SetCount(indexCount);
        if (indexCount)
            std::memcpy(data->m_index.Ptr(), indices, indexCount * sizeof(uint16_t));
    }
}

HGrGeoset GeosetMakeHandle(CIGrGeoset* geoset) {
    return HandleAs<HGrGeoset>(HandleCreate(geoset, "HGrGeoset", GR_GEOMETRY_TAG));
}

// Common path of the creating functions that start from arrays. It fills a fresh data object,
// derives the group and transform tables from it, wraps it in a geoset and cleans the indices. Bad
// arguments meet assertions here, not error returns, so outside data has to pass GrGeosetCheck
// first.
CIGrGeoset* Build(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                  const uint16_t* indices, uint32_t groupCount,
                  const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                  const uint32_t* transformIndices, uint32_t flags) {
    ASSERT_TEXT(groupCount <= 1 || (fvf & GR_FVF_GROUP),
                "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
    ASSERT_TEXT(fvf & GR_FVF_POSITION, "vertexFvf & GR_FVF_POSITION");
    auto* data = new CIGrGeosetData;
    data->m_fvf = fvf;
    data->m_vertexSize = GrFvfGetVertexSize(fvf);
    data->m_vertexCount = data->m_activeVertexCount = vertexCount;
    uint32_t bytes = vertexCount * data->m_vertexSize;
    // Vertices are stored before the groups are counted, because the count below reads the group
    // words from the stored copy, whether adopted or copied.
    if (flags & GR_GEOSET_ADOPT_VERTICES) {
        data->m_vertices.Attach(
            const_cast<void*>(vertices),
            bytes);  // NOLINT(cppcoreguidelines-pro-type-const-cast): adopted block
    } else {
        data->m_vertices.SetCount(bytes);
        if (bytes)
            std::memcpy(data->m_vertices.Ptr(), vertices, bytes);
    }
    StoreIndices(data, indexCount, indices, (flags & GR_GEOSET_ADOPT_INDICES) != 0);

    // A group count of 0 means one group, so the tables below have at least one entry.
    data->m_groupCount = groupCount ? groupCount : 1;
    data->m_groupVertexCount.SetCount(data->m_groupCount);
    data->m_groupVertexCount.Zero(0, data->m_groupCount);
    // Counts the vertices of each group from their group words: words 0, 0, 1 with three groups
    // give counts 2, 1, 0. Only the counts are kept, so a group's first vertex is found by summing
    // the counts before it. That works only if the vertices are stored in ascending group order.
    if (vertexCount && (fvf & GR_FVF_GROUP)) {
        const uint8_t* group = data->m_vertices.Ptr() + GrFvfGetOffset(fvf, GR_FVF_GROUP);
        for (uint32_t v = 0; v < vertexCount; ++v, group += data->m_vertexSize) {
            uint32_t word = GrFvfReadWord(group);
            // The word indexes m_groupVertexCount on the next line, so it must be below the group
            // count.
            ASSERT_TEXT(word < data->m_groupCount, "group word < groupCount");
            ++data->m_groupVertexCount[word];
        }
    } else {
        // Without vertices every group of a grouped format is empty.
        ASSERT_TEXT(data->m_groupCount == 1 || (fvf & GR_FVF_GROUP), "groupCount == 1");
        data->m_groupVertexCount[0] = vertexCount;
    }
    data->m_groupTransformCount.SetCount(data->m_groupCount);
    for (uint32_t g = 0; g < data->m_groupCount; ++g) {
        // Without a table each group uses one transform. An entry of zero is not allowed.
        data->m_groupTransformCount[g] = groupTransformCounts ? groupTransformCounts[g] : 1;
        ASSERT_TEXT(data->m_groupTransformCount[g], "geo->groupTransformCount[group]");
    }
    // The table has at least one entry per group, and entries the caller did not supply become 0.
    // Three groups without transform indices therefore get 0, 0, 0 and all use transform 0.
    uint32_t entries =
        transformIndexCount > data->m_groupCount ? transformIndexCount : data->m_groupCount;
    data->m_transformIndex.SetCount(entries);
    data->m_transformCount = 1;
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t t = transformIndices && i < transformIndexCount ? transformIndices[i] : 0;
        data->m_transformIndex[i] = t;
        // Ends as the highest transform index plus one, not the number of entries: indices 0, 5, 2
        // give 6.
        if (t + 1 > data->m_transformCount)
            data->m_transformCount = t + 1;
    }

    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    auto* geoset = new CIGrGeoset(data);
    // Cleaning waits for the geoset because the log lines need its id, and it is done before the
    // geoset is returned, so callers do not see an unchecked list.
    CleanIndices(data->m_index, data->m_activeVertexCount, geoset->m_id);
    return geoset;
}

// The static_cast relies on the id having been registered as DDI_ID_GEOSET, which the CIGrGeoset
// constructor does. The result is borrowed: no reference is added for the caller.
CIGrGeosetData* DataFromId(uint32_t id) {
    return static_cast<CIGrGeoset*>(IGrIdGetObject(DDI_ID_GEOSET, id))->m_data;
}

// Reports the active vertex count, the limit the indices were cleaned against, while CbGetVertices
// reports all stored vertices. The two differ once GrGeosetSetIndices has lowered the active
// count. The pointer leads into the geoset's own storage and must not be kept across a change of
// its indices.
void CbGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                  uint32_t* vertexCount) {
    const CIGrGeosetData* data = DataFromId(id);
    *indexCount = data->m_index.Count();
    *indices = data->m_index.Ptr();
    *vertexCount = data->m_activeVertexCount;
}

// Hands out the stored vertices in the geoset's own format, including those beyond the active
// count.
void CbGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    const CIGrGeosetData* data = DataFromId(id);
    *vertexCount = data->m_vertexCount;
    *vertices = data->m_vertices.Ptr();
    *fvf = data->m_fvf;
}

// The texture-coordinate set's place in a buffer vertex, or false when the
// geoset has the set itself.
bool TexCoordTarget(const CIGrGeoset* geoset, uint32_t fvf, uint32_t texCoord, uint32_t* offset) {
    // Shifting the bit of set 0 by texCoord gives the bit of the wanted set. On this return
    // *offset is left unwritten, so the caller must stop there.
    if (geoset->m_data->m_fvf & (GR_FVF_TEXCOORD0 << texCoord))
        return false;
    // The destination format must have the set. Its place is the size of the part selected by the
    // low seven format bits plus 8 bytes, two floats, for each earlier set: if that part takes 24
    // bytes, set 1 starts at 24 + 8 = 32.
    ASSERT_TEXT(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < texCount");
    *offset = GrFvfGetVertexSize(fvf & 0x7F) + 8 * texCoord;
    return true;
}

}  // namespace

// Data may be destroyed only when no geoset refers to it; Release gets here after taking the count
// from 1 to 0.
CIGrGeosetData::~CIGrGeosetData() {
    ASSERT_TEXT(!m_refCount.load(std::memory_order_relaxed), "!m_refCount");
}

void CIGrGeosetData::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes what other threads did to the data before their own Release
    // visible to the thread that deletes it.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// The copy starts with a count of 0, since the source's count belongs to the source's holders. The
// caller must give it an owner, either by AddRef or by passing it to the CIGrGeoset constructor.
CIGrGeosetData* CIGrGeosetData::Clone() const {
    auto* copy = new CIGrGeosetData;
    copy->m_index.Copy(m_index);
    copy->m_vertexCount = m_vertexCount;
    copy->m_activeVertexCount = m_activeVertexCount;
    copy->m_fvf = m_fvf;
    copy->m_vertexSize = m_vertexSize;
    copy->m_vertices.Copy(m_vertices);
    copy->m_groupCount = m_groupCount;
    // Copies the counts of all groups as created, even when m_groupCount is lower, so that
    // GrGeosetSetIndices on the copy can bring the later groups back.
    copy->m_groupVertexCount.Copy(m_groupVertexCount);
    copy->m_groupTransformCount.Copy(m_groupTransformCount);
    copy->m_transformIndex.Copy(m_transformIndex);
    copy->m_transformCount = m_transformCount;
    return copy;
}

// Takes the geoset's own reference, which the destructor gives back. Fresh data from Build or
// Clone goes from 0 to 1 here.
CIGrGeoset::CIGrGeoset(CIGrGeosetData* data) : CIGrIdObject(DDI_ID_GEOSET), m_data(data) {
    data->AddRef();
}

CIGrGeoset::~CIGrGeoset() {
    m_data->Release();
}

// Creates a single group using transform 0. If the format carries group words, each of them must
// be 0.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    return GeosetMakeHandle(
        Build(vertexCount, fvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags));
}

HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                                const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                                const uint32_t* transformIndices, uint32_t flags) {
    return GeosetMakeHandle(Build(vertexCount, fvf, vertices, indexCount, indices, groupCount,
                                  groupTransformCounts, transformIndexCount, transformIndices,
                                  flags));
}

CIGrGeoset* GrGeosetCreateObject(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                                 uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    CIGrGeoset* geoset =
        Build(vertexCount, fvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags);
    // No handle is made on this path, so the reference added here is what the caller holds and
    // must release.
    geoset->AddRef();
    return geoset;
}

// The clone keeps the source's active vertex count, and the new indices are cleaned against that
// count, not against all stored vertices.
HGrGeoset GrGeosetCreateIndexed(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                                uint32_t flags) {
    CIGrGeosetData* data = IGrGeosetFromHandle(source)->m_data->Clone();
    StoreIndices(data, indexCount, indices, (flags & GR_GEOSET_ADOPT_INDICES) != 0);
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    auto* geoset = new CIGrGeoset(data);
    CleanIndices(data->m_index, data->m_activeVertexCount, geoset->m_id);
    return GeosetMakeHandle(geoset);
}

void GrGeosetSetIndices(HGrGeoset handle, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags) {
    CIGrGeoset* geoset = IGrGeosetFromHandle(handle);
    // Data only this geoset holds change in place, keeping the index
    // storage when the new indices fit; shared data, and indices read from
    // this geoset's own storage, are copied first.
    const TArray<uint16_t>& current = geoset->m_data->m_index;
    // Tests whether the list starts inside the current index array. Overwriting or resizing that
    // array while copying from it could destroy the input.
    const bool own =
        indices && indices >= current.Ptr() && indices < current.Ptr() + current.Count();
    // Acquire pairs with the release in CIGrGeosetData::Release: seeing a count of 1 means the
    // former holders are done with the data, so it can be changed in place.
    const bool alone = geoset->m_data->m_refCount.load(std::memory_order_acquire) == 1 && !own;
    CIGrGeosetData* data = alone ? geoset->m_data : geoset->m_data->Clone();
    ASSERT_TEXT(activeVertexCount <= data->m_vertexCount, "activeVertexCount <= m_vertexCount");
    // When a clone is used, the old data is still referenced here and released only further down,
    // because indices may point into it.
    StoreIndices(data, indexCount, indices, (flags & GR_GEOSET_ADOPT_INDICES) != 0);
    data->m_activeVertexCount = activeVertexCount;
    // Cleans against the new active count, so triangles that use vertices beyond it are dropped
    // from the list for good; raising the count later does not bring them back.
    CleanIndices(data->m_index, activeVertexCount, geoset->m_id);
    // Every group as created is walked again: an earlier change may have
    // lowered the count.
    uint32_t groups = 0;
    // start is the first vertex of the group being tested. With counts 4, 4, 4 and 4 active
    // vertices, groups 0 and 1 start at 0 and 4 and are kept, and group 2 at 8 is not, so the
    // count becomes 2. With 12 active all three return.
    for (uint32_t start = 0;
         groups < data->m_groupVertexCount.Count() && start <= activeVertexCount; ++groups)
        start += data->m_groupVertexCount[groups];
    data->m_groupCount = groups;
    if (!alone) {
        // The geoset takes its reference on the clone, then drops the old data, which is deleted
        // here if no other geoset holds it.
        data->AddRef();
        geoset->m_data->Release();
        geoset->m_data = data;
    }
    // Done after the new data is in place, so that a copy fetched through the callbacks from now
    // on shows the new list.
    IGrIdReleaseResidency(DDI_ID_GEOSET, geoset->m_id);
}

// Only the vertex bytes change. The group counts are not taken again, so the new vertices must
// carry the same group words in the same order, and the indices stay valid because the vertex
// count is the same.
void IGrGeosetSetVertices(CIGrGeoset* geoset, uint32_t vertexCount, const void* vertices) {
    ASSERT_TEXT(vertices, "vertices");
    ASSERT_TEXT(vertexCount == geoset->m_data->m_vertexCount, "vertexCount == m_vertexCount");
    // More than one reference means another geoset shows the same vertices, so this one moves to
    // its own clone before writing.
    if (geoset->m_data->m_refCount.load(std::memory_order_acquire) != 1) {
        CIGrGeosetData* data = geoset->m_data->Clone();
        data->AddRef();
        geoset->m_data->Release();
        geoset->m_data = data;
    }
    CIGrGeosetData* data = geoset->m_data;
    // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits.
    std::memcpy(data->m_vertices.Ptr(), vertices, size_t(vertexCount) * data->m_vertexSize);
    IGrIdReleaseResidency(DDI_ID_GEOSET, geoset->m_id);
}

// Returns the cause of the first failed test. The order matters: the format is checked before a
// vertex size is computed from it, and counts and pointers are checked before the loops that rely
// on them.
const char* GrGeosetCheck(const GrGeosetDesc& desc) {
    uint32_t fvf = desc.fvf;
    if (fvf & ~GR_FVF_ALL)
        return "unknown vertex format bits";
    if (!(fvf & GR_FVF_POSITION))
        return "vertices without positions";
    if ((fvf & GR_FVF_TANGENT_FRAME) && (fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)))
        return "a tangent frame beside separate direction vectors";
    if (desc.vertexCount > GR_GEOSET_MAX_VERTICES)
        return "too many vertices for 16-bit indices";
    uint32_t size = GrFvfGetVertexSize(fvf);
    // The size must match exactly: 100 vertices of 32 bytes need 3200 bytes, and both 3199 and
    // 3201 are refused. Without vertices the byte count must be 0 and the pointer may be null.
    if (desc.vertexBytes != size_t(desc.vertexCount) * size || (desc.vertexCount && !desc.vertices))
        return "vertex data of the wrong size";
    if (desc.indexCount > GR_GEOSET_MAX_INDICES || (desc.indexCount && !desc.indices))
        return "too many indices";
    // Reads 0 as one group, as Build does, so both apply the same limit to the group words.
    uint32_t groups = desc.groupCount ? desc.groupCount : 1;
    if (groups > GR_GEOSET_MAX_GROUPS)
        return "too many vertex groups";
    if (groups > 1 && !(fvf & GR_FVF_GROUP))
        return "vertex groups without group words";
    if (desc.groupTransformCounts) {
        uint32_t blended = 0;
        for (uint32_t g = 0; g < groups; ++g) {
            if (!desc.groupTransformCounts[g])
                return "a vertex group blending no transform";
            // A model blends at most four transforms per group.
            if (desc.groupTransformCounts[g] > GR_GEOSET_MAX_GROUP_TRANSFORMS)
                return "a vertex group blending more than four transforms";
            // Each group takes its own run of transform indices, so counts 1, 3, 2 need at least 6
            // entries. The sum cannot overflow, with at most 256 groups of at most 4.
            blended += desc.groupTransformCounts[g];
        }
        if (desc.transformIndexCount < blended)
            return "fewer transform indices than the vertex groups blend";
    }
    if (desc.transformIndexCount > GR_GEOSET_MAX_TRANSFORM_INDICES)
        return "too many transform indices";
    // The entry count was limited just above, which bounds this loop. Indices below the limit also
    // keep the transform count derived in Build at 256 or less.
    if (desc.transformIndices)
        for (uint32_t i = 0; i < desc.transformIndexCount; ++i)
            if (desc.transformIndices[i] >= GR_GEOSET_MAX_TRANSFORMS)
                return "a transform index out of range";
    const auto* vertex = static_cast<const uint8_t*>(desc.vertices);
    uint32_t groupOffset = GrFvfGetOffset(fvf, GR_FVF_GROUP), previous = 0;
    for (uint32_t v = 0; v < desc.vertexCount; ++v, vertex += size) {
        // The position is read from the start of the vertex, so it needs no offset from the
        // format.
        Coord3f p = GrFvfReadVec3(vertex);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return "a vertex position that is not finite";
        if (fvf & GR_FVF_GROUP) {
            uint32_t group = GrFvfReadWord(vertex + groupOffset);
            if (group >= groups)
                return "a group word beyond the vertex groups";
            // Equal and skipped words pass: 0, 0, 2 is accepted with group 1 empty, while 0, 1, 0
            // is refused. Group bounds and the active group count rely on this order, as they find
            // groups by summing counts.
            if (group < previous)
                return "vertex groups out of order";
            previous = group;
        }
    }
    return nullptr;
}

HGrGeoset GrGeosetLoad(const GrGeosetDesc& desc, const char* name) {
    // Must come first: the code below reads the arrays on the strength of this check, and the
    // creation call only asserts.
    if (const char* cause = GrGeosetCheck(desc)) {
        LogMsg(LOG_ERROR, "Geometry of '%s' refused: %s", name, cause);
        return nullptr;
    }
    // A file's triangle with a repeated corner covers nothing: dropped
    // (the program's own edge triangles come through the other entries).
    TArray<uint16_t> indices;
    indices.SetCount(desc.indexCount);
    // The scratch array has room for the whole input, and kept can only stay level with or fall
    // behind the read position, so the writes stay inside it.
    uint32_t kept = 0, repeated = 0, whole = desc.indexCount - desc.indexCount % 3;
    for (uint32_t i = 0; i < whole; i += 3) {
        const uint16_t a = desc.indices[i], b = desc.indices[i + 1], c = desc.indices[i + 2];
        if (a == b || b == c || a == c) {
            ++repeated;
            continue;
        }
        indices[kept++] = a;
        indices[kept++] = b;
        indices[kept++] = c;
    }
    // kept is a multiple of three here, so the leftover indices stay a partial triangle and cannot
    // shift the ones before. With 8 indices and one repeated triangle, 3 + 2 = 5 go on.
    for (uint32_t i = whole; i < desc.indexCount; ++i)  // the partial one, dropped on creation
        indices[kept++] = desc.indices[i];
    if (repeated)
        LogMsg(LOG_ERROR, "Geometry of '%s': %u triangles with a repeated corner dropped", name,
               repeated);
    // No adopt flags: the index list is a local array freed on return, and the vertices still
    // belong to the caller of this function.
    return GrGeosetCreateGrouped(desc.vertexCount, desc.fvf, desc.vertices, kept, indices.Ptr(),
                                 desc.groupCount, desc.groupTransformCounts,
                                 desc.transformIndexCount, desc.transformIndices, 0);
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return IGrIdFromHandleAs<CIGrGeoset>(HandleFrom(geoset), GR_GEOMETRY_TAG, DDI_ID_GEOSET);
}

uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_groupCount;
}
uint32_t GrGeosetGetVertexCount(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data->m_activeVertexCount;
}
uint32_t GrGeosetGetIndexCount(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data->m_index.Count();
}
// One more than the highest transform index in use, so an array of this many transforms covers
// each index.
uint32_t GrGeosetGetTransformCount(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data->m_transformCount;
}

// The pointers lead into the geoset's data and are borrowed. groupTransformCounts has one entry
// per group as created, and its length is not returned.
void GrGeosetGetGroupTransforms(HGrGeoset geoset, const uint32_t** groupTransformCounts,
                                uint32_t* transformIndexCount, const uint32_t** transformIndices) {
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    *groupTransformCounts = data->m_groupTransformCount.Ptr();
    *transformIndexCount = data->m_transformIndex.Count();
    *transformIndices = data->m_transformIndex.Ptr();
}

void GrGeosetComputeGroupBounds(HGrGeoset geoset, GrBound* bounds) {
    IGrGeosetComputeGroupBounds(IGrGeosetFromHandle(geoset), bounds);
}

// Walks the vertices group by group, each starting where the last ended: with counts 2 and 3 and
// 16-byte vertices, group 1 starts at byte 32. The counts are those of creation, so a group cut
// short by a lower active count is still bounded by all its stored vertices. bounds needs room for
// m_groupCount entries.
void IGrGeosetComputeGroupBounds(const CIGrGeoset* geoset, GrBound* bounds) {
    const CIGrGeosetData* data = geoset->m_data;
    const uint8_t* first = data->m_vertices.Ptr();
    for (uint32_t g = 0; g < data->m_groupCount; ++g) {
        uint32_t count = data->m_groupVertexCount[g];
        GrBoundFromPoints(&bounds[g], count, first, data->m_vertexSize);
        first += size_t(count) * data->m_vertexSize;
    }
}

void GrGeosetAppendTo(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                      uint16_t* destIndices, uint32_t* vertexBase, uint32_t* indexBase,
                      const GrMatrix* groupMatrices, const GrMatrix& texMatrix) {
    const CIGrGeosetData* data = geoset->m_data;
    uint32_t count = data->m_activeVertexCount;
    // Keeps the sums cast to uint16_t below from wrapping.
    ASSERT_TEXT(*vertexBase + count <= GR_FVF_MAX_INDEXED_VERTICES,
                "combined vertices within 16-bit indices");
    // Only active vertices are converted, which is enough because no index names a later one.
    ConvertFvf(destVertices, *vertexBase, destFvf, data->m_vertices.Ptr(), data->m_fvf, count,
               groupMatrices, groupMatrices != nullptr);
    // Runs after the conversion because it works on the coordinates already in the destination,
    // and touches only the range just appended.
    if (GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexBase, destFvf, 0, count, texMatrix);
    // Indices are rebased to where the vertices went: with *vertexBase at 100, index 2 becomes
    // 102. Both bases advance only after the loop, since the steps above use their old values.
    const uint16_t* index = data->m_index.Ptr();
    uint16_t* out = destIndices + *indexBase;
    for (uint32_t i = 0; i < data->m_index.Count(); ++i)
        out[i] = uint16_t(index[i] + *vertexBase);
    *vertexBase += count;
    *indexBase += data->m_index.Count();
}

void GrGeosetFillTexCoords(const CIGrGeoset* geoset, void* vertices, uint32_t fvf, uint32_t stride,
                           const float* pair, uint32_t texCoord) {
    uint32_t offset;
    // The geoset's own coordinates must survive, so nothing is written when its format already has
    // the set.
    if (!TexCoordTarget(geoset, fvf, texCoord, &offset))
        return;
    uint32_t count = geoset->m_data->m_activeVertexCount;
    auto* base = static_cast<uint8_t*>(vertices);
    float uv[2] = {0, 0};
    if (pair) {
        uv[0] = pair[0];
        uv[1] = pair[1];
    } else if (count) {
        for (uint32_t v = 0; v < count; ++v) {
            Coord3f p = GrFvfReadVec3(base + size_t(v) * stride);
            uv[0] += p.x;
            uv[1] += p.y;
        }
        uv[0] /= float(count);
        uv[1] /= float(count);
    }
    // Each vertex gets the same pair. Without a given pair, positions (0,0), (2,0), (2,4), (0,4)
    // all receive (1,2).
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(base + size_t(v) * stride + offset, uv, sizeof(uv));
}

void GrGeosetClearTexCoords(const CIGrGeoset* geoset, void* vertices, uint32_t fvf, uint32_t stride,
                            uint32_t texCoord) {
    const float zero[2] = {0, 0};
    // Passes a real pair of zeros; a null pair would select the average of the positions instead.
    GrGeosetFillTexCoords(geoset, vertices, fvf, stride, zero, texCoord);
}

// Sets only the two geoset entries and leaves the rest of the table as it was.
void IGrGeosetFillServices(DdiCallbacks& table) {
    table.GeosetGetIndices = CbGetIndices;
    table.GeosetGetVertices = CbGetVertices;
}
