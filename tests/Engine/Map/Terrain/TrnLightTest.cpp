// Vertex intensity under the sun: level ground, slopes facing away from the
// light, and the whole-field pass with its edge neighbours.
#include "Engine/Map/Terrain/TrnLight.h"

#include "Engine/Map/Terrain/TrnCodec.h"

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
