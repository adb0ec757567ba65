// Terrain: the height-field chunks of a map, their level of detail, texturing
// and queries.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, the bloat writes nothing (the stage converter then copies
// the chunk as it is), destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct TrnTerrain {
    uint32_t reserved;  // the record is empty so far
};

TrnTerrain* TrnCreate(const MapParams& params, uint32_t flags);
// Null when the chunk is not valid.
TrnTerrain* TrnCreateFromBloat(const MapParams& params, uint32_t flags, uint32_t size,
                               const uint8_t* data, const char16_t* dependencies,
                               MsProgress* progress);
// Writes the bloat-stage chunk to output; nothing written: copy the chunk.
bool TrnBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void TrnDestroy(TrnTerrain* record);
