// The agent block of the game protocol end to end: the scripted peer sends
// timelines of agent messages to a keyed game connection whose thread has
// agent worlds; the client's stall and resume messages are read back by the
// peer. The clock is the test's: every tick is an explicit AgentAdvanceTime.
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentTrack.h"
#include "Vh/AgentMsg/AgentMsg.h"

#include "Base/Rtl/Prop.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

uint32_t Bits(float v) {
    return AgentMsgBits(v);
}
NetPeerValue Vec(float x, float y) {
    return AgentMsgVec(x, y);
}
NetPeerValue Vec(float x) {
    return AgentMsgVec(x);
}

void NoNotify(const AgentNotifyInfo*) {}

void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3], uint32_t[3]) {
    *proc = &NoNotify;
}

NetPeerValues Create(uint32_t agent, float x, float y, uint32_t def = 1, float teamRadius = 10.0f) {
    return AgentMsgCreate(agent, x, y, def, teamRadius);
}

class AgentMsg : public CAgentConnFixture {
protected:
    void DefineAgents() override {
        AgentDefine(1, &Factory);
    }

    // Sent message ids since the last look.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : Sent())
            ids.push_back(msg.id);
        return ids;
    }
    static CAgent& Copy(uint32_t world, uint32_t id) {
        return *AgentContextGet()->Find(world, id);
    }
};

TEST_F(AgentMsg, TimelineOfTimeAndAgentMessages) {
    ASSERT_EQ(Deliver(31, {1000u}), 1u);
    EXPECT_EQ(AgentGetServerTime(), 1000u);
    EXPECT_EQ(AgentGetClientTime(), 1000u);
    ASSERT_EQ(Deliver(32, Create(5, 100.0f, 100.0f)), 1u);
    ASSERT_TRUE(AgentIsValid(5));

    // Time messages every 250 ms keep the predicted clock in step.
    for (int tick = 0; tick < 20; ++tick) {
        if (tick % 5 == 0) {
            ASSERT_EQ(Deliver(30, {250u}), 1u);
        }
        AgentAdvanceTime(50);
    }
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(AgentGetServerTime(), 2000u);

    // 1.3 s without one: the stall message goes out once; the next tick
    // after a time message sends the resume message once.
    for (int tick = 0; tick < 26; ++tick)
        AgentAdvanceTime(50);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{AGENT_MSG_STALL}));
    AgentAdvanceTime(50);
    EXPECT_TRUE(SentIds().empty());
    ASSERT_EQ(Deliver(30, {1300u}), 1u);
    AgentAdvanceTime(50);
    AgentAdvanceTime(50);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{AGENT_MSG_RESUME}));

    // Movement reaches the server copy; placement, facing and the rest both.
    ASSERT_EQ(Deliver(43, {5u, Vec(0.5f), 1u}), 1u);
    ASSERT_EQ(Deliver(41, {5u, Vec(300.0f, 100.0f), 0u, 2u}), 1u);
    EXPECT_TRUE(Copy(WORLD_SYNC, 5).IsMoving());
    EXPECT_EQ(Copy(WORLD_SYNC, 5).m_velocity[0], 100.0f);
    EXPECT_EQ(Copy(WORLD_SYNC, 5).m_point.plane, 2u);
    ASSERT_EQ(Deliver(44, {5u, Vec(500.0f, 600.0f), 3u}), 1u);
    ASSERT_EQ(Deliver(37, {5u, Vec(0.0f, 1.0f), 1u}), 1u);
    ASSERT_EQ(Deliver(46, {5u, Bits(1.0f), Bits(2.0f)}), 1u);
    ASSERT_EQ(Deliver(47, {5u, 77u}), 1u);
    ASSERT_EQ(Deliver(39, {5u, Vec(150.0f)}), 1u);
    ASSERT_EQ(Deliver(38, {5u, 0u}), 1u);
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        const CAgent& a = Copy(w, 5);
        EXPECT_EQ(a.m_point.x, 500.0f);
        EXPECT_EQ(a.m_point.plane, 3u);
        EXPECT_EQ(a.m_facing[1], 1.0f);
        EXPECT_EQ(a.m_targetAngle, 1.0f);
        EXPECT_EQ(a.m_teamToken, 77u);
        EXPECT_EQ(a.m_maxSpeed, 150.0f);
        EXPECT_EQ(a.m_flags & AGENT_FLAGS_PUBLIC, 0u);
    }
    CLogCapture capture;
    ASSERT_EQ(Deliver(35, {5u, AgentPositionChecksum(Copy(WORLD_SYNC, 5))}), 1u);
    EXPECT_TRUE(capture.Drain().empty());
    ASSERT_EQ(Deliver(33, {5u}), 1u);
    EXPECT_FALSE(AgentIsValid(5));
    EXPECT_EQ(MsgConnGetError(m_conn), 0u);
}

// A server move reaches the predicted world through the track while time
// messages arrive; a move of the player's agent far from the client's
// prediction resets the predicted world from the server's.
TEST_F(AgentMsg, ServerMovesReachThePredictedWorld) {
    ASSERT_EQ(Deliver(32, Create(5, 100.0f, 100.0f)), 1u);
    ASSERT_EQ(Deliver(32, Create(6, 4000.0f, 100.0f)), 1u);
    ASSERT_EQ(Deliver(41, {5u, Vec(500.0f, 100.0f), 0u, 0u}), 1u);
    AgentMoveToPoint(6, AgentPoint{4000.0f, 2000.0f, 0, 0}, 1.0f, 1, 0);
    for (int tick = 0; tick < 150; ++tick) {  // 3 s: time messages every 100 ms
        if (tick % 5 == 0) {
            ASSERT_EQ(Deliver(30, {100u}), 1u);
        }
        AgentAdvanceTime(20);
    }
    float x, y;
    AgentGetPositionXY(&x, &y, 5);
    EXPECT_EQ(x, 500.0f) << "followed to the server's target";
    AgentGetPositionXY(&x, &y, 6);
    EXPECT_EQ(y, 700.0f) << "the client's own agent runs ahead";
    ASSERT_EQ(Deliver(41, {6u, Vec(4000.0f, 50.0f), 0u, 0u}), 1u);
    AgentGetPositionXY(&x, &y, 6);
    EXPECT_EQ(y, 100.0f) << "600 units off: reset to the server copy";
    EXPECT_FALSE(m_track->IsControlled(6));
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(MsgConnGetError(m_conn), 0u);
}

TEST_F(AgentMsg, HostileTimelineIsRefusedAndLeavesTheWorldsValid) {
    ASSERT_EQ(Deliver(32, Create(5, 100.0f, 100.0f)), 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<uint32_t, NetPeerValues> hostile[] = {
        {30, {0x80000000u}},
        {32, Create(5, 200.0f, 200.0f)},            // occupied slot
        {32, Create(6, 200.0f, 200.0f, 9)},         // definition 9
        {32, Create(6, 200.0f, 200.0f, 1, 30.0f)},  // team radius above the bounding radius
        {32, Create(6, nan, 200.0f)},
        {32, Create(6, inf, 200.0f)},
        {32, Create(0xffffffffu, 200.0f, 200.0f)},
        {33, {6u}},
        {33, {0xffffffffu}},
        {35, {6u, 0u}},
        {36, {6u, 1u}},
        {37, {6u, Vec(1.0f, 0.0f), 1u}},
        {37, {5u, Vec(nan, 0.0f), 1u}},
        {37, {5u, Vec(1.0f, 0.0f), 16u}},
        {38, {0xfffffu, 1u}},
        {39, {5u, Vec(inf)}},
        {39, {5u, Vec(-5.0f)}},
        {40, {6u}},
        {41, {5u, Vec(inf, 0.0f), 0u, 0u}},
        {41, {5u, Vec(-90000.0f, 0.0f), 0u, 0u}},
        {42, {5u, Vec(10.0f, 10.0f), 0u, 0u, 0xffffffffu}},
        {43, {5u, Vec(nan), 1u}},
        {43, {5u, Vec(0.5f), 200u}},
        {44, {5u, Vec(nan, nan), 0u}},
        {44, {6u, Vec(10.0f, 10.0f), 0u}},
        {45, {6u}},
        {46, {5u, Bits(nan), Bits(1.0f)}},
        {46, {5u, Bits(1.0f), Bits(nan)}},
        {47, {6u, 1u}},
    };
    CLogCapture capture;
    for (const auto& [id, values] : hostile) {
        SCOPED_TRACE("message " + std::to_string(id));
        ASSERT_EQ(Deliver(id, values), 1u) << "the connection is kept";
        auto logged = capture.Drain();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].first, LOG_ERROR);
    }
    EXPECT_EQ(MsgConnGetError(m_conn), 0u);
    AgentContext& context = *AgentContextGet();
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        EXPECT_TRUE(context.world[w].timerQueue.IsConsistent());
        EXPECT_EQ(context.Find(w, 6), nullptr);
        const CAgent& a = Copy(w, 5);
        EXPECT_EQ(a.m_point.x, 100.0f);
        EXPECT_FALSE(a.IsMoving());
        EXPECT_EQ(a.m_maxSpeed, 200.0f);
        EXPECT_EQ(a.m_facing[0], 1.0f);
    }
    EXPECT_EQ(AgentGetServerTime(), 0u);
    // A message cut short is the message layer's to refuse: the connection ends.
    EXPECT_EQ(DeliverPlain(std::string("\x2c\x00\x05\x00", 4)), 1u) << "waits for the rest";
}

}  // namespace
