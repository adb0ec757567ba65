// The operating-system clocks of the program.
//
// ExeTimeGetMs is the process millisecond clock that every timer, time-out
// and schedule reads. It is the monotonic millisecond counter plus an odd
// offset fixed at the first reading, chosen so that the first reading lies
// within 65,536 ms below 2^31 or below 2^32: every run crosses one of the two
// boundaries early, so code that compares times by anything other than their
// signed 32-bit difference fails at once instead of after weeks.
//
// Invariants:
// - The offset is 0 until the first reading and odd (never 0) afterwards;
//   it never changes once set.
// - Times are compared only by their 32-bit difference read as signed.
// - An ExeTimePerfClock belongs to one thread and reads on the ExeTimeGetMs
//   scale; it never runs backwards.
#pragma once

#include <cstdint>

// Milliseconds on the process clock (wraps modulo 2^32).
uint32_t ExeTimeGetMs();

// Microseconds of the performance counter (monotonic; its own origin). The
// pacing of the event loop reads it.
uint64_t ExeTimeGetUs();

// The performance counter's raw ticks and its ticks per second (never 0);
// a failing counter is fatal.
uint64_t ExeTimeGetCounter();
uint64_t ExeTimeGetCounterFrequency();

// The current wall-clock time as a file time: 100-ns units since
// 1 January 1601 UTC.
uint64_t ExeTimeGetFileTime();

// Signed difference a - b of two millisecond readings.
inline int32_t ExeTimeDiff(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

// A high-resolution millisecond clock on the ExeTimeGetMs scale, owned by
// one thread (an I/O worker keeps one on its stack).
struct ExeTimePerfClock {
    uint64_t frequency;    // counter ticks per second
    uint64_t baseCounter;  // a counter reading
    uint32_t baseMs;       // the ExeTimeGetMs value that matches baseCounter
    uint32_t lastMs;       // the value returned last
};

void ExeTimePerfClockInit(ExeTimePerfClock* clock);
uint32_t ExeTimePerfClockGetMs(ExeTimePerfClock* clock);

// The offset that the first raw reading `raw` fixes (always odd).
uint32_t ExeTimeComputeOffset(uint32_t raw);

// Test seam: the raw sources under the clocks. A null member keeps the
// system's source for that reading. The counter procedures report failure
// by returning false, which the clock treats as fatal.
struct ExeTimeSources {
    uint32_t (*rawMs)();  // the millisecond counter before the offset
    bool (*counterFrequency)(uint64_t* ticksPerSecond);
    bool (*counter)(uint64_t* ticks);
    uint64_t (*fileTime)();  // 100-ns units since 1601
};

// Installs injected sources (null restores the system's). Installing forgets
// the offset, so the next ExeTimeGetMs fixes a new one from the injected
// source; restoring brings back the offset that was in force before, so the
// process clock keeps its scale for everything else running.
void ExeTimeSetSources(const ExeTimeSources* sources);

// A file time split into calendar fields.
struct ExeTimeFields {
    uint32_t year;
    uint32_t month;      // 1..12
    uint32_t day;        // 1..31
    uint32_t dayOfWeek;  // 0 = Sunday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};
// Splits a file time in the user's local time zone (the TZ rules the C
// library reads), or in UTC when `universal`; false when the system cannot.
bool ExeTimeSplitFileTime(uint64_t fileTime, bool universal, ExeTimeFields* out);
