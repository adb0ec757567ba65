// Zone definitions and ground-cover models, two parts of the zones object.
//
// CZoneDefs owns the definitions by id: each IZones::Def is one allocation
// (header, layers, the five per-model arrays and the model names' characters)
// that zones share by reference count. CZoneModels owns the model records by
// name (letter case ignored): the cluster models of the chunk's models record
// with their texture sizes, and the models placed one by one with the size
// and view distance read from their collision data.
//
// Invariants:
// - Slot 0 of the id array exists from construction and stays empty; a live
//   definition sits in the slot of its id. Ids are below ZONE_DEF_ID_LIMIT.
// - A definition's layers slice its per-model arrays in layer order, the
//   slices adding up to its model count; a layer has at most
//   ZONE_LAYER_MAX_MODELS models (model indices are bytes), a pattern at most
//   ZONE_PATTERN_MAX, finite spacing, clearance, density and scale, and a
//   scale within 0 .. 0.5. ZoneDefCreate refuses data that breaks these.
// - A definition is deleted only with no zone referring to it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Model/ModelServices.h"

#include <cstdint>

constexpr uint32_t ZONE_LEVEL_COUNT = 5;
constexpr uint32_t ZONE_DEF_ID_LIMIT = 65536;
constexpr uint32_t ZONE_LAYER_MAX_MODELS = 256;
constexpr uint32_t ZONE_PATTERN_MAX = 4;
constexpr float ZONE_LAYER_SCALE_MAX = 0.5f;
constexpr float ZONE_VIEW_DIST_MIN = 3000.0f;
constexpr float ZONE_VIEW_DIST_MAX = 16000.0f;
constexpr uint32_t ZONE_TEX_SIZE_COUNT = 17;
constexpr uint32_t ZONE_TEX_SIZE_CODES = 16;  // codes a models record can carry (4 bits)

struct IZones {
    struct Model;
    struct Zone;     // Engine/Map/Zones/ZoneSet.h
    struct BspNode;  // Engine/Map/Zones/ZoneSet.h
    struct Prop;     // Engine/Map/Zones/ZonePopulate.h

    struct Layer {
        uint32_t level;      // 0 .. ZONE_LEVEL_COUNT - 1, from the spacing
        uint32_t sizeClass;  // as read; other values than 0, 1, 2 fade like 1
        float fadeStart;
        float spacing;
        float clearance;
        float density;
        float scale;
        uint32_t pattern;
        uint32_t modelCount;
        float* cumProb;
        uint32_t* modelFlags;
        const char16_t** modelNames;
        Model** modelRecords;  // filled on first use
        float* modelDist;      // filled on first use
    };

    // One allocation: this header, the layers, then the per-model arrays and
    // the names' characters. Deleting it frees the allocation.
    struct Def {
        uint32_t id;
        uint32_t refCount;
        uint32_t layerCount;
        uint32_t modelCount;
        Layer* layers;

        virtual ~Def() = default;
        // Made by placement in a MemAlloc block, never by new: only the
        // freeing half belongs here.
        // NOLINTNEXTLINE(misc-new-delete-overloads)
        static void operator delete(void* block) {
            MemFree(block);
        }
    };

    struct ClusterModel : THashKeyStr<char16_t, true> {
        explicit ClusterModel(const char16_t* name) : THashKeyStr(name) {}
        THashLink<ClusterModel> link;
        uint32_t index = 0;  // 1-based among the distinct names of the models record
        uint32_t texWidth = 0;
        uint32_t texHeight = 0;
    };

    struct Model : THashKeyStr<char16_t, true> {
        explicit Model(const char16_t* name) : THashKeyStr(name) {}
        THashLink<Model> link;
        float radius = 0.0f;
        float size = 0.0f;
        float viewDist = ZONE_VIEW_DIST_MIN;
        bool keepOpaque = false;
    };
};

// The (width, height) of each texture size code: 8 x 8 up to 2048 x 2048,
// doubling the width, then the height.
extern const uint32_t ZONE_TEX_SIZES[ZONE_TEX_SIZE_COUNT][2];
// The distance to which a level's props are kept at detail 1.
extern const uint32_t ZONE_LEVEL_RANGE[ZONE_LEVEL_COUNT];

class CZoneDefs {
public:
    CZoneDefs();
    ~CZoneDefs();
    CZoneDefs(const CZoneDefs&) = delete;
    CZoneDefs& operator=(const CZoneDefs&) = delete;

    IZones::Def* Get(uint32_t id) const {
        return id < m_defArray.Count() ? m_defArray[id] : nullptr;
    }
    unsigned Slots() const {
        return m_defArray.Count();
    }

    TArray<IZones::Def*> m_defArray;
    TArray<uint32_t> m_freeIds{64};
};

// The arrays of one definition record, read in place from the chunk (the
// per-layer arrays hold layerCount entries, the per-model ones the sum of
// layerModels). Floats and words are little-endian and unaligned.
struct ZoneDefRecord {
    uint32_t id;  // 0: take a free id
    uint32_t layerCount;
    uint32_t modelCount;
    const uint8_t* sizeClass;
    const uint8_t* spacing;
    const uint8_t* clearance;
    const uint8_t* density;
    const uint8_t* scale;
    const uint8_t* pattern;  // one byte per layer
    const uint8_t* layerModels;
    const uint8_t* cumProb;
    const uint8_t* modelFlags;
};

// Creates the definition from the record with the next modelCount names of
// the list at *nameCursor (zero-terminated names, closed by an empty one)
// and moves the cursor past them. detail is the zone map's detail value.
// Null, with one logged line, when the record breaks the invariants above
// or the list has too few names.
IZones::Def* ZoneDefCreate(CZoneDefs* defs, const ZoneDefRecord& record, uint32_t detail,
                           const char16_t** nameCursor);
void ZoneDefAddRef(IZones::Def* def);
void ZoneDefRelease(IZones::Def* def);
// Deletes every definition that no zone uses; their ids are reused most
// recently freed first.
void ZoneDefsRemoveUnused(CZoneDefs* defs);
// The distinct names (first occurrence, letter case ignored) of the models
// of every level-0 layer, over the definitions in id order (only the used
// ones when usedOnly).
void ZoneDefsCollectClusterNames(const CZoneDefs& defs, bool usedOnly,
                                 TArray<const char16_t*>* out);

class CZoneModels {
public:
    CZoneModels();
    ~CZoneModels();
    CZoneModels(const CZoneModels&) = delete;
    CZoneModels& operator=(const CZoneModels&) = delete;

    THash<IZones::ClusterModel> m_clusters;
    THash<IZones::Model> m_placed;
    TArray<ModelCollisionShape> m_shapes{16};
};

// Replaces the cluster models with the names in order (a repeated name keeps
// its first record). sizeCodes are below ZONE_TEX_SIZE_COUNT.
void ZoneModelsRegister(CZoneModels* models, uint32_t count, const char16_t* const* names,
                        const uint8_t* sizeCodes);
// The texture size of each name's cluster model (which must exist).
void ZoneModelsGetTexSizes(const CZoneModels& models, uint32_t count, const char16_t* const* names,
                           uint32_t (*out)[2]);
IZones::ClusterModel* ZoneModelsFindCluster(const CZoneModels& models, const char16_t* name);
// The placed-model record of the name; the first request reads the model's
// collision data through the model services.
IZones::Model* ZoneModelsGetPlaced(CZoneModels* models, const char16_t* name);
