// The blit dispatch: the choice of route, the palettes, the rectangle walk
// (golden traces of its blits and regenerations), clipping and the
// caller's contract; the registry-wide agreement of every direct
// conversion with its route through ARGB 8888; the conversions between
// ARGB 8888 and the uncompressed formats, by their rules and, where
// ImageMagick reads the format, against it.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct BltRandom {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525 + 1013904223;
        return state >> 8 ^ state << 13;
    }
};

TEST(ImgBlt, RoutesAreDirectOrThroughArgb) {
    struct Case {
        uint32_t dest, source, flags;
        bool samePalette;
        unsigned passes;
    };
    const Case cases[] = {
        {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0, true, 1},
        {GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, 0, true, 2},
        {GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0, true, 1},
        {GR_FORMAT_P8, GR_FORMAT_P8, 0, true, 1},   // the copy
        {GR_FORMAT_P8, GR_FORMAT_P8, 0, false, 2},  // remapped through colours
        {GR_FORMAT_P8, GR_FORMAT_RGB565, 0, true, 2},
        {GR_FORMAT_DXT5, GR_FORMAT_A8, 0, true, 1},  // white colour blocks, encoded once
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, true,
         1},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB4444, GR_BLT_BLEND, true, 2},  // blended over 565
        {GR_FORMAT_VU88, GR_FORMAT_RGB565, GR_BLT_BLEND, true, 0},      // no blending into VU 88
        {GR_FORMAT_ARGB8888, GR_FORMAT_UV88, 0, true, 0},               // no way into ARGB 8888
        {GR_FORMAT_ARGB8888, GR_FORMAT_INTZ, 0, true, 0},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 8, true, 0},  // no such flag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source << " flags " << c.flags
                                        << " same " << c.samePalette);
        const ImgBlitter* one = nullptr;
        const ImgBlitter* two = nullptr;
        ASSERT_EQ(ImgBltSelect(c.dest, c.source, c.flags, c.samePalette, &one, &two), c.passes);
        if (c.passes == 1) {
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(two, nullptr);
            EXPECT_EQ(one->destFormat, c.dest);
            EXPECT_EQ(one->sourceFormat, c.source);
            EXPECT_EQ(one->bltFlags, c.flags);
        } else if (c.passes == 2) {
            ASSERT_NE(one, nullptr);
            ASSERT_NE(two, nullptr);
            EXPECT_EQ(one->destFormat, uint32_t(GR_FORMAT_ARGB8888));
            EXPECT_EQ(one->bltFlags, 0u);
            EXPECT_EQ(two->sourceFormat, uint32_t(GR_FORMAT_ARGB8888));
            EXPECT_EQ(two->bltFlags, c.flags);
        } else {
            EXPECT_EQ(one, nullptr);
            EXPECT_EQ(two, nullptr);
        }
    }
}

TEST(ImgBlt, PitchesAreRowsOfBlocks) {
    uint32_t p[5];
    ImgBltCalcPitches(GR_FORMAT_ARGB8888, 16, 5, p);
    EXPECT_EQ(std::vector<uint32_t>(p, p + 5), (std::vector<uint32_t>{64, 32, 16, 8, 4}));
    ImgBltCalcPitches(GR_FORMAT_DXT1, 16, 5, p);
    EXPECT_EQ(std::vector<uint32_t>(p, p + 5), (std::vector<uint32_t>{32, 16, 8, 8, 8}));
    ImgBltCalcPitches(GR_FORMAT_DXT5, 8, 3, p);
    EXPECT_EQ(std::vector<uint32_t>(p, p + 3), (std::vector<uint32_t>{32, 16, 16}));
    ImgBltCalcPitches(GR_FORMAT_RGB888, 5, 3, p);
    EXPECT_EQ(std::vector<uint32_t>(p, p + 3), (std::vector<uint32_t>{15, 6, 3}));
}

// 256 distinct opaque colours that RGB 565 keeps exactly, so each is found
// again through an inverse table.
std::vector<uint32_t> ExactPalette(uint32_t seed) {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = (i * 2654435761u + seed) & 0xffff;
        auto up5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
        auto up6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
        palette.push_back(0xff000000 | up5(c >> 11) << 16 | up6(c >> 5 & 0x3f) << 8 |
                          up5(c & 0x1f));
    }
    return palette;
}

TEST(ImgBlt, PalettedImagesCopyOrRemapThroughColours) {
    std::vector<uint32_t> palette = ExactPalette(7), reversed(palette.rbegin(), palette.rend());
    const uint8_t indices[6] = {0, 1, 2, 254, 255, 128};
    uint8_t out[6] = {};
    const void* source[1] = {indices};
    void* dest[1] = {out};
    unsigned passes = 0;
    // One palette: the indices are copied.
    ASSERT_TRUE(ImgBlt(dest, palette.data(), GR_FORMAT_P8, nullptr, source, palette.data(),
                       GR_FORMAT_P8, nullptr, {3, 2}, 1, 0, &passes));
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(indices, indices + 6));
    // Another palette of the same colours in reverse: each index is remapped
    // to the entry of its colour.
    ASSERT_TRUE(ImgBlt(dest, reversed.data(), GR_FORMAT_P8, nullptr, source, palette.data(),
                       GR_FORMAT_P8, nullptr, {3, 2}, 1, 0, &passes));
    EXPECT_EQ(passes, 2u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], 255 - indices[i]) << i;
    // Into P 8 from colours: transparent ones get the most transparent entry.
    std::vector<uint32_t> withClear = palette;
    withClear[9] = 0x00000000;
    const uint32_t colours[2] = {palette[42], 0x7FFFFFFF};
    source[0] = colours;
    ASSERT_TRUE(ImgBlt(dest, withClear.data(), GR_FORMAT_P8, nullptr, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, {2, 1}, 1, 0, &passes));
    EXPECT_EQ(out[0], 42);
    EXPECT_EQ(out[1], 9);
    // Rows longer than the vector step, with the keys at both ends of the
    // table (black is key 0, 0x000008 key 1).
    withClear[10] = 0xFF000000;
    withClear[11] = 0xFF000008;
    std::vector<uint32_t> row(37);
    std::vector<uint8_t> want(row.size()), got(row.size());
    BltRandom rnd{17};
    for (size_t i = 0; i < row.size(); ++i) {
        uint32_t entry = i < 4 ? 10 + i % 2 : rnd.Next() % 256, alpha = rnd.Next() & 0xff;
        if (entry == 9)
            entry = 8;
        row[i] = alpha << 24 | (withClear[entry] & 0xffffff);
        want[i] = uint8_t(alpha >= 128 ? entry : 9);
    }
    source[0] = row.data();
    dest[0] = got.data();
    ASSERT_TRUE(ImgBlt(dest, withClear.data(), GR_FORMAT_P8, nullptr, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, {37, 1}, 1, 0, &passes));
    EXPECT_EQ(got, want);
    dest[0] = out;
    // A palette given for an unpaletted format is ignored.
    uint32_t argb[6] = {};
    source[0] = indices;
    dest[0] = argb;
    ASSERT_TRUE(ImgBlt(dest, reversed.data(), GR_FORMAT_ARGB8888, nullptr, source, palette.data(),
                       GR_FORMAT_P8, nullptr, {3, 2}, 1, 0, &passes));
    EXPECT_EQ(argb[4], palette[255]);
}

std::string Trace(const ImgBltRectWalk& walk) {
    std::ostringstream out;
    for (uint32_t i = 0; i < walk.count; ++i) {
        const ImgBltRectStep& s = walk.steps[i];
        if (s.regenerate)
            out << "  level " << s.level << " regenerate blocks (" << s.rect.x0 << ", " << s.rect.y0
                << ")-(" << s.rect.x1 << ", " << s.rect.y1 << ")\n";
        else
            out << "  level " << s.level << " blit " << s.dims.x << "x" << s.dims.y
                << " at dest block (" << s.destBlock.x << ", " << s.destBlock.y
                << ") from source block (" << s.sourceBlock.x << ", " << s.sourceBlock.y << ")\n";
    }
    return out.str();
}

// The rectangle walk of the documented cases and a few more, as the
// blitter and regeneration calls it makes.
TEST(ImgBlt, RectangleWalksFollowTheExactFractions) {
    struct Case {
        const char* name;
        uint32_t destFormat;
        Coord2u destPos, destDims;
        uint32_t sourceFormat;
        ImgRect rect;
        Coord2u sourceDims;
        unsigned levels;
    };
    const Case cases[] = {
        {"DXT1 source into ARGB 8888",
         GR_FORMAT_ARGB8888,
         {8, 4},
         {32, 16},
         GR_FORMAT_DXT1,
         {4, 8, 20, 16},
         {32, 32},
         3},
        {"ARGB 8888 into DXT1 at (4, 4)",
         GR_FORMAT_DXT1,
         {4, 4},
         {64, 64},
         GR_FORMAT_ARGB8888,
         {0, 0, 16, 16},
         {64, 64},
         3},
        {"ARGB 8888 into DXT1 at (8, 8)",
         GR_FORMAT_DXT1,
         {8, 8},
         {64, 64},
         GR_FORMAT_ARGB8888,
         {0, 0, 16, 16},
         {64, 64},
         3},
        {"ARGB 8888 at an odd position",
         GR_FORMAT_ARGB8888,
         {1, 1},
         {16, 16},
         GR_FORMAT_ARGB8888,
         {0, 0, 8, 8},
         {8, 8},
         4},
        {"aligned ARGB 8888 copied down to 1 x 1",
         GR_FORMAT_ARGB8888,
         {8, 8},
         {16, 16},
         GR_FORMAT_RGB565,
         {8, 8, 16, 16},
         {16, 16},
         5},
        {"clipped at the right and bottom",
         GR_FORMAT_ARGB8888,
         {12, 4},
         {16, 8},
         GR_FORMAT_ARGB8888,
         {0, 0, 8, 8},
         {8, 8},
         3},
        {"DXT5 into DXT5 whole",
         GR_FORMAT_DXT5,
         {0, 0},
         {16, 16},
         GR_FORMAT_DXT5,
         {0, 0, 16, 16},
         {16, 16},
         5},
    };
    std::string trace;
    for (const Case& c : cases) {
        ImgBltRectWalk walk;
        ImgBltRectPlan(c.destFormat, c.destPos, c.destDims, c.sourceFormat, c.rect, c.sourceDims,
                       c.levels, 0, &walk);
        trace += std::string(c.name) + "\n" + Trace(walk);
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Img/Golden", "BltRectWalk"), trace);
}

// The walk run on pixels: what a level copies equals the source's level
// converted, what it regenerates equals the mip filter of the level above.
TEST(ImgBlt, RectangleBlitsCopyAndRegenerateTheirLevels) {
    const Coord2u dims = {32, 32};
    void** source = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 3, nullptr);
    void** dest = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 3, nullptr);
    BltRandom rnd{99};
    for (uint32_t level = 0; level < 3; ++level) {
        Coord2u d = ImgCalcLevelDims(dims, level);
        for (uint32_t i = 0; i < d.x * d.y; ++i) {
            static_cast<uint32_t*>(source[level])[i] = rnd.Next() | 0xFF000000;
            static_cast<uint32_t*>(dest[level])[i] = 0x12345678;
        }
    }
    unsigned passes = 0;
    // At (8, 4): levels 0 and 1 are copies, level 2 (at 2, 1) too.
    ASSERT_TRUE(ImgBltRect(dest, nullptr, GR_FORMAT_ARGB8888, {8, 4}, dims, nullptr, source,
                           nullptr, GR_FORMAT_ARGB8888, {0, 0, 16, 8}, dims, nullptr, 3, 0,
                           &passes));
    auto at = [](void** image, uint32_t level, uint32_t x, uint32_t y) {
        return static_cast<uint32_t*>(image[level])[y * (32 >> level) + x];
    };
    for (uint32_t level = 0; level < 3; ++level) {
        uint32_t x0 = 8 >> level, y0 = 4 >> level, w = 16 >> level, h = 8 >> level;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(at(dest, level, x0 + x, y0 + y), at(source, level, x, y))
                    << level << ": " << x << "," << y;
        EXPECT_EQ(at(dest, level, x0 + w, y0), 0x12345678u);  // outside untouched
    }
    // At (1, 1): level 0 is copied and every lower level is regenerated
    // from the level above over the rectangle rounded outwards.
    ASSERT_TRUE(ImgBltRect(dest, nullptr, GR_FORMAT_ARGB8888, {1, 1}, dims, nullptr, source,
                           nullptr, GR_FORMAT_ARGB8888, {0, 0, 8, 8}, dims, nullptr, 3, 0,
                           &passes));
    EXPECT_EQ(at(dest, 0, 1, 1), at(source, 0, 0, 0));
    for (uint32_t level = 1; level < 3; ++level) {
        for (uint32_t y = 0; y < (level == 1 ? 5u : 3u); ++y)
            for (uint32_t x = 0; x < (level == 1 ? 5u : 3u); ++x)
                ASSERT_EQ(at(dest, level, x, y),
                          ImgMipAverage4(at(dest, level - 1, 2 * x, 2 * y),
                                         at(dest, level - 1, 2 * x + 1, 2 * y),
                                         at(dest, level - 1, 2 * x, 2 * y + 1),
                                         at(dest, level - 1, 2 * x + 1, 2 * y + 1)))
                    << level << ": " << x << "," << y;
    }
    GrImageFree(source);
    GrImageFree(dest);
}

TEST(ImgBlt, CallersBreakingTheContractAreStopped) {
    uint32_t pixels[64] = {};
    void* bits[1] = {pixels};
    const void* source[1] = {pixels};
    unsigned passes = 0;
    EXPECT_DEATH(ImgBltRect(bits, nullptr, GR_FORMAT_ARGB8888, {0, 0}, {8, 8}, nullptr, source,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {8, 8}, nullptr, 1,
                            GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB, &passes),
                 Literal("!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || "
                         "!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)"));
    EXPECT_DEATH(ImgBltRect(bits, nullptr, GR_FORMAT_RGB565, {0, 0}, {8, 8}, nullptr, source,
                            nullptr, GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {8, 8}, nullptr, 1,
                            GR_BLT_PRESERVE_DEST_ALPHA, &passes),
                 Literal("(ImgFmtClassify(destFormat) & IMG_FMT_ALPHA)"));
    EXPECT_DEATH(
        ImgBltRect(bits, nullptr, GR_FORMAT_ARGB8888, {0, 0}, {8, 8}, nullptr, source, nullptr,
                   GR_FORMAT_ARGB8888, {2, 2, 2, 4}, {8, 8}, nullptr, 1, 0, &passes),
        "level");
    EXPECT_DEATH(ImgBltRect(bits, nullptr, GR_FORMAT_DXT1, {2, 0}, {8, 8}, nullptr, source, nullptr,
                            GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {8, 8}, nullptr, 1, 0, &passes),
                 Literal("!(destRect.x0 & destBlockMaskX)"));
    EXPECT_DEATH(ImgBlt(bits, nullptr, GR_FORMAT_P8, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
                        nullptr, {2, 2}, 1, 0, &passes),
                 Literal("destPalette"));
    EXPECT_DEATH(ImgBlt(bits, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr,
                        GR_FORMAT_ARGB8888, nullptr, {2, 2}, MAX_LEVEL_COUNT, 0, &passes),
                 Literal("levels < MAX_LEVEL_COUNT"));
    // A pair without a route is refused, not asserted: it may come from a file.
    EXPECT_FALSE(ImgBlt(bits, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_UV88,
                        nullptr, {2, 2}, 1, 0, &passes));
}

// What a format's pixels mean, for comparing two routes: XRGB 8888's top
// byte and RGB 555's top bit are carried or dropped, never read.
uint32_t MeaningfulMask(uint32_t format) {
    switch (format) {
        case GR_FORMAT_XRGB8888:
            return 0x00FFFFFF;
        case GR_FORMAT_RGB555:
            return 0x7FFF;
        default:
            return 0xFFFFFFFF;
    }
}

bool Uncompressed(uint32_t format) {
    return !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED);
}

// Every registered direct conversion into an uncompressed format whose
// route through ARGB 8888 also exists gives the same pixels as that route,
// on seeded images of odd sizes, into destinations of seeded contents (for
// the blending and preserving rows).
TEST(ImgBlt, EveryDirectConversionEqualsItsRouteThroughArgb) {
    const std::vector<uint32_t> palette = ExactPalette(3);
    const Coord2u sizes[] = {{7, 5}, {13, 3}, {1, 1}};
    uint32_t checked = 0;
    for (uint32_t dest = 0; dest < GR_FORMATS; ++dest) {
        if (!Uncompressed(dest) || dest == GR_FORMAT_ARGB8888)
            continue;
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            if (source == GR_FORMAT_ARGB8888)
                continue;
            // DXTN into ABGR 8888 shares the DXT5 blitter and leaves the
            // normal's X in alpha, unlike DXTN into ARGB 8888.
            if (dest == GR_FORMAT_ABGR8888 && source == GR_FORMAT_DXTN)
                continue;
            // XRGB 8888 blended over itself takes its top byte as alpha,
            // which the route through ARGB 8888 reads as opaque.
            if (dest == GR_FORMAT_XRGB8888 && source == GR_FORMAT_XRGB8888)
                continue;
            for (uint32_t flags = 0; flags < 8; ++flags) {
                const ImgBlitter *direct, *none, *one, *two;
                if (ImgBltSelect(dest, source, flags, true, &direct, &none) != 1 ||
                    ImgBltSelect(GR_FORMAT_ARGB8888, source, 0, true, &one, &none) != 1 ||
                    ImgBltSelect(dest, GR_FORMAT_ARGB8888, flags, true, &two, &none) != 1)
                    continue;
                ++checked;
                for (const Coord2u& dims : sizes) {
                    SCOPED_TRACE(testing::Message()
                                 << "dest " << dest << " <- " << source << " flags " << flags << " "
                                 << dims.x << "x" << dims.y);
                    Coord2u sb = ImgFmtGetBlockDims(source);
                    uint32_t sourcePitch =
                        (dims.x + sb.x - 1) / sb.x * sb.x * sb.y * ImgFmtGetBitCount(source) / 8;
                    uint32_t destBytes = ImgFmtGetBitCount(dest) / 8;
                    uint32_t destPitch = dims.x * destBytes + 3;  // a gap that stays
                    std::vector<uint8_t> in(size_t(sourcePitch) * ((dims.y + sb.y - 1) / sb.y));
                    BltRandom rnd{dest * 131 + source * 7 + flags + dims.x};
                    for (uint8_t& b : in)
                        b = uint8_t(rnd.Next());
                    if (source == GR_FORMAT_R32F) {
                        for (size_t i = 0; i + 4 <= in.size(); i += 4) {
                            float v = float(rnd.Next() % 2000) / 1000.0f - 0.25f;
                            std::memcpy(&in[i], &v, 4);
                        }
                    }
                    std::vector<uint8_t> a(size_t(destPitch) * dims.y);
                    for (uint8_t& b : a)
                        b = uint8_t(rnd.Next());
                    std::vector<uint8_t> b = a;
                    std::vector<uint32_t> temp(size_t(dims.x) * dims.y);
                    const uint32_t* dp = dest == GR_FORMAT_P8 ? palette.data() : nullptr;
                    const uint32_t* sp = source == GR_FORMAT_P8 ? palette.data() : nullptr;
                    std::vector<uint8_t> inverse;
                    if (dp) {
                        // The inverse table through the dispatcher's own use:
                        // run both routes by ImgBlt where a palette is involved.
                        const void* src[1] = {in.data()};
                        void* da[1] = {a.data()};
                        void* db[1] = {b.data()};
                        unsigned passes = 0;
                        ASSERT_TRUE(ImgBlt(da, dp, dest, &destPitch, src, sp, source, &sourcePitch,
                                           dims, 1, flags, &passes));
                        void* t[1] = {temp.data()};
                        const void* ts[1] = {temp.data()};
                        uint32_t tp = dims.x * 4;
                        ASSERT_TRUE(ImgBlt(t, nullptr, GR_FORMAT_ARGB8888, &tp, src, sp, source,
                                           &sourcePitch, dims, 1, 0, &passes));
                        ASSERT_TRUE(ImgBlt(db, dp, dest, &destPitch, ts, nullptr,
                                           GR_FORMAT_ARGB8888, &tp, dims, 1, flags, &passes));
                    } else {
                        direct->Blt({a.data(), nullptr, nullptr, destPitch, in.data(), sp,
                                     sourcePitch, dims});
                        auto* t = reinterpret_cast<uint8_t*>(temp.data());
                        one->Blt(
                            {t, nullptr, nullptr, dims.x * 4, in.data(), sp, sourcePitch, dims});
                        two->Blt(
                            {b.data(), nullptr, nullptr, destPitch, t, nullptr, dims.x * 4, dims});
                    }
                    uint32_t mask = MeaningfulMask(dest);
                    for (uint32_t y = 0; y < dims.y; ++y) {
                        for (uint32_t x = 0; x < dims.x; ++x) {
                            uint32_t pa = 0, pb = 0;
                            std::memcpy(&pa, &a[size_t(y) * destPitch + x * destBytes], destBytes);
                            std::memcpy(&pb, &b[size_t(y) * destPitch + x * destBytes], destBytes);
                            ASSERT_EQ(pa & mask, pb & mask) << "pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(checked, 10u);  // the table has such rows at all
}

// The conversions' own rules, pixel by pixel.
TEST(ImgBlt, ConversionsWithArgbFollowTheirRules) {
    struct Case {
        uint32_t dest, source;
        uint32_t in, out;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0xF80C, 0xFF8800CC},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0xF800, 0xFFFF0000},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0x07E0, 0xFF00FF00},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0x7FFF, 0x00FFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0x8421, 0xFF080808},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0xFC00, 0xFFFF0000},  // bit 15 ignored
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 0x00123456, 0xFF123456},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL88, 0x80C0, 0x80C0C0C0},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL44, 0x8C, 0x88CCCCCC},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x5A, 0x5A5A5A5A},
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x5A, 0xFF5A5A5A},
        {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x5A, 0x5AFFFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0x0000, 0xFF8080FF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0x807F, 0xFFFF00FF},
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0x80FF8040, 0x8F84},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0x80FF8040, 0xFC08},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80FF8040, 0xFE08},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7FFF8040, 0x7E08},
        {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 0x7FFF},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x80FF8040, 0x8097},
        {GR_FORMAT_AL44, GR_FORMAT_ARGB8888, 0x80FF8040, 0x89},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 0xFFFF},  // white stays 255
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x00FF0000, 0x0038},  // red 56
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x0000FF00, 0x00B5},  // green 181
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x000000FF, 0x0012},  // blue 18
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x12345678, 0x12345678},
        {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0x80123456, 0x123456},
        // One channel out of ARGB 8888: luminance (AL 8 ignores alpha),
        // alpha, and U, V as red and green less 128.
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 255},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFFFF0000, 56},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF00FF00, 181},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xFF0000FF, 18},
        {GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0x00FF0000, 56},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x5A123456, 0x5A},
        {GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0xFF808012, 0x0000},
        {GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0x12FF0034, 0x807F},
        // One channel into colour: white with the alpha, grey.
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0x00, 0x0FFF},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0xFF, 0xFFFF},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0x88, 0x8FFF},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, 0x80, 0x8410},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, 0xFF, 0xFFFF},
        {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x00123456, 0xFF123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source << " " << std::hex << c.in);
        uint32_t in = c.in, out = 0;
        const void* source[1] = {&in};
        void* dest[1] = {&out};
        unsigned passes = 0;
        ASSERT_TRUE(ImgBlt(dest, nullptr, c.dest, nullptr, source, nullptr, c.source, nullptr,
                           {1, 1}, 1, 0, &passes));
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(out, c.out);
    }
    // Narrowing thresholds of the three widths, through 4444, 1555 and 565.
    auto narrow = [](uint32_t dest, uint32_t argb) {
        uint32_t out = 0;
        const void* source[1] = {&argb};
        void* d[1] = {&out};
        ImgBlt(d, nullptr, dest, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, {1, 1}, 1,
               0, nullptr);
        return out;
    };
    EXPECT_EQ(narrow(GR_FORMAT_ARGB4444, 7) & 0xF, 0u);
    EXPECT_EQ(narrow(GR_FORMAT_ARGB4444, 8) & 0xF, 1u);
    EXPECT_EQ(narrow(GR_FORMAT_ARGB4444, 24) & 0xF, 1u);
    EXPECT_EQ(narrow(GR_FORMAT_ARGB4444, 248) & 0xF, 15u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 3) & 0x1F, 0u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 4) & 0x1F, 1u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 252) & 0x1F, 31u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 1 << 8) >> 5, 0u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 2 << 8) >> 5, 1u);
    EXPECT_EQ(narrow(GR_FORMAT_RGB565, 254 << 8) >> 5, 63u);

    // R 32F: the low byte of floor(255 v); below 0, NaN and infinity give 0.
    const float floats[] = {0.5f,
                            1.0f,
                            1.5f,
                            -0.25f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -0.0f,
                            std::numeric_limits<float>::infinity(),
                            1e20f};
    const uint32_t bytes[] = {127, 255, 126, 0, 0, 0, 0, 0};
    uint32_t out[8] = {};
    const void* source[1] = {floats};
    void* dest[1] = {out};
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_R32F,
                       nullptr, {8, 1}, 1, 0, nullptr));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 0xFF000000 | bytes[i] * 0x010101) << i;

    // RGB 888 rows of 3 pixels are 9 bytes; a pitch of 12 keeps the last 3.
    const uint32_t argb[6] = {0xFF010203, 0xFF040506, 0xFF070809,
                              0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};
    uint8_t rgb[24];
    std::memset(rgb, 0xEE, sizeof(rgb));
    const uint32_t pitch = 12;
    source[0] = argb;
    dest[0] = rgb;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_RGB888, &pitch, source, nullptr, GR_FORMAT_ARGB8888,
                       nullptr, {3, 2}, 1, 0, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 12),
              (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(rgb[12], 0x0C);
    EXPECT_EQ(rgb[21], 0xEE);
    // A zero width writes nothing.
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_RGB888, &pitch, source, nullptr, GR_FORMAT_ARGB8888,
                       nullptr, {0, 2}, 1, 0, nullptr));
    EXPECT_EQ(rgb[0], 3);

    // P 8 into RGB 888: the palette's colours, its alpha dropped.
    std::vector<uint32_t> palette(256, 0x80FFFFFF);
    palette[3] = 0x12ABCDEF;
    const uint8_t indices[2] = {3, 200};
    source[0] = indices;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_RGB888, nullptr, source, palette.data(),
                       GR_FORMAT_P8, nullptr, {2, 1}, 1, 0, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 7),
              (std::vector<uint8_t>{0xEF, 0xCD, 0xAB, 0xFF, 0xFF, 0xFF, 9}));
}

// Channel orders and plain copies: bytes moved, never interpreted.
// Rows long enough for the conversions' vector steps, with a tail and a
// pitch wider than the row: every pixel as the same conversion gives it
// alone (a 1 x 1 blit takes the pixel rule), nothing past the rows written.
TEST(ImgBlt, WideRowsConvertAsSinglePixels) {
    struct Case {
        uint32_t dest, source, width;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 53},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 53},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 53},
        {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 53},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 53},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 53},
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 53},
        {GR_FORMAT_BGR888, GR_FORMAT_ARGB8888, 53},
        {GR_FORMAT_P8, GR_FORMAT_ARGB8888, 21},
        {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 133},
        {GR_FORMAT_BGR888, GR_FORMAT_ARGB8888, 133},
        // Eight-pixel steps, then one four-pixel step, then single pixels.
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 62},
    };
    uint32_t palette[256];
    BltRandom colours{7};
    for (uint32_t& p : palette)
        p = colours.Next() | 0xFF000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source);
        const uint32_t inBytes = ImgFmtGetBitCount(c.source) / 8;
        const uint32_t outBytes = ImgFmtGetBitCount(c.dest) / 8;
        const uint32_t height = 3, inPitch = c.width * inBytes + 3,
                       outPitch = c.width * outBytes + 5;
        std::vector<uint8_t> in(size_t(inPitch) * height), out(size_t(outPitch) * height, 0xEE);
        BltRandom rnd{c.dest * 31 + c.source};
        for (uint8_t& b : in)
            b = uint8_t(rnd.Next());
        const uint32_t* destPalette = c.dest == GR_FORMAT_P8 ? palette : nullptr;
        const void* source[1] = {in.data()};
        void* dest[1] = {out.data()};
        ASSERT_TRUE(ImgBlt(dest, destPalette, c.dest, &outPitch, source, nullptr, c.source,
                           &inPitch, {c.width, height}, 1, 0, nullptr));
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                uint32_t pixel = 0, expected = 0, got = 0;
                std::memcpy(&pixel, &in[size_t(y) * inPitch + x * inBytes], inBytes);
                const void* one[1] = {&pixel};
                void* oneOut[1] = {&expected};
                ASSERT_TRUE(ImgBlt(oneOut, destPalette, c.dest, nullptr, one, nullptr, c.source,
                                   nullptr, {1, 1}, 1, 0, nullptr));
                std::memcpy(&got, &out[size_t(y) * outPitch + x * outBytes], outBytes);
                ASSERT_EQ(got, expected) << x << "," << y;
            }
            for (uint32_t b = c.width * outBytes; b < outPitch; ++b)
                ASSERT_EQ(out[size_t(y) * outPitch + b], 0xEE) << "row " << y;
        }
    }
}

TEST(ImgBlt, ChannelOrdersAndCopiesMoveBytes) {
    struct Case {
        uint32_t dest, source;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {GR_FORMAT_ABGR8888,
         GR_FORMAT_ARGB8888,
         {0x44, 0x33, 0x22, 0x11},
         {0x22, 0x33, 0x44, 0x11}},
        {GR_FORMAT_ARGB8888,
         GR_FORMAT_ABGR8888,
         {0x22, 0x33, 0x44, 0x11},
         {0x44, 0x33, 0x22, 0x11}},
        {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB4444, {0x0C, 0xF8}, {0x88, 0x00, 0xCC, 0xFF}},
        {GR_FORMAT_BGR888, GR_FORMAT_ARGB8888, {0x30, 0x20, 0x10, 0x80}, {0x10, 0x20, 0x30}},
        {GR_FORMAT_BGR888, GR_FORMAT_RGB888, {0x30, 0x20, 0x10}, {0x10, 0x20, 0x30}},
        {GR_FORMAT_UV88, GR_FORMAT_VU88, {0x80, 0x7F}, {0x7F, 0x80}},
        {GR_FORMAT_R32F, GR_FORMAT_R32F, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source);
        std::vector<uint8_t> out(c.out.size() + 2, 0xEE);
        const void* source[1] = {c.in.data()};
        void* dest[1] = {out.data()};
        unsigned passes = 0;
        ASSERT_TRUE(ImgBlt(dest, nullptr, c.dest, nullptr, source, nullptr, c.source, nullptr,
                           {1, 1}, 1, 0, &passes));
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(c.out.size())), c.out);
        EXPECT_EQ(out[c.out.size()], 0xEE);
    }
    // P 8 into ABGR 8888: the palette entry with red and blue exchanged.
    std::vector<uint32_t> palette(256, 0);
    palette[3] = 0x80102030;
    const uint8_t index = 3;
    uint32_t abgr = 0;
    const void* source[1] = {&index};
    void* dest[1] = {&abgr};
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ABGR8888, nullptr, source, palette.data(),
                       GR_FORMAT_P8, nullptr, {1, 1}, 1, 0, nullptr));
    EXPECT_EQ(abgr, 0x80302010u);
    // ARGB 8888 into BGR 888 on rows longer than the vector step: every
    // pixel's bytes in red-first order, the bytes after each row kept.
    std::vector<uint32_t> argbRow(2 * 13);
    for (size_t i = 0; i < argbRow.size(); ++i)
        argbRow[i] = 0x01010101u * uint32_t(i) ^ 0x80C04020u;
    const uint32_t bgrPitch = 3 * 13 + 5;
    std::vector<uint8_t> bgr(2 * bgrPitch, 0xEE);
    source[0] = argbRow.data();
    dest[0] = bgr.data();
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_BGR888, &bgrPitch, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, {13, 2}, 1, 0, nullptr));
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 13; ++x) {
            uint32_t v = argbRow[13 * y + x];
            const uint8_t* p = &bgr[y * bgrPitch + 3 * x];
            uint32_t swapped = (v >> 16 & 0xff) | (v & 0xff00) | (v & 0xff) << 16;
            EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), swapped) << x << "," << y;
        }
        for (uint32_t x = 39; x < bgrPitch; ++x)
            EXPECT_EQ(bgr[y * bgrPitch + x], 0xEE);
    }

    // DXT copies take whole blocks: 2 x 2 copies one 8-byte block, 6 x 4 two
    // per row of blocks; a wider destination pitch keeps its tail. Blending
    // DXTA or DXTL over its own format replaces the blocks.
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i + 1);
    struct Copy {
        uint32_t format, flags;
        Coord2u dims;
        uint32_t rowBytes;
    };
    for (const Copy& c : {Copy{GR_FORMAT_DXT1, 0, {2, 2}, 8}, Copy{GR_FORMAT_DXT1, 0, {6, 4}, 16},
                          Copy{GR_FORMAT_DXTA, GR_BLT_BLEND, {4, 4}, 8},
                          Copy{GR_FORMAT_DXTL, GR_BLT_BLEND, {4, 4}, 16}}) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> out(40, 0xEE);
        const uint32_t destPitch = 20, sourcePitch = c.rowBytes;
        source[0] = blocks.data();
        dest[0] = out.data();
        unsigned passes = 0;
        ASSERT_TRUE(ImgBlt(dest, nullptr, c.format, &destPitch, source, nullptr, c.format,
                           &sourcePitch, c.dims, 1, c.flags, &passes));
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.rowBytes),
                  std::vector<uint8_t>(blocks.begin(), blocks.begin() + c.rowBytes));
        EXPECT_EQ(out[c.rowBytes], 0xEE);
    }
}

// One block of source converted into one block of dest (both given as
// bytes), directly.
std::vector<uint8_t> BlockBlit(uint32_t destFormat, std::vector<uint8_t> dest,
                               uint32_t sourceFormat, const std::vector<uint8_t>& source,
                               uint32_t flags, Coord2u dims = {4, 4}) {
    const void* s[1] = {source.data()};
    void* d[1] = {dest.data()};
    unsigned passes = 0;
    EXPECT_TRUE(ImgBlt(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, dims, 1,
                       flags, &passes));
    EXPECT_EQ(passes, 1u);
    return dest;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(w >> (8 * b)));
    return out;
}

// An interpolated alpha block of a0, a1 with pixel i at code i mod 8.
std::vector<uint8_t> AlphaCodes(uint8_t a0, uint8_t a1) {
    uint64_t codes = 0;
    for (uint32_t i = 0; i < 16; ++i)
        codes |= uint64_t(i % 8) << (3 * i);
    std::vector<uint8_t> block = {a0, a1};
    for (int i = 0; i < 6; ++i)
        block.push_back(uint8_t(codes >> (8 * i)));
    return block;
}

// The explicit nibbles of pixels 0..7 of a DXT3 block.
std::vector<uint32_t> Nibbles(const std::vector<uint8_t>& block) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 8; ++i)
        out.push_back(block[i / 2] >> (4 * (i % 2)) & 0xF);
    return out;
}

// DXTA alpha moved into DXT3 and DXT5 blocks, and the transcoders that
// carry the colour block over.
TEST(ImgBlt, AlphaTransfersAndTranscodersWorkOnWholeBlocks) {
    const std::vector<uint8_t> colour = Bytes({0x1234ABCD, 0xE4E4E4E4});
    std::vector<uint8_t> dxt5 = Bytes({0x11111111, 0x22222222, 0x1234ABCD, 0xE4E4E4E4});
    const std::vector<uint8_t> alpha = AlphaCodes(200, 100);
    // DXTA into DXT5 keeping the colour: the alpha half replaced, bit for bit.
    std::vector<uint8_t> out =
        BlockBlit(GR_FORMAT_DXT5, dxt5, GR_FORMAT_DXTA, alpha, GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), alpha);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), colour);
    // Into DXT3 the alphas are re-quantised to 4 bits, seven- and five-value
    // modes alike.
    out = BlockBlit(GR_FORMAT_DXT3, dxt5, GR_FORMAT_DXTA, alpha, GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(Nibbles(out), (std::vector<uint32_t>{12, 6, 11, 10, 9, 8, 8, 7}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), colour);
    out = BlockBlit(GR_FORMAT_DXT3, dxt5, GR_FORMAT_DXTA, AlphaCodes(100, 200),
                    GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(Nibbles(out), (std::vector<uint32_t>{6, 12, 7, 8, 9, 11, 0, 15}));
    // Without flags: a white colour half; 2 x 2 still writes the whole block.
    out = BlockBlit(GR_FORMAT_DXT5, dxt5, GR_FORMAT_DXTA, alpha, 0, {2, 2});
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), Bytes({0xFFFEFFFF, 0}));
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, out.data(), 3, 0);
    EXPECT_EQ(pixels[0], 0xC8FFFFFFu);

    // DXT1 into DXT3 and DXT5: alpha from the transparency, colour copied.
    const std::vector<uint8_t> three = Bytes({0x12341234, 0xFFFFFFF0});  // c0 = c1
    out = BlockBlit(GR_FORMAT_DXT3, std::vector<uint8_t>(16), GR_FORMAT_DXT1, three, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              Bytes({0x000000FF, 0}));  // pixels 2..15 have index 3
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), three);
    out = BlockBlit(GR_FORMAT_DXT5, std::vector<uint8_t>(16), GR_FORMAT_DXT1,
                    Bytes({0x0000FFFF, 0xE4E4E4E4}), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), Bytes({0xFFFFFFFF, 0xFFFFFFFF}));
    out = BlockBlit(GR_FORMAT_DXT5, std::vector<uint8_t>(16), GR_FORMAT_DXT1, three, 0);
    ImgDxtDecodeBlock(pixels, out.data(), 3, 0);
    EXPECT_EQ(pixels[0] >> 24, 255u);
    EXPECT_EQ(pixels[2] >> 24, 0u);

    // DXT3 into DXT1: transparent blocks keep the first colour; mixed ones
    // are encoded again with alpha 136 opaque and 119 transparent.
    out = BlockBlit(GR_FORMAT_DXT1, std::vector<uint8_t>(8), GR_FORMAT_DXT3,
                    Bytes({0, 0, 0x56781234, 0xE4E4E4E4}), 0);
    EXPECT_EQ(out, Bytes({0x12341234, 0xFFFFFFFF}));
    out = BlockBlit(GR_FORMAT_DXT1, std::vector<uint8_t>(8), GR_FORMAT_DXT3,
                    Bytes({0x87878787, 0x87878787, 0x0000F800, 0}), 0);
    ImgDxtDecodeBlock(pixels, out.data(), 1, 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[i] >> 24, i % 2 ? 255u : 0u) << i;
    // DXT5 into DXT3: 8 -> 0, 9 -> 1, 246 -> 14, 247 -> 15.
    std::vector<uint8_t> low = AlphaCodes(8, 9), high = AlphaCodes(246, 247);
    for (const auto& block : {low, high}) {
        std::vector<uint8_t> source = block;
        source.insert(source.end(), colour.begin(), colour.end());
        out = BlockBlit(GR_FORMAT_DXT3, std::vector<uint8_t>(16), GR_FORMAT_DXT5, source, 0);
        std::vector<uint32_t> n = Nibbles(out);
        EXPECT_EQ(std::vector<uint32_t>(n.begin(), n.begin() + 2),
                  block[0] == 8 ? (std::vector<uint32_t>{0, 1}) : (std::vector<uint32_t>{14, 15}));
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), colour);
    }
    // DXTL into DXT1: brightness 0 throughout is opaque black; 255
    // throughout keeps the colour block; otherwise the scaled colour.
    out = BlockBlit(GR_FORMAT_DXT1, std::vector<uint8_t>(8), GR_FORMAT_DXTL,
                    Bytes({0, 0, 0x1234ABCD, 0xE4E4E4E4}), 0);
    EXPECT_EQ(out, Bytes({1, 0x55555555}));
    std::vector<uint8_t> bright = {255, 0, 0, 0, 0, 0, 0, 0};
    bright.insert(bright.end(), colour.begin(), colour.end());
    EXPECT_EQ(BlockBlit(GR_FORMAT_DXT1, std::vector<uint8_t>(8), GR_FORMAT_DXTL, bright, 0),
              colour);
    std::vector<uint8_t> half = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> white = Bytes({0xFFFFFFFF, 0});
    half.insert(half.end(), white.begin(), white.end());
    out = BlockBlit(GR_FORMAT_DXT1, std::vector<uint8_t>(8), GR_FORMAT_DXTL, half, 0);
    ImgDxtDecodeBlock(pixels, out.data(), 1, 0);
    EXPECT_EQ(pixels[0] >> 24, 255u);  // opaque grey near 0x80
    for (uint32_t shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int(pixels[0] >> shift & 0xFF), 0x80, 4);
    // DXT3 keeping the colour takes the source's alpha half only.
    out = BlockBlit(GR_FORMAT_DXT3, dxt5, GR_FORMAT_DXT3, Bytes({1, 2, 3, 4}),
                    GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(out, Bytes({1, 2, 0x1234ABCD, 0xE4E4E4E4}));
    // DXT1 keeping the colour: opaque over opaque changes nothing; a wholly
    // transparent source puts its pattern on the destination's colours.
    const std::vector<uint8_t> opaque = Bytes({0x001FF800, 0x1B1B1B1B});
    EXPECT_EQ(BlockBlit(GR_FORMAT_DXT1, opaque, GR_FORMAT_DXT1, Bytes({0x0000FFFF, 0}),
                        GR_BLT_PRESERVE_DEST_RGB),
              opaque);
    EXPECT_EQ(BlockBlit(GR_FORMAT_DXT1, opaque, GR_FORMAT_DXT1, Bytes({0xFFFF0000, 0xFFFFFFFF}),
                        GR_BLT_PRESERVE_DEST_RGB),
              Bytes({0xF800001F, 0xFFFFFFFF}));
}

// DXT decoding writes only the pixels of the area, by each format's texel
// rule, into ARGB 8888, ABGR 8888 and BGR 888.
TEST(ImgBlt, DxtDecodingWritesTheTexelsOfItsArea) {
    struct Case {
        uint32_t dest, source;
        std::vector<uint8_t> block, pixel;  // the bytes of the top-left pixel
    };
    const std::vector<uint8_t> redIndex3 = Bytes({0xF800F800, 0xFFFFFFFF});
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, redIndex3, Bytes({0x00FF0000})},
        {GR_FORMAT_BGR888, GR_FORMAT_DXT1, redIndex3, {0xFF, 0x00, 0x00}},
        // DXT2 alpha 0x88 (nibble 8), stored colour 0x42, 0x41, 0x42:
        // un-premultiplied with rounding, (255 c + 68) / 136.
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT2, Bytes({0x88888888, 0x88888888, 0x42084208, 0}),
         Bytes({0x887C7A7C})},
        {GR_FORMAT_BGR888,
         GR_FORMAT_DXT2,
         Bytes({0x88888888, 0x88888888, 0x42084208, 0}),
         {0x7C, 0x7A, 0x7C}},
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, {0x80, 0x80, 0, 0, 0, 0, 0, 0}, Bytes({0x80FFFFFF})},
        {GR_FORMAT_ABGR8888, GR_FORMAT_DXTA, {0x80, 0x80, 0, 0, 0, 0, 0, 0}, Bytes({0x80FFFFFF})},
        {GR_FORMAT_ARGB8888,
         GR_FORMAT_DXTL,
         {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         Bytes({0xFF808080})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source);
        std::vector<uint8_t> block = c.block;
        uint32_t bpp = ImgFmtGetBitCount(c.dest) / 8;
        std::vector<uint8_t> out(4 * 4 * bpp, 0xEE);
        const uint32_t pitch = 4 * bpp;
        const void* source[1] = {block.data()};
        void* dest[1] = {out.data()};
        unsigned passes = 0;
        // A 1 x 1 level: one pixel written, the rest untouched.
        ASSERT_TRUE(ImgBlt(dest, nullptr, c.dest, &pitch, source, nullptr, c.source, nullptr,
                           {1, 1}, 1, 0, &passes));
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bpp), c.pixel);
        EXPECT_EQ(out[bpp], 0xEE);
        EXPECT_EQ(out[pitch], 0xEE);
    }
    // DXTN: X moved into red for ARGB 8888; the DXT5 texel swapped for ABGR.
    std::vector<uint8_t> normal = {0x40, 0x40, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> colour = Bytes({0x01210121, 0});  // 0x00082108
    normal.insert(normal.end(), colour.begin(), colour.end());
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, normal.data(), 3, 0);
    uint32_t t = texels[0], argb = 0, abgr = 0;
    const void* source[1] = {normal.data()};
    void* dest[1] = {&argb};
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_DXTN,
                       nullptr, {1, 1}, 1, 0, nullptr));
    EXPECT_EQ(argb, 0xFF000000 | (t >> 24) << 16 | (t & 0xFFFF));
    dest[0] = &abgr;
    ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ABGR8888, nullptr, source, nullptr, GR_FORMAT_DXTN,
                       nullptr, {1, 1}, 1, 0, nullptr));
    EXPECT_EQ(abgr, (t & 0xFF00FF00) | (t >> 16 & 0xFF) | (t & 0xFF) << 16);
}

// ARGB 8888 encoded into every DXT format: blocks gathered with the edge
// rule, the DXTN move, and the preserve members.
TEST(ImgBlt, DxtEncodingGathersBlocksAndKeepsWhatItMust) {
    auto encode = [](const uint32_t* pixels, uint32_t alphaEnc, uint32_t transform) {
        uint32_t copy[16], words[4], count = 0;
        std::memcpy(copy, pixels, sizeof(copy));
        ImgDxtEncodeBlock(words, &count, copy, alphaEnc, transform);
        return std::vector<uint32_t>(words, words + count);
    };
    // A 3 x 2 source: column 3 repeats column 2, rows 2 and 3 the last pixel.
    const uint32_t source[6] = {0xFF102030, 0xFF405060, 0xFF708090,
                                0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};
    uint32_t gathered[16] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFF708090,
                             0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000, 0xFF000000};
    for (uint32_t i = 8; i < 16; ++i)
        gathered[i] = 0xFF000000;
    struct Case {
        uint32_t format, alphaEnc, transform;
    };
    for (const Case& c :
         {Case{GR_FORMAT_DXT1, 1, 0}, Case{GR_FORMAT_DXT2, 2, 1}, Case{GR_FORMAT_DXT3, 2, 0},
          Case{GR_FORMAT_DXT4, 3, 1}, Case{GR_FORMAT_DXT5, 3, 0}, Case{GR_FORMAT_DXTA, 3, 3},
          Case{GR_FORMAT_DXTL, 3, 2}}) {
        SCOPED_TRACE(c.format);
        std::vector<uint32_t> want = encode(gathered, c.alphaEnc, c.transform);
        std::vector<uint32_t> got(want.size() + 1, 0xEEEEEEEE);
        const uint32_t sourcePitch = 12;
        const void* s[1] = {source};
        void* d[1] = {got.data()};
        unsigned passes = 0;
        ASSERT_TRUE(ImgBlt(d, nullptr, c.format, nullptr, s, nullptr, GR_FORMAT_ARGB8888,
                           &sourcePitch, {3, 2}, 1, 0, &passes));
        EXPECT_EQ(passes, 1u);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end() - 1), want);
        EXPECT_EQ(got.back(), 0xEEEEEEEEu);
    }
    // DXTN: alpha 0x12, red 0x34 is encoded as alpha 0x34, red 0x80.
    uint32_t normal[16], moved[16];
    for (uint32_t i = 0; i < 16; ++i) {
        normal[i] = 0x12345678;
        moved[i] = 0x34805678;
    }
    uint32_t got[4] = {};
    const void* s[1] = {normal};
    void* d[1] = {got};
    ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_DXTN, nullptr, s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                       {4, 4}, 1, 0, nullptr));
    EXPECT_EQ(std::vector<uint32_t>(got, got + 4), encode(moved, 3, 0));

    // DXT3 keeping the colour changes bytes 0-7 only.
    uint32_t block[4] = {0, 0, 0x1234ABCD, 0xE4E4E4E4};
    d[0] = block;
    ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_DXT3, nullptr, s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                       {4, 4}, 1, GR_BLT_PRESERVE_DEST_RGB, nullptr));
    std::vector<uint32_t> alphaHalf = encode(normal, 2, 0);
    EXPECT_EQ(std::vector<uint32_t>(block, block + 4),
              (std::vector<uint32_t>{alphaHalf[0], alphaHalf[1], 0x1234ABCD, 0xE4E4E4E4}));
    // DXT1 keeping the alpha of an opaque block: every pixel stays opaque.
    uint32_t clear[16], mixed[16], texels[16];
    for (uint32_t i = 0; i < 16; ++i) {
        clear[i] = 0x00FF0000;
        mixed[i] = (i % 2 ? 0xFF000000 : 0x7F000000) | 0x123456;
    }
    uint32_t dxt1[2] = {0x001FF800, 0x1B1B1B1B};
    s[0] = clear;
    d[0] = dxt1;
    ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_DXT1, nullptr, s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                       {4, 4}, 1, GR_BLT_PRESERVE_DEST_ALPHA, nullptr));
    ImgDxtDecodeBlock(texels, reinterpret_cast<const uint8_t*>(dxt1), 1, 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, 255u) << i;
    // Keeping the colour instead: the source's alpha below 128 is transparent.
    dxt1[0] = 0x001FF800;
    dxt1[1] = 0x1B1B1B1B;
    s[0] = mixed;
    ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_DXT1, nullptr, s, nullptr, GR_FORMAT_ARGB8888, nullptr,
                       {4, 4}, 1, GR_BLT_PRESERVE_DEST_RGB, nullptr));
    ImgDxtDecodeBlock(texels, reinterpret_cast<const uint8_t*>(dxt1), 1, 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(texels[i] >> 24, i % 2 ? 255u : 0u) << i;
}

// Every DXT decoder against ImgDxtDecodeBlock, block by block, on seeded
// blocks at sizes that end inside a block and at widths of eight whole
// blocks and more (the vector path); nothing outside the area is written.
TEST(ImgBlt, DxtDecodersMatchTheBlockDecoderAtEverySize) {
    struct Format {
        uint32_t format, alphaEnc, post;
    };
    const Format formats[] = {{GR_FORMAT_DXT1, 1, 0}, {GR_FORMAT_DXT2, 2, 1},
                              {GR_FORMAT_DXT3, 2, 0}, {GR_FORMAT_DXT4, 3, 1},
                              {GR_FORMAT_DXT5, 3, 0}, {GR_FORMAT_DXTA, 3, 3},
                              {GR_FORMAT_DXTL, 3, 2}, {GR_FORMAT_DXTN, 3, 0}};
    const uint32_t sides[] = {1, 2, 3, 4, 5, 6, 7, 13, 36, 64};
    for (const Format& f : formats) {
        uint32_t blockBytes = ImgDxtBlockBytes(f.format);
        for (uint32_t dest : {GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888, GR_FORMAT_BGR888}) {
            const ImgBlitter *one, *two;
            if (ImgBltSelect(dest, f.format, 0, true, &one, &two) != 1)
                continue;
            uint32_t bpp = ImgFmtGetBitCount(dest) / 8;
            for (uint32_t w : sides) {
                for (uint32_t h : {1u, 3u, 6u}) {
                    SCOPED_TRACE(testing::Message()
                                 << f.format << " -> " << dest << " " << w << "x" << h);
                    uint32_t blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
                    std::vector<uint8_t> blocks(size_t(blocksX) * blocksY * blockBytes);
                    BltRandom rnd{f.format * 100 + w * 10 + h};
                    for (uint8_t& b : blocks)
                        b = uint8_t(rnd.Next());
                    uint32_t pitch = w * bpp + 2;
                    std::vector<uint8_t> out(size_t(pitch) * h + 5, 0xEE);
                    one->Blt({out.data(),
                              nullptr,
                              nullptr,
                              pitch,
                              blocks.data(),
                              nullptr,
                              blocksX * blockBytes,
                              {w, h}});
                    for (uint32_t y = 0; y < h; ++y) {
                        for (uint32_t x = 0; x < w; ++x) {
                            uint32_t texels[16];
                            ImgDxtDecodeBlock(
                                texels, &blocks[(size_t(y / 4) * blocksX + x / 4) * blockBytes],
                                f.alphaEnc, f.post);
                            uint32_t t = texels[(y % 4) * 4 + x % 4];
                            if (f.format == GR_FORMAT_DXTA)
                                t |= 0x00FFFFFF;
                            bool redFirst = dest != GR_FORMAT_ARGB8888;
                            if (f.format == GR_FORMAT_DXTN && !redFirst)
                                t = 0xFF000000 | (t >> 24) << 16 | (t & 0xFFFF);
                            if (redFirst)
                                t = (t & 0xFF00FF00) | (t >> 16 & 0xFF) | (t & 0xFF) << 16;
                            uint32_t got = 0;
                            std::memcpy(&got, &out[size_t(y) * pitch + x * bpp], bpp);
                            ASSERT_EQ(got, bpp == 4 ? t : t & 0xFFFFFF) << x << "," << y;
                        }
                        for (uint32_t b = w * bpp; b < pitch; ++b)
                            ASSERT_EQ(out[size_t(y) * pitch + b], 0xEE) << "row " << y;
                    }
                    ASSERT_EQ(out[size_t(pitch) * h], 0xEE);
                }
            }
        }
    }
}

// Every DXT encoder against ImgDxtEncodeBlock on seeded pixels at sizes
// that end inside a block: a partial block's missing column repeats the
// last pixel of its row, a missing row the last pixel taken; nothing past
// the blocks of the area is written. DXTN codes red as alpha, red 128.
TEST(ImgBlt, DxtEncodersMatchTheBlockEncoderAtEverySize) {
    struct Format {
        uint32_t format, alphaEnc, transform;
    };
    const Format formats[] = {{GR_FORMAT_DXT1, 1, 0}, {GR_FORMAT_DXT2, 2, 1},
                              {GR_FORMAT_DXT3, 2, 0}, {GR_FORMAT_DXT4, 3, 1},
                              {GR_FORMAT_DXT5, 3, 0}, {GR_FORMAT_DXTA, 3, 3},
                              {GR_FORMAT_DXTL, 3, 2}, {GR_FORMAT_DXTN, 3, 0}};
    for (const Format& f : formats) {
        const ImgBlitter *one, *two;
        ASSERT_EQ(ImgBltSelect(f.format, GR_FORMAT_ARGB8888, 0, true, &one, &two), 1u);
        const uint32_t blockBytes = ImgDxtBlockBytes(f.format);
        for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 13u}) {
            for (uint32_t h : {1u, 3u, 6u}) {
                SCOPED_TRACE(testing::Message() << f.format << " " << w << "x" << h);
                BltRandom rnd{f.format * 1000 + w * 10 + h};
                std::vector<uint32_t> pixels(size_t(w) * h);
                for (uint32_t& p : pixels)
                    p = rnd.Next();
                uint32_t blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
                uint32_t pitch = blocksX * blockBytes + 4;
                std::vector<uint8_t> out(size_t(pitch) * blocksY, 0xEE);
                one->Blt({out.data(),
                          nullptr,
                          nullptr,
                          pitch,
                          reinterpret_cast<const uint8_t*>(pixels.data()),
                          nullptr,
                          w * 4,
                          {w, h}});
                for (uint32_t by = 0; by < blocksY; ++by) {
                    for (uint32_t bx = 0; bx < blocksX; ++bx) {
                        uint32_t block[16], v = 0;
                        for (uint32_t r = 0; r < 4; ++r) {
                            for (uint32_t c = 0; c < 4; ++c) {
                                uint32_t x = 4 * bx + c, y = 4 * by + r;
                                if (x < w && y < h)
                                    v = pixels[size_t(y) * w + x];
                                block[4 * r + c] =
                                    f.format == GR_FORMAT_DXTN
                                        ? (v & 0x00FF0000) << 8 | 0x00800000 | (v & 0xFFFF)
                                        : v;
                            }
                        }
                        uint32_t words[4], count = 0;
                        ImgDxtEncodeBlock(words, &count, block, f.alphaEnc, f.transform);
                        ASSERT_EQ(count * 4, blockBytes);
                        ASSERT_EQ(std::memcmp(&out[size_t(by) * pitch + bx * blockBytes], words,
                                              blockBytes),
                                  0)
                            << "block " << bx << "," << by;
                    }
                    for (uint32_t b = blocksX * blockBytes; b < pitch; ++b)
                        ASSERT_EQ(out[size_t(by) * pitch + b], 0xEE) << "row " << by;
                }
            }
        }
    }
}

// A 8 into DXT5 straight gives the blocks of its route through ARGB 8888
// (white pixels), edge blocks gathered alike.
TEST(ImgBlt, AlphaIntoDxt5EqualsItsRouteThroughArgb) {
    const ImgBlitter *direct, *none, *one, *two;
    ASSERT_EQ(ImgBltSelect(GR_FORMAT_DXT5, GR_FORMAT_A8, 0, true, &direct, &none), 1u);
    ASSERT_EQ(ImgBltSelect(GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0, true, &one, &none), 1u);
    ASSERT_EQ(ImgBltSelect(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, true, &two, &none), 1u);
    for (Coord2u dims : {Coord2u{1, 1}, Coord2u{3, 5}, Coord2u{7, 6}, Coord2u{16, 8}}) {
        SCOPED_TRACE(testing::Message() << dims.x << "x" << dims.y);
        BltRandom rnd{dims.x * 31 + dims.y};
        const uint32_t sourcePitch = dims.x + 2;
        std::vector<uint8_t> in(size_t(sourcePitch) * dims.y);
        for (uint8_t& b : in) {
            // Runs of 0 and 255 among the ramps take the six-value mode.
            const uint32_t r = rnd.Next();
            b = r % 4 == 0 ? 0 : r % 4 == 1 ? 255 : uint8_t(r >> 8);
        }
        const uint32_t blocksX = (dims.x + 3) / 4, blocksY = (dims.y + 3) / 4;
        const uint32_t pitch = blocksX * 16 + 4;
        std::vector<uint8_t> a(size_t(pitch) * blocksY, 0xEE), b = a;
        std::vector<uint32_t> temp(size_t(dims.x) * dims.y);
        auto* t = reinterpret_cast<uint8_t*>(temp.data());
        direct->Blt({a.data(), nullptr, nullptr, pitch, in.data(), nullptr, sourcePitch, dims});
        one->Blt({t, nullptr, nullptr, dims.x * 4, in.data(), nullptr, sourcePitch, dims});
        two->Blt({b.data(), nullptr, nullptr, pitch, t, nullptr, dims.x * 4, dims});
        EXPECT_EQ(a, b);
    }
}

// ImageMagick as the outside reader and writer: raw BGRA, BGR, grey and
// 4-bit RGBA samples, converted by it and by the blitters.
class ImgBltMagick : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v convert >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        m_dir = std::filesystem::temp_directory_path() / ("vh-imgblt-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    std::vector<uint8_t> Convert(const std::string& from, const std::vector<uint8_t>& bytes,
                                 const std::string& to) {
        std::string in = (m_dir / "in.raw").string(), out = (m_dir / "out.raw").string();
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Raw samples are read at the depth given before them (8 unless the
        // source says otherwise) and written at 8 bits.
        std::string command = "convert -size " + std::to_string(W) + "x" + std::to_string(H) +
                              " -depth 8 " + from + ":" + in + " -depth 8 " + to + ":" + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    static constexpr uint32_t W = 7, H = 5;
    std::filesystem::path m_dir;
};

std::vector<uint8_t> Blit(uint32_t dest, uint32_t source, const std::vector<uint8_t>& bytes,
                          uint32_t w, uint32_t h) {
    std::vector<uint8_t> out(size_t(w) * h * ImgFmtGetBitCount(dest) / 8);
    const void* s[1] = {bytes.data()};
    void* d[1] = {out.data()};
    EXPECT_TRUE(
        ImgBlt(d, nullptr, dest, nullptr, s, nullptr, source, nullptr, {w, h}, 1, 0, nullptr));
    return out;
}

TEST_F(ImgBltMagick, ByteOrdersAndWideningAgree) {
    BltRandom rnd{5};
    std::vector<uint8_t> bgra(W * H * 4), bgr(W * H * 3), grey(W * H), nibbles(W * H * 2);
    for (auto* v : {&bgra, &bgr, &grey, &nibbles})
        for (uint8_t& b : *v)
            b = uint8_t(rnd.Next());
    // ARGB 8888 is BGRA in memory, RGB 888 is BGR; L 8 is grey.
    EXPECT_EQ(Blit(GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, bgra, W, H), Convert("bgra", bgra, "bgr"));
    std::vector<uint8_t> opaque = Convert("bgr", bgr, "bgra");
    EXPECT_EQ(Blit(GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, bgr, W, H), opaque);
    EXPECT_EQ(Blit(GR_FORMAT_ARGB8888, GR_FORMAT_L8, grey, W, H), Convert("gray", grey, "bgra"));
    // ARGB 4444 holds, from its low byte up, the nibbles B, G, R, A;
    // ImageMagick's 4-bit RGBA reads R, G, B, A high nibble first.
    std::vector<uint8_t> rgba4(nibbles.size());
    for (size_t i = 0; i < nibbles.size(); i += 2) {
        uint32_t v = nibbles[i] | nibbles[i + 1] << 8;
        uint32_t b = v & 0xF, g = v >> 4 & 0xF, r = v >> 8 & 0xF, a = v >> 12;
        rgba4[i] = uint8_t(r << 4 | g);
        rgba4[i + 1] = uint8_t(b << 4 | a);
    }
    EXPECT_EQ(Blit(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, nibbles, W, H),
              Convert("-depth 4 rgba", rgba4, "bgra"));
}

}  // namespace
