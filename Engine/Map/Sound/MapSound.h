// Map sound emitters: ambient sounds placed on the map.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"

#include <cstdint>

struct MapSoundSet {
    uint32_t reserved;  // the record is empty so far
};

MapSoundSet* MapSoundCreate();
// Null when the chunk is not valid.
MapSoundSet* MapSoundImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
void MapSoundDestroy(MapSoundSet* record);
