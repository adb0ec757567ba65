// The camera state's motion step: the first step's snap, the far snap of
// the smoothed points, the angle approach through pi, the eye kept at most
// 60 below the look-at, the look-at ceiling and the zero-plane lift, the
// tension rule, the pitch curve, and over a built terrain the push-out
// (flat ground, a ramp, a plateau, beyond the map), the clip distance of 55
// and the terrain-profile correction.
#include "Vh/Ui/Game/GmCamState.h"

#include "Engine/Map/MapAccess.h"
#include "tests/TestUtil/Ui/GmCamWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class GmCamState : public CGmCamWorld {};

constexpr float kGmCamStateFov = 1.0f;

TEST_F(GmCamState, FirstStepTakesTheYawFromTheDirectionAndSnaps) {
    CGmCamState state;
    state.Reset(kGmCamStateFov);
    state.flags = GM_CAM_FLAG_NO_TERRAIN;
    state.Step(0.1f, 6.0f, Coord3f{10, 20, -300}, Coord2f{0, 2}, kGmCamStateFov);
    EXPECT_NEAR(state.targetYaw, GM_CAM_PI / 2, 1e-6f);
    EXPECT_NEAR(state.yaw, GM_CAM_PI / 2, 1e-6f);
    EXPECT_NEAR(state.persistentAngle, GM_CAM_PI / 2, 1e-6f);
    // The smoothed points sit where the step put them, not on the way there.
    EXPECT_FLOAT_EQ(state.lookAt.current.x, 10.0f);
    EXPECT_FLOAT_EQ(state.lookAt.current.z, -300.0f);
    EXPECT_NEAR(state.eye.current.x, 10.0f, 1e-3f);
    EXPECT_NEAR(state.eye.current.y, 20.0f - state.distance * std::cos(state.pitch), 1e-2f);
    EXPECT_NEAR(state.eye.current.z, -300.0f - state.distance * std::sin(state.pitch), 1e-2f);
    EXPECT_NEAR(state.behind.current.y, 20.0f + state.distance * std::cos(state.pitch), 1e-2f);
    EXPECT_EQ(state.eye.current.x, state.eye.last.x);
    EXPECT_FLOAT_EQ(state.timers[GM_CAM_TIMER_RESET], 0.1f);
}

TEST_F(GmCamState, SmoothedPointSnapsAt500AndGlidesAt499) {
    struct Case {
        float target;
        float want;
    };
    for (const Case& c : {Case{500.0f, 500.0f}, Case{499.0f, 49.9f}, Case{-500.0f, -500.0f}}) {
        SCOPED_TRACE(c.target);
        GmCamSmoothed point;
        point.Smooth(0.01f, GM_CAM_UNSET, 10.0f, Coord3f{0, 0, 0}, true);
        EXPECT_EQ(point.current.x, 0.0f) << "the first target always snaps";
        point.Smooth(0.01f, GM_CAM_UNSET, 10.0f, Coord3f{c.target, 0, 0}, true);
        EXPECT_NEAR(point.current.x, c.want, 1e-3f);
        EXPECT_EQ(point.last.x, c.target);
    }
    // Without far snap a long way glides at the rate, capped by the speed.
    GmCamSmoothed point;
    point.Smooth(0.1f, 100.0f, 10.0f, Coord3f{0, 0, 0}, false);
    point.Smooth(0.1f, 100.0f, 10.0f, Coord3f{1000, 0, 0}, false);
    EXPECT_NEAR(point.current.x, 10.0f, 1e-3f);
}

struct GmCamStateApproachCase {
    const char* name;
    uint32_t pitchMode;
    float yaw, targetYaw, pitch, targetPitch, distance;
    float tension, dt;
    float wantYaw, wantDistance;
};

TEST_F(GmCamState, ApproachesAndTheBelowLimit) {
    const GmCamStateApproachCase cases[] = {
        // k = 0.5: from 3.0 towards -3.0 the short way, through pi.
        {"through pi", 1, 3.0f, -3.0f, 0.2f, 0.2f, 400, 5.0f, 0.1f, 3.1415927f, 400},
        {"back across zero", 1, 0.5f, -0.5f, 0.2f, 0.2f, 400, 5.0f, 0.1f, 0.0f, 400},
        // The eye 60 below the look-at at most: 60 / sin 0.5.
        {"below", 1, 0.0f, 0.0f, -0.5f, -0.5f, 400, 6.0f, 0.1f, 0.0f, 125.14978f},
        // ... but never under the minimum distance.
        {"below min", 1, 0.0f, 0.0f, -0.9f, -0.9f, 20, 6.0f, 0.1f, 0.0f, 25.0f},
        {"mode 0 has no limit", 0, 0.0f, 0.0f, -0.39f, -0.39f, 400, 6.0f, 0.1f, 0.0f, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGmCamState state;
        state.Reset(kGmCamStateFov);
        state.flags = GM_CAM_FLAG_NO_TERRAIN;
        state.pitchMode = c.pitchMode;
        state.yaw = c.yaw;
        state.targetYaw = c.targetYaw;
        state.pitch = c.pitch;
        state.targetPitch = c.targetPitch;
        state.distance = state.targetDistance = c.distance;
        state.Step(c.dt, c.tension, Coord3f{0, 0, -500}, Coord2f{1, 0}, kGmCamStateFov);
        EXPECT_NEAR(std::fabs(state.yaw), std::fabs(c.wantYaw), 1e-4f);
        EXPECT_NEAR(state.distance, c.wantDistance, 1e-2f);
    }
}

TEST_F(GmCamState, CeilingAndLifts) {
    struct Case {
        const char* name;
        float pointZ, height, pitch;
        float wantLookAtZ, wantEyeZ;
    };
    const float rise = 100.0f * std::sin(0.3f);
    const Case cases[] = {
        {"look-at pulled to -20", -5.0f, 0.0f, 0.3f, -20.0f, -20.0f - rise},
        {"height counts", -100.0f, 90.0f, 0.3f, -20.0f, -20.0f - rise},
        {"high enough", -500.0f, 0.0f, 0.3f, -500.0f, -500.0f - rise},
        // The eye below the look-at comes within 20 of the plane: the whole
        // view rises with it.
        {"eye lifts the view", -30.0f, 0.0f, -0.3f, -30.0f - rise - 10.0f + 0.0f, -20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGmCamState state;
        state.Reset(kGmCamStateFov);
        state.flags = GM_CAM_FLAG_NO_TERRAIN;
        state.yaw = state.targetYaw = 0.0f;
        state.pitch = state.targetPitch = c.pitch;
        state.distance = state.targetDistance = 100.0f;
        state.height = state.targetHeight = c.height;
        state.Step(0.1f, 6.0f, Coord3f{0, 0, c.pointZ}, Coord2f{1, 0}, kGmCamStateFov);
        EXPECT_NEAR(state.eye.current.z, c.wantEyeZ, 1e-3f);
        EXPECT_NEAR(state.behind.current.z, c.wantEyeZ, 1e-3f) << "the same pitch behind";
        if (c.pitch > 0)
            EXPECT_NEAR(state.lookAt.current.z, c.wantLookAtZ, 1e-3f);
        else
            EXPECT_NEAR(state.lookAt.current.z - state.eye.current.z, -rise, 1e-3f)
                << "the view keeps its angle";
    }
}

TEST_F(GmCamState, TensionOfExactlySixEasesAnyOtherReplaces) {
    CGmCamState state;
    state.Reset(kGmCamStateFov);
    state.flags = GM_CAM_FLAG_NO_TERRAIN;
    state.Step(0.1f, 0.2f, Coord3f{0, 0, -500}, Coord2f{1, 0}, kGmCamStateFov);
    EXPECT_FLOAT_EQ(state.tension, 0.2f);
    state.Step(0.5f, 6.0f, Coord3f{0, 0, -500}, Coord2f{1, 0}, kGmCamStateFov);
    EXPECT_FLOAT_EQ(state.tension, 0.2f + 0.5f * 5.8f);
    state.Step(2.0f, 6.0f, Coord3f{0, 0, -500}, Coord2f{1, 0}, kGmCamStateFov);
    EXPECT_FLOAT_EQ(state.tension, 6.0f) << "the ease is clamped to the whole way";
    state.Step(0.1f, 3.0f, Coord3f{0, 0, -500}, Coord2f{1, 0}, kGmCamStateFov);
    EXPECT_FLOAT_EQ(state.tension, 3.0f);
}

TEST_F(GmCamState, PitchCurve) {
    CGmCamState state;
    const std::pair<float, float> cases[] = {{25, -0.39269908f},  {26, -0.36679550f},
                                             {100, -0.05750202f}, {400, 0.26464274f},
                                             {900, 0.52359878f},  {2000, 0.52359878f}};
    for (auto [distance, pitch] : cases)
        EXPECT_NEAR(state.PitchFromDistance(distance), pitch, 1e-5f) << distance;
}

TEST_F(GmCamState, TurnsWrapAndClamp) {
    CGmCamState state;
    state.Reset(kGmCamStateFov);
    state.flags = GM_CAM_FLAG_PERSIST;
    state.targetYaw = 3.0f;
    state.TurnYaw(0.5f, true);
    EXPECT_NEAR(state.targetYaw, 3.5f - 2 * GM_CAM_PI, 1e-5f);
    EXPECT_EQ(state.yaw, state.targetYaw);
    EXPECT_EQ(state.persistentAngle, state.targetYaw);
    state.TurnPitch(2.0f, false);
    EXPECT_FLOAT_EQ(state.targetPitch, 0.9424779f);
    state.ChangeDistance(-1000.0f, true);
    EXPECT_EQ(state.distance, 25.0f);
    EXPECT_EQ(state.persistentDistance, 25.0f);
}

TEST_F(GmCamState, PushOutRestsTheEye50AboveTheTerrain) {
    // x < 0: level at -100; 0 <= x < 1536: a ramp rising by 0.5 a unit;
    // beyond: a plateau at -1000.
    LoadTerrain([](uint32_t sx, uint32_t) {
        const float x = -EDGE + SPACING * float(sx);
        if (x < 0)
            return -100.0f;
        if (x < 1536)
            return -100.0f - 0.5f * x;
        return -1000.0f;
    });
    CGmCamState state;
    struct Case {
        const char* name;
        Coord3f point;
        float want;
    };
    const Case cases[] = {
        {"flat, 20 above", {-1000, 100, -120}, -150},
        {"flat, high above", {-1000, 100, -400}, -400},
        {"ramp", {800, 100, -490}, -500.0f - 50.0f * std::sqrt(1.25f)},
        {"inside the plateau", {2500, 100, -500}, -1050},
        {"beyond the map", {4000, 100, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Coord3f out = state.PushOut(c.point);
        EXPECT_EQ(out.x, c.point.x);
        EXPECT_EQ(out.y, c.point.y);
        EXPECT_NEAR(out.z, c.want, 0.05f);
    }
}

TEST_F(GmCamState, HeightsThatAreNotNumbersCountAsZero) {
    // Samples that are not numbers (which the import refuses, set here in
    // place) read as 0 under the eye.
    LoadTerrain([](uint32_t, uint32_t) { return -100.0f; });
    ShowCoarseChunks();
    CTiledImage<float>& heights = MapGetCurrentData()->terrain->mapMgr->heights;
    for (uint32_t sy = 0; sy <= 64; ++sy)
        for (uint32_t sx = 0; sx <= 64; ++sx)
            if ((sx + sy) % 3 == 0)
                heights.At(sx, sy) = std::numeric_limits<float>::quiet_NaN();
            else if (sx % 2)
                heights.At(sx, sy) = -std::numeric_limits<float>::infinity();
    CGmCamState state;
    const Coord3f out = state.PushOut(Coord3f{-1000, 100, -120});
    EXPECT_TRUE(std::isfinite(out.z));
    EXPECT_LE(out.z, -120.0f);
    state.Reset(kGmCamStateFov);
    state.Step(0.1f, 6.0f, Coord3f{-1000, 100, -300}, Coord2f{1, 0}, kGmCamStateFov);
    for (const Coord3f& p : {state.eye.current, state.behind.current, state.lookAt.current}) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST_F(GmCamState, NoClipOrPushOutAt55) {
    LoadTerrain([](uint32_t, uint32_t) { return -100.0f; });
    for (float distance : {55.0f, 56.0f}) {
        SCOPED_TRACE(distance);
        CGmCamState state;
        state.Reset(kGmCamStateFov);
        state.flags = GM_CAM_FLAG_NO_TERRAIN;
        state.yaw = state.targetYaw = 0.0f;
        state.pitch = state.targetPitch = -0.1f;
        state.distance = state.targetDistance = distance;
        state.Step(0.1f, 6.0f, Coord3f{0, 0, -120}, Coord2f{1, 0}, kGmCamStateFov);
        const float free = -120.0f + distance * std::sin(0.1f);
        EXPECT_NEAR(state.eye.current.z, distance > 55.0f ? -150.0f : free, 0.05f);
    }
}

TEST_F(GmCamState, ProfileCorrectionLiftsTheEyeOverRisingGround) {
    // A plane rising towards -x (z = -100 + x / 2); the look-at 80 above it
    // at x = -1000. The eye, 400 back along +x at pitch 0.1, would sit
    // under the ground.
    LoadTerrain(
        [](uint32_t sx, uint32_t) { return -100.0f + 0.5f * (-EDGE + SPACING * float(sx)); });
    ShowCoarseChunks();
    CGmCamState state;
    state.Reset(kGmCamStateFov);
    state.flags = GM_CAM_FLAG_NO_CLIP;
    state.yaw = state.targetYaw = 0.0f;
    state.pitch = state.targetPitch = 0.1f;
    state.distance = state.targetDistance = 400.0f;
    state.Step(0.1f, 6.0f, Coord3f{-1000, 500, -680}, Coord2f{1, 0}, kGmCamStateFov);
    // Relative to the look-at, the ground with its margin of 40 over the
    // distance is z = 80 - 0.6 run; the eye sits where the circle of 400
    // meets it.
    const float a = 1.36f, b = -96.0f, c = 80.0f * 80.0f - 400.0f * 400.0f;
    const float run = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
    const float rise = 80.0f - 0.6f * run;
    const Coord3f eye = state.eye.current;
    EXPECT_NEAR(eye.x, -1000.0f - run, 0.5f);
    EXPECT_NEAR(eye.z, -680.0f + rise, 0.5f);
    // The look-behind point has falling ground: its pitch stays.
    EXPECT_NEAR(state.behind.current.z, -680.0f - 400.0f * std::sin(0.1f), 0.01f);
}

TEST_F(GmCamState, TerrainQueriesWithoutAMapAnswerTheZeroPlane) {
    TArray<Coord3f> line;
    line.Add(Coord3f{9, 9, 9});
    MapQueryTerrainLine(Coord2f{1, 2}, Coord2f{3, 4}, &line);
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, 1.0f);
    EXPECT_EQ(line[1].y, 4.0f);
    EXPECT_EQ(line[1].z, 0.0f);
    CTiledImageSpan<float> span;
    MapGetHeightImage(TrnGridRect{0, 0, 2, 2}, &span);
    span.Seek(1, 1);
    EXPECT_EQ(span.Get(), 0.0f);
    CGmCamState state;
    const Coord3f p{5, 5, 30};
    EXPECT_EQ(state.PushOut(p).z, 30.0f) << "no map: nothing to push out of";
}

}  // namespace
