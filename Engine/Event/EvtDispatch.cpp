// Handler lists and timers (see EvtDispatch.h).
#include "Engine/Event/EvtDispatch.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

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
constexpr unsigned HEAP_ARITY = 4;

bool DueBefore(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}
}  // namespace

CEvtTimerQueue::~CEvtTimerQueue() {
    MemFree(m_heap);
}

void CEvtTimerQueue::Grow() {
    unsigned capacity = m_capacity ? 2 * m_capacity : 16;
    ASSERT_TEXT(capacity > m_capacity, "the timer count fits an unsigned");
    auto* heap = static_cast<EvtTimer*>(MEM_ALLOC(sizeof(EvtTimer) * capacity, 0));
    if (m_count)
        std::memcpy(heap, m_heap, sizeof(EvtTimer) * m_count);
    MemFree(m_heap);
    m_heap = heap;
    m_capacity = capacity;
}

void CEvtTimerQueue::SiftUp(unsigned index, const EvtTimer& timer) {
    while (index) {
        unsigned parent = (index - 1) / HEAP_ARITY;
        if (!DueBefore(timer.due, m_heap[parent].due))
            break;
        m_heap[index] = m_heap[parent];
        index = parent;
    }
    m_heap[index] = timer;
}

void CEvtTimerQueue::SiftDown(unsigned index, const EvtTimer& timer) {
    for (;;) {
        unsigned first = index * HEAP_ARITY + 1;
        if (first >= m_count)
            break;
        unsigned last = first + HEAP_ARITY < m_count ? first + HEAP_ARITY : m_count;
        unsigned best = first;
        for (unsigned child = first + 1; child < last; ++child)
            if (DueBefore(m_heap[child].due, m_heap[best].due))
                best = child;
        if (!DueBefore(m_heap[best].due, timer.due))
            break;
        m_heap[index] = m_heap[best];
        index = best;
    }
    m_heap[index] = timer;
}

void CEvtTimerQueue::RemoveAt(unsigned index) {
    EvtTimer last = m_heap[--m_count];
    if (index == m_count)
        return;
    if (index && DueBefore(last.due, m_heap[(index - 1) / HEAP_ARITY].due))
        SiftUp(index, last);
    else
        SiftDown(index, last);
}

void CEvtTimerQueue::Add(uint32_t now, float seconds, EventHandler handler, uint32_t userValue) {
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
    SiftUp(m_count - 1, EvtTimer{now + uint32_t(int32_t(ms)), userValue, now, handler});
}

bool CEvtTimerQueue::Remove(EventHandler handler, uint32_t userValue) {
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_heap[i].handler == handler && m_heap[i].userValue == userValue) {
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool CEvtTimerQueue::PeekDue(uint32_t* due) const {
    if (!m_count)
        return false;
    *due = m_heap[0].due;
    return true;
}

void CEvtTimerQueue::Run(uint32_t now, uint32_t dispatchFlags) {
    while (m_count && int32_t(m_heap[0].due - now) <= 0) {
        EvtTimer top = m_heap[0];
        RemoveAt(0);
        EventTimerPayload payload{top.userValue, float(int32_t(now - top.setTime)) / 1000.0f};
        uint32_t stop = 0;
        EventInfo info{dispatchFlags, EVENT_TIMER, sizeof(payload), &stop, nullptr};
        top.handler(&info, &payload);
    }
}

void CEvtTimerQueue::Clear() {
    m_count = 0;
}
