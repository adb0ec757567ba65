// The client track's history of server movements and its reconciliation of
// the predicted world: matching within 250 ms and 25 units, steering or
// placing, node reuse and chunk recycling, the check of server movements of
// a client-controlled agent and the resynchronisation it can trigger.
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentTrack.h"

#include "tests/Engine/Agent/AgentTestWorld.h"

using namespace agenttest;

namespace {

class AgentTrack : public AgentWorldTest {
protected:
    void SetUp() override {
        AgentWorldTest::SetUp();
        InstallTrack();
    }
    static CAgent& Copy(uint32_t world, uint32_t id) {
        return *Context().Find(world, id);
    }
    // Both clocks move together, in 16-ms steps.
    static void Run(uint32_t ms) {
        while (ms) {
            uint32_t step = std::min(ms, 16u);
            ASSERT_TRUE(AgentSrvTime(step));
            AgentAdvanceTime(step);
            ms -= step;
        }
    }
    unsigned HistoryLength(uint32_t id) const {
        unsigned n = 0;
        for (const TrackNode* node = m_track->History(id); node; node = node->next)
            ++n;
        return n;
    }
};

TEST_F(AgentTrack, ServerMovesAreFollowedByThePredictedCopy) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1400.0f, 1000.0f, 0, 0}, 0, 0));
    EXPECT_FALSE(Copy(WORLD_ASYNC, 1).IsMoving());
    Run(16);
    EXPECT_TRUE(Copy(WORLD_ASYNC, 1).IsMoving()) << "steered toward the server copy's target";
    EXPECT_EQ(Copy(WORLD_ASYNC, 1).m_targetPoint.x, 1400.0f);
    Run(3000);
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, 1400.0f);
    EXPECT_EQ(y, 1000.0f);
    CheckInvariants();
}

// 20 units off the history point the predicted copy is left where it is
// and re-steered only when its own target differs; 30 units off it is
// placed at the history point.
TEST_F(AgentTrack, CloseCopiesAreSteeredAndFarOnesPlaced) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{3000.0f, 1000.0f, 0, 0}, 0, 0));
    Run(16);
    CAgent& async = Copy(WORLD_ASYNC, 1);
    ASSERT_TRUE(async.IsMoving());
    Run(500);
    // Sideways by 20 on its own way to the same target (at half speed):
    // neither placed nor re-steered.
    async.Place(async.GetPositionAt(AgentGetClientTime()));
    AgentPoint p = async.m_point;
    async.Place(AgentPoint{p.x, p.y + 20.0f, 0, 0});
    async.SetMoveSpeed(0.5f, 1);
    async.MoveTo(AgentPoint{3000.0f, 1000.0f, 0, 0}, 0, -1);
    AgentAdvanceTime(0);
    EXPECT_EQ(async.m_point.y, p.y + 20.0f) << "not placed";
    EXPECT_EQ(async.m_moveSpeed, 0.5f) << "its own target is the history's";
    // 20 off with another target: re-steered from where it is.
    async.MoveTo(AgentPoint{3000.0f, 3000.0f, 0, 0}, 0, -1);
    AgentAdvanceTime(0);
    EXPECT_EQ(async.m_point.y, p.y + 20.0f);
    EXPECT_EQ(async.m_targetPoint.y, 1000.0f);
    // 30 off: placed on the history.
    async.Place(AgentPoint{p.x, p.y + 30.0f, 0, 0});
    AgentAdvanceTime(0);
    AgentPoint server = Copy(WORLD_SYNC, 1).GetPositionAt(AgentGetServerTime());
    EXPECT_EQ(async.m_point.y, 1000.0f);
    EXPECT_EQ(async.m_point.x, server.x);
    EXPECT_TRUE(async.IsMoving());
    EXPECT_EQ(async.m_targetPoint.x, 3000.0f);
    CheckInvariants();
}

TEST_F(AgentTrack, MatchingRespectsTheTimeTolerance) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(
        AgentSrvMoveTo(1, AgentPoint{1100.0f, 1000.0f, 0, 0}, 0, 0));  // 500 ms at 200 units/s
    AgentSrvAdvanceTime(1000);                                         // arrived at 500
    const uint32_t start = AgentGetServerTime() - 1000;
    const AgentPoint far{5000.0f, 5000.0f, 0, 0};
    // More than 250 ms after the end: the final point, no target.
    TrackMatch end = m_track->FindHistoryPoint(1, start + 751, far, false);
    EXPECT_EQ(end.node, nullptr);
    EXPECT_EQ(end.point.x, 1100.0f);
    EXPECT_FALSE(AgentPointIsValid(end.target));
    // During the movement: the point at that time, heading for the end.
    TrackMatch mid = m_track->FindHistoryPoint(1, start + 250, far, true);
    ASSERT_NE(mid.node, nullptr);
    EXPECT_EQ(mid.point.x, 1050.0f);
    EXPECT_EQ(mid.target.x, 1100.0f);
    // A predicted copy near the segment is matched to its nearest point
    // within 250 ms of the time.
    TrackMatch near =
        m_track->FindHistoryPoint(1, start + 250, AgentPoint{1060.0f, 1010.0f, 0, 0}, true);
    EXPECT_EQ(near.point.x, 1060.0f);
    EXPECT_EQ(near.target.x, 1100.0f);
}

// A node younger than 2500 ms that describes the same standing point is
// reused; an older one is not.
TEST_F(AgentTrack, SameStandingPointReusesTheNewestNode) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{1200.0f, 1000.0f, 0, 0}));
    ASSERT_EQ(HistoryLength(1), 1u);
    AgentSrvAdvanceTime(2500);
    ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{1200.0f, 1000.0f, 0, 0}));
    EXPECT_EQ(HistoryLength(1), 1u);
    AgentSrvAdvanceTime(2501);
    ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{1200.0f, 1000.0f, 0, 0}));
    EXPECT_EQ(HistoryLength(1), 2u);
    EXPECT_EQ(m_track->History(1)->time, AgentGetServerTime());
}

// A full chunk whose newest node is exactly 5000 ms old stays; at 5001 ms
// it is reused, and no history reaches into it any more.
TEST_F(AgentTrack, ChunksAreRecycledAfter5001Ms) {
    for (uint32_t age : {5000u, 5001u}) {
        SCOPED_TRACE(age);
        ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
        ASSERT_TRUE(AgentSrvCreate(Standing(2, 3000.0f, 1000.0f)));
        ASSERT_TRUE(AgentSrvPlace(2, AgentPoint{3001.0f, 1000.0f, 0, 0}));
        for (uint32_t i = 1; i < TRACK_CHUNK_NODES; ++i)
            ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{1000.0f + float(i), 1000.0f, 0, 0}));
        ASSERT_EQ(m_track->ChunkCount(), 1u);
        AgentSrvAdvanceTime(age);
        ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{900.0f, 1000.0f, 0, 0}));
        EXPECT_EQ(m_track->ChunkCount(), age == 5000 ? 2u : 1u);
        EXPECT_EQ(HistoryLength(1), age == 5000 ? TRACK_CHUNK_NODES : 1u);
        EXPECT_EQ(m_track->History(2) != nullptr, age == 5000);
        // The last agent's removal frees everything.
        AgentClearAll(true);
        EXPECT_EQ(m_track->ChunkCount(), 0u);
    }
}

// The server may set its clock back (time set): the history recorded under
// the later clock is dropped, and its chunk is reused at once.
TEST_F(AgentTrack, AClockSetBackDropsTheLaterHistory) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(AgentSrvTimeSet(100000));
    for (uint32_t i = 1; i < TRACK_CHUNK_NODES; ++i)  // with the move: one full chunk
        ASSERT_TRUE(AgentSrvPlace(1, AgentPoint{1000.0f + float(i), 1000.0f, 0, 0}));
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{3000.0f, 1000.0f, 0, 0}, 0, 0));
    ASSERT_TRUE(AgentSrvTimeSet(500));
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1000.0f, 3000.0f, 0, 0}, 0, 0));
    EXPECT_EQ(HistoryLength(1), 1u);
    EXPECT_EQ(m_track->ChunkCount(), 1u) << "the chunk of the later clock is reused";
    Run(3000);
    AgentPoint server = Copy(WORLD_SYNC, 1).GetPositionAt(AgentGetServerTime());
    float x, y;
    AgentGetPositionXY(&x, &y, 1);
    EXPECT_EQ(x, server.x);
    EXPECT_EQ(y, server.y);
    CheckInvariants();
}

// A server movement of the agent the client moves is accepted within 300
// units of the prediction; further off, every predicted agent is reset
// from its server twin and the client's control ends.
TEST_F(AgentTrack, ControlledAgentIsCheckedAndAWrongPredictionResyncsAll) {
    ASSERT_TRUE(AgentSrvCreate(Standing(1, 1000.0f, 1000.0f)));
    ASSERT_TRUE(AgentSrvCreate(Standing(2, 5000.0f, 1000.0f)));
    AgentMoveToPoint(1, AgentPoint{1000.0f, 3000.0f, 0, 0}, 1.0f, 1, 5);
    AgentMoveToPoint(2, AgentPoint{5000.0f, 3000.0f, 0, 0}, 1.0f, 1, 6);
    Run(1000);  // both predictions 200 units along
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1000.0f, 1100.0f, 0, 0}, 0, 0));
    EXPECT_TRUE(m_track->IsControlled(1)) << "200 units: accepted";
    Run(1500);  // the server copy stopped at 1100, 200 behind: accepted
    EXPECT_TRUE(m_track->IsControlled(1));
    EXPECT_EQ(m_track->History(1), nullptr);
    ASSERT_TRUE(AgentSrvMoveTo(1, AgentPoint{1000.0f, 1150.0f, 0, 0}, 0, 0));  // 400 behind
    EXPECT_FALSE(m_track->IsControlled(1));
    EXPECT_FALSE(m_track->IsControlled(2));
    for (uint32_t id : {1u, 2u}) {
        AgentPoint server = Copy(WORLD_SYNC, id).GetPositionAt(AgentGetServerTime());
        float x, y;
        AgentGetPositionXY(&x, &y, id);
        EXPECT_EQ(x, server.x) << id;
        EXPECT_EQ(y, server.y) << id;
    }
    EXPECT_FALSE(Copy(WORLD_ASYNC, 2).IsMoving()) << "agent 2's server copy stands";
    CheckInvariants();
}

}  // namespace
