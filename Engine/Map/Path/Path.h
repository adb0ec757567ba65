// Path data of a map: the walkable planes (plane 0 the terrain, the others
// walkable layers of props) cut into trapezoids, with the point location
// over them, the direction walk, and the entry points of the search, the
// obstacle grid and the debug overlay.
//
// The map keeps one path object and asks it with MapPoints; a point's
// pathWord carries the trapezoid that holds it as the trapezoid's global id
// + 1 (0: none), which the path resolves through its own table, so a word
// from a message or from another map is at worst "no trapezoid".
//
// PathImport reads the bloat form of the map's Path chunk (PathChunk.cpp);
// PathBloat converts the strip form, building every plane from the
// terrain, the collision lines and the props (PathDriver.cpp).
//
// Test seam: PathSetTestProcs installs procedures that answer the walk,
// search, obstacle and plane queries instead (members left null keep the
// path's own answer); the map's tests script answers with it.
//
// Invariants:
// - The point outputs take at most maxCount points; *count is always set.
// - Planes, prop layers and trapezoid words from outside are checked
//   against the data; a bad one finds nothing and never asserts.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

namespace IPath {
struct PathState;
}
class CZones;

struct PathTestProcs {
    void* user;
    bool (*walk)(void* user, const MapPoint& start, const Coord2f& direction, float distance,
                 bool singleSegment, uint32_t maxCount, uint32_t* count, MapPoint* points);
    bool (*search)(void* user, const MapPoint& from, const MapPoint& to, float range,
                   uint32_t maxCount, uint32_t* count, MapPoint* points);
    float (*obstacle)(void* user, const Coord2f& start, const Coord2f& direction, float radius,
                      const MapRectF& clip, Coord2f* centre, float* obstacleRadius);
    // PathGetPlane's answer.
    uint32_t (*blocker)(void* user, uint32_t prop, uint32_t layer);
    // PathGetProp's answer.
    bool (*plane)(void* user, uint32_t plane, uint32_t* prop, uint32_t* layer);
};
// Installs the test procedures (null: none). The record outlives it.
void PathSetTestProcs(const PathTestProcs* procs);

// starts: startCount points (x, y pairs), given when startCount is not 0.
IPath::PathState* PathCreate(const uint32_t key[4], uint32_t startCount, const Coord2f* starts);
// Null when the chunk is not valid.
IPath::PathState* PathImport(const uint32_t key[4], uint32_t size, const uint8_t* data,
                             MsProgress* progress);
// A pathing vertex of the map's collision lines and props' walkable
// layers: flags bit 0 a start point (no line), bit 1 ends a polyline (no
// segment to the next vertex), bit 2 the segment to the next vertex is a
// portal, bits 3 and 4 its two sides in the vertex order.
struct PathVertex {
    float x, y;
    int16_t plane;
    uint32_t flags;
    uint16_t pairId;
    uint16_t otherMap;
};
constexpr uint32_t PATH_VERTEX_START = 0x01;
constexpr uint32_t PATH_VERTEX_END = 0x02;
constexpr uint32_t PATH_VERTEX_PORTAL = 0x04;
constexpr uint32_t PATH_VERTEX_SIDE_A = 0x08;
constexpr uint32_t PATH_VERTEX_SIDE_B = 0x10;

// What the conversion of the strip form builds from: the map rectangle, the
// map's zones (their placements become the obstacle grid) and the first
// word of its key, which names the map in the log; the map kind (top byte
// of the parameter word) and the parameter word (bit 0: ground at or above
// height 0 is walkable); the terrain's height samples (samples.x by
// samples.y, row by row from the top-left corner, 96 units apart); the
// pathing vertices of the collision lines and the props, and the line
// points (pairs) along which the terrain stays walkable; the prop of every
// plane (plane 0 included). Arrays may be null with a count of 0.
struct PathBloatInputs {
    MapRectF rect;
    CZones* zones;
    uint32_t mapKey;
    uint32_t mapKind = 0;
    uint32_t paramWord = 0;
    Coord2u samples = {0, 0};
    const float* heights = nullptr;
    const PathVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
    const Coord2f* linePoints = nullptr;
    uint32_t linePointCount = 0;
    const uint16_t* planeProps = nullptr;
    uint32_t planePropCount = 0;
};
// Appends the bloat form of the strip chunk to output; false when a step
// fails (output then holds a partial form, which the caller discards).
bool PathBloat(const PathBloatInputs& inputs, uint32_t size, const uint8_t* data,
               MsProgress* progress, TArray<uint8_t>* output);
void PathDestroy(IPath::PathState* path);
// False when the imported data's checksum disagreed with the stored one.
bool PathIsValid(const IPath::PathState* path);
// True when the path data holds no walkable area: the data a map makes
// without a Path chunk, or an import of no trapezoid.
bool PathIsEmpty(const IPath::PathState* path);

// The direction walk: from start along the unit direction for distance,
// stopping at the first wall (singleSegment) or sliding along the walls.
// The start is not written. False when a limit was hit or the walk found
// no way on (then *count is 0); true as well when the start is off the map.
bool PathDir(IPath::PathState* path, const MapPoint& start, const Coord2f& direction,
             float distance, bool singleSegment, uint32_t maxCount, uint32_t* count,
             MapPoint* points);
// The way from `from` to `to` within maxCost (PathFind.cpp): the corners
// and plane changes after the start, the goal last; when the goal is not
// reached, the goal's position on another plane or the single-segment walk
// toward the goal for maxCost. True when points were written.
bool PathFind(IPath::PathState* path, const MapPoint& from, const MapPoint& to, float maxCost,
              uint32_t maxCount, uint32_t* count, MapPoint* points);
// The first obstacle of the grid that a circle of radius meets moving from
// start along direction, looking at the grid cells the ray crosses within
// clip (the first cell holding a hit decides): the hit lies at start + t *
// direction; 0 when the circle already overlaps one, +infinity (centre
// infinite, radius 0) when none.
float PathFindObstacle(IPath::PathState* path, const MapRectF& mapRect, const Coord2f& start,
                       const Coord2f& direction, float radius, const MapRectF& clip,
                       Coord2f* centre, float* obstacleRadius);
// One byte per 96-unit tile of the current map's rectangle, rows from the
// top down: 0 where plane 0 is walkable, 1 elsewhere. False (no tiles)
// without a current map rectangle.
bool PathGetTileMap(IPath::PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap);
// The prop and prop layer a walkable plane lies on (0xFFFFFFFF twice for
// the terrain). A plane past the count is logged and answers 0xFFFFFFFF
// twice and false.
bool PathGetProp(IPath::PathState* path, uint32_t plane, uint32_t* propIndex, uint32_t* propLayer);
// The walkable plane of a prop layer, 0 (the terrain) when none.
uint32_t PathGetPlane(IPath::PathState* path, uint32_t propIndex, uint32_t propLayer);
// Switch a plane off and on; a plane past the count is logged and ignored.
void PathDisablePlane(IPath::PathState* path, uint32_t plane);
void PathEnablePlane(IPath::PathState* path, uint32_t plane);
// Inside the area of the point's plane (not moved onto it) and under no
// obstacle.
bool PathIsPointClear(IPath::PathState* path, const MapParams& params, const MapPoint& point);
// Within 50 units of the area of the point's plane.
bool PathIsPointOnMap(IPath::PathState* path, const MapPoint& point);
// The debug overlay: built in the colour (ARGB) when there is none,
// released when there is one; heights from the current map's altitude.
void PathToggleDebugModel(IPath::PathState* path, uint32_t colour);
// Appends the overlay model (borrowed: the path keeps it) when there is one.
void PathAddDebugModel(IPath::PathState* path, TArray<HGrModel>* drawList);
