/*
 * Turns definition records into definitions looked up by id, and keeps model records looked up by
 * name. ZoneDefCreate runs its refusal checks before it allocates, then lays out one block, copies
 * the record and names into it and derives a level and a fade distance for the layers. A new
 * definition starts with no references, so it needs a ZoneDefAddRef before the next
 * ZoneDefsRemoveUnused, which frees what has a zero count and hands the ids back for reuse. On the
 * model side, ZoneModelsRegister has to come before ZoneModelsGetTexSizes for the same names,
 * while ZoneModelsGetPlaced makes its records on demand.
 */
#include "Engine/Map/Zones/ZoneDefs.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapChunk.h"

#include <cmath>
#include <cstring>
#include <new>

const uint32_t ZONE_TEX_SIZES[ZONE_TEX_SIZE_COUNT][2] = {
    {8, 8},     {16, 8},     {16, 16},     {32, 16},     {32, 32},     {64, 32},
    {64, 64},   {128, 64},   {128, 128},   {256, 128},   {256, 256},   {512, 256},
    {512, 512}, {1024, 512}, {1024, 1024}, {2048, 1024}, {2048, 2048},
};

const uint32_t ZONE_LEVEL_RANGE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};

namespace {

// A layer's level is the first whose chunk tenth exceeds its spacing
// (96 << L units times 0.1).
constexpr float LEVEL_SPACING[ZONE_LEVEL_COUNT - 1] = {9.6f, 19.2f, 38.4f, 76.8f};
constexpr uint32_t LEVEL0_RANGE_HIGH_DETAIL = 3840;
// Indexed by size class: how far before the end of the range the fade begins.
constexpr int64_t CLASS_DISTANCE[3] = {500, 1000, 2000};
// View distance of a placed model per unit of its size: 500 / 96 over the
// tangent of 37.5 degrees.
constexpr float VIEW_DIST_HALF_ANGLE_TAN = 0.767327f;

// Returns false so that CheckLayers can return the call itself; ZoneDefCreate drops the value with
// a comma expression and returns null.
bool DefsRefuse(uint32_t id, const char* what) {
    LogMsg(LOG_ERROR, "Zones: definition %u refused: %s", id, what);
    return false;
}

bool CheckLayers(const ZoneDefRecord& r) {
    // Summed in 64 bits so that the counts cannot wrap round to the definition's 32-bit model
    // count and pass the check below.
    uint64_t models = 0;
    for (uint32_t i = 0; i < r.layerCount; ++i) {
        const float values[4] = {MsGetF32(r.spacing + 4 * i), MsGetF32(r.clearance + 4 * i),
                                 MsGetF32(r.density + 4 * i), MsGetF32(r.scale + 4 * i)};
        // A NaN spacing would fail the comparisons in LayerLevel and quietly land on the last
        // level.
        for (float v : values)
            if (!std::isfinite(v))
                return DefsRefuse(r.id, "a layer value is not a number");
        if (!(values[3] >= 0.0f && values[3] <= ZONE_LAYER_SCALE_MAX))
            return DefsRefuse(r.id, "a scale variation outside 0 .. 0.5");
        if (r.pattern[i] > ZONE_PATTERN_MAX)
            return DefsRefuse(r.id, "a pattern above 4");
        const uint32_t count = MsGetU32(r.layerModels + 4 * i);
        if (count > ZONE_LAYER_MAX_MODELS)
            return DefsRefuse(r.id, "a layer of more than 256 models");
        models += count;
    }
    // ZoneDefCreate sizes the per-model arrays by modelCount but slices them by the layers'
    // counts, so a larger sum would put a slice past the end of its array.
    if (models != r.modelCount)
        return DefsRefuse(r.id, "the layers' model counts do not add up to the definition's");
    return true;
}

// The comparison is strict, so a spacing equal to a limit takes the next level: 9.6 gives level 1,
// 30 gives level 2, 76.8 and above give level 4. Zero and negative spacings give level 0.
uint32_t LayerLevel(float spacing) {
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT - 1; ++level)
        if (spacing < LEVEL_SPACING[level])
            return level;
    return ZONE_LEVEL_COUNT - 1;
}

// The fade starts a class distance before the end of the range, but not before its middle. Level
// 0, detail 2, class 1: range 2 x 3840 = 7680, start 6680. Level 0, detail 1, class 2: 1920 - 2000
// is negative, so the start is 960.
float FadeStart(uint32_t level, uint32_t sizeClass, uint32_t detail) {
    const uint32_t perDetail =
        level == 0 && detail >= 2 ? LEVEL0_RANGE_HIGH_DETAIL : ZONE_LEVEL_RANGE[level];
    // Signed, because the class distance can exceed the range and an unsigned difference would
    // wrap to a huge start.
    const int64_t range = int64_t(detail) * perDetail;
    const int64_t classDistance = CLASS_DISTANCE[sizeClass < 3 ? sizeClass : 1];
    const int64_t half = range / 2;
    return float(range - classDistance > half ? range - classDistance : half);
}

}  // namespace

CZoneDefs::CZoneDefs() {
    // Takes up slot 0, so the first id handed out is 1 and 0 stays free to mean "choose an id" in
    // a record.
    m_defArray.Add(nullptr);
}

CZoneDefs::~CZoneDefs() {
    // Deletes what has no references left; a definition that is still referenced trips the
    // assertion below.
    ZoneDefsRemoveUnused(this);
    for (unsigned id = 1; id < m_defArray.Count(); ++id)
        ASSERT_TEXT(!m_defArray[id], "!*ptr");
}

IZones::Def* ZoneDefCreate(CZoneDefs* defs, const ZoneDefRecord& r, uint32_t detail,
                           const char16_t** nameCursor) {
    ASSERT_TEXT(defs && nameCursor, "defs && nameCursor");
    if (r.id >= ZONE_DEF_ID_LIMIT)
        return DefsRefuse(r.id, "an id at or above the limit"), nullptr;
    if (r.id && defs->Get(r.id))
        return DefsRefuse(r.id, "the id is used twice"), nullptr;
    if (!CheckLayers(r))
        return nullptr;
    if (!r.modelCount)
        LogMsg(LOG_PERF, "Zones: Zone id #%d has zero models", int(r.id));

    // The names, measured where they lie.
    const char16_t* names = *nameCursor;
    // Counts characters with their terminators, over modelCount names. An empty name is the end of
    // the list, so meeting one here means too few names; the caller's cursor has not moved by
    // then.
    size_t nameChars = 0;
    for (uint32_t i = 0; i < r.modelCount; ++i) {
        if (!names || !names[nameChars])
            return DefsRefuse(r.id, "more model names than the list holds"), nullptr;
        nameChars += StrLen(names + nameChars) + 1;
    }

    uint32_t id = r.id;
    if (!id) {
        if (defs->m_freeIds.Count()) {
            id = defs->m_freeIds.Top();
            defs->m_freeIds.Pop();
        } else {
            id = defs->m_defArray.Count();
            if (id >= ZONE_DEF_ID_LIMIT)
                return DefsRefuse(id, "no free id below the limit"), nullptr;
        }
    }

    const size_t d = r.modelCount;
    // The parts run from pointer-bearing ones to 4-byte values to 2-byte characters, so they
    // follow each other without padding. A new array has to keep that order and be added both here
    // and to the pointer walk below.
    const size_t bytes = sizeof(IZones::Def) + r.layerCount * sizeof(IZones::Layer) +
                         d * (sizeof(char16_t*) + sizeof(IZones::Model*) + 3 * sizeof(float)) +
                         nameChars * sizeof(char16_t);
    // Zeroed because the modelRecords and modelDist arrays are not written here and are filled on
    // first use.
    uint8_t* block = static_cast<uint8_t*>(MEM_ALLOC(bytes, MEM_FLAG_ZERO));
    auto* def = new (block) IZones::Def;
    uint8_t* p = block + sizeof(IZones::Def);
    def->layers = reinterpret_cast<IZones::Layer*>(p);
    p += r.layerCount * sizeof(IZones::Layer);
    auto** modelNames = reinterpret_cast<const char16_t**>(p);
    p += d * sizeof(char16_t*);
    auto** records = reinterpret_cast<IZones::Model**>(p);
    p += d * sizeof(IZones::Model*);
    auto* cumProb = reinterpret_cast<float*>(p);
    p += d * sizeof(float);
    auto* flags = reinterpret_cast<uint32_t*>(p);
    p += d * sizeof(uint32_t);
    auto* dist = reinterpret_cast<float*>(p);
    p += d * sizeof(float);
    auto* chars = reinterpret_cast<char16_t*>(p);

    def->id = id;
    def->refCount = 0;
    def->layerCount = r.layerCount;
    def->modelCount = r.modelCount;
    // An explicit id may lie well past the end: with 1 slot and id 5 the array grows to 6, and
    // slots 1 to 5 are zeroed, since a null slot is what Get and the sweeps take as empty.
    if (defs->m_defArray.Count() <= id) {
        const unsigned old = defs->m_defArray.Count();
        defs->m_defArray.SetCount(id + 1);
        defs->m_defArray.Zero(old, id + 1 - old);
    }
    ASSERT_TEXT(!defs->m_defArray[id], "!m_defArray[id]");
    defs->m_defArray[id] = def;

    std::memcpy(chars, names, nameChars * sizeof(char16_t));
    // The names point into the block's own copy of the characters, so the definition does not
    // depend on the chunk's memory afterwards.
    for (size_t i = 0, at = 0; i < d; ++i) {
        cumProb[i] = MsGetF32(r.cumProb + 4 * i);
        flags[i] = MsGetU32(r.modelFlags + 4 * i);
        modelNames[i] = chars + at;
        at += StrLen(chars + at) + 1;
    }
    *nameCursor = names + nameChars;

    // Running start of the layer's slice, the same for the five per-model arrays: layers of 3 and
    // 2 models start at 0 and 3.
    size_t first = 0;
    for (uint32_t i = 0; i < r.layerCount; ++i) {
        IZones::Layer& layer = def->layers[i];
        layer.spacing = MsGetF32(r.spacing + 4 * i);
        layer.clearance = MsGetF32(r.clearance + 4 * i);
        layer.density = MsGetF32(r.density + 4 * i);
        layer.scale = MsGetF32(r.scale + 4 * i);
        layer.pattern = r.pattern[i];
        layer.modelCount = MsGetU32(r.layerModels + 4 * i);
        layer.level = LayerLevel(layer.spacing);
        layer.sizeClass = MsGetU32(r.sizeClass + 4 * i);
        layer.fadeStart = FadeStart(layer.level, layer.sizeClass, detail);
        layer.cumProb = cumProb + first;
        layer.modelFlags = flags + first;
        layer.modelNames = modelNames + first;
        layer.modelRecords = records + first;
        layer.modelDist = dist + first;
        first += layer.modelCount;
    }
    return def;
}

void ZoneDefAddRef(IZones::Def* def) {
    ++def->refCount;
}

// Leaves a definition with a zero count in place; ZoneDefsRemoveUnused does the deleting.
void ZoneDefRelease(IZones::Def* def) {
    ASSERT_TEXT(def->refCount, "def->refCount");
    --def->refCount;
}

void ZoneDefsRemoveUnused(CZoneDefs* defs) {
    ASSERT_TEXT(defs->m_defArray.Count(), "m_defArray.Count()");
    for (unsigned id = 1; id < defs->m_defArray.Count(); ++id) {
        IZones::Def*& def = defs->m_defArray[id];
        if (def && !def->refCount) {
            delete def;
            def = nullptr;
            // Ids are added in rising order and taken from the top: after 3 and 7 are freed in one
            // sweep, 7 is given out first.
            defs->m_freeIds.Add(id);
        }
    }
}

// The collected pointers lead into the definitions' blocks and dangle once their definition is
// deleted. Names already in the list on entry count as seen.
void ZoneDefsCollectClusterNames(const CZoneDefs& defs, bool usedOnly,
                                 TArray<const char16_t*>* out) {
    for (const IZones::Def* def : defs.m_defArray) {
        if (!def || (usedOnly && !def->refCount))
            continue;
        for (uint32_t l = 0; l < def->layerCount; ++l) {
            const IZones::Layer& layer = def->layers[l];
            if (layer.level != 0)
                continue;
            for (uint32_t m = 0; m < layer.modelCount; ++m) {
                const char16_t* name = layer.modelNames[m];
                bool seen = false;
                for (const char16_t* other : *out)
                    if (!StrCmpI(other, name)) {
                        seen = true;
                        break;
                    }
                if (!seen)
                    out->Add(name);
            }
        }
    }
}

CZoneModels::CZoneModels()
    : m_clusters(&IZones::ClusterModel::link), m_placed(&IZones::Model::link) {}

CZoneModels::~CZoneModels() {
    m_clusters.DeleteAll();
    m_placed.DeleteAll();
}

void ZoneModelsRegister(CZoneModels* models, uint32_t count, const char16_t* const* names,
                        const uint8_t* sizeCodes) {
    // Deletes the earlier records, so pointers obtained from ZoneModelsFindCluster must not be
    // kept across this call.
    models->m_clusters.DeleteAll();
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (models->m_clusters.Find(names[i]))
            continue;
        ASSERT_TEXT(sizeCodes[i] < ZONE_TEX_SIZE_COUNT, "size code in the table");
        auto* record = new IZones::ClusterModel(names[i]);
        // Advances for distinct names, not list positions: "a", "b", "A", "c" get 1, 2, none and
        // 3.
        record->index = ++next;
        record->texWidth = ZONE_TEX_SIZES[sizeCodes[i]][0];
        record->texHeight = ZONE_TEX_SIZES[sizeCodes[i]][1];
        models->m_clusters.Add(record);
    }
}

void ZoneModelsGetTexSizes(const CZoneModels& models, uint32_t count, const char16_t* const* names,
                           uint32_t (*out)[2]) {
    for (uint32_t i = 0; i < count; ++i) {
        const IZones::ClusterModel* def = models.m_clusters.Find(names[i]);
        ASSERT_TEXT(def, "def");
        out[i][0] = def->texWidth;
        out[i][1] = def->texHeight;
    }
}

IZones::ClusterModel* ZoneModelsFindCluster(const CZoneModels& models, const char16_t* name) {
    return models.m_clusters.Find(name);
}

IZones::Model* ZoneModelsGetPlaced(CZoneModels* models, const char16_t* name) {
    if (IZones::Model* found = models->m_placed.Find(name))
        return found;
    auto* record = new IZones::Model(name);
    // Added before the file is opened, so a model whose data cannot be read keeps the default
    // record and later requests return it without another try.
    models->m_placed.Add(record);
    uint32_t error = 0;
    HFile file = ModelOpenCollisionData(name, &error);
    if (!file)
        return record;
    uint32_t flags = 0;
    // The scratch array is shared between calls, and the early return after a failed read does not
    // clear it.
    models->m_shapes.Trim(0);
    const bool read = ModelReadCollisionData(file, &flags, nullptr, &models->m_shapes);
    HandleClose(HandleFrom(file));
    if (!read)
        return record;
    for (const ModelCollisionShape& shape : models->m_shapes) {
        if (shape.kind == 0) {
            if (record->size == 0.0f)
                record->size = shape.b;
            // The larger of the height-like b and twice a sets the view distance, about 6.79 per
            // unit: a = 300, b = 400 gives extent 600 and roughly 4073. Extents below about 442
            // are raised to the minimum, those above about 2357 cut to the maximum.
            const float extent = shape.b > 2.0f * shape.a ? shape.b : 2.0f * shape.a;
            float view = extent * 500.0f / 96.0f / VIEW_DIST_HALF_ANGLE_TAN;
            if (!(view >= ZONE_VIEW_DIST_MIN))  // a NaN too
                view = ZONE_VIEW_DIST_MIN;
            if (view > ZONE_VIEW_DIST_MAX)
                view = ZONE_VIEW_DIST_MAX;
            record->viewDist = view;
        } else if (shape.kind == 1) {
            // This kind overwrites the size, whereas kind 0 fills it just while it is zero, so a
            // nonzero size from here wins whatever the order of the shapes. It leaves viewDist
            // alone.
            record->radius = shape.a;
            record->size = shape.b;
        }
    }
    record->keepOpaque = (flags & MODEL_FILE_FLAG_NO_OCCLUSION_FADE) != 0;
    models->m_shapes.Trim(0);
    return record;
}
