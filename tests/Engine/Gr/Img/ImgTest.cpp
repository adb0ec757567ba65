// The image library: level arithmetic, image blocks and the limits of
// outside data, DXT blocks (checked against stb_dxt as an outside encoder),
// blits, mip generation, colour adjustment and alpha unpacking.
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgUnpack.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace {

std::vector<uint8_t> Block(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(w >> (8 * b)));
    return out;
}

TEST(Img, LevelCountsAndSizes) {
    struct Case {
        Coord2u dims;
        uint32_t levels;
    };
    for (const Case& c : {Case{{1, 1}, 1}, Case{{256, 64}, 9}, Case{{6, 1}, 4}, Case{{5, 5}, 3},
                          Case{{384, 2}, 10}, Case{{3, 1}, 3}}) {
        SCOPED_TRACE(c.dims.x);
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels);
    }
    EXPECT_EQ(ImgCalcLevelSize(4, {4, 4}, {16, 16}, 3), 8u);  // a 2x2 level still takes one block
    EXPECT_EQ(ImgCalcLevelSize(32, {1, 1}, {16, 8}, 4), 4u);  // level 4 is 1x1
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {8, 4}, 0), 32u);
    // Sizes past 4 GiB keep their high bits.
    EXPECT_EQ(ImgCalcLevelSize(32, {1, 1}, {65536, 65536}, 0), uint64_t(1) << 34);
    EXPECT_EQ(ImgCalcFormatLevelSize(GR_FORMAT_RGB888, {65536, 32768}, 0), uint64_t(6) << 30);
}

// The block of an image, pointer by pointer: 8-byte level slots (12 at
// least), the palette right after them, levels from the smallest up on
// 4-byte boundaries, and cube faces on pointer boundaries.
TEST(Img, BlocksAreLaidOutSmallestLevelFirstAndValidateOnlyAsMade) {
    auto offset = [](const void* block, const void* p) {
        return static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(block);
    };
    // 4 x 4 RGB 888, 3 levels of 48, 12 and 3 bytes: 160 bytes in all.
    void** image = ImgMemAlloc(GR_FORMAT_RGB888, {4, 4}, 3, nullptr);
    EXPECT_EQ(offset(image, image[2]), 96);
    EXPECT_EQ(offset(image, image[1]), 100);  // after 3 bytes, rounded to 4
    EXPECT_EQ(offset(image, image[0]), 112);
    for (uint32_t slot = 3; slot < 12; ++slot)
        EXPECT_EQ(image[slot], nullptr) << slot;
    EXPECT_GE(MemSize(image), 160u);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_RGB888, {4, 4}, 3, false));
    EXPECT_TRUE(ImgMemValidate(image, 24, {1, 1}, {4, 4}, 3, false));
    EXPECT_FALSE(ImgMemValidate(image, GR_FORMAT_RGB888, {4, 4}, 2, false));
    EXPECT_FALSE(ImgMemValidate(image, GR_FORMAT_ARGB8888, {4, 4}, 3, false));
    EXPECT_FALSE(ImgMemValidate(image, GR_FORMAT_RGB888, {4, 4}, 3 + 1, false));
    EXPECT_FALSE(ImgMemValidate(nullptr, GR_FORMAT_RGB888, {4, 4}, 3, false));
    // A foreign block of the same size with other pointers is refused.
    void** other = static_cast<void**>(MEM_ALLOC(MemSize(image), MEM_FLAG_ZERO));
    EXPECT_FALSE(ImgMemValidate(other, GR_FORMAT_RGB888, {4, 4}, 3, false));
    MemFree(other);
    GrImageFree(image);

    // The bits form lays out the same; 17 levels take 22 slots.
    image = ImgMemAlloc(16, {1, 1}, {65536, 1}, 0, nullptr);
    EXPECT_EQ(offset(image, image[16]), 22 * 8);
    EXPECT_EQ(offset(image, image[15]), 22 * 8 + 4);  // 2 bytes, rounded to 4
    EXPECT_EQ(offset(image, image[0]), 22 * 8 + 131072);
    EXPECT_EQ(image[17], nullptr);
    EXPECT_TRUE(ImgMemValidate(image, 16, {1, 1}, {65536, 1}, 17, false));
    GrImageFree(image);

    // A paletted image gets its palette only when it asks for it.
    uint32_t* palette = nullptr;
    void** paletted = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 2, &palette);
    EXPECT_EQ(offset(paletted, palette), 96);
    EXPECT_EQ(offset(paletted, paletted[1]), 96 + 1024);
    EXPECT_EQ(offset(paletted, paletted[0]), 96 + 1024 + 4);
    EXPECT_TRUE(ImgMemValidate(paletted, GR_FORMAT_P8, {4, 4}, 2, true));
    EXPECT_FALSE(ImgMemValidate(paletted, GR_FORMAT_P8, {4, 4}, 2, false));
    GrImageFree(paletted);
    paletted = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 2, nullptr);
    EXPECT_EQ(offset(paletted, paletted[1]), 96);
    EXPECT_TRUE(ImgMemValidate(paletted, GR_FORMAT_P8, {4, 4}, 2, false));
    GrImageFree(paletted);
    palette = reinterpret_cast<uint32_t*>(&palette);
    GrImageFree(ImgMemAlloc(GR_FORMAT_RGB565, {4, 4}, 1, &palette));
    EXPECT_EQ(palette, nullptr);  // no palette for an unpaletted format

    // Cube faces of DXT1 8 x 8, 2 levels: 96 + 8 + 32 = 136 bytes each
    // after the 48-byte face table.
    void*** cube = ImgMemAllocCube(GR_FORMAT_DXT1, {8, 8}, 2);
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(offset(cube, cube[f]), 48 + 136 * f);
        EXPECT_EQ(offset(cube, cube[f][1]), 48 + 136 * f + 96);
        EXPECT_EQ(offset(cube, cube[f][0]), 48 + 136 * f + 104);
        EXPECT_EQ(cube[f][2], nullptr);
    }
    EXPECT_TRUE(ImgMemValidateCube(cube, GR_FORMAT_DXT1, {8, 8}, 2));
    EXPECT_FALSE(ImgMemValidateCube(cube, GR_FORMAT_DXT1, {8, 8}, 1));
    std::swap(cube[2], cube[3]);
    EXPECT_FALSE(ImgMemValidateCube(cube, GR_FORMAT_DXT1, {8, 8}, 2));
    GrImageFree(cube);
    // Faces of odd byte counts still start on pointer boundaries.
    cube = ImgMemAllocCube(GR_FORMAT_A8, {2, 2}, 1);  // 96 + 4 bytes
    EXPECT_EQ(offset(cube, cube[1]), 48 + 104);
    EXPECT_TRUE(ImgMemValidateCube(cube, GR_FORMAT_A8, {2, 2}, 1));
    GrImageFree(cube);
}

// The allocator may hand out up to 4096 bytes more than the layout needs.
TEST(Img, ValidationAcceptsUpTo4096BytesOfSlack) {
    // L 8, 8 x 1, one level: a 96-byte table and 8 bytes of pixels.
    const size_t total = 104;
    for (size_t slack : {size_t(0), size_t(4096), size_t(4097)}) {
        SCOPED_TRACE(slack);
        // The request whose usable size is exactly total + slack, where the
        // heap's granularity allows it.
        void* block = nullptr;
        for (size_t request = total + slack; request + 16 > total + slack; --request) {
            block = MEM_ALLOC(request, 0);
            if (MemSize(block) == total + slack)
                break;
            MemFree(block);
            block = nullptr;
        }
        if (!block) {
            ASSERT_EQ(slack, 4097u);
            block = MEM_ALLOC(total + slack, 0);  // larger still
        }
        auto** table = static_cast<void**>(block);
        table[0] = static_cast<uint8_t*>(block) + 96;
        for (uint32_t slot = 1; slot < 12; ++slot)
            table[slot] = nullptr;
        EXPECT_EQ(ImgMemValidate(block, GR_FORMAT_L8, {8, 1}, 1, false), slack <= 4096);
        MemFree(block);
    }
}

// A level-count change resizes the block where it can and copies the kept
// levels where the resize is refused; either way every kept level keeps
// its pixels.
class ImgLevelCount : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        s_resizes = 0;
        ImgMemSetResizeProc(GetParam() ? Resize : Refuse);
    }
    void TearDown() override {
        ImgMemSetResizeProc(nullptr);
    }
    static void* Resize(void* block, size_t bytes) {
        ++s_resizes;
        return MEM_REALLOC(block, bytes, 0);
    }
    static void* Refuse(void*, size_t) {
        ++s_resizes;
        return nullptr;
    }
    static void Fill(void** image, const Coord2u& dims, uint32_t levels, uint8_t base) {
        for (uint32_t level = 0; level < levels; ++level)
            std::memset(image[level], base + level,
                        ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, level));
    }
    // Whether every byte of the level is value.
    static bool Holds(void** image, const Coord2u& dims, uint32_t level, uint8_t value) {
        auto* p = static_cast<uint8_t*>(image[level]);
        uint64_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, level);
        return std::all_of(p, p + bytes, [&](uint8_t b) { return b == value; });
    }
    static inline int s_resizes = 0;
};

TEST_P(ImgLevelCount, RemovingOrAddingTheTopLevelKeepsTheSmallerLevels) {
    // Removed: 16 x 16 with 5 levels becomes 8 x 8 with 4.
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 5, nullptr);
    Fill(image, {16, 16}, 5, 1);
    image = ImgMemSetLevelCount(image, GR_FORMAT_ARGB8888, {8, 8}, 4);
    EXPECT_EQ(s_resizes, 1);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_ARGB8888, {8, 8}, 4, false));
    EXPECT_EQ(image[4], nullptr);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_TRUE(Holds(image, {8, 8}, level, uint8_t(level + 2))) << level;
    // Added: back to 16 x 16 with 5, the new level 0 left to fill.
    image = ImgMemSetLevelCount(image, GR_FORMAT_ARGB8888, {16, 16}, 5);
    EXPECT_EQ(s_resizes, 2);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_ARGB8888, {16, 16}, 5, false));
    for (uint32_t level = 1; level < 5; ++level)
        EXPECT_TRUE(Holds(image, {16, 16}, level, uint8_t(level + 1))) << level;
    // The same count is no change at all.
    void** same = ImgMemSetLevelCount(image, 32, {1, 1}, {16, 16}, 5);
    EXPECT_EQ(same, image);
    EXPECT_EQ(s_resizes, 2);
    GrImageFree(image);
}

INSTANTIATE_TEST_SUITE_P(Img, ImgLevelCount, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Resized" : "Copied";
                         });

// The limits for outside data, at and just past each.
TEST(Img, CheckDimsHoldsSidesChainBytesAndLevels) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t levels;
        bool ok;
    };
    const Case cases[] = {
        {GR_FORMAT_A8, {16384, 1}, 1, true},
        {GR_FORMAT_A8, {16385, 1}, 1, false},
        {GR_FORMAT_A8, {1, 16385}, 1, false},
        {GR_FORMAT_A8, {0, 4}, 1, false},
        {GR_FORMAT_A8, {4, 0}, 1, false},
        {GR_FORMAT_ARGB8888, {16384, 8192}, 1, true},   // 512 MiB exactly
        {GR_FORMAT_ARGB8888, {16384, 8193}, 1, false},  // one row more
        {GR_FORMAT_ARGB8888, {16384, 8192}, 2, false},  // the chain's second level
        {GR_FORMAT_DXT1, {16384, 16384}, 12, true},
        {GR_FORMAT_A8, {2048, 2048}, 0, true},  // the full chain: 12 levels
        {GR_FORMAT_A8, {4096, 4096}, 12, true},
        {GR_FORMAT_A8, {4096, 4096}, 13, false},
        {GR_FORMAT_A8, {4096, 4096}, 0, false},  // the full chain: 13 levels
        {GR_FORMAT_A8, {4, 4}, 3, true},
        {GR_FORMAT_A8, {4, 4}, 4, false},  // more than the dims have
        {GR_FORMATS, {4, 4}, 1, false},
        {0xffffffff, {4, 4}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.format << " " << c.dims.x << "x" << c.dims.y << " " << c.levels);
        EXPECT_EQ(ImgCheckDims(c.format, c.dims, c.levels), c.ok);
    }
}

// A run-length TGA of one opaque colour, 32 bits per pixel, top row first.
std::vector<uint8_t> SolidTga(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t v : {width, height})
        file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)});
    file.insert(file.end(), {32, 0x28});
    for (uint64_t left = uint64_t(width) * height; left;) {
        uint32_t run = left < 128 ? uint32_t(left) : 128;
        file.insert(file.end(), {uint8_t(0x80 | (run - 1)), 0x30, 0x20, 0x10, 0xFF});
        left -= run;
    }
    return file;
}

// The loader checks the dims of what it would allocate before decoding.
TEST(Img, LoaderTakesImagesWithinTheLimitsOnly) {
    struct Case {
        uint32_t width, height;
        bool ok;
    };
    for (const Case& c : {Case{16384, 1, true}, Case{16385, 1, false}, Case{1, 16385, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint8_t> file = SolidTga(c.width, c.height);
        uint32_t format = GR_FORMATS, levels = 0;
        Coord2u dims = {0, 0};
        void** bits = nullptr;
        EXPECT_EQ(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, &format,
                                        &dims, &levels),
                  c.ok);
        if (bits) {
            EXPECT_EQ(dims.x, c.width);
            EXPECT_EQ(static_cast<uint32_t*>(bits[0])[c.width * c.height - 1], 0xFF102030u);
        }
        GrImageFree(bits);
    }
}

TEST(Img, DxtBlocksDecodeByTheirPalettes) {
    uint32_t pixels[16];
    // Four-colour mode: white, black and the two thirds.
    ImgDxtDecodeBlock(pixels, Block({0x0000FFFF, 0xE4E4E4E4}).data(), 1, 0);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFF000000u);
    EXPECT_EQ(pixels[2], 0xFFAAAAAAu);
    EXPECT_EQ(pixels[3], 0xFF555555u);
    // Three-colour mode: index 3 keeps the midpoint colour, alpha 0.
    ImgDxtDecodeBlock(pixels, Block({0xF800F800, 0xFFFFFFFF}).data(), 1, 0);
    EXPECT_EQ(pixels[7], 0x00FF0000u);
    // DXT5 alpha: a0 <= a1 gives codes 6 and 7 as 0 and 255.
    std::vector<uint8_t> dxt5 = {0, 255, 0x80 | 0x3e, 0x03,
                                 0, 0,   0,           0};  // pixel 0 code 6, pixel 1 code 7
    std::vector<uint8_t> colour = Block({0xFFFFFFFF, 0});
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    ImgDxtDecodeBlock(pixels, dxt5.data(), 3, 0);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[1] >> 24, 255u);
    // DXT3 explicit alpha: 4-bit values times 17.
    std::vector<uint8_t> dxt3 = Block({0x0000000F, 0x80000000});
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    ImgDxtDecodeBlock(pixels, dxt3.data(), 2, 0);
    EXPECT_EQ(pixels[0] >> 24, 255u);
    EXPECT_EQ(pixels[15] >> 24, 8u * 17);
}

TEST(Img, BlocksOfAnOutsideEncoderDecodeCloseToTheirPixels) {
    // stb_dxt writes the same block layouts: four colours on one line (the
    // palette can hold them) must come back within the quantisation of
    // RGB 565, and eight alphas within the interpolated steps.
    uint8_t rgba[64];
    for (int i = 0; i < 16; ++i) {
        int t = i % 4;
        rgba[4 * i + 0] = uint8_t(40 + 30 * t);       // red
        rgba[4 * i + 1] = uint8_t(100 + 24 * t);      // green
        rgba[4 * i + 2] = uint8_t(200 - 18 * t);      // blue
        rgba[4 * i + 3] = uint8_t(32 * (i / 2) + 8);  // alpha
    }
    for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
        SCOPED_TRACE(withAlpha);
        uint8_t block[16];
        stb_compress_dxt_block(block, rgba, withAlpha, STB_DXT_HIGHQUAL);
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, block, withAlpha ? 3 : 1, 0);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(int(pixels[i] >> 16 & 0xff), rgba[4 * i + 0], 12);
            EXPECT_NEAR(int(pixels[i] >> 8 & 0xff), rgba[4 * i + 1], 12);
            EXPECT_NEAR(int(pixels[i] & 0xff), rgba[4 * i + 2], 12);
            if (withAlpha) {
                EXPECT_NEAR(int(pixels[i] >> 24), rgba[4 * i + 3], 20);
            }
        }
    }
}

TEST(Img, WholeLevelPathsAgreeWithTheOneBlockAndOneGroupRules) {
    // DXT1 decoding of a level (eight blocks at a time where it can) against
    // the single-block decoder, over blocks of both modes.
    const Coord2u dims = {64, 8};
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
    auto* blocks = static_cast<uint8_t*>(dxt[0]);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 16 * 2 * 8; ++i) {
        seed = seed * 1103515245 + 12345;
        blocks[i] = uint8_t(seed >> 16);
    }
    std::vector<uint32_t> level(64 * 8);
    void* dest[1] = {level.data()};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt, nullptr, GR_FORMAT_DXT1,
                       nullptr, dims, 1, 0, &passes));
    for (uint32_t b = 0; b < 32; ++b) {
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, blocks + 8 * b, 1, 0);
        uint32_t bx = b % 16, by = b / 16;
        for (uint32_t i = 0; i < 16; ++i)
            ASSERT_EQ(level[(by * 4 + i / 4) * 64 + bx * 4 + i % 4], pixels[i])
                << "block " << b << " pixel " << i;
    }
    GrImageFree(dxt);

    // ARGB 8888 mip rows against the four-pixel rule, alphas mixed or not.
    std::vector<uint32_t> rows(2 * 64), out(32);
    for (uint32_t& p : rows) {
        seed = seed * 1103515245 + 12345;
        p = seed;
        if ((seed >> 8) % 3)
            p |= 0xFF000000;
    }
    void* levels[2] = {rows.data(), out.data()};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, {64, 2}, nullptr, 1, 2);
    for (uint32_t x = 0; x < 32; ++x) {
        uint32_t p = rows[2 * x], q = rows[2 * x + 1], r = rows[64 + 2 * x],
                 t = rows[64 + 2 * x + 1];
        ASSERT_EQ(out[x], ImgMipAverage4(p, q, r, t)) << x;
    }
}

TEST(Img, EncodedBlocksKeepTheirModes) {
    uint8_t block[8];
    uint32_t words[4], count;
    ImgDxtEncodeSolidBlock(block, 0x000000, false);
    EXPECT_EQ(Block({0x00000001, 0x55555555}), std::vector<uint8_t>(block, block + 8));
    ImgDxtEncodeSolidBlock(block, 0xFFFFFF, false);
    EXPECT_EQ(Block({0xFFFEFFFF, 0}), std::vector<uint8_t>(block, block + 8));
    ImgDxtEncodeSolidBlock(block, 0xFFFFFF, true);
    EXPECT_EQ(Block({0xFFFFFFFF, 0xAAAAAAAA}), std::vector<uint8_t>(block, block + 8));

    // All transparent: three-colour mode, every index 3.
    uint32_t clear[16];
    for (uint32_t& p : clear)
        p = 0x10FFFFFF;
    ImgDxtEncodeBlock(words, &count, clear, 1, 0);
    ASSERT_EQ(count, 2u);
    EXPECT_LT(words[0] & 0xFFFF, words[0] >> 16);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    // Some transparent: three-colour mode, the transparent ones index 3.
    uint32_t mixed[16];
    for (int i = 0; i < 16; ++i)
        mixed[i] = i < 8 ? 0xFF2040C0 : 0x00000000;
    ImgDxtEncodeBlock(words, &count, mixed, 1, 0);
    EXPECT_LE(words[0] & 0xFFFF, words[0] >> 16);
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, Block({words[0], words[1]}).data(), 1, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i] >> 24, i < 8 ? 255u : 0u) << i;
    // Interpolated alpha: only 0 and 255 use the six-value mode's exact codes.
    uint32_t ends[16];
    for (int i = 0; i < 16; ++i)
        ends[i] = (i & 1) ? 0xFF000000 : 0;
    uint8_t alpha[8];
    ImgDxtEncodeAlphaInterp(alpha, ends);
    EXPECT_EQ(alpha[0], 254);
    EXPECT_EQ(alpha[1], 255);
    ImgDxtDecodeAlphaInterp(decoded, alpha);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i] >> 24, (i & 1) ? 255u : 0u);
}

// Every vector kernel of the colour encoder against the plain one, over
// seeded blocks of the kinds the search meets: noise with random alphas
// (transparent holes in DXT1), gradients, two colours, one colour with
// holes, and colours too dim for the brightness weighting to weigh; each
// with and without that weighting.
TEST(Img, ColourEncoderKernelsGiveThePlainKernelsBytes) {
    uint32_t seed = 74;
    auto next = [&] {
        seed = seed * 1664525 + 1013904223;
        return seed >> 8 | seed << 24;
    };
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    const ImgDxtKernel vectors[] = {ImgDxtKernel::Sse41, ImgDxtKernel::Avx2};
    for (int n = 0; n < 4000; ++n) {
        uint32_t pixels[16], base = next(), other = next();
        for (int i = 0; i < 16; ++i) {
            switch (n % 5) {
                case 0:
                    pixels[i] = next();
                    break;
                case 1: {
                    uint32_t p = 0xFF000000;
                    for (int shift = 0; shift < 24; shift += 8) {
                        int step = int(other >> shift & 0xff) - 128;
                        p |= clamp(int(base >> shift & 0xff) + step * i / 8) << shift;
                    }
                    pixels[i] = p;
                    break;
                }
                case 2:
                    pixels[i] = 0xFF000000 | (next() & 1 ? base : other);
                    break;
                case 3:
                    pixels[i] = (base & 0xFFFFFF) | (next() % 3 ? 0xFF000000 : 0x20000000);
                    break;
                default:
                    pixels[i] = next() & 0x0FFFFFFF;  // too dim to weigh anything
                    break;
            }
        }
        for (uint32_t threshold : {0u, 128u})
            for (bool weighted : {false, true}) {
                uint32_t want[2], wantIndices;
                ImgDxtEncodeColorBlockWith(ImgDxtKernel::Plain, want, &wantIndices, pixels,
                                           threshold, weighted);
                for (ImgDxtKernel kernel : vectors) {
                    if (!ImgDxtKernelSupported(kernel))
                        continue;
                    uint32_t got[2], gotIndices;
                    ImgDxtEncodeColorBlockWith(kernel, got, &gotIndices, pixels, threshold,
                                               weighted);
                    ASSERT_EQ(got[0], want[0]) << "block " << n << " kernel " << int(kernel);
                    ASSERT_EQ(got[1], want[1]) << "block " << n << " kernel " << int(kernel);
                    ASSERT_EQ(gotIndices, wantIndices)
                        << "block " << n << " kernel " << int(kernel);
                }
            }
    }
}

struct DxtVector {
    const char* name;
    uint32_t pixel;     // all 16 pixels
    uint32_t alphaEnc;  // format coding
    uint32_t transform;
    std::vector<uint32_t> words;  // the encoded block
    uint32_t decoded;             // pixel 0 decoded again (post = transform)
};

TEST(Img, DxtEncoderGivesTheKnownBlocks) {
    const DxtVector vectors[] = {
        // Equal endpoints made distinct, then ordered for four colours.
        {"white", 0xFFFFFFFF, 1, 0, {0xFFFEFFFF, 0}, 0xFFFFFFFF},
        {"black", 0xFF000000, 1, 0, {0x00000001, 0x55555555}, 0xFF000000},
        // All transparent: three-colour mode, every index 3, midpoint RGB.
        {"transparent", 0x40FFFFFF, 1, 0, {0xFFFFFFFE, 0xFFFFFFFF}, 0x00FFFFFB},
        // DXTL: L = max(R, G, B) in the alpha block, the colour at full
        // brightness; decoding multiplies back and makes the pixel opaque.
        {"dxtl red",
         0x80FF0000,
         3,
         2,
         {0xFFFFFFFE, 0xFFFFFFFF, 0xF800F801, 0x55555555},
         0xFFFF0000},
        {"dxtl black",
         0xFF000000,
         3,
         2,
         {0x6DB6FFFE, 0xDB6DB6DB, 0x00000001, 0x55555555},
         0xFF000000},
        // DXTA: the alpha block alone, colour black.
        {"dxta", 0x7F123456, 3, 3, {0x807F, 0x00000000}, 0x7F000000},
    };
    for (const DxtVector& v : vectors) {
        SCOPED_TRACE(v.name);
        uint32_t pixels[16], words[4], count;
        std::fill(pixels, pixels + 16, v.pixel);
        ImgDxtEncodeBlock(words, &count, pixels, v.alphaEnc, v.transform);
        ASSERT_EQ(std::vector<uint32_t>(words, words + count), v.words);
        uint32_t decoded[16];
        ImgDxtDecodeBlock(decoded, Block({words[0], words[1], words[2], words[3]}).data(),
                          v.alphaEnc, v.transform);
        EXPECT_EQ(decoded[0], v.decoded);
    }

    // Alpha modes: only 0 and 255 -> six values with exact ends; an even
    // spread without them -> eight values over the whole range.
    uint32_t pixels[16];
    uint8_t alpha[8];
    for (int i = 0; i < 16; ++i)
        pixels[i] = uint32_t(10 + 16 * i) << 24;
    ImgDxtEncodeAlphaInterp(alpha, pixels);
    EXPECT_EQ(alpha[0], 250);
    EXPECT_EQ(alpha[1], 10);
    uint32_t decoded[16];
    ImgDxtDecodeAlphaInterp(decoded, alpha);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(int(decoded[i] >> 24), 10 + 16 * i, 18) << i;

    // Some transparent pixels: three-colour mode decided by the opaque ones.
    for (int i = 0; i < 16; ++i)
        pixels[i] = i % 3 ? 0xFF3070D0 : 0x00FF0000;
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, pixels, 1, 0);
    EXPECT_LE(words[0] & 0xFFFF, words[0] >> 16);
    ImgDxtDecodeBlock(decoded, Block({words[0], words[1]}).data(), 1, 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(words[1] >> (2 * i) & 3, i % 3 ? 0u + (words[1] >> 2 & 3) : 3u) << i;
        if (i % 3) {
            EXPECT_NEAR(int(decoded[i] >> 16 & 0xff), 0x30, 8);
            EXPECT_NEAR(int(decoded[i] >> 8 & 0xff), 0x70, 4);
            EXPECT_NEAR(int(decoded[i] & 0xff), 0xD0, 8);
        }
    }
}

TEST(Img, DxtDecodingFollowsEveryFormatsRules) {
    // c0 <= c1 interpolates the midpoint in the 16-byte formats too (opaque
    // there), whatever graphics hardware does with such blocks.
    std::vector<uint8_t> colour = Block({0xF800001F, 0xFFAA5500});                 // blue <= red
    std::vector<uint8_t> interp = {200, 100, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};  // codes 0..7
    std::vector<uint8_t> expl = Block({0x76543210, 0xFEDCBA98});
    auto join = [&](const std::vector<uint8_t>& alpha) {
        std::vector<uint8_t> b = alpha;
        b.insert(b.end(), colour.begin(), colour.end());
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        uint32_t alphaEnc, post;
        uint32_t expected[4];  // pixels 0, 5, 10, 15 (index 0, 1, 2, 3)
    };
    const Case cases[] = {
        {"dxt1", colour, 1, 0, {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00800080}},
        {"dxt3", join(expl), 2, 0, {0x000000FF, 0x55FF0000, 0xAA800080, 0xFF800080}},
        {"dxt5", join(interp), 3, 0, {0xC80000FF, 0x8FFF0000, 0xBA800080, 0x72800080}},
        // Un-premultiplied: channel * 255 / alpha, clamped; alpha 0 left alone.
        {"dxt2", join(expl), 2, 1, {0x000000FF, 0x55FF0000, 0xAAC000C0, 0xFF800080}},
        // DXTL: colour times L, opaque.
        {"dxtl", join(interp), 3, 2, {0xFF0000C8, 0xFF8F0000, 0xFF5D005D, 0xFF390039}},
        {"dxta", join(interp), 3, 3, {0xC8000000, 0x8F000000, 0xBA000000, 0x72000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, c.block.data(), c.alphaEnc, c.post);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pixels[5 * k], c.expected[k]) << "pixel " << 5 * k;
    }
}

// ImageMagick's built-in images as ARGB 8888 (width and height cut to whole
// blocks), with an alpha pattern of our own; empty without ImageMagick.
struct TestImage {
    std::string name;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

bool HaveConvert() {
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

TestImage LoadBuiltinImage(const std::string& name) {
    TestImage image;
    image.name = name;
    std::string cmd = "convert " + name + " -format '%w %h' info:";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f || std::fscanf(f, "%u %u", &image.width, &image.height) != 2) {
        if (f)
            pclose(f);
        return {};
    }
    pclose(f);
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
    cmd = "convert " + name + " -depth 8 rgba:-";
    f = popen(cmd.c_str(), "r");
    size_t got = f ? std::fread(rgba.data(), 1, rgba.size(), f) : 0;
    if (f)
        pclose(f);
    if (got != rgba.size())
        return {};
    uint32_t w = image.width & ~3u, h = image.height & ~3u;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * image.width + x) * 4];
            uint32_t a = 128 + (x * 7 + y * 3) % 128;
            image.argb.push_back(a << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    image.width = w;
    image.height = h;
    return image;
}

double Psnr(double squaredError, double samples) {
    return squaredError ? 10 * std::log10(255.0 * 255.0 * samples / squaredError) : 99;
}

TEST(Img, DxtRoundTripsOfNaturalImagesStayAboveTheirFloors) {
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick's convert is not installed (tools/deps.sh installs it)";
    // Colour floors per image (rose: is small and busy) and colour coding
    // (straight; premultiplied, judged against the straight source; the
    // brightness form), a few tenths of a dB under what the encoder reaches;
    // alpha floors per alpha coding.
    enum Coding { NONE, STRAIGHT, PREMULTIPLIED, BRIGHTNESS };
    struct ImgDxtImage {
        const char* name;
        double colour[4];  // dB by Coding
    };
    struct Floor {
        uint32_t format;
        Coding coding;
        double alpha;  // dB; 0 where alpha is not coded
    };
    const Floor floors[] = {
        {GR_FORMAT_DXT1, STRAIGHT, 0},   {GR_FORMAT_DXT2, PREMULTIPLIED, 33},
        {GR_FORMAT_DXT3, STRAIGHT, 33},  {GR_FORMAT_DXT4, PREMULTIPLIED, 39},
        {GR_FORMAT_DXT5, STRAIGHT, 39},  {GR_FORMAT_DXTA, NONE, 39},
        {GR_FORMAT_DXTL, BRIGHTNESS, 0},
    };
    for (const ImgDxtImage& im : {ImgDxtImage{"rose:", {0, 29.0, 27.9, 33.5}},
                                  ImgDxtImage{"wizard:", {0, 34.9, 31.1, 42.0}},
                                  ImgDxtImage{"logo:", {0, 36.4, 31.5, 40.0}}}) {
        const char* name = im.name;
        TestImage image = LoadBuiltinImage(name);
        ASSERT_FALSE(image.argb.empty()) << "convert could not make " << name;
        for (const Floor& fl : floors) {
            SCOPED_TRACE(std::string(name) + " format " + std::to_string(fl.format));
            uint32_t alphaEnc, transform;
            ImgDxtFormatCoding(fl.format, &alphaEnc, &transform);
            double colourError = 0, alphaError = 0, samples = 0;
            for (uint32_t by = 0; by < image.height; by += 4)
                for (uint32_t bx = 0; bx < image.width; bx += 4) {
                    uint32_t pixels[16], source[16];
                    for (uint32_t i = 0; i < 16; ++i) {
                        source[i] = image.argb[(by + i / 4) * image.width + bx + i % 4];
                        if (fl.format == GR_FORMAT_DXT1 || fl.format == GR_FORMAT_DXTL)
                            source[i] |= 0xFF000000;
                        pixels[i] = source[i];
                    }
                    uint32_t words[4], count, decoded[16];
                    ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, transform);
                    ImgDxtDecodeBlock(decoded,
                                      Block({words[0], words[1], count > 2 ? words[2] : 0,
                                             count > 2 ? words[3] : 0})
                                          .data(),
                                      alphaEnc, transform);
                    for (uint32_t i = 0; i < 16; ++i) {
                        for (int shift = 0; shift < 24; shift += 8) {
                            double d = double(source[i] >> shift & 0xff) -
                                       double(decoded[i] >> shift & 0xff);
                            colourError += d * d;
                        }
                        double d = double(source[i] >> 24) - double(decoded[i] >> 24);
                        alphaError += d * d;
                        ++samples;
                    }
                }
            if (fl.coding != NONE) {
                EXPECT_GE(Psnr(colourError, 3 * samples), im.colour[fl.coding]);
            }
            if (fl.alpha) {
                EXPECT_GE(Psnr(alphaError, samples), fl.alpha);
            }
        }
    }
}

TEST(Img, SolidBlocksReachTheirFixedPointWithinThreeRounds) {
    auto rounds = [](uint32_t colour, bool three) {
        for (int round = 1; round <= 4; ++round) {
            uint8_t block[8];
            ImgDxtEncodeSolidBlock(block, colour, three);
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, block, 1, 0);
            uint32_t next = pixels[0] & 0xFFFFFF;
            if (next == colour)
                return round;
            colour = next;
        }
        return 99;
    };
    std::vector<uint32_t> colours;
    for (uint32_t v = 0; v < 256; ++v)
        colours.push_back(v * 0x010101);
    uint32_t seed = 74;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1664525 + 1013904223;
        colours.push_back(seed >> 8);
    }
    for (uint32_t c : colours)
        for (bool three : {false, true})
            ASSERT_LE(rounds(c, three), 3) << std::hex << c << " three " << three;
}

TEST(Img, BlitsConvertDirectlyOrThroughArgb) {
    const uint32_t argb[4] = {0x80112233, 0xFF445566, 0x00778899, 0x10AABBCC};
    uint32_t abgr[4] = {};
    const void* source[1] = {argb};
    void* dest[1] = {abgr};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ABGR8888, nullptr, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, {2, 2}, 1, 0, &passes));
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(abgr[0], 0x80332211u);
    EXPECT_EQ(abgr[3], 0x10CCBBAAu);

    // RGB 888 into ARGB 4444 has no direct blitter.
    const uint8_t rgb[12] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    uint16_t out[4] = {};
    source[0] = rgb;
    dest[0] = out;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB4444, nullptr, source, nullptr,
                       GR_FORMAT_RGB888, nullptr, {2, 2}, 1, 0, &passes));
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(out[0], 0xF00Fu);  // blue in the lowest field, opaque
    EXPECT_EQ(out[3], 0xFFFFu);

    // A 2x2 level of a DXT1 image writes exactly its four pixels.
    std::vector<uint8_t> block = Block({0x0000FFFF, 0xE4E4E4E4});
    uint32_t wide[3][3];
    std::memset(wide, 0x5A, sizeof(wide));
    const uint32_t pitch = 12;
    source[0] = block.data();
    dest[0] = wide;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, &pitch, source, nullptr, GR_FORMAT_DXT1,
                       nullptr, {2, 2}, 1, 0, &passes));
    EXPECT_EQ(wide[0][0], 0xFFFFFFFFu);
    EXPECT_EQ(wide[1][1], 0xFF000000u);
    EXPECT_EQ(wide[0][2], 0x5A5A5A5Au);
    EXPECT_EQ(wide[2][0], 0x5A5A5A5Au);

    // Blending: source over destination at 16 alpha levels, larger alpha kept.
    uint32_t over[2] = {0xFF0000FF, 0x20000000};
    const uint32_t src[2] = {0x80FF0000, 0x40FFFFFF};
    source[0] = src;
    dest[0] = over;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, {2, 1}, 1, GR_BLT_BLEND, &passes));
    EXPECT_EQ(over[0], 0xFF880077u);
    EXPECT_EQ(over[1], 0x40444444u);

    // Formats with no way through ARGB 8888 are refused, not guessed.
    EXPECT_FALSE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_UV88,
                        nullptr, {2, 2}, 1, 0, &passes));
    EXPECT_DEATH(
        ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
               nullptr, {2, 2}, 1, GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB, &passes),
        Literal("GR_BLT_PRESERVE_DEST_RGB"));
}

TEST(Img, RectangleBlitsConvertLevelZeroAndRebuildTheCoveredLowerLevels) {
    void** dest = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 4, nullptr);
    for (uint32_t level = 0; level < 4; ++level)
        std::memset(dest[level], 0, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {16, 16}, level));
    std::vector<uint32_t> white(64, 0xFFFFFFFF);
    const void* source[1] = {white.data()};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBltRect(dest, nullptr, GR_FORMAT_ARGB8888, {1, 1}, {16, 16}, nullptr, source,
                           nullptr, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, {8, 8}, nullptr, 4, 0,
                           &passes));
    auto at = [&](uint32_t level, uint32_t x, uint32_t y) {
        return static_cast<uint32_t*>(dest[level])[y * (16 >> level) + x];
    };
    EXPECT_EQ(at(0, 0, 0), 0u);
    EXPECT_EQ(at(0, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(0, 8, 8), 0xFFFFFFFFu);
    EXPECT_EQ(at(0, 9, 9), 0u);
    EXPECT_EQ(at(1, 2, 2), 0xFFFFFFFFu);  // wholly inside
    EXPECT_EQ(at(1, 0, 0) >> 24, 0x3Fu);  // one of four source pixels: 255 / 4
    EXPECT_EQ(at(1, 5, 5), 0u);           // outside the copy
    EXPECT_NE(at(3, 0, 0), 0u);
    GrImageFree(dest);
}

TEST(Img, ColourMatricesAdjustColourAndLeaveAlpha) {
    auto adjust = [](uint32_t pixel, float brightness, float contrast, float hue, float saturation,
                     float value) {
        ImgAdjMatrix matrix;
        ImgAdjMatrixIdentity(&matrix);
        ImgAdjMatrixBrightnessContrast(brightness, contrast, &matrix);
        if (hue != 0 || saturation != 1 || value != 1)
            ImgAdjMatrixHueSaturation(hue, saturation, value, &matrix);
        void* levels[1] = {&pixel};
        ImgAdjApply(levels, GR_FORMAT_ARGB8888, {1, 1}, 1, &matrix);
        return pixel;
    };
    EXPECT_EQ(adjust(0x80102030, 0.5f, 1, 0, 1, 1), 0x8090A0B0u);  // +128
    EXPECT_EQ(adjust(0x80F0F0F0, 0.5f, 1, 0, 1, 1), 0x80FFFFFFu);  // clamped
    EXPECT_EQ(adjust(0x12345678, 0, 0, 0, 1, 1), 0x12808080u);
    uint32_t grey = adjust(0xFF3060C0, 0, 1, 0, 0, 1);
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int(grey >> shift & 0xff), (0x30 + 0x60 + 0xC0) / 3, 2);
    // Entries past what the fixed point holds are held at its ends; NaN reads as 0.
    ImgAdjMatrix wild;
    ImgAdjMatrixIdentity(&wild);
    wild.m[0][0] = 1e30f;
    wild.m[1][3] = std::numeric_limits<float>::quiet_NaN();
    wild.m[2][2] = -1e30f;
    uint32_t pixel = 0x80102030;
    void* wildLevels[1] = {&pixel};
    ImgAdjApply(wildLevels, GR_FORMAT_ARGB8888, {1, 1}, 1, &wild);
    EXPECT_EQ(pixel, 0x800020FFu);  // rows in byte order: blue, green, red

    // The identity leaves a four-colour DXT1 block as it was.
    std::vector<uint8_t> block = Block({0x1234F00F, 0x1B2C3D4E});
    std::vector<uint8_t> before = block;
    ImgAdjMatrix identity;
    ImgAdjMatrixIdentity(&identity);
    void* levels[1] = {block.data()};
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &identity);
    EXPECT_EQ(block, before);
}

TEST(Img, IdentityAdjustmentLeavesEveryAdjustableFormatUnchanged) {
    ImgAdjMatrix identity;
    ImgAdjMatrixIdentity(&identity);
    uint32_t seed = 105;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (!ImgAdjCanApply(format) || format == GR_FORMAT_DXTL)
            continue;
        SCOPED_TRACE(format);
        const Coord2u dims = {8, 8};
        void** image = ImgMemAlloc(format, dims, 2, nullptr);
        std::vector<uint8_t> before[2];
        for (uint32_t level = 0; level < 2; ++level) {
            auto* bits = static_cast<uint8_t*>(image[level]);
            size_t bytes = ImgCalcLevelSize(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format),
                                            dims, level);
            for (size_t i = 0; i < bytes; ++i) {
                seed = seed * 1103515245 + 12345;
                bits[i] = uint8_t(seed >> 16);
            }
            if (format == GR_FORMAT_RGB555) {
                for (size_t b = 1; b < bytes; b += 2)
                    bits[b] &= 0x7F;  // the unused top bit is written 0
            }
            if (format == GR_FORMAT_DXT1) {
                // Equal endpoints in three-colour mode get swapped (same texels).
                for (size_t b = 0; b < bytes; b += 8)
                    if (bits[b] == bits[b + 2] && bits[b + 1] == bits[b + 3])
                        bits[b] ^= 1;
            }
            before[level].assign(bits, bits + bytes);
        }
        ImgAdjApply(image, format, dims, 2, &identity);
        for (uint32_t level = 0; level < 2; ++level) {
            auto* bits = static_cast<uint8_t*>(image[level]);
            EXPECT_EQ(std::vector<uint8_t>(bits, bits + before[level].size()), before[level])
                << "level " << level;
        }
        GrImageFree(image);
    }
}

// Every vector step of the ARGB adjuster writes the plain step's bytes:
// every value in every channel (an odd count of pixels, so the steps'
// tails run too) through per-channel matrices
// inside, at and past the edges of the 16-bit form, seeded per-channel
// matrices, and full ones (hue) that take the 32-bit lanes.
TEST(Img, AdjustmentVectorStepsWriteThePlainStepsBytes) {
    // A step the processor lacks would run a narrower one under its name.
    auto supported = [](ImgAdjSimd simd) {
        return simd == ImgAdjSimd::AVX2
                   ? __builtin_cpu_supports("avx2")
                   : __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    };
    if (!supported(ImgAdjSimd::AVX2))
        GTEST_SKIP() << "the processor has no AVX2: the plain step is the only one";
    struct SimdLimit {
        ImgAdjSimd was = ImgAdjLimitSimd(ImgAdjSimd::AVX512);
        ~SimdLimit() {
            ImgAdjLimitSimd(was);
        }
    } restore;
    auto perChannel = [](const std::array<float, 3>& gain, const std::array<float, 3>& offset) {
        ImgAdjMatrix m{};
        for (int r = 0; r < 3; ++r) {
            m.m[r][r] = gain[r];
            m.m[r][3] = offset[r];
        }
        return m;
    };
    std::vector<ImgAdjMatrix> matrices;
    for (auto [brightness, contrast] : {std::pair{0.1f, 1.2f},
                                        {-0.3f, 0.7f},
                                        {0.25f, 1.0f},
                                        {0.5f, 2.5f},
                                        {-1.0f, 0.0f},
                                        {0.2f, -1.0f}}) {
        matrices.emplace_back();
        ImgAdjMatrixIdentity(&matrices.back());
        ImgAdjMatrixBrightnessContrast(brightness, contrast, &matrices.back());
    }
    // The 16-bit form takes gains in [-64, 65) and offsets in [-8192, 8193);
    // far past them its words would wrap.
    matrices.push_back(perChannel({200, -200, 129}, {0, 0, 0}));
    matrices.push_back(perChannel({64, -64, 1}, {30000, -30000, 25000}));
    for (float edge : {64.99998f, 65.0f, -64.0f, -64.00002f})
        matrices.push_back(perChannel({edge, 1, -edge / 2}, {0.5f, -3, 300}));
    for (float edge : {8192.0f, 8192.99f, 8193.0f, -8192.0f, -8192.5f})
        matrices.push_back(perChannel({64, -64, 0.75f}, {edge, -edge, edge / 64}));
    uint32_t seed = 74;
    auto next = [&seed](float span) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1 << 24) - 0.5f) * 2 * span;
    };
    for (int i = 0; i < 200; ++i) {
        float gainSpan = i % 3 == 0 ? 70.0f : 3.0f, offsetSpan = i % 3 == 0 ? 9000.0f : 300.0f;
        matrices.push_back(perChannel({next(gainSpan), next(gainSpan), next(gainSpan)},
                                      {next(offsetSpan), next(offsetSpan), next(offsetSpan)}));
    }
    for (auto [angle, saturation, value] : {std::tuple{0.5f, 1.1f, 1.0f}, {-2.0f, 0.3f, 1.5f}}) {
        matrices.emplace_back();
        ImgAdjMatrixIdentity(&matrices.back());
        ImgAdjMatrixHueSaturation(angle, saturation, value, &matrices.back());
    }

    const Coord2u dims = {61, 17};  // 1,037 pixels: every byte value in every channel
    std::vector<uint8_t> source(4 * size_t(dims.x) * dims.y);
    for (size_t i = 0; i < source.size(); i += 4) {
        size_t p = i / 4;
        source[i] = uint8_t(p);
        source[i + 1] = uint8_t(p * 73 + 11);
        source[i + 2] = uint8_t(p * 151 + 7);
        source[i + 3] = uint8_t(p * 29);
    }
    // Aligned, and from an odd address (which the 32-bit lanes leave to
    // the plain step).
    auto run = [&](const ImgAdjMatrix& m, ImgAdjSimd simd, size_t offset) {
        ImgAdjLimitSimd(simd);
        std::vector<uint32_t> words(source.size() / 4 + 1);
        auto* level = reinterpret_cast<uint8_t*>(words.data()) + offset;
        std::memcpy(level, source.data(), source.size());
        void* levels[1] = {level};
        ImgAdjApply(levels, GR_FORMAT_ARGB8888, dims, 1, &m);
        return std::vector<uint8_t>(level, level + source.size());
    };
    for (size_t i = 0; i < matrices.size(); ++i) {
        for (size_t offset : {0, 1}) {
            std::vector<uint8_t> plain = run(matrices[i], ImgAdjSimd::PLAIN, offset);
            for (ImgAdjSimd simd : {ImgAdjSimd::AVX2, ImgAdjSimd::AVX512}) {
                if (!supported(simd))
                    continue;
                std::vector<uint8_t> fast = run(matrices[i], simd, offset);
                auto [at, _] = std::mismatch(plain.begin(), plain.end(), fast.begin());
                EXPECT_EQ(at, plain.end()) << "matrix " << i << ", offset " << offset << ", step "
                                           << int(simd) << ", byte " << (at - plain.begin());
            }
        }
    }
}

TEST(Img, AdjustingDxtBlocksKeepsTheirModes) {
    auto apply = [](std::vector<uint8_t> block, uint32_t format, const ImgAdjMatrix& m) {
        void* levels[1] = {block.data()};
        ImgAdjApply(levels, format, {4, 4}, 1, &m);
        return block;
    };
    auto decode = [](const std::vector<uint8_t>& block, uint32_t alphaEnc, uint32_t post) {
        std::vector<uint32_t> pixels(16);
        ImgDxtDecodeBlock(pixels.data(), block.data(), alphaEnc, post);
        return pixels;
    };
    ImgAdjMatrix identity, brighter, flat;
    ImgAdjMatrixIdentity(&identity);
    brighter = flat = identity;
    ImgAdjMatrixBrightnessContrast(0.25f, 1, &brighter);
    ImgAdjMatrixBrightnessContrast(0, 0, &flat);

    // Three-colour with equal endpoints: swapped, 0 and 1 exchanged, same texels.
    std::vector<uint8_t> equal = Block({0x12341234, 0xE4E4E4E4});
    std::vector<uint8_t> out = apply(equal, GR_FORMAT_DXT1, identity);
    EXPECT_EQ(decode(out, 1, 0), decode(equal, 1, 0));
    EXPECT_EQ(out, Block({0x12341234, 0xE1E1E1E1}));
    // Three-colour mode survives brightening; transparent texels stay so.
    std::vector<uint8_t> three = Block({0xF8000841, 0xFFAA5500});
    out = apply(three, GR_FORMAT_DXT1, brighter);
    EXPECT_LE(out[0] | out[1] << 8, out[2] | out[3] << 8);
    std::vector<uint32_t> texels = decode(out, 1, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, i < 12 ? 255u : 0u) << i;
    // A four-colour block flattened to one colour: all indices 0.
    out = apply(Block({0x0000FFFF, 0xE4E4E4E4}), GR_FORMAT_DXT1, flat);
    EXPECT_EQ(out, Block({0x84108410, 0}));
    // 16-byte formats keep their mode too: a c0 <= c1 block interpolates
    // the midpoint, so the identity leaves it as it was.
    std::vector<uint8_t> dxt5 = {255, 0, 1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> colour = Block({0xFFFF0000, 0x1B1B1B1B});
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    EXPECT_EQ(apply(dxt5, GR_FORMAT_DXT5, identity), dxt5);
    out = apply(dxt5, GR_FORMAT_DXT3, brighter);
    EXPECT_LE(out[8] | out[9] << 8, out[10] | out[11] << 8);
    std::copy(colour.begin(), colour.end(), dxt5.begin() + 8);
    dxt5[8] = 0x40;  // c0 = 0x0040 < c1: swap them for a four-colour block
    std::swap(dxt5[8], dxt5[10]);
    std::swap(dxt5[9], dxt5[11]);
    out = apply(dxt5, GR_FORMAT_DXT3, brighter);
    EXPECT_GT(out[8] | out[9] << 8, out[10] | out[11] << 8);

    // DXTL: decoded, transformed, encoded again; identity stays close.
    uint32_t pixels[16], words[4], count;
    // One hue at sixteen brightnesses: the colour block holds one colour.
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t l = 64 + 12 * i;
        pixels[i] = 0xFF000000 | l << 16 | l / 2 << 8 | l / 4;
    }
    ImgDxtEncodeBlock(words, &count, pixels, 3, 2);
    std::vector<uint8_t> dxtl = Block({words[0], words[1], words[2], words[3]});
    std::vector<uint32_t> was = decode(dxtl, 3, 2),
                          now = decode(apply(dxtl, GR_FORMAT_DXTL, identity), 3, 2);
    for (int i = 0; i < 16; ++i)
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(now[i] >> shift & 0xff), int(was[i] >> shift & 0xff), 6) << i;
    // Brightened, red clips and the full-brightness colours bend off one
    // line, which four palette entries cannot follow exactly: close on
    // average, no pixel far off.
    now = decode(apply(dxtl, GR_FORMAT_DXTL, brighter), 3, 2);
    int drift = 0;
    for (int i = 0; i < 16; ++i) {
        int want = std::min(255, int(was[i] >> 8 & 0xff) + 64);
        EXPECT_NEAR(int(now[i] >> 8 & 0xff), want, 16) << i;
        drift += std::abs(int(now[i] >> 8 & 0xff) - want);
    }
    EXPECT_LE(drift, 6 * 16);
}

TEST(Img, AdjustmentReachesPackedAndLuminanceFormats) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(0.25f, 1, &m);  // + 64
    struct Case {
        uint32_t format;
        uint32_t before, after;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB4444, 0x5123, 0x5567},  // 0x11 + 64 = 0x51 -> 5
        {GR_FORMAT_ARGB1555, 0x8000, 0x8000 | 8 << 10 | 8 << 5 | 8},
        {GR_FORMAT_RGB565, 0x0000, 8 << 11 | 16 << 5 | 8},
        {GR_FORMAT_RGB555, 0x8000, 8 << 10 | 8 << 5 | 8},  // top bit cleared
        {GR_FORMAT_AL88, 0x7710, 0x7750},
        {GR_FORMAT_AL44, 0x71, 0x75},
        {GR_FORMAT_AL8, 0x10, 0x50},  // alpha is the same byte
        {GR_FORMAT_L8, 0xF0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        uint32_t pixel = c.before;
        void* levels[1] = {&pixel};
        ImgAdjApply(levels, c.format, {1, 1}, 1, &m);
        uint32_t mask = ImgFmtGetBitCount(c.format) == 16 ? 0xFFFF : 0xFF;
        EXPECT_EQ(pixel & mask, c.after) << std::hex << pixel;
    }
    // Large coefficients leave the 32-bit row loop for the 64-bit form.
    for (float blue : {2.0f, 40.0f}) {
        ImgAdjMatrix scale;
        ImgAdjMatrixIdentity(&scale);
        ImgAdjMatrixScale(blue, 0.5f, 1, &scale);
        uint32_t level[2] = {0x12010203, 0x34FFFFFF};
        void* levels[1] = {level};
        ImgAdjApply(levels, GR_FORMAT_ARGB8888, {2, 1}, 1, &scale);
        EXPECT_EQ(level[0], 0x12010100u | uint32_t(blue) * 3) << blue;
        EXPECT_EQ(level[1], 0x34FF7FFFu) << blue;
    }
    // Hue: a third of a turn moves the primaries one step round.
    auto hue = [](uint32_t pixel, float angle) {
        ImgAdjMatrix h;
        ImgAdjMatrixIdentity(&h);
        ImgAdjMatrixHueSaturation(angle, 1, 1, &h);
        void* levels[1] = {&pixel};
        ImgAdjApply(levels, GR_FORMAT_ARGB8888, {1, 1}, 1, &h);
        return pixel;
    };
    const float third = 2.0943951f;
    uint32_t red = hue(0xFFFF0000, third), back = hue(red, -third);
    for (int shift = 0; shift < 24; shift += 8) {
        EXPECT_NEAR(int(back >> shift & 0xff), int(0xFFFF0000u >> shift & 0xff), 2);
        EXPECT_NEAR(int(red >> shift & 0xff), shift == 16 ? 0 : shift == 8 ? 255 : 0, 2);
    }
}

TEST(Img, UnpackingKeepsOneOfTheTwoAlphaMasks) {
    struct Case {
        uint8_t alpha, low, high;
    };
    for (const Case& c :
         {Case{127, 254, 0}, Case{128, 255, 0}, Case{255, 255, 254}, Case{0, 0, 0}}) {
        SCOPED_TRACE(int(c.alpha));
        for (bool lowHalf : {true, false}) {
            uint32_t pixel = uint32_t(c.alpha) << 24 | 0x123456;
            void* levels[1] = {&pixel};
            ImgUnpackApply(levels, GR_FORMAT_ARGB8888, {1, 1}, 1, lowHalf);
            EXPECT_EQ(pixel, uint32_t(lowHalf ? c.low : c.high) << 24 | 0x123456);
        }
    }
    // DXT5: each block's alphas decoded, masked and encoded again.
    uint32_t alphas[16], words[4], count;
    for (int i = 0; i < 16; ++i)
        alphas[i] = uint32_t(i < 8 ? 40 : 200) << 24;
    ImgDxtEncodeBlock(words, &count, alphas, 3, 0);
    for (bool lowHalf : {true, false}) {
        std::vector<uint8_t> dxt5 = Block({words[0], words[1], words[2], words[3]});
        void* levels[1] = {dxt5.data()};
        ImgUnpackApply(levels, GR_FORMAT_DXT5, {4, 4}, 1, lowHalf);
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, dxt5.data(), 3, 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixels[i] >> 24, lowHalf ? (i < 8 ? 80u : 255u) : (i < 8 ? 0u : 144u)) << i;
        EXPECT_EQ(std::vector<uint8_t>(dxt5.begin() + 8, dxt5.end()), Block({words[2], words[3]}));
    }
    EXPECT_TRUE(ImgUnpackCanApply(GR_FORMAT_DXT5));
    EXPECT_FALSE(ImgUnpackCanApply(GR_FORMAT_DXT3));
    // A DXT5 block whose first alpha endpoint is 0 is left alone.
    std::vector<uint8_t> block = {0, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::vector<uint8_t> before = block;
    void* levels[1] = {block.data()};
    ImgUnpackApply(levels, GR_FORMAT_DXT5, {4, 4}, 1, true);
    EXPECT_EQ(block, before);
}

TEST(Img, AlphaSamplesReadTheTexelUnderTheCoordinate) {
    // 64 x 64 DXT5, every block a0 = 0, a1 = 255, its 16 codes all the block
    // number mod 8: codes 6 and 7 give 0 and 255 exactly.
    const Coord2u dims = {64, 64};
    std::vector<uint8_t> level(16 * 16 * 16);
    for (uint32_t b = 0; b < 256; ++b) {
        uint8_t* block = &level[16 * b];
        block[1] = 255;
        uint64_t codes = 0;
        for (int i = 0; i < 16; ++i)
            codes |= uint64_t(b % 8) << (3 * i);
        for (int i = 0; i < 6; ++i)
            block[2 + i] = uint8_t(codes >> (8 * i));
    }
    // Texel (63, 63) is in block 255 (code 7), (31, 31) in 7 * 16 + 7 = 119
    // (code 7), (4, 0) in 1 (code 1), (8, 0) in 2 (code 2: (255 + 3) / 5), (24, 0)
    // in 6 (code 6).
    struct Case {
        float u, v;
        uint32_t alpha;
    };
    for (const Case& c :
         {Case{1, 1, 255}, Case{0.5f, 0.5f, 255}, Case{0, 0, 0}, Case{4.5f / 63, 0, 255},
          Case{8.5f / 63, 0, 51}, Case{24.5f / 63, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
        EXPECT_EQ(ImgSampleAlpha(level.data(), GR_FORMAT_DXT5, dims, {c.u, c.v}), c.alpha);
    }
    // A width that is not a multiple of 4 still steps whole block rows.
    std::vector<uint8_t> narrow(16 * 2 * 2);
    narrow[16 * 2] = narrow[16 * 2 + 1] = 77;  // second row, first block
    EXPECT_EQ(ImgSampleAlpha(narrow.data(), GR_FORMAT_DXT5, {6, 8}, {0, 1}), 77u);
}

}  // namespace

TEST(Img, ABitmapIsWrittenLastRowFirstAndOtherRequestsAreRefused) {
    const Coord2u dims{3, 2};
    void** bits = ImgMemAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
    ASSERT_NE(bits, nullptr);
    uint32_t pitch = 0;
    ImgBltCalcPitches(GR_FORMAT_RGB888, dims.x, 1, &pitch);
    auto* rows = static_cast<uint8_t*>(bits[0]);
    std::memset(rows, 0x11, 9);
    std::memset(rows + pitch, 0x22, 9);
    const std::string dir = ::testing::TempDir() + "vh-img-save";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/image.bmp";
    const std::u16string wide(path.begin(), path.end());
    ASSERT_TRUE(GrImageSave(wide.c_str(), bits, nullptr, GR_FORMAT_RGB888, dims, 1));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // Headers of 54 bytes, the pixels from the next multiple of 4, rows
    // padded to 4 bytes.
    ASSERT_EQ(file.size(), 56u + 2 * 12u);
    EXPECT_EQ(file[28], 24u);
    EXPECT_EQ(
        std::vector<uint8_t>(file.begin() + 56, file.begin() + 68),
        (std::vector<uint8_t>{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0, 0, 0}));
    EXPECT_EQ(file[68], 0x11);

    const std::u16string png = wide.substr(0, wide.size() - 3) + u"png";
    const std::u16string missing = std::u16string(dir.begin(), dir.end()) + u"/no/image.bmp";
    EXPECT_FALSE(GrImageSave(png.c_str(), bits, nullptr, GR_FORMAT_RGB888, dims, 1));
    EXPECT_FALSE(GrImageSave(wide.c_str(), bits, nullptr, GR_FORMAT_RGB888, Coord2u{0, 2}, 1));
    EXPECT_FALSE(GrImageSave(missing.c_str(), bits, nullptr, GR_FORMAT_RGB888, dims, 1));
    GrImageFree(bits);
    std::filesystem::remove_all(dir);
}
