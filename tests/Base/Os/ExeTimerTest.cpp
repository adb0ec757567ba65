#include "Base/Os/ExeTimer.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Call {
    uintptr_t id;
    uint32_t at;
};

struct TimerRecord {
    CTestState state;
    std::vector<Call> calls;
    std::vector<int32_t> results;  // what successive calls of any timer return
};
TimerRecord* s_timerRecord = nullptr;

int32_t RecordingProc(uintptr_t id) {
    int32_t result = EXE_TIMER_STOP;
    s_timerRecord->state.Change([&] {
        s_timerRecord->calls.push_back(Call{id, TimeGetRealMs()});
        if (!s_timerRecord->results.empty()) {
            result = s_timerRecord->results.front();
            s_timerRecord->results.erase(s_timerRecord->results.begin());
        }
    });
    return result;
}

class ExeTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_timerRecord = &m_record;
    }
    void TearDown() override {
        for (ExeTimer* timer : m_timers)
            ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
        IoShutdown();
    }

    ExeTimer* Create(uintptr_t id, int32_t delayMs, ExeTimerProc proc = RecordingProc) {
        ExeTimer* timer = nullptr;
        ExeTimerCreate(&timer, proc, delayMs, id, nullptr);
        EXPECT_TRUE(timer);
        m_timers.push_back(timer);
        return timer;
    }
    void Advance(uint32_t ms) {
        m_clock.Advance(ms);
        ExeTimerWake();
    }
    // Waits until the timer thread has put the timer back in the queue after
    // a call, so moving the clock cannot race with its next due time.
    static bool WaitScheduled(ExeTimer* timer) {
        for (long i = 0; i < 100000000 && !ExeTimerIsScheduled(timer); ++i)
            std::this_thread::yield();
        return ExeTimerIsScheduled(timer);
    }
    bool WaitCalls(size_t n) {
        return m_record.state.WaitUntil([&] { return m_record.calls.size() >= n; });
    }
    std::vector<Call> Calls() {
        return m_record.state.Read([&] { return m_record.calls; });
    }

    // The timer thread reads this clock; tests move it and wake the thread.
    // It starts just below the 32-bit wrap, so every test crosses it.
    CTestClock m_clock{0xffffff00u};
    TimerRecord m_record;
    std::vector<ExeTimer*> m_timers;
};

TEST_F(ExeTimerTest, TimersFireInDueOrderAcrossTheWrap) {
    uint32_t start = m_clock.Ms();
    Create(1, 0x130);  // due after the wrap
    Create(2, 0x10);
    Create(3, 0xf0);
    Create(4, 0x100);  // due exactly at 0
    Advance(0x200);
    ASSERT_TRUE(WaitCalls(4));
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    uintptr_t order[] = {2, 3, 4, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(calls[i].id, order[i]) << i;
    EXPECT_EQ(calls[0].at, start + 0x200);
}

TEST_F(ExeTimerTest, ATimerRunsOnlyOnceDue) {
    uint32_t start = m_clock.Ms();
    Create(1, 50);
    Create(2, 49);
    Advance(49);
    ASSERT_TRUE(WaitCalls(1));
    Advance(1);
    ASSERT_TRUE(WaitCalls(2));
    std::vector<Call> calls = Calls();
    EXPECT_EQ(calls[0].id, 2u);
    EXPECT_EQ(calls[0].at, start + 49);
    EXPECT_EQ(calls[1].id, 1u);
    EXPECT_EQ(calls[1].at, start + 50);  // it had not run at 49
}

TEST_F(ExeTimerTest, AProcedureReArmsByItsResult) {
    m_record.results = {10, 0, 10, EXE_TIMER_STOP};
    uint32_t start = m_clock.Ms();
    ExeTimer* timer = Create(7, 0);  // runs at once, asks for 10 ms
    ASSERT_TRUE(WaitCalls(1));
    ASSERT_TRUE(WaitScheduled(timer));
    Advance(10);  // runs, asks for 0: runs again without waiting
    ASSERT_TRUE(WaitCalls(3));
    ASSERT_TRUE(WaitScheduled(timer));
    Advance(10);
    ASSERT_TRUE(WaitCalls(4));
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].at, start);
    EXPECT_EQ(calls[1].at, start + 10);
    EXPECT_EQ(calls[2].at, start + 10);
    EXPECT_EQ(calls[3].at, start + 20);
}

TEST_F(ExeTimerTest, UnscheduledUntilSetAndEarlierOnlyMoveKeepsTheEarlierTime) {
    uint32_t start = m_clock.Ms();
    ExeTimer* idle = Create(1, EXE_TIMER_STOP);
    ExeTimer* moved = Create(2, 10);
    ExeTimerSet(moved, 50, EXE_TIMER_FLAG_EARLIER);              // later: ignored
    ExeTimerSet(moved, EXE_TIMER_STOP, EXE_TIMER_FLAG_EARLIER);  // ignored with the flag
    Advance(10);
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(Calls()[0].id, 2u);
    EXPECT_EQ(Calls()[0].at, start + 10);

    ExeTimerSet(moved, 30, 0);
    ExeTimerSet(moved, 5, 0);  // without the flag it always moves
    ExeTimerSet(idle, 20, 0);
    ExeTimerSet(idle, EXE_TIMER_STOP, 0);  // taken out again
    ExeTimerSet(idle, 40, 0);
    Advance(40);
    ASSERT_TRUE(WaitCalls(3));
    std::vector<Call> calls = Calls();
    EXPECT_EQ(calls[1].id, 2u);
    EXPECT_EQ(calls[2].id, 1u);
}

TEST_F(ExeTimerTest, NegativeResultsAreLoggedOnceAndWaitTwoMinutes) {
    m_record.results = {-5, -5, EXE_TIMER_STOP};
    LogQueue* log = LogQueueCreate(0);
    uint32_t start = m_clock.Ms();
    ExeTimer* timer = Create(3, 0);
    ASSERT_TRUE(WaitCalls(1));
    ASSERT_TRUE(WaitScheduled(timer));
    Advance(EXE_TIMER_NEGATIVE_MS);
    ASSERT_TRUE(WaitCalls(2));
    ASSERT_TRUE(WaitScheduled(timer));
    Advance(EXE_TIMER_NEGATIVE_MS);
    ASSERT_TRUE(WaitCalls(3));
    EXPECT_EQ(Calls()[2].at, start + 2 * EXE_TIMER_NEGATIVE_MS);
    unsigned messages = 0;
    unsigned severity;
    while (const char16_t* text = LogQueueRead(log, &severity))
        messages += Narrow(text).rfind("ExeTimer: negative sleep from ", 0) == 0;
    EXPECT_EQ(messages, 1u);
    LogQueueFree(log);
}

TEST_F(ExeTimerTest, ADeletedTimerNeverRunsAgain) {
    m_record.results = {5};
    ExeTimer* timer = nullptr;
    ExeTimerCreate(&timer, RecordingProc, 0, 9, nullptr);
    ASSERT_TRUE(WaitCalls(1));
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    Create(10, 10);  // a later timer shows the thread went past the deleted one's time
    Advance(10);
    ASSERT_TRUE(WaitCalls(2));
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].id, 10u);
}

std::atomic<PropContext*> s_seenContext{nullptr};

TEST_F(ExeTimerTest, AProcedureRunsUnderItsTimersPropertyContext) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    s_seenContext = nullptr;
    ExeTimer* timer = nullptr;
    ExeTimerCreate(
        &timer,
        [](uintptr_t) -> int32_t {
            s_seenContext = PropContextGet();
            return RecordingProc(1);
        },
        0, 0, context);
    ASSERT_TRUE(WaitCalls(1));
    EXPECT_EQ(s_seenContext.load(), context);
    ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    PropContextDestroy(context);
}

struct BlockingRecord {
    CTestGate entered;
    CTestGate release;
    std::atomic<bool> returned{false};
};
BlockingRecord* s_blocking = nullptr;

TEST_F(ExeTimerTest, DeletingWithWaitReturnsAfterTheRunningProcedure) {
    BlockingRecord record;
    s_blocking = &record;
    ExeTimer* timer = nullptr;
    ExeTimerCreate(
        &timer,
        [](uintptr_t) -> int32_t {
            s_blocking->entered.Open();
            s_blocking->release.Wait();
            s_blocking->returned.store(true);
            return EXE_TIMER_STOP;
        },
        0, 0, nullptr);
    ASSERT_TRUE(record.entered.Wait());
    std::atomic<bool> sawReturn{false};
    std::thread deleter([&] {
        ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
        sawReturn.store(record.returned.load());
    });
    record.release.Open();
    deleter.join();
    EXPECT_TRUE(sawReturn.load());
}

TEST(ExeTimerDeathTest, WaitingDeletionInsideItsOwnProcedureAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static ExeTimer* s_self = nullptr;
    EXPECT_DEATH(
        {
            ExeTimerCreate(
                &s_self,
                [](uintptr_t) -> int32_t {
                    ExeTimerDelete(s_self, EXE_TIMER_FLAG_WAIT);
                    return EXE_TIMER_STOP;
                },
                0, 0, nullptr);
            CTestGate never;
            never.Wait();
        },
        "!waitForOwnProc");
}

TEST(ExeTimerDeathTest, WaitingDeletionOnAWorkerAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static ExeTimer* s_timer = nullptr;
    EXPECT_DEATH(
        {
            ExeTimerCreate(
                &s_timer, [](uintptr_t) -> int32_t { return EXE_TIMER_STOP; }, EXE_TIMER_STOP, 0,
                nullptr);
            IoInitialize();
            IoPostCallback([](void*) { ExeTimerDelete(s_timer, EXE_TIMER_FLAG_WAIT); }, nullptr);
            CTestGate never;
            never.Wait();
        },
        "AssertCanWait");
}

TEST(ExeTimerDeathTest, DeletingTwiceAndLeftoversAtShutdownAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ExeTimer* timer = nullptr;
            ExeTimerCreate(
                &timer, [](uintptr_t) -> int32_t { return EXE_TIMER_STOP; }, EXE_TIMER_STOP, 0,
                nullptr);
            ExeTimerDelete(timer, 0);
            ExeTimerDelete(timer, 0);
        },
        "!timer->deleteLink.IsLinked\\(\\)");
    EXPECT_DEATH(
        {
            ExeTimer* timer = nullptr;
            ExeTimerCreate(
                &timer, [](uintptr_t) -> int32_t { return EXE_TIMER_STOP; }, 600000, 0, nullptr);
            ExeTimerShutdown(IO_INFINITE);
        },
        "!s_timerProcs.Root\\(\\)");
    EXPECT_DEATH(
        {
            IoAddIdleProc([](uint32_t, uint32_t) -> uint32_t { return IO_IDLE_NO_WISH; });
            ExeTimerShutdown(IO_INFINITE);
        },
        "!s_idleProcs.Count\\(\\)");
}

}  // namespace
