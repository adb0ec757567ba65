// Pixel formats: class bits, sizes, masks and the search by masks, the
// conversion of one pixel, the precision table and the registries.
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgUnpack.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table's examples, checked where they are stated.
static_assert(g_imgPrecTable[IMG_PREC_UP_8_5 + 4] == 33 &&
              g_imgPrecTable[IMG_PREC_UP_8_5 + 5] == 41);
// Widening keeps full intensity full: 31 of 5 bits becomes 255. A 4-bit value is multiplied by 17,
// so 3 becomes 51.
static_assert(g_imgPrecTable[IMG_PREC_UP_8_5 + 31] == 255 &&
              g_imgPrecTable[IMG_PREC_UP_8_4 + 3] == 51);
// The steps lie halfway between multiples of 8, so narrowing rounds to the nearest. Dropping the
// low three bits instead would turn 4 into 0 and 12 into 1.
static_assert(g_imgPrecTable[IMG_PREC_DN_5_8 + 3] == 0 &&
              g_imgPrecTable[IMG_PREC_DN_5_8 + 4] == 1 &&
              g_imgPrecTable[IMG_PREC_DN_5_8 + 11] == 1 &&
              g_imgPrecTable[IMG_PREC_DN_5_8 + 12] == 2);

TEST(Img, FormatsClassifyAndSizeByTheTable) {
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        SCOPED_TRACE(format);
        // Relies on the compressed formats being one unbroken run in the enumeration. A format
        // inserted between DXT1 and DXTN is expected to be compressed with 4 x 4 blocks.
        bool compressed = format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN;
        EXPECT_EQ(bool(ImgFmtClassify(format) & IMG_FMT_COMPRESSED), compressed);
        Coord2u block = ImgFmtGetBlockDims(format);
        EXPECT_EQ(block.x, compressed ? 4u : 1u);
        EXPECT_EQ(block.y, block.x);
    }
    // An alpha-only format counts as packed colour in its layout, yet must not claim to carry
    // colour.
    uint32_t a8 = ImgFmtClassify(GR_FORMAT_A8);
    EXPECT_TRUE(a8 & IMG_FMT_PACKED_COLOR);
    EXPECT_TRUE(a8 & IMG_FMT_ALPHA);
    EXPECT_FALSE(a8 & IMG_FMT_COLOR);
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_ABGR8888), 0x8b2u);
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_P8),
              IMG_FMT_PALETTED | IMG_FMT_COLOR | IMG_FMT_ALPHA | IMG_FMT_ALPHA_1BIT);
    // Compressed formats report bits per pixel: a DXT1 block spends 8 bytes on 16 pixels, which is
    // 4 bits, and a DXT5 block 16 bytes, which is 8.
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT1), 4u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT5), 8u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_BGR888), 24u);
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_ARGB1555), 1u);
    // The unused byte still counts as eight alpha bits here, although converting a pixel to this
    // format drops its alpha.
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_XRGB8888), 8u);
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_DXT3), 4u);
    // Wrapping the name in a string compares the text; comparing the bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_AL44)), u"AL 44");
    // GR_FORMATS is the first value out of range, so this pins the edge of the check.
    EXPECT_DEATH(ImgFmtClassify(GR_FORMATS), Literal("format < GR_FORMATS"));
}

TEST(Img, MasksStackTheFieldsFromBitZero) {
    struct Case {
        uint32_t format;
        ImgFmtMasks masks;
    };
    // Masks are listed as blue, green, red, alpha. RGB565 shows the stacking: five blue bits give
    // 0x001f, six green bits above them 0x07e0, and five red bits 0xf800. Luminance is reported in
    // the red mask, and AL8 uses the same bits for luminance and alpha. Floating-point, paletted
    // and compressed formats have no fields to mask, so all four are zero.
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {0xff, 0xff00, 0xff0000, 0xff000000}},
        {GR_FORMAT_ABGR8888, {0xff, 0xff00, 0xff0000, 0xff000000}},  // lowest field first
        {GR_FORMAT_BGR888, {0xff, 0xff00, 0xff0000, 0}},
        {GR_FORMAT_RGB565, {0x001f, 0x07e0, 0xf800, 0}},
        {GR_FORMAT_ARGB1555, {0x001f, 0x03e0, 0x7c00, 0x8000}},
        {GR_FORMAT_ARGB4444, {0x000f, 0x00f0, 0x0f00, 0xf000}},
        {GR_FORMAT_AL44, {0, 0, 0x0f, 0xf0}},
        {GR_FORMAT_AL88, {0, 0, 0xff, 0xff00}},
        {GR_FORMAT_AL8, {0, 0, 0xff, 0xff}},
        {GR_FORMAT_A8, {0, 0, 0, 0xff}},
        {GR_FORMAT_VU88, {0, 0xff00, 0xff, 0}},
        {GR_FORMAT_UV88, {0xff, 0xff00, 0, 0}},
        {GR_FORMAT_INTZ, {0x00ffffff, 0xff000000, 0, 0}},
        {GR_FORMAT_R32F, {0, 0, 0, 0}},
        {GR_FORMAT_P8, {0, 0, 0, 0}},
        {GR_FORMAT_DXT5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ImgFmtMasks m = ImgFmtGetMasks(c.format);
        EXPECT_EQ(m.blue, c.masks.blue);
        EXPECT_EQ(m.green, c.masks.green);
        EXPECT_EQ(m.red, c.masks.red);
        EXPECT_EQ(m.alpha, c.masks.alpha);
    }
}

TEST(Img, SearchByMasksFindsTheFirstFormatOfItsKind) {
    struct Case {
        ImgFmtMasks masks;
        // Tells luminance from red, which share a mask: {0, 0, 0xff, 0} finds L8 when this is true
        // and nothing when it is false.
        bool luminance;
        // GR_FORMATS stands for no match.
        uint32_t format;
    };
    const Case cases[] = {
        {{0xff, 0xff00, 0xff0000, 0xff000000}, false, GR_FORMAT_ARGB8888},  // never ABGR 8888
        {{0xff0000, 0xff00, 0xff, 0xff000000}, false, GR_FORMATS},          // red lowest
        {{0xff, 0xff00, 0xff0000, 0}, false, GR_FORMAT_XRGB8888},           // before RGB 888
        {{0x001f, 0x07e0, 0xf800, 0}, false, GR_FORMAT_RGB565},
        {{0x001f, 0x03e0, 0x7c00, 0}, false, GR_FORMAT_RGB555},
        {{0, 0, 0, 0xff}, false, GR_FORMAT_A8},
        {{0, 0, 0xff, 0xff}, true, GR_FORMAT_AL8},
        {{0, 0, 0xff, 0}, true, GR_FORMAT_L8},
        {{0, 0, 0xff, 0}, false, GR_FORMATS},
        {{0, 0, 0x0f, 0xf0}, true, GR_FORMAT_AL44},
        {{0, 0, 0x0f, 0xf0}, false, GR_FORMATS},
        {{0x00ffffff, 0xff000000, 0, 0}, false, GR_FORMATS},  // INTZ is neither kind
        {{0, 0, 0, 0}, false, GR_FORMATS},
    };
    for (const Case& c : cases) {
        // Prints the masks rather than the format, because several cases expect the same
        // GR_FORMATS and could not be told apart.
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.masks.blue << " " << c.masks.green << " " << c.masks.red
                     << " " << c.masks.alpha << " " << c.luminance);
        EXPECT_EQ(ImgFmtFindByMasks(c.masks, c.luminance), c.format);
    }
}

TEST(Img, ColoursConvertByWideningAndRoundedNarrowing) {
    struct Case {
        // Both pixel and result are raw packed values, each in its own format's layout.
        uint32_t dest, source, pixel, result;
    };
    // In the first case red 0xff stays full at 31, green 0x80 narrows to 32 of 6 bits and blue
    // 0x40 to 8 of 5 bits: 0xf800 | 0x0400 | 0x0008 = 0xfc08. Luminance is the plain average of
    // the three colours, rounded down: 0xff + 0x01 is 256, and a third of that is 85. The sum
    // passes 255, so it cannot be held in a byte. AL44 widens each nibble by repeating it: 0x8c
    // gives alpha 0x88 and luminance 0xcc.
    const Case cases[] = {
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0x80ff8040, 0xfc08},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80ff8040, 0xfe08},  // alpha: the top bit
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7fff8040, 0x7e08},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x80102030, (0x10 + 0x20 + 0x30) / 3},
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xff00ff01, (0xff + 0x01) / 3},
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x80102030, 0x8020},
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0x7f123456, 0x7f},
        {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x7f123456, 0x00123456},  // alpha dropped
        {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0x00123456, 0xff123456},  // missing: full
        {GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0x7f, 0x7fffffff},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL88, 0x8040, 0x80404040},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL44, 0x8c, 0x88cccccc},
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x5a, 0xff5a5a5a},
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x5a, 0x5a5a5a5a},  // luminance and alpha at once
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0xf81f, 0xffff00ff},
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0x1234, 0x11223344},
        // The swapped formats exchange red and blue.
        {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 0x80112233, 0x80332211},
        {GR_FORMAT_BGR888, GR_FORMAT_ARGB8888, 0x80112233, 0x332211},
        {GR_FORMAT_RGB565, GR_FORMAT_ABGR8888, 0xff0000ff, 0xf800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.dest << " <- " << c.source << " " << std::hex << c.pixel);
        EXPECT_EQ(ImgFmtConvertColor(c.dest, c.source, c.pixel), c.result);
    }
    // Compressed and paletted formats have no colour fields within a single pixel, so either one
    // is refused, as destination and as source alike.
    EXPECT_DEATH(ImgFmtConvertColor(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0),
                 Literal("s_flags[destFormat]"));
    EXPECT_DEATH(ImgFmtConvertColor(GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0),
                 Literal("s_flags[sourceFormat]"));
}

// One pixel converted agrees with the blitter converting a level of it,
// both ways between ARGB 8888 and each packed format the blitters reach.
TEST(Img, PixelsConvertLikeTheBlitter) {
    const uint32_t formats[] = {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555, GR_FORMAT_RGB565,
                                GR_FORMAT_RGB555,   GR_FORMAT_RGB888,   GR_FORMAT_ABGR8888};
    // Alphas 0x80 and 0x7F fall on either side of the point where a 1-bit alpha switches.
    const uint32_t samples[] = {0x00000000, 0xFFFFFFFF, 0x80112233,
                                0x7F8899AA, 0x10F0E0D0, 0xC0408010};
    for (uint32_t format : formats) {
        for (uint32_t argb : samples) {
            // Both start at zero because a two- or three-byte format fills only part of the 32
            // bits. The rest must be zero for the comparison with the converted value to hold.
            uint32_t packed = 0, back = 0;
            const void* source[1] = {&argb};
            void* dest[1] = {&packed};
            unsigned passes = 0;
            // ASSERT, since the comparison and the way back both need this output.
            ASSERT_TRUE(ImgBlt(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888,
                               nullptr, {1, 1}, 1, 0, &passes));
            EXPECT_EQ(ImgFmtConvertColor(format, GR_FORMAT_ARGB8888, argb), packed)
                << "format " << format << " pixel " << std::hex << argb;
            // The way back starts from the packed pixel just made. Its result is compared with the
            // other converter, not with the starting ARGB value, because narrowing has already
            // lost bits.
            source[0] = &packed;
            dest[0] = &back;
            ASSERT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, format,
                               nullptr, {1, 1}, 1, 0, &passes));
            EXPECT_EQ(ImgFmtConvertColor(GR_FORMAT_ARGB8888, format, packed), back)
                << "format " << format << " pixel " << std::hex << packed;
        }
    }
}

// Each registry answers by its key: the blitters by (destination, source,
// flags), with a copy for every format; the others by format.
TEST(Img, RegistriesAnswerByTheirKeys) {
    // Returns the number of passes: 0 when the conversion cannot be done, 1 for a single blitter
    // and 2 when two are chained. The chosen blitters are not looked at.
    auto Passes = [](uint32_t dest, uint32_t source, uint32_t flags, bool samePalette = true) {
        const ImgBlitter *one, *two;
        return ImgBltSelect(dest, source, flags, samePalette, &one, &two);
    };
    EXPECT_EQ(Passes(GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0), 1u);
    EXPECT_EQ(Passes(GR_FORMAT_DXTN, GR_FORMAT_DXTN, 0), 1u);
    EXPECT_EQ(Passes(GR_FORMAT_RGB565, GR_FORMAT_RGB565, GR_BLT_BLEND), 1u);  // a copy
    EXPECT_EQ(Passes(GR_FORMAT_VU88, GR_FORMAT_RGB565, GR_BLT_BLEND), 0u);
    EXPECT_EQ(Passes(GR_FORMAT_P8, GR_FORMAT_P8, 0), 1u);         // one palette: copied
    EXPECT_EQ(Passes(GR_FORMAT_P8, GR_FORMAT_P8, 0, false), 2u);  // through colours
    EXPECT_EQ(Passes(GR_FORMAT_ARGB8888, GR_FORMAT_DXT3, 0), 1u);
    EXPECT_EQ(Passes(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, 0), 1u);
    EXPECT_EQ(Passes(GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, 0), 1u);
    // No single blitter joins these two, so the answer is a chain of two.
    EXPECT_EQ(Passes(GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, 0), 2u);
    EXPECT_EQ(
        Passes(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA),
        1u);
    EXPECT_EQ(Passes(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 8), 0u);  // no such flag

    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        SCOPED_TRACE(format);
        // Narrower than the compressed run tested earlier: it stops at DXT5, so DXTA, DXTL and
        // DXTN have to be treated separately below.
        bool dxt = format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXT5;
        // Written as a list of exceptions, so a newly added format is expected to have a mip
        // filter unless it is named here.
        bool mip = format != GR_FORMAT_R32F && format != GR_FORMAT_P8 && format != GR_FORMAT_VU88 &&
                   format != GR_FORMAT_DXTN && format != GR_FORMAT_INTZ && format != GR_FORMAT_UV88;
        EXPECT_EQ(ImgMipHasFilter(format), mip);
        // The ranges follow the order of the enumeration, so moving or inserting a format can
        // change what is expected here.
        bool adjustable = format <= GR_FORMAT_RGB555 ||
                          (format >= GR_FORMAT_AL88 && format <= GR_FORMAT_L8) || dxt ||
                          format == GR_FORMAT_DXTL;
        EXPECT_EQ(ImgAdjCanApply(format), adjustable);
        EXPECT_EQ(ImgUnpackCanApply(format),
                  format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_DXT5);
    }

    // A registry filled at run time refuses a key twice and one past its end.
    ImgRegistry<int, 4> registry;
    registry.Add(1, 10);
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_NE(registry.Find(1), nullptr);
    EXPECT_EQ(*registry.Find(1), 10);
    // Key 0 is in range but was never added; key 4 is the first beyond a registry of four. Looking
    // up either gives null.
    EXPECT_EQ(registry.Find(0), nullptr);
    EXPECT_EQ(registry.Find(4), nullptr);
    // Each death statement runs in a child process, so neither changes the registry here. The
    // message is the same for a repeated key and for one past the end.
    EXPECT_DEATH(registry.Add(1, 11), Literal("listed twice"));
    EXPECT_DEATH(registry.Add(4, 11), Literal("listed twice"));
}

}  // namespace
