// IdCache: batch insertion with one capacity check per batch, rebuilding
// the table at twice the ids it will hold (rounded up to a power of two)
// before it would reach two thirds full.
#include "Base/Rtl/IdCache.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

namespace {

// The smallest power of two not below 2 x total.
unsigned SlotsFor(unsigned total) {
    ASSERT_TEXT(total && total < 0x40000000u, "id count within the table's range");
    const unsigned want = 2 * total;
    return MathIsPow2(want) ? want : 1u << (MathHighBitPos(want) + 1);
}

}  // namespace

void IdCache::Resize(unsigned total) {
    const unsigned slots = SlotsFor(total);
    m_slots.SetCount(slots);
    m_slots.Zero(0, slots);
    m_mask = slots - 1;
    m_count = 0;
}

void IdCache::Reserve(unsigned n) {
    if (m_count || !n)
        return;
    Resize(n);
}

void IdCache::AddOne(uint32_t id) {
    if (!id)
        return;
    uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    do {
        if (slots[index] == id)
            return;
        if (!slots[index]) {
            slots[index] = id;
            ++m_count;
            return;
        }
        index = (index + 1) & m_mask;
    } while (index != start);
    FATAL("index != start");
}

void IdCache::AddArray(unsigned n, const uint32_t ids[]) {
    if (!n)
        return;
    ASSERT(ids);
    if ((uint64_t(m_count) + n) * 3 < uint64_t(m_slots.Count()) * 2) {
        for (unsigned i = 0; i < n; ++i)
            AddOne(ids[i]);
        return;
    }

    // Rebuild: sized before duplicates are dropped, so a batch of ids that
    // are already present still grows the table.
    TArray<uint32_t> all;
    all.SetCount(m_count + n, 0);
    for (uint32_t id : m_slots) {
        if (id)
            all.Add(id);
    }
    all.Append(ids, n);
    Resize(all.Count());
    for (uint32_t id : all)
        AddOne(id);
}

bool IdCache::Contains(uint32_t id) const {
    if (!m_count || !id)
        return false;
    const uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    do {
        if (slots[index] == id)
            return true;
        if (!slots[index])
            return false;
        index = (index + 1) & m_mask;
    } while (index != start);
    return false;
}

void IdCache::Clear() {
    m_count = 0;
    m_slots.Zero(0, m_slots.Count());
}
