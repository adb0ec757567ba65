// Bicubic scaling: the general path against a double-precision reference
// written from the definition, the halving path against the general path,
// and the cases whose results are known outright.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Pixels = std::vector<uint32_t>;

Pixels Random(const Coord2u& dims, uint32_t seed, bool mixedAlpha) {
    std::mt19937 rng(seed);
    Pixels p(size_t(dims.x) * dims.y);
    for (uint32_t& v : p) {
        v = rng();
        if (!mixedAlpha)
            v |= 0xff000000;
        else if (v % 3 == 0)
            v &= 0x00ffffff;  // some fully transparent texels
        else if (v % 3 == 1)
            v |= 0xff000000;
    }
    return p;
}

Pixels Scale(const Pixels& source, const Coord2u& sourceDims, const Coord2u& destDims, float a,
             bool general) {
    Pixels out(size_t(destDims.x) * destDims.y);
    if (general)
        ImgScaleResample(out.data(), destDims, source.data(), sourceDims, a);
    else
        ImgScale(out.data(), destDims, source.data(), sourceDims, a);
    return out;
}

double Weight(int k, double t, double a) {
    switch (k) {
        case -1:
            return -a * t * t * t + 2 * a * t * t - a * t;
        case 0:
            return (2 - a) * t * t * t + (a - 3) * t * t + 1;
        case 1:
            return (a - 2) * t * t * t + (3 - 2 * a) * t * t + a * t;
        default:
            return a * t * t * t - a * t * t;
    }
}

// One destination pixel in double precision: channel c (0 blue .. 3 alpha).
double Reference(const Pixels& s, const Coord2u& sd, const Coord2u& dd, uint32_t x, uint32_t y,
                 double a, int c, bool* weighted) {
    double sy = (y + 0.5) * sd.y / dd.y - 0.5, sx = (x + 0.5) * sd.x / dd.x - 0.5;
    double y0 = std::floor(sy), x0 = std::floor(sx);
    double alpha = 0, plain = 0, premul = 0;
    for (int j = -1; j <= 2; ++j) {
        uint32_t row = uint32_t(int64_t(y0) + j) % sd.y;
        for (int i = -1; i <= 2; ++i) {
            uint32_t col = uint32_t(int64_t(x0) + i) % sd.x;
            uint32_t p = s[size_t(row) * sd.x + col];
            double w = Weight(j, sy - y0, a) * Weight(i, sx - x0, a);
            double pa = p >> 24, pc = p >> (8 * c) & 0xff;
            alpha += w * pa;
            plain += w * pc;
            premul += w * pc * pa;
        }
    }
    alpha = std::fmin(255, std::fmax(0, alpha));
    double rounded = std::round(alpha);
    *weighted = rounded != 0 && rounded != 255;
    if (c == 3)
        return rounded;
    double v = *weighted ? premul / alpha : plain;
    return std::round(std::fmin(255, std::fmax(0, v)));
}

TEST(ImgScale, GeneralPathWithinOneOfTheDefinition) {
    struct Case {
        Coord2u source, dest;
        float a;
    };
    for (const Case& c : {Case{{37, 23}, {16, 41}, 0.5f}, Case{{5, 3}, {7, 9}, 1.0f},
                          Case{{64, 64}, {45, 45}, 0.75f}, Case{{1, 1}, {3, 2}, 1.0f},
                          Case{{100, 7}, {33, 7}, 0.5f}}) {
        Pixels source = Random(c.source, c.source.x, true);
        Pixels out = Scale(source, c.source, c.dest, c.a, true);
        for (uint32_t y = 0; y < c.dest.y; ++y) {
            for (uint32_t x = 0; x < c.dest.x; ++x) {
                uint32_t p = out[size_t(y) * c.dest.x + x];
                for (int ch = 0; ch < 4; ++ch) {
                    bool weighted = false;
                    double want = Reference(source, c.source, c.dest, x, y, c.a, ch, &weighted);
                    ASSERT_NEAR(double(p >> (8 * ch) & 0xff), want, 1.0)
                        << c.source.x << "x" << c.source.y << " at " << x << "," << y << " ch "
                        << ch;
                }
            }
        }
    }
}

TEST(ImgScale, HalvingPathEqualsTheGeneralPath) {
    for (float a : {0.0f, 0.5f, 1.0f, 0.3f, 2.7f, -0.6f}) {
        for (Coord2u source : {Coord2u{2, 2}, Coord2u{64, 32}, Coord2u{8, 2}, Coord2u{2, 16}}) {
            Coord2u dest = {source.x / 2, source.y / 2};
            ASSERT_TRUE(ImgScaleIsHalving(dest, source));
            Pixels image = Random(source, source.x * 7 + source.y, true);
            EXPECT_EQ(Scale(image, source, dest, a, false), Scale(image, source, dest, a, true))
                << a << " " << source.x << "x" << source.y;
        }
    }
    for (auto [source, dest] : {std::pair{Coord2u{64, 64}, Coord2u{32, 16}},
                                {Coord2u{48, 48}, Coord2u{24, 24}},
                                {Coord2u{64, 64}, Coord2u{64, 64}}})
        EXPECT_FALSE(ImgScaleIsHalving(dest, source));
}

TEST(ImgScale, KnownResults) {
    // Its own size: t = 0 takes the centre texel alone.
    Pixels image = Random({9, 5}, 1, true);
    EXPECT_EQ(Scale(image, {9, 5}, {9, 5}, 0.0f, true), image);
    // A uniform opaque image halves to itself at every sharpness.
    for (float a : {0.0f, 0.5f, 1.0f, 3.0f}) {
        Pixels flat(16 * 16, 0xff3a7bc4);
        EXPECT_EQ(Scale(flat, {16, 16}, {8, 8}, a, false), Pixels(64, 0xff3a7bc4)) << a;
    }
    // Sharpness 0: a 2 x 2 box of the centre texels.
    Pixels box = {0xff000000, 0xff000004, 0xff000008, 0xff00000c};
    EXPECT_EQ(Scale(box, {2, 2}, {1, 1}, 0.0f, false), Pixels{0xff000006});
    // Wrapping as unsigned 32-bit indices: the tap at -1 of column 0 is
    // column (2^32 - 1) mod 6 = 3 of a 6-wide row, and column 0 itself of a
    // 5-wide one. At t = 0.25 and sharpness 1, w(-1) = -0.140625.
    Pixels six = {0xff646464, 0xff646464, 0xff646464, 0xff000000, 0xff646464, 0xff646464};
    EXPECT_EQ(Scale(six, {6, 1}, {4, 1}, 1.0f, true)[0] & 0xff, 114u);
    Pixels five = {0xff646464, 0xff646464, 0xff646464, 0xff646464, 0xff000000};
    EXPECT_EQ(Scale(five, {5, 1}, {3, 1}, 1.0f, true)[0] & 0xff, 100u);
    // Colour comes only from the visible texels: red transparent texels,
    // green opaque ones.
    Pixels mixed(4 * 4);
    for (uint32_t i = 0; i < 16; ++i)
        mixed[i] = (i + i / 4) % 2 ? 0xff00ff00 : 0x00ff0000;
    for (uint32_t p : Scale(mixed, {4, 4}, {2, 2}, 0.5f, false)) {
        EXPECT_EQ(p >> 16 & 0xff, 0u);
        EXPECT_GT(p >> 24, 0u);
    }
    // A hard edge overshoots and clamps at sharpness 0.5.
    Pixels edge(8 * 2);
    for (uint32_t i = 0; i < 16; ++i)
        edge[i] = i % 8 < 4 ? 0xff000000 : 0xffffffff;
    Pixels halved = Scale(edge, {8, 2}, {4, 1}, 0.5f, false);
    EXPECT_EQ(halved[0] & 0xff, 0u);
    EXPECT_EQ(halved[2] & 0xff, 255u);
}

// The alpha-only scaler gives the alpha of the ARGB 8888 one, whatever the
// colour, on halvings (where zero-weight taps are left out) and other sizes.
TEST(ImgScale, AlphaImagesScaleToTheAlphaOfArgb) {
    const std::pair<Coord2u, Coord2u> sizes[] = {
        {{64, 32}, {32, 16}}, {{2, 2}, {1, 1}}, {{8, 2}, {4, 1}}, {{2, 16}, {1, 8}},
        {{12, 10}, {8, 8}},   {{2, 1}, {1, 1}}, {{5, 3}, {3, 2}}, {{9, 5}, {9, 5}}};
    for (float a : {0.0f, 0.5f, 1.0f, 2.7f, -0.6f}) {
        for (auto [source, dest] : sizes) {
            SCOPED_TRACE(testing::Message() << a << " " << source.x << "x" << source.y << " to "
                                            << dest.x << "x" << dest.y);
            Pixels argb = Random(source, source.x * 13 + dest.y, true);
            std::vector<uint8_t> alphas(argb.size()), scaled(size_t(dest.x) * dest.y);
            for (size_t i = 0; i < argb.size(); ++i)
                alphas[i] = uint8_t(argb[i] >> 24);
            ImgScaleA8(scaled.data(), dest, alphas.data(), source, a);
            Pixels want = Scale(argb, source, dest, a, false);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(scaled[i], want[i] >> 24) << "pixel " << i;
        }
    }
}

// At sharpness 0 a halving of A 8 sums four alphas in integers: every sum
// from 0 to 4 x 255 rounds as the general float resampler rounds it.
TEST(ImgScale, AlphaBoxHalvingsRoundEverySumAsTheResampler) {
    const Coord2u source = {2048, 2}, dest = {1024, 1};
    Pixels argb(size_t(source.x) * source.y);
    std::vector<uint8_t> alphas(argb.size()), scaled(dest.x);
    for (uint32_t k = 0; k < dest.x; ++k) {
        const uint32_t sum = std::min(k, 4u * 255);
        const uint32_t at[4] = {2 * k, 2 * k + 1, source.x + 2 * k, source.x + 2 * k + 1};
        for (uint32_t i = 0; i < 4; ++i)
            alphas[at[i]] = uint8_t(sum / 4 + (i < sum % 4 ? 1 : 0));
    }
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint32_t(alphas[i]) << 24 | 0x123456;
    ImgScaleA8(scaled.data(), dest, alphas.data(), source, 0.0f);
    const Pixels want = Scale(argb, source, dest, 0.0f, true);
    for (uint32_t k = 0; k < dest.x; ++k)
        ASSERT_EQ(scaled[k], want[k] >> 24) << "sum " << std::min(k, 4u * 255);
}

// An alpha image's mip chain and its DXT5 encode, the short way (A 8 all
// along), equal those of the same image as white ARGB 8888 pixels: the
// cloud alpha textures took the long way before.
TEST(ImgScale, AlphaChainsEncodeAsTheirWhiteArgbImage) {
    for (float a : {0.0f, 0.5f}) {
        for (Coord2u dims : {Coord2u{64, 64}, Coord2u{32, 8}, Coord2u{4, 16}}) {
            SCOPED_TRACE(testing::Message() << a << " " << dims.x << "x" << dims.y);
            const uint32_t levels = ImgCalcLevelCount(dims);
            void** alpha = ImgMemAlloc(GR_FORMAT_A8, dims, 0, nullptr);
            void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
            std::mt19937 rng(dims.x + dims.y);
            auto* level0 = static_cast<uint8_t*>(alpha[0]);
            // Plateaus of 0 and 255 with ramps and noise between, as
            // terrain gives.
            for (uint32_t y = 0; y < dims.y; ++y) {
                for (uint32_t x = 0; x < dims.x; ++x) {
                    int v = int(x * 37 + y * 11) % 600 - 170 + int(rng() % 9);
                    level0[y * dims.x + x] = uint8_t(std::clamp(v, 0, 255));
                }
            }
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                static_cast<uint32_t*>(argb[0])[i] = uint32_t(level0[i]) << 24 | 0xFFFFFF;
            ASSERT_TRUE(GrImageBuildMips({alpha, nullptr, GR_FORMAT_A8, dims, 1, 0, a}));
            ASSERT_TRUE(GrImageBuildMips({argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0, a}));
            void** fromAlpha = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
            void** fromArgb = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
            ASSERT_TRUE(GrImageBlt(fromAlpha, nullptr, GR_FORMAT_DXT5, alpha, nullptr, GR_FORMAT_A8,
                                   dims, levels, 0));
            ASSERT_TRUE(GrImageBlt(fromArgb, nullptr, GR_FORMAT_DXT5, argb, nullptr,
                                   GR_FORMAT_ARGB8888, dims, levels, 0));
            for (uint32_t l = 0; l < levels; ++l) {
                const size_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, l);
                EXPECT_EQ(std::memcmp(fromAlpha[l], fromArgb[l], bytes), 0) << "level " << l;
            }
            for (void** image : {alpha, argb, fromAlpha, fromArgb})
                GrImageFree(image);
        }
    }
}

// The image operation converts other formats through ARGB 8888 around the
// scaler: RGB 565 in, DXT5 out, as the conversions and the scaler in turn.
TEST(ImgScale, ImageScaleConvertsAroundTheScaler) {
    Coord2u sourceDims = {12, 10}, destDims = {8, 8};
    std::vector<uint16_t> source(size_t(sourceDims.x) * sourceDims.y);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint16_t(i * 2654435761u >> 7);
    std::vector<uint8_t> dest(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, destDims, 0));
    ASSERT_TRUE(GrImageScale({dest.data(), nullptr, GR_FORMAT_DXT5, destDims, source.data(),
                              nullptr, GR_FORMAT_RGB565, sourceDims, 0.5f}));

    Pixels argb(source.size()), scaled(size_t(destDims.x) * destDims.y);
    std::vector<uint8_t> want(dest.size());
    const void* from[1] = {source.data()};
    void* to[1] = {argb.data()};
    ASSERT_TRUE(GrImageBlt(to, nullptr, GR_FORMAT_ARGB8888, from, nullptr, GR_FORMAT_RGB565,
                           sourceDims, 1, 0));
    ImgScale(scaled.data(), destDims, argb.data(), sourceDims, 0.5f);
    const void* fromScaled[1] = {scaled.data()};
    void* toWant[1] = {want.data()};
    ASSERT_TRUE(GrImageBlt(toWant, nullptr, GR_FORMAT_DXT5, fromScaled, nullptr, GR_FORMAT_ARGB8888,
                           destDims, 1, 0));
    EXPECT_EQ(dest, want);
}

}  // namespace
