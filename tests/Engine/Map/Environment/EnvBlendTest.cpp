// The environment's frame: zone weights, the blend of the zones at the
// target point with the global record, the dominant records, selections,
// fades by tag, fireworks, the fog scale and the wind (on the model
// services' fake), without a graphics device.
#include "Engine/Map/Environment/Env.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace EnvChunk;

// A square of 12288 units centred on the origin; the zones placed at 5000 still lie inside it.
const MapParams kEnvBlendParams = {-6144, -6144, 6144, 6144, 0, {}};
// Names lie end to end, each closed by a zero, and the literal's own terminator adds the empty
// name that ends the list. Index 0 is a.dds and index 1 is b.dds.
const char16_t* const kEnvBlendNames = u"a.dds\0b.dds\0";
constexpr Coord3f kEnvBlendDown = {0, 0, 1};
// Tests put this into the model fake's wind before an update; finding it there afterwards means
// that no wind was sent.
const Coord3f kEnvBlendUnsent = {-7, -7, -7};

// Table entry 1 of every group differs from entry 0; entry 2 sets fog only
// and differs again.
Chunk EnvBlendChunk() {
    Chunk c;
    c.clouds.push_back({64, 32, 2000, 128, 16, 0});
    c.posts.push_back({128, 64, 32, {1, 2, 3}});
    c.fogs.push_back({{40, 52, 60}, 1000, 9000, -500, 2000});
    c.fogs.push_back({{0, 0, 0}, 3000, 11000, 0, 0});
    // Intensities are stored in 256ths: the 192 here is read back as a sun intensity of 0.75.
    c.lights.push_back({{7, 8, 9}, 64, {10, 11, 12}, 192});
    c.names.push_back(1);
    Sky sky;
    sky.sunTexture = 1;
    sky.domeScale = 64;
    c.skies.push_back(sky);
    Water water;
    water.mode = 2;
    water.altitude = 300;
    water.pattern = 0;
    c.waters.push_back(water);
    // The first byte is a part of a full turn and the last a part of speed 1000, both in 256ths:
    // 64 gives an azimuth of pi/2 and 128 a speed of 500.
    c.winds.push_back({64, 0, 0, 128});
    return c;
}

// Every field of two records (names by pointer).
void EnvBlendExpectSame(const EnvSettings& a, const EnvSettings& b) {
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.outerRadiusSq, b.outerRadiusSq);
    const float cloudA[] = {a.cloudOpacity, a.cloudFade, a.cloudAltitude, a.cloudScale,
                            a.cloudSpeed};
    const float cloudB[] = {b.cloudOpacity, b.cloudFade, b.cloudAltitude, b.cloudScale,
                            b.cloudSpeed};
    // Comparing the five values as vectors makes a failure print all of them at once.
    EXPECT_EQ(std::vector<float>(cloudA, cloudA + 5), std::vector<float>(cloudB, cloudB + 5));
    EXPECT_EQ(a.cloudTexture, b.cloudTexture);
    EXPECT_EQ(a.postLevel, b.postLevel);
    EXPECT_EQ(a.postSaturation, b.postSaturation);
    EXPECT_EQ(a.postTint, b.postTint);
    EXPECT_EQ(a.postTintColor, b.postTintColor);
    EXPECT_EQ(a.fogColor, b.fogColor);
    EXPECT_EQ(a.fogStart, b.fogStart);
    EXPECT_EQ(a.fogEnd, b.fogEnd);
    EXPECT_EQ(a.hazeStart, b.hazeStart);
    EXPECT_EQ(a.hazeEnd, b.hazeEnd);
    EXPECT_EQ(a.light.ambientColor, b.light.ambientColor);
    EXPECT_EQ(a.light.ambientIntensity, b.light.ambientIntensity);
    EXPECT_EQ(a.light.sunColor, b.light.sunColor);
    EXPECT_EQ(a.light.sunIntensity, b.light.sunIntensity);
    EXPECT_EQ(a.light.sunAngle, b.light.sunAngle);
    EXPECT_EQ(a.extraName, b.extraName);
    EXPECT_EQ(a.skyDomeScale, b.skyDomeScale);
    EXPECT_EQ(a.skyHazeDistance, b.skyHazeDistance);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.skyTexture[i], b.skyTexture[i]);
    EXPECT_EQ(a.sunSize, b.sunSize);
    EXPECT_EQ(a.sunTexture, b.sunTexture);
    EXPECT_EQ(a.waterMode, b.waterMode);
    EXPECT_EQ(a.waterAltitude, b.waterAltitude);
    EXPECT_EQ(std::vector<float>(a.water, a.water + ENV_WATER_VALUES),
              std::vector<float>(b.water, b.water + ENV_WATER_VALUES));
    EXPECT_EQ(a.waterAbsorptionColor, b.waterAbsorptionColor);
    EXPECT_EQ(a.waterSurfaceColor, b.waterSurfaceColor);
    EXPECT_EQ(a.waterPatternTexture, b.waterPatternTexture);
    EXPECT_EQ(a.windAzimuth, b.windAzimuth);
    EXPECT_EQ(a.windSpeed, b.windSpeed);
}

// Holds one environment per test. Create builds it from a chunk, Update runs a frame at a target
// point, and the tests then read the blended record in env->current or the unblended one through
// Global. Create overwrites env without destroying the old one, so call it once per test.
class EnvBlend : public ::testing::Test {
protected:
    void SetUp() override {
        // The fog scale and the wind clock belong to the module and not to an environment, so a
        // value left by an earlier test would carry over without this.
        EnvShutdown();  // fog scale 1, wind clock 0
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        EnvShutdown();
        GrLightShutdown();
    }
    CEnvironment* Create(const Chunk& chunk) {
        // The bytes die when Create returns, so the environment must not keep pointers into them.
        // A refused chunk leaves env null, which is why callers assert the result.
        const Bytes bytes = chunk.Build();
        env = EnvCreate(kEnvBlendParams, uint32_t(bytes.size()), bytes.data(), kEnvBlendNames,
                        nullptr, nullptr);
        return env;
    }
    void Update(float x, float y, float seconds = 0.1f) {
        EnvUpdate(env, nullptr, seconds, Coord3f{x, y, 0}, kEnvBlendDown);
    }
    // This is a reference to the live record. A test that compares before and after must take a
    // copy first, as the fireworks test does.
    const EnvSettings& Global() const {
        return env->global.settings;
    }

    CModelFake model;
    CEnvironment* env = nullptr;
};

TEST_F(EnvBlend, ZonesThatTogetherCoverTooManyCellsAreRefused) {
    // A map of 32 x 32 partition cells: 1024 map-wide zones fill the limit,
    // one more passes it.
    const MapParams wide = {-24576, -24576, 24576, 24576, 0, {}};
    // 1024 zones times 1024 cells make 1048576 entries, which is accepted; 1025 zones make
    // 1049600, which is refused.
    for (uint32_t count : {1024u, 1025u}) {
        SCOPED_TRACE(count);
        Chunk chunk;
        // The radius of 1000000 far exceeds the map, so every zone covers every cell.
        chunk.zones.assign(count, Zone{{}, 0, 0, 0, 1000000});
        const Bytes bytes = chunk.Build();
        CLogCapture log;
        // A local pointer is used because the loop can make more than one environment, while the
        // fixture destroys only the one in env.
        CEnvironment* made =
            EnvCreate(wide, uint32_t(bytes.size()), bytes.data(), nullptr, nullptr, nullptr);
        EXPECT_EQ(made != nullptr, count == 1024);
        EXPECT_EQ(log.Drain().size(), count == 1024 ? 0u : 1u);
        if (made)
            EnvDestroy(made);
    }
}

struct EnvBlendWeightCase {
    float inner, outer, distance;
    bool in;
    // Checked only when the point is in the zone.
    float weight;
};

TEST(EnvBlendWeight, CircleZonesFadeLinearlyInTheSquaredDistance) {
    // The weight is (outer² - d²) / (outer² - inner²). For radii 10 and 20 at d² = 250 that is
    // (400 - 250) / 300 = 0.5. The outer radius itself still counts as inside, with weight 0.
    const EnvBlendWeightCase cases[] = {
        {10, 20, 5, true, 1.0f},
        {10, 20, std::sqrt(250.0f), true, 0.5f},
        {10, 20, 20, true, 0.0f},
        {10, 20, 21, false, 0},
        // Equal radii: full weight up to the radius (0 / 0 at it otherwise).
        {10, 10, 10, true, 1.0f},
        {10, 10, 9, true, 1.0f},
        {10, 10, 10.5f, false, 0},
        {0, 0, 0, true, 1.0f},
    };
    for (const EnvBlendWeightCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inner << "/" << c.outer << " at " << c.distance);
        EnvZone zone;
        zone.settings.x = 100;
        zone.settings.y = -50;
        zone.settings.innerRadiusSq = c.inner * c.inner;
        zone.settings.outerRadiusSq = c.outer * c.outer;
        // -1 lies outside the range of weights, so a call that returns true without writing one
        // fails the check.
        float weight = -1;
        ASSERT_EQ(EnvZoneWeight(zone, 100 + c.distance, -50, &weight), c.in);
        if (c.in) {
            EXPECT_NEAR(weight, c.weight, 1e-6f);
        }
    }
}

TEST(EnvBlendWeight, PolygonZonesFadeByTheDistanceToTheirNearestEdge) {
    EnvZone zone;
    // The first corner is not repeated at the end. The edge from (0, 100) back to (0, 0) is
    // implied, and the point at x = 3 below tests it.
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{100, 0}, Coord2f{100, 100}, Coord2f{0, 100}})
        zone.polygon.Add(p);
    float weight = -1;
    EXPECT_FALSE(EnvZoneWeight(zone, 150, 50, &weight));
    // Width 0: full weight everywhere inside.
    for (float x : {1.0f, 50.0f, 99.0f}) {
        ASSERT_TRUE(EnvZoneWeight(zone, x, 50, &weight));
        EXPECT_EQ(weight, 1.0f);
    }
    // For a polygon this field holds the square of the fade width. The weight is the squared
    // distance to the nearest edge over it, at most 1: 5² / 100 = 0.25, 3² / 100 = 0.09, and 50
    // units in gives 1.
    zone.settings.innerRadiusSq = 100;  // a fade 10 units wide
    ASSERT_TRUE(EnvZoneWeight(zone, 50, 5, &weight));
    EXPECT_FLOAT_EQ(weight, 0.25f);
    ASSERT_TRUE(EnvZoneWeight(zone, 3, 50, &weight));  // the closing edge
    EXPECT_FLOAT_EQ(weight, 0.09f);
    ASSERT_TRUE(EnvZoneWeight(zone, 50, 50, &weight));
    EXPECT_EQ(weight, 1.0f);
}

TEST_F(EnvBlend, WithoutAZoneTheFrameIsTheGlobalRecord) {
    Chunk chunk = EnvBlendChunk();
    chunk.global = AllGroups(1);
    // The zone differs from the global record but ends 100 units from (5000, 5000), so it cannot
    // reach the origin.
    chunk.zones.push_back({AllGroups(0), 5000, 5000, 0, 100});
    ASSERT_TRUE(Create(chunk));
    Update(0, 0);
    EnvBlendExpectSame(env->current, Global());
    ASSERT_EQ(env->cloudSelection.Count(), 1u);
    // Index -1 stands for the global record in a selection; zones use their own index from 0.
    EXPECT_EQ(env->cloudSelection[0].index, -1);
    EXPECT_EQ(env->cloudSelection[0].weight, 1.0f);
    ASSERT_EQ(env->skySelection.Count(), 1u);
    EXPECT_EQ(env->skySelection[0].weight, 1.0f);
    // The frame also hands its values to post-processing: the global's post entry 1 stores 128,
    // and 128 / 256 = 0.5.
    EXPECT_EQ(PostProcGetParams().baseBloom, 0.5f);
}

TEST_F(EnvBlend, AZoneThatSetsOnlyFogBlendsOnlyFog) {
    Chunk chunk = EnvBlendChunk();
    // Group 2 is the fog and 1 its table entry.
    chunk.zones.push_back({OneGroup(2, 1), 0, 0, 10, 20});
    ASSERT_TRUE(Create(chunk));
    // At d² = 325 the weight is (400 - 325) / (400 - 100) = 0.25, which leaves 0.75 to the global
    // record.
    Update(std::sqrt(325.0f), 0);  // weight 0.25
    const EnvSettings& c = env->current;
    EXPECT_NEAR(c.fogStart, 0.25f * 1000 + 0.75f * 5000, 0.01f);
    EXPECT_NEAR(c.fogEnd, 0.25f * 9000 + 0.75f * 15000, 0.01f);
    EXPECT_NEAR(c.hazeStart, 0.25f * -500 + 0.75f * -1000, 0.01f);
    EXPECT_EQ(c.fogColor, (EnvColor{106, 109, 87}));  // 0.25 x (40, 52, 60) + 0.75 x global
    // Every other group is the global's (the zone lends it the global's).
    EXPECT_EQ(c.postLevel, Global().postLevel);
    EXPECT_EQ(c.light.sunColor, Global().light.sunColor);
    EXPECT_EQ(c.light.ambientIntensity, Global().light.ambientIntensity);
    EXPECT_EQ(c.windSpeed, Global().windSpeed);
    EXPECT_EQ(c.cloudAltitude, Global().cloudAltitude);
    EXPECT_EQ(c.waterMode, Global().waterMode);
    ASSERT_EQ(env->cloudSelection.Count(), 1u);
    EXPECT_FLOAT_EQ(env->cloudSelection[0].weight, 1.0f);  // 0.25 + the 0.75 left
}

TEST_F(EnvBlend, AboveATotalOfOneTheZonesShareTheFrameAlone) {
    Chunk chunk = EnvBlendChunk();
    Groups first = AllGroups(1);
    chunk.zones.push_back({first, 0, 0, 200, 300});         // weight 1
    // At d² = 25000 the weight is (62500 - 25000) / 62500 = 0.6. The same point is inside the
    // first zone's inner radius of 200, so the total is 1.6.
    chunk.zones.push_back({OneGroup(2, 2), 0, 0, 0, 250});  // weight 0.6 at 158.1
    ASSERT_TRUE(Create(chunk));
    Update(std::sqrt(25000.0f), 0);
    const EnvSettings& c = env->current;
    // With a total above 1 the sum is divided by it and the global record gets no share of its
    // own: (1000 + 1800) / 1.6 = 1750.
    EXPECT_NEAR(c.fogStart, (1000 + 0.6f * 3000) / 1.6f, 0.05f);
    // The second zone lends the global's light: (1 x zone + 0.6 x global) / 1.6.
    EXPECT_NEAR(c.light.sunIntensity, (0.75f + 0.6f * 0.80078125f) / 1.6f, 1e-5f);
    // Dominant records: the first zone is the only one with clouds, water, sky.
    EXPECT_EQ(c.cloudAltitude, 2000.0f);
    EXPECT_EQ(c.waterMode, 2u);
    EXPECT_EQ(std::u16string(c.sunTexture), u"b.dds");
    EXPECT_EQ(std::u16string(c.waterPatternTexture), u"a.dds");
    ASSERT_EQ(env->cloudSelection.Count(), 2u);
    EXPECT_EQ(env->cloudSelection[0].index, 0);
    EXPECT_NEAR(env->cloudSelection[0].weight, 1 / 1.6f, 1e-5f);
    // The second zone sets no clouds, so its 0.6 / 1.6 = 0.375 goes to the global's cloud under
    // index -1.
    EXPECT_EQ(env->cloudSelection[1].index, -1);
    EXPECT_NEAR(env->cloudSelection[1].weight, 0.6f / 1.6f, 1e-5f);
}

TEST_F(EnvBlend, ADisabledTagKeepsItsZoneOutOfTheBlendButNotOutOfFades) {
    Chunk chunk = EnvBlendChunk();
    chunk.zones.push_back({OneGroup(2, 1), 0, 0, 100, 200});
    chunk.zones.push_back({{}, 3000, 3000, 100, 200});
    // Each entry gives a tag, the zone it names and its flags: tag 5 is zone 0, disabled, and tag
    // 6 is zone 1.
    chunk.tags = {{5, 0, ENV_TAG_DISABLED}, {6, 1, 0}};
    ASSERT_TRUE(Create(chunk));
    Update(0, 0);
    // The origin lies within the inner radius of zone 0, which would set 1000 at full weight; the
    // global's 5000 shows that the zone was left out.
    EXPECT_EQ(env->current.fogStart, 5000.0f);
    EnvFade(env, 6, 5, 2.0f);
    // The target's record holds the source's values as soon as EnvFade returns, with no update in
    // between, although the fade is given 2 seconds.
    EXPECT_EQ(env->zones[1]->settings.fogStart, 1000.0f);
    EXPECT_EQ(env->zones[1]->settings.x, 3000.0f);  // position and flags stay
    EXPECT_EQ(env->zones[1]->settings.flags, 0u);
}

TEST_F(EnvBlend, AFadeIntoAMissingTagCopiesIntoTheGlobalRecord) {
    Chunk chunk = EnvBlendChunk();
    chunk.zones.push_back({AllGroups(1), 4000, 4000, 100, 200});
    chunk.tags = {{5, 0, 0}};
    ASSERT_TRUE(Create(chunk));
    // The keys are counters that a change of the records raises, so that the cloud and sky
    // selections are made anew.
    const uint32_t cloudKey = env->cloudKey, skyKey = env->skyKey;
    EnvFade(env, 99, 5, 1.5f);
    EXPECT_EQ(Global().fogStart, 1000.0f);
    EXPECT_EQ(Global().light.sunIntensity, 0.75f);
    EXPECT_EQ(Global().flags, ENV_FLAGS_ALL);
    // The source zone is at 4000; its position is not copied with its groups.
    EXPECT_EQ(Global().x, 0.0f);
    EXPECT_EQ(std::u16string(Global().cloudTexture), u"a.dds");
    // The copy takes its own references: two textures in each of two records make 4.
    EXPECT_EQ(EnvNameRefs(u"a.dds"), 4u);  // cloud and water textures of both
    EXPECT_EQ(env->cloudKey, cloudKey + 1);
    EXPECT_EQ(env->skyKey, skyKey + 1);
    Update(0, 0);
    EXPECT_EQ(env->current.fogStart, 1000.0f);
    // A tag faded into itself copies nothing but rebuilds the selections.
    EnvFade(env, 5, 5, 0);
    EXPECT_EQ(env->cloudKey, cloudKey + 2);
}

TEST_F(EnvBlend, AFadeWhoseSourceIsNotAZoneIsRefusedWithOneErrorLine) {
    Chunk chunk = EnvBlendChunk();
    chunk.zones.push_back({AllGroups(1), 4000, 4000, 100, 200});
    // Tag 7 exists but names no zone, while tag 8 in the loop below does not exist at all. Both
    // are refused alike.
    chunk.tags = {{5, 0, 0}, {7, NONE, 0}};
    ASSERT_TRUE(Create(chunk));
    for (uint32_t source : {7u, 8u}) {
        SCOPED_TRACE(source);
        const uint32_t key = env->cloudKey;
        CLogCapture log;
        EnvFade(env, 5, source, 1);
        const auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
        EXPECT_EQ(env->zones[0]->settings.fogStart, 1000.0f);
        // An unchanged key shows that the refusal came before anything was copied or marked for
        // rebuilding.
        EXPECT_EQ(env->cloudKey, key);
    }
}

TEST_F(EnvBlend, FireworksShowTheNightLookUntilTheyStop) {
    Chunk chunk = EnvBlendChunk();
    // Sky entry 1 gets textures in layers 1 and 2, so the test can see the fireworks clear them
    // and the stop bring them back.
    chunk.skies[1].textures[1] = 0;
    chunk.skies[1].textures[2] = 1;
    chunk.global = OneGroup(5, 1);
    ASSERT_TRUE(Create(chunk));
    // A copy, since Global returns the record that the fireworks overwrite. Its name pointers
    // still compare equal at the end because the saved record keeps its references meanwhile.
    const EnvSettings before = Global();
    // p0 fills three of the four slots and each slot takes its own reference, hence the count of 3
    // below.
    const char16_t* particles[4] = {u"p0", u"p1", u"p0", u"p0"};
    EnvFireworksStart(env, particles, u"night.dds", u"boom.wav", 1);
    ASSERT_NE(env->fireworks, nullptr);
    EXPECT_EQ(Global().light.ambientIntensity, 0.2f);
    EXPECT_EQ(Global().light.sunColor, (EnvColor{0xFF, 0x7F, 0x76}));
    EXPECT_EQ(Global().fogColor, (EnvColor{0, 0, 0}));
    EXPECT_EQ(Global().postLevel, 0.6f);
    ASSERT_NE(Global().skyTexture[0], nullptr);
    EXPECT_EQ(std::u16string(Global().skyTexture[0]), u"night.dds");  // the night sky shows
    EXPECT_EQ(EnvNameRefs(u"night.dds"), 2u);  // the fireworks' name and the sky layer
    EXPECT_EQ(Global().skyTexture[1], nullptr);
    EXPECT_EQ(Global().skyTexture[2], nullptr);
    EXPECT_EQ(EnvNameRefs(u"b.dds"), 3u);  // the saved record's sky layer and sun, the sun
    EXPECT_EQ(EnvNameRefs(u"p0"), 3u);
    // Palette 0 differs from the running 1, so a restart would show in the next check.
    EnvFireworksStart(env, particles, u"night.dds", u"boom.wav", 0);  // running: ignored
    EXPECT_EQ(env->fireworks->palette, 1u);
    Update(0, 0, 0.5f);
    EXPECT_EQ(env->fireworks->seconds, 0.5f);
    EnvFireworksStop(env);
    EXPECT_EQ(env->fireworks, nullptr);
    EnvBlendExpectSame(Global(), before);
    // Stopping must give back every reference the fireworks took; b.dds returns to the 2 of the
    // restored record, its sky layer and its sun.
    EXPECT_EQ(EnvNameRefs(u"p0"), 0u);
    EXPECT_EQ(EnvNameRefs(u"night.dds"), 0u);
    EXPECT_EQ(EnvNameRefs(u"b.dds"), 2u);
}

TEST_F(EnvBlend, TheFogScaleHasAFloorAndStretchesTheFogDistance) {
    // Set before an environment exists, as the scale is shared by the whole module. Values below
    // 0.1 are raised to it.
    EnvSetFogScale(0.05f);
    EXPECT_EQ(EnvGetFogScale(), 0.1f);
    // A NaN leaves 0.1 in force and so never reaches the fog distance.
    EnvSetFogScale(std::nanf(""));
    EXPECT_EQ(EnvGetFogScale(), 0.1f);
    ASSERT_TRUE(Create(EnvBlendChunk()));
    // The global fog ends at 15000, and 15000 x 0.1 = 1500.
    EXPECT_FLOAT_EQ(EnvGetFogDistance(env), 1500.0f);
    EnvSetFogScale(2.0f);
    Update(0, 0);
    EXPECT_EQ(EnvGetFogDistance(env), 37500.0f);
}

TEST_F(EnvBlend, TheWindIsSentWhenItChangesOrGusts) {
    Chunk chunk = EnvBlendChunk();
    chunk.zones.push_back({OneGroup(7, 1), 0, 0, 100, 200});
    // This becomes wind entry 2, after the one EnvBlendChunk adds; the second zone refers to it.
    chunk.winds.push_back({0, 0, 128, 255});  // a gust of 0.5
    chunk.zones.push_back({OneGroup(7, 2), 5000, 5000, 100, 200});
    ASSERT_TRUE(Create(chunk));
    // Creation has already sent the global wind, so the fake's value is overwritten to make a new
    // send visible.
    model.wind = kEnvBlendUnsent;
    Update(-3000, -3000);  // the global wind, as at creation
    EXPECT_EQ(model.wind.x, kEnvBlendUnsent.x);
    Update(0, 0);  // azimuth pi/2, speed 500
    EXPECT_NEAR(model.wind.x, 0.0f, 1e-3f);
    EXPECT_NEAR(model.wind.y, 500.0f, 1e-3f);
    EXPECT_NEAR(EnvGetWindStrength(env), 0.625f, 1e-6f);
    // The second frame at the same place has the same steady wind, and nothing is sent.
    model.wind = kEnvBlendUnsent;
    Update(0, 0);
    EXPECT_EQ(model.wind.x, kEnvBlendUnsent.x);
    // A gust sends every frame.
    Update(5000, 5000);
    const Coord3f first = model.wind;
    EXPECT_NE(first.x, kEnvBlendUnsent.x);
    Update(5000, 5000);
    // Position and zone are the same in both frames; only the wind clock has moved on by 0.1
    // seconds, and that alone turns the gust.
    EXPECT_NE(model.wind.x, first.x);
}

TEST_F(EnvBlend, AGustThatCancelsTheWindLeavesTheModelWind) {
    // Azimuth 0 and gust 0.5: the wind cancels where the gust's direction is
    // (-1, 0), i.e. at the second zero of sin(3.223 t + 0.1243123).
    Chunk chunk = EnvBlendChunk();
    chunk.winds.push_back({0, 0, 128, 255});
    chunk.zones.push_back({OneGroup(7, 2), 0, 0, 100, 200});
    ASSERT_TRUE(Create(chunk));
    // The sine's argument reaches 2 pi at t = (6.2831853 - 0.1243123) / 3.223, about 1.911
    // seconds.
    const float t = float((2 * std::numbers::pi - 0.1243123) / 3.223);
    model.wind = kEnvBlendUnsent;
    // One step covers the whole time. This works because SetUp put the wind clock at 0; a frame
    // run before it would miss the moment of cancelling.
    Update(0, 0, t);
    // A sum of zero has no direction to scale to the wind's speed, so the frame must send nothing
    // instead of dividing by its length.
    EXPECT_EQ(model.wind.x, kEnvBlendUnsent.x);
    EXPECT_EQ(model.wind.y, kEnvBlendUnsent.y);
    Update(0, 0, 0.25f);
    EXPECT_TRUE(std::isfinite(model.wind.x));
    // The gust changes the direction but not the length: the speed stays 1000 x 255 / 256, about
    // 996.1.
    EXPECT_NEAR(std::hypot(model.wind.x, model.wind.y), 1000.0f * 255 / 256, 0.5f);
}

}  // namespace
