// The pixel helpers the blitter files share: unaligned loads and stores, the
// row loop of a per-pixel rule, channel widening and narrowing written as
// their formulas (which ImgPrec.h proves the precision table equal to), the
// luminance of a colour, and the 16-level blend of ImgAlpha.h in a form
// without table lookups, so that the loops built on it vectorise.
// Invariant: each formula here equals its table, proved at compile time.
// Internal to the blitters (ImgBlt*.cpp).
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <cstdint>
#include <cstring>

namespace ImgPix {

inline uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Write32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline uint32_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Write16(uint8_t* p, uint32_t v) {
    uint16_t o = uint16_t(v);
    std::memcpy(p, &o, 2);
}

// A row loop of one per-pixel rule from From pixels into To pixels. Pixels
// are moved with memcpy: levels are aligned, but a caller's pitch or a
// rectangle's offset need not keep wider pixels aligned.
template <typename To, typename From, typename Rule>
__attribute__((always_inline)) inline void Rows(const ImgBltArgs& a, Rule rule) {
    // Locals, so the stores cannot be taken to change the bounds.
    const uint32_t width = a.dims.x, height = a.dims.y;
    const uint32_t destPitch = a.destPitch, sourcePitch = a.sourcePitch;
    uint8_t* const dest = a.dest;
    const uint8_t* const source = a.source;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* __restrict out = dest + size_t(y) * destPitch;
        const uint8_t* __restrict in = source + size_t(y) * sourcePitch;
        for (uint32_t x = 0; x < width; ++x) {
            From v;
            std::memcpy(&v, in + size_t(x) * sizeof(From), sizeof(From));
            To o = To(rule(v));
            std::memcpy(out + size_t(x) * sizeof(To), &o, sizeof(To));
        }
    }
}

// The same with the destination pixel read too: rule(source, destination).
// The two images may not overlap.
template <typename To, typename From, typename Rule>
__attribute__((always_inline)) inline void RowsOver(const ImgBltArgs& a, Rule rule) {
    const uint32_t width = a.dims.x, height = a.dims.y;
    const uint32_t destPitch = a.destPitch, sourcePitch = a.sourcePitch;
    uint8_t* const dest = a.dest;
    const uint8_t* const source = a.source;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* __restrict out = dest + size_t(y) * destPitch;
        const uint8_t* __restrict in = source + size_t(y) * sourcePitch;
        for (uint32_t x = 0; x < width; ++x) {
            From s;
            To d;
            std::memcpy(&s, in + size_t(x) * sizeof(From), sizeof(From));
            std::memcpy(&d, out + size_t(x) * sizeof(To), sizeof(To));
            To o = To(rule(uint32_t(s), uint32_t(d)));
            std::memcpy(out + size_t(x) * sizeof(To), &o, sizeof(To));
        }
    }
}

constexpr uint32_t Up5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
constexpr uint32_t Up6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
constexpr uint32_t Dn4(uint32_t v) {
    return (v - (v >> 4) + 8) >> 4;
}
constexpr uint32_t Dn5(uint32_t v) {
    return (v - (v >> 5) + 4) >> 3;
}
constexpr uint32_t Dn6(uint32_t v) {
    return (v - (v >> 6) + 2) >> 2;
}
// ARGB 4444 widened field by field (17 v each), and narrowed back.
constexpr uint32_t Widen4444(uint32_t v) {
    uint32_t spread = (v & 0xf) | (v & 0xf0) << 4 | (v & 0xf00) << 8 | (v & 0xf000) << 12;
    return spread * 17;
}
constexpr uint32_t Narrow4444(uint32_t v) {
    return Dn4(v >> 24) << 12 | Dn4(v >> 16 & 0xff) << 8 | Dn4(v >> 8 & 0xff) << 4 | Dn4(v & 0xff);
}
// Luminance; the weights add up to 0x10101, so a grey v stays v.
constexpr uint32_t Luminance(uint32_t argb) {
    return (14443 * (argb >> 16 & 0xff) + 46649 * (argb >> 8 & 0xff) + 4701 * (argb & 0xff)) >> 16;
}
// The RGB 565 key of a colour in a palette's inverse table.
constexpr uint32_t Key565(uint32_t argb) {
    return Dn5(argb >> 16 & 0xff) << 11 | Dn6(argb >> 8 & 0xff) << 5 | Dn5(argb & 0xff);
}

constexpr bool CheckFormulas() {
    for (uint32_t v = 0; v < 256; ++v) {
        if (Dn4(v) != g_imgPrecTable[IMG_PREC_DN_4_8 + v] ||
            Dn5(v) != g_imgPrecTable[IMG_PREC_DN_5_8 + v] ||
            Dn6(v) != g_imgPrecTable[IMG_PREC_DN_6_8 + v])
            return false;
    }
    for (uint32_t v = 0; v < 64; ++v) {
        if ((v < 32 && Up5(v) != g_imgPrecTable[IMG_PREC_UP_8_5 + v]) ||
            Up6(v) != g_imgPrecTable[IMG_PREC_UP_8_6 + v])
            return false;
    }
    return true;
}
static_assert(CheckFormulas(), "the channel formulas equal the precision table");

// x / 255 for x up to 15 * 255 + 128, and x / 15 for x up to 7 * 255 + 8:
// a shift and a multiplication instead of a division.
constexpr uint32_t Div255(uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}
constexpr uint32_t Div15(uint32_t x) {
    return x * 2185 >> 15;
}
// The blend without tables. With m = min(k, 15 - k) the part of v at level
// m is (v m + 8) / 15; a level above 7 keeps the rest of the source value
// and adds the part of the destination, a level up to 7 the other way
// round.
constexpr uint32_t Level(uint32_t alpha) {
    return Div255(alpha * 15 + 128);
}
constexpr uint32_t BlendColor(uint32_t s, uint32_t d) {
    uint32_t k = Level(s >> 24);
    uint32_t high = 0u - (k >> 3);  // all ones for levels 8..15
    uint32_t m = k ^ (high & 15);
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t sv = s >> shift & 0xff, dv = d >> shift & 0xff;
        uint32_t ps = Div15(sv * m + 8), pd = Div15(dv * m + 8);
        uint32_t r = ((sv - ps + pd) & high) | ((dv + ps - pd) & ~high);
        out |= r << shift;
    }
    return out;
}
constexpr uint32_t Blend(uint32_t s, uint32_t d) {
    uint32_t sa = s >> 24, da = d >> 24;
    return (sa > da ? sa : da) << 24 | BlendColor(s, d);
}

constexpr bool CheckBlend() {
    for (uint32_t x = 0; x <= 15 * 255 + 128; ++x) {
        if (Div255(x) != x / 255)
            return false;
    }
    for (uint32_t x = 0; x <= 7 * 255 + 8; ++x) {
        if (Div15(x) != x / 15)
            return false;
    }
    // The colour blend is a sum of one part per side, so every level of
    // every alpha and every value per side covers it.
    for (uint32_t alpha = 0; alpha < 256; ++alpha) {
        if (Level(alpha) != ImgAlphaLevel(alpha))
            return false;
    }
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t alpha = (k * 255 + 7) / 15;  // an alpha of level k
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = alpha << 24 | v, d = v << 8;
            if (BlendColor(s, d) != ImgAlphaBlendColor(s, d))
                return false;
        }
    }
    return true;
}
static_assert(CheckBlend(), "the blend without tables equals g_alphaBlendTable");

}  // namespace ImgPix
