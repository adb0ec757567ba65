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

// One item of the render queues' radix sort: a key word and the item's
// index in what is sorted.
struct RadixItem {
    uint64_t key;
    uint32_t item;
    uint32_t unused;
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
TArray<DrawSource> s_draws(64);
TArray<DrawRecord> s_records(64);           // by chain position
TArray<TArray<CIGrModel*>> s_queuedModels;  // by device id

// The sort's work arrays: the fields of the items being sorted (most
// significant first), the fields of the ids being ranked, the ids seen and
// the rank of each id (NO_RANK outside a ranking), the items in sorted order
// and the spare array of the radix passes.
constexpr uint32_t SORT_FIELDS = 4;
constexpr uint32_t NO_RANK = 0xFFFFFFFF;
TArray<uint32_t> s_fields[SORT_FIELDS];
TArray<uint32_t> s_rankFields[2];
TArray<uint32_t> s_distinct;
TArray<uint32_t> s_rankOf;
TArray<RadixItem> s_sorted(64);
TArray<RadixItem> s_sortSpare(64);
TArray<GrSubmodel*> s_sortedSubmodels;

// The nearest depth of each shader id and texture-set id.
struct SortKeys {
    const float* shaderDepth;
    const float* textureSetDepth;
};

// A depth's bits, ordered as the depths are: negative zero counts as zero.
// The queues hold no NaN depths (QueueModel makes them 0), nor do the
// depth arrays made of them.
uint32_t OrderedBits(float depth) {
    depth += 0.0f;
    uint32_t u;
    std::memcpy(&u, &depth, sizeof(u));
    return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

// Sorts the items by their key words, stably: items of equal keys keep
// their order. Least significant digit first, eight bits a pass, over the
// bits that differ between the keys only; a pass whose digit is the same
// for every item is skipped.
void RadixSortWord(TArray<RadixItem>& sorted, TArray<RadixItem>& spare) {
    constexpr uint32_t DIGIT_BITS = 8;
    constexpr uint32_t BUCKETS = 1u << DIGIT_BITS;
    constexpr uint32_t MAX_PASSES = 64 / DIGIT_BITS;
    constexpr uint32_t INSERTION_MAX = 24;
    uint32_t n = sorted.Count();
    RadixItem* items = sorted.Ptr();
    if (n < 2)
        return;
    if (n <= INSERTION_MAX) {
        for (uint32_t i = 1; i < n; ++i) {
            RadixItem moved = items[i];
            uint32_t at = i;
            for (; at && moved.key < items[at - 1].key; --at)
                items[at] = items[at - 1];
            items[at] = moved;
        }
        return;
    }
    uint64_t any = 0;
    uint64_t all = ~uint64_t(0);
    for (uint32_t i = 0; i < n; ++i) {
        any |= items[i].key;
        all &= items[i].key;
    }
    uint64_t differ = any ^ all;
    if (!differ)
        return;
    uint32_t low = uint32_t(__builtin_ctzll(differ));
    uint32_t high = 64 - uint32_t(__builtin_clzll(differ));  // past the highest
    uint32_t passes = (high - low + DIGIT_BITS - 1) / DIGIT_BITS;
    uint32_t counts[MAX_PASSES][BUCKETS];
    std::memset(counts, 0, sizeof(counts[0]) * passes);  // only the passes this sort makes
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t k = items[i].key >> low;
        for (uint32_t p = 0; p < passes; ++p)
            ++counts[p][(k >> (p * DIGIT_BITS)) & (BUCKETS - 1)];
    }
    spare.SetCount(n);
    RadixItem* from = items;
    RadixItem* to = spare.Ptr();
    for (uint32_t p = 0; p < passes; ++p) {
        uint32_t shift = low + p * DIGIT_BITS;
        if (counts[p][(from[0].key >> shift) & (BUCKETS - 1)] == n)
            continue;  // one digit for all
        uint32_t next[BUCKETS];
        uint32_t sum = 0;
        for (uint32_t b = 0; b < BUCKETS; ++b) {
            next[b] = sum;
            sum += counts[p][b];
        }
        for (uint32_t i = 0; i < n; ++i)
            to[next[(from[i].key >> shift) & (BUCKETS - 1)]++] = from[i];
        RadixItem* t = from;
        from = to;
        to = t;
    }
    if (from != items)
        std::memcpy(items, from, n * sizeof(RadixItem));
}

// Leaves in s_sorted the order of n items by their fields, compared in turn
// from the most significant (fields[0]), stably. Each field keeps only the
// bits that differ between the items (which orders them as the whole field
// does); the fields are packed from the least significant into 64-bit key
// words, and the words sorted from the least significant on.
void SortByFields(const uint32_t* const* fields, uint32_t fieldCount, uint32_t n) {
    uint32_t low[SORT_FIELDS];
    uint32_t bits[SORT_FIELDS];
    for (uint32_t f = 0; f < fieldCount; ++f) {
        uint32_t any = 0;
        uint32_t all = 0xFFFFFFFF;
        for (uint32_t i = 0; i < n; ++i) {
            any |= fields[f][i];
            all &= fields[f][i];
        }
        uint32_t differ = any ^ all;
        low[f] = differ ? uint32_t(__builtin_ctz(differ)) : 0;
        bits[f] = differ ? 32 - uint32_t(__builtin_clz(differ)) - low[f] : 0;
    }
    s_sorted.SetCount(n);
    RadixItem* sorted = s_sorted.Ptr();
    for (uint32_t i = 0; i < n; ++i)
        sorted[i] = {0, i, 0};
    for (uint32_t last = fieldCount; last > 0;) {
        // This word: fields [first, last), the least significant at the bottom.
        uint32_t first = last;
        uint32_t used = 0;
        while (first > 0 && used + bits[first - 1] <= 64)
            used += bits[--first];
        if (used) {
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t key = 0;
                uint32_t shift = 0;
                for (uint32_t f = last; f-- > first;) {
                    uint64_t mask = (uint64_t(1) << bits[f]) - 1;
                    key |= (uint64_t(fields[f][sorted[i].item] >> low[f]) & mask) << shift;
                    shift += bits[f];
                }
                sorted[i].key = key;
            }
            RadixSortWord(s_sorted, s_sortSpare);
        }
        last = first;
    }
}

// Replaces each id by its rank among the ids present, ordered as the
// front-to-back comparison orders them: by the id's depth, then by id.
void RankByDepth(uint32_t* ids, uint32_t n, const float* depth) {
    uint32_t maxId = 0;
    for (uint32_t i = 0; i < n; ++i)
        maxId = ids[i] > maxId ? ids[i] : maxId;
    uint32_t have = s_rankOf.Count();
    if (have <= maxId) {
        s_rankOf.SetCount(maxId + 1);
        for (uint32_t i = have; i <= maxId; ++i)
            s_rankOf[i] = NO_RANK;
    }
    uint32_t* rankOf = s_rankOf.Ptr();
    s_distinct.SetCount(0);
    for (uint32_t i = 0; i < n; ++i) {
        if (rankOf[ids[i]] == NO_RANK) {
            rankOf[ids[i]] = 0;
            s_distinct.Add(ids[i]);
        }
    }
    uint32_t distinct = s_distinct.Count();
    s_rankFields[0].SetCount(distinct);
    s_rankFields[1].SetCount(distinct);
    for (uint32_t j = 0; j < distinct; ++j) {
        s_rankFields[0][j] = OrderedBits(depth[s_distinct[j]]);
        s_rankFields[1][j] = s_distinct[j];
    }
    const uint32_t* rankFields[2] = {s_rankFields[0].Ptr(), s_rankFields[1].Ptr()};
    SortByFields(rankFields, 2, distinct);
    for (uint32_t r = 0; r < distinct; ++r)
        rankOf[s_distinct[s_sorted[r].item]] = r;
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = rankOf[ids[i]];
    for (uint32_t j = 0; j < distinct; ++j)
        rankOf[s_distinct[j]] = NO_RANK;
}

// Leaves in s_sorted the order of n items (a queue's or bare submodels,
// item(i) giving the i-th) by their sort type's comparison, stably:
// - front to back: the shader id's depth, the shader id, the texture set's
//   depth, the texture-set id, the frustum id;
// - back to front: the item's depth (the farthest first), then as by state;
// - by state: the shader id, the texture-set id, the frustum id.
template <class GetItem>
void SortOrder(uint32_t n, uint32_t sortType, const SortKeys& keys, GetItem item) {
    for (TArray<uint32_t>& field : s_fields)
        field.SetCount(n);
    uint32_t* f[SORT_FIELDS] = {s_fields[0].Ptr(), s_fields[1].Ptr(), s_fields[2].Ptr(),
                                s_fields[3].Ptr()};
    uint32_t fieldCount = 0;
    switch (sortType) {
        case GR_SORT_TYPE_FRONT_TO_BACK:
            for (uint32_t i = 0; i < n; ++i) {
                const auto& q = item(i);
                f[0][i] = q.shaderId;
                f[1][i] = q.textureSetId;
                f[2][i] = q.frustumId;
            }
            RankByDepth(f[0], n, keys.shaderDepth);
            RankByDepth(f[1], n, keys.textureSetDepth);
            fieldCount = 3;
            break;
        case GR_SORT_TYPE_BACK_TO_FRONT:
            for (uint32_t i = 0; i < n; ++i) {
                const auto& q = item(i);
                f[0][i] = ~OrderedBits(q.depth);
                f[1][i] = q.shaderId;
                f[2][i] = q.textureSetId;
                f[3][i] = q.frustumId;
            }
            fieldCount = 4;
            break;
        case GR_SORT_TYPE_STATE:
            for (uint32_t i = 0; i < n; ++i) {
                const auto& q = item(i);
                f[0][i] = q.shaderId;
                f[1][i] = q.textureSetId;
                f[2][i] = q.frustumId;
            }
            fieldCount = 3;
            break;
        default:
            FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
    }
    const uint32_t* fields[SORT_FIELDS] = {f[0], f[1], f[2], f[3]};
    SortByFields(fields, fieldCount, n);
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
    SortOrder(count, sortType, SortKeys{shaderDepth, textureSetDepth},
              [items](uint32_t i) -> const GrSubmodel& { return *items[i]; });
    s_sortedSubmodels.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        s_sortedSubmodels[i] = items[s_sorted[i].item];
    for (uint32_t i = 0; i < count; ++i)
        items[i] = s_sortedSubmodels[i];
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
        const QueueItem* items = queue.Ptr();
        SortOrder(queue.Count(), SORT_TYPE[order],
                  SortKeys{s_shaderDepth.Ptr(), s_textureSetDepth.Ptr()},
                  [items](uint32_t i) -> const QueueItem& { return items[i]; });
        QueueItem* chained = s_chain.AddCount(queue.Count());
        const RadixItem* sorted = s_sorted.Ptr();
        for (uint32_t i = 0; i < queue.Count(); ++i)
            chained[i] = items[sorted[i].item];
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
