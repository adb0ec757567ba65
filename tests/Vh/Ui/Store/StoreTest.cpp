// The first form of the store: one button that tells the parent to leave
// (8), and the store module's switch.
#include "Vh/Ui/Store/Store.h"

#include "Vh/Ui/UiLeaveFrame.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<uint32_t>* s_storeNotified = nullptr;

uint32_t StoreTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && s_storeNotified)
        s_storeNotified->push_back(reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId);
    return FrameDefProc(hdr, p1, p2);
}

class StoreTest : public CFrameHarness {
protected:
    void TearDown() override {
        s_storeNotified = nullptr;
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
};

TEST_F(StoreTest, TheButtonLeaves) {
    for (FrameProcFn proc : {StoreFrameProc}) {
        std::vector<uint32_t> notified;
        s_storeNotified = &notified;
        Run([&] {
            const FrameId parent = FrameCreate(0, 0, 1, StoreTestParentProc, 0, u"Parent");
            const FrameId window = FrameCreate(parent, 0, 4, proc, 0, u"Window");
            const FrameId button = FrameGetChild(window, UI_LEAVE_FRAME_BUTTON);
            ASSERT_NE(button, 0u);
            FrameNotifyParent(button, CTLBTN_NOTIFY_CLICKED, 0, 0);
            FrameDestroy(parent);
        });
        // Beside the framework's own notifications (creation, destruction).
        EXPECT_EQ(std::count(notified.begin(), notified.end(), STORE_NOTIFY_LEAVE), 1);
    }
}

TEST(StoreSwitch, KeepsItsFlag) {
    const bool was = StoreIsEnabled();
    StoreSetEnabled(true);
    EXPECT_TRUE(StoreIsEnabled());
    StoreSetEnabled(false);
    EXPECT_FALSE(StoreIsEnabled());
    StoreSetEnabled(was);
}

}  // namespace
