// The vertex-shader generator: 200 distinct keys (light counts, lighting
// flags, fog modes, plain and skinned formats, generation words), each
// generated in turn; the time per key is what a cache miss costs. The peer
// copies the same 200 finished programs, what a cache hit costs at most.
// No bound: each key is generated once per device and cached.
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Key {
    uint32_t key, fvf;
    std::vector<uint32_t> texGens;
};

std::vector<Key> Keys() {
    static const uint32_t kFlags[] = {0x100, 0x300, 0x500, 0x900, 0x1100};
    static const std::vector<uint32_t> kGens[] = {
        {}, {0x0}, {0x2028, 0x0}, {0x42B, 0x8000}, {0x10129}};
    std::vector<Key> keys;
    for (uint32_t i = 0; keys.size() < 200; ++i) {
        uint32_t dir = i % 8, point = (i / 8) % 4;
        uint32_t fvf = (i % 3 == 0 ? 0x006 : 0x002) | 0x010 | 0x100;
        keys.push_back(
            {Dx9ShaderKeyWord(kFlags[i % 5], (i / 5) % 3, dir, point), fvf, kGens[(i / 3) % 5]});
    }
    return keys;
}

void BM_Generate(benchmark::State& state) {
    std::vector<Key> keys = Keys();
    std::vector<uint32_t> tokens, map;
    for (auto _ : state) {
        for (const Key& k : keys) {
            bool ok = Dx9ShaderGenerate(tokens, map, k.key, k.fvf, uint32_t(k.texGens.size()),
                                        k.texGens.data(), 20);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(tokens.data());
        }
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * keys.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Generate);

void BM_CopyPeer(benchmark::State& state) {
    std::vector<Key> keys = Keys();
    std::vector<std::vector<uint32_t>> programs(keys.size());
    std::vector<uint32_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        Dx9ShaderGenerate(programs[i], map, keys[i].key, keys[i].fvf,
                          uint32_t(keys[i].texGens.size()), keys[i].texGens.data(), 20);
    std::vector<uint32_t> copy;
    for (auto _ : state) {
        for (const auto& program : programs) {
            copy = program;
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.counters["per_key"] =
        benchmark::Counter(double(state.iterations()) * keys.size(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyPeer);

}  // namespace

BENCHMARK_MAIN();
