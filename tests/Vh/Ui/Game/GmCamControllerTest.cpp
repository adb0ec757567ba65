// The camera controllers through the camera object: first person at a
// target distance of exactly 25 and its way out, the steer controller's
// hold bounds, the orbit until the first rotate or zoom, the free-fly key
// word, the overview's group framing, the pair's partner, and the cinematic
// cut, glide, its refused field of view and the drop of its own request.
#include "Vh/Ui/Game/GmCamController.h"

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/GmCamWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

class GmCamController : public CGmCamWorld {
protected:
    void SetUp() override {
        CGmCamWorld::SetUp();
        Agent(7, Coord3f{0, 0, -500});
        GmCamFollowAgent(7);
    }
    static const CGmCamState& State() {
        return *GmCamGetState();
    }
};

TEST_F(GmCamController, FirstPersonAtExactly25AndItsWayOut) {
    Run(0.1f);
    for (int notch = 0; notch < 3; ++notch)
        GmCamZoom(1.0f);
    EXPECT_FALSE(GmCamIsFirstPerson());
    GmCamZoom(1.0f);
    EXPECT_EQ(State().targetDistance, 25.0f);
    ASSERT_TRUE(GmCamIsFirstPerson()) << "400 - 4 x 93.75 is exactly 25";
    Run(0.1f);
    EXPECT_EQ(State().minDistance, 1.0f);
    EXPECT_EQ(State().maxDistance, 2.0f);
    EXPECT_EQ(State().targetDistance, 2.0f);
    GmCamZoom(1.0f);
    EXPECT_EQ(GmCamGetFirstPersonAccumulator(), 0.0f) << "notches in do not count";
    GmCamZoom(-1.0f);
    GmCamZoom(-1.0f);
    Run(1.0f);
    EXPECT_TRUE(GmCamIsFirstPerson()) << "two notches are not more than two";
    EXPECT_FLOAT_EQ(GmCamGetFirstPersonAccumulator(), 1.5f) << "drains at 0.5 a second";
    GmCamZoom(-1.0f);
    Run(0.1f);
    EXPECT_FALSE(GmCamIsFirstPerson());
    EXPECT_EQ(GmCamGetFirstPersonAccumulator(), 0.0f);
    EXPECT_EQ(State().minDistance, 25.0f);
    EXPECT_GE(State().targetDistance, 25.0f);
}

TEST_F(GmCamController, SteerHoldsTheYawForAStickStraightAheadOrBack) {
    Agent(7, Coord3f{0, 0, -500}, 100.0f, AvVec2{0, 1});
    GmCamSetMode(GM_CAM_REQUEST_STEER, 1);
    ASSERT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_STEER));
    Run(0.1f, 15);  // past the reset timer's second
    struct Case {
        float y;
        bool holds;
    };
    for (const Case& c : {Case{0.97f, true}, Case{-0.87f, true}, Case{0.96f, false},
                          Case{-0.86f, false}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.y);
        GmCamSetMode(GM_CAM_REQUEST_STEER, 0);
        GmCamSetMode(GM_CAM_REQUEST_STEER, 1);
        Run(0.1f, 15);
        const float x = std::sqrt(1.0f - c.y * c.y);
        GmCamSetDirection(Coord2f{x, c.y});
        GmCamRotate(GM_CAM_ROTATE_DELTAS, Coord2f{-300, 0});  // turn away, then let go
        Run(0.1f, 11);
        const float turned = State().targetYaw;
        Run(0.1f);
        if (c.holds)
            EXPECT_NEAR(State().targetYaw, turned, 1e-5f) << "the camera keeps its yaw";
        else
            EXPECT_NEAR(State().targetYaw, GM_CAM_PI / 2, 1e-5f) << "towards the facing";
    }
}

TEST_F(GmCamController, OrbitCirclesUntilTheFirstRotateOrZoom) {
    Run(0.1f);
    GmCamSetMode(GM_CAM_REQUEST_ORBIT, 1);
    EXPECT_EQ(State().pitchMode, 0u);
    EXPECT_EQ(State().minDistance, 150.0f);
    const float start = State().targetYaw;
    Run(1.0f);
    EXPECT_NEAR(std::fabs(GmCamWrapAngle(State().targetYaw - start)), 0.04f, 1e-5f);
    Run(1.0f);
    EXPECT_NEAR(std::fabs(GmCamWrapAngle(State().targetYaw - start)), 0.08f, 1e-5f);
    GmCamZoom(1.0f);
    EXPECT_EQ(State().pitchMode, 1u) << "the pitch stays where the user leaves it";
    const float stopped = State().targetYaw;
    Run(1.0f, 3);
    EXPECT_EQ(State().targetYaw, stopped);
    GmCamSetMode(GM_CAM_REQUEST_ORBIT, 0);
    EXPECT_EQ(State().minDistance, 25.0f);
}

TEST_F(GmCamController, FreeFlyKeys) {
    EXPECT_TRUE(GmCamFreeKeyDown(83));
    EXPECT_EQ(GmCamGetFreeKeyBits(), 0x2u);
    EXPECT_TRUE(GmCamFreeKeyDown(87));
    EXPECT_EQ(GmCamGetFreeKeyBits(), 0x1u) << "W cancels S";
    EXPECT_TRUE(GmCamFreeKeyUp(87));
    EXPECT_EQ(GmCamGetFreeKeyBits(), 0u) << "releasing W does not bring S back";
    // Alt: its bit, but both of its keys go on to the game view.
    EXPECT_FALSE(GmCamFreeKeyDown(0));
    EXPECT_EQ(GmCamGetFreeKeyBits(), 0x40u);
    EXPECT_FALSE(GmCamFreeKeyUp(0));
    // Minus and equals: the speed factor; their key-ups go on.
    EXPECT_TRUE(GmCamFreeKeyDown(7));
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), 0.75f);
    EXPECT_FALSE(GmCamFreeKeyUp(7));
    EXPECT_TRUE(GmCamFreeKeyDown(8));
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), 1.0f);
    EXPECT_FALSE(GmCamFreeKeyDown(66)) << "not a free-fly key";
}

TEST_F(GmCamController, FreeFlyMovesAlongTheViewAndPrintsOnce) {
    Run(0.1f);
    GmCamSetMode(GM_CAM_REQUEST_FREE, 1);
    ASSERT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_FREE));
    EXPECT_EQ(State().flags & (GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_NO_TERRAIN), 0x14u);
    Run(0.1f, 30);
    const Coord3f before = State().lookAt.current;
    GmCamFreeKeyDown(87);
    Run(0.1f, 10);
    const Coord3f after = State().lookAt.current;
    EXPECT_GT(after.x - before.x, 50.0f) << "W flies along the view (+x)";
    GmCamFreeKeyUp(87);
    // Alt held prints the view once to chat channel 10 as a literal text.
    static std::vector<std::pair<uint32_t, std::u16string>> s_lines;
    s_lines.clear();
    const FrameBroadcastProc receiver = [](void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId != FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT)
            return;
        const auto* text = reinterpret_cast<const CommUiChannelText*>(p1);
        s_lines.emplace_back(text->channel, text->text);
    };
    FrameBroadcastRegister(receiver, nullptr);
    GmCamFreeKeyDown(0);
    Run(0.1f, 3);
    GmCamFreeKeyUp(0);
    Run(0.1f);
    GmCamFreeKeyDown(0);
    Run(0.1f);
    FrameBroadcastUnregister(receiver, nullptr);
    GmCamFreeKeyUp(0);
    ASSERT_EQ(s_lines.size(), 2u) << "once per press";
    EXPECT_EQ(s_lines[0].first, 10u);
    const std::u16string& line = s_lines[0].second;
    EXPECT_TRUE(TextValidateCoded(line.c_str()));
    EXPECT_NE(line.find(u"TargetPos: ("), std::u16string::npos);
    EXPECT_NE(line.find(u")    CameraPos: ("), std::u16string::npos);
    EXPECT_NE(line.find(u")    Fov: (75)"), std::u16string::npos) << "the free-fly field of view";
    GmCamSetMode(GM_CAM_REQUEST_FREE, 0);
    EXPECT_EQ(State().flags & (GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_NO_TERRAIN), 0u);
}

TEST_F(GmCamController, OverviewFramesTheGroupAroundTheWatchedAgent) {
    // The watched agent and two friends within 168; a far group at 1500 in
    // direction 30 degrees, which rounds to 45.
    Agent(7, Coord3f{0, 0, -500}, 100.0f, AvVec2{1, 0}, 1, 136);
    Agent(8, Coord3f{100, 0, -500}, 100.0f, AvVec2{1, 0}, 1, 136);
    Agent(9, Coord3f{0, 100, -500}, 100.0f, AvVec2{1, 0}, 1, 136);
    Agent(10, Coord3f{1299, 750, -500}, 100.0f, AvVec2{1, 0}, 2, 136);
    Agent(11, Coord3f{300, 300, -500}, 100.0f, AvVec2{1, 0}, 1, 0);  // filtered out
    GmCamSetMode(GM_CAM_REQUEST_OVERVIEW, 1);
    ASSERT_TRUE(GmCamHasController());
    Run(0.05f, 400);
    Coord3f g{100.0f / 3, 100.0f / 3, -600};
    const auto distanceToG = [&g] {
        const Coord3f& at = GmCamGetState()->lookAt.current;
        return std::hypot(at.x - g.x, at.y - g.y, at.z - g.z);
    };
    EXPECT_LE(distanceToG(), 168.0f);
    // The group walks off 1500 along y: the look-at glides after it and
    // settles once within 168 of its centre (raised by 100).
    for (uint32_t id : {7u, 8u, 9u})
        av.agents[id].position.y += 1500.0f;
    g.y += 1500.0f;
    Run(0.05f, 400);
    EXPECT_LE(distanceToG(), 168.0f);
    EXPECT_NEAR(State().lookAt.current.z, g.z, 1.0f) << "raised by 100";
    Agent(10, Coord3f{1299, 2250, -500}, 100.0f, AvVec2{1, 0}, 2, 136);
    Run(0.05f, 400);
    // The camera looks towards G + 600 (cos 45, sin 45), within the band
    // where it stops turning.
    const Coord3f eye = State().eye.current;
    const float wanted = std::atan2(g.y + 424.26f - eye.y, g.x + 424.26f - eye.x);
    EXPECT_LE(std::fabs(GmCamWrapAngle(State().targetYaw - wanted)), GM_CAM_PI / 16 + 0.02f);
    EXPECT_NEAR(State().targetDistance, 500.0f, 1.0f);
}

TEST_F(GmCamController, PairFindsThePartnerByTeamToken) {
    Agent(7, Coord3f{0, 0, -500}, 100.0f, AvVec2{1, 0}, 1, 128);
    Agent(8, Coord3f{-400, 0, -500}, 100.0f, AvVec2{1, 0}, 5, 8);
    Agent(9, Coord3f{400, 0, -500}, 100.0f, AvVec2{1, 0}, 0x6e6f6e63, 128);
    GmCamSetMode(GM_CAM_REQUEST_PAIR, 1);
    Run(0.1f);
    EXPECT_NEAR(State().lookAt.current.x, 200.0f, 1e-3f) << "halfway to agent 9";
    EXPECT_EQ(State().minDistance, 600.0f);
    av.agents[9].team = 0;
    Run(0.1f, 200);
    EXPECT_NEAR(State().lookAt.current.x, -200.0f, 1.0f) << "the first of filter 8: agent 8";
    av.agents.erase(8);
    av.agents.erase(9);
    Run(0.1f);
    EXPECT_EQ(State().minDistance, 25.0f) << "alone: the follow limits";
}

TEST_F(GmCamController, CinematicCutGlideAndItsEnd) {
    GmCamSetMode(GM_CAM_REQUEST_CINEMATIC, 1);
    s_cinematic = GmCamCinematicFrame{{0, 0, -200}, {100, 0, -200}, 1.2f, 0};
    View view = Run(0.1f);
    EXPECT_EQ(view.eye.x, 0.0f);
    EXPECT_EQ(view.lookAt.x, 100.0f);
    EXPECT_EQ(view.fov, 1.2f) << "a cut takes everything at once";
    EXPECT_EQ(State().behind.current.x, 200.0f);
    // Glide: the eye swings around the look-at by a tenth of the way per
    // 0.01 s, keeping its distance.
    s_cinematic = GmCamCinematicFrame{{100, -100, -200}, {100, 0, -200}, 0.8f, 0x2};
    view = Run(0.01f);
    EXPECT_NEAR(std::hypot(view.eye.x - 100.0f, view.eye.y), 100.0f, 1e-2f);
    // From yaw pi towards -pi / 2 the short way: through -pi.
    EXPECT_NEAR(GmCamWrapAngle(std::atan2(view.eye.y, view.eye.x - 100.0f) - 1.05f * GM_CAM_PI),
                0.0f, 1e-4f);
    EXPECT_NEAR(view.fov, 1.2f - 0.1f * 0.4f, 1e-5f);
    // A field of view of 0 from the script keeps the last one, logged once.
    CLogCapture log;
    s_cinematic = GmCamCinematicFrame{{0, 0, -200}, {100, 0, -200}, 0.0f, 0};
    view = Run(0.1f, 2);
    EXPECT_NEAR(view.fov, 0.8f, 1e-5f);
    size_t refused = 0;
    for (const std::u16string& line : log.DrainText())
        refused += line.find(u"field of view") != std::u16string::npos;
    EXPECT_EQ(refused, 1u);
    s_cinematic.fov = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR(Run(0.1f).fov, 0.8f, 1e-5f);
    // The end: the frame is still the cinematic's, then follow takes over.
    s_cinematic = GmCamCinematicFrame{{10, 0, -200}, {110, 0, -200}, 1.0f, 0x1};
    view = Run(0.1f);
    EXPECT_EQ(view.eye.x, 10.0f);
    EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGetKind(), uint32_t(GM_CAM_KIND_FOLLOW));
    view = Run(0.1f);
    EXPECT_NEAR(view.lookAt.x, 0.0f, 1e-3f) << "the followed agent";
}

}  // namespace
