// The selectable text on the controls' harness: decodes, presses, releases
// and hovers by style, the measured size with a label, the background and
// the selection asserts.
#include "Engine/Controls/CtlTextSelectable.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlTextSelectableLines = std::vector<std::string>;

// Fixture with one parent frame and one item under it. A test calls Make to create the item,
// drives it through Run, Script and Tick, and reads back texts, records or models.
class CtlTextSelectableTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        // The keys 1 and 2 are the ids the tests pass to TextEncodeId, so id 1 decodes to Alpha.
        // Id 2 is the text whose decode must not show up.
        files.Put(100,
                  TextStringFile({{1, TextRecordPlain(u"Alpha")}, {2, TextRecordPlain(u"beta")}}));
        // The parent is larger than the item, which leaves points such as 390 390 on P but off S.
        Run([this] { parent = CreateParent(u"P", 0, 0, 400, 400); });
    }
    void TearDown() override {
        // Some tests leave their item alive. It was created under this parent, so the parent goes
        // while the harness is still up.
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // Overwrites item without destroying the old frame, so a test that makes a second item
    // destroys the first one itself. A null coded text creates the item empty.
    void Make(uint32_t styles, const char16_t* coded = nullptr) {
        Run([&] {
            // The 3 given here is the number that leads the expected records, as in "notify 3 8
            // 0".
            item = FrameCreate(parent, styles, 3, CtlTextSelectableProc,
                               reinterpret_cast<uintptr_t>(coded), u"S");
            const float offset[2] = {10, 10}, size[2] = {200, 30};
            FrameSetRect(item, offset, size);
        });
        Tick(16);
    }
    // The array's count includes the terminator: Alpha fills six elements and five are copied.
    // Even an empty text must therefore come back with a count of at least one.
    std::u16string Text() {
        std::u16string out;
        Run([&] {
            TArray<char16_t> text;
            CtlTextSelectableGetText(item, &text);
            out.assign(text.Ptr(), text.Count() - 1);
        });
        return out;
    }

    FrameId parent = 0, item = 0;
};

TEST_F(CtlTextSelectableTest, ACodedTextIsDecodedOnceAndAPlainOneReplacesIt) {
    const std::u16string alpha = TextEncodeId(1);
    Make(0, alpha.c_str());
    // The decode does not arrive within the creating call, so ticks have to pass before the text
    // is read.
    Tick(1000);
    Tick(1000);
    EXPECT_EQ(Text(), u"Alpha");
    Run([&] { CtlTextSelectableSetCodedText(item, alpha.c_str()); });
    Tick(1000);
    Tick(1000);
    EXPECT_EQ(Records("notify"), (CtlTextSelectableLines{"notify 3 10 0"}))
        << "the same coded text again asks for no second decoding";
    EXPECT_EQ(Text(), u"Alpha");
    const std::u16string beta = TextEncodeId(2);
    // Both calls share one Run with no tick between them, so the decode of beta is still pending
    // when the plain text takes its place. The ticks below give a late result the chance to
    // arrive.
    Run([&] {
        CtlTextSelectableSetCodedText(item, beta.c_str());
        CtlTextSelectableSetText(item, u"plain");
    });
    Tick(1000);
    Tick(1000);
    EXPECT_EQ(Text(), u"plain") << "a decode of the replaced coded text is dropped";
    // A null text clears the item, and this shows at once, without a tick.
    Run([&] { CtlTextSelectableSetText(item, nullptr); });
    EXPECT_EQ(Text(), u"");
}

// Each case makes a fresh item, plays a script and compares the notifications in order. A press
// gives 8 and a completed click adds 9; letting go at 300, beyond the item's width of 200, leaves
// only the 8. With the hover style the pointer alone gives 8, and an item that is not selectable
// stays silent.
TEST_F(CtlTextSelectableTest, PressesReleasesAndHoversByStyle) {
    struct {
        uint32_t styles;
        bool selectable;
        const char* script;
        CtlTextSelectableLines expected;
    } cases[] = {
        {0, true, "press S 20 15; release S 20 15", {"notify 3 8 0", "notify 3 9"}},
        {CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE,
         true,
         "press S 20 15; release S 20 15",
         {"notify 3 8 0", "notify 3 9"}},
        {CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE,
         true,
         "press S 20 15; release S 300 15",
         {"notify 3 8 0"}},
        {CTL_TEXT_SELECTABLE_STYLE_SELECT_ON_HOVER, true, "drag S 20 15", {"notify 3 8 0"}},
        {CTL_TEXT_SELECTABLE_STYLE_SELECT_ON_HOVER | CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE,
         false,
         "drag S 20 15; press S 20 15; release S 20 15",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Make(c.styles);
        Run([&] {
            CtlTextSelectableSetText(item, u"row");
            FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE, c.selectable ? 1 : 0, 0);
        });
        // Parks the pointer away from the item, since the previous case may have left it there and
        // a hover would count as input of this case.
        Script("drag P 390 390");
        // Reading the records and dropping the result keeps notifications of the set-up out of the
        // comparison.
        Records();
        Script(c.script);
        CtlTextSelectableLines lines = Records("notify");
        // The value of p1 differs from run to run, so it is cut off before comparing. Searching
        // backwards from position 0 can match only at the start, which makes rfind a prefix test.
        for (std::string& line : lines)
            if (line.rfind("notify 3 9 ", 0) == 0)
                line = "notify 3 9";  // p1 is the mouse record
        EXPECT_EQ(lines, c.expected);
        // The next case creates its item with the same id and name under the same parent, so this
        // one has to go first.
        Run([&] { FrameDestroy(item); });
    }
}

TEST_F(CtlTextSelectableTest, TheSizeOfTheTextAndItsLabel) {
    Make(0);
    Run([&] {
        const float fontHeight = FrameTextStyleGetHeight(item, -1);
        const float available[2] = {300, 200};
        // Measures the item as it stands at the moment of the call, so the same lambda serves
        // before and after each change.
        auto size = [&] {
            float natural[2] = {0, 0};
            FrameCalcSize(item, available, natural);
            return std::vector<float>{natural[0], natural[1]};
        };
        const std::vector<float> none = size();
        EXPECT_EQ(none[1], 2.0f) << "the top margin alone";
        CtlTextSelectableSetText(item, u"abcd");
        const std::vector<float> text = size();
        EXPECT_GT(text[0], 0.0f);
        // The label's width of 40 is added to the text's width, while the height stays the same.
        CtlTextSelectableSetLabel(item, 7, 40);
        const std::vector<float> labelled = size();
        EXPECT_EQ(labelled[0], text[0] + 40);
        // The expected width takes each character of the test font as half the font height: at a
        // height of 16, four characters would be 32 wide.
        EXPECT_EQ(text[0] - none[0], 4 * fontHeight / 2) << "four characters";
        EXPECT_EQ(labelled[1], text[1]) << "one line of text is a font height";
        EXPECT_GE(labelled[1], fontHeight);
        // Starts at zero so that the 7 and the 40 checked below can only come from the message.
        CtlTextSelectableLabel label{0, 0};
        FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_GET_LABEL, 0,
                     reinterpret_cast<uintptr_t>(&label));
        EXPECT_EQ(label.number, 7);
        EXPECT_EQ(label.width, 40.0f);
        FrameDestroy(item);
    });
    // An empty text measures one line with the single-line style.
    Make(CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE);
    Run([&] {
        const float available[2] = {300, 200};
        float natural[2] = {0, 0};
        FrameCalcSize(item, available, natural);
        EXPECT_GT(natural[1], 0.0f);
    });
}

TEST_F(CtlTextSelectableTest, OnlyASelectedItemDrawsItsBackgroundUntilHovered) {
    Make(0);
    Run([&] { CtlTextSelectableSetText(item, u"row"); });
    // With the pointer off the item, hovering cannot be what draws the background. The item does
    // have a text, so a count of zero also shows that the text's models are not counted here.
    Script("drag P 390 390");
    Tick(16);
    uint32_t count = 0;
    Run([&] { FrameContentGetModels(item, 0, &count); });
    EXPECT_EQ(count, 0u);
    Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SELECT, 0, 0); });
    Tick(16);
    Run([&] { FrameContentGetModels(item, 0, &count); });
    EXPECT_EQ(count, 1u);
    // Deselecting first leaves the hover as the only cause for the model counted at the end. It is
    // allowed here because the item was selected above.
    Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_DESELECT, 0, 0); });
    Script("drag S 20 15");
    Tick(16);
    Run([&] { FrameContentGetModels(item, 0, &count); });
    EXPECT_EQ(count, 1u) << "hovered";
}

// A suite of its own with the DeathTest suffix, which GoogleTest runs ahead of the other suites.
class CtlTextSelectableDeathTest : public CtlTextSelectableTest {};

TEST_F(CtlTextSelectableDeathTest, SelectionFaultsStopWithTheirReason) {
    // In this style the child process starts the test over, so SetUp and the steps before the
    // statement run again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make(0);
    // A new item is not selected, so deselecting it stops. The fault happens in the child process
    // and leaves the item here usable for the next steps.
    EXPECT_DEATH(Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_DESELECT, 0, 0); }),
                 Literal("m_selected"));
    Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE, 0, 0); });
    EXPECT_DEATH(Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SELECT, 0, 0); }),
                 Literal("m_selectable"));
    // Runs in the test's own process: the item becomes selectable again and is selected once, so
    // the second select below fails on the selection and not on m_selectable.
    Run([&] {
        FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE, 1, 0);
        FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SELECT, 0, 0);
    });
    EXPECT_DEATH(Run([&] { FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SELECT, 0, 0); }),
                 Literal("!m_selected"));
}

}  // namespace
