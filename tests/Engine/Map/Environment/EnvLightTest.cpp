// The environment on the recording back end: the sun, sun copy and fill
// lights as the device receives them, the choice of light zone, and the
// fog, haze and post-processing inputs an environment sends over its life.
#include "Engine/Map/Environment/Env.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace EnvChunk;

// The square is centred on the origin, so the zone centres used below, at 1000 and -1000 on both
// axes, lie inside the map.
const MapParams kEnvLightParams = {-3072, -3072, 3072, 3072, 0, {}};
const MapRectF kEnvLightWorld = {-3072, -3072, 3072, 3072};

EnvLightGroup EnvLightDefaultGroup() {
    return ENV_DEFAULT_SETTINGS.light;
}

// Tests either drive the light member directly or build a whole environment with Create. Lights
// and FogAndHaze both empty the recorder, so each call reports only what was sent since the last
// clear.
class EnvLight : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        EnvShutdown();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        // Cleared last, so the commands caused by setting the mode and validating the device never
        // count in a test.
        recorder.Clear();
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        // Runs after every test, including those that never called EnvLightInit, so it has to
        // accept a default-constructed light.
        EnvLightDestroy(&light);
        EnvShutdown();
        GrLightZoneResetCurrent();
        GrLightShutdown();
        PostProcReset();
        CGrRecordedDeviceTest::TearDown();
    }

    // The lights a draw in the zone (null: the current zone) is given.
    std::vector<DdiCmdSetLight> Lights(HGrLightZone zone) {
        GrBound bound;
        GrBoundFromBox(&bound, {-1, -1, -1}, {1, 1, 1});
        uint32_t mask = 0, batch = 0;
        // A null zone is passed on as null, which selects by the current zone; the small box at
        // the origin stands for the draw being lit.
        EXPECT_TRUE(GrLightSelect(IGrDeviceGetDefaultId(),
                                  zone ? IGrLightZoneFromHandle(zone) : nullptr, nullptr, bound,
                                  true, &mask, &batch));
        GrDeviceEndSubFrame(m_device);
        std::vector<DdiCmdSetLight> sent;
        // Find resumes one past the last hit, and the loop ends once its result is no longer below
        // Count().
        for (size_t i = recorder.Find(DDI_CMD_SET_LIGHT); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_LIGHT, i + 1))
            sent.push_back(recorder.As<DdiCmdSetLight>(i));
        recorder.Clear();
        return sent;
    }
    // The fog and haze records sent since the last call.
    std::vector<std::vector<float>> FogAndHaze() {
        GrDeviceValidate(m_device);
        std::vector<std::vector<float>> out;
        for (size_t i = 0; i < recorder.Count(); ++i) {
            if (recorder[i].type == DDI_CMD_SET_FOG) {
                const auto fog = recorder.As<DdiCmdSetFog>(i);
                // The first number tags the record, 0 for fog and 1 for haze, so one comparison
                // checks kind, values and order together.
                out.push_back({0, float(fog.color), fog.start, fog.end});
            } else if (recorder[i].type == DDI_CMD_SET_HAZE) {
                const auto haze = recorder.As<DdiCmdSetHaze>(i);
                out.push_back({1, haze.start, haze.end});
            }
        }
        recorder.Clear();
        return out;
    }
    CEnvironment* Create(const Chunk& chunk) {
        const Bytes bytes = chunk.Build();
        // The environment is kept in the fixture so TearDown can destroy it; the chunk bytes live
        // only until this function returns.
        env = EnvCreate(kEnvLightParams, uint32_t(bytes.size()), bytes.data(), nullptr, nullptr,
                        nullptr);
        return env;
    }

    CEnvLight light;
    CEnvironment* env = nullptr;
};

TEST(EnvLightSun, TheSunDirectionFollowsItsElevation) {
    // At 45 degrees the cosine gives x and the sine gives z, both 0.7071; the sun stays in the
    // plane y = 0.
    const Coord3f d = EnvSunDirection(std::numbers::pi_v<float> / 4);
    EXPECT_NEAR(d.x, 0.70710678f, 1e-6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, 0.70710678f, 1e-6f);
}

TEST_F(EnvLight, TheSunLightsTheDefaultZoneAndItsCopyTheSunZoneAlone) {
    const EnvLightGroup group = EnvLightDefaultGroup();
    EnvLightInit(&light, kEnvLightWorld, group);
    const auto sun = Lights(nullptr);
    ASSERT_EQ(sun.size(), 1u);
    EXPECT_EQ(sun[0].lightType, GR_LIGHT_DIRECTIONAL);
    // Channels in memory order: blue, green, red.
    EXPECT_FLOAT_EQ(sun[0].diffuse[0], 0.8f * 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(sun[0].ambient[2], 0.7f * 0xC8 / 255.0f);
    EXPECT_NEAR(sun[0].vector[0], 0.70710678f, 1e-6f);
    const auto copy = Lights(light.sunZone);  // exclusive: no global light
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(std::vector<float>(copy[0].diffuse, copy[0].diffuse + 3),
              std::vector<float>(sun[0].diffuse, sun[0].diffuse + 3));
    const auto fill = Lights(light.fillZone);  // the fill light and the global sun
    ASSERT_EQ(fill.size(), 2u);

    // Only the ambient changes: the diffuse colours stay, the ambient follows.
    EnvLightGroup next = group;
    // The order is blue, green, red, so this is pure red: at intensity 1 the device should get 1.0
    // in ambient[2] and 0 in ambient[0].
    next.ambientColor = {0, 0, 0xFF};
    next.ambientIntensity = 1.0f;
    // The third argument is the group in force so far, the fourth the one to apply.
    EnvLightUpdate(&light, {0, 1, 0}, group, next);
    const auto after = Lights(light.sunZone);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].diffuse[0], copy[0].diffuse[0]);
    EXPECT_FLOAT_EQ(after[0].ambient[2], 1.0f);
    EXPECT_EQ(after[0].ambient[0], 0.0f);
    bool sawFill = false;
    // The fill light is recognised by equal blue and red diffuse and no ambient. The sun cannot
    // match, as its ambient is now full red. sawFill makes the test fail if no light matched.
    for (const DdiCmdSetLight& l : Lights(light.fillZone))
        if (l.diffuse[0] == l.diffuse[2] && l.ambient[0] + l.ambient[1] + l.ambient[2] == 0.0f) {
            sawFill = true;
            EXPECT_FLOAT_EQ(l.diffuse[0], 0.8f * 0.35f);  // white times the fill factor
        }
    EXPECT_TRUE(sawFill);
}

struct EnvLightFillCase {
    Coord3f view;
    Coord3f fill;
};

TEST_F(EnvLight, TheFillLightComesFromBehindTheViewRaisedBySixtyDegrees) {
    EnvLightInit(&light, kEnvLightWorld, EnvLightDefaultGroup());
    // The sine of 60 degrees, about 0.866; the cosine is 0.5. A view along +x therefore gives -0.5
    // on x, the view reversed, and -0.866 on z.
    const float s = std::sqrt(3.0f) / 2;
    const EnvLightFillCase cases[] = {
        {{1, 0, 0}, {-0.5f, 0, -s}},
        {{0, 1, 0}, {0, -0.5f, -s}},
        // Straight down: no horizontal part; turned about x.
        {{0, 0, 1}, {0, s, -0.5f}},
        {{1e-8f, 0, 1}, {0, s, -0.5f}},
    };
    for (const EnvLightFillCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.x << " " << c.view.y << " " << c.view.z);
        // The same group is passed twice, so between cases only the view direction changes.
        EnvLightUpdate(&light, c.view, EnvLightDefaultGroup(), EnvLightDefaultGroup());
        GrLightZoneSetCurrent(light.fillZone);
        bool found = false;
        for (const DdiCmdSetLight& l : Lights(light.fillZone)) {
            if (l.ambient[0] != 0.0f)
                continue;  // the global sun
            found = true;
            EXPECT_NEAR(l.vector[0], c.fill.x, 1e-5f);
            EXPECT_NEAR(l.vector[1], c.fill.y, 1e-5f);
            EXPECT_NEAR(l.vector[2], c.fill.z, 1e-5f);
            EXPECT_TRUE(std::isfinite(l.vector[0]));
        }
        EXPECT_TRUE(found);
        GrLightZoneResetCurrent();
    }
}

TEST_F(EnvLight, SelectingALightZoneMakesItCurrent) {
    ASSERT_TRUE(Create(Chunk{}));
    EnvSelectLightZone(env, 1);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneFromHandle(env->light.fillZone));
    EnvSelectLightZone(env, 2);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneFromHandle(env->light.sunZone));
    // Zone 0 must replace the sun zone with another zone, not leave the current zone null.
    EnvSelectLightZone(env, 0);
    EXPECT_NE(GrLightZoneGetCurrent(), IGrLightZoneFromHandle(env->light.sunZone));
    EXPECT_NE(GrLightZoneGetCurrent(), nullptr);
}

TEST_F(EnvLight, FogHazeAndPostProcessingAreSentOnChangeAndResetAtTheEnd) {
    Chunk chunk;
    // Colour bytes are blue, green, red and arrive as 0xFF302010. Fog runs from 100 to 900; the
    // haze pair -50 and 400 reaches the device with its signs flipped, as 50 and -400.
    chunk.fogs.push_back({{0x10, 0x20, 0x30}, 100, 900, -50, 400});
    // The three amounts are divided by 256, giving bloom 0.25, saturation 0.5 and tint 0.75, while
    // the colour's 255 becomes 1.0.
    chunk.posts.push_back({64, 128, 192, {0, 0, 255}});
    // The first zone carries the fog and the second the post-processing. Each is tested from its
    // exact centre, well within the radii of 100 and 200.
    chunk.zones.push_back({OneGroup(2, 1), 1000, 1000, 100, 200});
    chunk.zones.push_back({OneGroup(1, 1), -1000, -1000, 100, 200});
    ASSERT_TRUE(Create(chunk));
    using Sent = std::vector<std::vector<float>>;
    EXPECT_EQ(FogAndHaze(), (Sent{{0, float(0xFF608080u), 5000, 15000}, {1, 1000, 1000}}));
    // The origin is about 1414 from both zone centres, beyond the outer radius of 200, so the
    // global values stay in force.
    EnvUpdate(env, nullptr, 0.1f, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(FogAndHaze(), Sent{});  // nothing changed
    EnvUpdate(env, nullptr, 0.1f, {1000, 1000, 0}, {0, 1, 0});
    EXPECT_EQ(FogAndHaze(), (Sent{{0, float(0xFF302010u), 100, 900}, {1, 50, -400}}));
    // The scale moves only the fog end, 900 to 1800; start and haze keep their values, so no haze
    // record follows.
    EnvSetFogScale(2.0f);
    EnvUpdate(env, nullptr, 0.1f, {1000, 1000, 0}, {0, 1, 0});
    EXPECT_EQ(FogAndHaze(), (Sent{{0, float(0xFF302010u), 100, 1800}}));

    EnvUpdate(env, nullptr, 0.1f, {-1000, -1000, 0}, {0, 1, 0});
    const PostProcParams& post = PostProcGetParams();
    EXPECT_EQ(post.baseBloom, 0.25f);
    EXPECT_EQ(post.baseTint.x, 0.75f);            // tint amount
    EXPECT_EQ(post.baseTint.y, 0.5f);             // saturation
    EXPECT_FLOAT_EQ(post.baseTintColor.x, 1.0f);  // red
    EXPECT_EQ(post.baseTintColor.z, 0.0f);
    // The result is dropped on purpose: it clears the records of the move to the second zone,
    // leaving only those of the destruction to check.
    FogAndHaze();

    EnvDestroy(env);
    // Without this, TearDown would destroy the same environment again.
    env = nullptr;
    EXPECT_EQ(FogAndHaze(), (Sent{{0, 0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(PostProcGetParams().baseBloom, 0.0f);
}

}  // namespace
