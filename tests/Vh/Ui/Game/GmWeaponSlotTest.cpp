// The weapon slot on a stepped clock in the frame harness, with the player's
// inventory of the item client: the key glyph cells, the inactive set
// invisible at 0.75 and growing to 1 and opaque in 0.125 s once active, a
// weapon dropped on an inactive set asking the parent to select it first,
// the blank glyph while the gamepad is active, and the face hit only inside
// its drawn square.
#include "Vh/Ui/Game/GmWeaponBar.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Puts one slot for set 1 under a recording parent, with the real item client behind it, and sends
// the slot its frame messages by hand so that time, drags and hits are exact. The slot tells its
// parent which set was chosen and what to equip; WsTestParentProc writes both to file-level
// records that SetUp clears. An answer from the server is played in two steps, first the client's
// field and then the broadcast the slot listens for. The last test puts a whole bar in the same
// parent.
constexpr uint32_t kWsInventory = 600;
constexpr uint32_t kWsSword = 5;
constexpr uint32_t kWsArmour = 7;

TEST(GmWeaponSlotRules, WeaponBarGrid) {
    struct Case {
        float width, height;
        uint32_t columns;
        float cell;
    };
    // The cell is the size that fits both ways when neighbours start 0.75 of a cell apart: two
    // columns need 1.75 cells, so 100 gives 100 / 1.75. For 208 x 52 the height limits it, since
    // four columns of 52 need only 52 * 3.25 = 169.
    const Case cases[] = {
        {208, 52, 4, 52},
        {52, 208, 1, 52},
        {100, 100, 2, 100 / 1.75f},
        {300, 0, 4, 0},
    };
    for (const Case& c : cases) {
        const WeaponBarGrid grid = GmWeaponBarGrid(c.width, c.height);
        EXPECT_EQ(grid.columns, c.columns) << c.width << " x " << c.height;
        EXPECT_EQ(grid.rows, 4 / c.columns);
        EXPECT_FLOAT_EQ(grid.cell, c.cell) << c.width << " x " << c.height;
    }
}

TEST(GmWeaponSlotRules, GlyphCellOfAKeyIndex) {
    // The pairs sit at the ends of ranges: keys 49 to 57 and 96 to 104 both run from cell 0 to 8,
    // and 32 to 43 from 10 to 21. Keys outside them, such as 58, 44 and 117, give 24.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {49, 0}, {57, 8},  {58, 24}, {96, 0},  {104, 8}, {48, 9},
        {95, 9}, {32, 10}, {43, 21}, {44, 24}, {0, 24},  {117, 24},
    };
    for (const auto& [key, cell] : cases)
        EXPECT_EQ(GmWeaponSlotGlyphCell(key), cell) << key;
    EXPECT_EQ(GmWeaponSlotGetInactiveScale(), 0.75f);
    EXPECT_EQ(GmWeaponSlotChildCode(3), 0x10000003u);
}

std::vector<uint32_t> s_wsSelects;
std::vector<std::pair<uint32_t, uint32_t>> s_wsEquips;
// When true, the parent switches the client's current set inside the notification, as an instant
// answer would.
bool s_wsSelectOnNotify = false;
uint32_t WsTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == WEAPON_SLOT_UI_EQUIP) {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        s_wsEquips.emplace_back(words[0], words[1]);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Only ids from FRAME_NOTIFY_EX up count as a choice of set; their data is the set index.
        if (notify->notifyId < FRAME_NOTIFY_EX)
            return 0;
        s_wsSelects.push_back(uint32_t(notify->notifyData));
        // The switch has to happen before the notification returns, because the slot equips only
        // if its set has become active by then. InventoryFind needs the inventory that SetUp's
        // message 324 made.
        if (s_wsSelectOnNotify)
            ItemClient::InventoryFind(kWsInventory)->currentSet = uint32_t(notify->notifyData);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmWeaponSlotTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_wsSelects.clear();
        s_wsEquips.clear();
        s_wsSelectOnNotify = false;
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-weapon-slot-test/Prefs.ini");
            PrefStartup();
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            // The item client has to be installed before the messages below, which it turns into
            // the inventory and items the slot reads.
            ItemCliInstall();
            Send(324, {kWsInventory, 0});
            // Types 2 (a one-hand weapon) and 4 (chest armour).
            for (const auto& [item, type] :
                 {std::pair<uint32_t, uint32_t>{kWsSword, 2}, {kWsArmour, 4}}) {
                Send(350, {item, 100, type, 1, 0, 0, 0, 0, 7});
                Send(352, {item, 0, 1, std::u16string(u"x"), 0});
            }
            m_parent = FrameCreate(FrameRootId(), 0, 5, WsTestParentProc, 0, u"Parent");
            FrameRegisterMsg(m_parent, WEAPON_SLOT_UI_EQUIP);
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            // Set 1 and not 0, because the new inventory has set 0 in hand and the slot should
            // start inactive. The set index is passed both in the child code and as the creation
            // parameter.
            m_slot =
                FrameCreate(m_parent, 0, GmWeaponSlotChildCode(1), GmWeaponSlotProc, 1, u"Slot2");
            const float at[2] = {100, 100}, slotSize[2] = {52, 52};
            FrameSetRect(m_slot, at, slotSize);
        });
        Tick(0);
        Tick(0);
    }
    // The frames go before the item client they read from. The gamepad state is reset here since
    // one test switches it on.
    void TearDown() override {
        Run([&] {
            FrameSetGamepadActive(false, -1);
            FrameEnableGamepad(false);
            FrameDestroy(m_parent);
            ItemCliReset();
            ItemCliUninstall();
            m_conn.Close();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    WeaponSlotState State() {
        WeaponSlotState state{};
        Run([&] { EXPECT_TRUE(GmWeaponSlotGetState(m_slot, &state)); });
        return state;
    }
    // The top byte of the face's colour. With no model the filler gives 0xde, or 222, which equals
    // none of the expected 0, 127 and 255.
    uint32_t Alpha() {
        uint32_t color = 0;
        const HGrModel model = State().model;
        Run([&] { color = model ? IGrModelFromHandle(model)->m_submodel[0].color : 0xdeadbeef; });
        return color >> 24;
    }
    // Ticks only the slot, with a time in seconds, so a test can stop the growth at an exact
    // fraction.
    void Step(float seconds) {
        Run([&] {
            const FrameMsgTick tick{seconds, seconds};
            FrameSendTop(FrameGet(m_slot), FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
        });
    }
    // Plays a drag as two messages that share one result word. The drop is sent only when the
    // hover was accepted, so a refused item reaches neither the selection nor the equip step;
    // overResult keeps the hover's answer before the drop can overwrite it.
    uint32_t Drop(uint32_t item, uint32_t* overResult) {
        uint32_t result = 0;
        Run([&] {
            const FrameMsgDrag drag{
                0, 0, WEAPON_SLOT_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&result), 0, 0};
            FrameSendTop(FrameGet(m_slot), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag),
                         0);
            *overResult = result;
            if (result)
                FrameSendTop(FrameGet(m_slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag),
                             0);
        });
        return result;
    }

    CGameConn m_conn;
    FrameId m_parent = 0;
    FrameId m_slot = 0;
};

TEST_F(GmWeaponSlotTest, AnInactiveSetGrowsWhenActivated) {
    WeaponSlotState state = State();
    EXPECT_EQ(state.weaponSet, 1u);
    EXPECT_FALSE(state.active) << "set 0 is the active one";
    EXPECT_EQ(state.scale, 0.75f);
    EXPECT_EQ(Alpha(), 0u);
    Run([&] {
        ItemClient::InventoryFind(kWsInventory)->currentSet = 1;
        FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWsInventory, 1});
    });
    // Half of the 0.125 s: the scale is 0.75 + 0.25 / 2 = 0.875 and the alpha 255 / 2, cut to 127.
    Step(0.0625f);
    EXPECT_FLOAT_EQ(State().scale, 0.875f);
    EXPECT_EQ(Alpha(), 127u);
    Step(0.0625f);
    EXPECT_FLOAT_EQ(State().scale, 1.0f);
    EXPECT_EQ(Alpha(), 255u);
    Run([&] { EXPECT_EQ(FrameGetLayer(m_slot), 1); });
    Step(0.5f);
    EXPECT_FLOAT_EQ(State().scale, 1.0f) << "held at 1";
    // Another set becomes active: back to 0.75 and invisible.
    Run([&] { FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWsInventory, 2}); });
    // The client's field still says 1, so it is the set in the broadcast that turns the slot off.
    // Two steps of 0.1 s outlast the 0.125 s, and the scale must stop at 0.75.
    Step(0.1f);
    Step(0.1f);
    EXPECT_FLOAT_EQ(State().scale, 0.75f);
    EXPECT_EQ(Alpha(), 0u);
    // A click selects the set.
    Run([&] {
        FrameMsgMouse mouse{};
        FrameSendTop(FrameGet(m_slot), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse),
                     0);
    });
    EXPECT_EQ(s_wsSelects, std::vector<uint32_t>{1});
}

TEST_F(GmWeaponSlotTest, ADropOnAnInactiveSetSelectsItFirst) {
    uint32_t over = 0;
    Drop(kWsArmour, &over);
    EXPECT_EQ(over, 0u) << "armour is no weapon";
    Drop(kWsSword, &over);
    EXPECT_EQ(over, WEAPON_SLOT_DROP_EQUIP);
    EXPECT_EQ(s_wsSelects, std::vector<uint32_t>{1});
    EXPECT_TRUE(s_wsEquips.empty()) << "the set stayed inactive";
    // From here the set becomes active during the notification, and the same drop goes on to
    // equip.
    s_wsSelectOnNotify = true;
    Drop(kWsSword, &over);
    EXPECT_EQ(s_wsSelects, (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(s_wsEquips.size(), 1u);
    EXPECT_EQ(s_wsEquips[0].first, kWsSword);
}

TEST_F(GmWeaponSlotTest, KeyGlyphAndTheGamepad) {
    Run([&] {
        uint32_t table[WEAPON_SLOT_KEY_REMAP_ENTRIES] = {};
        table[50] = WEAPON_SLOT_ACTION_FIRST + 1;  // the key "2" selects set 1
        FrameSetKeyRemap(WEAPON_SLOT_KEY_REMAP_ENTRIES, table);
        // The slot reads the new table on this message. Key 50 then gives cell 50 - 49 = 1.
        FrameSendTop(FrameGet(m_slot), FRAME_MSG_KEY_BINDINGS, 0, 0);
    });
    EXPECT_EQ(State().keyIndex, 50u);
    EXPECT_EQ(State().glyphCell, 1u);
    Run([&] {
        FrameEnableGamepad(true);
        FrameSetGamepadActive(true, 0);
    });
    EXPECT_EQ(State().glyphCell, WEAPON_SLOT_GLYPH_BLANK);
    // The key table is not restored by TearDown, so it is emptied here for the tests that follow.
    Run([&] {
        uint32_t table[WEAPON_SLOT_KEY_REMAP_ENTRIES] = {};
        FrameSetKeyRemap(WEAPON_SLOT_KEY_REMAP_ENTRIES, table);
    });
}

TEST_F(GmWeaponSlotTest, HitOnlyInsideTheDrawnFace) {
    auto hit = [&](float x, float y) {
        uint32_t result = 1;
        Run([&] {
            const FrameMsgHitTest test{x, y, 52, 52, &result};
            FrameSendTop(FrameGet(m_slot), FRAME_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&test),
                         0);
        });
        return result != 0;
    };
    // Inactive: the face is 39 units wide from 6.5.
    EXPECT_FALSE(hit(3, 26));
    // 52 * 0.75 = 39 leaves 6.5 on either side, so the face ends at 45.5: 3 and 47 miss, though
    // both lie inside the frame's 52.
    EXPECT_TRUE(hit(26, 26));
    EXPECT_FALSE(hit(47, 26));
}

// The set icon always shows the active set, opaque.
TEST_F(GmWeaponSlotTest, TheSetIconShowsTheActiveSet) {
    FrameId icon = 0;
    Run([&] {
        icon = FrameCreate(m_parent, 0, 9, GmWeaponSetIconProc, 0, u"SetIcon");
        const float at[2] = {400, 100}, size[2] = {40, 40};
        FrameSetRect(icon, at, size);
    });
    Tick(0);
    Tick(0);
    auto drawn = [&] {
        uint32_t color = 0;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(icon, WEAPON_SLOT_CONTENT_LAYER, &count);
            // Any count but one gives 0, which fails the comparison with opaque white.
            color = count == 1 ? IGrModelFromHandle(models[0])->m_submodel[0].color : 0;
        });
        return color;
    };
    EXPECT_EQ(drawn(), 0xffffffffu);
    Run([&] {
        ItemClient::InventoryFind(kWsInventory)->currentSet = 2;
        FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWsInventory, 2});
        FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWsInventory, 99});
    });
    Tick(0);
    EXPECT_EQ(drawn(), 0xffffffffu) << "an unknown set from the server changes nothing harmful";
}

// The bar: slots of the sets its preferences show, a click that marks the
// set at once and waits for the server's answer, a preference that adds a
// slot.
TEST_F(GmWeaponSlotTest, TheWeaponBarSwitchesSets) {
    FrameId bar = 0;
    Run([&] {
        for (uint32_t set = 0; set < 4; ++set)
            PrefSetFlag(WEAPON_BAR_PREF_FIRST + set, set < 2);
        bar = FrameCreate(m_parent, 0, 126, GmWeaponBarProc, 0, u"WeaponBar");
        const float at[2] = {300, 100}, size[2] = {208, 52};
        FrameSetRect(bar, at, size);
    });
    auto sets = [&] {
        std::pair<uint32_t, uint32_t> out;
        Run([&] { GmWeaponBarGetSets(bar, &out.first, &out.second); });
        return out;
    };
    Run([&] {
        EXPECT_TRUE(FrameGetChild(bar, GmWeaponSlotChildCode(1)));
        EXPECT_FALSE(FrameGetChild(bar, GmWeaponSlotChildCode(2)));
    });
    EXPECT_EQ(sets(), (std::pair<uint32_t, uint32_t>{0, UINT32_MAX}));
    // The click reaches the slot, which notifies the bar as its parent; set 1 is then pending and
    // the message for set 0 is ignored.
    Run([&] {
        const FrameId slot = FrameGetChild(bar, GmWeaponSlotChildCode(1));
        FrameMsgMouse mouse{};
        FrameSendTop(FrameGet(slot), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), 0);
        FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 0, 0);
    });
    EXPECT_EQ(sets(), (std::pair<uint32_t, uint32_t>{0, 1})) << "one change at a time";
    Run([&] {
        WeaponSlotState state{};
        GmWeaponSlotGetState(FrameGetChild(bar, GmWeaponSlotChildCode(1)), &state);
        EXPECT_TRUE(state.active) << "marked before the answer";
        ItemClient::InventoryFind(kWsInventory)->currentSet = 1;
        FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWsInventory, 1});
    });
    EXPECT_EQ(sets(), (std::pair<uint32_t, uint32_t>{1, UINT32_MAX}));
    Run([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_CYCLE, 1, 0); });
    EXPECT_EQ(sets(), (std::pair<uint32_t, uint32_t>{1, 0})) << "set 2 and 3 are hidden";
    // The bar is already built and follows the preference, so the slot of set 2 appears without a
    // tick or a new bar.
    Run([&] { PrefSetFlag(WEAPON_BAR_PREF_FIRST + 2, 1); });
    Run([&] { EXPECT_TRUE(FrameGetChild(bar, GmWeaponSlotChildCode(2))); });
}

}  // namespace
