// Sorted tables of the character client's sub-modules: growable arrays kept
// in ascending order of a 32-bit key, searched by binary search, with
// inserts and removes that move the tail (records with inner arrays are
// moved, never copied).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <utility>

namespace CharClient {

// The first index whose key is not below `key`.
template <class T, class KeyOf>
unsigned SortedLowerBound(const TArray<T>& table, uint32_t key, KeyOf keyOf) {
    unsigned lo = 0, hi = table.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (keyOf(table[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The record with the key, null without one.
template <class T, class KeyOf>
T* SortedFind(TArray<T>& table, uint32_t key, KeyOf keyOf) {
    const unsigned at = SortedLowerBound(table, key, keyOf);
    return at < table.Count() && keyOf(table[at]) == key ? &table[at] : nullptr;
}

// A fresh record at `index`, the records from there on moved up one place.
template <class T>
T& SortedInsertAt(TArray<T>& table, unsigned index, T fresh) {
    const unsigned count = table.Count();
    ASSERT_TEXT(index <= count, "index <= m_count");
    table.SetCount(count + 1);
    for (unsigned i = count; i > index; --i)
        table[i] = std::move(table[i - 1]);
    table[index] = std::move(fresh);
    return table[index];
}

// Keys of the records the sub-modules keep by agent.
inline constexpr auto ByAgent = [](const auto& record) { return record.agent; };

}  // namespace CharClient
