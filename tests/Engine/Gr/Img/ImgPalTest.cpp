// Palette inverse tables: colours equal to a candidate entry, ties, the
// most transparent entry, and palettes with one candidate or none.
#include "Engine/Gr/Img/ImgPal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

using Palette = std::array<uint32_t, IMG_PAL_ENTRIES>;

struct FreeInverse {
    void operator()(uint8_t* inverse) const {
        ImgPalFreeInverse(inverse);
    }
};
using Inverse = std::unique_ptr<uint8_t, FreeInverse>;

Inverse Build(const Palette& palette) {
    return Inverse(ImgPalBuildInverse(palette.data()));
}

// The ARGB colour an RGB 565 colour widens to, with the given alpha.
uint32_t Widen565(uint32_t k, uint32_t alpha) {
    uint32_t r = k >> 11, g = k >> 5 & 0x3f, b = k & 0x1f;
    return alpha << 24 | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

uint32_t Rgb565(uint32_t argb) {
    return (argb >> 19 & 0x1f) << 11 | (argb >> 10 & 0x3f) << 5 | (argb >> 3 & 0x1f);
}

TEST(Img, InverseTableMapsEveryColourOfAnOpaqueEntryToIt) {
    // Seeded palettes of 565 colours, a few entries transparent: a colour
    // equal to a candidate maps to the lowest candidate of that colour, and
    // no colour maps to a transparent entry.
    for (uint32_t seed : {1u, 77u, 4242u, 900001u}) {
        SCOPED_TRACE(seed);
        Palette palette;
        uint32_t state = seed;
        for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
            state = state * 1103515245 + 12345;
            uint32_t alpha =
                (state >> 8) % 8 == 0 ? (state >> 20) % 128 : 128 + (state >> 20) % 128;
            state = state * 1103515245 + 12345;
            palette[i] = Widen565(state >> 16, alpha);
        }
        Inverse inverse = Build(palette);
        for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
            uint8_t chosen = inverse.get()[Rgb565(palette[i])];
            EXPECT_GE(palette[chosen] >> 24, 128u) << "entry " << i;
            if (palette[i] >> 24 < 128)
                continue;
            uint32_t lowest = i;
            for (uint32_t j = 0; j < i; ++j) {
                if (palette[j] >> 24 >= 128 && (palette[j] & 0xffffff) == (palette[i] & 0xffffff))
                    lowest = j;
            }
            EXPECT_EQ(chosen, lowest) << "entry " << i;
        }
        for (uint32_t k = 0; k < IMG_PAL_INVERSE_TRANSPARENT; ++k)
            ASSERT_GE(palette[inverse.get()[k]] >> 24, 128u) << "colour " << k;
    }
}

TEST(Img, InverseTableBreaksTiesAndNamesTheMostTransparentEntry) {
    // Two identical opaque entries: the lower index.
    Palette palette;
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        palette[i] = Widen565(i * 251, 255);
    palette[200] = palette[30];
    Inverse inverse = Build(palette);
    EXPECT_EQ(inverse.get()[Rgb565(palette[30])], 30);
    // Byte 65536: the first of the least alpha; 0 when all are opaque.
    EXPECT_EQ(inverse.get()[IMG_PAL_INVERSE_TRANSPARENT], 0);
    palette[7] = 0x10ffffff;
    palette[9] = 0x10000000;
    EXPECT_EQ(Build(palette).get()[IMG_PAL_INVERSE_TRANSPARENT], 7);
}

TEST(Img, InverseTableOfOneCandidateOrNone) {
    // One opaque entry takes every colour.
    Palette palette;
    palette.fill(0x40ffffff);
    palette[123] = 0xff102030;
    palette[5] = 0x20ffffff;
    Inverse one = Build(palette);
    for (uint32_t k = 0; k < IMG_PAL_INVERSE_TRANSPARENT; ++k)
        ASSERT_EQ(one.get()[k], 123) << k;
    EXPECT_EQ(one.get()[IMG_PAL_INVERSE_TRANSPARENT], 5);
    // No candidate at all: every colour maps to the most transparent entry.
    palette[123] = 0x7f102030;
    Inverse none = Build(palette);
    for (uint32_t k = 0; k <= IMG_PAL_INVERSE_TRANSPARENT; ++k)
        ASSERT_EQ(none.get()[k], 5) << k;
}

}  // namespace

namespace {

TEST(ImgPal, HasAlphaOnlyWhenAnEntryIsNotOpaque) {
    Palette palette;
    palette.fill(0xFF102030);  // repeated colours, all opaque
    EXPECT_FALSE(ImgPalHasAlpha(palette.data()));
    palette[255] = 0xFE102030;
    EXPECT_TRUE(ImgPalHasAlpha(palette.data()));
}

}  // namespace
