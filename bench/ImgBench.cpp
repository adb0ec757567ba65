// The image library's level conversions against memcpy of the same level,
// in one run, on a 1024 x 1024 level: the ARGB 8888 -> ABGR 8888 swizzle
// (bound: half the copy's speed), DXT1 -> ARGB 8888 decoding and the mip
// chain below an ARGB 8888 level (bounds: a quarter of the copy's speed).
//
// Throughput is bytes of the ARGB 8888 level (4 MiB) per second for every
// case, so the figures compare directly.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr Coord2u DIMS = {1024, 1024};
constexpr size_t LEVEL_BYTES = size_t(DIMS.x) * DIMS.y * 4;

// An ARGB level of varied colours, opaque but for one row in eight whose
// alpha varies from pixel to pixel (cut-outs and edges).
void** MakeArgb(uint32_t levels, bool opaque = false) {
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, DIMS, levels, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits[0]);
    for (size_t i = 0; i < size_t(DIMS.x) * DIMS.y; ++i) {
        uint32_t alpha = opaque || (i / DIMS.x) % 8 ? 0xFF : uint32_t(i * 37) & 0xFF;
        pixels[i] = (uint32_t(i * 2654435761u) & 0xFFFFFF) | alpha << 24;
    }
    return bits;
}

void BM_MemcpyOfALevel(benchmark::State& state) {
    std::vector<uint8_t> source(LEVEL_BYTES, 0x5A), dest(LEVEL_BYTES);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), LEVEL_BYTES);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
}
BENCHMARK(BM_MemcpyOfALevel)->Unit(benchmark::kMicrosecond);

void BM_SwizzleArgbToAbgr(benchmark::State& state) {
    void** source = MakeArgb(1);
    void** dest = ImgMemAlloc(GR_FORMAT_ABGR8888, DIMS, 1, nullptr);
    for (auto _ : state) {
        unsigned passes = 0;
        ImgBlt(dest, nullptr, GR_FORMAT_ABGR8888, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
               nullptr, DIMS, 1, 0, &passes);
        benchmark::DoNotOptimize(dest[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(source);
    GrImageFree(dest);
}
BENCHMARK(BM_SwizzleArgbToAbgr)->Unit(benchmark::kMicrosecond);

void BM_DecodeDxt1ToArgb(benchmark::State& state) {
    void** argb = MakeArgb(1);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT1, DIMS, 1, nullptr);
    unsigned passes = 0;
    ImgBlt(dxt, nullptr, GR_FORMAT_DXT1, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
           1, 0, &passes);
    for (auto _ : state) {
        ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt, nullptr, GR_FORMAT_DXT1, nullptr,
               DIMS, 1, 0, &passes);
        benchmark::DoNotOptimize(argb[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_DecodeDxt1ToArgb)->Unit(benchmark::kMicrosecond);

void BM_MipChainBelowAnArgbLevel(benchmark::State& state) {
    uint32_t levels = ImgCalcLevelCount(DIMS);
    void** bits = MakeArgb(levels, state.range(0) != 0);
    for (auto _ : state) {
        ImgMipGenerate(bits, GR_FORMAT_ARGB8888, DIMS, nullptr, 1, levels);
        benchmark::DoNotOptimize(bits[levels - 1]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(bits);
}
// Argument 1: a wholly opaque level.
BENCHMARK(BM_MipChainBelowAnArgbLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
