// The settings time-out dialog on the controls' harness, its timers on the
// script's clock: the count shown each second, the report and the closing
// at 0, a late timer, and the keep button before the end.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test opens the dialog with Start, moves the clock with Tick, and checks the outcome through
// Text, Alive and the harness's records. Frame calls made here go inside Run, and results come
// back through captured locals. The dialog's id stays in the fixture after it closes, so Alive and
// Text can still ask about it. Reading records also clears them, so each check sees only what came
// since the previous one.
constexpr uint32_t kDlgTimeoutCode = 8;
constexpr uint32_t kDlgTimeoutMessage = 1373;

class DlgTimeoutDialog : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        Run([this] {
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
        CGameThread::Stop();
    }
    void Start(uint32_t seconds) {
        Run([&] {
            dialog = FrameCreate(parent, FRAME_STYLE_POPUP, kDlgTimeoutCode, DlgTimeoutProc,
                                 reinterpret_cast<uintptr_t>(TextEncodeId(kDlgTimeoutMessage)),
                                 u"Timeout");
            FramePushClass(dialog, UiCtlDlgProc, 0);
            DlgTimeoutStart(dialog, seconds);
        });
        // Drops whatever creation and the first start recorded, so the tests begin with an empty
        // list.
        Records();
    }
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(dialog); });
        return alive;
    }
    // The dialog's message as a coded string's text ("gone" once closed).
    std::string Text() {
        // Stays "gone" if the frame is no longer valid; a live dialog without coded text gives an
        // empty string instead.
        std::string out = "gone";
        Run([&] {
            if (!FrameIsValid(dialog))
                return;
            const FrameId page = CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(page, &coded);
            out = coded.Count() ? CodedToText(coded.Ptr()) : "";
        });
        return out;
    }
    // With 15 left this is "1416(10=[1373],1=15)": the message nested as argument 10, the seconds
    // as argument 1. The 1373 is written out, so it must change together with kDlgTimeoutMessage.
    static std::string Shows(uint32_t left) {
        return "1416(10=[1373],1=" + std::to_string(left) + ")";
    }

    FrameId parent = 0;
    FrameId dialog = 0;
};

TEST_F(DlgTimeoutDialog, CountsDownEachSecondThenReportsTheRevertAndCloses) {
    Start(15);
    Tick(16);
    EXPECT_EQ(Text(), Shows(15)) << "the first timer comes at once";
    // Fourteen ticks take the count from 15 to 1 without a notify; the fifteenth, after the loop,
    // ends it.
    for (uint32_t left = 14; left >= 1; --left) {
        Tick(1000);
        EXPECT_EQ(Text(), Shows(left));
        EXPECT_TRUE(Records("notify").empty()) << left;
    }
    Tick(1000);
    EXPECT_EQ(Records("notify"),
              std::vector<std::string>{"notify " + std::to_string(kDlgTimeoutCode) + " 10 0"});
    EXPECT_FALSE(Alive());
}

TEST_F(DlgTimeoutDialog, ALateTimerCountsDownByTheRoundedSecondsNeverBelowZero) {
    Start(3);
    Tick(16);
    Tick(1700);
    EXPECT_EQ(Text(), Shows(1)) << "1.7 s count as 2";
    // Five seconds pass with only 1 left, yet the end gives the same single notify as an on-time
    // one.
    Tick(5000);
    EXPECT_EQ(Records("notify"),
              std::vector<std::string>{"notify " + std::to_string(kDlgTimeoutCode) + " 10 0"});
    EXPECT_FALSE(Alive());
}

TEST_F(DlgTimeoutDialog, KeepBeforeTheEndStopsTheCount) {
    Start(15);
    Tick(16);
    Tick(1000);
    Run([&] { CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_6)); });
    EXPECT_EQ(Records("notify"),
              std::vector<std::string>{"notify " + std::to_string(kDlgTimeoutCode) + " 12 0"});
    EXPECT_FALSE(Alive());
    // Fourteen seconds were left at the press, so 20 more go well past the point where the count
    // would have ended.
    for (int i = 0; i < 20; ++i)
        Tick(1000);
    EXPECT_TRUE(Records("notify").empty()) << "no report after the dialog is gone";
}

}  // namespace
