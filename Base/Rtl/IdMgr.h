// Id manager: hands out small integer ids for objects and maps an id back to
// its object. Id 0 is never handed out and always means "none"; the most
// recently freed id is reused first. The live ids are the indexes 1 to
// Count() - 1 whose entry is not null. Owners lock around shared instances.
#pragma once

#include "Base/Rtl/Array.h"

template <class T>
class TIdMgr {
public:
    TIdMgr() {
        m_refArray.Add(nullptr);
    }

    unsigned Alloc(T* object) {
        ASSERT_TEXT(object, "object");
        if (m_freeIds.Count()) {
            unsigned id = m_freeIds.Top();
            m_freeIds.Pop();
            m_refArray[id] = object;
            return id;
        }
        return m_refArray.Add(object);
    }

    void Free(unsigned index) {
        ASSERT_TEXT(index < m_refArray.Count(), "index < m_refArray.Count()");
        ASSERT_TEXT(m_refArray[index], "m_refArray[index]");
        m_refArray[index] = nullptr;
        m_freeIds.Add(index);
    }

    T* Get(unsigned index) const {
        ASSERT_TEXT(index < m_refArray.Count(), "index < m_refArray.Count()");
        ASSERT_TEXT(!index || m_refArray[index], "!index || m_refArray[index]");
        return m_refArray[index];
    }

    // Replaces the object of a live id (for example with a marker while the
    // id is held back before it is freed).
    void Set(unsigned index, T* object) {
        ASSERT_TEXT(index < m_refArray.Count(), "index < m_refArray.Count()");
        ASSERT_TEXT(index && m_refArray[index] && object, "index && m_refArray[index] && object");
        m_refArray[index] = object;
    }

    // Bound of the ids for a walk: ids 1 to Count() - 1, skipping null entries
    // (TryGet gives null for them).
    unsigned Count() const {
        return m_refArray.Count();
    }
    T* TryGet(unsigned index) const {
        return index < m_refArray.Count() ? m_refArray[index] : nullptr;
    }

private:
    TArray<T*> m_refArray;
    TArray<unsigned> m_freeIds;
};
