// ConvertFvf against a memcpy of its output, in one run: every fast-path
// triple on 65,536 vertices (warm: source and output fit the caches), the
// generic converter on the same triples, and two triples on 16 MiB of
// output rotated through four buffer sets (cold: each pass finds its
// buffers evicted). Bounds: plain copies at least half the memcpy's speed,
// transforming paths at least 0.3 of it, the generic converter at most four
// times slower than the fast path of its triple.
//
// Throughput is bytes of output per second for every case, so the figures
// compare directly; the label names the triple (destination <- source, T:
// transformed).
#include "Engine/Gr/GrFvf.h"
#include "tests/TestUtil/Gr/FvfData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int TRIPLES = int(std::size(FVF_FAST_PATHS));
constexpr uint32_t WARM_VERTICES = 65536;
constexpr size_t COLD_OUTPUT = size_t(16) << 20;
constexpr int COLD_SETS = 4;

// Whether the source group decides the transform although none is asked.
bool Transforms(const FvfTriple& t) {
    return t.transform || ((t.source & GR_FVF_GROUP) && !(t.dest & GR_FVF_GROUP));
}

std::string Label(const FvfTriple& t) {
    char text[32];
    std::snprintf(text, sizeof(text), "%03x<-%03x%s", t.dest, t.source, Transforms(t) ? " T" : "");
    return text;
}

struct Buffers {
    std::vector<uint8_t> source, dest;
};
Buffers Make(const FvfTriple& t, uint32_t vertices) {
    return {FvfTestVertices(t.source, vertices, 11),
            std::vector<uint8_t>(size_t(vertices) * GrFvfGetVertexSize(t.dest))};
}
const std::vector<GrMatrix>& Palette() {
    static const std::vector<GrMatrix> s_palette = FvfTestPalette(4, 5);
    return s_palette;
}

void BM_ConvertFvfFast(benchmark::State& state) {
    const FvfTriple& t = FVF_FAST_PATHS[state.range(0)];
    Buffers b = Make(t, WARM_VERTICES);
    for (auto _ : state) {
        ConvertFvf(b.dest.data(), 0, t.dest, b.source.data(), t.source, WARM_VERTICES,
                   Palette().data(), t.transform);
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(Label(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.dest.size()));
}
BENCHMARK(BM_ConvertFvfFast)->DenseRange(0, TRIPLES - 1)->Unit(benchmark::kMicrosecond);

void BM_ConvertFvfGeneric(benchmark::State& state) {
    const FvfTriple& t = FVF_FAST_PATHS[state.range(0)];
    Buffers b = Make(t, WARM_VERTICES);
    for (auto _ : state) {
        GrFvfConvertGeneric(b.dest.data(), t.dest, b.source.data(), t.source, WARM_VERTICES,
                            Palette().data(), Transforms(t));
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(Label(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.dest.size()));
}
BENCHMARK(BM_ConvertFvfGeneric)->DenseRange(0, TRIPLES - 1)->Unit(benchmark::kMicrosecond);

// The peer: a memcpy of as many bytes as the triple's output.
void BM_MemcpyOfOutput(benchmark::State& state) {
    const FvfTriple& t = FVF_FAST_PATHS[state.range(0)];
    size_t bytes = size_t(WARM_VERTICES) * GrFvfGetVertexSize(t.dest);
    std::vector<uint8_t> source(bytes, 0x5A), dest(bytes);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), bytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(Label(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyOfOutput)->DenseRange(0, TRIPLES - 1)->Unit(benchmark::kMicrosecond);

// Cold: 0x101 <- 0x105 (plain copy, index 3) and 0x705 <- 0x707 (grouped,
// transformed, index 15); argument 1 runs the memcpy of the same output.
void BM_ConvertFvfCold(benchmark::State& state) {
    const FvfTriple& t = FVF_FAST_PATHS[state.range(0)];
    bool memcpyPeer = state.range(1) != 0;
    uint32_t vertices = uint32_t(COLD_OUTPUT / GrFvfGetVertexSize(t.dest));
    std::vector<Buffers> sets;
    for (int i = 0; i < COLD_SETS; ++i)
        sets.push_back(Make(t, vertices));
    int next = 0;
    for (auto _ : state) {
        Buffers& b = sets[next];
        next = (next + 1) % COLD_SETS;
        if (memcpyPeer)
            std::memcpy(b.dest.data(), sets[next].dest.data(), b.dest.size());
        else
            ConvertFvf(b.dest.data(), 0, t.dest, b.source.data(), t.source, vertices,
                       Palette().data(), t.transform);
        benchmark::DoNotOptimize(b.dest.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(memcpyPeer ? "memcpy " + Label(t) : Label(t));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sets[0].dest.size()));
}
BENCHMARK(BM_ConvertFvfCold)
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
