// Ground-cover zones: zone definitions, their placements and the ground-cover
// models drawn over the terrain.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, the bloat writes nothing (the stage converter then copies
// the chunk as it is), destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct CEnvironment;
struct TrnTerrain;

struct IZones {
    TrnTerrain* terrain;
    CEnvironment* environment;
};

IZones* ZonesCreate(const MapParams& params, uint32_t flags);
// Null when the chunk is not valid.
IZones* ZonesCreateFromData(const MapParams& params, uint32_t flags, uint32_t size,
                            const uint8_t* data, const char16_t* dependencies);
// Writes the bloat-stage chunk to output; nothing written: copy the chunk.
bool ZonesBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void ZonesDestroy(IZones* record);
// The terrain and the environment that the zones are drawn over.
void ZonesSetTerrain(IZones* zones, TrnTerrain* terrain);
void ZonesSetEnvironment(IZones* zones, CEnvironment* environment);
