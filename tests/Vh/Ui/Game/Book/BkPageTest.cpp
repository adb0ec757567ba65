// The book's paper: its art by book type, side and plain flag, its margins,
// nothing before a side is set; and the page holder, which replaces its page
// and passes messages down and notifications up.
#include "Vh/Ui/Game/Book/BkPage.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BkPage, PaperAndMarginsBySideAndType) {
    struct Case {
        uint32_t type, side;
        bool plain;
        int32_t art;
        std::vector<float> margins;
    };
    // Type 1 gets art 0 and the same margins on either side, plain or not. For type 0 on side 0
    // the plain flag moves the art from 3 to 4 but leaves the margins alone. With no side set the
    // art is -1, yet margins still come back, equal to those of type 3 on side 1.
    const Case cases[] = {
        {1, 0, false, 0, {8, 12, 16, 24}}, {1, 1, true, 0, {8, 12, 16, 24}},
        {0, 0, false, 3, {20, 12, 8, 24}}, {0, 0, true, 4, {20, 12, 8, 24}},
        {3, 1, false, 6, {8, 20, 20, 24}}, {0, BK_PAGE_SIDE_NONE, false, -1, {8, 20, 20, 24}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BkPageArt(c.type, c.side, c.plain), c.art) << c.type << " " << c.side;
        float margins[4];
        BkPageMargins(c.type, c.side, margins);
        EXPECT_EQ(std::vector<float>(margins, margins + 4), c.margins) << c.type << " " << c.side;
    }
}

// At file scope because the frame procedure below is a plain function and cannot capture a test's
// locals.
uint32_t s_bkPageNotified = 0;
uint32_t BkPageTestParent(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1)
        s_bkPageNotified = reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId;
    return FrameDefProc(hdr, p1, p2);
}

class BkPageHolder : public CFrameHarness {};

TEST_F(BkPageHolder, HostsOnePageAndPassesItsMessages) {
    Run([] {
        BkContextCreate();
        const FrameId parent = FrameCreate(0, 0, 1, BkPageTestParent, 0, nullptr);
        const FrameId holder = FrameCreate(parent, 0, 3, BkPageHolderProc, 0, nullptr);
        ASSERT_TRUE(parent && holder);
        const BkPageHolderPage paper{0, BkPageProc, 0};
        FrameSendMsg(holder, BK_PAGE_HOLDER_MSG_SET_PAGE, reinterpret_cast<uintptr_t>(&paper), 0);
        const FrameId first = FrameGetChild(holder, 0);
        ASSERT_NE(first, 0u);
        // Starts at 0, itself a valid art number, so reading -1 proves that the query went through
        // the holder to the page and was answered.
        int32_t art = 0;
        FrameSendMsg(holder, BK_PAGE_MSG_GET_ART, 0, reinterpret_cast<uintptr_t>(&art));
        EXPECT_EQ(art, -1) << "no side yet: no paper";
        FrameSendMsg(holder, BK_PAGE_MSG_SET_SIDE, 0, 0);
        FrameSendMsg(holder, BK_PAGE_MSG_SET_PLAIN, 1, 0);
        FrameSendMsg(holder, BK_PAGE_MSG_GET_ART, 0, reinterpret_cast<uintptr_t>(&art));
        EXPECT_EQ(art, 4) << "no book open: the plain left paper";
        // Sent from the page, whose direct parent is the holder, so the 9 reaches the test's
        // parent only if the holder forwards it.
        FrameNotifyParent(first, 9, 0, 0);
        EXPECT_EQ(s_bkPageNotified, 9u) << "passed up unchanged";
        // An identical description still builds a new page, so the id in first goes stale and
        // child 0 must be looked up again.
        FrameSendMsg(holder, BK_PAGE_HOLDER_MSG_SET_PAGE, reinterpret_cast<uintptr_t>(&paper), 0);
        EXPECT_FALSE(FrameIsValid(first)) << "the old page goes";
        EXPECT_NE(FrameGetChild(holder, 0), 0u);
        FrameDestroy(parent);
        BkContextDestroy();
    });
}

}  // namespace
