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
#include <cstring>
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

// The TGA stand-in checks the dims of what it would allocate first: sides
// up to 16384, and a cube's faces and their six together.
TEST(Img, LoaderTakesImagesWithinTheLimitsOnly) {
    struct Case {
        uint32_t width, height;
        bool ok, cube;
    };
    for (const Case& c :
         {Case{16384, 1, true, false}, Case{16385, 1, false, false}, Case{1, 16385, false, false},
          Case{4, 24, true, true}, Case{4, 25, false, true}, Case{16384, 6, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint8_t> file = SolidTga(c.width, c.height);
        uint32_t format = GR_FORMATS, levels = 0;
        Coord2u dims = {0, 0};
        if (c.cube) {
            void*** faces = nullptr;
            EXPECT_EQ(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &faces, &format,
                                                &dims, &levels),
                      c.ok);
            if (faces) {
                EXPECT_TRUE(ImgMemValidateCube(faces, format, dims, levels));
                EXPECT_EQ(static_cast<uint32_t*>(faces[5][0])[15], 0xFF102030u);
            }
            GrImageFree(faces);
            continue;
        }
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

TEST(Img, MipFiltersAverageByTheirFormatsRules) {
    auto shrink = [](uint32_t format, std::vector<uint32_t> pixels) {
        uint32_t out = 0;
        void* levels[2] = {pixels.data(), &out};
        ImgMipGenerate(levels, format, {2, 2}, nullptr, 1, 2);
        return out;
    };
    EXPECT_EQ(shrink(GR_FORMAT_ARGB8888, {0xFF010000, 0xFF020000, 0xFF020000, 0xFF020000}),
              0xFF020000u);
    // Transparent pixels do not darken the colour.
    EXPECT_EQ(shrink(GR_FORMAT_ARGB8888, {0xFFFF0000, 0xFFFF0000, 0, 0}), 0x7FFF0000u);
    uint16_t one[4] = {0xFC00, 0x0000, 0x0000, 0x0000};  // one opaque red among four
    uint16_t out16 = 0;
    void* levels[2] = {one, &out16};
    ImgMipGenerate(levels, GR_FORMAT_ARGB1555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0x7C00u);
    one[1] = 0xFC00;
    ImgMipGenerate(levels, GR_FORMAT_ARGB1555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0xFC00u);

    // 8 x 1 shrinks along x only, down to 1 x 1.
    void** row = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 1}, 4, nullptr);
    for (uint32_t i = 0; i < 8; ++i)
        static_cast<uint32_t*>(row[0])[i] = 0xFF000000 | i * 16;
    ImgMipGenerate(row, GR_FORMAT_ARGB8888, {8, 1}, nullptr, 1, 4);
    EXPECT_EQ(static_cast<uint32_t*>(row[3])[0], 0xFF000038u);
    GrImageFree(row);

    // A DXT1 4 x 4 image shrinks through decode, average and encode.
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 3, nullptr);
    std::memcpy(dxt[0], Block({0x001F001F, 0}).data(), 8);  // opaque blue
    ImgMipGenerate(dxt, GR_FORMAT_DXT1, {4, 4}, nullptr, 1, 3);
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, static_cast<uint8_t*>(dxt[2]), 1, 0);
    EXPECT_EQ(decoded[0], 0xFF0000FFu);
    GrImageFree(dxt);
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_P8, {2, 2}, nullptr, 1, 2),
                 Literal("IMG_FMT_PALETTED"));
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

    // The identity leaves a four-colour DXT1 block as it was.
    std::vector<uint8_t> block = Block({0x1234F00F, 0x1B2C3D4E});
    std::vector<uint8_t> before = block;
    ImgAdjMatrix identity;
    ImgAdjMatrixIdentity(&identity);
    void* levels[1] = {block.data()};
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &identity);
    EXPECT_EQ(block, before);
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
    // A DXT5 block whose first alpha endpoint is 0 is left alone.
    std::vector<uint8_t> block = {0, 200, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    std::vector<uint8_t> before = block;
    void* levels[1] = {block.data()};
    ImgUnpackApply(levels, GR_FORMAT_DXT5, {4, 4}, 1, true);
    EXPECT_EQ(block, before);
}

}  // namespace
