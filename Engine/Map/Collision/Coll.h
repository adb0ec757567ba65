// Map collision objects.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, the bloat writes nothing (the stage converter then copies
// the chunk as it is), destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"

#include <cstdint>

struct CollSet {
    uint32_t reserved;  // the record is empty so far
};

CollSet* CollCreate();
// Null when the chunk is not valid.
CollSet* CollImport(uint32_t size, const uint8_t* data, bool parse);
// Writes the bloat-stage chunk to output; nothing written: copy the chunk.
bool CollBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void CollDestroy(CollSet* record);
