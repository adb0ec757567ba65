// The visibility grid: window placement and intersection at the map's
// middle, edge and corner, what moves recompute, sight lines over a ridge
// (hidden ground, raised lines, off-map blocks), culling spans and the
// coarse levels, non-finite cameras, and a golden dump over a ridge and a
// hill.
#include "Engine/Map/MapVis.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The default span is wide enough to cull nothing; a test narrows it to see culling work.
int32_t g_mapVisTestCullFirst = -1000000;
int32_t g_mapVisTestCullEnd = 1000000;

// Stands in for the camera's culling and gives the same half-open column span to the requested
// rows. The output is indexed from rows.min, not from row 0.
void MapVisTestCull(const Coord2f&, const GrCullRange& rows, GrCullSpan* spans) {
    for (int32_t r = rows.min; r < rows.max; ++r)
        spans[r - rows.min] = {g_mapVisTestCullFirst, g_mapVisTestCullEnd};
}

// Bits run from the lowest upward within a word, so column 33 is bit 1 of the row's second word.
bool MapVisTestBit(const uint32_t* words, uint32_t rowWords, uint32_t x, uint32_t y) {
    return words[y * rowWords + (x >> 5)] >> (x & 31) & 1;
}

// A flat terrain at -100 over chunksX x chunksY map chunks from (0, 0).
class MapVisTest : public ::testing::Test {
protected:
    // The terrain must exist before the grid is reset to the map. A failed assertion here leaves
    // only this helper, not the test that called it.
    void Make(uint32_t chunksX, uint32_t chunksY) {
        m_map.params = {0.0f, 0.0f, 3072.0f * float(chunksX), 3072.0f * float(chunksY), 0, {}};
        m_map.terrain = TrnCreate(m_map.params, 0);
        ASSERT_NE(m_map.terrain, nullptr);
        MapVisInit();
        MapVisReset(&m_map);
    }
    // The spans are globals and would otherwise carry over from a test that narrowed them.
    void SetUp() override {
        MapVisSetCullProc(MapVisTestCull);
        g_mapVisTestCullFirst = -1000000;
        g_mapVisTestCullEnd = 1000000;
    }
    void TearDown() override {
        MapVisSetCullProc(nullptr);
        // Takes the grid off the map before the terrain and visibility data it refers to are
        // destroyed.
        MapVisReset(nullptr);
        if (m_map.terrain)
            TrnDestroy(m_map.terrain);
        MapVisDataDestroy(m_map.visData);
    }
    // Writes the height points directly, including the closing row and column, hence the <= in
    // both loops. Tests call it after Make, which creates the terrain, and before their first
    // Update, so the blocks are computed from the new heights.
    template <class F>
    void Shape(F height) {
        TrnTerrain* t = m_map.terrain;
        for (uint32_t y = 0; y <= t->dims.y; ++y)
            for (uint32_t x = 0; x <= t->dims.x; ++x)
                t->mapMgr->heights.At(x, y) = height(x, y);
    }
    // Returns whether the grid was recomputed and keeps the reflection flag in m_reflect.
    bool Update(float x, float y, float z, float threshold = 0.0f) {
        bool changed = false, reflect = false;
        MapVisUpdate(&m_map, x, y, z, threshold, &changed, &reflect);
        m_reflect = reflect;
        return changed;
    }
    // Whether window block (x, y) lies on the map.
    bool OnMap(uint32_t x, uint32_t y) const {
        const MapVisState st = MapVisGetState();
        // A block is two samples wide. The sums are signed because the window's origin is negative
        // when it reaches past the map's left or top edge; the intersection is a half-open
        // rectangle in samples.
        const int32_t sx = st.originX + int32_t(2 * x), sy = st.originY + int32_t(2 * y);
        return sx >= int32_t(st.intersection[0]) && sx < int32_t(st.intersection[2]) &&
               sy >= int32_t(st.intersection[1]) && sy < int32_t(st.intersection[3]);
    }
    bool Seen(uint32_t type, uint32_t x, uint32_t y) const {
        // Reads the rays before culling, so the spans do not affect the answer.
        return MapVisTestBit(MapVisGetRays(type), MAP_VIS_CX_WORDS, x, y);
    }
    // World y of window row y's block centre.
    float RowY(uint32_t y) const {
        return m_map.params.y1 - 96.0f * float(MapVisGetState().originY) - 192.0f * float(y) -
               96.0f;
    }

    MapData m_map{};
    bool m_reflect = false;
};

// The window origin is the first sample of the camera's chunk minus 384. For y = 100 the sample is
// (24576 - 100) / 96 = 254, its chunk starts at 224, the origin is 224 - 384 = -160 and the
// camera's block is (254 + 160) / 2 = 207.
TEST_F(MapVisTest, WindowPlacementAndFlatGroundAtMiddleEdgeAndCorner) {
    Make(8, 8);  // 256 x 256 samples, far smaller than the window
    struct Case {
        float x, y;
        int32_t originX, originY;
        int32_t cameraX, cameraY;
    } cases[] = {
        {12288.0f, 12288.0f, -256, -256, 192, 192},  // sample (128, 128)
        {0.0f, 100.0f, -384, -160, 192, 207},        // left edge: sample (0, 254)
        {24576.0f, 0.0f, -160, -160, 207, 207},      // corner (x1, y0): the last sample, (255, 255)
        {-5000.0f, 30000.0f, -384, -384, 192, 192},  // outside: clamped to (x0, y1)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Update(c.x, c.y, -400.0f);
        const MapVisState st = MapVisGetState();
        EXPECT_EQ(st.originX, c.originX);
        EXPECT_EQ(st.originY, c.originY);
        EXPECT_EQ(st.cameraBlockX, c.cameraX);
        EXPECT_EQ(st.cameraBlockY, c.cameraY);
        // The window spans 800 samples and contains the whole map in these cases, so the
        // intersection is the map itself, 0 to 256.
        EXPECT_EQ(st.intersection[0], 0u);
        EXPECT_EQ(st.intersection[1], 0u);
        EXPECT_EQ(st.intersection[2], 256u);
        EXPECT_EQ(st.intersection[3], 256u);
        // Without visibility data a block's top is its highest ground raised by 240.
        EXPECT_EQ(st.windowTop, -100.0f - 240.0f);
        // Counting first gives one message per rule instead of one for each of the 160000 blocks.
        uint32_t onMapHidden = 0, offMapSeen = 0, offMapLow = 0, onMapLow = 0;
        for (uint32_t y = 0; y < MAP_VIS_CY; ++y) {
            for (uint32_t x = 0; x < MAP_VIS_CX; ++x) {
                // The camera's own block is left out of the hidden count.
                const bool camera = int32_t(x) == st.cameraBlockX && int32_t(y) == st.cameraBlockY;
                if (OnMap(x, y)) {
                    EXPECT_EQ(MapVisGetBlock(x, y).floor, -100.0f);
                    onMapHidden += !camera && !Seen(0, x, y);
                    onMapLow += Seen(1, x, y);
                } else {
                    const MapVisPair p = MapVisGetBlock(x, y);
                    // Off-map blocks on the window's outermost ring hold -INFINITY, the others
                    // -FLT_MAX.
                    const bool ring = x == 0 || y == 0 || x == 399 || y == 399;
                    EXPECT_EQ(p.top, ring ? -INFINITY : -FLT_MAX);
                    offMapSeen += Seen(0, x, y);
                    offMapLow += Seen(1, x, y);
                }
            }
        }
        EXPECT_EQ(onMapHidden, 0u) << "flat ground below the eye is seen everywhere";
        EXPECT_EQ(offMapSeen, 0u) << "off-map blocks are never in type 0";
        EXPECT_EQ(onMapLow, 0u) << "ground above the water never brings the line down to it";
        EXPECT_GT(offMapLow, 0u) << "off-map blocks seen from above are in type 1";
        EXPECT_TRUE(m_reflect);
    }
}

TEST_F(MapVisTest, OnlyNewBlocksRisesThresholdsAndWindowsRecompute) {
    Make(30, 30);  // larger than the window: 960 samples a side
    // Block (224, 224) spans world x 43008..43200 and y 49152..48960.
    const float x = 43100.0f, y = 92160.0f - 43100.0f;
    EXPECT_TRUE(Update(x, y, -400.0f));
    // The steps build on each other, so their order matters. A cast is made for an eye 50 above
    // the camera: after the first one at -400 it covers rises up to -450, so -440 reuses it and
    // -451 does not. The chunk step is measured from x, not from the step before it.
    struct Step {
        const char* what;
        float x, y, z, threshold;
        bool changed;
    } steps[] = {
        {"down within the block", x, y, -370.0f, 0.0f, false},
        {"sideways within the block", x + 80.0f, y - 80.0f, -370.0f, 0.0f, false},
        {"a rise of 40 over the last cast", x, y, -440.0f, 0.0f, false},
        {"a rise of over 50 over the last cast", x, y, -451.0f, 0.0f, true},
        {"the same", x, y, -451.0f, 0.0f, false},
        {"another threshold", x, y, -451.0f, -10.0f, true},
        {"the next block", x + 192.0f, y, -451.0f, -10.0f, true},
        {"another chunk", x + 3072.0f, y, -451.0f, -10.0f, true},
    };
    for (const Step& s : steps)
        EXPECT_EQ(Update(s.x, s.y, s.z, s.threshold), s.changed) << s.what;
    const MapVisState st = MapVisGetState();
    // The window now lies wholly inside the map, so the intersection is the full 800 samples from
    // its origin.
    EXPECT_EQ(st.intersection[0], uint32_t(st.originX));
    EXPECT_EQ(st.intersection[2], uint32_t(st.originX) + 800u);
    // The last cast was made at -451, and its eye level is 50 above that.
    EXPECT_EQ(st.eyeLevel, -501.0f);
}

TEST_F(MapVisTest, RidgeHidesTheGroundBehindItAndStopsAtItsFloor) {
    Make(8, 8);
    // A wall two samples thick along sample rows 160..162, 2000 units high.
    Shape([](uint32_t, uint32_t sy) { return sy >= 160 && sy <= 162 ? -2100.0f : -100.0f; });
    Update(12288.0f, 24576.0f - 96.0f * 100.0f, -300.0f);  // sample row 100, in front of it
    const MapVisState st = MapVisGetState();
    // The camera's chunk starts at row 96, so the origin is 96 - 384 = -288 and the wall stands at
    // window row (160 + 288) / 2 = 224, 30 rows beyond the camera's 194. The row stays valid for
    // the second update, which changes only the height.
    const uint32_t wallRow = uint32_t((160 - st.originY) / 2);  // block rows 80 and 81 of the map
    for (uint32_t x = 150; x < 250; ++x) {
        EXPECT_TRUE(Seen(0, x, wallRow)) << x;
        EXPECT_TRUE(Seen(0, x, wallRow - 5)) << "in front " << x;
        EXPECT_FALSE(Seen(0, x, wallRow + 3)) << "behind " << x;
    }
    // From high above the wall the ground shortly behind it shows again.
    Update(12288.0f, 24576.0f - 96.0f * 100.0f, -30000.0f);
    // From 30000 up, the line over the wall falls about 27900 / 30 = 930 a block, so it reaches
    // the ground some 2000 lower within three blocks, well before the sixth.
    for (uint32_t x = 150; x < 250; ++x)
        EXPECT_TRUE(Seen(0, x, wallRow + 6)) << x;
}

TEST_F(MapVisTest, VisibilityDataRaisesObjectsAboveTheRidgeUntilSwitchedOff) {
    Make(8, 8);
    Shape([](uint32_t, uint32_t sy) { return sy >= 160 && sy <= 162 ? -2100.0f : -100.0f; });
    // Chunk (4, 6) (samples 192..223 in y, behind the wall) holds a tower of
    // 5000 at its block 0 and nothing elsewhere; bias 100.
    std::vector<uint8_t> table(8 * 8 * 4, 0xFF);
    // The record follows the 64 offsets, at byte 256. Entries run row by row, so chunk (4, 6) is
    // entry 6 * 8 + 4 = 52; the others stay 0xFF, meaning no record.
    const uint32_t offset = uint32_t(table.size());
    table[(6 * 8 + 4) * 4 + 0] = uint8_t(offset);
    table[(6 * 8 + 4) * 4 + 1] = uint8_t(offset >> 8);
    table[(6 * 8 + 4) * 4 + 2] = table[(6 * 8 + 4) * 4 + 3] = 0;
    // With a scale of 0 any non-zero value gives a top of -5000. The stream is one block of 1 and
    // 2 + 253 = 255 blocks of 0, which stand for no object.
    const float base = -5000.0f, scale = 0.0f;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&base);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&scale);
    table.insert(table.end(), b, b + 4);
    table.insert(table.end(), s, s + 4);
    for (uint8_t byte : {1, 0, 0, 253})
        table.push_back(byte);
    std::vector<uint8_t> chunk = {'V', 'I', 'S', 'D', 0, 0, 0, 0};
    const float bias = 100.0f;
    const uint8_t* bb = reinterpret_cast<const uint8_t*>(&bias);
    chunk.insert(chunk.end(), bb, bb + 4);
    const uint32_t n = uint32_t(table.size());
    for (int i = 0; i < 4; ++i)
        chunk.push_back(uint8_t(n >> (8 * i)));
    chunk.insert(chunk.end(), table.begin(), table.end());
    m_map.visData = MapVisDataImport(m_map.params, uint32_t(chunk.size()), chunk.data());
    ASSERT_NE(m_map.visData, nullptr);
    // Make reset the grid before the visibility data existed, so it is reset again to take the
    // data and its bias into account.
    MapVisReset(&m_map);

    Update(12288.0f, 24576.0f - 96.0f * 100.0f, -300.0f);
    MapVisState st = MapVisGetState();
    EXPECT_EQ(st.heightBias, 100.0f);
    const uint32_t towerX = uint32_t((4 * 32 - st.originX) / 2);
    const uint32_t towerY = uint32_t((6 * 32 - st.originY) / 2);
    // The tower's own top wins over the ground's, while its neighbour has only the ground at -100
    // raised by the data's bias of 100.
    EXPECT_EQ(MapVisGetBlock(towerX, towerY).top, -5000.0f);
    EXPECT_EQ(MapVisGetBlock(towerX + 1, towerY).top, -200.0f);
    // The line from -300 over the wall's raised top of -2200 climbs about 63 a block and stands
    // near -3200 at the tower, 46 rows away. The top of -5000 reaches above it and the neighbour's
    // -200 does not.
    EXPECT_TRUE(Seen(0, towerX, towerY));
    EXPECT_FALSE(Seen(0, towerX + 1, towerY));

    // Switching the data off brings back the bias of 240, so the tower's block is plain ground at
    // -100 - 240 = -340 and disappears behind the wall.
    MapVisToggleVisData(&m_map);
    Update(12288.0f, 24576.0f - 96.0f * 100.0f, -300.0f);
    st = MapVisGetState();
    EXPECT_EQ(st.heightBias, 240.0f);
    EXPECT_EQ(MapVisGetBlock(towerX, towerY).top, -340.0f);
    EXPECT_FALSE(Seen(0, towerX, towerY));
    // A second toggle puts the switch back to where the test found it.
    MapVisToggleVisData(&m_map);
}

TEST_F(MapVisTest, LevelsAreTheCulledRaysOredTwoByTwo) {
    Make(30, 30);
    // A hill near the camera, so that the rays hold both seen and hidden blocks to compare.
    Shape([](uint32_t sx, uint32_t sy) {
        return -100.0f -
               1500.0f * std::exp(-((sx - 500.0f) * (sx - 500.0f) + (sy - 420.0f) * (sy - 420.0f)) /
                                  800.0f);
    });
    // Empty spans serve for the first update, because the real ones depend on where it places the
    // window.
    g_mapVisTestCullFirst = 0;  // set below from the window's culling origin
    g_mapVisTestCullEnd = 0;
    Update(43100.0f, 49060.0f, -400.0f);  // places the window
    const MapVisState st = MapVisGetState();
    // Culling columns are blocks of 192 units counted in world space, not from the window's edge.
    // The origin is 448 - 384 = 64 samples, so c0 = 64 * 96 / 192 = 32 and the span 152 to 292
    // covers window columns 120 to 259.
    const int32_t c0 = int32_t(std::lround((96.0f * float(st.originX)) / 192.0f));
    g_mapVisTestCullFirst = c0 + 120;
    g_mapVisTestCullEnd = c0 + 260;
    bool changed, reflect;
    // The camera is unchanged, so only the culled levels may differ from the first update.
    MapVisUpdate(&m_map, 43100.0f, 49060.0f, -400.0f, 0.0f, &changed, &reflect);
    EXPECT_FALSE(changed) << "culling alone recomputes nothing";
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type) {
        // A row of 400 bits takes 13 words, the last of them half used.
        const uint32_t* l0 = MapVisGetLevel(type, 0, nullptr);
        for (uint32_t y = 0; y < MAP_VIS_CY; ++y)
            for (uint32_t x = 0; x < MAP_VIS_CX; ++x)
                ASSERT_EQ(MapVisTestBit(l0, 13, x, y), x >= 120 && x < 260 && Seen(type, x, y))
                    << type << ": " << x << ", " << y;
        for (uint32_t level = 1; level < MAP_VIS_LEVELS; ++level) {
            const uint32_t* up = MapVisGetLevel(type, level - 1, nullptr);
            const uint32_t* end = nullptr;
            const uint32_t* here = MapVisGetLevel(type, level, &end);
            const uint32_t words = MapVisLevelRowWords(level),
                           upWords = MapVisLevelRowWords(level - 1);
            const uint32_t side = MAP_VIS_CX >> level;
            ASSERT_EQ(uint32_t(end - here), side * words);
            for (uint32_t y = 0; y < side; ++y) {
                // Runs to the end of the row's last word, so the unused bits past the level's side
                // must be clear too.
                for (uint32_t x = 0; x < words * 32; ++x) {
                    bool want = false;
                    if (x < side)
                        for (uint32_t j = 0; j < 2; ++j)
                            for (uint32_t i = 0; i < 2; ++i)
                                want |= MapVisTestBit(up, upWords, 2 * x + i, 2 * y + j);
                    // A coarse bit is set when at least one of the four bits below it is, so a
                    // clear bit rules out its whole square.
                    ASSERT_EQ(MapVisTestBit(here, words, x, y), want)
                        << type << " level " << level << ": " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(MapVisTest, NonFiniteCameraOrThresholdLeavesTheGridsLoggedOnce) {
    Make(8, 8);
    Update(12288.0f, 12288.0f, -400.0f);
    const uint32_t* end = nullptr;
    const uint32_t* first = MapVisGetLevel(0, 0, &end);
    // A copy, because the two pointers lead into the live grid and are read again after the bad
    // updates.
    const std::vector<uint32_t> before(first, end);
    const MapVisState st = MapVisGetState();
    CLogCapture log;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_FALSE(Update(bad, 12288.0f, -400.0f));
        EXPECT_FALSE(Update(12288.0f, 12288.0f, bad));
        EXPECT_FALSE(Update(12288.0f, 12288.0f, -400.0f, bad));
    }
    // Nine refused updates, three for each bad value, leave a single line.
    EXPECT_EQ(log.DrainText().size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(first, end), before);
    EXPECT_EQ(MapVisGetState().eyeLevel, st.eyeLevel);
}

TEST_F(MapVisTest, GoldenRidgeAndHill) {
    // 10 chunks are 320 samples or 160 blocks a side, which fits inside the window.
    Make(10, 10);
    // A diagonal ridge and a hill beside a valley below the zero level.
    Shape([](uint32_t sx, uint32_t sy) {
        const float d = std::fabs(float(sx) - float(sy) - 40.0f);
        // The ridge follows the diagonal sx - sy = 40, highest at -900 and down to -400 five
        // samples off its crest, then it drops to the plain.
        const float ridge = d < 6.0f ? -900.0f + 100.0f * d : -100.0f;
        const float hx = float(sx) - 230.0f, hy = float(sy) - 90.0f;
        const float hill = -1200.0f * std::exp(-(hx * hx + hy * hy) / 300.0f);
        // The minimum picks the higher ground of ridge and hill. The 150 is added after it, so the
        // plain in the far corner lies at +50, below zero.
        return std::min(ridge, -100.0f + hill) + (sx > 250 && sy > 250 ? 150.0f : 0.0f);
    });
    Update(9000.0f, 30720.0f - 9000.0f, -250.0f, -50.0f);
    const MapVisState st = MapVisGetState();
    std::string trace;
    // The map's part of the window, two blocks a character: 0 hidden, 1 type 0,
    // 2 type 1 only, 3 both, C the camera.
    const uint32_t bx0 = uint32_t(-st.originX / 2), by0 = uint32_t(-st.originY / 2);
    for (uint32_t y = by0; y < by0 + 160; y += 2) {
        for (uint32_t x = bx0; x < bx0 + 160; x += 2) {
            // Only even blocks are visited, so both sides are halved; otherwise a camera in an odd
            // block would get no mark.
            if (int32_t(x / 2) == st.cameraBlockX / 2 && int32_t(y / 2) == st.cameraBlockY / 2) {
                trace += 'C';
                continue;
            }
            trace += char('0' + (Seen(0, x, y) ? 1 : 0) + (Seen(1, x, y) ? 2 : 0));
        }
        trace += '\n';
    }
    // The text has 80 lines of 80 characters, compared with the stored golden file.
    GoldenCompare(GoldenPath("tests/Engine/Map/Golden", "MapVisRidgeAndHill"), trace);
}

}  // namespace
