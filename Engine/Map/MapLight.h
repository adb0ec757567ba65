// The map's point lights ("Light" chunk) and the dependency lists of map
// chunks (the file names a component's data refers to).
//
// A light set holds one record and one graphics-core omni light of the
// global light zone per light of the chunk, index for index, for as long as
// the map lives.
//
// A dependency list is read into a wide array as zero-terminated names one
// after another; the loader closes it with one more zero (an empty name).
//
// Invariants:
// - A failed import adds no light: every check comes before the first one.
// - A failed list read leaves the caller's array as it was.
// - Names are 1 to MAP_PATH_MAX_CHARS characters.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HGrLight);

constexpr uint32_t MAP_LIGHT_MAGIC = 0x4554494c;  // "LITE"
constexpr uint8_t MAP_LIGHT_VERSION = 2;
constexpr uint32_t MAP_LIGHT_RECORD_BYTES = 24;

constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;  // read as well
constexpr uint8_t MAP_PATH_VERSION = 1;
constexpr uint32_t MAP_PATH_MAX_CHARS = 259;

struct MapLightRecord {
    float x;
    float y;
    float z;
    uint32_t color;  // ARGB, alpha 0
    float intensity;
    float rangeStart;
    float rangeEnd;
};

struct MapLight {
    TArray<MapLightRecord> records{9};
    TArray<HGrLight> lights{64};
};

MapLight* MapLightCreate();
// Adds every light of the chunk; false (nothing added) for a bad chunk.
bool MapLightImport(MapLight* light, uint32_t size, const uint8_t* data);
// Closes every light; light may be null.
void MapLightDestroy(MapLight* light);

// Appends each name of a dependency list with its terminator. False, with a
// log line, for a bad head or name; a last name without terminator ends the
// list.
bool MapPathRead(uint32_t size, const uint8_t* data, TArray<char16_t>* names);
// Appends a dependency list of names (each zero-terminated, the list closed
// by an empty name). False, with a log line and nothing appended, when a
// name is longer than MAP_PATH_MAX_CHARS.
bool MapPathWrite(const char16_t* names, TArray<uint8_t>* buffer);
