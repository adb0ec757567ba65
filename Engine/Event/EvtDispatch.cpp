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

uint32_t KeyDue(EvtTimerKey key) {
    return uint32_t(key);
}
uint32_t KeySlot(EvtTimerKey key) {
    return uint32_t(key >> 32);
}
bool KeyBefore(EvtTimerKey a, EvtTimerKey b) {
    return CEvtTimerQueue::DueBefore(KeyDue(a), KeyDue(b));
}
}  // namespace

CEvtTimerQueue::~CEvtTimerQueue() {
    MemFree(m_heap);
}

void CEvtTimerQueue::Grow() {
    unsigned capacity = m_capacity ? 2 * m_capacity : 16;
    ASSERT_TEXT(capacity > m_capacity && capacity < 0x10000000u, "the timer count fits a slot");
    // One allocation: keys, then slots (8-byte aligned after the keys), then
    // the free stack.
    size_t keyBytes = sizeof(EvtTimerKey) * capacity;
    size_t slotBytes = sizeof(EvtTimerSlot) * capacity;
    auto* base =
        static_cast<uint8_t*>(MEM_ALLOC(keyBytes + slotBytes + sizeof(uint32_t) * capacity, 0));
    auto* heap = reinterpret_cast<EvtTimerKey*>(base);
    auto* slots = reinterpret_cast<EvtTimerSlot*>(base + keyBytes);
    auto* free = reinterpret_cast<uint32_t*>(base + keyBytes + slotBytes);
    if (m_count) {
        std::memcpy(heap, m_heap, sizeof(EvtTimerKey) * m_count);
        std::memcpy(slots, m_slots, sizeof(EvtTimerSlot) * m_capacity);
    }
    // The stack is full only when the heap is (Grow runs then): the new
    // slots are all free, highest index at the bottom.
    ASSERT_TEXT(m_count == m_capacity, "grows only when full");
    for (unsigned i = 0; i < capacity - m_capacity; ++i)
        free[i] = capacity - 1 - i;
    MemFree(m_heap);
    m_heap = heap;
    m_slots = slots;
    m_free = free;
    m_capacity = capacity;
}

void CEvtTimerQueue::SiftDown(unsigned index, EvtTimerKey key) {
    for (;;) {
        unsigned first = index * ARITY + 1;
        if (first >= m_count)
            break;
        unsigned last = first + ARITY < m_count ? first + ARITY : m_count;
        unsigned best = first;
        for (unsigned child = first + 1; child < last; ++child)
            if (KeyBefore(m_heap[child], m_heap[best]))
                best = child;
        if (!KeyBefore(m_heap[best], key))
            break;
        m_heap[index] = m_heap[best];
        index = best;
    }
    m_heap[index] = key;
}

// Takes the first key out. The last key came from the bottom and mostly
// belongs there again, so the hole left at the top walks down to a leaf by
// the earliest child, and the last key climbs from there: fewer compares
// than sifting it down from the top. A full family is chosen from with
// selects on the keys held in registers, no branches and no second load:
// the walk is a chain of dependent loads, so a level costs one load and
// three selects.
// Inlined into Run, whose loop is little else.
[[gnu::always_inline]] inline void CEvtTimerQueue::PopFirst() {
    EvtTimerKey last = m_heap[--m_count];
    if (!m_count)
        return;
    unsigned hole = 0;
    for (;;) {
        unsigned first = hole * ARITY + 1;
        EvtTimerKey key;
        unsigned best;
        if (first + ARITY <= m_count) {
            const EvtTimerKey* child = &m_heap[first];
            EvtTimerKey k0 = child[0], k1 = child[1], k2 = child[2], k3 = child[3];
            bool x = KeyBefore(k1, k0);
            bool y = KeyBefore(k3, k2);
            EvtTimerKey ka = x ? k1 : k0;
            EvtTimerKey kb = y ? k3 : k2;
            unsigned ia = first + unsigned(x);
            unsigned ib = first + 2 + unsigned(y);
            bool z = KeyBefore(kb, ka);
            key = z ? kb : ka;
            best = z ? ib : ia;
        } else if (first < m_count) {
            best = first;
            for (unsigned c = first + 1; c < m_count; ++c)
                if (KeyBefore(m_heap[c], m_heap[best]))
                    best = c;
            key = m_heap[best];
        } else {
            break;
        }
        m_heap[hole] = key;
        hole = best;
    }
    SiftUp(hole, last);
}

void CEvtTimerQueue::RemoveAt(unsigned index) {
    m_free[m_capacity - m_count] = KeySlot(m_heap[index]);
    if (!index) {
        PopFirst();
        return;
    }
    EvtTimerKey last = m_heap[--m_count];
    if (index == m_count)
        return;
    if (KeyBefore(last, m_heap[(index - 1) / ARITY]))
        SiftUp(index, last);
    else
        SiftDown(index, last);
}

bool CEvtTimerQueue::Remove(EventHandler handler, uint32_t userValue) {
    for (unsigned i = 0; i < m_count; ++i) {
        const EvtTimerSlot& slot = m_slots[KeySlot(m_heap[i])];
        if (slot.handler == handler && slot.userValue == userValue) {
            RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool CEvtTimerQueue::PeekDue(uint32_t* due) const {
    if (!m_count)
        return false;
    *due = KeyDue(m_heap[0]);
    return true;
}

void CEvtTimerQueue::Run(uint32_t now, uint32_t dispatchFlags) {
    while (m_count && int32_t(KeyDue(m_heap[0]) - now) <= 0) {
        // Copied out first: the handler may add timers and grow the pool.
        EvtTimerSlot top = m_slots[KeySlot(m_heap[0])];
        RemoveAt(0);
        EventTimerPayload payload{top.userValue, float(int32_t(now - top.setTime)) / 1000.0f};
        uint32_t stop = 0;
        EventInfo info{dispatchFlags, EVENT_TIMER, sizeof(payload), &stop, nullptr};
        top.handler(&info, &payload);
    }
}

void CEvtTimerQueue::Clear() {
    m_count = 0;
    for (unsigned i = 0; i < m_capacity; ++i)
        m_free[i] = m_capacity - 1 - i;
}
