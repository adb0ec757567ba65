// The trader's buy page in the frame harness, the server's price lists,
// quotes and answers delivered through the character client's scripted
// connection and the requests read back from it: quote and buy at the
// quoted price, the quote cancelled on every way out, the answers with the
// error-10 cases, and the rune trader's profession filter.
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The professions noted here are not part of the items themselves. SetUp sends them separately
// with message 346.
constexpr uint32_t kTbRune = 41;     // profession 3
constexpr uint32_t kTbDye = 42;      // no profession (11)
constexpr uint32_t kTbScroll = 43;   // profession 0
constexpr uint32_t kTbRune2 = 44;    // profession 3
constexpr uint32_t kTbUnknown = 99;  // never sent by the server
constexpr uint32_t kTbLot = 10;

// The expected request for a quote. The wanted item stands in the last array, and the amounts are
// 0 because the price is what is being asked for.
NetPeerMsg TbQuote76(uint32_t item) {
    return {76, {12u, 0u, 0u, NetPeerWordArray({}), 0u, NetPeerWordArray({item})}};
}
// A cancel names only the transaction kind and no item.
const NetPeerMsg kTbCancel75{75, {12u}};

// Open makes the page, Prices delivers the trader's list, and Press and Click act as the player. A
// purchase goes from idle to requesting, to a held quote, to buying and back to idle. The tests
// follow it through the requests in Sent, the buttons' state and the detail, which is visible only
// while a quote is held.
class VnTradeBuyTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            // The four items are alike in type, flags and value, so the filter test can tell them
            // apart only by profession. The dye gets no message 346 and keeps profession 11.
            for (uint32_t item : {kTbRune, kTbDye, kTbScroll, kTbRune2})
                Item(item, 11, 0, 10);
            Send(346, {kTbRune, 3u});
            Send(346, {kTbScroll, 0u});
            Send(346, {kTbRune2, 3u});
            m_world->Sent();
        });
    }
    // Not part of SetUp, because the tests choose the trader kind and some set the gold first. It
    // overwrites m_page, so a test that opens a second page destroys the first one before.
    void Open(uint32_t traderKind = 1) {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_TRADE_BUY;
            service.words[0] = traderKind;
            service.words[1] = kTbLot;
            m_page = FrameCreate(m_parent, 0, 1, VnTradeBuyPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(m_page, offset, size);
        });
    }
    // Ids and prices are matched by position. The service parameter lets a test send a list meant
    // for another page.
    void Prices(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& prices,
                uint32_t service = CHAR_TRANSACTION_TRADE_BUY) {
        TraderPrices(service, ids, prices);
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    // The list child is a view, and the rows belong to the page inside it. Each row's code is its
    // item id, which Row and ShownRows rely on.
    FrameId List() const {
        return CtlViewGetPage(Child(VN_TRADE_BUY_CHILD_LIST));
    }
    FrameId Row(uint32_t item) const {
        return CtlFrameListGetItemFrameId(List(), item);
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
    // True only for a button that is both enabled and visible, so false covers a hidden button as
    // well as a greyed one.
    bool Enabled(uint32_t code) {
        bool on = false;
        InWorld([&] { on = FrameIsEnabled(Child(code)) && FrameIsShown(Child(code)); });
        return on;
    }
    // What a row or the detail shows of its price: the amount, or -1 for
    // "unknown".
    int64_t Shown(FrameId entry) {
        const FrameId gold = FrameGetChild(entry, VN_TRADE_ITEM_CHILD_GOLD);
        const FrameId unknown = FrameGetChild(entry, VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN);
        if (unknown && FrameIsShown(unknown))
            return FrameIsShown(gold) ? -2 : -1;
        return GmGoldGetAmount(gold);
    }
    int64_t RowPrice(uint32_t item) {
        int64_t price = 0;
        InWorld([&] { price = Shown(Row(item)); });
        return price;
    }
    // Returns 0 while the detail is hidden, which the tests read as no quote being held.
    uint32_t DetailItem() {
        uint32_t item = 0;
        InWorld([&] {
            if (FrameIsShown(Child(VN_TRADE_BUY_CHILD_DETAIL)))
                item = VnItemGetItemId(Child(VN_TRADE_BUY_CHILD_DETAIL));
        });
        return item;
    }
    // Walks the visible rows in list order. Each step passes the last code found and has it
    // overwritten with the next, so rows hidden by the filter are skipped.
    std::vector<uint32_t> ShownRows() {
        std::vector<uint32_t> rows;
        InWorld([&] {
            uint32_t code = 0;
            for (bool found =
                     CtlFrameListFindShownItem(List(), CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
                 found; found = CtlFrameListFindShownItem(List(), CTL_FRAME_LIST_AFTER, code,
                                                          nullptr, &code))
                rows.push_back(code);
        });
        return rows;
    }
    // A quote held for the rune at 100 (the first row is selected).
    void HoldQuote() {
        Press(VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
        ServerSends(247, {kTbRune, 100u});
        ASSERT_EQ(DetailItem(), kTbRune);
        Sent();
    }

    FrameId m_page = 0;
};

TEST_F(VnTradeBuyTest, TheListShowsTheServersPricesAndBuysAtTheQuote) {
    // Gold adds to what the player has: 99 here and 1 more later reach exactly the quoted 100.
    Gold(99);
    Open();
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE)) << "no list yet";
    // The rune appears twice and its first price counts, so its row shows 120 and not 7.
    Prices({kTbRune, kTbUnknown, kTbDye, kTbRune}, {120, 5, 0, 7});
    EXPECT_EQ(ShownRows(), (std::vector<uint32_t>{kTbRune, kTbDye}))
        << "unknown and repeated ids get no row";
    EXPECT_EQ(RowPrice(kTbRune), 120);
    EXPECT_EQ(RowPrice(kTbDye), -1) << "a price of 0 is unknown";
    Prices({kTbScroll}, {1}, CHAR_TRANSACTION_SELL);
    EXPECT_EQ(ShownRows(), (std::vector<uint32_t>{kTbRune, kTbDye})) << "another service's list";

    // The first row is selected: ask for its quote.
    EXPECT_TRUE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    Press(VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{TbQuote76(kTbRune)});
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    // The page ignores this quote and keeps waiting, so the rune's quote right after it is still
    // accepted.
    ServerSends(247, {kTbDye, 50u});
    EXPECT_EQ(DetailItem(), 0u) << "a quote for another item";
    ServerSends(247, {kTbRune, 100u});
    EXPECT_EQ(DetailItem(), kTbRune);
    InWorld([&] { EXPECT_EQ(Shown(Child(VN_TRADE_BUY_CHILD_DETAIL)), 100); });
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE)) << "hidden with the quote";
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_BUY)) << "99 gold";
    Gold(1);
    EXPECT_TRUE(Enabled(VN_TRADE_BUY_CHILD_BUY)) << "100 gold";
    Press(VN_TRADE_BUY_CHILD_BUY);
    // The purchase carries the quoted 100, not the 120 from the price list.
    EXPECT_EQ(Sent(),
              (std::vector<NetPeerMsg>{
                  {74, {12u, 100u, NetPeerWordArray({}), 0u, NetPeerWordArray({kTbRune})}}}));
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_BUY));
    // A tab change while buying keeps the purchase waiting for its answer.
    InWorld([&] { FrameSendMsg(m_page, VN_PAGE_MSG_TAB_CHANGED, 0, 0); });
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_BUY)});
    EXPECT_TRUE(Plays().empty()) << "another service's answer";
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_TRADE_BUY)});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    // The row changes from the listed 120 to 100.
    EXPECT_EQ(RowPrice(kTbRune), 100) << "the price paid";
    EXPECT_EQ(DetailItem(), 0u);
    EXPECT_TRUE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    EXPECT_TRUE(Sent().empty()) << "leaving the purchase cancels nothing";
}

// Every way out of a requested or held quote cancels it with the server.
TEST_F(VnTradeBuyTest, TheQuoteIsCancelledOnEveryExit) {
    // The actions read m_page when they run, not when the table is built, so one table serves
    // every page opened in the loop.
    struct Exit {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Exit> exits = {
        {"another row", [&] { Click(kTbDye); }},
        {"tab change",
         [&] { InWorld([&] { FrameSendMsg(m_page, VN_PAGE_MSG_TAB_CHANGED, 0, 0); }); }},
        {"new price list",
         [&] {
             // Even a list identical to the first ends the quote.
             Prices({kTbRune, kTbDye}, {120, 0});
         }},
        {"page closed", [&] { InWorld([&] { FrameDestroy(m_page); }); }},
    };
    // Two states by four exits give eight rounds, each with a page of its own.
    for (const bool held : {false, true}) {
        for (const Exit& exit : exits) {
            SCOPED_TRACE(std::string(exit.name) + (held ? " with a quote" : " while requesting"));
            Open();
            Prices({kTbRune, kTbDye}, {120, 0});
            if (held) {
                HoldQuote();
            } else {
                Press(VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
                Sent();
            }
            exit.run();
            EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTbCancel75});
            InWorld([&] {
                // The "page closed" exit has already destroyed the page. After the other exits it
                // is destroyed here, and that must not send a second cancel.
                if (FrameIsValid(m_page))
                    FrameDestroy(m_page);
            });
            EXPECT_TRUE(Sent().empty()) << "cancelled once";
        }
    }
    // A quote that arrives after the tab switch is ignored.
    Open();
    Prices({kTbRune, kTbDye}, {120, 0});
    Press(VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    InWorld([&] { FrameSendMsg(m_page, VN_PAGE_MSG_TAB_CHANGED, 0, 0); });
    // The tab change has put the page back to idle, so the late quote opens no detail and a new
    // request is possible at once.
    ServerSends(247, {kTbRune, 100u});
    EXPECT_EQ(DetailItem(), 0u);
    EXPECT_FALSE(Enabled(VN_TRADE_BUY_CHILD_BUY));
    EXPECT_TRUE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
}

TEST_F(VnTradeBuyTest, FailuresShowTheErrorAndErrorTenRemovesTheRowOnlyWhileRequesting) {
    Gold(500);
    Open();
    Prices({kTbRune, kTbDye}, {120, 0});
    auto errorBox = [&] {
        FrameId box = 0;
        InWorld([&] { box = Child(VN_TRADE_BUY_CHILD_ERROR); });
        return box;
    };
    // Error 10 while buying (the server may send it then): the box, the
    // row stays.
    HoldQuote();
    Press(VN_TRADE_BUY_CHILD_BUY);
    Sent();
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_SELL), 10u});
    EXPECT_EQ(errorBox(), 0u) << "another service's failure";
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 10u});
    EXPECT_NE(errorBox(), 0u);
    EXPECT_EQ(ShownRows(), (std::vector<uint32_t>{kTbRune, kTbDye}));
    EXPECT_TRUE(Sent().empty()) << "nothing to cancel after a purchase";
    EXPECT_TRUE(Enabled(VN_TRADE_BUY_CHILD_REQUEST_QUOTE)) << "idle again";
    // Error 10 while requesting: the trader no longer offers it.
    Press(VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    Sent();
    // The box from the failed purchase is still open. Its id is kept to show that the next failure
    // replaces it.
    const FrameId first = errorBox();
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 10u});
    EXPECT_EQ(ShownRows(), std::vector<uint32_t>{kTbDye});
    EXPECT_NE(errorBox(), 0u);
    EXPECT_NE(errorBox(), first) << "a new box";
    // A failed request still cancels with the server, unlike the failed purchase above.
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{kTbCancel75});
    // Idle now: a late failure changes nothing.
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 10u});
    EXPECT_EQ(ShownRows(), std::vector<uint32_t>{kTbDye});
}

TEST_F(VnTradeBuyTest, ARuneTraderFiltersByProfession) {
    Open(VN_TRADER_KIND_BY_PROFESSION);
    // Collects the professions of the checked buttons and, on the way, checks that each button
    // stands for the profession VnTradeBuyButtonProfession gives for its index.
    auto checked = [&] {
        std::vector<uint32_t> professions;
        InWorld([&] {
            for (uint32_t k = 0; k < VN_TRADE_BUY_PROFESSION_BUTTONS; ++k) {
                const FrameId button = Child(VN_TRADE_BUY_CHILD_PROFESSION + k);
                // Starts at 99, so a button that does not answer fails the comparison below.
                uint32_t profession = 99;
                FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_GET, 0,
                             reinterpret_cast<uintptr_t>(&profession));
                EXPECT_EQ(profession, VnTradeBuyButtonProfession(k)) << k;
                if (CtlBtnGetChecked(button))
                    professions.push_back(profession);
            }
        });
        return professions;
    };
    const std::vector<uint32_t> all = {kTbRune, kTbDye, kTbScroll, kTbRune2};
    const std::vector<uint32_t> prices = {1, 2, 3, 4};
    // No primary profession (11): no button, only items of profession 11.
    Prices(all, prices);
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(ShownRows(), std::vector<uint32_t>{kTbDye});
    // Primary 3: its button and its items.
    NamePlayer();
    // The second word is the primary profession. The list is sent again afterwards, and the checks
    // look at the page after that new list.
    ServerSends(183, {5u, 3u, 0u, 0u});
    Prices(all, prices);
    EXPECT_EQ(checked(), std::vector<uint32_t>{3});
    EXPECT_EQ(ShownRows(), (std::vector<uint32_t>{kTbRune, kTbRune2}));
    // The player picks the "any" button (profession 0): items of 0 and 11.
    Press(VN_TRADE_BUY_CHILD_PROFESSION + 10);
    EXPECT_EQ(checked(), std::vector<uint32_t>{0});
    EXPECT_EQ(ShownRows(), (std::vector<uint32_t>{kTbDye, kTbScroll}));
    // Other traders have no buttons.
    InWorld([&] { FrameDestroy(m_page); });
    // The default kind 1 does not filter, so all four items appear in the order of the list
    // although the player's primary profession is still 3.
    Open();
    InWorld([&] { EXPECT_EQ(Child(VN_TRADE_BUY_CHILD_PROFESSION), 0u); });
    Prices(all, prices);
    EXPECT_EQ(ShownRows(), all);
}

TEST_F(VnTradeBuyTest, TheHelpTextFollowsTheTraderKind) {
    for (const auto& [kind, help] :
         {std::pair<uint32_t, std::string>{VN_TRADER_KIND_OWN_HELP, "99907"},
          std::pair<uint32_t, std::string>{1, "1051"}}) {
        Open(kind);
        InWorld([&] {
            std::u16string coded;
            FrameSendMsg(Child(VN_TRADE_BUY_CHILD_HELP), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&coded));
            EXPECT_EQ(CodedToText(coded.c_str()), help) << kind;
            // Destroyed inside the loop, because the next Open overwrites m_page.
            FrameDestroy(m_page);
        });
    }
}

}  // namespace
