// The automated tournament window's records as the mission client fills
// them from scripted tournament messages on the game connection: the
// tournament's fields, the joined instance from the team entry, an
// instance's parties from its bracket round and the party request.
#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

class AtnMissionSource : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([this] {
            GameMsgRegisterOnce();
            MissionCliInstall();
            m_conn.Open(GameMsgPeerTables());
        });
        AtnContextCreate();
    }
    void TearDown() override {
        AtnContextDestroy();
        Run([this] {
            MsnTournClear(MissionCliGetContext()->tournaments);
            m_conn.Close();
            MissionCliUninstall();
        });
        Tick(0);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Recv(uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id; });
    }
    // A party of the bracket round: its opponent's index (0xffff = none),
    // its status and whether it is still in.
    void Party(const std::u16string& name, uint32_t opponent, uint32_t status, uint32_t active) {
        Recv(376, {1u,       name,  std::u16string(u"TG"),
                   opponent, 1u,    2u,
                   3u,       4u,    50u,
                   51u,      5u,    6u,
                   7u,       8u,    52u,
                   53u,      60u,   active,
                   62u,      status});
    }

    CMissionHostFake m_host;
    CGameConn m_conn;
};

TEST_F(AtnMissionSource, ReadsTournamentsTeamsAndBracketRounds) {
    uint32_t now = 0;
    Run([&] { now = TimeGetSeconds(); });
    // index 7, type 1, name 500, description 600, start 1000, end 2000,
    // period time 3000, rounds 4 of format 2 at round 1, 3 instances,
    // type numbers 8 and 9, extra 11, ticket type 5 with count 2, period 3.
    Recv(369, {7u, 1u, 500u, 600u, now, 1000u, 2000u, 3000u, 0u, 0u, 4u, 2u,
               1u, 3u, 8u,   9u,   0u,  0u,    11u,   5u,    2u, 0u, 3u});
    Run([] {
        const AtnTournament* tourn = AtnTournamentGet(7);
        ASSERT_TRUE(tourn);
        const uint32_t fields[] = {tourn->tournamentId, tourn->type,          tourn->nameTextId,
                                   tourn->descTextId,   tourn->startTime,     tourn->endTime,
                                   tourn->periodTime,   tourn->roundCount,    tourn->roundFormat,
                                   tourn->currentRound, tourn->instanceCount, tourn->typeParam1,
                                   tourn->typeParam2,   tourn->extraNumber,   tourn->ticketType,
                                   tourn->ticketCount,  tourn->period};
        EXPECT_EQ(std::vector<uint32_t>(std::begin(fields), std::end(fields)),
                  (std::vector<uint32_t>{7, 1, 500, 600, 1000, 2000, 3000, 4, 2, 1, 3, 8, 9, 11, 5,
                                         2, 3}));
        CAtnTournamentOrder order;
        EXPECT_TRUE(order.Rebuild());
        EXPECT_EQ(order.Ids().Count(), 1u);
        EXPECT_EQ(AtnJoinedInstance(7), 0u);
    });

    // The local side's team entry names the instance it joined.
    Recv(373, {7u, 2u, 4u, std::u16string(u"Us")});
    Run([] { EXPECT_EQ(AtnJoinedInstance(7), 2u); });

    // Instance 2's parties arrive as bracket round 2.
    Party(u"Alpha", 1, 1, 1);
    Party(u"Beta", 0, 1, 1);
    Party(u"Gamma", 0xffff, 5, 0);
    Recv(377, {7u, 2u, 33u});
    Run([] {
        EXPECT_EQ(AtnPartyCount(7, 2), 3u);
        const AtnParty* beta = AtnPartyGet(7, 2, 1);
        ASSERT_TRUE(beta);
        EXPECT_EQ(std::u16string(beta->name), u"Beta");
        EXPECT_EQ(std::u16string(beta->tag), u"TG");
        EXPECT_EQ(beta->opponentIndex, 0);
        EXPECT_EQ(beta->statsA[3], 4u);
        EXPECT_EQ(beta->scoreA[0], 51u);
        EXPECT_EQ(beta->statsB[0], 5u);
        EXPECT_EQ(beta->scoreB[1], 52u);
        EXPECT_EQ(beta->nameNumber, 60u);
        EXPECT_EQ(beta->columnNumber, 2u);  // its place in the round
        EXPECT_EQ(beta->status, 1u);
        const AtnParty* gamma = AtnPartyGet(7, 2, 2);
        ASSERT_TRUE(gamma);
        EXPECT_EQ(gamma->opponentIndex, -1);
        EXPECT_EQ(gamma->active, 0u);
        EXPECT_EQ(AtnPartyGet(7, 2, 3), nullptr);
        TArray<AtnRow> rows;
        AtnFillRows(7, 2, 2, 0, &rows);
        ASSERT_EQ(rows.Count(), 5u);  // Alpha and Beta paired, then everyone in category 2
        EXPECT_EQ(rows[0].shade, 0u);
        EXPECT_EQ(rows[1].party, 1u);
    });

    // The window's party request is the round request, once the round is
    // old enough to be asked for again.
    Run([this] {
        m_conn.Sent();
        TimeAdvance(MSN_ROUND_MIN_AGE_MS);
    });
    Run([this] {
        CAtnWindow window;
        window.View(7, 0);
        EXPECT_EQ(window.InstanceId(), 2u);
        EXPECT_EQ(m_conn.Sent(), (std::vector<NetPeerMsg>{{150, {7u, 2u, 33u}}}));
    });

    Recv(370, {7u});
    Run([] { EXPECT_EQ(AtnTournamentGet(7), nullptr); });
}

}  // namespace
