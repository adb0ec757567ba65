/*
 * Checks time conversion, clock format and tick scaling against fixed values, and the GUID,
 * computer name and user name calls against what the running system allows. Times are 64-bit
 * counts of 100 ns units since 1 January 1601, with 0 as the answer for an invalid date. The tests
 * share no state and can run in any order.
 */
#include "Base/Os/OsTime.h"

#include "Base/Os/Clock.h"
#include "Base/Os/Identity.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>

TEST(OsTime, DayMinuteDates) {
    // Day 0 is 1 January 1900, which is 109207 days after the start of 1601: 109207 x 86400 s x
    // 10000000 units.
    EXPECT_EQ(OsTimeFromDayMinute(0), 94354848000000000ull);
    OsTimeDesc desc;
    // The upper 16 bits hold the minute of the day and the lower 16 the day: minute 90 is 1:30,
    // day 1 is 2 January.
    ASSERT_TRUE(OsTimeGetDesc(OsTimeFromDayMinute((90u << 16) | 1u), &desc));
    EXPECT_EQ(desc.year, 1900u);
    EXPECT_EQ(desc.month, 1u);
    EXPECT_EQ(desc.day, 2u);
    EXPECT_EQ(desc.hour, 1u);
    EXPECT_EQ(desc.minute, 30u);
    EXPECT_EQ(desc.dayOfWeek, 2u);  // 2 January 1900 was a Tuesday
}

TEST(OsTime, DescriptionsRoundTripAndRefuseInvalidDates) {
    // The first entry has second 1 because the very start of 1601 is time 0, which would look like
    // a refusal. The fourth field, the weekday, is left 0 throughout and is not compared.
    const OsTimeDesc good[] = {{1601, 1, 1, 0, 0, 0, 1},
                               {2000, 2, 29, 0, 23, 59, 59},
                               {2026, 12, 13, 0, 20, 45, 0},
                               {30827, 12, 31, 0, 23, 59, 59},
                               {1970, 1, 1, 0, 0, 0, 0}};
    for (const OsTimeDesc& d : good) {
        uint64_t time = OsTimeFromDesc(d);
        ASSERT_NE(time, 0u) << d.year;
        OsTimeDesc back;
        ASSERT_TRUE(OsTimeGetDesc(time, &back)) << d.year;
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.month, d.month);
        EXPECT_EQ(back.day, d.day);
        EXPECT_EQ(back.hour, d.hour);
        EXPECT_EQ(back.minute, d.minute);
        EXPECT_EQ(back.second, d.second);
    }
    // 11644473600 is the number of seconds from 1601 to 1970, so the result is plain Unix time.
    EXPECT_EQ(OsTimeFromDesc({2026, 12, 13, 0, 0, 0, 0}) / 10000000 - 11644473600ull,
              1797120000ull);
    // 1900 is no leap year while 2000 above is; 1600 and 30828 lie just outside the range of
    // years.
    const OsTimeDesc bad[] = {{2026, 13, 1, 0, 0, 0, 0},
                              {2026, 0, 1, 0, 0, 0, 0},
                              {2026, 4, 31, 0, 0, 0, 0},
                              {2025, 2, 29, 0, 0, 0, 0},
                              {1900, 2, 29, 0, 0, 0, 0},
                              {1600, 12, 31, 0, 0, 0, 0},
                              {30828, 1, 1, 0, 0, 0, 0},
                              {2026, 1, 1, 0, 24, 0, 0},
                              {2026, 1, 1, 0, 0, 60, 0},
                              {2026, 1, 1, 0, 0, 0, 60},
                              {0xffffffff, 0xffffffff, 0xffffffff, 0, 0xffffffff, 0, 0}};
    for (const OsTimeDesc& d : bad)
        EXPECT_EQ(OsTimeFromDesc(d), 0u) << d.year << "-" << d.month << "-" << d.day;
    // Past the last year the calendar holds: no fields.
    OsTimeDesc desc;
    EXPECT_FALSE(OsTimeGetDesc(~uint64_t(0), &desc));
    EXPECT_EQ(desc.year, 0u);
}

TEST(OsTime, ClockFormatFromTheLocalePattern) {
    struct Case {
        const char* pattern;
        uint32_t bits;
    };
    // Bit 1 means a 24-hour clock, 2 an am/pm marker and 4 an hour with a leading zero, so
    // "%I:%M:%S %p" gives 2 + 4 = 6. "%%H" is a literal percent sign and has no hour.
    const Case cases[] = {
        {"%H:%M:%S", 5},    {"%T", 5}, {"%R", 5},       {"%k:%M", 1},     {"%-H:%M", 1},
        {"%I:%M:%S %p", 6}, {"%r", 6}, {"%l:%M %p", 2}, {"%-I:%M %P", 2}, {"%l:%M", 0},
        {"%I:%M", 4},       {"", 0},   {"%", 0},        {"%%H", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsTimeClockFormatFromPattern(c.pattern), c.bits) << c.pattern;
    uint32_t bits = OsTimeGetClockFormat();
    // The locale of the machine is unknown here, so only the range of the three bits is checked.
    EXPECT_LT(bits, 8u);
}

TEST(OsTime, TickConversionsDoNotOverflow) {
    // 72 minutes of nanosecond ticks: the microseconds no longer fit 32 bits
    // and must not wrap.
    uint64_t ticks = 72ull * 60 * 1000000000;
    EXPECT_EQ(OsTimeTicksScale(ticks, 1000000000, 1000000), 72ull * 60 * 1000000);
    EXPECT_EQ(OsTimeTicksScale(~uint64_t(0), 1000000000, 1000), ~uint64_t(0) / 1000000);
    // This frequency does not divide evenly, so the expected value needs a 128-bit product.
    EXPECT_EQ(OsTimeTicksScale(~uint64_t(0), 3579545, 1000),
              uint64_t((static_cast<unsigned __int128>(~uint64_t(0)) * 1000) / 3579545));
    EXPECT_EQ(OsTimeTicksToMs(ExeTimeGetCounterFrequency()), 1000u);
    EXPECT_EQ(OsTimeTicksToUs(ExeTimeGetCounterFrequency() * 5000), 5000000000ull);
    uint64_t a = OsTimeGetTicks();
    uint64_t b = OsTimeGetTicks();
    EXPECT_LE(a, b);
}

TEST(OsIdentity, GuidsAreFreshVersion4) {
    GUID a, b;
    ASSERT_TRUE(OsCreateGuid(&a));
    ASSERT_TRUE(OsCreateGuid(&b));
    EXPECT_NE(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(a.Data3 >> 12, 4);
    // The top two bits must be 10, the variant that goes with the version in Data3.
    EXPECT_EQ(a.Data4[0] & 0xc0, 0x80);
}

TEST(OsIdentity, NamesAreCutToFit) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    char16_t name[256];
    OsGetComputerName(256, name);
    EXPECT_EQ(Narrow(name), host);
    // Three units leave room for two characters and the terminator.
    char16_t small[3] = {u'x', u'x', u'x'};
    OsGetComputerName(3, small);
    EXPECT_EQ(small[2], 0);
    EXPECT_EQ(Narrow(small), std::string(host).substr(0, 2));
    OsGetUserName(256, name);
    EXPECT_NE(name[0], 0);
}
