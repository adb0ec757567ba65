// Handler lists of an event context (one per event id) and the timer queue.
//
// A handler list is ordered by descending priority, equal priorities in
// registration order. Dispatch walks it with a cursor node linked into the
// list, so handlers may add or remove handlers (themselves included) while
// the list is being dispatched: a node added behind the cursor is called in
// the same dispatch, a node removed before the cursor reaches it is not.
//
// Timers are kept by value in a heap by due time (context milliseconds,
// compared by their signed 32-bit difference, so the order holds across the
// wrap of the clock); timers due at the same time run in no fixed order.
//
// Both are used only by the thread that runs the context; no locking.
#pragma once

#include "Engine/Event/Event.h"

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

// One timer, kept by value in the heap.
struct EvtTimer {
    uint32_t due;  // context milliseconds
    uint32_t userValue;
    uint32_t setTime;
    EventHandler handler;
};

class CEvtTimerQueue {
public:
    CEvtTimerQueue() = default;
    ~CEvtTimerQueue();
    CEvtTimerQueue(const CEvtTimerQueue&) = delete;
    CEvtTimerQueue& operator=(const CEvtTimerQueue&) = delete;

    // Due at now + seconds x 1000 truncated toward zero.
    void Add(uint32_t now, float seconds, EventHandler handler, uint32_t userValue);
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
    void Grow();
    void SiftUp(unsigned index, const EvtTimer& timer);
    void SiftDown(unsigned index, const EvtTimer& timer);
    void RemoveAt(unsigned index);

    // A 4-ary heap by due time: shallower than a binary one, and a node's
    // children share a cache line or two. Its storage only grows, so a
    // steady stream of timers allocates nothing.
    EvtTimer* m_heap = nullptr;
    unsigned m_count = 0;
    unsigned m_capacity = 0;
};
