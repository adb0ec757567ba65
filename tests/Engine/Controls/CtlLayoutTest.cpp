// Layout nodes: the cases of a window's layout as layout-dump goldens (the
// children's rectangles and the measured sizes), and the node builders.
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"

#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using Ui::CLayout;
using CtlLayoutBuild = std::function<void(CLayout*)>;

// OnLayout is given nothing but the layout, so the test's build function reaches the window
// through this one shared slot. Run3 fills it before creating the window and TearDown empties it.
CtlLayoutBuild& CtlLayoutTestBuild() {
    static CtlLayoutBuild s_build;
    return s_build;
}

// A window whose layout is whatever the running test put in the slot. The check matters because
// calling an empty std::function throws.
class CCtlLayoutTestWindow : public CCtlInstance {
public:
    void OnLayout(CLayout* layout) override {
        if (CtlLayoutTestBuild())
            CtlLayoutTestBuild()(layout);
    }
};

// Only the Arrange test reads this, and it sets it to 0 itself before measuring; the golden tests
// let it run on.
unsigned s_ctlLayoutTestAsks = 0;  // size requests the children answered

// Children that ask for a size by their code: 1 is 100 x 30, 2 is 60 x 20,
// 3 is 80 x 40.
uint32_t CtlLayoutTestChildProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        ++s_ctlLayoutTestAsks;
        static constexpr float SIZES[4][2] = {{0, 0}, {100, 30}, {60, 20}, {80, 40}};
        // The mask keeps the index inside the four rows of SIZES, so a code of 4 would read row 0
        // and ask for 0 x 0.
        const uint32_t code = FrameGetChildCode(hdr->frameId) & 3;
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = SIZES[code][0];
        calc->outSize[1] = SIZES[code][1];
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class CtlLayoutGolden : public CCtlHarness {
protected:
    // The window is destroyed while the build function is still set, and only then is the slot
    // emptied, so no lambda outlives its test. Tests that destroy their window themselves set it
    // to 0, which skips the destroy here.
    void TearDown() override {
        Run([this] {
            if (window)
                FrameDestroy(window);
        });
        CtlLayoutTestBuild() = nullptr;
        CCtlHarness::TearDown();
    }
    // A 400 x 300 window at (100, 100) with children 1 to 3 ("A" to "C"),
    // those of hidden (a bit per code) hidden, laid out by build; the
    // measured sizes for the available sizes go to the records.
    void Run3(const char* name, const CtlLayoutBuild& build, uint32_t hidden = 0,
              std::initializer_list<std::pair<float, float>> availables = {{0, 0}}) {
        // Set before the window exists, so that its very first layout already finds the build
        // function.
        CtlLayoutTestBuild() = build;
        Run([&] {
            window = FrameCreate(0, 0, 7, CtlInstanceProc<CCtlLayoutTestWindow>, 0, u"W");
            const float offset[2] = {100, 100}, size[2] = {400, 300};
            FrameSetRect(window, offset, size);
            for (uint32_t code = 1; code <= 3; ++code) {
                const char16_t childName[2] = {char16_t(u'A' + code - 1), 0};
                // Bit n of hidden stands for child code n: 0x2 hides child 1, and bit 0 hides
                // nothing.
                FrameCreate(window, (hidden >> code) & 1 ? FRAME_STYLE_HIDDEN : 0, code,
                            CtlLayoutTestChildProc, 0, childName);
            }
        });
        // Lets the window lay out its children before anything is measured or dumped.
        Tick(16);
        Tick(16);
        // Throws away what creation recorded, so the measured lines are the first ones kept.
        Records();
        Run([&] {
            CCtlLayoutTestWindow* object =
                reinterpret_cast<CCtlLayoutTestWindow*>(FrameGetUserData(window));
            (void)object;
            for (const auto& available : availables) {
                // Starts at -1 so that a size CalcSize did not write would show up in the golden.
                float size[2] = {-1, -1};
                const float a[2] = {available.first, available.second};
                FrameCalcSize(window, a, size);
                char line[96];
                std::snprintf(line, sizeof(line), "measured %.2f x %.2f in %.0f x %.0f", size[0],
                              size[1], a[0], a[1]);
                CCtlHarnessRecords::Lines().push_back(line);
            }
        });
        CtlGolden(name);
    }
    FrameId window = 0;
};

constexpr uint32_t START = CLayout::PLACE_START, CENTER = CLayout::PLACE_CENTER,
                   END = CLayout::PLACE_END, FILL = CLayout::PLACE_FILL;

// Measured with no room and with plenty, since an empty layout must not grow into the space it is
// offered.
TEST_F(CtlLayoutGolden, EmptyLayoutMeasuresNothingAndPlacesNothing) {
    Run3("CtlLayoutEmpty", [](CLayout*) {}, 0, {{0, 0}, {200, 100}});
}

// The last argument makes a child take its height from the room left in the column. Child 1 is 30
// high, so child 2 starts 30 units below the top.
TEST_F(CtlLayoutGolden, ColumnStacksFromTheTop) {
    Run3("CtlLayoutColumn", [](CLayout* l) {
        l->BeginColumn(FILL, FILL, false);
        l->AddChild(1, START, START, true);
        l->AddChild(2, START, START, true);
        l->End();
    });
}

// Child 1 goes to the right end and takes its 100 units there, which leaves 300 of the 400 for
// child 2 at the left.
TEST_F(CtlLayoutGolden, RowWithEndAndStartChildren) {
    Run3("CtlLayoutRowEndStart", [](CLayout* l) {
        l->BeginRow(FILL, FILL, false);
        l->AddChild(1, END, START, true);
        l->AddChild(2, START, START, true);
        l->End();
    });
}

// Child 1 is hidden in both halves and only the keep flag differs. Without it child 2 moves up to
// the top; with it the 30 units of child 1 stay reserved.
TEST_F(CtlLayoutGolden, HiddenChildTakesNoSpaceUnlessKept) {
    Run3(
        "CtlLayoutHidden",
        [](CLayout* l) {
            l->BeginColumn(FILL, FILL, false);
            l->AddChild(1, START, START, true);
            l->AddChild(2, START, START, true);
            l->End();
        },
        0x2);
    // Run3 overwrites the window id, so the first window has to be destroyed here or TearDown
    // could no longer reach it.
    Run([this] { FrameDestroy(window); });
    window = 0;
    Run3(
        "CtlLayoutHiddenKept",
        [](CLayout* l) {
            l->BeginColumn(FILL, FILL, false);
            l->AddChild(1, START, START, true)->SetKeepWhenHidden(true);
            l->AddChild(2, START, START, true);
            l->End();
        },
        0x2);
}

// Child 3 is 80 wide, so 320 units are left when the relative children begin. The golden tells
// half of that same 320 for both (160 each) from half of whatever remains each time (160, then
// 80).
TEST_F(CtlLayoutGolden, RelativeDimsShareTheWidthLeftBeforeThem) {
    Run3("CtlLayoutRelative", [](CLayout* l) {
        const float half[2] = {0.5f, 0};
        l->BeginRow(FILL, FILL, false);
        l->AddChild(3, START, START, true);
        l->AddChild(1, START, START, true)->SetDims(half, CLayout::DIMS_RELATIVE);
        l->AddChild(2, START, START, true)->SetDims(half, CLayout::DIMS_RELATIVE);
        l->End();
    });
}

// Child 2 asks for a width of 60 and is held to at least 150, while a minimum height of 0 changes
// nothing. Child 3 comes after the padded child so that the padding shows in its position too.
TEST_F(CtlLayoutGolden, MinimumDimsAndPadding) {
    Run3("CtlLayoutMinPadding", [](CLayout* l) {
        const float wide[2] = {150, 0}, pad[4] = {10, 10, 10, 10};
        l->BeginColumn(FILL, FILL, false);
        l->AddChild(2, START, START, true)->SetDims(wide, CLayout::DIMS_MIN);
        l->AddChild(1, START, START, true)->SetPadding(pad);
        l->AddChild(3, START, START, true);
        l->End();
    });
}

// Child 1 is centred both ways and still has the take flag. The golden pins where the later
// children land after it, with a gap of 15 units between child 2 and child 3.
TEST_F(CtlLayoutGolden, CentredWithTakeLeavesTheRestInPlace) {
    Run3("CtlLayoutCentred", [](CLayout* l) {
        l->BeginColumn(FILL, FILL, false);
        l->AddChild(1, CENTER, CENTER, true);
        l->AddChild(2, START, START, true);
        l->AddSpace(15, START, START);
        l->AddChild(3, END, START, true);
        l->End();
    });
}

// The children are 100 and 60 wide, so 160 is exactly enough. The other two sizes offer no room at
// all, and width without height.
TEST_F(CtlLayoutGolden, ExactFitAndZeroAvailable) {
    Run3("CtlLayoutExactFit",
         [](CLayout* l) {
             l->BeginRow(FILL, FILL, false);
             l->AddChild(1, START, START, true);
             l->AddChild(2, START, START, true);
             l->End();
         },
         0, {{160, 100}, {0, 0}, {500, 0}});
}

// Arranging measures each child and places it. Placing asks the child again
// only when it offers more room than the measure did, or less room than the
// answer needs (a row is placed at its measured width: less room that still
// holds each answer). An Arrange right after a CalcSize that was offered the
// same, with nothing changed between, measures nothing again. Where the
// children land, the goldens hold.
TEST_F(CtlLayoutGolden, ArrangeAsksAChildAgainOnlyWhenItsAnswerCouldDiffer) {
    // What happens between building the layout and arranging it: nothing, a CalcSize of the same
    // room, the same followed by a message to a child, or a CalcSize of another room.
    enum Before { NOTHING, SIZE, SIZE_THEN_CHANGE, SIZE_OF_OTHER_ROOM };
    struct Case {
        bool inRow;
        Before before;
        unsigned asks;
    };
    // The count covers CalcSize and Arrange together. Two children asked once each make 2; when
    // the earlier measure cannot be reused both are asked again, which makes 4.
    const Case cases[] = {
        {false, NOTHING, 2}, {true, NOTHING, 2},          {true, SIZE, 2},
        {false, SIZE, 2},    {true, SIZE_THEN_CHANGE, 4}, {true, SIZE_OF_OTHER_ROOM, 4}};
    for (const Case& c : cases) {
        Run([&] {
            // The window uses the default procedure and the layout is a local object, so no layout
            // run by the window itself adds to the count.
            window = FrameCreate(0, 0, 7, FrameDefProc, 0, u"W");
            const float offset[2] = {0, 0}, size[2] = {400, 300};
            FrameSetRect(window, offset, size);
            for (uint32_t code = 1; code <= 2; ++code)
                FrameCreate(window, 0, code, CtlLayoutTestChildProc, 0, nullptr);
            CLayout layout;
            layout.SetFrame(window);
            layout.BeginColumn(FILL, FILL, false);
            if (c.inRow)
                layout.BeginRow(START, START, true);
            layout.AddChild(1, START, START, true);
            layout.AddChild(2, START, START, true);
            if (c.inRow)
                layout.End();
            layout.End();
            // Reset after building, so only the measuring and arranging below are counted.
            s_ctlLayoutTestAsks = 0;
            if (c.before != NOTHING) {
                float measured[2];
                // The rectangle arranged below is 400 wide, so 500 is the one width that does not
                // match it.
                const float available[2] = {c.before == SIZE_OF_OTHER_ROOM ? 500.0f : 400.0f, 300};
                layout.CalcSize(measured, available);
            }
            // The message carries nothing and changes no size. Its arrival alone must make the
            // earlier measure stale.
            if (c.before == SIZE_THEN_CHANGE)
                FrameSendMsg(FrameGetChild(window, 2), FRAME_MSG_EX, 0, 0);  // any message
            float rect[4] = {0, 0, 400, 300};
            layout.Arrange(rect);
            EXPECT_EQ(s_ctlLayoutTestAsks, c.asks)
                << "in a row: " << c.inRow << ", before: " << int(c.before);
            // Child 2 must end up at the 60 x 20 it asked for in every case, so a reused measure
            // gives the same placement as a fresh one.
            FramePosition placed;
            FrameGetPosition(FrameGetChild(window, 2), &placed);
            EXPECT_EQ(placed.x1 - placed.x0, 60) << int(c.before);
            EXPECT_EQ(placed.y1 - placed.y0, 20) << int(c.before);
            FrameDestroy(window);
            // Cleared because the next case makes its own window and TearDown must not destroy
            // this one twice.
            window = 0;
        });
    }
}

// Works on a layout that was never given a frame, since only the nodes and their flags are looked
// at.
TEST(CtlLayout, BuildersDimsAndClear) {
    CLayout layout;
    CLayout::SizeNode* column = layout.BeginColumn(FILL, FILL, false);
    EXPECT_EQ(column->m_marginFlags, CLayout::FILL_H | CLayout::FILL_V);
    CLayout::SizeNode* child = layout.AddChild(4, CENTER, END, true);
    // CENTER applies across and END down, where it becomes BOTTOM. The take flag turns into
    // TAKE_HEIGHT because the child sits in a column.
    EXPECT_EQ(child->m_marginFlags, CLayout::CENTER | CLayout::BOTTOM | CLayout::TAKE_HEIGHT);
    EXPECT_EQ(child->m_dims[0], 100000) << "no limit";
    EXPECT_EQ(child->m_dimsFlags, CLayout::DIMS_FLAG_MAX);
    child->SetKeepWhenHidden(true);
    const float dims[2] = {0.25f, 0.5f};
    child->SetDims(dims, CLayout::DIMS_RELATIVE);
    // SetDims replaces the limit flag the child started with, but the keep flag set just before
    // must survive it.
    EXPECT_EQ(child->m_dimsFlags, CLayout::DIMS_FLAG_KEEP_HIDDEN | CLayout::DIMS_FLAG_EXACT |
                                      CLayout::DIMS_FLAG_RELATIVE);
    layout.AddSpace(5, START, START);
    layout.End();
    // The column, the child, the space and the End each count as a node.
    EXPECT_EQ(layout.NodeCount(), 4u);
    EXPECT_EQ(layout.FilterSpaceFlags(CLayout::LEFT | CLayout::TOP | CLayout::TAKE_HEIGHT),
              CLayout::TOP | CLayout::TAKE_HEIGHT);
    // After Clear there is nothing to measure, so the size, started at 1, must be written as 0.
    layout.Clear();
    EXPECT_EQ(layout.NodeCount(), 0u);
    float size[2] = {1, 1};
    const float available[2] = {10, 10};
    layout.CalcSize(size, available);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
}

}  // namespace
