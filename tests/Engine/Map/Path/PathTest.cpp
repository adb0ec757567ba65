// The path object and its API: an empty path, prop planes, plane switches,
// the plane's prop with its bad-plane lines, point tests, the tile map, the
// points at the seam with the map, and the test seam.
#include "Engine/Map/Path/Path.h"

#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t KEY[4] = {1, 2, 3, 4};
const MapParams PATH_MAP_PARAMS = {-3072, -3072, 3072, 3072, 0x03000020, {1, 2, 3, 4}};

// Two rooms side by side on the terrain, and a bridge plane (prop 7,
// layer 2) joined to the right side of the right room.
PathMapBuilder TwoRoomsAndABridge() {
    PathMapBuilder b;
    // Plane 0, the terrain, is there without AddPlane. The numbers after the plane are x0, y0, x1,
    // y1, so the two rooms meet along x = 100.
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 100, 0, 200, 100);
    // The first plane added gets index 1, which the tests below use as a literal.
    const uint32_t bridge = b.AddPlane(7, 2);
    b.AddRect(bridge, 200, 0, 300, 100);
    // The numbers in braces are trapezoid indices within their plane: 1 is the right room, 0 the
    // bridge's only trapezoid. The two share the edge x = 200.
    b.AddPortal(0, {1}, bridge, {0});
    return b;
}

struct PathDeleter {
    void operator()(IPath::PathState* path) const {
        PathDestroy(path);
    }
};
using PathPtr = std::unique_ptr<IPath::PathState, PathDeleter>;

}  // namespace

TEST(Path, AnEmptyPathFindsNothing) {
    // The temporary array lives until the end of this declaration, long enough for PathCreate to
    // read the start point from it.
    PathPtr path(PathCreate(KEY, 1, std::array<Coord2f, 1>{Coord2f{0, 0}}.data()));
    EXPECT_TRUE(PathIsValid(path.get()));
    MapPoint points[4];
    // A value no call here would give, so the zero below must have been written by the call.
    uint32_t count = 99;
    EXPECT_TRUE(::PathDir(path.get(), {10, 20, 0, 0}, {0, 1}, 100, false, 4, &count, points));
    EXPECT_EQ(count, 0u);
    count = 99;
    // With nothing to walk on, a search fails where the walk above succeeds with no points; both
    // set the count to 0.
    EXPECT_FALSE(PathFind(path.get(), {0, 0, 0, 0}, {5, 6, 0, 0}, 1000, 4, &count, points));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(PathIsPointOnMap(path.get(), {0, 0, 0, 0}));
    EXPECT_FALSE(PathIsPointClear(path.get(), PATH_MAP_PARAMS, {0, 0, 0, 0}));
    EXPECT_EQ(PathGetPlane(path.get(), 1, 1), 0u);
    EXPECT_EQ(path->staticData->startPoints.Count(), 1u);
}

TEST(Path, PropPlanesAndTheirSwitches) {
    PathMapBuilder b = TwoRoomsAndABridge();
    // Enough prop planes that the hash grows past its first 8 slots.
    for (uint32_t i = 0; i < 40; ++i)
        b.AddRect(b.AddPlane(100 + i, i % 3), 1000, 1000 + 10 * i, 1010, 1005 + 10 * i);
    PathPtr path(b.Build());
    EXPECT_EQ(PathGetPlane(path.get(), 7, 2), 1u);
    EXPECT_EQ(PathGetPlane(path.get(), 7, 1), 0u) << "no walkable layer: the terrain";
    // The bridge took plane 1, so these planes start at 2: i = 5 is prop 105 on layer 2 and plane
    // 7.
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(PathGetPlane(path.get(), 100 + i, i % 3), 2 + i);
    EXPECT_GT(path->staticData->propSlots.Count(), 8u);

    uint32_t prop = 0, layer = 0;
    // The terrain belongs to no prop, yet the call succeeds. A plane past the count gives the same
    // two outputs, so only the return value tells them apart.
    EXPECT_TRUE(PathGetProp(path.get(), 0, &prop, &layer));
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    EXPECT_TRUE(PathGetProp(path.get(), 1, &prop, &layer));
    EXPECT_EQ(prop, 7u);
    EXPECT_EQ(layer, 2u);

    CLogCapture log;
    PathDisablePlane(path.get(), 1);
    EXPECT_EQ(path->mapFlags[1], IPath::PLANE_DISABLED);
    PathEnablePlane(path.get(), 1);
    EXPECT_EQ(path->mapFlags[1], 0u);
    // Draining also empties the capture, so the two lines counted below come from the two bad
    // calls alone.
    EXPECT_TRUE(log.DrainText().empty());
    PathDisablePlane(path.get(), 9999);
    // The largest index catches a bound check that adds one first: plane + 1 would wrap to 0 and
    // pass.
    PathEnablePlane(path.get(), 0xFFFFFFFF);
    EXPECT_EQ(log.DrainText().size(), 2u) << "a plane past the count is logged and ignored";
}

// A plane past the count: two lines, 0xFFFFFFFF for both outputs, and
// nothing read outside the plane table.
TEST(Path, PropOfAPlanePastTheCount) {
    PathPtr path(TwoRoomsAndABridge().Build(KEY));
    CLogCapture log;
    uint32_t prop = 5, layer = 5;
    // The map has planes 0 and 1, so 2 is the first index past the count.
    EXPECT_FALSE(PathGetProp(path.get(), 2, &prop, &layer));
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    const auto lines = log.Drain();
    // Fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_PERF));
    EXPECT_EQ(lines[0].second, u"PathGetProp: Map=2 (guid=00000001-00000002-00000003-00000004)");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(lines[1].second.rfind(u"PathGetProp: mission=", 0), 0u);
    EXPECT_NE(lines[1].second.find(u" map=2"), std::u16string::npos);
}

TEST(Path, PointTests) {
    PathPtr path(TwoRoomsAndABridge().Build());
    // The left room starts at x = 0, so the points at -49 and -51 lie on either side of a band
    // about 50 units wide. The first of them is the only row where the two answers differ.
    struct Case {
        MapPoint point;
        bool onMap, clear;
    } cases[] = {
        {{50, 50, 0, 0}, true, true},
        {{250, 50, 1, 0}, true, true},
        {{250, 50, 0, 0}, false, false},  // not on plane 0
        {{-49, 50, 0, 0}, true, false},   // moved onto the area: on the map, not clear
        {{-51, 50, 0, 0}, false, false},  // beyond the band
        {{50, 50, 2, 0}, false, false},   // no such plane
        {{50, 50, 0xFFFFFFFF, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.point.x << "," << c.point.y << " plane " << c.point.plane);
        EXPECT_EQ(PathIsPointOnMap(path.get(), c.point), c.onMap);
        EXPECT_EQ(PathIsPointClear(path.get(), PATH_MAP_PARAMS, c.point), c.clear);
    }
}

TEST(Path, PointsCarryTheirTrapezoidAcrossTheSeam) {
    PathPtr path(TwoRoomsAndABridge().Build());
    const IPath::Trapezoid* bridge = &path->staticData->map[1].trapezoids[0];
    // (1, 2) lies outside the bridge, which spans x = 200 to 300, so the trapezoid has to travel
    // in the point's word and can't be found from the position.
    const MapPoint out = PathPointToMap(IPath::PathPoint{1, 2, 1, bridge});
    // The offset of one keeps 0 free to mean no trapezoid, even for a trapezoid whose id is 0.
    EXPECT_EQ(out.pathWord, bridge->id + 1);
    EXPECT_EQ(PathPointFromMap(path.get(), out).trapezoid, bridge);
    // No trapezoid, the first word past the three trapezoids, and the largest word: each must give
    // null and not an address outside the table.
    for (uint32_t word : {0u, 4u, 0xFFFFFFFFu}) {
        const IPath::PathPoint back = PathPointFromMap(path.get(), MapPoint{1, 2, 1, word});
        EXPECT_EQ(back.trapezoid, nullptr) << word;
    }
    EXPECT_EQ(PathPointToMap(IPath::PathPoint{1, 2, 0, nullptr}).pathWord, 0u);
}

TEST(Path, TileMapOfTheCurrentMapRectangle) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 960, 480);  // the whole map
    PathPtr path(b.Build());
    Coord2u dims{7, 7};
    TArray<uint8_t> tiles;
    EXPECT_FALSE(PathGetTileMap(path.get(), &dims, &tiles)) << "no current map";
    EXPECT_EQ(tiles.Count(), 0u);

    CMapOpenArea area(MapRectF{0, 0, 960, 480});
    MapSetCurrent(&area);
    ASSERT_TRUE(PathGetTileMap(path.get(), &dims, &tiles));
    // A tile is 96 units a side: 960 / 96 = 10 across and 480 / 96 = 5 down.
    EXPECT_EQ(dims.x, 10u);
    EXPECT_EQ(dims.y, 5u);
    ASSERT_EQ(tiles.Count(), 50u);
    // 0 marks a tile the path covers, 1 one it doesn't.
    EXPECT_EQ(std::count(tiles.begin(), tiles.end(), 0), 50);

    // A rectangle over the top-left 2 x 2 tiles (a run takes the tile its
    // right end touches as well); one without height, one damaged and one
    // far off the map paint nothing.
    PathMapBuilder c;
    // 192 units each way is 2 x 2 tiles, but the right end at x = 192 touches tile 2, so each row
    // gets three zeros. Row 0 is the top of the map, y = 480.
    c.AddRect(0, 0, 288, 192, 480);
    c.Add(0, {500, 500, 100, 400, 600, 100});  // no height
    c.AddRect(0, 0, 0, 10, 10);
    // It spans the map's whole width but lies far below it, with coordinates too large for a
    // 32-bit integer unless they are clamped first.
    c.AddRect(0, -1e30f, -1e30f, 1e30f, -1e29f);
    PathPtr other(c.Build());
    // Index 2 is the small rectangle, the third one added to plane 0.
    other->staticData->map[0].trapezoids[2].xTopLeft = NAN;
    // The array still holds the 50 zeros of the first map, so the ones expected below also show
    // that it is filled afresh.
    ASSERT_TRUE(PathGetTileMap(other.get(), &dims, &tiles));
    std::string rows;
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x)
            rows += char('0' + tiles[y * dims.x + x]);
        rows += '\n';
    }
    EXPECT_EQ(rows, "0001111111\n0001111111\n1111111111\n1111111111\n1111111111\n");
    // The current map outlives this test but area doesn't, so it is unset before area goes.
    MapSetCurrent(nullptr);
}

TEST(Path, TestProcsScriptTheAnswers) {
    PathTestProcs procs = {};
    int calls = 0;
    // A lambda without captures is needed to convert to a plain function pointer, so the counter
    // reaches it through user.
    procs.user = &calls;
    procs.walk = [](void* user, const MapPoint& start, const Coord2f&, float, bool, uint32_t,
                    uint32_t* count, MapPoint* points) {
        ++*static_cast<int*>(user);
        points[0] = start;
        points[1] = {start.x + 1, start.y, 2, 0};
        *count = 2;
        return true;
    };
    procs.plane = [](void*, uint32_t plane, uint32_t* prop, uint32_t* layer) {
        *prop = plane * 10;
        *layer = 2;
        return true;
    };
    // The shift binds tighter than the or: prop 1 on layer 3 gives 0x10003.
    procs.blocker = [](void*, uint32_t prop, uint32_t layer) { return prop << 16 | layer; };
    PathSetTestProcs(&procs);
    PathPtr path(PathCreate(KEY, 0, nullptr));
    MapPoint points[2];
    uint32_t count = 0;
    EXPECT_TRUE(::PathDir(path.get(), {3, 4, 0, 0}, {1, 0}, 10, false, 2, &count, points));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(points[1].plane, 2u);
    uint32_t prop = 0, layer = 0;
    // The empty path has no plane 4; the scripted answer comes back without a check against the
    // path's own planes.
    EXPECT_TRUE(PathGetProp(path.get(), 4, &prop, &layer));
    EXPECT_EQ(prop, 40u);
    EXPECT_EQ(PathGetPlane(path.get(), 1, 3), 0x10003u);
    // The procs are set for every path, not for one, and point at this test's locals, so they must
    // be removed before it ends.
    PathSetTestProcs(nullptr);
    EXPECT_TRUE(::PathDir(path.get(), {3, 4, 0, 0}, {1, 0}, 10, false, 2, &count, points));
    EXPECT_EQ(count, 0u) << "the path's own answer: an empty path";
    // Still 1: the second walk, with the same arguments, never reached the script.
    EXPECT_EQ(calls, 1);
}
