// Handler lists of an event context (one per event id) and the timer queue.
//
// A handler list is ordered by descending priority, equal priorities in
// registration order. Dispatch walks it with a cursor node linked into the
// list, so handlers may add or remove handlers (themselves included) while
// the list is being dispatched: a node added behind the cursor is called in
// the same dispatch, a node removed before the cursor reaches it is not.
//
// Timers are kept in a heap by due time (context milliseconds,
// compared by their signed 32-bit difference, so the order holds across the
// wrap of the clock); timers due at the same time run in no fixed order.
//
// Both are used only by the thread that runs the context; no locking.
#pragma once

#include "Engine/Event/Event.h"

#include "Base/Rtl/Assert.h"

#include <cstdint>

struct EvtHandlerNode {
    EvtHandlerNode* prev;
    EvtHandlerNode* next;
    bool cursor;
    EventHandler handler;
    int32_t priority;
};

class CEvtDispatch {
public:
    CEvtDispatch();
    ~CEvtDispatch();
    CEvtDispatch(const CEvtDispatch&) = delete;
    CEvtDispatch& operator=(const CEvtDispatch&) = delete;

    void Add(uint32_t id, EventHandler handler, int32_t priority);
    // Removes the first node with this handler (any priority); false when none.
    bool Remove(uint32_t id, EventHandler handler);
    void Dispatch(uint32_t flags, uint32_t id, uint32_t bytes, const void* payload, void* output);
    bool HasHandlers(uint32_t id) const;

private:
    EvtHandlerNode m_handler[EVENTS];  // list heads (sentinels)
};

// A timer's heap entry: the index of the slot holding the rest in the high
// half, its due time (context milliseconds) in the low half. The heap moves
// only these 8 bytes, whole, in registers; four siblings share a cache line.
using EvtTimerKey = uint64_t;

// What a timer carries besides its due time; stays put while the heap moves.
struct EvtTimerSlot {
    EventHandler handler;
    uint32_t userValue;
    uint32_t setTime;
};

class CEvtTimerQueue {
public:
    // Due times on the wrapping millisecond clock; the key's low word.
    static bool DueBefore(uint32_t a, uint32_t b) {
        return int32_t(a - b) < 0;
    }
    CEvtTimerQueue() = default;
    ~CEvtTimerQueue();
    CEvtTimerQueue(const CEvtTimerQueue&) = delete;
    CEvtTimerQueue& operator=(const CEvtTimerQueue&) = delete;

    // Due at now + seconds x 1000 truncated toward zero. Inline: timers are
    // added in bursts, and the call costs as much as the rest.
    void Add(uint32_t now, float seconds, EventHandler handler, uint32_t userValue) {
        ASSERT_TEXT(handler, "handler");
        // Truncated toward zero by the conversion; delays beyond the clock's
        // half range are capped (NaN included) first.
        double ms = double(seconds) * 1000.0;
        if (!(ms < 2147483647.0))
            ms = 2147483647.0;
        if (ms < -2147483647.0)
            ms = -2147483647.0;
        if (m_count == m_capacity)
            Grow();
        ++m_count;
        uint32_t slot = m_free[m_capacity - m_count];
        m_slots[slot] = EvtTimerSlot{handler, userValue, now};
        SiftUp(m_count - 1, EvtTimerKey(slot) << 32 | (now + uint32_t(int32_t(ms))));
    }
    // Removes the first timer with this handler and user value; false when none.
    bool Remove(EventHandler handler, uint32_t userValue);
    bool PeekDue(uint32_t* due) const;
    // Runs every timer due at `now` (also those its handlers add due by then),
    // earliest first, each with EVENT_TIMER {user value, seconds since set}.
    void Run(uint32_t now, uint32_t dispatchFlags);
    void Clear();
    unsigned Count() const {
        return m_count;
    }

private:
    static constexpr unsigned ARITY = 4;

    void Grow();
    void SiftUp(unsigned index, EvtTimerKey key) {
        while (index) {
            unsigned parent = (index - 1) / ARITY;
            if (!DueBefore(uint32_t(key), uint32_t(m_heap[parent])))
                break;
            m_heap[index] = m_heap[parent];
            index = parent;
        }
        m_heap[index] = key;
    }
    void SiftDown(unsigned index, EvtTimerKey key);
    void PopFirst();
    void RemoveAt(unsigned index);

    // A 4-ary heap of keys by due time: shallower than a binary one, and a
    // node's children share a cache line. The slots live in a pool beside
    // it (free ones on a stack of indices); heap, pool and stack are one
    // allocation that only grows, so a steady stream of timers allocates
    // nothing.
    EvtTimerKey* m_heap = nullptr;
    EvtTimerSlot* m_slots = nullptr;
    uint32_t* m_free = nullptr;  // free slot indices; capacity - count of them
    unsigned m_count = 0;
    unsigned m_capacity = 0;
};
