// Helpers of the tests that feed agent messages through the scripted peer:
// the peer's tables with the agent block beside the game modules' tables,
// float fields as the peer's values, the fields of a create message, and a
// fixture whose keyed game connection feeds agent worlds of its own.
#pragma once

#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentTrack.h"
#include "Vh/AgentMsg/AgentMsg.h"

#include "Base/Rtl/Prop.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <cstring>
#include <memory>
#include <vector>

inline uint32_t AgentMsgBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

inline NetPeerValue AgentMsgVec(float x, float y) {
    return std::vector<uint32_t>{AgentMsgBits(x), AgentMsgBits(y)};
}

inline NetPeerValue AgentMsgVec(float x) {
    return std::vector<uint32_t>{AgentMsgBits(x)};
}

// The fields of a create message for a standing agent facing +x.
inline NetPeerValues AgentMsgCreate(uint32_t agent, float x, float y, uint32_t def = 1,
                                    float teamRadius = 10.0f, uint32_t defParam = 0,
                                    uint32_t teamToken = 0) {
    return {agent,
            defParam,
            def,
            AGENT_FLAG_COLLIDE,
            AgentMsgVec(x, y),
            0u,
            AgentMsgVec(1.0f, 0.0f),
            1u,
            AgentMsgVec(200.0f),
            AgentMsgVec(1.0f),
            AgentMsgBits(20.0f),
            teamToken,
            AgentMsgBits(teamRadius),
            0u,
            0u,
            0u,
            0u,
            AgentMsgVec(0.0f, 0.0f),
            AgentMsgVec(0.0f, 0.0f),
            0u,
            0u,
            AgentMsgVec(0.0f, 0.0f),
            0u};
}

// Protocol 0 with the agent block, registered once, and the peer's tables.
inline void AgentMsgRegisterOnce() {
    if (!MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, AGENT_MSG_RECV[0].words[0]))
        AgentMsgRegister();
    GameMsgRegisterOnce();
}

inline const CNetPeerTables& AgentMsgPeerTables() {
    static const std::vector<MsgRecvDef> recv = [] {
        std::vector<MsgRecvDef> all(AGENT_MSG_RECV, AGENT_MSG_RECV + AGENT_MSG_RECV_COUNT);
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.recv, m.recv + m.recvCount);
        return all;
    }();
    static const std::vector<MsgSendDef> send = [] {
        std::vector<MsgSendDef> all(AGENT_MSG_SEND, AGENT_MSG_SEND + AGENT_MSG_SEND_COUNT);
        for (const CharMsgModuleTables& m : CHAR_MSG_MODULE_TABLES)
            all.insert(all.end(), m.send, m.send + m.sendCount);
        return all;
    }();
    static const CNetPeerTables tables(CHAR_MSG_PROTOCOL, recv.data(), unsigned(recv.size()),
                                       send.data(), unsigned(send.size()));
    return tables;
}

// A property context with agent worlds (an 8192-unit square, the client's
// movement track) behind the keyed game connection; DefineAgents registers
// the definitions the test needs.
class CAgentConnFixture : public CGameConnFixture {
protected:
    void Register() override {
        AgentMsgRegisterOnce();
    }
    const CNetPeerTables& PeerTables() override {
        return AgentMsgPeerTables();
    }
    virtual void DefineAgents() = 0;
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        DefineAgents();
        ASSERT_TRUE(AgentSetWorldDims(MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}));
        m_track = std::make_unique<CAgTrack>(*AgentContextGet());
        AgentSetTrack(m_track.get());
        CGameConnFixture::SetUp();
        AgentMsgSetConnection(m_conn);
    }
    void TearDown() override {
        AgentMsgSetConnection(nullptr);
        AgentClearAll(true);
        CGameConnFixture::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        m_track.reset();
    }

    PropContext* m_props = nullptr;
    std::unique_ptr<CAgTrack> m_track;
};
