// The edit control on the controls' harness: keys and the clipboard with
// their notifications, passwords, the hint, scrolling, compositions from
// the input method's records, focus and the input method's operations, the
// on-screen keyboard's text and the Caps Lock warning.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Ime.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlEditLines = std::vector<std::string>;

// The fixture of the tests below: a parent frame 600 x 200 with edits made on it by MakeEdit.
// Input goes in as queued records, scripts or direct calls; results come back from the edit's
// model, the harness's record lines, the recorder's window commands and the clipboard.
class CtlEditFrame : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Skin().textMsg = CTL_EDIT_MSG_DRAW_TEXT;
        Run([this] { parent = CreateParent(u"P", 0, 0, 600, 200); });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            // The switch takes no frame, so destroying the edits does not undo it; left on, it
            // would carry over into the next test.
            CtlEditEnableOnScreenKeyboard(false);
        });
        CCtlHarness::TearDown();
    }
    // A focused edit "E" of 208 x 24 at (10, 10) holding text with the
    // selection given; the records start empty.
    FrameId MakeEdit(uint32_t styles, uint32_t maxChars, const std::u16string& text, uint32_t caret,
                     uint32_t anchor) {
        FrameId id = 0;
        Run([&] {
            id = CreateSkinned(parent, styles, 2, CtlEditProc, 0, u"E");
            const float offset[2] = {10, 10}, size[2] = {208, 24};
            FrameSetRect(id, offset, size);
            FrameSendMsg(id, CTL_EDIT_MSG_SET_MAX_CHARS, maxChars, 0);
            CtlEditSetText(id, text.c_str());
            FrameSetKeyFocus(id);
            // The selection goes last: it refers to characters that must already be in the edit,
            // and neither the new text nor the gained focus can then move it.
            CtlEditSetSelection(id, caret, anchor);
        });
        // One tick lets the work of creation and focusing finish; what it recorded is then
        // dropped, so a test can compare whole lists of lines against its own actions alone.
        Tick(16);
        Records();
        recorder.Clear();
        return id;
    }
    // Queues one character record per UTF-16 unit and settles once at the end, so the characters
    // arrive as separate inputs but with no check possible between them.
    void Type(const std::u16string& text) {
        for (char16_t ch : text)
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    }
    // Reads the model and not CtlEditGetText, which leaves out the last space of a multi-word
    // edit; the length is passed on, so no terminator is relied on.
    std::u16string Text(FrameId id) {
        std::u16string text;
        Run([&] {
            const CCtlEditModel* model = CtlEditGetModel(id);
            text.assign(model->Text().Ptr(), model->Length());
        });
        return text;
    }
    // The caret comes first and the anchor second, and the caret may be the smaller: a selection
    // made backwards from 3 to 1 reads as {1, 3}.
    std::pair<uint32_t, uint32_t> Selection(FrameId id) {
        std::pair<uint32_t, uint32_t> out;
        Run([&] {
            const CCtlEditModel* model = CtlEditGetModel(id);
            out = {model->Caret(), model->Anchor()};
        });
        return out;
    }
    // The window commands since the last clear: "sub:arg".
    std::vector<std::string> Commands() {
        // The tick brings pending commands into the recorder before it is read. Clearing at the
        // end makes the next call report just what happened in between.
        Tick(16);
        std::vector<std::string> out;
        for (size_t i = 0; i < recorder.Count(); ++i)
            if (recorder[i].type == DDI_CMD_WINDOW)
                out.push_back(std::to_string(recorder.As<DdiCmdWindow>(i).subCode) + ":" +
                              std::to_string(recorder.As<DdiCmdWindow>(i).arg1));
        recorder.Clear();
        return out;
    }

    FrameId parent = 0;
};

// One row of the key test: the edit's styles, text and selection and the clipboard before the
// script, then the same things expected after it. The notes must match exactly and in order, so an
// empty list means that no notification may be sent.
struct CtlEditKeyCase {
    const char* name;
    uint32_t styles;
    uint32_t maxChars;
    std::u16string text;
    uint32_t caret, anchor;
    std::u16string clip;
    std::string script;
    std::u16string endText;
    uint32_t endCaret, endAnchor;
    CtlEditLines notes;
    std::u16string endClip;
};

// Some rows hold rules that are easy to break. Copy and cut on a password leave both the text and
// the clipboard alone. A limit of 5 leaves room for 4 characters, so "cdefg" pasted after "ab"
// gives "abcd". Pasting an empty clipboard, or Backspace at the start of the text, still notifies
// of a change although the text stays the same.
TEST_F(CtlEditFrame, KeysAndTheClipboardChangeTextAndNotify) {
    // Ends in a space so that a key number can be appended: ctrl + "67" holds Ctrl while key 67 is
    // struck. By the rows below, 67 copies, 88 cuts, 86 pastes and 65 selects all.
    const std::string ctrl = "chord " + std::to_string(OS_KEY_CTRL) + " ";
    // The fields are the child code (2, as MakeEdit creates the edit), the notification's id (7
    // for a changed text) and its value.
    const std::string changed = "notify 2 7 0";
    const CtlEditKeyCase cases[] = {
        {"password copy",
         CTL_EDIT_STYLE_PASSWORD,
         100,
         u"secret",
         6,
         0,
         u"old",
         ctrl + "67",
         u"secret",
         6,
         0,
         {},
         u"old"},
        {"password cut",
         CTL_EDIT_STYLE_PASSWORD,
         100,
         u"secret",
         6,
         0,
         u"old",
         ctrl + "88",
         u"secret",
         6,
         0,
         {},
         u"old"},
        {"copy", 0, 100, u"hello", 1, 3, u"old", ctrl + "67", u"hello", 1, 3, {}, u"el"},
        {"cut", 0, 100, u"hello", 3, 1, u"old", ctrl + "88", u"hlo", 1, 1, {changed}, u"el"},
        {"numeric paste",
         CTL_EDIT_STYLE_NUMERIC,
         100,
         u"",
         0,
         0,
         u"1a2b3",
         ctrl + "86",
         u"123",
         3,
         3,
         {changed},
         u"1a2b3"},
        {"paste cut to the room",
         0,
         5,
         u"ab",
         2,
         2,
         u"cdefg",
         ctrl + "86",
         u"abcd",
         4,
         4,
         {changed},
         u"cdefg"},
        {"paste of an empty clipboard",
         0,
         5,
         u"ab",
         2,
         2,
         u"",
         ctrl + "86",
         u"ab",
         2,
         2,
         {changed},
         u""},
        {"no paste",
         CTL_EDIT_STYLE_NO_PASTE,
         100,
         u"ab",
         2,
         2,
         u"x",
         ctrl + "86",
         u"ab",
         2,
         2,
         {},
         u"x"},
        {"select all", 0, 100, u"abc", 1, 1, u"", ctrl + "65", u"abc", 3, 0, {}, u""},
        {"Backspace with nothing to delete",
         0,
         100,
         u"ab",
         0,
         0,
         u"",
         "chord 18",
         u"ab",
         0,
         0,
         {changed},
         u""},
        {"Delete", 0, 100, u"abc", 1, 1, u"", "chord 19", u"ac", 1, 1, {changed}, u""},
        {"Left on a selection", 0, 100, u"abcdef", 4, 1, u"", "chord 29", u"abcdef", 1, 1, {}, u""},
        {"Shift+End", 0, 100, u"abcdef", 2, 2, u"", "chord 2 23", u"abcdef", 6, 2, {}, u""},
        {"Ctrl+Right", 0, 100, u"ab cd", 0, 0, u"", ctrl + "30", u"ab cd", 3, 3, {}, u""},
        {"Enter, Escape, Tab",
         0,
         100,
         u"",
         0,
         0,
         u"",
         "chord 20; chord 9; chord 22",
         u"",
         0,
         0,
         {"notify 2 10 0", "notify 2 11 0", "notify 2 12 0"},
         u""},
        {"Alt does nothing", 0, 100, u"ab", 2, 2, u"", "chord 0 18", u"ab", 2, 2, {}, u""},
    };
    for (const CtlEditKeyCase& c : cases) {
        const FrameId edit = MakeEdit(c.styles, c.maxChars, c.text, c.caret, c.anchor);
        // Set after MakeEdit and directly before the script, so the comparison at the end shows
        // what the keys alone did to the clipboard.
        clipboard = c.clip;
        Script(c.script);
        EXPECT_EQ(Text(edit), c.endText) << c.name;
        EXPECT_EQ(Selection(edit), std::make_pair(c.endCaret, c.endAnchor)) << c.name;
        EXPECT_EQ(Records("notify"), c.notes) << c.name;
        EXPECT_EQ(clipboard, c.endClip) << c.name;
        Run([&] { FrameDestroy(edit); });
        Records();
    }
}

// Of the six characters typed, the leading space and the second of the two spaces in the middle
// are refused. Four are taken and four changes are notified. The last space stays in the model, as
// the next word may follow, and is left out by the reading functions: length 3 against 4 in the
// model.
TEST_F(CtlEditFrame, TypingFiltersAndAMultiWordEditReadsWithoutItsLastSpace) {
    const FrameId edit = MakeEdit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 100, u"", 0, 0);
    Type(u" a  b ");
    EXPECT_EQ(Text(edit), u"a b ");
    EXPECT_EQ(Records("notify").size(), 4u) << "one change per character taken";
    Run([&] {
        EXPECT_EQ(CtlEditGetTextLength(edit), 3u);
        char16_t text[8];
        CtlEditGetText(edit, text, 8);
        EXPECT_EQ(std::u16string(text), u"a b");
        // The size counts the terminator, so a buffer of 2 holds one character and its end.
        CtlEditGetText(edit, text, 2);
        EXPECT_EQ(std::u16string(text), u"a") << "cut to the buffer";
    });
    // The letter would pass the edit's filter, so the read-only state alone keeps it out.
    Run([&] { FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0); });
    Type(u"c");
    EXPECT_EQ(Text(edit), u"a b ") << "read-only";
}

TEST_F(CtlEditFrame, AnEmptyEditShowsItsHintCopiesItAndClicksPutTheCaretAtZero) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    files.Put(100, TextStringFile({{1, TextRecordPlain(u"name")}}));
    const FrameId edit = MakeEdit(0, 100, u"", 0, 0);
    // The message is handed a raw pointer into this string, so it is a local of the test and lives
    // through the ticks that draw the hint.
    const std::u16string coded = TextEncodeId(1);
    Run([&] {
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, reinterpret_cast<uintptr_t>(coded.c_str()), 0);
    });
    Tick(16);
    // Just the last line drawn is compared, so a drawing made before the coded hint was decoded
    // would do no harm.
    Tick(16);
    const CtlEditLines drawn = Records("text");
    ASSERT_FALSE(drawn.empty());
    // A match at position 0 tests for a beginning; the rest of the line, with position and further
    // details, is left open.
    EXPECT_EQ(drawn.back().rfind("text 'name'", 0), 0u) << drawn.back();
    Script("chord " + std::to_string(OS_KEY_CTRL) + " 67");
    EXPECT_EQ(clipboard, u"name");
    // The press lands at x 100, well inside the edit; with no text of its own the edit has no
    // place but 0 for the caret, however wide the hint is.
    Script("press E 100 12; release E 100 12");
    EXPECT_EQ(Selection(edit), std::make_pair(0u, 0u));
    Type(u"x");
    Tick(16);
    const CtlEditLines typed = Records("text");
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.back().rfind("text 'x'", 0), 0u) << typed.back();
}

// The arguments of CtlEditScroll in their order, then the expected result. Scrolls to the left are
// negative; the x positions are measured from the text's start.
struct CtlEditScrollCase {
    float stored, width, gap, textWidth, caretX, otherX;
    float scroll;
};

// A text that fits ignores the stored scroll and starts at the gap. Otherwise the caret's distance
// past the edge is rounded up to steps of 80: a caret at 250 in a width of 200 is 50 past, which
// makes one step. A caret at 390 is 190 past, which makes three steps or 240, but the text of 400
// ends at -200 and the scroll stops there.
TEST_F(CtlEditFrame, ScrollingMovesInStepsOf80) {
    const CtlEditScrollCase cases[] = {
        {0, 200, 0, 100, 50, 50, 0},  // fits: at the gap
        {-80, 200, 19.2f, 100, 50, 50, 19.2f},
        {0, 200, 0, 400, 250, 250, -80},   // 50 past the edge: one step
        {0, 200, 0, 400, 390, 390, -200},  // three steps, held at the text's end
        {-200, 200, 0, 400, 100, 100,
         -40},  // back left: floor for the other end, ceil for the caret
        {-160, 200, 0, 400, 300, 100, -160},  // both ends visible: unchanged
    };
    for (const CtlEditScrollCase& c : cases)
        EXPECT_FLOAT_EQ(CtlEditScroll(c.stored, c.width, c.gap, c.textWidth, c.caretX, c.otherX),
                        c.scroll)
            << c.stored << " " << c.caretX;

    // In the frame: 7-unit characters (the test font at its default height
    // 14) in a client 200 wide. At the end of the text the scroll is held
    // there; moving the caret back scrolls by whole steps.
    const FrameId edit = MakeEdit(0, 100, u"", 0, 0);
    // 50 characters of 7 units make 350, so in a client of 200 the scroll stops at 200 - 350 =
    // -150.
    Type(std::u16string(50, u'w'));
    Tick(16);
    CtlEditLines drawn = Records("text");
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn.back().find("(-150.00 "), std::string::npos) << drawn.back();
    // Caret 10 stands at 70 units, which at a scroll of -150 is 80 left of the edge. One step back
    // gives -70 and puts the caret exactly on the edge.
    Run([&] { CtlEditSetSelection(edit, 10, 10); });
    Tick(16);
    drawn = Records("text");
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn.back().find("(-70.00 "), std::string::npos) << drawn.back();
    (void)edit;
}

TEST_F(CtlEditFrame, CompositionsComeFromTheInputMethodAndTypingCompletesThem) {
    const FrameId edit = MakeEdit(CTL_EDIT_STYLE_ENABLE_IME, 100, u"ab", 2, 2);
    Run([&] {
        // MakeEdit has already thrown away the commands of the first focusing, so the focus is
        // taken away and given back to see both halves.
        FrameSetKeyFocus(0);
        FrameSetKeyFocus(edit);
    });
    EXPECT_EQ(Commands(), (CtlEditLines{"2:0", "0:0", "1:0"}))
        << "candidates closed and off with the focus, on again";
    Records();
    // The block carries the whole text: the edit's own "ab" and the composed "XY" at 2 to 4,
    // divided into a target clause at 2 to 3 and an input clause at 3 to 4.
    QueueBlock(OS_MSG_IME_COMPOSITION,
               ImeCompositionBlock(u"abXY", 2, 4, 4, 1, 0,
                                   {2, 3, IME_ATTR_TARGET_CONVERTED, 3, 4, IME_ATTR_INPUT}));
    Settle();
    EXPECT_EQ(Text(edit), u"abXY");
    EXPECT_EQ(Records("notify"), CtlEditLines{"notify 2 7 0"});
    Tick(16);
    // The clauses on layer 4 (elements attribute + 5, inset), the target
    // clause as the selection; 7-unit characters.
    const CtlEditLines elements = Records("element");
    // The target clause covers 2 x 7 = 14 to 21 and the other 21 to 28. Their elements are inset
    // by one unit at each side, giving 15 to 20 and 22 to 27, while the selection's element takes
    // the full 14 to 21. Other elements may be drawn besides these.
    for (const char* line : {"element 13 (14.00 0.00 21.00 16.00) layer 8",
                             "element 6 (15.00 -1.00 20.00 17.00) layer 4",
                             "element 5 (22.00 -1.00 27.00 17.00) layer 4"})
        EXPECT_NE(std::find(elements.begin(), elements.end(), line), elements.end()) << line;

    // A plain character during a composition first has the input method complete it, so "XY"
    // becomes ordinary text and "z" follows it.
    Type(u"z");
    EXPECT_EQ(Commands(), CtlEditLines{"6:0"}) << "completed before the character";
    EXPECT_EQ(Text(edit), u"abXYz");

    // The focus leaves while composing: cancelled, the composition leaves
    // the text, the input method is switched off.
    QueueBlock(OS_MSG_IME_COMPOSITION, ImeCompositionBlock(u"abXYzQ", 5, 6, 6, 1, 0));
    Settle();
    EXPECT_EQ(Text(edit), u"abXYzQ");
    // Drops the change notified by the composition itself, so the next list holds just what losing
    // the focus sends.
    Records();
    Run([] { FrameSetKeyFocus(0); });
    EXPECT_EQ(Commands(), (CtlEditLines{"5:0", "2:0", "0:0"}));
    EXPECT_EQ(Text(edit), u"abXYz");
    // The text shrinks back before the loss of focus is told, so a parent handling the second
    // notification already finds the text without the cancelled "Q".
    EXPECT_EQ(Records("notify"), (CtlEditLines{"notify 2 7 0", "notify 2 9 0"}));

    // Without the focus (no input method of its own) compositions are ignored.
    QueueBlock(OS_MSG_IME_COMPOSITION, ImeCompositionBlock(u"zz", 0, 2, 2, 1, 0));
    Settle();
    EXPECT_EQ(Text(edit), u"abXYz");
}

// The event state reports the input method the focused edit switched on,
// and off again when the focus leaves.
TEST_F(CtlEditFrame, FocusChangesReportTheInputMethodStateToTheEventLayer) {
    const FrameId edit = MakeEdit(CTL_EDIT_STYLE_ENABLE_IME, 100, u"ab", 2, 2);
    // No tick passes between the focus calls and the questions: the mode has to change within the
    // call itself, not with the next frame. The second round shows that switching off leaves the
    // edit able to switch on again.
    Run([&] {
        EXPECT_EQ(EventGetImeMode(), 5u) << "on with the focus";
        FrameSetKeyFocus(0);
        EXPECT_EQ(EventGetImeMode(), 0u) << "off when the focus leaves";
        FrameSetKeyFocus(edit);
        EXPECT_EQ(EventGetImeMode(), 5u);
        FrameSetKeyFocus(0);
        EXPECT_EQ(EventGetImeMode(), 0u);
    });
}

TEST_F(CtlEditFrame, TheOnScreenKeyboardsTextReplacesTheTextAndItsDismissalTakesTheFocus) {
    // Enabled before the edit is made, because MakeEdit gives it the focus and the request is made
    // at that moment.
    Run([] { CtlEditEnableOnScreenKeyboard(true); });
    const FrameId edit =
        MakeEdit(CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_NUMERIC, 100, u"12", 2, 2);
    ASSERT_FALSE(oskRequests.empty()) << "asked on focus";
    EXPECT_EQ(oskRequests.back().mode, 3u) << "numeric without letters";
    oskRequests.clear();
    Script("press E 50 12; release E 50 12");
    ASSERT_EQ(oskRequests.size(), 1u) << "a click into the focused edit asks again";
    // The letter and the space are dropped by the numeric filter, and the result takes the place
    // of "12" instead of following it. The whole replacement counts as one change.
    Script("osk text 4a5 6");
    EXPECT_EQ(Text(edit), u"456") << "filtered like a set text";
    EXPECT_EQ(Records("notify"), CtlEditLines{"notify 2 7 0"});
    Script("osk done");
    Run([&] { EXPECT_EQ(FrameGetKeyFocus(), 0u); });
    Script("osk text 99");
    EXPECT_EQ(Text(edit), u"456") << "a dismissed keyboard's text goes nowhere";
}

TEST_F(CtlEditFrame, CapsLockWarnsInPasswordEditsAndTypingFadesTheWarning) {
    SetParentReaction(nullptr);
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    files.Put(100, TextStringFile({{2, TextRecordPlain(u"caps")}}));
    // Static because the member function of a local class cannot use the test's automatic
    // variables; it is assigned on its own line so that a repeated run encodes the text afresh.
    static std::u16string s_warning;
    s_warning = TextEncodeId(2);
    // Stands before the harness's skin: it answers the query for the warning's text and hands on
    // all other messages.
    struct Skin {
        static uint32_t Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
            if (hdr->msgId == CTL_EDIT_MSG_QUERY_CAPS_WARNING) {
                reinterpret_cast<CtlEditCapsWarning*>(p2)->codedText = s_warning.c_str();
                return 0;
            }
            return CtlHarnessSkinProc(hdr, p1, p2);
        }
    };
    FrameId edit = 0;
    SetCapsLock(true);
    Run([&] {
        // Set directly before the creation, for the harness's skin to find CtlEditProc as the
        // class beneath it. CreateSkinned is not used here, as the frame needs Skin::Proc as its
        // procedure.
        CCtlHarnessRecords::NextBase() = CtlEditProc;
        edit = FrameCreate(parent, CTL_EDIT_STYLE_PASSWORD, 2, Skin::Proc, 0, u"E");
        const float offset[2] = {300, 100}, size[2] = {208, 24};
        FrameSetRect(edit, offset, size);
        FrameSetKeyFocus(edit);
    });
    // Time for the warning to appear and finish fading in, so that its opacity can be compared
    // with exactly 1.
    for (int i = 0; i < 6; ++i)
        Tick(100);
    Run([&] {
        const FrameId warning = FrameGetChild(edit, CTL_EDIT_CHILD_CAPS_WARNING);
        ASSERT_NE(warning, 0u);
        EXPECT_FLOAT_EQ(FrameGetOpacity(warning), 1.0f);
        float frame[4], client[4], clip[4], editFrame[4];
        FrameGetRects(warning, frame, client, clip);
        FrameGetRects(edit, editFrame, client, clip);
        // Rectangles are left, bottom, right, top with y growing upwards. The warning therefore
        // hangs below the edit, and its right edge ends 16 units left of the edit's left edge.
        EXPECT_FLOAT_EQ(frame[3], editFrame[1]) << "its top at the edit's lower edge";
        EXPECT_FLOAT_EQ(frame[2], editFrame[0] - 16);
    });
    Type(u"p");
    for (int i = 0; i < 6; ++i)
        Tick(100);
    // The faded warning must be gone as a frame, not just invisible, even though Caps Lock is
    // still on.
    Run([&] { EXPECT_EQ(FrameGetChild(edit, CTL_EDIT_CHILD_CAPS_WARNING), 0u); });
    EXPECT_EQ(Text(edit), u"p");
}

// The event recorder asks whether typed input is secret: only while a
// password edit has the key focus (not after the focus moved on, nor once
// that edit is gone).
TEST_F(CtlEditFrame, TypedInputIsSecretOnlyWhileAPasswordEditHasTheKeyFocus) {
    // The question is one setting for the whole event layer, not one per edit, so it is kept here
    // and put back at the end.
    const EventSecretInputProc before = EventGetSecretInputProc();
    const FrameId password = MakeEdit(CTL_EDIT_STYLE_PASSWORD, 32, u"", 0, 0);
    const FrameId plain = MakeEdit(0, 32, u"", 0, 0);
    // Fetches the installed question anew at each call. The assertion leaves just the inner
    // function, so with no question installed the result stays false.
    const auto secret = [this] {
        bool out = false;
        Run([&] {
            const EventSecretInputProc proc = EventGetSecretInputProc();
            ASSERT_NE(proc, nullptr) << "a password edit installs the question";
            out = proc();
        });
        return out;
    };
    EXPECT_FALSE(secret()) << "the plain edit has the focus";
    Run([&] { FrameSetKeyFocus(password); });
    EXPECT_TRUE(secret());
    Run([&] { FrameSetKeyFocus(plain); });
    EXPECT_FALSE(secret());
    Run([&] { FrameSetKeyFocus(password); });
    EXPECT_TRUE(secret());
    // The edit is destroyed while it has the focus; the question stays installed and must then
    // answer without it.
    Run([&] { FrameDestroy(password); });
    EXPECT_FALSE(secret());
    Run([&] { EventSetSecretInputProc(before); });
}

}  // namespace
