// Map water: the water surfaces of a map and their animation.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"

#include <cstdint>

struct MapWater {
    uint32_t reserved;  // the record is empty so far
};

MapWater* MapWaterCreate();
// Null when the chunk is not valid.
MapWater* MapWaterImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
void MapWaterDestroy(MapWater* record);
