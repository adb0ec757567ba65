// Blending blits: the 16-level rule against its formula at every alpha,
// the rules of the equal-format blends and of ARGB 8888 over the other
// uncompressed formats by their edge cases, the palette rule, and the
// composite against ImageMagick's "over" on opaque destinations (within
// the rule's 16-level rounding).
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

uint32_t NextSeeded(uint32_t* state) {
    *state = *state * 1664525 + 1013904223;
    return *state >> 8 ^ *state << 13;
}

// The rule as written: level k of 15 from the source alpha, each channel
// the source's part at k plus the destination's at 15 - k.
uint32_t Part(uint32_t k, uint32_t v) {
    return k <= 7 ? (v * k + 8) / 15 : v - (v * (15 - k) + 8) / 15;
}
uint32_t RuleOf(uint32_t s, uint32_t d, bool keepAlpha) {
    uint32_t k = ((s >> 24) * 15 + 128) / 255;
    uint32_t sa = s >> 24, da = d >> 24;
    uint32_t out = (keepAlpha ? da : sa > da ? sa : da) << 24;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= (Part(k, s >> shift & 0xff) + Part(15 - k, d >> shift & 0xff)) << shift;
    return out;
}

// One row blended through the dispatcher; the pass count must be 1.
void BlendRow(uint32_t destFormat, void* dest, const uint32_t* destPalette, uint32_t sourceFormat,
              const void* source, const uint32_t* sourcePalette, uint32_t width,
              uint32_t flags = GR_BLT_BLEND) {
    void* d[1] = {dest};
    const void* s[1] = {source};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBlt(d, destPalette, destFormat, nullptr, s, sourcePalette, sourceFormat, nullptr,
                       {width, 1}, 1, flags, &passes));
    EXPECT_EQ(passes, 1u);
}

TEST(ImgBltBlend, TheRuleFollowsItsFormulaAtEveryAlpha) {
    // Every source alpha, on seeded colours over seeded destinations.
    uint32_t state = 11;
    for (bool keepAlpha : {false, true}) {
        std::vector<uint32_t> source(256), dest(256);
        for (uint32_t a = 0; a < 256; ++a) {
            source[a] = a << 24 | (NextSeeded(&state) & 0xffffff);
            dest[a] = NextSeeded(&state);
        }
        std::vector<uint32_t> out = dest;
        BlendRow(GR_FORMAT_ARGB8888, out.data(), nullptr, GR_FORMAT_ARGB8888, source.data(),
                 nullptr, 256, GR_BLT_BLEND | (keepAlpha ? GR_BLT_PRESERVE_DEST_ALPHA : 0));
        for (uint32_t a = 0; a < 256; ++a)
            ASSERT_EQ(out[a], RuleOf(source[a], dest[a], keepAlpha)) << "alpha " << a;
    }
    // The tables' own statement of the rule, and the worked examples.
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t s = NextSeeded(&state), d = NextSeeded(&state);
        ASSERT_EQ(ImgAlphaBlend(s, d), RuleOf(s, d, false));
    }
    EXPECT_EQ(ImgAlphaBlend(0x80FF0000, 0xFF0000FF), 0xFF880077u);
    // A pixel over an identical one stays, at every alpha.
    std::vector<uint32_t> same(256);
    for (uint32_t a = 0; a < 256; ++a)
        same[a] = a << 24 | (NextSeeded(&state) & 0xffffff);
    std::vector<uint32_t> out = same;
    BlendRow(GR_FORMAT_ARGB8888, out.data(), nullptr, GR_FORMAT_ARGB8888, same.data(), nullptr,
             256);
    EXPECT_EQ(out, same);
}

// The edge cases of both families, as one table: a source pixel over a
// destination pixel, in their own formats.
TEST(ImgBltBlend, EachFormatFollowsItsRule) {
    struct Case {
        uint32_t dest, source;
        uint32_t s, d, out;
    };
    const Case cases[] = {
        // Equal formats. ARGB 8888: alpha 0 leaves the destination, 1..8
        // only raise its alpha, 247..255 give the source colour.
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0x00FFFFFF, 0x80123456, 0x80123456},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0x08FFFFFF, 0x00123456, 0x08123456},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0xF7ABCDEF, 0xFF123456, 0xFFABCDEF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0x40FFFFFF, 0x20000000, 0x40444444},
        // XRGB 8888's top byte is its alpha here.
        {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0x80FF0000, 0xFF0000FF, 0xFF880077},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0x0FFF, 0x1234, 0x1234},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0xF123, 0x8456, 0xF123},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0x8F00, 0xF00F, 0xF807},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0x7FFF, 0x1234, 0x1234},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0x8001, 0xFFFF, 0x8001},
        {GR_FORMAT_AL88, GR_FORMAT_AL88, 0x80FF, 0x0000, 0x8088},
        {GR_FORMAT_AL44, GR_FORMAT_AL44, 0xF5, 0x3A, 0xF5},
        {GR_FORMAT_AL44, GR_FORMAT_AL44, 0x0F, 0x3A, 0x3A},
        {GR_FORMAT_AL8, GR_FORMAT_AL8, 0x00, 0x77, 0x77},
        {GR_FORMAT_AL8, GR_FORMAT_AL8, 0xFF, 0x12, 0xFF},
        {GR_FORMAT_A8, GR_FORMAT_A8, 0x40, 0x80, 0x80},
        {GR_FORMAT_A8, GR_FORMAT_A8, 0x90, 0x80, 0x90},
        // Formats without alpha: the source replaces.
        {GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0x1234, 0xFFFF, 0x1234},
        {GR_FORMAT_L8, GR_FORMAT_L8, 0x12, 0xFF, 0x12},
        // ARGB 8888 over the others.
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xFFFF0000, 0x1234, 0xF800},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0x08FFFFFF, 0x1234, 0x1234},
        {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 0x0000, 0x7FFF},
        {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0x102030, 0x90979E},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0x0000, 0x8888},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x08FFFFFF, 0x1234, 0x1234},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80FF0000, 0x0000, 0xC400},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0xFF000000, 0x00FF, 0xFF00},
        {GR_FORMAT_AL44, GR_FORMAT_ARGB8888, 0xFF00FF00, 0x00, 0xFB},
        {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0xFFFF0000, 0xFF, 56},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x00FF0000, 0x42, 0x42},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x30FFFFFF, 0x40, 0x40},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x90FFFFFF, 0x40, 0x90},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0x00102030, 0x8090979E},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x80FFFFFF, 0xFF102030, 0x8090979E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.dest << " <- " << c.source << " " << std::hex << c.s << " over " << c.d);
        uint32_t s = c.s, d = c.d;
        BlendRow(c.dest, &d, nullptr, c.source, &s, nullptr, 1);
        uint32_t mask =
            ImgFmtGetBitCount(c.dest) == 32 ? 0xFFFFFFFF : (1u << ImgFmtGetBitCount(c.dest)) - 1;
        EXPECT_EQ(d & mask, c.out);
        // Nothing beyond the pixel.
        EXPECT_EQ(d & ~mask, c.d & ~mask);
    }
}

// P 8: the source's entry where it is opaque enough, else the
// destination's own, found again in the destination's palette; blends of
// ARGB 8888 with too little alpha take the most transparent entry.
TEST(ImgBltBlend, PalettedDestinationsLookEveryPixelUpAgain) {
    // Distinct colours that RGB 565 keeps exactly.
    std::vector<uint32_t> destPalette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i & 31, g = i >> 5;
        destPalette[i] = 0xFF000000 | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8;
    }
    std::vector<uint32_t> sourcePalette = destPalette;
    destPalette[0] = 0x00000000;      // the most transparent entry
    destPalette[9] = destPalette[4];  // the same colour again, found as 4
    destPalette[7] = 0x40FFFFFF;      // too transparent to be found
    sourcePalette[1] = 0x7FFFFFFF;    // too transparent to cover
    // Source indices over destination indices.
    const uint8_t source[4] = {1, 1, 1, 200};
    uint8_t dest[4] = {9, 7, 100, 3};
    BlendRow(GR_FORMAT_P8, dest, destPalette.data(), GR_FORMAT_P8, source, sourcePalette.data(), 4);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{4, 0, 100, 200}));

    // ARGB 8888 over P 8: opaque colours by the inverse table, a blended
    // alpha below 128 the transparent entry.
    const uint32_t argb[3] = {destPalette[50], 0x10FFFFFF, 0x00FFFFFF};
    uint8_t over[3] = {100, 0, 100};
    BlendRow(GR_FORMAT_P8, over, destPalette.data(), GR_FORMAT_ARGB8888, argb, nullptr, 3);
    EXPECT_EQ(std::vector<uint8_t>(over, over + 3), (std::vector<uint8_t>{50, 0, 100}));
}

// ImageMagick's "over" of a translucent source on an opaque destination,
// in 8-bit BGRA: ours rounds the source alpha to 16 levels, so each
// channel may differ by up to 255 / 30 and a little rounding.
TEST(ImgBltBlend, OverAnOpaqueImageAgreesWithImageMagick) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const uint32_t w = 16, h = 16;
    std::vector<uint32_t> source(w * h), dest(w * h);
    uint32_t state = 3;
    for (uint32_t i = 0; i < w * h; ++i) {
        source[i] = NextSeeded(&state);
        dest[i] = 0xFF000000 | NextSeeded(&state);
    }
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vh-imgblend-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::vector<uint32_t>& pixels) {
        std::ofstream((dir / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()),
                   std::streamsize(pixels.size() * 4));
    };
    write("dest.raw", dest);
    write("source.raw", source);
    std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 ";
    std::string command = "convert " + size + "bgra:" + (dir / "dest.raw").string() + " " + size +
                          "bgra:" + (dir / "source.raw").string() +
                          " -compose over -composite -depth 8 bgra:" + (dir / "out.raw").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file((dir / "out.raw").string(), std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(file)), {});
    std::filesystem::remove_all(dir);
    ASSERT_EQ(theirs.size(), size_t(w) * h * 4);

    std::vector<uint32_t> ours = dest;
    void* d[1] = {ours.data()};
    const void* s[1] = {source.data()};
    ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_ARGB8888, nullptr, s, nullptr, GR_FORMAT_ARGB8888,
                       nullptr, {w, h}, 1, GR_BLT_BLEND, nullptr));
    for (uint32_t i = 0; i < w * h; ++i) {
        for (uint32_t c = 0; c < 4; ++c) {
            int mine = int(ours[i] >> (8 * c) & 0xff), other = theirs[4 * i + c];
            ASSERT_LE(std::abs(mine - other), 10) << "pixel " << i << " channel " << c << " source "
                                                  << std::hex << source[i] << " dest " << dest[i];
        }
    }
}

}  // namespace
