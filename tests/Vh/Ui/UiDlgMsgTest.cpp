// The game's message dialog: the game's buttons over every button and the
// check box and the game's view over the text (golden dumps of a one-, a
// two- and a check-box dialog), the gamepad focus, Enter and Escape, the
// notifications of buttons 4 and 6, and a dialog that stays open.
#include "Vh/Ui/UiDlgMsg.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUiDlgMsgCode = 3;

class UiDlgMsgDialog : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        // Text 1 is the dialog's message and 2 to 5 are captions. Make refers to them by these
        // ids, so the two lists have to change together.
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"Leave the guild?")},
                                       {2, TextRecordPlain(u"OK")},
                                       {3, TextRecordPlain(u"Yes")},
                                       {4, TextRecordPlain(u"No")},
                                       {5, TextRecordPlain(u"Do not ask again")}}));
        Run([this] {
            // Switched on before any dialog exists, because the golden text records the dialog's
            // gamepad flags and whether the focus was asked for. TearDown switches it off again
            // for later tests.
            FrameEnableGamepad(true);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            FrameEnableGamepad(false);
        });
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // Creates the dialog with the given styles and brings it to a laid out state, replacing the id
    // in the dialog member. A dialog that is still open must be destroyed first or its id is lost.
    void Make(uint32_t styles) {
        Run([&] {
            dialog = FrameCreate(parent, styles, kUiDlgMsgCode, UiDlgMsgProc,
                                 reinterpret_cast<uintptr_t>(TextEncodeId(1)), u"Dlg");
            FramePushClass(dialog, UiCtlDlgProc, 0);
            // One table serves every style, so captions are also set for children that the chosen
            // style does not create. Buttons 4 and 2 share the text "No".
            const std::pair<uint32_t, uint32_t> captions[] = {{DLG_MSG_CHILD_BTN_5, 2},
                                                              {DLG_MSG_CHILD_BTN_6, 3},
                                                              {DLG_MSG_CHILD_BTN_4, 4},
                                                              {DLG_MSG_CHILD_BTN_2, 4},
                                                              {DLG_MSG_CHILD_CHECK, 5}};
            for (const auto& caption : captions)
                DlgMsgSetCaption(dialog, caption.first, TextEncodeId(caption.second));
        });
        Tick(16);
        Tick(16);
        // Throws away what creation and the two ticks recorded, so that a later look at the
        // notifications finds only what the test itself caused.
        Records();
    }
    // Asks only whether the id is still valid, which is how a test tells that a button closed the
    // dialog.
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(dialog); });
        return alive;
    }
    // The children with their classes: which carry the game's procedures.
    std::string Classes() {
        std::string out;
        Run([&] {
            out += std::string("gamepad flags ") +
                   std::to_string(FrameGetGamepadFlags(dialog) & UI_DLG_MSG_GAMEPAD_FLAGS) +
                   (FrameGamepadWasUsed() ? " asked for the focus" : " no focus asked") + "\n";
            // The children are listed in sibling order, so their order is part of the golden text
            // too, not only their classes.
            for (FrameId child = FrameGetFirstChild(dialog); child;
                 child = FrameGetNextSibling(child)) {
                out += "child " + std::to_string(FrameGetChildCode(child));
                if (FrameHasClass(child, UiCtlBtnProc))
                    out += " game button";
                if (FrameHasClass(child, UiCtlViewProc))
                    out += " game view";
                out += "\n";
            }
        });
        return out;
    }

    FrameId parent = 0;
    FrameId dialog = 0;
};

TEST_F(UiDlgMsgDialog, OneTwoAndCheckBoxDialogs) {
    struct Case {
        const char* name;
        uint32_t styles;
    };
    const Case cases[] = {
        {"one button", DLG_MSG_STYLE_BTN_5},
        {"two buttons", DLG_MSG_STYLE_BTN_PAIR},
        {"check box", DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_CHECK},
    };
    // All three dialogs go into one text and one golden file, so a change to any of them shows as
    // a difference in the whole.
    std::string trace;
    for (const Case& c : cases) {
        Make(c.styles);
        trace += std::string("case ") + c.name + "\n" + Classes() + LayoutDump();
        Run([&] { FrameDestroy(dialog); });
    }
    GoldenCompare(GoldenPath("tests/Vh/Ui/Golden", "UiDlgMsgDialogs"), trace);
}

TEST_F(UiDlgMsgDialog, EnterEscapeAndTheButtonsNotifyAndClose) {
    // A notification reads code, message, value. For the buttons the message is the button's
    // number plus 6: button 4 gives 10, button 5 gives 11 and button 6 gives 12, each with the
    // value 0.
    const std::string prefix = "notify " + std::to_string(kUiDlgMsgCode);
    Make(DLG_MSG_STYLE_BTN_PAIR);
    Key(OS_KEY_ENTER);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{prefix + " 12 0"}) << "Enter: button 6";
    EXPECT_FALSE(Alive());
    // Enter closed the first dialog, so Escape needs a new one.
    Make(DLG_MSG_STYLE_BTN_PAIR);
    Key(OS_KEY_ESC);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{prefix + " 10 0"}) << "Escape: button 4";
    EXPECT_FALSE(Alive());

    // The check box reports its state and leaves the dialog open.
    Make(DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_CHECK);
    Run([&] { CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_CHECK)); });
    // The last number is the new state of the box, 1 for checked. The dialog is still there
    // afterwards, so button 5 can be pressed on the same one.
    EXPECT_EQ(Records("notify"), std::vector<std::string>{prefix + " 9 1"});
    EXPECT_TRUE(Alive());
    Run([&] { CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_5)); });
    EXPECT_EQ(Records("notify"), std::vector<std::string>{prefix + " 11 0"});
    EXPECT_FALSE(Alive());

    // Style 0x100000 keeps it open after a button.
    Make(DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_KEEP_OPEN);
    Run([&] { CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_4)); });
    EXPECT_EQ(Records("notify"), std::vector<std::string>{prefix + " 10 0"});
    EXPECT_TRUE(Alive());
    // With this style no button closes the dialog, so the test has to.
    Run([&] { FrameDestroy(dialog); });
}

TEST(UiDlgMsg, Rect4fAddSumsInPlace) {
    UiRect4f a{{1, 2, 3, 4}};
    // The values are exact in binary, so the sums can be compared without a tolerance. They
    // include a negative term, 2 + -2 = 0, and a zero one, 4 + 0 = 4.
    const UiRect4f b{{0.5f, -2, 10, 0}};
    UiRect4f out{};
    // The result is written to the output and to the first operand as well, so a caller cannot
    // count on the old value of a afterwards. The return value is the output pointer.
    EXPECT_EQ(Rect4fAdd(&out, &a, &b), &out);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.v[i], out.v[i]);
    }
    EXPECT_EQ(out.v[0], 1.5f);
    EXPECT_EQ(out.v[1], 0.0f);
    EXPECT_EQ(out.v[2], 13.0f);
    EXPECT_EQ(out.v[3], 4.0f);
}

}  // namespace
