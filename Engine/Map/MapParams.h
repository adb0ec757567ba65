// The map parameters and the mission start points: two small records held
// inline in every map, each from a chunk of its own.
//
// MapParams: the map's world rectangle, a flags word whose top byte is the
// parameters version (bit MAP_PARAMS_FLAG_V3 set from version 3 on), and
// four key words handed to the path and sight data. The key words are
// stored in the file XOR a value made from the file's name, so one chunk
// gives other keys under another name.
//
// MapMission: three lists of start points and the preview camera (eye and
// target) of the loading screen.
//
// Invariants:
// - An imported rectangle is finite, x0 < x1 and y0 < y1, its sides are
//   whole multiples of MAP_CHUNK_DIMS and at most MAP_MAX_CHUNKS chunks: the
//   rectangle sizes every component, so nothing else is let in. (The props
//   partition needs fewer than 256 cells of 1536 units per side, the
//   terrain allows 128 chunks.)
// - A failed import leaves the record as it was.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr float MAP_CHUNK_DIMS = 3072.0f;
constexpr uint32_t MAP_MAX_CHUNKS = 127;

constexpr uint32_t MAP_PARAMS_MAGIC = 0x5943eeef;
constexpr uint8_t MAP_PARAMS_CHUNK_VERSION = 2;
constexpr uint32_t MAP_PARAMS_CHUNK_BYTES = 41;
constexpr uint32_t MAP_PARAMS_FLAG_V3 = 0x20;
constexpr uint32_t MAP_PARAMS_VERSION_SHIFT = 24;

struct MapParams {
    float x0;
    float y0;
    float x1;
    float y1;
    uint32_t flags;
    uint32_t key[4];
};

constexpr uint32_t MAP_MISSION_MAGIC = 0x40010020;
constexpr uint8_t MAP_MISSION_CHUNK_VERSION = 10;
constexpr uint32_t MAP_MISSION_START_TYPES = 3;

struct MapMissionStart {
    float x;
    float y;
    float angle;  // radians
    uint32_t value;
};

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES] = {
        TArray<MapMissionStart>(16), TArray<MapMissionStart>(16), TArray<MapMissionStart>(16)};
    Coord3f eye = {0, 0, 0};
    Coord3f target = {0, 0, 0};
};

// The parameters' version byte (top byte of the flags).
inline uint32_t MapParamsVersion(const MapParams& params) {
    return params.flags >> MAP_PARAMS_VERSION_SHIFT;
}

// Defaults for a map of dims (width, height, whole chunks): a rectangle of
// that size around the origin, the odd chunk on the positive side; version 3.
void MapParamsSetDefault(MapParams* params, const Coord2f& dims);
// Reads the chunk; the key words are decoded with fileName (not empty).
// False, with a logged reason for a refused rectangle, when the chunk is
// not valid.
bool MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t size,
                     const uint8_t* data);
// The model material variant for the parameters' version, set when a map
// is built or loaded. The only place that sets it: reading parameters (as a
// conversion on the download thread does) leaves the loaded map's variant.
void MapParamsApply(const MapParams& params);
// Back to the default material variant (before a map is destroyed).
void MapParamsReset(const MapParams& params);

// One all-zero start in each list; the eye above the origin looking down y.
void MapMissionSetDefault(MapMission* mission);
// Reads the chunk into the (empty) lists. False only for a bad head; a
// short or missing list is skipped.
bool MapMissionImport(MapMission* mission, uint32_t size, const uint8_t* data);
void MapMissionGetView(const MapMission& mission, Coord3f* eye, Coord3f* target);
uint32_t MapMissionGetStartCount(const MapMission& mission, uint32_t type);
// Null when index is not below the list's count.
const MapMissionStart* MapMissionGetStart(const MapMission& mission, uint32_t type, uint32_t index);
