// The scrolling view on the controls' harness: when bars appear, the wheel,
// positions moving the page without a layout, show-rect, pages that measure
// out of all range, and the page's notifications passed up.
#include "Engine/Controls/CtlView.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Controls/CtlScroll.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using CtlViewLines = std::vector<std::string>;

// The page size CtlViewTestPageProc answers with, in global state because a frame procedure gets
// no test object. Make writes it before it creates the view, so the first measuring already sees
// the case's size.
float s_ctlViewPageSize[2] = {0, 0};
// Layout messages the page has received. A test takes the value before an action and compares it
// afterwards, so only the difference matters.
uint32_t s_ctlViewPageLayouts = 0;

// A page of a set size that counts its layouts.
uint32_t CtlViewTestPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = s_ctlViewPageSize[0];
        calc->outSize[1] = s_ctlViewPageSize[1];
        return 0;
    }
    // The message is counted and still goes on to FrameDefProc below, so counting does not replace
    // the page's default layout.
    if (hdr->msgId == FRAME_MSG_LAYOUT)
        ++s_ctlViewPageLayouts;
    return FrameDefProc(hdr, p1, p2);
}

// A header 20 units high.
uint32_t CtlViewTestHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = 10;
        calc->outSize[1] = 20;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class CtlViewControl : public CCtlHarness {
protected:
    // Destroys what the test left under the parent while the harness can still run calls. A test
    // that destroyed the parent itself sets the member to 0, which makes the check here skip it.
    void TearDown() override {
        Run([this] {
            if (parent)
                FrameDestroy(parent);
        });
        s_ctlViewPageLayouts = 0;
        CCtlHarness::TearDown();
    }
    // A 200 x 100 view (code 4, "V") with the page "G" of that size.
    void Make(uint32_t styles, float pageWidth, float pageHeight) {
        // Set ahead of the frame calls, since the page may be measured as soon as it exists.
        s_ctlViewPageSize[0] = pageWidth;
        s_ctlViewPageSize[1] = pageHeight;
        Run([&] {
            parent = CreateParent(u"P", 100, 100, 400, 300);
            // This struct lives only until the lambda returns, so the view has to take what it
            // needs from it during FrameCreate.
            const CtlViewChild page = {0, CtlViewTestPageProc, 0};
            view = FrameCreate(parent, styles, 4, CtlViewProc, reinterpret_cast<uintptr_t>(&page),
                               u"V");
            const float offset[2] = {50, 50}, size[2] = {200, 100};
            FrameSetRect(view, offset, size);
        });
        // The ticks let the layout settle, and Records then drops what the creation recorded, so a
        // test sees only the events it causes itself.
        Tick(16);
        Tick(16);
        Records();
    }
    // The state starts zeroed, so a view without a vertical bar has a defined result to compare.
    CtlViewScrollState Vert() {
        CtlViewScrollState state = {};
        Run([&] { CtlViewGetVertScroll(view, &state); });
        return state;
    }
    // The page's top edge against the view's top (0 when unscrolled).
    float PageTopBelowViewTop() {
        // Rectangles are {x0, y0, x1, y1} with y growing upward, so index 3 is a top edge.
        // Scrolled by 250, the page's top lies 250 above the view's and the result is -250. The
        // layout pass comes first so that the rectangles are current; client and clip are only
        // scratch here.
        float result = 0;
        Run([&] {
            FrameLayoutPass();
            float frame[4], client[4], clip[4], page[4];
            FrameGetRects(view, frame, client, clip);
            FrameGetRects(CtlViewGetPage(view), page, client, clip);
            result = frame[3] - page[3];
        });
        return result;
    }
    // 40 ticks of 16 ms give a scroll movement 640 ms to come to rest, so that tests can compare
    // final positions.
    void Glide() {
        for (int i = 0; i < 40; ++i)
            Tick(16);
    }
    FrameId parent = 0, view = 0;
};

TEST_F(CtlViewControl, BarsAppearPastTheMarginOrAlways) {
    struct Case {
        uint32_t styles;
        float pageHeight;
        bool bar;
        CtlViewScrollState state;
    };
    // The view is 100 high in each case. A page of 100.05 exceeds it by 0.05, under the margin,
    // and gets no bar; one of 300 gets a bar with page 100 and max 300. Always shown, the bar of a
    // 50 high page has max 50, less than its page of 100, and so is not needed.
    const uint32_t right = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
    const Case cases[] = {
        {right, 100.05f, false, {0, 0, 0, 0}},  // within the 0.1 margin
        {right, 300, true, {100, 0, 300, 0}},
        {right | CTL_VIEW_STYLE_ALWAYS_SHOW_BARS, 50, true, {100, 0, 50, 0}},
        {0, 300, false, {0, 0, 0, 0}},  // no vertical scrolling
    };
    for (const Case& c : cases) {
        Make(c.styles, 150, c.pageHeight);
        Run([&] {
            const FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_BAR);
            EXPECT_EQ(bar != 0, c.bar) << c.pageHeight;
            if (bar && c.styles & CTL_VIEW_STYLE_ALWAYS_SHOW_BARS) {
                EXPECT_FALSE(CtlScrollIsNeeded(bar)) << "the page covers the whole range";
            }
        });
        const CtlViewScrollState state = Vert();
        EXPECT_EQ(state.page, c.state.page) << c.pageHeight;
        EXPECT_EQ(state.max, c.state.max) << c.pageHeight;
        // Each case builds its own parent. Clearing the member keeps TearDown from destroying the
        // last one a second time.
        Run([this] { FrameDestroy(parent); });
        parent = 0;
    }
}

TEST_F(CtlViewControl, PositionsMoveThePageWithoutALayout) {
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 150, 1000);
    EXPECT_EQ(PageTopBelowViewTop(), 0);
    // Taken after a layout pass has already run. PageTopBelowViewTop runs further passes below, so
    // an equal count at the end means that the move left the page with no layout to do.
    const uint32_t layouts = s_ctlViewPageLayouts;
    // Setting the position it already has must leave the page in place.
    Run([this] { CtlViewSetVertScrollPos(view, 0); });
    Tick(16);
    EXPECT_EQ(PageTopBelowViewTop(), 0) << "unchanged";
    Run([this] { CtlViewSetVertScrollPos(view, 250); });
    Tick(16);
    EXPECT_EQ(Vert().pos, 250);
    EXPECT_EQ(PageTopBelowViewTop(), -250) << "the page's top moved above the view's";
    EXPECT_EQ(s_ctlViewPageLayouts, layouts) << "the page is not laid out again";
}

TEST_F(CtlViewControl, ThreeNotchesInOneWheelEventScrollOneStep) {
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 150, 1000);
    MoveOnto(u"V");
    // With 120 to a notch, -360 is three notches, yet the position moves by a single step of 32.
    // The two halves of 60 that follow add up to one notch the other way: the first leaves 32 as
    // it is, the second brings the position back to 0.
    Wheel(-360);
    Glide();
    EXPECT_EQ(Vert().pos, 32);
    Wheel(60);
    Glide();
    EXPECT_EQ(Vert().pos, 32) << "half a notch waits";
    Wheel(60);
    Glide();
    EXPECT_EQ(Vert().pos, 0);
}

TEST_F(CtlViewControl, AVerticalSwipeGlidesThePageAndAHorizontalOneIsLetGo) {
    // The threshold of 5 lies below the first move of 10, so the swipe is recognised early. The
    // configuration is set without naming a view, so it outlasts this one and is reset at the end.
    CtlSwipeConfig frameUnits = CTL_SWIPE_CONFIG_DEFAULT;
    frameUnits.physicalUnits = 0;
    frameUnits.threshold = 5;
    CtlSetSwipeConfig(frameUnits);
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 150, 1000);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"V", &x, &y));
    Touch(OS_MSG_TOUCH_DOWN, 1, x, y);
    Touch(OS_MSG_TOUCH_MOVE, 1, x, y - 10);  // the finger moves up: the page follows
    Touch(OS_MSG_TOUCH_MOVE, 1, x, y - 30);
    Touch(OS_MSG_TOUCH_UP, 1, x, y - 30);
    Glide();
    const int32_t after = Vert().pos;
    // The finger travels 30 in all. The page has to follow by more than half of that but must not
    // overshoot it.
    EXPECT_GT(after, 15);
    EXPECT_LE(after, 30);
    // A second swipe goes 40 sideways and only 5 up. Its small vertical part must not move the
    // page either, hence the comparison with the earlier position.
    Touch(OS_MSG_TOUCH_DOWN, 2, x, y);
    Touch(OS_MSG_TOUCH_MOVE, 2, x - 20, y);  // sideways: no horizontal bar
    Touch(OS_MSG_TOUCH_MOVE, 2, x - 40, y - 5);
    Touch(OS_MSG_TOUCH_UP, 2, x - 40, y - 5);
    Glide();
    EXPECT_EQ(Vert().pos, after);
    CtlGestureResetConfig();
}

TEST_F(CtlViewControl, ShowRectAsksTheBarsAndTheViewFollows) {
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 150, 1000);
    // Page coordinates grow upward: 500 to 520 lies 480 to 500 below the top.
    const float rect[4] = {0, 500, 10, 520};
    // The view shows 100 units, so bringing the rectangle's lower edge, 500 below the top, onto
    // the view's bottom gives 500 - 100 = 400. The page moves no further than needed.
    Run([&] { CtlViewShowRect(view, rect); });
    EXPECT_EQ(Vert().pos, 400);
    // This one covers 0 to 10 below the top, above the visible 400 to 500, so the view scrolls
    // back to 0.
    const float above[4] = {0, 990, 10, 1000};
    Run([&] { CtlViewShowRect(view, above); });
    EXPECT_EQ(Vert().pos, 0);
    const float nan[4] = {0, std::nanf(""), 10, 20};
    Run([&] { CtlViewShowRect(view, nan); });
    EXPECT_EQ(Vert().pos, 0) << "a rectangle that is not finite is ignored";
}

TEST_F(CtlViewControl, PagesMeasuringOutOfRangeAreClampedNotConverted) {
    // (A page answering NaN is not tried here: the framework itself asks a
    // page placed at size 0 again and takes its answer unchecked.)
    const float heights[] = {1e12f, -50.0f, 1.0f / 0.0f};
    const int32_t maxes[] = {16777216, 0, 16777216};
    for (size_t i = 0; i < 3; ++i) {
        Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_ALWAYS_SHOW_BARS, 150, heights[i]);
        EXPECT_EQ(Vert().max, maxes[i]) << heights[i];
        // The largest position there is: an overflow in the clamping would show as a negative
        // position.
        Run([this] { CtlViewSetVertScrollPos(view, INT32_MAX); });
        EXPECT_GE(Vert().pos, 0);
        Run([this] { FrameDestroy(parent); });
        parent = 0;
    }
}

TEST(CtlView, RangeEndsOfAnyExtent) {
    // A part of a unit rounds up (0.2 gives 1), while negative extents and NaN give 0. 3e9 is more
    // than an int32_t holds, so it ends at INT32_MAX - 1, as infinity does.
    const float extents[] = {0, 0.2f, 300, -1, std::nanf(""), 3e9f, 1.0f / 0.0f};
    const int32_t ends[] = {0, 1, 300, 0, 0, INT32_MAX - 1, INT32_MAX - 1};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(CtlViewRangeEnd(extents[i]), ends[i]) << extents[i];
}

TEST_F(CtlViewControl, ThePagesNotificationsReachTheViewsParent) {
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 150, 1000);
    // The parent sees the view's code 4 with the page's notification 9 and value 77 unchanged, so
    // it needs no knowledge of the page inside.
    Run([this] { FrameNotifyParent(CtlViewGetPage(view), 9, 77, 0); });
    EXPECT_EQ(Records("notify"), CtlViewLines{"notify 4 9 77"});
}

TEST_F(CtlViewControl, BothBarsAndAHeader) {
    // The page is larger than the 200 x 100 view in both directions, so both positions have room
    // to move.
    Make(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, 500, 400);
    Run([this] {
        const CtlViewChild header = {0, CtlViewTestHeaderProc, 0};
        CtlViewSetHeader(view, header);
        CtlViewSetVertScrollPos(view, 30);
        CtlViewSetHorzScrollPos(view, 20);
    });
    Tick(16);
    Tick(16);
    // Drops what the setup recorded before the golden comparison.
    Records();
    CtlGolden("CtlViewBothBars");
}

}  // namespace
