#include "Base/Os/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Fake raw sources: a millisecond counter and a microsecond counter that
// the tests move by hand.
uint32_t s_fakeMs;
uint64_t s_fakeTicks;
bool s_counterFails;
constexpr uint64_t FAKE_FREQUENCY = 1000000;

uint32_t FakeMs() {
    return s_fakeMs;
}
bool FakeFrequency(uint64_t* f) {
    *f = FAKE_FREQUENCY;
    return true;
}
bool FakeCounter(uint64_t* t) {
    *t = s_fakeTicks;
    return !s_counterFails;
}

const ExeTimeSources s_fake = {FakeMs, FakeFrequency, FakeCounter, nullptr};

class ExeTimeFake : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakeMs = 0;
        s_fakeTicks = 0;
        s_counterFails = false;
        ExeTimeSetSources(&s_fake);
    }
    void TearDown() override {
        ExeTimeSetSources(nullptr);
    }

    // Sets the raw clock and fixes the offset with the first reading.
    static uint32_t Start(uint32_t raw) {
        s_fakeMs = raw;
        ExeTimeSetSources(&s_fake);  // forget the offset fixed by an earlier reading
        return ExeTimeGetMs();
    }
    static void AdvanceMs(uint32_t ms) {
        s_fakeMs += ms;
    }
    static void AdvanceCounterMs(uint64_t ms) {
        s_fakeTicks += ms * (FAKE_FREQUENCY / 1000);
    }
};

}  // namespace

TEST_F(ExeTimeFake, FirstReadingLandsJustBelowABoundary) {
    struct Case {
        uint32_t raw;
        uint32_t first;
    };
    const Case cases[] = {
        {0x00012345, 0xffff2346},  // bit 7 clear: below 2^32
        {0x000123c5, 0x7fff23c6},  // bit 7 set: below 2^31
        {0x00000000, 0xffff0001}, {0xffffffff, 0x80000000},
        {0x1234ff7f, 0xffffff80}, {0xdeadbeef, 0x7fffbef0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Start(c.raw), c.first);
        EXPECT_EQ(ExeTimeComputeOffset(c.raw) & 1, 1u);
        // At most 65,535 ms before the counter reaches 2^31 or wraps to 0.
        uint32_t toBoundary = (0u - c.first) & 0x7fffffffu;
        EXPECT_LE(toBoundary, 65535u);
        // The offset stays fixed: later readings follow the raw clock.
        AdvanceMs(1234);
        EXPECT_EQ(ExeTimeGetMs(), c.first + 1234);
    }
}

TEST_F(ExeTimeFake, DifferencesHoldAcrossTheWrap) {
    uint32_t first = Start(0x00012345);  // 0xffff2346
    AdvanceMs(0xfffffff0u - first);
    uint32_t before = ExeTimeGetMs();
    EXPECT_EQ(before, 0xfffffff0u);
    AdvanceMs(0x20);
    uint32_t after = ExeTimeGetMs();
    EXPECT_EQ(after, 0x00000010u);
    EXPECT_EQ(after - before, 32u);
    EXPECT_EQ(ExeTimeDiff(after, before), 32);
    EXPECT_EQ(ExeTimeDiff(before, after), -32);
}

TEST_F(ExeTimeFake, PerfClockFollowsTheCounterWhileTheClocksAgree) {
    Start(0x000123c5);
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    uint32_t base = clock.baseMs;
    EXPECT_EQ(base, 0x7fff23c6u);

    // The millisecond clock lags by a coarse tick; the reading follows the
    // finer counter.
    AdvanceCounterMs(3);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 3);
    AdvanceCounterMs(4);
    AdvanceMs(5);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 7);
    EXPECT_EQ(clock.baseMs, base);

    // Past one second the base moves by exactly one second, without a step.
    AdvanceCounterMs(994);  // counter at 1001
    AdvanceMs(996);         // clock at 1001
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 1001);
    EXPECT_EQ(clock.baseMs, base + 1000);
    EXPECT_EQ(clock.baseCounter, FAKE_FREQUENCY);
    AdvanceCounterMs(1);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 1002);
}

TEST_F(ExeTimeFake, PerfClockJumpsForwardWhenTheClocksDisagree) {
    Start(0x00012345);
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    uint32_t base = clock.baseMs;

    // The process clock runs 500 ms ahead of the counter (a suspend).
    AdvanceCounterMs(2);
    AdvanceMs(502);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 502);
    EXPECT_EQ(clock.baseMs, base + 502);
    EXPECT_EQ(clock.baseCounter, s_fakeTicks);
    // From the new base the two agree again.
    AdvanceCounterMs(10);
    AdvanceMs(10);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 512);
}

TEST_F(ExeTimeFake, PerfClockNeverRunsBackwards) {
    Start(0x000123c5);
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    uint32_t base = clock.baseMs;

    AdvanceCounterMs(50);
    AdvanceMs(50);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 50);
    // The counter jumps far ahead while the process clock stands: the last
    // reading is repeated instead of following the counter.
    AdvanceCounterMs(400);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 50);
    EXPECT_EQ(clock.baseMs, base + 50);
    // The process clock falls behind the last reading: still no step back.
    s_fakeMs -= 40;
    AdvanceCounterMs(400);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + 50);
}

TEST_F(ExeTimeFake, PerfClockSurvivesALongIdleBase) {
    Start(0x00012345);
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    clock.frequency = 1000000000;  // nanoseconds, as on the system counter
    uint32_t base = clock.baseMs;
    // 300 days untouched: ticks × 1000 would overflow 64 bits.
    uint64_t ms = 300ull * 86400 * 1000;
    s_fakeTicks += ms * 1000000;
    s_fakeMs += static_cast<uint32_t>(ms);
    EXPECT_EQ(ExeTimePerfClockGetMs(&clock), base + static_cast<uint32_t>(ms));
}

TEST_F(ExeTimeFake, FailingCounterIsFatal) {
    ExeTimePerfClock clock;
    ExeTimePerfClockInit(&clock);
    EXPECT_DEATH(
        {
            s_counterFails = true;
            ExeTimePerfClockGetMs(&clock);
        },
        "Assertion failed: result");
}

TEST(ExeTime, RestoringTheSourcesKeepsTheProcessScale) {
    uint32_t before = ExeTimeGetMs();
    const ExeTimeSources fake = {FakeMs, nullptr, nullptr, nullptr};
    s_fakeMs = 0x00012345;
    ExeTimeSetSources(&fake);
    EXPECT_EQ(ExeTimeGetMs(), 0xffff2346u);
    ExeTimeSetSources(nullptr);
    int32_t elapsed = ExeTimeDiff(ExeTimeGetMs(), before);
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 60000);
}

TEST(ExeTime, FileTimeCountsFrom1601) {
    // The same clock as the file time: time() reads a coarse copy that may
    // still name the second before.
    timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    uint64_t fileTime = ExeTimeGetFileTime();
    clock_gettime(CLOCK_REALTIME, &after);
    int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600;
    EXPECT_GE(seconds, static_cast<int64_t>(before.tv_sec));
    EXPECT_LE(seconds, static_cast<int64_t>(after.tv_sec));
}
