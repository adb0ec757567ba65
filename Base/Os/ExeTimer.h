// The timer thread "ExeTimer": runs timer procedures at their due times.
//
// A timer's procedure runs on the timer thread as proc(param) and returns
// the delay in ms until it wants to run again (EXE_TIMER_STOP: not again
// until ExeTimerSet schedules it), so periodic work needs no re-arming call.
// Timers can be re-scheduled from any thread; deletion is handed to the timer
// thread, so a timer is never freed while its procedure runs.
//
// Invariants:
// - Procedures run one at a time, in due-time order (earlier = smaller
//   signed 32-bit difference on the ExeTimeGetMs scale); a late procedure
//   is called late, with no catch-up, and its next due time counts from the
//   end of the call.
// - A timer is deleted once; its record is freed by the timer thread (or
//   the shutdown), never by the caller.
// - At shutdown no timer may still be scheduled and no idle procedure of
//   the executive may still be registered.
#pragma once

#include <cstdint>

struct ExeTimer;
struct PropContext;

constexpr int32_t EXE_TIMER_STOP = -1;             // not scheduled / stop
constexpr int32_t EXE_TIMER_NEGATIVE_MS = 120000;  // what another negative delay becomes
constexpr uint32_t EXE_TIMER_FLAG_EARLIER =
    1;  // ExeTimerSet: move only toward an earlier time; -1 is ignored
constexpr uint32_t EXE_TIMER_FLAG_WAIT =
    1;  // ExeTimerDelete: wait until the procedure is not running

using ExeTimerProc = int32_t (*)(uintptr_t param);

// Creates a timer (written to *timerOut before it can run) due in delayMs
// (0 or more), or unscheduled with EXE_TIMER_STOP. propContext is made the
// thread's property context while the procedure runs. Starts the timer
// thread on first use.
void ExeTimerCreate(ExeTimer** timerOut, ExeTimerProc proc, int32_t delayMs, uintptr_t param,
                    PropContext* propContext);
// Schedules the timer delayMs from now, or takes it out with EXE_TIMER_STOP.
void ExeTimerSet(ExeTimer* timer, int32_t delayMs, uint32_t flags);
// Deletes the timer. With EXE_TIMER_FLAG_WAIT, returns only when no timer
// with the same procedure is running on the timer thread; that wait asserts
// on a no-wait thread and from inside the timer's own procedure.
void ExeTimerDelete(ExeTimer* timer, uint32_t flags);

// Whether the timer waits in the queue (not idle, not running).
bool ExeTimerIsScheduled(ExeTimer* timer);

// Stops the timer thread (waiting up to timeoutMs), frees deleted timers and
// asserts that nothing is left scheduled. Called by IoShutdown.
void ExeTimerShutdown(uint32_t timeoutMs);

// The timer thread reads the process clock (TimeGetRealMs). After a test
// moved its clock, ExeTimerWake lets the thread look again.
void ExeTimerWake();
