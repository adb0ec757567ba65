// Process clocks over CLOCK_MONOTONIC (milliseconds and the nanosecond
// counter) and CLOCK_REALTIME (file time). See Base/Os/Clock.h.
#include "Base/Os/Clock.h"

#include "Base/Os/ErrDump.h"

#include <atomic>
#include <ctime>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t TIME_EPOCH_1601_TO_1970 = 11644473600;

uint32_t SysRawMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Cut to 32 bits on purpose: the raw counter wraps like the offset clock.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

bool SysCounterFrequency(uint64_t* ticksPerSecond) {
    *ticksPerSecond = 1000000000u;
    return true;
}

bool SysCounter(uint64_t* ticks) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *ticks = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

uint64_t SysFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t seconds = static_cast<int64_t>(ts.tv_sec) + TIME_EPOCH_1601_TO_1970;
    if (seconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

std::atomic<uint32_t (*)()> s_rawMs{SysRawMs};
std::atomic<bool (*)(uint64_t*)> s_counterFrequency{SysCounterFrequency};
std::atomic<bool (*)(uint64_t*)> s_counter{SysCounter};
std::atomic<uint64_t (*)()> s_fileTime{SysFileTime};

// 0 until the first reading, then odd.
std::atomic<uint32_t> s_offset{0};

// The test seam keeps the real offset aside while injected sources run.
bool s_injected;
uint32_t s_savedOffset;

uint64_t ReadCounter() {
    uint64_t ticks = 0;
    bool result = s_counter.load(std::memory_order_relaxed)(&ticks);
    ASSERT_TEXT(result, "result");
    return ticks;
}

}  // namespace

uint32_t ExeTimeComputeOffset(uint32_t raw) {
    uint32_t v = (raw & 0xffffu) | 0x7fff0000u | ((~raw & 0x80u) << 24);
    return (v - raw) | 1u;
}

uint32_t ExeTimeGetMs() {
    uint32_t raw = s_rawMs.load(std::memory_order_relaxed)();
    uint32_t offset = s_offset.load(std::memory_order_relaxed);
    if (offset == 0) {
        uint32_t expected = 0;
        offset = ExeTimeComputeOffset(raw);
        // Two first readings racing agree on one offset: the loser takes the
        // winner's.
        if (!s_offset.compare_exchange_strong(expected, offset, std::memory_order_relaxed))
            offset = expected;
    }
    return raw + offset;
}

uint64_t ExeTimeGetUs() {
    uint64_t frequency = 0;
    bool result = s_counterFrequency.load(std::memory_order_relaxed)(&frequency);
    ASSERT_TEXT(result && frequency, "result");
    uint64_t ticks = ReadCounter();
    // Split so that the product cannot overflow for any realistic frequency.
    return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

uint64_t ExeTimeGetCounter() {
    return ReadCounter();
}

uint64_t ExeTimeGetCounterFrequency() {
    uint64_t frequency = 0;
    bool result = s_counterFrequency.load(std::memory_order_relaxed)(&frequency);
    ASSERT_TEXT(result && frequency, "result");
    return frequency;
}

uint64_t ExeTimeGetFileTime() {
    return s_fileTime.load(std::memory_order_relaxed)();
}

bool ExeTimeSplitFileTime(uint64_t fileTime, bool universal, ExeTimeFields* out) {
    ASSERT_TEXT(out, "out");
    const time_t seconds = time_t(int64_t(fileTime / 10000000) - TIME_EPOCH_1601_TO_1970);
    struct tm fields;
    if (!(universal ? gmtime_r(&seconds, &fields) : localtime_r(&seconds, &fields)))
        return false;
    out->year = uint32_t(fields.tm_year + 1900);
    out->month = uint32_t(fields.tm_mon + 1);
    out->day = uint32_t(fields.tm_mday);
    out->dayOfWeek = uint32_t(fields.tm_wday);
    out->hour = uint32_t(fields.tm_hour);
    out->minute = uint32_t(fields.tm_min);
    out->second = uint32_t(fields.tm_sec);
    return true;
}

void ExeTimePerfClockInit(ExeTimePerfClock* clock) {
    uint64_t frequency = 0;
    bool result = s_counterFrequency.load(std::memory_order_relaxed)(&frequency) && frequency != 0;
    ASSERT_TEXT(result, "result");
    clock->frequency = frequency;
    clock->baseCounter = ReadCounter();
    clock->baseMs = ExeTimeGetMs();
    clock->lastMs = clock->baseMs;
}

uint32_t ExeTimePerfClockGetMs(ExeTimePerfClock* clock) {
    uint64_t now = ReadCounter();
    uint32_t tgt = ExeTimeGetMs();

    // Milliseconds since the base by the counter. Split so that the product
    // by 1000 cannot overflow however long the base lags; the quotient is
    // the same as (ticks * 1000) / frequency.
    uint64_t ticks = now - clock->baseCounter;
    uint64_t f = clock->frequency;
    uint32_t e = static_cast<uint32_t>((ticks / f) * 1000u + (ticks % f) * 1000u / f);
    // Milliseconds since the base by the process clock.
    uint32_t d = tgt - clock->baseMs;

    if (e - d <= 100 || d - e <= 100) {
        uint32_t result = clock->baseMs + e;
        clock->lastMs = result;
        if (e > 1000 && d > 1000) {
            clock->baseCounter += f;
            clock->baseMs += 1000;
        }
        return result;
    }

    // The clocks disagree (a counter jump, a suspend): follow the process
    // clock, but never go back behind the last reading.
    uint32_t result = tgt;
    if (clock->lastMs - tgt < 0x7fffffffu)
        result = clock->lastMs;
    clock->baseCounter = now;
    clock->baseMs = result;
    clock->lastMs = result;
    return result;
}

void ExeTimeSetSources(const ExeTimeSources* sources) {
    if (sources) {
        if (!s_injected) {
            s_savedOffset = s_offset.load();
            s_injected = true;
        }
        s_rawMs = sources->rawMs ? sources->rawMs : SysRawMs;
        s_counterFrequency =
            sources->counterFrequency ? sources->counterFrequency : SysCounterFrequency;
        s_counter = sources->counter ? sources->counter : SysCounter;
        s_fileTime = sources->fileTime ? sources->fileTime : SysFileTime;
        s_offset = 0;
        return;
    }
    s_rawMs = SysRawMs;
    s_counterFrequency = SysCounterFrequency;
    s_counter = SysCounter;
    s_fileTime = SysFileTime;
    if (s_injected) {
        s_offset = s_savedOffset;
        s_injected = false;
    }
}

// Fix the offset during start-up, before any second thread exists.
[[maybe_unused]] static const uint32_t s_startupMs = ExeTimeGetMs();
