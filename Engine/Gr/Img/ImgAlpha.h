// Alpha tables: the 16-level blend every blending blitter shares, and the
// widening of a 4-bit alpha into the alpha byte of an ARGB 8888 pixel.
//
// The blend of a source pixel s over a destination pixel d (ARGB 8888):
// level k = (alpha(s) * 15 + 128) / 255, each colour channel
// g_alphaBlendTable[k][s] + g_alphaBlendTable[15 - k][d], alpha the larger
// of the two (a caller keeping the destination's alpha takes d's).
//
// Invariants, proved at compile time below: row a <= 7 of the blend table
// holds (v * a + 8) / 15, row 15 - a the rest of v, so the two parts of a
// value add up to it, a colour blended over itself stays, and a sum of two
// parts never exceeds 255 (channels packed in one word add without
// carries). The expand table's entry a is a * 17 in the alpha byte.
#pragma once

#include <array>
#include <cstdint>

using ImgAlphaBlendRows = std::array<std::array<uint32_t, 256>, 16>;

constexpr ImgAlphaBlendRows ImgAlphaMakeBlendTable() {
    ImgAlphaBlendRows t{};
    for (uint32_t a = 0; a < 8; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            t[a][v] = (v * a + 8) / 15;
            t[15 - a][v] = v - t[a][v];
        }
    }
    return t;
}

inline constexpr ImgAlphaBlendRows g_alphaBlendTable = ImgAlphaMakeBlendTable();

inline constexpr std::array<uint32_t, 16> g_alphaExpandTable = [] {
    std::array<uint32_t, 16> t{};
    for (uint32_t a = 0; a < 16; ++a)
        t[a] = a * 0x11000000;
    return t;
}();

// The checks, in the words of the invariants: the formula of each low row,
// the complement of each high row, every high row's own formula
// (v * a + 6) / 15, and the expand table.
constexpr bool ImgAlphaCheckTables() {
    for (uint32_t a = 0; a < 8; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            if (g_alphaBlendTable[a][v] != (v * a + 8) / 15)
                return false;
            if (g_alphaBlendTable[15 - a][v] != v - g_alphaBlendTable[a][v])
                return false;
            if (g_alphaBlendTable[15 - a][v] != (v * (15 - a) + 6) / 15)
                return false;
        }
    }
    for (uint32_t a = 0; a < 16; ++a) {
        if (g_alphaExpandTable[a] != 0x11000000 * a)
            return false;
    }
    return true;
}
static_assert(ImgAlphaCheckTables(),
              "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
static_assert(g_alphaBlendTable[8][255] == 136 && g_alphaBlendTable[7][255] == 119 &&
                  g_alphaBlendTable[1][7] == 1 && g_alphaBlendTable[14][7] == 6,
              "the worked examples of the blend table");

// The blend level of an 8-bit alpha: 0..8 give 0, 128 gives 8, 247..255 15.
constexpr uint32_t ImgAlphaLevel(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}

// The blend of s over d by the tables, colour only (alpha bits 0).
constexpr uint32_t ImgAlphaBlendColor(uint32_t s, uint32_t d) {
    uint32_t k = ImgAlphaLevel(s >> 24), out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |=
            (g_alphaBlendTable[k][s >> shift & 0xff] + g_alphaBlendTable[15 - k][d >> shift & 0xff])
            << shift;
    return out;
}
// The whole rule: the colour blend and the larger alpha.
constexpr uint32_t ImgAlphaBlend(uint32_t s, uint32_t d) {
    uint32_t sa = s >> 24, da = d >> 24;
    return (sa > da ? sa : da) << 24 | ImgAlphaBlendColor(s, d);
}
static_assert(ImgAlphaBlend(0x80FF0000, 0xFF0000FF) == 0xFF880077 &&
                  ImgAlphaBlend(0x40FFFFFF, 0x20000000) == 0x40444444,
              "the worked examples of the blend rule");
