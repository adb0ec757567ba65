// The colour-block encoder: the endpoint search and its index kernels.
//
// The search works in RGB with the squared distance the decoded block is
// judged by. Solid blocks take the endpoint pair whose interpolated entry
// lies nearest the colour in each channel (tables built on first use).
// Other blocks take the principal axis of the counting pixels (covariance,
// then a few power iterations), the two pixels of extreme projection as the
// first endpoints, and then up to two least-squares refits of the endpoints
// from the indices just chosen, each kept only while it lowers the error.
// Endpoints are rounded to the nearest 565 value. In the brightness form
// (DXTL) decoding multiplies the colour by the pixel's alpha, so there a
// pixel's squared error counts by its alpha squared.
//
// Mode rules: with all 16 pixels counting the block is four-colour (c0 > c1,
// equal endpoints made distinct); with transparent pixels it is
// three-colour (c0 <= c1) and those pixels take index 3.
//
// The index kernel gives every counting pixel the nearest palette entry,
// the lowest entry winning ties, and returns the summed squared distance.
// Its SSE4.1 and AVX2 forms, picked once at run time, compute exactly what
// the plain form computes: every kernel gives the same bytes.
#include "Engine/Gr/Img/ImgDxt.h"

#include "Engine/Gr/Img/ImgFmt.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t Widen(uint32_t q, uint32_t bits) {
    return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4);
}

constexpr uint32_t DxtColorDistance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The field value whose widened value is nearest v (the lower one on ties).
template <uint32_t BITS>
constexpr std::array<uint8_t, 256> MakeNearest() {
    std::array<uint8_t, 256> out{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t best = 0;
        for (uint32_t q = 1; q < (1u << BITS); ++q)
            if (DxtColorDistance(Widen(q, BITS), v) < DxtColorDistance(Widen(best, BITS), v))
                best = q;
        out[v] = uint8_t(best);
    }
    return out;
}

constexpr std::array<uint8_t, 256> s_nearest5 = MakeNearest<5>();
constexpr std::array<uint8_t, 256> s_nearest6 = MakeNearest<6>();

// For one 8-bit value, the endpoint fields (a, b) whose entry 2 comes
// nearest it: (2a + b + 1) / 3 in four-colour mode, (a + b + 1) / 2 in
// three-colour mode. Equal fields win ties, so an exact colour keeps one
// field value. Built once, on first use.
struct SolidPair {
    uint8_t a, b;
};
struct SolidTables {
    SolidPair pairs[2][2][256];  // [three-colour][6 bits][value]
};

const SolidTables& Solid() {
    static const SolidTables s_tables = [] {
        SolidTables t{};
        for (uint32_t three = 0; three < 2; ++three)
            for (uint32_t six = 0; six < 2; ++six) {
                const uint32_t bits = six ? 6 : 5;
                uint32_t bestError[256];
                std::fill(bestError, bestError + 256, 0xffffffffu);
                SolidPair* out = t.pairs[three][six];
                for (uint32_t a = 0; a < (1u << bits); ++a)
                    for (uint32_t b = 0; b < (1u << bits); ++b) {
                        uint32_t wa = Widen(a, bits), wb = Widen(b, bits);
                        uint32_t entry = three ? (wa + wb + 1) / 2 : (2 * wa + wb + 1) / 3;
                        for (uint32_t v = 0; v < 256; ++v) {
                            uint32_t error = DxtColorDistance(entry, v);
                            if (error < bestError[v] ||
                                (error == bestError[v] && a == b && out[v].a != out[v].b)) {
                                bestError[v] = error;
                                out[v] = {uint8_t(a), uint8_t(b)};
                            }
                        }
                    }
            }
        return t;
    }();
    return s_tables;
}

uint16_t Nearest565(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(s_nearest5[r] << 11 | s_nearest6[g] << 5 | s_nearest5[b]);
}

// The block as the kernels read it: per pixel the pair (2 blue, 2 green)
// and the pair (2 red, 0) as 16-bit lanes, so that one multiply-add of a
// difference with itself gives four times a squared distance; weight is
// what the pixel's squared distance counts (0 for a non-counting pixel,
// whose force of 3 makes its index 3).
struct Prepared {
    alignas(32) int16_t bg[32];
    alignas(32) int16_t r[32];
    alignas(32) uint32_t weight[16];
    alignas(32) uint32_t force[16];
};

using Kernel = uint32_t (*)(const Prepared& p, const uint32_t palette[4], uint32_t* indices);

// Four times the squared distance of each entry, with the entry's number in
// the two low bits: the smallest value is the nearest entry, the lowest on
// ties.
uint32_t PickPlain(const Prepared& p, const uint32_t palette[4], uint32_t* indices) {
    int32_t eb[4], eg[4], er[4];
    for (int e = 0; e < 4; ++e) {
        eb[e] = int32_t(2 * (palette[e] & 0xff));
        eg[e] = int32_t(2 * (palette[e] >> 8 & 0xff));
        er[e] = int32_t(2 * (palette[e] >> 16 & 0xff));
    }
    uint32_t error = 0, word = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0xffffffff;
        for (int e = 0; e < 4; ++e) {
            int32_t db = p.bg[2 * i] - eb[e], dg = p.bg[2 * i + 1] - eg[e], dr = p.r[2 * i] - er[e];
            uint32_t d = uint32_t(db * db + dg * dg + dr * dr) | uint32_t(e);
            best = d < best ? d : best;
        }
        error += (best >> 2) * p.weight[i];
        word |= ((best | p.force[i]) & 3) << (2 * i);
    }
    *indices = word;
    return error;
}

__attribute__((target("sse4.1"))) uint32_t PackIndicesSse41(__m128i i0, __m128i i1, __m128i i2,
                                                            __m128i i3) {
    // Sixteen 32-bit indices to bytes, then (i0 + 4 i1) per byte pair and
    // (t0 + 16 t1) per word pair: one byte per four pixels.
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i0, i1), _mm_packs_epi32(i2, i3));
    __m128i pairs = _mm_maddubs_epi16(bytes, _mm_set1_epi16(0x0401));
    __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00100001));
    __m128i packed = _mm_packus_epi16(_mm_packus_epi32(quads, quads), _mm_setzero_si128());
    return uint32_t(_mm_cvtsi128_si32(packed));
}

__attribute__((target("sse4.1"))) uint32_t PickSse41(const Prepared& p, const uint32_t palette[4],
                                                     uint32_t* indices) {
    __m128i ebg[4], er[4];
    for (int e = 0; e < 4; ++e) {
        uint32_t c = palette[e];
        ebg[e] = _mm_set1_epi32(int32_t((c >> 8 & 0xff) << 17 | (c & 0xff) << 1));
        er[e] = _mm_set1_epi32(int32_t((c >> 16 & 0xff) << 1));
    }
    const __m128i three = _mm_set1_epi32(3);
    __m128i sum = _mm_setzero_si128(), idx[4];
    for (int k = 0; k < 4; ++k) {
        __m128i bg = _mm_load_si128(reinterpret_cast<const __m128i*>(p.bg + 8 * k));
        __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(p.r + 8 * k));
        __m128i best = _mm_set1_epi32(-1);
        for (int e = 0; e < 4; ++e) {
            __m128i dbg = _mm_sub_epi16(bg, ebg[e]), dr = _mm_sub_epi16(r, er[e]);
            __m128i d = _mm_add_epi32(_mm_madd_epi16(dbg, dbg), _mm_madd_epi16(dr, dr));
            best = _mm_min_epu32(best, _mm_or_si128(d, _mm_set1_epi32(e)));
        }
        __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(p.weight + 4 * k));
        __m128i force = _mm_load_si128(reinterpret_cast<const __m128i*>(p.force + 4 * k));
        sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_srli_epi32(best, 2), weight));
        idx[k] = _mm_and_si128(_mm_or_si128(best, force), three);
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    *indices = PackIndicesSse41(idx[0], idx[1], idx[2], idx[3]);
    return uint32_t(_mm_cvtsi128_si32(sum));
}

__attribute__((target("avx2"))) uint32_t PickAvx2(const Prepared& p, const uint32_t palette[4],
                                                  uint32_t* indices) {
    __m256i ebg[4], er[4];
    for (int e = 0; e < 4; ++e) {
        uint32_t c = palette[e];
        ebg[e] = _mm256_set1_epi32(int32_t((c >> 8 & 0xff) << 17 | (c & 0xff) << 1));
        er[e] = _mm256_set1_epi32(int32_t((c >> 16 & 0xff) << 1));
    }
    const __m256i three = _mm256_set1_epi32(3);
    __m256i sum = _mm256_setzero_si256(), idx[2];
    for (int k = 0; k < 2; ++k) {
        __m256i bg = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.bg + 16 * k));
        __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.r + 16 * k));
        __m256i best = _mm256_set1_epi32(-1);
        for (int e = 0; e < 4; ++e) {
            __m256i dbg = _mm256_sub_epi16(bg, ebg[e]), dr = _mm256_sub_epi16(r, er[e]);
            __m256i d = _mm256_add_epi32(_mm256_madd_epi16(dbg, dbg), _mm256_madd_epi16(dr, dr));
            best = _mm256_min_epu32(best, _mm256_or_si256(d, _mm256_set1_epi32(e)));
        }
        __m256i weight = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.weight + 8 * k));
        __m256i force = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.force + 8 * k));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_srli_epi32(best, 2), weight));
        idx[k] = _mm256_and_si256(_mm256_or_si256(best, force), three);
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    *indices =
        PackIndicesSse41(_mm256_castsi256_si128(idx[0]), _mm256_extracti128_si256(idx[0], 1),
                         _mm256_castsi256_si128(idx[1]), _mm256_extracti128_si256(idx[1], 1));
    return uint32_t(_mm_cvtsi128_si32(s));
}

Kernel KernelOf(ImgDxtKernel kernel) {
    switch (kernel) {
        case ImgDxtKernel::Sse41:
            return PickSse41;
        case ImgDxtKernel::Avx2:
            return PickAvx2;
        case ImgDxtKernel::Plain:
            break;
    }
    return PickPlain;
}

// One candidate pair of endpoints, ordered for the block's mode, with its
// indices and error.
struct Candidate {
    uint16_t c0 = 0, c1 = 0;
    uint32_t indices = 0, error = 0xffffffff;
};

Candidate Evaluate(Kernel pick, const Prepared& p, uint16_t a, uint16_t b, bool transparent) {
    Candidate c;
    if (transparent) {
        c.c0 = a < b ? a : b;
        c.c1 = a < b ? b : a;
    } else {
        if (a == b) {
            // Equal endpoints made distinct, keeping the colour as one entry.
            b = (a & 0x1f) == 31 ? uint16_t(a - 1) : uint16_t(a + 1);
        }
        c.c0 = a > b ? a : b;
        c.c1 = a > b ? b : a;
    }
    uint32_t palette[4];
    ImgDxtColorPalette(palette, c.c0, c.c1, false);
    c.error = pick(p, palette, &c.indices);
    return c;
}

uint16_t Quantise(const float v[3]) {
    auto byte = [](float x) { return uint32_t(x > 0 ? (x < 255 ? x + 0.5f : 255) : 0); };
    return Nearest565(byte(v[0]), byte(v[1]), byte(v[2]));
}

// Least-squares endpoints for the indices of a candidate: each counting
// pixel is w0 * c0 + w1 * c1 with the weights of its entry (in thirds, or
// halves in three-colour mode). False when every pixel sits on one weight.
bool Refit(uint16_t* a, uint16_t* b, const Candidate& c, const uint32_t pixels[16],
           const uint32_t weight[16], bool transparent) {
    static const int32_t fourWeights[4] = {3, 0, 2, 1}, threeWeights[4] = {2, 0, 1, 1};
    const int32_t* weights = transparent ? threeWeights : fourWeights;
    const int32_t scale = transparent ? 2 : 3;
    // The sums fit 32 bits (weights up to 64); their products need 64.
    int32_t wa[16], sa = 0, sab = 0, sb = 0, sax[3] = {0, 0, 0}, sbx[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        wa[i] = weights[c.indices >> (2 * i) & 3];
    for (int i = 0; i < 16; ++i) {
        int32_t w = int32_t(weight[i]), wb = scale - wa[i];
        sa += w * wa[i] * wa[i];
        sab += w * wa[i] * wb;
        sb += w * wb * wb;
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 16; ++i) {
            int32_t x = int32_t(pixels[i] >> (16 - 8 * ch) & 0xff) * int32_t(weight[i]);
            sax[ch] += wa[i] * x;
            sbx[ch] += (scale - wa[i]) * x;
        }
    const int64_t aa = sa, ab = sab, bb = sb;
    const int64_t ax[3] = {sax[0], sax[1], sax[2]}, bx[3] = {sbx[0], sbx[1], sbx[2]};
    int64_t det = aa * bb - ab * ab;
    if (det <= 0)
        return false;
    double f = double(scale) / double(det);
    float e0[3], e1[3];
    for (int ch = 0; ch < 3; ++ch) {
        e0[ch] = float(double(bb * ax[ch] - ab * bx[ch]) * f);
        e1[ch] = float(double(aa * bx[ch] - ab * ax[ch]) * f);
    }
    *a = Quantise(e0);
    *b = Quantise(e1);
    return true;
}

// The principal axis of the counting pixels' colours (red, green, blue):
// power iterations on their covariance, started from the column of the
// widest channel.
void PrincipalAxis(float axis[3], float mean[3], const uint32_t pixels[16],
                   const uint32_t weight[16]) {
    int32_t s[3] = {0, 0, 0}, ss[6] = {0, 0, 0, 0, 0, 0}, total = 0;
    for (int i = 0; i < 16; ++i) {
        int32_t w = int32_t(weight[i]);
        int32_t r = int32_t(pixels[i] >> 16 & 0xff), g = int32_t(pixels[i] >> 8 & 0xff),
                b = int32_t(pixels[i] & 0xff);
        total += w;
        s[0] += w * r;
        s[1] += w * g;
        s[2] += w * b;
        ss[0] += w * r * r;
        ss[1] += w * r * g;
        ss[2] += w * r * b;
        ss[3] += w * g * g;
        ss[4] += w * g * b;
        ss[5] += w * b * b;
    }
    const float inv = 1 / float(total ? total : 1);
    for (int ch = 0; ch < 3; ++ch)
        mean[ch] = float(s[ch]) * inv;
    float c[3][3];
    c[0][0] = float(ss[0]) - float(s[0]) * mean[0];
    c[0][1] = c[1][0] = float(ss[1]) - float(s[0]) * mean[1];
    c[0][2] = c[2][0] = float(ss[2]) - float(s[0]) * mean[2];
    c[1][1] = float(ss[3]) - float(s[1]) * mean[1];
    c[1][2] = c[2][1] = float(ss[4]) - float(s[1]) * mean[2];
    c[2][2] = float(ss[5]) - float(s[2]) * mean[2];
    int widest = c[1][1] > c[0][0] ? 1 : 0;
    widest = c[2][2] > c[widest][widest] ? 2 : widest;
    float v[3] = {c[0][widest], c[1][widest], c[2][widest]};
    for (int iter = 0; iter < 4; ++iter) {
        float w[3];
        for (int r = 0; r < 3; ++r)
            w[r] = c[r][0] * v[0] + c[r][1] * v[1] + c[r][2] * v[2];
        float m = w[0] < 0 ? -w[0] : w[0];
        for (int r = 1; r < 3; ++r)
            m = (w[r] < 0 ? -w[r] : w[r]) > m ? (w[r] < 0 ? -w[r] : w[r]) : m;
        if (m < 1e-6f)
            break;
        float scale = 1 / m;
        for (int r = 0; r < 3; ++r)
            v[r] = w[r] * scale;
    }
    axis[0] = v[0];
    axis[1] = v[1];
    axis[2] = v[2];
}

}  // namespace

bool ImgDxtKernelSupported(ImgDxtKernel kernel) {
    switch (kernel) {
        case ImgDxtKernel::Plain:
            return true;
        case ImgDxtKernel::Sse41:
            return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
        case ImgDxtKernel::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
}

void ImgDxtEncodeColorBlock(uint32_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t threshold, bool brightnessWeighted) {
    static const ImgDxtKernel s_best =
        ImgDxtKernelSupported(ImgDxtKernel::Avx2)    ? ImgDxtKernel::Avx2
        : ImgDxtKernelSupported(ImgDxtKernel::Sse41) ? ImgDxtKernel::Sse41
                                                     : ImgDxtKernel::Plain;
    ImgDxtEncodeColorBlockWith(s_best, endpoints, indices, pixels, threshold, brightnessWeighted);
}

IMG_TARGET_CLONES void ImgDxtEncodeColorBlockWith(ImgDxtKernel kernel, uint32_t endpoints[2],
                                                  uint32_t* indices, const uint32_t pixels[16],
                                                  uint32_t threshold, bool brightnessWeighted) {
    Prepared p;
    uint32_t counting = 0, count = 0;
    bool solid = true;
    uint32_t first = 0;
    for (int i = 0; i < 16; ++i) {
        bool counts = pixels[i] >= threshold << 24;
        uint32_t c = counts ? pixels[i] & 0x00ffffff : 0;
        p.bg[2 * i] = int16_t(2 * (c & 0xff));
        p.bg[2 * i + 1] = int16_t(2 * (c >> 8 & 0xff));
        p.r[2 * i] = int16_t(2 * (c >> 16 & 0xff));
        p.r[2 * i + 1] = 0;
        uint32_t a = pixels[i] >> 24;
        p.weight[i] = !counts ? 0 : brightnessWeighted ? (a * a + 512) >> 10 : 1;
        p.force[i] = counts ? 0 : 3;
        if (!counts)
            continue;
        if (!count)
            first = c;
        solid = solid && c == first;
        counting |= 1u << i;
        ++count;
    }
    if (!count) {
        // A fully transparent block: three-colour mode, every index 3, the
        // endpoints around pixel 0's colour reduced as the precision
        // tables reduce it.
        auto narrow5 = [](uint32_t v) { return (v - (v >> 5) + 4) >> 3; };
        auto narrow6 = [](uint32_t v) { return (v - (v >> 6) + 2) >> 2; };
        uint32_t c = narrow5(pixels[0] >> 16 & 0xff) << 11 | narrow6(pixels[0] >> 8 & 0xff) << 5 |
                     narrow5(pixels[0] & 0xff);
        endpoints[0] = c ? c - 1u : 0u;
        endpoints[1] = c ? c : 1u;
        *indices = 0xffffffff;
        return;
    }
    const bool transparent = count < 16;
    const Kernel pick = KernelOf(kernel);

    Candidate best;
    if (solid) {
        const SolidPair* s5 = Solid().pairs[transparent][0];
        const SolidPair* s6 = Solid().pairs[transparent][1];
        SolidPair r = s5[first >> 16 & 0xff], g = s6[first >> 8 & 0xff], b = s5[first & 0xff];
        uint16_t a = uint16_t(r.a << 11 | g.a << 5 | b.a), z = uint16_t(r.b << 11 | g.b << 5 | b.b);
        best = Evaluate(pick, p, a, z, transparent);
    } else {
        float axis[3], mean[3];
        PrincipalAxis(axis, mean, pixels, p.weight);
        float lo = 3.4e38f, hi = -3.4e38f;
        uint32_t loPixel = first, hiPixel = first;
        for (int i = 0; i < 16; ++i) {
            if (!(counting >> i & 1))
                continue;
            float t = axis[0] * float(pixels[i] >> 16 & 0xff) +
                      axis[1] * float(pixels[i] >> 8 & 0xff) + axis[2] * float(pixels[i] & 0xff);
            if (t < lo) {
                lo = t;
                loPixel = pixels[i];
            }
            if (t > hi) {
                hi = t;
                hiPixel = pixels[i];
            }
        }
        uint16_t a = Nearest565(hiPixel >> 16 & 0xff, hiPixel >> 8 & 0xff, hiPixel & 0xff);
        uint16_t z = Nearest565(loPixel >> 16 & 0xff, loPixel >> 8 & 0xff, loPixel & 0xff);
        best = Evaluate(pick, p, a, z, transparent);
        // The line through the mean along the axis, cut at the extreme
        // projections: kept when it starts lower. (The axis is zero only
        // when no pixel carries weight.)
        float norm = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
        if (norm > 1e-12f) {
            float tm = axis[0] * mean[0] + axis[1] * mean[1] + axis[2] * mean[2];
            float e0[3], e1[3];
            float up = (hi - tm) / norm, down = (lo - tm) / norm;
            for (int ch = 0; ch < 3; ++ch) {
                e0[ch] = mean[ch] + axis[ch] * up;
                e1[ch] = mean[ch] + axis[ch] * down;
            }
            uint16_t a2 = Quantise(e0), z2 = Quantise(e1);
            Candidate other = Evaluate(pick, p, a2, z2, transparent);
            if (other.error < best.error) {
                best = other;
                a = a2;
                z = z2;
            }
        }
        for (int pass = 0; pass < 2 && best.error; ++pass) {
            if (!Refit(&a, &z, best, pixels, p.weight, transparent))
                break;
            Candidate next = Evaluate(pick, p, a, z, transparent);
            if (next.error >= best.error)
                break;
            best = next;
        }
    }
    endpoints[0] = best.c0;
    endpoints[1] = best.c1;
    *indices = best.indices;
}
