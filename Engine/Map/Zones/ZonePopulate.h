// Ground-cover population: the props of one zone-map chunk, generated on
// demand from the zones of the chunk's partition tile, their definitions'
// layers of the chunk's level and the terrain under each candidate point.
//
// A chunk of level L is a square of side 96 x 2^L holding at most five
// props, one at each candidate point. Generation is deterministic: the
// random source is seeded from the chunk, the level and the zone seed for
// every layer, and the draws come in a fixed order (pattern value,
// density, jitter x, jitter y, model, then the placement's draws), so a
// chunk that leaves the window and comes back gets the same props. The path
// and sight builders depend on the placements of levels 1 and above: the
// arithmetic below (float operations, their order, the fast normalisation)
// is part of the result and must not be rearranged.
//
// Patterns 1 to 3 read a 16 x 16 value-noise table; its first row is the
// game's, the other 15 rows are our own (see ZONE_NOISE_TABLE), so the
// noise of those patterns, and every prop they place, depends on them.
//
// The zone map owns the chunk slots (which props a chunk holds) and the
// models of the props; the generator reaches them through ZoneSlots.
//
// Invariants:
// - The reusable zone and layer lists are empty between calls.
// - A layer without models, or with a pattern above ZONE_PATTERN_MAX,
//   places nothing (the definitions refuse the latter already).
// - A tile type at or beyond the terrain's type count is a contract fault
//   (asserted): the terrain import refuses such data.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Map/Zones/ZoneDefs.h"
#include "Engine/Map/Zones/ZoneSet.h"

#include <cstdint>
#include <unordered_set>

constexpr uint32_t ZONE_SLOTS_PER_CHUNK = 5;
constexpr float ZONE_PROP_HOLD_TIME = 1.5f;
// Model flags of a layer's models.
constexpr uint32_t ZONE_MF_NO_HEIGHT_TEST = 0x1;
constexpr uint32_t ZONE_MF_NOT_OUTPUT = 0x2;
constexpr uint32_t ZONE_MF_TILT = 0x4;
constexpr uint32_t ZONE_MF_STEEP = 0x8;
constexpr uint32_t ZONE_MF_GENTLE = 0x10;
constexpr uint32_t ZONE_MF_TILT_PARTLY = 0x20;
constexpr uint32_t ZONE_MF_AT_ZONE_HEIGHT = 0x40;
constexpr uint32_t ZONE_MF_BELOW_ZONE = 0x80;
constexpr uint32_t ZONE_MF_DEEP_BELOW_ZONE = 0x100;
constexpr uint32_t ZONE_MF_ON_TILE_FLAG_2 = 0x200;
constexpr uint32_t ZONE_MF_ONLY_TILE_FLAG_40 = 0x400;
constexpr uint32_t ZONE_MF_SCALE_DOWN_ONLY = 0x800;

// The 16 x 16 value-noise table, row-major (index x + 16 y).
extern const float ZONE_NOISE_TABLE[256];

struct IZones::Prop {
    uintptr_t model;  // level 0: cluster-model index; others: HModel of the zone map, or 0
    uint8_t mipLevel;
    uint8_t modelIndex;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float holdTime;
    float opacity;
    const Layer* layer;
    uint32_t animFrame;
    float scale;
};

// What the generator needs of the zone map.
class ZoneSlots {
public:
    virtual ~ZoneSlots() = default;
    // The props of a chunk's slot and its mask of used candidate points
    // (count 0, mask 0 for an empty slot or a chunk outside the window).
    virtual const IZones::Prop* GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                        uint32_t* mask) = 0;
    virtual void SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props,
                         uint32_t count, uint32_t mask) = 0;
    // Level >= 1 outside placement output: the prop's model, created at its
    // place with its scale, distance limit and opacity. The default creates none.
    virtual uintptr_t CreateModel(const IZones::Prop& /*prop*/, const char16_t* /*name*/,
                                  bool /*shaded*/, float /*distanceLimit*/) {
        return 0;
    }
    // The opacity a new prop of level >= 1 starts with.
    virtual float InitOpacity(const IZones::Prop& /*prop*/) {
        return 1.0f;
    }
};

// A ground-cover placement for the path and sight builders.
struct ZonePlacement {
    const char16_t* modelName;  // held by the definition
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float radius;  // the model's radius times the scale
    float scale;
};

// The generator's state, kept beside the zone set.
struct ZonePopulator {
    struct LayerEntry {
        IZones::Zone* zone;
        IZones::Layer* layer;
        uint32_t coverage;
    };
    CZoneSet* set = nullptr;
    CZoneModels* models = nullptr;
    ZoneSlots* slots = nullptr;
    TArray<IZones::Zone*> reusableZones{16};
    TArray<LayerEntry> reusableLayers{16};
    CRandom random;
    TArray<ZonePlacement>* output = nullptr;
    bool skipZeroRadius = false;
    std::unordered_set<uint64_t> outputChunks;
};

// The noise of a chunk for a zone seed at scale s.
float ZoneNoise(int32_t cx, int32_t cy, uint32_t seed, float s);
// Generates the props of a chunk and stores them in its slot.
void ZoneSetPopulateChunk(ZonePopulator* populator, uint32_t level, int32_t cx, int32_t cy);
// With an array: placement output (props are made without models and each
// chunk's placements are appended once); with none: leaves that mode.
void ZoneSetSetOutput(ZonePopulator* populator, TArray<ZonePlacement>* output, bool skipZeroRadius);
