// The checkout pages' controls on the controls' harness: the order summary,
// the error panel and the cart list with its rows, over a cart that a
// stand-in store root hands out (STORE_MSG_GET_CART).
#include "Vh/Ui/Store/StoreCart.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreError.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreShopCart.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Text/TextEchoDecoder.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the checkout controls as live frames and checks both what they show and what they change
// in the cart. SetUp prices three items and creates a root frame whose procedure answers the cart
// query from this pointer, and each test then makes its control under that root. The pointer has
// file scope because a frame procedure is a plain function and cannot reach the fixture. Frame and
// cart calls go through Run, whose lambdas write to locals by reference, so a result can be read
// as soon as Run returns. The pointer has to be set while frames exist that may ask for the cart.
CShopCart* s_storeCartTestCart = nullptr;

// Answers the store's cart query as the store root does.
uint32_t StoreCartTestRootProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The query passes the address of the asker's pointer in p2, so the answer is written through
    // it and not returned.
    if (hdr->msgId == STORE_MSG_GET_CART) {
        *reinterpret_cast<CShopCart**>(p2) = s_storeCartTestCart;
        return 0;
    }
    // Other messages go on to the harness's parent procedure, so the root acts as an ordinary
    // harness parent apart from the one query.
    return CtlHarnessParentProc(hdr, p1, p2);
}

// Owns the cart, the host fake and the root frame for one test. Make, the readers and the typing
// helpers each enter Run themselves, so tests call them from outside a Run block.
class StoreCartTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        m_host = std::make_unique<StoreHostFake>();
        Run([this] {
            // The cart, its catalogue and the pointer come before the root, so a cart query finds
            // a priced cart from the first frame on.
            m_cart = std::make_unique<CShopCart>();
            s_storeCartTestCart = m_cart.get();
            // Items 41, 58 and 7 priced 2.5, 3 and 4 in currency 1.
            GcShopCatalog answer{};
            answer.value = 1;
            const uint32_t items[3] = {41, 58, 7};
            const float amounts[3] = {2.5f, 3, 4};
            for (uint32_t i = 0; i < 3; ++i) {
                // The answer names products by code, not by item index, so the index is translated
                // first. An amount therefore prices each row that shares the code, not just the
                // item listed here.
                answer.ids[i] = StoreGetProductCode(items[i]);
                // The outer index of words is the currency and the inner one the item. The same
                // amount goes into each currency slot, copied as raw bits because the words are
                // not floats.
                for (auto& words : answer.words)
                    std::memcpy(&words[i], &amounts[i], sizeof(float));
            }
            answer.count = 3;
            m_cart->SetCatalog(answer);
            root = FrameCreate(0, 0, 1, StoreCartTestRootProc, 0, u"Root");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(root, offset, size);
            FrameRegisterMsg(root, STORE_MSG_GET_CART);
        });
    }
    void TearDown() override {
        Run([this] {
            // TypeCount leaves the focus in a row's edit box, so it is taken away before that box
            // is destroyed with the root.
            FrameSetKeyFocus(0);
            // The frames go first, then the pointer, then the cart. In the other order a control
            // could still ask for a cart that has been freed.
            FrameDestroy(root);
            s_storeCartTestCart = nullptr;
            m_cart.reset();
        });
        m_host.reset();
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Creates a control under the root with the given child code, places it and runs one 16 ms
    // frame, so that the test starts from a control that has been through a frame.
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(root, styles, code, proc, param, nullptr);
            const float offset[2] = {10, 10}, size[2] = {700, 500};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        // Reading the records also empties them. Whatever creation and the first frame recorded is
        // dropped here, and a later Records call sees only what the test caused.
        Records();
        return id;
    }
    // Gives the text in readable form with its id and arguments, or an empty string when the
    // control holds none.
    std::string Coded(FrameId text) {
        TArray<char16_t> coded;
        Run([&] { CtlTextMlGetCodedText(text, &coded); });
        return coded.Count() ? CodedToText(coded.Ptr()) : "";
    }
    // Gives 0 when the list has no row for the item, which the tests use to see that a row was
    // removed or renamed.
    FrameId Row(FrameId list, uint32_t item) {
        FrameId row = 0;
        Run([&] { row = StoreCartListFindRow(list, item); });
        return row;
    }
    FrameId ChildOf(FrameId parent, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    // The count sits two levels down: the row holds a labelled edit, and the edit box proper is a
    // child of that.
    std::u16string CountText(FrameId row) {
        char16_t text[8] = {};
        Run([&] {
            const FrameId count = FrameGetChild(row, STORE_ROW_CHILD_COUNT);
            CtlEditGetText(FrameGetChild(count, UI_LABEL_EDIT_CHILD_EDIT), text, 8);
        });
        return text;
    }
    uint32_t NameColour(FrameId row) {
        uint32_t argb = 0;
        Run([&] { argb = CtlTextGetColor(FrameGetChild(row, STORE_ROW_CHILD_NAME)); });
        return argb;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // The player types a count into the row's emptied edit box.
    void TypeCount(FrameId row, const std::u16string& count) {
        Run([&] {
            const FrameId edit =
                FrameGetChild(FrameGetChild(row, STORE_ROW_CHILD_COUNT), UI_LABEL_EDIT_CHILD_EDIT);
            // Emptied first, so that the typed digits replace the old count and do not join it:
            // typing 3 after 1 would otherwise leave both digits in the box.
            CtlEditSetText(edit, u"");
            FrameSetKeyFocus(edit);
        });
        // The digits arrive one by one as character events for the focused box, the way typing
        // does, and Settle lets them be handled before the caller looks at the cart.
        for (char16_t ch : count)
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    }
    // Sends the click notification to the parent in the child's name, without mouse input, so it
    // tests the parent's answer and not the button's own handling.
    void Click(FrameId parent, uint32_t code) {
        Run([&] { FrameNotifyParent(FrameGetChild(parent, code), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    }

    // Makes a text id decode to its own number, which lets a test compare a shown name with the id
    // in the store table.
    CTextEchoDecoder m_decoder;
    std::unique_ptr<StoreHostFake> m_host;
    std::unique_ptr<CShopCart> m_cart;
    FrameId root = 0;
};

// ---------------------------------------------------------------------------
// Order summary and error panel

TEST_F(StoreCartTest, TheSummaryShowsTheFirstAndLastRowsAndOptionalOnesAboveZero) {
    const FrameId summary = Make(StoreOrderSummaryProc, 0, 3, 0);
    for (uint32_t row = 0; row < STORE_SUMMARY_ROWS; ++row) {
        EXPECT_EQ(Coded(ChildOf(summary, STORE_SUMMARY_AMOUNT[row])), "") << "no amount yet";
    }
    // The cases run in order on one summary, so they also test rows going away again: the second
    // shows all five, and the third must hide the rows at index 1 and 3.
    const struct {
        const char* name;
        uint32_t currency;
        float amounts[5];
        std::vector<bool> shown;
        std::vector<std::string> texts;
    } cases[] = {
        {"no discount, no amounts 2 and 4",
         1,
         {9.5f, 0, 0, 0, 9.5f},
         {true, false, false, false, true},
         {"33142(7=\"9.50\")", "", "", "", "33142(7=\"9.50\")"}},
        {"every row", 2, {10, 1, 2.25f, 0.5f, 7}, {true, true, true, true, true}, {}},
        {"discount only, currency 3", 3, {10, 0, 2, 0, 8}, {true, false, true, false, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOrderRecord order{};
        order.currency = c.currency;
        // The length is that of the record's array, so the case's five floats must cover it.
        std::memcpy(order.amounts, c.amounts, sizeof order.amounts);
        Run([&] {
            FrameSendMsg(summary, STORE_SUMMARY_MSG_SET, reinterpret_cast<uintptr_t>(&order), 0);
        });
        for (uint32_t row = 0; row < STORE_SUMMARY_ROWS; ++row) {
            SCOPED_TRACE(row);
            bool amountShown = false;
            bool labelShown = false;
            Run([&] {
                amountShown = FrameIsShown(FrameGetChild(summary, STORE_SUMMARY_AMOUNT[row]));
                labelShown = FrameIsShown(FrameGetChild(summary, STORE_SUMMARY_LABEL[row]));
            });
            EXPECT_EQ(amountShown, c.shown[row]);
            EXPECT_EQ(labelShown, c.shown[row]);
            if (!c.shown[row])
                continue;
            // Each amount through the price formatting in the record's currency.
            StorePrice price{};
            price.currency = c.currency;
            // Only the slot of the record's currency is filled and the regular price stays 0,
            // which makes the formatter give a single amount without a sale pair.
            price.amount[c.currency] = c.amounts[row];
            TextBuffer want;
            Run([&] { StoreFormatPrice(&want, price); });
            EXPECT_EQ(Coded(ChildOf(summary, STORE_SUMMARY_AMOUNT[row])), CodedToText(want.Ptr()));
            // The wanted text above comes from StoreFormatPrice itself, so the literal texts of
            // the first case pin the result independently of it.
            if (!c.texts.empty()) {
                EXPECT_EQ(Coded(ChildOf(summary, STORE_SUMMARY_AMOUNT[row])), c.texts[row]);
            }
        }
    }
    // An order in no currency of the shop is refused and changes nothing.
    StoreOrderRecord bad{};
    // The valid currencies are 0 to 3, so 4 is the first value outside.
    bad.currency = 4;
    bad.amounts[0] = 1;
    Run([&] {
        FrameSendMsg(summary, STORE_SUMMARY_MSG_SET, reinterpret_cast<uintptr_t>(&bad), 0);
    });
    bool discountShown = false;
    // The row at index 2 tells the two outcomes apart. The last good order had 2 there and the
    // refused one has 0, so applying the refused order would have hidden the row.
    Run([&] { discountShown = FrameIsShown(FrameGetChild(summary, STORE_SUMMARY_AMOUNT[2])); });
    EXPECT_TRUE(discountShown) << "the last good order stays";
}

TEST_F(StoreCartTest, TheErrorPanelShowsImageOneUntilItsFlagIsSet) {
    const FrameId panel = Make(StoreErrorPanelProc, 0, 3, 34880);
    const auto index = [&] {
        // Starts at a number that matches neither expected image, so a read that wrote nothing
        // would fail the test.
        uint32_t image = 99;
        Run([&] {
            HFrameImageList list{};
            CtlImageListGetImage(FrameGetChild(panel, STORE_ERROR_CHILD_ICON), &list, &image);
        });
        return image;
    };
    EXPECT_EQ(index(), STORE_ERROR_IMAGE_PLAIN);
    Run([&] { FrameSendMsg(panel, STORE_ERROR_MSG_SET_ICON, 1, 0); });
    EXPECT_EQ(index(), STORE_ERROR_IMAGE_FLAGGED);
    // The flag is also taken back, which shows that the message sets the state from its first
    // parameter and does not just switch the image once.
    Run([&] { FrameSendMsg(panel, STORE_ERROR_MSG_SET_ICON, 0, 0); });
    EXPECT_EQ(index(), STORE_ERROR_IMAGE_PLAIN);
    EXPECT_NE(ChildOf(panel, STORE_ERROR_CHILD_TEXT), 0u);
}

// ---------------------------------------------------------------------------
// Cart list

TEST_F(StoreCartTest, TheListFollowsTheCartInBothStyles) {
    for (const uint32_t style : {0u, STORE_CART_STYLE_COMPACT}) {
        SCOPED_TRACE(style);
        Run([&] {
            // The first pass leaves items 58 and 7 in the cart, so the second has to start by
            // emptying it.
            m_cart->Clear();
            m_cart->Add(41);
            m_cart->Add(58);
        });
        // Made after the cart was filled, so the first two rows come from entries already there.
        // The changes further down reach a list that exists.
        const FrameId list = Make(StoreCartListProc, style, 3, 0);
        ASSERT_NE(list, 0u);
        const bool full = style == 0;
        EXPECT_EQ(ChildOf(list, STORE_CART_CHILD_CHECKOUT) != 0, full);
        EXPECT_EQ(ChildOf(list, STORE_CART_CHILD_CLOSE) != 0, full);
        const FrameId row41 = Row(list, 41);
        const FrameId row58 = Row(list, 58);
        ASSERT_NE(row41, 0u);
        ASSERT_NE(row58, 0u);
        EXPECT_EQ(CountText(row41), u"1");
        EXPECT_EQ(NameColour(row41), STORE_CART_NAME_NORMAL);
        EXPECT_EQ(Coded(ChildOf(row58, STORE_ROW_CHILD_PRICE)), "33142(7=\"3.00\")");
        if (full) {
            EXPECT_TRUE(Enabled(ChildOf(list, STORE_CART_CHILD_CHECKOUT)));
        }

        // A count of 0 keeps the row, reddens the name, and the cart is not ready.
        TypeCount(row41, u"0");
        // Starts at a value the cart should not hold, so the 0 below must really have been read.
        uint32_t count = 9;
        Run([&] { count = m_cart->GetCount(41); });
        EXPECT_EQ(count, 0u);
        // The same frame id shows that the row was kept, not destroyed and made again.
        EXPECT_EQ(Row(list, 41), row41);
        EXPECT_EQ(NameColour(row41), STORE_CART_NAME_ZERO);
        if (full) {
            EXPECT_FALSE(Enabled(ChildOf(list, STORE_CART_CHILD_CHECKOUT)));
        }
        // Item 41 is sold one at a time: the cart limits the typed count and
        // the row shows the limit.
        TypeCount(row41, u"3");
        Run([&] { count = m_cart->GetCount(41); });
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(CountText(row41), u"1");
        EXPECT_EQ(NameColour(row41), STORE_CART_NAME_NORMAL);
        // Item 58 takes 12 where item 41 was cut to 1, so the limit belongs to the item and not to
        // the list.
        TypeCount(row58, u"12");
        Run([&] { count = m_cart->GetCount(58); });
        EXPECT_EQ(count, 12u);
        if (full) {
            EXPECT_TRUE(Enabled(ChildOf(list, STORE_CART_CHILD_CHECKOUT)));
        }
        // A count set elsewhere shows in the row.
        Run([&] { m_cart->SetCount(58, 2); });
        EXPECT_EQ(CountText(row58), u"2");

        // Removing fades the row out; an entry added meanwhile gets a fresh code.
        uint32_t code41 = 0;
        // Taken before the click, because after it the item no longer leads to the row and the
        // code is the way to find it among the list's children.
        Run([&] { code41 = FrameGetChildCode(row41); });
        Click(row41, STORE_ROW_CHILD_REMOVE);
        Run([&] { count = m_cart->EntryCount(); });
        // The entry leaves the cart at once, while its row stays on screen for the fade.
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(Row(list, 41), 0u) << "the fading row is no longer the item's";
        EXPECT_FALSE(Enabled(ChildOf(row41, STORE_ROW_CHILD_REMOVE)));
        Run([&] { m_cart->Add(7); });
        const FrameId row7 = Row(list, 7);
        ASSERT_NE(row7, 0u);
        uint32_t code7 = 0;
        bool fading = false;
        Run([&] {
            code7 = FrameGetChildCode(row7);
            fading = FrameGetChild(StoreCartListRows(list), code41) == row41;
        });
        // If the new row took the code of the fading one, two children of the same parent would
        // share a code and a lookup by code could not tell them apart.
        EXPECT_GT(code7, code41);
        EXPECT_TRUE(fading) << "still there while it fades";
        // The two ticks pass 316 ms in all, which must be enough for the fade to end and the row
        // to be destroyed.
        Tick(300);
        Tick(16);
        Run([&] { fading = FrameGetChild(StoreCartListRows(list), code41) != 0; });
        EXPECT_FALSE(fading) << "gone after the fade";
        // The next pass makes its list under the same root with the same code 3, so this one has
        // to go first.
        Run([&] { FrameDestroy(list); });
    }
}

TEST_F(StoreCartTest, ARegionSwitchRenamesTheRowInPlaceAndKeepsItsCount) {
    Run([&] {
        m_cart->Add(58);
        m_cart->SetCount(58, 4);
    });
    const FrameId list = Make(StoreCartListProc, STORE_CART_STYLE_COMPACT, 3, 0);
    const FrameId row = Row(list, 58);
    ASSERT_NE(row, 0u);
    std::u16string name;
    Run([&] {
        const StoreCartReplace replace{58, 41};
        // The message carries the old item and then the new one. The test does not touch the cart
        // here, so the broadcast alone has to rename the row.
        FrameBroadcastMsg(STORE_MSG_CART_ITEM_REPLACED, reinterpret_cast<uintptr_t>(&replace), 0);
        name = CtlTextGetDecodedText(FrameGetChild(row, STORE_ROW_CHILD_NAME));
    });
    const std::string want = std::to_string(ConstStoreGetData(41)->listNameTextId);
    // The echoed name is the id in decimal digits, so widening it character by character is
    // enough.
    EXPECT_EQ(name, std::u16string(want.begin(), want.end()));
    EXPECT_EQ(Row(list, 41), row) << "the same row";
    EXPECT_EQ(Row(list, 58), 0u);
    // A typed count for item 41 is cut to 1, but the message carries no count, so the row still
    // shows the 4 it had.
    EXPECT_EQ(CountText(row), u"4");
}

TEST_F(StoreCartTest, TheFullListsButtonsNotifyAndAnEmptyCartDisablesCheckout) {
    const FrameId list = Make(StoreCartListProc, 0, 3, 0);
    EXPECT_FALSE(Enabled(ChildOf(list, STORE_CART_CHILD_CHECKOUT))) << "created disabled";
    Run([&] { m_cart->Add(20); });
    EXPECT_TRUE(Enabled(ChildOf(list, STORE_CART_CHILD_CHECKOUT)));
    // The leading 3 is the code the list was made with. This read also empties the records, so the
    // check after the clicks sees those two notifications alone.
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 3 86 1"}));
    Click(list, STORE_CART_CHILD_CHECKOUT);
    Click(list, STORE_CART_CHILD_CLOSE);
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 3 87 0", "notify 3 88 0"}));
}

}  // namespace
