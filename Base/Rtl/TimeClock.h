// The process clocks under the time sources (Base/Rtl/Time.h): the one clock
// seam of the program. The OS layer fills it at start-up (OsRtlInstall,
// Base/Os/OsRtl.h) with its millisecond clock and wall clock. Modules read
// the time through Time.h (TimeGetRealMs, TimeGetMs, TimeGetFileTime and the
// rest), so one clock installed here moves them all: tests use
// tests/TestUtil/TestClock.h. The few that take a clock in their own seams
// (the file client's wait, the file and game connections' seam tables, the
// preference and chat-filter hosts) say so where they declare it; code that
// sleeps on the time (the event loop's waits) reads the OS layer's clock
// itself. The runtime library has no clock of its own, so reading the time
// before one is installed is a contract violation.
#pragma once

#include <cstdint>

struct TimeClock {
    uint32_t (*getMs)();        // the process millisecond clock (wraps modulo 2^32)
    uint64_t (*getFileTime)();  // the wall clock as a file time (100-ns units since 1601)
};

// Installs the clock (null: none). Both members must be set. Other threads
// may read the time meanwhile: each read answers from the old clock or the
// new one.
void TimeSetClock(const TimeClock* clock);
// The clock installed now (members null when none), for putting it back.
TimeClock TimeGetClock();
