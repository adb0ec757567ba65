/*
 * Checks the geometry of zones held in a CZoneSet: point, segment and disc tests, the grid of
 * coverage codes, and chunk queries. Polygons are boxes, hand-written corners or seeded random
 * stars that go in through ZoneCreate, and the answers are held against a plain double-precision
 * calculation or numbers worked out by hand. Each test declares its CZoneDefs before the set that
 * is given a pointer to it, so the set is destroyed first. Zones of one test share the set's
 * arrays, so coverage offsets and byte counts depend on the order in which they are added.
 */
#include "Engine/Map/Zones/ZoneSet.h"

#include "Engine/Services/Partition.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A coverage cell is 192 units wide, so the world spans cells -32 .. 31 both ways; partition cells
// are 1536 units, 8 x 8 of them. The expected numbers below rest on these bounds.
const MapRectF kZoneSetTestWorld = {-6144, -6144, 6144, 6144};

std::vector<Coord2f> ZoneSetTestPoints(const ZoneChunk::Vertices& v) {
    std::vector<Coord2f> out;
    for (const auto& [x, y] : v)
        out.push_back({x, y});
    return out;
}

// Without coverage, ZoneCreate computes the grid from the polygon; otherwise the rect must
// describe bytes already in m_coverage. The points die on return while callers go on using the
// zone, so the set has to hold its own vertices. Null means the zone was refused.
IZones::Zone* ZoneSetTestAdd(CZoneSet* set, const ZoneChunk::Vertices& v,
                             const ZoneCoverageRect* coverage = nullptr) {
    const std::vector<Coord2f> points = ZoneSetTestPoints(v);
    return ZoneCreate(set, 0, uint32_t(points.size()), points.data(), 0, 0.0f, coverage);
}

// A random simple (star-shaped) clockwise polygon around (cx, cy).
ZoneChunk::Vertices ZoneSetTestStar(std::mt19937* rng, unsigned n, float cx, float cy) {
    std::uniform_real_distribution<float> radius(200.0f, 1500.0f);
    ZoneChunk::Vertices out;
    for (unsigned i = 0; i < n; ++i) {
        // The angle falls by 1/n of a turn each step, so the corners stay in clockwise order
        // whatever radii are drawn, and edges cannot cross. For n = 4: 0, -90, -180, -270 degrees.
        const double a = -2.0 * 3.14159265358979323846 * i / n;
        const float r = radius(*rng);
        out.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    }
    return out;
}

// Squared distance from p to the polygon's nearest edge, and whether the
// crossing count says inside (in double precision).
void ZoneSetTestExact(const ZoneChunk::Vertices& v, double px, double py, double* distSq,
                      bool* inside) {
    *distSq = 1e300;
    *inside = false;
    // j trails i by one and starts at the last vertex, which brings in the closing edge.
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const double ax = v[j].first, ay = v[j].second, bx = v[i].first, by = v[i].second;
        const double dx = bx - ax, dy = by - ay;
        // t is where the perpendicular from p meets the edge's line, 0 at a and 1 at b. Clamping
        // it measures to an end point when that foot lies beyond the edge. Consecutive vertices
        // must differ, or this divides 0 by 0.
        double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = ax + t * dx - px, ey = ay + t * dy - py;
        *distSq = std::min(*distSq, ex * ex + ey * ey);
        // Only an edge with exactly one end above py counts, so a horizontal edge never reaches
        // the division by dy. For a square 0 .. 400 and p = (200, 200), only the edge at x = 400
        // lies to the right: one flip, so inside.
        if ((ay > py) != (by > py) && px < ax + (py - ay) * dx / dy)
            *inside = !*inside;
    }
}

}  // namespace

TEST(ZoneSet, ContainsAgreesWithThePartitionTestAwayFromEdges) {
    std::mt19937 rng(142);
    // Radii stop at 1500, so this range also yields points well outside the polygon.
    std::uniform_real_distribution<float> coord(-2000.0f, 2000.0f);
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    // All 24 polygons go into one set, so the later ones are tested with vertices and nodes that
    // do not start at index 0.
    for (unsigned n : {3u, 4u, 7u, 20u, 64u, 100u}) {
        for (int polygon = 0; polygon < 4; ++polygon) {
            const ZoneChunk::Vertices v = ZoneSetTestStar(&rng, n, 0, 0);
            const IZones::Zone* zone = ZoneSetTestAdd(&set, v);
            ASSERT_TRUE(zone);
            TArray<Coord2f> points;
            for (const Coord2f& p : ZoneSetTestPoints(v))
                points.Add(p);
            for (int i = 0; i < 400; ++i) {
                const Coord2f p = {coord(rng), coord(rng)};
                double distSq;
                bool inside;
                ZoneSetTestExact(v, p.x, p.y, &distSq, &inside);
                // Within one unit of an edge, float and double arithmetic may settle on different
                // sides, so such a point decides nothing.
                if (distSq <= 1.0)
                    continue;
                SCOPED_TRACE(testing::Message() << n << ": " << p.x << ", " << p.y);
                ASSERT_EQ(ZoneContains(set, *zone, p), PartitionPolygonContainsPoint(p, points));
                ASSERT_EQ(ZoneContains(set, *zone, p), inside);
            }
        }
    }
}

TEST(ZoneSet, CoverageCodesAgreeWithSamplesOfTheirCells) {
    std::mt19937 rng(1420);
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    for (unsigned n : {3u, 9u, 40u}) {
        const ZoneChunk::Vertices v = ZoneSetTestStar(&rng, n, 100.0f, -300.0f);
        const IZones::Zone* zone = ZoneSetTestAdd(&set, v);
        ASSERT_TRUE(zone);
        const ZoneCoverageRect& c = zone->coverage;
        // A byte holds four 2-bit codes and each row starts on a new byte, hence the multiple of
        // four.
        EXPECT_EQ((c.x1 - c.x0) % 4, 0);
        unsigned counts[4] = {};
        for (int32_t y = c.y0; y < c.y1; ++y)
            for (int32_t x = c.x0; x < c.x1; ++x) {
                const uint8_t code = ZoneCoverageCell(set, *zone, x, y);
                ASSERT_NE(code, 2);
                ++counts[code];
                // A boundary cell may hold points of both kinds, so samples cannot contradict it.
                if (code == ZONE_CELL_BOUNDARY)
                    continue;
                for (int sy = 0; sy < 8; ++sy)
                    for (int sx = 0; sx < 8; ++sx) {
                        // Eight samples 24 units apart, starting 12 units in, stay off the cell's
                        // borders: cell 1 is sampled at 204, 228 .. 372.
                        const double px = 192.0 * x + 12 + 24 * sx;
                        const double py = 192.0 * y + 12 + 24 * sy;
                        double distSq;
                        bool inside;
                        ZoneSetTestExact(v, px, py, &distSq, &inside);
                        SCOPED_TRACE(testing::Message() << x << ", " << y);
                        ASSERT_EQ(inside, code == ZONE_CELL_INSIDE);
                    }
            }
        // A grid of boundary codes alone would skip every sample above; these counts rule that
        // out.
        EXPECT_GT(counts[ZONE_CELL_INSIDE], 0u);
        EXPECT_GT(counts[ZONE_CELL_BOUNDARY], 0u);
        EXPECT_GT(counts[ZONE_CELL_OUTSIDE], 0u);
    }
}

TEST(ZoneSet, AZoneWithinOneCellGetsARowOfFourCells) {
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    const IZones::Zone* inner = ZoneSetTestAdd(&set, ZoneChunk::Box(10, 10, 100, 100));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->coverage.offset, 0u);
    EXPECT_EQ(inner->coverage.x0, 0);
    // The polygon needs one column, padded on the right to four to fill the byte.
    EXPECT_EQ(inner->coverage.x1, 4);
    EXPECT_EQ(inner->coverage.y0, 0);
    EXPECT_EQ(inner->coverage.y1, 1);
    // 0x40 is 01 00 00 00 in bit pairs: the leftmost cell takes the top two bits, and 1 is the
    // boundary code.
    ASSERT_EQ(set.m_coverage.Count(), 1u);
    // The polygon lies within cell 0 without meeting its edges: boundary.
    EXPECT_EQ(set.m_coverage[0], 0x40);
    // One clipped by the world's corner, beyond it on two sides.
    const IZones::Zone* corner = ZoneSetTestAdd(&set, ZoneChunk::Box(5700, 5700, 7000, 7000));
    EXPECT_EQ(corner->coverage.offset, 1u);
    // 5700 / 192 = 29.7, so the first column is 29. The world ends at 32, which leaves three
    // columns, padded to 33.
    EXPECT_EQ(corner->coverage.x0, 29);
    EXPECT_EQ(corner->coverage.x1, 33);
    EXPECT_EQ(corner->coverage.y1, 32);
    EXPECT_EQ(ZoneCoverageCell(set, *corner, 29, 30), ZONE_CELL_BOUNDARY);
    EXPECT_EQ(ZoneCoverageCell(set, *corner, 30, 30), ZONE_CELL_INSIDE);
    EXPECT_EQ(ZoneCoverageCell(set, *corner, 32, 31), ZONE_CELL_INSIDE);  // past the world
    // Wholly outside the world: an empty grid.
    const IZones::Zone* outside = ZoneSetTestAdd(&set, ZoneChunk::Box(7000, 0, 8000, 100));
    EXPECT_EQ(outside->coverage.x1, outside->coverage.x0);
    EXPECT_EQ(outside->coverage.y1, outside->coverage.y0);
    // Level-1 chunk 36 covers x 6912 .. 7104, which the box reaches into, but grids are clipped to
    // the world and everything beyond them reads 0.
    EXPECT_EQ(ZoneCoverage(set, *outside, 1, 36, 0), 0u);
    // Far beyond the cells' integer range, on each side.
    for (const ZoneChunk::Vertices& far :
         {ZoneChunk::Box(1e12f, 0, 2e12f, 100), ZoneChunk::Box(-2e12f, 0, -1e12f, 100),
          ZoneChunk::Box(0, 1e20f, 100, 2e20f), ZoneChunk::Box(0, -3e30f, 100, -2e30f)}) {
        // 1e12 / 192 is about 5.2e9, past the int32_t maximum of 2.1e9. Converting such a float is
        // undefined in C++, so the range must be limited before the conversion.
        const IZones::Zone* zone = ZoneSetTestAdd(&set, far);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->coverage.x1, zone->coverage.x0);
        EXPECT_EQ(zone->coverage.y1, zone->coverage.y0);
    }
    // One byte for inner and three rows of one byte for corner; the empty grids add nothing.
    EXPECT_EQ(set.m_coverage.Count(), 4u);
}

TEST(ZoneSet, ComputedGridsStopAtTheByteLimit) {
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    // A box of 8 x 2 cells takes 4 bytes.
    set.m_coverage.SetCount(unsigned(ZONE_COVERAGE_BYTES_LIMIT - 3));
    // Limit - 3 + 4 is one byte too many. A refused zone must leave no nodes or vertices behind.
    EXPECT_FALSE(ZoneSetTestAdd(&set, ZoneChunk::Box(0, 0, 1536, 384)));
    EXPECT_EQ(set.m_nodes.Count(), 0u);
    EXPECT_EQ(set.m_vertices.Count(), 0u);
    EXPECT_EQ(set.m_zones.Count(), 0u);
    // With one byte less in use, the same box ends exactly on the limit, which is still allowed.
    set.m_coverage.SetCount(unsigned(ZONE_COVERAGE_BYTES_LIMIT - 4));
    EXPECT_TRUE(ZoneSetTestAdd(&set, ZoneChunk::Box(0, 0, 1536, 384)));
    EXPECT_EQ(set.m_coverage.Count(), ZONE_COVERAGE_BYTES_LIMIT);
}

TEST(ZoneSet, EqualVertexCountsGiveEqualEdgeOrders) {
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    std::mt19937 rng(7);
    for (unsigned n : {3u, 5u, 12u}) {
        const IZones::Zone* a = ZoneSetTestAdd(&set, ZoneSetTestStar(&rng, n, 0, 0));
        const IZones::Zone* b = ZoneSetTestAdd(&set, ZoneSetTestStar(&rng, n, 2000, 0));
        // Both zones are in before these references are taken, since adding a zone may grow
        // m_nodes and move its elements.
        const IZones::BspNode& ra = set.m_nodes[a->bspRoot];
        const IZones::BspNode& rb = set.m_nodes[b->bspRoot];
        // n stands for not found and fails the check below. The root node keeps the start vertex
        // of its edge unchanged, so exact float comparison finds it.
        unsigned ia = n, ib = n;
        for (unsigned i = 0; i < n; ++i) {
            if (ZoneVertices(set, *a)[i].x == ra.x && ZoneVertices(set, *a)[i].y == ra.y)
                ia = i;
            if (ZoneVertices(set, *b)[i].x == rb.x && ZoneVertices(set, *b)[i].y == rb.y)
                ib = i;
        }
        EXPECT_LT(ia, n - 1);  // the closing edge is inserted last
        EXPECT_EQ(ia, ib) << n;
    }
}

TEST(ZoneSet, SegmentsAndDiscsFollowTheTreesLines) {
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    const IZones::Zone* box = ZoneSetTestAdd(&set, ZoneChunk::Box(0, 0, 400, 400));
    const IZones::BspNode root = set.m_nodes[box->bspRoot];
    // A segment from the middle of the root's edge into the box touches the
    // line only at its start (B = 0): not split, it goes to the empty back.
    const Coord2f mid = {root.x + root.dx / 2, root.y + root.dy / 2};
    // Edges run clockwise, so the inside is on their right and (dy, -dx) points inward. The edge
    // (0, 0) to (0, 400) gives (100, 0).
    const Coord2f inward = {root.dy / 4, -root.dx / 4};
    // A segment is passed as a start and an extent, not two end points. The return value tells
    // whether some of it is inside, all whether the whole of it is.
    bool all;
    EXPECT_FALSE(ZoneClassifySegment(&set, *box, mid, inward, &all));
    EXPECT_FALSE(all);
    // Reversed, it starts inside and ends on the line.
    EXPECT_TRUE(ZoneClassifySegment(&set, *box, {mid.x + inward.x, mid.y + inward.y},
                                    {-inward.x, -inward.y}, &all));
    EXPECT_TRUE(all);
    // Across an edge: partly in, partly out.
    EXPECT_TRUE(ZoneClassifySegment(&set, *box, {200, 200}, {400, 0}, &all));
    EXPECT_FALSE(all);
    EXPECT_FALSE(ZoneClassifySegment(&set, *box, {500, 0}, {0, 400}, &all));
    EXPECT_FALSE(all);

    EXPECT_TRUE(ZoneContainsDisc(&set, *box, {200, 200}, 100));
    EXPECT_FALSE(ZoneContainsDisc(&set, *box, {200, 200}, 201));
    EXPECT_FALSE(ZoneContainsDisc(&set, *box, {900, 200}, 10));
    // An L: the disc lies inside but crosses the lines of the inner edges,
    // whose nodes have empty children.
    const IZones::Zone* ell =
        ZoneSetTestAdd(&set, {{0, 0}, {0, 400}, {200, 400}, {200, 200}, {400, 200}, {400, 0}});
    EXPECT_TRUE(ZoneContains(set, *ell, {150, 150}));
    // The inner corner (200, 200) is 70.7 units away, beyond the radius, but 150 + 60 = 210 passes
    // the lines x = 200 and y = 200. False therefore does not prove that the disc leaves the zone.
    EXPECT_FALSE(ZoneContainsDisc(&set, *ell, {150, 150}, 60));
    EXPECT_TRUE(ZoneContainsDisc(&set, *ell, {100, 100}, 60));
}

TEST(ZoneSet, ChunksReadTheirCellsOfTheGrid) {
    CZoneDefs defs;
    CZoneSet set(kZoneSetTestWorld, 0, false, &defs);
    // A hand-made grid over cells x -4 .. 8, y -4 .. 8 (3 bytes a row).
    const ZoneCoverageRect rect = {0, -4, -4, 8, 8};
    set.m_coverage.SetCount(36);
    set.m_coverage.Zero(0, 36);
    auto put = [&](int x, int y, uint8_t code) {
        const int i = x + 4;
        // Codes are ORed in, so the bytes must start at zero and each cell be put once. put(2, 3,
        // 1): i = 6, byte 7 * 3 + 1 = 22, shift 2, which sets 0x04.
        set.m_coverage[unsigned((y + 4) * 3 + i / 4)] |= uint8_t(code << (6 - 2 * (i % 4)));
    };
    put(2, 3, ZONE_CELL_BOUNDARY);
    put(-1, -2, ZONE_CELL_INSIDE);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            put(x, y, x == 5 && y == 6 ? ZONE_CELL_OUTSIDE : ZONE_CELL_INSIDE);
    // The grid does not match this small box, so the expected codes can only come from the given
    // bytes.
    const IZones::Zone* zone = ZoneSetTestAdd(&set, ZoneChunk::Box(0, 0, 10, 10), &rect);
    ASSERT_TRUE(zone);
    // A level-1 chunk is one cell and each level doubles the side, so level-0 chunk (5, 7) lies in
    // cell (2, 3). Negative coordinates round down: (-1, -3) lies in cell (-1, -2). Level-3 chunk
    // (1, 1) covers cells 4 .. 7 and expects 3 even with the outside cell at (5, 6). Chunks off
    // the grid expect 0.
    struct Case {
        uint32_t level;
        int32_t cx, cy;
        uint32_t code;
    } cases[] = {
        {0, 5, 7, 1},   {0, 4, 6, 1},   {0, 6, 7, 0},  {0, -1, -3, 3}, {0, -1, -4, 3},
        {0, -3, -3, 0}, {3, 1, 1, 3},   {3, 2, 1, 0},  {3, 0, 0, 1},   {2, 2, 2, 3},
        {4, 0, 0, 1},   {1, -4, -4, 0}, {1, -5, 0, 0}, {1, 100, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoneCoverage(set, *zone, c.level, c.cx, c.cy), c.code)
            << c.level << ": " << c.cx << ", " << c.cy;
}

TEST(ZoneSet, ChunkQueriesListEachZoneOfThePartitionCellOnce) {
    CZoneDefs defs;
    ZoneChunk::Def record;
    CZoneSet set(kZoneSetTestWorld, 0, true, &defs);
    // Zones across partition cells 4 and 5 of row 3 (x 0 .. 1536 .. 3072,
    // y 1536 .. 3072), and one in cell 4 only.
    IZones::Zone* wide = ZoneSetTestAdd(&set, ZoneChunk::Box(100, 1600, 2000, 3000));
    IZones::Zone* small = ZoneSetTestAdd(&set, ZoneChunk::Box(100, 1600, 200, 1700));
    for (IZones::Zone* zone : {wide, small})
        ZoneSetAddToPartition(&set, zone);
    // Chunks are 96 units wide at level 0 and 1536, a whole partition cell, at level 4. Level-0
    // chunk (15, 31) starts at (1440, 2976), far from small, yet lists it because both fall in the
    // same partition cell. The last two chunks lie outside the world.
    struct Case {
        uint32_t level;
        int32_t cx, cy;
        std::vector<IZones::Zone*> zones;
    } cases[] = {
        {4, 0, 1, {wide, small}},  {4, 1, 1, {wide}},   {4, 0, 0, {}},
        {0, 2, 17, {wide, small}}, {0, 16, 31, {wide}}, {0, 15, 31, {wide, small}},
        {2, 4, 7, {wide}},         {4, 4, 3, {}},       {4, -5, 0, {}},
    };
    for (const Case& c : cases) {
        TArray<IZones::Zone*> found;
        ZoneSetQueryChunk(&set, c.level, c.cx, c.cy, &found);
        // The comparison is ordered, so a zone listed twice or out of turn fails as well.
        EXPECT_EQ(std::vector<IZones::Zone*>(found.begin(), found.end()), c.zones)
            << c.level << ": " << c.cx << ", " << c.cy;
    }
}
