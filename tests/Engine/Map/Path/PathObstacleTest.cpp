// The obstacle grid: the build from placements (cells by the 100-unit
// margin, placements that add nothing, the caps in placement order), the
// record read back, the point test and the moving-circle ray query with its
// first-cell rule, through the path object as the map asks it.
#include "Engine/Map/Path/PathChunk.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathMap.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float POB_INF = std::numeric_limits<float>::infinity();

// Scale is 1, so the radius given here is the radius the tests later expect to read back from the
// grid.
ZonePlacement PobPlacement(float x, float y, float radius) {
    ZonePlacement p{};
    p.position = Coord3f{x, y, 0};
    p.radius = radius;
    p.scale = 1;
    return p;
}

// Builds the grid over rect and reads it back.
IPath::ObstacleGrid PobBuild(const MapRectF& rect, const std::vector<ZonePlacement>& placements) {
    TArray<uint8_t> body;
    PathBuildObstacleGrid(rect, placements.data(), uint32_t(placements.size()), 0x77, &body);
    IPath::ObstacleGrid grid;
    const uint8_t* cursor = body.Ptr();
    // The reader moves the cursor past what it takes, so the check after this one holds the body
    // to exactly one record with no bytes left over.
    EXPECT_TRUE(PathReadObstacleGrid(&cursor, body.Ptr() + body.Count(), &grid));
    EXPECT_EQ(cursor, body.Ptr() + body.Count());
    return grid;
}

// One count for each cell in index order, so a single comparison covers the cells that must stay
// empty as well as those that list something.
std::vector<uint32_t> PobCounts(const IPath::ObstacleGrid& grid) {
    std::vector<uint32_t> out;
    for (const IPath::ObstacleCell& c : grid.cells)
        out.push_back(c.count);
    return out;
}

// 3 x 2 cells, rows from the top (y = 2048) down.
constexpr MapRectF POB_RECT = {0, 0, 3072, 2048};

}  // namespace

TEST(PathObstacle, BuildListsEachObstacleInTheCellsItsMarginTouches) {
    struct Case {
        const char* name;
        ZonePlacement placement;
        std::vector<uint32_t> counts;
    };
    // Cells are 1024 wide, so index 4 is the middle of the bottom row. An obstacle reaches its
    // radius plus 100: at x = 1133 a radius of 10 reaches left to 1023 and is listed in cell 3
    // too, while at 1135 it stops at 1025 and stays in cell 4. From x = -50 a radius of 20 reaches
    // 70, inside the grid; from -500 it ends at -380.
    const Case cases[] = {
        {"cell centre", PobPlacement(1536, 512, 10), {0, 0, 0, 0, 1, 0}},
        {"109 from a border", PobPlacement(1024 + 109, 512, 10), {0, 0, 0, 1, 1, 0}},
        {"111 from a border", PobPlacement(1024 + 111, 512, 10), {0, 0, 0, 0, 1, 0}},
        {"a corner", PobPlacement(1024, 1024, 50), {1, 1, 0, 1, 1, 0}},
        {"radius 0", PobPlacement(1536, 512, 0), {0, 0, 0, 0, 0, 0}},
        {"negative radius", PobPlacement(1536, 512, -20), {0, 0, 0, 0, 0, 0}},
        {"NaN radius", PobPlacement(1536, 512, NAN), {0, 0, 0, 0, 0, 0}},
        {"wholly outside", PobPlacement(-500, 512, 20), {0, 0, 0, 0, 0, 0}},
        {"reaching in", PobPlacement(-50, 512, 20), {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const IPath::ObstacleGrid grid = PobBuild(POB_RECT, {c.placement});
        EXPECT_EQ(grid.cellsX, 3u);
        EXPECT_EQ(grid.cellsY, 2u);
        EXPECT_EQ(PobCounts(grid), c.counts) << c.name;
    }
    // Cells flattened in index order, each list in placement order.
    const IPath::ObstacleGrid grid = PobBuild(
        POB_RECT,
        {PobPlacement(2500, 1500, 1), PobPlacement(100, 100, 2), PobPlacement(2600, 1400, 3)});
    // The first and third placements fall in cell 2 (top right) and the second in cell 3 (bottom
    // left), so the radii come out as 1, 3, 2 rather than in placement order.
    ASSERT_EQ(grid.obstacles.Count(), 3u);
    EXPECT_EQ(grid.cells[2].first, 0u);
    EXPECT_EQ(grid.obstacles[0].radius, 1.0f);
    EXPECT_EQ(grid.obstacles[1].radius, 3.0f);
    EXPECT_EQ(grid.cells[3].first, 2u);
    EXPECT_EQ(grid.obstacles[2].radius, 2.0f);
}

TEST(PathObstacle, BuildKeepsTheFirstEntriesAtItsCaps) {
    // 300 in one cell: the first 255 stay.
    std::vector<ZonePlacement> crowd;
    // The radius numbers the placements, so entry 254 having radius 255 shows that the earliest
    // were kept. Even the largest reaches only 300 + 100 = 400 of the 512 units to the border, so
    // cell 4 alone lists them.
    for (int i = 0; i < 300; ++i)
        crowd.push_back(PobPlacement(1536, 512, float(i + 1)));
    CLogCapture log;
    IPath::ObstacleGrid grid = PobBuild(POB_RECT, crowd);
    EXPECT_EQ(grid.cells[4].count, 255u);
    EXPECT_EQ(grid.obstacles[254].radius, 255.0f);
    std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"00000077"), std::u16string::npos);

    // 170 in each cell of 20 x 20 in index order: 65,535 in all.
    const MapRectF wide = {0, 0, 20 * 1024, 20 * 1024};
    std::vector<ZonePlacement> many;
    // 400 x 170 is 68,000 entries, past the total cap, while 170 stays below the 255 a cell may
    // hold. Cells 0 to 384 take 385 x 170 = 65,450, which leaves 85 for cell 385 and none for
    // those after it.
    for (int cell = 0; cell < 400; ++cell)
        for (int i = 0; i < 170; ++i)
            many.push_back(PobPlacement(float(cell % 20) * 1024 + 512,
                                        wide.y1 - float(cell / 20) * 1024 - 512, 1));
    grid = PobBuild(wide, many);
    EXPECT_EQ(grid.obstacles.Count(), 65535u);
    EXPECT_EQ(grid.cells[384].count, 170u);
    EXPECT_EQ(grid.cells[385].count, 65535u - 385 * 170);
    EXPECT_EQ(grid.cells[386].count, 0u);
    // A cell left empty by the cap still has a start, equal to the entry count.
    EXPECT_EQ(grid.cells[399].first, 65535u);
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST(PathObstacle, ReadRefusesRunsPastTheEntries) {
    const IPath::ObstacleGrid grid = PobBuild(POB_RECT, {PobPlacement(1536, 512, 10)});
    TArray<uint8_t> body;
    PathWriteObstacleGrid(grid, &body);
    IPath::ObstacleGrid read;
    // Each case changes one byte of a good record. The offsets step over 6 leading bytes and 3 for
    // each cell, so the first two land in cell 4, which lists the obstacle, and in cell 5, which
    // lists nothing.
    for (const auto& [at, value] :
         std::vector<std::pair<uint32_t, uint8_t>>{{6 + 4 * 3, 2}, {6 + 5 * 3 + 1, 2}, {4, 2}}) {
        std::vector<uint8_t> bad(body.begin(), body.end());
        bad[at] = value;
        const uint8_t* cursor = bad.data();
        EXPECT_FALSE(PathReadObstacleGrid(&cursor, bad.data() + bad.size(), &read)) << at;
        // A refused record must leave no cells behind in the output grid.
        EXPECT_EQ(read.cells.Count(), 0u);
    }
    const uint8_t* cursor = body.Ptr();
    EXPECT_FALSE(PathReadObstacleGrid(&cursor, body.Ptr() + body.Count() - 1, &read));
}

TEST(PathObstacle, PointTestIsStrict) {
    const IPath::ObstacleGrid grid = PobBuild(POB_RECT, {PobPlacement(1536, 512, 10)});
    // The 100-unit margin only decides which cells list an obstacle; coverage goes by the radius
    // itself. This point is 5 from the centre, the next two are 10 and 11.
    EXPECT_TRUE(PathObstacleCovers(grid, POB_RECT, {1540, 515}));
    EXPECT_FALSE(PathObstacleCovers(grid, POB_RECT, {1546, 512})) << "on the circle";
    EXPECT_FALSE(PathObstacleCovers(grid, POB_RECT, {1547, 512}));
    EXPECT_FALSE(PathObstacleCovers(grid, POB_RECT, {NAN, 512}));
    EXPECT_FALSE(PathObstacleCovers(IPath::ObstacleGrid{}, POB_RECT, {1540, 515}));
}

TEST(PathObstacle, RayMeetsTheFirstObstacleOfTheFirstCellWithAHit) {
    const IPath::ObstacleGrid grid = PobBuild(POB_RECT, {PobPlacement(1536, 512, 10)});
    struct Case {
        const char* name;
        Coord2f start, direction;
        float radius, t;
    };
    // The result counts multiples of the direction vector, not distance. Head on, the radii add to
    // 15, so contact is at x = 1521, and 521 units at 2 a step give 260.5. A line exactly 15 from
    // the centre is a miss.
    const Case cases[] = {
        {"head on", {1000, 512}, {2, 0}, 5, (1536 - 15 - 1000) / 2.0f},
        {"inside, toward the centre", {1530, 512}, {1, 0}, 5, 0},
        {"inside, away from the centre", {1530, 512}, {-1, 0}, 5, POB_INF},
        {"grazing", {1000, 527}, {1, 0}, 5, POB_INF},
        {"passing", {1000, 528}, {1, 0}, 5, POB_INF},
        {"zero direction", {1530, 512}, {0, 0}, 5, POB_INF},
    };
    for (const Case& c : cases) {
        Coord2f centre;
        float radius;
        const float t = PathObstacleRay(grid, POB_RECT, c.start, c.direction, c.radius, POB_RECT,
                                        &centre, &radius);
        if (std::isinf(c.t)) {
            EXPECT_TRUE(std::isinf(t)) << c.name << " " << t;
            EXPECT_TRUE(std::isinf(centre.x)) << c.name;
            continue;
        }
        EXPECT_NEAR(t, c.t, 1e-3) << c.name;
        EXPECT_EQ(centre.x, 1536.0f) << c.name;
        EXPECT_EQ(radius, 10.0f) << c.name;
    }

    // A big circle listed in the ray's first cell decides before a small
    // one nearer along the ray that only a later cell lists.
    const MapRectF wide = {0, 0, 8192, 8192};
    // The big circle's reach of 2750 spans x from 250 and y from 350, which puts it in the ray's
    // first cell by its box, although the circle itself stays clear of that cell. The ray meets it
    // at about t = 2478, well after the small one at 1485.
    const IPath::ObstacleGrid two =
        PobBuild(wide, {PobPlacement(3000, 3100, 2650), PobPlacement(1500, 500, 5)});
    Coord2f centre;
    float radius;
    const float t = PathObstacleRay(two, wide, {10, 500}, {1, 0}, 0, wide, &centre, &radius);
    EXPECT_NEAR(t, 3000 - std::sqrt(2650.0f * 2650 - 2600.0f * 2600) - 10, 0.5);
    EXPECT_EQ(radius, 2650.0f);
}

TEST(PathObstacle, ThePathAnswersFromItsGrid) {
    static constexpr uint32_t key[4] = {1, 2, 3, 4};
    IPath::PathState* path = PathCreate(key, 0, nullptr);
    path->staticData->grid = PobBuild(POB_RECT, {PobPlacement(1536, 512, 10)});
    Coord2f centre;
    float radius;
    EXPECT_NEAR(
        PathFindObstacle(path, POB_RECT, {1000, 512}, {1, 0}, 0, POB_RECT, &centre, &radius),
        526.0f, 1e-3);
    EXPECT_EQ(radius, 10.0f);
    PathDestroy(path);
}
