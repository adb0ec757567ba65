// The trader's sell page in the frame harness, the player's items fed to
// the item client and the server's estimates, quotes and answers delivered
// through the character client's scripted connection: estimates in
// batches, lots below one lot, quote and sale with their completion also
// through the item broadcasts, and the filter by trader kind.
#include "Vh/Ui/Game/Vendor/VnTradeSell.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kTsBackpack = 10;
constexpr uint32_t kTsSlots = 48;
constexpr uint32_t kTsStackable = 0x80000;

NetPeerMsg TsEstimate76(std::vector<uint32_t> items) {
    return {76, {13u, 1u, 0u, NetPeerWordArray(items), 0u, NetPeerWordArray({})}};
}
NetPeerMsg TsQuote76(uint32_t item) {
    return {76, {13u, 0u, 0u, NetPeerWordArray({item}), 0u, NetPeerWordArray({})}};
}
NetPeerMsg TsSale74(uint32_t item, uint32_t gold) {
    return {74, {13u, 0u, NetPeerWordArray({item}), gold, NetPeerWordArray({})}};
}
const NetPeerMsg kTsCancel75{75, {13u}};

class VnTradeSellTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            Item(50, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kTsBackpack, kTsSlots, 50);
            PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG0, 1);
        });
    }
    // Items 100 + slot of a type, placed in the backpack's slots.
    void Own(uint32_t firstSlot, uint32_t count, uint32_t type, uint32_t quantity = 1,
             uint32_t flags = 0) {
        InWorld([&] {
            for (uint32_t slot = firstSlot; slot < firstSlot + count; ++slot) {
                Item(100 + slot, type, flags, 10, quantity);
                Place(100 + slot, kTsBackpack, slot);
            }
        });
    }
    void Open(uint32_t traderKind, uint32_t lotSize) {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_TRADE_SELL;
            service.words[0] = traderKind;
            service.words[1] = lotSize;
            m_page = FrameCreate(m_parent, 0, 1, VnTradeSellPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(m_page, offset, size);
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    FrameId Row(uint32_t item) const {
        FrameId row = 0;
        FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_INV_MSG_GET_ROW, item,
                     reinterpret_cast<uintptr_t>(&row));
        return row;
    }
    bool Listed(uint32_t item) {
        uint32_t shown = 0;
        InWorld([&] {
            FrameSendMsg(Child(VN_TRADE_SELL_CHILD_INVENTORY), VN_INV_MSG_IS_SHOWN, item,
                         reinterpret_cast<uintptr_t>(&shown));
        });
        return shown != 0;
    }
    void Click(uint32_t item) {
        InWorld([&] {
            ASSERT_NE(Row(item), 0u) << item;
            FrameNotifyParent(Row(item), VN_ITEM_NOTIFY_CLICKED, 0, 0);
        });
    }
    void Press(uint32_t code) {
        InWorld([&] { CtlBtnPress(Child(code)); });
    }
    bool Enabled(uint32_t code) {
        bool on = false;
        InWorld([&] { on = FrameIsEnabled(Child(code)) && FrameIsShown(Child(code)); });
        return on;
    }
    uint32_t RowGold(uint32_t item) {
        uint32_t gold = 0;
        InWorld([&] {
            const FrameId amount = FrameGetChild(Row(item), VN_TRADE_ITEM_CHILD_GOLD);
            gold = FrameIsShown(amount) ? GmGoldGetAmount(amount) : 0;
        });
        return gold;
    }
    // The row's lots text written out and its colour; empty when hidden.
    std::pair<std::string, uint32_t> Lots(uint32_t item) {
        std::pair<std::string, uint32_t> out;
        InWorld([&] {
            const FrameId text = FrameGetChild(Row(item), VN_TRADE_SELL_ITEM_CHILD_QUANTITY);
            if (!FrameIsShown(text))
                return;
            std::u16string coded;
            FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            out = {CodedToText(coded.c_str()), CtlTextGetColor(text)};
        });
        return out;
    }
    uint32_t DetailItem() {
        uint32_t item = 0;
        InWorld([&] {
            if (FrameIsShown(Child(VN_TRADE_SELL_CHILD_DETAIL)))
                item = VnItemGetItemId(Child(VN_TRADE_SELL_CHILD_DETAIL));
        });
        return item;
    }
    // A quote of 300 for the item, sold: the page waits for the answer.
    void SellAtQuote(uint32_t item) {
        Click(item);
        Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
        ServerSends(247, {item, 300u});
        ASSERT_EQ(DetailItem(), item);
        ASSERT_TRUE(Enabled(VN_TRADE_SELL_CHILD_SELL));
        Sent();
        Press(VN_TRADE_SELL_CHILD_SELL);
        ASSERT_EQ(Sent(), std::vector<NetPeerMsg>{TsSale74(item, 300)});
    }

    FrameId m_page = 0;
};

TEST_F(VnTradeSellTest, ListedItemsAreEstimatedInBatchesFromTheEnd) {
    Own(0, 40, 31);
    Own(40, 1, 11);
    Open(31, 1);
    std::vector<uint32_t> ids;
    for (uint32_t slot = 0; slot < 40; ++slot)
        ids.push_back(100 + slot);
    auto part = [&](size_t from, size_t to) {
        return std::vector<uint32_t>(ids.begin() + long(from), ids.begin() + long(to));
    };
    EXPECT_EQ(Sent(),
              (std::vector<NetPeerMsg>{TsEstimate76(part(24, 40)), TsEstimate76(part(8, 24)),
                                       TsEstimate76(part(0, 8))}));
    EXPECT_FALSE(Listed(140)) << "kind 31 lists only type 31";
    // The estimates arrive; an id not listed is skipped.
    TraderPrices(CHAR_TRANSACTION_TRADE_SELL, {100, 140, 999, 139}, {70, 5, 5, 0});
    EXPECT_EQ(RowGold(100), 70u);
    EXPECT_EQ(RowGold(139), 0u) << "0: unknown";
    // A row added later is asked for at once.
    Own(41, 1, 31);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{TsEstimate76({141})});
}

TEST_F(VnTradeSellTest, TradersListOnlyTheirKinds) {
    struct Row {
        uint32_t kind, type, flags;
        bool listed;
    };
    const Row rows[] = {
        {31, 31, 0, true},      {31, 11, 0, false},     {14, 14, 0x100, true},
        {11, 11, 0x20, true},   {11, 11, 0x120, false}, {11, 11, 0, false},
        {258, 11, 0, true},     {258, 11, 0x20, false}, {258, 11, 0x20000, false},
        {257, 8, 0, false},  // an upgrade without a target type
        {10, 10, 0, true},   // a dye without colour components (14)
        {10, 10, 0x100, false}, {10, 11, 0, false},     {99, 31, 0, false},
        {0, 11, 0, false},
    };
    Own(0, 1, 0);
    for (const Row& row : rows) {
        InWorld([&] { Item(100, row.type, row.flags, 10); });
        InWorld([&] {
            EXPECT_EQ(VnTradeSellFilter(100, row.kind) == 0, row.listed)
                << row.kind << " " << row.type << " " << row.flags;
        });
    }
    InWorld([&] { EXPECT_NE(VnTradeSellFilter(999, 31), 0u) << "an unknown item"; });
    // An unknown kind lists nothing.
    Own(1, 3, 31);
    Open(99, 1);
    EXPECT_TRUE(Sent().empty());
    for (uint32_t item : {101u, 102u, 103u})
        EXPECT_FALSE(Listed(item)) << item;
    EXPECT_FALSE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
}

TEST_F(VnTradeSellTest, BelowOneLotShowsZeroLotsInRedAndCannotBeQuoted) {
    Own(0, 1, 31, 7, kTsStackable);
    Own(1, 1, 31, 25, kTsStackable);
    Own(2, 1, 31, 1);
    Open(31, 10);
    EXPECT_EQ(Lots(100), std::make_pair(std::string("1044(1=0)"), VN_TRADE_SELL_LOTS_COLOR_SHORT));
    EXPECT_EQ(Lots(101), std::make_pair(std::string("1044(1=2)"), VN_TRADE_SELL_LOTS_COLOR));
    EXPECT_EQ(DetailItem(), 0u);
    Click(100);
    EXPECT_FALSE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
    Click(101);
    EXPECT_TRUE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
    // The stack of 25 drops to 9 while only selected: no quote any more.
    ServerSends(313, {101u, 9u});
    EXPECT_FALSE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
    EXPECT_EQ(Lots(101).first, "1044(1=0)");
    // With lots of one, a single item shows no count.
    InWorld([&] { FrameDestroy(m_page); });
    Open(31, 1);
    EXPECT_TRUE(Lots(102).first.empty());
    EXPECT_EQ(Lots(101).first, "1044(1=9)");
    // A lot size of 0 from the server counts as 1.
    InWorld([&] { FrameDestroy(m_page); });
    Open(31, 0);
    Click(102);
    EXPECT_TRUE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
    EXPECT_TRUE(Lots(102).first.empty());
}

TEST_F(VnTradeSellTest, SellsAtTheQuoteAndCompletesAlsoThroughTheItemBroadcasts) {
    Own(0, 1, 31, 30, kTsStackable);
    Own(1, 1, 31, 10, kTsStackable);
    Own(2, 1, 31, 10, kTsStackable);
    Open(31, 10);
    Sent();
    // The answer: sound, the price paid on the row.
    Click(100);
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{TsQuote76(100)});
    ServerSends(247, {101u, 999u});
    EXPECT_EQ(DetailItem(), 0u) << "another item's quote";
    ServerSends(247, {100u, 300u});
    EXPECT_EQ(DetailItem(), 100u);
    Press(VN_TRADE_SELL_CHILD_SELL);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{TsSale74(100, 300)});
    // A tab change while selling keeps the sale waiting for its end.
    InWorld([&] { FrameSendMsg(m_page, VN_PAGE_MSG_TAB_CHANGED, 0, 0); });
    ServerSends(313, {100u, 20u});
    EXPECT_TRUE(Plays().empty()) << "one lot sold, two left: not yet the end";
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_TRADE_SELL)});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    EXPECT_EQ(RowGold(100), 300u);
    EXPECT_TRUE(Enabled(VN_TRADE_SELL_CHILD_REQUEST_QUOTE)) << "idle, 2 lots left";
    EXPECT_TRUE(Sent().empty());

    // The last lot: the stack drops below one lot and the answer is missing.
    SellAtQuote(101);
    ServerSends(313, {101u, 0u});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    EXPECT_EQ(DetailItem(), 0u);
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_TRADE_SELL)});
    EXPECT_TRUE(Plays().empty()) << "completed once";

    // The last lot: the item leaves the bags.
    SellAtQuote(102);
    ServerSends(349, {0u, 102u});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    EXPECT_TRUE(Sent().empty()) << "nothing to cancel after a sale";
}

TEST_F(VnTradeSellTest, QuotesAreCancelledAndFailuresShowTheError) {
    Own(0, 2, 31, 10, kTsStackable);
    Open(31, 10);
    Sent();
    auto errorBox = [&] {
        FrameId box = 0;
        InWorld([&] { box = Child(VN_TRADE_SELL_CHILD_ERROR); });
        return box;
    };
    // Another selection, the quoted item leaving or dropping below a lot,
    // a tab change and the page's end each cancel.
    Click(100);
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    ServerSends(247, {100u, 300u});
    Sent();
    Click(101);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75});
    EXPECT_EQ(DetailItem(), 0u);
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Sent();
    ServerSends(313, {101u, 9u});
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75});
    Click(100);
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Sent();
    InWorld([&] { FrameSendMsg(m_page, VN_PAGE_MSG_TAB_CHANGED, 0, 0); });
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75});
    ServerSends(247, {100u, 300u});
    EXPECT_EQ(DetailItem(), 0u) << "a quote after the tab change";
    // A failure while requesting: the box, the quote cancelled.
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Sent();
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 3u});
    EXPECT_EQ(errorBox(), 0u) << "the buy page's failure";
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_TRADE_SELL), 3u});
    EXPECT_NE(errorBox(), 0u);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75});
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Sent();
    ServerSends(349, {0u, 100u});
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75}) << "the quoted item left";
    ServerSends(313, {101u, 10u});
    Press(VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    ASSERT_EQ(Sent(), std::vector<NetPeerMsg>{TsQuote76(101)});
    InWorld([&] { FrameDestroy(m_page); });
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTsCancel75});
}

// An item that leaves the bags while its estimate waits is never asked for.
// The estimates wait while the page is made; a text decoder that answers
// at once lets the item leave just then, when the page's help text (made
// after the list) is decoded.
TEST_F(VnTradeSellTest, AnItemMovedOutWhilePendingLeavesThePendingArray) {
    Own(0, 2, 31);
    struct Hook {
        static void Decode(void* user, const char16_t* coded, TextDecodeResultProc result,
                           void* param) {
            const std::string text = CodedToText(coded);
            if (text == "1058" && !*static_cast<bool*>(user)) {
                *static_cast<bool*>(user) = true;
                FrameBroadcastWords(ITEM_UI_ITEM_REMOVED, {INVENTORY, 100u, 0u});
            }
            const std::u16string wide(text.begin(), text.end());
            result(param, wide.c_str());
        }
    };
    bool moved = false;
    const TextDecoder decoder{&moved, Hook::Decode};
    InWorld([&] { TextSetDecoder(&decoder); });
    Open(31, 1);
    InWorld([&] { TextSetDecoder(nullptr); });
    EXPECT_TRUE(moved);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{TsEstimate76({101})});
}

}  // namespace
