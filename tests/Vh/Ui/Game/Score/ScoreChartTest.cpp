// The score chart window on the frame harness over a scripted score
// history: the score type it opens with and keeps for the next opening,
// and the scroll bar coupled to the chart (following the newest samples
// while at its end, the range only growing once scrolled back, small and
// page steps).
#include "Vh/Ui/Game/Score/Score.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Ui/Game/Score/ScoreHistory.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/ScoreSourcesFake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Opens the score chart window through its frame procedure and checks that the scroll bar, the
// chart and the type list agree. Tests put slices into m_scores before Open or through Added, act
// by sending the window its children's notifications, and read the bar and the chart separately,
// so a step that reaches only one of them fails. Work on frames goes through Run onto the game
// thread. The last score type outlives the window, so the fixture sets it to 2 before and after
// each test.
class ScoreChart : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        ScoreChartSetLastType(2);
    }
    void TearDown() override {
        Close();
        // The type test leaves the last type at 1; without this reset a later opening in the same
        // process could start there.
        ScoreChartSetLastType(2);
        CFrameHarness::TearDown();
    }
    void Open() {
        Run([this] {
            m_window = FrameCreate(0, 0, 42, ScoreChartProc, 0, u"ScoreChart");
            const float offset[2] = {0, 0};
            const float size[2] = {528, 332};
            FrameSetRect(m_window, offset, size);
        });
        Tick(16);
    }
    void Close() {
        Run([this] {
            if (m_window && FrameIsValid(m_window))
                FrameDestroy(m_window);
            // Cleared so that a second Close does nothing: the type test closes the window itself
            // and TearDown closes again.
            m_window = 0;
        });
    }
    // On the game thread, inside Run.
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_window, code);
    }
    int32_t Pos() {
        // Stays -1 if the bar does not answer, so a missing reply cannot pass for position 0.
        int32_t pos = -1;
        Run([&] {
            FrameSendMsg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_GET_POS, 0,
                         reinterpret_cast<uintptr_t>(&pos));
        });
        return pos;
    }
    int32_t RangeMax() {
        CtlScrollRange range{-1, -1};
        Run([&] {
            FrameSendMsg(Child(SCORE_CHART_CHILD_SCROLL), CTL_SCROLL_MSG_GET_RANGE, 0,
                         reinterpret_cast<uintptr_t>(&range));
        });
        EXPECT_EQ(range.min, 0);
        return range.max;
    }
    uint32_t ChartScroll() {
        // An odd start value: the chart rounds its scroll down to even, so a missing chart cannot
        // match an expected scroll.
        uint32_t scroll = 0xffffffff;
        Run([&] {
            if (const CScoreHistory* chart =
                    ScoreHistoryFromFrame(FrameGetChild(m_window, SCORE_CHART_CHILD_HISTORY)))
                scroll = chart->Scroll();
        });
        return scroll;
    }
    // The extent the chart reports for n slices.
    int32_t Extent(uint32_t n) {
        float width = 0;
        Run([&] {
            width =
                ScoreHistoryFromFrame(FrameGetChild(m_window, SCORE_CHART_CHILD_HISTORY))->Width();
        });
        // Two pixels a slice, less the whole pixels of the chart's width, and not below 0: 300
        // slices on a width of 500.5 would give 600 - 500 = 100. The bar's range ends 32 past
        // this.
        return std::max(0, int32_t(2 * n) - int32_t(std::floor(width)));
    }
    void Added(uint32_t n) {
        // n is the new total, not the number added. The scores must hold the slices before the
        // broadcast tells the window of them.
        m_scores.Saw(1, n);
        Run([n] {
            const uint32_t slices = n;
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_SCORES_SLICE,
                              reinterpret_cast<uintptr_t>(&slices), 0);
        });
    }
    void BarNotifies(uint32_t code, uintptr_t p1 = 0) {
        // Speaks as the bar to its parent, the window, whose handler must then move both the bar
        // and the chart.
        Run([&] { FrameNotifyParent(Child(SCORE_CHART_CHILD_SCROLL), code, p1, 0); });
    }

    CScoreSourcesFake m_scores;
    FrameId m_window = 0;
};

TEST_F(ScoreChart, OpensWithTypeTwoAndKeepsTheChosenTypeForTheNextOpening) {
    m_scores.Saw(1, 20);
    Open();
    uint32_t type = 9, selection = 9;
    const auto read = [&] {
        Run([&] {
            type = ScoreHistoryFromFrame(Child(SCORE_CHART_CHILD_HISTORY))->ScoreType();
            FrameSendMsg(Child(SCORE_CHART_CHILD_TYPES), CTL_DROPLIST_MSG_GET_SELECTION,
                         reinterpret_cast<uintptr_t>(&selection), 0);
        });
    };
    read();
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(selection, 0u) << "type 2 is the first entry";

    Run([&] {
        FrameNotifyParent(Child(SCORE_CHART_CHILD_TYPES), CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
    });
    read();
    EXPECT_EQ(type, 1u) << "the third entry charts type 1";
    EXPECT_EQ(ScoreChartLastType(), 1u);

    Close();
    Open();
    read();
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(selection, 2u);
}

// While the bar sits within 32 of its end each new extent moves the view
// to the newest samples; scrolled back further, new samples only lengthen
// the range; an unchanged extent changes nothing.
TEST_F(ScoreChart, TheViewFollowsTheNewestSamplesUntilScrolledBack) {
    m_scores.Saw(1, 300);
    Open();
    const int32_t e0 = Extent(300);
    // A positive extent means the clamp in Extent is not at work, so 20 more slices add exactly 40
    // pixels. It also puts position 40 below more than 32 from the end: e1 + 32 - 40 = e0 + 32.
    ASSERT_GT(e0, 0);
    EXPECT_EQ(RangeMax(), e0 + 32);
    EXPECT_EQ(Pos(), e0 + 32) << "at the end from the first extent";
    // Holds only while e0 is even, because the chart rounds an odd position down; a window size
    // that gives the chart an odd whole width would break it.
    EXPECT_EQ(ChartScroll(), uint32_t(Pos()));

    // The end moves by 40, from e0 + 32 to e0 + 72. The view follows because the bar was at the
    // old end; measured against the new one it would be more than 32 away.
    Added(320);
    const int32_t e1 = Extent(320);
    EXPECT_EQ(RangeMax(), e1 + 32);
    EXPECT_EQ(Pos(), e1 + 32);
    EXPECT_EQ(ChartScroll(), uint32_t(e1 + 32));

    Added(320);
    EXPECT_EQ(RangeMax(), e1 + 32) << "the same extent";
    EXPECT_EQ(Pos(), e1 + 32);

    BarNotifies(CTL_SCROLL_NOTIFY_POSITION, 40);
    EXPECT_EQ(Pos(), 40);
    EXPECT_EQ(ChartScroll(), 40u);
    Added(360);
    EXPECT_EQ(RangeMax(), Extent(360) + 32);
    EXPECT_EQ(Pos(), 40) << "scrolled back: the range grows only";
    EXPECT_EQ(ChartScroll(), 40u);
}

TEST_F(ScoreChart, SmallStepsMove32AndPageSteps128) {
    m_scores.Saw(1, 600);
    Open();
    BarNotifies(CTL_SCROLL_NOTIFY_POSITION, 101);
    EXPECT_EQ(Pos(), 101);
    EXPECT_EQ(ChartScroll(), 100u) << "drawn at the even position";
    // The steps add up, so their order matters: 101 + 32 = 133, + 128 = 261, - 32 = 229, - 128 =
    // 101, and the last page back would reach -27 but stops at 0.
    const struct {
        uint32_t code;
        int32_t pos;
    } steps[] = {{CTL_SCROLL_NOTIFY_LINE_FORWARD, 133},
                 {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 261},
                 {CTL_SCROLL_NOTIFY_LINE_BACK, 229},
                 {CTL_SCROLL_NOTIFY_PAGE_BACK, 101},
                 {CTL_SCROLL_NOTIFY_PAGE_BACK, 0}};
    for (const auto& step : steps) {
        BarNotifies(step.code);
        EXPECT_EQ(Pos(), step.pos) << step.code;
        // Only the chart rounds: the bar keeps 133 while the chart draws at 132, so rounding does
        // not build up over the steps.
        EXPECT_EQ(ChartScroll(), uint32_t(step.pos) & ~1u) << step.code;
    }
}

}  // namespace
