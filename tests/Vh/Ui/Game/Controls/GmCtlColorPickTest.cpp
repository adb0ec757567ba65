// The colour picker: the grid (four columns for eight colours in two rows,
// square cells in a wide control), the swatch spring growing under the
// pointer and shrinking after it, and the selection: none after a rebuild
// with -1, set by EX 87, moved by a click with the parent told.
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The dye values differ from their indices, so a test that expects index 6 after a click on swatch
// 6 would fail if the picker reported the dye there, 7. The array is handed over by pointer, both
// at creation and in the rebuild message, and its static storage outlives every frame.
constexpr uint32_t kPickDyes[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// Columns are the count divided by the rows, rounded up, so 7 in 2 rows still gives 4. The side is
// the smaller of width per column and height per row: 400 x 100 offers 100 and 50, so the side is
// 50, while 100 x 400 offers 25 and 200, so it is 25.
TEST(GmCtlColorPick, GridKeepsCellsSquare) {
    struct Case {
        uint32_t count, rows;
        float width, height;
        uint32_t columns;
        float side;
    };
    const Case cases[] = {
        {8, 2, 200, 100, 4, 50}, {8, 2, 400, 100, 4, 50},  // wide: the height decides
        {8, 2, 100, 400, 4, 25},                           // tall: the width decides
        {7, 2, 200, 100, 4, 50}, {3, 1, 90, 90, 3, 30},
    };
    for (const Case& c : cases) {
        uint32_t columns = 0;
        float side = 0;
        GmCtlColorPickGrid(c.count, c.rows, c.width, c.height, &columns, &side);
        EXPECT_EQ(columns, c.columns) << c.count << " in " << c.rows;
        EXPECT_FLOAT_EQ(side, c.side) << c.width << " x " << c.height;
    }
}

// Thirty steps of 1/60 second make the half second named below. Each step is compared with the one
// before it, starting from the rest scale, so a dip on the way up fails as well as an overshoot
// past 1.
TEST(GmCtlColorPick, SpringGrowsSmoothlyToTheTarget) {
    float scale = GM_CTL_COLOR_PICK_SCALE_REST, velocity = 0, last = scale;
    for (int i = 0; i < 30; ++i) {
        GmCtlColorPickSpringStep(&scale, &velocity, 1.0f, 1.0f / 60);
        EXPECT_GE(scale, last - 1e-6f) << "no overshoot back, step " << i;
        EXPECT_LE(scale, 1.0f + 1e-4f) << "critically damped: no overshoot, step " << i;
        last = scale;
    }
    EXPECT_NEAR(scale, 1.0f, 0.01f) << "about there after half a second";
    // A long step stays stable.
    GmCtlColorPickSpringStep(&scale, &velocity, GM_CTL_COLOR_PICK_SCALE_REST, 2.0f);
    // The step before this covers two seconds at once and starts with the velocity left over from
    // the growth. An integrator that multiplies velocity by the step length could jump far past
    // the target here.
    EXPECT_NEAR(scale, GM_CTL_COLOR_PICK_SCALE_REST, 0.01f);
}

// A picker of eight swatches under a parent frame that records picks. Tests steer it by messages
// or by the pointer, then read back three separate things: the picker's own selection index, the
// checked state of the swatches, and the notifications that reached the parent.
class GmCtlColorPickFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The list is static and keeps its entries from one test to the next, so it must be
        // emptied before the frames exist.
        m_notes.clear();
        Run([this] {
            m_parent = FrameCreate(0, 0, 4, Parent, 0, u"PickParent");
            const float offset[2] = {50, 50}, size[2] = {500, 300};
            FrameSetRect(m_parent, offset, size);
            // Eight colours in two rows with -1 for no selection. With the 400 x 100 rectangle set
            // below, this gives four columns and a side of 50, the numbers the layout test relies
            // on.
            const GmCtlColorPickCreate create{kPickDyes, GM_CTL_COLOR_KIND_ITEM_DYE, 0, 8, 2, -1};
            m_picker = FrameCreate(m_parent, 0, 0, GmCtlColorPickProc,
                                   reinterpret_cast<uintptr_t>(&create), u"Picker");
            const float at[2] = {10, 10}, extent[2] = {400, 100};
            FrameSetRect(m_picker, at, extent);
        });
        Tick(16);
    }
    void TearDown() override {
        // Only the parent is destroyed by hand, since the picker was created as its child. This
        // has to come before the harness's own TearDown, while Run and Tick can still be used.
        Run([this] { FrameDestroy(m_parent); });
        Tick(0);
        CFrameHarness::TearDown();
    }
    // Frame procedure of the parent. It keeps the data of picked notifications, which is the
    // swatch index, and passes every message on to the default procedure, the recorded ones
    // included. The null check on p1 must precede the cast, because the notification is read
    // through it.
    static uint32_t Parent(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify.notifyId == GM_CTL_COLOR_PICK_NOTIFY_PICKED)
                m_notes.push_back(uint32_t(notify.notifyData));
        }
        return FrameDefProc(hdr, p1, p2);
    }
    FrameId Swatch(uint32_t index) {
        FrameId swatch = 0;
        Run([&] { swatch = FrameGetChild(m_picker, index); });
        return swatch;
    }
    // Runs a layout pass first, so the rectangle reflects the latest sizes without waiting for a
    // tick. The result is left, bottom, right, top with y growing upwards; the client and clip
    // rectangles are fetched only because the call returns them too.
    void Rect(FrameId frame, float out[4]) {
        Run([&] {
            FrameLayoutPass();
            float client[4], clip[4];
            FrameGetRects(frame, out, client, clip);
        });
    }
    void MoveOnto(FrameId frame) {
        float r[4];
        Rect(frame, r);
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        // Frame rectangles are in screen extent units with y upwards, while the pointer takes
        // pixels with y downwards. Each centre coordinate is scaled by pixels per unit and y is
        // then subtracted from the height: with 600 pixels for an extent of 600, a centre at y 200
        // becomes pixel row 400.
        const float x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
        Move(int32_t(x * float(width) / extent[0]),
             int32_t(float(height) - y * float(height) / extent[1]));
    }
    float Scale(uint32_t index) {
        float scale = 0;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_picker, index), GM_CTL_COLOR_SWATCH_MSG_GET_SCALE, 0,
                         reinterpret_cast<uintptr_t>(&scale));
        });
        return scale;
    }
    int32_t Selection() {
        // Starts at 7, a value no test expects, so a message that goes unanswered shows up as a
        // failure and cannot pass for -1 or a real choice.
        int32_t selection = 7;
        Run([&] {
            FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        });
        return selection;
    }
    // Asks the swatch buttons themselves and not the picker, so a selection index that moves
    // without its check mark, or an old mark left behind, is noticed.
    std::vector<uint32_t> Checked() {
        std::vector<uint32_t> checked;
        Run([&] {
            for (uint32_t i = 0; i < 8; ++i)
                if (CtlBtnGetChecked(FrameGetChild(m_picker, i)))
                    checked.push_back(i);
        });
        return checked;
    }

    // Static because the parent's procedure is a plain function without access to the fixture
    // object.
    static inline std::vector<uint32_t> m_notes;
    FrameId m_parent = 0, m_picker = 0;
};

TEST_F(GmCtlColorPickFrame, EightColoursInTwoRowsStandInFourSquareColumns) {
    float picker[4];
    Rect(m_picker, picker);
    // Swatch 5, for example, is in column 1 and row 1: its left edge lies 50 from the picker's
    // left and its top edge 50 below the picker's top. Row offsets are measured from the top edges
    // because y grows upwards.
    for (uint32_t i = 0; i < 8; ++i) {
        float r[4];
        Rect(Swatch(i), r);
        EXPECT_NEAR(r[2] - r[0], 50, 0.01f) << i;
        EXPECT_NEAR(r[3] - r[1], 50, 0.01f) << i;
        EXPECT_NEAR(r[0] - picker[0], float(i % 4) * 50, 0.01f) << i;
        EXPECT_NEAR(picker[3] - r[3], float(i / 4) * 50, 0.01f) << "first row on top: " << i;
    }
}

TEST_F(GmCtlColorPickFrame, HoveredSwatchGrowsAndShrinksBack) {
    EXPECT_FLOAT_EQ(Scale(5), GM_CTL_COLOR_PICK_SCALE_REST);
    MoveOnto(Swatch(5));
    Tick(16);  // the pointer arrives and the swatch redraws lit
    Tick(16);
    const float early = Scale(5);
    EXPECT_GT(early, GM_CTL_COLOR_PICK_SCALE_REST);
    EXPECT_LT(early, 1.0f) << "smoothly, not at once";
    // Thirty ticks of 16 come close to the thirty 1/60 second steps of the spring test, so the
    // same 0.01 tolerance fits here and on the way back.
    for (int i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_NEAR(Scale(5), 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(Scale(4), GM_CTL_COLOR_PICK_SCALE_REST) << "its neighbour stays";
    Move(2, 2);
    for (int i = 0; i < 30; ++i)
        Tick(16);
    EXPECT_NEAR(Scale(5), GM_CTL_COLOR_PICK_SCALE_REST, 0.01f);
}

// The steps build on each other: selecting by message must leave the parent's list empty, so that
// the single 6 found after the click can only come from the click. The rebuild at the end starts
// from a checked swatch, which shows that -1 really clears an existing choice.
TEST_F(GmCtlColorPickFrame, SelectionNoneThenSetThenPicked) {
    EXPECT_EQ(Selection(), -1);
    EXPECT_TRUE(Checked().empty());
    Run([&] { FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_SELECT, 2, 0); });
    EXPECT_EQ(Selection(), 2);
    EXPECT_EQ(Checked(), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(m_notes.empty()) << "the caller's choice is not a pick";
    // The pointer has to be over the swatch before the button goes down and must stay there for
    // the release.
    MoveOnto(Swatch(6));
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(Selection(), 6);
    EXPECT_EQ(Checked(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{6}));
    const GmCtlColorPickRebuild rebuild{kPickDyes, -1};
    Run([&] {
        FrameSendMsg(m_picker, GM_CTL_COLOR_PICK_MSG_REBUILD, reinterpret_cast<uintptr_t>(&rebuild),
                     0);
    });
    EXPECT_EQ(Selection(), -1);
    EXPECT_TRUE(Checked().empty());
}

}  // namespace
