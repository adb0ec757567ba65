#include "Engine/Sound/SndVoiceSort.h"

#include "Base/Rtl/Rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Against std::sort on the same keys, for sizes around the insertion cut-off
// and with many equal keys (few categories, distances from a small set).
TEST(SndVoiceSort, OrdersByCategoryThenNearestFirst) {
    CRandom random(7);
    for (uint32_t count : {0u, 1u, 2u, 12u, 13u, 40u, 300u, 1000u}) {
        std::vector<SndVoiceCandidate> items;
        for (uint32_t i = 0; i < count; ++i)
            items.push_back({random.Get() % 4, float(random.Get() % 16), nullptr});
        std::vector<SndVoiceCandidate> expected = items;
        auto key = [](const SndVoiceCandidate& c) {
            return std::make_pair(c.category, c.distanceSq);
        };
        std::sort(expected.begin(), expected.end(),
                  [&](const auto& a, const auto& b) { return key(a) < key(b); });
        SndSortCandidates(items.data(), count);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(key(items[i]), key(expected[i])) << count << " items, at " << i;
    }
    std::vector<SndVoiceCandidate> sorted;  // already in order and reversed: no deep recursion
    for (uint32_t i = 0; i < 5000; ++i)
        sorted.push_back({i / 100, float(i % 100), nullptr});
    std::vector<SndVoiceCandidate> reversed(sorted.rbegin(), sorted.rend());
    SndSortCandidates(reversed.data(), uint32_t(reversed.size()));
    for (size_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(reversed[i].distanceSq, sorted[i].distanceSq) << i;
}

}  // namespace
