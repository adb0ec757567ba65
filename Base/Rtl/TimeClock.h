// The process clocks under the time sources (Base/Rtl/Time.h): a seam the
// OS layer fills at start-up (OsRtlInstall, Base/Os/OsRtl.h) with its
// millisecond clock and wall clock. The runtime library has no clock of its
// own, so reading the time before one is installed is a contract violation.
#pragma once

#include <cstdint>

struct TimeClock {
    uint32_t (*getMs)();        // the process millisecond clock (wraps modulo 2^32)
    uint64_t (*getFileTime)();  // the wall clock as a file time (100-ns units since 1601)
};

// Installs the clock (null: none). Both members must be set. Only before
// other threads read the time.
void TimeSetClock(const TimeClock* clock);
