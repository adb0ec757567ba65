// The grid line walker: random segments against cells sampled along them
// (every sampled cell visited, in order, by 4-neighbour steps), the corner
// rule, starts from outside, degenerate segments and clipped rays.
#include "Engine/Services/GridLineWalker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

using CellList = std::vector<std::pair<unsigned, unsigned>>;

const MapRectF GRID{0.0f, 0.0f, 80.0f, 60.0f};  // 8 x 6 cells of 10

CellList Walk(CGridLineWalker& w) {
    CellList cells{{w.Column(), w.Row()}};
    while (w.Next()) {
        cells.push_back({w.Column(), w.Row()});
        if (cells.size() > 1000)
            break;
    }
    return cells;
}

TEST(GridLineWalker, RandomSegmentsVisitEveryCrossedCellInOrder) {
    CGridLineWalker w;
    w.Init(GRID, {8, 6});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-20.0f, 100.0f);
    int started = 0;
    for (int i = 0; i < 400; ++i) {
        Coord2f a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
        if (!w.StartSegment(a, b))
            continue;
        ++started;
        CellList cells = Walk(w);
        ASSERT_LT(cells.size(), 1000u);
        for (size_t k = 1; k < cells.size(); ++k) {
            int dx = (int)cells[k].first - (int)cells[k - 1].first;
            int dy = (int)cells[k].second - (int)cells[k - 1].second;
            ASSERT_EQ(std::abs(dx) + std::abs(dy), 1) << "not a neighbour step";
        }
        // Points sampled along the part inside the grid lie in visited cells,
        // in walk order (a sample on a boundary may sit in either cell).
        size_t at = 0;
        for (int s = 1; s < 200; ++s) {
            float t = s / 200.0f;
            float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            if (!(x > GRID.x0 && x < GRID.x1 && y > GRID.y0 && y < GRID.y1))
                continue;
            float fx = x / 10.0f, fy = (60.0f - y) / 10.0f;
            if (std::fabs(fx - std::round(fx)) < 1e-3f || std::fabs(fy - std::round(fy)) < 1e-3f)
                continue;
            std::pair<unsigned, unsigned> cell{(unsigned)fx, (unsigned)fy};
            while (at < cells.size() && cells[at] != cell)
                ++at;
            ASSERT_LT(at, cells.size())
                << "missed cell " << cell.first << "," << cell.second << " of segment " << a.x
                << "," << a.y << " -> " << b.x << "," << b.y;
        }
    }
    EXPECT_GT(started, 100);
}

TEST(GridLineWalker, CornerCrossingMovesVerticallyFirst) {
    CGridLineWalker w;
    w.Init(GRID, {8, 6});
    ASSERT_TRUE(w.StartSegment({5.0f, 45.0f}, {15.0f, 55.0f}));  // through the corner (10, 50)
    CellList want{{0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(Walk(w), want);
}

TEST(GridLineWalker, StartsAndEnds) {
    CGridLineWalker w;
    w.Init(GRID, {8, 6});
    // From outside: enters through the left edge.
    ASSERT_TRUE(w.StartSegment({-10.0f, 5.0f}, {25.0f, 5.0f}));
    EXPECT_EQ(w.Point().x, 0.0f);
    EXPECT_EQ(Walk(w), (CellList{{0, 5}, {1, 5}, {2, 5}}));
    // Missing the grid, or a point segment outside it, cannot start.
    EXPECT_FALSE(w.StartSegment({-10.0f, 5.0f}, {-5.0f, 50.0f}));
    EXPECT_FALSE(w.StartSegment({-10.0f, 5.0f}, {-10.0f, 5.0f}));
    // A point segment inside starts and ends at once.
    ASSERT_TRUE(w.StartSegment({12.0f, 12.0f}, {12.0f, 12.0f}));
    EXPECT_EQ(w.Column(), 1u);
    EXPECT_EQ(w.Row(), 4u);
    EXPECT_FALSE(w.Next());
    // Not-a-number input never starts.
    EXPECT_FALSE(w.StartSegment({std::nanf(""), 5.0f}, {20.0f, 5.0f}));
    MapRectF r;
    ASSERT_TRUE(w.StartSegment({35.0f, 25.0f}, {36.0f, 25.0f}));
    w.GetCellRect(&r);
    EXPECT_EQ(r.x0, 30.0f);
    EXPECT_EQ(r.y0, 20.0f);
    EXPECT_EQ(r.x1, 40.0f);
    EXPECT_EQ(r.y1, 30.0f);
}

TEST(GridLineWalker, RayStopsAtItsLimits) {
    CGridLineWalker w;
    w.Init(GRID, {8, 6});
    ASSERT_TRUE(w.StartRay({5.0f, 5.0f}, {1.0f, 0.0f}, {0.0f, 0.0f, 35.0f, 10.0f}));
    EXPECT_EQ(Walk(w), (CellList{{0, 5}, {1, 5}, {2, 5}, {3, 5}}));
    // Starting outside the limits fails.
    EXPECT_FALSE(w.StartRay({55.0f, 5.0f}, {1.0f, 0.0f}, {0.0f, 0.0f, 35.0f, 10.0f}));
    // A limit that misses the grid gives no cells.
    EXPECT_FALSE(w.StartRay({5.0f, 5.0f}, {1.0f, 0.0f}, {-50.0f, -50.0f, -10.0f, -10.0f}));
}

}  // namespace
