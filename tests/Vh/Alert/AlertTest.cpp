// Alerts: keyboard focus, hover, presses and commands through input
// records, and the drawn layout through SDL's dummy video driver.
#include "Vh/Alert/Alert.h"

#include "tests/TestUtil/DlgInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<unsigned> s_opened;

bool RecordOpen(unsigned urlId) {
    s_opened.push_back(urlId);
    return true;
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_video.Start();
        s_opened.clear();
        AlertSetOpenProc(RecordOpen);
    }
    void TearDown() override {
        AlertSetOpenProc(nullptr);
    }
    CDlgDummyVideo m_video;
    static CDlgCtl* Focused(CAlertDlg& dialog) {
        for (unsigned i = 0; i < dialog.GetControlCount(); ++i)
            if (dialog.GetControlAt(i)->m_flags & DLG_CTL_FOCUS)
                return dialog.GetControlAt(i);
        return nullptr;
    }
};

TEST_F(AlertTest, TabCyclesTheFocusBetweenOkAndTheLink) {
    CAlertDlg dialog("Something failed.", nullptr, 1);
    CDlgCtl* ok = dialog.GetControl(ALERT_ID_OK);
    CDlgCtl* link = dialog.GetControl(ALERT_ID_LINK);
    ASSERT_EQ(Focused(dialog), ok);  // the first tab stop
    EXPECT_TRUE(ok->m_flags & DLG_CTL_MARKED);

    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_TAB));
    EXPECT_EQ(Focused(dialog), link);
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_TAB));
    EXPECT_EQ(Focused(dialog), ok);  // wrapped
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_LEFT));
    EXPECT_EQ(Focused(dialog), link);  // backwards wraps to the last

    // While a button is held pressed, Tab does nothing.
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_SPACE));
    EXPECT_TRUE(link->m_flags & DLG_CTL_PRESSED);
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_TAB));
    EXPECT_EQ(Focused(dialog), link);
}

TEST_F(AlertTest, EnterOnTheLinkOpensItsPageAndEnterOnOkEndsTheAlert) {
    CAlertDlg dialog("Something failed.", nullptr, 6);
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_TAB));
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_ENTER));
    EXPECT_TRUE(s_opened.empty());  // on release only
    dialog.OnInput(DlgMsg(OS_MSG_KEY_UP, OS_KEY_ENTER));
    EXPECT_EQ(s_opened, std::vector<unsigned>{6});
    EXPECT_FALSE(dialog.IsDone());

    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, OS_KEY_TAB));
    DlgTap(dialog, OS_KEY_ENTER);
    EXPECT_TRUE(dialog.IsDone());
    EXPECT_TRUE(dialog.GetAnswer());
    EXPECT_FALSE(dialog.HasWindow());
}

TEST_F(AlertTest, AChoiceAnswersWithTheButtonClicked) {
    struct Case {
        int32_t x;
        bool done;
        bool answer;
    };
    // Yes at 220..296, No at 304..380; a press released over the gap clicks nothing.
    for (const Case& c : {Case{250, true, true}, Case{340, true, false}, Case{300, false, false}}) {
        CAlertDlg dialog("The adapter is not supported.", ALERT_TEXT_CONTINUE, 2);
        DlgClick(dialog, c.x, 170);
        EXPECT_EQ(dialog.IsDone(), c.done) << c.x;
        EXPECT_EQ(dialog.GetAnswer(), c.answer) << c.x;
        for (unsigned i = 0; i < dialog.GetControlCount(); ++i)
            EXPECT_FALSE(dialog.GetControlAt(i)->m_flags & DLG_CTL_PRESSED);
    }
}

TEST_F(AlertTest, HoveringTheLinkMovesTheFocusOntoItWhenTheTimerFires) {
    CAlertDlg dialog("Something failed.", nullptr, 1);
    CDlgCtl* link = dialog.GetControl(ALERT_ID_LINK);
    dialog.OnInput(DlgMsg(OS_MSG_MOUSE_MOVE, 0, 20, 130));
    EXPECT_TRUE(link->m_flags & DLG_CTL_HOVER);
    EXPECT_FALSE(link->m_flags & DLG_CTL_FOCUS);
    dialog.OnInput(DlgMsg(OS_MSG_TIMER, 0));
    EXPECT_EQ(Focused(dialog), link);
    // Leaving it clears the hover and keeps the focus.
    dialog.OnInput(DlgMsg(OS_MSG_MOUSE_MOVE, 0, 5, 5));
    EXPECT_FALSE(link->m_flags & DLG_CTL_HOVER);
    EXPECT_EQ(Focused(dialog), link);
}

TEST_F(AlertTest, TheAlertIsDrawnWithItsMarkedDefaultButtonAndItsText) {
    CAlertDlg dialog("Something failed.", nullptr, 1);
    if (!dialog.HasWindow())
        GTEST_SKIP() << "no dummy video driver";
    std::vector<uint8_t> pixels(ALERT_WIDTH * ALERT_HEIGHT * 3);
    dialog.OnPaint(pixels.data(), ALERT_WIDTH, ALERT_HEIGHT);  // outside a paint: no text
    auto at = [&](int x, int y) {
        return pixels.data() + (size_t(y) * ALERT_WIDTH + size_t(x)) * 3;
    };
    // The marked OK button: black frame, then the raised bevel inside it.
    EXPECT_EQ(at(262, 167)[0], 0);
    EXPECT_EQ(at(337, 189)[2], 0);
    EXPECT_EQ(at(263, 168)[0], 0xFF);  // light: 0xD8 + 64 clamps
    EXPECT_EQ(at(300, 175)[0], 0xD8);  // the face
    EXPECT_EQ(at(10, 10)[1], 0xE9);

    // A real paint adds the message's text.
    TDlgCapture<CAlertDlg> capture("Something failed.", nullptr, 1);
    capture.Redraw();
    ASSERT_FALSE(capture.shot.empty());
    unsigned dark = 0;
    for (int y = 16; y < 40; ++y)
        for (int x = 16; x < 200; ++x)
            dark += capture.At(x, y)[0] < 80;
    EXPECT_GT(dark, 20u);
}

}  // namespace
