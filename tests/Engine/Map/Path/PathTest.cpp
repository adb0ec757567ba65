// The least path, sight and path-engine data: open-plane answers, and the
// test seam that scripts them.
#include "Engine/Map/Path/Path.h"

#include "Engine/Map/PathExt/Pe.h"
#include "Engine/Map/Sight/Sight.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t KEY[4] = {1, 2, 3, 4};
const MapParams PATH_MAP_PARAMS = {-3072, -3072, 3072, 3072, 0x03000020, {1, 2, 3, 4}};

}  // namespace

TEST(Path, OpenPlaneAnswers) {
    PathData* path = PathImport(KEY, 0, nullptr, nullptr);
    MapPoint points[4];
    uint32_t count = 99;
    ASSERT_TRUE(PathWalk(path, {10, 20, 0, 0}, {0, 1}, 100, 0, 4, &count, points));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 10.0f);
    EXPECT_EQ(points[0].y, 120.0f);
    EXPECT_FALSE(PathWalk(path, {10, 20, 0, 0}, {0, 1}, 100, 0, 0, &count, points));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(PathFindPoints(path, {0, 0, 0, 0}, {5, 6, 0, 0}, 1000, 4, &count, points));
    EXPECT_EQ(points[0].y, 6.0f);
    Coord2f centre;
    float radius;
    EXPECT_FALSE(PathFindObstacle(path, PATH_MAP_PARAMS, {0, 0}, 50, &centre, &radius));
    uint32_t prop = 7, layer = 7;
    EXPECT_FALSE(PathGetProp(path, 3, &prop, &layer));
    EXPECT_EQ(PathFindPropBlocker(path, 1, 1), 0u);
    EXPECT_TRUE(PathIsPointWalkable(path, PATH_MAP_PARAMS, {1e9f, 0, 0, 0}));
    EXPECT_TRUE(PathIsPointOnMap(path, {0, 0, 0, 0}));
    Coord2u dims;
    uint8_t* mask = reinterpret_cast<uint8_t*>(&dims);
    EXPECT_FALSE(PathGetTileMask(path, &dims, &mask));
    EXPECT_EQ(mask, nullptr);
    PathDestroy(path);

    SightData* sight = SightCreate(KEY, PATH_MAP_PARAMS);
    float hit = 0;
    EXPECT_FALSE(SightTest(sight, {0, 0, 0}, {100, 0, 0}, 0, &hit, 0));
    EXPECT_EQ(hit, 1.0f);
    SightDestroy(sight);

    PeData* pe = PeImport(3, reinterpret_cast<const uint8_t*>("abc"));
    EXPECT_FALSE(PeIsActive(pe));
    float altitude = 5;
    EXPECT_FALSE(PeQueryAltitude(pe, {0, 0, 0, 0}, &altitude));
    ASSERT_TRUE(PeWalk(pe, {0, 0, 0, 0}, 1, 0, 30, 4, &count, points));
    EXPECT_EQ(points[0].x, 30.0f);
    PeDestroy(pe);
}

TEST(Path, TestProcsScriptTheAnswers) {
    PathTestProcs procs = {};
    int calls = 0;
    procs.user = &calls;
    procs.walk = [](void* user, const MapPoint& start, const Coord2f&, float, uint32_t, uint32_t,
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
    procs.blocker = [](void*, uint32_t prop, uint32_t layer) { return prop << 16 | layer; };
    PathSetTestProcs(&procs);
    PathData* path = PathCreate(KEY, 0, nullptr);
    MapPoint points[2];
    uint32_t count = 0;
    EXPECT_TRUE(PathWalk(path, {3, 4, 0, 0}, {1, 0}, 10, 0, 2, &count, points));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(points[1].plane, 2u);
    uint32_t prop = 0, layer = 0;
    EXPECT_TRUE(PathGetProp(path, 4, &prop, &layer));
    EXPECT_EQ(prop, 40u);
    EXPECT_EQ(PathFindPropBlocker(path, 1, 3), 0x10003u);
    // Unscripted queries keep the open-plane answer.
    EXPECT_TRUE(PathFindPoints(path, {0, 0, 0, 0}, {9, 9, 0, 0}, 10, 2, &count, points));
    EXPECT_EQ(count, 1u);
    PathSetTestProcs(nullptr);
    EXPECT_TRUE(PathWalk(path, {3, 4, 0, 0}, {1, 0}, 10, 0, 2, &count, points));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(calls, 1);
    PathDestroy(path);
}
