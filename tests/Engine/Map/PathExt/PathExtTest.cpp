// The external path-engine seam: without an engine every map keeps its
// own path data; with the grid test engine a chunk loads as a mesh with
// the hexagon agent, positions reach the engine rounded to whole units at
// z 50,000, and the altitude, search and two-leg walk answer as the seam
// promises; a refused mesh fails the import with the engine's error.
#include "Engine/Map/PathExt/PathExt.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathExtGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct PexDestroy {
    void operator()(PathExt* e) const {
        PathExtDestroy(e);
    }
};
using PexPtr = std::unique_ptr<PathExt, PexDestroy>;

// Ground (-1000, -1000)-(1000, 1000) with a wall x = 100 and a wall y = 300.
PexPtr PexImport() {
    const std::vector<uint8_t> mesh = PathExtGrid::Mesh(
        {-1000, -1000, 1000, 1000}, {{100, -200, 100, 200}, {-500, 300, 500, 300}});
    return PexPtr(PathExtImport(uint32_t(mesh.size()), mesh.data()));
}

TEST(PathExt, WithoutAnEngineOrAMeshNothingIsUsed) {
    const uint8_t bytes[] = {1, 2, 3};
    PexPtr none(PathExtImport(3, bytes));
    ASSERT_TRUE(none);
    EXPECT_FALSE(PathExtHasMesh(none.get()));
    float altitude = 5;
    EXPECT_FALSE(PathExtAltitude(none.get(), {0, 0, 0, 0}, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    MapPoint points[4];
    uint32_t count = 9;
    PathExtWalk(none.get(), {0, 0, 0, 0}, {10, 0}, false, 4, &count, points);
    EXPECT_EQ(count, 0u);

    PathExtGrid grid;
    PexPtr empty(PathExtImport(0, nullptr));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(PathExtHasMesh(empty.get()));
    empty.reset();
    EXPECT_EQ(grid.releases, 1);
    // A root the engine does not make leaves the object without it.
    grid.failRoot = true;
    PexPtr noRoot(PathExtImport(3, bytes));
    ASSERT_TRUE(noRoot);
    EXPECT_FALSE(PathExtHasMesh(noRoot.get()));
}

TEST(PathExt, ImportLoadsAPreparedMeshOrFailsWithTheEnginesError) {
    PathExtGrid grid;
    {
        PexPtr ext = PexImport();
        ASSERT_TRUE(PathExtHasMesh(ext.get()));
        EXPECT_EQ(grid.format, "tok");
        EXPECT_EQ(grid.prepares, 11);  // collision and path finding, once each
        EXPECT_EQ(grid.shape,
                  (std::vector<int32_t>{0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
    }
    EXPECT_EQ(grid.releases, 1);
    CLogCapture log;
    const uint8_t bad[] = {1, 2, 3};
    EXPECT_FALSE(PathExtImport(3, bad));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"Path error (load): the mesh is not whole quads");
    EXPECT_EQ(grid.releases, 2);
}

TEST(PathExt, AltitudeAndSearchUseRoundedPositions) {
    PathExtGrid grid;
    PexPtr ext = PexImport();
    float altitude = 0;
    ASSERT_TRUE(PathExtAltitude(ext.get(), {-20.5f, 0.49f, 0, 0}, &altitude));
    EXPECT_EQ(grid.asked.back().x, -21);  // halves away from zero
    EXPECT_EQ(grid.asked.back().y, 0);
    EXPECT_EQ(altitude, -2.1f);
    EXPECT_FALSE(PathExtAltitude(ext.get(), {2000, 0, 0, 0}, &altitude));
    EXPECT_EQ(altitude, 0.0f);

    MapPoint points[4];
    uint32_t count = 0;
    PathExtFindPath(ext.get(), {0.5f, 0, 0, 0}, {50, -50, 0, 0}, 4, &count, points);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(points[0].x, 1.0f);
    EXPECT_EQ(points[1].y, -50.0f);
    EXPECT_EQ(points[1].plane, 0u);
    PathExtFindPath(ext.get(), {0, 0, 0, 0}, {50, -50, 0, 0}, 1, &count, points);
    EXPECT_EQ(count, 1u);
    PathExtFindPath(ext.get(), {0, 0, 0, 0}, {500, 0, 0, 0}, 4, &count, points);
    EXPECT_EQ(count, 0u) << "a wall between";
    PathExtFindPath(ext.get(), {0, 0, 0, 0}, {5000, 0, 0, 0}, 4, &count, points);
    EXPECT_EQ(count, 0u) << "off the mesh";
    EXPECT_TRUE(grid.zWasRight);
}

TEST(PathExt, WalkStopsAtAWallAndSlidesAlongIt) {
    PathExtGrid grid;
    PexPtr ext = PexImport();
    struct Case {
        MapPoint from;
        Coord2f direction;
        bool single;
        std::vector<std::pair<float, float>> points;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {50, 20.5f}, false, {{50, 21}}},              // no wall
        {{0, 0, 0, 0}, {200, 100}, true, {{100, 50}}},               // stops at x = 100
        {{0, 0, 0, 0}, {200, 100}, false, {{100, 50}, {100, 150}}},  // then slides up
        {{0, 0, 0, 0}, {300, 100}, false, {{100, 33}, {100, 133}}},  // hit truncated
        {{0, 0, 0, 0}, {50, 600}, false, {{25, 300}, {75, 300}}},    // wall y = 300
        {{5000, 0, 0, 0}, {10, 0}, false, {}},                       // off the mesh
    };
    for (const Case& c : cases) {
        MapPoint points[4];
        uint32_t count = 9;
        PathExtWalk(ext.get(), c.from, c.direction, c.single, 4, &count, points);
        ASSERT_EQ(count, c.points.size()) << c.direction.x << ", " << c.direction.y;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.points[i].first) << c.direction.x << " point " << i;
            EXPECT_EQ(points[i].y, c.points[i].second) << c.direction.x << " point " << i;
        }
    }
    // No room: the walk writes at most maxCount points.
    MapPoint one[1];
    uint32_t count = 0;
    PathExtWalk(ext.get(), {0, 0, 0, 0}, {200, 100}, false, 1, &count, one);
    EXPECT_EQ(count, 1u);
}

}  // namespace
