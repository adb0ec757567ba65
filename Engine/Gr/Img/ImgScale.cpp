// Bicubic scaling of ARGB 8888 levels: the general resampler and the
// halving path of mip chains. Both take the 16 taps in the same order (rows
// outer, columns inner) with the same weights and the same exact products,
// so they agree bit for bit; the halving path converts each source row to
// floats once instead of at every tap.
#include "Engine/Gr/Img/ImgScale.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"

#include <cstring>
#include <vector>

namespace {

using Float4 = float __attribute__((vector_size(16)));

inline Float4 Unpack(const uint8_t* p) {
    return Float4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}

// Round half away from zero of a value in 0 .. 255, without a library call.
inline uint32_t Round255(float v) {
    auto whole = uint32_t(v);
    return whole + (v - float(whole) >= 0.5f ? 1u : 0u);
}

inline float Clamp255(float v) {
    return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
}

// The destination pixel of the two sums: alpha clamped and rounded; colour
// plain at alpha 0 or 255, else the alpha-weighted sum over the alpha.
inline uint32_t Finish(const Float4& plain, const Float4& weighted) {
    float alpha = Clamp255(plain[3]);
    uint32_t a = Round255(alpha);
    Float4 color = plain;
    if (a != 0 && a != 255)
        color = weighted / alpha;
    uint32_t b = Round255(Clamp255(color[0]));
    uint32_t g = Round255(Clamp255(color[1]));
    uint32_t r = Round255(Clamp255(color[2]));
    return a << 24 | r << 16 | g << 8 | b;
}

// One destination pixel from the 4 x 4 taps: rows[j] are the four source
// rows, cols[i] the four byte offsets of the columns, weights[4 * j + i].
inline uint32_t Accumulate(const uint8_t* const rows[4], const uint32_t cols[4],
                           const float weights[16]) {
    Float4 plain = {0, 0, 0, 0}, weighted = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            Float4 v = Unpack(rows[j] + cols[i]);
            float w = weights[4 * j + i];
            plain += w * v;
            weighted += w * (v * v[3]);
        }
    }
    return Finish(plain, weighted);
}

// A source texel as the sums take it: its channels and its channels times
// its alpha, both exact in single precision.
struct Tap {
    Float4 v, va;
};

// N destination pixels side by side, each summed in the order of
// Accumulate: independent chains of additions the processor overlaps.
template <int N>
inline void AccumulateTaps(uint32_t out[N], const Tap* const rows[4], const uint32_t cols[N][4],
                           const float weights[16]) {
    Float4 plain[N], weighted[N];
    for (int n = 0; n < N; ++n)
        plain[n] = weighted[n] = Float4{0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            float w = weights[4 * j + i];
            for (int n = 0; n < N; ++n) {
                const Tap& t = rows[j][cols[n][i]];
                plain[n] += w * t.v;
                weighted[n] += w * t.va;
            }
        }
    }
    for (int n = 0; n < N; ++n)
        out[n] = Finish(plain[n], weighted[n]);
}

inline void Store(uint8_t* dest, uint32_t pixel) {
    std::memcpy(dest, &pixel, 4);
}

// The tap index of offset k around i0 on a side of n texels: the unsigned
// 32-bit value modulo n.
inline uint32_t Wrap(int32_t i0, int32_t k, uint32_t n) {
    auto i = uint32_t(i0 + k);
    return i < n ? i : i % n;
}

inline int32_t Floor(float v) {
    auto i = int32_t(v);
    return float(i) > v ? i - 1 : i;
}

inline uint8_t FinishAlpha(float sum) {
    return uint8_t(Round255(Clamp255(sum)));
}

// The alpha-only general path: the alpha lane of ImgScaleResample.
void ResampleA8(uint8_t* dest, const Coord2u& destDims, const uint8_t* source,
                const Coord2u& sourceDims, float sharpness) {
    const float stepY = 1.0f / float(destDims.y), stepX = 1.0f / float(destDims.x);
    const float sourceH = float(sourceDims.y), sourceW = float(sourceDims.x);
    for (uint32_t y = 0; y < destDims.y; ++y) {
        float sy = (float(y) + 0.5f) * sourceH * stepY - 0.5f;
        int32_t y0 = Floor(sy);
        float wy[4];
        ImgScaleWeights(wy, sy - float(y0), sharpness);
        const uint8_t* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = source + size_t(Wrap(y0, k - 1, sourceDims.y)) * sourceDims.x;
        for (uint32_t x = 0; x < destDims.x; ++x) {
            float sx = sourceW * (float(x) + 0.5f) * stepX - 0.5f;
            int32_t x0 = Floor(sx);
            float wx[4];
            ImgScaleWeights(wx, sx - float(x0), sharpness);
            uint32_t cols[4];
            for (int k = 0; k < 4; ++k)
                cols[k] = Wrap(x0, k - 1, sourceDims.x);
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    sum += wy[j] * wx[i] * float(rows[j][cols[i]]);
            dest[size_t(y) * destDims.x + x] = FinishAlpha(sum);
        }
    }
}

// The alpha-only halving path. A whole destination row is summed tap by
// tap (rows outer, columns inner, as everywhere), each tap one pass over
// the row that the compiler vectorises. Each source row is kept as floats
// split by column parity and padded for the wrapping taps: even[k] is
// column 2k (even[half] column 0), odd[k] column 2k - 1 (odd[0] the last
// column), so the taps -1, 0, +1, +2 of destination x read odd[x],
// even[x], odd[x + 1] and even[x + 1]. A tap of weight 0 is left out: it
// adds +0 or -0 to a sum that is never -0, which changes nothing.
// Whether only the four centre taps weigh, each a quarter (sharpness 0):
// then every product and partial sum is a multiple of 1/4 below 2^8 and
// exact in single precision, so the float sum is the integer sum over 4.
bool IsBoxHalving(const float weights[16]) {
    for (int k = 0; k < 16; ++k) {
        const bool centre = k == 5 || k == 6 || k == 9 || k == 10;
        if (weights[k] != (centre ? 0.25f : 0.0f))
            return false;
    }
    return true;
}

// One row of the box halving from source rows a and b (restrict: the row
// runs in vector lanes).
void HalveRowBox(uint8_t* __restrict out, const uint8_t* __restrict a, const uint8_t* __restrict b,
                 size_t half) {
    for (size_t x = 0; x < half; ++x)
        out[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
}

// The box halving in integers: the same bytes as the float taps below,
// whose sum s / 4 rounds half up (FinishAlpha) to (s + 2) / 4.
void HalveA8Box(uint8_t* dest, const Coord2u& destDims, const uint8_t* source,
                const Coord2u& sourceDims) {
    const size_t half = destDims.x, pitch = sourceDims.x;
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const uint8_t* a = source + 2 * y * pitch;
        HalveRowBox(dest + y * half, a, a + pitch, half);
    }
}

void HalveA8(uint8_t* dest, const Coord2u& destDims, const uint8_t* source,
             const Coord2u& sourceDims, const float weights[16]) {
    if (IsBoxHalving(weights)) {
        HalveA8Box(dest, destDims, source, sourceDims);
        return;
    }
    const uint32_t half = destDims.x, stride = 2 * (half + 1);
    const uint32_t maskY = sourceDims.y - 1;
    TArray<float> cache, sums;
    cache.SetCount(4 * stride);
    sums.SetCount(half);
    uint32_t held[4] = {~0u, ~0u, ~0u, ~0u};
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const float* even[4];
        const float* odd[4];
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t unwrapped = 2 * y + k - 1, row = unwrapped & maskY, slot = unwrapped & 3;
            float* e = cache.Ptr() + size_t(slot) * stride;
            float* o = e + half + 1;
            if (held[slot] != row) {
                const uint8_t* p = source + size_t(row) * sourceDims.x;
                for (uint32_t x = 0; x < half; ++x) {
                    e[x] = float(p[2 * x]);
                    o[x + 1] = float(p[2 * x + 1]);
                }
                e[half] = e[0];
                o[0] = o[half];
                held[slot] = row;
            }
            even[k] = e;
            odd[k] = o;
        }
        float* sum = sums.Ptr();
        sums.Zero(0, half);
        for (int j = 0; j < 4; ++j) {
            const float* taps[4] = {odd[j], even[j], odd[j] + 1, even[j] + 1};
            for (int i = 0; i < 4; ++i) {
                const float w = weights[4 * j + i];
                if (w == 0.0f)
                    continue;
                const float* t = taps[i];
                for (uint32_t x = 0; x < half; ++x)
                    sum[x] += w * t[x];
            }
        }
        uint8_t* out = dest + size_t(y) * half;
        for (uint32_t x = 0; x < half; ++x)
            out[x] = FinishAlpha(sum[x]);
    }
}

}  // namespace

void ImgScaleWeights(float weights[4], float t, float sharpness) {
    float a = sharpness, t2 = t * t, t3 = t2 * t;
    weights[0] = -a * t3 + 2 * a * t2 - a * t;
    weights[1] = (2 - a) * t3 + (a - 3) * t2 + 1;
    weights[2] = (a - 2) * t3 + (3 - 2 * a) * t2 + a * t;
    weights[3] = a * t3 - a * t2;
}

namespace {

// The 4 x 4 weights of a halving, where every sample lies half-way between
// two texels.
void HalvingWeights(float sharpness, float weights[16]) {
    float w[4];
    ImgScaleWeights(w, 0.5f, sharpness);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            weights[4 * j + i] = w[j] * w[i];
}

}  // namespace

void ImgScaleResample(void* destBits, const Coord2u& destDims, const void* sourceBits,
                      const Coord2u& sourceDims, float sharpness) {
    ASSERT_TEXT(destDims.x && destDims.y && sourceDims.x && sourceDims.y, "non-empty sides");
    auto* dest = static_cast<uint8_t*>(destBits);
    const auto* source = static_cast<const uint8_t*>(sourceBits);
    const size_t sourcePitch = size_t(sourceDims.x) * 4;
    const float stepY = 1.0f / float(destDims.y), stepX = 1.0f / float(destDims.x);
    const float sourceH = float(sourceDims.y), sourceW = float(sourceDims.x);
    for (uint32_t y = 0; y < destDims.y; ++y) {
        float sy = (float(y) + 0.5f) * sourceH * stepY - 0.5f;
        int32_t y0 = Floor(sy);
        float wy[4];
        ImgScaleWeights(wy, sy - float(y0), sharpness);
        const uint8_t* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = source + Wrap(y0, k - 1, sourceDims.y) * sourcePitch;
        for (uint32_t x = 0; x < destDims.x; ++x) {
            float sx = sourceW * (float(x) + 0.5f) * stepX - 0.5f;
            int32_t x0 = Floor(sx);
            float wx[4];
            ImgScaleWeights(wx, sx - float(x0), sharpness);
            uint32_t cols[4];
            for (int k = 0; k < 4; ++k)
                cols[k] = 4 * Wrap(x0, k - 1, sourceDims.x);
            float weights[16];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    weights[4 * j + i] = wy[j] * wx[i];
            Store(dest + (size_t(y) * destDims.x + x) * 4, Accumulate(rows, cols, weights));
        }
    }
}

bool ImgScaleIsHalving(const Coord2u& destDims, const Coord2u& sourceDims) {
    return destDims.x && destDims.y && MathIsPow2(destDims.x) && MathIsPow2(destDims.y) &&
           sourceDims.x == 2 * destDims.x && sourceDims.y == 2 * destDims.y;
}

void ImgScale(void* dest, const Coord2u& destDims, const void* source, const Coord2u& sourceDims,
              float sharpness) {
    ASSERT_TEXT(destDims.x && destDims.y && sourceDims.x && sourceDims.y, "non-empty sides");
    if (!ImgScaleIsHalving(destDims, sourceDims)) {
        ImgScaleResample(dest, destDims, source, sourceDims, sharpness);
        return;
    }
    // Every sample lies half-way between two texels: one set of weights.
    float weights[16];
    HalvingWeights(sharpness, weights);
    // Each source row is converted once into taps; four rows are kept, in
    // the slot of their unwrapped index.
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    std::vector<Tap> cache(size_t(4) * sourceDims.x);
    uint32_t held[4] = {~0u, ~0u, ~0u, ~0u};
    auto* out = static_cast<uint8_t*>(dest);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const Tap* rows[4];
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t unwrapped = 2 * y + k - 1, row = unwrapped & maskY, slot = unwrapped & 3;
            Tap* taps = cache.data() + size_t(slot) * sourceDims.x;
            if (held[slot] != row) {
                const uint8_t* p = in + size_t(row) * sourceDims.x * 4;
                for (uint32_t x = 0; x < sourceDims.x; ++x) {
                    Float4 v = Unpack(p + 4 * x);
                    taps[x] = {v, v * v[3]};
                }
                held[slot] = row;
            }
            rows[k] = taps;
        }
        uint8_t* row = out + size_t(y) * destDims.x * 4;
        constexpr int GROUP = 4;
        uint32_t x = 0;
        for (; x + GROUP <= destDims.x; x += GROUP) {
            uint32_t cols[GROUP][4], pixels[GROUP];
            for (int n = 0; n < GROUP; ++n)
                for (uint32_t k = 0; k < 4; ++k)
                    cols[n][k] = (2 * (x + n) + k - 1) & maskX;
            AccumulateTaps<GROUP>(pixels, rows, cols, weights);
            std::memcpy(row + 4 * x, pixels, sizeof(pixels));
        }
        for (; x < destDims.x; ++x) {
            uint32_t cols[1][4], pixel[1];
            for (uint32_t k = 0; k < 4; ++k)
                cols[0][k] = (2 * x + k - 1) & maskX;
            AccumulateTaps<1>(pixel, rows, cols, weights);
            Store(row + 4 * x, pixel[0]);
        }
    }
}

void ImgScaleA8(void* dest, const Coord2u& destDims, const void* source, const Coord2u& sourceDims,
                float sharpness) {
    ASSERT_TEXT(destDims.x && destDims.y && sourceDims.x && sourceDims.y, "non-empty sides");
    auto* out = static_cast<uint8_t*>(dest);
    const auto* in = static_cast<const uint8_t*>(source);
    if (!ImgScaleIsHalving(destDims, sourceDims)) {
        ResampleA8(out, destDims, in, sourceDims, sharpness);
        return;
    }
    float weights[16];
    HalvingWeights(sharpness, weights);
    HalveA8(out, destDims, in, sourceDims, weights);
}
