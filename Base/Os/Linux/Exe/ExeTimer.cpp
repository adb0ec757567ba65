// The timer thread "ExeTimer": a priority queue of timers by due time and
// one named thread that runs the due procedures.
//
// Invariants:
// - The timer lock guards the queue, the delete list, every timer's due time
//   and the running-procedure word; procedures run without it.
// - Only the timer thread (or the shutdown, once it has stopped) frees timer
//   records, and only from the delete list, which it drains before it runs
//   the next due timer: a deleted timer never runs again and is never freed
//   while its procedure runs.
// - The thread sleeps until the earliest due time or until a change that
//   makes a timer the first one wakes it.
#include "Base/Os/ExeTimer.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct ExeTimer : TPriQNodeP<uint32_t> {  // m_priority: the due time
    ExeTimerProc m_proc = nullptr;
    uintptr_t m_param = 0;
    PropContext* m_propContext = nullptr;
    TLink<ExeTimer> m_deleteLink;
    bool m_warned = false;  // the negative-delay message was logged
};

namespace {
struct CTimerQueue : TPriQ<ExeTimer, uint32_t, PriQTimeBefore> {
    CTimerQueue() {
        SetBaseNode();
    }
};
}  // namespace

static std::mutex s_timerLock;
static CTimerQueue s_timerProcs;
static LIST_DECLARE(ExeTimer, m_deleteLink) s_deleteList;
static ExeTimerProc s_runningProc = nullptr;
static std::condition_variable s_runningDone;
static std::condition_variable s_wakeCond;
static bool s_wake = false;  // auto-reset wake event
static bool s_timerRunning = false;
static HThread s_thread = nullptr;
static thread_local bool t_onTimerThread = false;

static uint32_t TimerNow() {
    return TimeGetRealMs();
}

static int32_t CheckDelay(ExeTimer* timer, int32_t delayMs) {
    if (delayMs >= 0)
        return delayMs;
    if (!timer->m_warned) {
        timer->m_warned = true;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p", (void*)timer->m_proc);
    }
    return EXE_TIMER_NEGATIVE_MS;
}

// With the timer lock held.
static void FreeDeleted() {
    while (ExeTimer* timer = s_deleteList.Head()) {
        s_deleteList.Unlink(timer);
        if (timer->IsLinked())
            s_timerProcs.Remove(timer);
        delete timer;
    }
}

static void Wake() {
    {
        std::lock_guard<std::mutex> lock(s_timerLock);
        s_wake = true;
    }
    s_wakeCond.notify_one();
}

static uint32_t TimerThreadProc(ThreadRecord*) {
    t_onTimerThread = true;
    std::unique_lock<std::mutex> lock(s_timerLock);
    while (s_timerRunning) {
        uint32_t now = TimerNow();
        FreeDeleted();
        ExeTimer* timer = s_timerProcs.Top();
        if (timer && ExeTimeDiff(timer->m_priority, now) <= 0) {
            s_timerProcs.Pop();
            s_runningProc = timer->m_proc;
            lock.unlock();
            PropContextSet(timer->m_propContext);
            int32_t result = timer->m_proc(timer->m_param);
            PropContextSet(nullptr);
            lock.lock();
            s_runningProc = nullptr;
            s_runningDone.notify_all();
            if (result == EXE_TIMER_STOP)
                continue;
            uint32_t due = TimerNow() + uint32_t(CheckDelay(timer, result));
            if (!timer->IsLinked()) {
                timer->m_priority = due;
                s_timerProcs.Insert(timer);
            } else if (ExeTimeDiff(due, timer->m_priority) <= 0) {
                // Re-scheduled by its procedure: only ever moved earlier here.
                s_timerProcs.SetPriority(timer, due);
            }
            continue;
        }
        if (timer) {
            uint32_t wait = uint32_t(ExeTimeDiff(timer->m_priority, now));
            s_wakeCond.wait_for(lock, std::chrono::milliseconds(wait), [] { return s_wake; });
        } else {
            s_wakeCond.wait(lock, [] { return s_wake; });
        }
        s_wake = false;
    }
    t_onTimerThread = false;
    return 0;
}

void ExeTimerCreate(ExeTimer** timerOut, ExeTimerProc proc, int32_t delayMs, uintptr_t param,
                    PropContext* propContext) {
    ASSERT_TEXT(timerOut, "timerOut");
    ASSERT_TEXT(proc, "proc");
    ASSERT_TEXT(delayMs >= EXE_TIMER_STOP, "delayMs >= -1");
    ExeTimer* timer = new ExeTimer;
    timer->m_proc = proc;
    timer->m_param = param;
    timer->m_propContext = propContext;
    *timerOut = timer;

    bool first = false;
    {
        std::lock_guard<std::mutex> lock(s_timerLock);
        if (!s_timerRunning) {
            s_timerRunning = true;
            s_wake = false;
            s_thread = ThreadCreate(TimerThreadProc, 0, u"ExeTimer");
        }
        if (delayMs != EXE_TIMER_STOP) {
            timer->m_priority = TimerNow() + uint32_t(delayMs);
            s_timerProcs.Insert(timer);
            first = s_timerProcs.Top() == timer;
        }
    }
    if (first)
        Wake();
}

void ExeTimerSet(ExeTimer* timer, int32_t delayMs, uint32_t flags) {
    ASSERT_TEXT(timer, "timer");
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(s_timerLock);
        if (delayMs == EXE_TIMER_STOP) {
            if (!(flags & EXE_TIMER_FLAG_EARLIER) && timer->IsLinked())
                s_timerProcs.Remove(timer);
            return;
        }
        uint32_t due = TimerNow() + uint32_t(CheckDelay(timer, delayMs));
        if (!timer->IsLinked()) {
            timer->m_priority = due;
            s_timerProcs.Insert(timer);
        } else if (!(flags & EXE_TIMER_FLAG_EARLIER) || ExeTimeDiff(due, timer->m_priority) <= 0) {
            s_timerProcs.SetPriority(timer, due);
        }
        first = s_timerProcs.Top() == timer;
    }
    if (first)
        Wake();
}

void ExeTimerDelete(ExeTimer* timer, uint32_t flags) {
    ASSERT_TEXT(timer, "timer");
    std::unique_lock<std::mutex> lock(s_timerLock);
    ASSERT_TEXT(!timer->m_deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
    ExeTimerProc proc = timer->m_proc;
    s_deleteList.LinkTail(timer);
    if (!(flags & EXE_TIMER_FLAG_WAIT))
        return;
    IoAssertCanWait();
    // On the timer thread the running procedure is the caller itself:
    // waiting for it would never end.
    ASSERT_TEXT(!(t_onTimerThread && s_runningProc == proc), "!waitForOwnProc");
    s_runningDone.wait(lock, [proc] { return s_runningProc != proc; });
}

bool ExeTimerIsScheduled(ExeTimer* timer) {
    std::lock_guard<std::mutex> lock(s_timerLock);
    return timer->IsLinked();
}

void ExeTimerShutdown(uint32_t timeoutMs) {
    HThread thread;
    {
        std::lock_guard<std::mutex> lock(s_timerLock);
        s_timerRunning = false;
        thread = s_thread;
        s_thread = nullptr;
    }
    if (thread) {
        Wake();
        if (!ThreadWaitTimed(thread, timeoutMs))
            ThreadClose(thread);
    }
    std::lock_guard<std::mutex> lock(s_timerLock);
    s_wake = false;
    FreeDeleted();
    ASSERT_TEXT(!s_timerProcs.Top(), "!s_timerProcs.Root()");
    ASSERT_TEXT(!IoIdleProcCount(), "!s_idleProcs.Count()");
}

void ExeTimerWake() {
    Wake();
}
