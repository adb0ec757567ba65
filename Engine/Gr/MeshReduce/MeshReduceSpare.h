// Working storage kept between reductions: one object of each kind for the
// whole process, lent to one call at a time. A run of reductions (a model's
// geosets and levels of detail) takes its pages from the heap once; calls on
// other threads meanwhile get storage of their own, freed when they end, so
// what stays is one object's storage whatever the number of threads, and
// none after an index list longer than MESHREDUCE_KEEP_INDICES (at most
// about 40 MB then).
#pragma once

#include "Base/Rtl/CritSect.h"

constexpr unsigned MESHREDUCE_KEEP_INDICES = 3u << 17;

// T has Release(), which frees its storage.
template <class T>
class TMeshReduceSpare {
public:
    explicit TMeshReduceSpare(unsigned indexCount) : m_indexCount(indexCount) {
        {
            CCritSectLock lock(Lock());
            m_item = Kept();
            Kept() = nullptr;
        }
        if (!m_item)
            m_item = new T;
    }
    TMeshReduceSpare(const TMeshReduceSpare&) = delete;
    TMeshReduceSpare& operator=(const TMeshReduceSpare&) = delete;
    ~TMeshReduceSpare() {
        if (m_indexCount > MESHREDUCE_KEEP_INDICES)
            m_item->Release();
        {
            CCritSectLock lock(Lock());
            if (!Kept()) {
                Kept() = m_item;
                return;
            }
        }
        delete m_item;
    }
    T& operator*() {
        return *m_item;
    }
    T* operator->() {
        return m_item;
    }

private:
    static CCritSect& Lock() {
        static CCritSect lock;
        return lock;
    }
    static T*& Kept() {
        static T* kept = nullptr;
        return kept;
    }
    T* m_item = nullptr;
    unsigned m_indexCount;
};
