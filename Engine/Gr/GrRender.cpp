#include "Engine/Gr/GrRender.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t SORT_TYPE[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
constexpr uint32_t LAST_SORT = GR_SORTS - 1;
constexpr float INF = std::numeric_limits<float>::infinity();

// A queued submodel's sort keys and the index of its draw's fields in
// s_draws: the sort moves these small items; the depth pass, the batch walk
// and the records read them and the draw fields, all gathered while the
// models' submodels were visited in memory order, instead of chasing each
// submodel (scattered through the models) again in the sorted order.
struct QueueItem {
    uint32_t shaderId;
    uint32_t textureSetId;
    uint32_t frustumId;
    float depth;
    uint32_t draw;
};

// An item's sort keys packed for the render queues' sort: k1, k2, k3 in
// order decide as the sort type's comparison does on the item (see
// PackKeys), so the quicksort moves the items exactly as it would theirs.
struct SortItem {
    uint64_t k1;
    uint64_t k2;
    uint32_t k3;
    uint32_t item;  // its index in the queue
};

// The fields of one draw's records, copied in chain order by the batch walk
// so the records are written from one array read in order.
struct DrawRecord {
    uint32_t type;  // DDI_CMD_DRAW_GEOSET or DDI_CMD_DRAW_DYNASET
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId;
    uint32_t materialFlags;
    uint32_t color;
    uint32_t sortOrder;
    uint32_t shaderFlags;
    const DdiConstantEntry* constants;
    uint32_t constantCount;
    uint32_t lightMask;  // chosen by the batch walk
};

// What the batch walk reads of a draw, with its record.
struct DrawSource {
    GrBound bound;
    uint32_t needsLights;
    CIGrLightZone* lightZone;
    CIGrLightZone* privateZone;
    DrawRecord record;
};

TArray<QueueItem> s_queues[GR_SORTS] = {
    TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64),
    TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64),
    TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64),
    TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64), TArray<QueueItem>(64),
    TArray<QueueItem>(64)};
TArray<float> s_shaderDepth;
TArray<float> s_textureSetDepth;
TArray<QueueItem> s_chain(64);
TArray<SortItem> s_sortItems(64);
TArray<DrawSource> s_draws(64);
TArray<DrawRecord> s_records(64);           // by chain position
TArray<TArray<CIGrModel*>> s_queuedModels;  // by device id
TArray<uint32_t> s_stack;

// Which of two items sorts first, per sort type.
struct SortKeys {
    const float* shaderDepth;
    const float* textureSetDepth;
};

// The keys of an item: a submodel's own fields or a queue item's copies.
inline const GrSubmodel& Keys(const GrSubmodel* item) {
    return *item;
}
inline const SortItem& Keys(const SortItem& item) {
    return item;
}

template <class K>
bool FrontToBackBefore(const SortKeys& k, const K& a, const K& b) {
    if (a.shaderId != b.shaderId) {
        float da = k.shaderDepth[a.shaderId];
        float db = k.shaderDepth[b.shaderId];
        return da != db ? da < db : a.shaderId < b.shaderId;
    }
    if (a.textureSetId != b.textureSetId) {
        float da = k.textureSetDepth[a.textureSetId];
        float db = k.textureSetDepth[b.textureSetId];
        return da != db ? da < db : a.textureSetId < b.textureSetId;
    }
    return a.frustumId < b.frustumId;
}

template <class K>
bool StateBefore(const SortKeys&, const K& a, const K& b) {
    if (a.shaderId != b.shaderId)
        return a.shaderId < b.shaderId;
    if (a.textureSetId != b.textureSetId)
        return a.textureSetId < b.textureSetId;
    return a.frustumId < b.frustumId;
}

template <class K>
bool BackToFrontBefore(const SortKeys& k, const K& a, const K& b) {
    if (a.depth != b.depth)
        return a.depth > b.depth;
    return StateBefore(k, a, b);
}

// The queue's quicksort: the middle item as pivot, scans from both ends,
// the smaller side sorted first and the larger one kept on a stack. Items
// equal to the pivot stay between the two ranges. The order depends only on
// the comparisons, so queue items and bare submodels sort alike.
template <class K, bool (*BEFORE)(const SortKeys&, const K&, const K&), class T>
void QuickSort(T* items, uint32_t count, const SortKeys& keys) {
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
        T t = items[lo];
        items[lo] = items[mid];
        items[mid] = t;
        T pivot = items[lo];
        uint32_t up = lo + 1;
        uint32_t down = hi - 1;
        for (;;) {
            while (up < hi && !BEFORE(keys, Keys(pivot), Keys(items[up])))
                ++up;
            while (down > lo && !BEFORE(keys, Keys(items[down]), Keys(pivot)))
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

bool PackedBefore(const SortKeys&, const SortItem& a, const SortItem& b) {
    if (a.k1 != b.k1)
        return a.k1 < b.k1;
    if (a.k2 != b.k2)
        return a.k2 < b.k2;
    return a.k3 < b.k3;
}

// A depth's bits, ordered as the depths are: negative zero counts as zero.
// The queues hold no NaN depths (QueueModel makes them 0), nor do the
// depth arrays made of them.
uint32_t OrderedBits(float depth) {
    depth += 0.0f;
    uint32_t u;
    std::memcpy(&u, &depth, sizeof(u));
    return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

// Packs the queue's keys for its sort type and sorts the queue by them, in
// the order the sort type's comparison of the items themselves gives.
void SortQueue(TArray<QueueItem>& queue, uint32_t sortType, const SortKeys& keys) {
    uint32_t count = queue.Count();
    s_sortItems.SetCount(count);
    SortItem* out = s_sortItems.Ptr();
    const QueueItem* in = queue.Ptr();
    auto shifted = [](uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; };
    for (uint32_t i = 0; i < count; ++i) {
        const QueueItem& q = in[i];
        SortItem& o = out[i];
        o.item = i;
        switch (sortType) {
            case GR_SORT_TYPE_FRONT_TO_BACK:
                o.k1 = shifted(OrderedBits(keys.shaderDepth[q.shaderId]), q.shaderId);
                o.k2 = shifted(OrderedBits(keys.textureSetDepth[q.textureSetId]), q.textureSetId);
                o.k3 = q.frustumId;
                break;
            case GR_SORT_TYPE_BACK_TO_FRONT:
                o.k1 = shifted(~OrderedBits(q.depth), q.shaderId);
                o.k2 = shifted(q.textureSetId, q.frustumId);
                o.k3 = 0;
                break;
            case GR_SORT_TYPE_STATE:
                o.k1 = shifted(q.shaderId, q.textureSetId);
                o.k2 = q.frustumId;
                o.k3 = 0;
                break;
            default:
                FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
        }
    }
    QuickSort<SortItem, PackedBefore>(out, count, keys);
}

template <class K, class T>
void SortAs(T* items, uint32_t count, uint32_t sortType, const SortKeys& keys) {
    switch (sortType) {
        case GR_SORT_TYPE_FRONT_TO_BACK:
            QuickSort<K, FrontToBackBefore<K>>(items, count, keys);
            break;
        case GR_SORT_TYPE_BACK_TO_FRONT:
            QuickSort<K, BackToFrontBefore<K>>(items, count, keys);
            break;
        case GR_SORT_TYPE_STATE:
            QuickSort<K, StateBefore<K>>(items, count, keys);
            break;
        default:
            FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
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

// A hint only: never faults, changes nothing.
inline void Prefetch(const void* address) {
    __builtin_prefetch(address);
}

// Model pipeline of GrDeviceRenderModels: each stage reads what the one
// before asked for a model earlier. The submodel array of the model three
// ahead, the geosets of the one two ahead, their geometry data (whose
// counts QueueModel reads) of the next one.
void PrefetchLines(const void* first, size_t bytes) {
    const char* p = static_cast<const char*>(first);
    for (size_t at = 0; at < bytes; at += 64)
        Prefetch(p + at);
    if (bytes)
        Prefetch(p + bytes - 1);
}

void PrefetchGeosets(const CIGrModel* model) {
    for (const GrSubmodel& s : model->m_submodel) {
        if (s.geoset)
            Prefetch(s.geoset);
    }
}

void PrefetchGeometry(const CIGrModel* model) {
    for (const GrSubmodel& s : model->m_submodel) {
        if (s.geoset && s.geoset->m_data) {
            Prefetch(&s.geoset->m_data->m_index);
            Prefetch(&s.geoset->m_data->m_activeVertexCount);
        }
    }
}

void InstallHooks() {
    GrDeviceHooks& hooks = IGrDeviceHooks();
    hooks.subFrameEnd = IGrRenderEndReferences;
    hooks.deviceDestroying[GR_DESTROY_STEP_MODELS] = IGrRenderEndReferences;
}

bool NeedsLights(const GrSubmodel& s, bool hasDebug) {
    if (!hasDebug && !(s.shaderFlags & GR_SHADER_LIT))
        return false;
    return !s.dynaset || (s.dynaset->GetVertexFvf() & GR_FVF_NORMAL);
}

void QueueModel(uint32_t deviceId, uint32_t level, CIGrModel* model, uint32_t groupMask,
                uint32_t flags, bool hasDebug) {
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
        uint32_t draw = s_draws.Count();
        s_queues[s.sortOrder].Add({s.shaderId, s.textureSetId, frustumId, depth, draw});
        DrawSource& d = *s_draws.AddCount(1);
        d.bound = s.bound;
        d.needsLights = NeedsLights(s, hasDebug);
        d.lightZone = s.lightZone;
        d.privateZone = s.privateZone;
        DrawRecord& r = d.record;
        r.type = s.dynaset ? DDI_CMD_DRAW_DYNASET : DDI_CMD_DRAW_GEOSET;
        r.modelId = s.modelId;
        r.submodel = s.index;
        r.geometryId = s.dynaset ? s.dynasetId : s.geosetId;
        r.materialFlags = s.materialFlags;
        r.color = s.color;
        r.sortOrder = s.sortOrder;
        r.shaderFlags = s.shaderFlags;
        r.constants = s.constants.Ptr();
        r.constantCount = s.constants.Count();
        IGrMaterialMarkTexturesUsed(s.material, deviceId, level, depth);
        IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAdd(GR_COUNTER_VERTICES, vertices);
        ++queued;
    }
    IGrPerfAdd(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAdd(GR_COUNTER_SUBMODELS_QUEUED, queued);
    IGrPerfAdd(GR_COUNTER_TRANSFORMS, IGrModelGetWorldCount(model) + model->m_texture.Count());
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
        const QueueItem& item = s_chain[i];
        const DrawRecord& d = s_records[i];
        if (item.shaderId != shader) {
            auto* cmd = Record<DdiCmdSetShader>(deviceId, DDI_CMD_SET_SHADER);
            cmd->shaderId = item.shaderId;
            cmd->flags = d.shaderFlags;
            shader = item.shaderId;
        }
        if (item.textureSetId != textureSet) {
            auto* cmd = Record<DdiCmdSetTextureSet>(deviceId, DDI_CMD_SET_TEXTURE_SET);
            cmd->textureSetId = item.textureSetId;
            cmd->depth = s_textureSetDepth[item.textureSetId];
            textureSet = item.textureSetId;
        }
        if (d.sortOrder != sortOrder || SORT_TYPE[d.sortOrder] == GR_SORT_TYPE_BACK_TO_FRONT)
            ++orderGroup;
        sortOrder = d.sortOrder;
        auto* draw = Record<DdiCmdDraw>(deviceId, d.type);
        draw->modelId = d.modelId;
        draw->submodel = d.submodel;
        draw->geometryId = d.geometryId;
        draw->frustumId = item.frustumId;
        draw->drawFlags = GrMaterialDrawFlags(d.materialFlags);
        draw->color =
            (d.materialFlags & GR_MATERIAL_HALF_COLOR) ? (d.color >> 1) & 0x7F7F7F7F : d.color;
        draw->orderGroup = orderGroup;
        draw->lightMask = d.lightMask;
        DdiAddrSet(draw->constants, d.constants);
        draw->constantCount = d.constantCount;
    }
}

}  // namespace

uint32_t GrSortTypeOf(uint32_t sortOrder) {
    ASSERT_TEXT(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    return SORT_TYPE[sortOrder];
}

void GrRenderSortItems(GrSubmodel** items, uint32_t count, uint32_t sortType,
                       const float* shaderDepth, const float* textureSetDepth) {
    SortAs<GrSubmodel>(items, count, sortType, SortKeys{shaderDepth, textureSetDepth});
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
    for (TArray<QueueItem>& queue : s_queues)
        queue.SetCount(0);
    s_draws.SetCount(0);
    // The device's material level holds for the whole call.
    const uint32_t level = count ? IGrDeviceGetMaterialLevel(deviceId) : 0;
    constexpr uint32_t STAGES = 4;
    CIGrModel* ring[STAGES] = {};
    for (uint32_t i = 0; i < STAGES - 1 && i < count; ++i)
        ring[i] = IGrModelFromHandle(models[i]);
    for (uint32_t i = 0; i < count; ++i) {
        if (i + STAGES - 1 < count) {
            CIGrModel* ahead = IGrModelFromHandle(models[i + STAGES - 1]);
            ring[(i + STAGES - 1) % STAGES] = ahead;
            PrefetchLines(ahead->m_submodel.Ptr(), ahead->m_submodel.Count() * sizeof(GrSubmodel));
        }
        if (i + 2 < count)
            PrefetchGeosets(ring[(i + 2) % STAGES]);
        if (i + 1 < count)
            PrefetchGeometry(ring[(i + 1) % STAGES]);
        QueueModel(deviceId, level, ring[i % STAGES], 0xFFFFFFFF, flags, hasDebug);
    }

    if (!(flags & GR_RENDER_KEEP_DEPTHS)) {
        for (float& d : s_shaderDepth)
            d = INF;
        for (float& d : s_textureSetDepth)
            d = INF;
    }
    float fill = (flags & GR_RENDER_KEEP_DEPTHS) ? 0.0f : INF;
    for (uint32_t order = LAST_SORT; order >= 1; --order) {
        for (const QueueItem& s : s_queues[order]) {
            Grow(s_shaderDepth, s.shaderId, fill);
            Grow(s_textureSetDepth, s.textureSetId, fill);
            if (flags & GR_RENDER_KEEP_DEPTHS)
                continue;
            float& sd = s_shaderDepth[s.shaderId];
            sd = s.depth < sd ? s.depth : sd;
            float& td = s_textureSetDepth[s.textureSetId];
            td = s.depth < td ? s.depth : td;
        }
    }
    ASSERT_TEXT(!s_queues[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");

    s_chain.SetCount(0);
    for (uint32_t order = 1; order < GR_SORTS; ++order) {
        TArray<QueueItem>& queue = s_queues[order];
        if (queue.Count() < 2) {
            s_chain.Append(queue.Ptr(), queue.Count());
            continue;
        }
        SortQueue(queue, SORT_TYPE[order], SortKeys{s_shaderDepth.Ptr(), s_textureSetDepth.Ptr()});
        QueueItem* chained = s_chain.AddCount(queue.Count());
        for (uint32_t i = 0; i < queue.Count(); ++i)
            chained[i] = queue[s_sortItems[i].item];
    }

    // Each batch: its lights (which decide where it ends), the bytes of its
    // records and the fields of its draws in one walk, then the records. The
    // chain visits the submodels out of memory order: the walk asks for
    // those a few places ahead.
    constexpr uint32_t AHEAD = 6;
    uint32_t total = s_chain.Count();
    for (uint32_t i = 0; i < AHEAD && i < total; ++i)
        PrefetchLines(&s_draws[s_chain[i].draw], sizeof(DrawSource));
    s_records.SetCount(total);
    for (uint32_t first = 0; first < total;) {
        uint32_t batchMask = 0;
        uint32_t bytes = sizeof(DdiCmdDrawBatch);
        uint32_t shader = DDI_INVALID_ID;
        uint32_t textureSet = DDI_INVALID_ID;
        uint32_t end = first;
        for (; end < total; ++end) {
            if (end + AHEAD < total)
                PrefetchLines(&s_draws[s_chain[end + AHEAD].draw], sizeof(DrawSource));
            const QueueItem& item = s_chain[end];
            DrawSource& d = s_draws[item.draw];
            DrawRecord& r = s_records[end];
            r = d.record;
            if (!d.needsLights) {
                r.lightMask = 0;
            } else if (!GrLightSelect(deviceId, d.lightZone, d.privateZone, d.bound, true,
                                      &r.lightMask, &batchMask) &&
                       end != first) {
                break;
            }
            bytes += (item.shaderId != shader ? sizeof(DdiCmdSetShader) : 0) +
                     (item.textureSetId != textureSet ? sizeof(DdiCmdSetTextureSet) : 0) +
                     sizeof(DdiCmdDraw);
            shader = item.shaderId;
            textureSet = item.textureSetId;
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
