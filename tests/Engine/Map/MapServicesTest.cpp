/*
 * Checks obstacle timing, walkability, distances and traces on an open plane with two round
 * obstacles, first on the map object itself and then through the free functions that ask the
 * current map. The fixture's map is a member built anew for each test. Tests that install a map as
 * current set null again before it goes out of scope, since the current map outlives a single
 * call. Expected times are worked out by hand from gap and speed.
 */
#include "Engine/Map/MapServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// Far wider than the map, so the query box excludes no obstacle where it is passed.
const MapRectF BOX{-1e6f, -1e6f, 1e6f, 1e6f};

class MapOpenArea : public ::testing::Test {
protected:
    void SetUp() override {
        m_map.AddObstacle(500.0f, 0.0f, 50.0f);
        m_map.AddObstacle(0.0f, 800.0f, 100.0f);
    }
    CMapOpenArea m_map{MapRectF{-1000.0f, -1000.0f, 1000.0f, 1000.0f}};
};

TEST_F(MapOpenArea, ObstacleTimesAreAnalytic) {
    MapVec2 centre;
    float radius;
    struct Case {
        MapPoint start;
        MapVec2 velocity;
        float radius;
        float seconds;
        float centreX;
    } cases[] = {
        {{0, 0, 0, 0}, {100, 0}, 10, 4.4f, 500},  // (500 - 50 - 10) / 100
        {{0, 0, 0, 0}, {0, 50}, 0, 14.0f, 0},     // (800 - 100) / 50
        {{0, 0, 0, 0}, {-100, 0}, 10, INF, 0},    // moving away
        {{0, 0, 0, 0}, {0, 0}, 10, INF, 0},       // standing
        {{460, 0, 0, 0}, {1, 0}, 10, 0, 500},     // touching and pressing on
        {{460, 0, 0, 0}, {-1, 0}, 10, INF, 0},    // touching and leaving
        {{0, 100, 0, 0}, {100, 0}, 10, INF, 0},   // passes beside
        {{0, 0, 0, 0}, {100, 0}, 10, INF, 0},     // (same, but outside the box below)
    };
    // A hit comes when the gap between the centres has shrunk to the sum of both radii, and an
    // overlapping start counts as 0 only when moving inward: at x = 460 the gap is 40, less than
    // 50 + 10.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The last case repeats the first with a box that ends at x = 100, short of the obstacle's
        // near edge at 450.
        MapRectF box = i + 1 == std::size(cases) ? MapRectF{-100, -100, 100, 100} : BOX;
        float t = m_map.QueryObstacleTime(c.start, c.velocity, c.radius, box, &centre, &radius);
        // Infinity gets its own check because the difference of two infinities is NaN; the centre
        // is compared only after a hit.
        if (std::isinf(c.seconds)) {
            EXPECT_TRUE(std::isinf(t)) << i;
        } else {
            EXPECT_NEAR(t, c.seconds, 1e-5f) << i;
            EXPECT_EQ(centre.x, c.centreX) << i;
        }
    }
    EXPECT_TRUE(std::isinf(
        m_map.QueryObstacleTime(MapPoint{NAN, 0, 0, 0}, {1, 0}, 1, BOX, &centre, &radius)));
}

TEST_F(MapOpenArea, WalkableDistancesAndTraces) {
    EXPECT_TRUE(m_map.IsWalkable(MapPoint{0, 0, 0, 0}));
    EXPECT_FALSE(m_map.IsWalkable(MapPoint{500, 10, 0, 0}));  // inside an obstacle
    EXPECT_FALSE(m_map.IsWalkable(MapPoint{2000, 0, 0, 0}));  // outside the rectangle
    EXPECT_FALSE(m_map.IsWalkable(MapPoint{0, 0, 1, 0}));     // no such plane
    EXPECT_FALSE(m_map.IsWalkable(MapPoint{INF, INF, 0, 0}));
    EXPECT_EQ(m_map.PathDistance(MapPoint{0, 0, 0, 0}, MapPoint{30, 40, 0, 0}, 100, false), 50.0f);
    // The real distance of 500 exceeds the limit of 100, and the answer is 101, one past the
    // limit.
    EXPECT_EQ(m_map.PathDistance(MapPoint{0, 0, 0, 0}, MapPoint{300, 400, 0, 0}, 100, true),
              101.0f);
    MapPoint points[4];
    // Without velocity the trace is the start point alone, its path word kept; with velocity a
    // second point follows at 1 + 10 = 11.
    EXPECT_EQ(m_map.TraceMove(MapPoint{1, 2, 0, 9}, MapVec2{0, 0}, 0, 4, points), 1u);
    EXPECT_EQ(points[0].pathWord, 9u);
    EXPECT_EQ(m_map.TraceMove(MapPoint{1, 2, 0, 0}, MapVec2{10, 0}, 0, 4, points), 2u);
    EXPECT_EQ(points[1].x, 11.0f);
    EXPECT_EQ(m_map.TracePath(MapPoint{5, 5, 0, 0}, MapPoint{5, 5, 0, 0}, 10, 4, points), 1u);
    EXPECT_FALSE(m_map.AddObstacle(0, 0, -1));
    EXPECT_FALSE(m_map.AddObstacle(NAN, 0, 1));
}

TEST_F(MapOpenArea, TheCurrentMapIsPerThreadAndNoMapIsAnOpenPlane) {
    MapRectF rect;
    EXPECT_FALSE(MapGetRect(&rect));
    EXPECT_TRUE(MapIsWalkable(MapPoint{500, 0, 0, 0}));
    MapSetCurrent(&m_map);
    ASSERT_TRUE(MapGetRect(&rect));
    EXPECT_EQ(rect.x1, 1000.0f);
    EXPECT_FALSE(MapIsWalkable(MapPoint{500, 0, 0, 0}));
    MapVec2 centre;
    float radius;
    EXPECT_NEAR(MapQueryObstacleTime(MapPoint{0, 0, 0, 0}, {100, 0}, 10, BOX, &centre, &radius),
                4.4f, 1e-5f);
    // The reported radius is the obstacle's own, without the mover's 10 added.
    EXPECT_EQ(radius, 50.0f);
    MapSetCurrent(nullptr);
    EXPECT_TRUE(std::isinf(
        MapQueryObstacleTime(MapPoint{0, 0, 0, 0}, {100, 0}, 10, BOX, &centre, &radius)));
}

// A mismatch of the current map's path data lasts until another map
// becomes current.
TEST_F(MapOpenArea, PathDataFollowTheCurrentMap) {
    MapSetCurrent(&m_map);
    EXPECT_TRUE(MapPathDataInSync());
    MapSetPathDataMismatch(3);
    EXPECT_FALSE(MapPathDataInSync());
    MapSetCurrent(&m_map);
    EXPECT_FALSE(MapPathDataInSync()) << "the same map keeps its data";
    CMapOpenArea other({0, 0, 10, 10});
    MapSetCurrent(&other);
    EXPECT_TRUE(MapPathDataInSync());
    // Clears the current map before the local one is destroyed.
    MapSetCurrent(nullptr);
}

}  // namespace
