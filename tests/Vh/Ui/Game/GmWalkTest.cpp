// The movement controller on a recording of what it calls (camera, agent
// view, character client, the pointer ray, the key state and the double-tap
// timers) and the one test clock: key edge cases, turning and its ramp,
// walking directions, mouse walking and steering, the stick, and each row
// of the keyboard's send decision.
#include "Vh/Ui/Game/GmWalk.h"

#include "Vh/Ui/Game/GmCam.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace {

// One call of the controller's move service. The send flag is what the send-decision tests look
// at: true means the move is to go on the wire, false means it only moves the character locally.
struct GmWalkMoveRec {
    float unit[2];
    float distance;
    float forward;
    float strafe;
    bool send;
};

// What the controller did, and what the world answers it.
struct GmWalkWorld {
    // Answers.
    Coord3f look{1.0f, 0.0f, 0.0f};
    bool freeLook = false;
    Coord3f motion{0.0f, 0.0f, 0.0f};
    bool present = true;
    AgentPoint position{1000.0f, 1000.0f, 0, 0};
    float facing[2] = {1.0f, 0.0f};
    bool turnLocked = false;
    bool rayHits = true;
    AgentPoint hit{1500.0f, 1200.0f, 2, 0};
    // The key-down service answers from this set, apart from the commands the controller receives,
    // so a test can hold a key whose press the controller was never told about.
    std::set<uint32_t> osKeysDown;
    // Cosine of 45 degrees, the limit for pulling the stick back during auto-run.
    float autorunCos = 0.70710678f;
    // Records.
    std::map<uint32_t, uint32_t> camera;  // request -> last value set
    std::vector<uint32_t> cameraCalls;    // request * 10 + value
    std::vector<Coord2f> camStick;
    int clearTurn = 0;
    std::vector<Coord2f> walkDirections;
    std::vector<AgentPoint> cursors;
    std::vector<GmWalkMoveRec> moves;
    std::vector<AgentPoint> moveTos;
    std::vector<float> turnRates;
    int stops = 0;
    std::vector<Coord2f> facings;
    std::vector<AgentPoint> goTos;
    std::vector<uint32_t> timersAdded;
    std::vector<uint32_t> timersRemoved;
};

// The service lambdas capture nothing, so they reach the running test's world through this
// pointer. It is null outside a test, so the services may only be called between SetUp and
// TearDown.
GmWalkWorld* s_gmWalkWorld = nullptr;

// The OS key of a command: the command + 1000, one binding each.
constexpr uint32_t GM_WALK_TEST_OS_KEY = 1000;

// The entries are matched to the members of GmWalkServices by position alone, so a member added or
// moved there needs the same change here. Player 7 maps to agent 9, the only agent reported as
// present; any other player gets agent 0.
const GmWalkServices GM_WALK_TEST_SERVICES{
    [](uint32_t request, uint32_t on) {
        // The map keeps just the last value of a request, while the call list shows that a call
        // was made at all. Tests for an idle controller need the second, since setting a request
        // to 0 again would leave the map unchanged.
        s_gmWalkWorld->camera[request] = on;
        s_gmWalkWorld->cameraCalls.push_back(request * 10 + on);
    },
    [] { return s_gmWalkWorld->look; },
    [] { return s_gmWalkWorld->freeLook; },
    [](const Coord2f& v) { s_gmWalkWorld->camStick.push_back(v); },
    [] { ++s_gmWalkWorld->clearTurn; },
    [](uint32_t agent) { return agent == 9 && s_gmWalkWorld->present; },
    [](uint32_t /*agent*/) { return s_gmWalkWorld->motion; },
    [](const Coord2f& v) { s_gmWalkWorld->walkDirections.push_back(v); },
    [](const AgentPoint& point) { s_gmWalkWorld->cursors.push_back(point); },
    [](uint32_t playerId) { return playerId == 7 ? 9u : 0u; },
    [](uint32_t /*agent*/, AgentPoint* out) { *out = s_gmWalkWorld->position; },
    [](float out[2]) {
        out[0] = s_gmWalkWorld->facing[0];
        out[1] = s_gmWalkWorld->facing[1];
    },
    [] { return s_gmWalkWorld->turnLocked; },
    [](const float unit[2], float distance, float forward, float strafe, bool send) {
        s_gmWalkWorld->moves.push_back({{unit[0], unit[1]}, distance, forward, strafe, send});
    },
    [](const AgentPoint& point) { s_gmWalkWorld->moveTos.push_back(point); },
    [](float rate) { s_gmWalkWorld->turnRates.push_back(rate); },
    [] { ++s_gmWalkWorld->stops; },
    [](const float unit[2]) {
        // Besides being recorded, the new facing becomes the answer of the facing getter above, so
        // turns add up from tick to tick as they would in the game.
        s_gmWalkWorld->facings.push_back({unit[0], unit[1]});
        s_gmWalkWorld->facing[0] = unit[0];
        s_gmWalkWorld->facing[1] = unit[1];
    },
    [](const AgentPoint& point) { s_gmWalkWorld->goTos.push_back(point); },
    [](const float /*screen*/[2], AgentPoint* hit) {
        // On a miss the output is left untouched, so the controller has to go by the return value.
        if (s_gmWalkWorld->rayHits)
            *hit = s_gmWalkWorld->hit;
        return s_gmWalkWorld->rayHits;
    },
    [](uint32_t index, AgentPoint* out) {
        // Two map points exist, index 0 and 1. Index 1 gives x = 200, y = 50. Plane 3 and path
        // word 4 are deliberately non-zero here, so that a test can tell whether they were passed
        // on.
        if (index > 1)
            return false;
        *out = AgentPoint{100.0f * float(index + 1), 50.0f, 3, 4};
        return true;
    },
    [](uint32_t command, uint32_t* index, uint32_t* osKey) {
        // Works as an iterator: the caller starts at index 0, gets the one binding and an index of
        // 1, and the next call returns false. Without the advance an enumeration loop would never
        // end.
        if (*index > 0)
            return false;
        *osKey = command + GM_WALK_TEST_OS_KEY;
        ++*index;
        return true;
    },
    [](uint32_t osKey) { return s_gmWalkWorld->osKeysDown.count(osKey) != 0; },
    [] { return s_gmWalkWorld->autorunCos; },
    [](float seconds, uint32_t slot) {
        // Checked inside the service, so a wrong double-tap window fails whichever test happens to
        // start a timer.
        EXPECT_FLOAT_EQ(seconds, 0.2f);
        s_gmWalkWorld->timersAdded.push_back(slot);
    },
    [](uint32_t slot) { s_gmWalkWorld->timersRemoved.push_back(slot); },
};

// Angle of a direction, counted anticlockwise from +x, in the range -180 to 180. With the default
// camera look along +x, left is +90 and right is -90.
float GmWalkDegrees(float x, float y) {
    return std::atan2(y, x) * 180.0f / 3.14159265f;
}

// Fixture that gives each test a fresh world and a controller reset to its starting state, with
// player 7 set. Tests drive it with Press, Release, Tick and FireTimer, then read the records in
// m_world or the controller's debug state.
class GmWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // The world has to be in place first, because any service call made by the steps below
        // lands in it. TearDown goes the other way and drops the pointer last.
        s_gmWalkWorld = &m_world;
        GmWalkRestoreForTest();
        GmWalkSetServices(&GM_WALK_TEST_SERVICES);
        GmWalkSetPlayer(7);
    }
    void TearDown() override {
        GmWalkRestoreForTest();
        GmWalkSetServices(nullptr);
        s_gmWalkWorld = nullptr;
    }
    // The physical key of the command goes down (or up) and the command
    // reaches the controller.
    void Press(uint32_t command) {
        // The key state changes before the command is delivered, as the controller may ask for it
        // while handling the command. Release keeps the same order, so that the released key
        // already reads as up.
        m_world.osKeysDown.insert(command + GM_WALK_TEST_OS_KEY);
        bool handled = false;
        GmWalkKeyDown(command, &handled);
        EXPECT_TRUE(handled) << command;
    }
    void Release(uint32_t command) {
        m_world.osKeysDown.erase(command + GM_WALK_TEST_OS_KEY);
        bool handled = false;
        GmWalkKeyUp(command, &handled);
    }
    // Time moves by ms, then one tick of that length.
    void Tick(uint32_t ms) {
        // The clock moves before the tick, so the controller sees the time at the end of the step.
        // Tick(700) is a single tick of 0.7 s, not a run of frames.
        m_clock.Advance(ms);
        GmWalkTick(float(ms) / 1000.0f);
    }
    // The recording services never let a timer run out by themselves. Moving the clock does not
    // close a double-tap window either; a test has to deliver the expiry through this.
    void FireTimer(uint32_t slot) {
        const EventTimerPayload payload{slot, 0.2f};
        GmWalkKeyTimer(nullptr, &payload);
    }
    // Clears the records that are checked step by step, and no others. The camera map, cursors,
    // move-to points, walk directions and timer lists keep their contents, so later checks on
    // those still see what came before.
    void Forget() {
        m_world.moves.clear();
        m_world.turnRates.clear();
        m_world.facings.clear();
        m_world.stops = 0;
        m_world.cameraCalls.clear();
    }
    const GmWalkMoveRec& LastMove() {
        EXPECT_FALSE(m_world.moves.empty());
        return m_world.moves.back();
    }

    CTestClock m_clock{5000};
    GmWalkWorld m_world;
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(GmWalk, ALaterOppositeKeyWinsAndTheEarlierComesBackWhileHeld) {
    Press(GM_WALK_KEY_FORWARD);
    Tick(16);
    EXPECT_EQ(LastMove().forward, 1.0f);
    EXPECT_TRUE(LastMove().send);
    Press(GM_WALK_KEY_BACKWARD);
    EXPECT_FALSE(GmWalkGetDebugState().forward) << "S clears W";
    Tick(16);
    EXPECT_EQ(LastMove().forward, -1.0f);
    // W is not pressed again here. The controller looks up the bindings of the opposite command
    // and finds its key still down, which is what sets forward again.
    Release(GM_WALK_KEY_BACKWARD);
    EXPECT_TRUE(GmWalkGetDebugState().forward) << "W is still down on the keyboard";
    Tick(16);
    EXPECT_EQ(LastMove().forward, 1.0f);

    Press(GM_WALK_KEY_TURN_LEFT);
    Press(GM_WALK_KEY_TURN_RIGHT);
    EXPECT_FALSE(GmWalkGetDebugState().turnLeft);
    EXPECT_TRUE(GmWalkGetDebugState().turnRight);
    Release(GM_WALK_KEY_TURN_RIGHT);
    EXPECT_TRUE(GmWalkGetDebugState().turnLeft) << "A is still held";
    Release(GM_WALK_KEY_TURN_LEFT);
    EXPECT_FALSE(GmWalkGetDebugState().turnLeft || GmWalkGetDebugState().turnRight);
    // Only the keyboard state says that strafe left is down; the controller never got the command.
    // That it still takes over on the release below shows that the key state is asked, not a
    // memory of earlier presses.
    m_world.osKeysDown.insert(GM_WALK_KEY_STRAFE_LEFT + GM_WALK_TEST_OS_KEY);
    Press(GM_WALK_KEY_STRAFE_RIGHT);
    Release(GM_WALK_KEY_STRAFE_RIGHT);
    EXPECT_TRUE(GmWalkGetDebugState().strafeLeft);

    // Starts as true so that the controller has to write false itself for a command it does not
    // know.
    bool handled = true;
    GmWalkKeyDown(175, &handled);
    EXPECT_FALSE(handled) << "not a movement command";
    GmWalkKeyUp(GM_WALK_KEY_AUTO_RUN, &handled);
    EXPECT_FALSE(handled) << "the release of auto-run is not handled";
}

TEST_F(GmWalk, DoubleTapForwardRunsOnAndDoubleTapBackwardTurnsAround) {
    GmWalkSetDoubleTap(true);
    Press(GM_WALK_KEY_FORWARD);
    Release(GM_WALK_KEY_FORWARD);
    // No timer has fired since the first tap, so the window is still open. This press removes
    // timer 1 and switches auto-run on, and it starts no second timer.
    Press(GM_WALK_KEY_FORWARD);
    Release(GM_WALK_KEY_FORWARD);
    EXPECT_EQ(m_world.timersAdded, std::vector<uint32_t>{1});
    EXPECT_EQ(m_world.timersRemoved, std::vector<uint32_t>{1});
    EXPECT_TRUE(GmWalkGetDebugState().autoRun);
    Tick(16);
    EXPECT_EQ(LastMove().forward, 1.0f) << "keeps running after W is up";

    Press(GM_WALK_KEY_BACKWARD);
    Release(GM_WALK_KEY_BACKWARD);
    Tick(16);
    Forget();
    // The camera looks along +y and downwards. Turning around uses the horizontal part only, so
    // the character ends up facing (0, -1).
    m_world.look = Coord3f{0.0f, 1.0f, -0.5f};
    Press(GM_WALK_KEY_BACKWARD);
    EXPECT_FALSE(GmWalkGetDebugState().backward) << "the second press only turns around";
    EXPECT_EQ(m_world.timersRemoved.back(), 2u);
    Tick(16);
    ASSERT_EQ(m_world.moves.size(), 1u);
    EXPECT_EQ(LastMove().distance, 2.0f);
    EXPECT_NEAR(LastMove().unit[1], -1.0f, 1e-2f) << "towards the camera";
    ASSERT_FALSE(m_world.facings.empty());
    EXPECT_NEAR(m_world.facings.back().y, -1.0f, 1e-6f);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_HEADING], 1u);
    // The stick's ticks keep no request of the keyboard's but the
    // turn-around's.
    const float up[2] = {0.0f, 1.0f};
    GmWalkSetStick(up);
    // Counted from the press, 16 + 480 = 496 ms have passed, just inside the 500 ms. The next tick
    // makes it 526 ms and the request goes.
    Tick(480);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_HEADING], 1u) << "kept 500 ms";
    Tick(30);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_HEADING], 0u);
}

TEST_F(GmWalk, PressesFurtherApartThanTheWindowWalkNormally) {
    GmWalkSetDoubleTap(true);
    Press(GM_WALK_KEY_FORWARD);
    Release(GM_WALK_KEY_FORWARD);
    m_clock.Advance(200);
    // The expiry of slot 1 ends the forward window, so the press that follows counts as a first
    // tap again. The later rounds fire the timer without moving the clock and get the same result.
    FireTimer(1);
    Press(GM_WALK_KEY_FORWARD);
    EXPECT_FALSE(GmWalkGetDebugState().autoRun);
    EXPECT_TRUE(GmWalkGetDebugState().forward);
    Release(GM_WALK_KEY_FORWARD);
    FireTimer(1);

    Press(GM_WALK_KEY_BACKWARD);
    Release(GM_WALK_KEY_BACKWARD);
    FireTimer(2);
    Press(GM_WALK_KEY_BACKWARD);
    EXPECT_TRUE(GmWalkGetDebugState().backward);
    EXPECT_FALSE(GmWalkGetDebugState().turnAroundRequested);

    GmWalkSetDoubleTap(false);
    for (uint32_t state : GmWalkGetDebugState().keyStates)
        EXPECT_EQ(state, 0u) << "switching off clears the key states";
    // The slot count itself is the first invalid slot. The death test runs the call in a child
    // process, so the controller of this test is not affected.
    EXPECT_DEATH(FireTimer(GM_WALK_KEYSTATES), "evt.code < KEYSTATES");
}

TEST_F(GmWalk, TurnAroundWithAMouseButtonHeldDoesNothing) {
    GmWalkSetMouseButtons(GM_WALK_BUTTON_RIGHT, true);
    Press(GM_WALK_KEY_TURN_AROUND);
    EXPECT_FALSE(GmWalkGetDebugState().turnAroundRequested);
    GmWalkSetMouseButtons(0, true);
    Press(GM_WALK_KEY_TURN_AROUND);
    EXPECT_TRUE(GmWalkGetDebugState().turnAroundRequested);
    EXPECT_NE(GmWalkGetDebugState().turnAroundTime, 0u);
}

// ---------------------------------------------------------------------------
// Turning

TEST_F(GmWalk, TurningWhileWalkingRampsUpToFullRate) {
    Press(GM_WALK_KEY_FORWARD);
    Press(GM_WALK_KEY_TURN_LEFT);
    // Ticks of 0.1 s; a tick's factor follows the time turned before it.
    struct Row {
        int turnedTenths;
        float factor;
    };
    // Index n of the inputs is the tick that had n tenths of a second of turning before it. The
    // first tick and the one after 0.4 s both give 0.425; the factor then rises to 0.752 after 0.9
    // s and is full after 1.1 s. Thirteen ticks reach past the last row.
    const Row rows[] = {{4, 0.425f}, {6, 0.565f}, {9, 0.752f}, {11, 1.0f}};
    std::vector<float> inputs;
    for (int tick = 0; tick < 13; ++tick) {
        Tick(100);
        inputs.push_back(GmWalkGetDebugState().lastTurnInput);
    }
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(inputs[size_t(row.turnedTenths)], row.factor)
            << "after " << row.turnedTenths << " tenths of a second";
    EXPECT_EQ(m_world.turnRates.front(), 0.425f);
    EXPECT_EQ(m_world.turnRates.back(), 1.0f);
}

TEST_F(GmWalk, TurningInPlaceIsAtFullRateAndStaysSoWhenWalking) {
    Press(GM_WALK_KEY_TURN_RIGHT);
    Tick(100);
    EXPECT_EQ(m_world.turnRates, std::vector<float>{-1.0f});
    EXPECT_EQ(m_world.clearTurn, 1) << "the camera's turn input is dropped as turning starts";
    ASSERT_EQ(m_world.facings.size(), 1u);
    EXPECT_NEAR(GmWalkDegrees(m_world.facings[0].x, m_world.facings[0].y), -12.0f, 1e-3f)
        << "120 degrees a second for 0.1 s";
    // Starting to walk during a turn at full rate does not begin the ramp, which would have given
    // -0.425 here.
    Press(GM_WALK_KEY_FORWARD);
    Tick(100);
    EXPECT_EQ(GmWalkGetDebugState().lastTurnInput, -1.0f);
}

TEST_F(GmWalk, NoTurningInPlaceWhileSlidingOrLocked) {
    // The key stays down through all three ticks. The first is blocked by the agent's motion and
    // the second by the turn lock; the third turns without a new press, so a blocked key is not
    // lost.
    m_world.motion = Coord3f{3.0f, 0.0f, 0.0f};
    Press(GM_WALK_KEY_TURN_LEFT);
    Tick(100);
    m_world.motion = Coord3f{0.0f, 0.0f, 0.0f};
    m_world.turnLocked = true;
    Tick(100);
    EXPECT_TRUE(m_world.turnRates.empty());
    EXPECT_TRUE(m_world.facings.empty());
    EXPECT_TRUE(m_world.camera.empty()) << "an idle tick raises no request";
    m_world.turnLocked = false;
    Tick(100);
    EXPECT_EQ(m_world.turnRates, std::vector<float>{1.0f});
}

// ---------------------------------------------------------------------------
// Directions

TEST_F(GmWalk, DiagonalsLeanForwardAndBackwardDiagonalsAreHalfway) {
    Press(GM_WALK_KEY_FORWARD);
    Press(GM_WALK_KEY_STRAFE_RIGHT);
    Tick(16);
    // The forward diagonal is two parts forward to one part sideways, about -26.6 degrees, not
    // -45. Pressing backward then clears forward but keeps the strafe, and that diagonal has equal
    // parts: -135 degrees.
    EXPECT_NEAR(GmWalkDegrees(LastMove().unit[0], LastMove().unit[1]),
                -std::atan(0.5f) * 180.0f / 3.14159265f, 0.1f);
    EXPECT_EQ(LastMove().strafe, 1.0f);
    Press(GM_WALK_KEY_BACKWARD);
    Tick(16);
    EXPECT_NEAR(GmWalkDegrees(LastMove().unit[0], LastMove().unit[1]), -135.0f, 0.1f);
    EXPECT_EQ(LastMove().forward, -1.0f);
}

TEST_F(GmWalk, RightButtonMakesTurnKeysStrafeUnlessFreeLook) {
    GmWalkSetMouseButtons(GM_WALK_BUTTON_RIGHT, true);
    Press(GM_WALK_KEY_TURN_LEFT);
    Tick(16);
    EXPECT_EQ(LastMove().strafe, -1.0f);
    EXPECT_NEAR(GmWalkDegrees(LastMove().unit[0], LastMove().unit[1]), 90.0f, 0.1f);
    EXPECT_TRUE(m_world.turnRates.empty());
    // The turn key is still held from before. Whether it strafes or turns is decided on each tick,
    // so a change of the camera mode takes effect without a new press.
    m_world.freeLook = true;
    Tick(16);
    EXPECT_EQ(m_world.turnRates, std::vector<float>{1.0f}) << "free look: A turns again";
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(GmWalk, AClickWalksToTheGroundOnceAndAMissSendsNothing) {
    const float point[2] = {100.0f, 200.0f};
    GmWalkClickMove(point);
    ASSERT_EQ(m_world.cursors.size(), 1u);
    EXPECT_EQ(m_world.cursors[0].plane, 2u);
    ASSERT_EQ(m_world.moveTos.size(), 1u);
    EXPECT_EQ(m_world.moveTos[0].x, 1500.0f);
    EXPECT_EQ(m_world.moveTos[0].pathWord, 0u);
    // Ends the first click, so the missing second send comes from the point being the same and not
    // from a button that is still held.
    GmWalkMouseUp();
    GmWalkClickMove(point);
    EXPECT_EQ(m_world.moveTos.size(), 1u) << "the same point is not sent twice";
    GmWalkMouseUp();
    m_world.rayHits = false;
    m_world.cursors.clear();
    GmWalkClickMove(point);
    EXPECT_TRUE(m_world.cursors.empty());
    EXPECT_EQ(m_world.moveTos.size(), 1u);

    GmWalkSetPlayer(0);
    m_world.rayHits = true;
    GmWalkClickMove(point);
    EXPECT_TRUE(m_world.cursors.empty()) << "no player: nothing";
}

TEST_F(GmWalk, HoldingTheLeftButtonSteersAfter750MsUntilTheRightButtonJoins) {
    const float point[2] = {100.0f, 200.0f};
    GmWalkClickMove(point);
    GmWalkSetMouseButtons(GM_WALK_BUTTON_LEFT, true);
    Tick(700);
    EXPECT_TRUE(m_world.moves.empty());
    // 700 + 50 reaches the 750 ms at which a held button starts to steer. The aim is the hit minus
    // the position, (1500 - 1000, 1200 - 1000) = (500, 200), or about 21.8 degrees.
    Tick(50);
    ASSERT_EQ(m_world.moves.size(), 1u);
    EXPECT_EQ(LastMove().distance, 768.0f);
    EXPECT_NEAR(GmWalkDegrees(LastMove().unit[0], LastMove().unit[1]),
                GmWalkDegrees(500.0f, 200.0f), 0.1f);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_FACING], 1u);
    // The aim becomes (0, 200), straight along +y. The position is scripted and stays put, so only
    // this change can turn the next move to 90 degrees, once 60 + 40 = 100 ms have passed.
    m_world.hit.x = 1000.0f;
    Tick(60);
    EXPECT_EQ(m_world.moves.size(), 1u) << "re-aims every 100 ms";
    Tick(40);
    ASSERT_EQ(m_world.moves.size(), 2u);
    EXPECT_NEAR(GmWalkDegrees(LastMove().unit[0], LastMove().unit[1]), 90.0f, 0.1f);

    // The horizontal part (0, -2) has to be normalised to (0, -1). Facing, stop and release of the
    // camera request all happen in the button call itself, before any tick.
    m_world.look = Coord3f{0.0f, -2.0f, 1.0f};
    GmWalkSetMouseButtons(GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_RIGHT, true);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_FACING], 0u);
    EXPECT_EQ(m_world.stops, 1);
    ASSERT_FALSE(m_world.facings.empty());
    EXPECT_NEAR(m_world.facings.back().y, -1.0f, 1e-6f) << "faces where the camera looks";
    Forget();
    Tick(16);
    EXPECT_EQ(LastMove().forward, 1.0f) << "left and right together walk forward";
}

// ---------------------------------------------------------------------------
// Stick

TEST_F(GmWalk, TheStickWalksRateLimitedAndStopsOnceOnRelease) {
    const float up[2] = {0.0f, 1.0f};
    m_world.look = Coord3f{0.0f, 1.0f, 0.0f};
    GmWalkSetStick(up);
    ASSERT_EQ(m_world.walkDirections.size(), 1u);
    EXPECT_NEAR(m_world.walkDirections[0].y, 1.0f, 1e-6f) << "up walks where the camera looks";
    // The walk direction is passed on as soon as the stick moves, but the camera gets the stick
    // only while the steer request is on, and the first tick is what raises that. The second stick
    // movement below is therefore the first one the camera sees.
    EXPECT_TRUE(m_world.camStick.empty()) << "the stick camera is not on yet";
    Tick(16);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_STEER], 1u);
    ASSERT_EQ(m_world.moves.size(), 1u);
    const float right[2] = {1.0f, 0.0f};
    GmWalkSetStick(right);
    EXPECT_EQ(m_world.camStick.size(), 1u);
    Tick(50);
    EXPECT_EQ(m_world.moves.size(), 1u);
    // 100 ms after the first stick move the changed direction goes out; at 50 ms it was held back.
    Tick(50);
    ASSERT_EQ(m_world.moves.size(), 2u);
    EXPECT_NEAR(LastMove().unit[0], 1.0f, 1e-2f);
    const float zero[2] = {0.0f, 0.0f};
    GmWalkSetStick(zero);
    EXPECT_EQ(m_world.walkDirections.back().x, 0.0f);
    Tick(16);
    Tick(16);
    EXPECT_EQ(m_world.stops, 1);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_STEER], 0u);
    // After the release the character faces along the camera look (0, 1), not along its last
    // walking direction (1, 0).
    EXPECT_NEAR(m_world.facings.back().y, 1.0f, 1e-6f);
    // One bad component is enough: y alone would be a valid push upwards, yet no move follows.
    const float nan[2] = {std::nanf(""), 1.0f};
    GmWalkSetStick(nan);
    Tick(16);
    EXPECT_EQ(m_world.moves.size(), 2u) << "a non-finite stick is released";
}

TEST_F(GmWalk, PullingTheStickBackPastTheCancelAngleEndsAutoRun) {
    Press(GM_WALK_KEY_AUTO_RUN);
    // Scaled to length 1, this stick has y = -0.3 / 0.949 = -0.32, which is not below -0.707, so
    // auto-run stays on. The second one has y = -0.8 / 0.806 = -0.99 and ends it.
    const float aside[2] = {0.9f, -0.3f};
    GmWalkSetStick(aside);
    EXPECT_TRUE(GmWalkGetDebugState().autoRun);
    const float back[2] = {0.1f, -0.8f};
    GmWalkSetStick(back);
    EXPECT_FALSE(GmWalkGetDebugState().autoRun);
}

// ---------------------------------------------------------------------------
// The keyboard's send decision: W held, the first send made; then the
// facing turned by `degrees` and a tick `age` ms after that send.

struct GmWalkSendRow {
    // Becomes part of the test's name, so it has to be unique and free of spaces. It is only a
    // label: the "OneDegree" rows turn by 2 degrees and the "ThirtyDegrees" rows by 35.
    const char* name;
    float degrees;
    uint32_t age;
    int expect;  // 0 nothing, 1 sent, 2 local only
    // GoogleTest finds this by argument-dependent lookup and uses it for the parameter in its
    // output; otherwise it would print the raw bytes of the row.
    friend void PrintTo(const GmWalkSendRow& row, std::ostream* out) {
        *out << row.name;
    }
};

class GmWalkSend : public GmWalk, public ::testing::WithParamInterface<GmWalkSendRow> {};

TEST_P(GmWalkSend, Decides) {
    const GmWalkSendRow& row = GetParam();
    Press(GM_WALK_KEY_FORWARD);
    Tick(16);
    ASSERT_EQ(m_world.moves.size(), 1u);
    Forget();
    const float a = row.degrees * 3.14159265f / 180.0f;
    // Written straight into the world, so the controller finds its facing changed without having
    // turned itself. W then points somewhere else than at the first send, by the row's angle.
    m_world.facing[0] = std::cos(a);
    m_world.facing[1] = std::sin(a);
    // The clock has not moved since the first send, so this one tick comes exactly row.age ms
    // after it.
    Tick(row.age);
    const int got = m_world.moves.empty() ? 0 : (LastMove().send ? 1 : 2);
    EXPECT_EQ(got, row.expect);
    EXPECT_LE(m_world.moves.size(), 1u);
}

// The rows come in pairs around the limits. A turn of 35 degrees is sent at 250 ms but stays local
// at 200; one of 2 degrees is sent at 500 ms but stays local at 300. At 40 ms even 35 degrees does
// nothing, and an unchanged direction is not repeated after 600 ms.
INSTANTIATE_TEST_SUITE_P(Rows, GmWalkSend,
                         ::testing::Values(GmWalkSendRow{"Same", 0.0f, 600, 0},
                                           GmWalkSendRow{"OneDegreeAfter500", 2.0f, 500, 1},
                                           GmWalkSendRow{"OneDegreeAfter300", 2.0f, 300, 2},
                                           GmWalkSendRow{"ThirtyDegreesAfter250", 35.0f, 250, 1},
                                           GmWalkSendRow{"ThirtyDegreesAfter200", 35.0f, 200, 2},
                                           GmWalkSendRow{"NothingBefore50", 35.0f, 40, 0},
                                           GmWalkSendRow{"LocalOnlyAfter50", 35.0f, 60, 2}),
                         [](const ::testing::TestParamInfo<GmWalkSendRow>& rowInfo) {
                             return std::string(rowInfo.param.name);
                         });

TEST_F(GmWalk, SignChangesAndNearingTheAimSend) {
    Press(GM_WALK_KEY_FORWARD);
    Tick(16);
    Forget();
    Press(GM_WALK_KEY_STRAFE_LEFT);
    // Only 16 ms after the last send, when a mere change of angle would do nothing yet. A change
    // of the strafe sign from 0 to -1 does not wait.
    Tick(16);
    ASSERT_EQ(m_world.moves.size(), 1u) << "the strafe sign changed";
    EXPECT_TRUE(LastMove().send);
    Forget();
    const AgentPoint aim = GmWalkGetDebugState().target;
    // Puts the character 200 units short of the point it is walking to. Keys and facing are
    // unchanged, so the distance is the only reason left for the next send.
    m_world.position = AgentPoint{aim.x - 200.0f, aim.y, 0, 0};
    Tick(16);
    ASSERT_EQ(m_world.moves.size(), 1u) << "within 256 of the point aimed at";
    EXPECT_TRUE(LastMove().send);
    Forget();
    Release(GM_WALK_KEY_STRAFE_LEFT);
    Release(GM_WALK_KEY_FORWARD);
    Tick(16);
    EXPECT_EQ(m_world.stops, 1) << "no input any more: stop";
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_HEADING], 0u);
    Forget();
    // The stop is sent once. A further tick without input makes neither a stop nor a camera call.
    Tick(16);
    EXPECT_EQ(m_world.stops, 0) << "idle";
    EXPECT_TRUE(m_world.cameraCalls.empty());
}

TEST_F(GmWalk, HoldComputesButSendsNothingAndKeysEndIt) {
    Press(GM_WALK_KEY_FORWARD);
    Tick(16);
    Forget();
    GmWalkHold();
    EXPECT_FALSE(GmWalkGetDebugState().autoRun);
    Press(GM_WALK_KEY_STRAFE_RIGHT);
    // A key press ends a hold, so the hold has to be set again after the press for the tick below
    // to be held.
    GmWalkHold();
    Tick(16);
    EXPECT_TRUE(m_world.moves.empty()) << "held";
    EXPECT_EQ(GmWalkGetDebugState().lastStrafe, 1) << "the signs follow the keys while held";
    // This press lifts the hold. The strafe sign was already taken over during the hold, so the
    // tick finds no sign change that would have to be sent.
    Press(GM_WALK_KEY_STRAFE_RIGHT);
    Tick(16);
    EXPECT_TRUE(m_world.moves.empty()) << "the hold's end is no change by itself";
}

TEST_F(GmWalk, ResetsReleaseTheCameraRequestsAndTheGoToKeysNeedAPlayer) {
    Press(GM_WALK_KEY_FORWARD);
    Tick(16);
    const float up[2] = {0.0f, 1.0f};
    GmWalkSetStick(up);
    Tick(16);
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_STEER], 1u);
    // Shutting down also forgets the player, and the go-to calls below do nothing until one is set
    // again.
    GmWalkShutdown();
    EXPECT_EQ(m_world.camera[GM_CAM_REQUEST_STEER], 0u);
    EXPECT_EQ(GmWalkGetDebugState().playerId, 0u);
    const float point[2] = {1.0f, 2.0f};
    GmWalkGmGoToScreenPoint(point);
    GmWalkGmGoToMapPoint(1);
    EXPECT_TRUE(m_world.goTos.empty());
    GmWalkSetPlayer(7);
    GmWalkGmGoToScreenPoint(point);
    GmWalkGmGoToMapPoint(1);
    // There is no map point 5, so the service returns false and no third go-to is made.
    GmWalkGmGoToMapPoint(5);
    ASSERT_EQ(m_world.goTos.size(), 2u);
    EXPECT_EQ(m_world.goTos[0].plane, 2u);
    EXPECT_EQ(m_world.goTos[1].x, 200.0f);
    EXPECT_EQ(m_world.goTos[1].plane, 0u) << "only the point's first two words";
    EXPECT_EQ(m_world.goTos[1].pathWord, 0u);
    const AgentPoint there{10.0f, 20.0f, 1, 6};
    GmWalkMoveToPoint(there);
    // The repeated point is dropped, as with clicks. The path word of a point given directly is
    // kept, while the go-to by map point sends it as 0.
    GmWalkMoveToPoint(there);
    ASSERT_EQ(m_world.moveTos.size(), 1u);
    EXPECT_EQ(m_world.moveTos[0].pathWord, 6u);
}

}  // namespace
