// Performance counters over their frame history, and performance graphs as
// the recording back end's statistics display sees them.
#include "Engine/Gr/GrPerf.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

class GrPerfTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock.emplace(0xFFFFF000);  // the clock wraps during the tests
        GrPerfReset();
    }
    void TearDown() override {
        m_clock.reset();
        GrPerfReset();  // on the program's clock again
    }
    void Frame(uint32_t ms) {
        m_clock->Advance(ms);
        IGrPerfFrameEnd();
    }
    std::optional<CTestClock> m_clock;
};

TEST_F(GrPerfTest, PeriodsReadTheLiveCountersAgainstTheHistory) {
    IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 3);
    Frame(10);
    IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 4);
    Frame(10);
    IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 5);  // the frame under way
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 4u);  // 7 / 2 rounds up
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), 5u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 4u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_HISTORY), 7u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), 7u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 2u);
    // Counters wrap modulo 2^32 and the periods still subtract right.
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 0xFFFFFFF0);
    Frame(10);
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 0x20);
    Frame(10);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 0x20u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_HISTORY), 0x10u);
}

TEST_F(GrPerfTest, HistoryKeepsTheLastSecond) {
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME), 0u);  // one snapshot
    for (int i = 0; i < 200; ++i)
        Frame(20);  // 50 frames a second, across the clock's wrap
    // Back to the newest snapshot at least a second old: 50 frames.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY), 50u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_AVERAGE), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 200u);
    // A long stall leaves the newest old snapshot and the new one.
    Frame(5000);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY), 1u);
}

TEST_F(GrPerfTest, FramesFasterThanTheClockKeepEveryPeriod) {
    // Two frames in the start's millisecond: the start stays the oldest.
    Frame(0);
    Frame(0);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY), 2u);
    // Then three frames a millisecond, one draw call each, for 1.5 s.
    for (int ms = 0; ms < 1500; ++ms)
        for (uint32_t step : {1u, 0u, 0u}) {
            IGrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 1);
            Frame(step);
        }
    // Back to the last frame of the millisecond a second ago.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_HISTORY), 3000u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 4502u);
}

TEST_F(GrPerfTest, MisuseIsAsserted) {
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), "frames");
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTERS, GR_PERIOD_TOTAL), "counter < GR_COUNTERS");
    EXPECT_DEATH(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
    // The back ends may add only to their own counters.
    EXPECT_DEATH(IGrPerfAddCounter(GR_COUNTER_RENDER_CALLS, 1),
                 Literal("(counter == GR_COUNTER_DRAW_CALLS)"));
    EXPECT_DEATH(IGrPerfAddCounter(GR_COUNTER_FRAMES, 1), "GR_COUNTER_VIDMEM_TOTAL");
}

class GrPerfGraphTest : public CGrRecordedDeviceTest {
protected:
    static uint32_t IdOf(HGrPerfGraph graph) {
        return IGrIdFromHandle(HandleFrom(graph), GR_PERF_GRAPH_TAG, DDI_ID_PERF_GRAPH)->m_id;
    }
};

HGrPerfGraph MakeNetGraph() {
    std::u16string in = u"In", out = u"Out";  // copied by the graph
    const char16_t* names[] = {in.c_str(), out.c_str()};
    const uint32_t colors[] = {0xFF00FF00, 0xFFFF0000};
    const char16_t* toggles[] = {u"Log scale", u"Peaks", u"Grid"};
    return GrPerfGraphCreate(u"Network", 2, names, colors, {0, 64}, 3, toggles);
}

TEST_F(GrPerfGraphTest, DisplayReadsTheDescriptionAndEveryValueSet) {
    HGrPerfGraph graph = MakeNetGraph();
    const float first[] = {1.5f, 2.5f};
    GrPerfGraphSetValues(graph, first);
    const float second[] = {3, 4};
    GrPerfGraphSetValues(graph, second);
    GrDeviceEndSubFrame(m_device);
    ASSERT_TRUE(recorder.graphs.count(IdOf(graph)));
    const DdiRecordedGraph& seen = recorder.graphs[IdOf(graph)];
    EXPECT_EQ(seen.title, u"Network");
    EXPECT_EQ(seen.series, (std::vector<std::u16string>{u"In", u"Out"}));
    EXPECT_EQ(seen.colors, (std::vector<uint32_t>{0xFF00FF00, 0xFFFF0000}));
    EXPECT_EQ(seen.range[0], 0.0f);
    EXPECT_EQ(seen.range[1], 64.0f);
    EXPECT_EQ(seen.toggles, (std::vector<std::u16string>{u"Log scale", u"Peaks", u"Grid"}));
    EXPECT_EQ(seen.toggleState, 0xFFFFFFFFu);
    // Both records name the graph's own values: the display reads them when
    // the queue is flushed.
    EXPECT_EQ(seen.values, (std::vector<std::vector<float>>{{3, 4}, {3, 4}}));

    // The display's toggle choice is kept by the graph.
    IGrDeviceCallbacks().PerfGraphSetToggles(IdOf(graph), 0x5);
    EXPECT_EQ(GrPerfGraphGetToggles(graph), 0x5u);

    // Closing the graph releases it in the context that drew it; a late
    // query of its id answers no series.
    uint32_t id = IdOf(graph);
    HandleClose(HandleFrom(graph));
    recorder.Clear();
    GrDeviceEndSubFrame(m_device);
    size_t release = recorder.Find(DDI_CMD_RELEASE_ID);
    ASSERT_LT(release, recorder.Count());
    EXPECT_EQ(recorder.As<DdiCmdReleaseId>(release).idType, DDI_ID_PERF_GRAPH);
    EXPECT_EQ(recorder.As<DdiCmdReleaseId>(release).id, id);
    uint32_t series = 7, toggles = 7;
    const char16_t* title = nullptr;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colors = nullptr;
    float range[2];
    uint32_t state = 0;
    IGrDeviceCallbacks().PerfGraphGetInfo(id, &title, &series, &names, &colors, range, &toggles,
                                          &toggleNames, &state);
    EXPECT_EQ(series, 0u);
    EXPECT_EQ(toggles, 0u);
    EXPECT_TRUE(recorder.violations.empty()) << recorder.violations[0];
}

TEST_F(GrPerfGraphTest, CreationChecksItsArguments) {
    const char16_t* names[] = {u"A"};
    const uint32_t colors[] = {0};
    const char16_t* toggles[33] = {};
    for (const char16_t*& toggle : toggles)
        toggle = u"t";
    EXPECT_DEATH(GrPerfGraphCreate(nullptr, 1, names, colors, {0, 1}, 0, nullptr), "title");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 0, names, colors, {0, 1}, 0, nullptr), "seriesCount");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 1, names, nullptr, {0, 1}, 0, nullptr), "seriesColor");
    EXPECT_DEATH(GrPerfGraphCreate(u"G", 1, names, colors, {0, 1}, 33, toggles),
                 Literal("toggleCount <= 32"));
    HGrPerfGraph full = GrPerfGraphCreate(u"G", 1, names, colors, {0, 1}, 32, toggles);
    EXPECT_NE(full, nullptr);
    HandleClose(HandleFrom(full));
}

}  // namespace
