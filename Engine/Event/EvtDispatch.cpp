// Handler lists and timers (see EvtDispatch.h).
#include "Engine/Event/EvtDispatch.h"

#include "Base/Os/ErrDump.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Handler lists

CEvtDispatch::CEvtDispatch() {
    for (EvtHandlerNode& head : m_handler) {
        head = EvtHandlerNode{&head, &head, true, nullptr, 0};
    }
}

CEvtDispatch::~CEvtDispatch() {
    for (EvtHandlerNode& head : m_handler) {
        while (head.next != &head) {
            EvtHandlerNode* node = head.next;
            ASSERT_TEXT(!node->cursor, "no dispatch runs while the table is freed");
            head.next = node->next;
            delete node;
        }
    }
}

static void LinkBefore(EvtHandlerNode* node, EvtHandlerNode* at) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

static void Unlink(EvtHandlerNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

void CEvtDispatch::Add(uint32_t id, EventHandler handler, int32_t priority) {
    ASSERT_TEXT(id < EVENTS, "id < arrsize(m_handler)");
    EvtHandlerNode* head = &m_handler[id];
    EvtHandlerNode* at = head->next;
    while (at != head && (at->cursor || at->priority >= priority))
        at = at->next;
    LinkBefore(new EvtHandlerNode{nullptr, nullptr, false, handler, priority}, at);
}

bool CEvtDispatch::Remove(uint32_t id, EventHandler handler) {
    ASSERT_TEXT(id < EVENTS, "id < arrsize(m_handler)");
    EvtHandlerNode* head = &m_handler[id];
    for (EvtHandlerNode* node = head->next; node != head; node = node->next) {
        if (!node->cursor && node->handler == handler) {
            Unlink(node);
            delete node;
            return true;
        }
    }
    return false;
}

bool CEvtDispatch::HasHandlers(uint32_t id) const {
    ASSERT_TEXT(id < EVENTS, "id < arrsize(m_handler)");
    return m_handler[id].next != &m_handler[id];
}

void CEvtDispatch::Dispatch(uint32_t flags, uint32_t id, uint32_t bytes, const void* payload,
                            void* output) {
    ASSERT_TEXT(id < EVENTS, "id < arrsize(m_handler)");
    EvtHandlerNode* head = &m_handler[id];
    if (head->next == head)
        return;
    EvtHandlerNode cursor{nullptr, nullptr, true, nullptr, 0};
    LinkBefore(&cursor, head->next);
    uint32_t stop = 0;
    EventInfo info{flags, id, bytes, &stop, output};
    for (;;) {
        EvtHandlerNode* node = cursor.next;
        if (node == head || node->cursor)
            break;
        Unlink(&cursor);
        LinkBefore(&cursor, node->next);
        node->handler(&info, bytes ? payload : nullptr);
        if (stop)
            break;
    }
    Unlink(&cursor);
}

// ---------------------------------------------------------------------------
// Timers

namespace {
constexpr unsigned MAX_FREE_TIMERS = 256;
}

CEvtTimerQueue::CEvtTimerQueue() {
    m_heap.SetBaseNode();
}

CEvtTimerQueue::~CEvtTimerQueue() {
    Clear();
    while (m_free) {
        EvtTimer* next = m_free->nextFree;
        delete m_free;
        m_free = next;
    }
}

void CEvtTimerQueue::Free(EvtTimer* timer) {
    if (m_freeCount >= MAX_FREE_TIMERS) {
        delete timer;
        return;
    }
    timer->nextFree = m_free;
    m_free = timer;
    ++m_freeCount;
}

EvtTimer* CEvtTimerQueue::Add(uint32_t now, float seconds, EventHandler handler,
                              uint32_t userValue) {
    ASSERT_TEXT(handler, "handler");
    EvtTimer* timer = m_free;
    if (timer) {
        m_free = timer->nextFree;
        --m_freeCount;
    } else {
        timer = new EvtTimer;
    }
    timer->handler = handler;
    timer->userValue = userValue;
    timer->setTime = now;
    // Truncated toward zero; delays beyond the clock's half range are capped.
    double ms = std::trunc(double(seconds) * 1000.0);
    if (!(ms < 2147483647.0))
        ms = 2147483647.0;
    if (ms < -2147483647.0)
        ms = -2147483647.0;
    timer->m_priority = now + uint32_t(int32_t(ms));
    m_heap.Insert(timer);
    return timer;
}

bool CEvtTimerQueue::Remove(EventHandler handler, uint32_t userValue) {
    for (unsigned i = 0; i < m_heap.Count(); ++i) {
        EvtTimer* timer = m_heap[i];
        if (timer->handler == handler && timer->userValue == userValue) {
            m_heap.Remove(i);
            Free(timer);
            return true;
        }
    }
    return false;
}

bool CEvtTimerQueue::PeekDue(uint32_t* due) const {
    EvtTimer* top = m_heap.Top();
    if (!top)
        return false;
    *due = top->m_priority;
    return true;
}

void CEvtTimerQueue::Run(uint32_t now, uint32_t dispatchFlags) {
    for (;;) {
        EvtTimer* top = m_heap.Top();
        if (!top || int32_t(top->m_priority - now) > 0)
            return;
        m_heap.Pop();
        EventTimerPayload payload{top->userValue, float(int32_t(now - top->setTime)) / 1000.0f};
        EventHandler handler = top->handler;
        Free(top);
        ASSERT_TEXT(handler, "handler");
        uint32_t stop = 0;
        EventInfo info{dispatchFlags, EVENT_TIMER, sizeof(payload), &stop, nullptr};
        handler(&info, &payload);
    }
}

void CEvtTimerQueue::Clear() {
    while (EvtTimer* timer = m_heap.Pop())
        Free(timer);
}
