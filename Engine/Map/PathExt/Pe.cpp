/*
 * Answers walks and searches with a single end point, ignoring obstacles, and finds no altitude.
 * The queries never read the PeData they are given, so it may be null.
 */
#include "Engine/Map/PathExt/Pe.h"

#include "Base/Rtl/Assert.h"

namespace {

// The straight way of the open plane: one point, the end.
bool Straight(const MapPoint& end, uint32_t maxCount, uint32_t* count, MapPoint* points) {
    ASSERT_TEXT(count && points, "both outputs are given");
    *count = 0;
    if (!maxCount)
        return false;
    points[0] = end;
    *count = 1;
    return true;
}

}  // namespace

PeData* PeCreate() {
    return new PeData{};
}

// The bytes are not looked at; the caller releases the result with PeDestroy.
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
    MapPoint end = start;
    // The direction is not normalised: (0.6, 0.8) with distance 5 moves by (3, 4).
    end.x += dx * distance;
    end.y += dy * distance;
    return Straight(end, maxCount, count, points);
}

bool PeFindPathTo(PeData*, const MapPoint& from, const MapPoint& to, uint32_t maxCount,
                  uint32_t* count, MapPoint* points) {
    (void)from;
    return Straight(to, maxCount, count, points);
}
