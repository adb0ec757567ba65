// The agent worlds' timer queues. See Engine/Agent/AgentTimer.h.
#include "Engine/Agent/AgentTimer.h"

#include "Base/Rtl/Assert.h"

#include <algorithm>

// Keeps timers in a four-way heap and runs them as the clock moves. Schedule and Remove reach a
// node's slot through the queue pointer and index held in the node, and Sift fills any hole they
// leave. Advance takes the top node, moves the clock to its due time and calls OnTimer, which must
// reschedule or remove the node or it comes up again. The key and node arrays change length
// together. Destroying a node or a queue cuts the link on the other side, so neither keeps a
// dangling pointer.
CAgTimerNode::~CAgTimerNode() {
    if (m_queue)
        m_queue->Remove(this);
}

CAgTimerQueue::~CAgTimerQueue() {
    Clear();
}

void CAgTimerQueue::Clear() {
    // The links are cut before the arrays go, so a node destroyed later finds a null m_queue and
    // does not call back into this queue.
    for (CAgTimerNode* node : m_nodes) {
        node->m_queue = nullptr;
        node->m_index = 0;
    }
    m_keys.Destroy();
    m_nodes.Destroy();
}

// A four-way heap: half the levels of a binary one, the four children of an
// entry side by side, and the least of them found without branches.
void CAgTimerQueue::Sift(unsigned index, uint64_t key, CAgTimerNode* node) {
    const uint64_t* keys = m_keys.Ptr();
    unsigned count = m_keys.Count();
    // Keys as distances from the clock compare as plain numbers.
    const uint64_t base = uint64_t(m_time) << 32;
    // The unsigned wrap is intended: at clock 0xFFFFFFF0 a due time of 0x10 is 0x20 ahead and
    // sorts after 0xFFFFFFF8, which is 8 ahead.
    const uint64_t rel = key - base;
    // An entry that comes before its parent can only rise; any other can only sink. The old
    // contents of the slot at index are never read, so they may be stale or unset.
    if (index > 0 && rel < keys[(index - 1) / AG_TIMER_FANOUT] - base) {
        do {
            unsigned parent = (index - 1) / AG_TIMER_FANOUT;
            if (!(rel < keys[parent] - base))
                break;
            Place(index, keys[parent], m_nodes[parent]);
            index = parent;
        } while (index > 0);
    } else {
        for (;;) {
            // The children of entry 2 are 9 to 12, and (9 - 1) / 4 and (12 - 1) / 4 both lead back
            // to 2.
            unsigned first = AG_TIMER_FANOUT * index + 1;
            unsigned best;
            if (first + AG_TIMER_FANOUT <= count) {
                static_assert(AG_TIMER_FANOUT == 4, "the least of four children");
                unsigned a = first + unsigned(keys[first + 1] - base < keys[first] - base);
                unsigned b = first + 2 + unsigned(keys[first + 3] - base < keys[first + 2] - base);
                best = keys[b] - base < keys[a] - base ? b : a;
            } else if (first < count) {
                best = first;
                for (unsigned child = first + 1; child < count; ++child)
                    best = keys[child] - base < keys[best] - base ? child : best;
            } else {
                break;
            }
            if (!(keys[best] - base < rel))
                break;
            Place(index, keys[best], m_nodes[best]);
            index = best;
        }
    }
    Place(index, key, node);
    node->m_queue = this;
}

void CAgTimerQueue::RemoveAt(unsigned index) {
    unsigned count = m_keys.Count();
    ASSERT_TEXT(index < count, "a linked node lies inside its heap");
    CAgTimerNode* node = m_nodes[index];
    node->m_queue = nullptr;
    node->m_index = 0;
    // The last entry is read before the arrays shrink, then fills the hole. It may come from
    // another branch, so it can need to rise as well as sink.
    uint64_t lastKey = m_keys[count - 1];
    CAgTimerNode* lastNode = m_nodes[count - 1];
    m_keys.Trim(count - 1);
    m_nodes.Trim(count - 1);
    if (index != count - 1)
        Sift(index, lastKey, lastNode);
}

void CAgTimerQueue::Remove(CAgTimerNode* node) {
    ASSERT_TEXT(node->m_queue == this, "the node is linked in this queue");
    RemoveAt(node->m_index);
}

int32_t CAgTimerQueue::Schedule(CAgTimerNode* node, uint32_t target) {
    int32_t delay = int32_t(target - m_time);
    ASSERT_TEXT(delay >= 0, "a timer is never scheduled before the clock");
    ASSERT_TEXT(delay > 0 || !m_errorRepsAtTime,
                "no further timer at a time point that ran too many");
    node->m_targetMs = target;
    uint64_t key = Key(target, node->m_tieBreak);
    if (node->m_queue == this) {
        Sift(node->m_index, key, node);
    } else {
        // A node holds one queue pointer and one index, so it must leave its old queue before it
        // gets a slot here.
        if (node->m_queue)
            node->m_queue->Remove(node);
        unsigned index = m_keys.Count();
        m_keys.SetCount(index + 1);
        m_nodes.SetCount(index + 1);
        Sift(index, key, node);
    }
    return delay;
}

void CAgTimerQueue::SetTime(uint32_t time) {
    // Clock and due times shift alike, so the heap order stands without sifting. Going from 1000
    // to 400 turns a due time of 1500 into 900; the tie-break in the low word is untouched.
    uint64_t shift = uint64_t(time - m_time) << 32;
    for (unsigned i = 0; i < m_keys.Count(); ++i) {
        m_keys[i] += shift;
        m_nodes[i]->m_targetMs = uint32_t(m_keys[i] >> 32);
    }
    m_time = time;
}

int32_t CAgTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERT_TEXT(!m_advancing, "a timer procedure never advances a timer queue");
    ASSERT_TEXT(int32_t(elapsedMs) >= 0, "elapsed time is never negative");
    m_advancing = 1;
    // Re-runs of one node at one time point: a burst of different nodes due
    // together is normal, a node that keeps itself due at the clock is not.
    unsigned reps = 0;
    const CAgTimerNode* last = nullptr;
    bool haveNext = false;
    for (;;) {
        // This runs before the heap is read, so timers it schedules or removes already count in
        // this step.
        if (m_stepProc)
            m_stepProc(m_stepParam);
        if (!m_keys.Count())
            break;
        CAgTimerNode* node = m_nodes[0];
        uint32_t delay = node->m_targetMs - m_time;
        ASSERT_TEXT(int32_t(delay) >= 0, "no timer lies before the clock");
        if (delay == 0) {
            reps = node == last ? reps + 1 : 0;
            m_errorRepsAtTime = reps >= AG_TIMER_REPS_WARN;
            ASSERT_TEXT(reps < AG_TIMER_REPS_MAX, "a timer re-runs without end at one time point");
        } else {
            // With the clock at 100, 50 ms to go and timers at 120 and 170, the first runs at 120,
            // the second is 50 away with 30 left, the clock ends at 150 and 20 is returned.
            if (delay > elapsedMs) {
                haveNext = true;
                break;
            }
            m_time += delay;
            elapsedMs -= delay;
            reps = 0;
            m_errorRepsAtTime = 0;
        }
        // The node is not touched after OnTimer, so it may be removed or destroyed there; last is
        // only compared as an address.
        last = node;
        node->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = 0;
    }
    m_advancing = 0;
    return haveNext ? int32_t(m_nodes[0]->m_targetMs - m_time) : -1;
}

bool CAgTimerQueue::IsConsistent() const {
    if (m_nodes.Count() != m_keys.Count())
        return false;
    for (unsigned i = 0; i < m_keys.Count(); ++i) {
        // Sift orders by the key while Advance reads m_targetMs, so the two must agree.
        const CAgTimerNode* node = m_nodes[i];
        if (node->m_queue != this || node->m_index != i ||
            Key(node->m_targetMs, node->m_tieBreak) != m_keys[i] ||
            int32_t(node->m_targetMs - m_time) < 0)
            return false;
        if (i > 0 && Before(m_keys[i], m_keys[(i - 1) / AG_TIMER_FANOUT]))
            return false;
    }
    return true;
}
