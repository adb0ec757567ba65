// Map props: the placed models of a map with their collision and animation.
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, the bloat writes nothing (the stage converter then copies
// the chunk as it is), destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct IProps {
    uint32_t reserved;  // the record is empty so far
};

IProps* PropsCreate(const MapParams& params);
// Null when the chunk is not valid.
IProps* PropsImport(const MapParams& params, uint32_t size, const uint8_t* data,
                    const char16_t* dependencies, bool keepPathData);
// Writes the bloat-stage chunk to output; nothing written: copy the chunk.
bool PropsBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void PropsDestroy(IProps* record);
