// The merchant's buy page in the frame harness, with the item client fed
// through its message handlers and the requests read back from the game
// connection: prices and quantity limits as a table, what a purchase sends,
// the mended prices that never send, the answers, the double click and the
// exit.
#include "Vh/Ui/Game/Vendor/VnBuy.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives one buy page through a test world: the fixture adds items and gold by server messages,
// Open builds the page, and helpers act on its child frames and read back what they show. Frame
// work runs inside InWorld, so the readers carry their result out through a captured local.
// Reading the sent requests or the played sounds also empties that record, which lets a test check
// one step at a time. Gold and the open page persist between table cases, so a looping test has to
// undo them itself.
constexpr uint32_t kVbSword = 41;    // value 100
constexpr uint32_t kVbArrows = 42;   // stackable, value 100
constexpr uint32_t kVbFree = 43;     // value 0
constexpr uint32_t kVbPricey = 44;   // value 0xFFFFFFFF
constexpr uint32_t kVbUnknown = 99;  // never sent by the server

// A purchase as the server reads it: one item received, with its quantity
// (77) or without (74).
NetPeerMsg Buy74(uint32_t gold, uint32_t item) {
    return {74, {1u, gold, NetPeerWordArray({}), 0u, NetPeerWordArray({item})}};
}
// The quantities travel as a string with one byte per item, so a quantity must fit in 8 bits; the
// highest limit, 250, does.
NetPeerMsg Buy77(uint32_t gold, uint32_t item, uint8_t quantity) {
    return {77,
            {1u, gold, NetPeerWordArray({}), std::string(), 0u, NetPeerWordArray({item}),
             std::string(1, char(quantity))}};
}

class VnBuyTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            Item(kVbSword, 2, 0, 100);
            Item(kVbArrows, 11, VN_BUY_ITEM_FLAG_STACKABLE, 100);
            Item(kVbFree, 11, 0, 0);
            Item(kVbPricey, 11, 0, 0xffffffff);
            // Drops the requests made during setup, so that a later Sent() holds only what the
            // test caused.
            m_world->Sent();
        });
    }
    // Replaces m_page without destroying the page before it; a test that opens several destroys
    // each one first. The description and the stock array live only until this call returns, so
    // the page has to read them while it is being created.
    FrameId Open(float factor,
                 std::vector<uint32_t> stock = {kVbSword, kVbArrows, kVbFree, kVbPricey}) {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_BUY;
            service.f = factor;
            service.count = uint32_t(stock.size());
            service.list = stock.data();
            m_page = FrameCreate(m_parent, 0, 1, VnBuyPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(m_page, offset, size);
            m_world->Sent();
        });
        return m_page;
    }
    // The rows sit in a list inside a scrolling view, hence the extra step through the view's
    // page. This lookup and the next two do not enter the world themselves; the callers here do.
    FrameId List() const {
        return CtlViewGetPage(FrameGetChild(m_page, VN_BUY_CHILD_LIST));
    }
    FrameId Detail() const {
        return FrameGetChild(m_page, VN_BUY_CHILD_DETAIL);
    }
    FrameId Quantity() const {
        return FrameGetChild(Detail(), VN_BUY_ITEM_CHILD_QUANTITY);
    }
    // A click on the item's row, as the entry raises it.
    void Select(uint32_t itemId) {
        InWorld([&] {
            const FrameId row = CtlFrameListGetItemFrameId(List(), itemId);
            // A failed assertion leaves only the lambda, so the test goes on with the previous
            // selection.
            ASSERT_NE(row, 0u) << itemId;
            FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0);
        });
    }
    void Type(const char16_t* text) {
        InWorld([&] {
            const FrameId edit = FrameGetChild(Quantity(), VN_QUANTITY_CHILD_EDIT);
            // The text is set before the change is announced, so that a handler reading the edit
            // finds the new text.
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    bool BuyEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(FrameGetChild(m_page, VN_BUY_CHILD_BUY)); });
        return enabled;
    }
    // The player's click (a disabled button ignores it).
    void PressBuy() {
        InWorld([&] { CtlBtnPress(FrameGetChild(m_page, VN_BUY_CHILD_BUY)); });
    }
    // The price of the whole purchase, unit price times quantity: 3 swords at 200 show 600.
    uint32_t DetailGold() {
        uint32_t amount = 0;
        InWorld([&] { amount = GmGoldGetAmount(FrameGetChild(Detail(), VN_BUY_ITEM_CHILD_GOLD)); });
        return amount;
    }
    // The unit price shown on the item's row in the list, independent of the quantity.
    uint32_t RowGold(uint32_t itemId) {
        uint32_t amount = 0;
        InWorld([&] {
            const FrameId row = CtlFrameListGetItemFrameId(List(), itemId);
            amount = GmGoldGetAmount(FrameGetChild(row, VN_BUY_ITEM_CHILD_GOLD));
        });
        return amount;
    }
    // Measures the limit by overfilling the quantity and reading back what was kept. This changes
    // the page: the quantity is 1 afterwards, so call it before Type, not after.
    uint32_t Limit() {
        uint32_t value = 0;
        InWorld([&] {
            // The edit clamps to its maximum: ask for far more.
            VnQuantitySetValue(Quantity(), 0xffffffff);
            value = VnQuantityGetValue(Quantity());
            VnQuantitySetValue(Quantity(), 1);
        });
        return value;
    }
    bool QuantityShown() {
        bool shown = false;
        InWorld([&] { shown = FrameIsShown(Quantity()); });
        return shown;
    }

    FrameId m_page = 0;
};

// The unit price is twice the item's value times the factor, rounded to a whole number: 100 at
// 0.25 gives 50.
TEST(VnBuyPrice, UnitPricesLimitsAndTheMendedFactors) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(VnBuyGetUnitPrice(100, 1.0f), 200u);
    EXPECT_EQ(VnBuyGetUnitPrice(100, 0.25f), 50u);
    EXPECT_EQ(VnBuyGetUnitPrice(3, 0.25f), 2u) << "1.5 rounds up";
    // The largest value whose double still fits in 32 bits.
    EXPECT_EQ(VnBuyGetUnitPrice(0x7fffffff, 1.0f), 0xfffffffeu);
    for (float bad : {-1.0f, nan, inf, -inf}) {
        // A refused factor yields 0, which is also the price of a free item, so the price alone
        // cannot tell the two apart; the validity check does.
        EXPECT_EQ(VnBuyGetUnitPrice(100, bad), 0u) << bad;
        EXPECT_FALSE(VnBuyIsPriceFactorValid(bad)) << bad;
    }
    // Four times the value is far past 32 bits, so the result stops at 0x100000000, one more than
    // the largest amount of gold a 32-bit count can hold. Such a price can never be paid.
    EXPECT_EQ(VnBuyGetUnitPrice(0xffffffff, 2.0f), 0x100000000u) << "saturates past the range";
    // The factor is still finite, but doubling it would exceed the range of a float; the result
    // must be the same cap.
    EXPECT_EQ(VnBuyGetUnitPrice(0xffffffff, 3e38f), 0x100000000u);

    struct Case {
        // 64 bits wide because the capped price does not fit in 32.
        uint64_t unit;
        uint32_t gold, flags, limit;
    };
    // The limit is gold divided by price, cut to 10 or 250 by kind and then raised to at least 1.
    // With 600 gold at 200 it is 3; with 100000 gold the quotient 500 is cut. A price of 0 must
    // not reach the division. A limit of 1 does not mean that the player can pay.
    const Case cases[] = {
        {200, 150, 0, 1},                                // at least 1
        {200, 600, 0, 3},                                //
        {200, 100000, 0, 10},                            // single items: 10
        {200, 100000, VN_BUY_ITEM_FLAG_STACKABLE, 250},  // stackable: 250
        {0, 0, 0, 10},                                   // free: no gold limit
        {0, 0, VN_BUY_ITEM_FLAG_STACKABLE, 250},         //
        {0x100000000, 0xffffffff, 0, 1},                 //
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBuyGetQuantityLimit(c.unit, c.gold, c.flags), c.limit)
            << c.unit << " " << c.gold << " " << c.flags;
}

TEST_F(VnBuyTest, PricesLimitsAndThePurchaseSent) {
    struct Case {
        const char* name;
        uint32_t item, gold;
        const char16_t* typed;  // null: the quantity stays 1
        uint32_t limit;
        bool editShown, enabled;
        // The total after typing, not the unit price.
        uint32_t shownGold;
        std::vector<NetPeerMsg> sent;
    };
    // The free item shows the clamp at work: 12 is typed, 10 is kept and sent, and the total stays
    // 0. With 150 gold the limit is still 1, but the price of 200 keeps the button disabled and
    // nothing is sent.
    const Case cases[] = {
        {"quantity 3 of 200 each",
         kVbSword,
         1000,
         u"3",
         5,
         true,
         true,
         600,
         {Buy77(600, kVbSword, 3)}},
        {"one piece: the message without quantities",
         kVbSword,
         1000,
         nullptr,
         5,
         true,
         true,
         200,
         {Buy74(200, kVbSword)}},
        {"150 gold: limit 1, no edit, not affordable",
         kVbSword,
         150,
         nullptr,
         1,
         false,
         false,
         200,
         {}},
        {"single items stop at 10",
         kVbSword,
         100000,
         nullptr,
         10,
         true,
         true,
         200,
         {Buy74(200, kVbSword)}},
        {"stacks stop at 250",
         kVbArrows,
         100000,
         u"250",
         250,
         true,
         true,
         50000,
         {Buy77(50000, kVbArrows, 250)}},
        {"free: capped only by the kind",
         kVbFree,
         0,
         u"12",
         10,
         true,
         true,
         0,
         {Buy77(0, kVbFree, 10)}},
    };
    for (const Case& c : cases) {
        Gold(c.gold);
        Open(1.0f);
        InWorld(
            [&] { EXPECT_EQ(VnItemGetItemId(Detail()), kVbSword) << "the first row is selected"; });
        Select(c.item);
        // Comes before typing, because measuring the limit resets the quantity to 1.
        EXPECT_EQ(Limit(), c.limit) << c.name;
        EXPECT_EQ(QuantityShown(), c.editShown) << c.name;
        if (c.typed)
            Type(c.typed);
        EXPECT_EQ(BuyEnabled(), c.enabled) << c.name;
        EXPECT_EQ(DetailGold(), c.shownGold) << c.name;
        if (BuyEnabled())
            PressBuy();
        EXPECT_EQ(Sent(), c.sent) << c.name;
        InWorld([&] {
            FrameDestroy(m_page);
            // Gold adds to what the player has, and a purchase takes none until the server says
            // so. Removing the same amount brings the next case back to zero.
            Send(335, {INVENTORY, c.gold});  // the gold goes again
        });
    }
}

// The mended prices: a refused factor or a price past the gold range keeps
// Buy disabled, and even a press sends nothing.
TEST_F(VnBuyTest, RefusedFactorsAndOverflowingPricesNeverSend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float factor;
        uint32_t item;
        const char16_t* logged;
    };
    const Case cases[] = {
        {"factor -1", -1.0f, kVbSword, u"price factor"},
        {"factor NaN", nan, kVbSword, u"price factor"},
        {"0xFFFFFFFF at 2.0", 2.0f, kVbPricey, u"beyond the gold range"},
    };
    // Nearly the largest amount possible, so a disabled button cannot be put down to a lack of
    // gold: the refused factors give a price of 0, and only the capped price lies above it.
    Gold(0xfffffff0u);
    for (const Case& c : cases) {
        // Starts before the page opens, so that lines logged while it is built are caught too.
        CLogCapture log;
        Open(c.factor);
        Select(c.item);
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        EXPECT_FALSE(BuyEnabled()) << c.name;
        // Even a click that reaches the page sends nothing.
        InWorld([&] {
            // Goes straight to the page, past the button that would ignore a press while disabled,
            // so the page's own check is what is tested.
            FrameNotifyParent(FrameGetChild(m_page, VN_BUY_CHILD_BUY), CTLBTN_NOTIFY_CLICKED, 0, 0);
        });
        EXPECT_TRUE(Sent().empty()) << c.name;
        InWorld([&] { FrameDestroy(m_page); });
    }
}

TEST_F(VnBuyTest, AnswersToItsOwnPendingRequestOnly) {
    Gold(1000);
    Open(1.0f);
    // Looks the box up anew at each call, since a failure may create or replace it.
    const auto errorBox = [&] {
        FrameId box = 0;
        InWorld([&] { box = FrameGetChild(m_page, VN_BUY_CHILD_ERROR); });
        return box;
    };
    // Nothing pending: both answers pass by.
    InWorld([&] {
        Send(198, {uint32_t(CHAR_TRANSACTION_BUY), 5u});
        Send(204, {uint32_t(CHAR_TRANSACTION_BUY)});
    });
    EXPECT_EQ(errorBox(), 0u);
    EXPECT_TRUE(Plays().empty());
    // Buys one sword, the first row being selected on opening.
    PressBuy();
    ASSERT_EQ(Sent().size(), 1u);
    // The sell page's failure is not this page's.
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_SELL), 5u}); });
    EXPECT_EQ(errorBox(), 0u);
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_BUY), 5u}); });
    const FrameId first = errorBox();
    EXPECT_NE(first, 0u);
    // A second failure replaces the box.
    PressBuy();
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_BUY), 3u}); });
    EXPECT_NE(errorBox(), 0u);
    // The old box must be destroyed, not merely hidden behind the new one.
    InWorld([&] { EXPECT_FALSE(FrameIsValid(first)); });
    PressBuy();
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_BUY)}); });
    // Exactly one sound since the last reading, so the two failures before it played none.
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #144759"}));
    // The request is answered: a late answer passes by.
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_BUY)}); });
    EXPECT_TRUE(Plays().empty());
}

TEST_F(VnBuyTest, StockRowsDoubleClickAndExit) {
    Gold(1000);
    CLogCapture log;
    Open(1.0f, {kVbSword, kVbUnknown, kVbSword, kVbFree, kVbArrows});
    EXPECT_TRUE(log.Contains(u"stock item 99 unknown"));
    std::vector<uint32_t> rows;
    InWorld([&] {
        uint32_t code = 0;
        FrameId row = 0;
        // Continues from the code of the row just found, which works because a code appears only
        // once in the list.
        for (bool found = CtlFrameListFindItem(List(), CTL_FRAME_LIST_FIRST, 0, &row, &code); found;
             found = CtlFrameListFindItem(List(), CTL_FRAME_LIST_AFTER, code, &row, &code))
            rows.push_back(code);
    });
    EXPECT_EQ(rows, (std::vector<uint32_t>{kVbSword, kVbFree, kVbArrows}))
        << "unknown and repeated ids get no row";
    EXPECT_EQ(RowGold(kVbArrows), 200u);
    EXPECT_EQ(RowGold(kVbFree), 0u);
    // A double click on a row buys one.
    InWorld([&] {
        const FrameId row = CtlFrameListGetItemFrameId(List(), kVbArrows);
        // The single click comes first, as in a real double click, and selects the row.
        FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0);
        FrameNotifyParent(row, VN_ITEM_NOTIFY_DOUBLE_CLICKED, 0, 0);
    });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Buy74(200, kVbArrows)}));
    // Spending gold lowers the limit and the affordability at once.
    EXPECT_EQ(Limit(), 5u);
    // 1000 less 900 leaves 100, below the price of 200: the limit falls from 5 to its minimum of 1
    // and the button is disabled without a new selection.
    InWorld([&] { Send(335, {INVENTORY, 900u}); });
    EXPECT_EQ(Limit(), 1u);
    EXPECT_FALSE(BuyEnabled());
    // Forgets earlier notices, so that the comparison sees only the one from the exit button.
    Notes().clear();
    InWorld([&] { CtlBtnPress(FrameGetChild(m_page, VN_BUY_CHILD_EXIT)); });
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{VN_PAGE_NOTIFY_CLOSE, 0}}));
}

}  // namespace
