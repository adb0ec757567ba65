/*
 * Checks how times, dates and durations become coded texts, that is, a text id with numbered
 * parameters that may hold further texts. CodedToText turns the result into a readable string, so
 * each test can compare ids and parameters directly. Most tests use two fixed moments on one
 * Sunday, and the fixture sets the zone to UTC before each test because dates and clock times are
 * shown in local time.
 */
#include "Vh/Const/ConstTime.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// File times count steps of 100 nanoseconds from the year 1601. The constant is the number of
// seconds from there to 1970, and one second is 10000000 steps.
constexpr uint64_t FileTime(int64_t unixSeconds) {
    return uint64_t(unixSeconds + 11644473600) * 10000000;
}

constexpr uint64_t SUNDAY_0030 = FileTime(1797121800);  // 2026-12-13 00:30:00 UTC, a Sunday
constexpr uint64_t SUNDAY_1505 = FileTime(1797174309);  // 2026-12-13 15:05:09 UTC

class ConstTime : public testing::Test {
protected:
    // The zone is set again for every test, which also undoes the change made by the zone test.
    // tzset makes the C library take over the new value.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The coded text id of a month or day name, written as a nested parameter.
    static std::string Name(const char16_t* coded) {
        return "[" + CodedToText(coded) + "]";
    }
};

}  // namespace

TEST_F(ConstTime, LongAndNumericDates) {
    const std::string december = Name(ConstTimeGetMonthName(12, true));
    const std::string text = CodedToText(ConstTimeFormatDate(SUNDAY_0030));
    // Day name (day of week 0), day 13, month name, year.
    EXPECT_EQ(text.substr(0, 9), "1631(10=[");
    // The month goes in as a nested name in parameter 12. The day name before it is left open
    // here, as its id is compared in the next test.
    EXPECT_NE(text.find("],2=13,12=" + december + ",4=2026)"), std::string::npos) << text;
    EXPECT_EQ(CodedToText(ConstTimeFormatShortDate(SUNDAY_0030, true)), "1630(2=13,3=12,4=2026)");
    EXPECT_EQ(CodedToText(ConstTimeFormatShortDate(SUNDAY_0030, false)), "61774(2=13,3=12,4=2026)");
}

TEST_F(ConstTime, DayNamesFollowTheDayOfWeek) {
    std::string names[7];
    for (int day = 0; day < 7; ++day) {
        const std::string text =
            CodedToText(ConstTimeFormatDate(SUNDAY_0030 + uint64_t(day) * 864000000000));
        names[day] = text.substr(0, text.find(']'));
        for (int earlier = 0; earlier < day; ++earlier)
            EXPECT_NE(names[day], names[earlier]);
    }
    // A week later it is Sunday again.
    const std::string next = CodedToText(ConstTimeFormatDate(SUNDAY_0030 + 7 * 864000000000ull));
    EXPECT_EQ(next.substr(0, next.find(']')), names[0]);
}

TEST_F(ConstTime, Durations) {
    struct Case {
        // Below one hour the text has no hours at all. 3600 * 123 + 61 gives 123 hours, 1 minute
        // and 1 second: hours neither turn into days nor stop at two digits.
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "31896(8=\"00\",9=\"00\")"},
        {59, "31896(8=\"00\",9=\"59\")"},
        {3599, "31896(8=\"59\",9=\"59\")"},
        {3600, "31895(7=\"01\",8=\"00\",9=\"00\")"},
        {3600 * 123 + 61, "31895(7=\"123\",8=\"01\",9=\"01\")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedToText(ConstTimeFormatDuration(c.seconds)), c.text) << c.seconds;
}

TEST_F(ConstTime, ElapsedInTheLargestUnitThatFits) {
    struct Case {
        // Counts are rounded down: 3599 seconds are 59 minutes. A month begins at 2629744 seconds;
        // one second less is still 4 weeks, as 2629743 / 604800 is 4.3.
        uint32_t seconds;
        uint32_t unit;
        uint32_t count;
    } cases[] = {
        {0, TIME_UNIT_SECONDS, 0},      {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},     {3599, TIME_UNIT_MINUTES, 59},
        {86400 * 2, TIME_UNIT_DAYS, 2}, {604800, TIME_UNIT_WEEKS, 1},
        {2629743, TIME_UNIT_WEEKS, 4},  {2629744, TIME_UNIT_MONTHS, 1},
        {31556926, TIME_UNIT_YEARS, 1},
    };
    for (const Case& c : cases) {
        const std::string unitName = CodedToText(ConstTimeFormatElapsedDesc({c.unit, c.count}));
        EXPECT_EQ(CodedToText(ConstTimeFormatElapsed(c.seconds)), unitName) << c.seconds;
        // rfind from position 0 tests the start of the string only. It ties the count to a written
        // number, so the two formatters cannot agree on a wrong one.
        EXPECT_EQ(unitName.rfind("1635(1=" + std::to_string(c.count) + ",10=[", 0), 0u) << unitName;
    }
    // Every unit has its own name.
    std::string names[TIME_UNITS];
    for (uint32_t unit = 0; unit < TIME_UNITS; ++unit) {
        names[unit] = CodedToText(ConstTimeFormatElapsedDesc({unit, 1}));
        for (uint32_t earlier = 0; earlier < unit; ++earlier)
            EXPECT_NE(names[unit], names[earlier]);
    }
}

TEST_F(ConstTime, HoursAndMinutes) {
    // The 59 seconds are dropped, not rounded up to 8 minutes.
    EXPECT_EQ(CodedToText(ConstTimeFormatHoursMinutes(3 * 3600 + 7 * 60 + 59)),
              "59835(1=3,10=[1638],2=7,11=[1637])");
}

TEST_F(ConstTime, Clock) {
    struct Case {
        // Hour 0 reads as 12 on the 12-hour clock and as 0 on the 24-hour clock, while the minutes
        // keep two digits. The half of the day is passed as parameter 12 even when it is not asked
        // for; the text id decides whether the wording is the one with AM and PM.
        uint64_t time;
        uint32_t flags;
        const char* text;
    } cases[] = {
        {SUNDAY_0030, 0, "100275(7=\"12\",8=\"30\",12=[1632])"},
        {SUNDAY_0030, CONST_CLOCK_24_HOUR, "100275(7=\"0\",8=\"30\",12=[1632])"},
        {SUNDAY_0030, CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOURS,
         "100275(7=\"00\",8=\"30\",12=[1632])"},
        {SUNDAY_1505, CONST_CLOCK_SHOW_AM_PM, "1634(7=\"3\",8=\"05\",12=[1633])"},
        {SUNDAY_1505, CONST_CLOCK_SHOW_AM_PM | CONST_CLOCK_TWO_DIGIT_HOURS,
         "1634(7=\"03\",8=\"05\",12=[1633])"},
        {SUNDAY_1505, CONST_CLOCK_24_HOUR | CONST_CLOCK_UNIVERSAL,
         "100275(7=\"15\",8=\"05\",12=[1633])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedToText(ConstTimeFormatClock(c.time, c.flags)), c.text) << c.flags;
}

TEST_F(ConstTime, LocalTimeFollowsTheZone) {
    // EST5 is five hours behind UTC, so 15:05 becomes 10:05 and falls before noon. Half past
    // midnight on the 13th becomes 19:30 on the 12th, which changes the date as well. The
    // universal flag ignores the zone.
    setenv("TZ", "EST5", 1);
    tzset();
    EXPECT_EQ(CodedToText(ConstTimeFormatClock(SUNDAY_1505, CONST_CLOCK_24_HOUR)),
              "100275(7=\"10\",8=\"05\",12=[1632])");
    EXPECT_EQ(
        CodedToText(ConstTimeFormatClock(SUNDAY_1505, CONST_CLOCK_24_HOUR | CONST_CLOCK_UNIVERSAL)),
        "100275(7=\"15\",8=\"05\",12=[1633])");
    EXPECT_EQ(CodedToText(ConstTimeFormatShortDate(SUNDAY_0030, true)), "1630(2=12,3=12,4=2026)");
}

TEST_F(ConstTime, MonthNames) {
    for (uint32_t month = 1; month <= 12; ++month) {
        EXPECT_NE(CodedToText(ConstTimeGetMonthName(month, true)),
                  CodedToText(ConstTimeGetMonthName(month, false)));
        if (month > 1) {
            EXPECT_NE(CodedToText(ConstTimeGetMonthName(month, true)),
                      CodedToText(ConstTimeGetMonthName(month - 1, true)));
        }
    }
}

TEST_F(ConstTime, ProgrammingErrorsAssert) {
    // The threadsafe style runs the test again in a fresh process, so the expected crash does not
    // depend on threads already running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ConstTimeGetMonthName(0, true), Literal("month"));
    EXPECT_DEATH(ConstTimeGetMonthName(13, true), Literal("month < arrsize(s_monthStr)"));
    // TIME_UNITS is the first number past the valid units, so this tests the exact limit.
    EXPECT_DEATH(ConstTimeFormatElapsedDesc({TIME_UNITS, 1}),
                 Literal("simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)"));
    // The 24-hour clock and the AM/PM form exclude each other; a caller must choose one.
    EXPECT_DEATH(ConstTimeFormatClock(SUNDAY_0030, CONST_CLOCK_24_HOUR | CONST_CLOCK_SHOW_AM_PM),
                 Literal("!showAmPm || !use24"));
}
