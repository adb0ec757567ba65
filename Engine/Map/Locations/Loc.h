// Map locations: the two sets of placed points (position, direction angle,
// value) of a map's Locations chunk, and the stage converter that turns the
// chunk's raw form into the loaded form. The client defines no queries.
//
// Loaded form: header {u32 LOC_MAGIC, u32 version 0}, tag-and-length
// records of tag 0 (set 0) or 1 (set 1), each {u16 count, count 16-byte
// MapLocation}, then the end record. Raw form: the same header, strip-framed
// records (a tag byte, no length) of 11-byte entries {f32 x, f32 y,
// u8 angle, u16 value}, then tag 255.
//
// Invariants:
// - Each set holds its records' entries in file order with its capacity
//   shrunk to its count after every record.
// - A chunk that does not hold (short, another magic or version, a tag
//   above 1, a count running past its record) is refused with one logged
//   line: the import returns null, the bloat fails and writes nothing.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapChunk.h"

#include <cstdint>

constexpr uint32_t LOC_MAGIC = 0x090923F8;
constexpr uint32_t LOC_VERSION = 0;
constexpr uint32_t LOC_SETS = 2;
constexpr uint32_t LOC_ENTRY_BYTES = 16;
constexpr uint32_t LOC_RAW_ENTRY_BYTES = 11;
// The raw value's scale: the float 0x3F7FFF00, 1 - 2^-16.
constexpr float LOC_VALUE_SCALE = 0.99998474f;

struct MapLocation {
    float x;
    float y;
    float value;
    float angle;  // radians
};
static_assert(sizeof(MapLocation) == LOC_ENTRY_BYTES, "the loaded entry is copied as it is");

struct CMapLocations {
    TArray<MapLocation> sets[LOC_SETS] = {TArray<MapLocation>(16), TArray<MapLocation>(16)};
};

CMapLocations* LocCreate();
// The loaded form; null (logged) when the chunk is not valid.
CMapLocations* LocImport(uint32_t size, const uint8_t* data);
void LocDestroy(CMapLocations* locations);
// Appends the loaded form of the raw chunk to output; false (logged, output
// as it was) when the raw chunk is not valid.
bool LocBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
