// The frame list on the controls' harness: sorted adds and the merge sort,
// find, move, show and hide with the default stack layout, notifications of
// items passed on, and the selecting variant with its selection moves.
#include "Engine/Controls/CtlFrameList.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <map>
#include <string>
#include <vector>

namespace {

using CtlFrameListLines = std::vector<std::string>;
constexpr uint32_t CTL_FRAME_LIST_TEST_CODE = 5;  // the list's own child code

// An item 10 x code wide and 20 high that logs the selection messages.
uint32_t CtlFrameListTestItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // A message may come without a frame, and then there is no child code to ask for.
    const uint32_t code = hdr->frameId ? FrameGetChildCode(hdr->frameId) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = 10.0f * float(code);
            calc->outSize[1] = 20;
            return 0;
        }
        case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
        case CTL_FRAME_LIST_ITEM_MSG_SELECT:
            // Written into the same list as the harness's notification lines, so a test can check
            // the order between a message to an item and the notification to the parent.
            CCtlHarnessRecords::Lines().push_back(
                "item " + std::to_string(code) +
                (hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT ? " select" : " deselect"));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Keys are the codes' tens: 10 and 11 compare equal.
uint32_t CtlFrameListTestByTens(FrameId a, FrameId b) {
    // Answers 1 just when a belongs after b. Equal keys answer 0 in both directions, which is what
    // lets the sort keep their order.
    return FrameGetChildCode(a) / 10 > FrameGetChildCode(b) / 10 ? 1 : 0;
}

// Keys are the codes' hundreds, leaving the last two digits free to make codes unique: 307 and 342
// compare equal.
uint32_t CtlFrameListTestByHundreds(FrameId a, FrameId b) {
    return FrameGetChildCode(a) / 100 > FrameGetChildCode(b) / 100 ? 1 : 0;
}

// The fixture of the list tests: a parent of 400 x 400 and one list made by MakeList. The helpers
// work through the list's messages and real clicks, and wrap their frame calls in Run, so tests
// outside a Run can call them directly.
class CtlFrameListTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] { parent = CreateParent(u"P", 0, 0, 400, 400); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    void MakeList(FrameProcFn proc, uint32_t styles) {
        Run([&] {
            list = FrameCreate(parent, styles, CTL_FRAME_LIST_TEST_CODE, proc, 0, u"L");
            // With y growing upwards and the list 300 high at the bottom of its parent, the first
            // item's top is at 300 and the following ones lie below it.
            const float offset[2] = {0, 0}, size[2] = {200, 300};
            FrameSetRect(list, offset, size);
        });
    }
    // Adds the items one by one in the order given, which matters to a list with a sort procedure:
    // a sorted add looks for its place among the items already there.
    void Add(std::initializer_list<uint32_t> codes, FrameProcFn proc = CtlFrameListTestItemProc,
             uint32_t styles = 0) {
        Run([&] {
            for (uint32_t code : codes)
                EXPECT_NE(CtlFrameListAddItem(list, styles, code, proc, 0), 0u);
        });
    }
    // The item codes in child order, as the find messages walk them.
    std::vector<uint32_t> Order() {
        std::vector<uint32_t> codes;
        Run([&] {
            uint32_t code = 0;
            // Starts at the first item and asks for the one after the last code found, until there
            // is none. Hidden items are included, since this find does not skip them.
            for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
                 found;
                 found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
                codes.push_back(code);
        });
        return codes;
    }
    // The tops of the items' placed rectangles (root units), in code order.
    std::vector<float> Tops(const std::vector<uint32_t>& codes) {
        // Changes to a list just mark its layout as due; the tick carries it out, and without it
        // the old rectangles would be read.
        Tick(16);
        std::vector<float> tops;
        Run([&] {
            for (uint32_t code : codes) {
                float rect[4];
                CtlFrameListGetItemRect(list, code, rect);
                tops.push_back(rect[3]);
            }
        });
        return tops;
    }
    // A left click at a point in root units.
    void ClickAt(float x, float y) {
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        // Units become pixels by the ratio of screen size to extent, and y is turned over because
        // pixels count from the top. With two pixels to the unit and a height of 600, y = 10
        // becomes 600 - 20 = 580.
        Move(int32_t(x * float(width) / extent[0]),
             int32_t(float(height) - y * float(height) / extent[1]));
        Down();
        Up();
        Settle();
    }
    // Clicks the middle of the item's placed rectangle.
    void ClickItem(uint32_t code) {
        // Lets a pending layout take place first, or the click would go to where the item used to
        // be.
        Tick(16);
        float rect[4] = {};
        Run([&] { CtlFrameListGetItemRect(list, code, rect); });
        ClickAt((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
    }
    // Gives the code as text or "none", so a selected item with code 0 could not be mistaken for
    // no selection.
    std::string Selection() {
        std::string out;
        Run([&] {
            uint32_t code = 0;
            out = CtlFrameListGetSelection(list, &code) ? std::to_string(code) : "none";
        });
        return out;
    }

    FrameId parent = 0, list = 0;
};

TEST_F(CtlFrameListTest, SortedAddsPutEqualKeysFirstAndTheFullSortKeepsThem) {
    MakeList(CtlFrameListProc, 0);
    Run([&] { CtlFrameListSetSortProc(list, CtlFrameListTestByTens); });
    // After 30, 10 and 20 the order is 10 20 30. 21 equals 20 and goes after it; 11 equals the
    // first item, 10, and goes before it; 40 goes to the end, 0 to the front and 41 after 40.
    Add({30, 10, 20, 21, 11, 40, 0, 41});
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 11, 10, 20, 21, 30, 40, 41}))
        << "a new key equal to the first item's goes before it, else after its equals";
    // The list is already in order, so this shows that a full sort does not exchange equal
    // neighbours such as 11 and 10.
    Run([&] { CtlFrameListSort(list); });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 11, 10, 20, 21, 30, 40, 41}));

    // Moves out of order, then one item back to its place and all of them.
    Run([&] {
        // Each move works on the result of the one before: 0 goes to the end, 40 to the front, 10
        // behind 30, and 21 in front of 11.
        CtlFrameListMoveItem(list, 0, CTL_FRAME_LIST_LAST, 0);
        CtlFrameListMoveItem(list, 40, CTL_FRAME_LIST_FIRST, 0);
        CtlFrameListMoveItem(list, 10, CTL_FRAME_LIST_AFTER, 30);
        CtlFrameListMoveItem(list, 21, CTL_FRAME_LIST_BEFORE, 11);
    });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{40, 21, 11, 20, 30, 10, 41, 0}));
    // Takes 40 from the front to its place before 41. The other items stay as they are, although
    // they are still out of order.
    Run([&] { CtlFrameListSortItem(list, 40); });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{21, 11, 20, 30, 10, 40, 41, 0}));
    Run([&] { CtlFrameListSort(list); });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 11, 10, 21, 20, 30, 40, 41}))
        << "stable: equal keys in their order before the sort";
}

TEST_F(CtlFrameListTest, SettingTheSortProcSortsWhateverTheOrderOfAdding) {
    MakeList(CtlFrameListProc, 0);
    std::vector<uint32_t> codes;
    uint32_t seed = 7;
    // 61 items share at most 30 different keys, so equal keys are certain to occur and the order
    // among them is tested too. The count is no power of two, so a merge sort cannot halve it
    // evenly all the way down.
    for (int i = 0; i < 61; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps on overflow by definition, give the
        // same codes on each run.
        seed = seed * 1103515245u + 12345u;
        codes.push_back(1 + uint32_t(i) + 100 * ((seed >> 16) % 30));  // unique, keyed by hundreds
    }
    Run([&] {
        for (uint32_t code : codes)
            CtlFrameListAddItem(list, 0, code, CtlFrameListTestItemProc, 0);
        // The items were added without a sort procedure and so in the order of the codes; setting
        // the procedure must by itself sort what is there.
        CtlFrameListSetSortProc(list, CtlFrameListTestByHundreds);
    });
    std::vector<uint32_t> expected = codes;
    // The standard library's stable sort serves as the reference, so the list has to match it
    // among equal keys as well.
    std::stable_sort(expected.begin(), expected.end(),
                     [](uint32_t a, uint32_t b) { return a / 100 < b / 100; });
    EXPECT_EQ(Order(), expected);
}

TEST_F(CtlFrameListTest, HiddenItemsLeaveNoGapUnlessAllItemsAreLaidOut) {
    for (uint32_t styles : {0u, CTL_FRAME_LIST_STYLE_ALL_ITEMS}) {
        SCOPED_TRACE(styles);
        MakeList(CtlFrameListProc, styles);
        Add({1, 2, 3});
        EXPECT_EQ(Tops({1, 2, 3}), (std::vector<float>{300, 280, 260}));
        Run([&] {
            CtlFrameListShowItem(list, 2, false);
            // Asked before any tick, while the mark is still standing. When hidden items keep
            // their place, hiding one changes nothing in the layout and must not ask for a new
            // one.
            EXPECT_EQ(FrameGetState(list) & FRAME_STATE_LAYOUT_DIRTY,
                      styles ? 0u : FRAME_STATE_LAYOUT_DIRTY);
            EXPECT_FALSE(CtlFrameListIsItemShown(list, 2));
        });
        // Item 3 moves up from 260 to 280 when the gap closes, and stays at 260 when hidden items
        // are laid out too.
        EXPECT_EQ(Tops({1, 3}), (std::vector<float>{300, styles ? 260.0f : 280.0f}));

        // The measured size: the items' heights, the available width or
        // (with the widest style) the widest item.
        Run([&] {
            // The available height of 0 sets no limit: the result is still the sum of the heights,
            // 3 x 20 = 60 with the hidden item or 40 without it.
            const float available[2] = {150, 0};
            float size[2] = {};
            FrameCalcSize(list, available, size);
            EXPECT_EQ(size[0], 150);
            EXPECT_EQ(size[1], styles ? 60 : 40);
            FrameDestroy(list);
        });
    }
    MakeList(CtlFrameListProc, CTL_FRAME_LIST_STYLE_WIDEST);
    Add({4, 9, 2});
    Run([&] {
        const float available[2] = {150, 0};
        float size[2] = {};
        FrameCalcSize(list, available, size);
        // The widest item is 9 with 9 x 10 = 90. The item is neither the first nor the last, so
        // taking either end's width would show.
        EXPECT_EQ(size[0], 90);
        EXPECT_EQ(size[1], 60);
    });
}

// Items 20 high unless set otherwise, counting how often they are measured.
std::map<uint32_t, float> s_ctlFrameListHeights;
std::map<uint32_t, int> s_ctlFrameListMeasured;

// Measures like a plain item, but takes its height from the table where a test has set one, and
// counts each measuring under the item's code. Messages other than the measuring go to the default
// procedure.
uint32_t CtlFrameListTestCountedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CALC_SIZE)
        return FrameDefProc(hdr, p1, p2);
    const uint32_t code = FrameGetChildCode(hdr->frameId);
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const auto height = s_ctlFrameListHeights.find(code);
    calc->outSize[0] = 10;
    calc->outSize[1] = height == s_ctlFrameListHeights.end() ? 20 : height->second;
    ++s_ctlFrameListMeasured[code];
    return 0;
}

// A layout measures the items whose size may have changed, not all of them:
// a long list that gains one item, or one of whose items asks for a layout,
// measures that item alone; a new width measures every item, a move none.
TEST_F(CtlFrameListTest, ALayoutMeasuresOnlyTheItemsThatMayHaveChanged) {
    // The table is global and keeps the height set below, so it is emptied in case the test runs
    // again in the same process.
    s_ctlFrameListHeights.clear();
    MakeList(CtlFrameListProc, 0);
    Run([&] {
        for (uint32_t code = 1; code <= 40; ++code)
            CtlFrameListAddItem(list, 0, code, CtlFrameListTestCountedProc, 0);
    });
    Tick(16);
    EXPECT_EQ(s_ctlFrameListMeasured.size(), 40u);
    // Gives the codes measured since the last call, in ascending order because the map sorts them,
    // and starts anew. The counts are not looked at, so an item measured twice in a pass would not
    // be noticed.
    auto measured = [] {
        std::vector<uint32_t> codes;
        for (const auto& [code, count] : s_ctlFrameListMeasured)
            codes.push_back(code);
        s_ctlFrameListMeasured.clear();
        return codes;
    };
    // Drops the first layout, which had to measure all 40 items.
    measured();

    Run([&] { CtlFrameListAddItem(list, 0, 41, CtlFrameListTestCountedProc, 0); });
    Tick(16);
    EXPECT_EQ(measured(), std::vector<uint32_t>{41});

    Run([&] {
        s_ctlFrameListHeights[2] = 35;
        // The new height lies outside the list's sight; the item's request for a layout is what
        // tells the list to measure it again.
        FrameRequestLayout(CtlFrameListGetItemFrameId(list, 2));
    });
    // Item 2 still starts at 280, but its height is now 35, so item 3 moves to 280 - 35 = 245.
    EXPECT_EQ(Tops({1, 2, 3}), (std::vector<float>{300, 280, 245}));
    EXPECT_EQ(measured(), std::vector<uint32_t>{2});

    Run([&] {
        const float offset[2] = {0, 0}, size[2] = {150, 300};
        // The width goes from 200 to 150. An item's height may depend on the width, so no stored
        // measure can be kept.
        FrameSetRect(list, offset, size);
    });
    Tick(16);
    EXPECT_EQ(measured().size(), 41u);

    Run([&] { CtlFrameListMoveItem(list, 1, CTL_FRAME_LIST_LAST, 0); });
    // Item 1 now follows item 2 with its 35 units and 39 items of 20, so its top is at -515, far
    // below the list's lower edge; items are placed there all the same.
    EXPECT_EQ(Tops({2, 3, 1}), (std::vector<float>{300, 265, 300 - 35 - 39 * 20}));
    EXPECT_EQ(measured(), std::vector<uint32_t>{});

    // Moves of every kind, then a sort of equal keys, which keeps the order
    // of the list's copy of its children: the copy followed the moves.
    Run([&] {
        const float available[2] = {150, 0};
        float size[2] = {};
        // The measuring makes the list take its copy of the children before the moves, so each
        // move has to be carried over into a copy that exists.
        FrameCalcSize(list, available, size);  // takes the copy
        CtlFrameListMoveItem(list, 41, CTL_FRAME_LIST_FIRST, 0);
        CtlFrameListMoveItem(list, 3, CTL_FRAME_LIST_AFTER, 5);
        CtlFrameListMoveItem(list, 2, CTL_FRAME_LIST_BEFORE, 6);
        CtlFrameListMoveItem(list, 40, CTL_FRAME_LIST_AFTER, 41);
        CtlFrameListMoveItem(list, 7, CTL_FRAME_LIST_BEFORE, 4);
        // A move before itself must change nothing, neither losing the item nor entering it twice;
        // the count of 41 below checks that.
        CtlFrameListMoveItem(list, 1, CTL_FRAME_LIST_BEFORE, 1);
        // With all keys equal a stable sort may not move anything, so the order afterwards is that
        // of the copy, and a move missing from it would show.
        CtlFrameListSetSortProc(list, [](FrameId, FrameId) { return 0u; });
    });
    const std::vector<uint32_t> order = Order();
    ASSERT_EQ(order.size(), 41u);
    // From 2 3 4 5 6 7 at the front, the moves give in turn 41 2 3 4 5 6 7, then 41 2 4 5 3 6 7,
    // then 41 4 5 3 2 6 7, then 41 40 4 5 3 2 6 7, and finally 41 40 7 4 5 3 2 6.
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 8),
              (std::vector<uint32_t>{41, 40, 7, 4, 5, 3, 2, 6}));
    std::vector<float> tops;
    float top = 300;
    // Works out the tops from the order itself, item 2 being 35 high and the others 20, so placing
    // is checked for all 41 items, not just those moved.
    for (uint32_t code : order) {
        tops.push_back(top);
        top -= code == 2 ? 35 : 20;
    }
    EXPECT_EQ(Tops(order), tops);
}

// An item as high as another list measures (its items' heights), plus its
// code: a pass over the outer list's items measures the inner list in the
// middle of it.
FrameId s_ctlFrameListInner = 0;

uint32_t CtlFrameListTestNestingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CALC_SIZE)
        return FrameDefProc(hdr, p1, p2);
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const float available[2] = {100, 0};
    float inner[2] = {};
    // Runs a complete measuring of the inner list while the outer list is still going through its
    // own items.
    FrameCalcSize(s_ctlFrameListInner, available, inner);
    calc->outSize[0] = 10;
    calc->outSize[1] = inner[1] + float(FrameGetChildCode(hdr->frameId));
    return 0;
}

// Layouts and measures keep their item arrays from pass to pass; a pass
// nested in another (an item measuring a list of its own) works on an
// array of its own, and the outer pass still places its own items.
TEST_F(CtlFrameListTest, APassNestedInAnotherKeepsToItsOwnItems) {
    Run([&] {
        s_ctlFrameListInner = FrameCreate(parent, 0, 6, CtlFrameListProc, 0, u"I");
        for (uint32_t code = 1; code <= 5; ++code)
            CtlFrameListAddItem(s_ctlFrameListInner, 0, code, CtlFrameListTestItemProc, 0);
    });
    MakeList(CtlFrameListProc, 0);
    Add({1, 2, 3}, CtlFrameListTestNestingProc);
    // The inner list measures 5 x 20 = 100, so the items are 101, 102 and 103 high: the tops are
    // 300, 300 - 101 = 199 and 199 - 102 = 97, and the heights add up to 306.
    EXPECT_EQ(Tops({1, 2, 3}), (std::vector<float>{300, 199, 97}));
    Run([&] {
        const float available[2] = {150, 0};
        float size[2] = {};
        FrameCalcSize(list, available, size);
        EXPECT_EQ(size[1], 306);
        FrameCalcSize(list, available, size);  // the arrays have grown
        // Counts from here on. The two measurings before have brought the arrays to their full
        // size, so a third needs no memory, even with the nested passes in it.
        const CAllocCount allocs;
        FrameCalcSize(list, available, size);
        // Where allocations cannot be counted, the number says nothing and just the measured sizes
        // are checked.
        if (CAllocCount::Available()) {
            EXPECT_EQ(allocs.Count(), 0u);
        }
        FrameDestroy(s_ctlFrameListInner);
    });
}

TEST_F(CtlFrameListTest, FindsStepOverHiddenItemsInTheirDirection) {
    MakeList(CtlFrameListProc, 0);
    Add({1, 2, 3, 4, 5});
    Run([&] {
        // Leaves 3 and 4 shown between hidden neighbours, so a find for shown items has something
        // to skip at both ends.
        CtlFrameListShowItem(list, 1, false);
        CtlFrameListShowItem(list, 2, false);
        CtlFrameListShowItem(list, 5, false);
        struct {
            uint32_t relation, sibling, plain, shown;
        } cases[] = {
            {CTL_FRAME_LIST_FIRST, 0, 1, 3}, {CTL_FRAME_LIST_LAST, 0, 5, 4},
            {CTL_FRAME_LIST_AFTER, 4, 5, 0}, {CTL_FRAME_LIST_BEFORE, 3, 2, 0},
            {CTL_FRAME_LIST_AFTER, 1, 2, 3},
        };
        for (const auto& c : cases) {
            // Both results start at 99, a value no item has, so a find that meets nothing must
            // write 0 itself and cannot pass by leaving them alone.
            uint32_t code = 99;
            FrameId id = 99;
            CtlFrameListFindItem(list, c.relation, c.sibling, &id, &code);
            EXPECT_EQ(code, c.plain) << c.relation << " " << c.sibling;
            EXPECT_EQ(id, CtlFrameListGetItemFrameId(list, code));
            // Starts from the same sibling but goes on in its direction past hidden items: after 1
            // comes the hidden 2 and so 3, while after 4 there is just the hidden 5 and the answer
            // is 0. The sibling may itself be hidden, as 1 is.
            CtlFrameListFindShownItem(list, c.relation, c.sibling, &id, &code);
            EXPECT_EQ(code, c.shown) << c.relation << " " << c.sibling;
            EXPECT_EQ(id, code ? CtlFrameListGetItemFrameId(list, code) : 0u);
        }
        EXPECT_FALSE(CtlFrameListIsEmpty(list));
        CtlFrameListClear(list);
        EXPECT_TRUE(CtlFrameListIsEmpty(list));
        EXPECT_FALSE(CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, nullptr));
    });
}

TEST_F(CtlFrameListTest, ItemNotificationsReachTheParentOnlyThroughAPlainList) {
    std::vector<std::string> passed;
    SetParentReaction([&](FrameId, uint32_t notifyId, uintptr_t p1) {
        // Other notifications do not carry a FrameMsgNotify in p1, so the id is checked before the
        // cast.
        if (notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
            return;
        const auto* item = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Writes the item's code and its own notification, and adds a remark if the frame id does
        // not belong to that code, which would make the comparison fail.
        passed.push_back(std::to_string(item->childCode) + ":" + std::to_string(item->notifyId) +
                         (item->childFrameId == CtlFrameListGetItemFrameId(list, item->childCode)
                              ? ""
                              : " wrong id"));
    });
    for (FrameProcFn proc : {CtlFrameListProc, CtlFrameListSelectProc}) {
        MakeList(proc, 0);
        Add({1, 2}, CtlBtnProc);
        ClickItem(2);
        if (proc == CtlFrameListProc) {
            // The click makes button 2 send its notification 7, and the plain list hands it to the
            // parent inside a notification of its own, with the button's code and id unchanged.
            EXPECT_EQ(passed, (std::vector<std::string>{"2:7"}));
        } else {
            EXPECT_EQ(passed, std::vector<std::string>{}) << "consumed by the selecting list";
        }
        // The reaction keeps writing to this one vector, so it is emptied before the second list
        // is tried.
        passed.clear();
        Run([&] { FrameDestroy(list); });
    }
}

// Selectable texts in a selecting list: a click selects and activates.
TEST_F(CtlFrameListTest, AClickOnASelectableTextSelectsAndActivatesIt) {
    TestFont();
    MakeList(CtlFrameListSelectProc, 0);
    std::vector<std::string> activated;
    SetParentReaction([&](FrameId, uint32_t notifyId, uintptr_t p1) {
        if (notifyId == CTL_FRAME_LIST_NOTIFY_ITEM)
            activated.push_back(
                std::to_string(reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId));
    });
    Add({1, 2, 3}, CtlTextSelectableProc);
    Run([&] {
        for (uint32_t code = 1; code <= 3; ++code)
            CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, code), u"row");
    });
    ClickItem(2);
    EXPECT_EQ(Selection(), "2");
    // This 9 is the item's own notification to the list, handed on in p1; it is not the list's
    // notification 9, which tells the parent of a selection.
    EXPECT_EQ(activated, (std::vector<std::string>{"9"})) << "the activation is passed on";
    Run([&] { EXPECT_TRUE(CtlTextSelectableIsSelected(CtlFrameListGetItemFrameId(list, 2))); });
    ClickItem(3);
    EXPECT_EQ(Selection(), "3");
    Run([&] { EXPECT_FALSE(CtlTextSelectableIsSelected(CtlFrameListGetItemFrameId(list, 2))); });
    const CtlFrameListLines lines = Records("notify");
    EXPECT_EQ(lines[0], "notify 5 9 2");
    EXPECT_EQ(lines[2], "notify 5 8 2");
    EXPECT_EQ(lines[3], "notify 5 9 3");
}

// Selectable texts sorted by their natural order as their texts arrive.
TEST_F(CtlFrameListTest, SelectableTextsSortInNaturalOrder) {
    MakeList(CtlFrameListProc, 0);
    Add({1, 2, 3, 4}, CtlTextSelectableProc);
    Run([&] {
        // Numbers within the texts compare by value: item2, item9, item10, where a comparison by
        // character would put item10 first. a10b comes before all of them by its first letter.
        const char16_t* const texts[] = {u"item10", u"item9", u"a10b", u"item2"};
        for (uint32_t code = 1; code <= 4; ++code)
            CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, code), texts[code - 1]);
        CtlFrameListSetSortProc(list, CtlTextSelectableCompareFrames);
    });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 4, 2, 1}));
    Run([&] {
        CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, 3), u"item3");
        // Setting the text does not by itself move the item in a sorted list's order here; the
        // call brings item 3 to its new place between item2 and item9.
        CtlFrameListSortItem(list, 3);
    });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST_F(CtlFrameListTest, RemovingOrHidingTheSelectedItemMovesTheSelection) {
    for (uint32_t styles : {CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR, 0u}) {
        SCOPED_TRACE(styles);
        MakeList(CtlFrameListSelectProc, styles);
        Add({1, 2, 3, 4});
        Run([&] { CtlFrameListSelectItem(list, 2); });
        EXPECT_EQ(Records(), (CtlFrameListLines{"item 2 select", "notify 5 9 2"}));
        // The item is told of the deselection before it is destroyed, since its line is still
        // recorded, and the parent hears of it next. With the neighbour style the selection then
        // goes to the next shown item, otherwise to none.
        Run([&] { CtlFrameListRemoveItem(list, 2); });
        if (styles) {
            EXPECT_EQ(Records(), (CtlFrameListLines{"item 2 deselect", "notify 5 8 2",
                                                    "item 3 select", "notify 5 9 3"}));
            // Hidden through the list; the last one gives it to the previous.
            Run([&] { CtlFrameListShowItem(list, 3, false); });
            EXPECT_EQ(Records(), (CtlFrameListLines{"item 3 deselect", "notify 5 8 3",
                                                    "item 4 select", "notify 5 9 4"}));
            // There is no item after 4, and 3 before it is hidden, so the search backwards goes on
            // to 1.
            Run([&] { CtlFrameListRemoveItem(list, 4); });
            EXPECT_EQ(Records(), (CtlFrameListLines{"item 4 deselect", "notify 5 8 4",
                                                    "item 1 select", "notify 5 9 1"}));
            Run([&] { CtlFrameListRemoveItem(list, 1); });
            EXPECT_EQ(Records(), (CtlFrameListLines{"item 1 deselect", "notify 5 8 1"}))
                << "no shown item is left";
        } else {
            EXPECT_EQ(Records(), (CtlFrameListLines{"item 2 deselect", "notify 5 8 2"}));
        }
        EXPECT_EQ(Selection(), "none");
        Run([&] { FrameDestroy(list); });
        // Nothing is selected any more, so destroying the list has no end of a selection to
        // report.
        EXPECT_EQ(Records("notify"), CtlFrameListLines{});
    }
}

TEST_F(CtlFrameListTest, TheFirstItemAddedIsSelectedWithTheSelectFirstStyle) {
    MakeList(CtlFrameListSelectProc, CTL_FRAME_LIST_STYLE_SELECT_FIRST);
    // Item 7 is selected as it arrives in the empty list; 8 finds a selection and does not take it
    // over.
    Add({7, 8});
    EXPECT_EQ(Records(), (CtlFrameListLines{"item 7 select", "notify 5 9 7"}));
    Run([&] { CtlFrameListClear(list); });
    // Clearing ends the selection once. It does not pass to 8 on the way, as it could if the items
    // were removed one after another.
    EXPECT_EQ(Records(), (CtlFrameListLines{"item 7 deselect", "notify 5 8 7"}));
    Add({9});
    EXPECT_EQ(Selection(), "9") << "the only item again";
}

// An item destroyed or hidden directly, not through the list: the selection
// moves off it (or is cleared) and a later clear finds nothing stale.
TEST_F(CtlFrameListTest, AnItemGoneOrHiddenDirectlyGivesUpTheSelection) {
    MakeList(CtlFrameListSelectProc, CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR);
    Add({1, 2});
    Run([&] {
        CtlFrameListSelectItem(list, 1);
        // Goes past the list's own removal, so the list has to learn from the frame's end that its
        // selected item is gone and pass the selection to 2.
        FrameDestroy(CtlFrameListGetItemFrameId(list, 1));
    });
    Tick(16);
    EXPECT_EQ(Selection(), "2");
    Records();
    Run([&] { FrameDestroy(CtlFrameListGetItemFrameId(list, 2)); });
    EXPECT_EQ(Records(), (CtlFrameListLines{"notify 5 8 2"})) << "no message to the dying item";
    EXPECT_EQ(Selection(), "none");
    // The list must have forgotten the destroyed item by now; a remembered frame id would get a
    // deselect message here.
    Run([&] { CtlFrameListClearSelection(list); });

    // A selectable text hidden directly reports it.
    TestFont();
    Add({3, 4}, CtlTextSelectableProc);
    Run([&] {
        CtlFrameListSelectItem(list, 3);
        FrameShow(CtlFrameListGetItemFrameId(list, 3), false);
    });
    EXPECT_EQ(Selection(), "4");
    Run([&] {
        CtlFrameListSelectItem(list, 4);
        // Disabling takes the selection away as hiding does. Item 4 is still shown but cannot be
        // selected again itself, and 3 is hidden, so no item is left for it.
        FrameEnable(CtlFrameListGetItemFrameId(list, 4), false);
    });
    EXPECT_EQ(Selection(), "none") << "disabled, with no shown item left";
    Run([&] { CtlFrameListClearSelection(list); });
}

// A selectable text whose create parameter is its plain text.
uint32_t CtlFrameListTestNamedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = CtlTextSelectableProc;
        *create->baseCreateParam = 0;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // In the create message p1 points to the parameter, not to the text, so one more step
        // leads to the string the caller passed.
        CtlTextSelectableSetText(
            hdr->frameId, reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1)));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Coded texts in two languages beside plain ones.
class CtlFrameListTextTest : public CtlFrameListTest {
protected:
    void SetUp() override {
        CtlFrameListTest::SetUp();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"pear")},
                                       {2, TextRecordPlain(u"apple10")},
                                       {3, TextRecordPlain(u"apple9")}}));
        files.SetLanguage(1, 200, 1);
        files.Put(200, TextStringFile({{1, TextRecordPlain(u"ant")},
                                       {2, TextRecordPlain(u"zoo")},
                                       {3, TextRecordPlain(u"moth")}}));
    }
    void TearDown() override {
        Run([] {
            // The language belongs to the text and frame layers as a whole and not to the frames
            // of this test, so both are set back before the frames go.
            TextSetLanguage(0);
            FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
        });
        CtlFrameListTest::TearDown();
    }
    // Returns the frame id so that a test can tell whether a new item has been given the id of a
    // removed one.
    FrameId AddNamed(uint32_t code, const char16_t* text) {
        FrameId item = 0;
        Run([&] {
            item = CtlFrameListAddItem(list, 0, code, CtlFrameListTestNamedProc,
                                       reinterpret_cast<uintptr_t>(text));
        });
        return item;
    }
    // Coded texts are decoded over time and not at the call that sets them; sorting before that
    // would compare items that have no text yet.
    void Decode() {
        Tick(1000);
        Tick(1000);
    }
};

// The sort predicate reads the items' texts from a table the items keep, and
// a sorted add searches the list's copy of its children: both must follow
// new texts, decodes, removals, direct destroys and reused frame ids, and a
// change of language.
TEST_F(CtlFrameListTextTest, SortsAndSortedAddsFollowTextsRemovalsAndTheLanguage) {
    MakeList(CtlFrameListProc, 0);
    Run([&] { CtlFrameListSetSortProc(list, CtlTextSelectableCompareFrames); });
    const std::u16string coded[] = {TextEncodeId(1), TextEncodeId(2), TextEncodeId(3)};
    Run([&] {
        for (uint32_t code = 1; code <= 3; ++code)
            CtlFrameListAddItem(list, 0, code, CtlTextSelectableProc,
                                reinterpret_cast<uintptr_t>(coded[code - 1].c_str()));
    });
    AddNamed(4, u"kiwi");
    AddNamed(5, u"fig");
    Decode();
    // The coded items were added before their texts were decoded, so their first places mean
    // nothing and a full sort is needed.
    Run([&] { CtlFrameListSort(list); });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 2, 5, 4, 1}))
        << "apple9 apple10 fig kiwi pear, as decoded";

    Run([&] {
        CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, 4), u"banana");
        CtlFrameListSort(list);
    });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 2, 4, 5, 1})) << "4 sorts by its new text";
    // A sorted add, with no sort after it: cherry has to find its place between the new banana and
    // fig, which shows that the search uses 4's changed text.
    AddNamed(6, u"cherry");
    EXPECT_EQ(Order(), (std::vector<uint32_t>{3, 2, 4, 6, 5, 1}));

    // A removed item's frame id comes back for the next item made.
    const FrameId removed = AddNamed(9, u"zz");
    Run([&] { CtlFrameListRemoveItem(list, 9); });
    Tick(16);
    // If the table still held "zz" under this frame id, the new item would sort to the end instead
    // of to the front with apple1.
    EXPECT_EQ(AddNamed(7, u"apple1"), removed) << "the id is used again (the test needs it)";
    EXPECT_EQ(Order(), (std::vector<uint32_t>{7, 3, 2, 4, 6, 5, 1}));

    // An item destroyed and one moved directly, not through the list.
    Run([&] {
        FrameDestroy(CtlFrameListGetItemFrameId(list, 5));
        // Moves item 1 to one end and back to the other, where it was. The order is the same as
        // before, but it was changed without the list's functions, so a copy of the children taken
        // earlier may no longer be trusted.
        FrameReorder(CtlFrameListGetItemFrameId(list, 1), FRAME_REORDER_AFTER, 0);
        FrameReorder(CtlFrameListGetItemFrameId(list, 1), FRAME_REORDER_BEFORE, 0);
    });
    AddNamed(8, u"date");
    // Date goes between cherry and pear. Fig, which stood there, has been destroyed directly and
    // may not take part in the search.
    EXPECT_EQ(Order(), (std::vector<uint32_t>{7, 3, 2, 4, 6, 8, 1}));

    // Both layers are switched, and the notice lets the frames know that their coded texts have to
    // be decoded again. Plain texts such as banana stay as they are and are sorted among the new
    // ones.
    Run([] {
        TextSetLanguage(1);
        FrameSetLanguage(1, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    Decode();
    Run([&] { CtlFrameListSort(list); });
    EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 7, 4, 6, 8, 3, 2}))
        << "ant apple1 banana cherry date moth zoo";
}

// The suite has a name of its own because GoogleTest runs suites whose names end in DeathTest
// before the others.
class CtlFrameListDeathTest : public CtlFrameListTest {};

TEST_F(CtlFrameListDeathTest, CallersFaultsStopWithTheirReason) {
    // In this style the child process starts the test anew from its beginning, so the list below
    // is built again for each step that is meant to die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeList(CtlFrameListSelectProc, 0);
    Add({1, 2});
    Run([&] { CtlFrameListShowItem(list, 2, false); });
    // Each row breaks one rule: selecting a hidden item, removing an unknown one, moving next to
    // an unknown sibling, using a relation that does not exist, and sorting without a sort
    // procedure. The reason is text that the failure message must contain.
    const struct {
        const char* reason;
        std::function<void()> step;
    } cases[] = {
        {"FrameIsShown(itemFrameId)", [&] { CtlFrameListSelectItem(list, 2); }},
        {"itemFrameId", [&] { CtlFrameListRemoveItem(list, 9); }},
        {"siblingFrameId", [&] { CtlFrameListMoveItem(list, 1, CTL_FRAME_LIST_AFTER, 9); }},
        {"No valid case for switch variable 'msg.relation'",
         [&] { CtlFrameListFindItem(list, 4, 0, nullptr, nullptr); }},
        {"m_sortHandler", [&] { CtlFrameListSort(list); }},
    };
    // The steps run in child processes, so none of them touches the list of this one, and the rows
    // do not depend on their order.
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.step), Literal(c.reason)) << c.reason;
}

}  // namespace
