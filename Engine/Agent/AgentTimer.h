// The timer queue of one agent world: the world's clock and a four-way heap of
// timer nodes ordered by due time, equal times by the node's tie-break word
// (the agent id for agents), smaller first. Advancing the clock runs every
// timer that falls due on the way, each with the clock at its exact due time.
//
// The heap keeps each node's due time and tie-break in an array of its own,
// so sifting compares without touching the nodes; a node records its heap and
// index so it is moved or removed in O(log n).
//
// Invariants:
// - Times are u32 milliseconds compared by the sign of their difference;
//   every queued due time lies at or after the clock and the queued times
//   span less than 2^31 ms.
// - For every linked node n: n.m_queue == this and m_nodes[n.m_index] == n,
//   and no entry comes before its parent ((index - 1) / AG_TIMER_FANOUT).
// - Advance is never entered again from a timer procedure.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CAgTimerQueue;

class CAgTimerNode {
public:
    CAgTimerNode() = default;
    CAgTimerNode(const CAgTimerNode&) = delete;
    CAgTimerNode& operator=(const CAgTimerNode&) = delete;
    // A linked node leaves its heap first.
    virtual ~CAgTimerNode();

    // Runs with the clock at the node's due time; normally reschedules or
    // removes the node.
    virtual void OnTimer() = 0;

    bool IsLinked() const {
        return m_queue != nullptr;
    }
    uint32_t GetTargetMs() const {
        return m_targetMs;
    }
    CAgTimerQueue* Queue() const {
        return m_queue;
    }

protected:
    uint32_t m_tieBreak = 0;  // equal due times run smaller words first

private:
    friend class CAgTimerQueue;
    CAgTimerQueue* m_queue = nullptr;
    unsigned m_index = 0;
    uint32_t m_targetMs = 0;
};

// Timers that run at one time point before Advance reports trouble, and the
// hard limit of re-runs of one node at one time point.
constexpr unsigned AG_TIMER_REPS_WARN = 3072;
constexpr unsigned AG_TIMER_REPS_MAX = 0x1000;

constexpr unsigned AG_TIMER_FANOUT = 4;

class CAgTimerQueue {
public:
    // Called before each step of Advance (the notification flush).
    using StepProc = void (*)(void* param);

    CAgTimerQueue() = default;
    CAgTimerQueue(const CAgTimerQueue&) = delete;
    CAgTimerQueue& operator=(const CAgTimerQueue&) = delete;
    ~CAgTimerQueue();

    void SetStepProc(StepProc proc, void* param) {
        m_stepProc = proc;
        m_stepParam = param;
    }

    uint32_t Time() const {
        return m_time;
    }
    unsigned Count() const {
        return m_keys.Count();
    }

    // Runs due timers and moves the clock by elapsedMs (>= 0 as a signed
    // value). Returns the ms from the new clock to the next timer, -1 when
    // the queue is empty.
    int32_t Advance(uint32_t elapsedMs);

    // Moves the clock to time; every queued due time keeps its distance.
    void SetTime(uint32_t time);

    // Schedules a node at target: a linked node (of any queue) is moved,
    // an unlinked one inserted. Returns target - clock (>= 0).
    int32_t Schedule(CAgTimerNode* node, uint32_t target);

    // Takes a linked node out of this queue.
    void Remove(CAgTimerNode* node);

    // Unlinks every node (they stay alive).
    void Clear();

    // The next node due, null when none.
    CAgTimerNode* Top() const {
        return m_nodes.Count() ? m_nodes[0] : nullptr;
    }

    // True when the heap order and every node's link hold (for checks).
    bool IsConsistent() const;

private:
    // An entry's key: due time in the high word, tie-break in the low one.
    // Keys compare as their distance from the clock, so the order holds
    // across the wrap of the clock.
    static uint64_t Key(uint32_t target, uint32_t tieBreak) {
        return uint64_t(target) << 32 | tieBreak;
    }
    bool Before(uint64_t a, uint64_t b) const {
        uint64_t base = uint64_t(m_time) << 32;
        return a - base < b - base;
    }
    void Place(unsigned index, uint64_t key, CAgTimerNode* node) {
        m_keys[index] = key;
        m_nodes[index] = node;
        node->m_index = index;
    }
    void RemoveAt(unsigned index);
    // Puts the entry into the hole at index, moving it up or down.
    void Sift(unsigned index, uint64_t key, CAgTimerNode* node);

    // The heap: keys apart from the node pointers, so sifting compares
    // within few cache lines.
    TArray<uint64_t> m_keys{64};
    TArray<CAgTimerNode*> m_nodes{64};
    uint32_t m_time = 0;
    uint32_t m_advancing = 0;
    uint32_t m_errorRepsAtTime = 0;
    StepProc m_stepProc = nullptr;
    void* m_stepParam = nullptr;
};
