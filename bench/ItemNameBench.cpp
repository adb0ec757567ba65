// The item name builder: 10k items, each with 64 modifier words that mix
// every family (stats, conditions, chances, attribute and base stats,
// damage, information and text lines, triple and list lines, skills, dye
// and name parts), in groups of one to four words, composed with every
// composition flag. The counter per-item is the CPU time of one item's
// name, singular name and description (target: at most 10 us, median of
// the repetitions); allocs is the heap allocations during the timed loop,
// after one warm-up pass (target: 0).
//
// Peer: the same compositions by a fresh builder per item, whose buffers
// start empty each time (what the reuse saves).
#include "bench/AllocCount.h"

#include "Vh/Item/ItemName.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint32_t ITEMS = 10000;
constexpr uint32_t WORDS = 64;

uint32_t W(uint32_t id, uint32_t arg, uint32_t low) {
    return id << 20 | (arg & 0x3ff) << 8 | (low & 0xff);
}

struct BenchItem {
    uint32_t type, itemFlags, quantity;
    std::vector<uint32_t> code;
};

std::vector<BenchItem> MakeItems() {
    // Modifier ids of every family with arguments in range.
    static const uint32_t ids[] = {
        513, 514, 515, 517, 520, 523, 527, 528, 529, 532, 538, 541, 542, 543, 544, 545, 546,
        547, 549, 551, 556, 557, 558, 559, 564, 566, 569, 570, 571, 572, 573, 574, 575, 577,
        578, 579, 580, 581, 582, 583, 584, 585, 587, 589, 593, 594, 596, 600, 602, 603, 607,
        608, 610, 611, 613, 615, 619, 620, 621, 622, 623, 624, 625, 626, 627, 628, 629, 631,
        632, 633, 634, 635, 636, 637, 638, 639, 640, 641, 642, 643, 644, 645, 646, 649, 650,
        1,   3,   4,   5,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
    };
    std::mt19937 random(42);
    std::vector<BenchItem> items(ITEMS);
    for (BenchItem& item : items) {
        item.type = random() % 30;
        item.itemFlags = (random() % 4 == 0 ? 0x20000u : 0) | (random() % 8 == 0 ? 0x400000u : 0);
        item.quantity = 1 + random() % 5;
        unsigned inGroup = 0;
        for (uint32_t w = 0; w < WORDS; ++w) {
            const uint32_t id = ids[random() % (sizeof(ids) / sizeof(ids[0]))];
            uint32_t arg = random() % 12, low = random() % 4;
            if (id == 589 || id == 587)
                arg = random() % 13;
            if (id == 633)
                arg = 45 + random() % 6;
            if (id == 645 || id == 631)
                arg %= 9;
            if (id == 606)
                arg %= 10;
            if (id == 611)
                arg %= 2;
            if (id == 650)
                arg = 0;
            if (id == 578 || id == 600 || id == 582 || id == 583 || id == 632)
                arg = 0, low = random() % 200;
            uint32_t word = W(id, arg, low);
            if (w % 16 == 0)
                word = 7u << 20 | (4 + 4 * (w / 16)) << 1 | (w / 16) % 2;  // name parts
            if (w == 1)
                word = W(633, random() % 51, 9);  // the requirement
            if (++inGroup == 1 + random() % 4) {
                word |= 0x80000;
                inGroup = 0;
            }
            item.code.push_back(word);
        }
        item.code.push_back(0xc0000000u);
    }
    return items;
}

size_t ComposeAll(CItemName& names, const std::vector<BenchItem>& items, const char16_t* base) {
    size_t words = 0;
    for (const BenchItem& item : items) {
        const char16_t *name, *single, *description;
        names.Compose(base, item.quantity, item.type, 10, 0x7ff, item.itemFlags, 100, 2500,
                      uint32_t(item.code.size()), item.code.data(), &name, &single, &description);
        benchmark::DoNotOptimize(name);
        words += description != nullptr;
    }
    return words;
}

void BM_Compose(benchmark::State& state) {
    const std::vector<BenchItem> items = MakeItems();
    TextBuffer base;
    TextEncodeIdBuf(&base, 9000);
    CItemName names;
    ComposeAll(names, items, base.Ptr());  // warm-up: the buffers reach their size
    const uint64_t before = s_allocs.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComposeAll(names, items, base.Ptr()));
    state.counters["allocs"] = double(s_allocs.load() - before);
    state.counters["per-item"] =
        benchmark::Counter(double(state.iterations()) * ITEMS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PeerFreshBuilder(benchmark::State& state) {
    const std::vector<BenchItem> items = MakeItems();
    TextBuffer base;
    TextEncodeIdBuf(&base, 9000);
    for (auto _ : state) {
        for (const BenchItem& item : items) {
            CItemName names;
            const char16_t *name, *single, *description;
            names.Compose(base.Ptr(), item.quantity, item.type, 10, 0x7ff, item.itemFlags, 100,
                          2500, uint32_t(item.code.size()), item.code.data(), &name, &single,
                          &description);
            benchmark::DoNotOptimize(name);
        }
    }
    state.counters["per-item"] =
        benchmark::Counter(double(state.iterations()) * ITEMS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PeerFreshBuilder)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
