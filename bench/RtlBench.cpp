// The runtime library's intrusive hash table against std::unordered_map,
// both keyed by 32-bit values, in the same run.
//
// - HashInsert/*: N = 100,000 keys added to an empty table (THash: entries
//   made beforehand, as its owners embed the link; the map allocates its
//   nodes).
// - HashChurn/*: a table of N entries that drops its oldest and adds a new
//   key, N times: the load stays just below the slot count, where a crowded
//   add must learn whether the table holds as many entries as slots.
#include "Base/Rtl/Hash.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t RTL_BENCH_KEYS = 100000;

struct CRtlBenchEntry : THashKeyVal<uint32_t> {
    THashLink<CRtlBenchEntry> m_link;
};
using RtlBenchTable = THashDeclare<CRtlBenchEntry, &CRtlBenchEntry::m_link>;

uint32_t RtlBenchKey(uint32_t i) {
    return i * 2654435761u;
}

void HashInsertTHash(benchmark::State& state) {
    std::unique_ptr<CRtlBenchEntry[]> entries(new CRtlBenchEntry[RTL_BENCH_KEYS]);
    for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i)
        entries[i].SetKey(RtlBenchKey(i));
    for (auto _ : state) {
        RtlBenchTable table;
        for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i)
            table.Add(&entries[i]);
        benchmark::DoNotOptimize(table.Head());
        table.UnlinkAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RTL_BENCH_KEYS);
}
BENCHMARK(HashInsertTHash)->Name("HashInsert/THash")->Unit(benchmark::kMillisecond);

void HashInsertStd(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> table;
        for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i)
            table.emplace(RtlBenchKey(i), i);
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RTL_BENCH_KEYS);
}
BENCHMARK(HashInsertStd)->Name("HashInsert/unordered_map")->Unit(benchmark::kMillisecond);

void HashChurnTHash(benchmark::State& state) {
    // One entry more than the keys in the table: the one dropped is re-keyed.
    std::unique_ptr<CRtlBenchEntry[]> entries(new CRtlBenchEntry[RTL_BENCH_KEYS]);
    RtlBenchTable table;
    for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i) {
        entries[i].SetKey(RtlBenchKey(i));
        table.Add(&entries[i]);
    }
    uint32_t next = RTL_BENCH_KEYS;
    for (auto _ : state) {
        for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i) {
            CRtlBenchEntry* oldest = table.Head();
            table.Unlink(oldest);
            oldest->SetKey(RtlBenchKey(next++));
            table.Add(oldest);
        }
        benchmark::DoNotOptimize(table.Head());
    }
    state.counters["slots"] = table.SlotCount();
    state.SetItemsProcessed(int64_t(state.iterations()) * RTL_BENCH_KEYS);
    table.UnlinkAll();
}
BENCHMARK(HashChurnTHash)->Name("HashChurn/THash")->Unit(benchmark::kMillisecond);

void HashChurnStd(benchmark::State& state) {
    std::unordered_map<uint32_t, uint32_t> table;
    std::vector<uint32_t> ring(RTL_BENCH_KEYS);
    for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i) {
        ring[i] = RtlBenchKey(i);
        table.emplace(ring[i], i);
    }
    uint32_t next = RTL_BENCH_KEYS, oldest = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < RTL_BENCH_KEYS; ++i) {
            table.erase(ring[oldest]);
            ring[oldest] = RtlBenchKey(next++);
            table.emplace(ring[oldest], i);
            oldest = (oldest + 1) % RTL_BENCH_KEYS;
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RTL_BENCH_KEYS);
}
BENCHMARK(HashChurnStd)->Name("HashChurn/unordered_map")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
