// The image library's level conversions against memcpy of the same level,
// in one run, on a 1024 x 1024 level: the ARGB 8888 -> ABGR 8888 swizzle
// (bound: half the copy's speed), DXT1 -> ARGB 8888 decoding and the mip
// chain below an ARGB 8888 level (bounds: a quarter of the copy's speed).
// Throughput is bytes of the ARGB 8888 level (4 MiB) per second for every
// case, so the figures compare directly.
//
// The palette inverse table of seeded 256-entry palettes against the plain
// nearest-entry search over the 65536 RGB 565 colours (bound: five times
// faster than the search).
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"

#include <benchmark/benchmark.h>

#include <array>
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

// Four seeded palettes of varied colours, one in eight entries transparent.
std::array<std::array<uint32_t, IMG_PAL_ENTRIES>, 4> MakePalettes() {
    std::array<std::array<uint32_t, IMG_PAL_ENTRIES>, 4> palettes{};
    uint32_t state = 2024;
    for (auto& palette : palettes) {
        for (uint32_t& entry : palette) {
            state = state * 1103515245 + 12345;
            uint32_t alpha = (state >> 8) % 8 ? 0xFF : 0x20;
            state = state * 1103515245 + 12345;
            entry = alpha << 24 | (state >> 8 & 0xFFFFFF);
        }
    }
    return palettes;
}

void BM_PaletteInverseTable(benchmark::State& state) {
    auto palettes = MakePalettes();
    size_t n = 0;
    for (auto _ : state) {
        uint8_t* inverse = ImgPalBuildInverse(palettes[n++ % palettes.size()].data());
        benchmark::DoNotOptimize(inverse);
        ImgPalFreeInverse(inverse);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_PaletteInverseTable)->Unit(benchmark::kMicrosecond);

// The peer: every colour against every opaque entry.
void BM_PaletteNearestSearch(benchmark::State& state) {
    auto palettes = MakePalettes();
    std::vector<uint8_t> table(IMG_PAL_INVERSE_BYTES);
    size_t n = 0;
    for (auto _ : state) {
        const auto& palette = palettes[n++ % palettes.size()];
        int r[IMG_PAL_ENTRIES], g[IMG_PAL_ENTRIES], b[IMG_PAL_ENTRIES];
        uint32_t candidates[IMG_PAL_ENTRIES], count = 0;
        for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
            r[i] = int(palette[i] >> 16 & 0xFF);
            g[i] = int(palette[i] >> 8 & 0xFF);
            b[i] = int(palette[i] & 0xFF);
            if (palette[i] >> 24 >= 128)
                candidates[count++] = i;
        }
        for (uint32_t k = 0; k < 65536; ++k) {
            uint32_t r5 = k >> 11, g6 = k >> 5 & 0x3F, b5 = k & 0x1F;
            int cr = int(r5 << 3 | r5 >> 2), cg = int(g6 << 2 | g6 >> 4),
                cb = int(b5 << 3 | b5 >> 2);
            int best = 1 << 30;
            uint32_t index = 0;
            for (uint32_t c = 0; c < count; ++c) {
                uint32_t i = candidates[c];
                int d = (r[i] - cr) * (r[i] - cr) + (g[i] - cg) * (g[i] - cg) +
                        (b[i] - cb) * (b[i] - cb);
                if (d < best) {
                    best = d;
                    index = i;
                }
            }
            table[k] = uint8_t(index);
        }
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_PaletteNearestSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
