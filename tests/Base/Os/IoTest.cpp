#include "Base/Os/Io.h"

#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Linux/Exe/Nt/Nt.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Log.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test leaves the executive stopped, the way the exit leaves it.
class IoTest : public ::testing::Test {
protected:
    void TearDown() override {
        IoShutdown();
        NtSetProcessorCount(0);
    }
};

// ---------------------------------------------------------------------------
// Pool size

TEST(IoWorkerPoolTest, WorkerCountAndIdleLimitFollowProcessorCount) {
    struct Case {
        unsigned processors, workers;
        int32_t idleStart;
    } cases[] = {{1, 2, -1}, {3, 6, -3}, {15, 30, -15}, {16, 32, -16}, {64, 32, -16}};
    for (const Case& c : cases) {
        EXPECT_EQ(NtCalcWorkerCount(c.processors), c.workers) << c.processors;
        EXPECT_EQ(NtCalcIdleCounterStart(c.workers), c.idleStart) << c.processors;
    }
}

TEST_F(IoTest, StartsTheInjectedNumberOfNamedWorkers) {
    IoShutdown();
    NtSetProcessorCount(1);
    int32_t running = IoGetPerfCounter(IOPERF_THREADS_RUNNING);
    IoInitialize();
    EXPECT_TRUE(NtIsRunning());
    EXPECT_EQ(NtGetWorkerCount(), 2u);
    EXPECT_EQ(NtGetIdleCounter(), -1);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_RUNNING), running + 2);

    IoShutdown();
    EXPECT_FALSE(NtIsRunning());
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_RUNNING), running);
    EXPECT_EQ(NtGetIdleCounter(), -1);  // every slot given back
}

// A process confined to one processor (taskset, a container's limit) gets
// the pool of one, whatever the machine has online.
TEST_F(IoTest, PoolIsSizedForTheAffinitySet) {
    IoShutdown();
    NtSetProcessorCount(0);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    IoInitialize();
    unsigned processors = NtGetProcessorCount();
    unsigned workers = NtGetWorkerCount();
    IoShutdown();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(processors, 1u);
    EXPECT_EQ(workers, 2u);
}

// ---------------------------------------------------------------------------
// Posted callbacks

struct PostRecord {
    CTestState state;
    std::vector<unsigned> next;  // per poster: the count seen so far
    unsigned total = 0;
    bool allOnWorkers = true;
};

TEST_F(IoTest, CallbacksPostedFromManyThreadsAllRunOnWorkers) {
    IoInitialize();
    constexpr unsigned POSTERS = 8;
    constexpr unsigned EACH = 2000;
    static PostRecord record;
    record.next.assign(POSTERS, 0);
    record.total = 0;
    record.allOnWorkers = true;

    struct Item {
        unsigned poster;
    };
    static std::vector<Item> items(POSTERS);
    for (unsigned i = 0; i < POSTERS; ++i)
        items[i].poster = i;

    auto callback = [](void* param) {
        Item* item = static_cast<Item*>(param);
        bool onWorker = !IoCanWait() && Narrow(ThreadGetCurrentName()) == "NtWorker";
        record.state.Change([&] {
            ++record.next[item->poster];
            ++record.total;
            record.allOnWorkers &= onWorker;
        });
    };
    std::vector<std::thread> posters;
    for (unsigned i = 0; i < POSTERS; ++i) {
        posters.emplace_back([i, callback] {
            for (unsigned n = 0; n < EACH; ++n)
                EXPECT_TRUE(IoPostCallback(callback, &items[i]));
        });
    }
    for (std::thread& t : posters)
        t.join();
    ASSERT_TRUE(record.state.WaitUntil([&] { return record.total == POSTERS * EACH; }));
    record.state.Read([&] {
        for (unsigned i = 0; i < POSTERS; ++i)
            EXPECT_EQ(record.next[i], EACH);
        EXPECT_TRUE(record.allOnWorkers);
        return 0;
    });
}

void OpenGate(void* gate) {
    static_cast<CTestGate*>(gate)->Open();
}

TEST_F(IoTest, ANullCallbackIsDroppedQuietly) {
    IoInitialize();
    CTestGate done;
    EXPECT_TRUE(IoPostCallback(nullptr, nullptr));
    EXPECT_TRUE(IoPostCallback(OpenGate, &done));
    EXPECT_TRUE(done.Wait());
}

TEST(IoDeathTest, BlockingOnAWorkerAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            IoInitialize();
            IoPostCallback([](void*) { IoSleep(1); }, nullptr);
            CTestGate never;
            never.Wait();
        },
        "AssertCanWait");
}

// ---------------------------------------------------------------------------
// Exit event

TEST_F(IoTest, WaitForExitReturnsAtOnceWhenTheExecutiveIsStopped) {
    IoShutdown();
    EXPECT_EQ(IoWaitForExit(), 0u);
    EXPECT_FALSE(IoSignalExit());
}

TEST_F(IoTest, WaitForExitReturnsOnceExitIsSignalled) {
    IoInitialize();
    std::thread signaller([] { EXPECT_TRUE(IoSignalExit()); });
    IoWaitForExit();
    signaller.join();
    IoWaitForExit();  // manual reset: stays signalled
}

// ---------------------------------------------------------------------------
// Idle procedures

struct IdleRecord {
    CTestState state;
    unsigned calls = 0;
    uint32_t maxWorkerId = 0;
    bool mayWait = true;
    std::atomic<bool> removed{false};
    std::atomic<bool> calledAfterRemoval{false};
};
IdleRecord* s_idle = nullptr;

// Wakes the workers the way the run step does: each finished batch is
// followed by a look at the idle list.
void KickWorkers() {
    for (unsigned i = 0; i < 4; ++i)
        IoPostCallback(nullptr, nullptr);
}

TEST_F(IoTest, IdleProceduresRunOnWorkersAndNeverAfterRemoval) {
    IdleRecord record;
    s_idle = &record;
    IoIdleProc proc = [](uint32_t, uint32_t workerId) -> uint32_t {
        if (s_idle->removed.load())
            s_idle->calledAfterRemoval.store(true);
        bool mayWait = IoCanWait();
        s_idle->state.Change([&] {
            ++s_idle->calls;
            s_idle->maxWorkerId = std::max(s_idle->maxWorkerId, workerId);
            s_idle->mayWait &= mayWait;
        });
        return 0;  // poll: called again at once
    };
    IoAddIdleProc(proc);
    KickWorkers();
    ASSERT_TRUE(record.state.WaitUntil([&] { return record.calls >= 50; }));
    IoRemoveIdleProc(proc);
    record.removed.store(true);

    CTestGate done;
    KickWorkers();
    IoPostCallback(OpenGate, &done);
    ASSERT_TRUE(done.Wait());
    EXPECT_FALSE(record.calledAfterRemoval.load());
    record.state.Read([&] {
        EXPECT_GE(record.maxWorkerId, 1u);
        EXPECT_LE(record.maxWorkerId, NtGetWorkerCount());
        EXPECT_TRUE(record.mayWait);  // the no-wait rule is lifted for idle procedures
        return 0;
    });
    EXPECT_EQ(IoIdleProcCount(), 0u);
}

struct RemoveRecord {
    CTestGate entered;
    CTestGate removeStarted;
    std::atomic<bool> removeReturned{false};
    std::atomic<bool> returnedBeforeProcEnded{false};
};
RemoveRecord* s_remove = nullptr;

TEST_F(IoTest, RemovingWaitsForARunningCall) {
    RemoveRecord record;
    s_remove = &record;
    IoIdleProc proc = [](uint32_t, uint32_t) -> uint32_t {
        if (s_remove->entered.IsOpen())
            return IO_IDLE_NO_WISH;
        s_remove->entered.Open();
        s_remove->removeStarted.Wait();
        // The remover must still be waiting for this call: give it every
        // chance to return early, then look.
        for (int i = 0; i < 1000 && !s_remove->removeReturned.load(); ++i)
            std::this_thread::yield();
        s_remove->returnedBeforeProcEnded.store(s_remove->removeReturned.load());
        return IO_IDLE_NO_WISH;
    };
    IoAddIdleProc(proc);
    KickWorkers();
    ASSERT_TRUE(record.entered.Wait());
    std::thread remover([&] {
        record.removeStarted.Open();
        IoRemoveIdleProc(proc);
        record.removeReturned.store(true);
    });
    remover.join();
    EXPECT_FALSE(record.returnedBeforeProcEnded.load());
}

IoIdleProc s_self = nullptr;
CTestGate* s_selfRemoved = nullptr;

TEST_F(IoTest, AProcedureMayRemoveItself) {
    CTestGate removed;
    s_selfRemoved = &removed;
    s_self = [](uint32_t, uint32_t) -> uint32_t {
        IoRemoveIdleProc(s_self);  // must not wait for its own call
        s_selfRemoved->Open();
        return IO_IDLE_NO_WISH;
    };
    IoAddIdleProc(s_self);
    KickWorkers();
    ASSERT_TRUE(removed.Wait());
    EXPECT_EQ(IoIdleProcCount(), 0u);
    IoRemoveIdleProc(s_self);  // not listed any more: ignored
}

TEST_F(IoTest, IdleResultIsTheSmallestDelayAndEmptyListHasNoWish) {
    EXPECT_EQ(IoRunIdleProcs(0, 1), IO_IDLE_NO_WISH);
    IoIdleProc seven = [](uint32_t, uint32_t) -> uint32_t { return 7; };
    IoIdleProc none = [](uint32_t, uint32_t) -> uint32_t { return IO_IDLE_NO_WISH; };
    IoAddIdleProc(none);
    IoAddIdleProc(seven);
    EXPECT_EQ(IoRunIdleProcs(0, 1), 7u);
    IoRemoveIdleProc(seven);
    EXPECT_EQ(IoRunIdleProcs(0, 1), IO_IDLE_NO_WISH);
    IoRemoveIdleProc(none);
}

// ---------------------------------------------------------------------------
// Ordered completion

struct OrderRecord {
    std::mutex lock;
    std::vector<std::string> events;
    std::atomic<int> destroyed{0};
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(e);
    }
};
OrderRecord* s_order = nullptr;

class IoOrderedTest : public IoTest {
protected:
    void SetUp() override {
        OrderRecord* record = &m_record;
        s_order = record;
        m_read = NtGetOpHandler(OP_FILE_READ);
        m_mark = NtGetOpHandler(OP_FILE_NOTIFY);
        m_destroy = NtGetConnDestroyProc(NT_FILE);
        NtSetOpHandler(OP_FILE_READ, [](NtConn*, NtOp* op, uint32_t bytes) {
            s_order->Add("read" + std::to_string(op->m_ioId) + ":" + std::to_string(bytes));
            return true;
        });
        NtSetOpHandler(OP_FILE_NOTIFY, [](NtConn*, NtOp* op, uint32_t bytes) {
            EXPECT_EQ(bytes, NT_BYTES_NONE);
            s_order->Add("mark" + std::to_string(op->m_ioId));
            return true;
        });
        NtSetConnDestroyProc(NT_FILE, [](NtConn* conn) {
            ++s_order->destroyed;
            delete conn;
        });
    }
    void TearDown() override {
        NtSetOpHandler(OP_FILE_READ, m_read);
        NtSetOpHandler(OP_FILE_NOTIFY, m_mark);
        NtSetConnDestroyProc(NT_FILE, m_destroy);
        IoTest::TearDown();
    }

    // Issues an operation the way the file layer does: next io id, listed,
    // pending, one reference for its trip through a worker.
    static NtOp* Issue(NtConn* conn, uint32_t opType, NtSignal* waiter = nullptr) {
        NtOp* op = new NtOp;
        op->m_opType = opType;
        op->m_pending = 1;
        CCritSectLock lock(conn->m_lock);
        op->m_ioId = NtNextIoId(conn);
        if (waiter) {
            NtSignalAddRef(waiter);
            op->m_signalComplete = waiter;
        }
        conn->m_opList.LinkTail(op);
        conn->m_refCount.fetch_add(1);
        return op;
    }

    OrderRecord m_record;
    NtOpHandler m_read, m_mark;
    NtConnDestroyProc m_destroy;
};

TEST_F(IoOrderedTest, OutOfOrderFinishesCompleteInIoIdOrder) {
    NtConn* conn = new NtConn;
    NtSignal* first = NtSignalCreate();
    NtSignal* second = NtSignalCreate();
    NtOp* read1 = Issue(conn, OP_FILE_READ, first);
    NtOp* read2 = Issue(conn, OP_FILE_READ, second);
    NtOp* mark3 = Issue(conn, OP_FILE_NOTIFY);
    (void)mark3;

    NtDispatch(conn, read2, 20);  // finishes first: only marked
    EXPECT_EQ(conn->m_completedIoId, 0u);
    EXPECT_EQ(read2->m_pending, 0u);
    EXPECT_EQ(NtSignalWait(second, 0), 0u);

    NtDispatch(conn, read1, 10);  // completes 1, then 2, then runs and completes the marker
    EXPECT_EQ(conn->m_completedIoId, 3u);
    EXPECT_TRUE(conn->m_opList.IsEmpty());
    EXPECT_EQ(NtSignalWait(first, 0), 1u);
    EXPECT_EQ(NtSignalWait(second, 0), 1u);
    EXPECT_EQ(m_record.events, (std::vector<std::string>{"read2:20", "read1:10", "mark3"}));

    EXPECT_EQ(conn->m_refCount.load(), 1);  // only the creator's reference is left
    NtRelease(conn);
    EXPECT_EQ(m_record.destroyed, 1);
    NtSignalRelease(first);
    NtSignalRelease(second);
}

TEST_F(IoOrderedTest, CompletionsThroughTheQueueInReverseOrder) {
    IoInitialize();
    NtConn* conn = new NtConn;
    NtSignal* done = NtSignalCreate();
    NtOp* read1 = Issue(conn, OP_FILE_READ);
    NtOp* read2 = Issue(conn, OP_FILE_READ);
    Issue(conn, OP_FILE_NOTIFY, done);
    NtPost(conn, read2, 2);
    NtPost(conn, read1, 1);
    ASSERT_EQ(NtSignalWait(done, 30000), 1u);
    EXPECT_EQ(conn->m_completedIoId, 3u);
    {
        std::lock_guard<std::mutex> guard(m_record.lock);
        ASSERT_EQ(m_record.events.size(), 3u);
        EXPECT_EQ(m_record.events[2], "mark3");  // the marker runs after both reads
    }
    // The worker drops its reference after releasing the waiter: whichever
    // release is last destroys the conn.
    NtRelease(conn);
    while (m_record.destroyed.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(m_record.destroyed.load(), 1);
    NtSignalRelease(done);
}

TEST_F(IoOrderedTest, IoIdsWrapPastZero) {
    NtConn* conn = new NtConn;
    conn->m_issuedIoId = 0xfffffffe;
    conn->m_completedIoId = 0xfffffffe;
    NtOp* last = Issue(conn, OP_FILE_READ);
    NtOp* wrapped = Issue(conn, OP_FILE_READ);
    EXPECT_EQ(last->m_ioId, 0xffffffffu);
    EXPECT_EQ(wrapped->m_ioId, 1u);
    NtDispatch(conn, last, 1);
    EXPECT_EQ(conn->m_completedIoId, 0xffffffffu);
    NtDispatch(conn, wrapped, 1);
    EXPECT_EQ(conn->m_completedIoId, 1u);
    NtRelease(conn);
}

TEST_F(IoOrderedTest, AConnOfUnknownTypeIsLoggedNotFreed) {
    LogQueue* log = LogQueueCreate(0);
    NtConn conn;
    conn.m_ioType = NT_DELETED;
    NtRelease(&conn);
    unsigned severity;
    const char16_t* text = LogQueueRead(log, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(Narrow(text).rfind("NtConnCompleteOp ", 0), 0u);
    EXPECT_EQ(severity, unsigned(LOG_ERROR));
    LogQueueFree(log);
}

TEST(IoOrderedDeathTest, BadCompletionsAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NtSetOpHandler(OP_FILE_READ, [](NtConn*, NtOp*, uint32_t) { return true; });
            NtConn conn;
            NtOp op;
            op.m_opType = OP_FILE_READ;
            NtDispatch(&conn, &op, NT_BYTES_NONE);
        },
        "bytes != \\(dword\\) -1");
    EXPECT_DEATH(
        {
            NtConn conn;
            NtOp op;
            op.m_opType = 11;
            NtDispatch(&conn, &op, 0);
        },
        "No valid case for switch variable 'opType'");
}

// ---------------------------------------------------------------------------
// Small rules

TEST(IoMapErrorTest, ErrnoValuesMapToFileCodes) {
    struct Case {
        int error;
        uint32_t code;
    } cases[] = {
        {0, FILE_SUCCESS},
        {ENOENT, FILE_ERROR_NOT_FOUND},
        {ENOTDIR, FILE_ERROR_PATH},
        {ENAMETOOLONG, FILE_ERROR_PATH},
        {EHOSTUNREACH, FILE_ERROR_PATH},
        {EACCES, FILE_ERROR_ACCESS},
        {EEXIST, FILE_ERROR_ACCESS},
        {EROFS, FILE_ERROR_ACCESS},
        {EWOULDBLOCK, FILE_ERROR_SHARING},
        {EBUSY, FILE_ERROR_SHARING},
        {EIO, FILE_ERROR_PATH},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IoMapError(c.error), c.code) << std::strerror(c.error);
    errno = ENOENT;
    EXPECT_EQ(IoMapLastError(), FILE_ERROR_NOT_FOUND);
}

TEST(IoMapErrorTest, AnUnexpectedErrorIsLoggedAsPerf) {
    LogQueue* log = LogQueueCreate(0);
    EXPECT_EQ(IoMapError(EIO), FILE_ERROR_PATH);
    unsigned severity;
    const char16_t* text = LogQueueRead(log, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(Narrow(text), "Unexpected OS error [0x5]");
    EXPECT_EQ(severity, unsigned(LOG_PERF));
    LogQueueFree(log);
}

TEST(IoTimerPeriodTest, PeriodRule) {
    struct Case {
        bool capsOk;
        uint32_t min, max, period;
    } cases[] = {{false, 1, 10, 0},
                 {true, 0, 10, 1},
                 {true, 5, 1000000, 5},
                 {true, 5, 3, 3},
                 {true, 10, 10, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(OsTimerPeriodCalc(c.capsOk, c.min, c.max), c.period) << c.min << " " << c.max;
}

TEST(IoPerfCounterTest, CountersAddAndCheckTheirId) {
    int32_t before = IoGetPerfCounter(IOPERF_LOOKUPS_STARTED);
    IoPerfCounterAdd(IOPERF_LOOKUPS_STARTED, 3);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_STARTED), before + 3);
    IoPerfCounterAdd(IOPERF_LOOKUPS_STARTED, -3);
    EXPECT_DEATH(IoGetPerfCounter(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
}

TEST(IoFatalTest, RaisesTheFormattedMessage) {
    EXPECT_DEATH(IoFatal("CreateEvent %#x", 0x57u), "CreateEvent 0x57");
}

TEST_F(IoTest, PagesAreWholeZeroedPages) {
    IoInitialize();
    char* block = static_cast<char*>(s_api.pageAlloc(10000));
    ASSERT_TRUE(block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(block[i], 0);
    block[12287] = 1;  // the rounded-up size is usable
    s_api.pageFree(block);
}

}  // namespace
