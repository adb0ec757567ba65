// The terrain task scheduler (see TrnScheduler.h).
#include "Engine/Map/Terrain/TrnScheduler.h"

#include <new>

namespace {

// The pool tags name the node types in heap reports.
const char* const s_taskTags[TASKS] = {
    "ITerrain::BuildTask", "ITerrain::PredecimateTask", "ITerrain::DecimateTask",
    "ITerrain::LightTask", "ITerrain::TextureTask",
};

// Links at the tail, so a queue keeps its order of arrival. Neither bestValue nor m_activeTask
// changes here: work added while no kind is active is picked up by the next TrnSchedulerBestValue.
void SchedulerAppend(TrnScheduler* scheduler, uint32_t kind, uint32_t value, Coord2u coord) {
    TrnTask* task = new (scheduler->pools[kind].Alloc(sizeof(TrnTask), s_taskTags[kind])) TrnTask;
    task->value = value;
    task->coord = coord;
    task->phase = 0;
    task->extra = 0;
    TrnTaskQueue& queue = scheduler->queues[kind];
    // Only an empty queue takes the new value. After adding 5 and then 7, headValue stays 5 until
    // the first task is removed.
    if (!queue.count)
        queue.headValue = value;
    queue.list.LinkTail(task);
    ++queue.count;
    ++scheduler->total;
}

// Works for a task anywhere in the queue, so the head value is read again from the list. It leaves
// the active kind alone; callers test KindDone afterwards.
void Remove(TrnScheduler* scheduler, uint32_t kind, TrnTask* task) {
    TrnTaskQueue& queue = scheduler->queues[kind];
    task->~TrnTask();  // unlinks
    scheduler->pools[kind].Free(task);
    --queue.count;
    --scheduler->total;
    TrnTask* head = queue.list.Head();
    queue.headValue = head ? head->value : 0;
}

// The count is tested first because an empty queue's headValue of 0 could equal a bestValue of 0.
bool KindDone(const TrnScheduler* scheduler, uint32_t kind) {
    const TrnTaskQueue& queue = scheduler->queues[kind];
    return !queue.count || queue.headValue != scheduler->bestValue;
}

}  // namespace

void TrnSchedulerInit(TrnScheduler* scheduler) {
    scheduler->bestValue = 0;
    scheduler->m_activeTask = TASK_NONE;
    scheduler->total = 0;
}

// The nodes live in the pools, so each queue is emptied before its pool is freed. Remove brings
// total down to 0 on the way.
void TrnSchedulerFree(TrnScheduler* scheduler) {
    for (uint32_t kind = 0; kind < TASKS; ++kind) {
        TrnTaskQueue& queue = scheduler->queues[kind];
        while (TrnTask* task = queue.list.Head())
            Remove(scheduler, kind, task);
        ASSERT_TEXT(!queue.list.Head(), "!m_queue.Head()");
        scheduler->pools[kind].FreeAll(s_taskTags[kind]);
    }
    scheduler->bestValue = 0;
    scheduler->m_activeTask = TASK_NONE;
}

void TrnSchedulerAdd(TrnScheduler* scheduler, uint32_t kind, uint32_t value, Coord2u coord) {
    switch (kind) {
        case TASK_BUILD:
        case TASK_PREDECIMATE:
        case TASK_LIGHT:
        case TASK_TEXTURE:
            SchedulerAppend(scheduler, kind, value, coord);
            break;
        default:
            ASSERT_TEXT(false, "a chunk task is of kind build, predecimate, light or texture");
    }
}

void TrnSchedulerAddDecimate(TrnScheduler* scheduler, uint32_t kind, uint32_t value) {
    ASSERT_TEXT(kind == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    SchedulerAppend(scheduler, kind, value, Coord2u{0, 0});
}

// While a kind is active its value stands, even if a smaller one has been queued since.
uint32_t TrnSchedulerBestValue(TrnScheduler* scheduler) {
    if (scheduler->total && scheduler->m_activeTask == TASK_NONE)
        TrnSchedulerSelect(scheduler);
    return scheduler->bestValue;
}

void TrnSchedulerSelect(TrnScheduler* scheduler) {
    if (!scheduler->total) {
        scheduler->bestValue = 0;
        return;
    }
    uint32_t best = TASK_NONE;
    uint32_t value = 0xFFFFFFFFu;
    for (uint32_t kind = 0; kind < TASKS; ++kind) {
        const TrnTaskQueue& queue = scheduler->queues[kind];
        // The strict comparison gives ties to the lower kind: with heads build 7, light 5 and
        // texture 5, light is chosen with value 5.
        if (queue.count && queue.headValue < value) {
            best = kind;
            value = queue.headValue;
        }
    }
    // A task whose value is 0xFFFFFFFF cannot be selected.
    ASSERT_TEXT(best != TASK_NONE, "bestTask != TASK_NONE");
    scheduler->m_activeTask = best;
    scheduler->bestValue = value;
}

// Looks only above the active kind. If a build task of value 5 arrives while decimate runs at 5,
// light and texture tasks of value 5 still go first, and the build task waits for the next
// selection.
void TrnSchedulerAdvance(TrnScheduler* scheduler) {
    ASSERT_TEXT(scheduler->m_activeTask < TASKS, "m_activeTask < TASKS");
    uint32_t kind = scheduler->m_activeTask + 1;
    while (kind < TASKS && KindDone(scheduler, kind))
        ++kind;
    if (kind < TASKS) {
        scheduler->m_activeTask = kind;
        return;
    }
    scheduler->m_activeTask = TASK_NONE;
    if (scheduler->total)
        TrnSchedulerSelect(scheduler);
    else
        scheduler->bestValue = 0;
}

// TrnSchedulerAdvance moves on from m_activeTask, not from kind, so the two must agree when the
// kind is done.
void TrnSchedulerComplete(TrnScheduler* scheduler, uint32_t kind) {
    ASSERT_TEXT(kind < TASKS, "kind < TASKS");
    if (TrnTask* head = scheduler->queues[kind].list.Head())
        Remove(scheduler, kind, head);
    if (KindDone(scheduler, kind))
        TrnSchedulerAdvance(scheduler);
}

void TrnSchedulerDropChunk(TrnScheduler* scheduler, uint32_t kind, Coord2u coord) {
    ASSERT_TEXT(kind < TASKS, "kind < TASKS");
    TrnTaskQueue& queue = scheduler->queues[kind];
    TrnTask* task = queue.list.Head();
    while (task) {
        // Fetched before Remove, which frees the node.
        TrnTask* next = queue.list.Next(task);
        if (task->coord.x == coord.x && task->coord.y == coord.y) {
            Remove(scheduler, kind, task);
            // Dropping from an inactive kind needs no advance, as its head value is read when its
            // turn is decided.
            if (kind == scheduler->m_activeTask && KindDone(scheduler, kind))
                TrnSchedulerAdvance(scheduler);
        }
        task = next;
    }
}
