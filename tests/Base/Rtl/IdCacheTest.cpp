/*
 * Exercises a set of 32-bit ids that never holds 0, kept in a probed table with a power-of-two
 * slot count. The early tests pin its rules one at a time through SlotCount, Count and Contains:
 * sizing, probing with wrap-around, growth on batches, and clearing. The last one feeds the same
 * random batches to the cache and to a std::set and requires the two to agree after each batch.
 */
#include "Base/Rtl/IdCache.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

TEST(IdCache, EmptySetContainsNothing) {
    IdCache cache;
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_FALSE(cache.Contains(1));
    EXPECT_FALSE(cache.Contains(0));
    cache.Reserve(4);
    EXPECT_FALSE(cache.Contains(1));
}

TEST(IdCache, ReserveRoundsToAPowerOfTwoOnlyWhenEmpty) {
    const std::pair<unsigned, unsigned> cases[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}, {64, 128}};
    for (auto [n, slots] : cases) {
        IdCache cache;
        // The result is the smallest power of two that is at least 2 x n: 3 asks for 6 and gets 8,
        // 5 asks for 10 and gets 16.
        cache.Reserve(n);
        EXPECT_EQ(cache.SlotCount(), slots) << n;
    }
    IdCache cache;
    const uint32_t id = 5;
    cache.AddArray(1, &id);
    unsigned before = cache.SlotCount();
    cache.Reserve(100);
    EXPECT_EQ(cache.SlotCount(), before);
}

TEST(IdCache, CollidingIdsProbeToTheNextSlotAndWrap) {
    IdCache cache;
    cache.Reserve(4);                // 8 slots
    const uint32_t ids[] = {8, 16};  // both have home slot 0
    cache.AddArray(2, ids);
    EXPECT_TRUE(cache.Contains(16));
    // 24 has home slot 0 as well, so the lookup passes 8 and 16 and must end at a free slot.
    EXPECT_FALSE(cache.Contains(24));
    // 7 takes the last slot; 15, homed there too, wraps to slot 0 and on.
    const uint32_t wrap[] = {7, 15};
    cache.AddArray(2, wrap);
    EXPECT_TRUE(cache.Contains(7));
    EXPECT_TRUE(cache.Contains(15));
    // 23 is homed in slot 7; its search wraps through slots 0, 1 and 2 before slot 3 ends it.
    EXPECT_FALSE(cache.Contains(23));
    EXPECT_EQ(cache.Count(), 4u);
    EXPECT_EQ(cache.SlotCount(), 8u);
}

TEST(IdCache, BatchesGrowTheTableBeforeTwoThirds) {
    IdCache cache;
    cache.Reserve(4);
    const uint32_t five[] = {1, 2, 3, 4, 5};
    // The load test compares count x 3 with slots x 2, here 5 x 3 with 8 x 2.
    cache.AddArray(5, five);  // 15 < 16: in place
    EXPECT_EQ(cache.SlotCount(), 8u);
    const uint32_t six = 6;
    cache.AddArray(1, &six);  // 18 >= 16: rebuilt for 2 x 6 = 12 -> 16 slots
    EXPECT_EQ(cache.SlotCount(), 16u);
    EXPECT_EQ(cache.Count(), 6u);
    // Three of the six are present; the table is sized for 12 -> 32 slots.
    const uint32_t more[] = {4, 5, 6, 7, 8, 9};
    cache.AddArray(6, more);
    EXPECT_EQ(cache.SlotCount(), 32u);
    EXPECT_EQ(cache.Count(), 9u);
    for (uint32_t id = 1; id <= 9; ++id)
        EXPECT_TRUE(cache.Contains(id)) << id;
    EXPECT_FALSE(cache.Contains(10));
}

TEST(IdCache, ClearKeepsTheSlots) {
    IdCache cache;
    const uint32_t ids[] = {3, 4};
    cache.AddArray(2, ids);
    const unsigned slots = cache.SlotCount();
    cache.Clear();
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_FALSE(cache.Contains(3));
    EXPECT_EQ(cache.SlotCount(), slots);
    const uint32_t again = 9;
    cache.AddArray(1, &again);
    EXPECT_EQ(cache.SlotCount(), slots);
    EXPECT_TRUE(cache.Contains(9));
}

TEST(IdCache, MatchesAReferenceSet) {
    std::mt19937 rng(9);
    IdCache cache;
    std::set<uint32_t> reference;
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> batch(rng() % 40);
        for (uint32_t& id : batch)
            id = rng() % 600;  // repeats, clustering and an occasional 0
        cache.AddArray(unsigned(batch.size()), batch.data());
        for (uint32_t id : batch) {
            // The cache skips 0, so the reference must leave it out too or the counts would
            // differ.
            if (id)
                reference.insert(id);
        }
        ASSERT_EQ(cache.Count(), reference.size());
        // Staying under two thirds guarantees a free slot, without which a search for an absent id
        // would not end.
        ASSERT_LT(cache.Count() * 3, cache.SlotCount() * 2);
    }
    // Ids 600 to 699 are never generated, so they are certain misses.
    for (uint32_t id = 0; id < 700; ++id)
        ASSERT_EQ(cache.Contains(id), reference.count(id) == 1) << id;
}

}  // namespace
