// The terrain task scheduler: which task runs next (smallest head value,
// lowest kind on a tie, one generation kind by kind), completion and
// dropping of a chunk's tasks, counts and head values, and the kind
// contract.
#include "Engine/Map/Terrain/TrnScheduler.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test appends tasks through Queue in the order written, then watches the scheduler's choices
// step by step or works everything off with Drain. Drain turns the order of work into one string,
// so a whole schedule is compared at once. The fixture initialises its scheduler before each test
// and frees it afterwards, and ExpectCounts recounts the lists to check the numbers the scheduler
// caches. The death test stands apart with a scheduler of its own.
struct Queued {
    uint32_t kind;
    uint32_t value;
    Coord2u coord;
};

class TrnSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnSchedulerInit(&m_scheduler);
    }
    void TearDown() override {
        TrnSchedulerFree(&m_scheduler);
    }

    void Queue(std::initializer_list<Queued> tasks) {
        for (const Queued& t : tasks) {
            // A decimate task carries no chunk, so its coord in the list is ignored; the call that
            // takes a coordinate refuses this kind, as the death test shows.
            if (t.kind == TASK_DECIMATE)
                TrnSchedulerAddDecimate(&m_scheduler, t.kind, t.value);
            else
                TrnSchedulerAdd(&m_scheduler, t.kind, t.value, t.coord);
        }
    }

    // Works every task to the end as the run loop does: "kind/value(x,y)".
    std::string Drain() {
        // Indexed by task kind, so the names must stay in the order of the TASK_ constants.
        static const char* const names[TASKS] = {"build", "predecimate", "decimate", "light",
                                                 "texture"};
        std::string trace;
        // Ends only because each completion lowers total.
        while (m_scheduler.total) {
            uint32_t value = TrnSchedulerBestValue(&m_scheduler);
            uint32_t kind = m_scheduler.m_activeTask;
            EXPECT_LT(kind, TASKS);
            // The expectation above does not stop the test, so the break keeps a kind such as
            // TASK_NONE from indexing names and the queues.
            if (kind >= TASKS)
                break;
            const TrnTask* head = TrnSchedulerHead(&m_scheduler, kind);
            EXPECT_EQ(head->value, value);
            trace += std::string(names[kind]) + "/" + std::to_string(value);
            if (kind != TASK_DECIMATE)
                trace +=
                    "(" + std::to_string(head->coord.x) + "," + std::to_string(head->coord.y) + ")";
            trace += " ";
            // Completion comes last because head points at the queued node, and the trace must be
            // read from it first.
            TrnSchedulerComplete(&m_scheduler, kind);
        }
        return trace;
    }

    // Walks every list and compares it with the cached fields, so a count that drifts from its
    // list shows up at once.
    void ExpectCounts() {
        uint32_t sum = 0;
        for (const TrnTaskQueue& queue : m_scheduler.queues) {
            uint32_t n = 0;
            for (TrnTask* t = queue.list.Head(); t; t = queue.list.Next(t))
                ++n;
            EXPECT_EQ(queue.count, n);
            const TrnTask* head = queue.list.Head();
            // An empty queue must have its head value reset to 0, not keep that of the last task.
            EXPECT_EQ(queue.headValue, head ? head->value : 0u);
            sum += n;
        }
        EXPECT_EQ(m_scheduler.total, sum);
    }

    TrnScheduler m_scheduler;
};

TEST_F(TrnSchedulerTest, OrderOfWork) {
    struct Case {
        const char* name;
        // The tasks stay valid through the loop because aggregate initialisation gives each list's
        // backing array the lifetime of cases.
        std::initializer_list<Queued> tasks;
        const char* trace;
    };
    // In the last case the build queue holds 1, 3, 1. After its first task the heads are build 3
    // and light 2, so light runs; the final build 1 comes after build 3 because only heads are
    // compared.
    const Case cases[] = {
        {"smallest head value, then lowest kind",
         {{TASK_BUILD, 7, {1, 1}}, {TASK_TEXTURE, 5, {2, 2}}, {TASK_LIGHT, 5, {3, 3}}},
         "light/5(3,3) texture/5(2,2) build/7(1,1) "},
        {"one generation kind by kind, each queue in order",
         {{TASK_TEXTURE, 1, {0, 0}},
          {TASK_BUILD, 1, {0, 0}},
          {TASK_BUILD, 1, {1, 0}},
          {TASK_DECIMATE, 1, {}},
          {TASK_PREDECIMATE, 1, {1, 0}},
          {TASK_BUILD, 2, {2, 0}},
          {TASK_PREDECIMATE, 2, {2, 0}}},
         "build/1(0,0) build/1(1,0) predecimate/1(1,0) decimate/1 texture/1(0,0) "
         "build/2(2,0) predecimate/2(2,0) "},
        {"a later generation behind an earlier one in the same queue waits",
         {{TASK_BUILD, 1, {0, 0}},
          {TASK_BUILD, 3, {1, 0}},
          {TASK_LIGHT, 2, {5, 5}},
          {TASK_BUILD, 1, {2, 0}}},
         "build/1(0,0) light/2(5,5) build/3(1,0) build/1(2,0) "},
    };
    // The cases share one scheduler, so each must drain completely or its leftovers would enter
    // the next trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue(c.tasks);
        ExpectCounts();
        EXPECT_EQ(Drain(), c.trace);
        EXPECT_EQ(m_scheduler.m_activeTask, TASK_NONE);
        EXPECT_EQ(m_scheduler.bestValue, 0u);
        ExpectCounts();
    }
}

TEST_F(TrnSchedulerTest, NodeFieldsStartAtPhaseZero) {
    Queue({{TASK_TEXTURE, 4, {7, 9}}});
    TrnTask* task = TrnSchedulerHead(&m_scheduler, TASK_TEXTURE);
    // Asserted, not expected, because the lines below dereference the task.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->value, 4u);
    EXPECT_EQ(task->coord.x, 7u);
    EXPECT_EQ(task->coord.y, 9u);
    // Add is given neither phase nor extra, so both must start at zero in the new node.
    EXPECT_EQ(task->phase, 0u);
    EXPECT_EQ(task->extra, 0u);
    EXPECT_EQ(TrnSchedulerBestValue(&m_scheduler), 4u);
    EXPECT_EQ(m_scheduler.m_activeTask, uint32_t(TASK_TEXTURE));
}

TEST_F(TrnSchedulerTest, DroppingAChunkAdvancesPastAnEmptiedKind) {
    Queue({{TASK_BUILD, 1, {3, 4}},
           {TASK_BUILD, 1, {5, 5}},
           {TASK_BUILD, 1, {3, 4}},
           {TASK_LIGHT, 1, {3, 4}},
           {TASK_TEXTURE, 1, {5, 5}}});
    EXPECT_EQ(TrnSchedulerBestValue(&m_scheduler), 1u);
    EXPECT_EQ(m_scheduler.m_activeTask, uint32_t(TASK_BUILD));

    TrnSchedulerDropChunk(&m_scheduler, TASK_BUILD, {3, 4});
    ExpectCounts();
    // Both build tasks of chunk (3, 4) go in one call, 5 - 2 = 3, while the light task of the same
    // chunk stays because only the named kind is searched.
    EXPECT_EQ(m_scheduler.total, 3u);
    EXPECT_EQ(m_scheduler.m_activeTask, uint32_t(TASK_BUILD));

    TrnSchedulerDropChunk(&m_scheduler, TASK_BUILD, {5, 5});
    // The build queue is now empty, and light and texture tie at value 1, so the lower kind takes
    // over. No BestValue call comes between: the drop itself updates the active kind.
    EXPECT_EQ(m_scheduler.m_activeTask, uint32_t(TASK_LIGHT));
    // Dropping from a kind that is not active leaves the active kind.
    TrnSchedulerDropChunk(&m_scheduler, TASK_TEXTURE, {5, 5});
    EXPECT_EQ(m_scheduler.m_activeTask, uint32_t(TASK_LIGHT));
    TrnSchedulerDropChunk(&m_scheduler, TASK_LIGHT, {3, 4});
    EXPECT_EQ(m_scheduler.m_activeTask, TASK_NONE);
    EXPECT_EQ(m_scheduler.total, 0u);
    EXPECT_EQ(m_scheduler.bestValue, 0u);
    ExpectCounts();
}

TEST_F(TrnSchedulerTest, FreeDropsQueuedTasksAndTheSchedulerIsReusable) {
    // Queues 600 tasks: 150 texture for even i, 150 build for odd i and 300 decimate.
    for (uint32_t i = 0; i < 300; ++i)
        Queue({{i % 2 ? TASK_BUILD : TASK_TEXTURE, i, {i, i}}, {TASK_DECIMATE, i, {}}});
    TrnSchedulerFree(&m_scheduler);
    EXPECT_EQ(m_scheduler.total, 0u);
    for (const TrnTaskQueue& queue : m_scheduler.queues)
        EXPECT_EQ(queue.list.Head(), nullptr);
    // The scheduler is initialised again before new tasks go in, and TearDown then frees it a
    // second time.
    TrnSchedulerInit(&m_scheduler);
    Queue({{TASK_LIGHT, 2, {1, 2}}});
    EXPECT_EQ(Drain(), "light/2(1,2) ");
}

TEST(TrnSchedulerDeathTest, KindsAreTheCallersContract) {
    TrnScheduler scheduler;
    TrnSchedulerInit(&scheduler);
    // The statement runs in a child process, so this process's scheduler is untouched and can be
    // used by the next checks and freed at the end.
    EXPECT_DEATH(TrnSchedulerAdd(&scheduler, TASK_DECIMATE, 1, {0, 0}), "build, predecimate");
    EXPECT_DEATH(TrnSchedulerAdd(&scheduler, 7, 1, {0, 0}), "build, predecimate");
    EXPECT_DEATH(TrnSchedulerAddDecimate(&scheduler, TASK_BUILD, 1),
                 Literal("taskType == TASK_DECIMATE"));
    TrnSchedulerFree(&scheduler);
}

}  // namespace
