// Vertex intensity under the sun: level ground, slopes facing away from the
// light, and the whole-field pass with its edge neighbours.
#include "Engine/Map/Terrain/TrnLight.h"

#include <gtest/gtest.h>

#include <cmath>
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
