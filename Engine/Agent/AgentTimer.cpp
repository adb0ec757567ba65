// The agent worlds' timer queues. See Engine/Agent/AgentTimer.h.
#include "Engine/Agent/AgentTimer.h"

#include "Base/Rtl/Assert.h"

CAgTimerNode::~CAgTimerNode() {
    if (m_queue)
        m_queue->Remove(this);
}

CAgTimerQueue::~CAgTimerQueue() {
    Clear();
}

void CAgTimerQueue::Clear() {
    for (Entry& entry : m_heap) {
        entry.node->m_queue = nullptr;
        entry.node->m_index = 0;
    }
    m_heap.Destroy();
}

void CAgTimerQueue::Sift(unsigned index, const Entry& entry) {
    Entry* heap = m_heap.Ptr();
    unsigned count = m_heap.Count();
    if (index > 0 && Before(entry, heap[(index - 1) / 2])) {
        do {
            unsigned parent = (index - 1) / 2;
            if (!Before(entry, heap[parent]))
                break;
            Place(index, heap[parent]);
            index = parent;
        } while (index > 0);
    } else {
        for (;;) {
            unsigned child = 2 * index + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Before(heap[child + 1], heap[child]))
                ++child;
            if (!Before(heap[child], entry))
                break;
            Place(index, heap[child]);
            index = child;
        }
    }
    Place(index, entry);
    entry.node->m_queue = this;
}

void CAgTimerQueue::Insert(const Entry& entry) {
    unsigned index = m_heap.Count();
    m_heap.SetCount(index + 1);
    Sift(index, entry);
}

void CAgTimerQueue::RemoveAt(unsigned index) {
    unsigned count = m_heap.Count();
    ASSERT_TEXT(index < count, "a linked node lies inside its heap");
    CAgTimerNode* node = m_heap[index].node;
    node->m_queue = nullptr;
    node->m_index = 0;
    Entry last = m_heap[count - 1];
    m_heap.Trim(count - 1);
    if (index != count - 1)
        Sift(index, last);
}

void CAgTimerQueue::Remove(CAgTimerNode* node) {
    ASSERT_TEXT(node->m_queue == this, "the node is linked in this queue");
    RemoveAt(node->m_index);
}

int32_t CAgTimerQueue::Schedule(CAgTimerNode* node, uint32_t target) {
    int32_t delay = int32_t(target - m_time);
    ASSERT_TEXT(delay >= 0, "a timer is never scheduled before the clock");
    ASSERT_TEXT(delay > 0 || !m_errorRepsAtTime, "no further timer at a time point that ran too many");
    node->m_targetMs = target;
    Entry entry{target, node->m_tieBreak, node};
    if (node->m_queue == this) {
        Sift(node->m_index, entry);
    } else {
        if (node->m_queue)
            node->m_queue->Remove(node);
        Insert(entry);
    }
    return delay;
}

void CAgTimerQueue::SetTime(uint32_t time) {
    uint32_t shift = time - m_time;
    for (Entry& entry : m_heap) {
        entry.target += shift;
        entry.node->m_targetMs = entry.target;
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
    const Entry* next = nullptr;
    for (;;) {
        if (m_stepProc)
            m_stepProc(m_stepParam);
        if (!m_heap.Count())
            break;
        const Entry& top = m_heap[0];
        uint32_t delay = top.target - m_time;
        ASSERT_TEXT(int32_t(delay) >= 0, "no timer lies before the clock");
        CAgTimerNode* node = top.node;
        if (delay == 0) {
            reps = node == last ? reps + 1 : 0;
            m_errorRepsAtTime = reps >= AG_TIMER_REPS_WARN;
            ASSERT_TEXT(reps < AG_TIMER_REPS_MAX, "a timer re-runs without end at one time point");
        } else {
            if (delay > elapsedMs) {
                next = &top;
                break;
            }
            m_time += delay;
            elapsedMs -= delay;
            reps = 0;
            m_errorRepsAtTime = 0;
        }
        last = node;
        node->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = 0;
    }
    m_advancing = 0;
    return next ? int32_t(next->target - m_time) : -1;
}

bool CAgTimerQueue::IsConsistent() const {
    for (unsigned i = 0; i < m_heap.Count(); ++i) {
        const Entry& entry = m_heap[i];
        if (entry.node->m_queue != this || entry.node->m_index != i || entry.node->m_targetMs != entry.target ||
            entry.tieBreak != entry.node->m_tieBreak || int32_t(entry.target - m_time) < 0)
            return false;
        if (i > 0 && Before(entry, m_heap[(i - 1) / 2]))
            return false;
    }
    return true;
}
