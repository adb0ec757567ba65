// IdCache: a set of non-zero 32-bit ids with fast membership tests, for
// modules that remember which ids they have seen (path-finder nodes,
// missions). Ids are added in batches; there is no removal of one id.
//
// Invariants:
// - The slot count is 0 or a power of two, and mask = slot count - 1.
// - Slot value 0 marks an empty slot, so id 0 is never stored or found.
// - Open addressing with linear probing from the home slot id AND mask (the
//   id itself is the hash); the set holds fewer than two thirds of its
//   slots, so every probe meets an empty slot.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class IdCache {
public:
    // Sizes an empty set to the smallest power of two not below 2n slots; a
    // non-empty set is left alone.
    void Reserve(unsigned n);
    // Adds n ids; ids already present (and id 0) are not added.
    void AddArray(unsigned n, const uint32_t ids[]);
    bool Contains(uint32_t id) const;
    // Empties the set and keeps its slots.
    void Clear();

    bool IsEmpty() const {
        return !m_count;
    }
    unsigned Count() const {
        return m_count;
    }
    unsigned SlotCount() const {
        return m_slots.Count();
    }

private:
    void Resize(unsigned total);
    void AddOne(uint32_t id);

    unsigned m_count = 0;
    uint32_t m_mask = 0;
    TArray<uint32_t> m_slots;
};
