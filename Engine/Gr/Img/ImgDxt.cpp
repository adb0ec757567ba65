// DXT block coding.
//
// The colour encoder works in fixed-point YCbCr: it takes the axis of widest
// spread (luminance weighted double), fits the two other channels to it by
// least squares, quantises the two ends outward to RGB 565 and then walks
// one 565 field of one endpoint at a time while that lowers the summed
// distance. It keeps the block's mode rules: all 16 pixels counting, four
// colours and c0 > c1; transparent pixels, three colours, c0 <= c1 and
// index 3 for them. Decoding is exact to the rules in ImgDxt.h, c0 <= c1
// blocks interpolating the midpoint in every format: stored textures
// depend on it.
#include "Engine/Gr/Img/ImgDxt.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstring>

namespace {

uint16_t Read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t Widen5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
uint32_t Widen6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
uint32_t Narrow5(uint32_t v) {
    return (v - (v >> 5) + 4) >> 3;
}
uint32_t Narrow6(uint32_t v) {
    return (v - (v >> 6) + 2) >> 2;
}

void Split(uint32_t c, uint32_t rgb[3]) {
    rgb[0] = c >> 16 & 0xff;
    rgb[1] = c >> 8 & 0xff;
    rgb[2] = c & 0xff;
}

uint16_t To565(uint32_t argb) {
    return uint16_t(Narrow5(argb >> 16 & 0xff) << 11 | Narrow6(argb >> 8 & 0xff) << 5 |
                    Narrow5(argb & 0xff));
}

}  // namespace

uint32_t ImgDxtBlockBytes(uint32_t format) {
    ASSERT_TEXT(ImgFmtClassify(format) & IMG_FMT_COMPRESSED, "IMG_FMT_COMPRESSED");
    return ImgFmtGetBitCount(format) * 2;
}

void ImgDxtFormatCoding(uint32_t format, uint32_t* alphaEnc, uint32_t* transform) {
    switch (format) {
        case GR_FORMAT_DXT1:
            *alphaEnc = 1;
            *transform = 0;
            return;
        case GR_FORMAT_DXT2:
            *alphaEnc = 2;
            *transform = 1;
            return;
        case GR_FORMAT_DXT3:
            *alphaEnc = 2;
            *transform = 0;
            return;
        case GR_FORMAT_DXT4:
            *alphaEnc = 3;
            *transform = 1;
            return;
        case GR_FORMAT_DXT5:
            *alphaEnc = 3;
            *transform = 0;
            return;
        case GR_FORMAT_DXTA:
            *alphaEnc = 3;
            *transform = 3;
            return;
        case GR_FORMAT_DXTL:
            *alphaEnc = 3;
            *transform = 2;
            return;
        case GR_FORMAT_DXTN:
            *alphaEnc = 3;
            *transform = 0;
            return;
        default:
            FATAL_SWITCH(format);
    }
}

void ImgDxtAlphaPalette(uint32_t values[8], uint32_t a0, uint32_t a1) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtDecodeAlphaExplicit(uint32_t pixels[16], const uint8_t alphaBlock[8]) {
    for (int i = 0; i < 16; ++i) {
        uint32_t word = Read32(alphaBlock + (i / 8) * 4);
        uint32_t v = word >> (4 * (i % 8)) & 0xf;
        pixels[i] = (pixels[i] & 0x00ffffff) | (v * 17) << 24;
    }
}

void ImgDxtDecodeAlphaInterp(uint32_t pixels[16], const uint8_t alphaBlock[8]) {
    uint32_t values[8];
    ImgDxtAlphaPalette(values, alphaBlock[0], alphaBlock[1]);
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i)
        codes |= uint64_t(alphaBlock[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00ffffff) | values[codes >> (3 * i) & 7] << 24;
}

void ImgDxtEncodeAlphaExplicit(uint8_t alphaBlock[8], const uint32_t pixels[16]) {
    uint32_t words[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        words[i / 8] |= ((a * 15 + 128) / 255) << (4 * (i % 8));
    }
    Write32(alphaBlock, words[0]);
    Write32(alphaBlock + 4, words[1]);
}

void ImgDxtEncodeAlphaInterp(uint8_t alphaBlock[8], const uint32_t pixels[16]) {
    uint32_t lo = 255, hi = 0, mn = 255, mx = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        if (a && a < lo)
            lo = a;
        if (a != 255 && a > hi)
            hi = a;
        if (a < mn)
            mn = a;
        if (a > mx)
            mx = a;
    }
    uint64_t codes = 0;
    if (lo < hi && 5 * (mx - mn) <= 7 * (hi - lo)) {
        static const uint32_t remap[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        alphaBlock[0] = uint8_t(mx);
        alphaBlock[1] = uint8_t(mn);
        uint32_t range = mx - mn;
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t p = (range / 14 + a - mn) * 7 / range;
            ASSERT_TEXT(p < 8, "index < arrsize(remapTable)");
            codes |= uint64_t(remap[p]) << (3 * i);
        }
    } else {
        static const uint32_t remap[6] = {0, 2, 3, 4, 5, 1};
        uint32_t e = lo > 253 ? 254 : lo;
        uint32_t f = hi < e + 1 ? e + 1 : hi;
        alphaBlock[0] = uint8_t(e);
        alphaBlock[1] = uint8_t(f);
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                // Alphas outside [e, f] go to the nearer end.
                uint32_t c = a < e ? e : a > f ? f : a;
                uint32_t p = ((f - e) / 10 + c - e) * 5 / (f - e);
                ASSERT_TEXT(p <= 5, "index <= 5");
                code = remap[p];
            }
            codes |= uint64_t(code) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        alphaBlock[2 + i] = uint8_t(codes >> (8 * i));
}

uint32_t ImgDxtYccToRgb(uint32_t y, uint32_t cb, uint32_t cr) {
    // Arithmetic right shifts of signed values: floor division by 2^32.
    auto clamp = [](int64_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    int64_t ys = int64_t(65536) * y;
    uint32_t r = clamp((ys + int64_t(103197) * cr - 0xC98E600000ll) >> 32);
    uint32_t g = clamp((ys - int64_t(12272) * cb - int64_t(30688) * cr + 0x53E8400000ll) >> 32);
    uint32_t b = clamp((ys + int64_t(121613) * cb - 0xED86500000ll) >> 32);
    return r << 16 | g << 8 | b;
}

void ImgDxtRgbToYcc(uint32_t ycc[3], uint32_t argb) {
    uint32_t r = argb >> 16 & 0xff, g = argb >> 8 & 0xff, b = argb & 0xff;
    ycc[0] = 13992 * r + 47053 * g + 4748 * b;
    ycc[1] = 32897 * b - 7540 * r - 25356 * g + 8388480;
    ycc[2] = 32897 * r - 3015 * b - 29881 * g + 8388480;
}

void ImgDxtFitLine(double* slope, double* intercept, const uint32_t* x, const uint32_t* y,
                   uint32_t n) {
    double sx = 0, sy = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
    }
    double mx = sx / n, sxx = 0, sxy = 0;
    for (uint32_t i = 0; i < n; ++i) {
        double d = x[i] - mx;
        sxx += d * d;
        sxy += d * y[i];
    }
    if (sxx >= 1 && std::fabs(sxy / sxx) <= 100) {
        *slope = sxy / sxx;
        *intercept = (sy - *slope * sx) / n;
    } else {
        *slope = 0;
        *intercept = sy / n;
    }
}

uint32_t ImgDxtAssignIndices(uint32_t* indices, int32_t channelSums[3], uint16_t c0, uint16_t c1,
                             const uint32_t pixels[16], const uint32_t ycc[16][3],
                             const bool counts[16], bool transparent) {
    uint32_t palette[4], paletteYcc[4][3];
    ImgDxtColorPalette(palette, c0, c1, false);
    for (int e = 0; e < 4; ++e)
        ImgDxtRgbToYcc(paletteYcc[e], palette[e]);
    uint32_t entries = transparent ? 3 : 4;
    uint32_t word = 0, error = 0;
    channelSums[0] = channelSums[1] = channelSums[2] = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 3;
        if (counts[i]) {
            uint32_t bestDistance = 0xffffffff;
            for (uint32_t e = 0; e < entries; ++e) {
                auto diff = [&](int c) {
                    return ycc[i][c] > paletteYcc[e][c] ? ycc[i][c] - paletteYcc[e][c]
                                                        : paletteYcc[e][c] - ycc[i][c];
                };
                uint32_t d = 2 * diff(0) + diff(1) + diff(2);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = e;
                }
            }
            error += bestDistance;
            for (int c = 0; c < 3; ++c)
                channelSums[c] +=
                    int32_t(pixels[i] >> (8 * c) & 0xff) - int32_t(palette[best] >> (8 * c) & 0xff);
        }
        word |= best << (2 * i);
    }
    *indices = word;
    return error;
}

void ImgDxtEncodeColorBlock(uint32_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t threshold) {
    bool counts[16];
    uint32_t count = 0;
    uint32_t ycc[16][3];
    uint32_t lo[3] = {0xffffffff, 0xffffffff, 0xffffffff}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        counts[i] = pixels[i] >= threshold << 24;
        if (!counts[i])
            continue;
        ++count;
        ImgDxtRgbToYcc(ycc[i], pixels[i]);
        for (int c = 0; c < 3; ++c) {
            lo[c] = ycc[i][c] < lo[c] ? ycc[i][c] : lo[c];
            hi[c] = ycc[i][c] > hi[c] ? ycc[i][c] : hi[c];
        }
    }
    if (!count) {
        uint16_t c = To565(pixels[0]);
        endpoints[0] = c ? c - 1u : 0u;
        endpoints[1] = c ? c : 1u;
        *indices = 0xffffffff;
        return;
    }

    // The axis of widest spread, luminance counting double; the two other
    // channels follow it along their least-squares lines.
    uint32_t rY = 2 * (hi[0] - lo[0]), rCb = hi[1] - lo[1], rCr = hi[2] - lo[2];
    int axis = rY < rCb ? 1 : 0;
    if ((rY > rCb ? rY : rCb) < rCr)
        axis = 2;
    uint32_t xs[16], n = 0;
    for (int i = 0; i < 16; ++i)
        if (counts[i])
            xs[n++] = ycc[i][axis];
    uint32_t low[3], high[3];
    low[axis] = lo[axis];
    high[axis] = hi[axis];
    for (int c = 0; c < 3; ++c) {
        if (c == axis)
            continue;
        uint32_t ys[16];
        n = 0;
        for (int i = 0; i < 16; ++i)
            if (counts[i])
                ys[n++] = ycc[i][c];
        double slope, intercept;
        ImgDxtFitLine(&slope, &intercept, xs, ys, n);
        auto at = [&](uint32_t x) {
            double v = intercept + slope * x;
            return uint32_t(v < 0 ? 0 : v > 4294967295.0 ? 4294967295.0 : v);
        };
        low[c] = at(lo[axis]);
        high[c] = at(hi[axis]);
    }
    uint32_t rgbLow = ImgDxtYccToRgb(low[0], low[1], low[2]);
    uint32_t rgbHigh = ImgDxtYccToRgb(high[0], high[1], high[2]);
    auto down = [](uint32_t v, uint32_t top) { return v * top / 255; };
    auto up = [](uint32_t v, uint32_t top) { return (v * top + 254) / 255; };
    uint16_t cA = uint16_t(down(rgbLow >> 16 & 0xff, 31) << 11 | down(rgbLow >> 8 & 0xff, 63) << 5 |
                           down(rgbLow & 0xff, 31));
    uint16_t cB = uint16_t(up(rgbHigh >> 16 & 0xff, 31) << 11 | up(rgbHigh >> 8 & 0xff, 63) << 5 |
                           up(rgbHigh & 0xff, 31));
    if (cA == cB) {
        if ((cB & 0x1f) == 31)
            --cA;
        else
            ++cB;
    }
    bool transparent = count < 16;
    if ((!transparent && cA < cB) || (transparent && cA > cB)) {
        uint16_t t = cA;
        cA = cB;
        cB = t;
    }

    // Nudge one channel of one endpoint at a time while that lowers the
    // error: blue c0, blue c1, green c0, green c1, red c0, red c1.
    static const uint32_t steps[3] = {1, 32, 2048}, masks[3] = {0x1f, 0x7e0, 0xf800};
    uint16_t cand[2] = {cA, cB}, best[2] = {cA, cB};
    uint32_t bestIndices = 0, bestError = 0xffffffff;
    int32_t bestSums[3] = {0, 0, 0};
    uint32_t t = 0;
    for (;;) {
        uint32_t candIndices;
        int32_t sums[3];
        uint32_t error = ImgDxtAssignIndices(&candIndices, sums, cand[0], cand[1], pixels, ycc,
                                             counts, transparent);
        if (error < bestError) {
            best[0] = cand[0];
            best[1] = cand[1];
            bestIndices = candIndices;
            bestError = error;
            std::memcpy(bestSums, sums, sizeof sums);
            if (error < count << 19)
                break;
            if (t)
                --t;
        }
        uint32_t k = t / 2, j = t % 2;
        if (k == 3)
            break;
        cand[0] = best[0];
        cand[1] = best[1];
        uint32_t old = cand[j];
        uint32_t moved = bestSums[k] > 0 ? old + steps[k] : old - steps[k];
        cand[j] = uint16_t((old & ~masks[k]) + (moved & masks[k]));
        if (cand[0] != cand[1] && (cand[0] > cand[1]) == transparent) {
            uint16_t s = cand[0];
            cand[0] = cand[1];
            cand[1] = s;
        }
        ASSERT_TEXT(cand[0] == cand[1] || (cand[0] > cand[1]) == !transparent,
                    "(endpoint[0] > endpoint[1]) == (!transparent)");
        ++t;
    }
    endpoints[0] = best[0];
    endpoints[1] = best[1];
    *indices = bestIndices;
}

void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], uint32_t alphaEnc,
                       uint32_t transform) {
    *outCount = 0;
    if (transform == 2) {
        for (int i = 0; i < 16; ++i) {
            uint32_t rgb[3];
            Split(pixels[i], rgb);
            uint32_t l = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
            l = l > rgb[2] ? l : rgb[2];
            pixels[i] = (pixels[i] & 0x00ffffff) | l << 24;
        }
    }
    uint8_t alpha[8] = {};
    if (alphaEnc == 2 || alphaEnc == 3) {
        if (alphaEnc == 2)
            ImgDxtEncodeAlphaExplicit(alpha, pixels);
        else
            ImgDxtEncodeAlphaInterp(alpha, pixels);
        out[(*outCount)++] = Read32(alpha);
        out[(*outCount)++] = Read32(alpha + 4);
    }
    if (transform == 3)
        return;
    if (transform == 1 || transform == 2) {
        if (alphaEnc == 2)
            ImgDxtDecodeAlphaExplicit(pixels, alpha);
        else
            ImgDxtDecodeAlphaInterp(pixels, alpha);
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24, rgb[3];
            Split(pixels[i], rgb);
            for (uint32_t& c : rgb) {
                if (transform == 1)
                    c = (c * a + 128) / 255;
                else
                    c = a ? ((255 * c + a / 2) / a > 255 ? 255 : (255 * c + a / 2) / a) : 0;
            }
            pixels[i] = a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    }
    uint32_t endpoints[2], indices;
    ImgDxtEncodeColorBlock(endpoints, &indices, pixels, alphaEnc == 1 ? 128 : 0);
    out[(*outCount)++] = endpoints[0] | endpoints[1] << 16;
    out[(*outCount)++] = indices;
}

void ImgDxtDecodeBlock(uint32_t pixels[16], const uint8_t* block, uint32_t alphaEnc,
                       uint32_t post) {
    const uint8_t* colour = block;
    if (alphaEnc == 2 || alphaEnc == 3)
        colour = block + 8;
    else if (alphaEnc != 1)
        FATAL_SWITCH(alphaEnc);
    if (post == 3) {
        for (int i = 0; i < 16; ++i)
            pixels[i] = 0;
    } else {
        uint32_t palette[4];
        ImgDxtColorPalette(palette, Read16(colour), Read16(colour + 2), alphaEnc == 1);
        uint32_t word = Read32(colour + 4);
        for (int i = 0; i < 16; ++i)
            pixels[i] = palette[word >> (2 * i) & 3];
    }
    if (alphaEnc == 2)
        ImgDxtDecodeAlphaExplicit(pixels, block);
    else if (alphaEnc == 3)
        ImgDxtDecodeAlphaInterp(pixels, block);
    if (post == 1 || post == 2) {
        for (int i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24, rgb[3];
            if (post == 1 && !a)
                continue;
            Split(pixels[i], rgb);
            for (uint32_t& c : rgb) {
                if (post == 1)
                    c = (255 * c + a / 2) / a > 255 ? 255 : (255 * c + a / 2) / a;
                else
                    c = (c * a + 128) / 255;
            }
            pixels[i] = (post == 2 ? 0xffu : a) << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
        }
    }
}

void ImgDxtEncodeSolidBlock(uint8_t block[8], uint32_t color, bool allowThreeColor) {
    uint32_t rgb[3];
    Split(color, rgb);
    const uint32_t bits[3] = {5, 6, 5};
    uint32_t a[3], b[3], frac[3];
    for (int c = 0; c < 3; ++c) {
        uint32_t v = rgb[c];
        uint32_t lo = bits[c] == 5 ? (v - (v >> 5)) >> 3 : (v - (v >> 6)) >> 2;
        uint32_t top = bits[c] == 5 ? 31 : 63;
        auto widen = [&](uint32_t q) { return bits[c] == 5 ? Widen5(q) : Widen6(q); };
        uint32_t next = lo < top ? widen(lo + 1) : widen(lo) + 1;
        frac[c] = (v - widen(lo)) * 12 / (next - widen(lo));
        uint32_t up = lo < top ? lo + 1 : lo;
        if (frac[c] < 2) {
            a[c] = lo;
            b[c] = lo;
        } else if (frac[c] <= 5) {
            a[c] = lo;
            b[c] = up;
        } else if (frac[c] <= 9) {
            a[c] = up;
            b[c] = lo;
        } else {
            a[c] = up;
            b[c] = up;
        }
    }
    uint32_t cA = a[0] << 11 | a[1] << 5 | a[2], cB = b[0] << 11 | b[1] << 5 | b[2];
    uint32_t n = 0, sum = 0;
    for (int c = 0; c < 3; ++c) {
        if (a[c] == b[c])
            continue;
        ++n;
        bool aLow = a[c] < b[c];
        sum += aLow ? frac[c] : 12 - frac[c];
    }
    uint32_t position = n ? (sum + n / 2) / n : 0;
    bool three = allowThreeColor && (n == 0 || position == 5 || position == 6);
    if (!n && !three) {
        if (cB == 0xffff) {
            --cA;
            position = 12;
        } else {
            ++cB;
            position = 0;
        }
    }
    if ((three && cA > cB) || (!three && cA <= cB)) {
        uint32_t t = cA;
        cA = cB;
        cB = t;
        position = 12 - position;
    }
    uint32_t index = three ? 2 : position < 2 ? 0 : position <= 5 ? 2 : position <= 9 ? 3 : 1;
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i)
        word |= index << (2 * i);
    Write32(block, cA | cB << 16);
    Write32(block + 4, word);
}

void ImgDxtMakeAlphaBlock(uint8_t alphaBlock[8], uint32_t alpha) {
    ASSERT_TEXT(alpha <= 0xff, "alpha <= 0xff");
    std::memset(alphaBlock, 0, 8);
    alphaBlock[0] = alphaBlock[1] = uint8_t(alpha);
}
