// The terrain task scheduler: five kinds of chunk work (build, predecimate,
// decimate, light, texture), one first-in-first-out queue per kind, and
// the rule that picks which task runs next. The update manager reads the
// head task of the active kind and completes it when its work is done.
//
// Invariants:
// - A task's value is the generation it was queued in. The smallest head
//   value wins, the lowest kind on a tie; the active kind runs while its
//   head carries the best value, then the next higher kind with that
//   value, and only then is a new best value selected. So one generation
//   is worked kind by kind before any task of a later one.
// - Every queue's count and head value match its list (head value 0 when
//   empty); the total is the sum of the counts.
// - Nodes come from one block pool per kind: queuing allocates nothing once
//   the pools are warm. Freeing the scheduler drops every queued node.
// - Kinds and phases are the program's own contract (asserted).
// - Map thread only; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

enum TrnTaskKind : uint32_t {
    TASK_BUILD = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE = 2,
    TASK_LIGHT = 3,
    TASK_TEXTURE = 4,
};
constexpr uint32_t TASKS = 5;
constexpr uint32_t TASK_NONE = TASKS;

// One queued task. The coordinate is unused by decimate tasks; the phase
// by predecimate and light tasks; extra is the texture task's spare word.
struct TrnTask {
    uint32_t value;
    TLink<TrnTask> link;
    Coord2u coord;
    uint32_t phase;
    uint32_t extra;
};

struct TrnTaskQueue {
    TList<TrnTask> list{&TrnTask::link};
    uint32_t count = 0;
    uint32_t headValue = 0;
};

struct TrnScheduler {
    TrnTaskQueue queues[TASKS];
    CBlockAlloc pools[TASKS];
    uint32_t bestValue = 0;
    uint32_t m_activeTask = TASK_NONE;
    uint32_t total = 0;
};

void TrnSchedulerInit(TrnScheduler* scheduler);
// Drops every queued node kind by kind and frees the pools.
void TrnSchedulerFree(TrnScheduler* scheduler);

// Queues a task of kind build, predecimate, light or texture for a chunk.
void TrnSchedulerAdd(TrnScheduler* scheduler, uint32_t kind, uint32_t value, Coord2u coord);
// Queues a decimate task (kind must be TASK_DECIMATE).
void TrnSchedulerAddDecimate(TrnScheduler* scheduler, uint32_t kind, uint32_t value);

// Selects a kind first when tasks wait and none is active.
uint32_t TrnSchedulerBestValue(TrnScheduler* scheduler);
// Picks the kind whose head has the smallest value (lowest kind on a tie).
void TrnSchedulerSelect(TrnScheduler* scheduler);
// Moves the active kind to the next higher kind holding the best value.
void TrnSchedulerAdvance(TrnScheduler* scheduler);
// Frees the kind's head task and advances when the kind is done.
void TrnSchedulerComplete(TrnScheduler* scheduler, uint32_t kind);
// Drops every task of the kind queued for the chunk.
void TrnSchedulerDropChunk(TrnScheduler* scheduler, uint32_t kind, Coord2u coord);

// The head task of a kind, or null.
inline TrnTask* TrnSchedulerHead(const TrnScheduler* scheduler, uint32_t kind) {
    ASSERT_TEXT(kind < TASKS, "kind < TASKS");
    return scheduler->queues[kind].list.Head();
}
