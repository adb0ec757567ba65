// Calendar time, the user's clock format and the high-resolution counter.
//
// A file time is the 64-bit count of 100-ns intervals since 1601-01-01
// 00:00 UTC. Conversions check their ranges: a date the calendar cannot hold
// (month 13, 31 April, a year outside 1601..30827) converts to 0, and a file
// time past the last such year splits into no fields (false).
#pragma once

#include <cstdint>

// Packed day-and-minute date: low 16 bits days since 1900-01-01, high 16
// bits minutes after that day's midnight.
constexpr uint64_t OS_TIME_1900 = 94354848000000000ull;  // the file time of 1900-01-01 00:00

struct OsTimeDesc {
    uint32_t year;
    uint32_t month;      // 1..12
    uint32_t day;        // 1..31
    uint32_t dayOfWeek;  // 0 = Sunday; ignored by OsTimeFromDesc
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// Clock format bits.
constexpr uint32_t OS_CLOCK_24_HOUR = 1;
constexpr uint32_t OS_CLOCK_AM_PM = 2;
constexpr uint32_t OS_CLOCK_TWO_DIGIT_HOURS = 4;

uint64_t OsTimeFromDayMinute(uint32_t packed);
// UTC and local-time fields; false (desc zeroed) when out of range.
bool OsTimeGetDesc(uint64_t fileTime, OsTimeDesc* desc);
bool OsTimeGetLocalDesc(uint64_t fileTime, OsTimeDesc* desc);
// The file time of a UTC date; 0 when the date is not a valid one.
uint64_t OsTimeFromDesc(const OsTimeDesc& desc);

// The user's clock format, from the time format of the locale's LC_TIME.
uint32_t OsTimeGetClockFormat();
// The bits of a strftime time format ("%H:%M:%S" is 5, "%I:%M %p" 6).
uint32_t OsTimeClockFormatFromPattern(const char* format);

// Raw counter ticks, and intervals of them in ms and us. The conversions
// are exact for any 64-bit interval (no intermediate product overflows).
uint64_t OsTimeGetTicks();
uint64_t OsTimeTicksToMs(uint64_t ticks);
uint64_t OsTimeTicksToUs(uint64_t ticks);
// The same conversion for a given frequency (ticks per second, not 0).
uint64_t OsTimeTicksScale(uint64_t ticks, uint64_t frequency, uint64_t unitsPerSecond);
