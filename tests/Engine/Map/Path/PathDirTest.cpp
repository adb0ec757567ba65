// The direction walk: golden traces of sliding walks (points as text), the
// Part's edge cases, the mends for damaged data, and the limits with their
// once-per-run line.
#include "Engine/Map/Path/Path.h"

#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using IPath::PathPoint;

class PathDir : public testing::Test {
protected:
    void SetUp() override {
        PathDirResetLimitLine();
    }
    void TearDown() override {
        if (m_path) {
            EXPECT_EQ(m_path->nodeStack.Count(), 0u);
            EXPECT_TRUE(m_path->nodeCache.IsEmpty());
            EXPECT_EQ(m_path->crossings.Count(), 0u);
            for (IPath::PathNode* node : m_path->nodeByTrapezoid)
                EXPECT_EQ(node, nullptr);
            PathDestroy(m_path);
        }
        MapSetCurrent(nullptr);
        PathDirResetLimitLine();
    }
    void Use(const PathMapBuilder& b) {
        if (m_path)
            PathDestroy(m_path);
        m_path = b.Build();
    }
    // The walk's points as text, one "x y plane" line each; "fail" for a
    // failed walk.
    std::string Walk(float x, float y, uint32_t plane, Coord2f dir, float distance,
                     bool singleSegment = false, uint32_t maxCount = 16) {
        std::vector<PathPoint> points(maxCount);
        uint32_t count = 99;
        const bool ok = PathDirPoints(m_path, PathPoint{x, y, plane, nullptr}, dir, distance,
                                      singleSegment, maxCount, &count, points.data());
        EXPECT_LE(count, maxCount);
        if (!ok) {
            EXPECT_EQ(count, 0u);
            return "fail";
        }
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%.3f %.3f %u\n", double(points[i].x),
                          double(points[i].y), points[i].plane);
            text += line;
            EXPECT_NE(points[i].trapezoid, nullptr);
        }
        return text;
    }

    IPath::PathState* m_path = nullptr;
};

constexpr float R = 0.70710677f;

PathMapBuilder Room(float size) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, size, size);
    return b;
}

// Two rooms side by side and a bridge plane off the right one.
PathMapBuilder RoomsAndBridge(bool paired = true) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 100, 0, 200, 100);
    const uint32_t bridge = b.AddPlane(7, 2);
    b.AddRect(bridge, 200, 0, 300, 100);
    b.AddPortal(0, {1}, bridge, {0}, 0, paired);
    return b;
}

// Whether a point lies on the closed area of a trapezoid, within 0.25: an
// exit edge may be met up to 0.001 of its length past its end, so a
// shallow ray leaving by a far side runs that little below the bottom edge
// (exact arithmetic: PathTrapezoidDistSq's fast reciprocal is coarser).
bool OnTrapezoid(const PathPoint& q, const IPath::Trapezoid& t) {
    constexpr double E = 0.25;
    if (q.y < t.yBottom - E || q.y > t.yTop + E)
        return false;
    const double h = double(t.yTop) - t.yBottom;
    const double f = h > 0 ? (double(q.y) - t.yBottom) / h : 0;
    const double left = t.xBottomLeft + f * (double(t.xTopLeft) - t.xBottomLeft);
    const double right = t.xBottomRight + f * (double(t.xTopRight) - t.xBottomRight);
    return q.x >= left - E && q.x <= right + E;
}

void Golden(const char* name, const std::string& trace) {
    GoldenCompare(GoldenPath("tests/Engine/Map/Path/Golden", name), trace);
}

}  // namespace

TEST_F(PathDir, GoldenTraces) {
    // A corridor of three rooms: up-right into its right wall, then up it.
    PathMapBuilder corridor;
    for (int i = 0; i < 3; ++i)
        corridor.AddRect(0, 0, 100.0f * i, 100, 100.0f * (i + 1));
    Use(corridor);
    Golden("Corridor", Walk(50, 10, 0, {0.6f, 0.8f}, 250));

    // At 45 degrees into the top wall of a room: met, then along it.
    Use(Room(1000));
    Golden("WallAt45", Walk(200, 500, 0, {R, R}, 1000));

    // Along a ceiling that opens upward (the wall turns away), then up a
    // shaft into its corner (the wall turns against the travel).
    PathMapBuilder step;
    step.AddRect(0, 0, 0, 100, 100);
    step.AddRect(0, 50, 100, 100, 200);
    Use(step);
    Golden("WallTurningAwayAndAgainst", Walk(10, 60, 0, {0.6f, 0.8f}, 200));

    // Through the portal onto the bridge plane, and the same with the
    // bridge switched off.
    Use(RoomsAndBridge());
    Golden("PortalOntoABridge", Walk(150, 50, 0, {1, 0}, 100));
    PathDisablePlane(m_path, 1);
    Golden("SwitchedOffPlane", Walk(150, 50, 0, {1, 0}, 100));
}

TEST_F(PathDir, EdgeCases) {
    Use(Room(1000));
    EXPECT_EQ(Walk(100, 100, 0, {0.6f, 0.8f}, 100), "160.000 180.000 0\n") << "open terrain";
    EXPECT_EQ(Walk(500, 900, 0, {0.6f, 0.8f}, 500, true), "575.000 1000.000 0\n")
        << "single segment: stops at the wall";
    EXPECT_EQ(Walk(100, 100, 0, {0, 1}, 10), Walk(100, 100, 0, {0.001f, 0.99999899f}, 10))
        << "an axis direction walks as the nudged one";
    EXPECT_EQ(Walk(100, 100, 0, {-1, 0}, 10), Walk(100, 100, 0, {-0.99999899f, 0.001f}, 10));
    EXPECT_EQ(Walk(5000, 5000, 0, {1, 0}, 10), "") << "off the map: true, no points";
    EXPECT_EQ(Walk(100, 100, 3, {1, 0}, 10), "") << "no such plane";
    EXPECT_EQ(Walk(100, 100, 0, {1, 0}, 0), "100.000 100.000 0\n");
    EXPECT_EQ(Walk(100, 100, 0, {1, 0}, NAN), "fail");
    EXPECT_EQ(Walk(100, 100, 0, {NAN, 0}, 10), "fail");
    EXPECT_EQ(Walk(500, 900, 0, {0.6f, 0.8f}, 500, false, 1), "575.000 1000.000 0\n")
        << "the output takes at most maxCount points";

    // The end is written only within the map rectangle grown by 1024.
    Use(Room(3000));
    CMapOpenArea area(MapRectF{0, 0, 10, 10});
    MapSetCurrent(&area);
    EXPECT_EQ(Walk(100, 100, 0, {1, 0}, 1900), "") << "ends at x 2000";
    EXPECT_EQ(Walk(100, 100, 0, {1, 0}, 900), "999.999 100.900 0\n");
    EXPECT_EQ(Walk(100, 100, 0, {-R, R}, 50), "64.645 135.355 0\n");

    Use(RoomsAndBridge());
    MapSetCurrent(nullptr);
    EXPECT_EQ(Walk(150, 50, 0, {1, 0}, 100, true), "200.000 50.050 1\n250.000 50.100 1\n")
        << "a portal crossing writes a point with the new plane";
}

// A portal the import left without a pair blocks as a wall.
TEST_F(PathDir, APortalWithoutAPairIsAWall) {
    Use(RoomsAndBridge(false));
    const std::string unpaired = Walk(150, 50, 0, {1, 0}, 100);
    Use(RoomsAndBridge());
    PathDisablePlane(m_path, 1);
    EXPECT_EQ(unpaired, Walk(150, 50, 0, {1, 0}, 100));
    // A portal index past the plane's portals is wall as well.
    m_path->staticData->map[0].trapezoids[1].portalRight = 40;
    PathEnablePlane(m_path, 1);
    EXPECT_EQ(unpaired, Walk(150, 50, 0, {1, 0}, 100));
}

// Every limit fails the walk with no points and logs one line per run of
// the program.
TEST_F(PathDir, ALimitFailsTheWalkAndLogsOnce) {
    PathMapBuilder column;
    for (int i = 0; i < 600; ++i)
        column.AddRect(0, 0, float(i), 10, float(i + 1));
    Use(column);
    CLogCapture log;
    EXPECT_EQ(Walk(5, 0.5f, 0, {0, 1}, 599), "fail");
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_PERF));
    EXPECT_NE(lines[0].second.find(u"  value < 500"), std::u16string::npos) << "500 crossings";
    EXPECT_EQ(lines[0].second.rfind(u"PathDir: map=", 0), 0u);
    EXPECT_NE(lines[0].second.find(u"(0x40a00000,0x3f000000,0) (0x00000000,0x3f800000)"),
              std::u16string::npos);
    EXPECT_EQ(Walk(5, 0.5f, 0, {0, 1}, 599), "fail");
    EXPECT_TRUE(log.Drain().empty()) << "once per run";
    EXPECT_NE(Walk(5, 0.5f, 0, {0, 1}, 400), "fail") << "within the limit";
}

// Sliding walks in every direction over a generated field with holes and
// over a room of slanted walls with a portal: each succeeds, each point
// lies on its own trapezoid, and the way is no longer than the distance.
TEST_F(PathDir, WalksStayOnTheirTrapezoids) {
    PathMapBuilder hexagon;
    hexagon.Add(0, {0, 400, 200, 100, 300, 0});
    hexagon.Add(0, {100, 300, 400, 0, 400, 200});
    hexagon.Add(0, {300, 360, 450, 100, 300, 400});
    const uint32_t ledge = hexagon.AddPlane(3, 1);
    hexagon.Add(ledge, {400, 500, 200, 300, 500, 0});
    hexagon.Add(ledge, {300, 500, 400, 400, 500, 200});
    hexagon.AddPortal(0, {0}, ledge, {0});
    std::vector<uint8_t> free;
    // A room with a triangle (zero-length top edge) above it and one
    // (zero-length bottom edge) below it.
    PathMapBuilder triangles;
    triangles.AddRect(0, 0, 100, 400, 200);
    triangles.Add(0, {200, 200, 300, 100, 300, 200});
    triangles.Add(0, {100, 300, 100, 200, 200, 0});
    const PathMapBuilder maps[] = {PathMapBuilder::Field(24, 24, 64, 0.15, 3, true, &free), hexagon,
                                   triangles};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0, 24 * 64), angle(0, 6.2831853f), length(0, 600);
    for (const PathMapBuilder& map : maps) {
        Use(map);
        uint32_t walked = 0;
        for (int i = 0; i < 3000; ++i) {
            const PathPoint start{coord(rng) * (&map == maps ? 1 : 0.3f),
                                  coord(rng) * (&map == maps ? 1 : 0.3f), 0, nullptr};
            if (!FindTrapezoid(m_path, start))
                continue;
            const float a = angle(rng);
            const Coord2f dir{std::cos(a), std::sin(a)};
            const float distance = length(rng);
            for (const bool single : {false, true}) {
                PathPoint points[16];
                uint32_t count = 0;
                ASSERT_TRUE(PathDirPoints(m_path, start, dir, distance, single, 16, &count, points))
                    << start.x << "," << start.y << " dir " << dir.x << "," << dir.y << " "
                    << distance;
                ASSERT_GE(count, 1u);
                float way = 0;
                Coord2f at{start.x, start.y};
                for (uint32_t k = 0; k < count; ++k) {
                    const PathPoint& q = points[k];
                    ASSERT_NE(q.trapezoid, nullptr);
                    EXPECT_TRUE(OnTrapezoid(q, *q.trapezoid))
                        << "point " << k << " (" << q.x << "," << q.y << ") of the walk from "
                        << start.x << "," << start.y << " dir " << dir.x << "," << dir.y;
                    way += std::hypot(q.x - at.x, q.y - at.y);
                    at = {q.x, q.y};
                }
                EXPECT_LE(way, distance + 0.1f) << start.x << "," << start.y;
                ++walked;
            }
        }
        EXPECT_GT(walked, 1000u);
    }
}

// Edges that should meet but differ in height by 0.01 or more log the first
// diagnostic (with the start and direction as bit patterns) and are
// crossed all the same.
TEST_F(PathDir, EdgesThatDoNotMeetAreLoggedAndCrossed) {
    PathMapBuilder stack;
    stack.AddRect(0, 0, 0, 100, 100);
    stack.AddRect(0, 0, 100, 100, 200);
    Use(stack);
    m_path->staticData->map[0].trapezoids[1].yBottom = 100.05f;
    CLogCapture log;
    EXPECT_EQ(Walk(50, 50, 0, {0.6f, 0.8f}, 100), "100.000 116.667 0\n100.000 133.333 0\n");
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_PERF));
    EXPECT_NE(lines[0].second.find(u" (0x42480000,0x42480000,0) (0x3f19999a,0x3f4ccccd)"),
              std::u16string::npos)
        << std::string(lines[0].second.begin(), lines[0].second.end());
}
