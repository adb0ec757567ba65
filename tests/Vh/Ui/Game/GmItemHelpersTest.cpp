// The item action helpers against the item client fed through its message
// handlers by the scripted peer's session: what each action sends and
// plays, the drop, destroy and bag rules, the tool answers by type and flag
// row, the mask tests, and a move of an item that left meanwhile.
#include "Vh/Ui/Game/GmItemHelpers.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kIhInv = 1;
constexpr uint32_t kIhHeroInv = 2;
constexpr uint32_t kIhPlayer = 4;
constexpr uint32_t kIhAgent = 100;
constexpr uint32_t kIhHeroAgent = 300;
constexpr uint32_t kIhBackpack = 10;   // bag id at bag slot 0, provided by item 50
constexpr uint32_t kIhPouch = 11;      // bag id at bag slot 1, provided by item 51
constexpr uint32_t kIhEquipBag = 20;   // the player's worn pieces
constexpr uint32_t kIhHeroEquip = 21;  // the hero's
constexpr uint32_t kIhStack = 5;       // 10 of them, backpack slot 0
constexpr uint32_t kIhSword = 6;       // worn in hand slot 0
constexpr uint32_t kIhLooseBag = 7;    // a bag item lying in the backpack, slot 1
constexpr uint32_t kIhHeroSword = 8;   // worn by the hero
constexpr uint32_t kIhNoDrop = 9;      // flag 0x100, backpack slot 2
constexpr uint32_t kIhBackpackItem = 50;
constexpr uint32_t kIhPouchItem = 51;

class GmItemHelpers : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        ItemCliInstall();
        ItemCliReset();
        CharClient::CharCliGetContext()->heroes.Clear();
        m_player = std::make_unique<CGmPlayerFake>();
        m_player->SetLocal(kIhPlayer, kIhAgent);
        m_sounds = std::make_unique<CSndCallLog>();
        Inventory(kIhInv, 0);
        Item(kIhBackpackItem, ITEM_TYPE_BAG);
        Item(kIhPouchItem, ITEM_TYPE_BAG);
        Bag(kIhInv, ITEM_BAG_TYPE_BASIC, 0, kIhBackpack, 5, kIhBackpackItem);
        Bag(kIhInv, ITEM_BAG_TYPE_BASIC, 1, kIhPouch, 5, kIhPouchItem);
        Bag(kIhInv, ITEM_BAG_TYPE_EQUIPPED, 0, kIhEquipBag, ITEM_EQUIP_SLOTS);
        Item(kIhStack, 0, 0, 10);
        Item(kIhSword, 2);
        Item(kIhLooseBag, ITEM_TYPE_BAG);
        Item(kIhNoDrop, 0, 0x100);
        Place(kIhInv, kIhStack, kIhBackpack, 0);
        Place(kIhInv, kIhLooseBag, kIhBackpack, 1);
        Place(kIhInv, kIhNoDrop, kIhBackpack, 2);
        Place(kIhInv, kIhSword, kIhEquipBag, 0);
        Inventory(kIhHeroInv, 1);
        Bag(kIhHeroInv, ITEM_BAG_TYPE_EQUIPPED, 0, kIhHeroEquip, ITEM_EQUIP_SLOTS);
        Item(kIhHeroSword, 2);
        Place(kIhHeroInv, kIhHeroSword, kIhHeroEquip, 0);
        CharMsgArg args[14] = {};
        args[0] = CharMsgArg::Value(3);
        args[1] = CharMsgArg::Value(20);
        CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
        CharClient::CharCliGetContext()->heroes.Activate(3, kIhHeroAgent, kIhHeroInv, 0);
        SentNow();
        m_sounds->Take();
    }
    void TearDown() override {
        m_sounds.reset();
        CharClient::CharCliGetContext()->heroes.Clear();
        m_player.reset();
        ItemCliReset();
        ItemCliUninstall();
        CGameConnFixture::TearDown();
    }

    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    void Inventory(uint32_t id, uint32_t notPlayer) {
        Send(324, {id, notPlayer});
    }
    void Bag(uint32_t inv, uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size,
             uint32_t bagItem = 0) {
        Send(319, {inv, type, bagSlot, bagId, size, bagItem});
    }
    // An item with details: the modifier words name its tool kind (606) or
    // upgrade target (603); formula 0 is none.
    void Item(uint32_t id, uint32_t type, uint32_t flags = 0, uint32_t quantity = 1,
              uint32_t formula = 0, const std::vector<uint32_t>& words = {}) {
        Send(350, {id, 100, type, 1, 0, formula, 0, flags, 7});
        NetPeerValues values{id, 0, quantity, CodedWords(TextEncodeId(1)), uint32_t(words.size())};
        for (uint32_t w : words)
            values.push_back(w);
        Send(352, values);
    }
    void Place(uint32_t inv, uint32_t item, uint32_t bag, uint32_t slot) {
        Send(318, {inv, item, bag, slot});
    }
    static uint32_t Modifier(uint32_t id, uint32_t arg) {
        return (id << 20) | (arg << 8);
    }
    // The client's messages since the last look, each as "id v1 v2 ...".
    std::vector<std::string> SentNow() {
        std::vector<std::string> lines;
        for (const NetPeerMsg& msg : Sent())
            lines.push_back(NetPeerDescribe(msg));
        return lines;
    }
    std::vector<std::string> Plays() {
        std::vector<std::string> plays;
        for (std::string& line : m_sounds->Take())
            if (line.rfind("Play", 0) == 0)
                plays.push_back(line.substr(0, line.find(" flags")));
        return plays;
    }
    static std::string Msg(uint32_t id, const NetPeerValues& values) {
        return NetPeerDescribe(NetPeerMsg{id, values});
    }

    std::unique_ptr<CGmPlayerFake> m_player;
    std::unique_ptr<CSndCallLog> m_sounds;
};

TEST_F(GmItemHelpers, MovesSplitsBagsAndWornItemsEachByItsRequest) {
    struct Case {
        const char* what;
        uint32_t item, quantity, bag, slot;
        std::vector<std::string> sent;
        std::vector<std::string> plays;
    };
    const Case cases[] = {
        {"whole stack to where it lies", kIhStack, 10, 0, 0, {}, {}},
        {"whole stack", kIhStack, 10, 1, 3, {Msg(114, {kIhStack, kIhPouch, 3})}, {}},
        {"part of a stack", kIhStack, 4, 1, 2, {Msg(117, {kIhStack, 4, kIhPouch, 2})}, {}},
        {"a bag lying in a bag", kIhLooseBag, 1, 1, 0, {Msg(114, {kIhLooseBag, kIhPouch, 0})}, {}},
        // (the bag move carries its slot plus one)
        {"an empty placed bag",
         kIhPouchItem,
         1,
         0,
         4,
         {Msg(125, {kIhPouchItem, kIhBackpack, 5})},
         {}},
        {"a placed bag holding items", kIhBackpackItem, 1, 1, 0, {}, {}},
        {"worn by the player", kIhSword, 1, 1, 1, {Msg(79, {0, kIhPouch, 1})}, {"Play #91625"}},
        {"worn by a hero",
         kIhHeroSword,
         1,
         0,
         3,
         {Msg(80, {kIhHeroAgent, 0, kIhBackpack, 3})},
         {"Play #91625"}},
    };
    for (const Case& c : cases) {
        GmItemMoveToBag(c.item, c.quantity, c.bag, c.slot);
        EXPECT_EQ(SentNow(), c.sent) << c.what;
        EXPECT_EQ(Plays(), c.plays) << c.what;
    }
}

TEST_F(GmItemHelpers, EquipAndUnequipPlayTheirSoundThenAskForTheAgent) {
    GmItemEquip(kIhStack, kIhAgent);
    EXPECT_EQ(SentNow(), std::vector<std::string>{Msg(48, {kIhStack})});
    GmItemEquip(kIhStack, kIhHeroAgent);
    EXPECT_EQ(SentNow(), std::vector<std::string>{Msg(49, {kIhHeroAgent, kIhStack})});
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #91608", "Play #91608"}));
    // An empty bag slot gives bag id 0.
    GmItemUnequip(kIhAgent, 4, 7, 2);
    EXPECT_EQ(SentNow(), std::vector<std::string>{Msg(79, {4, 0, 2})});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #91625"});
}

TEST_F(GmItemHelpers, AnItemGoneBeforeItsDropMovesNothing) {
    CLogCapture log;
    GmItemMoveToBag(777, 1, 0, 0);
    EXPECT_TRUE(SentNow().empty());
    EXPECT_TRUE(Plays().empty());
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"Item move: item 777 is gone") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(GmItemCanDestroy(777));
}

TEST_F(GmItemHelpers, InventoriesAndTheirAgents) {
    EXPECT_EQ(GmItemGetInventoryAgent(kIhInv), kIhAgent);
    EXPECT_EQ(GmItemGetInventoryAgent(kIhHeroInv), kIhHeroAgent);
    EXPECT_EQ(GmItemGetInventoryAgent(99), 0u);
    EXPECT_EQ(GmItemGetAgentInventory(kIhAgent), kIhInv);
    EXPECT_EQ(GmItemGetAgentInventory(kIhHeroAgent), kIhHeroInv);
    EXPECT_EQ(GmItemGetAgentInventory(555), 0u);
}

TEST_F(GmItemHelpers, DropAndDestroyRules) {
    struct Case {
        uint32_t map;
        uint32_t item;
        bool drop, dropBag, destroy;
    };
    const Case cases[] = {
        {MISSION_MAP_GAME, kIhStack, true, true, true},
        {MISSION_MAP_GAME, kIhNoDrop, false, true, true},
        {MISSION_MAP_GAME, kIhBackpackItem, true, false, false},  // bag slot 0, holds items
        {MISSION_MAP_GAME, kIhPouchItem, true, true, true},       // empty, bag slot 1
        {MISSION_MAP_GAME, kIhLooseBag, true, true, true},        // its bag not placed
        {MISSION_MAP_OUTPOST, kIhStack, false, false, true},
        {MISSION_MAP_OUTPOST, kIhPouchItem, false, false, true},
    };
    for (const Case& c : cases) {
        m_player->mission.map = c.map;
        EXPECT_EQ(GmItemCanDropGold(), c.map == MISSION_MAP_GAME) << c.item;
        EXPECT_EQ(GmItemCanDrop(c.item), c.drop) << c.item;
        EXPECT_EQ(GmItemCanDropBag(c.item), c.dropBag) << c.item;
        EXPECT_EQ(GmItemCanDestroy(c.item), c.destroy) << c.item;
    }
    // The bag of bag slot 0 stays even when it is empty.
    for (uint32_t item : {kIhStack, kIhLooseBag, kIhNoDrop})
        Send(333, {kIhInv, item});
    uint32_t bagSlot = 9, count = 9;
    ItemCliGetBag(kIhBackpackItem, &bagSlot, &count);
    ASSERT_EQ(count, 0u);
    EXPECT_FALSE(GmItemCanDestroy(kIhBackpackItem));
    m_player->mission.map = MISSION_MAP_GAME;
    EXPECT_FALSE(GmItemCanDropBag(kIhBackpackItem));
}

TEST_F(GmItemHelpers, ToolAnswersByTypeAndFlags) {
    // Tools: kind 3, kind 6 (never reads a formula), kind 0.
    Item(60, 29, 0, 1, 0, {Modifier(606, 3)});
    Item(61, 29, 0, 1, 0, {Modifier(606, 6)});
    Item(62, 29, 0, 1, 0, {Modifier(606, 0)});
    struct Case {
        uint32_t type, flags, formula;  // formula word: 0 none
        std::vector<uint32_t> words;
        uint32_t kind3, kind6, kind0;
    };
    const Case cases[] = {
        {0, 0x10000, 0, {}, 12, 11, 11},               // a target without a formula
        {0, 0x10000, 5, {}, 12, 11, 11},               // a target with a formula
        {0, 0x0, 5, {}, 12, 0, 12},                    // a formula alone
        {0, 0x20000, 5, {}, 12, 0, 11},                // a formula with the 0x420000 bit
        {0, 0x1000, 5, {}, 0, 0, 0},                   // its formula not for tools
        {0, 0x800000, 0, {}, 0, 0, 0},                 // needs a formula it lacks
        {0, 0x810000, 0, {}, 0, 0, 0},                 // the same, even as a target
        {0, 0x10010000, 5, {}, 0, 0, 0},               // never a tool target
        {29, 0x10000, 5, {}, 0, 0, 0},                 // a tool
        {9, 0x10000, 5, {}, 0, 0, 0},                  //
        {18, 0x10000, 5, {}, 0, 0, 0},                 //
        {31, 0x10000, 5, {}, 0, 0, 0},                 //
        {3, 0x10000, 5, {}, 0, 0, 0},                  // a bag not placed
        {8, 0x10000, 5, {Modifier(603, 2)}, 0, 0, 0},  // an upgrade
        {8, 0x10000, 5, {}, 12, 11, 11},               // type 8 aimed at nothing
    };
    uint32_t id = 70;
    for (const Case& c : cases) {
        Item(id, c.type, c.flags, 1, c.formula, c.words);
        EXPECT_EQ(GmItemGetToolUse(id, 60), c.kind3) << id;
        EXPECT_EQ(GmItemGetToolUse(id, 61), c.kind6) << id;
        EXPECT_EQ(GmItemGetToolUse(id, 62), c.kind0) << id;
        EXPECT_EQ(GmItemGetToolUse(id, 0), 0u) << id;
        EXPECT_EQ(GmItemGetToolUse(id, id), 0u) << id;
        ++id;
    }
    EXPECT_EQ(GmItemGetToolUse(0, 60), 0u);
    // A placed bag answers 8 whatever the tool, even none.
    EXPECT_EQ(GmItemGetToolUse(kIhPouchItem, 0), 8u);
    EXPECT_EQ(GmItemGetToolUse(kIhPouchItem, 60), 8u);
    EXPECT_TRUE(GmItemIsBagInUse(kIhPouchItem));
    EXPECT_FALSE(GmItemIsBagInUse(kIhLooseBag));
    EXPECT_FALSE(GmItemIsBagInUse(kIhStack));
    EXPECT_FALSE(GmItemIsBagInUse(0));
}

// Nothing goes into the world while a cinematic runs: a script from the
// server starts one (on the harness's game thread, whose contexts the
// cinematic player needs).
class GmItemHelpersCinematic : public CFrameHarness {};

TEST_F(GmItemHelpersCinematic, NoDropsWhileItRuns) {
    Run([] {
        CMissionFake mission;
        mission.map = MISSION_MAP_GAME;
        GameMsgRegisterOnce();
        CGameConn conn;
        conn.Open(GameMsgPeerTables());
        CinematicCliInstall();
        EXPECT_TRUE(GmItemCanDropGold());
        EXPECT_EQ(conn.Deliver(260, {std::string()}), 1u);
        EXPECT_TRUE(CinematicCliIsRunning());
        EXPECT_FALSE(GmItemCanDropGold());
        CinematicCliReset();
        CinematicCliUninstall();
        EXPECT_TRUE(GmItemCanDropGold());
    });
}

TEST(GmItemHelpersMask, ArmorAndHeldBitsAndTheBrokenMask) {
    struct Case {
        uint32_t mask;
        bool armor, held;
    };
    for (const Case& c :
         {Case{0x3, false, true}, Case{0x1, false, true}, Case{0x4, true, false},
          Case{0x1ff, true, true}, Case{0x100, true, false}, Case{0, false, false}}) {
        EXPECT_EQ(GmItemEquipMaskIsArmor(c.mask), c.armor) << c.mask;
        EXPECT_EQ(GmItemEquipMaskIsHeld(c.mask), c.held) << c.mask;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmItemEquipMaskIsArmor(0x200),
                 Literal("equipMask == (equipMask & EQUIP_MASK_ALL)"));
    EXPECT_DEATH(GmItemEquipMaskIsHeld(0x201),
                 Literal("equipMask == (equipMask & EQUIP_MASK_ALL)"));
}

TEST_F(GmItemHelpers, BrokenPreconditionsAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmItemMoveToBag(kIhStack, 0, 1, 0), Literal("quantity"));
    EXPECT_DEATH(GmItemMoveToBag(kIhStack, 1, ITEM_BAG_SLOTS, 0),
                 Literal("targetBag < ITEM_BAG_SLOTS"));
    EXPECT_DEATH(GmItemMoveToBag(kIhSword, 2, 1, 0), Literal("quantity == sourceQuantityTotal"));
    EXPECT_DEATH(GmItemEquip(kIhStack, 555), "");
}

}  // namespace
