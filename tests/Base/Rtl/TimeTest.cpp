/*
 * Checks the conversions between file times, seconds and minutes counted from 2001, and then which
 * clock the TimeGet functions read. The conversion tests are plain arithmetic. The
 * TimeContextClock tests feed the process clocks from two variables and make a property context
 * current, so that a reading can come from either side. Mode, current context and clock sources
 * outlive a test, so SetUp installs them and TearDown undoes them. The last test replaces the
 * process clock through a scoped test clock.
 */
#include "Base/Rtl/Time.h"

#include "Base/Os/Clock.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/TimeClock.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

TEST(TimeConvert, FileTimesSecondsAndMinutes) {
    EXPECT_EQ(TimeSecondsToFileTime(0), 126227808000000000ull);
    EXPECT_EQ(TimeFileTimeToSeconds(TIME_2001), 0u);
    EXPECT_EQ(TimeFileTimeToMinutes(TIME_2001), 0u);
    // 2001-01-02 00:01:05
    uint64_t t = TIME_2001 + (86400ull + 65) * 10000000ull + 9999999;
    // One tick short of the next second still reads as 86465, and 86465 / 60 = 1441.08 gives 1441:
    // both conversions round down.
    EXPECT_EQ(TimeFileTimeToSeconds(t), 86465u);
    EXPECT_EQ(TimeFileTimeToMinutes(t), 1441u);
    EXPECT_EQ(TimeSecondsToFileTime(0xffffffffu), TIME_2001 + 0xffffffffull * 10000000ull);
    // A clock before 2001 reads as 2001 instead of wrapping.
    EXPECT_EQ(TimeFileTimeToSeconds(TIME_2001 - 1), 0u);
    EXPECT_EQ(TimeFileTimeToMinutes(0), 0u);
}

// The largest unit that fits is chosen and the value rounded down in it, so 3599 seconds are 59
// minutes, and one second short of the 31556926-second year is still 11 months.
TEST(TimeConvert, ToUnit) {
    struct Case {
        uint32_t seconds;
        uint32_t unit;
        uint32_t value;
    };
    const Case cases[] = {
        {0, TIME_UNIT_SECONDS, 0},        {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},       {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},       {86400 * 6, TIME_UNIT_DAYS, 6},
        {604800 * 4, TIME_UNIT_WEEKS, 4}, {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1},   {0xffffffff, TIME_UNIT_YEARS, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        TimeUnitValue out = {99, 99};
        TimeToUnit(c.seconds, &out);
        EXPECT_EQ(out.unit, c.unit);
        EXPECT_EQ(out.value, c.value);
    }
}

namespace {

uint32_t s_rawMs;
uint64_t s_fileTime;
uint32_t FakeMs() {
    return s_rawMs;
}
uint64_t FakeFileTime() {
    return s_fileTime;
}
const ExeTimeSources s_fake = {FakeMs, nullptr, nullptr, FakeFileTime};

// Process clocks on fake sources and a property context of the test's own.
class TimeContextClock : public ::testing::Test {
protected:
    void SetUp() override {
        s_rawMs = 5000;
        // One hour past 2001, hence the 3600 seconds and 60 minutes expected below.
        s_fileTime = TIME_2001 + 3600ull * 10000000ull;
        ExeTimeSetSources(&s_fake);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        TimeUseContextClock(false);
        PropContextDestroy(m_context);
        ExeTimeSetSources(nullptr);
    }

    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(TimeContextClock, ProcessClocksAnswerOutsideTimeMode) {
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    EXPECT_EQ(TimeGetFileTime(), s_fileTime);
    EXPECT_EQ(TimeGetSeconds(), 3600u);
    EXPECT_EQ(TimeGetMinutes(), 60u);
    // An unstarted context clock is not read while the mode is off.
    TimeUseContextClock(false);
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
}

TEST_F(TimeContextClock, ContextClockStartsAndAdvances) {
    TimeUseContextClock(true);
    uint64_t start = TIME_2001 + 7ull * 10000000ull;
    TimeStart(start, 0xfffffff0u);
    s_rawMs += 100000;  // the process clock moves; the context clock does not
    EXPECT_EQ(TimeGetMs(), 0xfffffff0u);
    EXPECT_EQ(TimeGetFileTime(), start);
    EXPECT_EQ(TimeGetSeconds(), 7u);
    EXPECT_NE(TimeGetRealMs(), 0xfffffff0u);

    // 0xfffffff0 + 32 passes 2^32 and leaves 0x10, while the 64-bit file time just grows by 32
    // milliseconds.
    EXPECT_EQ(TimeAdvance(32), 0x10u);  // wraps like the process clock
    EXPECT_EQ(TimeGetMs(), 0x10u);
    EXPECT_EQ(TimeGetFileTime(), start + 32 * TIME_FILETIME_PER_MS);

    // A context without a clock of its own reads the process clocks.
    PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContextSet(bare);
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
    EXPECT_EQ(TimeGetFileTime(), s_fileTime);
    // Makes m_context current again first, so that no destroyed context stays current.
    PropContextSet(m_context);
    PropContextDestroy(bare);

    TimeUseContextClock(false);
    EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
}

// A nonzero realTime marks a context clock as started: reading and advancing need it, a second
// start is refused, and so is a start time of 0, which would look unstarted.
TEST_F(TimeContextClock, ContextClockMisuseIsFatal) {
    TimeUseContextClock(true);
    EXPECT_DEATH(TimeGetMs(), "Assertion failed: context->realTime");
    EXPECT_DEATH(TimeAdvance(1), "Assertion failed: context->realTime");
    EXPECT_DEATH(TimeStart(0, 1), "Assertion failed: realTime");
    // EXPECT_DEATH runs its statement in a child process, so the clock is still unstarted here; it
    // needs one real start before a second one can fail.
    TimeStart(TIME_2001, 1);
    EXPECT_DEATH(TimeStart(TIME_2001, 1), "Assertion failed: !context->realTime");
}

// The one clock seam: a test clock answers every reading of the process
// clocks, moves them together, and gives the program's clock back.
TEST(TimeSeam, ATestClockAnswersEveryReadingAndPutsThePreviousBack) {
    const TimeClock before = TimeGetClock();
    {
        CTestClock clock(0xfffffff0u, TimeSecondsToFileTime(59));
        EXPECT_EQ(TimeGetRealMs(), 0xfffffff0u);
        EXPECT_EQ(TimeGetMs(), 0xfffffff0u);
        EXPECT_EQ(TimeGetSeconds(), 59u);
        EXPECT_EQ(TimeGetMinutes(), 0u);
        // The clock starts 16 below the wrap, so it ends at 1500 - 16 = 1484; 59 s + 1.5 s = 60.5
        // s reads as 60 seconds and 1 minute.
        clock.Advance(1500);  // across the wrap of the millisecond clock
        EXPECT_EQ(TimeGetRealMs(), 1484u);
        EXPECT_EQ(TimeGetSeconds(), 60u);
        EXPECT_EQ(TimeGetMinutes(), 1u);
        EXPECT_EQ(TimeGetFileTime(), TimeSecondsToFileTime(59) + 1500 * TIME_FILETIME_PER_MS);
    }
    const TimeClock after = TimeGetClock();
    EXPECT_EQ(after.getMs, before.getMs);
    EXPECT_EQ(after.getFileTime, before.getFileTime);
}
