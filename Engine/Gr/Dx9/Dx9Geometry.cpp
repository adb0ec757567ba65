// Geometry upload of the Direct3D 9 back end (see Dx9Geometry.h).
#include "Engine/Gr/Dx9/Dx9Geometry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a draw command into vertex and index allocations ready to bind. A geoset draw reuses what
// context->geosets holds for its id; what is missing is fetched from the core through the
// callbacks, checked, converted to the format the shader needs and written into buffer memory.
// Vertices skinned on the CPU and sorted indices are rebuilt at each draw, and a dynamic set has
// the core write straight into locked buffers. Both draw paths end by adding their vertices to the
// performance counters. The scratch arrays are shared by all calls, so the code must stay on one
// thread.
constexpr uint32_t SEPARATE_FRAME = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

// Scratch of the back end's thread: depths per vertex and sorted indices.
TArray<float> s_depths;
// Holds the result of SortIndices until its next call, so it has to be uploaded before another
// draw is sorted.
TArray<uint16_t> s_sorted;
TArray<TriangleSortEntry> s_sortEntries;

const DdiCallbacks& Cb() {
    return Dx9DdiCallbacks();
}

// Gives 0 when the callback or the matrices are missing, so a check of the form "group >=
// BoneCount" then refuses every group.
uint32_t BoneCount(const DdiCmdDraw* draw) {
    if (!Cb().GetBoneMatrices4x4)
        return 0;
    uint32_t count = 0;
    const float* matrices = nullptr;
    Cb().GetBoneMatrices4x4(draw->modelId, draw->submodel, &count, &matrices);
    return matrices ? count : 0;
}

// Clears the caller's pointer even when the allocator is already gone, since the allocation cannot
// be handed back then.
void Release(DxContext* context, Dx9BufferAlloc** alloc) {
    if (*alloc && context->bufferAllocator)
        Dx9BufferReleaseAlloc(context, *alloc);
    *alloc = nullptr;
}

// Writes `bytes` from `source` into a fresh allocation; null on failure.
Dx9BufferAlloc* Upload(DxContext* context, bool isVertex, uint32_t stride, uint32_t count,
                       bool dynamic, const void* source) {
    Dx9BufferAlloc* alloc = Dx9BufferReserve(context, isVertex, stride, count, dynamic);
    if (!alloc)
        return nullptr;
    void* dest = Dx9BufferLock(context, alloc);
    if (!dest) {
        // Nothing was written, so the reservation goes back here; the caller gets only null and
        // could not release it.
        Dx9BufferReleaseAlloc(context, alloc);
        return nullptr;
    }
    // The length comes from the allocation, so `source` must hold at least alloc->used bytes.
    std::memcpy(dest, source, alloc->used);
    Dx9BufferUnlock(alloc);
    return alloc;
}

// Orders a copy of the indices back to front into s_sorted.
bool SortIndices(const DdiCmdDraw* draw, const uint16_t* indices, uint32_t count,
                 const void* vertices, uint32_t fvf, uint32_t vertexCount) {
    // The indices belong to the core and the sort works in place, hence the copy.
    s_sorted.SetCount(count);
    std::memcpy(s_sorted.Ptr(), indices, size_t(count) * 2);
    // Fewer than six indices make at most one triangle, so there is no order to find and the depth
    // planes are not needed.
    if (count < 6)
        return true;
    const float* planes = nullptr;
    // The planes stay null when the callback is missing or supplies none; without them no depth
    // can be computed and the draw is refused rather than drawn unsorted.
    if (Cb().GetBoneDepthPlanes)
        Cb().GetBoneDepthPlanes(draw->frustumId, draw->modelId, draw->submodel, &planes);
    if (!planes || !Cb().FvfComputeDepths)
        return false;
    // A vertex's group picks its depth plane: none may lie past the model's.
    if ((fvf & GR_FVF_GROUP) && GrFvfLargestGroup(vertices, fvf, vertexCount) >= BoneCount(draw)) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset %u has a group beyond its bones; not sorted",
                      draw->geometryId);
        return false;
    }
    if (s_depths.Count() < vertexCount)
        s_depths.SetCount(vertexCount);
    Cb().FvfComputeDepths(s_depths.Ptr(), vertices, fvf, vertexCount, planes);
    const uint32_t flags = draw->drawFlags;
    // One depth per triangle is chosen from its three vertices. MIN is tested before SUM, so it
    // wins when both flags are set, and MAX applies when neither is.
    ETriangleKey key = (flags & DDI_DRAW_SORT_MIN)   ? TRIANGLE_KEY_MIN
                       : (flags & DDI_DRAW_SORT_SUM) ? TRIANGLE_KEY_SUM
                                                     : TRIANGLE_KEY_MAX;
    // Only whole triangles are passed on: of 8 indices, 2 triangles are sorted and the last 2
    // indices stay where the copy put them.
    TriangleSort(s_sorted.Ptr(), count / 3, s_depths.Ptr(), key, &s_sortEntries);
    return true;
}

// `vertices`: the allocation's vertex count when known, else 0.
void Count(DxContext* context, const Dx9GeometryDraw* out, uint32_t vertices = 0) {
    if (!out->vertex)
        return;
    // Without a known count the allocation's size gives it: 3200 used bytes at a stride of 32 are
    // 100 vertices.
    if (!vertices)
        vertices = out->vertex->used / out->vertex->stride;
    // While the context has a batch sum array, the vertices gather there (slot 1 software, slot 0
    // hardware) and the core's counter is not called.
    if (uint32_t* sums = context->batchVertexCounts) {
        sums[out->softwareTransformed ? 1 : 0] += vertices;
        return;
    }
    if (Cb().PerfAddCounter)
        Cb().PerfAddCounter(out->softwareTransformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                                     : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                            vertices);
}

}  // namespace

// Works in order: drop unusable cache entries, fetch the source data if anything is missing, then
// settle the vertices and after them the indices. On false, `out` may be partly filled and must
// not be used.
bool Dx9BufferDrawGeoset(DxContext* context, uint32_t requirements, const DdiCmdDraw* draw,
                         Dx9GeometryDraw* out) {
    *out = Dx9GeometryDraw{};
    const uint32_t id = draw->geometryId;
    if (id >= DX9_GEOSET_ID_LIMIT) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset id %u refused", id);
        return false;
    }
    Dx9BufferAllocator(context);
    // Growing the table can move its entries, so the reference below is taken only afterwards.
    if (context->geosets.size() <= id)
        context->geosets.resize(id + 1);
    DxContext::GeosetCache& cache = context->geosets[id];
    const bool sorted = (draw->drawFlags & DDI_DRAW_SORT_MASK) != 0;

    if (Dx9BufferAlloc* vb = cache.vertex) {
        ASSERT_TEXT(vb->guard == DX9_BUFFER_GUARD, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_TEXT(vb->fvf != 0, "vbAlloc->fvf != 0");
        // An allocation without a buffer has lost its block; releasing it here makes this draw
        // upload the vertices again.
        if (!vb->buffer)
            Release(context, &cache.vertex);
    }
    if (Dx9BufferAlloc* ib = cache.index) {
        ASSERT_TEXT(ib->guard == DX9_BUFFER_GUARD, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_TEXT(ib->fvf == 0, "ibAlloc->fvf == 0");
        // A sorted draw needs its own order, so cached indices are given up and the next unsorted
        // draw uploads them anew.
        if (!ib->buffer || sorted)
            Release(context, &cache.index);
    }

    uint32_t indexCount = 0, indexedVertices = 0, vertexCount = 0, sourceFvf = 0;
    const uint16_t* indices = nullptr;
    const void* vertices = nullptr;
    // A cached geoset without indices needs nothing more from the core.
    if (!cache.vertex || (!cache.index && !cache.unindexed)) {
        Cb().GeosetGetIndices(id, &indexCount, &indices, &indexedVertices);
        Cb().GeosetGetVertices(id, &vertexCount, &vertices, &sourceFvf);
        // Indices are optional, vertices are not. An indexed vertex count above the real one is
        // refused because it later becomes the draw's vertex count.
        if (!vertices || !vertexCount || (indexCount && !indices) ||
            indexedVertices > vertexCount) {
            LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset %u has no drawable data (%u vertices)", id,
                          vertexCount);
            return false;
        }
    }

    uint32_t allocated = 0;
    if (cache.vertex) {
        out->vertex = cache.vertex;
        out->fvf = cache.fvf;
        out->vertexCount = cache.count;
        allocated = cache.allocated;
    } else {
        uint32_t fvf = sourceFvf;
        // With this requirement a normal is added only when the source has no diffuse colour; the
        // next one adds it in either case.
        if ((requirements & DX9_NEEDS_NORMAL_UNLESS_DIFFUSE) && !(sourceFvf & GR_FVF_DIFFUSE))
            fvf |= GR_FVF_NORMAL;
        if (requirements & DX9_NEEDS_NORMAL)
            fvf |= GR_FVF_NORMAL;
        // Applies when the source has no GR_FVF_TANGENT_FRAME or carries all three separate
        // vectors. Their bits are cleared before the combined one is set.
        if ((requirements & DX9_NEEDS_TANGENT_FRAME) &&
            (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & SEPARATE_FRAME) == SEPARATE_FRAME))
            fvf = (fvf & ~SEPARATE_FRAME) | GR_FVF_TANGENT_FRAME;
        bool software = false;
        const GrMatrix* palette = nullptr;
        if (sourceFvf & GR_FVF_GROUP) {
            // The largest group of all vertices decides, not the last one's.
            const uint32_t largest = GrFvfLargestGroup(vertices, sourceFvf, vertexCount);
            // Groups must index the shader's bone palette. With a palette of 60, group 59 still
            // goes to the hardware, while group 60 sends the whole geoset through the CPU.
            if ((context->device.compatFlags & DX9_COMPAT_SOFTWARE_GROUPS) ||
                largest >= context->bonePaletteSize) {
                software = true;
                fvf &= ~GR_FVF_GROUP;
                if ((largest & 0xFF) >= BoneCount(draw)) {
                    LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset %u has group %u beyond its bones",
                                  id, largest);
                    return false;
                }
                Cb().GetBoneMatrixArray(draw->modelId, draw->submodel, &palette);
            }
        }
        // A code of 0 means the format has no Direct3D equivalent, so the draw stops before
        // anything is reserved.
        const uint32_t code = Dx9FvfFromGrFvf(fvf);
        if (!code) {
            LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset %u has format 0x%x", id, fvf);
            return false;
        }
        const uint32_t stride = GrFvfGetVertexSize(fvf);
        // Software-skinned vertices hold the current pose, so they are reserved as dynamic.
        Dx9BufferAlloc* vb = Dx9BufferReserve(context, true, stride, vertexCount, software);
        if (!vb)
            return false;
        vb->fvf = code;
        void* dest = Dx9BufferLock(context, vb);
        if (!dest) {
            Dx9BufferReleaseAlloc(context, vb);
            return false;
        }
        // `palette` is null unless the software path was chosen above; only then are bone matrices
        // passed to the conversion.
        Cb().FvfConvertSimple(dest, fvf, vertices, sourceFvf, vertexCount, palette);
        Dx9BufferUnlock(vb);
        out->vertex = vb;
        out->fvf = code;
        out->softwareTransformed = software;
        // The draw's count may be smaller than the upload: 100 vertices of which 80 are indexed
        // give 80 here, while cache.allocated keeps 100 for the counters.
        out->vertexCount = indexedVertices ? indexedVertices : vertexCount;
        if (!software) {
            cache.vertex = vb;
            cache.fvf = code;
            cache.count = out->vertexCount;
            cache.unindexed = indexCount == 0;
            cache.allocated = vertexCount;
        }
    }

    if (cache.index) {
        out->index = cache.index;
    } else if (indexCount) {
        uint16_t largest = 0;
        for (uint32_t i = 0; i < indexCount; ++i)
            largest = std::max(largest, indices[i]);
        // An index equal to the vertex count is already past the end. The cached vertices are
        // dropped too, so the next draw fetches and checks the geoset afresh.
        if (largest >= vertexCount) {
            LOG_THROTTLED(LOG_ERROR, "Direct3D9: geoset %u has index %u of %u vertices", id,
                          unsigned(largest), vertexCount);
            Release(context, &cache.vertex);
            return false;
        }
        const uint16_t* source = indices;
        if (sorted) {
            if (!SortIndices(draw, indices, indexCount, vertices, sourceFvf, vertexCount))
                return false;
            source = s_sorted.Ptr();
        }
        out->index = Upload(context, false, 2, indexCount, sorted, source);
        if (!out->index)
            return false;
        if (!sorted)
            cache.index = out->index;
    }
    // The core is told about the id only if something stayed cached; a skinned draw with sorted
    // indices leaves nothing behind for it to release.
    if (cache.index || cache.vertex) {
        const DdiCallbacks& cb = Cb();
        if (cb.IdMarkResident)
            cb.IdMarkResident(context->deviceId, DDI_ID_GEOSET, id);
    }
    Count(context, out, allocated);
    return true;
}

// Reserves and locks both buffers, lets the core fill them in one call, then checks the indices it
// wrote. The allocations are dynamic and are not kept in the geoset table.
bool Dx9BufferDrawDynamic(DxContext* context, const DdiCmdDraw* draw, Dx9GeometryDraw* out) {
    *out = Dx9GeometryDraw{};
    const uint32_t id = draw->geometryId;
    const uint32_t fvf = Cb().DynasetGetFvf(id);
    const uint32_t vertexCount = Cb().DynasetGetVertexCount(id);
    const uint32_t indexCount = Cb().DynasetGetIndexCount(id);
    const uint32_t code = fvf ? Dx9FvfFromGrFvf(fvf) : 0;
    if (!vertexCount)
        return false;
    // The vertex limit keeps every vertex within reach of a 16-bit index.
    if (!code || vertexCount > GR_FVF_MAX_INDEXED_VERTICES) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: dynamic set %u: format 0x%x, %u vertices", id, fvf,
                      vertexCount);
        return false;
    }
    Dx9BufferAlloc* vb =
        Dx9BufferReserve(context, true, GrFvfGetVertexSize(fvf), vertexCount, true);
    if (!vb)
        return false;
    vb->fvf = code;
    Dx9BufferAlloc* ib =
        indexCount ? Dx9BufferReserve(context, false, 2, indexCount, true) : nullptr;
    if (indexCount && !ib)
        return false;
    void* vertices = Dx9BufferLock(context, vb);
    void* indices = ib ? Dx9BufferLock(context, ib) : nullptr;
    bool filled = vertices && (!ib || indices);
    if (filled) {
        const GrMatrix* bones = nullptr;
        if (Cb().GetBoneMatrixArray)
            Cb().GetBoneMatrixArray(draw->modelId, draw->submodel, &bones);
        uint32_t positionsFinal = 0;
        Cb().DynasetCopy(vertexCount, vertices, fvf, indexCount, static_cast<uint16_t*>(indices),
                         id, draw->frustumId, bones, &positionsFinal, draw->drawFlags);
        // The core reports whether it already transformed the positions; this decides how the draw
        // is set up and which counter it adds to.
        out->softwareTransformed = positionsFinal == 1;
        // The core wrote these indices itself, so they are checked before the draw: with 100
        // vertices, 99 passes and 100 refuses the set.
        for (uint32_t i = 0; indices && i < indexCount; ++i) {
            if (static_cast<uint16_t*>(indices)[i] >= vertexCount) {
                LOG_THROTTLED(LOG_ERROR, "Direct3D9: dynamic set %u wrote an index past %u", id,
                              vertexCount);
                filled = false;
                break;
            }
        }
    }
    // Reached on failure as well, so that a buffer whose partner could not be locked does not stay
    // locked.
    if (indices)
        Dx9BufferUnlock(ib);
    if (vertices)
        Dx9BufferUnlock(vb);
    if (!filled)
        return false;
    out->vertex = vb;
    out->index = ib;
    out->fvf = code;
    out->vertexCount = vertexCount;
    Count(context, out);
    return true;
}

void Dx9BufferReleaseGeoset(DxContext* context, uint32_t geosetId) {
    // The table grows only as far as the ids drawn, so an id past its end has nothing cached.
    if (geosetId >= context->geosets.size())
        return;
    DxContext::GeosetCache& cache = context->geosets[geosetId];
    // The entry's other fields keep old values, which is harmless because they are read only while
    // `vertex` is set.
    Release(context, &cache.index);
    Release(context, &cache.vertex);
}

void Dx9GeometryDestroyTables(DxContext* context) {
    // Drops the entries without releasing their allocations one by one; shrink_to_fit then asks
    // for the storage that clear() keeps.
    context->geosets.clear();
    context->geosets.shrink_to_fit();
}
