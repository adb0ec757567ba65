// The merchant's sell page in the frame harness, with the item client fed
// through its message handlers and the requests read back from the game
// connection: the whole stack offered and lowered, an item of no value, the
// confirmation for worn items, a sold item leaving the list through the item
// client's broadcasts, and the answers.
#include "Vh/Ui/Game/Vendor/VnSell.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;
// Ids of the two bags. They share one number range with the item ids below, so all of them are
// kept distinct.
constexpr uint32_t kVsBackpack = 10;
constexpr uint32_t kVsWorn = 20;
constexpr uint32_t kVsStack = 5;      // 20 of value 10
constexpr uint32_t kVsJunk = 6;       // value 0
constexpr uint32_t kVsPlain = 7;      // one of value 10
constexpr uint32_t kVsSword = 8;      // worn, value 50
constexpr uint32_t kVsCustom = 9;     // flag 0x10, value 10
constexpr uint32_t kVsEngraved = 11;  // customized (a custom text), value 10

// The expected sale of a whole stack. It has no quantity field, and gold is the total for the
// stack, such as 200 for 20 pieces of value 10.
NetPeerMsg Sale74(uint32_t gold, uint32_t item) {
    return {74,
            {uint32_t(CHAR_TRANSACTION_SELL), 0u, NetPeerWordArray({item}), gold,
             NetPeerWordArray({})}};
}
// The expected sale of part of a stack. The quantity travels as a string of one byte, which limits
// this helper to 255, and gold is the total for that part: 5 pieces of value 10 give 50.
NetPeerMsg Sale77(uint32_t gold, uint32_t item, uint8_t quantity) {
    return {77,
            {uint32_t(CHAR_TRANSACTION_SELL), 0u, NetPeerWordArray({item}),
             std::string(1, char(quantity)), gold, NetPeerWordArray({}), std::string()}};
}

// SetUp fills the bags and opens the page, Click and PressSell act as the player, and the Detail
// helpers read the selected item's panel. Requests are compared through Sent, which hands out only
// what was sent since its last call, so each check consumes its messages.
class VnSellTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            // Item 50 is the bag object that the backpack refers to, so it is made first. The
            // equipped bag has no such item.
            Item(50, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kVsBackpack, 8, 50);
            Bag(ITEM_BAG_TYPE_EQUIPPED, 0, kVsWorn, ITEM_EQUIP_SLOTS);
            Item(kVsStack, 11, 0, 10, 20);
            Item(kVsJunk, 11, 0, 0);
            Item(kVsPlain, 11, 0, 10);
            Item(kVsSword, 2, 0, 50);
            Item(kVsCustom, 11, 0x10, 10);
            Place(kVsStack, kVsBackpack, 0);
            Place(kVsJunk, kVsBackpack, 1);
            Place(kVsPlain, kVsBackpack, 2);
            Place(kVsCustom, kVsBackpack, 3);
            Item(kVsEngraved, 11, 0, 10);
            Place(kVsEngraved, kVsBackpack, 4);
            // The custom text is all that sets this item apart from kVsPlain, which has the same
            // type, flags and value.
            Send(314, {kVsEngraved, u"Mine"s});
            Place(kVsSword, kVsWorn, 0);
            PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG0, 1);
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_SELL;
            // The page receives a pointer to a local of this lambda, so the description is only
            // there to be read while the page is being created.
            m_page = FrameCreate(m_parent, 0, 1, VnSellPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            // Drops whatever the setup sent, so a test's first Sent holds only its own requests.
            m_world->Sent();
        });
    }
    // On the game thread.
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    FrameId Detail() const {
        return Child(VN_SELL_CHILD_DETAIL);
    }
    // Finds the item's row through the inventory and raises the click as the row itself would, by
    // notifying its parent. The assertion leaves only the lambda: after a missing row the calling
    // test goes on, already marked as failed.
    void Click(uint32_t itemId) {
        InWorld([&] {
            FrameId row = 0;
            FrameSendMsg(Child(VN_SELL_CHILD_INVENTORY), VN_INV_MSG_GET_ROW, itemId,
                         reinterpret_cast<uintptr_t>(&row));
            ASSERT_NE(row, 0u) << itemId;
            FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0);
        });
    }
    uint32_t DetailItem() {
        uint32_t item = 0;
        InWorld([&] { item = VnItemGetItemId(Detail()); });
        return item;
    }
    uint32_t DetailQuantity() {
        uint32_t value = 0;
        InWorld([&] {
            value = VnQuantityGetValue(FrameGetChild(Detail(), VN_SELL_ITEM_CHILD_QUANTITY));
        });
        return value;
    }
    // The gold shown is the total for the chosen quantity, not the value of one piece.
    uint32_t DetailGold() {
        uint32_t amount = 0;
        InWorld(
            [&] { amount = GmGoldGetAmount(FrameGetChild(Detail(), VN_SELL_ITEM_CHILD_GOLD)); });
        return amount;
    }
    bool SellEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_SELL_CHILD_SELL)); });
        return enabled;
    }
    void PressSell() {
        InWorld([&] { CtlBtnPress(Child(VN_SELL_CHILD_SELL)); });
    }
    // Returns 0 as long as no error box is open. Confirmation works the same way for the question.
    FrameId ErrorBox() {
        FrameId box = 0;
        InWorld([&] { box = Child(VN_SELL_CHILD_ERROR); });
        return box;
    }
    FrameId Confirmation() {
        FrameId box = 0;
        InWorld([&] { box = Child(VN_SELL_CHILD_CONFIRM); });
        return box;
    }

    FrameId m_page = 0;
};

TEST_F(VnSellTest, TheWholeStackIsOfferedAndCanBeLowered) {
    EXPECT_EQ(DetailItem(), kVsStack) << "the first row is selected";
    EXPECT_EQ(DetailQuantity(), 20u);
    EXPECT_EQ(DetailGold(), 200u);
    EXPECT_TRUE(SellEnabled());
    PressSell();
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Sale74(200, kVsStack)}))
        << "the whole stack goes without quantities";
    InWorld([&] {
        const FrameId edit = FrameGetChild(FrameGetChild(Detail(), VN_SELL_ITEM_CHILD_QUANTITY),
                                           VN_QUANTITY_CHILD_EDIT);
        // The test raises the change notification itself after setting the text, and the page then
        // recomputes the total as 5 * 10 = 50.
        CtlEditSetText(edit, u"5");
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    });
    EXPECT_EQ(DetailGold(), 50u);
    PressSell();
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Sale77(50, kVsStack, 5)}));
    // The answers: the sound on success, the error box on failure.
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_SELL)}); });
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #144761"}));
    PressSell();
    // The first word of an answer names the transaction kind. The page reacts only to its own, so
    // the same error 5 opens a box for SELL and none for BUY.
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_BUY), 5u}); });
    EXPECT_EQ(ErrorBox(), 0u) << "the buy page's failure";
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_SELL), 5u}); });
    EXPECT_NE(ErrorBox(), 0u);
}

TEST_F(VnSellTest, AnItemOfNoValueCanBeSelectedButNotSold) {
    Click(kVsJunk);
    EXPECT_EQ(DetailItem(), kVsJunk);
    EXPECT_FALSE(SellEnabled());
    Click(kVsPlain);
    EXPECT_TRUE(SellEnabled());
}

TEST_F(VnSellTest, ItemsWorthKeepingAskFirstPlainOnesSellAtOnce) {
    // The worn sword: the equipped group is shown by its button.
    InWorld([&] {
        CtlBtnPress(
            FrameGetChild(FrameGetChild(Child(VN_SELL_CHILD_INVENTORY), VN_INV_CHILD_BAG_SELECT),
                          ITEM_BAG_SLOTS));
    });
    // One item for each reason to ask: worn, flag 0x10 and a custom text. Each has a value above
    // 0, so only the question holds the sale back. Selecting the next item closes the previous
    // question, so every box found here belongs to its own press.
    for (uint32_t item : {kVsSword, kVsCustom, kVsEngraved}) {
        Click(item);
        PressSell();
        EXPECT_NE(Confirmation(), 0u) << item;
        EXPECT_TRUE(Sent().empty()) << item;
    }
    InWorld([&] {
        EXPECT_FALSE(VnSellNeedsConfirmation(kVsPlain));
        EXPECT_FALSE(VnSellNeedsConfirmation(99)) << "an unknown item";
    });
    // Another selection closes the question.
    Click(kVsPlain);
    EXPECT_EQ(Confirmation(), 0u);
    PressSell();
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Sale74(10, kVsPlain)}));
    // The worn sword again, accepted.
    Click(kVsSword);
    PressSell();
    InWorld([&] {
        // The accepting button is played by its click notification to the box. Only this answer
        // lets the sale out, at the sword's full value of 50.
        FrameNotifyParent(FrameGetChild(Child(VN_SELL_CHILD_CONFIRM), DLG_MSG_CHILD_BTN_6),
                          CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Sale74(50, kVsSword)}));
}

TEST_F(VnSellTest, ASoldItemLeavesTheListThroughTheItemBroadcasts) {
    // The engraved item sits in slot 4, the last one filled in the backpack, so no row follows it
    // that could take over the selection. The custom item in slot 3 gets it.
    Click(kVsEngraved);
    // The server takes the last item: the selection goes back to the row
    // before.
    InWorld([&] { Send(349, {0u, kVsEngraved}); });
    EXPECT_EQ(DetailItem(), kVsCustom);
    InWorld([&] {
        // Starts at 1, so the 0 expected below has to be written by the inventory.
        FrameId row = 1;
        FrameSendMsg(Child(VN_SELL_CHILD_INVENTORY), VN_INV_MSG_GET_ROW, kVsEngraved,
                     reinterpret_cast<uintptr_t>(&row));
        EXPECT_EQ(row, 0u);
    });
}

}  // namespace
