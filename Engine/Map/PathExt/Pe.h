// The optional external path engine's data of a map, with its altitude,
// walk and search queries.
//
// Least form: no engine object is ever loaded (PeIsActive is false), the
// bloat writes nothing (the stage converter then copies the chunk), no
// altitude is found, and walks and searches answer as the open plane of the
// path data (Engine/Map/Path/Path.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>

struct PeData {
    uint32_t reserved;  // no engine object yet
};

PeData* PeCreate();
// Null when the chunk is not valid.
PeData* PeImport(uint32_t size, const uint8_t* data);
bool PeBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void PeDestroy(PeData* data);
bool PeIsActive(const PeData* data);
// Coordinates rounded to integers; false when not found.
bool PeQueryAltitude(PeData* data, const MapPoint& point, float* altitude);
bool PeWalk(PeData* data, const MapPoint& start, float dx, float dy, float distance,
            uint32_t maxCount, uint32_t* count, MapPoint* points);
bool PeFindPathTo(PeData* data, const MapPoint& from, const MapPoint& to, uint32_t maxCount,
                  uint32_t* count, MapPoint* points);
