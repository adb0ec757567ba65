// The image library's level conversions against memcpy of the same level,
// in one run, on a 1024 x 1024 level: the ARGB 8888 -> ABGR 8888 swizzle
// (bound: half the copy's speed), DXT1 -> ARGB 8888 decoding and the mip
// chain below an ARGB 8888 level (bounds: a quarter of the copy's speed).
// Throughput is bytes of the ARGB 8888 level (4 MiB) per second for every
// case, so the figures compare directly. The copy, the mip chain, the
// adjustment and the rows with a "loaded" argument also run with a busy
// thread on every core (loaded:1), their peers too.
//
// Conversions between ARGB 8888 and RGB 565, ARGB 4444, ARGB 1555 and RGB
// 888, both ways (bound: half the copy's speed); whole levels of 1 x 1 to
// 16 x 16 through ImgBlt against the registry's blitter called directly
// (bound: 1.2 times its time at 16 x 16, no allocation); the mip chain
// against a plain 2 x 2 box loop over the same levels (bound: 1.5 times its
// time); the DXT5 chain against decoding, box-averaging and encoding each
// level again with the same encoder (bound: 1.2 times its time).
//
// Blending, on the same level: ARGB 8888 over ARGB 8888 and over RGB 565
// (peer 0) against a plain per-pixel loop of the same 16-level rule through
// its tables, built with the same flags (peer 1; bound: at least its
// speed); ARGB 8888 into P 8 with the inverse table built once (bound: a
// quarter of the copy's speed); ARGB 8888 blended into DXT5 (peer 0)
// beside decoding, blending and encoding the level again with the
// library's own codec (peer 1), reported only.
//
// Whole levels: DXT1 and DXT5 into ARGB 8888 through ImgBlt (peer 0)
// against libsquish's DecompressImage of the same blocks (peer 1; bound:
// 1.5 times faster, and 0.3 of the copy's speed); ARGB 8888 into DXT1 and
// DXT5 through ImgBlt against stb_dxt over the same pixels (reported beside
// the block figures below); ARGB 8888 into ABGR 8888 and BGR 888 (bound:
// 0.8 of the copy's speed); the registry's copies of ARGB 8888 and DXT5
// levels (bound: 0.9 of memcpy of the same bytes, which is the peer).
//
// The palette inverse table of seeded 256-entry palettes against the plain
// nearest-entry search over the 65536 RGB 565 colours (bound: five times
// faster than the search).
//
// DXT1 block coding on ImageMagick's built-in images rose:, wizard: and
// logo: (each tiled over a third of a 1024 x 1024 level; convert runs at
// start-up): our encoder against stb_dxt and libsquish's range and cluster
// fits (bounds: at least the range fit's speed and a third of stb_dxt's,
// PSNR at most 0.5 dB below stb_dxt's, every peer's blocks decoded by our
// decoder); our block decoding against libsquish's decompression of the
// same blocks (bound: 1.5 times faster); ImgAdjApply with a brightness and
// contrast matrix on the ARGB 8888 level (bound: half the copy's speed),
// beside it (reported only) each vector step and the plain one, with and
// without a hue turn.
//
// Texture files and scaling: reading a 1024 x 1024 DXT5 texture file in
// which no pass fires against memcpy of its payload (bound: half the copy's
// speed); the bicubic resampler 1024^2 -> 723^2 against stb_image_resize
// (Catmull-Rom, wrapped edges, alpha weighting; bound: 1.5 times its time);
// the halving path against the general path per output pixel (bound: twice
// as fast); the bloat of a one-level 1024 x 1024 DXT1 file against the same
// chain made with stb_image_resize and stb_dxt, on the natural images below
// (bound: 1.5 times its time; the longest single step is the counter
// longest_step_us); flips of 1024 x
// 1024 ARGB 8888 and DXT5 levels against memcpy of the level (bound: half
// the copy's speed).
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "bench/BenchLoad.h"

#include "bench/AllocCount.h"

#include <benchmark/benchmark.h>

#include <squish.h>
#include <turbojpeg.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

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
    BenchLoad load(state.range(0));
    std::vector<uint8_t> source(LEVEL_BYTES, 0x5A), dest(LEVEL_BYTES);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), LEVEL_BYTES);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
}
BENCHMARK(BM_MemcpyOfALevel)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    BenchLoad load(state.range(1));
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
BENCHMARK(BM_MipChainBelowAnArgbLevel)
    ->ArgNames({"opaque", "loaded"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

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

namespace {

// The 1024 x 1024 natural-image level as ARGB, opaque; empty when convert
// is missing.
const std::vector<uint32_t>& NaturalLevel() {
    static const std::vector<uint32_t> level = [] {
        std::vector<uint32_t> out(size_t(DIMS.x) * DIMS.y);
        const char* names[3] = {"rose:", "wizard:", "logo:"};
        for (uint32_t n = 0; n < 3; ++n) {
            uint32_t w = 0, h = 0;
            std::string cmd = std::string("convert ") + names[n] + " -format '%w %h' info:";
            FILE* f = popen(cmd.c_str(), "r");
            bool sized = f && std::fscanf(f, "%u %u", &w, &h) == 2 && w && h;
            if (f)
                pclose(f);
            if (!sized)
                return std::vector<uint32_t>();
            std::vector<uint8_t> rgb(size_t(w) * h * 3);
            cmd = std::string("convert ") + names[n] + " -depth 8 rgb:-";
            f = popen(cmd.c_str(), "r");
            size_t got = f ? std::fread(rgb.data(), 1, rgb.size(), f) : 0;
            if (f)
                pclose(f);
            if (got != rgb.size())
                return std::vector<uint32_t>();
            uint32_t y0 = n * DIMS.y / 3, y1 = (n + 1) * DIMS.y / 3;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = 0; x < DIMS.x; ++x) {
                    const uint8_t* p = &rgb[(size_t((y - y0) % h) * w + x % w) * 3];
                    out[size_t(y) * DIMS.x + x] =
                        0xFF000000 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
        }
        return out;
    }();
    return level;
}

constexpr uint32_t BLOCKS = (DIMS.x / 4) * (DIMS.y / 4);

void GatherBlock(const std::vector<uint32_t>& level, uint32_t b, uint32_t pixels[16]) {
    uint32_t bx = b % (DIMS.x / 4), by = b / (DIMS.x / 4);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = level[size_t(by * 4 + i / 4) * DIMS.x + bx * 4 + i % 4];
}

void ToRgba(const uint32_t pixels[16], uint8_t rgba[64]) {
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
    }
}

// PSNR over red, green and blue of DXT1 blocks, all decoded by our decoder.
double Psnr(const std::vector<uint32_t>& level, const std::vector<uint8_t>& blocks) {
    double error = 0;
    for (uint32_t b = 0; b < BLOCKS; ++b) {
        uint32_t source[16], decoded[16];
        GatherBlock(level, b, source);
        ImgDxtDecodeBlock(decoded, &blocks[8 * size_t(b)], 1, 0);
        for (int i = 0; i < 16; ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                double d = double(source[i] >> shift & 0xff) - double(decoded[i] >> shift & 0xff);
                error += d * d;
            }
    }
    return 10 * std::log10(255.0 * 255.0 * 3.0 * 16.0 * BLOCKS / error);
}

enum Encoder { OURS, STB, SQUISH_RANGE, SQUISH_CLUSTER };

void EncodeLevel(Encoder encoder, const std::vector<uint32_t>& level, std::vector<uint8_t>& out) {
    for (uint32_t b = 0; b < BLOCKS; ++b) {
        uint32_t pixels[16];
        uint8_t rgba[64];
        GatherBlock(level, b, pixels);
        uint8_t* block = &out[8 * size_t(b)];
        switch (encoder) {
            case OURS: {
                uint32_t words[4], count;
                ImgDxtEncodeBlock(words, &count, pixels, 1, 0);
                std::memcpy(block, words, 8);
                break;
            }
            case STB:
                ToRgba(pixels, rgba);
                stb_compress_dxt_block(block, rgba, 0, STB_DXT_NORMAL);
                break;
            case SQUISH_RANGE:
            case SQUISH_CLUSTER:
                ToRgba(pixels, rgba);
                squish::Compress(
                    rgba, block,
                    squish::kDxt1 | (encoder == SQUISH_RANGE ? squish::kColourRangeFit
                                                             : squish::kColourClusterFit));
                break;
        }
    }
}

void BM_DxtEncode(benchmark::State& state) {
    const std::vector<uint32_t>& level = NaturalLevel();
    if (level.empty()) {
        state.SkipWithError("ImageMagick's convert is missing");
        return;
    }
    std::vector<uint8_t> blocks(8 * size_t(BLOCKS));
    auto encoder = static_cast<Encoder>(state.range(0));
    for (auto _ : state) {
        EncodeLevel(encoder, level, blocks);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    state.counters["psnr_db"] = Psnr(level, blocks);
}
BENCHMARK(BM_DxtEncode)
    ->ArgName("ours0_stb1_squishrange2_squishcluster3")
    ->Arg(OURS)
    ->Arg(STB)
    ->Arg(SQUISH_RANGE)
    ->Arg(SQUISH_CLUSTER)
    ->Unit(benchmark::kMillisecond);

void BM_DxtDecode(benchmark::State& state) {
    const std::vector<uint32_t>& level = NaturalLevel();
    if (level.empty()) {
        state.SkipWithError("ImageMagick's convert is missing");
        return;
    }
    std::vector<uint8_t> blocks(8 * size_t(BLOCKS));
    EncodeLevel(OURS, level, blocks);
    std::vector<uint32_t> out(16 * size_t(BLOCKS));
    bool ours = state.range(0) == 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < BLOCKS; ++b) {
            if (ours)
                ImgDxtDecodeBlock(&out[16 * size_t(b)], &blocks[8 * size_t(b)], 1, 0);
            else
                squish::Decompress(reinterpret_cast<uint8_t*>(&out[16 * size_t(b)]),
                                   &blocks[8 * size_t(b)], squish::kDxt1);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
}
BENCHMARK(BM_DxtDecode)->ArgName("ours0_squish1")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AdjustArgbLevel(benchmark::State& state) {
    BenchLoad load(state.range(0));
    void** bits = MakeArgb(1);
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(&matrix);
    ImgAdjMatrixBrightnessContrast(0.1f, 1.2f, &matrix);
    for (auto _ : state) {
        ImgAdjApply(bits, GR_FORMAT_ARGB8888, DIMS, 1, &matrix);
        benchmark::DoNotOptimize(bits[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(bits);
}
BENCHMARK(BM_AdjustArgbLevel)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same adjustment with the vector step capped (0 plain, 1 AVX2, 2 the
// widest), reported beside the row.
void BM_AdjustArgbLevelStep(benchmark::State& state) {
    ImgAdjSimd was = ImgAdjLimitSimd(ImgAdjSimd(state.range(0)));
    void** bits = MakeArgb(1);
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(&matrix);
    ImgAdjMatrixBrightnessContrast(0.1f, 1.2f, &matrix);
    if (state.range(1))
        ImgAdjMatrixHueSaturation(0.5f, 1.1f, 1, &matrix);
    for (auto _ : state) {
        ImgAdjApply(bits, GR_FORMAT_ARGB8888, DIMS, 1, &matrix);
        benchmark::DoNotOptimize(bits[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(bits);
    ImgAdjLimitSimd(was);
}
BENCHMARK(BM_AdjustArgbLevelStep)
    ->ArgNames({"simd", "hue"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Conversions between ARGB 8888 and RGB 565 (5), ARGB 4444 (2), ARGB 1555
// (3) and RGB 888 (4), both ways (toArgb 1: into ARGB 8888). Throughput is
// the ARGB 8888 side's bytes, the larger one, so the figures compare with
// the copy of a level (bound: half the copy's speed).
void BM_ConvertWithArgb(benchmark::State& state) {
    BenchLoad load(state.range(2));
    auto format = uint32_t(state.range(0));
    bool toArgb = state.range(1) != 0;
    void** argb = MakeArgb(1);
    void** other = ImgMemAlloc(format, DIMS, 1, nullptr);
    ImgBlt(other, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS, 1, 0,
           nullptr);
    for (auto _ : state) {
        if (toArgb)
            ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, other, nullptr, format, nullptr,
                   DIMS, 1, 0, nullptr);
        else
            ImgBlt(other, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr,
                   DIMS, 1, 0, nullptr);
        benchmark::DoNotOptimize(argb[0]);
        benchmark::DoNotOptimize(other[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(argb);
    GrImageFree(other);
}
BENCHMARK(BM_ConvertWithArgb)
    ->ArgNames({"format", "toArgb", "loaded"})
    ->ArgsProduct({{GR_FORMAT_RGB565, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888},
                   {0, 1},
                   {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A whole level of side x side, ARGB 8888 into RGB 565, through ImgBlt
// (direct 0) against calling the registry's blitter for the pair itself
// (direct 1); allocations per call are counted (the direct path makes
// none). Bound: ImgBlt within 1.2 times the blitter's time at 16 x 16.
void BM_SmallLevelBlit(benchmark::State& state) {
    BenchLoad load(state.range(2));
    auto side = uint32_t(state.range(0));
    bool direct = state.range(1) != 0;
    std::vector<uint32_t> source(size_t(side) * side, 0x80123456);
    std::vector<uint16_t> dest(size_t(side) * side);
    const void* sourceBits[1] = {source.data()};
    void* destBits[1] = {dest.data()};
    const ImgBlitter* one = nullptr;
    const ImgBlitter* two = nullptr;
    ImgBltSelect(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0, true, &one, &two);
    const ImgBltArgs args = {
        reinterpret_cast<uint8_t*>(dest.data()),         nullptr, nullptr,  side * 2,
        reinterpret_cast<const uint8_t*>(source.data()), nullptr, side * 4, {side, side}};
    uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        if (direct)
            one->Blt(args);
        else
            ImgBlt(destBits, nullptr, GR_FORMAT_RGB565, nullptr, sourceBits, nullptr,
                   GR_FORMAT_ARGB8888, nullptr, {side, side}, 1, 0, nullptr);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_call"] =
        double(s_allocs.load() - allocs) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_SmallLevelBlit)
    ->ArgNames({"side", "direct", "loaded"})
    ->ArgsProduct({{1, 2, 4, 8, 16}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kNanosecond);

// The peer of the mip chain: a plain 2 x 2 box average of every channel,
// level after level, with no alpha weighting.
void BoxChain(void** bits, uint32_t levels) {
    for (uint32_t level = 1; level < levels; ++level) {
        Coord2u dims = ImgCalcLevelDims(DIMS, level);
        uint32_t above = DIMS.x >> (level - 1);
        const auto* in = static_cast<const uint32_t*>(bits[level - 1]);
        auto* out = static_cast<uint32_t*>(bits[level]);
        for (uint32_t y = 0; y < dims.y; ++y) {
            for (uint32_t x = 0; x < dims.x; ++x) {
                const uint32_t* p = in + size_t(2 * y) * above + 2 * x;
                uint32_t v = 0;
                for (uint32_t shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = (p[0] >> shift & 0xFF) + (p[1] >> shift & 0xFF) +
                                   (p[above] >> shift & 0xFF) + (p[above + 1] >> shift & 0xFF);
                    v |= ((sum + 2) >> 2) << shift;
                }
                out[x + size_t(y) * dims.x] = v;
            }
        }
    }
}

void BM_BoxChainBelowAnArgbLevel(benchmark::State& state) {
    uint32_t levels = ImgCalcLevelCount(DIMS);
    void** bits = MakeArgb(levels, state.range(0) != 0);
    for (auto _ : state) {
        BoxChain(bits, levels);
        benchmark::DoNotOptimize(bits[levels - 1]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(bits);
}
// The mip chain's peer, on the same levels (bound: the chain within 1.5
// times the box loop's time).
BENCHMARK(BM_BoxChainBelowAnArgbLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The DXT5 mip chain of a 1024 x 1024 level (peer 0) against decoding
// each level, box-averaging it and encoding it again with the same block
// encoder (peer 1). Bound: the chain within 1.2 times the peer's time.
void BM_Dxt5MipChain(benchmark::State& state) {
    uint32_t levels = ImgCalcLevelCount(DIMS);
    void** argb = MakeArgb(levels);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, DIMS, levels, nullptr);
    ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
           1, 0, nullptr);
    bool peer = state.range(0) != 0;
    for (auto _ : state) {
        if (!peer) {
            ImgMipGenerate(dxt, GR_FORMAT_DXT5, DIMS, nullptr, 1, levels);
        } else {
            for (uint32_t level = 1; level < levels; ++level) {
                Coord2u above = ImgCalcLevelDims(DIMS, level - 1),
                        dims = ImgCalcLevelDims(DIMS, level);
                uint32_t blocksX = (above.x + 3) / 4, blocksY = (above.y + 3) / 4;
                auto* pixels = static_cast<uint32_t*>(argb[0]);
                const auto* blocks = static_cast<const uint8_t*>(dxt[level - 1]);
                for (uint32_t by = 0; by < blocksY; ++by)
                    for (uint32_t bx = 0; bx < blocksX; ++bx) {
                        uint32_t block[16];
                        ImgDxtDecodeBlock(block, blocks + 16 * (size_t(by) * blocksX + bx), 3, 0);
                        for (uint32_t i = 0; i < 16; ++i)
                            pixels[(by * 4 + i / 4) * size_t(blocksX * 4) + bx * 4 + i % 4] =
                                block[i];
                    }
                auto* out = static_cast<uint32_t*>(argb[1]);
                uint32_t stride = blocksX * 4;
                for (uint32_t y = 0; y < dims.y; ++y)
                    for (uint32_t x = 0; x < dims.x; ++x) {
                        const uint32_t* p = pixels + size_t(2 * y) * stride + 2 * x;
                        uint32_t v = 0;
                        for (uint32_t shift = 0; shift < 32; shift += 8) {
                            uint32_t sum = (p[0] >> shift & 0xFF) + (p[1] >> shift & 0xFF) +
                                           (p[stride] >> shift & 0xFF) +
                                           (p[stride + 1] >> shift & 0xFF);
                            v |= ((sum + 2) >> 2) << shift;
                        }
                        out[x + size_t(y) * dims.x] = v;
                    }
                auto* dest = static_cast<uint8_t*>(dxt[level]);
                for (uint32_t by = 0; by * 4 < dims.y; ++by)
                    for (uint32_t bx = 0; bx * 4 < dims.x; ++bx) {
                        uint32_t block[16];
                        for (uint32_t i = 0; i < 16; ++i) {
                            uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                            x = x < dims.x ? x : dims.x - 1;
                            y = y < dims.y ? y : dims.y - 1;
                            block[i] = out[x + size_t(y) * dims.x];
                        }
                        uint32_t words[4], count;
                        ImgDxtEncodeBlock(words, &count, block, 3, 0);
                        std::memcpy(dest + 16 * (size_t(by) * ((dims.x + 3) / 4) + bx), words, 16);
                    }
            }
        }
        benchmark::DoNotOptimize(dxt[levels - 1]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_Dxt5MipChain)->ArgName("peer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Texture files, scaling, flips.

// A 1024 x 1024 level of random blocks: no pass of the texture writer pays.
void** MakeRandomBlocks(uint32_t format) {
    void** bits = ImgMemAlloc(format, DIMS, 1, nullptr);
    auto* words = static_cast<uint32_t*>(bits[0]);
    uint32_t state = 12345;
    for (uint64_t i = 0; i < ImgCalcFormatLevelSize(format, DIMS, 0) / 4; ++i) {
        state = state * 1664525u + 1013904223u;
        words[i] = state ^ (state >> 13);
    }
    return bits;
}

// memcpy of n bytes (the peer of the rows whose level is not 4 MiB).
void BM_MemcpyOfBytes(benchmark::State& state) {
    BenchLoad load(state.range(1));
    size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> source(bytes, 0x5A), dest(bytes);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), bytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyOfBytes)
    ->ArgNames({"bytes", "loaded"})
    ->ArgsProduct({{1 << 20, 4 << 20}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_CtexReadRawDxt5(benchmark::State& state) {
    BenchLoad load(state.range(0));
    void** bits = MakeRandomBlocks(GR_FORMAT_DXT5);
    TArray<uint8_t> file;
    ImgCtexWrite(bits, nullptr, GR_FORMAT_DXT5, DIMS, 1, IMG_CTEX_TAG, &file);
    uint32_t flags = 0;
    std::memcpy(&flags, file.Ptr() + IMG_CTEX_HEADER_BYTES + 4, 4);
    if (flags)
        state.SkipWithError("a pass fired on random blocks");
    for (auto _ : state) {
        ImgCtexRead(file.Ptr(), file.Count(), GR_FORMAT_DXT5, DIMS, 1, bits, nullptr);
        benchmark::DoNotOptimize(bits[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, DIMS, 0)));
    GrImageFree(bits);
}
BENCHMARK(BM_CtexReadRawDxt5)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

constexpr Coord2u RESAMPLED = {723, 723};

// Ours (peer 0) against stb_image_resize (peer 1), 1024^2 -> 723^2.
void BM_Resample(benchmark::State& state) {
    void** source = MakeArgb(1);
    std::vector<uint32_t> dest(size_t(RESAMPLED.x) * RESAMPLED.y);
    bool peer = state.range(0) != 0;
    for (auto _ : state) {
        if (!peer)
            ImgScaleResample(dest.data(), RESAMPLED, source[0], DIMS, 0.5f);
        else
            stbir_resize_uint8_generic(
                static_cast<const uint8_t*>(source[0]), int(DIMS.x), int(DIMS.y), 0,
                reinterpret_cast<uint8_t*>(dest.data()), int(RESAMPLED.x), int(RESAMPLED.y), 0, 4,
                3, 0, STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(RESAMPLED.x) * RESAMPLED.y * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    GrImageFree(source);
}
BENCHMARK(BM_Resample)->ArgName("stb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1024^2 -> 512^2 through the halving path (0) and the general path (1).
void BM_Halve(benchmark::State& state) {
    void** source = MakeArgb(1);
    Coord2u half = {DIMS.x / 2, DIMS.y / 2};
    std::vector<uint32_t> dest(size_t(half.x) * half.y);
    bool general = state.range(0) != 0;
    for (auto _ : state) {
        if (general)
            ImgScaleResample(dest.data(), half, source[0], DIMS, 1.0f);
        else
            ImgScale(dest.data(), half, source[0], DIMS, 1.0f);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(half.x) * half.y * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    GrImageFree(source);
}
BENCHMARK(BM_Halve)->ArgName("general")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bloat of a one-level DXT1 file (0) against decoding it, then each
// level resized from the one above with stb_image_resize and encoded with
// stb_dxt (1). The file holds the natural-image level (noise when convert
// is missing), as textures are.
void BM_BloatDxt1(benchmark::State& state) {
    void** argb = MakeArgb(1, true);
    const std::vector<uint32_t>& natural = NaturalLevel();
    if (!natural.empty())
        std::memcpy(argb[0], natural.data(), LEVEL_BYTES);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT1, DIMS, 1, nullptr);
    ImgBlt(dxt, nullptr, GR_FORMAT_DXT1, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
           1, 0, nullptr);
    TArray<uint8_t> file;
    ImgCtexWrite(dxt, nullptr, GR_FORMAT_DXT1, DIMS, 1, IMG_CTEX_TAG, &file);
    uint32_t levels = ImgCalcLevelCount(DIMS);
    bool peer = state.range(0) != 0;
    double longest = 0;
    for (auto _ : state) {
        if (!peer) {
            TArray<uint8_t> out;
            ImgCtexBloat(file.Count(), file.Ptr(), &out, nullptr);
            benchmark::DoNotOptimize(out.Ptr());
        } else {
            void** chain = ImgMemAlloc(GR_FORMAT_ARGB8888, DIMS, levels, nullptr);
            void** blocks = ImgMemAlloc(GR_FORMAT_DXT1, DIMS, levels, nullptr);
            uint32_t present = 0;
            Coord2u fileDims = {};
            uint32_t fileFormat = 0;
            ImgCtexProbe(file.Ptr(), file.Count(), &fileFormat, &fileDims, &present);
            ImgCtexRead(file.Ptr(), file.Count(), fileFormat, fileDims, present, blocks, nullptr);
            ImgBlt(chain, nullptr, GR_FORMAT_ARGB8888, nullptr, blocks, nullptr, GR_FORMAT_DXT1,
                   nullptr, DIMS, 1, 0, nullptr);
            for (uint32_t level = 1; level < levels; ++level) {
                Coord2u above = ImgCalcLevelDims(DIMS, level - 1),
                        d = ImgCalcLevelDims(DIMS, level);
                stbir_resize_uint8_generic(
                    static_cast<const uint8_t*>(chain[level - 1]), int(above.x), int(above.y), 0,
                    static_cast<uint8_t*>(chain[level]), int(d.x), int(d.y), 0, 4, 3, 0,
                    STBIR_EDGE_WRAP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
                const auto* pixels = static_cast<const uint32_t*>(chain[level]);
                auto* out = static_cast<uint8_t*>(blocks[level]);
                for (uint32_t by = 0; by * 4 < d.y; ++by)
                    for (uint32_t bx = 0; bx * 4 < d.x; ++bx) {
                        uint8_t rgba[64];
                        for (uint32_t i = 0; i < 16; ++i) {
                            uint32_t x = std::min(bx * 4 + i % 4, d.x - 1),
                                     y = std::min(by * 4 + i / 4, d.y - 1);
                            uint32_t p = pixels[size_t(y) * d.x + x];
                            rgba[4 * i + 0] = uint8_t(p >> 16);
                            rgba[4 * i + 1] = uint8_t(p >> 8);
                            rgba[4 * i + 2] = uint8_t(p);
                            rgba[4 * i + 3] = uint8_t(p >> 24);
                        }
                        stb_compress_dxt_block(out + 8 * (size_t(by) * ((d.x + 3) / 4) + bx), rgba,
                                               0, STB_DXT_NORMAL);
                    }
            }
            benchmark::DoNotOptimize(blocks[levels - 1]);
            GrImageFree(chain);
            GrImageFree(blocks);
        }
        benchmark::ClobberMemory();
    }
    if (!peer) {
        // The longest single step of the same bloat taken step by step.
        TArray<uint8_t> out;
        ImgCtexBloatState* stepState = nullptr;
        do {
            auto start = std::chrono::steady_clock::now();
            ImgCtexBloat(file.Count(), file.Ptr(), &out, &stepState);
            double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            longest = std::max(longest, us);
        } while (stepState);
        state.counters["longest_step_us"] = longest;
    }
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_BloatDxt1)->ArgName("stb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Flips of one 1024 x 1024 level, ARGB 8888 (format 0) or DXT5 (format
// 19), left to right (1), upside down (2) or both (3).
void BM_FlipLevel(benchmark::State& state) {
    BenchLoad load(state.range(2));
    auto format = uint32_t(state.range(0));
    auto flags = uint32_t(state.range(1));
    void** bits = MakeRandomBlocks(format);
    for (auto _ : state) {
        ImgFlipLevels(bits, format, DIMS.x, DIMS.y, 1, flags & 1, flags >> 1 & 1);
        benchmark::DoNotOptimize(bits[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(ImgCalcFormatLevelSize(format, DIMS, 0)));
    GrImageFree(bits);
}
BENCHMARK(BM_FlipLevel)
    ->ArgNames({"format", "flips", "loaded"})
    ->ArgsProduct({{GR_FORMAT_ARGB8888, GR_FORMAT_DXT5}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The source of the blends: every alpha, varied colours.
void** MakeTranslucent() {
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, DIMS, 1, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits[0]);
    for (size_t i = 0; i < size_t(DIMS.x) * DIMS.y; ++i)
        pixels[i] = uint32_t(i * 2246822519u) ^ uint32_t(i >> 3);
    return bits;
}

// The plain loops of the peer: the rule by its tables, pixel by pixel.
void PlainBlendArgb(uint32_t* dest, const uint32_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i)
        dest[i] = ImgAlphaBlend(source[i], dest[i]);
}
void PlainBlend565(uint16_t* dest, const uint32_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t d = dest[i];
        uint32_t wide = g_imgPrecTable[IMG_PREC_UP_8_5 + (d >> 11)] << 16 |
                        g_imgPrecTable[IMG_PREC_UP_8_6 + (d >> 5 & 0x3f)] << 8 |
                        g_imgPrecTable[IMG_PREC_UP_8_5 + (d & 0x1f)];
        uint32_t r = ImgAlphaBlendColor(source[i], wide);
        dest[i] = uint16_t(g_imgPrecTable[IMG_PREC_DN_5_8 + (r >> 16 & 0xff)] << 11 |
                           g_imgPrecTable[IMG_PREC_DN_6_8 + (r >> 8 & 0xff)] << 5 |
                           g_imgPrecTable[IMG_PREC_DN_5_8 + (r & 0xff)]);
    }
}

// ARGB 8888 (format 0) or RGB 565 (5) under a translucent ARGB 8888 level.
void BM_BlendOver(benchmark::State& state) {
    auto format = uint32_t(state.range(0));
    bool peer = state.range(1) != 0;
    void** source = MakeTranslucent();
    void** dest = MakeArgb(1, true);
    if (format != GR_FORMAT_ARGB8888) {
        void** narrow = ImgMemAlloc(format, DIMS, 1, nullptr);
        ImgBlt(narrow, nullptr, format, nullptr, dest, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
               1, 0, nullptr);
        GrImageFree(dest);
        dest = narrow;
    }
    const size_t count = size_t(DIMS.x) * DIMS.y;
    for (auto _ : state) {
        if (!peer)
            ImgBlt(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr,
                   DIMS, 1, GR_BLT_BLEND, nullptr);
        else if (format == GR_FORMAT_ARGB8888)
            PlainBlendArgb(static_cast<uint32_t*>(dest[0]), static_cast<uint32_t*>(source[0]),
                           count);
        else
            PlainBlend565(static_cast<uint16_t*>(dest[0]), static_cast<uint32_t*>(source[0]),
                          count);
        benchmark::DoNotOptimize(dest[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(source);
    GrImageFree(dest);
}
BENCHMARK(BM_BlendOver)
    ->ArgNames({"format", "peer"})
    ->ArgsProduct({{GR_FORMAT_ARGB8888, GR_FORMAT_RGB565}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// ARGB 8888 into P 8 through an inverse table built once, by the
// registry's blitter.
void BM_ArgbToP8(benchmark::State& state) {
    BenchLoad load(state.range(0));
    void** source = MakeArgb(1);
    std::vector<uint8_t> dest(size_t(DIMS.x) * DIMS.y);
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 2654435761u >> 8);
    uint8_t* inverse = ImgPalBuildInverse(palette.data());
    const ImgBlitter* one = nullptr;
    const ImgBlitter* two = nullptr;
    ImgBltSelect(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0, true, &one, &two);
    const ImgBltArgs args = {
        dest.data(), palette.data(), inverse, DIMS.x, static_cast<const uint8_t*>(source[0]),
        nullptr,     DIMS.x * 4,     DIMS};
    for (auto _ : state) {
        one->Blt(args);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    ImgPalFreeInverse(inverse);
    GrImageFree(source);
}
BENCHMARK(BM_ArgbToP8)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A translucent ARGB 8888 level blended into DXT5: directly, or decoded,
// blended and encoded again through a temporary ARGB 8888 level.
void BM_BlendIntoDxt5(benchmark::State& state) {
    bool peer = state.range(0) != 0;
    void** source = MakeTranslucent();
    void** argb = MakeArgb(1);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, DIMS, 1, nullptr);
    ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
           1, 0, nullptr);
    for (auto _ : state) {
        if (!peer) {
            ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, DIMS, 1, GR_BLT_BLEND, nullptr);
        } else {
            ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt, nullptr, GR_FORMAT_DXT5,
                   nullptr, DIMS, 1, 0, nullptr);
            ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, DIMS, 1, GR_BLT_BLEND, nullptr);
            ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, argb, nullptr, GR_FORMAT_ARGB8888,
                   nullptr, DIMS, 1, 0, nullptr);
        }
        benchmark::DoNotOptimize(dxt[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(source);
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_BlendIntoDxt5)->ArgName("peer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// DXT1 (format 15) or DXT5 (19) into ARGB 8888, ours or libsquish's.
void BM_DecodeDxtLevel(benchmark::State& state) {
    BenchLoad load(state.range(2));
    auto format = uint32_t(state.range(0));
    bool squishPeer = state.range(1) != 0;
    void** argb = MakeArgb(1);
    void** dxt = ImgMemAlloc(format, DIMS, 1, nullptr);
    ImgBlt(dxt, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS, 1, 0,
           nullptr);
    for (auto _ : state) {
        if (squishPeer)
            squish::DecompressImage(static_cast<uint8_t*>(argb[0]), int(DIMS.x), int(DIMS.y),
                                    dxt[0],
                                    format == GR_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5);
        else
            ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt, nullptr, format, nullptr, DIMS,
                   1, 0, nullptr);
        benchmark::DoNotOptimize(argb[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_DecodeDxtLevel)
    ->ArgNames({"format", "squish", "loaded"})
    ->ArgsProduct({{GR_FORMAT_DXT1, GR_FORMAT_DXT5}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Whole levels into DXT1 (format 15) or DXT5 (19): through ImgBlt (peer
// 0) against stb_dxt block by block over the same pixels (peer 1), the
// natural-image level; DXT5 gets the alpha of MakeArgb (one row in eight
// varies). Reported beside BM_DxtEncode's block figures.
void BM_EncodeDxtLevel(benchmark::State& state) {
    BenchLoad load(state.range(2));
    auto format = uint32_t(state.range(0));
    bool stbPeer = state.range(1) != 0;
    const std::vector<uint32_t>& natural = NaturalLevel();
    if (natural.empty()) {
        state.SkipWithError("ImageMagick's convert is missing");
        return;
    }
    void** argb = MakeArgb(1);
    auto* pixels = static_cast<uint32_t*>(argb[0]);
    for (size_t i = 0; i < natural.size(); ++i)
        pixels[i] = (natural[i] & 0xFFFFFF) |
                    (format == GR_FORMAT_DXT1 ? 0xFF000000 : pixels[i] & 0xFF000000);
    void** dxt = ImgMemAlloc(format, DIMS, 1, nullptr);
    const uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    for (auto _ : state) {
        if (!stbPeer) {
            ImgBlt(dxt, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, DIMS,
                   1, 0, nullptr);
        } else {
            auto* out = static_cast<uint8_t*>(dxt[0]);
            for (uint32_t b = 0; b < BLOCKS; ++b) {
                uint32_t block[16];
                uint8_t rgba[64];
                uint32_t bx = b % (DIMS.x / 4), by = b / (DIMS.x / 4);
                for (uint32_t i = 0; i < 16; ++i)
                    block[i] = pixels[size_t(by * 4 + i / 4) * DIMS.x + bx * 4 + i % 4];
                ToRgba(block, rgba);
                stb_compress_dxt_block(out + size_t(b) * blockBytes, rgba,
                                       format == GR_FORMAT_DXT1 ? 0 : 1, STB_DXT_NORMAL);
            }
        }
        benchmark::DoNotOptimize(dxt[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(argb);
    GrImageFree(dxt);
}
BENCHMARK(BM_EncodeDxtLevel)
    ->ArgNames({"format", "stb", "loaded"})
    ->ArgsProduct({{GR_FORMAT_DXT1, GR_FORMAT_DXT5}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ArgbToBgr888(benchmark::State& state) {
    void** source = MakeArgb(1);
    void** dest = ImgMemAlloc(GR_FORMAT_BGR888, DIMS, 1, nullptr);
    for (auto _ : state) {
        ImgBlt(dest, nullptr, GR_FORMAT_BGR888, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
               nullptr, DIMS, 1, 0, nullptr);
        benchmark::DoNotOptimize(dest[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(source);
    GrImageFree(dest);
}
BENCHMARK(BM_ArgbToBgr888)->Unit(benchmark::kMicrosecond);

// The equal-format copy of an ARGB 8888 (0) or DXT5 (19) level through
// ImgBlt, or memcpy of its bytes (peer 1); throughput in the level's own
// bytes.
void BM_CopyLevel(benchmark::State& state) {
    auto format = uint32_t(state.range(0));
    bool peer = state.range(1) != 0;
    void** source = ImgMemAlloc(format, DIMS, 1, nullptr);
    void** dest = ImgMemAlloc(format, DIMS, 1, nullptr);
    const size_t bytes = size_t(DIMS.x) * DIMS.y * ImgFmtGetBitCount(format) / 8;
    std::memset(source[0], 0x5A, bytes);
    for (auto _ : state) {
        if (peer)
            std::memcpy(dest[0], source[0], bytes);
        else
            ImgBlt(dest, nullptr, format, nullptr, source, nullptr, format, nullptr, DIMS, 1, 0,
                   nullptr);
        benchmark::DoNotOptimize(dest[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    GrImageFree(source);
    GrImageFree(dest);
}
BENCHMARK(BM_CopyLevel)
    ->ArgNames({"format", "peer"})
    ->ArgsProduct({{GR_FORMAT_ARGB8888, GR_FORMAT_DXT5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// --- Image files: our readers against stb_image on the same files, DDS and
// PCX reads against a copy of their bytes, JPEG writing against tjCompress2.

namespace {

// A file written by our writer for name's extension from a 1024 x 1024
// image of format; banded images repeat each colour 8 times (runs for the
// run-length forms).
std::vector<uint8_t> EncodedFile(const char16_t* name, uint32_t format, bool banded,
                                 uint32_t levels = 1) {
    void** argb = MakeArgb(0, true);
    auto* pixels = static_cast<uint32_t*>(argb[0]);
    for (size_t i = 0; banded && i < size_t(DIMS.x) * DIMS.y; ++i)
        pixels[i] = pixels[i & ~size_t(7)];
    ImgMipGenerate(argb, GR_FORMAT_ARGB8888, DIMS, nullptr, 1, ImgCalcLevelCount(DIMS));
    void** image = ImgMemAlloc(format, DIMS, 0, nullptr);
    GrImageBlt(image, nullptr, format, argb, nullptr, GR_FORMAT_ARGB8888, DIMS, levels, 0);
    TArray<uint8_t> file;
    if (!GrImageEncode(&file, name, image, nullptr, format, DIMS, levels))
        std::fprintf(stderr, "ImgBench: the image could not be encoded\n");
    GrImageFree(image);
    GrImageFree(argb);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

struct FileCase {
    const char16_t* name;
    uint32_t format;
    bool banded;
};
// Arg: 0 plain BMP (RGB 888), 1 raw TGA, 2 run-length TGA, 3 PSD (ARGB 8888).
constexpr FileCase FILE_CASES[] = {{u"a.bmp", GR_FORMAT_RGB888, false},
                                   {u"a.tga", GR_FORMAT_ARGB8888, false},
                                   {u"a.tga", GR_FORMAT_ARGB8888, true},
                                   {u"a.psd", GR_FORMAT_ARGB8888, false}};

void BM_ReadFileOurs(benchmark::State& state) {
    std::vector<uint8_t> file =
        EncodedFile(FILE_CASES[state.range(0)].name, FILE_CASES[state.range(0)].format,
                    FILE_CASES[state.range(0)].banded);
    for (auto _ : state) {
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims;
        GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, &format, &dims,
                              &levels);
        benchmark::DoNotOptimize(bits);
        GrImageFree(bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadFileOurs)
    ->ArgName("bmp_tga_tgarle_psd")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond);

void BM_ReadFileStbImage(benchmark::State& state) {
    std::vector<uint8_t> file =
        EncodedFile(FILE_CASES[state.range(0)].name, FILE_CASES[state.range(0)].format,
                    FILE_CASES[state.range(0)].banded);
    if (state.range(0) == 0) {
        // stb_image wants the rows of a BMP without a colour table right
        // after the headers; ours are aligned to 4 bytes. The same rows
        // without the two padding bytes.
        file.erase(file.begin() + 54, file.begin() + ImgGet32(file.data() + 10));
        ImgPut32(file.data() + 2, uint32_t(file.size()));
        ImgPut32(file.data() + 10, 54);
    }
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels =
            stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 0);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadFileStbImage)
    ->ArgName("bmp_tga_tgarle_psd")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond);

// Arg: 0 DDS of ARGB 8888 with its 11 levels, 1 DDS of DXT1 with 11 levels,
// 2 PCX of RGB 888. The peer copies the bytes the reader produces.
std::vector<uint8_t> LevelFile(int64_t arg, uint64_t* decoded) {
    uint32_t format = arg == 1 ? GR_FORMAT_DXT1 : arg == 0 ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
    uint32_t levels = arg == 2 ? 1 : ImgCalcLevelCount(DIMS);
    *decoded = 0;
    for (uint32_t l = 0; l < levels; ++l)
        *decoded += ImgCalcFormatLevelSize(format, DIMS, l);
    return EncodedFile(arg == 2 ? u"a.pcx" : u"a.dds", format, arg == 2, levels);
}

void BM_ReadLevelsOurs(benchmark::State& state) {
    BenchLoad load(state.range(1));
    uint64_t decoded = 0;
    std::vector<uint8_t> file = LevelFile(state.range(0), &decoded);
    for (auto _ : state) {
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims;
        GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, &format, &dims,
                              &levels);
        benchmark::DoNotOptimize(bits);
        GrImageFree(bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded));
}
BENCHMARK(BM_ReadLevelsOurs)
    ->ArgNames({"dds_dxt1_pcx", "loaded"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ReadLevelsMemcpy(benchmark::State& state) {
    BenchLoad load(state.range(1));
    uint64_t decoded = 0;
    LevelFile(state.range(0), &decoded);
    std::vector<uint8_t> source(decoded, 0x5A), dest(decoded);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), decoded);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded));
}
BENCHMARK(BM_ReadLevelsMemcpy)
    ->ArgNames({"dds_dxt1_pcx", "loaded"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_JpegWriteOurs(benchmark::State& state) {
    void** bits = MakeArgb(1, true);
    TArray<uint8_t> file;
    for (auto _ : state) {
        GrImageEncode(&file, u"a.jpg", bits, nullptr, GR_FORMAT_XRGB8888, DIMS, 1);
        benchmark::DoNotOptimize(file.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    GrImageFree(bits);
}
BENCHMARK(BM_JpegWriteOurs)->Unit(benchmark::kMillisecond);

void BM_JpegWriteTurboJpeg(benchmark::State& state) {
    void** bits = MakeArgb(1, true);
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, static_cast<const unsigned char*>(bits[0]), int(DIMS.x), int(DIMS.x * 4),
                    int(DIMS.y), TJPF_BGRX, &out, &size, TJSAMP_420, 95, TJFLAG_ACCURATEDCT);
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LEVEL_BYTES));
    tjDestroy(tj);
    GrImageFree(bits);
}
BENCHMARK(BM_JpegWriteTurboJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
