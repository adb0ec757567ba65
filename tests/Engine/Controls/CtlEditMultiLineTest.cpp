// The multi-line edit on the controls' harness: a short text shown whole,
// Up and Down aiming for the goal x (and staying on the first and last
// lines), Page Up and Page Down, the wheel's one line per event, the scroll
// bar's requests, hit tests by line, and a text of 1,500 lines whose last
// line can be reached and shown.
#include "Base/Os/Input.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrameKey.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

class CtlEditMultiLine : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Skin().textMsg = CTL_EDIT_MSG_DRAW_TEXT;
        Run([this] { parent = CreateParent(u"P", 0, 0, 600, 400); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // A focused multi-line edit "E" at (10, 10) whose client is 200 wide and
    // clientHeight high (4-unit margins), holding text with the caret at 0.
    FrameId MakeMultiLine(const std::u16string& text, float clientHeight, uint32_t styles = 0) {
        FrameId id = 0;
        Run([&] {
            id = CreateSkinned(parent, CTL_EDIT_STYLE_MULTILINE | styles, 2, CtlEditProc, 0, u"E");
            const float offset[2] = {10, 10}, size[2] = {208, clientHeight + 8};
            FrameSetRect(id, offset, size);
            CtlEditSetText(id, text.c_str());
            FrameSetKeyFocus(id);
            CtlEditSetSelection(id, 0, 0);
        });
        Tick(16);
        Records();
        return id;
    }
    uint32_t Caret(FrameId id) {
        uint32_t caret = 0;
        Run([&] { caret = CtlEditGetModel(id)->Caret(); });
        return caret;
    }
    void Keys(uint32_t key, int times = 1, uint32_t modifier = 0) {
        for (int i = 0; i < times; ++i) {
            if (modifier)
                KeyDown(modifier);
            Key(key);
            if (modifier)
                KeyUp(modifier);
            Settle();
        }
    }
    // The scroll bar's page, range and position after a tick.
    struct Bar {
        uint32_t page;
        int32_t min, max, pos;
    };
    Bar BarState(FrameId id) {
        Tick(16);
        Bar bar = {};
        Run([&] {
            const FrameId scroll = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL_BAR);
            ASSERT_NE(scroll, 0u);
            CtlScrollRange range = {};
            CtlScrollGetRange(&range, scroll);
            bar = {CtlScrollGetPage(scroll), range.min, range.max, CtlScrollGetPos(scroll)};
        });
        return bar;
    }
    // The text drawn by the last rebuild.
    std::string Drawn() {
        Tick(16);
        const std::vector<std::string> lines = Records("text");
        if (lines.empty())
            return "";
        const std::string& last = lines.back();
        const size_t end = last.find("' (");
        return last.substr(6, end - 6);
    }

    FrameId parent = 0;
};

// Lines "line 00" .. of the given count (numbers of `digits` digits), one
// line feed between them.
std::u16string CtlEditMultiLineText(int count, const char16_t* prefix = u"line ", int digits = 2) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += u'\n';
        text += prefix;
        const std::string number = std::to_string(10000 + i).substr(size_t(5 - digits));
        text += std::u16string(number.begin(), number.end());
    }
    return text;
}

TEST_F(CtlEditMultiLine, AShortTextShowsAllItsLinesAndTheBarsPageIsTheirCount) {
    // 26 characters of 7 units fit beside the bar: the third line wraps.
    const FrameId edit = MakeMultiLine(u"one\ntwo\nthree four five six seven eight", 100);
    const Bar bar = BarState(edit);
    EXPECT_EQ(bar.page, 4u);
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.max, 3);
    EXPECT_EQ(bar.pos, 0);
    Run([&] { CtlEditSetText(edit, u"x"); });
    EXPECT_EQ(Drawn(), "x");

    // Enter types a line feed (and tells the parent); the caret goes to the
    // new, empty line.
    Run([&] { CtlEditSetSelection(edit, 1, 1); });
    Keys(OS_KEY_ENTER);
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 2 7 0", "notify 2 10 0"}));
    EXPECT_EQ(Caret(edit), 2u);
    Queue({OS_MSG_IME_CHAR, 0, 0, u'y', 0, nullptr});
    Settle();
    Run([&] {
        const CCtlEditModel* model = CtlEditGetModel(edit);
        EXPECT_EQ(std::u16string(model->Text().Ptr(), model->Length()), u"x\ny");
    });
}

TEST_F(CtlEditMultiLine, ASelectionIsDrawnPerLineAndTheCaretOnItsLine) {
    // Lines 14 high and 16 apart from the client's top at 100; 7-unit
    // characters. A selection through a line's end covers its break too.
    const FrameId edit = MakeMultiLine(u"abc\ndef", 100);
    Run([&] { CtlEditSetSelection(edit, 5, 1); });
    Tick(16);
    const std::vector<std::string> selection = Records("element 13");
    EXPECT_EQ(selection, (std::vector<std::string>{"element 13 (7.00 86.00 28.00 100.00) layer 8",
                                                   "element 13 (0.00 70.00 7.00 84.00) layer 8"}));
    Run([&] { CtlEditSetSelection(edit, 5, 5); });
    Tick(16);
    EXPECT_EQ(Records("element 1 "),
              (std::vector<std::string>{"element 1 (6.00 70.00 8.00 84.00) layer 7"}));
    (void)edit;
}

TEST_F(CtlEditMultiLine, UpAndDownAimForTheGoalXAndStayOnTheFirstAndLastLines) {
    // Lines "abcdef" (0..6), "xy" (7..9), "longer line" (10..21).
    const FrameId edit = MakeMultiLine(u"abcdef\nxy\nlonger line", 100);
    Run([&] { CtlEditSetSelection(edit, 5, 5); });
    Tick(16);
    Keys(OS_KEY_DOWN);
    EXPECT_EQ(Caret(edit), 9u) << "the end of the short line";
    Keys(OS_KEY_DOWN);
    EXPECT_EQ(Caret(edit), 15u) << "back at the goal x of column 5";
    Keys(OS_KEY_DOWN);
    EXPECT_EQ(Caret(edit), 15u) << "Down on the last line stays at the goal x";
    Keys(OS_KEY_UP, 2);
    EXPECT_EQ(Caret(edit), 5u);
    Keys(OS_KEY_UP);
    EXPECT_EQ(Caret(edit), 5u) << "Up on the first line stays at the goal x";

    // A horizontal move sets a new goal; Home and End aim for the edges.
    Keys(OS_KEY_LEFT, 3);
    Keys(OS_KEY_DOWN, 2);
    EXPECT_EQ(Caret(edit), 12u);
    Keys(OS_KEY_END);
    EXPECT_EQ(Caret(edit), 21u);
    Keys(OS_KEY_UP);
    EXPECT_EQ(Caret(edit), 9u);
    Keys(OS_KEY_HOME);
    Keys(OS_KEY_UP);
    EXPECT_EQ(Caret(edit), 0u);
    Keys(OS_KEY_UP);
    EXPECT_EQ(Caret(edit), 0u) << "at 0 nothing moves";

    // Shift keeps the anchor.
    Keys(OS_KEY_DOWN, 1, OS_KEY_SHIFT);
    Run([&] {
        const CCtlEditModel* model = CtlEditGetModel(edit);
        EXPECT_EQ(model->Anchor(), 0u);
        EXPECT_EQ(model->Caret(), 7u);
    });
}

TEST_F(CtlEditMultiLine, PagesMoveByTheDisplayedLinesAndStopAtTheLastPage) {
    // 40 lines of 8 characters; 6 lines are displayed in 100 units.
    const std::u16string text = CtlEditMultiLineText(40);
    const FrameId edit = MakeMultiLine(text, 100);
    Keys(OS_KEY_PAGE_UP);
    EXPECT_EQ(Caret(edit), 0u) << "Page Up at 0 does nothing";
    EXPECT_EQ(BarState(edit).pos, 0);

    Bar bar = BarState(edit);
    EXPECT_EQ(bar.page, 1u);
    EXPECT_EQ(bar.max, 34) << "the last first line keeps a full page";
    Keys(OS_KEY_PAGE_DOWN);
    EXPECT_EQ(Caret(edit), 6u * 8);
    EXPECT_EQ(BarState(edit).pos, 6);
    EXPECT_EQ(Drawn().substr(0, 7), "line 06");
    Keys(OS_KEY_PAGE_DOWN, 5);
    EXPECT_EQ(Caret(edit), 36u * 8) << "the line after the displayed ones";
    EXPECT_EQ(BarState(edit).pos, 34) << "held at the last page";
    Keys(OS_KEY_PAGE_DOWN);
    EXPECT_EQ(Caret(edit), uint32_t(text.size())) << "no line follows: the end of the text";
    EXPECT_EQ(BarState(edit).pos, 34);
    Keys(OS_KEY_PAGE_UP);
    EXPECT_EQ(Caret(edit), 28u * 8);
    EXPECT_EQ(BarState(edit).pos, 28);

    // Moving the caret off the displayed lines shows it again: one line
    // when that is enough, else with its line in the middle.
    Keys(OS_KEY_UP);
    EXPECT_EQ(BarState(edit).pos, 27);
    Keys(OS_KEY_HOME, 1, OS_KEY_CTRL);
    EXPECT_EQ(Caret(edit), 0u);
    EXPECT_EQ(BarState(edit).pos, 0);
    Run([&] { CtlEditSetSelection(edit, 20 * 8, 20 * 8); });
    Keys(OS_KEY_RIGHT);
    EXPECT_EQ(BarState(edit).pos, 18) << "line 20 in the middle of six";
}

TEST_F(CtlEditMultiLine, TheWheelScrollsOneLinePerEventAndTheBarAsksForLines) {
    const FrameId edit = MakeMultiLine(CtlEditMultiLineText(40), 100);
    MoveOnto(u"E");
    Wheel(-360);
    EXPECT_EQ(BarState(edit).pos, 1) << "three notches in one event scroll one line";
    Wheel(-60);
    EXPECT_EQ(BarState(edit).pos, 1) << "half a notch waits";
    Wheel(-60);
    EXPECT_EQ(BarState(edit).pos, 2);
    Wheel(120);
    EXPECT_EQ(BarState(edit).pos, 1);
    EXPECT_EQ(Caret(edit), 0u) << "the wheel leaves the caret";

    struct Ask {
        uint32_t notifyId;
        uintptr_t data;
        int32_t pos;
    };
    const Ask asks[] = {
        {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 2}, {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 8},
        {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 7},    {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 1},
        {CTL_SCROLL_NOTIFY_POSITION, 30, 30},   {CTL_SCROLL_NOTIFY_POSITION, 90, 34},
    };
    for (const Ask& ask : asks) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(edit, CTL_EDIT_CHILD_SCROLL_BAR), ask.notifyId,
                              ask.data, 0);
        });
        EXPECT_EQ(BarState(edit).pos, ask.pos) << ask.notifyId << " " << ask.data;
    }
}

TEST_F(CtlEditMultiLine, AClickPutsTheCaretOnTheLineUnderIt) {
    const FrameId edit = MakeMultiLine(u"abcdef\nxy\nlonger line", 100);
    // Frame units from the edit's bottom-left: the client starts 4 in; the
    // third line's top lies two line steps below the client's top.
    float step = 0;
    Run([&] { step = 14 + 2 * FrameGetPixelSize(); });
    const float y = 4 + 100 - 2 * step - 7;
    Script("press E " + std::to_string(4 + 7 * 4 + 2) + " " + std::to_string(y) +
           "; release E 0 0; tick 1000");
    EXPECT_EQ(Caret(edit), 14u) << "column 4 of the third line";
    Script("press E 100 " + std::to_string(4 + 100 - 2) + "; release E 0 0; tick 1000");
    EXPECT_EQ(Caret(edit), 6u) << "past the first line's end";
    Script("press E 20 6; release E 0 0");
    EXPECT_EQ(Caret(edit), 6u) << "below every line: unchanged";
}

TEST_F(CtlEditMultiLine, TheLastOfFifteenHundredLinesCanBeReachedAndShown) {
    const std::u16string text = CtlEditMultiLineText(1500, u"L", 4);
    const FrameId edit = MakeMultiLine(text, 100, CTL_EDIT_STYLE_NO_SCROLL_BAR);
    Keys(OS_KEY_END, 1, OS_KEY_CTRL);
    EXPECT_EQ(Caret(edit), uint32_t(text.size()));
    const std::string drawn = Drawn();
    EXPECT_EQ(drawn.substr(drawn.size() - 5), "L1499");
    EXPECT_EQ(drawn.substr(0, 5), "L1494");
    Bar bar = BarState(edit);
    EXPECT_EQ(bar.max, 1494);
    EXPECT_EQ(bar.pos, 1494);
    Keys(OS_KEY_UP, 3);
    EXPECT_EQ(Caret(edit), uint32_t(text.size()) - 3 * 6);
    Keys(OS_KEY_PAGE_UP, 300);
    EXPECT_EQ(Caret(edit), 0u);
    EXPECT_EQ(Drawn().substr(0, 5), "L0000");
}

}  // namespace
