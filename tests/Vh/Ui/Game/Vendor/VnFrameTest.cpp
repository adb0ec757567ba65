// The vendor frame in the frame harness with recording pages put into the
// service table through its test seam: tabs in arrival order with their
// records, the tab change sent to every page, a page's close request, the
// size of the page control, and service kinds that have no page.
#include "Vh/Ui/Game/Vendor/VnFrame.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the recording pages saw: "create <kind>" and "tab <page code>".
std::vector<std::string> s_vfSeen;
uint32_t VnFramePageTestProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* service =
            reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<uintptr_t*>(p1));
        s_vfSeen.push_back("create " + std::to_string(service->kind));
    } else if (hdr->msgId == VN_PAGE_MSG_TAB_CHANGED) {
        EXPECT_EQ(p1 | p2, 0u);
        s_vfSeen.push_back("tab " + std::to_string(FrameGetChildCode(hdr->frameId)));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

constexpr uint32_t kVfPaged[] = {CHAR_TRANSACTION_BUY, CHAR_TRANSACTION_SELL,
                                 CHAR_TRANSACTION_CRAFT};

class VnFrameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        s_vfSeen.clear();
        for (uint32_t kind : kVfPaged)
            VnFrameSetPageProc(kind, VnFramePageTestProc);
        Run([&] {
            m_frame = FrameCreate(FrameRootId(), 0, 5, VnFrameProc, 0, u"Vendor");
            const float offset[2] = {100, 100}, size[2] = {500, 400};
            FrameSetRect(m_frame, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            if (FrameIsValid(m_frame))
                FrameDestroy(m_frame);
        });
        for (uint32_t kind : kVfPaged)
            VnFrameSetPageProc(kind, nullptr);
        CFrameHarness::TearDown();
    }
    void Add(uint32_t kind) {
        VnServiceDesc service{};
        service.kind = kind;
        service.agent = 42;
        Run([&] {
            FrameSendMsg(m_frame, VN_FRAME_MSG_ADD_PAGE, reinterpret_cast<uintptr_t>(&service), 0);
        });
    }
    // On the game thread.
    FrameId Pages() const {
        return FrameGetChild(m_frame, VN_FRAME_CHILD_PAGES);
    }
    FrameId Page(uint32_t code) {
        FrameId page = 0;
        Run([&] { page = CtlPageGetPageFrame(Pages(), code); });
        return page;
    }
    bool Open() {
        bool open = false;
        Run([&] { open = FrameIsValid(m_frame); });
        return open;
    }

    FrameId m_frame = 0;
};

TEST_F(VnFrameTest, ServicesBecomeTabsInArrivalOrderAndATabChangeReachesEveryPage) {
    for (uint32_t kind : kVfPaged)
        Add(kind);
    EXPECT_EQ(s_vfSeen, (std::vector<std::string>{"create 1", "create 11", "create 3"}));
    for (uint32_t code : {0u, 1u, 2u})
        EXPECT_NE(Page(code), 0u) << code;
    EXPECT_EQ(Page(3), 0u);
    uint32_t current = 9;
    Run([&] { current = CtlPageGetCurrent(Pages()); });
    EXPECT_EQ(current, 0u) << "the first page is the current one";
    // The player clicks the second tab: every page hears of it.
    s_vfSeen.clear();
    Run([&] {
        FrameNotifyParent(FrameGetChild(Pages(), ~1u), CTLBTN_NOTIFY_CLICKED, 0, 0);
        current = CtlPageGetCurrent(Pages());
    });
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(s_vfSeen, (std::vector<std::string>{"tab 0", "tab 1", "tab 2"}));
    // The frame asks for what its page control asks for.
    float frameSize[2] = {}, pagesSize[2] = {};
    Run([&] {
        const float available[2] = {600, 500};
        FrameCalcSize(m_frame, available, frameSize);
        FrameCalcSize(Pages(), available, pagesSize);
    });
    EXPECT_EQ(frameSize[0], pagesSize[0]);
    EXPECT_EQ(frameSize[1], pagesSize[1]);
}

TEST_F(VnFrameTest, APageCloseRequestClosesTheWholeFrameOtherCodesDoNot) {
    Add(CHAR_TRANSACTION_BUY);
    Add(CHAR_TRANSACTION_SELL);
    const FrameId second = Page(1);
    for (uint32_t code : {8u, 9u, 30u}) {
        Run([&] { FrameNotifyParent(second, code, 0, 0); });
        EXPECT_TRUE(Open()) << code;
    }
    Run([&] { FrameNotifyParent(second, VN_PAGE_NOTIFY_CLOSE, 0, 0); });
    EXPECT_FALSE(Open());
}

TEST_F(VnFrameTest, KindsWithoutAPageAddNoTabAndAreLoggedOnce) {
    Add(CHAR_TRANSACTION_BUY);
    for (uint32_t kind : {7u, 17u, 0xffffffffu}) {
        CLogCapture log;
        Add(kind);
        size_t lines = 0;
        const std::string number = std::to_string(kind);
        const std::u16string want =
            u"Vendor: service kind " + std::u16string(number.begin(), number.end()) + u" ";
        for (const std::u16string& line : log.DrainText())
            lines += line.find(want) != std::u16string::npos;
        EXPECT_EQ(lines, 1u) << kind;
        EXPECT_EQ(Page(1), 0u) << kind;
    }
    // The next service still gets the next page code.
    Add(CHAR_TRANSACTION_CRAFT);
    EXPECT_NE(Page(1), 0u);
    EXPECT_EQ(s_vfSeen, (std::vector<std::string>{"create 1", "create 3"}));
}

}  // namespace
