#include "Engine/Map/PathExt/Pe.h"

#include "Engine/Map/Path/Path.h"

PeData* PeCreate() {
    return new PeData{};
}

PeData* PeImport(uint32_t, const uint8_t*) {
    return new PeData{};
}

bool PeBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void PeDestroy(PeData* data) {
    delete data;
}

bool PeIsActive(const PeData*) {
    return false;
}

bool PeQueryAltitude(PeData*, const MapPoint&, float*) {
    return false;
}

bool PeWalk(PeData*, const MapPoint& start, float dx, float dy, float distance, uint32_t maxCount,
            uint32_t* count, MapPoint* points) {
    return PathWalk(nullptr, start, Coord2f{dx, dy}, distance, 0, maxCount, count, points);
}

bool PeFindPathTo(PeData*, const MapPoint& from, const MapPoint& to, uint32_t maxCount,
                  uint32_t* count, MapPoint* points) {
    return PathFindPoints(nullptr, from, to, 0.0f, maxCount, count, points);
}
