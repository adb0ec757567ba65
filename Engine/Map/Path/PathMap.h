// The in-memory path map of the path module: planes of trapezoids with their
// query graphs and portals, the path object with its per-query scratch
// fields, and the module's internal operations (point location, the
// direction walk). Only the path module and its tests include this header;
// the map reaches the path through Engine/Map/Path/Path.h.
//
// Invariants:
// - Every array of a plane lives in the plane's one block (PathMapAllocate),
//   in the order start points, trapezoids, X, Y and sink nodes, portal
//   trapezoid list, portals; the block is the plane's to free.
// - Trapezoid ids are dense over all planes (plane 0 first) and index
//   trapezoidById and nodeByTrapezoid; PathPrepareQueries checks them.
// - References inside the data (neighbours, children, portal pairs and
//   runs) point into the planes of the same static data or are null; the
//   data come from map files, so the queries still check types, indices
//   and null references and never assert on them.
// - The scratch fields (nodeByTrapezoid slots, nodeCache, nodeStack,
//   crossings) are empty between calls.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdCache.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace IPath {

constexpr uint32_t X_NODE = 0;
constexpr uint32_t Y_NODE = 1;
constexpr uint32_t SINK_NODE = 2;
constexpr uint16_t NO_PORTAL = 0xFFFF;
// Portal flag: the search does not cross the portal (the walk ignores it).
constexpr uint8_t PORTAL_NO_SEARCH = 4;
// mapFlags bit: the plane is switched off.
constexpr uint32_t PLANE_DISABLED = 1;
constexpr uint32_t NO_PROP = 0xFFFFFFFF;
// The reach of the buffered point location.
constexpr float LOCATE_BAND = 50.0f;

struct Trapezoid {
    uint32_t id;
    Trapezoid* above[2];
    Trapezoid* below[2];
    uint16_t portalLeft;
    uint16_t portalRight;
    float xTopLeft, xTopRight, yTop;
    float xBottomLeft, xBottomRight, yBottom;
};

struct QueryNode {
    uint32_t type;
    uint32_t id;
};
struct XNode : QueryNode {
    float x0, y0;  // the segment's first vertex
    float dx, dy;  // second vertex minus first
    QueryNode* child0;
    QueryNode* child1;
};
struct YNode : QueryNode {
    float x, y;
    QueryNode* child0;  // above
    QueryNode* child1;  // below
};
struct SinkNode : QueryNode {
    Trapezoid* trapezoid;
};

struct Portal {
    uint16_t map;
    uint16_t otherMap;
    uint8_t flags;
    Portal* pair;
    uint32_t trapezoidCount;
    Trapezoid** trapezoids;
};

struct PathMap {
    uint32_t propIndex;
    uint32_t propLayer;
    void* block;
    uint32_t startCount;
    Coord2f* starts;
    uint32_t trapezoidCount;
    Trapezoid* trapezoids;
    uint32_t sinkNodeCount;
    SinkNode* sinkNodes;
    uint32_t xNodeCount;
    XNode* xNodes;
    uint32_t yNodeCount;
    YNode* yNodes;
    uint32_t portalTrapezoidCount;
    Trapezoid** portalTrapezoids;
    uint32_t portalCount;
    Portal* portals;
    QueryNode* root;
};

struct PathMapCounts {
    uint32_t starts;
    uint32_t trapezoids;
    uint32_t xNodes;
    uint32_t yNodes;
    uint32_t sinkNodes;
    uint32_t portalTrapezoids;
    uint32_t portals;
};

// The obstacle grid: cells of PATH_OBSTACLE_CELL units from the map
// rectangle's top-left corner, columns rightward, rows downward; each cell's
// obstacles are one run of `obstacles` (first + count within it, checked by
// the read).
struct Obstacle {
    float x, y, radius;
};
struct ObstacleCell {
    uint32_t count;
    uint32_t first;
};
struct ObstacleGrid {
    uint32_t cellsX = 0;
    uint32_t cellsY = 0;
    TArray<ObstacleCell> cells;
    TArray<Obstacle> obstacles;
};

struct PropPlane {
    uint32_t key;  // propIndex * 65536 + propLayer, also its hash value
    uint32_t plane;
    uint32_t next;  // the next entry of the slot's chain, or PROP_PLANE_END
};
constexpr uint32_t PROP_PLANE_END = 0xFFFFFFFF;

class StaticData : public CHandleObject {
public:
    StaticData();
    ~StaticData() override;

    uint32_t mapGuid[4] = {};
    TArray<PathMap> map;
    ObstacleGrid grid;
    TArray<PropPlane> propPlanes;
    TArray<uint32_t> propSlots;  // chain heads, a power of two of them
    TArray<Coord2f> startPoints;
    uint32_t trapezoidCount = 0;
    bool mismatch = false;
    // Every trapezoid by its global id (PathPrepareQueries).
    TArray<Trapezoid*> trapezoidById;
};

struct PathPoint {
    float x;
    float y;
    uint32_t plane;
    const Trapezoid* trapezoid;
};

// A node of the search: one trapezoid with the point where the way enters it.
struct PathNode {
    uint32_t closed;
    float cost;
    // priority = -(cost + estimate): the greatest is expanded first.
    TPriQNodeP<float> queueNode;
    PathPoint entry;
    // The parent during the search; the next node toward the goal after the
    // chain is reversed.
    PathNode* link;
};

// A portal passed by the walk in progress: the window from its upper end
// (x, y) along (dx, dy) and the plane and trapezoid entered.
struct PortalCrossing {
    float x, y;
    float dx, dy;
    uint32_t plane;
    const Trapezoid* trapezoid;
};

using PathOpenSet = TPriQ<PathNode, float, std::greater<float>>;

struct PathState {
    PathState() = default;
    PathState(const PathState&) = delete;
    PathState& operator=(const PathState&) = delete;
    ~PathState();

    StaticData* staticData = nullptr;
    TArray<uint32_t> mapFlags;
    TArray<PathNode*> nodeByTrapezoid;
    IdCache nodeCache;
    TArray<PortalCrossing> crossings{10};
    TArray<const QueryNode*> nodeStack{64};
    // The search's node pool (free nodes), the nodes of the search in
    // progress and its open set; all empty between searches but the pool.
    TArray<PathNode*> nodePool;
    TArray<PathNode*> nodesInUse;
    PathOpenSet openSet{&PathNode::queueNode};
    // The points of a search before they become the map's.
    TArray<PathPoint> pointScratch;
    HGrModel debugModel = nullptr;
};

}  // namespace IPath

// --- Building the data (the import and the test map builder) ---

// Gives a plane its one block for the counts; the arrays are zeroed (no
// portals on the trapezoids) and their counts set. Not `cleared`: only the
// portals are zeroed, for a filler that writes every other element whole
// (the import). False when the sizes overflow (nothing is allocated).
bool PathMapAllocate(IPath::PathMap* plane, const IPath::PathMapCounts& counts,
                     bool cleared = true);
void PathMapFree(IPath::PathMap* plane);
// Enters prop plane `plane` for the prop layer.
void PathAddPropPlane(IPath::StaticData* data, uint32_t propIndex, uint32_t propLayer,
                      uint32_t plane);
// Sizes the per-query arrays after the planes are filled: every plane on,
// the trapezoid table by id. False (logged) when an id repeats or lies
// outside the total trapezoid count.
bool PathPrepareQueries(IPath::PathState* path);

// --- Points at the seam ---

// The map's point (pathWord = trapezoid id + 1, 0 none) as the module's; a
// word outside the table is no trapezoid.
IPath::PathPoint PathPointFromMap(const IPath::PathState* path, const MapPoint& point);
MapPoint PathPointToMap(const IPath::PathPoint& point);

// --- Point location ---

const IPath::Trapezoid* FindTrapezoid(IPath::PathState* path, const IPath::PathPoint& point);
const IPath::Trapezoid* FindBufferTrapezoid(IPath::PathState* path, const IPath::PathPoint& point);
const IPath::Trapezoid* PathLocatePoint(IPath::PathState* path, const IPath::PathPoint& point,
                                        IPath::PathPoint* located);
bool PathPointInTrapezoid(const Coord2f& point, const IPath::Trapezoid& trapezoid);
float PathTrapezoidDistSq(const Coord2f& point, const IPath::Trapezoid& trapezoid);

// --- The direction walk ---

bool PathDirPoints(IPath::PathState* path, const IPath::PathPoint& start, const Coord2f& direction,
                   float distance, bool singleSegment, uint32_t maxCount, uint32_t* pathCount,
                   IPath::PathPoint* pathArray);

// --- The search and the path walk ---

bool PathFindPoints(IPath::PathState* path, const IPath::PathPoint& start,
                    const IPath::PathPoint& goal, float maxCost, uint32_t maxCount,
                    uint32_t* pathCount, IPath::PathPoint* pathArray);
// The walk's turn test: the cross product of a and b, 0 when nearly
// parallel or when either is zero.
float PathTurn(const Coord2f& a, const Coord2f& b);
// Re-arms the once-per-run lines of the search's walk (tests).
void PathFindResetLimitLine();

// --- Tile map ---

// Clears the bytes of the tiles that plane 0's trapezoids cover; the map
// runs from origin (the rectangle's top-left corner) in rows downward.
void PathFillTileMap(IPath::PathState* path, const Coord2f& origin, const Coord2u& tileDims,
                     uint8_t* tileMap);

// --- The debug overlay ---

// One wall of the overlay, from a to b.
struct PathWall {
    Coord2f a, b;
};
// The walls of a plane that the overlay draws.
std::vector<PathWall> PathDebugWalls(const IPath::PathMap& plane);
// The ground height under a point, for the overlay's bands and cylinders.
using PathAltitudeFn = float (*)(void* user, const Coord2f& point);
// The overlay model of the path data (null when it has nothing to draw):
// wall bands of plane 0 and obstacle cylinders in the colour's material.
HGrModel PathBuildDebugModel(const IPath::PathState* path, uint32_t colour, PathAltitudeFn altitude,
                             void* user);

// --- Diagnostics ---

// Re-arms the once-per-run line of the walk's limits (tests).
void PathDirResetLimitLine();
