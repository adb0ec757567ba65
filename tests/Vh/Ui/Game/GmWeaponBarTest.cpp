// The weapon set bar through the product's character and item clients to the
// game connection: choosing another set asks for it, choosing the set in
// hand puts a carried bundle down, and with the party-callout modifier held
// a choice also calls the set's items out (only when the set holds any);
// the server's refusal puts the mark back on the set in hand.
#include "Vh/Ui/Game/GmWeaponBar.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Sends select and cycle messages to a live bar frame and checks two results: the text of the
// messages that left for the server, and the marks on the child slots. SentText hands out what was
// sent since its last call, so a bare call clears the record before the step being measured. A
// choice stays pending until an answer arrives, through m_world->Send or as a broadcast to the
// frames, so the order of choice and answer decides what the next choice does.
constexpr uint32_t kWbInventory = 1;
constexpr uint32_t kWbSword = 30;
constexpr uint32_t kWbBundle = 40;

class GmWeaponBar : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([&] {
            // The local path is set before PrefStartup and names a place not meant to exist, so
            // the bar's flags come from the loop below and not from a user's file.
            PrefSetLocalPath(u"/nonexistent/vh-gm-weapon-bar-test/Prefs.ini");
            PrefStartup();
            for (uint32_t set = 0; set < 4; ++set)
                PrefSetFlag(WEAPON_BAR_PREF_FIRST + set, set < 2);
            // The player's inventory: a sword in set 0 (the current one),
            // set 1 empty; a bundle item (type 6) the character can carry.
            m_world->Send({324, {kWbInventory, 0u}});
            m_world->Send({350, {kWbSword, 100u, 2u, 1u, 0u, 0u, 0u, 0u, 7u}});
            m_world->Send({350, {kWbBundle, 100u, 6u, 1u, 0u, 0u, 0u, 0u, 7u}});
            // The sword is placed by its item id, so it is described first. Its pair of words, the
            // sword and 0, comes back in the callout as 30 0.
            m_world->Send({327, {kWbInventory, 0u, kWbSword, 0u}});
        });
    }
    // Without a width the bar gets no rectangle. The caller destroys the frame.
    FrameId MakeBar(float width = 0, float height = 0) {
        FrameId bar = 0;
        InWorld([&] {
            bar = FrameCreate(FrameRootId(), 0, 126, GmWeaponBarProc, 0, u"WeaponBar");
            const float offset[2] = {0, 0}, size[2] = {width, height};
            if (width > 0)
                FrameSetRect(bar, offset, size);
        });
        return bar;
    }
    // Writes all four flags, so a set left out of the list is switched off: {0, 2} gives on, off,
    // on, off. A live bar adds or removes slots in response.
    void Enable(std::initializer_list<uint32_t> sets) {
        InWorld([&] {
            for (uint32_t set = 0; set < 4; ++set)
                PrefSetFlag(WEAPON_BAR_PREF_FIRST + set,
                            std::find(sets.begin(), sets.end(), set) != sets.end());
        });
    }
    bool Active(FrameId bar, uint32_t set) {
        WeaponSlotState state{};
        InWorld([&] {
            EXPECT_TRUE(
                GmWeaponSlotGetState(FrameGetChild(bar, GmWeaponSlotChildCode(set)), &state));
        });
        return state.active;
    }
    void TearDown() override {
        InWorld([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmAgentWorld::TearDown();
    }
};

// Each row gets a bar of its own, because a change to set 1 is not answered here and would leave
// that bar ignoring the next choice.
TEST_F(GmWeaponBar, ChoosingASetSendsTheChangeTheBundleDropAndTheCallout) {
    struct Case {
        const char* name;
        bool bundle;
        bool callout;
        uint32_t set;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the set in hand, nothing carried", false, false, 0, {}},
        {"another set", false, false, 1, {"msg 50 { 1 }"}},
        {"the set in hand puts the bundle down", true, false, 0, {"msg 46 { }"}},
        {"another set keeps the bundle", true, false, 1, {"msg 50 { 1 }"}},
        {"callout of the set in hand", false, true, 0, {"msg 37 { 5 30 0 }"}},
        {"callout with a bundle", true, true, 0, {"msg 46 { }", "msg 37 { 5 30 0 }"}},
        {"an empty set is not called out", false, true, 1, {"msg 50 { 1 }"}},
    };
    for (const Case& c : cases) {
        // Sent for each row, with 0 for no bundle, so that a row does not inherit what the one
        // before carried.
        InWorld([&] { m_world->Send({111, {kPlayerAgent, 0u, c.bundle ? kWbBundle : 0u}}); });
        FrameId bar = 0;
        InWorld(
            [&] { bar = FrameCreate(FrameRootId(), 0, 126, GmWeaponBarProc, 0, u"WeaponBar"); });
        HoldCallout(c.callout);
        SentText();
        InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, c.set, 0); });
        EXPECT_EQ(SentText(), c.sent) << c.name;
        HoldCallout(false);
        InWorld([&] { FrameDestroy(bar); });
    }
}

TEST_F(GmWeaponBar, ARefusalMarksTheSetInHandAgain) {
    FrameId bar = 0;
    InWorld([&] { bar = FrameCreate(FrameRootId(), 0, 126, GmWeaponBarProc, 0, u"WeaponBar"); });
    auto active = [&](uint32_t set) {
        WeaponSlotState state{};
        InWorld([&] {
            EXPECT_TRUE(
                GmWeaponSlotGetState(FrameGetChild(bar, GmWeaponSlotChildCode(set)), &state));
        });
        return state.active;
    };
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 1, 0); });
    EXPECT_TRUE(active(1)) << "marked at once";
    EXPECT_FALSE(active(0));
    // Broadcast straight to the frames, so no new current set comes with it: the mark has to go
    // back from set 1 to set 0.
    InWorld([] { FrameBroadcastWords(234, {kWbInventory}); });  // refused
    EXPECT_TRUE(active(0));
    EXPECT_FALSE(active(1));
    // UINT32_MAX means no pending change, since 0 is a valid set.
    uint32_t current = 0, pending = 0;
    InWorld([&] { GmWeaponBarGetSets(bar, &current, &pending); });
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(pending, UINT32_MAX) << "the next choice is taken again";
    // Clears the message of the refused choice, which was not read above.
    SentText();
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 1, 0); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 50 { 1 }"});
    InWorld([&] { FrameDestroy(bar); });
}

// The grid: n columns by |W / H - n * n / 4|; slots keep the place of their
// set index when another set's slot goes.
TEST_F(GmWeaponBar, SlotsStandInTheGridByTheirSetIndex) {
    struct Row {
        float width, height;
        WeaponBarGrid grid;
        std::vector<std::vector<float>> places;  // set 0..3: x, y
    };
    // For 130 x 40, W / H is 3.25 and the distances are 3 for one column, 2.25 for two and 0.75
    // for four, so four wins. Slots of 40 overlap, each starting 30 (0.75 of a cell) after the
    // last: 3 * 30 + 40 = 130. y grows upward, so the first row has the larger y.
    const Row rows[] = {
        {130, 40, {4, 1, 40}, {{0, 0}, {30, 0}, {60, 0}, {90, 0}}},
        {70, 70, {2, 2, 40}, {{0, 30}, {30, 30}, {0, 0}, {30, 0}}},
        {40, 130, {1, 4, 40}, {{0, 90}, {0, 60}, {0, 30}, {0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        const WeaponBarGrid grid = GmWeaponBarGrid(row.width, row.height);
        EXPECT_EQ(grid.columns, row.grid.columns);
        EXPECT_EQ(grid.rows, row.grid.rows);
        EXPECT_FLOAT_EQ(grid.cell, row.grid.cell);
        // The bar starts with all four slots and loses set 1 while alive; the others must not
        // close the gap.
        Enable({0, 1, 2, 3});
        const FrameId bar = MakeBar(row.width, row.height);
        Enable({0, 2, 3});
        Tick(16);
        InWorld([&] {
            EXPECT_FALSE(FrameGetChild(bar, GmWeaponSlotChildCode(1))) << "removed at once";
            for (uint32_t set : {0u, 2u, 3u}) {
                float offset[2] = {}, size[2] = {};
                FrameGetPlacement(FrameGetChild(bar, GmWeaponSlotChildCode(set)), offset, size,
                                  nullptr, nullptr);
                EXPECT_EQ(std::vector<float>(offset, offset + 2), row.places[set]) << set;
                EXPECT_FLOAT_EQ(size[0], 40);
            }
            float calc[2] = {};
            const float available[2] = {row.width, row.height};
            FrameCalcSize(bar, available, calc);
            EXPECT_FLOAT_EQ(calc[0], row.width);
            EXPECT_FLOAT_EQ(calc[1], row.height);
            FrameDestroy(bar);
        });
    }
    EXPECT_EQ(GmWeaponBarGrid(100, 0).columns, 4u) << "no height: one row";
}

// The change goes to the game server as message 50; its answer (the item
// client's current set, message 328) marks the slot. Until then further
// choices are ignored; next and previous skip the sets that are off.
TEST_F(GmWeaponBar, TheServersAnswerMarksTheSetAndCyclingSkipsHiddenSets) {
    // Sets 1 and 3 are off, so both directions meet a hidden set.
    Enable({0, 2});
    const FrameId bar = MakeBar(130, 40);
    SentText();
    // A first parameter of 1 cycles forward and 0 backward; from set 0 this passes over hidden set
    // 1 and asks for 2.
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_CYCLE, 1, 0); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 50 { 2 }"});
    InWorld([&] {
        FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 0, 0);
        FrameSendMsg(bar, WEAPON_BAR_MSG_CYCLE, 0, 0);
    });
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "a change is pending";
    EXPECT_TRUE(Active(bar, 2));

    // The answer makes the pending set the current one and frees the bar for the next choice.
    InWorld([&] { m_world->Send({328, {kWbInventory, 2u}}); });
    uint32_t current = 0, pending = 0;
    InWorld([&] { GmWeaponBarGetSets(bar, &current, &pending); });
    EXPECT_EQ(current, 2u);
    EXPECT_EQ(pending, UINT32_MAX);
    EXPECT_TRUE(Active(bar, 2));
    EXPECT_FALSE(Active(bar, 0));

    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_CYCLE, 1, 0); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 50 { 0 }"}) << "next wraps to set 0";
    InWorld([&] { m_world->Send({328, {kWbInventory, 0u}}); });
    // Going back from 0 wraps to 3, which is hidden, and lands on 2. This request is left
    // unanswered, so 2 is still pending for the check below.
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_CYCLE, 0, 0); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 50 { 2 }"}) << "previous from set 0";

    // A set beyond the four in the current-set message changes nothing.
    InWorld([&] { FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {kWbInventory, 7}); });
    // An invalid answer neither moves the current set nor clears the pending change.
    InWorld([&] { GmWeaponBarGetSets(bar, &current, &pending); });
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(pending, 2u);
    InWorld([&] { FrameDestroy(bar); });
}

}  // namespace
