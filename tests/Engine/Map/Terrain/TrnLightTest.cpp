// Vertex intensity under the sun: level ground, slopes facing away from the
// light, and the whole-field pass with its edge neighbours.
#include "Engine/Map/Terrain/TrnLight.h"

#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const float SUN_40 = 40.0f * 3.14159265f / 180.0f;
const Coord3f LIGHT{std::cos(SUN_40), 0.0f, std::sin(SUN_40)};

}  // namespace

TEST(TrnLight, VertexIntensityFollowsTheSlope) {
    struct Case {
        const char* what;
        float rise;  // of z per column
        int expected;
    };
    const float steep = 96 * std::tan(SUN_40);
    for (const Case& c :
         {Case{"level", 0, 251}, Case{"rising at 40 degrees", steep * 1.01f, 0},
          Case{"rising far steeper", steep * 4, 0}, Case{"falling at 40 degrees", -steep, 255}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TrnVertexIntensity(500, 500, 500, 500 - c.rise, 500 + c.rise, LIGHT), c.expected);
    }
    // Rows do not tilt towards a light without a y component.
    EXPECT_EQ(TrnVertexIntensity(0, -50, 50, 0, 0, LIGHT),
              TrnVertexIntensity(0, 50, -50, 0, 0, LIGHT));
}

TEST(TrnLight, WholeFieldTakesTheCentreAtItsEdges) {
    // Two tiles side by side; heights rise with the column in the right tile only.
    std::vector<float> heights(2 * 1024, 0.0f);
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 32; ++c)
            heights[1024 + r * 32 + c] = float(c) * 200;
    TArray<uint8_t> out;
    out.Add(7);
    TrnIntensityComputeAll(Coord2u{64, 32}, LIGHT, heights.data(), &out);
    ASSERT_EQ(out.Count(), 1u + 2048);
    EXPECT_EQ(out[1 + 0], 251) << "the corner: missing neighbours take the centre";
    EXPECT_EQ(out[1 + 31 * 32 + 30], 251);
    EXPECT_EQ(out[1 + 1024 + 5 * 32 + 10], 0) << "a steep rise away from the sun";
    EXPECT_EQ(out[1 + 1024 + 5 * 32 + 31], TrnVertexIntensity(6200, 6200, 6200, 6000, 6200, LIGHT))
        << "the last column: the next one is the centre";
}

namespace {

// A shadow buffer with the sub-samples of the given chunk cells set
// (coordinates of the 8 x 8 sub-sample grid of a cell, border included).
struct TrnLightShadow {
    uint8_t bytes[TRN_SHADOW_MASK_BYTES] = {};
    void Set(uint32_t x, uint32_t y) {
        bytes[y * TRN_SHADOW_ROW_BYTES + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
};

}  // namespace

TEST(TrnLight, CellLightMapsInterpolateAndDarken) {
    const uint8_t corners[4] = {200, 100, 40, 240};
    TrnLightShadow none;
    // Fully shadowed cells are black at every level, whatever the corners.
    for (uint32_t level = 0; level < 4; ++level) {
        uint8_t out[64];
        std::memset(out, 0xAA, sizeof(out));
        TrnLightCell(level, corners, none.bytes, {3, 4}, true, out, 8);
        const uint32_t n = 8 >> level;
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(out[j * 8 + i], 0) << "level " << level;
    }
    // Unshadowed: the two triangles' planes; level 3 takes the upper-left corner.
    struct Case {
        uint32_t level, i, j;
        int expected;
    };
    for (const Case& c :
         {Case{3, 0, 0, 200}, Case{0, 0, 0, 200}, Case{0, 4, 0, 150}, Case{0, 0, 4, 120},
          Case{0, 4, 4, 70}, Case{0, 7, 7, 198}, Case{2, 1, 1, 70}}) {
        uint8_t out[64] = {};
        TrnLightCell(c.level, corners, none.bytes, {0, 0}, false, out, 8);
        EXPECT_EQ(out[c.j * 8 + c.i], c.expected) << c.level << " " << c.i << "," << c.j;
    }
}

TEST(TrnLight, ShadowCountsAreWeightedByLevel) {
    const uint8_t flat[4] = {160, 160, 160, 160};
    // Cell (1, 2) of the chunk: sub-samples 16..23 across, 24..31 down.
    TrnLightShadow one;
    one.Set(16, 24);  // the cell's upper-left sub-sample
    struct Case {
        uint32_t level, i, j;
        int expected;
    };
    for (const Case& c : {
             Case{0, 0, 0, 160 * 12 / 16},  // own: 4 of 16
             Case{0, 1, 0, 160 * 14 / 16},  // beside: 2
             Case{0, 1, 1, 160 * 15 / 16},  // diagonal: 1
             Case{0, 2, 0, 160},
             Case{1, 0, 0, 160 * 60 / 64},  // own group: 1 x 4
             Case{1, 1, 1, 160 * 63 / 64},  // diagonal group
             Case{2, 0, 0, 160 * 15 / 16},
             Case{3, 0, 0, 160 * 63 / 64},
         }) {
        uint8_t out[64] = {};
        TrnLightCell(c.level, flat, one.bytes, {1, 2}, false, out, 8);
        EXPECT_EQ(out[c.j * 8 + c.i], c.expected) << c.level << " " << c.i << "," << c.j;
    }
    // The neighbourhood reaches across the cell's edge into the border.
    TrnLightShadow border;
    border.Set(7, 8);  // left of chunk cell (0, 0)
    uint8_t out[64] = {};
    TrnLightCell(0, flat, border.bytes, {0, 0}, false, out, 8);
    EXPECT_EQ(out[0], 160 * 14 / 16);
}

namespace {

// A 64 x 32 flat terrain with a texturing object and chunk (1, 0) built
// at a texture level.
class TrnLightPhaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapParams params{0.0f, 0.0f, 6144.0f, 3072.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_TRUE(m_terrain);
        m_terrain->texturing = TrnTexturingCreate();
        m_terrain->mapMgr->intensity.FillTiles(200);
        m_terrain->mapMgr->intensity.CopyEdge();
        m_terrain->tex.colour = 0xF800;
        m_chunk = TrnChunkGridCreate(&m_terrain->chunks, {1, 0});
        m_task.coord = {1, 0};
    }
    void TearDown() override {
        TrnTexturingDestroy(m_terrain->texturing);
        m_terrain->texturing = nullptr;
        TrnDestroy(m_terrain);
    }
    // Runs phase 2 to its end with ample budget; returns the steps.
    int LightAll() {
        int steps = 0;
        bool done = false;
        while (!done) {
            int32_t budget = 1000;
            EXPECT_TRUE(TrnTexLightStep(m_terrain, &m_task, &budget, &done));
            ++steps;
        }
        return steps;
    }

    TrnTerrain* m_terrain = nullptr;
    TrnChunk* m_chunk = nullptr;
    TrnTask m_task{};
};

}  // namespace

TEST_F(TrnLightPhaseTest, UndecodableShadowLightsUnshadowedWithOneLine) {
    CLogCapture log;
    TrnTexturing* texturing = m_terrain->texturing;
    std::memset(texturing->shadow, 0xFF, sizeof(texturing->shadow));
    m_terrain->mapMgr->shadows.entries[1].length = 0;  // no runs for any row
    int32_t budget = 299;
    EXPECT_FALSE(TrnTexShadowStep(m_terrain, &m_task, &budget));
    EXPECT_EQ(budget, 299);
    budget = 300;
    EXPECT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &budget));
    EXPECT_EQ(budget, 0);
    for (uint8_t byte : texturing->shadow)
        ASSERT_EQ(byte, 0);
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Shadow decompression failure");
    // The good chunk beside it decodes quietly.
    m_task.coord = {0, 0};
    budget = 300;
    EXPECT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &budget));
    EXPECT_TRUE(log.DrainText().empty());
}

TEST_F(TrnLightPhaseTest, LightTextureCarriesTheDarknessInItsChain) {
    int32_t budget = 300;
    ASSERT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &budget));
    // Cell (0, 0) fully shadowed.
    uint8_t* coarse = m_terrain->mapMgr->shadows.coarse.Ptr() + TRN_SHADOW_COARSE_BYTES;
    coarse[0] = 0x80;
    struct Case {
        int32_t level;
        int steps;
        int32_t rowCost, encodeCost;
    };
    for (const Case& c : {Case{0, 3, 1000, 1000}, Case{1, 2, 1000, 601}, Case{2, 2, 210, 151},
                          Case{3, 2, 125, 38}}) {
        SCOPED_TRACE(c.level);
        m_chunk->m_texLevel = c.level;
        m_task.extra = 0;
        budget = c.rowCost - 1;
        bool done = false;
        EXPECT_FALSE(TrnTexLightStep(m_terrain, &m_task, &budget, &done));
        EXPECT_EQ(LightAll(), c.steps);
        EXPECT_EQ(m_task.extra, 0u);
        void** bits = m_terrain->texturing->lightBits;
        ASSERT_TRUE(bits);
        const uint32_t side = 256u >> c.level;
        const uint32_t levels = ImgCalcLevelCount({side, side});
        // Block 0 lies inside the black cell at levels 0 and 1, and holds
        // it with lit texels at 2 and 3: darkness 255 down to 55.
        const auto* block = static_cast<const uint8_t*>(bits[0]);
        EXPECT_EQ(block[0], 255);
        EXPECT_EQ(block[1], c.level < 2 ? 255 : 55);
        const uint32_t colourWord = uint32_t(block[8]) | uint32_t(block[9]) << 8 |
                                    uint32_t(block[10]) << 16 | uint32_t(block[11]) << 24;
        EXPECT_EQ(colourWord, 0xF800F800u);
        // A block away from the cell is evenly lit; so is the last level's
        // 1 x 1 average, darkened by the one black cell's share.
        const auto* lit = static_cast<const uint8_t*>(bits[0]) + 16 * (side / 4 - 1);
        EXPECT_EQ(lit[0], 55);
        EXPECT_EQ(lit[1], 55);
        const auto* last = static_cast<const uint8_t*>(bits[levels - 1]);
        EXPECT_NEAR(255 - last[0], 200 * 1023 / 1024, 2);
    }
}

TEST_F(TrnLightPhaseTest, LightTaskRelightsTheRectAndItsEdge) {
    TrnMap* map = m_terrain->mapMgr;
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            map->heights.At(x, y) = float(x * x) * 3.0f;
    TrnIntensityUpdateRect(m_terrain, 32, 0, 64, 32);
    const Coord3f& light = m_terrain->tex.lightDir;
    auto h = [&](uint32_t x, uint32_t y) { return map->heights.At(x, y); };
    EXPECT_EQ(map->intensity.At(40, 5),
              TrnVertexIntensity(h(40, 5), h(40, 4), h(40, 6), h(39, 5), h(41, 5), light));
    EXPECT_EQ(map->intensity.At(63, 31),
              TrnVertexIntensity(h(63, 31), h(63, 30), h(63, 31), h(62, 31), h(63, 31), light));
    EXPECT_EQ(map->intensity.At(64, 10), map->intensity.At(63, 10));
    EXPECT_EQ(map->intensity.At(64, 32), map->intensity.At(63, 31));
    EXPECT_EQ(map->intensity.At(31, 5), 200) << "outside the rect";

    uint32_t level = 9;
    m_chunk->m_texLevel = 2;
    EXPECT_EQ(TrnGetLightTexture(m_terrain, {40, 5}, &level), nullptr);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(TrnGetLightTexture(m_terrain, {3, 5}, &level), nullptr);
    EXPECT_EQ(level, 0u) << "no chunk";
}
