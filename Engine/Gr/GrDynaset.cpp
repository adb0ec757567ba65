// Dynamic geometry and dynamic vertex sets. See GrDynaset.h.
#include "Engine/Gr/GrDynaset.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>

namespace {

// Keeps vertices and 16-bit indices that the program rewrites at run time, and copies them into a
// back end's buffers when it asks. The program locks, writes and unlocks through the GrDynaset
// functions, which leave the data in the object's two arrays. A back end knows the object only by
// its id: it asks the Cb callbacks for format and counts, then calls CbCopy, which ends in
// OutputVertices. The base class holds the group and transform tables and the bound, which is set
// when the vertices are unlocked.
class CIGrDynaset final : public CIGrDynamic {
public:
    CIGrDynaset(uint32_t fvf, uint32_t transformIndex)
        : CIGrDynamic(transformIndex), m_vertexFvf(fvf), m_vertexSize(GrFvfGetVertexSize(fvf)) {}

    uint32_t GetVertexFvf() const override {
        return m_vertexFvf;
    }
    uint32_t GetIndexCount() const override {
        return m_index.Count();
    }
    uint32_t GetVertexCount() const override {
        return m_vertexCount;
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                        const GrMatrix*, uint32_t* positionsFinal, uint32_t) override;

    // Each flag pairs its own lock with its unlock through assertions. They are independent, so
    // vertices and indices may be rewritten in either order or one without the other.
    bool m_indicesLocked = false;
    bool m_verticesLocked = false;
    TArray<uint16_t> m_index{128};
    // Raw bytes, because the vertex layout is known only at run time through the FVF; the array's
    // count is therefore in bytes and m_vertexCount holds the number of vertices.
    TArray<uint8_t> m_vertexBytes{256};
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf;
    uint32_t m_vertexSize;
};

void CIGrDynaset::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                 uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                                 const GrMatrix*, uint32_t* positionsFinal, uint32_t) {
    // No conversion or clipping happens here: the caller must pass the format and counts that the
    // callbacks report, with no lock changing them in between.
    ASSERT_TEXT(destFvf == m_vertexFvf, "vertexFvf == m_vertexFvf");
    ASSERT_TEXT(indexCount == m_index.Count(), "indexCount == m_index.Count()");
    ASSERT_TEXT(vertexCount == m_vertexCount, "vertexCount == m_vertexCount");
    if (m_vertexCount)
        std::memcpy(destVertices, m_vertexBytes.Ptr(), size_t(m_vertexCount) * m_vertexSize);
    *positionsFinal = 0;
    // By now *positionsFinal is written, so a set without indices still gives a complete answer.
    if (!indexCount)
        return;
    // Vertices and indices are locked apart: the indices may name vertices of
    // an earlier, larger lock. Such a triangle goes out empty.
    const uint16_t* source = m_index.Ptr();
    uint32_t dropped = 0;
    // Walks the list a triangle at a time. With 4 vertices and indices 0 1 2 2 1 5, the first
    // triangle is copied; in the second, 5 is not below 4, so it goes out as 0 0 0 and dropped
    // becomes 1.
    for (uint32_t first = 0; first < indexCount; first += 3) {
        // A count that is no multiple of 3 leaves a last group of 1 or 2 indices; the shorter n
        // keeps reads and writes inside both buffers.
        uint32_t n = indexCount - first < 3 ? indexCount - first : 3;
        bool inRange = true;
        for (uint32_t i = 0; i < n; ++i)
            inRange &= source[first + i] < m_vertexCount;
        if (inRange) {
            std::memcpy(destIndices + first, source + first, n * sizeof(uint16_t));
        } else {
            // Zeros are written rather than skipping the triangle, because the back end was
            // promised exactly indexCount indices.
            std::memset(destIndices + first, 0, n * sizeof(uint16_t));
            ++dropped;
        }
    }
    if (dropped)
        LOG_THROTTLED(LOG_ERROR,
                      "Dynaset %u: %u triangles name vertices beyond its %u; drawn empty", m_id,
                      dropped, m_vertexCount);
}

CIGrDynaset* DynasetFromHandle(HGrDynaset dynaset) {
    // The cast to the derived class is not checked at run time: the id type is shared by all
    // dynamic geometry, so the handle must come from GrDynasetCreate.
    return static_cast<CIGrDynaset*>(IGrDynamicFromHandle(HandleFrom(dynaset)));
}

CIGrDynamic* FromId(uint32_t id) {
    return static_cast<CIGrDynamic*>(IGrIdGetObject(DDI_ID_DYNASET, id));
}

uint32_t CbGetFvf(uint32_t id) {
    return FromId(id)->GetVertexFvf();
}
uint32_t CbGetIndexCount(uint32_t id) {
    return FromId(id)->GetIndexCount();
}
uint32_t CbGetVertexCount(uint32_t id) {
    return FromId(id)->GetVertexCount();
}
void CbCopy(uint32_t vertexCount, void* destVertices, uint32_t destFvf, uint32_t indexCount,
            uint16_t* destIndices, uint32_t dynasetId, uint32_t frustumId,
            const GrMatrix* boneMatrices, uint32_t* positionsFinal, uint32_t materialFlags) {
    CIGrDynamic* dynamic = FromId(dynasetId);
    const auto* frustum = static_cast<const CGrFrustum*>(IGrIdGetObject(DDI_ID_FRUSTUM, frustumId));
    // The virtual call lets this one callback serve every dynamic kind. The bone matrices and the
    // frustum's view are passed on for kinds that place their own vertices; a CIGrDynaset ignores
    // both.
    dynamic->OutputVertices(vertexCount, destVertices, destFvf, indexCount, destIndices,
                            boneMatrices, GrTransformGetFrustumView(frustum), positionsFinal,
                            materialFlags);
}

}  // namespace

CIGrDynamic::CIGrDynamic(uint32_t transformIndex) : CIGrIdObject(DDI_ID_DYNASET) {
    m_groupTransformCount.Add(1);
    m_transformIndex.Add(transformIndex);
    // Matrices are addressed from 0, so transform index 5 needs 6 of them.
    m_matrixCount = transformIndex + 1;
}

CIGrDynamic::CIGrDynamic(uint32_t groupCount, const uint32_t* groupTransformCounts,
                         uint32_t indexCount, const uint32_t* transformIndices)
    : CIGrIdObject(DDI_ID_DYNASET) {
    m_groupCount = groupCount ? groupCount : 1;
    m_groupTransformCount.SetCount(m_groupCount);
    for (uint32_t g = 0; g < m_groupCount; ++g) {
        m_groupTransformCount[g] = groupTransformCounts ? groupTransformCounts[g] : 1;
        ASSERT_TEXT(m_groupTransformCount[g], "m_groupTransformCount[group]");
    }
    // At least one entry per group: 3 groups with 1 given index make 3 entries, the given one
    // followed by two zeros.
    uint32_t entries = indexCount > m_groupCount ? indexCount : m_groupCount;
    m_transformIndex.SetCount(entries);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        m_transformIndex[i] = transformIndices && i < indexCount ? transformIndices[i] : 0;
        largest = m_transformIndex[i] > largest ? m_transformIndex[i] : largest;
    }
    // The highest index decides, not the number of entries: indices 4 and 1 need 5 matrices.
    m_matrixCount = largest + 1;
}

// The groups share one bound, repeated; out must have room for m_groupCount entries.
void CIGrDynamic::CopyBounds(GrBound* out) const {
    for (uint32_t g = 0; g < m_groupCount; ++g)
        out[g] = m_bound;
}

// Hands out pointers into the object's own arrays, so they are valid only while the object lives.
void CIGrDynamic::GetGroupTransforms(uint32_t* groupCount, const uint32_t** groupTransformCounts,
                                     uint32_t* transformIndexCount,
                                     const uint32_t** transformIndices) const {
    *groupCount = m_groupCount;
    *groupTransformCounts = m_groupTransformCount.Ptr();
    *transformIndexCount = m_transformIndex.Count();
    *transformIndices = m_transformIndex.Ptr();
}

void GrDynamicSetBoundFromBox(CIGrDynamic* dynamic, const Coord3f& min, const Coord3f& max) {
    // Written so that NaN fails every comparison and counts as out of range.
    const float limit = GR_DYNAMIC_BOUND_LIMIT;
    bool inRange = min.x >= -limit && min.y >= -limit && min.z >= -limit && max.x <= limit &&
                   max.y <= limit && max.z <= limit;
    // The range test runs first, so GrBoundFromBox never sees a rejected box. Either failure
    // clears the bound instead of leaving the one from the previous lock.
    if (!inRange || !GrBoundFromBox(&dynamic->m_bound, min, max))
        GrBoundSetEmpty(&dynamic->m_bound);
}

void GrDynamicResetBound(CIGrDynamic* dynamic) {
    GrBoundSetEmpty(&dynamic->m_bound);
}

CIGrDynamic* IGrDynamicFromHandle(HHandle handle) {
    return IGrIdFromHandleAs<CIGrDynamic>(handle, GR_GEOMETRY_TAG, DDI_ID_DYNASET);
}

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex) {
    auto* dynaset = new CIGrDynaset(fvf, transformIndex);
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    return HandleAs<HGrDynaset>(HandleCreate(dynaset, "HGrDynaset", GR_GEOMETRY_TAG));
}

void* GrDynasetLockVertices(HGrDynaset handle, uint32_t count) {
    CIGrDynaset* dynaset = DynasetFromHandle(handle);
    ASSERT_TEXT(!dynaset->m_verticesLocked, "!m_verticesLocked");
    // Set before the size check, so that a refused lock can still be followed by the usual unlock.
    dynaset->m_verticesLocked = true;
    if (count > GR_DYNASET_MAX_VERTICES) {
        LogMsg(LOG_ERROR, "Dynaset %u: %u vertices refused (16-bit indices reach %u)\n",
               dynaset->m_id, count, GR_DYNASET_MAX_VERTICES);
        // With the count at 0 the next draw copies no vertices, and triangles left from earlier
        // indices go out empty.
        dynaset->m_vertexCount = 0;
        dynaset->m_vertexBytes.SetCount(0);
        return nullptr;
    }
    dynaset->m_vertexCount = count;
    // The size is in bytes: 100 vertices of 32 bytes take 3200. The returned pointer is good only
    // until the next vertex lock, which may move the storage.
    dynaset->m_vertexBytes.SetCount(count * dynaset->m_vertexSize);
    return dynaset->m_vertexBytes.Ptr();
}

void GrDynasetUnlockVertices(HGrDynaset handle, const Coord3f& boxMin, const Coord3f& boxMax) {
    CIGrDynaset* dynaset = DynasetFromHandle(handle);
    ASSERT_TEXT(dynaset->m_verticesLocked, "m_verticesLocked");
    dynaset->m_verticesLocked = false;
    GrDynamicSetBoundFromBox(dynaset, boxMin, boxMax);
}

uint16_t* GrDynasetLockIndices(HGrDynaset handle, uint32_t count) {
    CIGrDynaset* dynaset = DynasetFromHandle(handle);
    ASSERT_TEXT(!dynaset->m_indicesLocked, "!m_indicesLocked");
    dynaset->m_indicesLocked = true;
    // Index values are not checked here, since the vertices may be locked later; OutputVertices
    // checks them at each copy.
    dynaset->m_index.SetCount(count);
    return dynaset->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset handle) {
    CIGrDynaset* dynaset = DynasetFromHandle(handle);
    ASSERT_TEXT(dynaset->m_indicesLocked, "m_indicesLocked");
    dynaset->m_indicesLocked = false;
}

void GrDynasetSetIndices(HGrDynaset handle, const uint16_t* indices, uint32_t count) {
    CIGrDynaset* dynaset = DynasetFromHandle(handle);
    // Nothing is read from indices in this case, so it may be null.
    if (!count) {
        // The storage stays: a set that empties for a frame (the last stroke
        // faded) takes its next indices without a new allocation.
        dynaset->m_index.SetCount(0);
        return;
    }
    dynaset->m_index.SetCount(count);
    std::memcpy(dynaset->m_index.Ptr(), indices, count * sizeof(uint16_t));
}

// Installs the callbacks by which back ends reach dynamic geometry; the three queries supply the
// values that DynasetCopy must be given back.
void IGrDynamicFillServices(DdiCallbacks& table) {
    table.DynasetGetFvf = CbGetFvf;
    table.DynasetGetIndexCount = CbGetIndexCount;
    table.DynasetGetVertexCount = CbGetVertexCount;
    table.DynasetCopy = CbCopy;
}
