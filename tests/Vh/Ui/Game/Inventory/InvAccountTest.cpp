// The account storage window in the frame harness over the item client fed
// by the scripted game connection (the game messages it causes recorded):
// its pages with their gap, the gold buttons by the maxima, one gold moved
// without a dialog, the amount dialogs, drops and drag hovers on the tabs,
// the stored page, and the windows that cannot show anything.
#include "Vh/Ui/Game/Inventory/InvAccount.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmGoldSplit.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvElement.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/InvStorageFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the storage window from outside: a test fills the item client with bags and gold,
// opens the window under the fixture's host, then acts on it through button presses, child
// notifications or drags. Results are read back from child frames, from a preference, and from the
// recorded messages and requests. Bags and the stored page have to be in place before Open, while
// gold may change later because the window follows it. Frame and client calls go through InWorld,
// so the helpers copy their results out by reference.
class InvAccountTest : public CInvStorageFixture {
protected:
    // The item's id, which comes back as the first word of the move request in the drop test, so
    // that literal has to change with it.
    static constexpr uint32_t ORE = 60;

    // The returned id may be that of a window that refused to open, so callers expecting a refusal
    // test it with Valid first. Without the record the create parameter is 0.
    FrameId Open(bool materials = true, bool withRecord = true) {
        // Lives on this stack frame, so its address is good only until Open returns.
        const InvAccountCreate create{5, materials ? 1u : 0u};
        FrameId window = 0;
        InWorld([&] {
            window =
                FrameCreate(m_host, 0, 80, InvAccountProc,
                            withRecord ? reinterpret_cast<uintptr_t>(&create) : 0, u"InvAccount");
        });
        PlaceFrame(window);
        return window;
    }
    // Gives 0 both for a dead window and for a missing child, which lets the tests read 0 as "no
    // dialog is open".
    FrameId Child(FrameId window, uint32_t code) {
        FrameId child = 0;
        InWorld([&] { child = FrameIsValid(window) ? FrameGetChild(window, code) : 0; });
        return child;
    }
    // The pages control keeps its tabs under the complement of the page number: the tab of page 2
    // has code 0xFFFFFFFD.
    FrameId Tab(FrameId window, uint32_t page) {
        return Child(Child(window, INV_ACCOUNT_CHILD_PAGES), ~page);
    }
    uint32_t CurrentPage(FrameId window) {
        uint32_t page = 0;
        InWorld([&] { page = CtlPageGetCurrent(FrameGetChild(window, INV_ACCOUNT_CHILD_PAGES)); });
        return page;
    }
    // Probes each page number in ascending order, so a page without a bag shows up as a gap in the
    // result. The window has to be alive, since nothing is checked here as Child does.
    std::vector<uint32_t> PageCodes(FrameId window) {
        std::vector<uint32_t> codes;
        InWorld([&] {
            const FrameId pages = FrameGetChild(window, INV_ACCOUNT_CHILD_PAGES);
            for (uint32_t page = 0; page < INV_ACCOUNT_PAGES; ++page)
                if (CtlPageGetPageFrame(pages, page))
                    codes.push_back(page);
        });
        return codes;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // Sends the press message straight to the button, with no mouse input and no look at whether
    // it is enabled.
    void Press(FrameId window, uint32_t button) {
        InWorld([&] { FrameSendMsg(FrameGetChild(window, button), CTLBTN_MSG_PRESS, 0, 0); });
    }
    uint32_t StoredPage() {
        uint32_t page = 0;
        InWorld([&] { page = PrefGetValue(PREF_VALUE_STORAGE_BAG_PAGE); });
        return page;
    }
    void StorePage(uint32_t page) {
        InWorld([&] { PrefSetValue(PREF_VALUE_STORAGE_BAG_PAGE, page); });
    }
};

// A storage page is its bag slot less 7, so slots 7 and 9 make pages 0 and 2, while the material
// bag of slot 5 takes page 14. A lone page lacks the own-frame style; pages behind tabs carry it.
TEST_F(InvAccountTest, OnePagePerStorageBagWithTheMaterialPageAndGold) {
    // One bag and no material page: its page draws its own titled panel;
    // with icon tabs the pages leave the frame to the window.
    InWorld([&] { Bag(ITEM_BAG_TYPE_STORAGE, 7, STORAGE_A, STORAGE_SLOTS); });
    auto ownFrame = [&](FrameId window, uint32_t page) {
        uint32_t styles = 0;
        InWorld([&] {
            styles = FrameTestStyles(
                CtlPageGetPageFrame(FrameGetChild(window, INV_ACCOUNT_CHILD_PAGES), page),
                INV_BAG_STYLE_OWN_FRAME);
        });
        return styles != 0;
    };
    const FrameId single = Open(false);
    EXPECT_EQ(PageCodes(single), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(ownFrame(single, 0));
    InWorld([&] { FrameDestroy(single); });
    // A second bag past a gap and the material page: icon tabs.
    InWorld([&] {
        Bag(ITEM_BAG_TYPE_STORAGE, 9, STORAGE_B, STORAGE_SLOTS);
        Bag(ITEM_BAG_TYPE_SLOT5, 5, MATERIALS, ITEM_ELEMENTS);
    });
    // Sent before the window exists, so the display must pick up the present amount when created.
    // The two amounts differ, so showing the carried gold would fail.
    Golds(1234, 5678);
    const FrameId window = Open();
    EXPECT_EQ(PageCodes(window), (std::vector<uint32_t>{0, 2, 14})) << "bag slot 8 has no bag";
    EXPECT_EQ(CurrentPage(window), 0u);
    EXPECT_TRUE(ownFrame(window, 0));
    EXPECT_TRUE(ownFrame(window, 14));
    uint32_t amount = 0;
    InWorld([&] { amount = GmGoldGetAmount(FrameGetChild(window, INV_ACCOUNT_CHILD_GOLD)); });
    EXPECT_EQ(amount, 5678u) << "the display follows the stored gold";
    // Parallel arrays. Page 2 gives text 47760 + 2 and icon 2, but the material page follows
    // neither sum.
    const uint32_t texts[] = {47760, 47762, 18435}, icons[] = {0, 2, 17}, pages[] = {0, 2, 14};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(InvAccountTabText(pages[i]), texts[i]);
        EXPECT_EQ(InvAccountTabIcon(pages[i]), icons[i]);
        const FrameId tab = Tab(window, pages[i]);
        float size[2] = {};
        // Asks for the wanted size with no space on offer, so 43 by 32 comes from the tab itself
        // and not from the layout.
        InWorld([&] {
            const float available[2] = {0, 0};
            FrameCalcSize(tab, available, size);
        });
        EXPECT_FLOAT_EQ(size[0], 43);
        EXPECT_FLOAT_EQ(size[1], 32);
    }
    // Icons do not equal the page number all the way up: page 13 has icon 16, just below the
    // material page's 17.
    EXPECT_EQ(InvAccountTabIcon(13), 16u);
}

TEST_F(InvAccountTest, GoldButtonsAreEnabledWhileGoldCanMove) {
    Storage();
    const FrameId window = Open();
    // Both ids are fetched once and used for every case, so the window must update its buttons in
    // place when gold changes, not make them anew.
    const FrameId deposit = Child(window, INV_ACCOUNT_CHILD_DEPOSIT);
    const FrameId withdraw = Child(window, INV_ACCOUNT_CHILD_WITHDRAW);
    // Deposit needs carried gold and less than 1000000 stored; withdraw needs stored gold and less
    // than 100000 carried. The last case is one below both limits, so both buttons still work.
    struct Case {
        uint32_t carried, stored;
        bool deposit, withdraw;
    } cases[] = {
        {0, 0, false, false},       {100, 1000000, false, true},  // storage is full
        {100000, 500, true, false},                               // the player carries the most
        {5, 5, true, true},         {99999, 999999, true, true},
    };
    // The window follows the gold messages while it is open.
    for (const Case& c : cases) {
        Golds(c.carried, c.stored);
        EXPECT_EQ(Enabled(deposit), c.deposit) << c.carried << " " << c.stored;
        EXPECT_EQ(Enabled(withdraw), c.withdraw) << c.carried << " " << c.stored;
    }
}

TEST_F(InvAccountTest, AtMostOneGoldMovesAtOnceElseTheAmountIsAsked) {
    Storage();
    const FrameId window = Open();
    // Empties the record, so the first case sees only what its own press sends.
    Sent();
    // What can move is the smaller of the source amount and the room left at the target. With 50
    // carried and 999999 stored only one coin fits, so the message holds the new totals, carried
    // first: 49 and 1000000.
    struct Case {
        const char* what;
        uint32_t carried, stored, button;
        std::vector<std::string> sent;
    } cases[] = {
        {"deposit of the last coin", 1, 0, INV_ACCOUNT_CHILD_DEPOSIT, {"msg 124 { 0 1 }"}},
        {"storage takes one more",
         50,
         999999,
         INV_ACCOUNT_CHILD_DEPOSIT,
         {"msg 124 { 49 1000000 }"}},
        {"withdraw of the last coin", 50, 1, INV_ACCOUNT_CHILD_WITHDRAW, {"msg 124 { 51 0 }"}},
        {"the player takes one more",
         99999,
         50,
         INV_ACCOUNT_CHILD_WITHDRAW,
         {"msg 124 { 100000 49 }"}},
        {"nothing to move", 0, 0, INV_ACCOUNT_CHILD_DEPOSIT, {}},
    };
    for (const Case& c : cases) {
        Golds(c.carried, c.stored);
        // The last case presses a button that has nothing to move, and the press must still send
        // nothing.
        Press(window, c.button);
        EXPECT_EQ(SentText(), c.sent) << c.what;
        EXPECT_EQ(Child(window, INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT), 0u) << c.what;
        EXPECT_EQ(Child(window, INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT), 0u) << c.what;
    }
    // More than one: the amount dialog, once; its amount moves.
    Golds(50, 70);
    Press(window, INV_ACCOUNT_CHILD_DEPOSIT);
    const FrameId amount = Child(window, INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT);
    ASSERT_NE(amount, 0u);
    Press(window, INV_ACCOUNT_CHILD_DEPOSIT);
    EXPECT_EQ(Child(window, INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT), amount) << "one dialog";
    EXPECT_TRUE(SentText().empty());
    // Stands in for the player confirming 20 in the dialog: 50 - 20 = 30 carried, 70 + 20 = 90
    // stored.
    InWorld([&] { FrameNotifyParent(amount, GOLD_SPLIT_NOTIFY_DONE, 20, 0); });
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 124 { 30 90 }"}));
    Press(window, INV_ACCOUNT_CHILD_WITHDRAW);
    const FrameId back = Child(window, INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT);
    ASSERT_NE(back, 0u);
    // The gold changed while the amount was chosen: refused and logged.
    CLogCapture log;
    InWorld([&] { FrameNotifyParent(back, GOLD_SPLIT_NOTIFY_DONE, 71, 0); });
    EXPECT_TRUE(SentText().empty());
    EXPECT_TRUE(log.Contains(u"withdrawal of 71 refused"));
    // The earlier deposit message changed no balance here, because the scripted server never
    // answered with new gold. The client still holds 50 and 70, so 71 is one too many, while 70
    // passes and gives 120 and 0.
    InWorld([&] { FrameNotifyParent(back, GOLD_SPLIT_NOTIFY_DONE, 70, 0); });
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 124 { 120 0 }"}));
    // A stored coin dragged out of the gold display and taken by a target
    // presses withdraw; one that nothing took does not.
    InWorld([&] { FrameDestroy(back); });
    Golds(50, 70);
    const FrameId gold = Child(window, INV_ACCOUNT_CHILD_GOLD);
    // The untaken drag has to come first: the taken one opens the dialog, which would still be
    // there for the other check.
    for (uintptr_t result : {uintptr_t(0), uintptr_t(5)})
        InWorld([&] {
            const FrameMsgDrag drag{0, 0, GOLD_DRAG_STORAGE, nullptr, result, 0, 0};
            FrameNotifyParent(gold, GOLD_NOTIFY_DRAG_END, reinterpret_cast<uintptr_t>(&drag), 0);
            EXPECT_EQ(FrameGetChild(window, INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT) != 0, result != 0);
        });
}

// In the requests the first word is the item and the second is 9 for page 2 or 5 for the material
// page. A storage tab sends 255 where the material tab sends the ore's own slot, and the last word
// is 1 only for a drop with shift.
TEST_F(InvAccountTest, DropsOnATabMoveIntoItsBagAndSplitSelectsThePageFirst) {
    Storage();
    InWorld([&] { Material(ORE, ElementWhere(true), 250); });
    const FrameId window = Open();
    Requests();
    const FrameId tab = Tab(window, 2), materials = Tab(window, INV_ACCOUNT_PAGE_MATERIAL);
    EXPECT_EQ(DragOver(tab, INV_DRAG_ITEM, &STACK), uint32_t(INV_EFFECT_MOVE));
    DropOn(tab, INV_DRAG_ITEM, &STACK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x1ab {6 9 255 0}"}));
    EXPECT_EQ(CurrentPage(window), 0u) << "the page is kept";
    DropOn(tab, INV_DRAG_ITEM, &STACK, FRAME_MOD_SHIFT);
    EXPECT_EQ(CurrentPage(window), 2u) << "the split is asked over its page";
    EXPECT_EQ(StoredPage(), 2u);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x1ab {6 9 255 1}"}));
    // The material page's tab takes materials only.
    EXPECT_EQ(DragOver(materials, INV_DRAG_ITEM, &SWORD), 0u);
    // Dropped although the hover was refused, so the drop has to check the item by itself.
    DropOn(materials, INV_DRAG_ITEM, &SWORD);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(DragOver(materials, INV_DRAG_ITEM, &ORE), uint32_t(INV_EFFECT_MOVE));
    DropOn(materials, INV_DRAG_ITEM, &ORE);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x1ab {60 5 " +
                                                    std::to_string(ElementWhere(true)) + " 0}"}));
    EXPECT_EQ(DragOver(tab, INV_DRAG_BAG, &LOOSE_BAG), 0u) << "bags stay out";
}

TEST_F(InvAccountTest, ADragRestingOnATabForHalfASecondOpensItsPage) {
    Storage();
    const FrameId window = Open();
    const FrameId tab = Tab(window, 2), materials = Tab(window, INV_ACCOUNT_PAGE_MATERIAL);
    WorldTick(16);
    DragTarget(tab, true);
    // 499 stays just short of the 500 limit; the next 2 bring the rest to 501 and open the page.
    WorldTick(499);
    EXPECT_EQ(CurrentPage(window), 0u);
    WorldTick(2);
    EXPECT_EQ(CurrentPage(window), 2u);
    EXPECT_EQ(StoredPage(), 2u);
    DragTarget(tab, false);
    // Passing over a tab opens nothing.
    DragTarget(materials, true);
    // 300 and the later 600 would together pass the limit, so the page stays only if leaving the
    // tab ends the count.
    WorldTick(300);
    DragTarget(materials, false);
    WorldTick(600);
    EXPECT_EQ(CurrentPage(window), 2u);
}

TEST_F(InvAccountTest, TheStoredPageIsSelectedAgain) {
    Storage();
    // Page 1 is a gap between existing pages and 99 lies beyond them all; both fall back to page
    // 0.
    struct Case {
        uint32_t stored, selected;
    } cases[] = {{14, 14}, {2, 2}, {1, 0}, {99, 0}};
    for (const Case& c : cases) {
        StorePage(c.stored);
        const FrameId window = Open();
        EXPECT_EQ(CurrentPage(window), c.selected) << c.stored;
        InWorld([&] { FrameDestroy(window); });
    }
}

TEST_F(InvAccountTest, WithoutStorageBagsOnlyTheMaterialPageOrNothing) {
    InWorld([&] { Bag(ITEM_BAG_TYPE_SLOT5, 5, MATERIALS, ITEM_ELEMENTS); });
    // In the second case the material bag exists but the record does not ask for its page, so
    // nothing is left to show. An empty page list means that the window must not survive its
    // creation.
    struct Case {
        const char* what;
        bool materials, record;
        std::vector<uint32_t> pages;
        const char16_t* log;
    } cases[] = {
        {"the material page alone", true, true, {14}, nullptr},
        {"nothing to show", false, true, {}, u"no storage bag and no material page"},
        {"no interaction record", true, false, {}, u"without the storage interaction"},
    };
    for (const Case& c : cases) {
        // Set up before Open, because the refusals are logged while the window is being created.
        CLogCapture log;
        const FrameId window = Open(c.materials, c.record);
        EXPECT_EQ(Valid(window), !c.pages.empty()) << c.what;
        if (Valid(window)) {
            EXPECT_EQ(PageCodes(window), c.pages) << c.what;
            InWorld([&] { FrameDestroy(window); });
        }
        size_t lines = 0;
        // A null text matches no line, so the case that opens normally counts 0; each refusal must
        // be logged exactly once.
        for (const std::u16string& line : log.DrainText())
            lines += c.log && line.find(c.log) != std::u16string::npos;
        EXPECT_EQ(lines, c.log ? 1u : 0u) << c.what;
    }
}

}  // namespace
