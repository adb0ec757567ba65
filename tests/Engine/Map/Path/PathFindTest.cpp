// The path search and the path walk: the documented cases on small maps,
// the fallbacks, the mends (no direction, the step limit), the scratch
// state after each search, and random queries over generated fields whose
// answers must be ways a walker can follow.
#include "Engine/Map/Path/Path.h"

#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
// way (each point on a trapezoid of its plane, each leg walkable straight),
// the scratch state is empty after each search, and the node pool stops
// growing once it holds a search's nodes.
TEST_F(PathSearch, RandomAnswersAreWalkableWays) {
    std::vector<uint8_t> free;
    std::mt19937 rng(11);
    uint32_t found = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Use(PathMapBuilder::Field(24, 24, 64, 0.15, seed, true, &free));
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
}
