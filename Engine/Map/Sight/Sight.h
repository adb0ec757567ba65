// Sight data of a map: what blocks a line of sight between two points.
//
// Least form: create and import keep nothing, the bloat writes nothing (the
// stage converter then copies the chunk), and nothing blocks a line of
// sight.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct SightData {
    uint32_t key[4];
};

SightData* SightCreate(const uint32_t key[4], const MapParams& params);
// Null when the chunk is not valid.
SightData* SightImport(const uint32_t key[4], const MapParams& params, uint32_t size,
                       const uint8_t* data);
bool SightBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void SightDestroy(SightData* sight);
// True when the line is blocked; *hitFraction: where along it (1: not).
bool SightTest(SightData* sight, const Coord3f& from, const Coord3f& to, uint32_t flags,
               float* hitFraction, float value);
void SightSetValue(SightData* sight, uint32_t key, uint32_t value);
