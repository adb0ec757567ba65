// The score history chart's models on the recording graphics device over a
// scripted score history: which teams get a line at a scroll position, the
// grid moving in whole 32-pixel steps while the background follows the
// scroll, labels made once per time value, hidden teams, and what makes
// the lines be rebuilt at the next prepare.
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMatrix.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Ui/ScoreSourcesFake.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

uint32_t ShVertices(HGrDynaset set) {
    return IGrDynamicFromHandle(HandleFrom(set))->GetVertexCount();
}
uint32_t ShIndices(HGrDynaset set) {
    return IGrDynamicFromHandle(HandleFrom(set))->GetIndexCount();
}
float ShOffsetX(HGrModel model) {
    uint32_t count = 0;
    const GrMatrix* m = IGrModelGetCombined(IGrModelFromHandle(model), 0, &count);
    return count ? m[0].m[0][3] : -1.0f;
}
bool ShDrawn(const CScoreHistory& chart, HGrModel model) {
    const TArray<HGrModel>& list = chart.RenderList();
    return std::find(list.Ptr(), list.Ptr() + list.Count(), model) != list.Ptr() + list.Count();
}

class ScoreHistoryChart : public CGrRecordedDeviceTest {
protected:
    CScoreSourcesFake m_scores;
};

// A team draws a line only with two slices or more from the first visible
// one (scroll / 2) on; the count is 3 points - 2 vertices.
TEST_F(ScoreHistoryChart, OnlyTeamsWithTwoVisibleSlicesGetALine) {
    const struct {
        uint32_t team, slices, vertices;
    } cases[] = {{1, 10, 13}, {2, 5, 0}, {3, 6, 0}, {4, 7, 4}};
    for (const auto& c : cases)
        m_scores.Saw(c.team, c.slices);
    CScoreHistory chart(0, 2);
    chart.Layout(512, 256);
    chart.SetScroll(10);  // first visible slice 5
    chart.Prepare();
    ASSERT_EQ(chart.TeamCount(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(chart.Team(k), cases[k].team);
        EXPECT_EQ(ShVertices(chart.SeriesSet(k)), cases[k].vertices) << "team " << cases[k].team;
        const uint32_t v = cases[k].vertices;
        EXPECT_EQ(ShIndices(chart.SeriesSet(k)), v ? 3 * (v - 2) : 0) << "team " << cases[k].team;
    }
    EXPECT_FALSE(chart.RedrawPending());
}

// 33 draws as 32; the grid sits on the multiple of 32 below the scroll, the
// background exactly at it; the labels start there, 32 pixels and 30
// seconds apart, each time value made into a model once.
TEST_F(ScoreHistoryChart, ScrollIsEvenGridMovesInWholeStepsLabelsAreCached) {
    m_scores.Saw(1, 400);
    CScoreHistory chart(0, 0);
    chart.Layout(256, 128);
    const uint32_t first = chart.LabelCacheCount();
    EXPECT_EQ(chart.Labels().Count(), 256 / 32 + 1u);

    chart.SetScroll(33);
    EXPECT_EQ(chart.Scroll(), 32u);
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Background()), 32.0f);
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Grid()), 32.0f);
    chart.SetScroll(71);
    EXPECT_EQ(chart.Scroll(), 70u);
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Background()), 70.0f);
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Grid()), 64.0f);
    EXPECT_EQ(chart.LabelX(0), 64u);
    EXPECT_EQ(chart.LabelSeconds(0), 60u);
    EXPECT_EQ(chart.LabelSeconds(1), 90u);
    EXPECT_EQ(chart.LabelCacheCount(), first) << "the first, wider layout made them";
    ASSERT_GT(chart.Labels().Count(), 0u);
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Labels()[0]), 64.0f);

    chart.SetScroll(1000);
    EXPECT_EQ(chart.LabelCacheCount(), first + 9) << "992 .. 1248: nine new times";
    chart.SetScroll(0);
    EXPECT_EQ(chart.LabelCacheCount(), first + 9) << "scrolling back makes no label";
    EXPECT_FLOAT_EQ(ShOffsetX(chart.Labels()[0]), 0.0f);
}

// Hiding a team takes its line out of the next render; the others keep
// their models and geometry; showing it again puts it back.
TEST_F(ScoreHistoryChart, HidingATeamRemovesOnlyItsLine) {
    m_scores.Saw(1, 50);
    m_scores.Saw(2, 50);
    CScoreHistory chart(0, 1);
    chart.Layout(512, 256);
    chart.Prepare();
    chart.Render();
    const HGrModel a = chart.SeriesModel(0), b = chart.SeriesModel(1);
    EXPECT_TRUE(ShDrawn(chart, a));
    EXPECT_TRUE(ShDrawn(chart, b));
    EXPECT_EQ(chart.RenderList()[0], chart.Background());
    EXPECT_EQ(chart.RenderList()[1], chart.Grid());
    const uint32_t before = ShVertices(chart.SeriesSet(1));

    chart.Enable(0, 0);
    chart.Prepare();
    chart.Render();
    EXPECT_FALSE(ShDrawn(chart, a));
    EXPECT_TRUE(ShDrawn(chart, b));
    EXPECT_EQ(chart.SeriesModel(1), b);
    EXPECT_EQ(ShVertices(chart.SeriesSet(1)), before);
    EXPECT_EQ(chart.RenderList().Count(), 2 + chart.Labels().Count() + 1);

    chart.Enable(0, 1);
    chart.Render();
    EXPECT_TRUE(ShDrawn(chart, a));
}

// New slices, a type change and a scroll each rebuild the lines at the next
// prepare, from the current values of the chart's type; a reset walks the
// teams again.
TEST_F(ScoreHistoryChart, LinesAreRebuiltAfterNewSlicesTypeOrScroll) {
    m_scores.Set(1, 0, std::vector<int32_t>(3, 10));
    m_scores.Set(1, 1, std::vector<int32_t>(9, -5));  // negative: drawn at the bottom
    CScoreHistory chart(0, 0);
    chart.Layout(512, 256);
    chart.Prepare();
    EXPECT_EQ(ShVertices(chart.SeriesSet(0)), 7u);

    m_scores.Set(1, 0, std::vector<int32_t>(5, 10));
    chart.Prepare();
    EXPECT_EQ(ShVertices(chart.SeriesSet(0)), 7u) << "nothing asked for a rebuild";
    chart.SlicesAdded(5);
    EXPECT_TRUE(chart.RedrawPending());
    chart.Prepare();
    EXPECT_EQ(ShVertices(chart.SeriesSet(0)), 13u);

    chart.SetScoreType(1);
    chart.Prepare();
    EXPECT_EQ(ShVertices(chart.SeriesSet(0)), 25u);
    chart.SetScroll(14);  // first visible slice 7 of 9
    chart.Prepare();
    EXPECT_EQ(ShVertices(chart.SeriesSet(0)), 4u);

    m_scores.Saw(5, 40);
    chart.ResetTeams();
    ASSERT_EQ(chart.TeamCount(), 2u);
    EXPECT_EQ(chart.Team(1), 5u);
    EXPECT_GT(ShVertices(chart.SeriesSet(1)), 0u) << "built at once on a reset";
}

}  // namespace
