#include "Engine/Event/Event.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/Nt/Nt.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Prop.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Event/GameThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PostData {
    uint32_t poster;
    uint32_t seq;
};

struct EventRecord {
    CTestState state;
    EventContext* context = nullptr;
    bool createdActive = false;
    std::vector<uint32_t> nextSeq;
    unsigned posts = 0;
    bool inOrder = true;
    std::vector<std::string> calls;
    bool postRefusedWhileQuitting = false;
    bool quit = false;
    int highCalls = 0;
};
EventRecord* s_events = nullptr;

// Every test ends with the context gone and the executive stopped, which
// asserts that the scheduler left the idle list. Its contexts are the only
// ones: a quit ends every context.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests make and end the process's contexts themselves: a
        // frame harness's game thread left by an earlier suite ends first.
        CGameThread::Stop();
        s_events = &m_record;
    }
    void TearDown() override {
        IoShutdown();
    }
    // Quits and waits for the program's exit, as the run step does.
    void QuitAndWaitForExit() {
        EventQuit();
        IoWaitForExit();
        EXPECT_EQ(EventContextCount(), 0u);
    }
    EventRecord m_record;
};

void OnPost(const EventInfo* info, const void* payload) {
    const EventPostHdr* hdr = static_cast<const EventPostHdr*>(payload);
    ASSERT_EQ(info->id, uint32_t(EVENT_POST));
    ASSERT_EQ(hdr->bytes, sizeof(PostData));
    ASSERT_EQ(info->bytes, sizeof(EventPostHdr) + sizeof(PostData));
    PostData data;
    std::memcpy(&data, hdr + 1, sizeof(data));
    s_events->state.Change([&] {
        uint32_t& next = s_events->nextSeq[data.poster];
        s_events->inOrder &= data.seq == next && hdr->code == 77;
        next = data.seq + 1;
        ++s_events->posts;
    });
}

void OnQuit(const EventInfo*, const void*) {
    PostData data{0, 0};
    bool accepted = EventPost(EventContextGetActive(), nullptr, 1, &data, sizeof(data));
    s_events->state.Change([&] {
        s_events->quit = true;
        s_events->postRefusedWhileQuitting = !accepted;
    });
}

void OnCreate(const EventInfo* info, const void* payload) {
    const EventCreateHdr* hdr = static_cast<const EventCreateHdr*>(payload);
    EXPECT_EQ(info->id, uint32_t(EVENT_CREATE));
    EXPECT_EQ(hdr->extraBytes, 3u);
    EXPECT_EQ(std::memcmp(hdr + 1, "abc", 3), 0);
    EventRegisterHandler(EVENT_POST, OnPost, 0);
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventContext* active = EventContextGetActive();
    s_events->state.Change([&] {
        s_events->context = active;
        s_events->createdActive = active != nullptr;
    });
}

TEST_F(EventTest, PostsFromManyThreadsArriveInOrderPerPoster) {
    constexpr uint32_t POSTERS = 6;
    constexpr uint32_t EACH = 300;
    m_record.nextSeq.assign(POSTERS, 0);
    EventContextStart(OnCreate, 3, "abc", nullptr);
    EXPECT_EQ(PropContextGet(), nullptr);  // the start-up thread runs no context
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.context != nullptr; }));
    EXPECT_TRUE(m_record.createdActive);

    EventContext* context = m_record.context;
    std::vector<std::thread> posters;
    for (uint32_t p = 0; p < POSTERS; ++p) {
        posters.emplace_back([p, context] {
            for (uint32_t n = 0; n < EACH; ++n) {
                PostData data{p, n};
                EXPECT_TRUE(EventPost(context, nullptr, 77, &data, sizeof(data)));
            }
        });
    }
    for (std::thread& t : posters)
        t.join();
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.posts == POSTERS * EACH; }));
    EXPECT_TRUE(m_record.state.Read([&] { return m_record.inOrder; }));
    EventSignalSync(context, 5);  // queued as a sync record; no handler sees it

    QuitAndWaitForExit();
    EXPECT_TRUE(m_record.quit);
    EXPECT_TRUE(m_record.postRefusedWhileQuitting);
}

void Record(const char* name) {
    s_events->state.Change([&] { s_events->calls.push_back(name); });
}

void HighStops(const EventInfo* info, const void*) {
    Record("high");
    if (++s_events->highCalls == 2)
        *info->stop = 1;  // the second post reaches no other handler
}
void LowFirst(const EventInfo*, const void*) {
    Record("lowFirst");
}
void LowSecond(const EventInfo*, const void*) {
    Record("lowSecond");
    EventUnregisterHandler(EVENT_POST, LowSecond);  // removing itself mid-dispatch is fine
}

void OnCreateOrdered(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_POST, LowFirst, 1);
    EventRegisterHandler(EVENT_POST, HighStops, 5);
    EventRegisterHandler(EVENT_POST, LowSecond, 1);
    EventContext* active = EventContextGetActive();
    s_events->state.Change([&] { s_events->context = active; });
}

TEST_F(EventTest, HandlersRunByPriorityThenRegistrationAndStopEndsTheDispatch) {
    EventContextStart(OnCreateOrdered, 0, nullptr, nullptr);
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.context != nullptr; }));
    EXPECT_TRUE(EventPost(m_record.context, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.calls.size() == 3; }));
    // Second post: LowSecond is gone, and HighStops now stops the dispatch.
    EXPECT_TRUE(EventPost(m_record.context, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.calls.size() == 4; }));
    QuitAndWaitForExit();
    EXPECT_EQ(m_record.calls, (std::vector<std::string>{"high", "lowFirst", "lowSecond", "high"}));
}

TEST_F(EventTest, QuitWithoutContextSignalsExitAtOnce) {
    IoInitialize();
    EventQuit();
    IoWaitForExit();
    EXPECT_EQ(EventContextCount(), 0u);
}

TEST_F(EventTest, TickRateIsKept) {
    EventSetTickRate(60);
    EXPECT_EQ(EventGetTickRate(), 60u);
    EventSetTickRate(0);
}

TEST(EventDeathTest, MisuseAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(EventRegisterHandler(
                     EVENT_POST, [](const EventInfo*, const void*) {}, 0),
                 "PropContextGet\\(\\)");
    EXPECT_DEATH(EventPost(nullptr, nullptr, 0, nullptr, 0), "context");
    EXPECT_DEATH(EventSignalSync(nullptr, 1), "context");
    EXPECT_DEATH(EventContextStart(nullptr, 0, nullptr, nullptr), "createHandler");
    EXPECT_DEATH(EventScheduler(0, 0), "threadId");
}

void OnCreateMisuse(const EventInfo*, const void*) {
    // Inside a context: registration checks its id.
    EventRegisterHandler(
        EVENTS, [](const EventInfo*, const void*) {}, 0);
}

TEST(EventDeathTest, RegisteringABadIdAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            EventContextStart(OnCreateMisuse, 0, nullptr, nullptr);
            IoWaitForExit();
        },
        "id < EVENTS");
    EXPECT_DEATH(
        {
            EventContextStart(
                [](const EventInfo*, const void*) {
                    EventRegisterHandler(
                        EVENT_TIMER, [](const EventInfo*, const void*) {}, 0);
                },
                0, nullptr, nullptr);
            IoWaitForExit();
        },
        "id != EVENT_TIMER");
}

}  // namespace

namespace {

// The pacing rule: run when the period has passed, spin only for the last
// EVENT_SPIN_US, sleep before that (60 Hz: 16,666 us).
TEST(EventPaceTest, SleepsThenSpinsForTheLastQuarterMillisecond) {
    struct Case {
        uint64_t since;
        uint64_t period;
        EEventPace pace;
    } cases[] = {
        {0, 16666, EVENT_PACE_SLEEP},     {16000, 16666, EVENT_PACE_SLEEP},
        {16415, 16666, EVENT_PACE_SLEEP}, {16416, 16666, EVENT_PACE_SPIN},
        {16665, 16666, EVENT_PACE_SPIN},  {16666, 16666, EVENT_PACE_RUN},
        {90000, 16666, EVENT_PACE_RUN},   {0, 100, EVENT_PACE_SPIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventPaceDecide(c.since, c.period), c.pace) << c.since << " of " << c.period;
}

// A performance counter at half the speed of real time: pacing by any
// other clock would tick twice as often on it.
bool FakeFrequency(uint64_t* perSecond) {
    *perSecond = 1000000;
    return true;
}
bool FakeCounter(uint64_t* ticks) {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    *ticks = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 2;
    return true;
}

struct PacedRun {
    CTestState state;
    std::vector<uint64_t> ticks;
};
PacedRun* s_paced;

void OnPacedTime(const EventInfo*, const void*) {
    uint64_t now = ExeTimeGetUs();
    s_paced->state.Change([&] { s_paced->ticks.push_back(now); });
}
void OnPacedCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_TIME, OnPacedTime, 0);
}

TEST(EventPaceTest, TicksAtSixtyHertzAreAtLeastAPeriodApartOnTheCounter) {
    CGameThread::Stop();  // this test ends every context itself
    static const ExeTimeSources sources = {nullptr, FakeFrequency, FakeCounter, nullptr};
    ExeTimeSetSources(&sources);
    PacedRun run;
    s_paced = &run;
    EventSetTickRate(60);
    EventContextStart(OnPacedCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.ticks.size() >= 6; }));
    EventQuit();
    IoWaitForExit();
    IoShutdown();
    EventSetTickRate(0);
    ExeTimeSetSources(nullptr);
    for (size_t i = 1; i < 6; ++i)
        // The handler reads the counter a moment after the pacing did.
        EXPECT_GE(run.ticks[i] - run.ticks[i - 1], 16666u - 250) << "tick " << i;
}

// Scheduler calls of every worker, seen through the check seam.
std::atomic<unsigned> s_schedulerCalls{0};
void CountSchedulerCall(uint32_t) {
    s_schedulerCalls.fetch_add(1);
}

// An idle paced context costs its worker a few scheduler calls per tick
// (the sleep until the spin, the spin, the tick) and the other workers none:
// nobody polls in between.
TEST(EventPaceTest, AnIdlePacedContextWakesWorkersOnlyForItsTicks) {
    CGameThread::Stop();  // this test ends every context itself
    constexpr size_t TICKS = 20;
    PacedRun run;
    s_paced = &run;
    EventSetTickRate(60);
    EventSetSchedulerCheckHook(CountSchedulerCall);
    EventContextStart(OnPacedCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.ticks.size() >= 2; }));
    size_t from = run.state.Read([&] { return run.ticks.size(); });
    unsigned callsBefore = s_schedulerCalls.load();
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.ticks.size() >= from + TICKS; }));
    unsigned calls = s_schedulerCalls.load() - callsBefore;
    size_t ticks = run.state.Read([&] { return run.ticks.size(); }) - from;
    EventQuit();
    IoWaitForExit();
    IoShutdown();
    EventSetSchedulerCheckHook(nullptr);
    EventSetTickRate(0);
    EXPECT_LE(calls, 6 * (ticks + 1)) << ticks << " ticks";
}

// The lost wake-up: a worker finds nothing due in the scheduler's queue and
// leaves it with no wish; a context is queued before that worker waits on
// the completion queue. The queueing must wake a worker itself. The seam
// holds the worker in that window while an object of a free property slot,
// created after the event context and before the context is queued, holds
// the start until a worker is there. One processor: two workers, one idle
// slot, so the worker in the window holds the slot when the wake-up comes
// and the other one takes it. The scheduler's registration wakes both
// workers; the window held is that of the second empty look, after both of
// those wake-ups were spent.
struct WindowRound {
    CTestGate inWindow;
    CTestGate started;
    std::atomic<int> emptyLooks{0};
    CTestState state;
    bool created = false;
};
WindowRound* s_window = nullptr;
constexpr unsigned FREE_PROP_SLOT = 4;

void HoldInWindow(uint32_t wish) {
    if (wish != IO_IDLE_NO_WISH || s_window->emptyLooks.fetch_add(1) != 1)
        return;
    s_window->inWindow.Open();
    EXPECT_TRUE(s_window->started.Wait());
}
void* QueueAfterTheCheck() {
    EXPECT_TRUE(s_window->inWindow.Wait());
    return nullptr;
}
void OnWindowCreate(const EventInfo*, const void*) {
    s_window->state.Change([] { s_window->created = true; });
}

TEST(EventSchedulerTest, AContextQueuedBetweenTheCheckAndTheWaitStillRuns) {
    CGameThread::Stop();  // this test ends every context itself
    IoShutdown();
    NtSetProcessorCount(1);
    EventSetSchedulerCheckHook(HoldInWindow);
    PropRegisterCreate(FREE_PROP_SLOT, QueueAfterTheCheck);
    for (int round = 0; round < 20; ++round) {
        WindowRound window;
        s_window = &window;
        EventContextStart(OnWindowCreate, 0, nullptr, nullptr);
        window.started.Open();
        EXPECT_TRUE(window.state.WaitUntil([&] { return window.created; })) << "round " << round;
        EventQuit();
        IoWaitForExit();
        IoShutdown();
        s_window = nullptr;
        if (!window.created)
            break;
    }
    PropRegisterCreate(FREE_PROP_SLOT, nullptr);
    EventSetSchedulerCheckHook(nullptr);
    NtSetProcessorCount(0);
}

struct TimerRun {
    CTestState state;
    std::vector<uint32_t> fired;
};
TimerRun* s_timerRun;

void OnContextTimer(const EventInfo* info, const void* payload) {
    EventTimerPayload p;
    std::memcpy(&p, payload, sizeof(p));
    EXPECT_EQ(info->id, uint32_t(EVENT_TIMER));
    if (p.userValue == 1)
        EventTimerAdd(0.0f, OnContextTimer, 3);  // due now: same pass
    s_timerRun->state.Change([&] { s_timerRun->fired.push_back(p.userValue); });
}
void OnTimerCreate(const EventInfo*, const void*) {
    EventTimerAdd(0.2f, OnContextTimer, 2);
    EventTimerAdd(0.0f, OnContextTimer, 1);
    EventTimerAdd(5.0f, OnContextTimer, 9);
    EventTimerRemove(OnContextTimer, 9);
}

TEST(EventContextTest, TimersRunByContextTimeInDueOrder) {
    CGameThread::Stop();  // this test ends every context itself
    TimerRun run;
    s_timerRun = &run;
    EventContextStart(OnTimerCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.fired.size() >= 3; }));
    EventQuit();
    IoWaitForExit();
    IoShutdown();
    // 3 was added by 1's handler, due at once: it runs in the same pass, before 2.
    EXPECT_EQ(run.fired, (std::vector<uint32_t>{1, 3, 2}));
}

// A quit the game thread did not ask for (a test's own contexts end every
// context) leaves it no pointer to its freed context: steps are refused
// until Start() begins anew.
TEST(EventGameThreadTest, AContextQuitFromElsewhereIsForgottenAndStartsAnew) {
    ASSERT_TRUE(CGameThread::Start());
    ASSERT_TRUE(CGameThread::Run([] {}));
    EventQuit();
    IoWaitForExit();
    IoShutdown();
    EXPECT_FALSE(CGameThread::Run([] {}));
    ASSERT_TRUE(CGameThread::Start());
    bool ran = false;
    EXPECT_TRUE(CGameThread::Run([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
    CGameThread::Stop();
}

std::string s_crashDir;

void OnCreateThenCrash(const EventInfo*, const void*) {
    EventContextSetMapId(77);
    FATAL("crash inside a tick");
}

TEST(EventContextDeathTest, ACrashInsideATickReportsTheGameContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of a thread-safe death test runs the test again: no pid here.
    s_crashDir = ::testing::TempDir() + "vh-event-crash";
    std::filesystem::remove_all(s_crashDir);
    std::filesystem::create_directories(s_crashDir);
    EXPECT_DEATH(
        {
            char16_t dir[MAX_PATH];
            OsPathFromNative(dir, s_crashDir.c_str(), MAX_PATH);
            OsResetUserDataDir();
            OsSetUserDataDir(dir);
            ErrDumpResetDumpDir();
            ErrDumpSetDumpDir(dir);
            // Sanitizer builds leave the crash reporter to the tests.
            AssertSetFatalProc(ErrDumpAssertReport);
            EventContextStart(OnCreateThenCrash, 0, nullptr, nullptr);
            IoWaitForExit();
        },
        "crash inside a tick");
    std::ifstream file(s_crashDir + "/Corvantis.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string report = text.str();
    EXPECT_NE(report.find("*--> Game Context <--*"), std::string::npos) << report.substr(0, 400);
    EXPECT_NE(report.find("MapId: 77\r\nFlags: 0x241\r\nElapsedTime: 00:00:0"), std::string::npos);
    std::filesystem::remove_all(s_crashDir);
}

}  // namespace
