// The server's time and agent messages on the two worlds, and the client
// track's clock rate with its stall and resume messages.
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentTrack.h"

#include "tests/Engine/Agent/AgentTestWorld.h"
#include "tests/TestUtil/LogCapture.h"

#include <cmath>
#include <functional>

using namespace agenttest;

namespace {

// Runs each test with the track installed and a connection that only records message ids, so a
// test can compare m_sent with the exact sequence it expects.
class AgentSrv : public AgentWorldTest {
protected:
    void SetUp() override {
        AgentWorldTest::SetUp();
        InstallTrack();
        AgentSetConnection(&Record, &m_sent);
    }
    // The connection hands back the pointer given to AgentSetConnection as `user`; it must point
    // to a vector of uint32_t, because the cast is unchecked.
    static void Record(void* user, uint32_t msgId) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(msgId);
    }
    // Dereferences the result of Find without a check, so the agent must exist in that world.
    static CAgent& Copy(uint32_t world, uint32_t id) {
        return *Context().Find(world, id);
    }

    std::vector<uint32_t> m_sent;
};

// The rate is in 32nds of real time: 32 is normal speed. A lag beyond 250 ms either way changes it
// by one step, to 33 when behind and 31 when ahead. From a stall of 1250 ms the lag no longer
// counts and the rate falls evenly to 0 at 3250 ms: at 2250 ms, half of the 2000 ms span is left,
// giving 16. At 3249 ms it is still 1, so the clock stops only at the limit itself.
TEST(AgentTime, RateFollowsLagAndStall) {
    struct Case {
        uint32_t stallMs;
        int32_t lagMs;
        uint32_t rate;
    };
    const Case cases[] = {
        {0, 0, 32},   {0, 250, 32},    {0, 251, 33},       {0, -50, 32},
        {0, -51, 31}, {1249, 900, 33}, {1250, 900, 32},    {2250, -900, 16},
        {3249, 0, 1}, {3250, 0, 0},    {UINT32_MAX, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentTimeRate(c.stallMs, c.lagMs), c.rate) << c.stallMs << " " << c.lagMs;
}

TEST_F(AgentSrv, LagAboveOneSecondJumpsAndALeadBeyondTenRunsOut) {
    // At most 1000 ms behind: the predicted world is left alone.
    ASSERT_TRUE(AgentSrvTime(1000));
    EXPECT_EQ(AgentGetClientTime(), 0u);
    EXPECT_EQ(Context().lagMs, 1000);
    // One more millisecond makes the lag 1001, past the limit, so the predicted clock is set to
    // the server's time at once instead of catching up by rate.
    ASSERT_TRUE(AgentSrvTime(1));
    EXPECT_EQ(AgentGetClientTime(), 1001u);
    EXPECT_EQ(Context().lagMs, 0);

    // 10001 ms ahead: every pending timer runs out, then the next time
    // message brings the clock back in line.
    ASSERT_TRUE(AgentSrvTimeSet(0));
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    // 4900 units at 200 units/s take 24500 ms, so the advance by 10001 ms below leaves the move
    // unfinished; only running out the timers ends it.
    AgentMoveToPoint(1, AgentPoint{5000.0f, 100.0f, 0, 0}, 1.0f, 1, 77);
    Context().world[WORLD_ASYNC].timerQueue.Advance(10001);
    ASSERT_TRUE(AgentSrvTime(0));
    // The timers run out by advancing the predicted clock a further 0x7fffffff ms, the largest
    // step that is still positive as a signed 32-bit difference.
    EXPECT_EQ(AgentGetClientTime(), 10001u + 0x7fffffffu);
    EXPECT_EQ(Context().lagMs, 0);
    EXPECT_FALSE(Copy(WORLD_ASYNC, 1).IsMoving()) << "the move ran to its end";
    // Server minus client time now wraps to 2147473648, which is positive as a signed value, so
    // the client counts as far behind and jumps to the server's time.
    ASSERT_TRUE(AgentSrvTime(0));
    EXPECT_EQ(AgentGetClientTime(), AgentGetServerTime());
    CheckInvariants();
}

TEST_F(AgentSrv, StallSlowsAndStopsThePredictedClockAndSendsStallThenResumeOnce) {
    uint32_t before = AgentGetClientTime();
    // The stall count grows by 100 per step with no time message to reset it; 1300 is the first
    // step at or past 1250.
    for (int step = 0; step < 13; ++step)
        AgentAdvanceTime(100);
    EXPECT_EQ(m_sent, (std::vector<uint32_t>{AGENT_MSG_STALL})) << "sent once, at 1300 ms";
    for (int step = 0; step < 9; ++step)
        AgentAdvanceTime(100);
    ASSERT_EQ(Context().stallMs, 2200u);
    before = AgentGetClientTime();
    // 50 ms at rate 16 of 32 move the clock by 50 * 16 / 32 = 25 ms.
    AgentAdvanceTime(50);  // stall 2250: rate 16, half speed
    EXPECT_EQ(AgentGetClientTime() - before, 25u);
    // Takes the stall to 4250 ms, well past 3250, so the next advance is measured entirely at rate
    // 0.
    AgentAdvanceTime(2000);
    before = AgentGetClientTime();
    AgentAdvanceTime(500);
    EXPECT_EQ(AgentGetClientTime(), before) << "standing still after 3250 ms";
    EXPECT_EQ(m_sent.size(), 1u);

    ASSERT_TRUE(AgentSrvTime(4000));
    // The resume message goes out from an advance, not from the time message itself; the second
    // advance shows that it is not repeated.
    AgentAdvanceTime(10);
    AgentAdvanceTime(10);
    EXPECT_EQ(m_sent, (std::vector<uint32_t>{AGENT_MSG_STALL, AGENT_MSG_RESUME}));

    // Without a connection nothing is sent.
    AgentSetConnection(nullptr, nullptr);
    // 1300 ms without a time message passes the 1250 ms threshold again, which would send a second
    // stall message if a connection were set.
    AgentAdvanceTime(1300);
    EXPECT_EQ(m_sent.size(), 2u);
}

TEST_F(AgentSrv, FractionsOfAMillisecondCarryOver) {
    ASSERT_TRUE(AgentSrvTime(600));  // 600 ms behind: rate 33
    // 32 calls of 1 ms at rate 33 give 32 * 33 / 32 = 33 ms. Dropping the remainder in each call
    // would give only 32.
    for (int step = 0; step < 32; ++step)
        AgentAdvanceTime(1);
    EXPECT_EQ(AgentGetClientTime(), 33u);
}

TEST_F(AgentSrv, ControlledAgentKeepsItsOwnFacingUntilThePlacement) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    ASSERT_TRUE(AgentSrvCreate(Standing(2, 300.0f, 100.0f)));
    // A facing set by the client puts agent 1 under client control; agent 2 is left alone and so
    // takes the server's facing in both worlds.
    AgentSetFacing(1, 0.0f, 1.0f, 1);
    ASSERT_TRUE(AgentSrvFacing(1, -1.0f, 0.0f, 1));
    ASSERT_TRUE(AgentSrvFacing(2, -1.0f, 0.0f, 1));
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_facing[0], -1.0f);
    EXPECT_EQ(Copy(WORLD_ASYNC, 1).m_facing[1], 1.0f) << "the client's own facing";
    EXPECT_EQ(Copy(WORLD_ASYNC, 2).m_facing[0], -1.0f);

    // A placement overrides the prediction: it ends the control and moves both copies. The plane 3
    // is kept, while the path word 9 is cleared to 0.
    ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{150.0f, 120.0f, 3, 9}));
    EXPECT_FALSE(m_track->IsControlled(1));
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        EXPECT_EQ(Copy(w, 1).m_point.x, 150.0f);
        EXPECT_EQ(Copy(w, 1).m_point.plane, 3u);
        EXPECT_EQ(Copy(w, 1).m_point.pathWord, 0u);
    }
    CheckInvariants();
}

TEST_F(AgentSrv, ServerMovesReachOnlyTheServerCopy) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    // The third argument sets the plane of the agent's current point, here 1, apart from the
    // target's plane 2.
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{300.0f, 100.0f, 2, 0}, 1, 0));
    EXPECT_TRUE(Copy(WORLD_SYNC, 1).IsMoving());
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_point.plane, 1u);
    EXPECT_FALSE(Copy(WORLD_ASYNC, 1).IsMoving());
    ASSERT_TRUE(AgentSrvStopMovement(1));
    EXPECT_FALSE(Copy(WORLD_SYNC, 1).IsMoving());
    // Unlike movement, the definition parameter reaches the predicted copy directly.
    ASSERT_TRUE(AgentSrvTeamToken(1, 44));
    EXPECT_EQ(AgentGetTeamToken(1), 44u);
    ASSERT_TRUE(AgentSrvDefParam(1, 9));
    EXPECT_EQ(Copy(WORLD_ASYNC, 1).m_defParam, 9u);
    CheckInvariants();
}

TEST_F(AgentSrv, NotifyReachesKnownAgentsAndZeroClearsAll) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    Log().clear();
    AgentSrvNotify(1, 55);
    AgentSrvNotify(7, 56);  // no such agent: ignored
    EXPECT_EQ(Log(), (std::vector<std::string>{"notify kind=2 agent=1 def=1 agent2=1 cookie=55"}));
    AgentSrvNotify(0, 0);
    AgentAdvanceTime(0);
    EXPECT_FALSE(AgentIsValid(1));
}

TEST_F(AgentSrv, PositionChecksumMismatchIsLoggedUnlessPathingDiffers) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    const uint32_t sum = AgentPositionChecksum(Copy(WORLD_SYNC, 1));
    // Both coordinates are 100.0f, whose bits are 0x42c80000, so they cancel under XOR and the sum
    // is 0.
    EXPECT_EQ(sum, 0x42c80000u ^ 0x42c80000u ^ 0u);
    CLogCapture capture;
    EXPECT_TRUE(AgentSrvCheckPosition(1, sum));
    // A mismatch still returns true: it is reported in the log, not refused as a bad message. Only
    // the first of the two mismatches is logged, as the second follows AgentSetPathingOutOfSync.
    EXPECT_TRUE(AgentSrvCheckPosition(1, sum ^ 1));
    AgentSetPathingOutOfSync();
    EXPECT_TRUE(AgentSrvCheckPosition(1, sum ^ 1));
    EXPECT_EQ(capture.DrainText(),
              (std::vector<std::u16string>{u"Agent 1 position out of sync with server"}));
}

TEST_F(AgentSrv, BadServerValuesAreRefusedWithOneErrorAndChangeNothing) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    // Both copies are set moving, so the case that makes a moving agent invisible has a movement
    // to conflict with and the stop time can be compared afterwards.
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{400.0f, 100.0f, 0, 0}, 0, 0));
    Context().world[WORLD_ASYNC].agentArray[1]->MoveTo(AgentPoint{400.0f, 100.0f, 0, 0}, 0, -1);
    const float nan = NAN;
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"time with a negative elapsed", [] { return AgentSrvTime(0x80000000u); }},
        {"facing of an unknown agent", [] { return AgentSrvFacing(5, 1.0f, 0.0f, 1); }},
        {"facing of a huge id", [] { return AgentSrvFacing(0xffffffffu, 1.0f, 0.0f, 1); }},
        {"facing mode 16", [] { return AgentSrvFacing(1, 1.0f, 0.0f, 16); }},
        {"NaN facing", [nan] { return AgentSrvFacing(1, nan, 0.0f, 1); }},
        {"infinite max speed", [] { return AgentSrvMaxSpeed(1, AGENT_INF); }},
        {"negative max speed", [] { return AgentSrvMaxSpeed(1, -1.0f); }},
        {"invisible while moving", [] { return AgentSrvFlags(1, AGENT_FLAG_INVISIBLE); }},
        {"move outside",
         [] {
             return AgentSrvMoveTo(1, AgentPoint{-1e6f, 0.0f, 0, 0}, 0, 0);
         }},
        {"move to NaN",
         [nan] {
             return AgentSrvMoveTo(1, AgentPoint{nan, 0.0f, 0, 0}, 0, 0);
         }},
        {"move to a huge agent",
         [] {
             return AgentSrvMoveTo(1, AgentPoint{10.0f, 0.0f, 0, 0}, 0, 0xffffffffu);
         }},
        {"move speed NaN", [nan] { return AgentSrvMoveSpeed(1, nan, 1); }},
        {"move speed facing 99", [] { return AgentSrvMoveSpeed(1, 0.5f, 99); }},
        {"place at infinity",
         [] {
             return AgentSrvPlace(1, AgentPoint{AGENT_INF, 0.0f, 0, 0});
         }},
        {"rotate to NaN", [nan] { return AgentSrvRotate(1, nan, 1.0f); }},
        {"rotate beyond pi", [] { return AgentSrvRotate(1, 4.0f, 1.0f); }},
        {"rotate at a negative rate", [] { return AgentSrvRotate(1, 1.0f, -1.0f); }},
        {"stop an unknown agent", [] { return AgentSrvStopMovement(2); }},
        {"stop rotation of an unknown agent", [] { return AgentSrvStopRotation(2); }},
        {"team token of an unknown agent", [] { return AgentSrvTeamToken(2, 1); }},
        {"definition parameter of an unknown agent", [] { return AgentSrvDefParam(2, 1); }},
        {"check an unknown agent", [] { return AgentSrvCheckPosition(2, 0); }},
        {"destroy an unknown agent", [] { return AgentSrvDestroy(2); }},
    };
    const AgentPoint before = Copy(WORLD_SYNC, 1).m_point;
    const uint32_t stop = Copy(WORLD_SYNC, 1).m_timeStopMovement;
    CLogCapture capture;
    for (const auto& [name, call] : cases) {
        EXPECT_FALSE(call()) << name;
        // Draining after every call ties the single error to its own case; the count is asserted
        // before the first entry is read.
        auto logged = capture.Drain();
        ASSERT_EQ(logged.size(), 1u) << name;
        EXPECT_EQ(logged[0].first, LOG_ERROR) << name;
    }
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_point.x, before.x);
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_timeStopMovement, stop);
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_facingMode, 1u);
    EXPECT_EQ(Copy(WORLD_SYNC, 1).m_maxSpeed, 200.0f);
    EXPECT_EQ(AgentGetServerTime(), 0u);

    // A time set while notifications wait is refused too.
    Context().notifyQueue.Post(Context(), AGENT_NOTIFY_SERVER, 1, 1, 0);
    EXPECT_FALSE(AgentSrvTimeSet(500));
    EXPECT_EQ(capture.Drain().size(), 1u);
    AgentAdvanceTime(0);
    EXPECT_TRUE(AgentSrvTimeSet(500));
    EXPECT_EQ(AgentGetClientTime(), 500u);
    CheckInvariants();
}

}  // namespace
