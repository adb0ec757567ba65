// Obstacle and contact events of the client's collision code: contact
// times and distances, detours and their limits, arrivals at a target
// agent, and the straight-line test, on an open map with round obstacles.
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentCollision.h"

#include "tests/Engine/Agent/AgentTestWorld.h"

#include <cmath>

using namespace agenttest;

namespace {

TEST(AgentCollisionMath, TimeToContact) {
    struct Case {
        float distSq, relSpeedSq, dot, radiusSq, seconds;
    };
    const Case cases[] = {
        {200.0f * 200.0f, 100.0f * 100.0f, -200.0f * 100.0f, 50.0f * 50.0f,
         1.5f},                                                   // closing head-on
        {200.0f * 200.0f, 0.0f, 0.0f, 50.0f * 50.0f, AGENT_INF},  // no relative motion
        {200.0f * 200.0f, 100.0f * 100.0f, 200.0f * 100.0f, 50.0f * 50.0f,
         AGENT_INF},                                                             // moving apart
        {200.0f * 200.0f, 100.0f * 100.0f, 0.0f, 50.0f * 50.0f, AGENT_INF},      // passing sideways
        {50.0f * 50.0f, 100.0f * 100.0f, -50.0f * 100.0f, 50.0f * 50.0f, 0.0f},  // touching now
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentTimeToContact(c.distSq, c.relSpeedSq, c.dot, c.radiusSq), c.seconds)
            << c.distSq << " " << c.dot;
}

class AgentCollision : public AgentWorldTest {
protected:
    void SetUp() override {
        AgentWorldTest::SetUp();
        InstallCollision();
    }
    static CAgent& Async(uint32_t id) {
        return *Context().Find(WORLD_ASYNC, id);
    }
    static void Run(uint32_t ms) {
        for (; ms >= 16; ms -= 16)
            AgentAdvanceTime(16);
        AgentAdvanceTime(ms);
    }
};

TEST_F(AgentCollision, ContactDistanceFollowsDefinitionAndTeam) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(2, 3000.0f, 1000.0f, 1, 30.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(3, 5000.0f, 1000.0f, 2, 30.0f)));
    CAgent& a = Async(1);
    CAgent& b = Async(2);
    EXPECT_EQ(CAgent::CombinedRadiusSq(a, b), 106.0f * 106.0f) << "20 + 30 + the spacing 56";
    EXPECT_EQ(CAgent::CombinedRadiusSq(a, Async(3)), 50.0f * 50.0f) << "different definitions";
    a.m_teamToken = b.m_teamToken = 7;
    EXPECT_EQ(CAgent::CombinedRadiusSq(a, b), 20.0f * 20.0f)
        << "teammates: twice the smaller team radius";
    b.m_targetAgent = 1;
    EXPECT_EQ(CAgent::CombinedRadiusSq(a, b), 106.0f * 106.0f) << "unless one targets the other";
}

// Two agents 200 apart closing at 100 units/s with contact distance 50
// touch after 1.5 s; the mover steps aside, passes and arrives.
TEST_F(AgentCollision, HeadOnContactIsPredictedThenDetouredAround) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(2, 1200.0f, 1000.0f, 2, 30.0f)));
    AgentMoveToPoint(1, AgentPoint{1600.0f, 1000.0f, 0, 0}, 0.5f, 1, 11);
    CAgent& a = Async(1);
    EXPECT_EQ(a.m_timeRadiusEvent - AgentGetClientTime(), 1500u);
    Run(1600);
    EXPECT_TRUE(a.m_flags & INTERNAL_FLAG_DETOUR);
    EXPECT_EQ(a.m_detourCount, 1u);
    EXPECT_EQ(a.m_targetPoint.x, 1600.0f);
    EXPECT_EQ(a.m_segmentPoint.y, 1000.0f + 60.0f) << "the centre on the line: 50 + 10 to the left";
    Log().clear();
    Run(8000);
    EXPECT_EQ(Log(), (std::vector<std::string>{"notify kind=5 agent=1 def=1 agent2=0 cookie=11"}));
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, 1600.0f);
    EXPECT_EQ(y, 1000.0f);
    EXPECT_EQ(a.m_detourCount, 0u) << "reset by the segment toward the target";
    CheckInvariants();
}

TEST_F(AgentCollision, AMoveTowardAnAgentArrivesWhenTheyTouch) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(2, 1500.0f, 1000.0f, 2, 30.0f)));
    CAgent& a = Async(1);
    a.m_moveCookie = 12;
    a.MoveTo(AgentPoint{1500.0f, 1000.0f, 0, 0}, 2, -1);
    a.Reschedule(AgentGetClientTime());
    Log().clear();
    Run(3000);
    EXPECT_EQ(Log(), (std::vector<std::string>{"notify kind=5 agent=1 def=1 agent2=2 cookie=12"}));
    EXPECT_FALSE(a.IsMoving());
    EXPECT_LE(a.m_point.x, 1450.0f + 200.0f * 0.064f)
        << "stopped at the contact, within one event slot";
    CheckInvariants();
}

TEST_F(AgentCollision, ATargetWithinTheObstaclesReachEndsTheMove) {
    ASSERT_TRUE(m_map.AddObstacle(1300.0f, 1000.0f, 30.0f));
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    AgentMoveToPoint(1, AgentPoint{1310.0f, 1000.0f, 0, 0}, 1.0f, 1, 13);
    CAgent& a = Async(1);
    EXPECT_EQ(a.m_timeObstacleEvent - AgentGetClientTime(), 1250u) << "(300 - 50) / 200 units/s";
    Log().clear();
    Run(1400);
    EXPECT_EQ(Log(), (std::vector<std::string>{"notify kind=4 agent=1 def=1 agent2=0 cookie=13"}));
    EXPECT_FALSE(a.IsMoving());
    EXPECT_EQ(a.m_timeObstacleEvent, 0u);
    CheckInvariants();
}

// The seventh obstacle contact after six detours in a row keeps the
// segment and predicts no further obstacle event.
TEST_F(AgentCollision, NoDetourAfterSixInARow) {
    ASSERT_TRUE(m_map.AddObstacle(1100.0f, 1000.0f, 30.0f));
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    AgentMoveToPoint(1, AgentPoint{2000.0f, 1000.0f, 0, 0}, 1.0f, 1, 0);
    CAgent& a = Async(1);
    uint32_t now = AgentGetClientTime();
    a.m_detourCount = AGENT_MAX_DETOURS;
    AgentPoint touching = a.GetPositionAt(now + 250);
    a.m_point = touching;
    a.m_pointTime = now;
    EXPECT_TRUE(m_collision.ObstacleEvent(a, now, touching));
    EXPECT_EQ(a.m_timeObstacleEvent, 0u);
    EXPECT_TRUE(a.IsMoving());
    EXPECT_EQ(a.m_segmentPoint.x, 2000.0f);
    EXPECT_EQ(a.m_detourCount, AGENT_MAX_DETOURS + 1);

    // One contact earlier it steps aside.
    a.m_detourCount = AGENT_MAX_DETOURS - 1;
    EXPECT_TRUE(m_collision.ObstacleEvent(a, now, touching));
    EXPECT_NE(a.m_segmentPoint.x, 2000.0f);
    EXPECT_TRUE(a.m_flags & INTERNAL_FLAG_DETOUR);
}

// A contact centre further from the line than the contact reach (rounding,
// or a map that reports a distant obstacle) gives no detour.
TEST_F(AgentCollision, DetourNeedsTheCentreWithinReachOfTheLine) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    AgentMoveToPoint(1, AgentPoint{2000.0f, 1000.0f, 0, 0}, 1.0f, 1, 0);
    CAgent& a = Async(1);
    const AgentPoint p = a.m_point;
    struct Case {
        MapVec2 centre;
        float radiusSq;
        bool valid;
    };
    const Case cases[] = {
        {{1050.0f, 1000.0f}, 50.0f * 50.0f, true},
        {{1050.0f, 1050.0f}, 50.0f * 50.0f, true},   // |dist| = R
        {{1050.0f, 1051.5f}, 50.0f * 50.0f, false},  // |dist| > R + 1
        {{1050.0f, -90000.0f}, 50.0f * 50.0f, false},
        {{1990.0f, 1000.0f}, 50.0f * 50.0f, false},  // the target inside the circle
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentPointIsValid(a.Detour(p, c.centre, c.radiusSq)), c.valid)
            << c.centre.x << "," << c.centre.y;
    // The step clears the circle by 10 units, away from the centre.
    AgentPoint d = a.Detour(p, MapVec2{1050.0f, 1020.0f}, 50.0f * 50.0f);
    EXPECT_EQ(d.x, 1000.0f);
    EXPECT_EQ(d.y, 1000.0f - 40.0f);
    // A step that would leave the world or end inside an obstacle is refused.
    ASSERT_TRUE(m_map.AddObstacle(1000.0f, 955.0f, 10.0f));
    EXPECT_FALSE(AgentPointIsValid(a.Detour(p, MapVec2{1050.0f, 1020.0f}, 50.0f * 50.0f)));
}

TEST_F(AgentCollision, StraightLineMeetsAgentsAheadAndObstacles) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(2, 1090.0f, 1000.0f, 1, 20.0f)));  // within 96, ahead on +x
    CAgent& a = Async(1);
    const AgentPoint from = a.m_point;
    EXPECT_FALSE(a.StraightLineClear(from, AgentPoint{1500.0f, 1000.0f, 0, 0}));
    EXPECT_TRUE(a.StraightLineClear(from, AgentPoint{500.0f, 1000.0f, 0, 0})) << "behind";
    EXPECT_TRUE(a.StraightLineClear(from, AgentPoint{1000.0f, 1500.0f, 0, 0})) << "90 degrees off";
    EXPECT_TRUE(a.StraightLineClear(from, from)) << "no direction, nothing ahead";
    // Only an obstacle met at once blocks the line.
    ASSERT_TRUE(m_map.AddObstacle(1000.0f, 1100.0f, 30.0f));
    EXPECT_TRUE(a.StraightLineClear(from, AgentPoint{1000.0f, 1500.0f, 0, 0}));
    ASSERT_TRUE(m_map.AddObstacle(950.0f, 1000.0f, 30.0f));
    EXPECT_FALSE(a.StraightLineClear(from, AgentPoint{500.0f, 1000.0f, 0, 0}));
    // An invisible agent is out of the link-0 cells: nobody avoids it.
    Async(2).m_flags |= AGENT_FLAG_INVISIBLE;
    Async(2).Place(Async(2).m_point);
    EXPECT_TRUE(a.StraightLineClear(from, AgentPoint{1500.0f, 1000.0f, 0, 0}));
    CheckInvariants();
}

// A standing agent's placement re-predicts a mover's contact with it.
TEST_F(AgentCollision, APlacementReschedulesTheNeighboursContacts) {
    ASSERT_TRUE(AgentSrvCreate(Sized(1, 1000.0f, 1000.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvCreate(Sized(2, 5000.0f, 5000.0f, 2, 30.0f)));
    AgentMoveToPoint(1, AgentPoint{1800.0f, 1000.0f, 0, 0}, 0.5f, 1, 0);
    CAgent& a = Async(1);
    EXPECT_EQ(a.m_timeRadiusEvent, 0u);
    Async(2).Place(AgentPoint{1250.0f, 1000.0f, 0, 0});
    EXPECT_EQ(a.m_timeRadiusEvent - AgentGetClientTime(), 2000u) << "(250 - 50) / 100 units/s";
    EXPECT_EQ(a.GetTargetMs(), a.m_timeRadiusEvent | AGENT_EVENT_SLOT_MASK);
    CheckInvariants();
}

// Finite but absurd server values (radii and speeds near the float limit)
// overflow the contact arithmetic; the worlds stay valid and every move
// ends.
TEST_F(AgentCollision, ExtremeServerValuesKeepTheWorldsValid) {
    InstallTrack();
    ASSERT_TRUE(m_map.AddObstacle(1500.0f, 1500.0f, 30.0f));
    AgentCreateInfo huge = Sized(1, 1000.0f, 1000.0f, 1, 3e38f);
    huge.teamRadius = 0.0f;
    huge.maxSpeed = 3e38f;
    ASSERT_TRUE(AgentSrvCreate(huge));
    AgentCreateInfo fast = Sized(2, 1100.0f, 1000.0f, 2, 20.0f);
    fast.maxSpeed = 3e38f;
    ASSERT_TRUE(AgentSrvCreate(fast));
    ASSERT_TRUE(AgentSrvCreate(Sized(3, 1200.0f, 1200.0f, 1, 20.0f)));
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{60000.0f, 60000.0f, 0, 0}, 0, 0));
    ASSERT_TRUE(AgentSrvMoveTo(2, AgentPoint{900.0f, 1000.0f, 0, 0}, 0, 0));
    AgentMoveToPoint(3, AgentPoint{1100.0f, 1000.0f, 0, 0}, 1.0f, 1, 0);
    for (int tick = 0; tick < 200; ++tick) {
        ASSERT_TRUE(AgentSrvTime(16));
        AgentAdvanceTime(16);
        if (tick % 25 == 0)
            CheckInvariants();
        if (HasFatalFailure())
            break;
    }
    CheckInvariants();
    for (uint32_t id : {1u, 2u, 3u})
        EXPECT_FALSE(Async(id).IsMoving()) << id;
}

}  // namespace
