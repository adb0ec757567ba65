/*
 * Drives the thread registry and its watchdog through replaceable procs: dumps land in a record
 * owned by the running fixture, the chord is a flag, and shutdown sleeps are counted instead of
 * slept. The fixture installs the dump and chord procs around a test, while a test that reaches
 * the shutdown wait installs the sleep proc itself beforehand. A thread that has to be alive
 * during a check blocks on a gate, so the registry's content is known when it is dumped. Such a
 * thread is released and joined before its test ends.
 */
#include "Base/Os/Thread.h"

#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the dumps the watchdog requests.
struct DumpRecord {
    // Guards both vectors, because a dump can be requested from the watchdog's thread while the
    // test reads them.
    std::mutex lock;
    std::vector<std::string> reasons;
    // One entry for each dump, at the same index as its reason.
    std::vector<std::vector<std::string>> names;
};
// The dump proc gets no context argument, so it finds the current fixture's record through this
// pointer.
DumpRecord* s_dumps = nullptr;

void RecordDump(const char* reason, ThreadRecord* const* records, unsigned count) {
    std::lock_guard<std::mutex> guard(s_dumps->lock);
    s_dumps->reasons.push_back(reason);
    // The names are copied out as text, so a test can still compare them after the threads and
    // their records are gone.
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back(Narrow(records[i]->m_name));
    s_dumps->names.push_back(names);
}

std::atomic<unsigned> s_sleeps{0};
// Returns at once, so a shutdown wait of 10 s takes no real time; the count of calls stands for
// the time waited.
void CountSleep(uint32_t ms) {
    EXPECT_EQ(ms, 10u);
    ++s_sleeps;
}

// The chord counts as held only for checks the test itself makes, so the
// watchdog thread's own wake-ups never add a dump.
std::atomic<bool> s_chordHeld{false};
pthread_t s_testThread;
bool ChordHeld() {
    return s_chordHeld.load() && pthread_equal(pthread_self(), s_testThread);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the dump proc is installed, since RecordDump follows this pointer without a
        // check.
        s_dumps = &m_dumps;
        ThreadSetDumpProc(RecordDump);
        ThreadWatchdogSetChordProc(ChordHeld);
        s_chordHeld = false;
        s_testThread = pthread_self();
        s_sleeps = 0;
    }
    void TearDown() override {
        ThreadSetDumpProc(nullptr);
        ThreadWatchdogSetChordProc(nullptr);
        ThreadSetShutdownSleepProc(nullptr);
        // The first argument holds the flags to set, the second those to clear; here the chord is
        // switched off for the next test.
        ThreadWatchdogStart(0, THREAD_WATCHDOG_CHORD);
    }
    // The names in the registry, read through a chord dump.
    std::vector<std::string> RegisteredNames() {
        ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
        // The former state is put back after the check, so a test that already holds the chord
        // still holds it.
        bool wasHeld = s_chordHeld.exchange(true);
        ThreadWatchdogCheck();
        s_chordHeld = wasHeld;
        // Locked only after the check: RecordDump takes the same mutex on this thread, and holding
        // it across the call would deadlock.
        std::lock_guard<std::mutex> guard(m_dumps.lock);
        return m_dumps.names.empty() ? std::vector<std::string>() : m_dumps.names.back();
    }

    DumpRecord m_dumps;
};

// A registered thread that stays until released.
struct BlockedThread {
    CTestGate entered;
    CTestGate release;
    HThread handle = nullptr;
    void Start() {
        handle = ThreadCreate(
            [](ThreadRecord* record) -> uint32_t {
                // The parameter carries the object's address, so the object must outlive the
                // thread; Finish joins it for that reason.
                BlockedThread* self = reinterpret_cast<BlockedThread*>(record->m_param);
                self->entered.Open();
                self->release.Wait();
                return 0;
            },
            reinterpret_cast<uintptr_t>(this), u"Blocked");
    }
    void Finish() {
        // The gate opens first, otherwise the wait below would never return.
        release.Open();
        ThreadWaitAndClose(handle);
    }
};

struct NameProbe {
    CTestGate done;
    std::string osName;
    std::string recordName;
    std::string registeredName;
    uintptr_t param = 0;
    int32_t runningInside = 0;
};

TEST_F(ThreadTest, ANamedThreadIsRegisteredBeforeItsBodyRuns) {
    // Static, so the lambda can reach it without a capture; the test reads the fields only after
    // joining the thread.
    static NameProbe probe;
    int32_t running = IoGetPerfCounter(IOPERF_THREADS_RUNNING);
    int32_t started = IoGetPerfCounter(IOPERF_THREADS_STARTED);
    HThread thread = ThreadCreate(
        [](ThreadRecord* record) -> uint32_t {
            // Linux allows a thread name of 15 characters and a terminator, so this buffer has
            // room to spare.
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            probe.osName = name;
            probe.recordName = Narrow(record->m_name);
            probe.registeredName = Narrow(ThreadGetCurrentName());
            probe.param = record->m_param;
            probe.runningInside = IoGetPerfCounter(IOPERF_THREADS_RUNNING);
            return 7;
        },
        42, u"AVeryLongThreadName1");
    ThreadWaitAndClose(thread);
    EXPECT_EQ(probe.recordName, "AVeryLongThread");  // 20 characters cut to 15
    EXPECT_EQ(probe.osName, "AVeryLongThread");
    EXPECT_EQ(probe.registeredName, "AVeryLongThread");
    EXPECT_EQ(probe.param, 42u);
    // The running count includes the thread during its body and falls back by the join, while the
    // started count keeps its step.
    EXPECT_EQ(probe.runningInside, running + 1);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_RUNNING), running);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_STARTED), started + 1);
    EXPECT_EQ(ThreadGetCurrentName(), nullptr);  // the test's own thread is not registered
}

TEST_F(ThreadTest, AFinishedThreadLeavesNoRecord) {
    HThread thread = ThreadCreate([](ThreadRecord*) -> uint32_t { return 0; }, 0, u"Quick");
    ThreadWaitAndClose(thread);
    std::vector<std::string> names = RegisteredNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Quick"), 0);
}

TEST_F(ThreadTest, TheChordDumpsOncePerCheckOnlyWhileHonouredAndHeld) {
    ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
    ThreadWatchdogCheck();  // not held
    s_chordHeld = true;
    ThreadWatchdogCheck();
    ThreadWatchdogCheck();
    ThreadWatchdogStart(0, THREAD_WATCHDOG_CHORD);  // only clears the flag
    ThreadWatchdogCheck();
    std::lock_guard<std::mutex> guard(m_dumps.lock);
    // Of the four checks only the second and third find the flag set and the chord held, which
    // gives two dumps.
    EXPECT_EQ(m_dumps.reasons.size(), 2u);
}

TEST_F(ThreadTest, ShutdownReportsAThreadThatDoesNotEnd) {
    BlockedThread blocked;
    blocked.Start();
    ASSERT_TRUE(blocked.entered.Wait());
    // The queue exists before the shutdown begins, so that it receives the report.
    LogQueue* log = LogQueueCreate(0);
    ThreadSetShutdownSleepProc(CountSleep);

    ThreadWatchdogShutdown(IO_INFINITE);

    EXPECT_EQ(s_sleeps.load(), 1000u);  // 10 s in steps of 10 ms
    bool reported = false;
    unsigned severity;
    while (const char16_t* text = LogQueueRead(log, &severity))
        reported |= Narrow(text) == "Deadlock on shutdown" && severity == LOG_ERROR;
    EXPECT_TRUE(reported);
    LogQueueFree(log);
    {
        std::lock_guard<std::mutex> guard(m_dumps.lock);
        ASSERT_EQ(m_dumps.reasons.size(), 1u);
        EXPECT_EQ(m_dumps.reasons[0], "Deadlock on shutdown");
        EXPECT_EQ(std::count(m_dumps.names[0].begin(), m_dumps.names[0].end(), "Blocked"), 1);
    }
    // The shutdown reported the thread but left it running, so it is still waiting on a gate
    // inside this stack object.
    blocked.Finish();
}

TEST_F(ThreadTest, ShutdownWithoutRegisteredThreadsNeitherWaitsNorReports) {
    ThreadSetShutdownSleepProc(CountSleep);
    ThreadWatchdogShutdown(IO_INFINITE);
    EXPECT_EQ(s_sleeps.load(), 0u);
    std::lock_guard<std::mutex> guard(m_dumps.lock);
    EXPECT_TRUE(m_dumps.reasons.empty());
}

// The exit sequence: executive, timer thread, then the watchdog check, which
// therefore sees only threads of other owners.
TEST_F(ThreadTest, IoShutdownStopsWorkersAndTimerBeforeTheWatchdogCheck) {
    IoInitialize();
    ExeTimer* timer = nullptr;
    ExeTimerCreate(
        &timer, [](uintptr_t) -> int32_t { return EXE_TIMER_STOP; }, EXE_TIMER_STOP, 0, nullptr);
    ExeTimerDelete(timer, 0);
    // The chord is honoured but not held, so the single dump counted below comes from the shutdown
    // itself.
    ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
    BlockedThread blocked;
    blocked.Start();
    ASSERT_TRUE(blocked.entered.Wait());
    ThreadSetShutdownSleepProc(CountSleep);

    IoShutdown();

    {
        std::lock_guard<std::mutex> guard(m_dumps.lock);
        ASSERT_EQ(m_dumps.reasons.size(), 1u);
        // The whole list is compared: a worker or timer thread still registered would add its name
        // and fail the test.
        EXPECT_EQ(m_dumps.names[0], std::vector<std::string>{"Blocked"});
    }
    blocked.Finish();
}

}  // namespace
