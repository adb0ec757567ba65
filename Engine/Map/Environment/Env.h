// The map environment: global and zone settings of clouds, fog, light, sky,
// water and wind, blended by the viewer's place, and fireworks.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct MapWater;
struct TrnTerrain;

struct CEnvironment {
    TrnTerrain* terrain;  // the terrain it was built over
    MapWater* water;
};

CEnvironment* EnvCreateDefault(const MapParams& params, TrnTerrain* terrain);
// Null when the chunk is not valid.
CEnvironment* EnvCreate(const MapParams& params, uint32_t size, const uint8_t* data,
                        const char16_t* dependencies, TrnTerrain* terrain, MapWater* water);
void EnvDestroy(CEnvironment* record);
