// Occluders: the map's quads behind which nothing is drawn.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"

#include <cstdint>

struct OccluderSet {
    uint32_t reserved;  // the record is empty so far
};

OccluderSet* OccludersCreate();
// Null when the chunk is not valid.
OccluderSet* OccludersImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
void OccludersDestroy(OccluderSet* record);
