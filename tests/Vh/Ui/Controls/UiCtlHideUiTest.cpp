// The hide-interface button: the countdown texts and the interface hidden
// at its end, input restoring the interface and restarting the delay, a
// disarmed button ignoring input, destruction while hidden, one button at
// a time; the fading panel's opacity as the pointer enters and leaves.
#include "Base/Os/Input.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_hideUiTexts;

// Pushed over the button: keeps every caption it is given.
uint32_t HideUiCaptionRecorder(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == CTLBTN_MSG_SET_TEXT && p1)
        s_hideUiTexts.emplace_back(reinterpret_cast<const char16_t*>(p1));
    return FrameDefProc(hdr, p1, p2);
}

std::u16string HideUiCaption(int seconds) {
    std::u16string text = TextEncodeId(UI_CTL_HIDE_UI_TEXT);
    if (seconds < 0)
        return text;
    static const char16_t blank[] = {TEXT_CONCAT_LITERAL, u' ', TEXT_TERM_INTERMEDIATE,
                                     TEXT_TERM_FINAL};
    return TextConcat(TextConcat(text.c_str(), blank), UiCtlCountdownText(float(-seconds)));
}

class UiCtlHideUiHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        s_hideUiTexts.clear();
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            EXPECT_TRUE(FrameIsInterfaceShown()) << "every test leaves the interface shown";
            EXPECT_TRUE(FrameIsCursorShown());
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId MakeButton(uint32_t code = 1) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, code, UiCtlHideUiProc, 0, nullptr);
            const float offset[2] = {10, 10}, size[2] = {200, 30};
            FrameSetRect(id, offset, size);
            FramePushClass(id, HideUiCaptionRecorder, 0);
        });
        Tick(16);
        return id;
    }
    // Advances the clock by `ms` in steps of 100 ms.
    void Advance(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 100)
            Tick(100);
    }
    std::vector<std::u16string> TakeTexts() {
        std::vector<std::u16string> out;
        Run([&] { out.swap(s_hideUiTexts); });
        return out;
    }
    bool Shown() {
        bool shown = false;
        Run([&] { shown = FrameIsInterfaceShown() && FrameIsCursorShown(); });
        return shown;
    }

    FrameId parent = 0;
};

// Checked, the button waits a second, counts 10 .. 1 and hides the
// interface and the pointer at 0, back to its plain caption.
TEST_F(UiCtlHideUiHarness, CountdownHidesTheInterface) {
    const FrameId button = MakeButton();
    Run([&] { CtlBtnPress(button); });
    EXPECT_TRUE(Shown());
    Advance(900);
    EXPECT_TRUE(TakeTexts().empty()) << "the delay runs";
    Advance(200);
    std::vector<std::u16string> want = {HideUiCaption(10)};
    EXPECT_EQ(TakeTexts(), want);
    Advance(9000);
    want.clear();
    for (int seconds = 9; seconds >= 1; --seconds)
        want.push_back(HideUiCaption(seconds));
    EXPECT_EQ(TakeTexts(), want);
    EXPECT_TRUE(Shown());
    Advance(1000);
    EXPECT_FALSE(Shown());
    const std::vector<std::u16string> end = TakeTexts();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back(), HideUiCaption(-1));
    // The first key shows it again.
    KeyDown(OS_KEY_A);
    KeyUp(OS_KEY_A);
    Tick(16);
    EXPECT_TRUE(Shown());
    // Unchecked: no countdown any more.
    Run([&] { CtlBtnPress(button); });
    TakeTexts();
    Advance(3000);
    EXPECT_TRUE(TakeTexts().empty());
}

// Moving the mouse during the countdown restores the plain caption and
// restarts the one-second delay; the still checked button counts again.
TEST_F(UiCtlHideUiHarness, InputRestartsTheDelay) {
    const FrameId button = MakeButton();
    Run([&] { CtlBtnPress(button); });
    Advance(3100);  // the delay and two seconds of counting
    TakeTexts();
    Move(500, 500);
    Tick(16);
    EXPECT_EQ(TakeTexts(), std::vector<std::u16string>{HideUiCaption(-1)});
    Advance(900);
    EXPECT_TRUE(TakeTexts().empty());
    Advance(200);
    EXPECT_EQ(TakeTexts(), std::vector<std::u16string>{HideUiCaption(10)});
    Run([&] { CtlBtnSetChecked(button, false); });
    EXPECT_EQ(TakeTexts().back(), HideUiCaption(-1)) << "disarmed by the unchecked state";
}

// A disarmed button registers no input handler: input changes nothing; a
// button destroyed while the interface is hidden shows it again; a second
// button destroys the first.
TEST_F(UiCtlHideUiHarness, DisarmedDestroyedAndReplaced) {
    const FrameId first = MakeButton(1);
    Move(300, 300);
    KeyDown(OS_KEY_SPACE);
    KeyUp(OS_KEY_SPACE);
    Tick(16);
    EXPECT_TRUE(TakeTexts().empty());

    Run([&] { FrameSendMsg(first, CTLBTN_MSG_SET_CHECKED, 1, 0); });
    Advance(11100);
    EXPECT_FALSE(Shown());
    Run([&] { FrameDestroy(first); });
    EXPECT_TRUE(Shown()) << "destroying shows the interface";

    const FrameId second = MakeButton(2);
    const FrameId third = MakeButton(3);
    Run([&] {
        EXPECT_FALSE(FrameIsValid(second));
        EXPECT_TRUE(FrameIsValid(third));
    });
}

// The panel stands at 70 % and fades to full while the pointer is over it
// or a child of it.
TEST_F(UiCtlHideUiHarness, FadePanelFollowsThePointer) {
    FrameId panel = 0;
    Run([&] {
        panel = FrameCreate(parent, 0, 7, UiCtlFadePanelProc, 0, nullptr);
        const float offset[2] = {400, 400}, size[2] = {200, 100};
        FrameSetRect(panel, offset, size);
        EXPECT_FLOAT_EQ(FrameGetOpacity(panel), UI_CTL_FADE_PANEL_OPACITY);
    });
    Tick(16);
    Move(450, 350);  // over the panel (y grows upward: 768 - 350 = 418)
    Tick(16);
    Advance(1000);
    Run([&] { EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f); });
    Move(100, 100);
    Tick(16);
    Advance(1000);
    Run([&] { EXPECT_FLOAT_EQ(FrameGetOpacity(panel), UI_CTL_FADE_PANEL_OPACITY); });
}

}  // namespace
