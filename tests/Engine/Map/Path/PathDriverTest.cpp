// The path build driver: what the collection makes of the terrain, the
// seeds and the pathing vertices (snapped seeds, start points, segments
// upper end first, portal records with their sides, degenerate and damaged
// input dropped with a line), and the plane loop (planes in order with
// their portal and start runs, a gap in the planes and a short plane count
// failing the conversion).
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace IPath;

namespace {

// Level ground of 16 x 16 samples over (0, 0)-(1536, 1536).
struct PdrMap {
    std::vector<float> heights = std::vector<float>(256, 0.0f);
    std::vector<PathVertex> vertices;
    std::vector<Coord2f> seeds = {{700, 700}};
    PathBloatInputs Inputs() const {
        PathBloatInputs in{{0, 0, 1536, 1536}, nullptr, 0x1234};
        in.samples = {16, 16};
        in.heights = heights.data();
        in.vertices = vertices.data();
        in.vertexCount = uint32_t(vertices.size());
        return in;
    }
    bool Collect(PathCollected* out) const {
        return PathCollectSegments(Inputs(), seeds.data(), uint32_t(seeds.size()), out);
    }
};

size_t PdrCount(const std::vector<std::pair<unsigned, std::u16string>>& lines, unsigned level) {
    size_t n = 0;
    for (const auto& line : lines)
        n += line.first == level;
    return n;
}

TEST(PathDriver, SeedsSnapToMultiplesOfFourAndBadOnesAreDropped) {
    PdrMap m;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m.seeds = {{5.6f, -5.6f}, {700, 702}, {131070.6f, -131070.6f},
               {131071, 5},   {nan, 5},   {5, -200000}};
    CLogCapture log;
    PathCollected c;
    ASSERT_TRUE(m.Collect(&c));
    EXPECT_EQ(PdrCount(log.Drain(), LOG_ERROR), 1u);
    const double expected[][2] = {{4, -4}, {700, 700}, {131068, -131068}};
    ASSERT_EQ(c.starts.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.starts[i].x, expected[i][0]);
        EXPECT_EQ(c.starts[i].y, expected[i][1]);
        EXPECT_EQ(c.starts[i].plane, 0);
    }
    // The terrain's walls open the segments, all of plane 0.
    ASSERT_GT(c.segments.Count(), 0u);
    for (const PathSegment& s : c.segments)
        EXPECT_EQ(s.mapIndex, 0);
}

TEST(PathDriver, NoTerrainWallFailsTheCollection) {
    PdrMap m;
    m.seeds.clear();
    CLogCapture log;
    PathCollected c;
    EXPECT_FALSE(m.Collect(&c));
    EXPECT_EQ(PdrCount(log.Drain(), LOG_ERROR), 1u);
    // Ground too high and steep everywhere: the seed's lone tile adds nothing.
    for (uint32_t i = 0; i < 256; ++i)
        m.heights[i] = 100.0f + 500.0f * float(i % 2);
    m.seeds = {{700, 700}};
    EXPECT_FALSE(m.Collect(&c));
}

TEST(PathDriver, VerticesBecomeStartsSegmentsAndPortals) {
    PdrMap m;
    // Plane 0: a wall, a portal whose second point is the upper one (sides
    // swapped), a degenerate pair; plane 1: a start point, a portal with
    // one side, a repeated pair id, and a vertex of a negative plane.
    m.vertices = {
        {100, 100, 0, 0, 0, 0},
        {200, 300, 0, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 9, 1},
        {250, 400, 0, 0, 0, 0},
        {250, 400, 0, PATH_VERTEX_END, 0, 0},
        {500, 500, 1, PATH_VERTEX_START, 0, 0},
        {600, 600, 1, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_B, 9, 0},
        {500, 600, 1, PATH_VERTEX_PORTAL, 9, 0},
        {500, 700, 1, PATH_VERTEX_END, 0, 0},
        {1, 1, -3, 0, 0, 0},
    };
    CLogCapture log;
    PathCollected c;
    ASSERT_TRUE(m.Collect(&c));
    const auto lines = log.Drain();
    EXPECT_EQ(PdrCount(lines, LOG_ERROR), 2u);  // the repeated pair id, the negative plane
    EXPECT_EQ(PdrCount(lines, LOG_DEBUG), 1u);  // the degenerate pair

    std::vector<PathSegment> own;
    for (const PathSegment& s : c.segments)
        if (s.portal >= 0 || s.x0 >= 100)
            own.push_back(s);
    // The terrain's walls are whole tiles; the vertices' segments are not.
    own.erase(std::remove_if(own.begin(), own.end(),
                             [](const PathSegment& s) {
                                 return std::fmod(s.x0, 96.0) == 0 && std::fmod(s.y0, 96.0) == 0 &&
                                        std::fmod(s.x1, 96.0) == 0 && std::fmod(s.y1, 96.0) == 0;
                             }),
              own.end());
    ASSERT_EQ(own.size(), 4u);
    const PathSegment want[] = {{200, 300, 100, 100, -100, -200, 0, -1},
                                {250, 400, 200, 300, -50, -100, 0, 0},
                                {600, 600, 500, 600, -100, 0, 1, 0},
                                {500, 700, 500, 600, 0, -100, 1, -1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(own[i].x0, want[i].x0) << i;
        EXPECT_EQ(own[i].y0, want[i].y0) << i;
        EXPECT_EQ(own[i].dx, want[i].dx) << i;
        EXPECT_EQ(own[i].dy, want[i].dy) << i;
        EXPECT_EQ(own[i].mapIndex, want[i].mapIndex) << i;
        EXPECT_EQ(own[i].portal, want[i].portal) << i;
    }
    ASSERT_EQ(c.portals.Count(), 2u);
    // Side A of a swapped pair is the record's second side; side B of an
    // unswapped one too.
    EXPECT_EQ(c.portals[0].plane, 0);
    EXPECT_EQ(c.portals[0].otherMap, 1);
    EXPECT_EQ(c.portals[0].pairId, 9);
    EXPECT_EQ(c.portals[0].sideFlags, 2);
    EXPECT_EQ(c.portals[1].plane, 1);
    EXPECT_EQ(c.portals[1].sideFlags, 2);
    ASSERT_EQ(c.starts.Count(), 2u);
    EXPECT_EQ(c.starts[1].plane, 1);
    EXPECT_EQ(c.starts[1].x, 500);
}

TEST(PathDriver, PortalsThatCannotPairBecomeWalls) {
    PdrMap m;
    // Plane 0 leads to plane 1 by pair 4, but plane 1's pair 4 leads to
    // plane 2, which has no segments; plane 0's pair 6 leads to plane 9.
    m.vertices = {
        {100, 100, 0, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 4, 1},
        {100, 200, 0, PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A, 6, 9},
        {200, 200, 0, PATH_VERTEX_END, 0, 0},
        {300, 300, 1, PATH_VERTEX_PORTAL, 4, 2},
        {300, 400, 1, PATH_VERTEX_END, 0, 0},
    };
    CLogCapture log;
    PathCollected c;
    ASSERT_TRUE(m.Collect(&c));
    EXPECT_EQ(PdrCount(log.Drain(), LOG_ERROR), 1u);
    EXPECT_EQ(c.portals.Count(), 0u);
    for (const PathSegment& s : c.segments)
        EXPECT_EQ(s.portal, -1);
}

// A closed square of plane `plane` with a start point inside.
void PdrSquare(PathCollected* c, uint16_t plane, double x0, double y0, double side) {
    const double x1 = x0 + side, y1 = y0 + side;
    const PathSegment s[] = {{x1, y1, x0, y1, x0 - x1, 0, plane, -1},
                             {x0, y1, x0, y0, 0, y0 - y1, plane, -1},
                             {x1, y1, x1, y0, 0, y0 - y1, plane, -1},
                             {x1, y0, x0, y0, x0 - x1, 0, plane, -1}};
    c->segments.Append(s, 4);
    c->starts.Add(PathStartPoint{x0 + side / 2, y0 + side / 2, int16_t(plane)});
}

TEST(PathDriver, PlanesAreBuiltInOrderAndGapsOrShortCountsFail) {
    PathCollected c;
    PdrSquare(&c, 0, 0, 0, 1000);
    PdrSquare(&c, 1, 100, 100, 200);
    TArray<uint8_t> out;
    ASSERT_TRUE(PathBuildPlanes(c, 2, 1, nullptr, &out));
    EXPECT_EQ(MsGetU32(out.Ptr()), 2u);
    // The conversion gives the thread's build storage back, built or not.
    EXPECT_FALSE(PathBuildHoldsScratch());

    // More props than planes: the long line, and the conversion fails.
    {
        CLogCapture log;
        out.SetCount(0);
        EXPECT_FALSE(PathBuildPlanes(c, 3, 1, nullptr, &out));
        const auto lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u"3 pathable props but only 2 pathing maps"), std::u16string::npos);
    }
    // Plane 1 missing before plane 2: refused with one line, not asserted.
    {
        PathCollected gap;
        PdrSquare(&gap, 0, 0, 0, 1000);
        PdrSquare(&gap, 2, 100, 100, 200);
        CLogCapture log;
        out.SetCount(0);
        EXPECT_FALSE(PathBuildPlanes(gap, 0, 1, nullptr, &out));
        EXPECT_EQ(log.DrainText().size(), 1u);
    }
    // A plane that cannot be built (open: no wall closes the start in).
    {
        PathCollected open;
        PdrSquare(&open, 0, 0, 0, 1000);
        open.segments.Pop();
        CLogCapture log;
        out.SetCount(0);
        EXPECT_FALSE(PathBuildPlanes(open, 0, 1, nullptr, &out));
        EXPECT_FALSE(PathBuildHoldsScratch());
        bool named = false;
        for (const std::u16string& line : log.DrainText())
            named |= line.find(u"Failed to build path map for map index 0") != std::u16string::npos;
        EXPECT_TRUE(named);
    }
}

}  // namespace
