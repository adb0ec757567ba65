// The instance state inside the mission client's context: messages from the
// scripted peer's game connection, the interface's getters, the requests
// the client sends, the error redirect and what the instance reset keeps.
#include "Vh/Mission/Cli/MissionCliContext.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Drives the installed mission client through a game connection: a test delivers messages as the
// peer, reads the result through the client's free getters and compares what the client sent back.
// The fixture makes a property context current, switches to the context clock and installs the
// client before the connection opens; teardown closes the connection first and destroys the
// context last. Time moves by TimeAdvance, so ages can be tested to the millisecond.
class MissionCliState : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        TimeUseContextClock(true);
        TimeStart(TIME_2001 + 1000 * TIME_FILETIME_PER_SECOND, 5000);
        GameMsgRegisterOnce();
        MissionCliInstall();
        m_conn.Open(GameMsgPeerTables());
    }
    void TearDown() override {
        m_conn.Close();
        MissionCliUninstall();
        TimeUseContextClock(false);
        TextRecycleScratch();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    void Recv(uint32_t id, const NetPeerValues& values) {
        // ASSERT_EQ in a void helper returns from the helper alone: the test goes on after a
        // failed delivery.
        ASSERT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    std::vector<NetPeerMsg> Sent() {
        return m_conn.Sent();
    }
    static std::u16string Coded(uint32_t id) {
        return CodedWords(TextEncodeId(id));
    }
    // Makes a tournament known to the client, which a round request needs: for an unknown index
    // nothing is sent. Both time fields come from the test clock, 60 s apart.
    void Tournament(uint32_t index) {
        const uint32_t now = TimeGetSeconds();
        Recv(369, {index, 1u, 500u, 0u, now, 0u, 0u, now + 60, 0u, 0u, 0u, 0u,
                   0u,    0u, 0u,   0u, 0u,  0u, 0u, 0u,       0u, 0u, 2u});
    }

    PropContext* m_props = nullptr;
    CMissionHostFake m_host;
    CBroadcastRecorder m_ui;
    CGameConn m_conn;
};

TEST_F(MissionCliState, MessagesReachTheGettersAndTheResetKeepsSettings) {
    Recv(384, {Coded(600), 0u, 0u, 0u});
    Recv(416, {2u, Coded(601), std::u16string(), 0u, 0x3f000000u, 0x3e800000u, 0u, 0u});
    Recv(389, {std::u16string(u"MsgQueueFlushMs"), 40u});
    Recv(391, {12u});
    Recv(429, {3u, 70u, 0u, 2u, 0u, std::u16string(u"Pack")});
    TimeAdvance(1500);
    uint32_t shown = 0;
    EXPECT_TRUE(MissionCliClockGet(&shown));
    EXPECT_EQ(shown, 1500u);
    // Message 416 carries the float bits of 0.5 and 0.25, so one tick of 1.0 gives 0.5 + 0.25 *
    // 1.0 = 0.75, exact in binary and fit for EXPECT_EQ.
    MissionCliTick(1.0f);
    MissionCliProgress bar{};
    ASSERT_TRUE(MissionCliProgressGet(2, &bar));
    EXPECT_EQ(bar.fill, 0.75f);
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 40);
    EXPECT_TRUE(MissionCliConfigIsSet("MsgQueueFlushMs", false));

    EXPECT_EQ(MissionCliGetTeamPartyCount(), 0u) << "the team table is read on game maps only";
    // The party arrived before the map was set, so the table fills on any map value and the check
    // sits in the getters.
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    EXPECT_EQ(MissionCliGetTeamPartyCount(), 1u);
    EXPECT_EQ(MissionCliGetTeamPartyId(70, 0), 3u) << "the game state's team seam reads the table";
    EXPECT_EQ(MissionCliGetPartyColor(3), 2u);

    MissionCliInstanceReset(MissionCliGetContext());
    EXPECT_FALSE(MissionCliClockGet(&shown));
    // A failed read still writes its output: shown held 1500 before this call.
    EXPECT_EQ(shown, 0u);
    EXPECT_FALSE(MissionCliProgressGet(2, &bar));
    EXPECT_FALSE(MissionCliValidateTeam(70));
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 40)
        << "settings outlive an instance";
    EXPECT_EQ(MissionCliGetContext()->m_eventValue, 12u);
}

TEST_F(MissionCliState, RequestsToTheServer) {
    MissionCliFeatRequest(700, 2);
    MissionCliObserveRefresh();
    MissionCliObserveGame(55);  // not published: nothing sent
    Recv(413, {55u, 0u, 0u, 0u, 0u, 0u, 0u});
    Recv(414, {});
    MissionCliObserveGame(55);
    // The single 142 comes from the second call, after 413 had listed game 55 and 414 had
    // followed.
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{141, {700u, 2u}}, {143, {}}, {142, {55u}}}));
    EXPECT_EQ(MissionCliObserveGetCount(), 1u);
    EXPECT_TRUE(MissionCliObserveFindGame(55));
}

// A round is asked for again only after 2 s; after a minute its value no
// longer vouches for the entries the client has.
TEST_F(MissionCliState, RoundRequestsByAge) {
    MissionCliTournamentRequestRound(4, 1);
    EXPECT_TRUE(Sent().empty()) << "no such tournament";
    Tournament(4);
    MissionCliTournamentRequestRound(4, 1);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{150, {4u, 1u, 0u}}})) << "a round never fetched";
    Recv(377, {4u, 1u, 9u});
    struct Step {
        uint32_t advanceMs;
        std::vector<NetPeerMsg> sent;
    };
    // Request and reply share one time, so the second step is 2000 ms old and is sent with the
    // stored value 9. That request restarts the wait, so 1999 ms later nothing goes out. The last
    // step is 64001 ms after the reply, past the minute, so the value falls back to 0.
    const Step steps[] = {
        {1999, {}},
        {1, {{150, {4u, 1u, 9u}}}},
        {1999, {}},
        {60002, {{150, {4u, 1u, 0u}}}},
    };
    for (const Step& step : steps) {
        TimeAdvance(step.advanceMs);
        MissionCliTournamentRequestRound(4, 1);
        // Sent hands over what was sent since the last call, so a step sees its own request alone.
        EXPECT_EQ(Sent(), step.sent) << step.advanceMs;
    }
    EXPECT_EQ(MissionCliTournamentCount(), 1u);
}

TEST_F(MissionCliState, ErrorRedirectByGameType) {
    // MISSIONS doubles as the not-found mark, and the search stops at the first mission of game
    // type 6.
    uint32_t mission = MISSIONS;
    for (uint32_t m = 0; m < MISSIONS && mission == MISSIONS; ++m)
        if (MsnGetGameType(m, MISSION_MAPS) == 6)
            mission = m;
    ASSERT_LT(mission, MISSIONS);
    // Drops what the host recorded during setup, so the trace holds the redirect alone.
    m_host.Take();
    Recv(401, {mission});
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_EQ(trace.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the line is left unchecked.
    EXPECT_EQ(trace[0].rfind("mapConnect 6 " + std::to_string(mission) + " 0 -3 ", 0), 0u)
        << trace[0];

    CLogCapture log;
    Recv(401, {uint32_t(MISSIONS)});
    Recv(401, {65535u});
    EXPECT_TRUE(m_host.Take().empty()) << "no mission, no redirect";
    EXPECT_EQ(log.Drain().size(), 2u);
}

}  // namespace
