// The reconnect dialog on the frame harness under a recording parent: Yes
// and No report 7 and 8; with the countdown Yes waits three seconds of
// ticks while the timer text counts down.
#include "Vh/Ui/UiReconnect.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts the dialog under a logging parent frame whose reaction records what the dialog reports,
// then presses its buttons and compares the recorded ids in order. The reaction captures nothing
// and reaches the running test's vector through this pointer, which is therefore set before the
// parent exists and cleared only after the parent is destroyed.
std::vector<uint32_t>* s_reconnectNotes = nullptr;

class UiReconnectTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_reconnectNotes = &m_notes;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                // Child code 9 is the one Open gives the dialog. Ids below FRAME_NOTIFY_EX are
                // dropped, so the exact comparisons in the tests see only the dialog's own
                // reports.
                if (notify->notifyId >= FRAME_NOTIFY_EX && notify->childCode == 9)
                    s_reconnectNotes->push_back(notify->notifyId);
            }
            return 0;
        };
        Run([this] {
            m_parent = FrameCreate(FrameRootId(), 0, 1, CFrameLog::ClassA(), 0, nullptr);
        });
    }
    void TearDown() override {
        // The dialog is a child of this parent and is not destroyed separately. The log reset and
        // the cleared pointer come afterwards, because the reaction dereferences the pointer for
        // as long as it can be called.
        Run([this] { FrameDestroy(m_parent); });
        CFrameLog::Reset();
        s_reconnectNotes = nullptr;
        CFrameHarness::TearDown();
    }
    void Open(bool countdown) {
        Run([&] {
            // The parameters live on the stack of this lambda, so their address is good for the
            // create call only.
            const UiReconnectParams params = {countdown ? 1 : 0, TextEncodeId(47343)};
            m_dialog = FrameCreate(m_parent, 0x20, 9, UiReconnectProc,
                                   reinterpret_cast<uintptr_t>(&params), u"Reconnect");
        });
        ASSERT_NE(m_dialog, 0u);
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_dialog, code); });
        return child;
    }
    bool YesEnabled() {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_dialog, UI_RECONNECT_CHILD_YES)); });
        return enabled;
    }

    FrameId m_parent = 0;
    FrameId m_dialog = 0;
    std::vector<uint32_t> m_notes;
};

}  // namespace

TEST_F(UiReconnectTest, WithoutCountdownYesAndNoReport) {
    Open(false);
    EXPECT_TRUE(YesEnabled());
    EXPECT_EQ(Child(UI_RECONNECT_CHILD_TIMER), 0u) << "no timer text";
    EXPECT_NE(Child(UI_RECONNECT_CHILD_ICON), 0u);
    EXPECT_NE(Child(UI_RECONNECT_CHILD_MESSAGE), 0u);
    Run([&] { CtlBtnPress(FrameGetChild(m_dialog, UI_RECONNECT_CHILD_YES)); });
    // The same dialog takes this press after Yes: it reports the choice and does not close itself.
    Run([&] { CtlBtnPress(FrameGetChild(m_dialog, UI_RECONNECT_CHILD_NO)); });
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{UI_RECONNECT_NOTIFY_YES, UI_RECONNECT_NOTIFY_NO}));
}

// The timer text counts 00:03, 00:02, 00:01; Yes is available after three
// seconds of ticks, and the timer text is gone then.
TEST_F(UiReconnectTest, CountdownHoldsYes) {
    Open(true);
    EXPECT_FALSE(YesEnabled());
    EXPECT_NE(Child(UI_RECONNECT_CHILD_TIMER), 0u);
    int ticks = 0;
    // Three seconds are 30 ticks of 100 ms, and the bounds below allow two ticks either way. The
    // cap of 100 ends the loop if Yes is never enabled, and the upper bound then fails.
    while (!YesEnabled() && ticks < 100) {
        Tick(100);
        ++ticks;
    }
    EXPECT_GE(ticks, 28) << "not before three seconds";
    EXPECT_LE(ticks, 32);
    EXPECT_EQ(Child(UI_RECONNECT_CHILD_TIMER), 0u) << "the timer text is gone";
    Run([&] { CtlBtnPress(FrameGetChild(m_dialog, UI_RECONNECT_CHILD_YES)); });
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{UI_RECONNECT_NOTIFY_YES}));
}
