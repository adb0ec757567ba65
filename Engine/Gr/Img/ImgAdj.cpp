// Colour adjusters.
#include "Engine/Gr/Img/ImgAdj.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <immintrin.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// GCC 12's AVX-512 intrinsics start their results from an undefined vector
// and warn about it where they are inlined (its bug 105593).
#if defined(__clang__)
#define ADJ_AVX512_WARNINGS_OFF
#define ADJ_AVX512_WARNINGS_ON
#else
#define ADJ_AVX512_WARNINGS_OFF                                                                \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define ADJ_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#endif

namespace {

struct Fixed {
    int32_t m[3][4];
    // Whether every new channel comes from its old channel alone (no
    // off-diagonal coefficient): each is then a function of one byte,
    // written out in `table` (blue, green, red, alpha kept) when an ARGB
    // level will use it.
    bool perChannel;
    bool hasTable;
    // Whether the per-channel functions fit the 16-bit form of the vector
    // steps (FitsWords); the table does the rest of the row.
    bool words;
    ImgAdjSimd simd;
    alignas(64) uint8_t table[3][256];
};

// blue, green, red in; the same out, clamped.
void Transform(const Fixed& f, const uint32_t in[3], uint32_t out[3]) {
    for (int r = 0; r < 3; ++r) {
        int64_t v = int64_t(f.m[r][0]) * in[0] + int64_t(f.m[r][1]) * in[1] +
                    int64_t(f.m[r][2]) * in[2] + int64_t(f.m[r][3]);
        v = v < 0 ? 0 : v > 0xffffff ? 0xffffff : v;
        out[r] = uint32_t(v >> 16);
    }
}

uint32_t TransformArgb(const Fixed& f, uint32_t p) {
    uint32_t in[3] = {p & 0xff, p >> 8 & 0xff, p >> 16 & 0xff}, out[3];
    Transform(f, in, out);
    return (p & 0xff000000) | out[2] << 16 | out[1] << 8 | out[0];
}

uint16_t Transform565(const Fixed& f, uint16_t c) {
    uint32_t b = c & 0x1f, g = c >> 5 & 0x3f, r = c >> 11;
    uint32_t in[3] = {(b << 3) | (b >> 2), (g << 2) | (g >> 4), (r << 3) | (r >> 2)}, out[3];
    Transform(f, in, out);
    auto n5 = [](uint32_t v) { return (v - (v >> 5) + 4) >> 3; };
    auto n6 = [](uint32_t v) { return (v - (v >> 6) + 2) >> 2; };
    return uint16_t(n5(out[2]) << 11 | n6(out[1]) << 5 | n5(out[0]));
}

// Every format keeps the block's mode: a c0 <= c1 block interpolates the
// midpoint in the 16-byte formats as well (ImgDxt.h), so turning it into a
// four-colour block would move its texels of index 2 and 3.
void AdjustColorBlock(const Fixed& f, uint8_t* block) {
    uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    uint32_t indices;
    std::memcpy(&indices, block + 4, 4);
    uint16_t p = Transform565(f, c0), q = Transform565(f, c1);
    bool four = c0 > c1;
    bool swap = four ? p < q : p >= q;
    c0 = swap ? q : p;
    c1 = swap ? p : q;
    if (four && p == q) {
        indices = 0;
    } else if (swap) {
        if (four) {
            indices ^= 0x55555555;
        } else {
            // Three-colour mode: 0 and 1 exchange (the low bit flips where
            // the high bit is clear), 2 and 3 stay.
            indices ^= ~indices >> 1 & 0x55555555;
        }
    }
    block[0] = uint8_t(c0);
    block[1] = uint8_t(c0 >> 8);
    block[2] = uint8_t(c1);
    block[3] = uint8_t(c1 >> 8);
    std::memcpy(block + 4, &indices, 4);
}

// One level of an adjuster's format, adjusted in place.
using AdjustProc = void (*)(uint8_t* bits, uint32_t format, const Coord2u& dims, const Fixed& f);

// Coefficients below 32 and offsets below 4096 in magnitude keep every sum
// of a channel inside 32 bits, so the row loop runs in 32-bit lanes
// (vectorised) with the same results as the 64-bit form.
bool FitsInt32(const Fixed& f) {
    for (const auto& row : f.m) {
        for (int k = 0; k < 3; ++k)
            if (row[k] >= 1 << 21 || row[k] <= -(1 << 21))
                return false;
        if (row[3] >= 1 << 28 || row[3] <= -(1 << 28))
            return false;
    }
    return true;
}

// The row loop in 32-bit lanes, built for each vector step (the compiler
// vectorises it for the step's width).
__attribute__((always_inline)) inline void AdjustArgbRow32(uint32_t* __restrict pixels,
                                                           size_t count, const Fixed& f) {
    const int32_t m00 = f.m[0][0], m01 = f.m[0][1], m02 = f.m[0][2], m03 = f.m[0][3];
    const int32_t m10 = f.m[1][0], m11 = f.m[1][1], m12 = f.m[1][2], m13 = f.m[1][3];
    const int32_t m20 = f.m[2][0], m21 = f.m[2][1], m22 = f.m[2][2], m23 = f.m[2][3];
    auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 0xffffff ? 0xffffff : v) >> 16; };
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        int32_t b = int32_t(p & 0xff), g = int32_t(p >> 8 & 0xff), r = int32_t(p >> 16 & 0xff);
        uint32_t nb = clamp(m00 * b + m01 * g + m02 * r + m03);
        uint32_t ng = clamp(m10 * b + m11 * g + m12 * r + m13);
        uint32_t nr = clamp(m20 * b + m21 * g + m22 * r + m23);
        pixels[i] = (p & 0xff000000) | nr << 16 | ng << 8 | nb;
    }
}

__attribute__((target("avx2"))) void AdjustArgbRow32Avx2(uint32_t* __restrict pixels, size_t count,
                                                         const Fixed& f) {
    AdjustArgbRow32(pixels, count, f);
}
__attribute__((target("avx512f,avx512bw"))) void AdjustArgbRow32Avx512(uint32_t* __restrict pixels,
                                                                       size_t count,
                                                                       const Fixed& f) {
    AdjustArgbRow32(pixels, count, f);
}

void AdjustArgbPlain(uint8_t* bits, size_t pixels, const Fixed& f) {
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, bits + 4 * i, 4);
        v = TransformArgb(f, v);
        std::memcpy(bits + 4 * i, &v, 4);
    }
}

// The per-channel form: each byte through its channel's table.
void AdjustArgbTable(uint8_t* bits, size_t pixels, const Fixed& f) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bits + 4 * i;
        p[0] = f.table[0][p[0]];
        p[1] = f.table[1][p[1]];
        p[2] = f.table[2][p[2]];
    }
}

// A per-channel function floor((m x + c) / 2^16), clamped to a byte, in
// 16-bit lanes: with m = mh 2^16 + ml and c = ch 2^16 + cl (ml, cl the
// unsigned low halves) it is mh x + ch + floor((ml x + cl) / 2^16), whose
// last term is the high half of ml x plus the carry of adding cl to its
// low half. With |mh| <= 64 and |ch| <= 8192 every partial sum stays
// inside a signed word, and the saturating pack to bytes is the clamp.
bool FitsWords(const Fixed& f) {
    for (int r = 0; r < 3; ++r) {
        int32_t mh = f.m[r][r] >> 16, ch = f.m[r][3] >> 16;
        if (mh < -64 || mh > 64 || ch < -8192 || ch > 8192)
            return false;
    }
    return true;
}

// The four coefficient words of the 16-bit form, each repeated per lane
// (blue, green, red, alpha: alpha multiplies by 1 and adds nothing).
struct WordCoefficients {
    alignas(32) int16_t mh[16], ml[16], ch[16], cl[16];
};
WordCoefficients MakeWordCoefficients(const Fixed& f) {
    WordCoefficients w;
    for (int lane = 0; lane < 16; ++lane) {
        int r = lane % 4;
        bool alpha = r == 3;
        int32_t m = alpha ? 1 << 16 : f.m[r][r], c = alpha ? 0 : f.m[r][3];
        w.mh[lane] = int16_t(m >> 16);
        w.ml[lane] = int16_t(m & 0xffff);
        w.ch[lane] = int16_t(c >> 16);
        w.cl[lane] = int16_t(c & 0xffff);
    }
    return w;
}
__attribute__((target("avx2"))) inline __m256i AdjustWords(__m256i x, __m256i mh, __m256i ml,
                                                           __m256i ch, __m256i cl,
                                                           __m256i clBiased) {
    const __m256i bias = _mm256_set1_epi16(int16_t(0x8000));
    __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(x, ml), cl);
    // low < cl (unsigned): the low half carried; -1 in such lanes.
    __m256i carry = _mm256_cmpgt_epi16(clBiased, _mm256_xor_si256(low, bias));
    __m256i q = _mm256_add_epi16(_mm256_mullo_epi16(x, mh), _mm256_mulhi_epu16(x, ml));
    return _mm256_sub_epi16(_mm256_add_epi16(q, ch), carry);
}
// Eight pixels a step; returns the pixels done.
__attribute__((target("avx2"))) size_t AdjustArgbWordsAvx2(uint8_t* bits, size_t pixels,
                                                           const Fixed& f) {
    const WordCoefficients w = MakeWordCoefficients(f);
    const __m256i mh = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.mh));
    const __m256i ml = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.ml));
    const __m256i ch = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.ch));
    const __m256i cl = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.cl));
    const __m256i clBiased = _mm256_xor_si256(cl, _mm256_set1_epi16(int16_t(0x8000)));
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(bits + 4 * i);
        __m256i v = _mm256_loadu_si256(p);
        __m256i lo = AdjustWords(_mm256_unpacklo_epi8(v, zero), mh, ml, ch, cl, clBiased);
        __m256i hi = AdjustWords(_mm256_unpackhi_epi8(v, zero), mh, ml, ch, cl, clBiased);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    return i;
}

ADJ_AVX512_WARNINGS_OFF
// The same 16-bit form sixteen pixels a step where the processor has
// AVX-512 (BW).
__attribute__((target("avx512f,avx512bw"))) inline __m512i AdjustWords512(__m512i x, __m512i mh,
                                                                          __m512i ml, __m512i ch,
                                                                          __m512i cl) {
    __m512i low = _mm512_add_epi16(_mm512_mullo_epi16(x, ml), cl);
    // low < cl (unsigned): the low half carried, one more below.
    __mmask32 carry = _mm512_cmplt_epu16_mask(low, cl);
    __m512i q = _mm512_add_epi16(_mm512_mullo_epi16(x, mh), _mm512_mulhi_epu16(x, ml));
    q = _mm512_add_epi16(q, ch);
    return _mm512_mask_sub_epi16(q, carry, q, _mm512_set1_epi16(-1));
}
__attribute__((target("avx512f,avx512bw"))) size_t AdjustArgbWordsAvx512(uint8_t* bits,
                                                                         size_t pixels,
                                                                         const Fixed& f) {
    const WordCoefficients w = MakeWordCoefficients(f);
    const __m512i mh =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(w.mh)));
    const __m512i ml =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(w.ml)));
    const __m512i ch =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(w.ch)));
    const __m512i cl =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(w.cl)));
    const __m512i zero = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        uint8_t* p = bits + 4 * i;
        __m512i v = _mm512_loadu_si512(p);
        __m512i lo = AdjustWords512(_mm512_unpacklo_epi8(v, zero), mh, ml, ch, cl);
        __m512i hi = AdjustWords512(_mm512_unpackhi_epi8(v, zero), mh, ml, ch, cl);
        _mm512_storeu_si512(p, _mm512_packus_epi16(lo, hi));
    }
    return i;
}
ADJ_AVX512_WARNINGS_ON

ImgAdjSimd WidestSimd() {
    static const ImgAdjSimd s_widest =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? ImgAdjSimd::AVX512
        : __builtin_cpu_supports("avx2")                                        ? ImgAdjSimd::AVX2
                                                                                : ImgAdjSimd::PLAIN;
    return s_widest;
}
std::atomic<ImgAdjSimd> s_simdLimit{ImgAdjSimd::AVX512};

void AdjustArgb(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    size_t pixels = size_t(dims.x) * dims.y;
    if (f.simd == ImgAdjSimd::PLAIN) {
        AdjustArgbPlain(bits, pixels, f);
        return;
    }
    if (f.hasTable) {
        size_t done = !f.words                       ? 0
                      : f.simd == ImgAdjSimd::AVX512 ? AdjustArgbWordsAvx512(bits, pixels, f)
                                                     : AdjustArgbWordsAvx2(bits, pixels, f);
        AdjustArgbTable(bits + 4 * done, pixels - done, f);
        return;
    }
    if (FitsInt32(f) && reinterpret_cast<uintptr_t>(bits) % alignof(uint32_t) == 0) {
        auto* row = reinterpret_cast<uint32_t*>(bits);
        if (f.simd == ImgAdjSimd::AVX512)
            AdjustArgbRow32Avx512(row, pixels, f);
        else
            AdjustArgbRow32Avx2(row, pixels, f);
        return;
    }
    AdjustArgbPlain(bits, pixels, f);
}

void AdjustRgb(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bits + 3 * i;
        uint32_t in[3] = {p[0], p[1], p[2]}, out[3];
        Transform(f, in, out);
        p[0] = uint8_t(out[0]);
        p[1] = uint8_t(out[1]);
        p[2] = uint8_t(out[2]);
    }
}

// A 16-bit packed format: the widths of blue, green and red (from bit 0
// up), the bits above them kept (alpha) or cleared (RGB 555's top bit).
template <uint32_t BB, uint32_t GB, uint32_t RB, bool KEEP_TOP>
void AdjustPacked16(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    constexpr uint32_t widths[3] = {BB, GB, RB};
    constexpr uint32_t colourBits = BB + GB + RB;
    auto up = [](uint32_t width, uint32_t v) {
        return g_imgPrecTable[(width == 4   ? IMG_PREC_UP_8_4
                               : width == 5 ? IMG_PREC_UP_8_5
                                            : IMG_PREC_UP_8_6) +
                              v];
    };
    auto down = [](uint32_t width, uint32_t v) {
        return g_imgPrecTable[(width == 4   ? IMG_PREC_DN_4_8
                               : width == 5 ? IMG_PREC_DN_5_8
                                            : IMG_PREC_DN_6_8) +
                              v];
    };
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i) {
        uint16_t v;
        std::memcpy(&v, bits + 2 * i, 2);
        uint32_t in[3], out[3], shift = 0;
        for (int c = 0; c < 3; ++c) {
            in[c] = up(widths[c], v >> shift & ((1u << widths[c]) - 1));
            shift += widths[c];
        }
        Transform(f, in, out);
        uint32_t w = KEEP_TOP ? v & ~((1u << colourBits) - 1) & 0xffff : 0;
        shift = 0;
        for (int c = 0; c < 3; ++c) {
            w |= down(widths[c], out[c]) << shift;
            shift += widths[c];
        }
        v = uint16_t(w);
        std::memcpy(bits + 2 * i, &v, 2);
    }
}

// Luminance l is the grey (l, l, l); the new luminance weighs the new
// channels like the eye does.
uint32_t AdjustLuminance(const Fixed& f, uint32_t l) {
    uint32_t out[3];
    for (int r = 0; r < 3; ++r) {
        int64_t v = (int64_t(f.m[r][0]) + f.m[r][1] + f.m[r][2]) * l + f.m[r][3];
        v = v < 0 ? 0 : v > 0xffffff ? 0xffffff : v;
        out[r] = uint32_t(v >> 16);
    }
    return (out[1] * 46649 + out[2] * 14443 + out[0] * 4701) >> 16;
}

// AL 88 (luminance low byte), AL 8 and L 8 (the one byte; for AL 8 also the
// alpha, which changes with it).
template <uint32_t BYTES>
void AdjustLum8(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i)
        bits[BYTES * i] = uint8_t(AdjustLuminance(f, bits[BYTES * i]));
}

void AdjustAl44(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t l = AdjustLuminance(f, g_imgPrecTable[IMG_PREC_UP_8_4 + (bits[i] & 0xf)]);
        bits[i] = uint8_t((bits[i] & 0xf0) | g_imgPrecTable[IMG_PREC_DN_4_8 + l]);
    }
}

// DXTL has no endpoints to move: each block is decoded, transformed and
// encoded again.
void AdjustDxtl(uint8_t* bits, uint32_t, const Coord2u& dims, const Fixed& f) {
    size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = bits + 16 * i;
        uint32_t pixels[16], words[4], count;
        ImgDxtDecodeBlock(pixels, block, 3, 2);
        for (uint32_t& p : pixels)
            p = TransformArgb(f, p);
        ImgDxtEncodeBlock(words, &count, pixels, 3, 2);
        std::memcpy(block, words, 16);
    }
}

// DXT blocks through their colour endpoints.
void AdjustBlocks(uint8_t* bits, uint32_t format, const Coord2u& dims, const Fixed& f) {
    size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    uint32_t bytes = ImgDxtBlockBytes(format);
    for (size_t i = 0; i < blocks; ++i)
        AdjustColorBlock(f, bits + i * bytes + (bytes == 16 ? 8 : 0));
}

using AdjusterRegistry = ImgRegistry<AdjustProc, GR_FORMATS>;

constexpr AdjusterRegistry::Row s_adjusterRows[] = {
    {GR_FORMAT_ARGB8888, AdjustArgb},
    {GR_FORMAT_XRGB8888, AdjustArgb},
    {GR_FORMAT_ARGB4444, AdjustPacked16<4, 4, 4, true>},
    {GR_FORMAT_ARGB1555, AdjustPacked16<5, 5, 5, true>},
    {GR_FORMAT_RGB888, AdjustRgb},
    {GR_FORMAT_RGB565, AdjustPacked16<5, 6, 5, false>},
    {GR_FORMAT_RGB555, AdjustPacked16<5, 5, 5, false>},
    {GR_FORMAT_AL88, AdjustLum8<2>},
    {GR_FORMAT_AL44, AdjustAl44},
    {GR_FORMAT_AL8, AdjustLum8<1>},
    {GR_FORMAT_L8, AdjustLum8<1>},
    {GR_FORMAT_DXT1, AdjustBlocks},
    {GR_FORMAT_DXT2, AdjustBlocks},
    {GR_FORMAT_DXT3, AdjustBlocks},
    {GR_FORMAT_DXT4, AdjustBlocks},
    {GR_FORMAT_DXT5, AdjustBlocks},
    {GR_FORMAT_DXTL, AdjustDxtl},
};

constexpr AdjusterRegistry s_adjusters(s_adjusterRows);

}  // namespace

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix) {
    std::memset(matrix, 0, sizeof(*matrix));
    for (int i = 0; i < 3; ++i)
        matrix->m[i][i] = 1;
}

void ImgAdjMatrixConcat(const ImgAdjMatrix& m, ImgAdjMatrix* acc) {
    ImgAdjMatrix out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            float v = c == 3 ? m.m[r][3] : 0.0f;
            for (int k = 0; k < 3; ++k)
                v += m.m[r][k] * acc->m[k][c];
            out.m[r][c] = v;
        }
    }
    *acc = out;
}

void ImgAdjMatrixBrightnessContrastRgb(float blueBrightness, float greenBrightness,
                                       float redBrightness, float contrast, ImgAdjMatrix* acc) {
    ImgAdjMatrix m{};
    const float brightness[3] = {blueBrightness, greenBrightness, redBrightness};
    for (int i = 0; i < 3; ++i) {
        m.m[i][i] = contrast;
        m.m[i][3] = (2 * brightness[i] + 1 - contrast) * 128;
    }
    ImgAdjMatrixConcat(m, acc);
}

void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* acc) {
    ImgAdjMatrixBrightnessContrastRgb(brightness, brightness, brightness, contrast, acc);
}

void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* acc) {
    ImgAdjMatrix m{};
    m.m[0][0] = blue;
    m.m[1][1] = green;
    m.m[2][2] = red;
    ImgAdjMatrixConcat(m, acc);
}

void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* acc) {
    const float a = 0.70710677f, b = 0.40824829f, c = 0.81649658f, d = 0.57735027f;
    const ImgAdjMatrix toGrey = {{{a, 0, -a, 0}, {-b, c, -b, 0}, {d, d, d, 0}}};
    const ImgAdjMatrix back = {{{a, -b, d, 0}, {0, c, d, 0}, {-a, -b, d, 0}}};
    float cs = saturation * std::cos(angle), sn = saturation * std::sin(angle);
    const ImgAdjMatrix rotate = {{{cs, sn, 0, 0}, {-sn, cs, 0, 0}, {0, 0, value, 0}}};
    ImgAdjMatrixConcat(toGrey, acc);
    ImgAdjMatrixConcat(rotate, acc);
    ImgAdjMatrixConcat(back, acc);
}

ImgAdjSimd ImgAdjLimitSimd(ImgAdjSimd widest) {
    return s_simdLimit.exchange(widest);
}

bool ImgAdjCanApply(uint32_t format) {
    return s_adjusters.Find(format) != nullptr;
}

// 16.16 fixed point of a matrix entry. Entries past what 16.16 holds are
// held at its ends and NaN reads as 0: a plain cast of them is undefined.
static int32_t ToFixed(float value) {
    if (!(value == value))
        return 0;
    const double scaled = double(value) * 65536.0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return int32_t(scaled);
}

void ImgAdjApply(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                 const ImgAdjMatrix* matrix) {
    ASSERT_TEXT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE),
                "ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)");
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERT_TEXT(levelCount, "levels");
    ASSERT_TEXT(matrix, "matrix");
    const AdjustProc* adjust = s_adjusters.Find(format);
    ASSERT_TEXT(adjust, "adj");
    Fixed f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            f.m[r][c] = ToFixed(matrix->m[r][c]);
    f.simd = std::min(WidestSimd(), s_simdLimit.load(std::memory_order_relaxed));
    f.perChannel = !f.m[0][1] && !f.m[0][2] && !f.m[1][0] && !f.m[1][2] && !f.m[2][0] && !f.m[2][1];
    f.hasTable = f.perChannel && f.simd != ImgAdjSimd::PLAIN &&
                 (format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_XRGB8888);
    f.words = f.hasTable && FitsWords(f);
    if (f.hasTable) {
        for (int r = 0; r < 3; ++r) {
            for (uint32_t x = 0; x < 256; ++x) {
                int64_t v = int64_t(f.m[r][r]) * x + f.m[r][3];
                f.table[r][x] = uint8_t((v < 0 ? 0 : v > 0xffffff ? 0xffffff : v) >> 16);
            }
        }
    }
    for (uint32_t level = 0; level < levelCount; ++level)
        (*adjust)(static_cast<uint8_t*>(levels[level]), format, ImgCalcLevelDims(dims, level), f);
}
