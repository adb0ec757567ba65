// The game view input's default calls into the character and party clients,
// through to the game connection: the hero skill keys (switch a slot, use a
// skill on the target, repeat the skill in use), cancelling an action with
// the position report, and the party member keys reading the own party's
// member view. Only the hero commander lookup and the walk controller's and
// compass's calls are scripted; the clients and the connection are the
// product's. The fixture runs on a property context of its own, so the
// binary's game thread stops first and its exit is cleared afterwards.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "tests/TestUtil/Event/GameThread.h"

namespace {

constexpr uint32_t GM_VI_CONN_AGENT = 5;  // the controlled character, player 7

class GmViewInputConn : public CCharCliFixture {
protected:
    void SetUp() override {
        CGameThread::Stop();
        CCharCliFixture::SetUp();
        m_mission.playerId = 7;
        m_mission.map = MISSION_MAP_GAME;
        MapSetCurrent(&m_map);
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
        PartyCliInstall();
        m_host = GmViewInputGetDefaultHost();
        m_host.heroCommanderAgent = [](uint32_t commander) {
            return commander == 0 ? GM_VI_CONN_AGENT : 0u;
        };
        m_host.walkCancel = [] {};
        m_host.sendChild = [](FrameId, uint32_t, uint32_t, uintptr_t, uintptr_t) { return 0u; };
        GmViewInputSetHost(&m_host);
        m_flags = GmViewGetFlags();
        GmViewSetFlags(0, GM_VIEW_FLAG_NO_INTERACT);
        ASSERT_NE(CreateControlled(), nullptr);
        Sent();
    }
    void TearDown() override {
        GmViewSetFlags(m_flags, ~m_flags);
        GmViewInputSetHost(nullptr);
        PartyCliUninstall();
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
        MapSetCurrent(nullptr);
        CCharCliFixture::TearDown();
        CGameThread::EndAfterOwnContext();
    }
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : Sent())
            ids.push_back(msg.id);
        return ids;
    }

    GmViewInputHost m_host{};
    uint32_t m_flags = 0;
    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}};
};

TEST_F(GmViewInputConn, HeroSkillKeysSwitchUseAndRepeatTheSlotsSkill) {
    const uint32_t skill = FindSkill([](const ConstSkill& s) { return s.adrenaline == 0; });
    ASSERT_NE(skill, 0u);
    // The hero's bar: the skill in slot 2 (copy 1); slot 0 is empty.
    Send({218,
          {GM_VI_CONN_AGENT, NetPeerWordArray({0, 0, skill}), NetPeerWordArray({0, 0, 1}), 1u}});
    Sent();
    const uint32_t target = IAgentView::AvSelectGetTarget();
    using Msgs = std::vector<NetPeerMsg>;

    GmViewHeroSkillKey(0, 0);
    EXPECT_TRUE(SentText().empty()) << "an empty slot sends nothing";

    GmViewHeroSkillKey(0, 2);
    EXPECT_EQ(Sent(), (Msgs{{28, {GM_VI_CONN_AGENT, skill, 1u, target}}}))
        << "a skill not in use is used on the current target";

    Send({104, {GM_VI_CONN_AGENT, skill, 1u}});  // the server: the skill is in use
    Sent();
    GmViewHeroSkillKey(0, 2);
    EXPECT_EQ(Sent(), (Msgs{{29, {GM_VI_CONN_AGENT, skill, 1u}}}))
        << "the skill in use is repeated, which ends it";

    GmViewSetFlags(GM_VIEW_FLAG_NO_INTERACT, 0);
    GmViewHeroSkillKey(0, 2);
    EXPECT_EQ(Sent(), (Msgs{{25, {GM_VI_CONN_AGENT, 2u}}}))
        << "without interaction the slot is switched on or off";

    m_mission.map = MISSION_MAP_OUTPOST;
    GmViewSetFlags(0, GM_VIEW_FLAG_NO_INTERACT);
    GmViewHeroSkillKey(0, 2);
    EXPECT_TRUE(SentText().empty()) << "in an outpost a skill is neither used nor repeated";
}

TEST_F(GmViewInputConn, CancelActionSendsTheCancelThenThePositionWhenItMoved) {
    GmViewCancelAction(0);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{40, 71})) << "the first report follows the cancel";
    GmViewCancelAction(0);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{40}) << "unmoved: no second report";
}

TEST_F(GmViewInputConn, PartyMemberKeysSelectTheOwnPartysMembers) {
    Send({466, {3u}});
    for (uint32_t player : {7u, 8u})
        Send({459, {3u, player, 0u}});
    Send({467, {3u}});
    Send({434, {3u, 1u}});
    CBroadcastRecorder ui(2);
    GmViewSelectPartyMember(1);
    GmViewSelectPartyMember(2);  // none
    const std::vector<RecordedUiMsg> want{{GM_MSG_SELECT_PLAYER, {4, 8}}};
    EXPECT_EQ(ui.TakeLike(want), want);
}

}  // namespace
