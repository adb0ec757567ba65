#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Assert.h"

namespace {

const PathTestProcs* s_procs = nullptr;

PathData* NewPath(const uint32_t key[4]) {
    auto* path = new PathData;
    for (int i = 0; i < 4; ++i)
        path->key[i] = key[i];
    return path;
}

// The straight walk of the open plane: one point, the end.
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

void PathSetTestProcs(const PathTestProcs* procs) {
    s_procs = procs;
}

PathData* PathCreate(const uint32_t key[4], uint32_t startCount, const Coord2f* starts) {
    ASSERT_TEXT(!startCount || starts, "start points are given with their count");
    return NewPath(key);
}

PathData* PathImport(const uint32_t key[4], uint32_t size, const uint8_t* data, MsProgress*) {
    ASSERT_TEXT(!size || data, "data is given with its size");
    return NewPath(key);
}

bool PathBloat(uint32_t, const uint8_t*, TArray<uint8_t>*) {
    return true;
}

void PathDestroy(PathData* path) {
    delete path;
}

bool PathWalk(PathData*, const MapPoint& start, const Coord2f& direction, float distance,
              uint32_t mode, uint32_t maxCount, uint32_t* count, MapPoint* points) {
    if (s_procs && s_procs->walk)
        return s_procs->walk(s_procs->user, start, direction, distance, mode, maxCount, count,
                             points);
    MapPoint end = start;
    end.x += direction.x * distance;
    end.y += direction.y * distance;
    return Straight(end, maxCount, count, points);
}

bool PathFindPoints(PathData*, const MapPoint& from, const MapPoint& to, float range,
                    uint32_t maxCount, uint32_t* count, MapPoint* points) {
    if (s_procs && s_procs->search)
        return s_procs->search(s_procs->user, from, to, range, maxCount, count, points);
    return Straight(to, maxCount, count, points);
}

bool PathFindObstacle(PathData*, const MapParams&, const Coord2f& point, float radius,
                      Coord2f* centre, float* obstacleRadius) {
    ASSERT_TEXT(centre && obstacleRadius, "both outputs are given");
    if (s_procs && s_procs->obstacle)
        return s_procs->obstacle(s_procs->user, point, radius, centre, obstacleRadius);
    return false;
}

bool PathGetTileMask(PathData*, Coord2u* dims, uint8_t** mask) {
    ASSERT_TEXT(dims && mask, "both outputs are given");
    *dims = {0, 0};
    *mask = nullptr;
    return false;
}

bool PathGetProp(PathData*, uint32_t plane, uint32_t* prop, uint32_t* layer) {
    ASSERT_TEXT(prop && layer, "both outputs are given");
    if (s_procs && s_procs->plane)
        return s_procs->plane(s_procs->user, plane, prop, layer);
    return false;
}

uint32_t PathFindPropBlocker(PathData*, uint32_t prop, uint32_t layer) {
    if (s_procs && s_procs->blocker)
        return s_procs->blocker(s_procs->user, prop, layer);
    return 0;
}

void PathSetBlockerBit(PathData*, uint32_t) {}

void PathClearBlockerBit(PathData*, uint32_t) {}

bool PathIsPointWalkable(PathData*, const MapParams&, const MapPoint&) {
    return true;
}

bool PathIsPointOnMap(PathData*, const MapPoint&) {
    return true;
}

bool PathIsEmpty(PathData*) {
    return true;
}
