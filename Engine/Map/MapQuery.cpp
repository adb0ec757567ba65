// The map queries with work of their own: altitude, surface, segment and
// prop-bound intersections, line of sight, path distance, walks and path
// searches, over the terrain, props, path and sight layers. See
// Engine/Map/Map.h and Engine/Map/MapQuery.h.
//
// The props answer from their models (Engine/Map/Props/Props.h), which
// take unit directions and distances: the map's segments are origin +
// t * delta, so t is scaled by delta's length on the way in and out. The
// terrain answers through its queries (TrnQuery.h); tests may put their own
// answers in its place with MapSetTerrainTestProcs.
#include "Engine/Map/MapQuery.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Locations/Loc.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathExt/PathExt.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The obstacle query's answer for "nothing is hit".
constexpr float QUERY_INF = std::numeric_limits<float>::infinity();
// Bits 2 to 5 of the tile flags, used in place without a shift, so terrain surfaces are multiples
// of 4 up to 60.
constexpr uint32_t SURFACE_TILE_BITS = 0x3c;
constexpr uint32_t SURFACE_TERRAIN = 4;
// The walk mode that stops at the first wall instead of sliding.
constexpr uint32_t WALK_SINGLE_SEGMENT = 1;
// A walk reaches a little past its length, so that its end is not short.
constexpr float WALK_SLACK = 0.5f;

// Null means the real terrain answers. While it is set it replaces the terrain for every map, and
// a proc left null counts as "nothing found" instead of falling back to the real terrain.
const MapTerrainTestProcs* s_terrain = nullptr;

MapData* Required() {
    MapData* map = MapGetCurrentData();
    ASSERT_TEXT(map, "a current map (callers check MapIsCreated)");
    return map;
}

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}
bool Finite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Logs a point no query can answer, once a map.
bool RefuseNonFinite(MapData* map, const char* query, float x, float y) {
    // True means the caller must give up. All queries share one flag bit, so the log names just
    // the first query that met such a point on this map.
    if (Finite(x, y))
        return false;
    if (!(map->loggedOnce & MAP_LOGGED_NON_FINITE)) {
        map->loggedOnce |= MAP_LOGGED_NON_FINITE;
        LogMsg(LOG_ERROR, "%s: point (%f, %f) is not finite; nothing found", query, double(x),
               double(y));
    }
    return true;
}

// --- The terrain's answers ---

// The altitude at a point: the highest point within a disc of radius 1 (z,
// the height searched from, is no radius).
bool TerrainAltitude(MapData* map, float x, float y, float z, float* altitude, Coord3f* normal) {
    if (s_terrain)
        return s_terrain->altitude &&
               s_terrain->altitude(s_terrain->user, x, y, z, altitude, normal);
    // z goes to the test procs alone; the terrain's own query is given a point and no search
    // height.
    return map->terrain && TrnQueryAltitude(map->terrain, TrnCircle{x, y, 0.0f}, altitude, normal);
}

bool TerrainSample(MapData* map, float x, float y, uint32_t* tileFlags) {
    if (s_terrain)
        return s_terrain->sample && s_terrain->sample(s_terrain->user, x, y, tileFlags);
    Coord2u sample{};
    if (!map->terrain || !TrnQueryNearestSample(map->terrain, x, y, &sample))
        return false;
    *tileFlags = TrnMapGetTileFlags(map->terrain, sample);
    return true;
}

// A hit of origin + t * delta with t below *t lowers *t.
bool TerrainIntersect(MapData* map, const Coord3f& origin, const Coord3f& delta, float* t) {
    if (s_terrain)
        return s_terrain->intersect && s_terrain->intersect(s_terrain->user, origin, delta, t);
    // Works on a copy so that *t keeps its value unless the hit is strictly nearer. With a prop
    // hit already in *t, a terrain hit at the same distance is dropped and the prop stays the
    // answer.
    float reach = *t;
    if (!map->terrain || !TrnQueryIntersectRay(map->terrain, origin, delta, &reach) || reach >= *t)
        return false;
    *t = reach;
    return true;
}

// --- The props' answers ---

// delta as a unit direction and its length; false for a zero or
// non-finite length.
bool UnitDelta(const Coord3f& delta, Coord3f* direction, float* length) {
    *length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    // Written as a negation so that a NaN length fails too. Very long deltas are also refused: a
    // component of 1e20 squares past the float range and the length becomes infinite.
    if (!(*length > 0.0f) || !std::isfinite(*length))
        return false;
    *direction = Coord3f{delta.x / *length, delta.y / *length, delta.z / *length};
    return true;
}

// The altitude of a prop's layer (0-based) at (x, y), searched from z.
bool PropsAltitude(IProps* props, uint32_t prop, uint32_t layer, float x, float y, float z,
                   float* altitude) {
    // The model's search value is a radius; the map's search height is none.
    return props && PropsQueryAltitude(props, prop, layer, Coord3f{x, y, z}, 0, altitude);
}
// The nearest collision-layer hit of origin + t * delta with t below *t.
bool PropsSegment(IProps* props, const Coord3f& origin, const Coord3f& delta, float* t,
                  uint32_t* prop, uint32_t* layer) {
    Coord3f direction;
    float length = 0.0f;
    if (!props || !UnitDelta(delta, &direction, &length))
        return false;
    // The props measure in world units along a unit direction. With a delta 200 long and *t at 1
    // they search 200 units; a hit at 50 comes back as t = 0.25.
    float dist = *t * length;
    if (!PropsIntersectSegment(props, origin, direction, &dist, prop, layer))
        return false;
    *t = dist / length;
    return true;
}
uint32_t PropsCount(IProps* props) {
    return props ? PropsGetCount(props) : 0;
}
// The prop's bounds, with a copy of *t, then its drawn models, which lower *t.
bool PropsBoundsAndModels(IProps* props, uint32_t prop, const Coord3f& origin, const Coord3f& delta,
                          float* t) {
    Coord3f direction;
    float length = 0.0f;
    if (!props || !UnitDelta(delta, &direction, &length))
        return false;
    // The bounds test gets its own distance because it may shorten it to the face of the bounds.
    // If that value went on to the model test, a model lying at 60 inside bounds entered at 50
    // would be missed.
    float bounds = *t * length;
    if (!PropsIntersectBounds(props, prop, origin, direction, &bounds))
        return false;
    // Starts again from the full *t, so the models compete with the nearest hit found so far and
    // not with their own bounds.
    float dist = *t * length;
    if (!PropsIntersectModels(props, prop, origin, direction, &dist))
        return false;
    *t = dist / length;
    return true;
}
// The model file flags of a prop; false: it has no model.
bool PropsModelFlags(IProps* props, uint32_t prop, uint32_t* flags) {
    HModel model = props ? PropsGetModel(props, prop) : nullptr;
    if (!model)
        return false;
    *flags = ModelGetFileFlags(model);
    // The handle from PropsGetModel belongs to this function, so it has to be closed once the
    // flags are read.
    HandleClose(HandleFrom(model));
    return true;
}
// The prop a key names; false when no key record holds it.
bool PropsFindKey(IProps* props, uint32_t key, uint32_t* prop) {
    // The leading :: names the props layer's own function, not this wrapper. Its result is signed,
    // with a negative value for a key that is not found, so it is tested before the cast to
    // unsigned.
    const int32_t found = props ? ::PropsFindKey(props, key) : -1;
    if (found < 0)
        return false;
    *prop = uint32_t(found);
    return true;
}

// The prop and layer of a walkable plane. A plane the path data does not
// know (it arrives in agent messages) answers as the terrain, logged once
// a map.
bool PlaneProp(MapData* map, uint32_t plane, uint32_t* prop, uint32_t* layer) {
    // Both callers settle plane 0, the terrain, before they ask, so ordinary ground points do not
    // use up the one log entry.
    if (PathGetProp(map->path, plane, prop, layer))
        return true;
    if (!(map->loggedOnce & MAP_LOGGED_UNKNOWN_PLANE)) {
        map->loggedOnce |= MAP_LOGGED_UNKNOWN_PLANE;
        LogMsg(LOG_ERROR, "Map #%u: plane %u is not a plane of the path data; answered as terrain",
               map->mapId, plane);
    }
    return false;
}

float Length(float dx, float dy) {
    return std::sqrt(dx * dx + dy * dy);
}

// Whether the path layer kept its contract.
void CheckCount(uint32_t count, uint32_t maxCount) {
    // Checked as soon as a query returns, because the callers go on to index the points up to
    // count - 1.
    ASSERT_TEXT(count <= maxCount, "a path query returns at most maxCount points");
}

}  // namespace

void MapSetTerrainTestProcs(const MapTerrainTestProcs* procs) {
    // Keeps the pointer and no copy, so the procs must stay alive until they are replaced. Null
    // gives the real terrain back.
    s_terrain = procs;
}

// --- Queries on a given map ---

bool MapQueryAltitudeOn(MapData* map, const MapPoint& point, float z, float* altitude,
                        Coord3f* normal) {
    // The altitude is optional for the caller; the scratch value lets the rest of the function
    // write through out without a null test, and it starts at 0, the value a refused point
    // reports.
    float scratch = 0.0f;
    float* out = altitude ? altitude : &scratch;
    *out = 0.0f;
    // An infinite z is let through, since it can still serve as a search height; a NaN has no
    // order and is refused.
    if (RefuseNonFinite(map, "MapQueryAltitude", point.x, point.y) || std::isnan(z))
        return false;
    // With an extended path mesh the mesh alone decides. The map rectangle, terrain and props
    // below are not consulted, and the normal is plain up, which is -z because z grows downwards.
    if (PathExtHasMesh(map->pathExt)) {
        if (normal)
            *normal = Coord3f{0.0f, 0.0f, -1.0f};
        return PathExtAltitude(map->pathExt, point, out);
    }
    const MapParams& p = map->params;
    float x = point.x, y = point.y;
    // A point outside the rectangle is logged and then answered at the nearest place one unit
    // inside: with x0 at -6144, an x of -7000 becomes -6143. A point exactly on an edge is not
    // moved.
    if (x < p.x0 || y < p.y0 || x > p.x1 || y > p.y1) {
        LogMsg(LOG_ERROR,
               "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
               double(x), double(y), point.plane, double(p.x0), double(p.y0), double(p.x1),
               double(p.y1));
        // Shrinks the margin for a rectangle narrower than one unit, so that the clamp cannot push
        // the point out through the opposite side.
        const float mx = std::min(p.x1 - p.x0, 1.0f);
        const float my = std::min(p.y1 - p.y0, 1.0f);
        x = std::min(p.x1 - mx, std::max(x, p.x0 + mx));
        y = std::min(p.y1 - my, std::max(y, p.y0 + my));
    }
    float terrain = 0.0f;
    const bool found = TerrainAltitude(map, x, y, z, &terrain, normal);
    // Drops whatever a failed query may have left behind. The value still matters further down,
    // where it is the prop search's starting height and one side of the comparison.
    if (!found)
        terrain = 0.0f;
    uint32_t prop = 0, layer = 0;
    // Short-circuit order matters: plane 0 is the terrain and skips the lookup, and an unknown
    // plane takes the same way out with the terrain's altitude and normal.
    if (point.plane == 0 || !PlaneProp(map, point.plane, &prop, &layer)) {
        *out = terrain;
        return found;
    }
    // On a prop the slope of the ground beneath is no use, so the terrain's normal is replaced by
    // straight up.
    if (normal)
        *normal = Coord3f{0.0f, 0.0f, -1.0f};
    // Without an altitude to fill, the prop's surface is not searched, and the result says just
    // whether the terrain answered.
    if (!altitude)
        return found;
    float propAltitude = 0.0f;
    // The layer is searched down from above the terrain's altitude there.
    if (!PropsAltitude(map->props, prop, layer, x, y, terrain, &propAltitude)) {
        *out = 0.0f;
        // A known plane whose layer has no altitude here fails the query, even if the terrain had
        // an answer. This differs from an unknown plane, which is answered as terrain.
        return false;
    }
    *out = std::min(propAltitude, terrain);  // smaller z is higher
    // With the terrain at -100, a prop at -140 is higher and gives -140, while a prop at -60 lies
    // under the ground and gives -100.
    return true;
}

float MapGetTerrainAltitudeOn(MapData* map, const MapPoint& point, float z) {
    float altitude = 0.0f;
    // The point's plane is ignored, and nothing is clamped to the map rectangle: a point without
    // terrain gets 0 and one log entry a map.
    if (Finite(point.x, point.y) && !std::isnan(z) &&
        TerrainAltitude(map, point.x, point.y, z, &altitude, nullptr))
        return altitude;
    if (!(map->loggedOnce & MAP_LOGGED_OFF_TERRAIN)) {
        map->loggedOnce |= MAP_LOGGED_OFF_TERRAIN;
        LogMsg(LOG_ERROR, "Map #%u: no terrain altitude at (%f, %f); answered 0", map->mapId,
               double(point.x), double(point.y));
    }
    return 0.0f;
}

float MapGetPathDistanceOn(MapData* map, const MapPoint& a, const MapPoint& b, float maxDistance,
                           bool direct) {
    // One more than the caller asked for, so "too far", "no path" and "bad point" all read as
    // beyond maxDistance. It is also the cap on every measured distance.
    const float limit = maxDistance + 1.0f;
    if (RefuseNonFinite(map, "MapGetPathDistance", a.x, a.y) ||
        RefuseNonFinite(map, "MapGetPathDistance", b.x, b.y))
        return limit;
    // One order for both ways round, so that the answer is symmetric.
    const bool swap = a.plane < b.plane || (a.plane == b.plane && a.y < b.y);
    // The search begins at the point with the higher plane number or, on one plane, the larger y.
    // From plane 0 to plane 5 it therefore runs backwards, from b to a.
    const MapPoint& s = swap ? b : a;
    const MapPoint& e = swap ? a : b;
    const float dx = e.x - s.x, dy = e.y - s.y;
    const float d2 = dx * dx + dy * dy;
    float distance;
    // direct asks for the straight line whatever the planes. Without it, only points on one plane
    // and within one unit of each other skip the path search.
    if ((s.plane == e.plane && d2 <= 1.0f) || direct) {
        distance = std::sqrt(d2);
    } else {
        MapPoint points[MAP_PATH_SEARCH_POINTS];
        uint32_t count = 0;
        PathFind(map->path, s, e, maxDistance + MAP_PATH_SEARCH_SLACK, MAP_PATH_SEARCH_POINTS,
                 &count, points);
        CheckCount(count, MAP_PATH_SEARCH_POINTS);
        if (!count)
            return limit;
        // Adds the legs from s to the first point, between the points, and from the last point to
        // e. With s at (0, 0) and points (30, 40) and (30, 100), the latter being e, that is 50 +
        // 60 + 0 = 110; an end repeated in the path costs nothing.
        distance = Length(points[0].x - s.x, points[0].y - s.y);
        for (uint32_t i = 1; i < count; ++i)
            distance += Length(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        distance += Length(e.x - points[count - 1].x, e.y - points[count - 1].y);
    }
    // The search budget includes some slack, so a path it finds can still be longer than the
    // limit.
    return std::min(distance, limit);
}

// delta holds both the direction and the length of the walk. The outputs are the points of the
// walk, written by the mesh or by the path layer, with *pathCount left at 0 for a refused walk.
void MapPathWalkOn(MapData* map, const MapPoint& start, const Coord2f& delta, uint32_t mode,
                   uint32_t maxCount, uint32_t* pathCount, MapPoint* pathArray) {
    ASSERT_TEXT(pathCount && pathArray, "a walk's outputs are given");
    *pathCount = 0;
    // maxCount is tested before everything else because the zero-length case below writes
    // pathArray[0].
    if (!maxCount || RefuseNonFinite(map, "MapPathWalk", start.x, start.y) ||
        RefuseNonFinite(map, "MapPathWalk", delta.x, delta.y))
        return;
    if (PathExtHasMesh(map->pathExt)) {
        PathExtWalk(map->pathExt, start, Coord2f{delta.x, delta.y}, mode == WALK_SINGLE_SEGMENT,
                    maxCount, pathCount, pathArray);
    } else {
        const float length = Length(delta.x, delta.y);
        // A zero delta has no direction, and dividing by its length would hand NaN to the path
        // layer. Standing still is a walk of one point, the start.
        if (length == 0.0f) {
            pathArray[0] = start;
            *pathCount = 1;
            return;
        }
        // A walk of 100 units asks for 100.5.
        PathDir(map->path, start, Coord2f{delta.x / length, delta.y / length}, length + WALK_SLACK,
                mode == WALK_SINGLE_SEGMENT, maxCount, pathCount, pathArray);
    }
    CheckCount(*pathCount, maxCount);
}

// Tries the cheap answers first: already there, then the mesh if the map has one, then a straight
// walk, and last the full search. range reaches the full search alone.
void MapFindPathToOn(MapData* map, const MapPoint& from, const MapPoint& to, float range,
                     uint32_t maxCount, uint32_t* pathCount, MapPoint* pathArray) {
    ASSERT_TEXT(pathCount && pathArray, "a search's outputs are given");
    *pathCount = 0;
    if (!maxCount || RefuseNonFinite(map, "MapFindPathTo", from.x, from.y) ||
        RefuseNonFinite(map, "MapFindPathTo", to.x, to.y))
        return;
    const float dx = to.x - from.x, dy = to.y - from.y;
    // Planes are not compared, so two points close in x and y count as one place and the goal's
    // plane is returned. The test also keeps the divisions by length below away from zero.
    if (dx * dx + dy * dy <= MAP_SAME_POINT_DIST_SQ) {
        pathArray[0] = to;
        *pathCount = 1;
        return;
    }
    if (PathExtHasMesh(map->pathExt)) {
        PathExtFindPath(map->pathExt, from, to, maxCount, pathCount, pathArray);
        CheckCount(*pathCount, maxCount);
        return;
    }
    // The straight walk, when it reaches the goal on the goal's plane.
    const float length = Length(dx, dy);
    // The walk writes into the caller's array but counts in a local, so *pathCount stays 0 until
    // the straight way is accepted.
    uint32_t count = 0;
    PathDir(map->path, from, Coord2f{dx / length, dy / length}, length + WALK_SLACK, true, maxCount,
            &count, pathArray);
    CheckCount(count, maxCount);
    if (count) {
        const MapPoint& last = pathArray[count - 1];
        // Having gone far enough is not proof of arrival: the walk may have ended on another
        // plane, above or below the goal, and the goal itself may be blocked. If one test fails
        // the full search decides.
        if (Length(last.x - from.x, last.y - from.y) >= length && last.plane == to.plane &&
            MapIsPointWalkableOn(map, to)) {
            // The slack lets the walk end up to half a unit past the goal, so its last point is
            // replaced by the exact goal.
            pathArray[count - 1] = to;
            // Moving the last point may leave earlier ones at the same x and y. They are folded
            // into one that takes the goal's plane: points A, (10, 0) on plane 2 and (10, 0) on
            // plane 3 become A and (10, 0) on plane 3.
            while (count > 1 && pathArray[count - 2].x == pathArray[count - 1].x &&
                   pathArray[count - 2].y == pathArray[count - 1].y) {
                pathArray[count - 2].plane = pathArray[count - 1].plane;
                --count;
            }
            *pathCount = count;
            return;
        }
    }
    // Overwrites what the failed straight walk left in pathArray.
    PathFind(map->path, from, to, range, maxCount, pathCount, pathArray);
    CheckCount(*pathCount, maxCount);
}

bool MapIsPointOnPathMapOn(MapData* map, const MapPoint& point) {
    const MapParams& p = map->params;
    // Written so that NaN fails every test.
    if (!(point.x >= p.x0 && point.x <= p.x1 && point.y >= p.y0 && point.y <= p.y1))
        return false;
    // The edges of the rectangle belong to the map, and a point outside it does not reach the path
    // layer.
    return PathIsPointOnMap(map->path, point);
}

bool MapIsPointWalkableOn(MapData* map, const MapPoint& point) {
    // The first test must stay first: it turns away NaN and outside points before the search for
    // obstacles around the point.
    return MapIsPointOnPathMapOn(map, point) && PathIsPointClear(map->path, map->params, point);
}

// Returns when a disc of the given radius, moving from start at velocity, meets an obstacle of the
// path data, with that obstacle's centre and radius. Infinity means none, and both outputs are
// then 0.
float MapQueryObstacleTimeOn(MapData* map, const MapPoint& start, const MapVec2& velocity,
                             float radius, const MapRectF& box, MapVec2* centre,
                             float* obstacleRadius) {
    *centre = MapVec2{0.0f, 0.0f};
    *obstacleRadius = 0.0f;
    if (!Finite(start.x, start.y) || !Finite(velocity.x, velocity.y) || !std::isfinite(radius) ||
        radius < 0.0f)
        return QUERY_INF;
    // A start outside the box finds nothing, even if the movement would lead into it.
    if (start.x < box.x0 || start.x > box.x1 || start.y < box.y0 || start.y > box.y1)
        return QUERY_INF;
    Coord2f at{0.0f, 0.0f};
    float found = 0.0f;
    const MapParams& p = map->params;
    const float t =
        PathFindObstacle(map->path, MapRectF{p.x0, p.y0, p.x1, p.y1}, Coord2f{start.x, start.y},
                         Coord2f{velocity.x, velocity.y}, radius, box, &at, &found);
    // Negated so that a NaN time counts as no obstacle. The results sit in locals until this test,
    // which keeps the zeros set above in place on failure.
    if (!(t < QUERY_INF))
        return QUERY_INF;
    *centre = MapVec2{at.x, at.y};
    *obstacleRadius = found;
    return t;
}

// --- The current map's queries ---

bool MapQueryAltitude(const MapPoint& point, float z, float* altitude, Coord3f* normal) {
    return MapQueryAltitudeOn(Required(), point, z, altitude, normal);
}

float MapGetAltitude(const MapPoint& point, float z) {
    float altitude = 0.0f;
    // The success flag is dropped, so a failed query reads the same as an altitude of 0; callers
    // that must tell them apart use MapQueryAltitude.
    MapQueryAltitudeOn(Required(), point, z, &altitude, nullptr);
    return altitude;
}

float MapGetTerrainAltitude(const MapPoint& point, float z) {
    return MapGetTerrainAltitudeOn(Required(), point, z);
}

uint32_t MapGetSurface(const MapPoint& point) {
    MapData* map = Required();
    if (RefuseNonFinite(map, "MapGetSurface", point.x, point.y))
        return 0;
    uint32_t prop = 0, layer = 0;
    // Read as signed, so a plane with its top bit set is treated as terrain without a lookup or a
    // log entry.
    if (int32_t(point.plane) > 0 && PlaneProp(map, point.plane, &prop, &layer)) {
        uint32_t flags = 0;
        if (!PropsModelFlags(map->props, prop, &flags))
            return 0;
        // The order is a priority: flags 0x190 give 28 and 0x90 give 40. The three codes fit the
        // same bit range as the terrain's tile bits, so callers get one set of surface values.
        return flags & 0x100 ? 28 : flags & 0x10 ? 40 : flags & 0x80 ? 12 : 0;
    }
    uint32_t tileFlags = 0;
    if (!TerrainSample(map, point.x, point.y, &tileFlags))
        return 0;
    // Tile flags 0x4d leave 0x0c, surface 12. A tile with none of these bits gets the terrain's
    // default, so on terrain a 0 means that no sample was found.
    const uint32_t bits = tileFlags & SURFACE_TILE_BITS;
    return bits ? bits : SURFACE_TERRAIN;
}

bool MapIntersectSegment(const Coord3f& origin, const Coord3f& delta, Coord3f* hit,
                         uint32_t* plane) {
    MapData* map = Required();
    *hit = Coord3f{0.0f, 0.0f, 0.0f};
    *plane = 0;
    if (!Finite(origin) || !Finite(delta)) {
        // The bad value may be in z or in delta, which the helper does not take, so NAN is passed
        // to make it log.
        RefuseNonFinite(map, "MapIntersectSegment", NAN, NAN);
        return false;
    }
    // t is counted in lengths of delta, and both searches below share it.
    float t = MAP_SEGMENT_REACH;
    bool any = false;
    uint32_t prop = 0, layer = 0;
    // The props go first and lower t to their nearest hit. Their hit layer counts from 1 and the
    // path data's from 0, hence the layer - 1.
    if (PropsSegment(map->props, origin, delta, &t, &prop, &layer)) {
        any = true;
        *plane = PathGetPlane(map->path, prop, layer - 1);
    }
    // Succeeds only when the ground is nearer than the prop hit in t, so it may overwrite the
    // plane with 0, the terrain.
    if (TerrainIntersect(map, origin, delta, &t)) {
        any = true;
        *plane = 0;
    }
    if (!any)
        return false;
    *hit = Coord3f{origin.x + t * delta.x, origin.y + t * delta.y, origin.z + t * delta.z};
    return true;
}

bool MapIntersectPropBounds(const Coord3f& origin, const Coord3f& delta, float* t,
                            uint32_t* propIndex) {
    MapData* map = Required();
    *propIndex = 0;
    if (!Finite(origin) || !Finite(delta) || std::isnan(*t))
        return false;
    bool any = false;
    const uint32_t count = PropsCount(map->props);
    // Each hit lowers *t, so a later prop has to be nearer to replace an earlier one, and
    // propIndex ends on the nearest. Index 0 is also a real prop: the return value, not the index,
    // tells whether something was hit.
    for (uint32_t i = 0; i < count; ++i) {
        if (PropsBoundsAndModels(map->props, i, origin, delta, t)) {
            *propIndex = i;
            any = true;
        }
    }
    return any;
}

bool MapPropRayTest(const Coord3f& origin, const Coord3f& delta, MapPropHit* hit) {
    *hit = MapPropHit{};
    // Unlike the queries that assert a current map, this one may be asked without one and reports
    // no hit.
    MapData* map = MapIsCreated() ? MapGetCurrentData() : nullptr;
    if (!map || !map->props)
        return false;
    // Limits the ray to delta's own length. The distance is not passed on; the hit holds the prop
    // and its model's name and file id.
    float t = 1.0f;
    uint32_t prop = 0;
    if (!MapIntersectPropBounds(origin, delta, &t, &prop))
        return false;
    hit->prop = prop;
    hit->name = PropsGetModelName(map->props, prop);
    // Needed as an output of the call below; its value is not used.
    uint8_t stream = 0;
    if (hit->name)
        hit->fileId = ExtractArchiveFileId(hit->name, &stream);
    return true;
}

uint32_t MapGetDevLocationCount(uint32_t kind) {
    MapData* map = MapIsCreated() ? MapGetCurrentData() : nullptr;
    // An unknown kind counts as an empty set instead of an error.
    if (!map || !map->locations || kind >= LOC_SETS)
        return 0;
    return map->locations->sets[kind].Count();
}

bool MapTestSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* hitFraction,
                  float parameter) {
    MapData* map = Required();
    float scratch = 1.0f;
    float* fraction = hitFraction ? hitFraction : &scratch;
    *fraction = 1.0f;
    // A line without length is clear by definition. NaN coordinates compare unequal and go on to
    // the next test.
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return false;
    if (!Finite(from) || !Finite(to)) {
        RefuseNonFinite(map, "MapTestSight", NAN, NAN);
        return false;
    }
    // True means blocked, and fraction is then how far along the line the block lies.
    bool blocked = SightQueryLine(map->sight, from, to, flags, fraction, parameter);
    if (flags & MAP_SIGHT_TERRAIN) {
        // The terrain search begins at the block already found, so the nearer one wins: with sight
        // at 0.6, ground at 0.4 gives 0.4 and ground at 0.8 changes nothing.
        float t = blocked ? *fraction : 1.0f;
        const Coord3f delta{to.x - from.x, to.y - from.y, to.z - from.z};
        if (TerrainIntersect(map, from, delta, &t) && (!blocked || t < *fraction)) {
            *fraction = t;
            blocked = true;
        }
    }
    return blocked;
}

float MapGetPathDistance(const MapPoint& a, const MapPoint& b, float maxDistance, bool direct) {
    return MapGetPathDistanceOn(Required(), a, b, maxDistance, direct);
}

void MapPathWalk(const MapPoint& start, const Coord2f& delta, uint32_t mode, uint32_t maxCount,
                 uint32_t* pathCount, MapPoint* pathArray) {
    MapPathWalkOn(Required(), start, delta, mode, maxCount, pathCount, pathArray);
}

void MapFindPathTo(const MapPoint& from, const MapPoint& to, float range, uint32_t maxCount,
                   uint32_t* pathCount, MapPoint* pathArray) {
    MapFindPathToOn(Required(), from, to, range, maxCount, pathCount, pathArray);
}

bool MapIsPointWalkable(const MapPoint& point) {
    return MapIsPointWalkableOn(Required(), point);
}

bool MapIsPointOnPathMap(const MapPoint& point) {
    return MapIsPointOnPathMapOn(Required(), point);
}

// Goes from key to prop index to path plane, then turns that plane on for a nonzero flag and off
// for 0. The layer is handed on as given, counted from 0.
void MapSetPropPathState(uint32_t propKey, uint32_t layer, uint32_t flag) {
    MapData* map = Required();
    uint32_t prop = 0;
    // An unknown key, like a layer that has no plane below, is passed over silently.
    if (!PropsFindKey(map->props, propKey, &prop))
        return;
    const uint32_t plane = PathGetPlane(map->path, prop, layer);
    if (!plane)
        return;
    if (flag)
        PathEnablePlane(map->path, plane);
    else
        PathDisablePlane(map->path, plane);
}
