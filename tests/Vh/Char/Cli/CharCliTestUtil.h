// The character client's test fixture: a property context with agent
// worlds and the character client installed, a keyed game connection fed by
// the scripted peer, and the recording interface, agent view, mission and
// party clients. Typed UI payloads print as "{a, b}".
#pragma once

#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentTrack.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharPool.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"

#include "Base/Rtl/Prop.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline std::ostream& operator<<(std::ostream& out, const CharUiAgent& p) {
    return out << "{" << p.agent << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiPlayer& p) {
    return out << "{" << p.player << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiPlayerValue& p) {
    return out << "{" << p.player << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiAgentValue& p) {
    return out << "{" << p.agent << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiPlayerFlags& p) {
    return out << "{" << p.player << ", " << p.mask << ", " << p.flags << "}";
}
// The deep copy of CharUiAgentName.
struct UiAgentName {
    uint32_t agent;
    std::u16string name;
    explicit UiAgentName(const CharUiAgentName& p) : agent(p.agent), name(p.name ? p.name : u"") {}
};
inline std::ostream& operator<<(std::ostream& out, const UiAgentName& p) {
    return out << "{" << p.agent << ", " << CodedToText(p.name.c_str()) << "}";
}

// A coded name as the server sends one: the string of the id.
inline std::u16string CodedName(uint32_t stringId) {
    return TextEncodeId(stringId);
}

// The first skill of the constant tables that fits what a test needs.
inline uint32_t FindSkill(const std::function<bool(const ConstSkill&)>& fits) {
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        if (row->id == id && fits(*row))
            return id;
    }
    ADD_FAILURE() << "no such skill in the tables";
    return 1;
}

// The test name of a table case: its name member.
struct CharCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

class CCharCliFixture : public CAgentConnFixture {
protected:
    static constexpr uint32_t TEAM = 0x1234;

    void DefineAgents() override {
        CharCliInstall();
    }
    void SetUp() override {
        CAgentConnFixture::SetUp();
        m_ui.Typed<CharUiAgent>(CHAR_UI_FLAGGED_ADDED);
        m_ui.Typed<CharUiAgent>(CHAR_UI_FLAGGED_REMOVED);
        m_ui.Typed<CharUiPlayer>(CHAR_UI_PLAYER_LINKED);
        m_ui.Typed<CharUiPlayerValue>(CHAR_UI_PLAYER_VALUE);
        m_ui.Typed<CharUiPlayerFlags>(CHAR_UI_PLAYER_FLAGS);
        m_ui.Typed<CharUiAgentName, UiAgentName>(CHAR_UI_AGENT_NAME);
    }
    void TearDown() override {
        CAgentConnFixture::TearDown();
        CharCliUninstall();
    }

    // A standing character of the class at (x, y) facing +x.
    void CreateChar(uint32_t agent, uint32_t classId, uint32_t team = TEAM, float x = 100.0f,
                    float y = 100.0f) {
        ASSERT_EQ(
            Deliver(32, AgentMsgCreate(agent, x, y, CHAR_CLI_AGENT_DEF, 10.0f, classId, team)), 1u);
        ASSERT_TRUE(AgentIsValid(agent));
    }
    // Player 7's character, agent 5, made the controlled one by the server.
    CCharBase* CreateControlled() {
        EXPECT_EQ(Deliver(31, {1000u}), 1u);
        EXPECT_EQ(Deliver(242, {TEAM}), 1u);
        CreateChar(5, CHAR_CLASS_PLAYER_BASE + 7);
        EXPECT_EQ(Deliver(34, {5u, 1u}), 1u);
        m_ui.TakeText();
        m_av.Take();
        return CharCliGetControlledChar();
    }
    void Send(const NetPeerMsg& msg) {
        ASSERT_EQ(Deliver(msg.id, msg.values), 1u) << msg.id;
    }
    // One case of a handler table: the setup delivered (what it announced
    // dropped), then the messages without a log line; the interface's
    // messages since then are `ui` and, unless av is null, the agent view's
    // calls are *av.
    void RunCase(const std::vector<NetPeerMsg>& setup, const std::vector<NetPeerMsg>& msgs,
                 const std::vector<std::string>& ui, const std::vector<std::string>* av) {
        for (const NetPeerMsg& msg : setup)
            Send(msg);
        m_ui.TakeText();
        m_av.Take();
        CLogCapture log;
        for (const NetPeerMsg& msg : msgs)
            Send(msg);
        EXPECT_EQ(m_ui.TakeText(), ui);
        if (av) {
            EXPECT_EQ(m_av.Take(), *av);
        }
        EXPECT_TRUE(log.Drain().empty());
    }
    // Both clocks forward: the server's by a time message, the predicted
    // world by ticks.
    void Run(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 50) {
            ASSERT_EQ(Deliver(30, {50u}), 1u);
            AgentAdvanceTime(50);
        }
    }
    // The setup messages delivered and what they announced dropped, then
    // the message itself.
    void DeliverAfter(const std::vector<NetPeerMsg>& setup, const NetPeerMsg& msg) {
        for (const NetPeerMsg& first : setup)
            ASSERT_EQ(Deliver(first.id, first.values), 1u) << NetPeerDescribe(first);
        m_ui.TakeText();
        m_av.Take();
        ASSERT_EQ(Deliver(msg.id, msg.values), 1u) << NetPeerDescribe(msg);
    }
    // A server message refused: the connection goes on and one Error line
    // holds `text`.
    void ExpectRefused(const NetPeerMsg& msg, const char16_t* text) {
        CLogCapture log;
        ASSERT_EQ(Deliver(msg.id, msg.values), 1u)
            << "the connection goes on after " << NetPeerDescribe(msg);
        const auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 1u) << NetPeerDescribe(msg);
        EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
        EXPECT_NE(lines[0].second.find(text), std::u16string::npos) << NetPeerDescribe(msg);
    }
    // The client's messages as the peer describes them ("msg 92 { 5 6 16 1 }").
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        for (const NetPeerMsg& msg : Sent())
            out.push_back(NetPeerDescribe(msg));
        return out;
    }
    std::vector<NetPeerMsg> SentOf(uint32_t id) {
        std::vector<NetPeerMsg> out;
        for (NetPeerMsg& msg : Sent())
            if (msg.id == id)
                out.push_back(std::move(msg));
        return out;
    }

    CBroadcastRecorder m_ui;
    CAvCallLog m_av;
    CMissionFake m_mission;
};

// The same world driven from another fixture, such as a frame harness whose
// game thread runs it: set up and torn down on call, its property context
// and helpers handed out.
class CCharCliWorld : public CCharCliFixture {
public:
    void Up() {
        SetUp();
    }
    void Down() {
        TearDown();
    }
    void TestBody() override {}
    PropContext* Props() const {
        return m_props;
    }
    using CCharCliFixture::CreateChar;
    using CCharCliFixture::CreateControlled;
    using CCharCliFixture::Send;
    using CCharCliFixture::Sent;
    using CCharCliFixture::SentOf;
    CMissionFake& Mission() {
        return m_mission;
    }
};

// The same with the item client installed (equipment, the player's look).
class CCharCliItemFixture : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        ItemCliInstall();
        ItemCliReset();
    }
    void TearDown() override {
        ItemCliReset();
        ItemCliUninstall();
        CCharCliFixture::TearDown();
    }
};
