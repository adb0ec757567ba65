// Ground-cover zones of a map: the zones object (CZones) with its four parts,
// its interface to the map, and the zones chunk of the map data file.
//
// The map data stores zones (polygons), zone definitions (what grows in them)
// and the model names; the ground-cover props are generated from them around
// the camera. CZones is one allocation holding the definitions and models
// (ZoneDefs.h), the zone map (ZoneMap.h: the chunk slots of each level and
// the prop pools) and the zone set (ZoneSet.h). Full mode (a
// map's zones) creates the zone set's spatial partition; reduced mode (the
// temporary object of a bloat) does not.
//
// Chunk, little-endian. Bloat stage: u32 ZONES_MAGIC, u32 ZONES_VERSION, then
// framed records (u8 tag, u32 length): definitions (1), models (2), zones
// (3), coverage bytes (4), end (255). Strip stage: u32 magic, u8 version,
// the definitions with their names (tag byte, 4 skipped bytes, count), the
// models record framed as at the bloat stage, the zones with 16-bit height
// codes and no coverage (tag byte, 4 skipped bytes, count), the end record.
// Definitions take their model names from the chunk's dependency list, in
// order.
//
// Invariants:
// - Everything read from a chunk is bounded by its end; counts never size
//   memory before the bytes that they count are there; every size is
//   computed in 64 bits. Data that breaks an invariant of the parts refuses
//   the chunk with one logged line, never an
//   assertion; a zone of more than ZONE_MAX_VERTICES vertices is logged and
//   left out.
// - Bloating the same strip data gives the same bytes.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Zones/ZoneDefs.h"
#include "Engine/Map/Zones/ZoneMap.h"
#include "Engine/Map/Zones/ZoneSet.h"

#include <cstdint>

constexpr uint32_t ZONES_MAGIC = 0x59220320;
constexpr uint32_t ZONES_VERSION = 10;
constexpr uint32_t ZONE_TAG_DEFS = 1;
constexpr uint32_t ZONE_TAG_MODELS = 2;
constexpr uint32_t ZONE_TAG_ZONES = 3;
constexpr uint32_t ZONE_TAG_COVERAGE = 4;
constexpr uint32_t ZONE_MAX_VERTICES = 100;
// A strip height code h is h x ZONE_HEIGHT_STEP + ZONE_HEIGHT_MIN.
constexpr float ZONE_HEIGHT_STEP = 50000.0f / 65536.0f;
constexpr float ZONE_HEIGHT_MIN = -25000.0f;

// The detail of zone maps created from now on (0 becomes 1; 1 at start).
void ZoneMapSetDetail(uint32_t detail);
uint32_t ZoneMapGetDetail();

class CZones {
public:
    CZones(const MapParams& params, uint32_t flags, bool full);
    ~CZones() = default;
    CZones(const CZones&) = delete;
    CZones& operator=(const CZones&) = delete;

    // Destroyed in reverse: the zones first, the definitions last.
    CZoneDefs m_defs;
    CZoneModels m_models;
    CZoneMap m_map;
    CZoneSet m_set;
};

// An empty object for a map without zones data.
CZones* ZonesCreate(const MapParams& params, uint32_t flags);
// Imports a bloat-stage chunk with its dependency list (the model names);
// null when the chunk is refused.
CZones* ZonesCreateFromData(const MapParams& params, uint32_t flags, uint32_t size,
                            const uint8_t* data, const char16_t* dependencies);
// Appends the bloat-stage form of a strip-stage chunk to output; false when
// the chunk is refused.
bool ZonesBloat(const MapParams& params, uint32_t flags, uint32_t size, const uint8_t* data,
                TArray<uint8_t>* output);
void ZonesDestroy(CZones* zones);
// The terrain and the environment that the zones grow on.
void ZonesSetTerrain(CZones* zones, TrnTerrain* terrain);
void ZonesSetEnvironment(CZones* zones, CEnvironment* environment);
// Paused while inactive: the see-through fade stays off.
void ZonesSetActive(CZones* zones, bool active);
// The camera update (windows and visible lists), the render passes (pass 0
// normal, 1 reflection; a camera update must come first) and the whole-map
// placement pass.
void ZonesUpdateCamera(CZones* zones, const Coord3f& position, const Coord3f& target);
void ZonesRender(CZones* zones, uint32_t pass, float seconds, float windRate, uint32_t frameId,
                 TArray<HGrModel>* models);
void ZonesGetPlacements(CZones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZonePlacement>* placements);
