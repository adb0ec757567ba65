// Shores: the wave strips along the map's shore chains.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct ShoreSet {
    uint32_t reserved;  // the record is empty so far
};

ShoreSet* ShoreCreate(const MapParams& params);
// Null when the chunk is not valid.
ShoreSet* ShoreImport(const MapParams& params, uint32_t size, const uint8_t* data,
                      const char16_t* dependencies);
void ShoreDestroy(ShoreSet* record);
