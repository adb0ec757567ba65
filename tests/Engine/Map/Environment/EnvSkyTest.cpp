// The sky's geometry and frame arithmetic: the dome mesh, the layer choice
// and its change, the sun quad (also for a sun straight overhead), the haze
// constant, the scroll fraction and the outer dome's scale.
#include "Engine/Map/Environment/EnvSky.h"

#include "Engine/Map/Environment/Env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct EnvSkyDomeData {
    std::vector<EnvSkyVertex> vertices = std::vector<EnvSkyVertex>(ENV_SKY_DOME_VERTICES);
    std::vector<uint16_t> indices = std::vector<uint16_t>(ENV_SKY_DOME_INDICES);
    explicit EnvSkyDomeData(float radius) {
        EnvSkyBuildDome(radius, vertices.data(), indices.data());
    }
};

}  // namespace

TEST(EnvSky, DomeRingsSeamAndShading) {
    const EnvSkyDomeData dome(1000.0f);
    // Ring 0: the horizon, full radius, darkest grey 1; ring 5 at full height.
    const EnvSkyVertex& first = dome.vertices[0];
    EXPECT_FLOAT_EQ(first.x, 1000.0f);
    EXPECT_FLOAT_EQ(first.z, 0.0f);
    EXPECT_EQ(first.color, 0xFF010101u);
    EXPECT_FLOAT_EQ(first.u, 1.0f);
    EXPECT_FLOAT_EQ(first.v, 1.0f);
    const EnvSkyVertex& ring5 = dome.vertices[5 * ENV_SKY_RING_VERTICES];
    EXPECT_FLOAT_EQ(ring5.z, -1000.0f);
    EXPECT_EQ(ring5.color, 0xFF8F8F8Fu);  // (0.75)^2 * 255 = 143.4
    // The seam: the last vertex of a ring lies on the first, at u = 0.
    const EnvSkyVertex& last = dome.vertices[ENV_SKY_RING_VERTICES - 1];
    EXPECT_NEAR(last.x, 1000.0f, 0.01f);
    EXPECT_NEAR(last.y, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(last.u, 0.0f);
    // The top ring collapses to the zenith.
    const EnvSkyVertex& top = dome.vertices[10 * ENV_SKY_RING_VERTICES + 7];
    EXPECT_FLOAT_EQ(top.x, 0.0f);
    EXPECT_FLOAT_EQ(top.z, -1000.0f);
    EXPECT_FLOAT_EQ(top.v, 0.001953f);
}

TEST(EnvSky, DomeIndicesCoverEveryBandInRange) {
    const EnvSkyDomeData dome(33941.0f);
    EXPECT_EQ(ENV_SKY_DOME_INDICES, 1380u);
    const uint16_t expectFirst[6] = {0, 25, 1, 0, 24, 25};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(dome.indices[i], expectFirst[i]) << i;
    for (uint16_t index : dome.indices)
        ASSERT_LT(index, ENV_SKY_DOME_VERTICES);
    // The last quad joins rings 9 and 10 at vertex 22.
    const uint16_t* tail = &dome.indices[ENV_SKY_DOME_INDICES - 6];
    EXPECT_EQ(tail[0], 9 * 24 + 22);
    EXPECT_EQ(tail[5], 10 * 24 + 23);
}

TEST(EnvSky, ChooseLayersTable) {
    struct Case {
        const char* what;
        std::vector<EnvSelection> in;
        uint32_t count;
        int32_t index[2];
        float weight[2];
    };
    const Case cases[] = {
        {"global alone", {{-1, 1.0f}}, 1, {-1, 0}, {1.0f, 0}},
        {"two, lighter first", {{3, 0.3f}, {-1, 0.7f}}, 2, {-1, 3}, {0.7f, 0.3f}},
        {"three cut to two and rescaled",
         {{0, 0.5f}, {1, 0.2f}, {-1, 0.3f}},
         2,
         {0, -1},
         {0.625f, 0.375f}},
        {"equal weights keep their order", {{4, 0.5f}, {2, 0.5f}}, 2, {4, 2}, {0.5f, 0.5f}},
        {"equal third is not taken",
         {{4, 0.4f}, {2, 0.2f}, {9, 0.2f}, {-1, 0.2f}},
         2,
         {4, 2},
         {2.0f / 3.0f, 1.0f / 3.0f}},
        {"index 256 and above stay themselves",
         {{256, 0.6f}, {300, 0.4f}},
         2,
         {256, 300},
         {0.6f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EnvSkyLayers layers = EnvSkyChooseLayers(c.in.data(), uint32_t(c.in.size()));
        ASSERT_EQ(layers.count, c.count);
        for (uint32_t l = 0; l < c.count; ++l) {
            EXPECT_EQ(layers.index[l], c.index[l]);
            EXPECT_NEAR(layers.weight[l], c.weight[l], 1e-6f);
        }
    }
}

// The former packed key (key << 8 | index) made {global} and {zone 0,
// global} alike, and zone 256 like zone 0; the pair compare keeps them
// apart, so each step rebuilds the layers.
TEST(EnvSky, ChoiceChangesAreSeenForEveryStep) {
    const EnvSelection global[] = {{-1, 1.0f}};
    const EnvSelection zoneAndGlobal[] = {{0, 0.6f}, {-1, 0.4f}};
    const EnvSelection globalAndZone[] = {{0, 0.4f}, {-1, 0.6f}};
    const EnvSelection zone256[] = {{256, 1.0f}};
    const EnvSelection zone0[] = {{0, 1.0f}};
    const EnvSkyLayers a = EnvSkyChooseLayers(global, 1);
    const EnvSkyLayers b = EnvSkyChooseLayers(zoneAndGlobal, 2);
    const EnvSkyLayers c = EnvSkyChooseLayers(globalAndZone, 2);
    EXPECT_FALSE(a.SameChoice(b));
    EXPECT_FALSE(b.SameChoice(a));
    EXPECT_FALSE(b.SameChoice(c));
    EXPECT_TRUE(a.SameChoice(EnvSkyChooseLayers(global, 1)));
    EXPECT_FALSE(EnvSkyChooseLayers(zone256, 1).SameChoice(EnvSkyChooseLayers(zone0, 1)));
}

TEST(EnvSky, SunQuadFacesTheEyeAndStaysFiniteOverhead) {
    struct Case {
        const char* what;
        Coord3f sunDir;
    };
    const Case cases[] = {
        {"low sun", {0.8f, 0.0f, 0.6f}},
        {"sun overhead", {0.0f, 0.0f, 1.0f}},
        {"sun below", {0.0f, 0.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Coord3f q[4];
        EnvSkySunQuad(c.sunDir, 0.01f, 1000.0f, q);
        const float half = 0.01f * ENV_SKY_SUN_SCALE;
        for (const Coord3f& p : q)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // Centre opposite the light, edges of 2s, the quad square to the
        // line to the eye.
        const Coord3f centre = {(q[0].x + q[3].x) / 2, (q[0].y + q[3].y) / 2,
                                (q[0].z + q[3].z) / 2};
        EXPECT_NEAR(centre.x, -c.sunDir.x * 1000.0f, 1e-2f);
        EXPECT_NEAR(centre.z, -c.sunDir.z * 1000.0f, 1e-2f);
        const Coord3f right = {q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
        const Coord3f down = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
        EXPECT_NEAR(std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z), 2 * half,
                    1e-2f);
        EXPECT_NEAR(std::sqrt(down.x * down.x + down.y * down.y + down.z * down.z), 2 * half,
                    1e-2f);
        EXPECT_NEAR(right.x * c.sunDir.x + right.y * c.sunDir.y + right.z * c.sunDir.z, 0.0f,
                    1e-2f);
        EXPECT_NEAR(down.x * c.sunDir.x + down.y * c.sunDir.y + down.z * c.sunDir.z, 0.0f, 1e-2f);
    }
}

TEST(EnvSky, HazeScrollAndDomeScale) {
    float haze[4];
    EnvSkyHazeConstant(0.0f, 300.0f, haze);
    EXPECT_EQ(haze[0], 100000000.0f);
    EXPECT_EQ(haze[1], -300.0f);
    EnvSkyHazeConstant(100.0f, 0.0f, haze);
    EXPECT_FLOAT_EQ(haze[0], 1e-4f);

    const float pi = 3.14159265f;
    EXPECT_NEAR(EnvSkyScrollFraction(pi / 2), 0.25f, 1e-6f);
    EXPECT_NEAR(EnvSkyScrollFraction(5 * pi), 0.5f, 1e-5f);
    EXPECT_NEAR(EnvSkyScrollFraction(-pi / 2), 0.75f, 1e-6f);

    EXPECT_FLOAT_EQ(EnvSkyOuterDomeScale(1.0f), 0.975f);
    EXPECT_FLOAT_EQ(EnvSkyOuterDomeScale(0.5f), 0.75f);
}
