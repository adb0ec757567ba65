// Front of the I/O executive: the operations table, the front functions,
// the idle-procedure list, the performance counters, error mapping and the
// exit-time shutdown.
//
// Invariants:
// - s_api is filled exactly once, before its first use (construct on first
//   use: the static initialisers of other files may call in early).
// - An idle procedure runs only while it is in s_idleProcs: a worker checks
//   membership under the idle lock right before each call, and
//   IoRemoveIdleProc waits for calls already running on other threads, so
//   nothing runs after its owner removed it.
// - IoShutdown is registered with the exit list by the first start of any
//   thread of this layer, after every static initialiser registered its
//   destructor, so it runs before all static destructors.
#include "Base/Os/Io.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <time.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

IoApi s_api;

static CCritSect s_initLock;
static std::atomic<uint32_t> s_shutdownUnregistered{1};
static thread_local bool t_failWaitCall = false;
static std::atomic<int32_t> s_perf[NUM_IOPERF_COUNTERS];
static void (*s_lookupShutdown)(uint32_t) = nullptr;

// Idle procedures. s_running[i] is the procedure worker i + 1 is calling.
constexpr unsigned IDLE_MAX_WORKERS = 32;
static std::mutex s_idleLock;
static std::condition_variable s_idleDone;
static TArray<IoIdleProc> s_idleProcs{64};
static std::atomic<unsigned> s_idleCount{0};
static IoIdleProc s_exeIoRunning[IDLE_MAX_WORKERS];
static unsigned s_removeWaiters = 0;
static thread_local uint32_t t_idleWorkerId = 0;

static void FillApiOnce() {
    static bool s_filled = false;  // guarded by s_initLock
    if (s_filled)
        return;
    ASSERT_TEXT(!s_api.initialize, "!s_api.initialize");
    NtFillApi(&s_api);
    s_filled = true;
}

static void IoShutdownAtExit() {
    IoShutdown();
}

void IoEnsureExitShutdown() {
    if (s_shutdownUnregistered.exchange(0))
        std::atexit(IoShutdownAtExit);
}

void IoInitialize() {
    IoEnsureExitShutdown();
    CCritSectLock lock(s_initLock);
    FillApiOnce();
    s_api.initialize();
}

static void EnsureApi() {
    if (!s_api.initialize) {
        CCritSectLock lock(s_initLock);
        FillApiOnce();
    }
}

bool IoSignalExit() {
    EnsureApi();
    return s_api.signalExit();
}

uint32_t IoWaitForExit() {
    EnsureApi();
    return s_api.waitForExit();
}

void IoSleep(uint32_t ms) {
    EnsureApi();
    s_api.sleep(ms);
}

bool IoPostCallback(IoCallbackProc proc, void* param) {
    EnsureApi();
    return s_api.postCallback(proc, param);
}

void IoSetNoWait(bool noWait) {
    t_failWaitCall = noWait;
}

bool IoCanWait() {
    return !t_failWaitCall;
}

void IoAssertCanWait() {
    ASSERT_TEXT(!t_failWaitCall, "AssertCanWait");
}

void IoSetLookupShutdownProc(void (*proc)(uint32_t timeoutMs)) {
    s_lookupShutdown = proc;
}

void IoShutdown() {
    EnsureApi();
    s_api.shutdown(IO_INFINITE);
    ExeTimerShutdown(IO_INFINITE);
    if (s_lookupShutdown)
        s_lookupShutdown(IO_INFINITE);
    ThreadWatchdogShutdown(IO_INFINITE);
}

// ---------------------------------------------------------------------------
// Idle procedures

void IoAddIdleProc(IoIdleProc proc) {
    ASSERT_TEXT(proc, "proc");
    IoInitialize();
    {
        std::lock_guard<std::mutex> lock(s_idleLock);
        s_idleProcs.Add(proc);
        s_idleCount.store(s_idleProcs.Count(), std::memory_order_release);
    }
    // Workers that found no idle work wait without limit; wake them so the
    // new procedure runs without waiting for unrelated I/O.
    NtWakeWorkers();
}

void IoWakeIdle() {
    NtWakeOne();
}

static bool IdleListHolds(IoIdleProc proc) {
    for (IoIdleProc p : s_idleProcs)
        if (p == proc)
            return true;
    return false;
}

static bool IdleRunning(IoIdleProc proc) {
    for (unsigned i = 0; i < IDLE_MAX_WORKERS; ++i)
        if (s_exeIoRunning[i] == proc)
            return true;
    return false;
}

void IoRemoveIdleProc(IoIdleProc proc) {
    std::unique_lock<std::mutex> lock(s_idleLock);
    for (unsigned i = 0; i < s_idleProcs.Count(); ++i) {
        if (s_idleProcs[i] == proc) {
            s_idleProcs.DeleteUnordered(i);
            break;
        }
    }
    s_idleCount.store(s_idleProcs.Count(), std::memory_order_release);
    // While another entry of proc remains, its owner is not going away.
    if (IdleListHolds(proc))
        return;
    // Called from proc itself: waiting for the other calls of proc could
    // wait for one that waits for this one.
    if (t_idleWorkerId && s_exeIoRunning[t_idleWorkerId - 1] == proc)
        return;
    ++s_removeWaiters;
    s_idleDone.wait(lock, [proc] { return !IdleRunning(proc); });
    --s_removeWaiters;
}

unsigned IoIdleProcCount() {
    std::lock_guard<std::mutex> lock(s_idleLock);
    return s_idleProcs.Count();
}

uint32_t IoRunIdleProcs(uint32_t nowMs, uint32_t workerId) {
    ASSERT_TEXT(workerId && workerId <= IDLE_MAX_WORKERS, "workerId");
    if (!s_idleCount.load(std::memory_order_acquire))
        return IO_IDLE_NO_WISH;

    constexpr unsigned LOCAL = 16;
    IoIdleProc local[LOCAL];
    TArray<IoIdleProc> spill;
    IoIdleProc* procs = local;
    unsigned count;
    {
        std::lock_guard<std::mutex> lock(s_idleLock);
        count = s_idleProcs.Count();
        if (count > LOCAL) {
            spill.SetCount(count);
            procs = spill.Ptr();
        }
        for (unsigned i = 0; i < count; ++i)
            procs[i] = s_idleProcs[i];
    }

    // Idle procedures start without a property context; one that sets its
    // own (the event scheduler) leaves none behind.
    PropContextSet(nullptr);
    bool wasNoWait = t_failWaitCall;
    uint32_t savedWorker = t_idleWorkerId;
    t_failWaitCall = false;
    t_idleWorkerId = workerId;
    uint32_t result = IO_IDLE_NO_WISH;
    for (unsigned i = 0; i < count; ++i) {
        IoIdleProc proc = procs[i];
        {
            std::lock_guard<std::mutex> lock(s_idleLock);
            if (!IdleListHolds(proc))
                continue;  // removed since the copy was taken
            s_exeIoRunning[workerId - 1] = proc;
        }
        uint32_t delay = proc(nowMs, workerId);
        {
            std::lock_guard<std::mutex> lock(s_idleLock);
            s_exeIoRunning[workerId - 1] = nullptr;
            if (s_removeWaiters)
                s_idleDone.notify_all();
        }
        if (delay < result)
            result = delay;
    }
    t_idleWorkerId = savedWorker;
    t_failWaitCall = wasNoWait;
    PropContextSet(nullptr);
    return result;
}

// ---------------------------------------------------------------------------
// Counters, errors, fatal failures

int32_t IoGetPerfCounter(unsigned id) {
    ASSERT_TEXT(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    return s_perf[id].load(std::memory_order_relaxed);
}

void IoPerfCounterAdd(unsigned id, int32_t delta) {
    ASSERT_TEXT(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    s_perf[id].fetch_add(delta, std::memory_order_relaxed);
}

uint32_t IoMapError(int error) {
    switch (error) {
        case 0:
            return FILE_SUCCESS;
        case ENOENT:
            return FILE_ERROR_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case ENODEV:
        case ENXIO:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EINVAL:
            return FILE_ERROR_PATH;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EROFS:
        case EISDIR:
            return FILE_ERROR_ACCESS;
        case ENOSPC:
        case EDQUOT:
            return FILE_ERROR_DISK_FULL;
        case EWOULDBLOCK:  // a conflicting flock: another opener holds the file
        case EBUSY:
        case ETXTBSY:
            return FILE_ERROR_SHARING;
        default:
            LogMsg(LOG_PERF, "Unexpected OS error [%#x]", unsigned(error));
            return FILE_ERROR_PATH;
    }
}

uint32_t IoMapLastError() {
    return IoMapError(errno);
}

void IoFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ErrDumpAssert(text, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Program entry helpers

static int s_argc = 0;
static char** s_argv = nullptr;
static std::atomic<void (*)()> s_quitProc{nullptr};
static std::atomic<bool> s_quitRequested{false};

void OsSetArgs(int argc, char** argv) {
    s_argc = argc;
    s_argv = argv;
}

char** OsGetArgs(int* argc) {
    if (argc)
        *argc = s_argc;
    return s_argv;
}

void OsSetQuitProc(void (*proc)()) {
    s_quitProc.store(proc);
}

bool OsQuitRequested() {
    return s_quitRequested.load();
}

void OsSetQuitRequested(bool requested) {
    s_quitRequested.store(requested);
}

void OsRequestQuit() {
    s_quitRequested.store(true);
    if (void (*proc)() = s_quitProc.load())
        proc();
    else
        IoSignalExit();
}

uint32_t OsTimerPeriodCalc(bool capsOk, uint32_t periodMin, uint32_t periodMax) {
    if (!capsOk)
        return 0;
    uint32_t period = periodMin ? periodMin : 1;
    if (period >= periodMax)
        period = periodMax;
    return period;
}
