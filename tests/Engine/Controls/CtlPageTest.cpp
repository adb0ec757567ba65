// Tabbed pages on the controls' harness: the first page selected silently,
// switching by tabs, the shrinking tab row (also with no room at all), the
// single-page style and page notifications passed up.
#include "Engine/Controls/CtlPage.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlPageLines = std::vector<std::string>;

// The skin's answer to the metrics hook, and every tab measured 50 x 20
// (42 inside the button's margins of 4).
CtlPageMetrics g_ctlPageMetrics;

// Answers only the size question and leaves the rest to FrameDefProc. 42 x 12 plus margins of 4 on
// each side gives 50 x 20, the measured size from which the expected tab rows below are worked
// out.
uint32_t CtlPageTestTab(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = 42;
        calc->outSize[1] = 12;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Installs CtlPageProc as the base procedure when the class is created and then still runs
// FrameDefProc; only the metrics question ends here. The answer is copied from the global each
// time it is asked, so a test can change the metrics after Make.
uint32_t CtlPageTestSkin(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlPageProc;
    } else if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        *reinterpret_cast<CtlPageMetrics*>(p2) = g_ctlPageMetrics;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CtlPageTestPage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// A page control "T" (child code 1) of 120 x 100 with the skin above.
class CtlPageScript : public CCtlHarness {
protected:
    void Make(uint32_t styles, float width = 120) {
        // Every field is set anew, so that an inset or minimum width from an earlier case does not
        // carry over. It comes before the creation, because the control may ask for its metrics
        // from then on.
        g_ctlPageMetrics = {nullptr, CtlPageTestTab, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f};
        Run([&] {
            const FrameId parent = CreateParent(u"P", 100, 100, 600, 400);
            control = FrameCreate(parent, styles, 1, CtlPageTestSkin, 0, u"T");
            const float offset[2] = {10, 10}, size[2] = {width, 100};
            FrameSetRect(control, offset, size);
        });
    }
    void Add(std::initializer_list<uint32_t> codes) {
        Run([&] {
            for (uint32_t code : codes) {
                const CtlPageItem item{0, 0, code, CtlPageTestPage, 0};
                EXPECT_NE(CtlPageAddPage(control, item), 0u);
            }
        });
        // The positions and heights read by Tabs and Pages are those after this tick; without it a
        // test could read rectangles from before the new pages were laid out.
        Tick(16);
    }
    // "x,width" of each shown tab, relative to the control.
    std::string Tabs() {
        std::string out;
        Run([&] {
            float base[4], client[4], clip[4], rect[4];
            FrameGetRects(control, base, client, clip);
            for (FrameId child = FrameGetFirstChild(control); child;
                 child = FrameGetNextSibling(child)) {
                // Tabs and pages are children of the same control and are told apart by their
                // child codes alone. Hidden tabs are skipped, so a row that is not shown gives an
                // empty string.
                if (!CtlPageIsTabCode(FrameGetChildCode(child)) || !FrameIsShown(child))
                    continue;
                FrameGetRects(child, rect, client, clip);
                char text[64];
                // %g drops trailing zeros, so whole widths read as "30" and the narrow case as
                // "0.5".
                std::snprintf(text, sizeof(text), "%g,%g ", rect[0] - base[0], rect[2] - rect[0]);
                out += text;
            }
        });
        return out;
    }
    // Shown pages with their heights: "code:height".
    std::string Pages() {
        std::string out;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(control); child;
                 child = FrameGetNextSibling(child)) {
                // The opposite filter to the one in Tabs: what is left are page frames, and of
                // those just the shown ones, so one entry means one visible page.
                if (CtlPageIsTabCode(FrameGetChildCode(child)) || !FrameIsShown(child))
                    continue;
                float rect[4], client[4], clip[4];
                FrameGetRects(child, rect, client, clip);
                out += std::to_string(FrameGetChildCode(child)) + ":" +
                       std::to_string(int(rect[3] - rect[1])) + " ";
            }
        });
        return out;
    }

    FrameId control = 0;
};

TEST_F(CtlPageScript, TheFirstPageIsSelectedSilentlyAndTabsSwitchPages) {
    Make(0);
    // The first page gets its own tick and is already current when the other three arrive; page 0
    // must stay the shown one after that.
    Add({0});
    Add({1, 2, 3});
    EXPECT_EQ(Records("notify"), CtlPageLines{}) << "adding pages notifies nothing";
    EXPECT_EQ(Pages(), "0:80 ");
    // 4 x 50 do not fit 120: the share 120 / 4 (gaps not counted).
    EXPECT_EQ(Tabs(), "0,30 31,30 62,30 93,30 ");

    // A tab's child code is the bitwise complement of its page's code, so ~3u is the tab of page 3
    // and plain 3 is the page itself.
    Run([&] { CtlBtnPress(FrameGetChild(control, ~3u)); });
    // Read as child code 1 of the control, notification 7, page code 3. Reading the records also
    // takes them out of the log, so the next check sees just what came later.
    EXPECT_EQ(Records("notify"), CtlPageLines{"notify 1 7 3"});
    Tick(16);
    EXPECT_EQ(Pages(), "3:80 ");
    Run([&] {
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(control, ~3u)));
        EXPECT_FALSE(CtlBtnGetChecked(FrameGetChild(control, ~0u)));
        EXPECT_EQ(CtlPageGetCurrent(control), 3u);
        EXPECT_EQ(CtlPageGetPageCode(control, ~3u), 3u);
        EXPECT_EQ(CtlPageGetPageFrame(control, 3), FrameGetChild(control, 3));
    });
    Run([&] { CtlBtnPress(FrameGetChild(control, ~3u)); });
    EXPECT_EQ(Records("notify"), CtlPageLines{}) << "the current tab changes nothing";

    // Disabling page 2 must leave page 1 enabled. The selection of page 1 then goes through the
    // call instead of a tab press, and unlike the press it must not notify.
    Run([&] {
        FrameSendMsg(control, CTL_PAGE_MSG_DISABLE_PAGE, 2, 0);
        EXPECT_FALSE(CtlPageIsPageEnabled(control, 2));
        EXPECT_TRUE(CtlPageIsPageEnabled(control, 1));
        CtlPageSelect(control, 1);
    });
    EXPECT_EQ(Records("notify"), CtlPageLines{}) << "message 93 is silent";
    Tick(16);
    EXPECT_EQ(Pages(), "1:80 ");
    Run([&] { CtlPageSelect(control, 9); });
    Tick(16);
    EXPECT_EQ(Pages(), "1:80 ") << "no page 9: logged, the current page stays";
}

// The first row shares 120 / 4 = 30 and steps by 30 plus a gap of 1. In the third the inset of 10
// is wider than the control, so each tab gets the minimum 12: 10, 23, 36, 49. In the last 2 / 4 =
// 0.5, and the gap makes the step 1.5.
TEST_F(CtlPageScript, TheRowEndsAlsoWithNoRoomAtAll) {
    const struct {
        float width;
        float inset;
        float minWidth;
        const char* tabs;
    } cases[] = {
        {120, 0, 0, "0,30 31,30 62,30 93,30 "},
        {300, 0, 0, "0,50 51,50 102,50 153,50 "},   // room enough: measured widths
        {8, 10, 12, "10,12 23,12 36,12 49,12 "},    // no room: the minimum width
        {2, 0, 0, "0,0.5 1.5,0.5 3,0.5 4.5,0.5 "},  // an even share of almost nothing
    };
    for (const auto& c : cases) {
        Make(0, c.width);
        // Make has just reset the metrics, so the case's own values go in after it and before the
        // pages that need them.
        g_ctlPageMetrics.inset = c.inset;
        g_ctlPageMetrics.minTabWidth = c.minWidth;
        Add({0, 1, 2, 3});
        EXPECT_EQ(Tabs(), c.tabs) << c.width;
        // Takes the control down with its parent, so the next case starts with a fresh one.
        Run([&] { FrameDestroy(FrameGetParent(control)); });
    }
}

TEST_F(CtlPageScript, ASinglePageShowsNoTabRow) {
    Make(CTL_PAGE_STYLE_HIDE_SINGLE_TAB);
    Add({0});
    EXPECT_EQ(Tabs(), "");
    EXPECT_EQ(Pages(), "0:100 ") << "the whole height";
    // The second page must bring the row back: both tabs at their measured 50, and the page height
    // falls from 100 to 80.
    Add({1});
    EXPECT_EQ(Tabs(), "0,50 51,50 ");
    EXPECT_EQ(Pages(), "0:80 ");
}

TEST_F(CtlPageScript, WrappedTabsTakeRows) {
    Make(CTL_PAGE_STYLE_WRAP_TABS);
    Add({0, 1, 2, 3});
    // 50 + 1 + 50 = 101 fits into 120, a third tab would need 152. So x starts again at 0 for the
    // third, and the widths stay as measured instead of shrinking.
    EXPECT_EQ(Tabs(), "0,50 51,50 0,50 51,50 ") << "two of 50 fit a row of 120";
    EXPECT_EQ(Pages(), "0:60 ") << "below two rows of 20";
    float size[2] = {0, 0};
    Run([&] {
        // With no height on offer the answer has to come from the content: two rows of 20 and
        // nothing for the empty pages.
        const float available[2] = {120, 0};
        FrameCalcSize(control, available, size);
    });
    EXPECT_EQ(size[1], 40.0f) << "empty pages under two tab rows";
}

TEST_F(CtlPageScript, APageNotificationIsPassedUp) {
    Make(0);
    Add({0, 1, 2});
    CtlPageNotifyRecord seen{};
    // The record is copied out because the checks run after the reaction has returned. Filtering
    // by id keeps other notifications from overwriting it.
    SetParentReaction([&](FrameId, uint32_t notifyId, uintptr_t p1) {
        if (notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY)
            seen = *reinterpret_cast<const CtlPageNotifyRecord*>(p1);
    });
    // Page 2 notifies its own parent, the control, which has to wrap id 12 and value 77 into a
    // record together with the page's code.
    Run([&] { FrameNotifyParent(FrameGetChild(control, 2), 12, 77, 0); });
    Records();
    EXPECT_EQ(seen.pageCode, 2u);
    EXPECT_EQ(seen.notifyId, 12u);
    EXPECT_EQ(seen.p1, 77u);
}

}  // namespace
