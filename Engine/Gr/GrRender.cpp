#include "Engine/Gr/GrRender.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"

#include <limits>

namespace {

constexpr uint32_t SORT_TYPE[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
constexpr uint32_t LAST_SORT = GR_SORTS - 1;
constexpr float INF = std::numeric_limits<float>::infinity();

TArray<GrSubmodel*> s_queues[GR_SORTS] = {
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64)};
TArray<float> s_shaderDepth;
TArray<float> s_textureSetDepth;
TArray<GrSubmodel*> s_chain(64);
TArray<TArray<CIGrModel*>> s_queuedModels;  // by device id
TArray<uint32_t> s_stack;

// Which of two items sorts first, per sort type.
struct SortKeys {
    const float* shaderDepth;
    const float* textureSetDepth;
};

bool FrontToBackBefore(const SortKeys& k, const GrSubmodel* a, const GrSubmodel* b) {
    if (a->shaderId != b->shaderId) {
        float da = k.shaderDepth[a->shaderId];
        float db = k.shaderDepth[b->shaderId];
        return da != db ? da < db : a->shaderId < b->shaderId;
    }
    if (a->textureSetId != b->textureSetId) {
        float da = k.textureSetDepth[a->textureSetId];
        float db = k.textureSetDepth[b->textureSetId];
        return da != db ? da < db : a->textureSetId < b->textureSetId;
    }
    return a->frustumId < b->frustumId;
}

bool StateBefore(const SortKeys&, const GrSubmodel* a, const GrSubmodel* b) {
    if (a->shaderId != b->shaderId)
        return a->shaderId < b->shaderId;
    if (a->textureSetId != b->textureSetId)
        return a->textureSetId < b->textureSetId;
    return a->frustumId < b->frustumId;
}

bool BackToFrontBefore(const SortKeys& k, const GrSubmodel* a, const GrSubmodel* b) {
    if (a->depth != b->depth)
        return a->depth > b->depth;
    return StateBefore(k, a, b);
}

// The queue's quicksort: the middle item as pivot, scans from both ends,
// the smaller side sorted first and the larger one kept on a stack. Items
// equal to the pivot stay between the two ranges.
template <bool (*BEFORE)(const SortKeys&, const GrSubmodel*, const GrSubmodel*)>
void QuickSort(GrSubmodel** items, uint32_t count, const SortKeys& keys) {
    s_stack.SetCount(0);
    uint32_t lo = 0;
    uint32_t hi = count;  // exclusive
    for (;;) {
        if (hi - lo < 2) {
            if (!s_stack.Count())
                return;
            hi = s_stack.Top();
            s_stack.Pop();
            lo = s_stack.Top();
            s_stack.Pop();
            continue;
        }
        uint32_t mid = lo + (hi - lo) / 2;
        GrSubmodel* t = items[lo];
        items[lo] = items[mid];
        items[mid] = t;
        GrSubmodel* pivot = items[lo];
        uint32_t up = lo + 1;
        uint32_t down = hi - 1;
        for (;;) {
            while (up < hi && !BEFORE(keys, pivot, items[up]))
                ++up;
            while (down > lo && !BEFORE(keys, items[down], pivot))
                --down;
            if (up >= down)
                break;
            t = items[up];
            items[up] = items[down];
            items[down] = t;
            ++up;
            --down;
        }
        items[lo] = items[down];
        items[down] = pivot;
        // [lo, down) sorts before the pivot, [up, hi) after it; the items
        // between compare equal to it.
        uint32_t lowerCount = down - lo;
        uint32_t upperCount = hi - up;
        if (lowerCount < upperCount) {
            if (upperCount >= 2) {
                s_stack.Add(up);
                s_stack.Add(hi);
            }
            hi = down;
        } else {
            if (lowerCount >= 2) {
                s_stack.Add(lo);
                s_stack.Add(down);
            }
            lo = up;
        }
    }
}

void Grow(TArray<float>& depths, uint32_t id, float fill) {
    uint32_t have = depths.Count();
    if (id < have)
        return;
    depths.SetCount(id + 1);
    for (uint32_t i = have; i <= id; ++i)
        depths[i] = fill;
}

void InstallHooks() {
    GrDeviceHooks& hooks = IGrDeviceHooks();
    hooks.subFrameEnd = IGrRenderEndReferences;
    hooks.deviceDestroying[GR_DESTROY_STEP_MODELS] = IGrRenderEndReferences;
}

void QueueModel(uint32_t deviceId, CIGrModel* model, uint32_t groupMask, uint32_t flags) {
    ++model->m_renderRefCount;
    if (s_queuedModels.Count() <= deviceId) {
        uint32_t have = s_queuedModels.Count();
        s_queuedModels.SetCount(deviceId + 1);
        for (uint32_t i = have; i <= deviceId; ++i)
            s_queuedModels[i].SetChunkSize(64);
    }
    s_queuedModels[deviceId].Add(model);
    if (model->m_sortGroup >= 32 || !(groupMask >> model->m_sortGroup & 1))
        return;
    if (IGrModelNeedsUpdate(model))
        IGrModelUpdate(model);
    ASSERT_TEXT(model->m_frustum, "m_frustum");
    uint32_t frustumId;
    const MathPlane* planes;
    float frustumDepth;
    uint32_t occluderPlanes;
    const MathPlane* occluders;
    GrTransformGetFrustumInfo(model->m_frustum, &frustumId, &planes, &frustumDepth, &occluderPlanes,
                              &occluders);
    uint32_t level = IGrDeviceGetMaterialLevel(deviceId);
    uint32_t queued = 0;
    for (GrSubmodel& s : model->m_submodel) {
        if (!s.enabled || !IGrMaterialIsReady(s.material))
            continue;
        float depth;
        if (!GrBoundTestFrustum(s.bound, planes, frustumDepth, occluderPlanes, occluders, &depth))
            continue;
        if (!(depth >= 0.0f))  // negative or not a number
            depth = 0.0f;
        if (flags & GR_RENDER_ONLY_LAST) {
            if (s.sortOrder != LAST_SORT)
                continue;
        } else if (s.sortOrder == LAST_SORT) {
            continue;
        }
        bool front = s.sortOrder >= 1 && s.sortOrder <= 3;
        if (((flags & GR_RENDER_NO_FRONT) && front) || ((flags & GR_RENDER_ONLY_FRONT) && !front))
            continue;
        uint32_t triangles;
        uint32_t vertices;
        if (s.geoset) {
            triangles = s.geoset->m_data->m_index.Count() / 3;
            vertices = s.geoset->m_data->m_activeVertexCount;
        } else {
            vertices = s.dynaset->GetVertexCount();
            uint32_t indices = s.dynaset->GetIndexCount();
            triangles = (indices ? indices : vertices) / 3;
        }
        if (!triangles)
            continue;
        ASSERT_TEXT(vertices, "vertexCount");
        s.depth = depth;
        s.frustumId = frustumId;
        s.lightZone = model->m_lightZone;
        s.privateZone = model->m_privateZone;
        ASSERT_TEXT(s.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        s_queues[s.sortOrder].Add(&s);
        IGrMaterialMarkTexturesUsed(s.material, deviceId, level, depth);
        IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAdd(GR_COUNTER_VERTICES, vertices);
        ++queued;
    }
    IGrPerfAdd(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAdd(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAdd(GR_COUNTER_TRANSFORMS, IGrModelGetWorldCount(model) + model->m_texture.Count());
}

bool NeedsLights(const GrSubmodel* s, bool hasDebug) {
    if (!hasDebug && !(s->shaderFlags & GR_SHADER_LIT))
        return false;
    return !s->dynaset || (s->dynaset->GetVertexFvf() & GR_FVF_NORMAL);
}

template <class T>
T* Record(uint32_t deviceId, uint32_t type) {
    auto* record = static_cast<T*>(IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, sizeof(T)));
    record->hdr.type = type;
    return record;
}

void WriteBatch(uint32_t deviceId, uint32_t first, uint32_t end, uint32_t bytes) {
    ASSERT_TEXT(bytes, "batchBytesOffset");
    auto* batch = Record<DdiCmdDrawBatch>(deviceId, DDI_CMD_DRAW_BATCH);
    batch->light = IGrLightGetBatchWord();
    batch->batchBytes = bytes;
    uint32_t shader = DDI_INVALID_ID;
    uint32_t textureSet = DDI_INVALID_ID;
    uint32_t sortOrder = 0;
    uint32_t orderGroup = 0;
    for (uint32_t i = first; i < end; ++i) {
        const GrSubmodel* s = s_chain[i];
        if (s->shaderId != shader) {
            auto* cmd = Record<DdiCmdSetShader>(deviceId, DDI_CMD_SET_SHADER);
            cmd->shaderId = s->shaderId;
            cmd->flags = s->shaderFlags;
            shader = s->shaderId;
        }
        if (s->textureSetId != textureSet) {
            auto* cmd = Record<DdiCmdSetTextureSet>(deviceId, DDI_CMD_SET_TEXTURE_SET);
            cmd->textureSetId = s->textureSetId;
            cmd->depth = s_textureSetDepth[s->textureSetId];
            textureSet = s->textureSetId;
        }
        if (s->sortOrder != sortOrder || SORT_TYPE[s->sortOrder] == GR_SORT_TYPE_BACK_TO_FRONT)
            ++orderGroup;
        sortOrder = s->sortOrder;
        auto* draw =
            Record<DdiCmdDraw>(deviceId, s->dynaset ? DDI_CMD_DRAW_DYNASET : DDI_CMD_DRAW_GEOSET);
        draw->modelId = s->modelId;
        draw->submodel = s->index;
        draw->geometryId = s->dynaset ? s->dynasetId : s->geosetId;
        draw->frustumId = s->frustumId;
        draw->materialFlags = s->materialFlags;
        draw->color =
            (s->materialFlags & GR_MATERIAL_HALF_COLOR) ? (s->color >> 1) & 0x7F7F7F7F : s->color;
        draw->orderGroup = orderGroup;
        draw->lightMask = s->lightMask;
        DdiAddrSet(draw->constants, s->constants.Ptr());
        draw->constantCount = s->constants.Count();
    }
}

}  // namespace

uint32_t GrSortTypeOf(uint32_t sortOrder) {
    ASSERT_TEXT(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    return SORT_TYPE[sortOrder];
}

void GrRenderSortItems(GrSubmodel** items, uint32_t count, uint32_t sortType,
                       const float* shaderDepth, const float* textureSetDepth) {
    SortKeys keys{shaderDepth, textureSetDepth};
    switch (sortType) {
        case GR_SORT_TYPE_FRONT_TO_BACK:
            QuickSort<FrontToBackBefore>(items, count, keys);
            break;
        case GR_SORT_TYPE_BACK_TO_FRONT:
            QuickSort<BackToFrontBefore>(items, count, keys);
            break;
        case GR_SORT_TYPE_STATE:
            QuickSort<StateBefore>(items, count, keys);
            break;
        default:
            FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
    }
}

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models,
                          uint32_t flags) {
    bool hasDebug;
    uint32_t deviceId = IGrDeviceBeginRender(device, &hasDebug);
    InstallHooks();
    IGrPerfAdd(GR_COUNTER_RENDER_CALLS, 1);
    // The arguments are in order; their names only look alike.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    IGrPerfAdd(GR_COUNTER_MODELS, count);
    for (TArray<GrSubmodel*>& queue : s_queues)
        queue.SetCount(0);
    for (uint32_t i = 0; i < count; ++i)
        QueueModel(deviceId, IGrModelFromHandle(models[i]), 0xFFFFFFFF, flags);

    if (!(flags & GR_RENDER_KEEP_DEPTHS)) {
        for (float& d : s_shaderDepth)
            d = INF;
        for (float& d : s_textureSetDepth)
            d = INF;
    }
    float fill = (flags & GR_RENDER_KEEP_DEPTHS) ? 0.0f : INF;
    for (uint32_t order = LAST_SORT; order >= 1; --order) {
        for (const GrSubmodel* s : s_queues[order]) {
            Grow(s_shaderDepth, s->shaderId, fill);
            Grow(s_textureSetDepth, s->textureSetId, fill);
            if (flags & GR_RENDER_KEEP_DEPTHS)
                continue;
            float& sd = s_shaderDepth[s->shaderId];
            sd = s->depth < sd ? s->depth : sd;
            float& td = s_textureSetDepth[s->textureSetId];
            td = s->depth < td ? s->depth : td;
        }
    }
    ASSERT_TEXT(!s_queues[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");

    s_chain.SetCount(0);
    for (uint32_t order = 1; order < GR_SORTS; ++order) {
        TArray<GrSubmodel*>& queue = s_queues[order];
        if (queue.Count() >= 2)
            GrRenderSortItems(queue.Ptr(), queue.Count(), SORT_TYPE[order], s_shaderDepth.Ptr(),
                              s_textureSetDepth.Ptr());
        s_chain.Append(queue.Ptr(), queue.Count());
    }

    // Each batch: its lights (which decide where it ends) and the bytes of
    // its records in one walk, then the records.
    uint32_t total = s_chain.Count();
    for (uint32_t first = 0; first < total;) {
        uint32_t batchMask = 0;
        uint32_t bytes = sizeof(DdiCmdDrawBatch);
        uint32_t shader = DDI_INVALID_ID;
        uint32_t textureSet = DDI_INVALID_ID;
        uint32_t end = first;
        for (; end < total; ++end) {
            GrSubmodel* s = s_chain[end];
            if (!NeedsLights(s, hasDebug)) {
                s->lightMask = 0;
            } else if (!GrLightSelect(deviceId, s->lightZone, s->privateZone, s->bound, true,
                                      &s->lightMask, &batchMask) &&
                       end != first) {
                break;
            }
            bytes += (s->shaderId != shader ? sizeof(DdiCmdSetShader) : 0) +
                     (s->textureSetId != textureSet ? sizeof(DdiCmdSetTextureSet) : 0) +
                     sizeof(DdiCmdDraw);
            shader = s->shaderId;
            textureSet = s->textureSetId;
        }
        WriteBatch(deviceId, first, end, bytes);
        first = end;
    }
}

void IGrRenderEndReferences(uint32_t deviceId) {
    if (deviceId >= s_queuedModels.Count())
        return;
    TArray<CIGrModel*>& list = s_queuedModels[deviceId];
    for (CIGrModel* model : list) {
        ASSERT_TEXT(model->m_renderRefCount, "m_renderRefCount");
        --model->m_renderRefCount;
    }
    list.SetCount(0);
}
