// Path data of a map: the walkable planes, their obstacles and blockers, and
// the walks and searches over them.
//
// Least form: create and import keep nothing, the bloat writes nothing (the
// stage converter then copies the chunk), and the queries answer as an open
// plane without obstacles: a walk goes straight, a search reaches its goal
// directly, no obstacle is found, every point is walkable and on the map,
// and no plane belongs to a prop.
//
// Test seam: PathSetTestProcs installs procedures that answer the walk,
// search, obstacle, blocker and plane queries instead (members left null
// keep the open-plane answer); the map's tests script answers with it.
//
// Invariants:
// - The point outputs take at most maxCount points; *count is set.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>

struct PathData {
    uint32_t key[4];
};

struct PathTestProcs {
    void* user;
    bool (*walk)(void* user, const MapPoint& start, const Coord2f& direction, float distance,
                 uint32_t mode, uint32_t maxCount, uint32_t* count, MapPoint* points);
    bool (*search)(void* user, const MapPoint& from, const MapPoint& to, float range,
                   uint32_t maxCount, uint32_t* count, MapPoint* points);
    bool (*obstacle)(void* user, const Coord2f& point, float radius, Coord2f* centre,
                     float* obstacleRadius);
    uint32_t (*blocker)(void* user, uint32_t prop, uint32_t layer);
    bool (*plane)(void* user, uint32_t plane, uint32_t* prop, uint32_t* layer);
};
// Installs the test procedures (null: none). The record outlives it.
void PathSetTestProcs(const PathTestProcs* procs);

// starts: startCount points (x, y pairs), given when startCount is not 0.
PathData* PathCreate(const uint32_t key[4], uint32_t startCount, const Coord2f* starts);
// Null when the chunk is not valid.
PathData* PathImport(const uint32_t key[4], uint32_t size, const uint8_t* data,
                     MsProgress* progress);
bool PathBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output);
void PathDestroy(PathData* path);

bool PathWalk(PathData* path, const MapPoint& start, const Coord2f& direction, float distance,
              uint32_t mode, uint32_t maxCount, uint32_t* count, MapPoint* points);
bool PathFindPoints(PathData* path, const MapPoint& from, const MapPoint& to, float range,
                    uint32_t maxCount, uint32_t* count, MapPoint* points);
// The nearest obstacle within radius of the point.
bool PathFindObstacle(PathData* path, const MapParams& params, const Coord2f& point, float radius,
                      Coord2f* centre, float* obstacleRadius);
// One byte per path tile (the caller frees *mask with MemFree); false: none.
bool PathGetTileMask(PathData* path, Coord2u* dims, uint8_t** mask);
// The prop and prop layer a walkable plane lies on; false: none.
bool PathGetProp(PathData* path, uint32_t plane, uint32_t* prop, uint32_t* layer);
// The blocker plane of a prop layer, 0 when none.
uint32_t PathFindPropBlocker(PathData* path, uint32_t prop, uint32_t layer);
void PathSetBlockerBit(PathData* path, uint32_t index);
void PathClearBlockerBit(PathData* path, uint32_t index);
bool PathIsPointWalkable(PathData* path, const MapParams& params, const MapPoint& point);
bool PathIsPointOnMap(PathData* path, const MapPoint& point);
bool PathIsEmpty(PathData* path);
