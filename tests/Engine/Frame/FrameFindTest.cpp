// Hit search in drawing order and the interface settings, through the UI
// harness: the searches against a brute-force walk (rectangles and clips
// read back, over the render cache's drawing order) of seeded random trees,
// the modal and equal-distance rules, the DPI step the screen metrics pick,
// and the language broadcast.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTouch.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <cfloat>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each test builds its tree inside Run, lets a Tick or Settle pass so that rectangles and drawing
// order are current, then queries it in a second Run. Tests that install a reaction on a logging
// class must also reset it themselves, because TearDown here only deals with settings.
class FrameFind : public CFrameHarness {
protected:
    // The settings go back before the base TearDown, since Run still needs the live harness.
    void TearDown() override {
        Run([] {
            FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
            FrameFontSetFontSet(0);
            FrameFontSetInterfaceSize(0);
            FrameFontSetTextSize(0);
            FrameFontSetDpiStep(0);
        });
        CFrameHarness::TearDown();
    }
    // Call it inside Run. The offset counts from the parent's corner: a child at 10,10 in a panel
    // at 400,400 starts at 410,410.
    static FrameId FrameFindPlace(FrameId parent, FrameProcFn proc, float x, float y, float w,
                                  float h, uint32_t styles = 0) {
        const FrameId id = FrameCreate(parent, styles, 0, proc, 0, nullptr);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
};

// The drawing order, first drawn first: the render cache's list.
void FrameFindDrawOrder(std::vector<FrameId>* out) {
    // The ids are copied and appended, so the caller keeps nothing that points into the cache and
    // must pass an empty vector.
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    for (uint32_t i = 0; i < count; ++i)
        out->push_back(list[i]->msg.m_id);
}

// The part of the frame's rectangle its parent's clip leaves visible.
void FrameFindVisible(FrameId id, float r[4]) {
    // The result can be inverted. A frame spanning 70 to 100 under a clip of 20 to 60 yields left
    // 70 and right 60, so callers must test for an empty rectangle before using it.
    float frame[4], client[4], clip[4];
    FrameGetRects(id, frame, client, clip);
    for (unsigned k = 0; k < 4; ++k)
        r[k] = frame[k];
    // A top-level frame has parent 0, so frame 1's clip is used for it. This call overwrites
    // frame, which is why the rectangle was copied into r first.
    FrameGetRects(FrameGetParent(id) ? FrameGetParent(id) : 1, frame, client, clip);
    r[0] = std::max(r[0], clip[0]);
    r[1] = std::max(r[1], clip[1]);
    r[2] = std::min(r[2], clip[2]);
    r[3] = std::min(r[3], clip[3]);
}

// The generator is seeded with the loop counter, so a failure can be replayed from the seed and
// point in its message. The expected answers come from rectangles and flags read back from the
// engine; only the choice between candidates is worked out here.
TEST_F(FrameFind, SearchesAgreeWithABruteForceWalkOfRandomTrees) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        auto uniform = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(random);
        };
        std::vector<FrameId> made;
        Run([&] {
            CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
            for (int i = 0; i < 60; ++i) {
                // Whole units keep the rectangles off pixel rounding.
                const FrameId parent =
                    made.empty() || random() % 3 == 0 ? 0 : made[random() % made.size()];
                // Parents are picked among frames already made, so a parent comes before its
                // children in made. The cleanup below relies on that.
                const FrameId id =
                    FrameFindPlace(parent, CFrameLog::ClassA(), float(int(uniform(0, 300))),
                                   float(int(uniform(0, 300))), float(int(uniform(10, 200))),
                                   float(int(uniform(10, 200))));
                // Layers 0 to 2 make the drawing order differ from the order of creation.
                FrameSetLayer(id, int32_t(random() % 3));
                // The second argument adds flags and the third removes them. About a quarter of
                // the frames lose the hover flag, and both searches must pass over them.
                if (random() % 4 == 0)
                    FrameSetMouseFlags(id, 0, FRAME_MOUSE_HOVER);
                made.push_back(id);
            }
        });
        Tick(16);
        Run([&] {
            std::vector<FrameId> order;
            FrameFindDrawOrder(&order);
            for (int probe = 0; probe < 200; ++probe) {
                const float point[2] = {uniform(-20, 700), uniform(-20, 700)};
                FrameId expectAt = 0, expectNear = 0;
                float bestDist = FLT_MAX, bestRect[4] = {};
                // Last drawn comes first, so the first hit is the topmost. The test runs before
                // the decrement, which lets the unsigned index reach 0 and ends at once on an
                // empty list.
                for (size_t i = order.size(); i-- > 0;) {
                    if (!(FrameGetMouseFlags(order[i]) & FRAME_MOUSE_HOVER))
                        continue;
                    float v[4], frame[4], client[4], clip[4];
                    FrameFindVisible(order[i], v);
                    FrameGetRects(order[i], frame, client, clip);
                    // Besides hiding clipped frames from the search, this guards the clamps below:
                    // std::clamp is undefined when its low bound exceeds its high one.
                    if (v[0] >= v[2] || v[1] >= v[3])
                        continue;
                    // Rectangles are half-open: one from 100 to 150 contains 100 but not 150, so
                    // touching neighbours never share a point.
                    if (!expectAt && point[0] >= v[0] && point[0] < v[2] && point[1] >= v[1] &&
                        point[1] < v[3])
                        expectAt = order[i];
                    // A panel enclosing the best candidate, drawn below it,
                    // is passed over.
                    if (expectNear && frame[0] <= bestRect[0] && frame[1] <= bestRect[1] &&
                        frame[2] >= bestRect[2] && frame[3] >= bestRect[3])
                        continue;
                    // Clamping gives the closest visible point, and the distance is 0 inside. With
                    // x at 175 and a rectangle from 200 to 250, dx is -25 and d is 625, within the
                    // 900 allowed for radius 30.
                    const float dx = point[0] - std::clamp(point[0], v[0], v[2]);
                    const float dy = point[1] - std::clamp(point[1], v[1], v[3]);
                    const float d = dx * dx + dy * dy;
                    // The radius itself counts as within reach. The strict comparison keeps the
                    // earlier candidate of the walk on a tie, which is the later drawn one.
                    if (d <= 30 * 30 && d < bestDist) {
                        bestDist = d;
                        expectNear = order[i];
                        // The whole rectangle is kept, not the visible part, because the enclosing
                        // test above compares unclipped frames.
                        std::copy(frame, frame + 4, bestRect);
                    }
                }
                // Starting from a nonzero value shows that a miss really writes 0 instead of
                // leaving the variable alone.
                uint32_t element = 7;
                EXPECT_EQ(FrameFindAt(point, FRAME_MOUSE_HOVER, &element), expectAt)
                    << "seed " << seed << " at " << point[0] << "," << point[1];
                EXPECT_EQ(element != 0, expectAt != 0);
                EXPECT_EQ(FrameFindNearest(point, 30, FRAME_MOUSE_HOVER, &element), expectNear)
                    << "seed " << seed << " at " << point[0] << "," << point[1];
            }
            // Backwards, so each child is destroyed before its parent.
            for (size_t i = made.size(); i-- > 0;)
                FrameDestroy(made[i]);
        });
        Tick(16);
    }
}

// The popup covers 400 to 500 and the button 100 to 150, so only the modal rule can hide the
// button, not overlap. Finding the popup or nothing are both accepted while it is open.
TEST_F(FrameFind, NothingUnderAModalPopupIsFound) {
    FrameId button = 0, popup = 0;
    Run([&] {
        button = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 50, 30);
        popup = FrameFindPlace(0, CFrameLog::ClassB(), 400, 400, 100, 100,
                               FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
    });
    Tick(16);
    Run([&] {
        const float onButton[2] = {120, 110};
        uint32_t element = 0;
        for (uint32_t mask : {uint32_t(FRAME_MOUSE_LEFT), uint32_t(FRAME_MOUSE_HOVER)}) {
            const FrameId found = FrameFindAt(onButton, mask, &element);
            EXPECT_TRUE(found == 0 || found == popup) << found;
            EXPECT_NE(FrameFindNearest(onButton, 100, mask, &element), button);
            EXPECT_NE(FrameFindTouchAt(onButton, 0, mask, &element), button);
        }
        FrameDestroy(popup);
    });
    Tick(16);
    Run([&] {
        const float onButton[2] = {120, 110};
        uint32_t element = 0;
        // The same point finds the button once the popup is gone, so the misses above were the
        // popup's doing.
        EXPECT_EQ(FrameFindAt(onButton, FRAME_MOUSE_LEFT, &element), button);
        EXPECT_EQ(element, 1u);
    });
}

TEST_F(FrameFind, NearestPrefersTheLaterDrawnAtEqualDistanceAndSkipsEnclosingPanels) {
    FrameId left = 0, right = 0, panel = 0, inner = 0;
    Run([&] {
        left = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 50, 50);
        right = FrameFindPlace(0, CFrameLog::ClassA(), 200, 100, 50, 50);
        panel = FrameFindPlace(0, CFrameLog::ClassB(), 400, 400, 300, 300);
        inner = FrameFindPlace(panel, CFrameLog::ClassC(), 10, 10, 20, 20);
    });
    Tick(16);
    Run([&] {
        uint32_t element = 0;
        const float between[2] = {175, 120};  // 25 units from either
        EXPECT_EQ(FrameFindNearest(between, 40, FRAME_MOUSE_HOVER, &element), right);
        FrameSetLayer(left, 1);  // now drawn after right
    });
    Tick(16);
    Run([&] {
        uint32_t element = 0;
        const float between[2] = {175, 120};
        EXPECT_EQ(FrameFindNearest(between, 40, FRAME_MOUSE_HOVER, &element), left);
        // Inside the panel, 5 units beside the inner child: the panel
        // (distance 0) encloses the child found first, so the child wins.
        const float nearInner[2] = {435, 420};
        // The child spans 410 to 430 on both axes, so x 435 is 5 units off and within the radius
        // of 10.
        EXPECT_EQ(FrameFindNearest(nearInner, 10, FRAME_MOUSE_HOVER, &element), inner);
        // Beyond the radius of everything.
        const float empty[2] = {900, 50};
        EXPECT_EQ(FrameFindNearest(empty, 10, FRAME_MOUSE_HOVER, &element), 0u);
        EXPECT_EQ(element, 0u);
    });
}

// Both frames cover the same square with over on top. Stripped of its mouse flags, over is passed
// by and under is found through its touch flag; once over has the left flag back, the mouse mask
// finds it.
TEST_F(FrameFind, TouchSearchTriesTheMouseMaskThenTheTouchFlags) {
    FrameId under = 0, over = 0;
    Run([&] {
        under = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 100, 100);
        over = FrameFindPlace(0, CFrameLog::ClassB(), 100, 100, 100, 100);
        FrameSetTouchFlags(under, FRAME_TOUCH_ENABLE, 0);
        FrameSetMouseFlags(over, 0, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
    });
    Tick(16);
    Run([&] {
        uint32_t element = 0;
        const float at[2] = {150, 150};
        EXPECT_EQ(FrameFindTouchAt(at, FRAME_TOUCH_ENABLE, 0, &element), under);
        FrameSetMouseFlags(over, FRAME_MOUSE_LEFT, 0);
        EXPECT_EQ(FrameFindTouchAt(at, FRAME_TOUCH_ENABLE, FRAME_MOUSE_LEFT, &element), over);
    });
}

TEST_F(FrameFind, TheScreenMetricsPickTheDpiStep) {
    Run([] {
        FrameSetDpiScaling(true, 0);
        const uint32_t heights[] = {10, 15, 20};
        for (uint32_t step = 0; step < 3; ++step)
            FrameFontRegister(
                {0, step, 0, 0, {heights[step] / 2, heights[step]}, 0, nullptr, nullptr, 0});
    });
    struct Case {
        int32_t dpi;
        int32_t step;
    };
    // Scale 1.0 is step 0; 1.25 and 1.75 lie exactly between two steps'
    // ratios (1.0, 1.5, 2.0): the lower step stays.
    const Case cases[] = {{96, 0}, {120, 0}, {121, 1}, {144, 1}, {168, 1}, {192, 2}, {96, 0}};
    for (const Case& c : cases) {
        Dpi(c.dpi, c.dpi);
        Settle();
        Run([&] { EXPECT_EQ(FrameFontGetDpiStep(), c.step) << "dpi " << c.dpi; });
    }
    // TearDown resets settings but not font records, so the records registered here are dropped by
    // the test itself.
    Run([] {
        FrameSetDpiScaling(false, 0);
        FrameFontReset();
    });
}

TEST_F(FrameFind, LanguageWithKeepFontsOnlyBroadcasts) {
    FrameId a = 0;
    Run([&] {
        a = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 50, 50);
        FrameRegisterMsg(a, FRAME_MSG_LANGUAGE);
    });
    Tick(16);
    // Empties the log, so the counts below cover only the language calls.
    CFrameLog::Take();
    Run([&] {
        // With the keep-fonts flag the message goes out, but the stored language stays 0 and the
        // layout stays valid.
        FrameSetLanguage(3, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
        EXPECT_EQ(FrameGetLanguage(), 0u);
        EXPECT_NE(FrameGetState(a) & FRAME_STATE_RECTS_VALID, 0u) << "no layout reset";
    });
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_LANGUAGE}).size(), 1u);
    Run([&] {
        // Without the flag the language is stored and the rectangles are invalid at once; the next
        // tick computes them again.
        FrameSetLanguage(3, 0);
        EXPECT_EQ(FrameGetLanguage(), 3u);
        EXPECT_EQ(FrameGetState(a) & FRAME_STATE_RECTS_VALID, 0u) << "rectangles reset";
    });
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_LANGUAGE}).size(), 1u);
    Tick(16);
    Run([&] { EXPECT_NE(FrameGetState(a) & FRAME_STATE_RECTS_VALID, 0u); });
}

TEST_F(FrameFind, SizeStepsFromSettingsAreHeldToTheirRange) {
    Run([] {
        EXPECT_FALSE(FrameIsAutoInterfaceSize());
        FrameSetInterfaceSize(2);
        EXPECT_EQ(FrameGetInterfaceSize(), 2);
        FrameSetInterfaceSize(-1000);  // would take the font scale below its floor
        EXPECT_EQ(FrameGetInterfaceSize(), -9);
        // The upper limit is 20. The scale is then read with both steps at their limits and its
        // value ignored: the call only has to complete.
        FrameSetTextSize(1 << 30);
        EXPECT_EQ(FrameGetTextSize(), 20);
        (void)FrameFontGetScale();
    });
}

TEST_F(FrameFind, AHitTestThatDestroysAFrameBelowLeavesTheMouseWalkSound) {
    // The pointer over Low; High, drawn above it elsewhere, is hit-tested
    // first and destroys Low: the walk goes on over the new drawing list.
    FrameId low = 0, high = 0;
    Run([&] {
        low = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 100, 100);
        high = FrameFindPlace(0, CFrameLog::ClassB(), 500, 500, 100, 100);
    });
    Tick(16);
    // The lambda holds low by reference and clears it after the destroy, so later hit tests leave
    // the dead id alone. Those references end with the test, hence the Reset at its end.
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                      bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_HIT_TEST && low && CMsg::Validate(low)) {
            FrameDestroy(low);
            low = 0;
        }
        return 0;
    };
    CFrameLog::Take();
    // Rows count from the top of the window while frames count from the bottom, so row 618 lands
    // at about 150, inside Low.
    Move(150, 768 - 150);
    Settle();
    Run([&] {
        // A cleared low proves that the reaction ran; no focus proves that the walk did not settle
        // on the destroyed frame.
        EXPECT_EQ(low, 0u);
        EXPECT_EQ(FrameGetMouseFocus(), 0u);
        EXPECT_TRUE(CMsg::Validate(high));
    });
    CFrameLog::Reset();
}

TEST_F(FrameFind, AHitTestThatDestroysAFrameBelowLeavesTheTouchWalkSound) {
    FrameId low = 0, high = 0;
    Run([&] {
        low = FrameFindPlace(0, CFrameLog::ClassA(), 100, 100, 100, 100);
        high = FrameFindPlace(0, CFrameLog::ClassB(), 500, 500, 100, 100);
        // Both frames need the touch flag: High so that the touch search hit-tests it, Low so that
        // it would be the target had it survived.
        FrameSetTouchFlags(low, FRAME_TOUCH_ENABLE, 0);
        FrameSetTouchFlags(high, FRAME_TOUCH_ENABLE, 0);
    });
    Tick(16);
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                      bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_HIT_TEST && low && CMsg::Validate(low)) {
            FrameDestroy(low);
            low = 0;
        }
        return 0;
    };
    Touch(OS_MSG_TOUCH_DOWN, 1, 150, 768 - 150);
    Touch(OS_MSG_TOUCH_UP, 1, 150, 768 - 150);
    Settle();
    Run([&] {
        EXPECT_EQ(low, 0u);
        EXPECT_TRUE(CMsg::Validate(high));
    });
    CFrameLog::Reset();
}

}  // namespace
