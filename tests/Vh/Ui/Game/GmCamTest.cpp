// The camera object: its start from a spawn point and heading, its kept
// settings, the request priorities and when the controller is rebuilt, the
// second agent, the output of a straight-down view, shakes, requests 7 and 8
// without a target, the near fade of the player's character, tracked
// records; and the game context's single instance.
#include "Vh/Ui/Game/Gm.h"

#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/GmCamWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Each case rebuilds the expected view from the formula: the look-at stands above the given point
// and the eye is set back from it against the heading. With a yaw of pi/2 at (100, -50) the cosine
// is about 0, so the eye keeps x = 100 and moves to y = -50 - flat.
TEST(GmCam, DefaultViewLooksFromBehindAndAbove) {
    struct Case {
        float x, y, yaw;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{100, -50, 1.5707964f}, Case{-3, 7, 3.0f}}) {
        SCOPED_TRACE(c.yaw);
        Coord3f eye{};
        Coord3f lookAt{};
        ASSERT_TRUE(GmCamGetDefaultView(Coord2f{c.x, c.y}, c.yaw, &eye, &lookAt));
        // No map: the ground is at 0; z grows downward.
        EXPECT_FLOAT_EQ(lookAt.x, c.x);
        EXPECT_FLOAT_EQ(lookAt.y, c.y);
        EXPECT_FLOAT_EQ(lookAt.z, -GM_CAM_LOOK_AT_HEIGHT);
        const float flat = GM_CAM_START_DISTANCE * std::cos(GM_CAM_START_PITCH);
        EXPECT_NEAR(eye.x, c.x - flat * std::cos(c.yaw), 1e-3f);
        EXPECT_NEAR(eye.y, c.y - flat * std::sin(c.yaw), 1e-3f);
        // The pitch is written out as 0.224 here, while the flat part above uses the constant. A
        // changed GM_CAM_START_PITCH therefore shows up in this check.
        EXPECT_NEAR(eye.z, -GM_CAM_LOOK_AT_HEIGHT - GM_CAM_START_DISTANCE * std::sin(0.224f),
                    1e-3f);
    }
}

TEST(GmCam, DefaultViewRefusesValuesThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each row spoils a different argument, x, y and then yaw, so that leaving out the check on
    // one of them fails its own row.
    const float cases[3][3] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, nan}};
    for (const auto& c : cases) {
        // The outputs start with known values because the refusal has to leave them as they were;
        // zeros could not be told from a cleared output.
        Coord3f eye{1, 2, 3};
        Coord3f lookAt{4, 5, 6};
        CLogCapture log;
        EXPECT_FALSE(GmCamGetDefaultView(Coord2f{c[0], c[1]}, c[2], &eye, &lookAt));
        EXPECT_TRUE(log.Contains(u"not finite"));
        EXPECT_EQ(eye.x, 1.0f) << "outputs untouched";
        EXPECT_EQ(lookAt.z, 6.0f);
    }
}

// The settings outlive the test, so the values found at the start are put back at the end. The
// checks are EXPECTs, which do not leave the function, so the restore is reached even after a
// failed one.
TEST(GmCam, KeptSettings) {
    const float fov = GmCamGetFov();
    const float speed = GmCamGetRotationSpeed();
    GmCamSetFovDegrees(90.0f);
    EXPECT_NEAR(GmCamGetFov(), 1.5707964f, 1e-6f);
    GmCamSetRotationSpeed(0.5f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.5f);
    GmCamSetRotationSpeed(0.0f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.001f) << "never below 0.001";
    // The preference file's value: a field of view that is not open stays
    // out.
    CLogCapture log;
    // 0 and 180 are the excluded ends of the range, -10 lies outside it, and NaN fails every
    // ordered comparison, so a check written as "refuse if too small or too large" would let it
    // through. After all four, the 90 degrees set above must still stand.
    for (float bad : {0.0f, -10.0f, 180.0f, std::numeric_limits<float>::quiet_NaN()})
        GmCamSetFovDegrees(bad);
    EXPECT_NEAR(GmCamGetFov(), 1.5707964f, 1e-6f);
    EXPECT_TRUE(log.Contains(u"field of view"));
    // The getter answers in radians and the setter takes degrees, hence the conversion on the way
    // back.
    GmCamSetFovDegrees(fov * 180.0f / 3.14159265f);
    GmCamSetRotationSpeed(speed);
}

class GmCamObject : public CGmCamWorld {
protected:
    // The tests start with agent 7 at the origin in x and y, 500 above the zero plane, and
    // followed. With no request raised the kind is then FOLLOW.
    void SetUp() override {
        CGmCamWorld::SetUp();
        Agent(7, Coord3f{0, 0, -500});
        GmCamFollowAgent(7);
    }
};

// The table fixes a ranking rather than an order of raising: 1 beats 3 although 3 is raised after
// it. Read together, the rows say that 2 beats 7 and 8, 0 beats 1 and 10, 10 beats 6, and 6 beats
// both 3 and 4. Requests 5 and 9 choose no kind of their own.
TEST_F(GmCamObject, RequestPriorities) {
    struct Case {
        std::vector<uint32_t> raised;
        uint32_t kind;
    };
    const Case cases[] = {
        {{}, GM_CAM_KIND_FOLLOW},
        {{1, 3}, GM_CAM_KIND_ORBIT},
        {{3}, GM_CAM_KIND_STEER},
        {{4, 3, 6}, GM_CAM_KIND_FACING},
        {{0, 1, 10}, GM_CAM_KIND_CINEMATIC},
        {{7, 8, 0}, GM_CAM_KIND_OVERVIEW},
        {{2, 8, 7}, GM_CAM_KIND_FREE},
        {{10, 6}, GM_CAM_KIND_PAIR},
        {{4}, GM_CAM_KIND_HEADING},
        {{5, 9}, GM_CAM_KIND_FOLLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.raised));
        // Requests stay raised until they are lowered. Without this loop the 2 from the FREE row
        // would still win in the rows after it.
        for (uint32_t mode = 0; mode < GM_CAM_REQUESTS; ++mode)
            GmCamSetMode(mode, 0);
        for (uint32_t mode : c.raised)
            GmCamSetMode(mode, 1);
        EXPECT_EQ(GmCamGetKind(), c.kind);
    }
    // Request 5 is still raised from the last row: it leaves the kind at FOLLOW, yet its value is
    // kept.
    EXPECT_EQ(GmCamGetMode(5), 1u) << "stored, and read back";
}

// That the orbit was stopped is known to its controller alone, so a needless rebuild would set it
// turning again. The target yaw is used to detect that.
TEST_F(GmCamObject, NoRebuildWhileTheKindStays) {
    Run(0.1f);
    GmCamSetMode(GM_CAM_REQUEST_ORBIT, 1);
    Run(0.1f);
    GmCamZoom(1.0f);  // stops the orbit for good
    const float stopped = GmCamGetState()->targetYaw;
    GmCamSetMode(GM_CAM_REQUEST_STEER, 1);
    GmCamSetMode(GM_CAM_REQUEST_ORBIT, 1);
    GmCamSetMode(GM_CAM_REQUEST_DRAG, 1);
    EXPECT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_ORBIT));
    // A long step gives a wrongly rebuilt orbit time to turn visibly.
    Run(1.0f);
    EXPECT_EQ(GmCamGetState()->targetYaw, stopped) << "the stopped orbit survives";
    EXPECT_EQ(GmCamGetState()->pitchMode, 1u);
    // With the orbit lowered, the steer request raised earlier takes over. The kind is read
    // without a run in between, so the change must not wait for the next frame.
    GmCamSetMode(GM_CAM_REQUEST_ORBIT, 0);
    EXPECT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_STEER)) << "at once";
}

TEST_F(GmCamObject, KeyboardTurningDropsThePendingPanInput) {
    Run(0.1f);
    GmCamSetPanInput(Coord2f{1.0f, 0.0f});
    Run(0.1f);
    const float panned = GmCamGetState()->timers[GM_CAM_TIMER_USER];
    // The limit lies between the 0.1 of one step and the 0.2 that two steps add up to, so it tells
    // a restarted timer from one that kept counting.
    EXPECT_LT(panned, 0.15f) << "the pan is user input: its timer starts again";
    GmCamClearTurnInput();
    Run(0.1f);
    // A pan still pending would restart the timer and leave it near its former value; half a step
    // is the margin.
    EXPECT_GT(GmCamGetState()->timers[GM_CAM_TIMER_USER], panned + 0.05f) << "no pan any more";
}

TEST_F(GmCamObject, SecondAgent) {
    // Agent 8 differs from agent 7 in y alone, so the direction between them is +y and the
    // expected yaw is pi/2.
    Agent(8, Coord3f{0, 300, -500});
    GmCamSetLookAtAgent(8);
    EXPECT_EQ(GmCamGetLookAtAgent(), 8u);
    Run(0.1f);
    EXPECT_NEAR(GmCamGetState()->targetYaw, GM_CAM_PI / 2, 1e-5f) << "turned towards it";
    // The camera state eases towards a tension of 6 but takes any other value at once, so 3 is
    // there after a single step.
    EXPECT_EQ(GmCamGetState()->tension, 3.0f);
    GmCamSetLookAtAgent(7);
    EXPECT_EQ(GmCamGetLookAtAgent(), 0u) << "the followed agent itself clears it";
    GmCamSetLookAtAgent(0);
    EXPECT_EQ(GmCamGetLookAtAgent(), 0u);
}

TEST_F(GmCamObject, StraightDownRepeatsThePreviousView) {
    GmCamSetMode(GM_CAM_REQUEST_CINEMATIC, 1);
    // The first frame supplies a view worth repeating. The second has eye and look-at over the
    // same x and y, which leaves no horizontal direction, so the output must keep 0 and 50 instead
    // of showing 10.
    s_cinematic = GmCamCinematicFrame{{0, 0, -300}, {50, 0, -200}, 1.0f, 0};
    Run(0.1f);
    s_cinematic = GmCamCinematicFrame{{10, 20, -300}, {10, 20, -200}, 1.0f, 0};
    const View view = Run(0.1f);
    EXPECT_EQ(view.eye.x, 0.0f);
    EXPECT_EQ(view.lookAt.x, 50.0f);
    Coord3f eye{}, lookAt{};
    float fov = 0;
    GmCamGetView(&eye, &lookAt, &fov);
    EXPECT_EQ(lookAt.x, 50.0f);
    GmCamReset();
    GmCamGetView(&eye, &lookAt, &fov);
    EXPECT_EQ(eye.x, 1.0f) << "after a reset: the remembered (1, 1, 1)";
    EXPECT_EQ(lookAt.x, 0.0f);
}

TEST_F(GmCamObject, Shakes) {
    GmCamSetMode(GM_CAM_REQUEST_CINEMATIC, 1);
    // The cinematic frame does not change between the runs, so any difference from this view comes
    // from a shake.
    const View still = Run(0.1f);
    GmCamShake(10.0f, 0.0f);
    View view = Run(0.1f);
    EXPECT_EQ(view.eye.x, still.eye.x) << "a jitter of duration 0 does nothing";
    GmCamShake(10.0f, 0.5f);
    view = Run(0.1f);
    const Coord3f offset{view.eye.x - still.eye.x, view.eye.y - still.eye.y,
                         view.eye.z - still.eye.z};
    EXPECT_NE(offset.x, 0.0f);
    // The strength is the full width of the jitter: 10 allows 5 to either side on each axis.
    for (float axis : {offset.x, offset.y, offset.z})
        EXPECT_LE(std::fabs(axis), 5.0f);
    EXPECT_FLOAT_EQ(view.lookAt.x - still.lookAt.x, offset.x) << "one offset for both";
    // The 0.1 already run and this 0.5 exceed the duration of 0.5, and the view must return
    // exactly, with no rest of the offset.
    view = Run(0.5f);
    EXPECT_EQ(view.eye.x, still.eye.x) << "the time ran out";
    // A smooth shake: keys every 0.2 s, gone once its time is over.
    GmCamShakeSmooth(20.0f, 0.2f, 0.3f);
    view = Run(0.1f);
    EXPECT_NE(view.eye.x, still.eye.x);
    // Unlike the jitter, the smooth shake may use its whole strength to either side.
    EXPECT_LE(std::fabs(view.eye.x - still.eye.x), 20.0f);
    view = Run(0.1f, 2);
    view = Run(0.1f);
    EXPECT_EQ(view.eye.x, still.eye.x);
    EXPECT_EQ(view.lookAt.z, still.lookAt.z);
}

TEST_F(GmCamObject, WatchAndOverviewWithoutATarget) {
    GmCamFollowAgent(0);
    for (uint32_t mode : {GM_CAM_REQUEST_WATCH, GM_CAM_REQUEST_OVERVIEW}) {
        SCOPED_TRACE(mode);
        GmCamSetMode(mode, 1);
        EXPECT_FALSE(GmCamHasController());
        const View start{{1, 2, 3}, {4, 5, 6}, 7};
        // The view handed in carries the recognisable values 1 to 7. Without a controller they
        // come back untouched; once agent 7 is followed, the same input is overwritten.
        const View view = Run(0.1f, 1, start);
        EXPECT_EQ(view.eye.x, 1.0f) << "the output is left alone";
        EXPECT_EQ(view.fov, 7.0f);
        GmCamFollowAgent(7);
        EXPECT_TRUE(GmCamHasController());
        EXPECT_NE(Run(0.1f, 1, start).eye.x, 1.0f);
        // Target and request are taken back so that the second mode starts from the same state as
        // the first.
        GmCamFollowAgent(0);
        GmCamSetMode(mode, 0);
    }
}

TEST_F(GmCamObject, NearFadeOfThePlayersCharacter) {
    av.pickedAgent = 7;
    GmCamSetMode(GM_CAM_REQUEST_CINEMATIC, 1);
    struct Case {
        float distance;
        const char* line;
        bool inside;
    };
    // The alpha runs linearly from 0 at 55 to 255 at 65: at 60 it is 5 / 10 * 255 = 127.5, rounded
    // to 128. At 100 the character is already opaque, so no call is expected.
    const Case cases[] = {
        {100.0f, nullptr, false},
        {60.0f, "AgentSetAlpha 7 128", false},
        {55.0f, "AgentSetAlpha 7 0", true},
        {55.0f, nullptr, true},  // unchanged: no call
        {65.0f, "AgentSetAlpha 7 255", false},
    };
    // Calls recorded during the set-up are dropped, or the first case would find them.
    av.Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        s_cinematic = GmCamCinematicFrame{{0, 0, -300}, {c.distance, 0, -300}, 1.0f, 0};
        Run(0.1f);
        const std::vector<std::string> calls = av.Take();
        if (c.line)
            EXPECT_EQ(calls, std::vector<std::string>{c.line});
        else
            EXPECT_TRUE(calls.empty());
        EXPECT_EQ(CharCliGetCameraInside(), c.inside);
    }
    // Framing variant A: no fade at all.
    GmCamAddTracked(GmCamTracked{GM_CAM_TRACK_VARIANT_A, 0, 1});
    // The last case left the alpha at 255, so a fade at 55 would have to show up as a new call.
    s_cinematic = GmCamCinematicFrame{{0, 0, -300}, {55, 0, -300}, 1.0f, 0};
    Run(0.1f);
    EXPECT_TRUE(av.Take().empty());
}

TEST_F(GmCamObject, TrackedRecordsAndDuels) {
    // The service is a plain function pointer, so its lambda cannot capture; the mission id has to
    // be static for the lambda to read it and for the test to change it later.
    static uint32_t s_mission = 0;
    s_mission = 686;
    static const MissionCliServices s_services{nullptr, nullptr, [](void*) { return s_mission; },
                                               nullptr, nullptr};
    MissionCliSetServices(&s_services);
    GmCamAddTracked(GmCamTracked{GM_CAM_TRACK_VARIANT_A, 0, 11});
    Run(0.1f);
    EXPECT_EQ(GmCamGetState()->minDistance, 400.0f) << "variant A";
    // Another kind means a new controller, which knows nothing of record 11 unless the camera
    // hands the kept records on to it.
    GmCamSetMode(GM_CAM_REQUEST_HEADING, 1);
    Run(0.1f);
    EXPECT_EQ(GmCamGetState()->maxDistance, 550.0f) << "replayed into the new controller";
    // On mission 686 this record raises the pair request by itself, and removing it by its last
    // field, 12, lowers the request again while record 11 stays.
    GmCamAddTracked(GmCamTracked{2310, 0, 12});
    EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_PAIR), 1u);
    EXPECT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_PAIR));
    GmCamRemoveTracked(99);  // none: nothing
    GmCamRemoveTracked(12);
    EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_PAIR), 0u);
    GmCamRemoveTracked(11);
    Run(0.1f);
    EXPECT_EQ(GmCamGetState()->minDistance, 25.0f);
    s_mission = 20;
    GmCamAddTracked(GmCamTracked{2410, 0, 13});
    EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_PAIR), 0u) << "no duel map";
    // The services are registered by address and would go on answering with this test's mission id
    // in later tests.
    MissionCliSetServices(nullptr);
}

TEST(GmContext, OneAtATime) {
    // An instance left over from elsewhere ends the test here, before a second one is created.
    // Reset must keep the instance, and Destroy leaves none for the tests that follow.
    ASSERT_FALSE(GmContextExists());
    GmContextCreate();
    EXPECT_TRUE(GmContextExists());
    GmContextReset();
    EXPECT_TRUE(GmContextExists());
    GmContextDestroy();
    EXPECT_FALSE(GmContextExists());
}

}  // namespace
