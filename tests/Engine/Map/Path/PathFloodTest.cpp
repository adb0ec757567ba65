// The terrain flood: which triangles a seed reaches (level ground, slopes
// per map kind, blocked ground opened by prop lines and seeds, damaged
// heights), that the traced outlines close and enclose the seed, the
// simplification's chord and corner rules on hand loops, and the shuffle.
#include "Base/Rtl/Rand.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace IPath;

namespace {

struct PflBox {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
};

// A map of nx x ny samples from h(i, j), origin (0, ny * 96).
struct PflMap {
    uint32_t nx, ny;
    std::vector<float> heights;
    std::vector<float> seeds;
    std::vector<float> lines;
    uint32_t kind = 0;
    bool belowZero = false;

    template <class F>
    PflMap(uint32_t x, uint32_t y, F h) : nx(x), ny(y) {
        for (uint32_t j = 0; j < y; ++j)
            for (uint32_t i = 0; i < x; ++i)
                heights.push_back(float(h(i, j)));
    }
    double Top() const {
        return 96.0 * ny;
    }
    std::vector<PathSegment> Flood() const {
        const PathFloodInputs in{kind,
                                 nx,
                                 ny,
                                 heights.data(),
                                 0.0,
                                 Top(),
                                 belowZero,
                                 seeds.data(),
                                 uint32_t(seeds.size() / 2),
                                 lines.data(),
                                 uint32_t(lines.size() / 2)};
        TArray<PathSegment> out;
        PathFloodTerrain(in, &out);
        return std::vector<PathSegment>(out.begin(), out.end());
    }
};

PflBox PflBounds(const std::vector<PathSegment>& segs) {
    PflBox b;
    for (const PathSegment& s : segs)
        for (auto [x, y] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
}

// Every end point is met by an even number of segments (the loops close),
// every segment is stored upper end first with its vector, plane 0, wall.
void PflExpectClosed(const std::vector<PathSegment>& segs) {
    std::map<std::pair<double, double>, int> degree;
    for (const PathSegment& s : segs) {
        EXPECT_TRUE(s.y0 > s.y1 || (s.y0 == s.y1 && s.x0 > s.x1));
        EXPECT_EQ(s.dx, s.x1 - s.x0);
        EXPECT_EQ(s.dy, s.y1 - s.y0);
        EXPECT_EQ(s.mapIndex, 0);
        EXPECT_EQ(s.portal, -1);
        ++degree[{s.x0, s.y0}], ++degree[{s.x1, s.y1}];
    }
    for (const auto& [p, n] : degree)
        EXPECT_EQ(n % 2, 0) << p.first << ", " << p.second;
}

// Crossings of a ray to +x: odd inside the outlines.
bool PflInside(const std::vector<PathSegment>& segs, double x, double y) {
    int crossings = 0;
    for (const PathSegment& s : segs)
        if ((s.y0 > y) != (s.y1 > y) && s.x0 + (y - s.y0) / (s.y1 - s.y0) * s.dx > x)
            ++crossings;
    return crossings % 2;
}

TEST(PathFlood, LevelGroundNoSeedsNothingAndOneSeedOutlinesTheMap) {
    PflMap m(12, 10, [](uint32_t, uint32_t) { return 0.0; });
    EXPECT_TRUE(m.Flood().empty());
    m.seeds = {500, 500};
    const std::vector<PathSegment> segs = m.Flood();
    ASSERT_FALSE(segs.empty());
    PflExpectClosed(segs);
    EXPECT_TRUE(PflInside(segs, 500, 500));
    // The flooded tiles are the interior ones: the map rectangle and one
    // repeated tile to the right and below; corners may be cut.
    const PflBox b = PflBounds(segs);
    EXPECT_EQ(b.x0, 0.0);
    EXPECT_EQ(b.x1, 96.0 * 12);
    EXPECT_EQ(b.y1, m.Top());
    EXPECT_EQ(b.y0, 0.0);
    // Two seeds in one region give the loops twice.
    m.seeds = {500, 500, 300, 300};
    EXPECT_EQ(m.Flood().size(), 2 * segs.size());
}

TEST(PathFlood, SlopeLimitsPerMapKind) {
    // A plane falling away at the given angle (below 0, so never "high").
    struct Case {
        double degrees;
        uint32_t kind;
        bool floodsMap;
    };
    const Case cases[] = {{25, 0, true},  {33, 0, true},  {37, 0, false},
                          {37, 1, false}, {37, 2, true},  {43, 2, true},
                          {47, 2, false}, {47, 5, false}, {33, 1, true}};
    for (const Case& c : cases) {
        const double rise = std::tan(c.degrees * M_PI / 180) * 96;
        PflMap m(16, 16, [rise](uint32_t i, uint32_t) { return -rise * i - 1; });
        m.kind = c.kind;
        m.seeds = {800, 800};
        const std::vector<PathSegment> segs = m.Flood();
        PflExpectClosed(segs);
        const PflBox b = PflBounds(segs);
        EXPECT_EQ(b.x1 - b.x0 > 1000, c.floodsMap) << c.degrees << " kind " << c.kind;
        // The seed's own tile is walkable, but a lone tile's loop loses
        // two corners to a chord along its side and is dropped.
        EXPECT_EQ(PflInside(segs, 800, 800), c.floodsMap) << c.degrees << " kind " << c.kind;
    }
}

// Steep ground is entered only from ground whose slope differs by less than
// the step limit: level ground stops at the top of a 33 degree fall (kind
// 0 steep, step 15 degrees), though the fall floods from a seed of its own
// (and from there the level ground too, which has no limit).
TEST(PathFlood, StepLimitKeepsLevelGroundOffASteepFall) {
    const double drop = std::tan(33 * M_PI / 180) * 96;
    PflMap m(24, 12, [drop](uint32_t i, uint32_t) { return i <= 8 ? 0.0 : -drop * (i - 8); });
    m.seeds = {300, 600};
    std::vector<PathSegment> segs = m.Flood();
    PflExpectClosed(segs);
    EXPECT_TRUE(PflInside(segs, 300, 600));
    EXPECT_FALSE(PflInside(segs, 1800, 600));
    EXPECT_LE(PflBounds(segs).x1, 96.0 * 10);
    m.seeds = {1800, 600};
    segs = m.Flood();
    EXPECT_TRUE(PflInside(segs, 1800, 600));
    EXPECT_TRUE(PflInside(segs, 300, 600));
}

TEST(PathFlood, RidgeSeparatesAndBelowZeroFlagOpensHighGround) {
    // Ground at 0 with a wall of height 100 along column 8.
    PflMap m(16, 12, [](uint32_t i, uint32_t) { return i >= 8 && i <= 9 ? 100.0 : 0.0; });
    m.seeds = {300, 600};
    std::vector<PathSegment> segs = m.Flood();
    PflExpectClosed(segs);
    EXPECT_TRUE(PflInside(segs, 300, 600));
    EXPECT_FALSE(PflInside(segs, 1300, 600));
    // Every triangle whose first corner is at or above 0 is walkable then.
    m.belowZero = true;
    segs = m.Flood();
    EXPECT_TRUE(PflInside(segs, 1300, 600));
}

TEST(PathFlood, PropLinesAndSeedsOpenBlockedGround) {
    // High ground everywhere: only marked tiles are walkable.
    PflMap m(20, 20, [](uint32_t, uint32_t) { return 100.0; });
    m.seeds = {1000, 1000};
    EXPECT_TRUE(m.Flood().empty());
    m.lines = {1000, 1000, 1700, 1000};
    const std::vector<PathSegment> segs = m.Flood();
    PflExpectClosed(segs);
    const PflBox b = PflBounds(segs);
    EXPECT_GE(b.x1, 1700.0);
    EXPECT_TRUE(PflInside(segs, 1650, 1000));
    // An odd point count leaves the last point out, logged.
    CLogCapture log;
    m.lines.push_back(5), m.lines.push_back(5);
    const PathFloodInputs in{0,     m.nx,           m.ny, m.heights.data(), 0, m.Top(),
                             false, m.seeds.data(), 1,    m.lines.data(),   3};
    TArray<PathSegment> out;
    PathFloodTerrain(in, &out);
    EXPECT_EQ(out.Count(), segs.size());
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST(PathFlood, DamagedHeightsAndSeedsAreWalledOff) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PflMap m(12, 12, [](uint32_t i, uint32_t) { return i == 6 ? 1.0 : 0.0; });
    for (uint32_t j = 0; j < 12; ++j)
        m.heights[j * 12 + 6] = nan;
    m.seeds = {200, 600, nan, 5};
    const std::vector<PathSegment> segs = m.Flood();
    PflExpectClosed(segs);
    EXPECT_TRUE(PflInside(segs, 200, 600));
    EXPECT_FALSE(PflInside(segs, 900, 600));
    for (const PathSegment& s : segs)
        EXPECT_TRUE(std::isfinite(s.x0) && std::isfinite(s.y1));
    // A grid past the limit is refused with one line.
    CLogCapture log;
    const PathFloodInputs big{
        0, PATH_FLOOD_MAX_SAMPLES + 1, 2, m.heights.data(), 0, 0, false, nullptr, 0, nullptr, 0};
    TArray<PathSegment> out;
    PathFloodTerrain(big, &out);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST(PathFlood, ShuffleIsTheSeededSwapOrder) {
    TArray<PathSegment> out;
    for (int i = 0; i < 9; ++i)
        out.Add(PathSegment{double(i), 0, 0, 0, 0, 0, 0, -1});
    PathFloodTerrain(PathFloodInputs{}, &out);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    CRandom random(0);
    for (uint32_t i = 9; i-- > 0;)
        std::swap(expected[i], expected[random.Get() % 9]);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(out[i].x0, expected[i]);
}

std::vector<std::pair<float, float>> PflSimplify(const std::vector<std::pair<float, float>>& pts,
                                                 uint32_t flags = 0,
                                                 bool (*blocked)(void*, const PathFloodPoint&,
                                                                 const PathFloodPoint&) = nullptr) {
    TArray<PathFloodPoint> loop;
    for (auto [x, y] : pts)
        loop.Add(PathFloodPoint{x, y, flags});
    PathFloodSimplify(&loop, nullptr, blocked);
    std::vector<std::pair<float, float>> out;
    for (const PathFloodPoint& p : loop)
        out.push_back({p.x, p.y});
    return out;
}

TEST(PathFlood, SimplifyChordsAndCorners) {
    using V = std::vector<std::pair<float, float>>;
    // A clockwise square of 4 x 4 tiles traced with every grid vertex: the
    // collinear runs go, the corners (left of the chords) are cut within
    // 136 and the cuts' right angles are restored.
    V square;
    for (int i = 0; i < 4; ++i)
        square.push_back({96.0f * i, 0});
    for (int i = 0; i < 4; ++i)
        square.push_back({384, -96.0f * i});
    for (int i = 0; i < 4; ++i)
        square.push_back({384 - 96.0f * i, -384});
    for (int i = 0; i < 4; ++i)
        square.push_back({0, -384 + 96.0f * i});
    square.push_back({0, 0});
    const V out = PflSimplify(square);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.front(), out.back());
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        EXPECT_NE(out[i], out[i + 1]);
        EXPECT_EQ(out[i].first, std::round(out[i].first));
    }
    // Protected: the same loop near a protected tile keeps every corner.
    auto always = [](void*, const PathFloodPoint&, const PathFloodPoint&) { return true; };
    const V kept = PflSimplify(square, 0x20, always);
    EXPECT_EQ(kept, (V{{0, 0}, {384, 0}, {384, -384}, {0, -384}, {0, 0}}));
    // A one-tile square stays (4 corners and the closing point); a loop of
    // two points and a back-and-forth loop are dropped.
    const V tile = {{0, 0}, {96, 0}, {96, -96}, {0, -96}, {0, 0}};
    EXPECT_EQ(PflSimplify(tile, 0x20, always), tile);
    EXPECT_TRUE(PflSimplify({{0, 0}, {96, 0}}).empty());
    EXPECT_TRUE(PflSimplify({{0, 0}, {96, 0}, {0, 0}}).empty());
    // A concave corner (right of the chord) is never cut.
    const V notch = {{0, 0}, {192, 0}, {192, -96}, {288, -96}, {288, -288}, {0, -288}, {0, 0}};
    const V n = PflSimplify(notch, 0x20, always);
    EXPECT_NE(std::find(n.begin(), n.end(), std::pair<float, float>{192, -96}), n.end());
}

// The tile map of a 6 x 4 tile map under origin (0, 384): '.' walkable.
std::string PflTiles(const std::vector<PathTrapezoidShape>& shapes) {
    PathMapBuilder b;
    for (const PathTrapezoidShape& t : shapes)
        b.Add(0, t);
    PathState* path = b.Build();
    std::string tiles(24, '#');
    std::vector<uint8_t> bytes(24, 1);
    PathFillTileMap(path, Coord2f{0, 384}, Coord2u{6, 4}, bytes.data());
    PathDestroy(path);
    for (size_t i = 0; i < bytes.size(); ++i)
        tiles[i] = bytes[i] ? '#' : '.';
    return tiles;
}

TEST(PathFlood, TileMapPaintsRowsDownEachTrapezoid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<PathTrapezoidShape> shapes;
        const char* tiles;
    };
    const Case cases[] = {
        // A rectangle: each row from its left tile through the tile its
        // right edge touches.
        {{{96, 288, 384, 96, 288, 192}},
         "#...##"
         "#...##"
         "######"
         "######"},
        // Slanted sides move the run by B and A per row.
        {{{0, 96, 384, 192, 288, 192}},
         "..####"
         "#..###"
         "######"
         "######"},
        // A run past the row's end goes on at the next row's start.
        {{{480, 672, 192, 480, 672, 96}},
         "######"
         "######"
         "#####."
         "..####"},
        // Past the map's end nothing is written; rows above the map start
        // the painting at the map's first row.
        {{{480, 672, 96, 480, 672, -96}, {0, 96, 600, 0, 96, 300}},
         "..####"
         "######"
         "######"
         "#####."},
        // No height, non-finite bounds: nothing.
        {{{0, 500, 200, 0, 500, 200}, {0, nan, 384, 0, 500, 0}},
         "######"
         "######"
         "######"
         "######"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PflTiles(c.shapes), c.tiles);
}

}  // namespace
