// The process clocks under the time sources (Base/Rtl/Time.h): the one clock
// seam of the program. The OS layer fills it at start-up (OsRtlInstall,
// Base/Os/OsRtl.h) with its millisecond clock and wall clock. Modules read
// the time through Time.h (TimeGetRealMs, TimeGetMs, TimeGetFileTime and the
// rest), so one clock installed here moves them all: tests use
// tests/TestUtil/TestClock.h. A seam that replaces a module's timers carries
// the clock of those timers (the file and game connections' seam tables,
// the preferences' save timers; their default is this clock), and the file
// client's wait has its own for the reason given where it is declared.
// Code that sleeps on the time (the event loop's waits) and the random
// pool's entropy read the OS layer's clock itself. The runtime library has no clock of its own, so
// reading the time before one is installed is a contract violation.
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
