// Queue of plain elements kept as a ring inside one growable heap block.
//
// Invariants: m_count elements live from the read position on, wrapping from
// the block end to the block start; the write position is where the next
// element goes (read == write when the queue is empty or full). Growing
// first tries to extend the block where it stands; a wrapped queue then moves
// its upper part to the new block end, so the order is kept either way.
// DEFAULT_STEP is the growth step taken once requests reach it.
#pragma once

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <cstring>
#include <type_traits>

template <class T, unsigned DEFAULT_STEP = 32>
class TFifo {
    static_assert(std::is_trivially_copyable_v<T>, "the queue moves its elements as bytes");
    static_assert(DEFAULT_STEP > 0, "a growth step of 0 never grows");

public:
    TFifo() = default;
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;
    ~TFifo() {
        MemFree(m_start);
    }

    unsigned Count() const {
        return m_count;
    }
    unsigned Capacity() const {
        return m_capacity;
    }
    bool IsEmpty() const {
        return !m_count;
    }

    void Push(const T& element) {
        T copy = element;  // the element may live in the block
        SetCapacity(m_count + 1, m_count);
        *m_write = copy;
        if (++m_write == m_end)
            m_write = m_start;
        ++m_count;
    }

    // The oldest element.
    T& Front() {
        ASSERT_TEXT(m_count, "m_count");
        return *m_read;
    }

    // Drops the oldest element.
    void Pop() {
        ASSERT_TEXT(m_count, "m_count");
        SetCapacity(m_capacity, m_count - 1);
    }

    // Element i counted from the oldest.
    T& operator[](unsigned index) {
        ASSERT_TEXT(index < m_count, "index < m_count");
        unsigned toEnd = unsigned(m_end - m_read);
        return index < toEnd ? m_read[index] : m_start[index - toEnd];
    }

    void Clear() {
        SetCapacity(m_capacity, 0);
    }

    // Room for at least `capacity` elements; a count below the current one
    // drops that many of the oldest elements, a larger one takes in that
    // many (uninitialised) elements at the write end.
    void SetCapacity(unsigned capacity, unsigned count) {
        if (capacity < count)
            capacity = count;
        unsigned newCapacity = CalcCapacity(capacity);
        if (count < m_count) {
            m_read = Advance(m_read, m_count - count);
            m_count = count;
        }
        if (newCapacity != m_capacity)
            Resize(newCapacity);
        if (count > m_count) {
            m_write = Advance(m_write, count - m_count);
            m_count = count;
        }
    }

private:
    unsigned CalcCapacity(unsigned requested) {
        unsigned c = m_capacity;
        if (c >= requested)
            return c;
        uint64_t twice = uint64_t(c) * 2;
        if (!c || requested >= (twice > m_step ? twice : m_step))
            return requested;
        if (requested >= DEFAULT_STEP || m_step) {
            if (!m_step)
                m_step = DEFAULT_STEP;
            uint64_t grown = uint64_t(c) + m_step;
            if (grown < requested)
                grown = (uint64_t(requested) + m_step - 1) / m_step * m_step;
            return grown > UINT32_MAX ? requested : unsigned(grown);
        }
        return unsigned(twice);
    }

    T* Advance(T* position, unsigned count) const {
        unsigned toEnd = unsigned(m_end - position);
        return count < toEnd ? position + count : m_start + (count - toEnd);
    }

    void Resize(unsigned capacity) {
        size_t bytes = size_t(capacity) * sizeof(T);
        T* oldStart = m_start;
        T* oldEnd = m_end;
        if (T* block = static_cast<T*>(MEM_REALLOC(oldStart, bytes, MEM_FLAG_IN_PLACE))) {
            m_start = block;
            m_end = block + capacity;
            if (!oldStart) {
                m_read = m_write = block;
            } else if (m_count && m_read >= m_write) {
                // Wrapped: the upper part moves up to the new block end.
                size_t upper = size_t(oldEnd - m_read);
                T* dest = m_end - upper;
                std::memmove((void*)dest, (const void*)m_read, upper * sizeof(T));
                m_read = dest;
            }
        } else {
            T* start = static_cast<T*>(MEM_ALLOC(bytes, 0));
            unsigned toEnd = unsigned(oldEnd - m_read);
            unsigned first = m_count < toEnd ? m_count : toEnd;
            if (first)
                std::memcpy((void*)start, (const void*)m_read, size_t(first) * sizeof(T));
            if (m_count > first)
                std::memcpy((void*)(start + first), (const void*)oldStart,
                            size_t(m_count - first) * sizeof(T));
            MemFree(oldStart);
            m_start = m_read = start;
            m_end = start + capacity;
            m_write = m_count == capacity ? start : start + m_count;
        }
        m_capacity = capacity;
    }

    unsigned m_count = 0;
    unsigned m_capacity = 0;
    unsigned m_step = 0;  // 0 until first needed
    T* m_start = nullptr;
    T* m_write = nullptr;
    T* m_read = nullptr;
    T* m_end = nullptr;
};
