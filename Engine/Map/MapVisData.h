// Visibility data of a map: which parts of the map can be seen from where.
//
// Least form: import keeps nothing and gives none (a map without
// visibility data, which the loader accepts), destroy frees a record.
#pragma once

#include "Engine/Map/MapParams.h"

#include <cstdint>

struct MapVisData {
    uint32_t reserved;
};

// Null when the chunk does not parse (the map then has no visibility data).
MapVisData* MapVisDataImport(const MapParams& params, uint32_t size, const uint8_t* data);
void MapVisDataDestroy(MapVisData* visData);
