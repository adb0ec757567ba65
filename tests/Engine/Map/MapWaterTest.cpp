// Map water: the chunk import and its name list, the settings' technique
// and the capability word, the reflection target's size, the disc mesh,
// the procedural texture levels, the shared waves and the frame flags.
#include "Engine/Map/MapWater.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// These tests set up no device: they call the water's functions directly and check the returned
// values, the filled buffers and the object's fields. This helper makes the name list for the
// import tests, in which each name ends with a zero and one more zero closes the list, while
// emptyAt leaves one name blank. Tests that pass time to an object also move wave phases shared by
// all objects, so the fixture resets these around each test.
std::u16string MapWaterTestNames(uint32_t count, uint32_t emptyAt = ~0u) {
    std::u16string list;
    for (uint32_t n = 0; n < count; ++n) {
        if (n != emptyAt)
            list += u"noise" + std::u16string(1, char16_t(u'a' + n % 26)) + u".dds";
        list += u'\0';
    }
    list += u'\0';
    return list;
}

// The reset after a test matters as much as the one before it, since the phases would otherwise
// carry over into other suites in the same process.
class MapWaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapWaterResetAnimation();
    }
    void TearDown() override {
        MapWaterResetAnimation();
    }
};

// The data is a 32-bit version, lowest byte first, then one quality byte. Missing data gives
// quality 1 but damaged data gives 0, and any quality byte other than zero counts as 1, as the 7
// shows.
TEST_F(MapWaterTest, ImportReadsQualityAndNeverFails) {
    const std::u16string names = MapWaterTestNames(32);
    struct Case {
        std::vector<uint8_t> data;
        uint32_t quality;
    };
    const Case cases[] = {
        {{}, 1},                    // no data: high
        {{1, 0, 0}, 0},             // cut short
        {{2, 0, 0, 0, 1}, 0},       // unknown version
        {{1, 0, 0, 0, 1}, 1},       // version 1, high
        {{1, 0, 0, 0, 0}, 0},       // version 1, low
        {{1, 0, 0, 0, 7, 9, 9}, 1}  // trailing bytes are not read
    };
    for (const Case& c : cases) {
        MapWater* water = MapWaterImport(uint32_t(c.data.size()), c.data.data(), names.c_str());
        ASSERT_NE(water, nullptr);
        EXPECT_EQ(water->reflectQuality, c.quality) << c.data.size();
        // An import only stores settings, so no technique is chosen yet.
        EXPECT_EQ(water->technique, MAP_WATER_TECHNIQUE_NONE);
        MapWaterDestroy(water);
    }
    // Destroying null must be harmless.
    MapWaterDestroy(nullptr);
}

TEST_F(MapWaterTest, ImportKeepsThirtyTwoNamesOrNone) {
    const std::u16string full = MapWaterTestNames(33);
    MapWater* water = MapWaterImport(0, nullptr, full.c_str());
    // The first 32 names with their terminators, the 33rd dropped.
    const std::u16string first = MapWaterTestNames(32);
    // The helper's last character is the zero that closes the list. It is cut off here, because
    // the object keeps just the 32 names, each with its own zero.
    EXPECT_EQ(water->filenames, first.substr(0, first.size() - 1));  // without the closing name
    EXPECT_EQ(std::count(water->filenames.begin(), water->filenames.end(), u'\0'), 32);
    MapWaterDestroy(water);

    const std::u16string shortList = MapWaterTestNames(31);
    // A blank sixth name puts two zeros in a row, the same mark that ends a list, so the list is
    // refused like one that is too short.
    const std::u16string emptyName = MapWaterTestNames(32, 5);
    for (const char16_t* list : {shortList.c_str(), emptyName.c_str(), (const char16_t*)nullptr}) {
        // A new capture in each round keeps the message counts of the three lists apart.
        CLogCapture log;
        water = MapWaterImport(0, nullptr, list);
        EXPECT_TRUE(water->filenames.empty());
        EXPECT_EQ(log.Drain().size(), list ? 1u : 0u);  // no list: simply no names
        MapWaterDestroy(water);
    }
}

TEST_F(MapWaterTest, DefaultsAndSetters) {
    const MapWaterParams& d = MapWaterGetDefaultParams();
    EXPECT_EQ(d.radius, 28072.0f);
    EXPECT_EQ(d.fresnel, 0.5f);
    EXPECT_EQ(d.absorptionColor, 0xc080b0d0u);
    EXPECT_EQ(d.surfaceColor, 0x60808080u);
    // Fresnel 0.5 with no specular asks for technique 3.
    EXPECT_EQ(MapWaterWantedTechnique(d), 3u);

    MapWater* water = MapWaterCreate();
    // A created object starts at low quality, unlike one imported without data.
    EXPECT_EQ(water->reflectQuality, 0u);
    EXPECT_EQ(water->color, 0xc0c0c0c0u);
    // The technique is written by hand to stand for an object already built, so that a setter
    // putting it back to none can be seen.
    water->technique = 2;
    MapWaterSetReflectQuality(water, 0);  // unchanged: kept
    EXPECT_EQ(water->technique, 2u);
    MapWaterSetReflectQuality(water, 1);
    EXPECT_EQ(water->technique, MAP_WATER_TECHNIQUE_NONE);
    water->technique = 2;
    MapWaterSetPatternFile(water, u"pattern.dds");
    EXPECT_EQ(water->patternFile, u"pattern.dds");
    EXPECT_EQ(water->technique, MAP_WATER_TECHNIQUE_NONE);
    water->technique = 2;
    // A null name clears the stored one and resets the technique just as a new name does.
    MapWaterSetPerturbationFile(water, nullptr);
    EXPECT_TRUE(water->perturbationFile.empty());
    EXPECT_EQ(water->technique, MAP_WATER_TECHNIQUE_NONE);
    MapWaterDestroy(water);
}

// Fresnel decides first: above 0 it gives 4 if the specular intensity is not zero, even a negative
// one, and otherwise 3. Without fresnel the specular setting is ignored, and a perturbation above
// 0 gives 2, anything else 1.
TEST_F(MapWaterTest, WantedTechniqueAndCapabilities) {
    struct Case {
        float fresnel, specular, perturbation;
        uint32_t wanted;
    };
    const Case cases[] = {{0.5f, 0.0f, 1.0f, 3}, {0.5f, 2.0f, 0.0f, 4}, {0.5f, -1.0f, 0.0f, 4},
                          {0.0f, 2.0f, 1.0f, 2}, {0.0f, 0.0f, 0.0f, 1}, {-1.0f, 0.0f, -1.0f, 1}};
    for (const Case& c : cases) {
        MapWaterParams p = MapWaterGetDefaultParams();
        p.fresnel = c.fresnel;
        p.specularIntensity = c.specular;
        p.perturbationStrength = c.perturbation;
        EXPECT_EQ(MapWaterWantedTechnique(p), c.wanted) << c.fresnel << " " << c.specular;
    }

    const uint32_t all = MAP_WATER_CAPS_LAYERED | MAP_WATER_CAPS_BUMP | MAP_WATER_CAPS_PROJECTED;
    struct Caps {
        uint32_t caps;
        bool allowed[MAP_WATER_TECHNIQUES];
    };
    // Without the layered bit only technique 0 is left. Losing either the bump or the projected
    // bit takes away both 3 and 4 and leaves 2 as the best.
    const Caps capsCases[] = {{all, {true, true, true, true, true}},
                              {all & ~MAP_WATER_CAPS_LAYERED, {true, false, false, false, false}},
                              {all & ~MAP_WATER_CAPS_BUMP, {true, true, true, false, false}},
                              {all & ~MAP_WATER_CAPS_PROJECTED, {true, true, true, false, false}},
                              {0, {true, false, false, false, false}}};
    for (const Caps& c : capsCases) {
        MapWater* water = MapWaterCreate();
        MapWaterApplyCaps(water, c.caps);
        // The second call offers every bit, so a permission that came back would show in the loop.
        MapWaterApplyCaps(water, all);  // permissions are never given back
        for (uint32_t t = 0; t < MAP_WATER_TECHNIQUES; ++t)
            EXPECT_EQ(water->allowed[t], c.allowed[t]) << std::hex << c.caps << " " << t;
        MapWaterDestroy(water);
    }
}

TEST_F(MapWaterTest, ReflectionTargetSize) {
    // The two values lie on either side of the limit: 0x4000000 is just enough for quality 1, and
    // one less is not.
    const uint32_t big = 0x4000000, small = 0x3ffffff;
    struct Case {
        uint32_t m10, m11, m25, quality, cx, cy;
    };
    // Each side is cut to its highest bit and halved at quality 0: 1920 x 1080 gives 1024 x 1024,
    // then 512 x 512, and the height is capped at 256. For 4096 x 2 at quality 1 the height stays
    // 2, which limits the width to 8 x 2 = 16.
    const Case cases[] = {{1, 768, big, 1, 0, 0},
                          {1024, 1, big, 0, 0, 0},  // no room
                          {1024, 768, big, 1, 1024, 512},
                          {1024, 768, small, 1, 512, 256},  // quality falls back
                          {1920, 1080, big, 0, 512, 256},
                          {2, 2, big, 0, 1, 1},
                          {300, 2000, big, 0, 128, 128},  // height clamped to width
                          {4096, 2, big, 1, 16, 2},       // width at most 8 heights
                          {0xffffffff, 0xffffffff, 0xffffffff, 1, 1024, 512}};
    for (const Case& c : cases) {
        // Starting from 99 shows that the function writes both zeros itself when there is no room.
        uint32_t cx = 99, cy = 99;
        MapWaterReflectSize(c.m10, c.m11, c.m25, c.quality, &cx, &cy);
        EXPECT_EQ(cx, c.cx) << c.m10 << "x" << c.m11 << " q" << c.quality;
        EXPECT_EQ(cy, c.cy) << c.m10 << "x" << c.m11 << " q" << c.quality;
    }
}

TEST_F(MapWaterTest, DiscMesh) {
    // The fill values reveal entries left unwritten: -7 fails the height and normal checks, and
    // 0xffff fails the index range check.
    std::vector<float> v(MAP_WATER_MESH_VERTICES * MAP_WATER_MESH_FLOATS, -7.0f);
    std::vector<uint16_t> x(MAP_WATER_MESH_INDICES, 0xffff);
    MapWaterBuildMesh(1500.0f, v.data(), x.data());
    auto vertex = [&v](uint32_t n) { return &v[n * MAP_WATER_MESH_FLOATS]; };
    EXPECT_EQ(vertex(0)[0], 0.0f);
    EXPECT_EQ(vertex(0)[1], 0.0f);
    for (uint32_t n = 0; n < MAP_WATER_MESH_VERTICES; ++n) {
        EXPECT_EQ(vertex(n)[2], 0.0f);
        // The normal points along negative z, which is up for this water.
        EXPECT_EQ(vertex(n)[5], -1.0f);
    }
    // The outer ring lies on the radius, and each ring closes on itself.
    const float* outer = vertex(1 + 24 * 15);
    EXPECT_NEAR(std::hypot(outer[0], outer[1]), 1500.0f, 1e-2f);
    // The rings crowd towards the centre: ring 5 lies at a ninth of the radius, about 166.7, not
    // at a third.
    EXPECT_NEAR(std::hypot(vertex(1 + 24 * 5)[0], vertex(1 + 24 * 5)[1]), 1500.0f / 9, 1e-2f);
    // The last vertex of a ring repeats the position of its first, so the ring is closed without
    // sharing an index.
    EXPECT_NEAR(vertex(24 * 16)[0], outer[0], 1e-2f);
    EXPECT_NEAR(vertex(24 * 16)[1], outer[1], 1e-2f);
    for (uint16_t i : x)
        ASSERT_LT(i, MAP_WATER_MESH_VERTICES);
    const std::vector<uint16_t> head(x.begin(), x.begin() + 6);
    EXPECT_EQ(head, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    // The fan around the centre has 24 triangles, so its last one fills indices 69 to 71. From 72
    // on the rings are joined, starting with 1 and 2 of ring 0 and 26, which lies outside 2.
    EXPECT_EQ(std::vector<uint16_t>(x.begin() + 69, x.begin() + 75),
              (std::vector<uint16_t>{0, 1, 24, 1, 2, 26}));
    // The last triangle ends on vertex 384, the final one of the outer ring.
    EXPECT_EQ(std::vector<uint16_t>(x.end() - 3, x.end()), (std::vector<uint16_t>{359, 384, 383}));
}

TEST_F(MapWaterTest, ProceduralTextureSpots) {
    std::vector<uint8_t> fresnel(256 * 4);
    MapWaterFresnelLevel(256, 4, fresnel.data());
    for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(fresnel[row * 256 + 0], 255);
        EXPECT_EQ(fresnel[row * 256 + 128], 9);  // 255 / 1.5^8
        // The column divided by the width is the distance x in 255 / (1 + x)^8. Column 255 gives x
        // just below 1, so the result is a little above 1 and is cut to 1.
        EXPECT_EQ(fresnel[row * 256 + 255], 1);
    }
    uint8_t tiny[1];
    MapWaterFresnelLevel(1, 1, tiny);
    // A level one texel wide has only x = 0, the full value.
    EXPECT_EQ(tiny[0], 255);

    std::vector<uint8_t> specular(256 * 256);
    MapWaterSpecularLevel(256, 256, specular.data());
    EXPECT_EQ(specular[128 * 256 + 128], 255);     // the centre
    EXPECT_EQ(specular[128 * 256 + 128 + 64], 3);  // d = 0.25: (7/12)^8 x 255
    EXPECT_EQ(specular[0], 0);                     // beyond the spot

    std::vector<int8_t> perturbation(2 * 256 * 256);
    MapWaterPerturbationLevel(256, 256, 1.0f, perturbation.data());
    // A texel takes two signed bytes, hence the factor 2.
    const size_t centre = 2 * (128 * 256 + 128);
    EXPECT_EQ(perturbation[centre], 112);  // every cosine 1
    EXPECT_EQ(perturbation[centre + 1], 0);
    int8_t low[2 * 4];
    MapWaterPerturbationLevel(2, 2, 0.75f, low);
    // Texel 3 is the centre of a 2 x 2 level, where 112 is scaled by the strength: 112 x 0.75 =
    // 84.
    EXPECT_EQ(low[2 * 3], 84);
    // The bound of 112 keeps the values clear of the signed byte's limit of 127.
    for (int8_t value : perturbation)
        ASSERT_LE(std::abs(int(value)), 112);
}

TEST_F(MapWaterTest, WavesAreSharedAndSetTheHeight) {
    // After a reset all phases are 0, and so are their sines.
    EXPECT_EQ(MapWaterAdvanceWaves(0.0f), 0.0f);
    MapWaterResetAnimation();
    const float t = 0.5f;
    // Three sines of different speed are summed with weights 0.25, 0.5 and 0.75, so the sum never
    // leaves -1.5 to 1.5.
    const float expected = std::sin(t * 2.3271058f) * 0.25f + std::sin(t * 0.9336085f) * 0.5f +
                           std::sin(t * 0.2861196f) * 0.75f;
    MapWater* a = MapWaterCreate();
    MapWater* b = MapWaterCreate();
    MapWaterParams p = MapWaterGetDefaultParams();
    p.waveAmplitude = 3.0f;
    p.altitude = 10.0f;
    uint32_t reflect = 9;
    MapWaterUpdate(a, t, {}, {}, 0, p, &reflect);
    // The height is twice the wave sum times the amplitude, less the altitude: a higher altitude
    // means a smaller z.
    EXPECT_NEAR(MapWaterGetHeight(a), 2 * expected * 3.0f - 10.0f, 1e-5f);
    // A second object advances the same phases.
    MapWaterUpdate(b, t, {}, {}, 0, p, &reflect);
    // Object b has had only one update, yet its height matches 2 * t, because the step taken by a
    // counts as well.
    const float twice = std::sin(2 * t * 2.3271058f) * 0.25f + std::sin(2 * t * 0.9336085f) * 0.5f +
                        std::sin(2 * t * 0.2861196f) * 0.75f;
    EXPECT_NEAR(MapWaterGetHeight(b), 2 * twice * 3.0f - 10.0f, 1e-5f);
    // Phases wrap once a full turn is passed and stay small.
    for (int n = 0; n < 1000; ++n)
        MapWaterAdvanceWaves(1.3f);
    // A step of zero reads the sum without moving the phases, and 1.5 is the total of the three
    // weights.
    EXPECT_LE(std::fabs(MapWaterAdvanceWaves(0.0f)), 1.5f);
    MapWaterDestroy(a);
    MapWaterDestroy(b);
}

TEST_F(MapWaterTest, FrameFlags) {
    MapWater* water = MapWaterCreate();
    MapWaterParams p = MapWaterGetDefaultParams();
    uint32_t reflect = 9;
    // Only the alpha bytes are cleared. The colours stay, which shows that visibility depends on
    // alpha alone.
    p.absorptionColor &= 0x00ffffff;
    p.surfaceColor &= 0x00ffffff;
    MapWaterUpdate(water, 0.1f, {}, {}, 0, p, &reflect);
    EXPECT_FALSE(water->visible);
    EXPECT_EQ(reflect, 0u);
    // An alpha of 1 out of 255 on the surface is already enough to show the water.
    p.surfaceColor |= 0x01000000;
    MapWaterUpdate(water, 0.1f, {}, {}, 0, p, &reflect);
    EXPECT_TRUE(water->visible);
    // A radius change asks for a rebuild and keeps the new radius.
    p.radius = 5000.0f;
    MapWaterUpdate(water, 0.1f, {}, {}, 0, p, &reflect);
    EXPECT_EQ(water->radius, 5000.0f);
    MapWaterDestroy(water);
}

}  // namespace
