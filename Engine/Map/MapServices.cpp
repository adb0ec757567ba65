// The current map of a thread and the open-area map. See MapServices.h.
#include "Engine/Map/MapServices.h"

#include "Base/Rtl/Prop.h"

#include <cmath>
#include <limits>

namespace {

// Answers map queries through the map object installed for the calling thread, or as an open plane
// when there is none. Each free function tests t_currentMap and either forwards its arguments or
// computes the plain answer itself. CMapOpenArea builds on the same two helpers as that fallback,
// StraightTrace and MapStraightDistance, so both give the same traces and distances. The mismatch
// word belongs to the current map: installing a different map clears it, so it has to be set after
// MapSetCurrent.
thread_local const IMapServices* t_currentMap = nullptr;
thread_local uint32_t t_pathDataMismatch = 0;

constexpr float SERVICES_INF = std::numeric_limits<float>::infinity();

bool IsFinitePoint(const MapPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Writes the way as start and end and returns the count, which does not exceed maxCount. From
// (0,0) to (3,4) gives two points; with maxCount 1 only (3,4) is written, and with 0 the array is
// not touched.
unsigned StraightTrace(const MapPoint& from, const MapPoint& to, unsigned maxCount,
                       MapPoint* points) {
    if (!maxCount)
        return 0;
    float dx = to.x - from.x;
    float dy = to.y - from.y;
    // The end wins when there is one slot or both points coincide, so the last point written is
    // the destination.
    if (dx * dx + dy * dy <= MAP_SAME_POINT_DIST_SQ || maxCount == 1) {
        points[0] = to;
        return 1;
    }
    points[0] = from;
    points[1] = to;
    return 2;
}

}  // namespace

void MapSetCurrent(const IMapServices* map) {
    // Installing the same map again keeps its mismatch word; a different map, or null, starts
    // again at 0.
    if (map != t_currentMap)
        t_pathDataMismatch = 0;
    t_currentMap = map;
}

bool MapIsCreated() {
    // Asks the property slot and not t_currentMap, so the answer can differ from MapGetCurrent()
    // != nullptr.
    return PropGet(PROP_SLOT_MAP) != nullptr;
}

void MapSetPathDataMismatch(uint32_t mismatch) {
    t_pathDataMismatch = mismatch;
}

bool MapPathDataInSync() {
    return t_pathDataMismatch == 0;
}

const IMapServices* MapGetCurrent() {
    return t_currentMap;
}

float MapStraightDistance(const MapPoint& from, const MapPoint& to, float limit) {
    if (!IsFinitePoint(from) || !IsFinitePoint(to))
        return limit + 1.0f;
    // Doubles keep the squares of large finite coordinates from overflowing: 1e30 squared fits a
    // double but not a float. The planes are not compared. With limit 10, a distance of 5 returns
    // 5 and one of 50 returns 11.
    double dx = double(to.x) - from.x;
    double dy = double(to.y) - from.y;
    float dist = float(std::sqrt(dx * dx + dy * dy));
    return dist > limit + 1.0f ? limit + 1.0f : dist;
}

bool MapGetRect(MapRectF* rect) {
    if (!t_currentMap)
        return false;
    t_currentMap->GetRect(rect);
    return true;
}

bool MapIsWalkable(const MapPoint& point) {
    // Without a map the plane number is not checked, whereas CMapOpenArea accepts plane 0 alone.
    return t_currentMap ? t_currentMap->IsWalkable(point) : IsFinitePoint(point);
}

bool MapLocatePoint(float x, float y) {
    return t_currentMap ? t_currentMap->LocatePoint(x, y) : std::isfinite(x) && std::isfinite(y);
}

float MapPathDistance(const MapPoint& from, const MapPoint& to, float limit, bool straight) {
    return t_currentMap ? t_currentMap->PathDistance(from, to, limit, straight)
                        : MapStraightDistance(from, to, limit);
}

float MapQueryAltitude(float x, float y, uint32_t plane) {
    return t_currentMap ? t_currentMap->QueryAltitude(x, y, plane) : 0.0f;
}

float MapQueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                           const MapRectF& box, MapVec2* centre, float* obstacleRadius) {
    if (t_currentMap)
        return t_currentMap->QueryObstacleTime(start, velocity, radius, box, centre,
                                               obstacleRadius);
    *centre = MapVec2{0.0f, 0.0f};
    *obstacleRadius = 0.0f;
    return SERVICES_INF;
}

unsigned MapTraceMove(const MapPoint& from, const MapVec2& delta, unsigned flag, unsigned maxCount,
                      MapPoint* points) {
    if (t_currentMap)
        return t_currentMap->TraceMove(from, delta, flag, maxCount, points);
    MapPoint to{from.x + delta.x, from.y + delta.y, from.plane, 0};
    // Copying the whole start keeps its pathWord, which the line above sets to 0. StraightTrace
    // then reduces the pair to one point.
    if (delta.x == 0.0f && delta.y == 0.0f)
        to = from;
    return StraightTrace(from, to, maxCount, points);
}

unsigned MapTracePath(const MapPoint& from, const MapPoint& to, float limit, unsigned maxCount,
                      MapPoint* points) {
    if (t_currentMap)
        return t_currentMap->TracePath(from, to, limit, maxCount, points);
    (void)limit;
    return StraightTrace(from, to, maxCount, points);
}

// --- CMapOpenArea ---

bool CMapOpenArea::AddObstacle(float x, float y, float radius) {
    // The explicit finite tests are needed because NaN would pass the comparison radius < 0. A
    // zero radius is accepted.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius) || radius < 0.0f)
        return false;
    m_obstacles.Add(Obstacle{x, y, radius});
    return true;
}

void CMapOpenArea::GetRect(MapRectF* rect) const {
    *rect = m_rect;
}

bool CMapOpenArea::LocatePoint(float x, float y) const {
    // All four edges belong to the area. NaN fails each comparison and so lies outside.
    return x >= m_rect.x0 && x <= m_rect.x1 && y >= m_rect.y0 && y <= m_rect.y1;
}

bool CMapOpenArea::IsWalkable(const MapPoint& point) const {
    if (point.plane != 0 || !LocatePoint(point.x, point.y))
        return false;
    for (const Obstacle& o : m_obstacles) {
        float dx = point.x - o.x;
        float dy = point.y - o.y;
        // Strictly less: a point on the rim is walkable. With radius 2, a point 2 away gives 4 <
        // 4, which is false.
        if (dx * dx + dy * dy < o.radius * o.radius)
            return false;
    }
    return true;
}

float CMapOpenArea::PathDistance(const MapPoint& from, const MapPoint& to, float limit,
                                 bool /*straight*/) const {
    // Paths around obstacles belong to the real path data; the open area
    // answers with the straight distance in every case.
    return MapStraightDistance(from, to, limit);
}

float CMapOpenArea::QueryAltitude(float /*x*/, float /*y*/, uint32_t /*plane*/) const {
    return 0.0f;
}

// Each obstacle circle grown by the moving radius: the first t >= 0 with
// |start + velocity t - c| = R. An obstacle the circle already touches
// counts (time 0) only while the circle moves toward its centre, so a
// circle can always leave an obstacle it stands against.
float CMapOpenArea::QueryObstacleTime(const MapPoint& start, const MapVec2& velocity, float radius,
                                      const MapRectF& box, MapVec2* centre,
                                      float* obstacleRadius) const {
    *centre = MapVec2{0.0f, 0.0f};
    *obstacleRadius = 0.0f;
    if (!IsFinitePoint(start) || !std::isfinite(velocity.x) || !std::isfinite(velocity.y) ||
        !std::isfinite(radius))
        return SERVICES_INF;
    double best = SERVICES_INF;
    double vx = velocity.x, vy = velocity.y;
    double vv = vx * vx + vy * vy;
    for (const Obstacle& o : m_obstacles) {
        // Compares the obstacle's own extent with the box, not grown by the moving radius. An
        // obstacle that just touches the box still counts: centre 10 and radius 2 pass when x1 is
        // 8.
        if (o.x + o.radius < box.x0 || o.x - o.radius > box.x1 || o.y + o.radius < box.y0 ||
            o.y - o.radius > box.y1)
            continue;
        double dx = double(o.x) - start.x;
        double dy = double(o.y) - start.y;
        double r = double(radius) + o.radius;
        double dd = dx * dx + dy * dy;
        // Positive only while the motion has a part toward the obstacle's centre; both branches
        // below skip the obstacle otherwise.
        double dv = dx * vx + dy * vy;
        double t;
        if (dd <= r * r) {
            if (dv <= 0.0)
                continue;
            t = 0.0;
        } else {
            if (vv == 0.0 || dv <= 0.0)
                continue;
            // The smaller root of vv t² - 2 dv t + (dd - r²) = 0 is the first contact. Start
            // (0,0), velocity (2,0), radius 1 and an obstacle of radius 1 at (10,0): r = 2, dd =
            // 100, dv = 20, vv = 4, disc = 16, t = (20 - 4) / 4 = 4. A negative disc means the
            // circle passes by.
            double disc = dv * dv - vv * (dd - r * r);
            if (disc < 0.0)
                continue;
            t = (dv - std::sqrt(disc)) / vv;
            if (t < 0.0)
                t = 0.0;
        }
        // Strictly less, so of two obstacles met at the same time the one added first is reported.
        if (t < best) {
            best = t;
            *centre = MapVec2{o.x, o.y};
            *obstacleRadius = o.radius;
        }
    }
    return float(best);
}

unsigned CMapOpenArea::TraceMove(const MapPoint& from, const MapVec2& delta, unsigned /*flag*/,
                                 unsigned maxCount, MapPoint* points) const {
    // The end keeps the start's plane. Neither obstacles nor the rectangle shorten the move.
    MapPoint to{from.x + delta.x, from.y + delta.y, from.plane, 0};
    if (delta.x == 0.0f && delta.y == 0.0f)
        to = from;
    return StraightTrace(from, to, maxCount, points);
}

unsigned CMapOpenArea::TracePath(const MapPoint& from, const MapPoint& to, float /*limit*/,
                                 unsigned maxCount, MapPoint* points) const {
    return StraightTrace(from, to, maxCount, points);
}
