// The bag view in the frame harness over the item client fed by the
// scripted game connection: its grid and size rules, what a double click
// does by item, drops and moves into the bag as the game view's move
// requests, the server's changes to the bag, trade offer marks, and an item
// that left before its use.
#include "Vh/Ui/Game/Inventory/InvBag.h"

#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class InvBagTest : public CInvFixture {
protected:
    FrameId Open(uint32_t bagSlot, uint32_t styles = 0) {
        FrameId bag = 0;
        InWorld([&] {
            bag = FrameCreate(m_host, styles, 60 + bagSlot, InvBagProc, bagSlot, u"Bag");
            float size[2] = {};
            const float available[2] = {0, 0};
            FrameCalcSize(bag, available, size);
            const float offset[2] = {100, 100};
            FrameSetRect(bag, offset, size);
            FrameLayoutPass();
        });
        return bag;
    }
    // On the game thread.
    static FrameId Child(FrameId bag, uint32_t slot) {
        return FrameGetChild(bag, slot + INV_BAG_CHILD_FIRST_SLOT);
    }
    FrameId SlotOf(FrameId bag, uint32_t slot) {
        FrameId frame = 0;
        InWorld([&] { frame = Child(bag, slot); });
        return frame;
    }
    // A slot's rect in the bag's client area {left, bottom, right, top}.
    std::vector<float> Rect(FrameId bag, uint32_t slot) {
        float offset[2] = {}, size[2] = {};
        InWorld([&] { FrameGetPlacement(Child(bag, slot), offset, size, nullptr, nullptr); });
        return {offset[0], offset[1], offset[0] + size[0], offset[1] + size[1]};
    }
    void Notify(FrameId bag, uint32_t slot, uint32_t id, uintptr_t p1 = 0) {
        InWorld([&] { FrameNotifyParent(Child(bag, slot), id, p1, 0); });
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        InWorld([&] { valid = FrameIsValid(frame); });
        return valid;
    }
};

TEST_F(InvBagTest, GridRowsColumnsAndSizes) {
    struct Case {
        const char* what;
        uint32_t styles;
        float width;
        uint32_t count, before;
        bool mobile;
        uint32_t columns, start, rows;
        float size[2];
    } cases[] = {
        {"20 slots, 5 columns", 0, 0, 20, 0, false, 5, 0, 4, {211, 206}},
        {"an empty bag is 1.0 high", 0, 0, 0, 0, false, 5, 0, 0, {211, 1}},
        {"continuous flow after 7 slots", 0x4000, 0, 12, 7, false, 5, 2, 2, {211, 100}},
        {"flow filling the last row only", 0x4000, 0, 3, 7, false, 5, 2, 0, {211, 1}},
        {"flexible columns", 0x2000, 300, 20, 0, false, 7, 0, 3, {293, 156}},
        {"flexible, never below 5", 0x2000, 100, 6, 0, false, 5, 0, 2, {211, 106}},
        {"the touch layout adds a strip", 0, 0, 5, 0, true, 5, 0, 1, {211, 76}},
    };
    for (const Case& c : cases) {
        const InvBagGrid grid = InvBagMeasure(c.styles, c.width, 1, c.count, c.before, c.mobile);
        EXPECT_EQ(grid.columns, c.columns) << c.what;
        EXPECT_EQ(grid.startColumn, c.start) << c.what;
        EXPECT_EQ(grid.rows, c.rows) << c.what;
        EXPECT_FLOAT_EQ(grid.size[0], c.size[0]) << c.what;
        EXPECT_FLOAT_EQ(grid.size[1], c.size[1]) << c.what;
    }
    EXPECT_FLOAT_EQ(InvBagMeasure(0, 0, 2, 20, 0, false).size[1], 412) << "scaled";

    // The backpack's 20 slots fill rows from the top: slot 0 top-left,
    // slot 19 bottom-right.
    const FrameId bag = Open(0);
    float client[4] = {};
    InWorld([&] {
        float frame[4] = {}, clip[4] = {};
        FrameGetRects(bag, frame, client, clip);
    });
    const float height = client[3] - client[1];
    const std::vector<float> first = Rect(bag, 0), last = Rect(bag, 19);
    EXPECT_FLOAT_EQ(first[0], 4);
    EXPECT_FLOAT_EQ(first[3], height - 4);
    EXPECT_FLOAT_EQ(first[2] - first[0], 39);
    EXPECT_FLOAT_EQ(last[0], 4 + 41 * 4);
    EXPECT_FLOAT_EQ(last[1], first[1] - 50 * 3);
}

TEST_F(InvBagTest, DoubleClicksUseEquipOrPlaceByItem) {
    const FrameId bag = Open(0);
    // A dye: the slot's targeting drag with the tinted cursor, and its sound.
    Notify(bag, 3, INV_SLOT_NOTIFY_DOUBLE);
    InvSlotState dye = State(SlotOf(bag, 3));
    EXPECT_TRUE(dye.overlay);
    EXPECT_EQ(dye.flags & INV_SLOT_FLAG_DRAGGED, INV_SLOT_FLAG_DRAGGED);
    bool dragging = false;
    InWorld([&] {
        dragging = FrameIsDragging();
        FrameEndDrag();
    });
    EXPECT_TRUE(dragging);
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #91633"}));
    EXPECT_FALSE(State(SlotOf(bag, 3)).overlay) << "released when the drag ended";
    struct Case {
        const char* what;
        uint32_t slot;
        std::vector<std::string> sent, requests;
    } cases[] = {
        {"a kit of tool kind 7 is used at once", 4, {"msg 126 { 9 }"}, {}},
        // Use goes by type; a wearable type has no use, and it is not equipped.
        {"usable and equippable: used, not equipped", 7, {}, {}},
        {"equippable: the game view equips it on the selected agent", 0, {}, {"0x1aa {5 5}"}},
        {"a loose bag is placed in a bag slot", 5, {"msg 107 { 11 0 }"}, {}},
        {"an empty slot does nothing", 12, {}, {}},
    };
    for (const Case& c : cases) {
        Notify(bag, c.slot, INV_SLOT_NOTIFY_DOUBLE);
        EXPECT_EQ(SentText(), c.sent) << c.what;
        EXPECT_EQ(Requests(), c.requests) << c.what;
        EXPECT_TRUE(Plays().empty()) << c.what;
    }
}

TEST_F(InvBagTest, DropsAndMovesBecomeMoveRequests) {
    const FrameId bag = Open(0);
    const InvSlotStore stack{STACK, 1}, single{SINGLE, 1}, whole{STACK, 0};
    Notify(bag, 9, INV_SLOT_NOTIFY_STORE, reinterpret_cast<uintptr_t>(&stack));
    Notify(bag, 9, INV_SLOT_NOTIFY_STORE, reinterpret_cast<uintptr_t>(&single));
    Notify(bag, 10, INV_SLOT_NOTIFY_STORE, reinterpret_cast<uintptr_t>(&whole));
    const InvBagMove move{STACK, 1};
    InWorld([&] { FrameSendMsg(bag, INV_BAG_MSG_MOVE_IN, reinterpret_cast<uintptr_t>(&move), 0); });
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x1ab {6 0 9 1}", "0x1ab {7 0 9 0}",
                                                    "0x1ab {6 0 10 0}", "0x1ab {6 0 255 1}"}));
    // A slot's drag ending tells the window.
    Notify(bag, 0, INV_SLOT_NOTIFY_DRAG_END);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"7"}));
}

TEST_F(InvBagTest, FollowsTheServersChangesToTheBag) {
    const FrameId bag = Open(0);
    InWorld([&] { Item(20, 11, 0, 0); });
    ServerSends(318, {INVENTORY, 20u, BACKPACK, 10u});
    EXPECT_EQ(State(SlotOf(bag, 10)).itemId, 20u);
    ServerSends(333, {INVENTORY, 20u});
    EXPECT_EQ(State(SlotOf(bag, 10)).itemId, 0u);
    // A trade offer marks the slot.
    InWorld([&] { FrameBroadcastWords(TRADE_UI_ITEM_ADDED, {SWORD}); });
    EXPECT_TRUE(State(SlotOf(bag, 0)).offered);
    EXPECT_EQ(State(SlotOf(bag, 0)).pictureFlags & 0x1000, 0x1000u);
    InWorld([&] { FrameBroadcastWords(TRADE_UI_ITEM_REMOVED, {SWORD}); });
    EXPECT_FALSE(State(SlotOf(bag, 0)).offered);
    // A resize rebuilds the slots and asks the window to lay out again.
    ServerSends(329, {INVENTORY, BACKPACK, 25u});
    EXPECT_NE(SlotOf(bag, 24), 0u);
    EXPECT_EQ(State(SlotOf(bag, 0)).itemId, SWORD);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"8"}));
    // Its bag swapped away or removed, a view closes.
    const FrameId pouch = Open(4);
    ServerSends(332, {INVENTORY, 0u, 4u});
    EXPECT_FALSE(Valid(bag));
    EXPECT_FALSE(Valid(pouch));
    const FrameId again = Open(0);
    ServerSends(334, {INVENTORY, POUCH});
    EXPECT_FALSE(Valid(again)) << "the pouch now sits in bag slot 0";
}

TEST_F(InvBagTest, AnItemGoneBeforeItsUseIsLoggedAndTheBagReRead) {
    const FrameId bag = Open(0);
    CLogCapture log;
    InWorld([&] { InvBagUseItem(bag, 999); });
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"item 999 to use is gone") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(SentText().empty());
    EXPECT_TRUE(Valid(bag));
    // The view follows removals: a double click on the emptied slot does nothing.
    ServerSends(333, {INVENTORY, SWORD});
    Notify(bag, 0, INV_SLOT_NOTIFY_DOUBLE);
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
