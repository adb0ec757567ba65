// The item client's message handlers, in one run.
//
// - Handlers: one round is 5000 items created with their details (message
//   353, a 20-character name and 6 modifier words) and then placed into the
//   slots of 20 bags of 250 slots (message 318: five basic bags, the
//   auxiliary bag and 14 storage bags of the player's inventory), fed as
//   records to the item client's receive handler with no receiver of the
//   interface's messages. The counter per-message is the CPU time of one
//   message; the target is at most 10 us.
// - Peer: the same round kept in standard containers (a hash map of items
//   with their name and words, vectors of slots), the straightforward model
//   the handlers are measured against.
#include "Base/Rtl/Prop.h"
#include "Vh/Item/ItemCli.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t ITEMS = 5000;
constexpr uint32_t BAGS = 20;
constexpr uint32_t BAG_SIZE = 250;
constexpr uint32_t INVENTORY = 1;
constexpr uint32_t WORDS = 6;

// Records as the message layer hands them over: the id, then one 32-bit
// slot per field; strings in their full slot, a group as its count and items.
struct Record353 {
    uint32_t id, item, fileWord, type, material, dye, formula, extra, flags, value;
    uint32_t defValue, quantity;
    char16_t name[64];
    uint32_t count;
    uint32_t words[64];
};
struct Record318 {
    uint32_t id, inventory, item, bag, slot;
};

uint32_t BagSlot(uint32_t bag) {
    return bag < 5 ? bag : bag == 5 ? ITEM_BAG_SLOT_AUX : 7 + (bag - 6);
}

void Setup() {
    ItemCliReset();
    const uint32_t create[] = {324, INVENTORY, 0};
    ItemCliRecv(create, nullptr);
    for (uint32_t bag = 0; bag < BAGS; ++bag) {
        const uint32_t type = bag < 5 ? 1 : bag == 5 ? 3 : 4;
        const uint32_t record[] = {319, INVENTORY, type, BagSlot(bag), 1000 + bag, BAG_SIZE, 0};
        ItemCliRecv(record, nullptr);
    }
}

void BM_Handlers(benchmark::State& state) {
    std::vector<Record353> items(ITEMS);
    std::vector<Record318> places(ITEMS);
    for (uint32_t i = 0; i < ITEMS; ++i) {
        Record353& r = items[i];
        memset(&r, 0, sizeof(r));
        r = Record353{353, i + 1, 100 + i, i % 30, 1, 0, 0, 0, 0, 10 + i, i, 1, {}, WORDS, {}};
        const char16_t name[] = u"Superior Longbow of ";
        memcpy(r.name, name, sizeof(name));
        for (uint32_t w = 0; w < WORDS; ++w)
            r.words[w] = ((580 + w) << 20) | (w << 8) | i % 256;
        places[i] = Record318{318, INVENTORY, i + 1, 1000 + i / BAG_SIZE, i % BAG_SIZE};
    }
    for (auto _ : state) {
        state.PauseTiming();
        Setup();
        state.ResumeTiming();
        for (const Record353& r : items)
            ItemCliRecv(&r, nullptr);
        for (const Record318& r : places)
            ItemCliRecv(&r, nullptr);
    }
    ItemCliReset();
    state.counters["per-message"] =
        benchmark::Counter(double(state.iterations()) * 2 * ITEMS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Handlers)->Unit(benchmark::kMillisecond);

struct PeerItem {
    uint32_t fileId, type, value, defValue, quantity;
    std::u16string name;
    std::vector<uint32_t> words;
    uint32_t bag = 0, slot = 0;
};

void BM_Peer(benchmark::State& state) {
    std::vector<uint32_t> code(WORDS);
    for (auto _ : state) {
        std::unordered_map<uint32_t, PeerItem> table;
        std::vector<std::vector<PeerItem*>> bags(BAGS, std::vector<PeerItem*>(BAG_SIZE));
        for (uint32_t i = 0; i < ITEMS; ++i) {
            PeerItem& item = table[i + 1];
            item = PeerItem{100 + i, i % 30, 10 + i, i, 1, u"Superior Longbow of ", code};
        }
        for (uint32_t i = 0; i < ITEMS; ++i) {
            PeerItem& item = table.at(i + 1);
            bags[i / BAG_SIZE][i % BAG_SIZE] = &item;
            item.bag = i / BAG_SIZE;
            item.slot = i % BAG_SIZE;
        }
        benchmark::DoNotOptimize(table);
    }
    state.counters["per-message"] =
        benchmark::Counter(double(state.iterations()) * 2 * ITEMS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Peer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
