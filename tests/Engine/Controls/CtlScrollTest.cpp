// The scroll bar: clamping, geometry, show-range requests and the glide as
// pure functions; arrows with repeat, the thumb drag, keys and the glide's
// notifications on the controls' harness.
#include "Engine/Controls/CtlScroll.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrModel.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using CtlScrollLines = std::vector<std::string>;

// Positions 0 to 99 with a page of 10 end at 100 - 10 = 90. The page's share of the track would be
// 10 units, but the thumb is kept at 32, which leaves 100 - 32 = 68 units for 90 positions. A page
// of 50 gets its true share of 50.
TEST(CtlScroll, ClampAndGeometryOfTheRange) {
    struct Case {
        // The initialisers give page, position, first, last and the reversed flag. The position is
        // left at 0 or a dummy, since the clamped one replaces it below.
        CtlScrollState state;
        // 64 bits wide, so that a request beyond the 32-bit range reaches the clamp uncut;
        // INT64_MAX in the last case must end at INT32_MAX.
        int64_t asked;
        int32_t pos;
        // The thumb's length, the units per position and the distance from the bar's start to the
        // thumb, which includes the leading arrow. At position 50: 12 + 50 x 68 / 90, about 49.8.
        float thumb, step, lead;  // with L 124 and T 12 (a 100-unit track)
    };
    const Case cases[] = {
        {{10, 0, 0, 9, false}, 5, 0, 100, 0, 12},  // the page covers the range
        {{10, 0, 0, 99, false}, 50, 50, 32, 68.0f / 90, 12 + 50 * 68.0f / 90},
        {{10, 0, 0, 99, false}, 95, 90, 32, 68.0f / 90, 12 + 68},  // last position 90
        {{10, 0, 0, 99, false}, -4, 0, 32, 68.0f / 90, 12},
        {{10, 0, 0, 99, true}, 0, 0, 32, 68.0f / 90, 12 + 68},     // reversed: from the other end
        {{50, 0, 0, 99, false}, 0, 0, 50, 50.0f / 50, 12},         // the thumb of the page's share
        {{10, 0, 100, 199, false}, 100, 100, 32, 68.0f / 90, 12},  // a range starting above 0
        {{1, 0, INT32_MIN, INT32_MAX, false}, INT64_MAX, INT32_MAX, 32, 68.0f / 4294967295.0f, 80},
    };
    for (const Case& c : cases) {
        const int32_t pos = CtlScrollClamp(c.state, c.asked);
        EXPECT_EQ(pos, c.pos) << c.state.max << " " << c.asked;
        CtlScrollState state = c.state;
        // The measurement takes the position from the state, so the clamped value has to be stored
        // first.
        state.pos = pos;
        const CtlScrollGeometry g = CtlScrollMeasure(state, 124, 12, 0);
        EXPECT_EQ(g.arrow, 12);
        EXPECT_NEAR(g.thumb, c.thumb, 1e-4) << c.state.max;
        EXPECT_NEAR(g.step, c.step, 1e-6) << c.state.max;
        EXPECT_NEAR(g.thumbLead, c.lead, 1e-3) << c.state.max;
    }
}

// The last argument is the skin's arrow length: 0 falls back to the bar's thickness of 12, a
// positive value is used as it is and a negative one means no arrows.
TEST(CtlScroll, ArrowsFromTheSkinAndShortBars) {
    const CtlScrollState state = {10, 0, 0, 99, false};
    EXPECT_EQ(CtlScrollMeasure(state, 124, 12, 20).arrow, 20);
    EXPECT_EQ(CtlScrollMeasure(state, 124, 12, -1).arrow, 0) << "no arrows";
    // 30 - 2 x 12 leaves a track of 6, too short for the usual least thumb of 32, so the thumb
    // takes half of it and can still move.
    const CtlScrollGeometry shortBar = CtlScrollMeasure(state, 30, 12, 0);
    EXPECT_EQ(shortBar.arrow, 12);
    EXPECT_EQ(shortBar.thumb, 3) << "half the 6-unit track";
    EXPECT_EQ(CtlScrollMeasure(state, 10, 12, 0).arrow, 5) << "at most half the length";
}

TEST(CtlScroll, ShowRangeMovesOnlyWhenOneEndIsOutside) {
    // A page of 10 at position 50 shows 50 to 59. A range off to one side is reached by the
    // shorter way: 70 to 75 needs 75 - 10 = 65, and 10 to 40, longer than a page, needs 40 - 10 =
    // 30 instead of 10. 40 to 70 reaches past both ends of the view and moves nothing.
    const CtlScrollState state = {10, 50, 0, 99, false};
    struct Case {
        int32_t first, end;
        bool moves;
        int32_t pos;
    };
    const Case cases[] = {
        {20, 25, true, 20}, {70, 75, true, 65},  {10, 40, true, 30}, {55, 58, false, 0},
        {40, 70, false, 0}, {98, 120, true, 90},  // clamped to the last position
    };
    for (const Case& c : cases) {
        int32_t pos = 0;
        EXPECT_EQ(CtlScrollShowRangePos(state, c.first, c.end, &pos), c.moves) << c.first;
        // The position is compared just for ranges that move the bar; the 0 in the other rows
        // carries no meaning.
        if (c.moves) {
            EXPECT_EQ(pos, c.pos) << c.first;
        }
    }
}

// The critically damped spring from rest: x(t) = target + c (1 + w t) e^(-w t).
TEST(CtlScroll, GlideFollowsTheCriticallyDampedClosedForm) {
    // Starts at rest at 0 with the target 100 and a smoothing time of 0.08 s, so c in the formula
    // is -100.
    CtlScrollGlideState glide = {0.08f, 0, 100, 0};
    // The spring's w is 2 / 0.08 = 25 per second.
    const float omega = 2 / 0.08f, dt = 1.0f / 120;
    for (int tick = 1; tick <= 60; ++tick) {
        CtlScrollGlideStep(&glide, dt);
        const float t = dt * float(tick);
        const float expected = 100 - 100 * (1 + omega * t) * std::exp(-omega * t);
        // One unit of tolerance, as the step only has to follow the curve closely, not to match it
        // exactly.
        EXPECT_NEAR(glide.current, expected, 1.0f) << "tick " << tick;
        EXPECT_LE(glide.current, 100.0f) << "never overshoots";
    }
    // After 60 steps of 1/120 s, w t is 12.5 and the formula leaves about 0.005 of the way, so the
    // rounded value must be the target.
    EXPECT_EQ(std::lround(glide.current), 100);
}

// Runs the bar as a frame with child code 5, hence the "notify 5" in the expected records. Tests
// that build their own bar must store its parent in the member, since TearDown destroys what it
// finds there.
class CtlScrollBar : public CCtlHarness {
protected:
    void Make(uint32_t styles) {
        Run([&] {
            parent = CreateParent(u"P", 100, 100, 300, 300);
            bar = FrameCreate(parent, styles, 5, CtlScrollProc, 0, u"S");
            const bool horizontal = styles & CTL_SCROLL_STYLE_HORIZONTAL;
            const float offset[2] = {10, 10};
            // 124 x 12 along either axis, the same size as in the geometry test, so its numbers
            // hold here too: arrows of 12, a thumb of 32 and 68 / 90 units per position.
            const float size[2] = {horizontal ? 124.0f : 12.0f, horizontal ? 12.0f : 124.0f};
            FrameSetRect(bar, offset, size);
            CtlScrollSetRange(bar, 0, 99);
            CtlScrollSetPage(bar, 10);
        });
        Tick(16);
        // Drops what the creation and first tick logged, so a test sees just the effects of its
        // own input.
        Records();
    }
    void TearDown() override {
        // The frames go while the harness is still up. A test that destroys the parent itself has
        // to set it to 0, or it would be destroyed a second time here.
        Run([this] {
            if (parent)
                FrameDestroy(parent);
        });
        CCtlHarness::TearDown();
    }
    int32_t Pos() {
        int32_t pos = 0;
        Run([&] { pos = CtlScrollGetPos(bar); });
        return pos;
    }
    // The bar's own elements (element 0 is the rebuild's whole-rectangle request).
    CtlScrollLines Elements() {
        CtlScrollLines out;
        for (const std::string& line : Records("element"))
            if (line.rfind("element 0 ", 0) != 0)
                out.push_back(line);
        return out;
    }
    FrameId parent = 0, bar = 0;
};

// Every setter has to leave a valid position. A page of 0 becomes 1, and 90 stays valid; back at a
// page of 10 the range 0 to 9 is one page, so its only position is 0 and the old 90 is pulled down
// to it.
TEST_F(CtlScrollBar, SettersClampAndTheRangeOfOnePage) {
    Make(0);
    Run([this] {
        CtlScrollSetPos(bar, 500);
        EXPECT_EQ(CtlScrollGetPos(bar), 90);
        CtlScrollSetPage(bar, 0);
        EXPECT_EQ(CtlScrollGetPage(bar), 1u);
        EXPECT_EQ(CtlScrollGetPos(bar), 90);
        CtlScrollSetPage(bar, 10);
        CtlScrollSetRange(bar, 0, 9);
        EXPECT_EQ(CtlScrollGetPos(bar), 0);
        EXPECT_FALSE(CtlScrollIsNeeded(bar));
        CtlScrollSetPos(bar, 3);
        EXPECT_EQ(CtlScrollGetPos(bar), 0);
    });
}

TEST_F(CtlScrollBar, AHeldArrowRepeatsAfterHalfASecondWhileThePointerStaysOnIt) {
    Make(0);
    // Heights count upward from the bar's bottom, so y 6 is inside the lower arrow (0 to 12), the
    // one that steps forward.
    Script("press S 6 6");
    EXPECT_EQ(Records("notify"), CtlScrollLines{"notify 5 7 0"}) << "at once";
    // 490 ms stays just short of the half second, and the next 20 ms cross it.
    Tick(490);
    EXPECT_EQ(Records("notify"), CtlScrollLines{});
    Tick(20);
    EXPECT_EQ(Records("notify"), CtlScrollLines{"notify 5 7 0"}) << "after 0.5 s";
    // Once repeating has begun, each tick of 100 ms brings one more step.
    Tick(100);
    Tick(100);
    EXPECT_EQ(Records("notify"), (CtlScrollLines{"notify 5 7 0", "notify 5 7 0"}));
    Script("drag S 6 60");  // onto the track: the arrow no longer repeats
    Tick(100);
    EXPECT_EQ(Records("notify"), CtlScrollLines{});
    // The button was held all the time, so returning to the arrow resumes the repeat without a new
    // half second of waiting.
    Script("drag S 6 6");
    Tick(100);
    EXPECT_EQ(Records("notify"), CtlScrollLines{"notify 5 7 0"}) << "back over it";
    Script("release S 6 6");
    // A tick long enough for a fresh repeat shows that the release ended it; element 0 then means
    // that nothing is held.
    Tick(500);
    EXPECT_EQ(Records("notify"), CtlScrollLines{});
    Run([this] { EXPECT_EQ(CtlScrollGetElement(bar), 0u); });
}

TEST_F(CtlScrollBar, TrackAndBackArrowPressesAndTheThumbDrag) {
    Make(0);
    Script("press S 6 118; release S 6 118");  // the back arrow at the top
    Script("press S 6 30; release S 6 30");    // the track after the thumb
    // 8 is a step back and 9 a page forward. The track below the thumb counts as forward, because
    // position 0 puts the thumb at the top.
    EXPECT_EQ(Records("notify"), (CtlScrollLines{"notify 5 8 0", "notify 5 9 0"}));
    // The thumb spans y 80 to 112 at position 0; grabbed 16 below its top,
    // moved 34 units down: 34 / (68 / 90) = 45 positions.
    Script("press S 6 96; drag S 6 62");
    EXPECT_EQ(Records("notify"), CtlScrollLines{"notify 5 11 45"});
    Run([this] { EXPECT_EQ(CtlScrollGetElement(bar), uint32_t(CTL_SCROLL_ELEMENT_THUMB)); });
    // Far outside the bar the drag still counts, and the release adds no second notification.
    Script("drag S 6 -300; release S 6 -300");
    EXPECT_EQ(Records("notify"), CtlScrollLines{"notify 5 11 90"}) << "clamped to the last";
    // Dragging just reports the wanted position. The owner has to set it, as the parent's reaction
    // in the glide test does.
    EXPECT_EQ(Pos(), 0) << "the bar does not move itself";
}

// Plain bars map the keys to step forward 7, step back 8, page forward 9 and page back 10.
// Reversing swaps 7 with 8 and 9 with 10, so down and right both become a step back.
TEST_F(CtlScrollBar, KeysAndTheirReversedTwins) {
    struct Case {
        uint32_t styles;
        std::vector<uint32_t> keys;
        CtlScrollLines notes;
    };
    const Case cases[] = {
        {0,
         {OS_KEY_DOWN, OS_KEY_UP, OS_KEY_PAGE_DOWN, OS_KEY_PAGE_UP},
         {"notify 5 7 0", "notify 5 8 0", "notify 5 9 0", "notify 5 10 0"}},
        {CTL_SCROLL_STYLE_REVERSED,
         {OS_KEY_DOWN, OS_KEY_RIGHT, OS_KEY_PAGE_DOWN, OS_KEY_PAGE_UP},
         {"notify 5 8 0", "notify 5 8 0", "notify 5 10 0", "notify 5 9 0"}},
    };
    for (const Case& c : cases) {
        Make(c.styles);
        Run([this] { FrameSetKeyFocus(bar); });
        for (uint32_t key : c.keys)
            Key(key);
        EXPECT_EQ(Records("notify"), c.notes) << c.styles;
        // Each case needs a new bar with its own styles; clearing the member keeps TearDown from
        // destroying the last parent again.
        Run([this] { FrameDestroy(parent); });
        parent = 0;
    }
}

TEST_F(CtlScrollBar, AGlideNotifiesPositionsUntilItReachesItsTarget) {
    Make(0);
    // Plays the owner: the bar reports each position of the glide and moves only when it is set.
    // The value arrives in a pointer-sized argument, and going through 32 bits keeps the sign of a
    // negative position.
    SetParentReaction([this](FrameId child, uint32_t notifyId, uintptr_t p1) {
        if (notifyId == CTL_SCROLL_NOTIFY_POSITION)
            CtlScrollSetPos(child, int32_t(uint32_t(p1)));
        (void)this;
    });
    Run([this] { CtlScrollGlide(bar, 40); });
    // 60 ticks of 16 ms are 0.96 s, ample time for the glide to settle, and the last notification
    // must name the target exactly.
    for (int i = 0; i < 60; ++i)
        Tick(16);
    EXPECT_EQ(Pos(), 40);
    const CtlScrollLines notes = Records("notify");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "notify 5 11 40");
    Run([this] { CtlScrollGlide(bar, 1000); });
    for (int i = 0; i < 60; ++i)
        Tick(16);
    EXPECT_EQ(Pos(), 90) << "the target is clamped";
}

TEST_F(CtlScrollBar, DrawsThumbTrackAndArrowsOnTheirLayers) {
    Run([this] {
        parent = CreateParent(u"P", 100, 100, 300, 300);
        // Created with the recording skin, which Make does not use, because the drawn elements
        // have to reach the log.
        bar = CreateSkinned(parent, CTL_SCROLL_STYLE_HORIZONTAL, 5, CtlScrollProc, 0, u"S");
        const float offset[2] = {10, 10}, size[2] = {124, 12};
        FrameSetRect(bar, offset, size);
        CtlScrollSetRange(bar, 0, 99);
        CtlScrollSetPage(bar, 10);
        CtlScrollSetPos(bar, 45);
    });
    Tick(16);
    // At position 45 the thumb starts at 12 + 45 x 68 / 90 = 46 and ends 32 further on. The track
    // fills the space between the arrows.
    EXPECT_EQ(Elements(), (CtlScrollLines{"element 4 (46.00 0.00 78.00 12.00) layer 5",
                                          "element 3 (12.00 0.00 112.00 12.00) layer 4",
                                          "element 2 (0.00 0.00 12.00 12.00) layer 4",
                                          "element 1 (112.00 0.00 124.00 12.00) layer 4"}));
    Run([this] { CtlScrollSetPos(bar, 0); });
    Tick(16);
    EXPECT_EQ(Elements(), CtlScrollLines{"element 4 (12.00 0.00 44.00 12.00) layer 5"})
        << "only the thumb's layer is rebuilt";
}

TEST_F(CtlScrollBar, APositionOnTheSamePixelsKeepsTheThumb) {
    Run([this] {
        parent = CreateParent(u"P", 100, 100, 300, 300);
        bar = CreateSkinned(parent, CTL_SCROLL_STYLE_HORIZONTAL, 5, CtlScrollProc, 0, u"S");
        const float offset[2] = {10, 10}, size[2] = {124, 12};
        FrameSetRect(bar, offset, size);
        // 100000 positions on the same 68 units: one position is about 0.0007 units, far below a
        // pixel.
        CtlScrollSetRange(bar, 0, 99999);
        CtlScrollSetPage(bar, 10);
        CtlScrollSetPos(bar, 50000);
    });
    Tick(16);
    // Checks the first full drawing and also empties the log, so that the next read shows just
    // what the single step redraws.
    ASSERT_EQ(Elements().size(), 4u);
    Run([this] { CtlScrollSetPos(bar, 50001); });
    Tick(16);
    EXPECT_TRUE(Elements().empty()) << "a thousandth of a pixel moves nothing";
    // The position itself must still be stored, although nothing was drawn for it.
    EXPECT_EQ(Pos(), 50001);
    // The control case: 40000 positions are about 27 units, so the thumb has to be drawn again,
    // and nothing else.
    Run([this] { CtlScrollSetPos(bar, 90000); });
    Tick(16);
    const CtlScrollLines moved = Elements();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rfind("element 4 ", 0), 0u) << moved[0];
}

// Along the axis, at the middle across: '#' where the centre of a pixel is
// covered by a model of the thumb's layer, '.' elsewhere.
std::string CtlScrollThumbPixels(FrameId bar, bool horizontal) {
    uint32_t count = 0;
    const HGrModel* models = FrameContentGetModels(bar, 5, &count);
    const float pixel = FrameGetPixelSize();
    std::string out;
    // Starts half a pixel in to sample pixel centres, and runs over the bar's whole length of 124,
    // so thumbs of two bars can be compared character by character.
    for (float s = pixel / 2; s < 124; s += pixel) {
        // 6 is the middle of the bar's thickness of 12; the ray starts in front of the models and
        // runs along z.
        const Coord3f origin = horizontal ? Coord3f{s, 6, -10} : Coord3f{6, s, -10};
        bool hit = false;
        for (uint32_t i = 0; i < count && !hit; ++i) {
            float nearest = 1000;
            hit = GrModelIntersectRay(models[i], origin, Coord3f{0, 0, 1}, 0, &nearest, 0);
        }
        out += hit ? '#' : '.';
    }
    return out;
}

// Compares a thumb moved from 40000 to 90000 with one first drawn at 90000, for both directions:
// the models must be kept and yet cover the same pixels.
TEST_F(CtlScrollBar, AMovedThumbKeepsItsModelsAndLandsWhereADrawnOneWould) {
    for (const uint32_t styles : {CTL_SCROLL_STYLE_HORIZONTAL, 0u}) {
        const bool horizontal = styles != 0;
        FrameId moved = 0, drawn = 0;
        // Both bars get the same size, range and page, so their thumbs can differ just by position
        // and by how they got there.
        auto make = [&](float at, int32_t pos) {
            const FrameId id = FrameCreate(parent, styles, 5, CtlScrollProc, 0, nullptr);
            const float offset[2] = {at, at};
            const float size[2] = {horizontal ? 124.0f : 12.0f, horizontal ? 12.0f : 124.0f};
            FrameSetRect(id, offset, size);
            CtlScrollSetRange(id, 0, 99999);
            CtlScrollSetPage(id, 10);
            CtlScrollSetPos(id, pos);
            return id;
        };
        Run([&] {
            parent = CreateParent(u"P", 100, 100, 300, 300);
            moved = make(10, 40000);
            drawn = make(150, 90000);
        });
        Tick(16);
        HGrModel kept = nullptr;
        std::string from;
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(moved, 5, &count);
            ASSERT_EQ(count, 1u);
            // Held, so that a rebuilt thumb could not reuse its model.
            kept = HandleAs<HGrModel>(HandleDuplicate(HandleFrom(models[0])));
            from = CtlScrollThumbPixels(moved, horizontal);
        });
        Run([&] { CtlScrollSetPos(moved, 90000); });
        Tick(16);
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(moved, 5, &count);
            ASSERT_EQ(count, 1u) << styles;
            // Compares the objects behind the handles, since a duplicated handle need not have the
            // same value as the one it came from.
            EXPECT_EQ(IGrModelFromHandle(models[0]), IGrModelFromHandle(kept)) << styles;
            const std::string to = CtlScrollThumbPixels(moved, horizontal);
            EXPECT_EQ(to, CtlScrollThumbPixels(drawn, horizontal)) << styles;
            // Without this the equality above would also hold for a picture that never changes.
            EXPECT_NE(to, from) << styles;
            // The duplicate is this test's own reference and has to be closed here; destroying the
            // parent does not do it.
            HandleClose(HandleFrom(kept));
            FrameDestroy(parent);
        });
        parent = 0;
    }
}

}  // namespace
