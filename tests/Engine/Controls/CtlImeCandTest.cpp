// The input-method candidate and reading windows, driven through a focused
// edit by the input method's records: item states, labels, paging and the
// page counter, choosing a candidate, clamped records; the reading
// window's sizes and its cut to twenty strings; a golden dump of a row.
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

// Kinds of the OS records the input method would make.
constexpr uint32_t kCandKindChange = 5, kCandKindOpen = 6, kCandKindClose = 7;
constexpr uint32_t kCandKindReading = 10;

// An edit with input-method support and the key focus, 300 x 24 in a 600 x 400 parent. Tests queue
// a record and settle; the edit then opens, updates or closes its candidate or reading window,
// which is a child of the edit found by its code. The helpers look that window up afresh on each
// call, because a close record destroys it.
class CtlImeWindows : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        // Set before the frames are made; the expected sizes of the reading windows are computed
        // from this font's height and character width.
        TestFont();
        Run([this] {
            parent = CreateParent(u"P", 0, 0, 600, 400);
            edit = FrameCreate(parent, CTL_EDIT_STYLE_ENABLE_IME, 2, CtlEditProc, 0, u"E");
            const float offset[2] = {20, 200}, size[2] = {300, 24};
            FrameSetRect(edit, offset, size);
            FrameSetKeyFocus(edit);
        });
        Tick(16);
        // Discards the notifications and device commands that set-up caused, so the tests see
        // their own.
        Records();
        recorder.Clear();
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // Candidates: {column, count, first label, selected, page start, page
    // size, on the page} and the page's strings.
    void Candidates(uint32_t kind, std::vector<uint32_t> header,
                    const std::vector<std::u16string>& strings) {
        // Callers give the seven words listed above and the record's eighth is filled with 0 here.
        // The reading records further down have a different header of four words and do not pass
        // through this helper.
        header.push_back(0);
        QueueBlock(kind, ImeListBlock(header, strings));
        Settle();
        Tick(16);
    }
    struct ItemView {
        bool shown, enabled;
        uint32_t label, selectable, selected;
        std::u16string text;
    };
    // Returns an entry for each item slot, hidden ones included, so an index in the result is the
    // item's position in the window. With no candidate window the loop does not run and the result
    // is empty.
    std::vector<ItemView> Items() {
        std::vector<ItemView> out;
        Run([&] {
            const FrameId window = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
            for (uint32_t k = CTL_IME_CAND_CHILD_FIRST; window && k < CTL_IME_CAND_CHILD_TERM;
                 ++k) {
                const FrameId item = FrameGetChild(window, k);
                CtlImeCandItemState state{};
                // The item fills this local state through the pointer in the second parameter. Its
                // text is copied into a string before the state goes out of scope.
                FrameSendMsg(item, CTL_IME_CAND_ITEM_MSG_GET, 0,
                             reinterpret_cast<uintptr_t>(&state));
                out.push_back({FrameIsShown(item), FrameIsEnabled(item), state.labelNumber,
                               state.selectable, state.selected, state.text});
            }
        });
        return out;
    }
    bool ChildShown(uint32_t code) {
        bool shown = false;
        Run([&] {
            shown =
                FrameIsShown(FrameGetChild(FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES), code));
        });
        return shown;
    }
    std::u16string Counter() {
        std::u16string text;
        Run([&] {
            text = CtlTextGetDecodedText(FrameGetChild(
                FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES), CTL_IME_CAND_CHILD_COUNTER));
        });
        return text;
    }
    std::vector<std::string> Commands() {
        // Window commands are read from the recorder after a tick has passed them on. The clear at
        // the end means a call returns what was sent since the previous one, as "sub code:first
        // argument".
        Tick(16);
        std::vector<std::string> out;
        for (size_t i = 0; i < recorder.Count(); ++i)
            if (recorder[i].type == DDI_CMD_WINDOW)
                out.push_back(std::to_string(recorder.As<DdiCmdWindow>(i).subCode) + ":" +
                              std::to_string(recorder.As<DdiCmdWindow>(i).arg1));
        recorder.Clear();
        return out;
    }
    // Makes "wa", "wb" and so on. The letters last for 26 words, and the largest case here uses
    // 25.
    static std::vector<std::u16string> Words(uint32_t count) {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(u"w" + std::u16string(1, char16_t(u'a' + i)));
        return out;
    }

    FrameId parent = 0, edit = 0;
};

struct CtlImeCandCase {
    const char* name;
    std::vector<uint32_t> header;  // column, count, label, selected, start, size, on page
    uint32_t strings;
    std::vector<uint32_t> labels;  // of the shown items
    // Kept apart from the labels because a short page still shows its unused items, labelled but
    // disabled: nine shown and two enabled in the short last page below.
    uint32_t enabled;              // items enabled
    int32_t highlighted;           // item index, -1 none
    bool buttons, scroll, counter;
    std::u16string counterText;
};

TEST_F(CtlImeWindows, CandidateRecordsBecomeItemStates) {
    const uint32_t none = 0xffffffff;
    // The highlighted item is the selection minus the page start: 19 - 18 is item 1, 12 - 10 is
    // item 2, while 50 - 0 lies past the ten items and highlights none. With a selection the
    // counter is its one-based place and the count, so 3 of 10 reads 4/10. Without one it counts
    // pages: start 9 with nine to a page is page 2, and 20 candidates need 3 pages. A column shows
    // the scroll bar in place of the buttons and the counter.
    const CtlImeCandCase cases[] = {
        {"labels 1 to 9",
         {0, 9, 1, 0, 0, 9, 9},
         9,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         9,
         0,
         true,
         false,
         true,
         u"1/9"},
        {"ten items, the tenth labelled 0",
         {0, 10, 1, 3, 0, 10, 10},
         10,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
         10,
         3,
         true,
         false,
         true,
         u"4/10"},
        {"no selection: page 2 of 3",
         {0, 20, 1, none, 9, 9, 9},
         9,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         9,
         -1,
         false,
         false,
         true,
         u"2/3"},
        {"a short last page",
         {0, 20, 1, 19, 18, 9, 2},
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         2,
         1,
         true,
         false,
         true,
         u"20/20"},
        {"a column with a scroll bar",
         {1, 30, 1, 12, 10, 10, 10},
         10,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
         10,
         2,
         false,
         true,
         false,
         u""},
        {"a page above ten shows ten; the selection off the page",
         {0, 100, 1, 50, 0, 25, 25},
         25,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
         10,
         -1,
         true,
         false,
         true,
         u"51/100"},
    };
    for (const CtlImeCandCase& c : cases) {
        Candidates(kCandKindOpen, c.header, Words(c.strings));
        const std::vector<ItemView> items = Items();
        // Also catches a window that did not open, for which Items returns nothing, before the
        // items are indexed.
        ASSERT_EQ(items.size(), 10u) << c.name;
        std::vector<uint32_t> labels;
        uint32_t enabled = 0;
        int32_t highlighted = -1;
        for (uint32_t i = 0; i < items.size(); ++i) {
            if (!items[i].shown)
                continue;
            labels.push_back(items[i].label);
            enabled += items[i].enabled;
            if (items[i].selected)
                highlighted = int32_t(i);
            // A list with no selection, marked by 0xffffffff, makes its items not selectable.
            EXPECT_EQ(items[i].selectable, c.header[3] != none ? 1u : 0u) << c.name;
            // Disabled items have no candidate behind them, and on a short page there are fewer
            // words than shown items, so indexing the words for them would run past the end.
            if (items[i].enabled) {
                EXPECT_EQ(items[i].text, Words(c.strings)[i]) << c.name;
            }
        }
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(highlighted, c.highlighted) << c.name;
        EXPECT_EQ(ChildShown(CTL_IME_CAND_CHILD_NEXT), c.buttons) << c.name;
        EXPECT_EQ(ChildShown(CTL_IME_CAND_CHILD_SCROLL), c.scroll) << c.name;
        EXPECT_EQ(ChildShown(CTL_IME_CAND_CHILD_COUNTER), c.counter) << c.name;
        if (c.counter) {
            EXPECT_EQ(Counter(), c.counterText) << c.name;
        }
        // The close record must remove the window, not just hide it. The next case therefore
        // starts from a new window and inherits no state from this one.
        Queue({kCandKindClose, 0, 0, 0, 0, nullptr});
        Settle();
        Run([&] { EXPECT_EQ(FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES), 0u) << c.name; });
    }
}

TEST_F(CtlImeWindows, ClickingAnItemChoosesItsCandidateAndPagingAsksTheInputMethod) {
    Candidates(kCandKindOpen, {0, 27, 1, 18, 18, 9, 9}, Words(9));
    FrameId window = 0;
    float at[2] = {0, 0};
    uint32_t width = 0, height = 0;
    float extent[2] = {1, 1};
    Run([&] {
        // Brings the rectangles up to date before the item's centre is read from them.
        FrameLayoutPass();
        window = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
        // The item labelled 3 on the page starting at 18.
        const FrameId item = FrameGetChild(window, CTL_IME_CAND_CHILD_FIRST + 2);
        float frame[4], client[4], clip[4];
        FrameGetRects(item, frame, client, clip);
        at[0] = (frame[0] + frame[2]) / 2;
        at[1] = (frame[1] + frame[3]) / 2;
        FrameGetScreenSize(&width, &height);
        FrameGetScreenExtent(extent);
    });
    // Converts frame units to window pixels by the ratio of screen size to extent. Frame y grows
    // upward and mouse y downward, so y is subtracted from the height: a point at the full extent
    // becomes pixel row 0.
    Move(int32_t(at[0] * float(width) / extent[0]),
         int32_t(float(height) - at[1] * float(height) / extent[1]));
    Down();
    Up();
    Settle();
    // The choice is sent as an index into the whole list, not into the page: page start 18 plus
    // item 2 gives 20. A second command, sub code 2 with 0, follows it.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"3:20", "2:0"}));

    // The column's bar: a page down moves the input method to the bar's
    // position, held where a whole page still fits.
    Candidates(kCandKindChange, {1, 27, 1, 18, 18, 9, 9}, Words(9));
    Run([&] {
        const FrameId bar = FrameGetChild(window, CTL_IME_CAND_CHILD_SCROLL);
        // The notifications are raised in the bar's name, without moving the mouse. A page down
        // from 18 would reach 27, but with 27 candidates, nine to a page, the last full page
        // starts at 18, so 18 is sent. Notification 8 then steps back by one to 17.
        FrameNotifyParent(bar, 9, 0, 0);
        FrameNotifyParent(bar, 8, 0, 0);
    });
    EXPECT_EQ(Commands(), (std::vector<std::string>{"4:18", "4:17"}));
}

TEST_F(CtlImeWindows, ARowOfCandidatesIsLaidOutBesideItsButtonsAndCounter) {
    // Twenty candidates, three to a page, with the third selected: a row that has a highlighted
    // item, the paging buttons and the counter all in view for the dump.
    Candidates(kCandKindOpen, {0, 20, 1, 2, 0, 3, 3}, {u"one", u"two", u"six"});
    CtlGolden("CtlImeCandRow");
}

TEST_F(CtlImeWindows, ReadingWindowsSizeTheirStringsAndKeepTwenty) {
    // Sends one reading record and returns the window's wanted size with its state. The first
    // header word is 0 for a column and 1 for a row, the reverse of the candidate records, and the
    // second is the string count.
    auto reading = [&](std::vector<uint32_t> header, const std::vector<std::u16string>& strings) {
        QueueBlock(kCandKindReading, ImeListBlock(header, strings));
        Settle();
        float size[2] = {0, 0};
        CtlImeReadingState state{};
        Run([&] {
            const FrameId window = FrameGetChild(edit, CTL_EDIT_CHILD_READING);
            // On failure this leaves just the inner function. The outer one then returns a size of
            // zero and an empty state, so the comparisons that follow fail too.
            ASSERT_NE(window, 0u);
            const float available[2] = {1000, 1000};
            FrameCalcSize(window, available, size);
            FrameSendMsg(window, CTL_IME_READING_MSG_GET, 0, reinterpret_cast<uintptr_t>(&state));
        });
        return std::make_pair(std::vector<float>{size[0], size[1]}, state);
    };
    // The test font: 14 high, characters 7 wide; the sizes include the
    // margins, 3 + 3 wide and 2 + 2 high.
    auto column = reading({0, 1, 0, 0}, {u"ka"});
    EXPECT_EQ(column.first, (std::vector<float>{6 + 14, 4 + 14 + 3 * 14 + 6}))
        << "one string: its height, three font heights and 6";
    std::vector<std::u16string> many;
    for (uint32_t i = 0; i < 25; ++i)
        many.push_back(std::u16string(1, char16_t(u'a' + i)));
    // Of the 25 strings "a" to "y" the first twenty stay, so index 19 is "t". The width counts
    // those twenty characters and the 19 gaps of 3 between them: 6 + 140 + 57 = 203.
    auto row = reading({1, 25, 3, 0}, many);
    EXPECT_EQ(row.second.count, 20u);
    EXPECT_EQ(std::u16string(row.second.strings[19]), u"t");
    EXPECT_EQ(row.first, (std::vector<float>{6 + 20 * 7 + 19 * 3, 4 + 14}));
    // A count past the strings the record holds reads empty strings.
    auto short_ = reading({1, 3, 0, 0}, {u"ab"});
    EXPECT_EQ(std::u16string(short_.second.strings[1]), u"");
    // A row of none (a count of 0 closes the window).
    QueueBlock(kCandKindReading, ImeListBlock({1, 0, 0, 0}, {}));
    Settle();
    Run([&] { EXPECT_EQ(FrameGetChild(edit, CTL_EDIT_CHILD_READING), 0u); });
    // Since the edit closes its window on a count of 0, the empty row is tested on a reading
    // window made directly under the parent.
    Run([&] {
        const FrameId window = FrameCreate(parent, 0, 9, CtlImeReadingProc, 0, nullptr);
        FrameMsgImeReading record{{1, 0, 0, 0}, nullptr, 0};
        // The update message takes its record in the first parameter, whereas the get message
        // above takes its state in the second.
        FrameSendMsg(window, CTL_IME_READING_MSG_UPDATE, reinterpret_cast<uintptr_t>(&record), 0);
        const float available[2] = {1000, 1000};
        float size[2] = {0, 0};
        FrameCalcSize(window, available, size);
        // With no strings there are no gaps to count either, so the width is just the margins,
        // while the height still keeps one line of the font.
        EXPECT_EQ(size[0], 6 + 0);
        EXPECT_EQ(size[1], 4 + 14);
        FrameDestroy(window);
    });
}

}  // namespace
