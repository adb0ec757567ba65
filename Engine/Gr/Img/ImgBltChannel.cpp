// One-channel conversions: ARGB 8888 into luminance, alpha and bump pairs,
// and a few one-channel formats into 16- and 24-bit colour. Each writes
// every pixel of dims from the source pixel at the same place and nothing
// else. (The equal-format copies, and the blends of formats without alpha
// that are copies, are the table's Copy.)
#include "Engine/Gr/Img/ImgBltPixel.h"
#include "Engine/Gr/Img/ImgBltProcs.h"

using namespace ImgPix;

// L 8, and AL 8 whose byte is read as luminance: the source alpha is not
// used.
IMG_TARGET_CLONES void ImgBltToLuminance(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint8_t, uint32_t>(a, [](uint32_t v) { return Luminance(v); });
}
IMG_TARGET_CLONES void ImgBltToA8(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint8_t, uint32_t>(a, [](uint32_t v) { return v >> 24; });
}
// U = red - 128 in the low byte, V = green - 128 in the high one, as
// two's-complement bytes: the top bits flipped.
IMG_TARGET_CLONES void ImgBltToVu88(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint32_t>(a,
                             [](uint32_t v) { return (v >> 16 & 0xff) ^ (v & 0xff00) ^ 0x8080; });
}
// The palette's colours without their alpha, from a table of its own.
void ImgBltP8ToRgb888(const ImgBlitter&, const ImgBltArgs& a) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = a.sourcePalette[i] & 0xffffff;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < a.dims.x; ++x) {
            uint32_t v = palette[in[x]];
            uint8_t* p = out + 3 * size_t(x);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
    }
}
// White with the alpha.
IMG_TARGET_CLONES void ImgBltA8To4444(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint8_t>(a, [](uint32_t v) { return Dn4(v) << 12 | 0xfff; });
}
IMG_TARGET_CLONES void ImgBltL8To565(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint8_t>(a, [](uint32_t v) { return Dn5(v) << 11 | Dn6(v) << 5 | Dn5(v); });
}
