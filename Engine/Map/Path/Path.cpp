// The path object and its API: creation and destruction, the prop-plane
// hash, plane switches, point tests, the tile map and the points at the
// seam with the map. See Path.h and PathMap.h.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace IPath;

namespace {

// While set, PathDir, PathFind, PathFindObstacle, PathGetProp and PathGetPlane hand their call to
// the matching procedure before they touch the path. A procedure left null falls through to the
// real code.
const PathTestProcs* s_procs = nullptr;

// Must be a power of two: slots are picked by masking with the count less one, and growth doubles
// the count, which keeps it so.
constexpr unsigned PROP_SLOTS_START = 8;
constexpr unsigned NODE_CACHE_IDS = 512;
constexpr float TILE_SIZE = 96.0f;

// The static data is allocated apart from the path and is deleted by PathDestroy, not by the
// path's destructor.
PathState* NewPath(const uint32_t key[4], uint32_t startCount, const Coord2f* starts) {
    auto* path = new PathState;
    path->staticData = new StaticData;
    std::memcpy(path->staticData->mapGuid, key, sizeof path->staticData->mapGuid);
    if (startCount)
        path->staticData->startPoints.Append(starts, startCount);
    return path;
}

// Offsets of the arrays of one plane block, each aligned for its type.
struct BlockLayout {
    // Byte offsets from the start of the block; total is the size to allocate.
    size_t starts, trapezoids, xNodes, yNodes, sinkNodes, portalTrapezoids, portals, total;
};

// Places count elements of T at the next offset aligned for T.
template <class T>
bool Place(size_t* offset, size_t count, size_t* at) {
    // T is a pointer for the portal list, whose elements are pointers.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    constexpr size_t size = sizeof(T), align = alignof(T);
    // Rounds the offset up to the type's alignment: offset 10 with alignment 4 gives 13 / 4 * 4 =
    // 12.
    const size_t start = (*offset + align - 1) / align * align;
    // Dividing the room that is left avoids a multiplication that could wrap. On failure neither
    // *offset nor *at has changed.
    if (count > (std::numeric_limits<size_t>::max() - start) / size)
        return false;
    *at = start;
    *offset = start + count * size;
    return true;
}

// Fixes the order of the arrays in the block. Portals must stay last, because PathMapAllocate
// clears from their offset to the end when it is asked not to clear everything. The total is
// assigned only once every array has fitted.
bool Layout(const PathMapCounts& c, BlockLayout* l) {
    size_t offset = 0;
    return Place<Coord2f>(&offset, c.starts, &l->starts) &&
           Place<Trapezoid>(&offset, c.trapezoids, &l->trapezoids) &&
           Place<XNode>(&offset, c.xNodes, &l->xNodes) &&
           Place<YNode>(&offset, c.yNodes, &l->yNodes) &&
           Place<SinkNode>(&offset, c.sinkNodes, &l->sinkNodes) &&
           Place<Trapezoid*>(&offset, c.portalTrapezoids, &l->portalTrapezoids) &&
           Place<Portal>(&offset, c.portals, &l->portals) && (l->total = offset, true);
}

void LogPlaneRefused(const char* what, uint32_t plane, uint32_t count) {
    LogMsg(LOG_PERF, "%s: plane %u is not a plane of the path data (%u planes); ignored", what,
           plane, count);
}

}  // namespace

// --- Building the data ---

StaticData::StaticData() {
    // Every chain head needs the end mark from the start, since 0 is the index of a real entry.
    propSlots.SetCount(PROP_SLOTS_START);
    for (uint32_t& head : propSlots)
        head = PROP_PLANE_END;
}

StaticData::~StaticData() {
    for (PathMap& plane : map)
        PathMapFree(&plane);
}

PathState::~PathState() {
    // The nodes below are freed whatever their use, so a search must have let go of them first.
    ASSERT_TEXT(openSet.IsEmpty() && nodesInUse.Count() == 0, "no search in progress");
    for (PathNode* node : nodePool)
        delete node;
}

// Gives a plane one block for all its arrays, which PathMapFree releases as a whole. Returns false
// with the plane untouched when the sizes overflow. The plane's earlier block is not freed here,
// so the caller must have released it.
bool PathMapAllocate(PathMap* plane, const PathMapCounts& counts, bool cleared) {
    BlockLayout l{};
    if (!Layout(counts, &l))
        return false;
    // A plane whose counts are all 0 still asks for one byte, so it gets a block like the others.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(l.total ? l.total : 1, 0));
    // Without cleared only the portals are zeroed, and the caller must fill the other arrays
    // before anything reads them.
    if (cleared)
        std::memset(block, 0, l.total);
    else
        std::memset(block + l.portals, 0, l.total - l.portals);
    plane->block = block;
    plane->startCount = counts.starts;
    plane->starts = reinterpret_cast<Coord2f*>(block + l.starts);
    plane->trapezoidCount = counts.trapezoids;
    plane->trapezoids = reinterpret_cast<Trapezoid*>(block + l.trapezoids);
    plane->xNodeCount = counts.xNodes;
    plane->xNodes = reinterpret_cast<XNode*>(block + l.xNodes);
    plane->yNodeCount = counts.yNodes;
    plane->yNodes = reinterpret_cast<YNode*>(block + l.yNodes);
    plane->sinkNodeCount = counts.sinkNodes;
    plane->sinkNodes = reinterpret_cast<SinkNode*>(block + l.sinkNodes);
    plane->portalTrapezoidCount = counts.portalTrapezoids;
    plane->portalTrapezoids = reinterpret_cast<Trapezoid**>(block + l.portalTrapezoids);
    plane->portalCount = counts.portals;
    plane->portals = reinterpret_cast<Portal*>(block + l.portals);
    // Zeroed memory is not taken to mean a missing portal, so both links are set explicitly. An
    // uncleared plane skips this, and its caller has to set them.
    for (uint32_t i = 0; cleared && i < counts.trapezoids; ++i)
        plane->trapezoids[i].portalLeft = plane->trapezoids[i].portalRight = NO_PORTAL;
    return true;
}

// Only the block pointer is reset. The array pointers and counts keep their old values, so the
// plane must not be read again until it is allocated anew.
void PathMapFree(PathMap* plane) {
    MemFree(plane->block);
    plane->block = nullptr;
}

// Files a plane under its prop and layer in a chained hash. The key for prop 2, layer 3 is 131075;
// a layer of 65536 or more would run into the next prop's keys. New entries go to the front, so
// when a pair is added twice PathGetPlane finds the later plane.
void PathAddPropPlane(StaticData* data, uint32_t propIndex, uint32_t propLayer, uint32_t plane) {
    PropPlane entry{propIndex * 65536u + propLayer, plane, PROP_PLANE_END};
    // Twice as many slots as entries at most before the chains lengthen.
    if (data->propPlanes.Count() + 1 > data->propSlots.Count() * 2) {
        const unsigned slots = data->propSlots.Count() * 2;
        data->propSlots.SetCount(slots);
        for (uint32_t& head : data->propSlots)
            head = PROP_PLANE_END;
        // Entries keep their indexes and only the links are rebuilt. Going through them in
        // ascending order puts later entries in front again, so the winner among equal keys does
        // not change.
        for (uint32_t i = 0; i < data->propPlanes.Count(); ++i) {
            PropPlane& p = data->propPlanes[i];
            uint32_t& head = data->propSlots[p.key & (slots - 1)];
            p.next = head;
            head = i;
        }
    }
    // Picked after the growth above, because the mask depends on the current slot count.
    uint32_t& head = data->propSlots[entry.key & (data->propSlots.Count() - 1)];
    entry.next = head;
    // The reference points into propSlots, which adding to propPlanes does not move.
    head = data->propPlanes.Add(entry);
}

// Checks the trapezoid ids and sizes the tables that queries index by id or plane. It must succeed
// before the path is queried; on false some tables may be only partly set up.
bool PathPrepareQueries(PathState* path) {
    StaticData& data = *path->staticData;
    // Summed in 64 bits so that 32-bit counts cannot wrap round to the announced number.
    uint64_t total = 0;
    for (const PathMap& plane : data.map)
        total += plane.trapezoidCount;
    if (total != data.trapezoidCount) {
        LogMsg(LOG_ERROR, "Path: %llu trapezoids in the planes, %u announced",
               (unsigned long long)total, data.trapezoidCount);
        return false;
    }
    data.trapezoidById.SetCount(data.trapezoidCount);
    // The duplicate test below takes a slot that is not null as taken, so all slots must be empty
    // first.
    for (Trapezoid*& slot : data.trapezoidById)
        slot = nullptr;
    for (PathMap& plane : data.map) {
        for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
            Trapezoid* t = &plane.trapezoids[i];
            // Since the totals agree, refusing repeats and ids past the count also proves that
            // every slot gets filled. With a count of 3, ids 0, 2, 2 fail at the second 2, where 1
            // would have stayed empty.
            if (t->id >= data.trapezoidCount || data.trapezoidById[t->id]) {
                LogMsg(LOG_ERROR, "Path: trapezoid id %u repeated or past the count %u", t->id,
                       data.trapezoidCount);
                return false;
            }
            data.trapezoidById[t->id] = t;
        }
    }
    // One word per plane, all bits off, so no plane starts disabled. PathDisablePlane and
    // PathEnablePlane check their plane against this count.
    path->mapFlags.SetCount(data.map.Count());
    for (uint32_t& flags : path->mapFlags)
        flags = 0;
    path->nodeByTrapezoid.SetCount(data.trapezoidCount);
    for (PathNode*& node : path->nodeByTrapezoid)
        node = nullptr;
    path->nodeCache.Reserve(NODE_CACHE_IDS);
    return true;
}

// --- Points at the seam ---

PathPoint PathPointFromMap(const PathState* path, const MapPoint& point) {
    const TArray<Trapezoid*>& table = path->staticData->trapezoidById;
    const Trapezoid* trapezoid = nullptr;
    // The word is the trapezoid's id plus one, so that 0 can mean none: word 5 reads table[4]. A
    // word past the table leaves the trapezoid null and keeps the coordinates.
    if (point.pathWord && point.pathWord - 1 < table.Count())
        trapezoid = table[point.pathWord - 1];
    return PathPoint{point.x, point.y, point.plane, trapezoid};
}

// The reverse of PathPointFromMap: id 4 goes out as word 5. Ids belong to one path's data, so the
// word means nothing to another path.
MapPoint PathPointToMap(const PathPoint& point) {
    return MapPoint{point.x, point.y, point.plane, point.trapezoid ? point.trapezoid->id + 1 : 0};
}

// --- The API ---

void PathSetTestProcs(const PathTestProcs* procs) {
    // The record is not copied, so it must stay alive until it is replaced; null brings back the
    // real code.
    s_procs = procs;
}

PathState* PathCreate(const uint32_t key[4], uint32_t startCount, const Coord2f* starts) {
    ASSERT_TEXT(!startCount || starts, "!startCount || startPoints");
    PathState* path = NewPath(key, startCount, starts);
    // Called outside the assertion so that the tables are set up even where assertions are not
    // evaluated.
    const bool prepared = PathPrepareQueries(path);
    ASSERT_TEXT(prepared, "an empty path prepares");
    return path;
}

void PathDestroy(PathState* path) {
    ASSERT_TEXT(path, "path");
    if (path->debugModel)
        HandleClose(HandleFrom(path->debugModel));
    // Deleting the static data also frees the plane blocks. It has to be done here because the
    // path's destructor frees only its search nodes.
    delete path->staticData;
    delete path;
}

bool PathIsValid(const PathState* path) {
    return !path->staticData->mismatch;
}

bool PathIsEmpty(const PathState* path) {
    ASSERT_TEXT(path, "path");
    return path->staticData->trapezoidCount == 0;
}

bool PathDir(PathState* path, const MapPoint& start, const Coord2f& direction, float distance,
             bool singleSegment, uint32_t maxCount, uint32_t* count, MapPoint* points) {
    ASSERT_TEXT(count, "pathCount");
    ASSERT_TEXT(points, "pathArray");
    if (s_procs && s_procs->walk)
        return s_procs->walk(s_procs->user, start, direction, distance, singleSegment, maxCount,
                             count, points);
    *count = 0;
    // No room for points counts as success with a count of 0, and the walk is not run.
    if (!maxCount)
        return true;
    TArray<PathPoint> out;
    out.SetCount(maxCount);
    const bool ok = PathDirPoints(path, PathPointFromMap(path, start), direction, distance,
                                  singleSegment, maxCount, count, out.Ptr());
    // Points are copied even when the walk returned false, so the caller may use the *count points
    // that were reached.
    for (uint32_t i = 0; i < *count; ++i)
        points[i] = PathPointToMap(out[i]);
    return ok;
}

// Searches for a route between two map points and converts it for the caller. Success is judged by
// the number of points alone: true means at least one was written.
bool PathFind(PathState* path, const MapPoint& from, const MapPoint& to, float maxCost,
              uint32_t maxCount, uint32_t* count, MapPoint* points) {
    ASSERT_TEXT(count, "pathCount");
    ASSERT_TEXT(points, "pathArray");
    ASSERT_TEXT(maxCount, "maxCount");
    if (s_procs && s_procs->search)
        return s_procs->search(s_procs->user, from, to, maxCost, maxCount, count, points);
    *count = 0;
    // The buffer belongs to the path and only grows, which saves an allocation on each search. A
    // second search on the same path overwrites it, so the points are copied out before returning.
    TArray<PathPoint>& out = path->pointScratch;
    if (out.Count() < maxCount)
        out.SetCount(maxCount);
    PathPoint goal = PathPointFromMap(path, to);
    // The goal goes in with coordinates and plane only, even when the caller's point names a
    // trapezoid.
    goal.trapezoid = nullptr;
    PathFindPoints(path, PathPointFromMap(path, from), goal, maxCost, maxCount, count, out.Ptr());
    for (uint32_t i = 0; i < *count; ++i)
        points[i] = PathPointToMap(out[i]);
    return *count > 0;
}

float PathFindObstacle(PathState* path, const MapRectF& mapRect, const Coord2f& start,
                       const Coord2f& direction, float radius, const MapRectF& clip,
                       Coord2f* centre, float* obstacleRadius) {
    ASSERT_TEXT(centre, "obstacleCenter");
    ASSERT_TEXT(obstacleRadius, "obstacleRadius");
    // The test procedure does not receive mapRect; the other inputs are passed on unchanged.
    if (s_procs && s_procs->obstacle)
        return s_procs->obstacle(s_procs->user, start, direction, radius, clip, centre,
                                 obstacleRadius);
    return PathObstacleRay(path->staticData->grid, mapRect, start, direction, radius, clip, centre,
                           obstacleRadius);
}

bool PathGetTileMap(PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap) {
    ASSERT_TEXT(tileDims, "tileDims");
    ASSERT_TEXT(tileMap, "tileMap");
    *tileDims = Coord2u{0, 0};
    // Both outputs are emptied before the first test, so a false result leaves a map of 0 by 0
    // tiles.
    tileMap->SetCount(0);
    MapRectF rect{};
    if (!MapGetRect(&rect))
        return false;
    // Sides are rounded to the nearest whole tile: 3072 units give 32 tiles, and 100 units give 1.
    // The test that follows is written as a negation so that a side that is not a number is
    // refused as well.
    const float w = std::nearbyint((rect.x1 - rect.x0) / TILE_SIZE);
    const float h = std::nearbyint((rect.y1 - rect.y0) / TILE_SIZE);
    // A map is at most 127 chunks a side; anything past that is no map.
    if (!(w >= 0.0f && h >= 0.0f && w * h <= float(1u << 24)))
        return false;
    *tileDims = Coord2u{uint32_t(w), uint32_t(h)};
    // The limit of 2^24 tiles checked above keeps this product well inside 32 bits.
    tileMap->SetCount(tileDims->x * tileDims->y);
    // Each tile is one byte, so the element count is also the byte count. Tiles that
    // PathFillTileMap does not write keep the value 1.
    std::memset(tileMap->Ptr(), 1, tileMap->Count());
    PathFillTileMap(path, Coord2f{rect.x0, rect.y1}, *tileDims, tileMap->Ptr());
    return true;
}

// Finds the prop and layer of a plane by direct index, the opposite direction to PathGetPlane. For
// a plane past the data both outputs are set to NO_PROP, so they are defined even on false.
bool PathGetProp(PathState* path, uint32_t plane, uint32_t* propIndex, uint32_t* propLayer) {
    ASSERT_TEXT(propIndex && propLayer, "propIndex && propLayer");
    if (s_procs && s_procs->plane)
        return s_procs->plane(s_procs->user, plane, propIndex, propLayer);
    const StaticData& data = *path->staticData;
    if (plane >= data.map.Count()) {
        const uint32_t* g = data.mapGuid;
        LogMsg(LOG_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(plane), g[0], g[1],
               g[2], g[3]);
        // The map number comes through the installed map world record and is 0 when there is no
        // map.
        LogMsg(LOG_PERF, "PathGetProp: mission=%d map=%d", int(MapGetId()), int(plane));
        *propIndex = *propLayer = NO_PROP;
        return false;
    }
    *propIndex = data.map[plane].propIndex;
    *propLayer = data.map[plane].propLayer;
    return true;
}

// Looks up the plane filed for a prop and layer. The result is 0 when there is no entry, so that
// answer alone does not prove that the pair was added.
uint32_t PathGetPlane(PathState* path, uint32_t propIndex, uint32_t propLayer) {
    if (s_procs && s_procs->blocker)
        return s_procs->blocker(s_procs->user, propIndex, propLayer);
    const StaticData& data = *path->staticData;
    // Must be built exactly as in PathAddPropPlane, or no entry will match.
    const uint32_t key = propIndex * 65536u + propLayer;
    uint32_t at = data.propSlots[key & (data.propSlots.Count() - 1)];
    // Each entry is visited at most once, whatever the chain holds.
    for (uint32_t steps = 0; at < data.propPlanes.Count() && steps < data.propPlanes.Count();
         ++steps) {
        const PropPlane& entry = data.propPlanes[at];
        // The whole key is compared because a chain mixes keys: with 8 slots, keys 3 and 11 both
        // land in slot 3.
        if (entry.key == key)
            return entry.plane;
        at = entry.next;
    }
    return 0;
}

void PathDisablePlane(PathState* path, uint32_t plane) {
    if (plane >= path->mapFlags.Count()) {
        LogPlaneRefused("PathDisablePlane", plane, path->mapFlags.Count());
        return;
    }
    // Sets a single bit and leaves the plane's other flags alone. Calls are not counted, so one
    // PathEnablePlane undoes any number of these.
    path->mapFlags[plane] |= PLANE_DISABLED;
}

void PathEnablePlane(PathState* path, uint32_t plane) {
    if (plane >= path->mapFlags.Count()) {
        LogPlaneRefused("PathEnablePlane", plane, path->mapFlags.Count());
        return;
    }
    path->mapFlags[plane] &= ~PLANE_DISABLED;
}

bool PathIsPointClear(PathState* path, const MapParams& params, const MapPoint& point) {
    PathPoint located{};
    // Locating may give back different coordinates, so they are compared exactly: a point that had
    // to be moved is not clear.
    if (!PathLocatePoint(path, PathPointFromMap(path, point), &located) || located.x != point.x ||
        located.y != point.y)
        return false;
    const MapRectF rect{params.x0, params.y0, params.x1, params.y1};
    // The obstacle test receives only x and y, so the point's plane plays no part in it.
    return !PathObstacleCovers(path->staticData->grid, rect, Coord2f{point.x, point.y});
}

// Looser than PathIsPointClear: it accepts a point whose located position differs from the one
// asked for, and it does not consider obstacles.
bool PathIsPointOnMap(PathState* path, const MapPoint& point) {
    PathPoint located{};
    return PathLocatePoint(path, PathPointFromMap(path, point), &located) != nullptr;
}
