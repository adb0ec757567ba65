// Time sources. See Base/Rtl/Time.h.
#include "Base/Rtl/Time.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/TimeClock.h"

#include <atomic>

// Answers the time from one of two sources: the clock kept in the current property context while
// context mode is on, or the process clocks installed through TimeSetClock. Apart from
// TimeGetRealMs, the readers choose the source anew on each call through GetAnsweringContext. A
// context clock needs TimeStart before TimeAdvance or a read in context mode, because a realTime
// of 0 marks it as not started. Seconds and minutes are derived from the file time.
static_assert(sizeof(TimeContext) == 16, "TimeContext is four words");

namespace {

constexpr uint32_t TIME_MODE_CONTEXT = 1;
constexpr uint32_t TIME_MODE_PROCESS = 2;

// 0 at start, TIME_MODE_CONTEXT while event contexts exist, then
// TIME_MODE_PROCESS; written by the event system, read from any thread.
std::atomic<uint32_t> s_mode{0};

// Indexed by ETimeUnit and ascending, which TimeToUnit's downward search relies on. Twelve months
// come to 31556928 seconds, two more than the year, so a result of 12 months never occurs.
constexpr uint32_t s_unitSeconds[TIME_UNITS] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};

TimeContext* TimeGetContext() {
    return static_cast<TimeContext*>(PropGet(PROP_SLOT_TIME));
}

// The context whose clock answers, or null for the process clocks.
TimeContext* GetAnsweringContext() {
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT)
        return nullptr;
    // Without a current context this stays null, so the reads fall to the process clocks even in
    // context mode.
    TimeContext* context = TimeGetContext();
    if (context)
        ASSERT_TEXT(context->realTime, "context->realTime");
    return context;
}

const TPropModule<PROP_SLOT_TIME, TimeContextCreate, TimeContextDestroy> s_propModule;

// Read from any thread, replaced by tests while other threads run.
std::atomic<uint32_t (*)()> s_getMs{nullptr};
std::atomic<uint64_t (*)()> s_getFileTime{nullptr};

uint32_t ProcessMs() {
    uint32_t (*getMs)() = s_getMs.load(std::memory_order_acquire);
    ASSERT_TEXT(getMs, "a process clock is installed (TimeSetClock)");
    return getMs();
}

uint64_t ProcessFileTime() {
    uint64_t (*getFileTime)() = s_getFileTime.load(std::memory_order_acquire);
    ASSERT_TEXT(getFileTime, "a process clock is installed (TimeSetClock)");
    return getFileTime();
}

}  // namespace

void TimeSetClock(const TimeClock* clock) {
    ASSERT_TEXT(!clock || (clock->getMs && clock->getFileTime), "a clock has both procedures");
    // Release pairs with the acquire loads of the readers: a thread that sees the new pointer also
    // sees what the installing thread wrote before it. The two pointers are stored one after the
    // other, not as a pair.
    s_getMs.store(clock ? clock->getMs : nullptr, std::memory_order_release);
    s_getFileTime.store(clock ? clock->getFileTime : nullptr, std::memory_order_release);
}

TimeClock TimeGetClock() {
    return {s_getMs.load(std::memory_order_acquire), s_getFileTime.load(std::memory_order_acquire)};
}

uint32_t TimeGetMs() {
    TimeContext* context = GetAnsweringContext();
    return context ? context->ms : ProcessMs();
}

uint32_t TimeGetRealMs() {
    return ProcessMs();
}

uint64_t TimeGetFileTime() {
    TimeContext* context = GetAnsweringContext();
    return context ? context->realTime : ProcessFileTime();
}

uint32_t TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    return TimeFileTimeToMinutes(TimeGetFileTime());
}

// A wall clock set before 2001 reads as the start of 2001 rather than as a
// wrapped count far in the future.
uint32_t TimeFileTimeToSeconds(uint64_t fileTime) {
    if (fileTime < TIME_2001)
        return 0;
    return static_cast<uint32_t>((fileTime - TIME_2001) / TIME_FILETIME_PER_SECOND);
}

uint64_t TimeSecondsToFileTime(uint32_t seconds) {
    return seconds * TIME_FILETIME_PER_SECOND + TIME_2001;
}

uint32_t TimeFileTimeToMinutes(uint64_t fileTime) {
    if (fileTime < TIME_2001)
        return 0;
    // TIME_2001 is a whole number of minutes, so dividing before subtracting loses nothing: 90
    // seconds past it gives 1.
    return static_cast<uint32_t>(fileTime / TIME_FILETIME_PER_MINUTE - TIME_MINUTES_2001);
}

// Picks the largest unit that fits at least once and drops the remainder: 90000 seconds become 1
// day, 7200 become 2 hours. Zero stops at seconds with value 0.
void TimeToUnit(uint32_t seconds, TimeUnitValue* out) {
    uint32_t unit = TIME_UNITS - 1;
    while (unit > TIME_UNIT_SECONDS && s_unitSeconds[unit] > seconds)
        --unit;
    out->unit = unit;
    out->value = seconds / s_unitSeconds[unit];
}

void TimeStart(uint64_t realTime, uint32_t ms) {
    TimeContext* context = TimeGetContext();
    ASSERT_TEXT(context, "context");
    ASSERT_TEXT(realTime, "realTime");
    ASSERT_TEXT(!context->realTime, "!context->realTime");
    context->realTime = realTime;
    context->ms = ms;
}

uint32_t TimeAdvance(uint32_t elapsedMs) {
    TimeContext* context = TimeGetContext();
    ASSERT_TEXT(context, "context");
    ASSERT_TEXT(context->realTime, "context->realTime");
    // The 64-bit constant widens the product, so a long step cannot overflow it. Both clocks move
    // together: 50 ms adds 500000 to realTime, while ms may wrap.
    context->realTime += elapsedMs * TIME_FILETIME_PER_MS;
    context->ms += elapsedMs;
    return context->ms;
}

void TimeUseContextClock(bool on) {
    s_mode.store(on ? TIME_MODE_CONTEXT : TIME_MODE_PROCESS, std::memory_order_relaxed);
}

void* TimeContextCreate() {
    return PropObjectCreate<TimeContext>();
}

void TimeContextDestroy(void* object) {
    PropObjectDestroy<TimeContext>(object);
}
