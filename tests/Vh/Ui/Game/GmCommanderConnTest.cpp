// Commanding heroes and acting on nearby agents end to end, with the
// scripted game peer behind the product's character and party clients:
// - the peer puts a hero of the player in the own party, the hero's
//   commander key opens its agent commander through the game view, and
//   presses on the panel's own buttons and skill bar reach the peer as the
//   hero's requests;
// - with a gamepad, the game view lists the merchants and items near the
//   player and the chosen one is acted on (talk, pick up).
// The agent view is the recording one of the character client's fixture
// (the nearby list reads its places through the list's seam); the clients,
// the game view's handling, the commander slots, the panels and their parts
// are the product's.
#include "tests/TestUtil/Ui/GmCharWorldHarness.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemTimer.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentCommander.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmCoreAction.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmProximity.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kGmCcPlayer = 7;
constexpr uint32_t kGmCcParty = 3;
constexpr uint32_t kGmCcHeroId = 4;
constexpr uint32_t kGmCcHero = 300;  // the hero's agent
constexpr uint32_t kGmCcFoe = 500;

uint32_t GmCcViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    // The nearby list's choice goes where the game view sends it.
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1 &&
        reinterpret_cast<const FrameMsgNotify*>(p1)->childCode == GM_VIEW_CODE_PROXIMITY) {
        GmViewNotify(hdr->frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
        return 0;
    }
    uint32_t result = 0;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

class CGmCcWorld : public CCharCliWorld {
public:
    // Items lie in the world as agents of their own kind.
    void DefineAgents() override {
        CCharCliFixture::DefineAgents();
        ItemCliAgentInit();
    }
    CAvCallLog& Av() {
        return m_av;
    }
};

// The agent controls read the recording agent view's live views too.
CAvCallLog* s_gmCcAv = nullptr;

class CGmCcFixture : public CGmCharWorldHarness<CGmCcWorld> {
protected:
    CGmCcFixture() : CGmCharWorldHarness(u"/nonexistent/vh-gm-commander-conn/Prefs.ini") {}
    void EnterWorld() override {
        m_world->Mission().playerId = kGmCcPlayer;
        m_world->Mission().map = MISSION_MAP_GAME;
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
        PartyCliInstall();
        ItemCliInstall();
        ItemCliReset();
        GmContextCreate();
        s_gmCcAv = &m_world->Av();
        m_info = GmAgentInfo();
        m_info.validate = [](uint32_t agent) { return s_gmCcAv->agents.count(agent) != 0; };
        m_info.type = [](uint32_t agent) {
            const auto it = s_gmCcAv->agents.find(agent);
            return it == s_gmCcAv->agents.end() ? 0u : it->second.type;
        };
        GmAgentInfoSetSources(&m_info);
        GmViewInitState();
        GmViewMsgReset();
        m_flags = GmViewGetFlags();
        GmViewSetFlags(0, GM_VIEW_FLAG_NO_INTERACT);
        m_view = FrameCreate(0, 0, 6, GmCcViewProc, 0, u"View");
        const float at[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(m_view, at, size);
        EXPECT_NE(m_world->CreateControlled(), nullptr);
    }
    void LeaveWorld() override {
        FrameDestroy(m_view);
        GmViewSetFlags(m_flags, ~m_flags);
        GmViewResetShown();
        GmViewInitState();
        GmContextDestroy();
        ItemCliReset();
        ItemCliUninstall();
        GmAgentInfoSetSources(nullptr);
        s_gmCcAv = nullptr;
        PartyCliUninstall();
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
    }
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> out;
        InWorld([&] { out = m_world->Sent(); });
        return out;
    }
    // A press of the first button on a frame (found on the game thread),
    // handled in the clients' property context: the harness's OS input runs
    // in the event context's own, which has no game connection.
    void ClickOn(const std::function<FrameId()>& target) {
        Tick(16);
        InWorld([&] {
            FrameLayoutPass();
            const FrameId frame = target();
            ASSERT_NE(frame, 0u);
            ASSERT_TRUE(FrameIsShown(frame) && FrameIsEnabled(frame));
            FrameMsgMouse mouse{};
            FrameSendTop(FrameGet(frame), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse),
                         0);
            FrameSendTop(FrameGet(frame), FRAME_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&mouse),
                         0);
        });
    }
    FrameId Commander(uint32_t slot) {
        FrameId frame = 0;
        Run([&] { frame = DialogGetFrame(m_view, GM_DLG_AGENT_COMMANDER_0 + slot); });
        return frame;
    }
    // A child of an open commander (on the game thread).
    FrameId CommanderChild(uint32_t slot, uint32_t code) const {
        const FrameId dialog = DialogGetFrame(m_view, GM_DLG_AGENT_COMMANDER_0 + slot);
        return dialog ? FrameGetChild(dialog, code) : 0;
    }

    FrameId m_view = 0;
    uint32_t m_flags = 0;
    GmAgentInfoSources m_info{};
};

class GmCommanderConn : public CGmCcFixture {};

TEST_F(GmCommanderConn, HeroesPanelsOpenFromTheirKeysAndCommandTheHeroesAtThePeer) {
    const uint32_t skill = FindSkill([](const ConstSkill& s) { return s.adrenaline == 0; });
    // The hero: in the pool, active on its agent in mode 1 with the skill in
    // hot key 2, and in the own party; a hostile character nearby.
    InWorld([&] {
        m_world->Send({115, {kGmCcHeroId, 10u, 1u, 2u, 3u, 4u, NetPeerWordArray({}), 5u, 0u}});
        m_world->CreateChar(kGmCcHero, CHAR_CLASS_PLAYER_BASE + 7);
        m_world->Send({114, {kGmCcHeroId, kGmCcHero, 40u, 1u}});
        m_world->Send(
            {218, {kGmCcHero, NetPeerWordArray({0, 0, skill}), NetPeerWordArray({0, 0, 1}), 1u}});
        m_world->CreateChar(kGmCcFoe, CHAR_CLASS_PLAYER_BASE + 5, 0x99);
        m_world->Av().agents[kGmCcFoe] = CAvCallLog::Agent{};
        m_world->Av().characters[kGmCcFoe] = CAvCallLog::Character{0, 0, 3};
        m_world->Send({466, {kGmCcParty}});
        m_world->Send({459, {kGmCcParty, kGmCcPlayer, 0u}});
        m_world->Send({467, {kGmCcParty}});
        m_world->Send({434, {kGmCcParty, 1u}});
        m_world->Send({450, {kGmCcParty, kGmCcPlayer, kGmCcHero, kGmCcHeroId, 0u}});
        m_world->Sent();
        const GmHeroCommander* commander = GmHeroCommanderFind(kGmCcHeroId);
        ASSERT_NE(commander, nullptr) << "the party's hero took a commander slot";
        EXPECT_EQ(commander->slotIndex, 0u);
        EXPECT_EQ(GmHeroCommanderGetAgent(0), kGmCcHero);
        ASSERT_NE(CharCliHeroFindByAgent(kGmCcHero), nullptr);
    });
    // The first commander's key opens its panel on the hero, sized so that
    // its buttons and bar lie inside it.
    InWorld([&] { GmViewKeyDown(m_view, 220, 0); });
    Settle();
    ASSERT_NE(Commander(0), 0u) << "key 220 opens the first hero's commander";
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{});
    Tick(16);
    InWorld([&] {
        FrameLayoutPass();
        float frame[4] = {}, panel[4] = {}, clip[4] = {};
        FrameGetRects(DialogGetFrame(m_view, GM_DLG_AGENT_COMMANDER_0), frame, panel, clip);
        EXPECT_GT(panel[2] - panel[0], 0.0f);
        EXPECT_GT(panel[3] - panel[1], 0.0f);
        for (const uint32_t child :
             {0u, 1u, 2u, GM_AGENT_COMMANDER_CHILD_LOCK, GM_AGENT_COMMANDER_CHILD_SKILLS}) {
            float rect[4] = {}, client[4] = {};
            FrameGetRects(CommanderChild(0, child), rect, client, clip);
            EXPECT_TRUE(client[2] > client[0] && client[3] > client[1] && client[0] >= panel[0] &&
                        client[2] <= panel[2] && client[1] >= panel[1] && client[3] <= panel[3])
                << "child " << child;
        }
    });

    // Behaviour: the third button asks for mode 2, the current one (1) is
    // asked for again.
    ClickOn([&] { return CommanderChild(0, 2); });
    ClickOn([&] { return CommanderChild(0, 1); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{21, {kGmCcHero, 2u}}, {21, {kGmCcHero, 1u}}}));

    // The player targets the foe: the lock button locks the hero on it.
    InWorld([&] {
        m_world->Av().manualTarget = kGmCcFoe;
        FrameBroadcastMsg(FRAME_MSG_GAME + 0x20, 0, 0);
    });
    ClickOn([&] { return CommanderChild(0, GM_AGENT_COMMANDER_CHILD_LOCK); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{22, {kGmCcHero, kGmCcFoe}}}));

    // A click on the skill in the panel's own bar: the hero uses it on the
    // target.
    ClickOn([&] { return FrameGetChild(CommanderChild(0, GM_AGENT_COMMANDER_CHILD_SKILLS), 2); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{28, {kGmCcHero, skill, 1u, kGmCcFoe}}}));

    // The server confirms the lock: the button shows it and releases it.
    const auto lock = [&] {
        std::pair<uint32_t, uint32_t> out;
        InWorld([&] {
            const FrameId button = CommanderChild(0, GM_AGENT_COMMANDER_CHILD_LOCK);
            out = {GmAgentCommanderButtonTip(button), GmAgentCommanderLockImage(button)};
        });
        return out;
    };
    Send({99, {kGmCcHero, kGmCcFoe}});
    EXPECT_EQ(lock(), std::make_pair(GM_AGENT_COMMANDER_TIP_LOCKED, 1u));
    ClickOn([&] { return CommanderChild(0, GM_AGENT_COMMANDER_CHILD_LOCK); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{22, {kGmCcHero, 0u}}}));
    Send({99, {kGmCcHero, 0u}});

    // The hero takes up a bundle: the button puts it down instead.
    constexpr uint32_t kBundle = 43;
    InWorld([&] {
        m_world->Send({350, {kBundle, 7043u, CHAR_ITEM_TYPE_HELD, 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({352, {kBundle, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({111, {kGmCcHero, 0u, kBundle}});
    });
    EXPECT_EQ(lock(), std::make_pair(GM_AGENT_COMMANDER_TIP_BUNDLE, 3u));
    ClickOn([&] { return CommanderChild(0, GM_AGENT_COMMANDER_CHILD_LOCK); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{23, {kGmCcHero}}}));

    // A second hero joins: it takes the second slot, whose key opens its
    // own panel beside the first.
    constexpr uint32_t kSecondId = 5, kSecond = 301;
    InWorld([&] {
        m_world->Send({115, {kSecondId, 10u, 1u, 2u, 3u, 4u, NetPeerWordArray({}), 5u, 0u}});
        m_world->CreateChar(kSecond, CHAR_CLASS_PLAYER_BASE + 7);
        m_world->Send({114, {kSecondId, kSecond, 41u, 0u}});
        m_world->Send({450, {kGmCcParty, kGmCcPlayer, kSecond, kSecondId, 0u}});
        EXPECT_EQ(GmHeroCommanderGetAgent(1), kSecond);
        GmViewKeyDown(m_view, 221, 0);
    });
    Settle();
    ASSERT_NE(Commander(1), 0u) << "key 221 opens the second hero's commander";
    EXPECT_NE(Commander(0), 0u);
    ClickOn([&] { return CommanderChild(1, 0); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{21, {kSecond, 0u}}}));

    // The key again closes a panel.
    InWorld([&] { GmViewKeyDown(m_view, 220, 0); });
    Settle();
    EXPECT_EQ(Commander(0), 0u);
    EXPECT_NE(Commander(1), 0u);
}

// The nearby list reads the places of the recording agent view's agents;
// what each agent offers is the core actions' own answer.
const GmProximityHost kGmCcProximityHost = {
    [] { return s_gmCcAv->agents.count(5) ? 5u : 0u; },
    [] {
        const AvVec3& at = s_gmCcAv->agents.at(5).position;
        return Coord3f{at.x, at.y, at.z};
    },
    [](uint32_t agent) { return s_gmCcAv->agents.count(agent) != 0; },
    [](uint32_t agent) {
        const AvVec3& at = s_gmCcAv->agents.at(agent).position;
        return Coord3f{at.x, at.y, at.z};
    },
    [](float x0, float y0, float x1, float y1, uint32_t, TArray<uint32_t>* out) {
        for (const auto& [id, agent] : s_gmCcAv->agents)
            if (id != 5 && agent.position.x >= x0 && agent.position.x <= x1 &&
                agent.position.y >= y0 && agent.position.y <= y1)
                out->Add(id);
    },
    GmCoreActionGetPrimary,
    MissionCliIsObserver,
};

class GmProximityConn : public CGmCcFixture {
protected:
    void SetUp() override {
        CGmCcFixture::SetUp();
        GmProximitySetHost(&kGmCcProximityHost);
    }
    void TearDown() override {
        InWorld([this] {
            // The view's record of a shown list is process-wide: the pad
            // put away hides the list again.
            FrameEnableGamepad(false);
            GmViewUpdateProximityList(m_view, false);
            EXPECT_FALSE(GmViewProximityListShown());
            GmProximityClear();
        });
        GmProximitySetHost(nullptr);
        CGmCcFixture::TearDown();
    }
    // A command key of the list's, as its key routing hands it over.
    void Command(uint32_t command) {
        InWorld([&] {
            const FrameId list = FrameGetChild(m_view, GM_VIEW_CODE_PROXIMITY);
            ASSERT_NE(list, 0u);
            FrameMsgKey key{};
            key.key = command;
            FrameSendTop(FrameGet(list), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), 0);
        });
    }
    std::vector<uint32_t> Listed() {
        std::vector<uint32_t> out;
        Run([&] {
            for (unsigned i = 0; i < GmProximityTrackerCount(); ++i)
                out.push_back(GmProximityTrackerGet(i)->agent);
        });
        return out;
    }
};

TEST_F(GmProximityConn, WithAGamepadNearbyMerchantsAndItemsAreListedAndTheChosenOneActedOn) {
    constexpr uint32_t kMerchant = 600, kItem = 601, kFarMerchant = 602, kGem = 42;
    InWorld([&] {
        // A gem lies on the ground as an item agent; a merchant stands near
        // and another one further off.
        m_world->Send({350, {kGem, 7042u, 11u, 0u, 0u, 0u, 0u, 0u, 30u}});
        m_world->Send({352, {kGem, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({32, AgentMsgCreate(kItem, -60.0f, 80.0f, VH_AGENTDEF_ITEM, 10.0f, kGem)});
        ASSERT_EQ(ItemCliGetAgentItem(kItem), kGem);
        CAvCallLog& av = m_world->Av();
        av.agents[5] = CAvCallLog::Agent{{0, 0, 0}, 1.0f};
        av.agents[kMerchant] = CAvCallLog::Agent{{100, 0, 0}, 1.0f};
        av.characters[kMerchant] = CAvCallLog::Character{0, 0, 6};
        av.agents[kItem] = CAvCallLog::Agent{{-60, 80, 0}, 1.0f};
        av.agents[kItem].type = GM_AGENT_KIND_ITEM;
        av.agents[kFarMerchant] = CAvCallLog::Agent{{0, 200, 0}, 1.0f};
        av.characters[kFarMerchant] = CAvCallLog::Character{0, 0, 6};
        // The player picks up the pad: the game view shows its nearby list.
        FrameEnableGamepad(true);
        const uint32_t words[2] = {0, FRAME_PAD_A};
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_DOWN, words, sizeof(words));
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_UP, words, sizeof(words));
        ASSERT_TRUE(FrameGamepadIsActive());
        GmViewUpdateProximityList(m_view, false);
        ASSERT_NE(FrameGetChild(m_view, GM_VIEW_CODE_PROXIMITY), 0u);
        GmProximityTick(0.25f);
    });
    Settle();
    std::vector<uint32_t> listed = Listed();
    std::vector<uint32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<uint32_t>{kMerchant, kItem}))
        << "the merchant and the item within reach; the far merchant is not";
    // The first entry is chosen at once, the cycle key moves to the next:
    // the player talks to the merchant (57) and picks the gem up (63).
    const auto act = [&](uint32_t agent) {
        return NetPeerMsg{agent == kMerchant ? 57u : 63u, {agent, 0u}};
    };
    Command(GM_PROXIMITY_KEY_ACTIVATE);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{act(listed[0])});
    Command(GM_PROXIMITY_KEY_CYCLE);
    Command(GM_PROXIMITY_KEY_ACTIVATE);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{act(listed[1])});
}

}  // namespace
