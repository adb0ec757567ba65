// Named threads, the thread registry and the deadlock watchdog.
//
// Invariants:
// - A record joins the registry (and counter IOPERF_THREADS_RUNNING rises)
//   under the registry lock before its thread is created, so the registry
//   never misses a thread that may run; it leaves when the procedure has
//   returned. m_thread is stored before the lock is released, so readers
//   under the lock always see it.
// - The watchdog thread is not in the registry; it is started once and
//   stopped only by ThreadWatchdogShutdown.
// - The dump procedure runs under the registry lock: no thread registers or
//   leaves during a dump.
#include "Base/Os/Thread.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"

#include <SDL.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

// Starts and joins the program's threads, keeps a list of those running and can dump it. Each
// thread has two objects: a ThreadRecord, which ThreadTrampoline frees as the thread ends, and an
// OsThread handle, which the creator owns until a successful ThreadWaitTimed or a ThreadClose
// frees it. s_registryLock guards the list, while s_watchdogLock guards only the flags that wake
// and stop the watchdog. That thread calls ThreadWatchdogCheck every five seconds.
// ThreadWatchdogShutdown stops it, then gives the listed threads time to end and dumps those that
// remain.
struct OsThread {
    pthread_t m_thread;
};

static CCritSect s_registryLock;
static LIST_DECLARE(ThreadRecord, m_link) s_registry;

static void DefaultDump(const char* reason, ThreadRecord* const* records, unsigned count);
static std::atomic<ThreadDumpProc> s_dumpProc{DefaultDump};
static std::atomic<bool (*)()> s_chordProc{nullptr};
static std::atomic<void (*)(uint32_t)> s_shutdownSleep{nullptr};

// Watchdog state.
constexpr uint32_t WATCHDOG_PERIOD_MS = 5000;
constexpr uint32_t SHUTDOWN_WAIT_MS = 10000;
constexpr uint32_t SHUTDOWN_STEP_MS = 10;
static std::atomic<uint32_t> s_watchdogFlags{0};
static std::atomic<uint32_t> s_watchdogStarted{0};
static std::mutex s_watchdogLock;
static std::condition_variable s_watchdogCond;
static bool s_watchdogEvent = false;  // auto-reset
static bool s_watchdogStop = false;
static HThread s_watchdogThread = nullptr;

// The name as UTF-8, cut to 15 bytes on a character boundary.
static void NameToUtf8(const char16_t* name, char* out, size_t outBytes) {
    size_t used = 0;
    for (const char16_t* p = name; *p; ++p) {
        uint32_t c = *p;
        // Surrogates are not paired up: each half becomes its own question mark, so a character
        // outside the basic plane shows as two.
        if (c >= 0xd800 && c <= 0xdfff)
            c = '?';
        char bytes[3];
        size_t n;
        if (c < 0x80) {
            bytes[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = char(0xc0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3f));
            n = 2;
        } else {
            bytes[0] = char(0xe0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3f));
            bytes[2] = char(0x80 | (c & 0x3f));
            n = 3;
        }
        // The extra 1 keeps room for the terminator. With 14 of 16 bytes used, a two-byte
        // character would need 17, so the name ends at 14 bytes.
        if (used + n + 1 > outBytes)
            break;
        std::memcpy(out + used, bytes, n);
        used += n;
    }
    out[used] = 0;
}

static void* ThreadTrampoline(void* arg) {
    ThreadRecord* record = static_cast<ThreadRecord*>(arg);
    record->m_tid = int(gettid());
    // Linux limits a thread name to 16 bytes with its terminator, and pthread_setname_np refuses a
    // longer one instead of cutting it.
    char name[16];
    NameToUtf8(record->m_name, name, sizeof(name));
    pthread_setname_np(pthread_self(), name);
    // A stack overflow on this thread still gets a crash report.
    ErrDumpInitThread();

    uint32_t result = record->m_proc(record);
    // SDL keeps per-thread storage (its error text) for threads it did not
    // make; it goes only when asked for.
    SDL_TLSCleanup();

    // ThreadCreate holds this lock until it has stored m_thread, so even a thread that ends at
    // once cannot free its record too early.
    s_registryLock.Enter();
    s_registry.Unlink(record);
    s_registryLock.Leave();
    delete record;
    // Lowered only after the record has left the registry, so a count of 0 tells
    // ThreadWatchdogShutdown that no record is left to wait for.
    IoPerfCounterAdd(IOPERF_THREADS_RUNNING, -1);
    return reinterpret_cast<void*>(uintptr_t(result));
}

// The caller must give the returned handle to one of the wait or close functions. The name is
// copied, cut to THREAD_NAME_CHARS - 1 units, so the caller's string need not outlive the call.
HThread ThreadCreate(ThreadProc proc, uintptr_t param, const char16_t* name) {
    ASSERT_TEXT(proc, "proc");
    ASSERT_TEXT(name, "name");
    IoEnsureExitShutdown();
    ThreadRecord* record = new ThreadRecord;
    record->m_proc = proc;
    record->m_thread = pthread_t();
    record->m_tid = 0;
    record->m_param = param;
    unsigned i = 0;
    for (; name[i] && i < THREAD_NAME_CHARS - 1; ++i)
        record->m_name[i] = name[i];
    record->m_name[i] = 0;

    OsThread* handle = new OsThread;
    // Held across pthread_create: the new thread can start running, but it cannot leave the
    // registry before this function returns.
    CCritSectLock lock(s_registryLock);
    s_registry.LinkTail(record);
    IoPerfCounterAdd(IOPERF_THREADS_STARTED, 1);
    IoPerfCounterAdd(IOPERF_THREADS_RUNNING, 1);
    int error = pthread_create(&handle->m_thread, nullptr, ThreadTrampoline, record);
    if (error) {
        LogMsg(LOG_ERROR, "%s (%u)", __FILE__, unsigned(error));
        FATAL("_beginthreadex");
    }
    record->m_thread = handle->m_thread;
    return handle;
}

static bool JoinTimed(pthread_t thread, uint32_t timeoutMs) {
    if (timeoutMs == IO_INFINITE)
        return pthread_join(thread, nullptr) == 0;
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, not a duration.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // The nanoseconds must stay below one second or the deadline is invalid. At 0.7 s past a
    // second, a timeout of 1500 ms adds 1 s and 0.5 s; the sum of 1.2 s is carried to 2 s and 0.2
    // s.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

// True means the thread has ended and the handle is freed. After false the handle is still valid
// and owned by the caller, who may wait again or close it.
bool ThreadWaitTimed(HThread thread, uint32_t timeoutMs) {
    ASSERT_TEXT(thread, "thread");
    ASSERT_TEXT(!pthread_equal(thread->m_thread, pthread_self()),
                "a thread cannot wait for itself");
    IoAssertCanWait();
    if (!JoinTimed(thread->m_thread, timeoutMs))
        return false;
    delete thread;
    return true;
}

void ThreadWaitAndClose(HThread thread) {
    ThreadWaitTimed(thread, IO_INFINITE);
}

// Gives up the handle without stopping the thread, which runs on detached and still removes its
// own record. Null is accepted.
void ThreadClose(HThread thread) {
    if (!thread)
        return;
    pthread_detach(thread->m_thread);
    delete thread;
}

// Returns null on a thread that ThreadCreate did not make, such as the main thread or the
// watchdog. The pointer leads into the thread's own record, so it must not be kept beyond that
// thread's life.
const char16_t* ThreadGetCurrentName() {
    CCritSectLock lock(s_registryLock);
    pthread_t self = pthread_self();
    for (ThreadRecord* record : s_registry)
        if (pthread_equal(record->m_thread, self))
            return record->m_name;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Dumps

static void DefaultDump(const char* reason, ThreadRecord* const* records, unsigned count) {
    LogMsg(LOG_ERROR, "Thread dump: %s", reason);
    for (unsigned i = 0; i < count; ++i) {
        char name[16];
        NameToUtf8(records[i]->m_name, name, sizeof(name));
        LogMsg(LOG_ERROR, "Thread \"%s\" (%d)", name, records[i]->m_tid);
    }
}

void ThreadSetDumpProc(ThreadDumpProc proc) {
    // Null restores the default, so DumpRegistry can call the stored procedure without a test.
    s_dumpProc.store(proc ? proc : DefaultDump);
}

// With the registry lock held.
static void DumpRegistry(const char* reason) {
    // The array and the records it points to are good only during the dump call; once the lock is
    // released, an ending thread may free its record.
    TArray<ThreadRecord*> records;
    for (ThreadRecord* record : s_registry)
        records.Add(record);
    s_dumpProc.load()(reason, records.Ptr(), records.Count());
}

// ---------------------------------------------------------------------------
// Watchdog

void ThreadWatchdogSetChordProc(bool (*isChordHeld)()) {
    s_chordProc.store(isChordHeld);
}

void ThreadSetShutdownSleepProc(void (*sleepMs)(uint32_t ms)) {
    s_shutdownSleep.store(sleepMs);
}

// Dumps only when the chord flag is set and a chord procedure is installed and reports true. That
// procedure is called with the registry lock held, so it must not wait for a thread to start or
// end.
void ThreadWatchdogCheck() {
    CCritSectLock lock(s_registryLock);
    bool (*chord)() = s_chordProc.load();
    if ((s_watchdogFlags.load() & THREAD_WATCHDOG_CHORD) && chord && chord())
        DumpRegistry("Watchdog key chord");
}

static void* WatchdogProc(void*) {
    pthread_setname_np(pthread_self(), "Watchdog");
    // Best effort: a higher share of the processor, never a real-time class.
    setpriority(PRIO_PROCESS, id_t(gettid()), -10);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s_watchdogLock);
            // A timeout is the normal way out and leads to a check; ThreadWatchdogShutdown sets
            // the event to end the wait early.
            s_watchdogCond.wait_for(lock, std::chrono::milliseconds(WATCHDOG_PERIOD_MS),
                                    [] { return s_watchdogEvent; });
            s_watchdogEvent = false;
            if (s_watchdogStop)
                break;
        }
        // Called without s_watchdogLock, so a slow dump does not block a stop request.
        ThreadWatchdogCheck();
    }
    return nullptr;
}

void ThreadWatchdogStart(uint32_t setFlags, uint32_t clearFlags) {
    uint32_t flags = s_watchdogFlags.load();
    // Retries until no other thread has changed the flags in between. A bit given in both
    // arguments ends up cleared.
    while (!s_watchdogFlags.compare_exchange_weak(flags, (flags | setFlags) & ~clearFlags)) {
    }
    // A call that only clears flags never starts the thread, and the exchange lets just one of
    // several racing callers go on to create it.
    if (!setFlags || s_watchdogStarted.exchange(1))
        return;
    IoEnsureExitShutdown();
    {
        std::lock_guard<std::mutex> lock(s_watchdogLock);
        s_watchdogEvent = false;
        s_watchdogStop = false;
    }
    OsThread* handle = new OsThread;
    int error = pthread_create(&handle->m_thread, nullptr, WatchdogProc, nullptr);
    if (error)
        IoFatal("_beginthreadex %#x", unsigned(error));
    s_watchdogThread = handle;
}

void ThreadWatchdogShutdown(uint32_t timeoutMs) {
    if (s_watchdogThread) {
        {
            std::lock_guard<std::mutex> lock(s_watchdogLock);
            s_watchdogStop = true;
            // Setting the stop flag alone would not satisfy the wait condition; the event is what
            // wakes the watchdog before its period is over.
            s_watchdogEvent = true;
        }
        s_watchdogCond.notify_all();
        if (!ThreadWaitTimed(s_watchdogThread, timeoutMs))
            ThreadClose(s_watchdogThread);
        {
            std::lock_guard<std::mutex> lock(s_watchdogLock);
            s_watchdogStop = false;
            s_watchdogEvent = false;
        }
        s_watchdogThread = nullptr;
        // Lets a later ThreadWatchdogStart create the thread again.
        s_watchdogStarted.store(0);
    }

    void (*sleepMs)(uint32_t) = s_shutdownSleep.load();
    // At most 1000 steps of 10 ms. The limit counts the time asked for, so the real wait can be
    // longer when sleeps overrun.
    for (uint32_t slept = 0;
         IoGetPerfCounter(IOPERF_THREADS_RUNNING) != 0 && slept < SHUTDOWN_WAIT_MS;
         slept += SHUTDOWN_STEP_MS) {
        if (sleepMs)
            sleepMs(SHUTDOWN_STEP_MS);
        else
            IoSleep(SHUTDOWN_STEP_MS);
    }

    CCritSectLock lock(s_registryLock);
    // Threads still listed here have outlasted the wait; they are reported but not stopped.
    if (!s_registry.IsEmpty()) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        DumpRegistry("Deadlock on shutdown");
    }
}
