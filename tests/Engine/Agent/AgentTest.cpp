/*
 * Drives agents through creation, movement, rotation, facing, cell crossings, clearing and
 * resynchronisation, in a client world and a server world with separate clocks. Time passes only
 * when a test calls AgentAdvanceTime for the client world or AgentSrvAdvanceTime for the server
 * world, so expected milliseconds are exact. Notifications arrive as text in the shared Log(),
 * which the fixture empties before each test; several tests clear it again after setup to drop the
 * creation notice. No track or collision code is installed here, so a client move leaves the
 * server copy alone until AgentResyncAll overwrites the client copy.
 */
#include "Engine/Agent/Agent.h"

#include "tests/Engine/Agent/AgentTestWorld.h"
#include "tests/TestUtil/LogCapture.h"

#include <cmath>

using namespace agenttest;

namespace {

class Agent : public AgentWorldTest {
protected:
    // Indexes the client world's array by id and dereferences the slot unchecked, so the agent
    // must have been created and not yet cleared.
    static CAgent& AsyncAgent(uint32_t id) {
        return *Context().world[WORLD_ASYNC].agentArray[id];
    }
};

// The fixture's map runs from 0 to 65536. Each side gains 1024 units, and cells are 2048 wide with
// an exclusive upper bound: -1024 / 2048 = -0.5 rounds down to -1, and 66560 / 2048 = 32.5 rounds
// up to 33.
TEST_F(Agent, WorldRectangleGrowsAndMustFitTheCells) {
    AgentWorldDims dims = AgentGetWorldDims();
    EXPECT_EQ(dims.x0, -1024.0f);
    EXPECT_EQ(dims.x1, 65536.0f + 1024.0f);
    EXPECT_EQ(AgentGetWorldCells(), (AgCellRect{-1, -1, 33, 33}));
    // Too large for signed-byte cells, not finite, or not ordered: refused, unchanged.
    for (MapRectF bad :
         {MapRectF{0.0f, 0.0f, 300000.0f, 10.0f}, MapRectF{-270000.0f, 0.0f, 0.0f, 10.0f},
          MapRectF{0.0f, 0.0f, AGENT_INF, 10.0f}, MapRectF{0.0f, NAN, 10.0f, 10.0f},
          MapRectF{10.0f, 0.0f, 0.0f, 10.0f}}) {
        EXPECT_FALSE(AgentSetWorldDims(bad));
        EXPECT_EQ(AgentGetWorldCells(), (AgCellRect{-1, -1, 33, 33}));
    }
    // The largest that fits.
    EXPECT_TRUE(AgentSetWorldDims(MapRectF{-128.0f * 2048 + 1024, -1000.0f, 126.0f * 2048, 10.0f}));
    // In x, the lower side less its margin is exactly cell -128, and 126 * 2048 plus the margin is
    // 126.5 cells, so the exclusive end is 127. In y, -2024 falls in cell -1 and 1034 in cell 0,
    // which gives the end 1.
    EXPECT_EQ(AgentGetWorldCells(), (AgCellRect{-128, -1, 127, 1}));
}

// Server data that would break the worlds is refused before it touches them.
TEST_F(Agent, CreateRefusesBadServerData) {
    struct Case {
        const char* name;
        void (*mend)(AgentCreateInfo*);
    };
    const Case cases[] = {
        {"id 0", [](AgentCreateInfo* i) { i->agent = 0; }},
        {"id at the cap", [](AgentCreateInfo* i) { i->agent = AGENT_MAX_ID; }},
        {"huge id", [](AgentCreateInfo* i) { i->agent = 0xfffffff0u; }},
        {"undefined definition", [](AgentCreateInfo* i) { i->agentDef = 3; }},
        {"definition 9", [](AgentCreateInfo* i) { i->agentDef = 9; }},
        {"facing mode 16", [](AgentCreateInfo* i) { i->facingMode = 16; }},
        {"NaN position", [](AgentCreateInfo* i) { i->position.x = NAN; }},
        {"no position", [](AgentCreateInfo* i) { i->position = AGENT_INVALID_POSITION; }},
        {"infinite speed", [](AgentCreateInfo* i) { i->maxSpeed = AGENT_INF; }},
        {"negative radius", [](AgentCreateInfo* i) { i->boundingRadius = -1.0f; }},
        {"team radius too big", [](AgentCreateInfo* i) { i->teamRadius = 30.0f; }},
        {"outside the world", [](AgentCreateInfo* i) { i->position.x = -2000.0f; }},
        {"NaN velocity",
         [](AgentCreateInfo* i) {
             // A stop time ahead of the server clock makes this a moving agent. The target is
             // valid, so only the velocity can cause the refusal.
             i->stopTime = 500;
             i->velocityX = NAN;
             i->targetPoint = i->segmentPoint = AgentPoint{10.0f, 10.0f, 0, 0};
         }},
        {"target outside",
         [](AgentCreateInfo* i) {
             i->stopTime = 500;
             i->targetPoint = i->segmentPoint = AgentPoint{1e9f, 10.0f, 0, 0};
         }},
    };
    CLogCapture capture;
    for (const Case& c : cases) {
        // Each case starts from a fresh valid record. Those that keep id 1 would disturb one
        // another if a refused create left anything behind.
        AgentCreateInfo info = Standing(1, 100.0f, 100.0f);
        c.mend(&info);
        EXPECT_FALSE(AgentSrvCreate(info)) << c.name;
        EXPECT_FALSE(AgentIsValid(1)) << c.name;
    }
    // Drained before the refusals further down, so the count covers the loop alone: one error line
    // for each case.
    auto logged = capture.Drain();
    ASSERT_EQ(logged.size(), std::size(cases));
    for (const auto& [severity, text] : logged) {
        EXPECT_EQ(severity, LOG_ERROR);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind(u"Agent create refused: agent ", 0), 0u);
    }
    EXPECT_TRUE(Log().empty());
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 100.0f, 100.0f)));
    EXPECT_FALSE(AgentSrvCreate(Standing(1, 200.0f, 100.0f)));  // already there
    EXPECT_FALSE(AgentSrvDestroy(2));
    EXPECT_FALSE(AgentSrvDestroy(AGENT_MAX_ID + 5));
    CheckInvariants();
}

TEST_F(Agent, CreateClampsZeroSpeedAndStandsAtAnAlreadyReachedTarget) {
    AgentSrvAdvanceTime(1000);
    AgentAdvanceTime(1000);
    AgentCreateInfo info = Standing(3, 100.0f, 100.0f);
    info.moveSpeed = 0.0f;
    info.stopTime = 900;  // before the server clock
    info.velocityX = 100.0f;
    // 900 ms at 100 units/s cover the 90 units from x = 100 to 190. As the stop time is already
    // past, the agent is created standing at this end point, and the path word 77 becomes 0.
    info.targetPoint = info.segmentPoint = AgentPoint{190.0f, 100.0f, 0, 77};
    ASSERT_TRUE(AgentSrvCreate(info));
    EXPECT_EQ(AsyncAgent(3).m_moveSpeed, AGENT_MIN_MOVE_SPEED);
    EXPECT_FALSE(AsyncAgent(3).IsMoving());
    AgentPoint p;
    AgentGetPosition(&p, 3);
    EXPECT_EQ(p.x, 190.0f);
    EXPECT_EQ(p.pathWord, 0u);
    // Only the creation notice: a move that was over before creation reports no arrival.
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=0 agent=3 def=1 agent2=0 cookie=0"});
}

TEST_F(Agent, MoveTimesFollowSpeedAndDistance) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    // Fraction 0.5 of 200 units/s over 100 units: 1000 ms.
    AgentMoveToPoint(1, AgentPoint{1000.0f, 1100.0f, 0, 0}, 0.5f, 1, 5);
    CAgent& a = AsyncAgent(1);
    EXPECT_EQ(a.m_timeStopMovement, AgentGetClientTime() + 1000);
    float vx, vy;
    AgentGetVelocity(&vx, &vy, 1);
    EXPECT_EQ(vx, 0.0f);
    EXPECT_EQ(vy, 100.0f);
    AgentAdvanceTime(500);
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(y, 1050.0f);
    Log().clear();
    // 500 + 499 = 999 ms is one short of the stop time. The arrival comes on the next millisecond
    // and carries the move's cookie, 5.
    AgentAdvanceTime(499);
    EXPECT_TRUE(Log().empty());
    AgentAdvanceTime(1);
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=5 agent=1 def=1 agent2=0 cookie=5"});
    EXPECT_FALSE(a.IsMoving());
    AgentGetVelocity(&vx, &vy, 1);
    EXPECT_EQ(vy, 0.0f);
    CheckInvariants();
}

TEST_F(Agent, AMoveWithinOneUnitJumpsAndArrivesOneMillisecondLater) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    Log().clear();
    // The distance is about 0.71 units, so the position changes at once and the velocity is zero.
    // The arrival is still a timed event, which is why an advance by 0 delivers nothing.
    AgentMoveToPoint(1, AgentPoint{1000.5f, 1000.5f, 0, 0}, 1.0f, 1, 9);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1000.5f);
    float vx, vy;
    AgentGetVelocity(&vx, &vy, 1);
    EXPECT_EQ(vx, 0.0f);
    AgentAdvanceTime(0);
    EXPECT_TRUE(Log().empty());
    AgentAdvanceTime(1);
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=5 agent=1 def=1 agent2=0 cookie=9"});
}

TEST_F(Agent, RotationsTakeTheShortWayAndClampTheirRate) {
    AgentCreateInfo info = Standing(1, 1000.0f, 1000.0f);
    info.directionX = std::cos(3.0f);
    info.directionY = std::sin(3.0f);
    ASSERT_TRUE(AgentSrvCreate(info));
    CAgent& a = AsyncAgent(1);
    // From 3.0 toward -3.0: +0.2832 rad across pi at 1 rad/s.
    AgentRotate(1, -3.0f, 1.0f, 4);
    EXPECT_EQ(a.m_timeStopRotation - AgentGetClientTime(), 283u);
    AgentAdvanceTime(100);
    EXPECT_NEAR(a.GetAngleAt(AgentGetClientTime()), 3.1f, 1e-5f);
    // 300 ms in total pass the end at 283 ms, and the facing rests at the requested angle instead
    // of overshooting it.
    AgentAdvanceTime(200);
    float fx, fy;
    AgentGetFacing(&fx, &fy, 1);
    EXPECT_NEAR(std::atan2(fy, fx), -3.0f, 1e-5f);
    EXPECT_EQ(Log().back(), "notify kind=7 agent=1 def=1 agent2=0 cookie=4");

    AgentRotate(1, 0.0f, 100.0f, 0);
    // A rate outside the limits is replaced by the nearer limit; the rotation is not refused.
    EXPECT_EQ(a.m_rotationRate, AGENT_MAX_ROTATION_RATE);
    AgentRotate(1, 0.0f, 0.001f, 0);
    EXPECT_EQ(a.m_rotationRate, AGENT_MIN_ROTATION_RATE);
}

TEST_F(Agent, EndlessTurnsStopWhereTheyAre) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    Log().clear();
    // An infinite angle gives only the direction of the turn, here the negative one, and no end.
    // 500 ms at 1 rad/s turn the facing from 0 to -0.5.
    AgentRotate(1, -AGENT_INF, 1.0f, 8);
    AgentAdvanceTime(500);
    float fx, fy;
    AgentGetFacing(&fx, &fy, 1);
    EXPECT_NEAR(std::atan2(fy, fx), -0.5f, 1e-5f);
    AgentStopRotation(1, 9);
    // An advance by 0 is enough to deliver the stop notice, which carries the cookie of the stop,
    // 9, and not the rotation's 8.
    AgentAdvanceTime(0);
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=6 agent=1 def=1 agent2=0 cookie=9"});
    AgentAdvanceTime(500);
    AgentGetFacing(&fx, &fy, 1);
    EXPECT_NEAR(std::atan2(fy, fx), -0.5f, 1e-5f);
}

TEST_F(Agent, RotateWhileMovingNeedsItsFlag) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    CAgent& a = AsyncAgent(1);
    AgentMoveToPoint(1, AgentPoint{1500.0f, 1000.0f, 0, 0}, 1.0f, 1, 0);
    // Has no effect, because the agent is moving and lacks AGENT_FLAG_ROTATE_WHILE_MOVING.
    AgentRotate(1, 1.0f, 1.0f, 0);
    EXPECT_FALSE(a.IsRotating());
    a.SetFlags(AGENT_FLAG_COLLIDE | AGENT_FLAG_ROTATE_WHILE_MOVING);
    AgentRotate(1, 1.0f, 1.0f, 0);
    EXPECT_TRUE(a.IsRotating());
    EXPECT_TRUE(a.IsInWorld());  // internal flags survive SetFlags
}

// With (1, 0) as the direction, the expected pair is the turn itself. Modes 2 and 3 mirror each
// other, as do 5 and 6, and 7 and 8: mode 8 is a quarter turn toward +y, mode 7 one toward -y.
TEST_F(Agent, FacingModesTurnTheDirection) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    CAgent& a = AsyncAgent(1);
    const float s = 0.4472136f, l = 0.8944272f;  // (2, 1) / sqrt(5)
    struct Case {
        uint32_t mode;
        float x, y;
    } cases[] = {{1, 1, 0},
                 {2, l, -s},
                 {3, l, s},
                 {4, -1, 0},
                 {5, -0.7071068f, -0.7071068f},
                 {6, -0.7071068f, 0.7071068f},
                 {7, 0, -1},
                 {8, 0, 1}};
    for (const Case& c : cases) {
        a.SetFacingMode(1.0f, 0.0f, c.mode);
        // The table-driven reciprocal root is within 0.4 %.
        EXPECT_NEAR(a.m_facing[0], c.x, 0.004f) << c.mode;
        EXPECT_NEAR(a.m_facing[1], c.y, 0.004f) << c.mode;
        // The angle field holds AGENT_INF after the call, not the angle of the new vector, so it
        // must not be read as a direction.
        EXPECT_EQ(a.m_facingAngle, AGENT_INF);
    }
    a.SetFacingMode(0.0f, 1.0f, 9);  // unchanged
    EXPECT_EQ(a.m_facing[1], 1.0f);
}

TEST_F(Agent, StopMovementPostsTheCookieAndStandsStill) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    AgentMoveToPoint(1, AgentPoint{2000.0f, 1000.0f, 0, 0}, 1.0f, 1, 3);
    AgentAdvanceTime(250);
    Log().clear();
    // 250 ms at 200 units/s have brought the agent to x = 1050, where it must stay. The notice
    // carries the stop's cookie, 44, not the move's.
    AgentStopMovement(1, 44);
    AgentAdvanceTime(0);
    EXPECT_EQ(Log(), std::vector<std::string>{"notify kind=4 agent=1 def=1 agent2=0 cookie=44"});
    AgentAdvanceTime(1000);
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, 1050.0f);
    CheckInvariants();
}

TEST_F(Agent, AStaleSpeedWaitsForTheNextMove) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    CAgent& a = AsyncAgent(1);
    // Setting the speed marks the movement stale; MoveTo clears the mark and uses the new speed.
    // 50 units at 0.25 * 200 = 50 units/s take 1000 ms.
    a.SetMoveSpeed(0.25f, 2);
    EXPECT_TRUE(a.m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
    a.MoveTo(AgentPoint{1050.0f, 1000.0f, 0, 0}, 0, -1);
    EXPECT_FALSE(a.m_flags & INTERNAL_FLAG_MOVEMENT_STALE);
    EXPECT_EQ(a.m_timeStopMovement - AgentGetClientTime(), 1000u);
}

// Cell, obstacle and contact events are served at the end of their 64-ms
// slot; a long move is re-examined at least every 60 s.
TEST_F(Agent, EventsRunInSlotsAndCellCrossingsAreTimed) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    CAgent& a = AsyncAgent(1);
    EXPECT_EQ(a.GetTargetMs(), 63u);  // a new agent's first timer: the end of its slot
    AgentAdvanceTime(63);
    EXPECT_FALSE(a.IsLinked());  // it found nothing to predict
    a.m_boundingRadius = 12.0f;  // r_cell = 28 + 12 = 40
    AgentMoveToPoint(1, AgentPoint{40000.0f, 1000.0f, 0, 0}, 0.5f, 1, 0);
    // Rectangle x1 = 1: (2048 - 1040) / 100 units per second.
    EXPECT_EQ(a.m_timeCellEvent - AgentGetClientTime(), 10080u);
    // Or-ing with 63 gives the last millisecond of the 64-ms slot that holds the event: 10143
    // becomes 10175.
    EXPECT_EQ(a.GetTargetMs(), (a.m_timeCellEvent | 63));
    AgentMoveToPoint(1, AgentPoint{40000.0f, 1000.0f, 0, 0}, 0.01f, 1, 0);  // 2 units/s
    // The remaining 1008 units would take 504 s at this speed, so the 60 s limit applies.
    EXPECT_EQ(a.m_timeCellEvent - AgentGetClientTime(), 60000u);
    AgentMoveToPoint(1, AgentPoint{40000.0f, 1000.0f, 0, 0}, 1.0f, 1, 0);
    // From x = 1000 at 200 units/s the extent (r_cell 40) reaches 2048 after
    // 5040 ms; the crossing is served at the end of that slot.
    uint32_t start = AgentGetClientTime();
    EXPECT_EQ(a.m_timeCellEvent - start, 5040u);
    // With start at 63 the crossing falls at 5103 and its slot ends at 5119, 5056 ms after start.
    // One millisecond less stops just before the timer.
    AgentAdvanceTime((((start + 5040) | 63) - start) - 1);
    EXPECT_EQ(a.m_cellRect[0], (AgCellRect{0, 0, 1, 1}));
    AgentAdvanceTime(1);
    // Cell 1 is added and cell 0 kept, since the agent's extent now lies across the edge between
    // them.
    EXPECT_EQ(a.m_cellRect[0], (AgCellRect{0, 0, 2, 1}));
    CheckInvariants();
}

TEST_F(Agent, ClearAllWithFlushDeletesEveryAgent) {
    for (uint32_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(AgentSrvCreate(Standing(id * 100, 1000.0f * id, 1000.0f)));
    AgentMoveToPoint(300, AgentPoint{10.0f, 10.0f, 0, 0}, 1.0f, 1, 0);
    Log().clear();
    AgentClearAll(true);
    // One removal notice for each agent, although it has a copy in both worlds; the moving agent
    // adds no stop notice. The highest id comes first.
    EXPECT_EQ(Log().size(), 5u);
    EXPECT_EQ(Log().front(), "notify kind=1 agent=500 def=1 agent2=0 cookie=0");
    for (AgentWorld& world : Context().world) {
        EXPECT_EQ(world.timerQueue.Count(), 0u);
        for (CAgent* agent : world.agentArray)
            EXPECT_EQ(agent, nullptr);
    }
    CheckInvariants();
}

TEST_F(Agent, ResyncCopiesTheServerTwin) {
    AgentCreateInfo info = Standing(1, 1000.0f, 1000.0f);
    // Created in mid-move with values that agree: 100 units/s for 1000 ms end exactly at the
    // target, 100 units away.
    info.stopTime = AgentGetServerTime() + 1000;
    info.velocityX = 100.0f;
    info.targetPoint = info.segmentPoint = AgentPoint{1100.0f, 1000.0f, 0, 0};
    ASSERT_TRUE(AgentSrvCreate(info));
    // The client moves its copy elsewhere; the server copy keeps going.
    AgentMoveToPoint(1, AgentPoint{1000.0f, 2000.0f, 0, 0}, 1.0f, 1, 0);
    AgentSrvAdvanceTime(300);
    AgentAdvanceTime(300);
    AgentResyncAll();
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, 1030.0f);
    EXPECT_EQ(y, 1000.0f);
    CAgent& a = AsyncAgent(1);
    // The movement is copied along with the position, so the client copy covers the remaining 700
    // ms by itself in the next advance.
    EXPECT_TRUE(a.IsMoving());
    EXPECT_EQ(a.m_targetPoint.x, 1100.0f);
    AgentSrvAdvanceTime(1000);
    AgentAdvanceTime(1000);
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, 1100.0f);
    CheckInvariants();
}

// Other modules' timers run on the server world's clock, in order with
// the agents' own.
TEST_F(Agent, ModuleTimersRunOnTheServerClock) {
    struct ItemTimer final : CAgTimerNode {
        void OnTimer() override {
            ranAt = AgentGetServerTime();
            // A node that is still due when OnTimer returns would run again, so a one-shot timer
            // has to remove itself.
            Queue()->Remove(this);
        }
        uint32_t ranAt = 0;
    } timer;
    AgTimerScheduleSync(&timer, AgentGetServerTime() + 250);
    AgentAdvanceTime(1000);
    EXPECT_EQ(timer.ranAt, 0u);
    AgentSrvAdvanceTime(300);
    // While a timer runs, the clock reads its due time, 250, and not the 300 at which the advance
    // ends.
    EXPECT_EQ(timer.ranAt, 250u);
    AgTimerScheduleAsync(&timer, AgentGetClientTime() + 5);
    // A node is in one queue at a time, so this takes it off the client's queue, and the client
    // advance below must not run it. The server clock stands at 300, which makes it due at 305.
    AgTimerScheduleSync(&timer, AgentGetServerTime() + 5);  // moves back
    AgentAdvanceTime(10);
    EXPECT_EQ(timer.ranAt, 250u);
    AgentSrvAdvanceTime(10);
    EXPECT_EQ(timer.ranAt, 305u);
}

}  // namespace
