// The auxiliary bag window in the frame harness over the item client fed by
// the scripted game connection: the bag's items in take-only slots,
// "AcceptAll", and the window closing when the bag empties.
#include "Vh/Ui/Game/Inventory/InvAux.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The auxiliary bag (bag slot 6) of six slots.
constexpr uint32_t kInvAuxBagId = 30, kInvAuxSlots = 6;
constexpr uint32_t kInvAuxFirst = 60, kInvAuxSecond = 61;  // in slots 0 and 5

class InvAuxTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] { Bag(ITEM_BAG_TYPE_AUX, 0, kInvAuxBagId, kInvAuxSlots); });
        Sent();
    }
    void Fill() {
        InWorld([&] {
            Item(kInvAuxFirst, 11, 0, 0);
            Item(kInvAuxSecond, 11, 0, 0, 3);
            Place(kInvAuxFirst, kInvAuxBagId, 0);
            Place(kInvAuxSecond, kInvAuxBagId, 5);
        });
    }
    FrameId Open() {
        FrameId window = 0;
        InWorld([&] {
            window = FrameCreate(m_host, 0, 81, InvAuxProc, 0, u"InvAuxiliary");
            const float offset[2] = {100, 100}, size[2] = {200, 200};
            FrameSetRect(window, offset, size);
            FrameLayoutPass();
        });
        return window;
    }
    FrameId Child(FrameId window, uint32_t code) {
        FrameId child = 0;
        InWorld([&] { child = FrameGetChild(window, code); });
        return child;
    }
    void AcceptAll(FrameId window) {
        const FrameId button = Child(window, INV_AUX_CHILD_ACCEPT_ALL);
        ASSERT_NE(button, 0u);
        InWorld([&] { CtlBtnPress(button); });
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        InWorld([&] { valid = FrameIsValid(frame); });
        return valid;
    }
};

TEST_F(InvAuxTest, ItemsAreTakenOutAndTheLastOneClosesTheWindow) {
    Fill();
    const FrameId window = Open();
    for (uint32_t i = 0; i < kInvAuxSlots; ++i) {
        const InvSlotState state = State(Child(window, i + INV_AUX_CHILD_FIRST_SLOT));
        EXPECT_EQ(state.itemId, i == 0 ? kInvAuxFirst : i == 5 ? kInvAuxSecond : 0u) << i;
        EXPECT_EQ(state.flags, INV_AUX_SLOT_FLAGS) << "take only: no accepting flags";
    }
    // Four to a row from the top-left: slot 5 is column 1 of the second row.
    const FrameId sixth = Child(window, 5 + INV_AUX_CHILD_FIRST_SLOT);
    float offset[2] = {}, size[2] = {};
    InWorld([&] { FrameGetPlacement(sixth, offset, size, nullptr, nullptr); });
    float client[4] = {};
    InWorld([&] { FrameGetRects(window, nullptr, client, nullptr); });
    EXPECT_FLOAT_EQ(offset[0], 41);
    EXPECT_FLOAT_EQ(offset[1], (client[3] - client[1]) - 48 - 50);
    EXPECT_FLOAT_EQ(size[0], 39);

    AcceptAll(window);
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 115 { 30 }"}));
    // Removals elsewhere change nothing; the auxiliary bag's empty a slot.
    ServerSends(333, {INVENTORY, SWORD});
    ServerSends(333, {INVENTORY, kInvAuxFirst});
    EXPECT_TRUE(Valid(window));
    EXPECT_EQ(State(Child(window, INV_AUX_CHILD_FIRST_SLOT)).itemId, 0u);
    ServerSends(333, {INVENTORY, kInvAuxSecond});
    EXPECT_FALSE(Valid(window)) << "the bag is empty";
}

// The item client lets the items of cut slots go without a removal notice:
// the window follows the resizes of its bag itself, one step after another,
// and closes on the bag cut to nothing.
TEST_F(InvAuxTest, AShrunkBagEmptiesItsCutSlotsAndABagCutToNothingCloses) {
    struct Step {
        const char* what;
        uint32_t bag, size;
        uint32_t first, second;  // shown in slots 0 and 5 afterwards
        bool open;
    };
    const Step steps[] = {
        {"another bag cut to nothing", POUCH, 0, kInvAuxFirst, kInvAuxSecond, true},
        {"grown", kInvAuxBagId, 8, kInvAuxFirst, kInvAuxSecond, true},
        {"cut below slot 5", kInvAuxBagId, 4, kInvAuxFirst, 0, true},
        {"cut to nothing", kInvAuxBagId, 0, 0, 0, false},
    };
    Fill();
    const FrameId window = Open();
    for (const Step& step : steps) {
        ServerSends(329, {INVENTORY, step.bag, step.size});
        ASSERT_EQ(Valid(window), step.open) << step.what;
        if (!step.open)
            break;
        EXPECT_EQ(State(Child(window, INV_AUX_CHILD_FIRST_SLOT)).itemId, step.first) << step.what;
        EXPECT_EQ(State(Child(window, 5 + INV_AUX_CHILD_FIRST_SLOT)).itemId, step.second)
            << step.what;
    }
    EXPECT_TRUE(SentText().empty());
}

// The bag leaving its slot closes the window, even one with nothing left to
// take; another bag leaving changes nothing.
TEST_F(InvAuxTest, TheBagLeavingItsSlotClosesTheWindow) {
    struct Step {
        const char* what;
        uint32_t msg;
        NetPeerValues words;
        bool open;
    };
    const Step steps[] = {
        {"another bag detached", 334, {INVENTORY, POUCH}, true},
        {"detached", 334, {INVENTORY, kInvAuxBagId}, false},
        {"created again under its id",
         319,
         {INVENTORY, ITEM_BAG_TYPE_AUX, 0, kInvAuxBagId, kInvAuxSlots, 0},
         false},
    };
    FrameId window = Open();  // over the empty bag
    for (const Step& step : steps) {
        if (!Valid(window)) {
            InWorld([&] { Bag(ITEM_BAG_TYPE_AUX, 0, kInvAuxBagId, kInvAuxSlots); });
            window = Open();
        }
        ServerSends(step.msg, step.words);
        EXPECT_EQ(Valid(window), step.open) << step.what;
    }
    EXPECT_TRUE(SentText().empty());
}

TEST_F(InvAuxTest, AcceptAllWithNothingLeftSendsNothing) {
    const FrameId window = Open();
    AcceptAll(window);
    EXPECT_TRUE(SentText().empty());
    EXPECT_TRUE(Valid(window));
}

}  // namespace
