// Dynamic geometry: CIGrDynamic, the base of every object whose vertices the
// program rewrites while it runs (dynamic vertex sets, cloth, particle
// clouds, lightning, streaks), and the dynamic vertex set itself
// (HGrDynaset): vertices and 16-bit indices written between lock and unlock
// calls and read by a back end at draw time through the device callbacks.
//
// Invariants:
// - Every object of DDI id type DDI_ID_DYNASET is a CIGrDynamic.
// - A bound is either built from a finite box within +-GR_DYNAMIC_BOUND_LIMIT
//   or all zeros: a NaN, an infinity or a runaway value never becomes a
//   bound that culling or picking would trust.
// - A dynaset never holds more than GR_DYNASET_MAX_VERTICES vertices, so
//   that every vertex has a 16-bit index other than the restart index 0xFFFF
//   (a larger lock is refused, never wrapped).
// - Indices handed to a back end name vertices the set holds: a triangle
//   with an index beyond them goes out as the empty triangle (0, 0, 0).
// - Storage is reused from lock to lock and never shrinks there, so a
//   dynaset rewritten each frame at a steady size allocates nothing.
// - All calls come from the rendering thread; nothing here takes a lock.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"

#include <cstdint>

constexpr float GR_DYNAMIC_BOUND_LIMIT = 1e6f;
constexpr uint32_t GR_DYNASET_MAX_VERTICES = GR_FVF_MAX_INDEXED_VERTICES;

class CIGrDynamic : public CIGrIdObject {
public:
    // One group blending one transform, the model's transform index t.
    explicit CIGrDynamic(uint32_t transformIndex);
    // groupCount groups (0 means 1) blending groupTransformCounts[g] (each
    // non-zero; none: 1 each) transforms; max(groupCount, indexCount)
    // transform indices (none: zeros).
    CIGrDynamic(uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t indexCount,
                const uint32_t* transformIndices);

    // The user value of the model the geometry follows (0: none).
    virtual uint32_t GetUserValue() const {
        return 0;
    }
    virtual uint32_t GetVertexFvf() const = 0;
    // Writes the geometry into a back end's buffers. *positionsFinal 1: the
    // positions are in world space already; 0: the back end places them with
    // the model's matrices.
    virtual void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                uint32_t indexCount, uint16_t* destIndices,
                                const GrMatrix* boneMatrices, const GrMatrix* view,
                                uint32_t* positionsFinal, uint32_t materialFlags) = 0;
    virtual uint32_t GetIndexCount() const {
        return 0;
    }
    virtual uint32_t GetVertexCount() const = 0;

    // For the models: the bound once per group, and the group transforms.
    void CopyBounds(GrBound* out) const;
    void GetGroupTransforms(uint32_t* groupCount, const uint32_t** groupTransformCounts,
                            uint32_t* transformIndexCount, const uint32_t** transformIndices) const;

    GrBound m_bound{};
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_matrixCount = 1;
    uint32_t m_groupCount = 1;

protected:
    ~CIGrDynamic() override = default;
};

// The bound from a box; a coordinate beyond +-GR_DYNAMIC_BOUND_LIMIT or not
// finite leaves the bound all zeros.
void GrDynamicSetBoundFromBox(CIGrDynamic* dynamic, const Coord3f& min, const Coord3f& max);
void GrDynamicResetBound(CIGrDynamic* dynamic);
// The dynamic object of a geometry handle (asserts a handle of id type
// DDI_ID_DYNASET).
CIGrDynamic* IGrDynamicFromHandle(HHandle handle);

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex);
// Makes room for exactly count vertices (earlier contents kept as far as
// they reach) and returns them. Above GR_DYNASET_MAX_VERTICES the lock is
// refused (logged): the set is locked empty, so the caller's unlock stays
// balanced, and the answer is null.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f& boxMin, const Coord3f& boxMax);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies count indices; 0 frees the index storage.
void GrDynasetSetIndices(HGrDynaset dynaset, const uint16_t* indices, uint32_t count);

// The back ends' callbacks of dynamic geometry.
void IGrDynamicFillServices(DdiCallbacks& table);
