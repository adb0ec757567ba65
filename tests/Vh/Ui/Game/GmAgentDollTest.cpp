// The agent doll and the posse roster on writer-made composite data and the
// model fake, in the frame harness: the display bits of the player's
// equipment choices by map kind, which dragged items a doll takes, the doll
// of one agent set twice or cleared, the figure a doll copies of the agent
// view's, the equipment and storage gold of live item client inventories,
// and the roster of the player and the
// player's own heroes with placeholders, its shared selection across two
// rosters, the selected hero's removal and its desktop and mobile measure.
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmPosseRoster.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Item/ItemCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Ui/GmAgentInfoFake.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kAdPlayer = 3;
constexpr uint32_t kAdAgent = 20;

TEST(GmAgentDollRules, DisplayFlagsByMapKind) {
    struct Case {
        const char* name;
        uint32_t map, d, missionFlags, want;
    };
    const Case cases[] = {
        {"outpost, head hidden there", 0, 0x2, 0, 0xe},
        {"game map, the outpost's choice does not count", 1, 0x2, 0, 0xf},
        {"game map, head hidden there", 1, 0x1, 0, 0xe},
        {"outpost, everything hidden", 0, 0xaa, 0, 0x0},
        {"game map with the forced costume flag", 1, 0x50, 0x40000, 0xf},
        {"game map with the flag cancelled", 1, 0x50, 0x40040000, 0x3},
        {"another map kind", 2, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentDollDisplayFlags(c.map, c.d, c.missionFlags), c.want) << c.name;
}

TEST(GmAgentDollRules, HeroesRefuseArmourButTakeWeapons) {
    struct Case {
        const char* name;
        bool inventory, canEquip, hero;
        uint32_t mask;
        bool want;
    };
    const Case cases[] = {
        {"player, armour", true, true, false, 0x10, true},
        {"hero, armour", true, true, true, 0x10, false},
        {"hero, weapon", true, true, true, 0x1, true},
        {"hero, off hand", true, true, true, 0x2, true},
        {"no inventory", false, true, false, 0x1, false},
        {"not equippable", true, false, false, 0x1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentDollAcceptsItem(c.inventory, c.canEquip, c.hero, c.mask), c.want)
            << c.name;
}

// Notifications the rosters' parent got: {notify id, p1}; the equip
// requests the dolls broadcast: {item, agent}.
std::vector<std::pair<uint32_t, uintptr_t>> s_adNotes;
std::vector<std::pair<uint32_t, uint32_t>> s_adEquips;
uint32_t AdTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GAME + AGENT_DOLL_UI_EQUIP_ITEM) {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        s_adEquips.emplace_back(words[0], words[1]);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        s_adNotes.emplace_back(notify->notifyId, notify->notifyData);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmAgentDollTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        const float quad[4] = {-10, -10, 10, 10};
        Run([&] { m_graphics = FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff); });
        CModelFake::File body;
        body.graphics = {m_graphics};
        body.upper = -70.0f;
        body.lower = 0.0f;
        Run([&] {
            CpsTestDataLoad(m_models);
            for (uint32_t file : {CPS_SKELETON_2_FILE, CPS_FEMALE_SKELETON_2_FILE})
                m_models.AddFile(CpsPath(file), body);
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kAdPlayer, kAdAgent);
            m_parent = FrameCreate(FrameRootId(), 0, 77, AdTestParentProc, 0, u"Parent");
            FrameRegisterMsg(m_parent, FRAME_MSG_GAME + AGENT_DOLL_UI_EQUIP_ITEM);
            const float offset[2] = {0, 0}, size[2] = {800, 600};
            FrameSetRect(m_parent, offset, size);
        });
        s_adNotes.clear();
        s_adEquips.clear();
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            ItemCliReset();
            CharClient::CharCliGetContext()->heroes.Clear();
            m_player.reset();
            CompositeShutdown();
            CompositeDataFree();
        });
        Run([&] { HandleClose(HandleFrom(m_graphics)); });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Create(FrameProcFn proc, uint32_t styles, uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(m_parent, styles, code, proc, 0, nullptr); });
        return id;
    }
    // The agents of a roster's entries in child order (0: a placeholder).
    std::vector<uint32_t> Entries(FrameId roster) {
        std::vector<uint32_t> agents;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(roster); child;
                 child = FrameGetNextSibling(child)) {
                GmAgentDollState state{};
                EXPECT_TRUE(GmAgentDollGetState(child, &state));
                const uint32_t code = FrameGetChildCode(child);
                EXPECT_EQ(code >= POSSE_CHILD_DOLL_FIRST ? code - POSSE_CHILD_DOLL_FIRST : 0,
                          state.agent);
                agents.push_back(state.agent);
            }
        });
        return agents;
    }
    uint32_t Selected(FrameId roster) {
        uint32_t agent = 0;
        Run([&] {
            FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&agent));
        });
        return agent;
    }
    // The character doll below an agent doll.
    GmDollState Doll(FrameId agentDoll) {
        GmDollState state{};
        Run([&] { GmDollGetState(FrameGetChild(agentDoll, AGENT_DOLL_CHILD_DOLL), &state); });
        return state;
    }
    // A hero of the pool active on an agent with an inventory id.
    static void ActivateHero(uint32_t hero, uint32_t agent, uint32_t inventory) {
        CharMsgArg args[14] = {};
        args[0] = CharMsgArg::Value(hero);
        args[1] = CharMsgArg::Value(20);
        CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
        CharClient::CharCliGetContext()->heroes.Activate(hero, agent, inventory, 0);
    }
    // A drag over a doll: the drop result it gives (the frame framework's
    // drop result is 32 bits wide; the guard word behind it stays intact).
    uint32_t DragOver(FrameId doll, uint32_t code, const uint32_t* item) {
        uint32_t result[2] = {99, 0xa5a5a5a5};
        Run([&] {
            const FrameMsgDrag drag{0, 0, code, item, reinterpret_cast<uintptr_t>(result), 0, 0};
            FrameSendTop(FrameGet(doll), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag),
                         0);
        });
        EXPECT_EQ(result[1], 0xa5a5a5a5u);
        return result[0];
    }
    uint32_t Highlight(FrameId roster, uint32_t agent) {
        GmAgentDollState state{};
        Run([&] {
            GmAgentDollGetState(FrameGetChild(roster, agent + POSSE_CHILD_DOLL_FIRST), &state);
        });
        return state.highlight;
    }

    CModelFake m_models;
    CCpsTextureFake m_textures;
    CCpsGameFake m_game;
    HGrModel m_graphics = nullptr;
    std::unique_ptr<CGmPlayerFake> m_player;
    FrameId m_parent = 0;
};

// Agent 0 hides the doll and takes its tooltip away; setting the agent it
// shows already does nothing (the tooltip taken away by hand stays away).
TEST_F(GmAgentDollTest, SameAgentTwiceDoesNothingAndZeroHides) {
    const FrameId doll = Create(GmAgentDollProc, AGENT_DOLL_STYLE_TOOLTIP, 1);
    Run([&] {
        const FrameId figure = FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL);
        ASSERT_NE(figure, 0u);
        EXPECT_FALSE(FrameIsShown(figure)) << "no agent yet";
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
        EXPECT_TRUE(FrameIsShown(figure));
        EXPECT_TRUE(FrameHasTip(figure));
        FrameClearTip(figure);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
        EXPECT_FALSE(FrameHasTip(figure)) << "the same agent again changes nothing";
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, 0, 0);
        EXPECT_FALSE(FrameIsShown(figure));
        EXPECT_FALSE(FrameHasTip(figure));
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
        EXPECT_TRUE(FrameHasTip(figure));
    });
}

// The controlled character's doll shows the player's choices for the map;
// an emblem override clears bit 0 and shows bits 2 and 3.
TEST_F(GmAgentDollTest, ControlledCharacterGetsTheDisplayChoicesOfTheMap) {
    Run([&] { CharClient::CharCliGetContext()->statVisFlags = 0xa2; });
    const FrameId doll = Create(GmAgentDollProc, 0, 1);
    GmAgentDollState state{};
    Run([&] {
        m_player->mission.map = MISSION_MAP_OUTPOST;
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
        GmAgentDollGetState(doll, &state);
    });
    EXPECT_EQ(state.displayFlags, 0x2u);
    EXPECT_FALSE(state.hasEmblem);
    const uint32_t emblem[7] = {1, 2, 3, 4, 5, 6, 7};
    Run([&] {
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_EMBLEM, reinterpret_cast<uintptr_t>(emblem), 0);
        GmAgentDollGetState(doll, &state);
    });
    EXPECT_EQ(state.displayFlags, 0xeu);
    EXPECT_TRUE(state.hasEmblem);
    Run([&] { CharClient::CharCliGetContext()->statVisFlags = 0; });
}

// A hero, a pet or any other character gets a figure of its own, built as
// the agent view builds the one it shows (a transformed character's shape);
// hero 16 wears another's figure and takes only weapons. An agent whose
// view shows no figure gets none, and a hero whose inventory has not
// arrived shows no items (the item client asserts unknown inventories).
TEST_F(GmAgentDollTest, OtherAgentsGetACopyOfTheirViewsFigure) {
    CGmAgentInfoFake info;
    constexpr uint32_t kShape = 0x2003, kOwn = 0x2001;
    info.agents[40].model = kShape;
    info.agents[40].second = kOwn;
    info.agents[41] = {};
    info.agents[42].model = kOwn;
    info.agents[43].model = kOwn;
    m_game.modelFile = CPS_SKELETON_2_FILE;
    Run([&] {
        ActivateHero(16, 42, 501);
        ActivateHero(5, 43, 502);
    });
    struct Case {
        const char* name;
        uint32_t agent;
        bool figure, foreign;
    };
    const Case cases[] = {
        {"transformed character", 40, true, false},
        {"no figure in the view", 41, false, false},
        {"hero 16", 42, true, true},
        {"another hero", 43, true, false},
    };
    for (const Case& c : cases) {
        const FrameId doll = Create(GmAgentDollProc, 0, 10 + c.agent);
        Run([&] { FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, c.agent, 0); });
        const GmDollState state = Doll(doll);
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL)); });
        EXPECT_EQ(shown, c.figure) << c.name;
        if (!c.figure)
            continue;  // the hidden character doll's own default figure shows nowhere
        EXPECT_NE(state.basic, nullptr) << c.name;
        EXPECT_EQ(state.player, nullptr) << c.name << ": not a player composite";
        EXPECT_EQ(state.foreign, c.foreign) << c.name;
    }
}

// A hero's doll follows its inventory's equip and unequip messages (an
// item that is not shown goes as none), not another inventory's.
TEST_F(GmAgentDollTest, EquipMessagesOfTheAgentsInventoryReachTheDoll) {
    constexpr uint32_t kHeroAgent = 43, kInv = 502;
    Run([&] {
        ActivateHero(5, kHeroAgent, kInv);
        ItemClient::InventoryCreate(kInv, 1);
        ItemClient::InventoryCreate(kInv + 1, 1);
    });
    const FrameId doll = Create(GmAgentDollProc, 0, 1);
    auto broadcast = [&](uint32_t msg, std::vector<uint32_t> words) {
        Run([&] { FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words.data()), 0); });
    };
    constexpr uint32_t kEquipped = FRAME_MSG_GAME + 0xef, kUnequipped = FRAME_MSG_GAME + 0xf2;
    Run([&] { FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kHeroAgent, 0); });
    broadcast(kEquipped, {kInv, 555, 0, 1});
    broadcast(kEquipped, {kInv + 1, 556, 1, 1});
    broadcast(kEquipped, {kInv, 557, 2, 1});
    EXPECT_EQ(Doll(doll).items[0], 555u);
    EXPECT_EQ(Doll(doll).items[1], 0u) << "another inventory";
    EXPECT_EQ(Doll(doll).items[2], 557u);
    broadcast(kEquipped, {kInv, 558, 2, 0});
    broadcast(kUnequipped, {kInv, 0, 0});
    broadcast(kUnequipped, {kInv + 1, 0, 2});
    EXPECT_EQ(Doll(doll).items[0], 0u);
    EXPECT_EQ(Doll(doll).items[2], 0u) << "an item not shown";
    Run([&] {
        ItemCliReset();
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, 0, 0);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, kHeroAgent, 0);
    });
    EXPECT_EQ(Doll(doll).items[0], 0u) << "the inventory went away";
}

// Storage gold dropped on the controlled character's doll while there is
// gold in storage and room for it (100,000 carried at most); never on
// another agent's doll. An equippable item dropped asks for the equip.
TEST_F(GmAgentDollTest, StorageGoldAndItemsDroppedOnADoll) {
    constexpr uint32_t kInv = 600;
    ItemClient::CInventory* inventory = nullptr;
    Run([&] { inventory = ItemClient::InventoryCreate(kInv, 0); });
    const FrameId own = Create(GmAgentDollProc, 0, 1);
    const FrameId other = Create(GmAgentDollProc, 0, 2);
    Run([&] {
        FrameSendMsg(own, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
        FrameSendMsg(other, AGENT_DOLL_MSG_SET_AGENT, 44, 0);
    });
    struct Case {
        uint32_t carried, storage;
        uint32_t want;
    };
    const Case cases[] = {
        {0, 500, AGENT_DOLL_DROP_GOLD},
        {0, 0, 0},
        {99999, 1, AGENT_DOLL_DROP_GOLD},
        {100000, 500, 0},
        {150000, 500, 0},
    };
    for (const Case& c : cases) {
        Run([&] {
            inventory->gold = c.carried;
            inventory->storageGold = c.storage;
        });
        EXPECT_EQ(DragOver(own, AGENT_DOLL_DRAG_STORAGE_GOLD, nullptr), c.want)
            << c.carried << " carried, " << c.storage << " stored";
        EXPECT_EQ(DragOver(other, AGENT_DOLL_DRAG_STORAGE_GOLD, nullptr), 0u);
    }
    const uint32_t item = 321;
    Run([&] {
        uint32_t result = AGENT_DOLL_DROP_EQUIP;
        const FrameMsgDrag drag{
            0, 0, AGENT_DOLL_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&result), 0, 0};
        FrameSendTop(FrameGet(own), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        result = 0;
        FrameSendTop(FrameGet(other), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
    });
    EXPECT_EQ(s_adEquips, (std::vector<std::pair<uint32_t, uint32_t>>{{item, kAdAgent}}));
}

// The item client fed by the server's messages: a hero's inventory with a
// weapon in its hand and an armour piece in a bag. The hero's doll wears the
// weapon from the start, takes another weapon dropped on it and refuses the
// armour; the player's doll takes the armour.
TEST_F(GmAgentDollTest, AHerosDollWearsItsInventoryAndTakesOnlyWeapons) {
    constexpr uint32_t kHeroAgent = 43, kHeroInv = 502, kOwnInv = 600;
    constexpr uint32_t kEquipBag = 20, kOwnBag = 21, kWeapon = 5, kSpare = 6, kArmour = 7;
    CGameConn conn;
    Run([&] {
        GameMsgRegisterOnce();
        conn.Open(GameMsgPeerTables());
        ItemCliInstall();
        auto send = [&](uint32_t id, const NetPeerValues& values) {
            EXPECT_EQ(conn.Deliver(id, values), 1u) << "message " << id;
        };
        send(324, {kHeroInv, 1});
        send(324, {kOwnInv, 0});
        send(319, {kHeroInv, ITEM_BAG_TYPE_EQUIPPED, 0, kEquipBag, ITEM_EQUIP_SLOTS, 0});
        send(319, {kOwnInv, ITEM_BAG_TYPE_EQUIPPED, 0, kOwnBag, ITEM_EQUIP_SLOTS, 0});
        // Item types 2 (a one-hand weapon) and 4 (chest armour).
        const uint32_t items[3][2] = {{kWeapon, 2}, {kSpare, 2}, {kArmour, 4}};
        for (const auto& item : items) {
            send(350, {item[0], 100, item[1], 1, 0, 0, 0, 0, 7});
            send(352, {item[0], 0, 1, std::u16string(u"x"), 0});
        }
        send(318, {kHeroInv, kWeapon, kEquipBag, 0});
        ActivateHero(5, kHeroAgent, kHeroInv);
    });
    const FrameId hero = Create(GmAgentDollProc, 0, 1);
    const FrameId own = Create(GmAgentDollProc, 0, 2);
    Run([&] {
        FrameSendMsg(hero, AGENT_DOLL_MSG_SET_AGENT, kHeroAgent, 0);
        FrameSendMsg(own, AGENT_DOLL_MSG_SET_AGENT, kAdAgent, 0);
    });
    EXPECT_EQ(Doll(hero).items[0], kWeapon) << "worn from the start";
    EXPECT_EQ(DragOver(hero, AGENT_DOLL_DRAG_ITEM, &kSpare), AGENT_DOLL_DROP_EQUIP);
    EXPECT_EQ(DragOver(hero, AGENT_DOLL_DRAG_ITEM, &kArmour), 0u) << "heroes take no armour";
    EXPECT_EQ(DragOver(own, AGENT_DOLL_DRAG_ITEM, &kArmour), AGENT_DOLL_DROP_EQUIP);
    // The server moves the weapon to the other hand: the doll follows.
    Run([&] { EXPECT_EQ(conn.Deliver(318, {kHeroInv, kWeapon, kEquipBag, 1}), 1u); });
    EXPECT_EQ(Doll(hero).items[0], 0u);
    EXPECT_EQ(Doll(hero).items[1], kWeapon);
    Run([&] {
        ItemCliReset();
        ItemCliUninstall();
        conn.Close();
    });
}

// The player with three heroes of its own and a fourth of another player:
// four dolls (player first, heroes in party order) then four placeholders;
// the player is selected.
TEST_F(GmAgentDollTest, RosterShowsThePlayerAndOwnHeroesThenPlaceholders) {
    Run([&] {
        m_player->AddPartyHero(31, kAdPlayer);
        m_player->AddPartyHero(32, kAdPlayer + 1);
        m_player->AddPartyHero(33, kAdPlayer);
        m_player->AddPartyHero(34, kAdPlayer);
    });
    const FrameId roster = Create(GmPosseRosterProc, 0, 2);
    EXPECT_EQ(Entries(roster), (std::vector<uint32_t>{kAdAgent, 31, 33, 34, 0, 0, 0, 0}));
    EXPECT_EQ(Selected(roster), kAdAgent);
    EXPECT_EQ(Highlight(roster, kAdAgent), 0x2u);
    EXPECT_EQ(Highlight(roster, 31), 0u);
    // A hero added later goes before the placeholders, one of which goes.
    Run([&] {
        PartyHero hero{};
        hero.agentId = 35;
        hero.ownerPlayerId = kAdPlayer;
        PartyUiHero msg{0, &hero};
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_HERO_ADDED, reinterpret_cast<uintptr_t>(&msg),
                          0);
        PartyHero other{};
        other.agentId = 36;
        other.ownerPlayerId = kAdPlayer + 1;
        msg.hero = &other;
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_HERO_ADDED, reinterpret_cast<uintptr_t>(&msg),
                          0);
    });
    EXPECT_EQ(Entries(roster), (std::vector<uint32_t>{kAdAgent, 31, 33, 34, 35, 0, 0, 0}));
    Run([&] { FrameDestroy(roster); });
    EXPECT_EQ(GmPosseRosterGetSelection(), 0u) << "the last roster clears the selection";
}

// Two rosters follow one selection; removing the selected hero selects the
// player's character again and tells the parent each time.
TEST_F(GmAgentDollTest, RostersShareTheSelectionAndLoseTheRemovedHero) {
    Run([&] {
        m_player->AddPartyHero(31, kAdPlayer);
        m_player->AddPartyHero(33, kAdPlayer);
    });
    const FrameId first = Create(GmPosseRosterProc, 0, 2);
    const FrameId second = Create(GmPosseRosterProc, 0, 3);
    s_adNotes.clear();
    // A press of the first button on a doll selects its agent; another
    // button's does not.
    Run([&] {
        const FrameId doll = FrameGetChild(first, 33 + POSSE_CHILD_DOLL_FIRST);
        FrameNotifyParent(doll, AGENT_DOLL_NOTIFY_MOUSE_DOWN, 1, 0);
        EXPECT_EQ(GmPosseRosterGetSelection(), kAdAgent);
        FrameNotifyParent(doll, AGENT_DOLL_NOTIFY_MOUSE_DOWN, 0, 0);
    });
    EXPECT_EQ(Selected(first), 33u);
    EXPECT_EQ(Selected(second), 33u) << "the other roster follows";
    EXPECT_EQ(Highlight(second, 33), 0x2u);
    EXPECT_EQ(Highlight(second, kAdAgent), 0u);
    EXPECT_EQ(s_adNotes.size(), 2u) << "each roster tells its parent";

    s_adNotes.clear();
    Run([&] {
        const uint32_t removed[4] = {0, 33, kAdPlayer, 7};
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_HERO_REMOVED,
                          reinterpret_cast<uintptr_t>(removed), 0);
    });
    EXPECT_EQ(Selected(first), kAdAgent);
    EXPECT_EQ(Selected(second), kAdAgent);
    EXPECT_EQ(Entries(first), (std::vector<uint32_t>{kAdAgent, 31, 0, 0, 0, 0, 0, 0}));
    ASSERT_FALSE(s_adNotes.empty());
    EXPECT_EQ(s_adNotes[0], std::make_pair(uint32_t(POSSE_NOTIFY_SELECTED), uintptr_t(kAdAgent)));
    // A hero of another player's removal, or one without a doll, changes nothing.
    Run([&] {
        const uint32_t removed[4] = {0, 31, kAdPlayer + 1, 7};
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_HERO_REMOVED,
                          reinterpret_cast<uintptr_t>(removed), 0);
        const uint32_t unknown[4] = {0, 99, kAdPlayer, 7};
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_HERO_REMOVED,
                          reinterpret_cast<uintptr_t>(unknown), 0);
    });
    EXPECT_EQ(Entries(first), (std::vector<uint32_t>{kAdAgent, 31, 0, 0, 0, 0, 0, 0}));
}

// Desktop: entries at most 45 wide in a row; mobile: a column whose
// entries fit the available height, as wide as one entry.
TEST_F(GmAgentDollTest, RosterMeasuresARowOrAColumn) {
    const FrameId roster = Create(GmPosseRosterProc, 0, 2);
    float size[2] = {};
    Run([&] {
        const float wide[2] = {800, 600};
        FrameCalcSize(roster, wide, size);
    });
    EXPECT_FLOAT_EQ(size[0], 8 * 45.0f);
    EXPECT_FLOAT_EQ(size[1], 67.5f);
    Run([&] {
        const float narrow[2] = {160, 600};
        FrameCalcSize(roster, narrow, size);
    });
    EXPECT_FLOAT_EQ(size[0], 160.0f);
    EXPECT_FLOAT_EQ(size[1], 30.0f);
    Run([&] {
        GmViewSetMobileLayout(true);
        const float tall[2] = {800, 480};
        FrameCalcSize(roster, tall, size);
        GmViewSetMobileLayout(false);
    });
    EXPECT_FLOAT_EQ(size[0], 40.0f);
    EXPECT_FLOAT_EQ(size[1], 480.0f);
}

}  // namespace
