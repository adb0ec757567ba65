// Test helper: the program's time for one scope. CTestClock installs a
// steppable clock in the runtime library's one clock seam (TimeSetClock,
// Base/Rtl/TimeClock.h) and puts the previous clock back when it ends, so
// every module that reads the time (through Base/Rtl/Time.h) reads this one.
// The millisecond clock and the wall clock move together with Advance; each
// can also be set alone. Threads of the code under test may read the clock
// while the test moves it. One test clock at a time.
#pragma once

#include "Base/Rtl/Time.h"
#include "Base/Rtl/TimeClock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class CTestClock {
public:
    // 2020-01-01 00:00 UTC: a wall clock well after 2001.
    static constexpr uint64_t DEFAULT_FILE_TIME = 132223104000000000ull;

    explicit CTestClock(uint32_t ms = 0, uint64_t fileTime = DEFAULT_FILE_TIME)
        : m_previous(TimeGetClock()) {
        if (s_installed.exchange(true)) {
            std::fputs("CTestClock: a test clock is already installed\n", stderr);
            std::abort();
        }
        s_ms = ms;
        s_fileTime = fileTime;
        static constexpr TimeClock CLOCK{GetMs, GetFileTime};
        TimeSetClock(&CLOCK);
    }
    ~CTestClock() {
        TimeSetClock(m_previous.getMs ? &m_previous : nullptr);
        s_installed = false;
    }
    CTestClock(const CTestClock&) = delete;
    CTestClock& operator=(const CTestClock&) = delete;

    // Moves both clocks on by ms.
    void Advance(uint32_t ms) {
        s_ms += ms;
        s_fileTime += ms * TIME_FILETIME_PER_MS;
    }
    void SetMs(uint32_t ms) {
        s_ms = ms;
    }
    void SetFileTime(uint64_t fileTime) {
        s_fileTime = fileTime;
    }
    // The wall clock as seconds since 2001 (TimeGetSeconds).
    void SetSeconds(uint32_t seconds) {
        s_fileTime = TimeSecondsToFileTime(seconds);
    }
    uint32_t Ms() const {
        return s_ms;
    }
    uint64_t FileTime() const {
        return s_fileTime;
    }
    uint32_t Seconds() const {
        return TimeFileTimeToSeconds(s_fileTime);
    }

private:
    static uint32_t GetMs() {
        return s_ms;
    }
    static uint64_t GetFileTime() {
        return s_fileTime;
    }

    static inline std::atomic<bool> s_installed{false};
    static inline std::atomic<uint32_t> s_ms{0};
    static inline std::atomic<uint64_t> s_fileTime{0};
    TimeClock m_previous;
};
