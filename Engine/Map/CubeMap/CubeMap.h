// Cube maps of a map (environment reflections).
//
// Least form: create makes an empty record, import accepts any chunk and
// keeps nothing, destroy frees the record.
#pragma once

#include "Engine/Map/MapChunk.h"

#include <cstdint>

struct CubeMapSet {
    uint32_t reserved;  // the record is empty so far
};

CubeMapSet* CubeMapCreate();
// Null when the chunk is not valid.
CubeMapSet* CubeMapImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
void CubeMapDestroy(CubeMapSet* record);
