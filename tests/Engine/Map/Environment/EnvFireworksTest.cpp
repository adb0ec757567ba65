// Fireworks on the recording back end, on a property context of their own
// with both random sources seeded: the scheduling and its limit of 20 live
// events, the light driven by one particle at a time and going black with
// it, the fade factor, the rockets bursting when their flight time is
// reached (also in 0.5 s steps), the palette from a mission message, the
// billboard axes of a vertical view, and the model in the environment.
#include "Engine/Map/Environment/EnvFireworks.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Environment/Env.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char16_t* const kEnvFwTextures[FW_SETS] = {nullptr, nullptr, nullptr, nullptr};

class EnvFireworksDisplay : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        RandomSetSeed(12345, 67890);
        fw = FireworksCreate(kEnvFwTextures, nullptr, 0);
        fw->random.SetSeed(7);
    }
    void TearDown() override {
        FireworksDestroy(fw);
        EXPECT_EQ(CFireworkEvent::LiveCount(), 0u);
        GrLightZoneResetCurrent();
        GrLightShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        CGrRecordedDeviceTest::TearDown();
    }
    static FireworkParticle Lived(float lifetime, uint32_t color = 0xFF204060) {
        return {{0, 0, -1000}, {}, {}, 0.0f, lifetime, 10.0f, 10.0f, color, 0, 0.0f, 0.0f};
    }

    CFireworks* fw = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

}  // namespace

TEST_F(EnvFireworksDisplay, AllKindsFireFirstAndTwentyLiveEventsDropANewOne) {
    FireworksUpdate(fw, 0.01f, {1, 0, 0});
    // The flash ran at once (one lit particle); the two rockets fly on.
    EXPECT_EQ(fw->events.Count(), 2u);
    ASSERT_EQ(fw->particles[0].Count(), 1u);
    EXPECT_EQ(fw->particles[0][0].light, 1u);
    EXPECT_TRUE(fw->lightBusy);
    for (float timer : fw->timer)
        EXPECT_GT(timer, 0.0f);

    // Fill up to 20 live events, then let only the flash timer run out.
    while (CFireworkEvent::LiveCount() < FW_MAX_EVENTS)
        fw->events.Add(FireworksCreateEvent(fw, 2));
    fw->timer[0] = 0.0f;
    fw->timer[1] = fw->timer[2] = 100.0f;
    const uint32_t flashes = fw->particles[0].Count();
    FireworksUpdate(fw, 0.0f, {1, 0, 0});
    EXPECT_EQ(CFireworkEvent::LiveCount(), FW_MAX_EVENTS);
    EXPECT_EQ(fw->events.Count(), FW_MAX_EVENTS);
    EXPECT_EQ(fw->particles[0].Count(), flashes) << "the new flash was dropped";
    EXPECT_GT(fw->timer[0], 0.0f) << "its timer restarted";
}

// The flash of the first update is added by its event, after the motion
// step: its quad must lie inside the bound it is drawn with (the bound was
// gathered before the events and missed it, so culling could drop a fresh
// burst).
TEST_F(EnvFireworksDisplay, TheBoundHoldsTheQuadsAddedInTheSameUpdate) {
    FireworksUpdate(fw, 0.01f, {1, 0, 0});
    ASSERT_EQ(fw->particles[0].Count(), 1u);
    const FireworkParticle& flash = fw->particles[0][0];
    const GrBound& bound = IGrDynamicFromHandle(HandleFrom(fw->dynaset[0]))->m_bound;
    const float at[3] = {flash.position.x, flash.position.y, flash.position.z};
    const float centre[3] = {bound.center.x, bound.center.y, bound.center.z};
    const float extent[3] = {bound.m_boxExtent.x, bound.m_boxExtent.y, bound.m_boxExtent.z};
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_LE(std::fabs(at[axis] - centre[axis]) + flash.startSize, extent[axis] + 1.0f)
            << "axis " << axis;
}

TEST_F(EnvFireworksDisplay, OneParticleDrivesTheLightAndItGoesBlackWithIt) {
    FireworksAddParticle(fw, 0, Lived(1.0f, 0xFF204060), true);
    FireworksAddParticle(fw, 1, Lived(5.0f), true);  // a busy light: no flag
    EXPECT_EQ(fw->particles[0][0].light, 1u);
    EXPECT_EQ(fw->particles[1][0].light, 0u);
    fw->timer[0] = fw->timer[1] = fw->timer[2] = 100.0f;
    FireworksUpdate(fw, 0.5f, {1, 0, 0});
    EXPECT_EQ(fw->lightColor, 0xFF204060u);
    EXPECT_FLOAT_EQ(fw->lightIntensity, FW_LIGHT_FACTOR);
    EXPECT_FLOAT_EQ(fw->lightDir.z, 1.0f) << "from the particle towards the eye";
    FireworksUpdate(fw, 0.6f, {1, 0, 0});
    EXPECT_EQ(fw->particles[0].Count(), 0u);
    EXPECT_FALSE(fw->lightBusy);
    EXPECT_EQ(fw->lightColor, 0xFF000000u);
    EXPECT_EQ(fw->lightIntensity, 0.0f);
    // The particle still alive does not take the light back; a new request does.
    FireworksUpdate(fw, 0.1f, {1, 0, 0});
    EXPECT_EQ(fw->lightColor, 0xFF000000u);
    FireworksAddParticle(fw, 0, Lived(1.0f), true);
    EXPECT_TRUE(fw->lightBusy);
}

TEST(EnvFireworksFade, Table) {
    struct Case {
        float t, fadeIn, fadeOut, f;
    };
    for (const Case& c : {
             Case{0.0f, 0.0f, 0.0f, 1.0f},  // fades of 0 and 0: full alpha all along
             Case{0.5f, 0.0f, 0.0f, 1.0f},
             Case{1.0f, 0.0f, 0.0f, 1.0f},
             Case{0.05f, 0.1f, 0.3f, 0.5f},
             Case{0.2f, 0.1f, 0.3f, 1.0f},
             Case{0.7f, 0.1f, 0.3f, 0.5f},
             Case{1.0f, 0.1f, 0.3f, 0.0f},
             Case{0.5f, 0.1f, 0.0f, 1.0f},
         }) {
        EXPECT_FLOAT_EQ(FireworksFade(c.t, c.fadeIn, c.fadeOut), c.f)
            << c.t << " " << c.fadeIn << " " << c.fadeOut;
    }
}

TEST_F(EnvFireworksDisplay, RocketsBurstWhenTheirFlightTimeIsReached) {
    struct Case {
        uint32_t kind, set, sparks;
        float step;
    };
    // 0.5 s steps reach 1.0 exactly: the rocket bursts then (it was
    // removed without bursting when only "more than 1.0" burst).
    for (const Case& c : {Case{1, 0, 61, 0.5f}, Case{2, 1, 100, 0.5f}, Case{1, 0, 61, 0.3f}}) {
        for (auto& set : fw->particles)
            set.SetCount(0);
        fw->lightBusy = false;
        CFireworkEvent* rocket = FireworksCreateEvent(fw, c.kind);
        uint32_t steps = 1;
        while (rocket->Update(c.step))
            ASSERT_LT(++steps, 10u);
        delete rocket;
        EXPECT_EQ(steps, uint32_t(std::ceil(1.0f / c.step - 1e-4f))) << c.kind;
        EXPECT_EQ(fw->particles[c.set].Count(), c.sparks) << c.kind << " " << c.step;
        // The carrier spark at the end drives the light.
        EXPECT_EQ(fw->particles[c.set][c.sparks - 1].light, 1u);
        EXPECT_EQ(fw->particles[c.set][c.sparks - 1].endSize, 0.0f);
        EXPECT_GE(fw->particles[2].Count(), 1u) << "a trail";
    }
}

TEST_F(EnvFireworksDisplay, PaletteFromAMessageAndVerticalViews) {
    CLogCapture log;
    for (const auto& [palette, used, lines] :
         {std::tuple{1u, 1u, 0u}, std::tuple{7u, 0u, 1u}, std::tuple{0xFFFFFFFFu, 0u, 1u}}) {
        CFireworks* other = FireworksCreate(kEnvFwTextures, nullptr, palette);
        EXPECT_EQ(other->palette, used) << palette;
        EXPECT_EQ(log.Drain().size(), size_t(lines)) << palette;
        FireworksDestroy(other);
    }
    for (const Coord3f& view : {Coord3f{0, 0, 1}, Coord3f{0, 0, -1}, Coord3f{0, 0, 0}}) {
        Coord3f right, up;
        FireworksAxes(view, &right, &up);
        EXPECT_FLOAT_EQ(right.x, 0.5f);
        EXPECT_TRUE(std::isfinite(up.x) && std::isfinite(up.y) && std::isfinite(up.z));
    }
    Coord3f right, up;
    FireworksAxes({1, 0, 0}, &right, &up);
    EXPECT_FLOAT_EQ(right.y, -0.5f);
    EXPECT_FLOAT_EQ(up.z, -0.5f);
}

TEST_F(EnvFireworksDisplay, TheEnvironmentRunsAndDrawsThem) {
    EnvShutdown();
    const MapParams params = {-3072, -3072, 3072, 3072, 0, {}};
    CEnvironment* env = EnvCreateDefault(params, nullptr);
    const char16_t* const particles[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    EnvFireworksStart(env, particles, u"night.dds", nullptr, 9);
    ASSERT_NE(env->fireworks->display, nullptr);
    EXPECT_EQ(env->fireworks->display->palette, 0u);
    for (int i = 0; i < 30; ++i)
        EnvUpdate(env, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
    TArray<HGrModel> models;
    EnvCollectModels(env, {0, 0, 0}, &models);
    EXPECT_EQ(models[models.Count() - 1], env->fireworks->display->model);
    uint32_t live = 0;
    for (const auto& set : env->fireworks->display->particles)
        live += set.Count();
    EXPECT_GT(live, 0u);
    EnvDestroy(env);
    EnvShutdown();
    PostProcReset();
}

// A property context without a random source (made with no objects) keeps
// the night record without a display: the draws would assert.
TEST_F(EnvFireworksDisplay, AContextWithoutARandomSourceShowsNone) {
    EnvShutdown();
    PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
    PropContextSet(bare);
    const MapParams params = {-3072, -3072, 3072, 3072, 0, {}};
    CEnvironment* env = EnvCreateDefault(params, nullptr);
    const char16_t* const particles[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    EnvFireworksStart(env, particles, u"night.dds", nullptr, 0);
    ASSERT_NE(env->fireworks, nullptr);
    EXPECT_EQ(env->fireworks->display, nullptr);
    EXPECT_FLOAT_EQ(env->global.settings.skyHazeDistance, 1.0f) << "the night look";
    EnvUpdate(env, nullptr, 0.1f, {0, 0, 0}, {1, 0, 0});
    EnvDestroy(env);
    EnvShutdown();
    PostProcReset();
    PropContextSet(m_context);
    PropContextDestroy(bare);
}
