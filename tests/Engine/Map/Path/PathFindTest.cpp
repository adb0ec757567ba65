// The path search and the path walk: the documented cases on small maps,
// the fallbacks, the mends (no direction, the step limit), the scratch
// state after each search, and random queries over generated fields whose
// answers must be ways a walker can follow.
#include "Engine/Map/Path/Path.h"

#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Path/PathPlainSearch.h"
#include "tests/TestUtil/Path/PathVisibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using IPath::PathPoint;

bool OnItsTrapezoid(const PathPoint& q, const IPath::Trapezoid& t) {
    constexpr double E = 0.25;
    if (q.y < t.yBottom - E || q.y > t.yTop + E)
        return false;
    const double h = double(t.yTop) - t.yBottom;
    const double f = h > 0 ? (double(q.y) - t.yBottom) / h : 0;
    const double left = t.xBottomLeft + f * (double(t.xTopLeft) - t.xBottomLeft);
    const double right = t.xBottomRight + f * (double(t.xTopRight) - t.xBottomRight);
    return q.x >= left - E && q.x <= right + E;
}

class PathSearch : public testing::Test {
protected:
    void SetUp() override {
        PathFindResetLimitLine();
        PathDirResetLimitLine();
    }
    void TearDown() override {
        if (m_path) {
            ExpectScratchEmpty();
            PathDestroy(m_path);
        }
        PathFindResetLimitLine();
        PathDirResetLimitLine();
    }
    void Use(const PathMapBuilder& b) {
        if (m_path)
            PathDestroy(m_path);
        m_path = b.Build();
    }
    void ExpectScratchEmpty() {
        EXPECT_TRUE(m_path->openSet.IsEmpty());
        EXPECT_EQ(m_path->nodesInUse.Count(), 0u);
        EXPECT_EQ(m_path->crossings.Count(), 0u);
        EXPECT_EQ(m_path->nodeStack.Count(), 0u);
        for (IPath::PathNode* node : m_path->nodeByTrapezoid)
            EXPECT_EQ(node, nullptr);
    }
    // The answer's points as text, one "x y plane" line each.
    std::string Find(PathPoint from, PathPoint to, float maxCost = 10000, uint32_t maxCount = 16) {
        std::vector<PathPoint> points(maxCount);
        uint32_t count = 99;
        PathFindPoints(m_path, from, to, maxCost, maxCount, &count, points.data());
        EXPECT_LE(count, maxCount);
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%.2f %.2f %u\n", double(points[i].x),
                          double(points[i].y), points[i].plane);
            text += line;
            EXPECT_NE(points[i].trapezoid, nullptr);
        }
        return text;
    }

    // Whether the point lies on a trapezoid of its plane, within 0.25.
    bool OnThePlane(const PathPoint& q) const {
        const IPath::PathMap& plane = m_path->staticData->map[q.plane];
        for (uint32_t i = 0; i < plane.trapezoidCount; ++i)
            if (OnItsTrapezoid(q, plane.trapezoids[i]))
                return true;
        return false;
    }

    IPath::PathState* m_path = nullptr;
};

PathPoint Pt(float x, float y, uint32_t plane = 0) {
    return PathPoint{x, y, plane, nullptr};
}

// A room and a bridge plane off its right side.
PathMapBuilder RoomAndBridge(uint8_t portalFlags = 0) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 200, 100);
    const uint32_t bridge = b.AddPlane(7, 2);
    b.AddRect(bridge, 200, 0, 300, 100);
    b.AddPortal(0, {0}, bridge, {0}, portalFlags);
    return b;
}

// An L: a column going up and a row going right from its top.
PathMapBuilder EllMap() {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 0, 100, 100, 200);
    b.AddRect(0, 0, 200, 300, 300);
    return b;
}

}  // namespace

TEST_F(PathSearch, DocumentedCases) {
    struct Case {
        const char* name;
        PathMapBuilder map;
        PathPoint from, to;
        float maxCost;
        uint32_t maxCount;
        const char* points;
    };
    PathMapBuilder corridor;
    for (int i = 0; i < 5; ++i)
        corridor.AddRect(0, 0, float(i * 50), 100, float(i * 50 + 50));
    const Case cases[] = {
        {"one trapezoid", RoomAndBridge(), Pt(10, 10), Pt(90, 80), 10000, 16, "90.00 80.00 0\n"},
        {"goal 30 units outside", EllMap(), Pt(50, 50), Pt(250, 330), 10000, 16,
         "100.00 200.00 0\n250.00 300.00 0\n"},
        {"straight corridor", corridor, Pt(50, 10), Pt(30, 240), 10000, 16, "30.00 240.00 0\n"},
        {"L-shaped way", EllMap(), Pt(50, 50), Pt(250, 250), 10000, 16,
         "100.00 200.00 0\n250.00 250.00 0\n"},
        {"onto the bridge", RoomAndBridge(), Pt(50, 50), Pt(250, 50, 1), 10000, 16,
         "200.00 50.00 1\n250.00 50.00 1\n"},
        {"maxCount 1", EllMap(), Pt(50, 50), Pt(250, 250), 10000, 1, "100.00 200.00 0\n"},
        {"small maxCost walks straight at the goal", EllMap(), Pt(50, 50), Pt(250, 250), 30, 16,
         "71.16 71.16 0\n"},
        // The straight walk that follows crosses it: the direction walk does not
        // look at the flags.
        {"flag 4 portal is not crossed by the search", RoomAndBridge(IPath::PORTAL_NO_SEARCH),
         Pt(50, 50), Pt(250, 50, 1), 10000, 16, "200.00 50.15 1\n300.00 50.25 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.map);
        EXPECT_EQ(Find(c.from, c.to, c.maxCost, c.maxCount), c.points);
        ExpectScratchEmpty();
    }
}

TEST_F(PathSearch, ADisabledPlaneIsNeverEntered) {
    Use(RoomAndBridge());
    PathDisablePlane(m_path, 1);
    EXPECT_EQ(Find(Pt(50, 50), Pt(250, 50, 1)), "200.00 50.15 0\n") << "the straight walk";
    PathEnablePlane(m_path, 1);
    EXPECT_EQ(Find(Pt(50, 50), Pt(250, 50, 1)), "200.00 50.00 1\n250.00 50.00 1\n");
}

// A goal below a bridge deck whose own trapezoid cannot be reached ends on
// the deck at the goal's x and y.
TEST_F(PathSearch, TheGoalsPositionOnAnotherPlane) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 400, 0, 500, 100);  // the goal's island, out of reach
    const uint32_t deck = b.AddPlane(2, 1);
    b.AddRect(deck, 100, 0, 500, 100);
    b.AddPortal(0, {0}, deck, {0});
    Use(b);
    EXPECT_EQ(Find(Pt(50, 50), Pt(450, 50)), "100.00 50.00 1\n450.00 50.00 1\n");
}

// Start and goal at the same x and y with no way between: no direction for
// the straight walk, so no points (the fast reciprocal square root of 0
// would give a direction of infinities).
TEST_F(PathSearch, NoDirectionGivesNoWay) {
    Use(RoomAndBridge());
    EXPECT_EQ(Find(Pt(-10, 50), Pt(-10, 50, 1)), "");
    EXPECT_EQ(Find(Pt(-100, 50), Pt(50, 50)), "") << "start off the map";
}

// A column of more trapezoids than the walk takes steps: the line is
// logged once a run and the points written so far (none) are the answer.
TEST_F(PathSearch, TheStepLimitKeepsThePointsSoFar) {
    PathMapBuilder column;
    for (int i = 0; i < 3100; ++i)
        column.AddRect(0, 0, float(i), 10, float(i + 1));
    Use(column);
    CLogCapture log;
    EXPECT_EQ(Find(Pt(5, 0.5f), Pt(5, 3099.5f), 1e6f), "");
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_PERF));
    EXPECT_EQ(lines[0].second.rfind(u"PathFind: map=", 0), 0u);
    EXPECT_NE(lines[0].second.find(u"(0x40a00000,0x3f000000,0) (0x40a00000,0x4541b800,0)"),
              std::u16string::npos);
    EXPECT_EQ(Find(Pt(5, 0.5f), Pt(5, 3099.5f), 1e6f), "");
    EXPECT_TRUE(log.Drain().empty()) << "once per run";
    EXPECT_EQ(Find(Pt(5, 0.5f), Pt(5, 2000.5f), 1e6f), "5.00 2000.50 0\n") << "within the limit";
}

TEST_F(PathSearch, TurnTest) {
    EXPECT_EQ(PathTurn({0, 0}, {1, 0}), 0.0f);
    EXPECT_EQ(PathTurn({1, 0}, {0, 0}), 0.0f);
    EXPECT_EQ(PathTurn({1, 0}, {0, 2}), 2.0f);
    EXPECT_EQ(PathTurn({1, 0}, {0, -0.005f}), 0.0f) << "below 0.01";
    EXPECT_EQ(PathTurn({100, 0}, {100, 0.005f}), 0.0f) << "parallel at unit length";
    EXPECT_FLOAT_EQ(PathTurn({0.1f, 0}, {0.1f, 0.2f}), 0.02f) << "not parallel at unit length";
}

// Random queries over fields with holes and a bridge: every answer is a
// way (each point on a trapezoid of its plane, each leg walkable straight)
// and no shorter than the exact shortest way to its end (the visibility
// graph's), the scratch state is empty after each search, and the node pool
// stops growing once it holds a search's nodes. The entry points on the
// windows are not those of the shortest way, so the length ratio has no
// bound here; its median and maximum are printed.
TEST_F(PathSearch, RandomAnswersAreWalkableWays) {
    std::vector<uint8_t> free;
    std::mt19937 rng(11);
    uint32_t found = 0, offArea = 0;
    std::vector<double> ratios, bent;  // bent: ways that cannot go straight
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Use(PathMapBuilder::Field(24, 24, 64, 0.15, seed, true, &free));
        const CPathVisibility exact(*m_path);
        std::uniform_real_distribution<float> coord(0, 24 * 64 + 64);
        for (int i = 0; i < 250; ++i) {
            const PathPoint from = Pt(coord(rng), coord(rng));
            const PathPoint to = Pt(coord(rng), coord(rng), rng() % 4 == 0 ? 1 : 0);
            if (!FindTrapezoid(m_path, from))
                continue;
            PathPoint points[64];
            uint32_t count = 0;
            PathFindPoints(m_path, from, to, 20000, 64, &count, points);
            ExpectScratchEmpty();
            PathPoint at = from;
            at.trapezoid = FindTrapezoid(m_path, from);
            for (uint32_t k = 0; k < count; ++k) {
                const PathPoint& q = points[k];
                ASSERT_NE(q.trapezoid, nullptr);
                EXPECT_TRUE(OnItsTrapezoid(q, *q.trapezoid)) << q.x << "," << q.y;
                // The leg runs on the plane it starts on (a crossing point
                // begins the next plane); it may graze walls, so it is
                // sampled rather than walked.
                for (int k2 = 1; k2 < 16; ++k2) {
                    const float f = float(k2) / 16;
                    const PathPoint sample =
                        Pt(at.x + f * (q.x - at.x), at.y + f * (q.y - at.y), at.plane);
                    EXPECT_TRUE(OnThePlane(sample))
                        << "leg " << k << " from " << at.x << "," << at.y << " to " << q.x << ","
                        << q.y << " at " << sample.x << "," << sample.y;
                }
                at = q;
            }
            found += count > 0;
            if (!count)
                continue;
            double length = 0;
            at = from;
            for (uint32_t k = 0; k < count; ++k) {
                length += std::hypot(double(points[k].x) - at.x, double(points[k].y) - at.y);
                at = points[k];
            }
            const double shortest = exact.Shortest(from.x, from.y, at.x, at.y);
            if (!std::isfinite(shortest)) {
                ++offArea;  // an end within the walk's slack of a wall
                continue;
            }
            EXPECT_GE(length, shortest - 0.05) << "shorter than the shortest way from " << from.x
                                               << "," << from.y << " to " << at.x << "," << at.y;
            if (shortest > 1)
                ratios.push_back(length / shortest);
            if (shortest > std::hypot(double(at.x) - from.x, double(at.y) - from.y) + 0.5)
                bent.push_back(length / shortest);
        }
        PathPoint points[64];
        uint32_t count = 0;
        PathFindPoints(m_path, Pt(10, 10), Pt(1500, 1500), 20000, 64, &count, points);
        const uint32_t pooled = m_path->nodePool.Count();
        const uint32_t slots = m_path->openSet.Alloc();
        PathFindPoints(m_path, Pt(10, 10), Pt(1500, 1500), 20000, 64, &count, points);
        EXPECT_EQ(m_path->nodePool.Count(), pooled) << "no node allocated by a repeated search";
        EXPECT_EQ(m_path->openSet.Alloc(), slots);
    }
    EXPECT_GT(found, 500u);
    ASSERT_FALSE(ratios.empty());
    ASSERT_FALSE(bent.empty());
    std::sort(ratios.begin(), ratios.end());
    std::sort(bent.begin(), bent.end());
    std::printf(
        "[ length ratio to the shortest way: median %.4f, max %.4f over %zu ways; bent "
        "ways only: median %.4f over %zu; %u ends off the area ]\n",
        ratios[ratios.size() / 2], ratios.back(), ratios.size(), bent[bent.size() / 2], bent.size(),
        offArea);
    EXPECT_LT(offArea, found / 20) << "the peer should measure nearly every way";
}

// The peer itself on maps whose shortest ways are known: an L bends at
// the inner corner, a straight way in a room is the straight line, a goal
// off the area and a room that only touches another at a corner answer
// infinity.
TEST_F(PathSearch, VisibilityPeerMeasuresKnownWays) {
    Use(EllMap());
    const CPathVisibility exact(*m_path);
    EXPECT_NEAR(exact.Shortest(50, 50, 250, 250), std::hypot(50.0, 150.0) + std::hypot(150.0, 50.0),
                1e-6);
    EXPECT_NEAR(exact.Shortest(10, 10, 90, 290), std::hypot(80.0, 280.0), 1e-6);
    EXPECT_TRUE(exact.Walkable(0, 0, 0, 300)) << "along the wall";
    EXPECT_FALSE(exact.Walkable(50, 50, 250, 250));
    EXPECT_EQ(exact.Shortest(50, 50, 250, 100), std::numeric_limits<double>::infinity());

    PathMapBuilder corners;  // two rooms meeting at one corner: no way across
    corners.AddRect(0, 0, 0, 100, 100);
    corners.AddRect(0, 100, 100, 200, 200);
    Use(corners);
    EXPECT_EQ(CPathVisibility(*m_path).Shortest(50, 50, 150, 150),
              std::numeric_limits<double>::infinity());
}

// The benchmark's plain A* + funnel peer gives ways too: each leg on the
// area and no shorter than the exact way (its ratio printed beside the
// search's).
TEST_F(PathSearch, PlainPeerGivesWays) {
    std::mt19937 rng(23);
    std::vector<double> ratios;
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        Use(PathMapBuilder::Field(24, 24, 64, 0.15, seed, true, nullptr));
        const CPathVisibility exact(*m_path);
        CPathPlainSearch plain(m_path);
        std::uniform_real_distribution<float> coord(0, 24 * 64 + 64);
        std::vector<Coord2f> way;
        for (int i = 0; i < 100; ++i) {
            const Coord2f a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
            const IPath::Trapezoid* from = FindTrapezoid(m_path, Pt(a.x, a.y));
            const IPath::Trapezoid* to = FindTrapezoid(m_path, Pt(b.x, b.y));
            if (!from || !to)
                continue;
            plain.Find(from, a, to, b, &way);
            if (way.empty())
                continue;
            double length = 0;
            Coord2f at = a;
            for (const Coord2f& q : way) {
                EXPECT_TRUE(exact.Walkable(at.x, at.y, q.x, q.y))
                    << at.x << "," << at.y << " to " << q.x << "," << q.y;
                length += std::hypot(double(q.x) - at.x, double(q.y) - at.y);
                at = q;
            }
            const double shortest = exact.Shortest(a.x, a.y, b.x, b.y);
            EXPECT_GE(length, shortest - 0.05);
            if (shortest > 1)
                ratios.push_back(length / shortest);
        }
    }
    ASSERT_GT(ratios.size(), 50u);
    std::sort(ratios.begin(), ratios.end());
    std::printf("[ plain peer's length ratio: median %.4f, max %.4f over %zu ways ]\n",
                ratios[ratios.size() / 2], ratios.back(), ratios.size());
}

// Fifty fixed queries on a field with holes and a bridge keep their points
// (VH_UPDATE_GOLDEN=1 writes the trace).
TEST_F(PathSearch, GoldenTraceOfFiftyQueries) {
    Use(PathMapBuilder::Field(24, 24, 64, 0.15, 5, true, nullptr));
    std::mt19937 rng(30);
    std::uniform_real_distribution<float> coord(0, 24 * 64 + 64);
    std::string trace;
    for (int written = 0; written < 50;) {
        const PathPoint from = Pt(coord(rng), coord(rng));
        const PathPoint to = Pt(coord(rng), coord(rng), rng() % 4 == 0 ? 1 : 0);
        if (!FindTrapezoid(m_path, from))
            continue;
        PathPoint points[64];
        uint32_t count = 0;
        PathFindPoints(m_path, from, to, 20000, 64, &count, points);
        char line[128];
        std::snprintf(line, sizeof line, "query %d: %.3f %.3f %u -> %.3f %.3f %u: %u points\n",
                      written, double(from.x), double(from.y), from.plane, double(to.x),
                      double(to.y), to.plane, count);
        trace += line;
        for (uint32_t k = 0; k < count; ++k) {
            std::snprintf(line, sizeof line, "  %.3f %.3f %u\n", double(points[k].x),
                          double(points[k].y), points[k].plane);
            trace += line;
        }
        ++written;
    }
    GoldenCompare(GoldenPath("tests/Engine/Map/Path/Golden", "SearchFiftyQueries"), trace);
}

// Once a set of queries has run, running it again allocates nothing: nodes
// come back from the pool and the scratch arrays keep their storage.
TEST_F(PathSearch, NothingIsAllocatedOnceWarm) {
    Use(PathMapBuilder::Field(32, 32, 64, 0.15, 9, true, nullptr));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0, 32 * 64 + 64);
    std::vector<std::pair<MapPoint, MapPoint>> queries;
    while (queries.size() < 200) {
        const MapPoint from{coord(rng), coord(rng), 0, 0};
        if (FindTrapezoid(m_path, PathPointFromMap(m_path, from)))
            queries.push_back(
                {from, MapPoint{coord(rng), coord(rng), rng() % 4 == 0 ? 1u : 0u, 0}});
    }
    MapPoint points[64];
    auto runAll = [&] {
        uint32_t total = 0;
        for (const auto& q : queries) {
            uint32_t count = 0;
            PathFind(m_path, q.first, q.second, 20000, 64, &count, points);
            total += count;
        }
        return total;
    };
#if defined(VH_SANITIZER_RUNTIME)
    ASSERT_TRUE(CAllocCount::Available()) << "the sanitizer build counts allocations";
#endif
    const CAllocCount cold;
    const uint32_t first = runAll();
    EXPECT_GT(first, 200u);
    if (CAllocCount::Available()) {
        EXPECT_GT(cold.Count(), 0u) << "the first searches fill the node pool";
    }
    const uint32_t pooled = m_path->nodePool.Count();
    const uint32_t scratch[] = {m_path->openSet.Alloc(), m_path->nodesInUse.Alloc(),
                                m_path->crossings.Alloc(), m_path->nodeStack.Alloc(),
                                m_path->pointScratch.Alloc()};
    const CAllocCount allocs;
    EXPECT_EQ(runAll(), first);
    if (CAllocCount::Available()) {
        EXPECT_EQ(allocs.Count(), 0u);
    }
    ExpectScratchEmpty();
    EXPECT_EQ(m_path->nodePool.Count(), pooled);
    const uint32_t after[] = {m_path->openSet.Alloc(), m_path->nodesInUse.Alloc(),
                              m_path->crossings.Alloc(), m_path->nodeStack.Alloc(),
                              m_path->pointScratch.Alloc()};
    EXPECT_TRUE(std::equal(std::begin(scratch), std::end(scratch), std::begin(after)));
}
