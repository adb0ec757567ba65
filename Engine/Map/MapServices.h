// The map world's services to the agent simulation: the current map's
// rectangle, walkability, obstacle contact times, straight and path
// distances, move traces and altitudes.
//
// Each thread has a current map (thread-local, none at thread start), set by
// MapCreate (the map object's own services) or by whoever installs another. The free functions ask
// it; with no current map they answer as an open plane without obstacles: every point is walkable
// and locatable, no obstacle is ever met, distances and traces are straight lines, the altitude is
// 0 and MapGetRect reports false.
//
// CMapOpenArea is the least map: an open rectangle with circular obstacles,
// with analytic obstacle times and straight distances. The terrain and path
// data of real maps implement IMapServices too.
//
// Invariants:
// - Results never depend on anything but the arguments and the map's own
//   data, so the agent worlds stay deterministic.
// - Non-finite arguments give the "nothing found" answers (no walkable
//   point, no obstacle, distance limit + 1), never a crash.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

// A point of the path map: position, walkable plane and a word that belongs
// to the path layer (0 when the point was built from a message or request).
struct MapPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t pathWord;
};

struct MapVec2 {
    float x;
    float y;
};

// The squared distance under which two points of MapTracePath coincide.
constexpr float MAP_SAME_POINT_DIST_SQ = 1.1920929e-7f;
// Extra reach of a path search beyond the caller's distance limit.
constexpr float MAP_PATH_SEARCH_SLACK = 500.0f;
constexpr unsigned MAP_PATH_SEARCH_POINTS = 20;

class IMapServices {
public:
    virtual ~IMapServices() = default;

    virtual void GetRect(MapRectF* rect) const = 0;
    virtual bool IsWalkable(const MapPoint& point) const = 0;
    virtual bool LocatePoint(float x, float y) const = 0;
    // Distance from `from` to `to`, at most limit + 1 (limit + 1: no path).
    virtual float PathDistance(const MapPoint& from, const MapPoint& to, float limit,
                               bool straight) const = 0;
    virtual float QueryAltitude(float x, float y, uint32_t plane) const = 0;
    // Seconds until a circle of `radius` moving from `start` with `velocity`
    // touches an obstacle inside `box`: 0 when touching now, +infinity when
    // none. The touched obstacle's centre and radius go to the outs.
    virtual float QueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                                    const MapRectF& box, MapVec2* centre,
                                    float* obstacleRadius) const = 0;
    // Points of the straight move from `from` by `delta` (maxCount > 0).
    virtual unsigned TraceMove(const MapPoint& from, const MapVec2& delta, unsigned flag,
                               unsigned maxCount, MapPoint* points) const = 0;
    // Points of the way from `from` toward `to` within `limit` (maxCount > 0).
    virtual unsigned TracePath(const MapPoint& from, const MapPoint& to, float limit,
                               unsigned maxCount, MapPoint* points) const = 0;
};

// The calling thread's current map; null: none.
void MapSetCurrent(const IMapServices* map);
const IMapServices* MapGetCurrent();
// Whether the thread has a current map object (MapCreate, Engine/Map/Map.h);
// a map installed only with MapSetCurrent does not count.
bool MapIsCreated();
// The current map's path-data mismatch word, set by whoever loads the map
// (0: its path data agree with the server's); a new current map starts at 0.
void MapSetPathDataMismatch(uint32_t mismatch);
bool MapPathDataInSync();

// The services of the current map (see the header comment for no map).
bool MapGetRect(MapRectF* rect);
bool MapIsWalkable(const MapPoint& point);
bool MapLocatePoint(float x, float y);
float MapPathDistance(const MapPoint& from, const MapPoint& to, float limit, bool straight);
float MapQueryAltitude(float x, float y, uint32_t plane);
float MapQueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                           const MapRectF& box, MapVec2* centre, float* obstacleRadius);
unsigned MapTraceMove(const MapPoint& from, const MapVec2& delta, unsigned flag, unsigned maxCount,
                      MapPoint* points);
unsigned MapTracePath(const MapPoint& from, const MapPoint& to, float limit, unsigned maxCount,
                      MapPoint* points);

// An open rectangle (plane 0) with circular obstacles.
class CMapOpenArea final : public IMapServices {
public:
    explicit CMapOpenArea(const MapRectF& rect) : m_rect(rect) {}
    // Adds an obstacle; false (nothing added) for a non-finite or negative one.
    bool AddObstacle(float x, float y, float radius);

    void GetRect(MapRectF* rect) const override;
    bool IsWalkable(const MapPoint& point) const override;
    bool LocatePoint(float x, float y) const override;
    float PathDistance(const MapPoint& from, const MapPoint& to, float limit,
                       bool straight) const override;
    float QueryAltitude(float x, float y, uint32_t plane) const override;
    float QueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                            const MapRectF& box, MapVec2* centre,
                            float* obstacleRadius) const override;
    unsigned TraceMove(const MapPoint& from, const MapVec2& delta, unsigned flag, unsigned maxCount,
                       MapPoint* points) const override;
    unsigned TracePath(const MapPoint& from, const MapPoint& to, float limit, unsigned maxCount,
                       MapPoint* points) const override;

private:
    struct Obstacle {
        float x, y, radius;
    };
    MapRectF m_rect;
    TArray<Obstacle> m_obstacles{16};
};

// Straight distance capped at limit + 1 (the answer of the open plane).
float MapStraightDistance(const MapPoint& from, const MapPoint& to, float limit);
