// Quicksort with an explicit stack of ranges: the larger part is pushed and
// the smaller sorted next, so the stack never holds more than log2(n)
// ranges; short ranges are finished by insertion.
#include "Engine/Sound/SndVoiceSort.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t INSERTION_MAX = 12;

// Squared distances are never negative (the voice allocation takes no NaN),
// so their bits order like the values and one 64-bit compare orders both.
uint64_t KeyOf(const SndVoiceCandidate& c) {
    uint32_t bits;
    std::memcpy(&bits, &c.distanceSq, sizeof bits);
    return (uint64_t(c.category) << 32) | bits;
}

bool Before(const SndVoiceCandidate& a, const SndVoiceCandidate& b) {
    return KeyOf(a) < KeyOf(b);
}

void InsertionSort(SndVoiceCandidate* items, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        SndVoiceCandidate item = items[i];
        uint32_t j = i;
        for (; j > 0 && Before(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

// Partitions [0, count) around the median of the first, middle and last
// items; returns the pivot's final index.
uint32_t Partition(SndVoiceCandidate* items, uint32_t count) {
    const uint32_t mid = count / 2;
    const uint32_t last = count - 1;
    if (Before(items[mid], items[0]))
        std::swap(items[mid], items[0]);
    if (Before(items[last], items[0]))
        std::swap(items[last], items[0]);
    if (Before(items[last], items[mid]))
        std::swap(items[last], items[mid]);
    // items[0] <= pivot <= items[last]: both ends act as sentinels.
    std::swap(items[mid], items[last - 1]);
    const SndVoiceCandidate pivot = items[last - 1];
    uint32_t i = 0;
    uint32_t j = last - 1;
    for (;;) {
        while (Before(items[++i], pivot)) {
        }
        while (Before(pivot, items[--j])) {
        }
        if (i >= j)
            break;
        std::swap(items[i], items[j]);
    }
    std::swap(items[i], items[last - 1]);
    return i;
}

}  // namespace

void SndSortCandidates(SndVoiceCandidate* items, uint32_t count) {
    struct Range {
        SndVoiceCandidate* items;
        uint32_t count;
    };
    Range stack[64];
    uint32_t depth = 0;
    Range range{items, count};
    for (;;) {
        while (range.count > INSERTION_MAX) {
            const uint32_t p = Partition(range.items, range.count);
            Range left{range.items, p};
            Range right{range.items + p + 1, range.count - p - 1};
            if (left.count < right.count)
                std::swap(left, right);
            stack[depth++] = left;  // the larger part waits
            range = right;
        }
        InsertionSort(range.items, range.count);
        if (depth == 0)
            return;
        range = stack[--depth];
    }
}
