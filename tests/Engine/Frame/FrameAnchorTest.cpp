// Size negotiation, the margins helpers and anchored layout: what
// FRAME_MSG_CALC_SIZE is offered and how its answer is completed, margins
// placement and insets, anchors against the parent and measured by cells.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using FrmAnchorRect = std::array<float, 4>;

// ClassA: margins {2, 3, 4, 5}; answers FRAME_MSG_CALC_SIZE with s_frmAnchorAnswer
// and records what it was offered. ClassB: answers 40 x 20.
float s_frmAnchorAnswer[2];
std::vector<std::array<float, 2>> s_frmAnchorOffered;

class FrameAnchor : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_frmAnchorAnswer[0] = s_frmAnchorAnswer[1] = 0;
        s_frmAnchorOffered.clear();
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t p2, bool* pass) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_GET_MARGINS) {
                *reinterpret_cast<FrameMargins*>(p2) = {2, 3, 4, 5};
                *pass = false;
            } else if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
                s_frmAnchorOffered.push_back({calc->availableWidth, calc->availableHeight});
                calc->outSize[0] = s_frmAnchorAnswer[0];
                calc->outSize[1] = s_frmAnchorAnswer[1];
                *pass = false;
            }
            return 0;
        };
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool* pass) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
                calc->outSize[0] = 40;
                calc->outSize[1] = 20;
                *pass = false;
            }
            return 0;
        };
    }
    FrameId Create(FrameId parent, FrameProcFn proc, uint32_t code = 0) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, 0, code, proc, 0, nullptr); });
        return id;
    }
    FrmAnchorRect Rect(FrameId id) {
        // Only the frame's rectangle: the others are skipped by null.
        FrmAnchorRect r{};
        Run([&] { FrameGetRects(id, r.data(), nullptr, nullptr); });
        return r;
    }
};

TEST_F(FrameAnchor, CalcSizeOffersTheContentExtentAndCompletesTheAnswer) {
    const FrameId id = Create(0, CFrameLog::ClassA());
    Tick(16);
    Run([] {
        const char text[] = "[Box]\nDefSize=120,30\n";
        FrameLoadFormsFromData(text, sizeof(text) - 1);
    });
    struct Case {
        float available[2];
        uint32_t def[2];
        const char16_t* form;  // applied to the frame (DefSize 120 x 30)
        float answer[2];
        float offered[2];
        float size[2];
    };
    const Case cases[] = {
        // Unlimited: 100000 less the margins (2 + 4 across, 3 + 5 up).
        {{0, 0}, {0, 0}, nullptr, {10, 10}, {100000 - 6, 100000 - 8}, {16, 18}},
        // A width under the default width is raised to it first.
        {{50, 40}, {80, 0}, nullptr, {10, 10}, {80 - 6, 40 - 8}, {16, 18}},
        // A 0 x 0 answer takes the form's DefSize, capped by the content extent.
        {{106, 108}, {0, 0}, u"Box", {0, 0}, {100, 100}, {106, 38}},
    };
    for (const Case& c : cases) {
        s_frmAnchorOffered.clear();
        s_frmAnchorAnswer[0] = c.answer[0];
        s_frmAnchorAnswer[1] = c.answer[1];
        float size[2] = {-1, -1};
        Run([&] {
            FrameSetDefSize(id, c.def);
            if (c.form)
                FrameApplyForm(id, c.form);
            FrameCalcSize(id, c.available, size);
        });
        ASSERT_EQ(s_frmAnchorOffered.size(), 1u);
        EXPECT_EQ(s_frmAnchorOffered[0][0], c.offered[0]);
        EXPECT_EQ(s_frmAnchorOffered[0][1], c.offered[1]);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
}

TEST_F(FrameAnchor, AContentSizeThatIsNoNumberCountsAsNone) {
    const FrameId id = Create(0, CFrameLog::ClassA());
    s_frmAnchorAnswer[0] = std::numeric_limits<float>::quiet_NaN();
    s_frmAnchorAnswer[1] = std::numeric_limits<float>::infinity();
    CLogCapture log;
    Run([&] {
        const float offset[2] = {10, 10}, size[2] = {0, 0};
        FrameSetRectAnchored(id, offset, size, 0x6);
    });
    Tick(16);
    const FrmAnchorRect r = Rect(id);
    for (float v : r)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(r[2] - r[0], 0.0f);
    EXPECT_EQ(r[3] - r[1], 0.0f);
    EXPECT_FALSE(log.Drain().empty());
}

TEST_F(FrameAnchor, MarginsPlaceAndInsetNeverCross) {
    const FrameId parent = Create(0, CFrameLog::ClassC());
    const FrameId id = Create(parent, CFrameLog::ClassB());
    struct Case {
        uint32_t flags;
        float x, y, w, h;     // placed
        FrmAnchorRect after;  // margins afterwards
    };
    const Case cases[] = {
        // Right, taking the width: the right edge moves left by 40.
        {FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_BOTTOM,
         160,
         0,
         40,
         20,
         {0, 0, 160, 100}},
        // Fill width, taking it: the margins collapse to their centre.
        {FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP,
         0,
         80,
         200,
         20,
         {100, 0, 100, 100}},
        // Centred on both axes, taking the height from the top.
        {FRAME_MARGINS_CENTRE | FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT,
         80,
         80,
         40,
         20,
         {0, 0, 200, 80}},
    };
    for (const Case& c : cases) {
        FrmAnchorRect margins{0, 0, 200, 100};
        FrameMarginsParams params{};
        Run([&] { FrameMarginsPlace(id, c.flags, margins.data(), &params); });
        EXPECT_EQ(params.outX, c.x) << c.flags;
        EXPECT_EQ(params.outY, c.y) << c.flags;
        EXPECT_EQ(params.outWidth, c.w) << c.flags;
        EXPECT_EQ(params.outHeight, c.h) << c.flags;
        EXPECT_EQ(margins, c.after) << c.flags;
    }
    // Measuring adds the taken width, keeps the larger height.
    FrmAnchorRect margins{0, 0, 200, 100};
    float occupied[2] = {5, 30};
    Run([&] {
        FrameMarginsMeasure(id,
                            FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TAKE_WIDTH,
                            margins.data(), occupied, nullptr);
    });
    EXPECT_EQ(occupied[0], 45);
    EXPECT_EQ(occupied[1], 30);
    // An inset past the opposite edge stops there; Reserve counts only what it took.
    FrmAnchorRect small{0, 0, 30, 10};
    float taken[2] = {0, 0};
    FrameMarginsInset(50, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, small.data());
    EXPECT_EQ(small, (FrmAnchorRect{30, 0, 30, 0}));
    FrmAnchorRect other{0, 0, 30, 10};
    FrameMarginsReserve(other.data(), taken, 50, FRAME_MARGINS_RIGHT);
    EXPECT_EQ(other, (FrmAnchorRect{0, 0, 0, 10}));
    EXPECT_EQ(taken[0], 30);
    EXPECT_EQ(taken[1], 0);
}

TEST_F(FrameAnchor, AnchorsPlaceChildrenAndMeasureByCells) {
    const FrameId parent = Create(0, CFrameLog::ClassC());
    const FrameId right = Create(parent, CFrameLog::ClassB(), 1);
    const FrameId left = Create(parent, CFrameLog::ClassB(), 2);
    const FrameId beside = Create(parent, CFrameLog::ClassB(), 3);
    Run([&] {
        const float offset[2] = {100, 100}, size[2] = {300, 200};
        FrameSetRect(parent, offset, size);
        FrameAddAnchor(parent, 1, ANCHOR_PARENT | ANCHOR_RIGHT, ANCHOR_SIBLING_PREVIOUS);
        FrameAddAnchor(parent, 2, ANCHOR_PARENT | ANCHOR_LEFT, ANCHOR_SIBLING_PREVIOUS);
        FrameAddAnchor(parent, 3, ANCHOR_RIGHT_OF | ANCHOR_GAP, 2);
    });
    Tick(16);
    float gap = 0;
    Run([&] { gap = FrameTextStyleGetHeight(parent, 0); });
    // Against the parent's right edge, vertically centred.
    EXPECT_EQ(Rect(right), (FrmAnchorRect{360, 190, 400, 210}));
    EXPECT_EQ(Rect(left), (FrmAnchorRect{100, 190, 140, 210}));
    // Right of child 2 with the gap, in its cell.
    EXPECT_EQ(Rect(beside), (FrmAnchorRect{140 + gap, 190, 180 + gap, 210}));
    // Measured: the left cell (child 2 and 3 with its gap) and the right cell
    // of the middle row, with one gap between them.
    float size[2] = {0, 0};
    Run([&] { FrameCalcNaturalSize(parent, size); });
    EXPECT_EQ(size[0], 80 + gap + 40 + gap);
    EXPECT_EQ(size[1], 20);
}

// A popup child takes no room in the measure, and the anchors after it
// still find their references: the natural size is the one without it.
TEST_F(FrameAnchor, APopupChildLeavesTheMeasureAlone) {
    auto natural = [&](bool withPopup) {
        const FrameId parent = Create(0, CFrameLog::ClassC());
        if (withPopup)
            Run([&] {
                FrameCreate(parent, FRAME_STYLE_POPUP, 4, CFrameLog::ClassB(), 0, nullptr);
            });
        Create(parent, CFrameLog::ClassB(), 1);
        Create(parent, CFrameLog::ClassB(), 2);
        Run([&] {
            const float offset[2] = {100, 100}, size[2] = {300, 200};
            FrameSetRect(parent, offset, size);
            if (withPopup)
                FrameAddAnchor(parent, 4, ANCHOR_PARENT | ANCHOR_TOP, ANCHOR_SIBLING_PREVIOUS);
            FrameAddAnchor(parent, 1, ANCHOR_PARENT | ANCHOR_RIGHT, ANCHOR_SIBLING_PREVIOUS);
            FrameAddAnchor(parent, 2, ANCHOR_PARENT | ANCHOR_LEFT_OF | ANCHOR_GAP, 1);
        });
        Tick(16);
        std::array<float, 2> size{0, 0};
        Run([&] { FrameCalcNaturalSize(parent, size.data()); });
        return size;
    };
    EXPECT_EQ(natural(true), natural(false));
}

}  // namespace

namespace {

TEST_F(FrameAnchor, ChildrenThatShapeTheirParentAskItForALayout) {
    const FrameId parent = Create(0, CFrameLog::ClassC());
    Run([&] {
        const float offset[2] = {0, 0}, size[2] = {100, 100};
        FrameSetRect(parent, offset, size);
    });
    Tick(16);
    CFrameLog::Take();
    FrameId child = 0;
    Run([&] {
        child =
            FrameCreate(parent, FRAME_STYLE_RELAYOUT_PARENT, 0, CFrameLog::ClassD(), 0, nullptr);
    });
    Tick(16);
    const std::string layout = std::to_string(parent) + " C LAYOUT";
    std::vector<std::string> lines = CFrameLog::Take({FRAME_MSG_LAYOUT});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), layout), 1);
    Run([&] { FrameDestroy(child); });
    Tick(16);
    lines = CFrameLog::Take({FRAME_MSG_LAYOUT});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), layout), 1);
}

}  // namespace

namespace {

// A kept measure answers again until something that may change the answer
// happened to the frame, inside it or to every frame.
TEST_F(FrameAnchor, AKeptMeasureHoldsUntilSomethingMayChangeIt) {
    const FrameId id = Create(0, CFrameLog::ClassA());
    const FrameId child = Create(id, CFrameLog::ClassB(), 1);
    const FrameId grandchild = Create(child, CFrameLog::ClassB(), 2);  // no parent styles
    s_frmAnchorAnswer[0] = 30;
    s_frmAnchorAnswer[1] = 12;
    const float wide[2] = {200, 0}, narrow[2] = {180, 0};
    // How many times the frame was asked, and the size it came to.
    auto measure = [&](const float available[2]) {
        s_frmAnchorOffered.clear();
        float size[2] = {-1, -1};
        Run([&] { FrameCalcSizeKept(id, available, size); });
        EXPECT_EQ(size[0], 36);
        EXPECT_EQ(size[1], 20);
        return s_frmAnchorOffered.size();
    };
    EXPECT_EQ(measure(wide), 1u);
    EXPECT_EQ(measure(wide), 0u);
    EXPECT_EQ(measure(narrow), 1u);
    EXPECT_EQ(measure(wide), 0u) << "the measures at two widths are both kept";
    EXPECT_EQ(measure(narrow), 0u);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const uint32_t def[2] = {50, 0};
    const Case cases[] = {
        {"a layout request inside it", [&] { FrameRequestLayout(grandchild); }},
        {"its own layout request", [&] { FrameRequestLayout(id); }},
        {"a child hidden", [&] { FrameShow(child, false); }},
        {"a child shown", [&] { FrameShow(child, true); }},
        {"a child created", [&] { FrameCreate(id, 0, 3, CFrameLog::ClassB(), 0, nullptr); }},
        {"a child destroyed", [&] { FrameDestroy(FrameGetChild(id, 3)); }},
        {"its default size", [&] { FrameSetDefSize(id, def); }},
        {"its text style", [&] { FrameSetTextStyle(id, 0); }},
        {"the language", [&] { FrameSetLanguage(FrameGetLanguage(), FRAME_LANGUAGE_KEEP_FONTS); }},
        {"the text size", [&] { FrameSetTextSize(FrameGetTextSize()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] { c.change(); });
        s_frmAnchorOffered.clear();
        float size[2] = {};
        Run([&] { FrameCalcSizeKept(id, wide, size); });
        EXPECT_EQ(s_frmAnchorOffered.size(), 1u);
        EXPECT_EQ(measure(wide), 0u);
    }

    // Nothing of the frame's own: a sibling's request, a move of the frame.
    const FrameId sibling = Create(0, CFrameLog::ClassB(), 4);
    Run([&] {
        FrameRequestLayout(sibling);
        const float offset[2] = {5, 5}, size[2] = {0, 0};
        FrameSetRect(id, offset, size);
    });
    EXPECT_EQ(measure(wide), 0u);
}

}  // namespace
