// Blending blitters: a source composed over the destination by its alpha
// with the 16-level rule of ImgAlpha.h, between two images of one
// uncompressed format and from ARGB 8888 into every uncompressed format.
// Each reads the destination pixel, widens it where its format is
// narrower, blends and narrows the result back; nothing outside dims is
// read or written, and no pixel depends on another.
#include "Engine/Gr/Img/ImgBltPixel.h"
#include "Engine/Gr/Img/ImgBltProcs.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"

using namespace ImgPix;

namespace {

// A luminance and alpha pair as a grey ARGB pixel.
constexpr uint32_t Grey(uint32_t alpha, uint32_t lum) {
    return alpha << 24 | lum * 0x010101;
}

// The palette index of a colour through the destination's inverse table.
uint8_t PaletteIndex(const uint8_t* inverse, uint32_t argb) {
    return inverse[argb >> 31 ? Key565(argb) : IMG_PAL_INVERSE_TRANSPARENT];
}

}  // namespace

// Between equal formats.

// ARGB 8888, and XRGB 8888 whose top byte takes part as alpha the same way.
IMG_TARGET_CLONES void ImgBltBlendArgb(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint32_t, uint32_t>(a, [](uint32_t s, uint32_t d) { return Blend(s, d); });
}
// The destination's alpha kept.
IMG_TARGET_CLONES void ImgBltBlendArgbKeepAlpha(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint32_t, uint32_t>(
        a, [](uint32_t s, uint32_t d) { return (d & 0xff000000) | BlendColor(s, d); });
}
IMG_TARGET_CLONES void ImgBltBlend4444(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint16_t>(
        a, [](uint32_t s, uint32_t d) { return Narrow4444(Blend(Widen4444(s), Widen4444(d))); });
}
// One alpha bit: the source pixel where it is set, else the destination's.
IMG_TARGET_CLONES void ImgBltBlend1555(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint16_t>(a, [](uint32_t s, uint32_t d) { return s >> 15 ? s : d; });
}
// The luminance formats blend their luminance as a grey colour; the low
// byte of the blended grey is the blended luminance.
IMG_TARGET_CLONES void ImgBltBlendAl88(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint16_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t r = Blend(Grey(s >> 8, s & 0xff), Grey(d >> 8, d & 0xff));
        return (r >> 24) << 8 | (r & 0xff);
    });
}
IMG_TARGET_CLONES void ImgBltBlendAl44(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint8_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t r =
            Blend(Grey(17 * (s >> 4), 17 * (s & 0xf)), Grey(17 * (d >> 4), 17 * (d & 0xf)));
        return Dn4(r >> 24) << 4 | Dn4(r & 0xff);
    });
}
// One byte that is luminance and alpha at once; only the blended
// luminance is stored.
IMG_TARGET_CLONES void ImgBltBlendAl8(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint8_t>(
        a, [](uint32_t s, uint32_t d) { return BlendColor(Grey(s, s), d) & 0xff; });
}
IMG_TARGET_CLONES void ImgBltBlendA8(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint8_t>(a, [](uint32_t s, uint32_t d) { return s > d ? s : d; });
}
// The source's colour where its palette entry is opaque enough (bit 31),
// else the destination's own; either looked up again in the destination's
// inverse table, so every pixel of dims is rewritten.
void ImgBltBlendP8(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t* sp = a.sourcePalette;
    const uint32_t* dp = a.destPalette;
    const uint8_t* inverse = a.destInverse;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < a.dims.x; ++x) {
            uint32_t c = sp[in[x]] >> 31 ? sp[in[x]] : dp[out[x]];
            out[x] = PaletteIndex(inverse, c);
        }
    }
}

// ARGB 8888 over the other uncompressed formats.

// XRGB 8888: the top byte is not read (alpha 0), the source alpha is
// written there.
IMG_TARGET_CLONES void ImgBltBlendOverXrgb(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint32_t, uint32_t>(a, [](uint32_t s, uint32_t d) { return Blend(s, d & 0xffffff); });
}
IMG_TARGET_CLONES void ImgBltBlendOver4444(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint32_t>(
        a, [](uint32_t s, uint32_t d) { return Narrow4444(Blend(s, Widen4444(d))); });
}
IMG_TARGET_CLONES void ImgBltBlendOver1555(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint32_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t w = (0u - (d >> 15)) << 24 | Up5(d >> 10 & 0x1f) << 16 | Up5(d >> 5 & 0x1f) << 8 |
                     Up5(d & 0x1f);
        uint32_t r = Blend(s, w);
        return (r >> 31) << 15 | Dn5(r >> 16 & 0xff) << 10 | Dn5(r >> 8 & 0xff) << 5 |
               Dn5(r & 0xff);
    });
}
void ImgBltBlendOver888(const ImgBlitter&, const ImgBltArgs& a) {
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < a.dims.x; ++x) {
            uint8_t* p = out + 3 * size_t(x);
            uint32_t d = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            uint32_t r = BlendColor(Read32(in + 4 * size_t(x)), d);
            p[0] = uint8_t(r);
            p[1] = uint8_t(r >> 8);
            p[2] = uint8_t(r >> 16);
        }
    }
}
IMG_TARGET_CLONES void ImgBltBlendOver565(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint32_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t w = Up5(d >> 11) << 16 | Up6(d >> 5 & 0x3f) << 8 | Up5(d & 0x1f);
        return Key565(BlendColor(s, w));
    });
}
IMG_TARGET_CLONES void ImgBltBlendOver555(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint32_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t w = Up5(d >> 10 & 0x1f) << 16 | Up5(d >> 5 & 0x1f) << 8 | Up5(d & 0x1f);
        uint32_t r = BlendColor(s, w);
        return Dn5(r >> 16 & 0xff) << 10 | Dn5(r >> 8 & 0xff) << 5 | Dn5(r & 0xff);
    });
}
IMG_TARGET_CLONES void ImgBltBlendOverAl88(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint16_t, uint32_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t r = Blend(s, Grey(d >> 8, d & 0xff));
        return (r >> 24) << 8 | Luminance(r);
    });
}
IMG_TARGET_CLONES void ImgBltBlendOverAl44(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint32_t>(a, [](uint32_t s, uint32_t d) {
        uint32_t r = Blend(s, Grey(17 * (d >> 4), 17 * (d & 0xf)));
        return Dn4(r >> 24) << 4 | Dn4(Luminance(r));
    });
}
// AL 8 and L 8 keep the luminance of the blended colour only.
IMG_TARGET_CLONES void ImgBltBlendOverL8(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint32_t>(
        a, [](uint32_t s, uint32_t d) { return Luminance(BlendColor(s, d * 0x010101)); });
}
// The colour terms do not reach an alpha-only pixel.
IMG_TARGET_CLONES void ImgBltBlendOverA8(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint8_t, uint32_t>(a,
                                [](uint32_t s, uint32_t d) { return s >> 24 > d ? s >> 24 : d; });
}
void ImgBltBlendOverP8(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t* dp = a.destPalette;
    const uint8_t* inverse = a.destInverse;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < a.dims.x; ++x)
            out[x] = PaletteIndex(inverse, Blend(Read32(in + 4 * size_t(x)), dp[out[x]]));
    }
}
