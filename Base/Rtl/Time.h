// Time sources of game code.
//
// Game code never reads the operating-system clocks itself. While the event
// system runs contexts (time mode on), the time is the current property
// context's own clock, which the event system starts and advances tick by
// tick, so a recorded run replays with the times it was recorded with;
// otherwise the process clocks answer. Time of day is carried as a file time
// (100-ns units since 1601) and counted from 1 January 2001 UTC in seconds
// or minutes.
//
// Invariants:
// - A context clock is started once, with a non-zero file time, before it
//   is read or advanced.
// - Millisecond times are compared by their signed 32-bit difference.
#pragma once

#include <cstdint>

constexpr uint64_t TIME_2001 = 126227808000000000ull;  // file time of 2001-01-01 00:00 UTC
constexpr uint64_t TIME_FILETIME_PER_MS = 10000;
constexpr uint64_t TIME_FILETIME_PER_SECOND = 10000000;
constexpr uint64_t TIME_FILETIME_PER_MINUTE = 600000000;
constexpr uint32_t TIME_MINUTES_2001 = 210379680;  // TIME_2001 in minutes

// The clock of one property context (its slot-1 object).
struct TimeContext {
    uint64_t realTime;  // current file time; 0 until the clock is started
    uint32_t ms;        // current milliseconds, on the ExeTimeGetMs scale
    uint32_t unused;
};

enum ETimeUnit : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
    TIME_UNITS = 7,
};

struct TimeUnitValue {
    uint32_t unit;   // ETimeUnit
    uint32_t value;  // whole units
};

uint32_t TimeGetMs();        // the context clock in time mode, else the process clock
uint32_t TimeGetRealMs();    // always the process clock (TimeClock.h)
uint64_t TimeGetFileTime();  // the context clock in time mode, else the wall clock
uint32_t TimeGetSeconds();   // seconds since 2001
uint32_t TimeGetMinutes();   // minutes since 2001

uint32_t TimeFileTimeToSeconds(uint64_t fileTime);
uint64_t TimeSecondsToFileTime(uint32_t seconds);
uint32_t TimeFileTimeToMinutes(uint64_t fileTime);
void TimeToUnit(uint32_t seconds, TimeUnitValue* out);

// The current context's clock (event system only).
void TimeStart(uint64_t realTime, uint32_t ms);
uint32_t TimeAdvance(uint32_t elapsedMs);
void TimeUseContextClock(bool on);

// Slot-1 procedures of the property context.
void* TimeContextCreate();
void TimeContextDestroy(void* object);
