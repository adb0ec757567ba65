// Mip filters against a plain reference of their averaging rules, written
// here field by field, on seeded pixels and blocks of every filtered
// format; the chain's stops; the rules' own cases.
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

enum Rule { PLAIN, WEIGHTED, ONE_BIT };

// A pixel as fields from bit 0 up; alpha is the index of the alpha field.
struct Layout {
    uint32_t bytes;
    std::vector<uint32_t> widths;
    int alpha;
    Rule rule;
};

std::vector<uint32_t> Split(const Layout& l, uint32_t v) {
    std::vector<uint32_t> f;
    for (uint32_t w : l.widths) {
        f.push_back(v & ((1u << w) - 1));
        v >>= w;
    }
    return f;
}

uint32_t Join(const Layout& l, const std::vector<uint32_t>& f) {
    uint32_t v = 0, shift = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        v |= f[i] << shift;
        shift += l.widths[i];
    }
    return v;
}

// The averaging rules as stated: plain rounding; alpha-weighted colour with
// floored quotients; one-bit alpha with the mean over the set pixels.
uint32_t RefAverage(const Layout& l, const std::vector<uint32_t>& px) {
    size_t n = px.size(), fields = l.widths.size();
    std::vector<std::vector<uint32_t>> f;
    for (uint32_t p : px)
        f.push_back(Split(l, p));
    bool equal = true;
    if (l.alpha >= 0) {
        for (size_t i = 1; i < n; ++i)
            equal = equal && f[i][size_t(l.alpha)] == f[0][size_t(l.alpha)];
    }
    std::vector<uint32_t> out(fields);
    if (l.rule == PLAIN || equal) {
        for (size_t k = 0; k < fields; ++k) {
            uint32_t sum = 0;
            for (size_t i = 0; i < n; ++i)
                sum += f[i][k];
            out[k] = uint32_t((sum + n / 2) / n);
        }
        if (l.alpha >= 0)
            out[size_t(l.alpha)] = f[0][size_t(l.alpha)];
        return Join(l, out);
    }
    size_t a = size_t(l.alpha);
    if (l.rule == WEIGHTED) {
        uint32_t total = 0;
        for (size_t i = 0; i < n; ++i)
            total += f[i][a];
        for (size_t k = 0; k < fields; ++k) {
            uint32_t sum = 0;
            for (size_t i = 0; i < n; ++i)
                sum += f[i][k] * f[i][a];
            out[k] = sum / total;
        }
        out[a] = uint32_t(total / n);
        return Join(l, out);
    }
    if (n == 2)
        return f[0][a] ? px[0] : px[1];
    uint32_t count = 0;
    std::vector<uint32_t> sums(fields);
    for (size_t i = 0; i < n; ++i) {
        if (!f[i][a])
            continue;
        ++count;
        for (size_t k = 0; k < fields; ++k)
            sums[k] += f[i][k];
    }
    for (size_t k = 0; k < fields; ++k)
        out[k] = sums[k] / count;
    out[a] = count == 1 ? 0 : (1u << l.widths[a]) - 1;
    return Join(l, out);
}

uint32_t RefUnpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (!a)
        return p;
    uint32_t out = p & 0xFF000000;
    for (int s = 0; s < 24; s += 8)
        out |= std::min<uint32_t>(255, (p >> s & 0xFF) * 255 / a) << s;
    return out;
}

struct MipRandom {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525 + 1013904223;
        return state >> 8 ^ state << 13;
    }
};

struct PixelCase {
    uint32_t format;
    Layout layout;
};

const PixelCase PIXEL_CASES[] = {
    {GR_FORMAT_ARGB8888, {4, {8, 8, 8, 8}, 3, WEIGHTED}},
    {GR_FORMAT_XRGB8888, {4, {8, 8, 8, 8}, 3, WEIGHTED}},
    {GR_FORMAT_ABGR8888, {4, {8, 8, 8, 8}, 3, WEIGHTED}},
    {GR_FORMAT_ARGB4444, {2, {4, 4, 4, 4}, 3, WEIGHTED}},
    {GR_FORMAT_ARGB1555, {2, {5, 5, 5, 1}, 3, ONE_BIT}},
    {GR_FORMAT_RGB888, {3, {8, 8, 8}, -1, PLAIN}},
    {GR_FORMAT_BGR888, {3, {8, 8, 8}, -1, PLAIN}},
    {GR_FORMAT_RGB565, {2, {5, 6, 5}, -1, PLAIN}},
    {GR_FORMAT_RGB555, {2, {5, 5, 5, 1}, -1, PLAIN}},  // seeded with the top bit
    {GR_FORMAT_AL88, {2, {8, 8}, 1, WEIGHTED}},
    {GR_FORMAT_AL44, {1, {4, 4}, 1, WEIGHTED}},
    {GR_FORMAT_AL8, {1, {8}, -1, PLAIN}},
    {GR_FORMAT_L8, {1, {8}, -1, PLAIN}},
    {GR_FORMAT_A8, {1, {8}, -1, PLAIN}},
};

// MipRandom pixels whose alphas are often equal within a group (whole rows of
// one alpha), often 0 or full, sometimes anything.
std::vector<uint8_t> SeededPixels(const Layout& l, uint32_t count, uint32_t seed) {
    MipRandom rnd{seed};
    std::vector<uint8_t> bytes(size_t(count) * l.bytes);
    uint32_t rowAlpha = rnd.Next();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = rnd.Next();
        if (l.alpha >= 0) {
            uint32_t shift = 0;
            for (int k = 0; k < l.alpha; ++k)
                shift += l.widths[size_t(k)];
            uint32_t mask = (1u << l.widths[size_t(l.alpha)]) - 1;
            uint32_t pick = rnd.Next() % 8;
            uint32_t a = pick < 3 ? rowAlpha : pick < 5 ? 0 : pick < 7 ? mask : rnd.Next();
            if (i % 16 == 0)
                rowAlpha = rnd.Next();
            v = (v & ~(mask << shift)) | (a & mask) << shift;
        }
        for (uint32_t b = 0; b < l.bytes; ++b)
            bytes[size_t(i) * l.bytes + b] = uint8_t(v >> (8 * b));
    }
    return bytes;
}

uint32_t LoadPixel(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < bytes; ++b)
        v |= uint32_t(p[b]) << (8 * b);
    return v;
}

// Every pixel filter, halving both sides, the width only and the height
// only, against the reference; pitches wider than the rows stay untouched.
TEST(ImgMip, PixelFiltersFollowTheirRules) {
    struct Shape {
        Coord2u source;
        uint32_t fx, fy;
    };
    const Shape shapes[] = {{{16, 8}, 2, 2}, {{16, 1}, 2, 1}, {{1, 16}, 1, 2}};
    for (const PixelCase& c : PIXEL_CASES) {
        Layout ref = c.layout;
        if (c.format == GR_FORMAT_RGB555)
            ref.widths.pop_back();  // averaged as three fields, top bit 0
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " shape " << shape.source.x
                                            << "x" << shape.source.y);
            uint32_t bpp = c.layout.bytes;
            Coord2u dest = {shape.source.x / shape.fx, shape.source.y / shape.fy};
            uint32_t srcPitch = shape.source.x * bpp + 3, dstPitch = dest.x * bpp + 5;
            std::vector<uint8_t> src =
                SeededPixels(c.layout, srcPitch * shape.source.y / bpp + 1, c.format * 31 + 7);
            std::vector<uint8_t> dst(size_t(dstPitch) * dest.y, 0xA5);
            void* levels[2] = {src.data(), dst.data()};
            const uint32_t pitches[2] = {srcPitch, dstPitch};
            ASSERT_EQ(ImgMipGenerate(levels, c.format, shape.source, pitches, 1, 2), 2u);
            for (uint32_t y = 0; y < dest.y; ++y) {
                for (uint32_t x = 0; x < dest.x; ++x) {
                    std::vector<uint32_t> group;
                    for (uint32_t j = 0; j < shape.fy; ++j)
                        for (uint32_t i = 0; i < shape.fx; ++i)
                            group.push_back(LoadPixel(&src[size_t(y * shape.fy + j) * srcPitch +
                                                           size_t(x * shape.fx + i) * bpp],
                                                      bpp));
                    ASSERT_EQ(LoadPixel(&dst[size_t(y) * dstPitch + size_t(x) * bpp], bpp),
                              RefAverage(ref, group))
                        << "at " << x << "," << y;
                }
                for (uint32_t b = dest.x * bpp; b < dstPitch; ++b)
                    ASSERT_EQ(dst[size_t(y) * dstPitch + b], 0xA5) << "pitch gap of row " << y;
            }
        }
    }
}

struct DxtCase {
    uint32_t format;
    uint32_t blockBytes, alphaEnc, decodePost, encodeTransform;
    bool unpremultiply;
    Rule rule;
};

const DxtCase DXT_CASES[] = {
    {GR_FORMAT_DXT1, 8, 1, 0, 0, false, ONE_BIT},   {GR_FORMAT_DXT2, 16, 2, 0, 1, true, WEIGHTED},
    {GR_FORMAT_DXT3, 16, 2, 0, 0, false, WEIGHTED}, {GR_FORMAT_DXT4, 16, 3, 0, 1, true, WEIGHTED},
    {GR_FORMAT_DXT5, 16, 3, 0, 0, false, WEIGHTED}, {GR_FORMAT_DXTA, 8, 3, 3, 3, false, PLAIN},
    {GR_FORMAT_DXTL, 16, 3, 0, 0, false, PLAIN},
};

// The reference DXT shrink: every source block decoded (un-premultiplied
// where the format says), its pixels averaged in groups, the parts outside
// the destination repeating the last decoded one, and the 16 pixels
// encoded with the format's settings.
std::vector<uint8_t> RefShrinkDxt(const DxtCase& c, const std::vector<uint8_t>& src, Coord2u dest,
                                  uint32_t fx, uint32_t fy) {
    const Layout layout = {4, {8, 8, 8, 8}, 3, c.rule};
    uint32_t destBlocksX = (dest.x + 3) / 4, srcBlocksX = (dest.x * fx + 3) / 4;
    std::vector<uint8_t> out;
    uint32_t partW = 4 / fx, partH = 4 / fy;
    for (uint32_t by = 0; by * 4 < dest.y; ++by) {
        for (uint32_t bx = 0; bx < destBlocksX; ++bx) {
            uint32_t pixels[16], part[16] = {};
            for (uint32_t j = 0; j < fy; ++j) {
                for (uint32_t i = 0; i < fx; ++i) {
                    if (bx * 4 + partW * i < dest.x && by * 4 + partH * j < dest.y) {
                        uint32_t decoded[16];
                        size_t block = (size_t(by * fy + j) * srcBlocksX + bx * fx + i);
                        ImgDxtDecodeBlock(decoded, &src[block * c.blockBytes], c.alphaEnc,
                                          c.decodePost);
                        for (uint32_t y = 0; y < partH; ++y)
                            for (uint32_t x = 0; x < partW; ++x) {
                                std::vector<uint32_t> group;
                                for (uint32_t sy = 0; sy < fy; ++sy)
                                    for (uint32_t sx = 0; sx < fx; ++sx) {
                                        uint32_t p = decoded[(y * fy + sy) * 4 + x * fx + sx];
                                        group.push_back(c.unpremultiply ? RefUnpremultiply(p) : p);
                                    }
                                part[y * partW + x] = RefAverage(layout, group);
                            }
                    }
                    for (uint32_t y = 0; y < partH; ++y)
                        for (uint32_t x = 0; x < partW; ++x)
                            pixels[(j * partH + y) * 4 + i * partW + x] = part[y * partW + x];
                }
            }
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, c.alphaEnc, c.encodeTransform);
            for (uint32_t w = 0; w < count; ++w)
                for (uint32_t b = 0; b < 4; ++b)
                    out.push_back(uint8_t(words[w] >> (8 * b)));
        }
    }
    return out;
}

TEST(ImgMip, DxtFiltersDecodeAverageAndEncodeBlockByBlock) {
    struct Shape {
        Coord2u source;
        uint32_t fx, fy;
    };
    // Whole blocks (two rows of 17 destination blocks: more than the 16 a
    // halving decodes at once), partial destination blocks (4 x 4 into 2 x 2:
    // one source block fills all four quadrants), and the one-sided halvings.
    const Shape shapes[] = {{{16, 8}, 2, 2}, {{136, 16}, 2, 2}, {{4, 4}, 2, 2},  {{8, 4}, 2, 2},
                            {{4, 16}, 2, 2}, {{16, 1}, 2, 1},   {{1, 16}, 1, 2}, {{2, 2}, 2, 2}};
    for (const DxtCase& c : DXT_CASES) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " shape " << shape.source.x
                                            << "x" << shape.source.y);
            Coord2u dest = {shape.source.x / shape.fx, shape.source.y / shape.fy};
            uint32_t blocks = (shape.source.x + 3) / 4 * ((shape.source.y + 3) / 4);
            std::vector<uint8_t> src(size_t(blocks) * c.blockBytes);
            MipRandom rnd{c.format * 977 + shape.source.x};
            for (uint8_t& b : src)
                b = uint8_t(rnd.Next());
            std::vector<uint8_t> want = RefShrinkDxt(c, src, dest, shape.fx, shape.fy);
            std::vector<uint8_t> got(want.size(), 0xA5);
            void* levels[2] = {src.data(), got.data()};
            ASSERT_EQ(ImgMipGenerate(levels, c.format, shape.source, nullptr, 1, 2), 2u);
            ASSERT_EQ(got, want);
        }
    }
}

TEST(ImgMip, TheRulesOwnCases) {
    auto shrink = [](uint32_t format, std::vector<uint32_t> pixels) {
        uint32_t out = 0;
        void* levels[2] = {pixels.data(), &out};
        ImgMipGenerate(levels, format, {2, 2}, nullptr, 1, 2);
        return out;
    };
    EXPECT_EQ(shrink(GR_FORMAT_ARGB8888, {0xFF010000, 0xFF020000, 0xFF020000, 0xFF020000}),
              0xFF020000u);
    // Two opaque red and two transparent black: no darkening, alpha 510 / 4.
    EXPECT_EQ(shrink(GR_FORMAT_ARGB8888, {0xFFFF0000, 0xFFFF0000, 0, 0}), 0x7FFF0000u);
    EXPECT_EQ(ImgMipAverage4(0xFFFF0000, 0xFFFF0000, 0, 0), 0x7FFF0000u);
    EXPECT_EQ(ImgMipAverage2(0xFF204060, 0x00FFFFFF), 0x7F204060u);
    EXPECT_EQ(ImgMipAverage2(0x80102030, 0x80112233), 0x80112132u);  // equal alphas: rounded
    EXPECT_EQ(ImgMipUnpremultiply(0x80404040), 0x807F7F7Fu);         // 127.5 floored, not rounded
    EXPECT_EQ(ImgMipUnpremultiply(0x40FF0010), 0x40FF003Fu);         // 255 at most
    EXPECT_EQ(ImgMipUnpremultiply(0x00123456), 0x00123456u);

    // ARGB 1555: one opaque pixel among four is copied and turns clear; two
    // set the bit; of a pair the opaque pixel is taken unchanged.
    uint16_t one[4] = {0xFC00, 0x0000, 0x0000, 0x0000};
    uint16_t out16 = 0;
    void* levels[2] = {one, &out16};
    ImgMipGenerate(levels, GR_FORMAT_ARGB1555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0x7C00u);
    one[1] = 0xFC00;
    ImgMipGenerate(levels, GR_FORMAT_ARGB1555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0xFC00u);
    uint16_t pair[2] = {0x0123, 0x8765};
    levels[0] = pair;
    ImgMipGenerate(levels, GR_FORMAT_ARGB1555, {2, 1}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0x8765u);
    // RGB 555: the top bit is written 0 whatever the source held.
    uint16_t high[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    levels[0] = high;
    ImgMipGenerate(levels, GR_FORMAT_RGB555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(out16, 0x7FFFu);
}

// The chain stops at the first level it cannot make and says how many
// levels hold pixels; the levels below are not touched.
TEST(ImgMip, ChainsStopWhereTheyCannotGoOn) {
    // 12 x 12: 6 x 6 and 3 x 3 are made, 3 x 3 cannot be halved.
    void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {12, 12}, 4, nullptr);
    for (uint32_t i = 0; i < 144; ++i)
        static_cast<uint32_t*>(image[0])[i] = 0xFF000000 | i;
    static_cast<uint32_t*>(image[3])[0] = 0x5A5A5A5A;
    EXPECT_EQ(ImgMipGenerate(image, GR_FORMAT_ARGB8888, {12, 12}, nullptr, 1, 4), 3u);
    EXPECT_EQ(static_cast<uint32_t*>(image[2])[0], 0xFF000014u);  // means of 7, 9, 31, 33
    EXPECT_EQ(static_cast<uint32_t*>(image[3])[0], 0x5A5A5A5Au);
    GrImageFree(image);
    // 8 x 1 with 4 levels: each made by halving the width only.
    void** row = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 1}, 4, nullptr);
    for (uint32_t i = 0; i < 8; ++i)
        static_cast<uint32_t*>(row[0])[i] = 0xFF000000 | i * 16;
    EXPECT_EQ(ImgMipGenerate(row, GR_FORMAT_ARGB8888, {8, 1}, nullptr, 1, 4), 4u);
    EXPECT_EQ(static_cast<uint32_t*>(row[3])[0], 0xFF000038u);
    // More levels than the chain has: stops below 1 x 1.
    uint32_t pixels[3] = {0xFF000000, 0xFF000002, 0};
    void* two[3] = {pixels, pixels + 2, pixels + 2};
    EXPECT_EQ(ImgMipGenerate(two, GR_FORMAT_ARGB8888, {2, 1}, nullptr, 1, 3), 2u);
    EXPECT_EQ(pixels[2], 0xFF000001u);
    // Formats without a filter make nothing, paletted ones included.
    for (uint32_t format : {GR_FORMAT_P8, GR_FORMAT_R32F, GR_FORMAT_VU88, GR_FORMAT_DXTN,
                            GR_FORMAT_INTZ, GR_FORMAT_UV88}) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(ImgMipHasFilter(format));
        EXPECT_EQ(ImgMipGenerate(row, format, {8, 1}, nullptr, 1, 4), 1u);
    }
    GrImageFree(row);
    EXPECT_DEATH(ImgMipGenerate(two, GR_FORMAT_ARGB8888, {2, 1}, nullptr, 0, 2),
                 Literal("levelsProvided"));
    EXPECT_DEATH(ImgMipGenerate(two, GR_FORMAT_ARGB8888, {2, 1}, nullptr, 3, 2),
                 Literal("levelsProvided <= levelsRequested"));
}

}  // namespace
