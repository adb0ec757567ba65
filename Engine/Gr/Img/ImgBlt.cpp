// Blitter table and blit dispatch: the registry of direct conversions
// indexed by (destination, source, flags), the conversions between ARGB
// 8888 and the uncompressed formats, and the two dispatchers, whole levels
// and rectangles with the regeneration of what a rectangle's lower levels
// cannot copy. Invariants: a blitter writes its dims pixels and nothing else
// of the destination; the dispatchers allocate only the two-pass temporary
// and a paletted destination's inverse table, both freed before returning.
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBltPixel.h"
#include "Engine/Gr/Img/ImgBltProcs.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"

#include <immintrin.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

using namespace ImgPix;

// GCC 12's AVX-512 intrinsics start their results from an undefined vector
// and warn about it where they are inlined (its bug 105593); the AVX-512
// steps below are fenced by these.
#if defined(__clang__)
#define IMG_AVX512_WARNINGS_OFF
#define IMG_AVX512_WARNINGS_ON
#else
#define IMG_AVX512_WARNINGS_OFF                                                                \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#define IMG_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#endif

namespace {

void Copy(const ImgBlitter& b, const ImgBltArgs& a) {
    Coord2u block = ImgFmtGetBlockDims(b.destFormat);
    uint32_t rows = (a.dims.y + block.y - 1) / block.y;
    uint32_t bytes = (a.dims.x + block.x - 1) / block.x * ImgFmtGetBitCount(b.destFormat) *
                     block.x * block.y / 8;
    if (bytes == a.destPitch && bytes == a.sourcePitch) {
        std::memcpy(a.dest, a.source, size_t(bytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(a.dest + size_t(y) * a.destPitch, a.source + size_t(y) * a.sourcePitch, bytes);
}

// XRGB 8888 carries the alpha byte in its X position.
void CarryTop(const ImgBlitter&, const ImgBltArgs& a) {
    for (uint32_t y = 0; y < a.dims.y; ++y)
        std::memcpy(a.dest + size_t(y) * a.destPitch, a.source + size_t(y) * a.sourcePitch,
                    size_t(a.dims.x) * 4);
}

IMG_TARGET_CLONES void Opaque(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint32_t>(a, [](uint32_t v) { return v | 0xff000000; });
}

// ARGB <-> ABGR: red and blue exchange places.
IMG_TARGET_CLONES void Swap(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint32_t>(
        a, [](uint32_t v) { return (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16; });
}

// The red-lowest layouts. ARGB 4444 widened as into ARGB 8888, red and
// blue then exchanged.
IMG_TARGET_CLONES void Argb4444ToAbgr(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint16_t>(a, [](uint32_t v) {
        uint32_t spread = (v & 0xf) << 16 | (v & 0xf0) << 4 | (v & 0xf00) >> 8 | (v & 0xf000) << 12;
        return spread * 17;
    });
}
void P8ToAbgr(const ImgBlitter&, const ImgBltArgs& a) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = a.sourcePalette[i];
        palette[i] = (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
    }
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < width; ++x)
            Write32(out + 4 * size_t(x), palette[in[x]]);
    }
}
// ARGB 8888 words into 3-byte pixels where the processor has SSSE3,
// sixteen a step: four shuffles of four pixels each (order picks the three
// bytes), their 12-byte results joined into three whole 16-byte stores.
// Returns the pixels done.
__attribute__((target("ssse3"))) inline uint32_t PackTo24Ssse3(uint8_t* out, const uint8_t* in,
                                                               uint32_t width, __m128i order) {
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i s[4];
        for (size_t k = 0; k < 4; ++k)
            s[k] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * size_t(x) + 16 * k)),
                order);
        uint8_t* o = out + 3 * size_t(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_or_si128(s[0], _mm_slli_si128(s[1], 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                         _mm_or_si128(_mm_srli_si128(s[1], 4), _mm_slli_si128(s[2], 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                         _mm_or_si128(_mm_srli_si128(s[2], 8), _mm_slli_si128(s[3], 4)));
    }
    return x;
}
// Three bytes R, G, B from an ARGB 8888 word or from the B, G, R of RGB 888.
__attribute__((target("ssse3"))) uint32_t ArgbToBgr888Ssse3(uint8_t* out, const uint8_t* in,
                                                            uint32_t width) {
    return PackTo24Ssse3(out, in, width,
                         _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}
__attribute__((target("ssse3"))) uint32_t ToRgb888Ssse3(uint8_t* out, const uint8_t* in,
                                                        uint32_t width);
// Sixty-four pixels a step where the processor has AVX-512 VBMI: each of the
// three output registers takes its bytes from the two input registers it
// spans by one two-register byte permute. A table holds, for each output
// byte, its source byte counted from the first of those two registers.
struct Pack24Table {
    alignas(64) uint8_t index[3][64];
};
constexpr Pack24Table MakePack24(uint8_t first, uint8_t second, uint8_t third) {
    Pack24Table t{};
    const uint8_t order[3] = {first, second, third};
    for (uint32_t j = 0; j < 3; ++j) {
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t k = 64 * j + i;
            t.index[j][i] = uint8_t(4 * (k / 3) + order[k % 3] - 64 * j);
        }
    }
    return t;
}
constexpr Pack24Table PACK_RGB_FIRST = MakePack24(2, 1, 0);
constexpr Pack24Table PACK_BLUE_FIRST = MakePack24(0, 1, 2);
IMG_AVX512_WARNINGS_OFF
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t PackTo24Vbmi(
    uint8_t* out, const uint8_t* in, uint32_t width, const Pack24Table& table) {
    const __m512i first = _mm512_load_si512(table.index[0]);
    const __m512i second = _mm512_load_si512(table.index[1]);
    const __m512i third = _mm512_load_si512(table.index[2]);
    uint32_t x = 0;
    for (; x + 64 <= width; x += 64) {
        const uint8_t* s = in + 4 * size_t(x);
        __m512i v0 = _mm512_loadu_si512(s), v1 = _mm512_loadu_si512(s + 64);
        __m512i v2 = _mm512_loadu_si512(s + 128), v3 = _mm512_loadu_si512(s + 192);
        uint8_t* o = out + 3 * size_t(x);
        _mm512_storeu_si512(o, _mm512_permutex2var_epi8(v0, first, v1));
        _mm512_storeu_si512(o + 64, _mm512_permutex2var_epi8(v1, second, v2));
        _mm512_storeu_si512(o + 128, _mm512_permutex2var_epi8(v2, third, v3));
    }
    return x;
}
IMG_AVX512_WARNINGS_ON
// The 24-bit packing steps the processor has, widest first; returns the
// pixels done.
uint32_t PackTo24(uint8_t* out, const uint8_t* in, uint32_t width, bool redFirst) {
    static const bool s_vbmi = __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi");
    static const bool s_ssse3 = __builtin_cpu_supports("ssse3");
    uint32_t x =
        s_vbmi ? PackTo24Vbmi(out, in, width, redFirst ? PACK_RGB_FIRST : PACK_BLUE_FIRST) : 0;
    if (s_ssse3)
        x += redFirst ? ArgbToBgr888Ssse3(out + 3 * size_t(x), in + 4 * size_t(x), width - x)
                      : ToRgb888Ssse3(out + 3 * size_t(x), in + 4 * size_t(x), width - x);
    return x;
}
void ArgbToBgr888(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = PackTo24(out, in, width, true); x < width; ++x) {
            uint32_t v = Read32(in + 4 * size_t(x));
            uint8_t* p = out + 3 * size_t(x);
            p[0] = uint8_t(v >> 16);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v);
        }
    }
}
void Rgb888ToBgr888(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* s = in + 3 * size_t(x);
            uint8_t* p = out + 3 * size_t(x);
            uint8_t b = s[0], g = s[1], r = s[2];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}
IMG_TARGET_CLONES void Vu88ToUv88(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint16_t>(a, [](uint32_t v) { return uint16_t(v >> 8 | v << 8); });
}

// Into ARGB 8888.
IMG_TARGET_CLONES void FromArgb4444(const ImgBlitter&, const ImgBltArgs& a) {
    // 17 * v of each nibble, all four at once.
    Rows<uint32_t, uint16_t>(a, [](uint32_t v) {
        uint32_t spread = (v & 0xf) | (v & 0xf0) << 4 | (v & 0xf00) << 8 | (v & 0xf000) << 12;
        return spread * 17;
    });
}
// ARGB 1555 and RGB 565 where the processor has AVX2: sixteen pixels a
// step in 16-bit lanes, blue and green widened into one half of the ARGB
// word, red and alpha into the other (Up5(v) == v * 33 >> 2 and Up6(v) ==
// v * 65 >> 4), the halves then interleaved.
template <bool RGB565>
__attribute__((target("avx2"))) inline uint32_t Widen16Avx2(uint8_t* out, const uint8_t* in,
                                                            uint32_t width) {
    const __m256i five = _mm256_set1_epi16(0x1f), times33 = _mm256_set1_epi16(33);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * size_t(x)));
        __m256i blue = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(w, five), times33), 2);
        __m256i green, red, alpha;
        if (RGB565) {
            green = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 5),
                                                                          _mm256_set1_epi16(0x3f)),
                                                         _mm256_set1_epi16(65)),
                                      4);
            red = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(w, 11), times33), 2);
            alpha = _mm256_set1_epi16(short(0xff00));
        } else {
            green = _mm256_srli_epi16(
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 5), five), times33), 2);
            red = _mm256_srli_epi16(
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(w, 10), five), times33), 2);
            alpha = _mm256_and_si256(_mm256_srai_epi16(w, 15), _mm256_set1_epi16(short(0xff00)));
        }
        __m256i low = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        __m256i high = _mm256_or_si256(red, alpha);
        __m256i first = _mm256_unpacklo_epi16(low, high), second = _mm256_unpackhi_epi16(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x) + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}
// The row loop, the vector steps inlined into it.
template <bool RGB565, typename Rule>
__attribute__((target("avx2"))) void WidenAreaAvx2(const ImgBltArgs& a, Rule rule) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = Widen16Avx2<RGB565>(out, in, width); x < width; ++x)
            Write32(out + 4 * size_t(x), rule(Read16(in + 2 * size_t(x))));
    }
}
template <bool RGB565, typename Rule>
__attribute__((always_inline)) inline void WidenRows(const ImgBltArgs& a, Rule rule) {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    if (s_avx2) {
        WidenAreaAvx2<RGB565>(a, rule);
        return;
    }
    Rows<uint32_t, uint16_t>(a, rule);
}
void FromArgb1555(const ImgBlitter&, const ImgBltArgs& a) {
    WidenRows<false>(a, [](uint32_t v) {
        return (0u - (v >> 15)) << 24 | Up5(v >> 10 & 0x1f) << 16 | Up5(v >> 5 & 0x1f) << 8 |
               Up5(v & 0x1f);
    });
}
void FromRgb565(const ImgBlitter&, const ImgBltArgs& a) {
    WidenRows<true>(a, [](uint32_t v) {
        return 0xff000000 | Up5(v >> 11) << 16 | Up6(v >> 5 & 0x3f) << 8 | Up5(v & 0x1f);
    });
}
IMG_TARGET_CLONES void FromRgb555(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint16_t>(a, [](uint32_t v) {
        return 0xff000000 | Up5(v >> 10 & 0x1f) << 16 | Up5(v >> 5 & 0x1f) << 8 | Up5(v & 0x1f);
    });
}
// Four pixels per shuffle where the processor has SSSE3, alpha ORed in;
// 16 bytes read for 12, so the steps stop where those would leave the row.
__attribute__((target("ssse3"))) uint32_t FromRgb888Ssse3(uint8_t* out, const uint8_t* in,
                                                          uint32_t width) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000));
    uint32_t x = 0;
    for (; 3 * size_t(x) + 16 <= 3 * size_t(width); x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(x)),
                         _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    return x;
}
// Eight pixels per step where the processor has AVX2: the two halves load
// 16 bytes each at 3x and 3x + 12, so a step reads 28 bytes for 24.
__attribute__((target("avx2"))) uint32_t FromRgb888Avx2(uint8_t* out, const uint8_t* in,
                                                        uint32_t width) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000));
    uint32_t x = 0;
    for (; 3 * size_t(x) + 28 <= 3 * size_t(width); x += 8) {
        const uint8_t* at = in + 3 * size_t(x);
        __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * size_t(x)),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
    }
    return x;
}
void FromRgb888(const ImgBlitter&, const ImgBltArgs& a) {
    static const bool s_ssse3 = __builtin_cpu_supports("ssse3");
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* __restrict out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* __restrict in = a.source + size_t(y) * a.sourcePitch;
        uint32_t start = s_avx2 ? FromRgb888Avx2(out, in, width) : 0;
        if (s_ssse3)
            start +=
                FromRgb888Ssse3(out + 4 * size_t(start), in + 3 * size_t(start), width - start);
        for (uint32_t x = start; x < width; ++x) {
            const uint8_t* p = in + 3 * size_t(x);
            Write32(out + 4 * size_t(x),
                    0xff000000 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    }
}
IMG_TARGET_CLONES void FromAl88(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint16_t>(a, [](uint32_t v) { return (v >> 8) << 24 | (v & 0xff) * 0x010101; });
}
IMG_TARGET_CLONES void FromAl44(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint8_t>(
        a, [](uint32_t v) { return (17 * (v >> 4)) << 24 | 17 * (v & 0xf) * 0x010101; });
}
IMG_TARGET_CLONES void FromAl8(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint8_t>(a, [](uint32_t v) { return v * 0x01010101; });
}
IMG_TARGET_CLONES void FromL8(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint8_t>(a, [](uint32_t v) { return 0xff000000 | v * 0x010101; });
}
IMG_TARGET_CLONES void FromA8(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint8_t>(a, [](uint32_t v) { return v << 24 | 0xffffff; });
}
// 255 * v rounded to single precision and floored; only its low byte is
// kept, so values above 1.0 wrap. Values below 0 and NaN (render targets
// read back can hold them) give 0, as do values whose floor is 2^32 or
// more (their low byte is 0 anyway).
void FromR32f(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < width; ++x) {
            float v;
            std::memcpy(&v, in + 4 * size_t(x), 4);
            float scaled = 255.0f * v;
            uint32_t b = scaled >= 0.0f && scaled < 4294967296.0f ? uint32_t(scaled) & 0xff : 0;
            Write32(out + 4 * size_t(x), 0xff000000 | b * 0x010101);
        }
    }
}
void FromP8(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t width = a.dims.x;
    uint32_t palette[256];
    std::memcpy(palette, a.sourcePalette, sizeof(palette));
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = 0; x < width; ++x)
            Write32(out + 4 * size_t(x), palette[in[x]]);
    }
}
// U and V are signed: U * 65536 + V * 256 - 0x7F7F01 is alpha 255, red
// U + 128, green V + 128, blue 255.
IMG_TARGET_CLONES void FromVu88(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint32_t, uint16_t>(a, [](uint32_t v) {
        // The bytes are signed on purpose: U and V run from -128 to 127.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        int32_t u = int8_t(v & 0xff), w = int8_t(v >> 8);
        return uint32_t(u * 65536 + w * 256) - 0x7F7F01u;
    });
}

// From ARGB 8888. Where the processor has AVX2 the packed 16-bit formats
// take 16 pixels a step in byte lanes: every byte narrowed at once by its
// formula (Dn4, Dn5, Dn6 fit in a byte at every step), then the fields
// shifted into place by multiply-adds and packed; the row's last pixels one
// at a time.
template <int BITS>
__attribute__((target("avx2"))) inline __m256i NarrowBytes(__m256i v) {
    const __m256i low = _mm256_set1_epi8(char(0xff >> BITS));
    __m256i t = _mm256_sub_epi8(v, _mm256_and_si256(_mm256_srli_epi16(v, BITS), low));
    t = _mm256_add_epi8(t, _mm256_set1_epi8(char(1 << (7 - BITS))));
    return _mm256_and_si256(_mm256_srli_epi16(t, 8 - BITS),
                            _mm256_set1_epi8(char(0xff >> (8 - BITS))));
}
// The four narrowed fields of eight ARGB pixels in their bytes, blue first:
// ARGB 4444; ARGB 1555 (alpha's top bit); RGB 565 (alpha's byte 0).
enum class Narrow16 { ARGB4444, ARGB1555, RGB565 };
template <Narrow16 FORMAT>
__attribute__((target("avx2"))) inline __m256i NarrowFields(__m256i v) {
    if constexpr (FORMAT == Narrow16::ARGB4444) {
        return NarrowBytes<4>(v);
    } else if constexpr (FORMAT == Narrow16::ARGB1555) {
        __m256i top = _mm256_and_si256(_mm256_srli_epi16(v, 7), _mm256_set1_epi8(1));
        return _mm256_blendv_epi8(NarrowBytes<5>(v), top, _mm256_set1_epi32(int(0xff000000)));
    } else {
        __m256i fields =
            _mm256_blendv_epi8(NarrowBytes<5>(v), NarrowBytes<6>(v), _mm256_set1_epi32(0x0000ff00));
        return _mm256_and_si256(fields, _mm256_set1_epi32(0x00ffffff));
    }
}
// Sixteen ARGB pixels a step into 16-bit pixels: within each 16-bit half
// of a pixel's fields low + high * LOW_SCALE, then the two halves low +
// high << HIGH_SHIFT.
template <Narrow16 FORMAT, int LOW_SCALE, int HIGH_SHIFT>
__attribute__((target("avx2"))) inline uint32_t NarrowTo16Avx2(uint8_t* out, const uint8_t* in,
                                                               uint32_t width) {
    const __m256i scaleBytes = _mm256_set1_epi16(short(1 | LOW_SCALE << 8));
    const __m256i scaleWords = _mm256_set1_epi32(1 | 1 << (16 + HIGH_SHIFT));
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i halves[2];
        for (int h = 0; h < 2; ++h) {
            __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(in + 4 * size_t(x) + 32 * size_t(h)));
            halves[h] = _mm256_madd_epi16(_mm256_maddubs_epi16(NarrowFields<FORMAT>(v), scaleBytes),
                                          scaleWords);
        }
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 2 * size_t(x)),
            _mm256_permute4x64_epi64(_mm256_packus_epi32(halves[0], halves[1]), 0xd8));
    }
    return x;
}
IMG_AVX512_WARNINGS_OFF
// The same steps 32 pixels at a time where the processor has AVX-512 (BW):
// byte masks pick the fields, and the packed halves, interleaved by 128-bit
// lane, are put back in order by one permute.
template <int BITS>
__attribute__((target("avx512f,avx512bw"))) inline __m512i NarrowBytes512(__m512i v) {
    const __m512i low = _mm512_set1_epi8(char(0xff >> BITS));
    __m512i t = _mm512_sub_epi8(v, _mm512_and_si512(_mm512_srli_epi16(v, BITS), low));
    t = _mm512_add_epi8(t, _mm512_set1_epi8(char(1 << (7 - BITS))));
    return _mm512_and_si512(_mm512_srli_epi16(t, 8 - BITS),
                            _mm512_set1_epi8(char(0xff >> (8 - BITS))));
}
template <Narrow16 FORMAT>
__attribute__((target("avx512f,avx512bw"))) inline __m512i NarrowFields512(__m512i v) {
    constexpr __mmask64 ALPHA_BYTES = 0x8888888888888888ull;
    constexpr __mmask64 GREEN_BYTES = 0x2222222222222222ull;
    if constexpr (FORMAT == Narrow16::ARGB4444) {
        return NarrowBytes512<4>(v);
    } else if constexpr (FORMAT == Narrow16::ARGB1555) {
        __m512i top = _mm512_and_si512(_mm512_srli_epi16(v, 7), _mm512_set1_epi8(1));
        return _mm512_mask_blend_epi8(ALPHA_BYTES, NarrowBytes512<5>(v), top);
    } else {
        __m512i fields =
            _mm512_mask_blend_epi8(GREEN_BYTES, NarrowBytes512<5>(v), NarrowBytes512<6>(v));
        return _mm512_maskz_mov_epi8(~ALPHA_BYTES, fields);
    }
}
template <Narrow16 FORMAT, int LOW_SCALE, int HIGH_SHIFT>
__attribute__((target("avx512f,avx512bw"))) inline uint32_t NarrowTo16Avx512(uint8_t* out,
                                                                             const uint8_t* in,
                                                                             uint32_t width) {
    const __m512i scaleBytes = _mm512_set1_epi16(short(1 | LOW_SCALE << 8));
    const __m512i scaleWords = _mm512_set1_epi32(1 | 1 << (16 + HIGH_SHIFT));
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m512i halves[2];
        for (int h = 0; h < 2; ++h) {
            __m512i v = _mm512_loadu_si512(in + 4 * size_t(x) + 64 * size_t(h));
            halves[h] = _mm512_madd_epi16(
                _mm512_maddubs_epi16(NarrowFields512<FORMAT>(v), scaleBytes), scaleWords);
        }
        _mm512_storeu_si512(
            out + 2 * size_t(x),
            _mm512_permutexvar_epi64(order, _mm512_packus_epi32(halves[0], halves[1])));
    }
    return x;
}
IMG_AVX512_WARNINGS_ON
// The row loops, the vector steps inlined into them.
template <Narrow16 FORMAT, int LOW_SCALE, int HIGH_SHIFT, typename Rule>
__attribute__((target("avx2"))) void NarrowAreaAvx2(const ImgBltArgs& a, Rule rule) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = NarrowTo16Avx2<FORMAT, LOW_SCALE, HIGH_SHIFT>(out, in, width); x < width;
             ++x)
            Write16(out + 2 * size_t(x), rule(Read32(in + 4 * size_t(x))));
    }
}
template <Narrow16 FORMAT, int LOW_SCALE, int HIGH_SHIFT, typename Rule>
__attribute__((target("avx2,avx512f,avx512bw"))) void NarrowAreaAvx512(const ImgBltArgs& a,
                                                                       Rule rule) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        uint32_t x = NarrowTo16Avx512<FORMAT, LOW_SCALE, HIGH_SHIFT>(out, in, width);
        x += NarrowTo16Avx2<FORMAT, LOW_SCALE, HIGH_SHIFT>(out + 2 * size_t(x), in + 4 * size_t(x),
                                                           width - x);
        for (; x < width; ++x)
            Write16(out + 2 * size_t(x), rule(Read32(in + 4 * size_t(x))));
    }
}
// The widest vector steps the processor has, once per process.
enum class Simd { NONE, AVX2, AVX512 };
Simd SimdLevel() {
    static const Simd s_level =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? Simd::AVX512
        : __builtin_cpu_supports("avx2")                                        ? Simd::AVX2
                                                                                : Simd::NONE;
    return s_level;
}
template <Narrow16 FORMAT, int LOW_SCALE, int HIGH_SHIFT, typename Rule>
__attribute__((always_inline)) inline void NarrowRows(const ImgBltArgs& a, Rule rule) {
    switch (SimdLevel()) {
        case Simd::AVX512:
            NarrowAreaAvx512<FORMAT, LOW_SCALE, HIGH_SHIFT>(a, rule);
            return;
        case Simd::AVX2:
            NarrowAreaAvx2<FORMAT, LOW_SCALE, HIGH_SHIFT>(a, rule);
            return;
        case Simd::NONE:
            break;
    }
    Rows<uint16_t, uint32_t>(a, rule);
}
void ToArgb4444(const ImgBlitter&, const ImgBltArgs& a) {
    NarrowRows<Narrow16::ARGB4444, 16, 8>(a, [](uint32_t v) {
        return uint16_t(Dn4(v >> 24) << 12 | Dn4(v >> 16 & 0xff) << 8 | Dn4(v >> 8 & 0xff) << 4 |
                        Dn4(v & 0xff));
    });
}
void ToArgb1555(const ImgBlitter&, const ImgBltArgs& a) {
    NarrowRows<Narrow16::ARGB1555, 32, 10>(a, [](uint32_t v) {
        return uint16_t((v >> 31) << 15 | Dn5(v >> 16 & 0xff) << 10 | Dn5(v >> 8 & 0xff) << 5 |
                        Dn5(v & 0xff));
    });
}
void ToRgb565(const ImgBlitter&, const ImgBltArgs& a) {
    NarrowRows<Narrow16::RGB565, 32, 11>(a, [](uint32_t v) {
        return uint16_t(Dn5(v >> 16 & 0xff) << 11 | Dn6(v >> 8 & 0xff) << 5 | Dn5(v & 0xff));
    });
}
IMG_TARGET_CLONES void ToRgb555(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint32_t>(a, [](uint32_t v) {
        return uint16_t(Dn5(v >> 16 & 0xff) << 10 | Dn5(v >> 8 & 0xff) << 5 | Dn5(v & 0xff));
    });
}
__attribute__((target("ssse3"))) uint32_t ToRgb888Ssse3(uint8_t* out, const uint8_t* in,
                                                        uint32_t width) {
    return PackTo24Ssse3(out, in, width,
                         _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}
void ToRgb888(const ImgBlitter&, const ImgBltArgs& a) {
    const uint32_t width = a.dims.x;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        for (uint32_t x = PackTo24(out, in, width, false); x < width; ++x) {
            uint32_t v = Read32(in + 4 * size_t(x));
            uint8_t* p = out + 3 * size_t(x);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
    }
}
IMG_TARGET_CLONES void ToAl88(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint16_t, uint32_t>(a, [](uint32_t v) { return uint16_t((v >> 24) << 8 | Luminance(v)); });
}
IMG_TARGET_CLONES void ToAl44(const ImgBlitter&, const ImgBltArgs& a) {
    Rows<uint8_t, uint32_t>(
        a, [](uint32_t v) { return uint8_t(Dn4(v >> 24) << 4 | Dn4(Luminance(v))); });
}
// The palette index through the destination's inverse table: an opaque
// enough colour (alpha 128 or more) by its RGB 565 key, any other the most
// transparent entry.
uint8_t P8Index(const uint8_t* inverse, uint32_t v) {
    return inverse[v >> 31 ? Key565(v) : IMG_PAL_INVERSE_TRANSPARENT];
}
// EQ_DN(bits, 8, c) in eight lanes: (c - (c >> bits) + 2^(7 - bits)) >>
// (8 - bits).
template <int BITS>
__attribute__((target("avx2"))) inline __m256i Down8(__m256i c) {
    __m256i rounded = _mm256_add_epi32(_mm256_sub_epi32(c, _mm256_srli_epi32(c, BITS)),
                                       _mm256_set1_epi32(1 << (7 - BITS)));
    return _mm256_srli_epi32(rounded, 8 - BITS);
}
// Eight pixels at a time where the processor has AVX2: the keys computed
// in lanes, then the table read one byte per pixel (plain loads keep more
// reads in flight than a gather does).
__attribute__((target("avx2"))) void ToP8Avx2(uint8_t* out, const uint8_t* in, uint32_t width,
                                              const uint8_t* inverse) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256i transparent = _mm256_set1_epi32(int(IMG_PAL_INVERSE_TRANSPARENT));
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t(x)));
        __m256i r = Down8<5>(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
        __m256i g = Down8<6>(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
        __m256i b = Down8<5>(_mm256_and_si256(v, byte));
        __m256i key =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 11), _mm256_slli_epi32(g, 5)), b);
        key = _mm256_blendv_epi8(transparent, key, _mm256_srai_epi32(v, 31));
        alignas(32) uint32_t keys[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(keys), key);
        for (uint32_t i = 0; i < 8; ++i)
            out[x + i] = inverse[keys[i]];
    }
    for (; x < width; ++x)
        out[x] = P8Index(inverse, Read32(in + 4 * size_t(x)));
}
void ToP8(const ImgBlitter&, const ImgBltArgs& a) {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    const uint8_t* inverse = a.destInverse;
    for (uint32_t y = 0; y < a.dims.y; ++y) {
        uint8_t* out = a.dest + size_t(y) * a.destPitch;
        const uint8_t* in = a.source + size_t(y) * a.sourcePitch;
        if (s_avx2) {
            ToP8Avx2(out, in, a.dims.x, inverse);
            continue;
        }
        for (uint32_t x = 0; x < a.dims.x; ++x)
            out[x] = P8Index(inverse, Read32(in + 4 * size_t(x)));
    }
}

// DXT1 into ARGB 8888, the common case, with the palette built once per
// block. Whole blocks take a vector path where the processor has AVX2:
// the sixteen 2-bit indices select from the palette eight at a time.
void DecodeDxt1Block(uint8_t* dest, uint32_t destPitch, const uint8_t* block, uint32_t rows,
                     uint32_t cols) {
    uint32_t palette[4];
    ImgDxtColorPalette(palette, uint16_t(block[0] | block[1] << 8),
                       uint16_t(block[2] | block[3] << 8), true);
    uint32_t indices = Read32(block + 4);
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* out = dest + size_t(r) * destPitch;
        for (uint32_t c = 0; c < cols; ++c)
            Write32(out + 4 * size_t(c), palette[indices >> (8 * r + 2 * c) & 3]);
    }
}

// RGB 565 colours in eight lanes widened to three channel vectors (red,
// green, blue) of 8-bit values, and packed back into ARGB words.
__attribute__((target("avx2"))) inline void Dxt1Channels8(__m256i c, __m256i out[3]) {
    __m256i r = _mm256_srli_epi32(c, 11);
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(c, 5), _mm256_set1_epi32(0x3f));
    __m256i b = _mm256_and_si256(c, _mm256_set1_epi32(0x1f));
    out[0] = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
    out[1] = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
    out[2] = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
}
__attribute__((target("avx2"))) inline __m256i Dxt1Pack8(const __m256i ch[3]) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(ch[0], 16), _mm256_slli_epi32(ch[1], 8)), ch[2]);
}

// The palettes of eight colour blocks at once, the first four in low and
// the next four in high as they lie in memory: entry k of block j lands in
// lane j of palettes[k]. The same arithmetic as ImgDxtColorPalette, lane
// by lane (x / 3 == x * 683 >> 11 below 1024).
__attribute__((target("avx2"))) inline void Dxt1PaletteLanes(__m256i low, __m256i high,
                                                             __m256i palettes[4],
                                                             __m256i* indices) {
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256i a = _mm256_permutevar8x32_epi32(low, evens);
    __m256i b = _mm256_permutevar8x32_epi32(high, evens);
    __m256i colours = _mm256_permute2x128_si256(a, b, 0x20);
    *indices = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    __m256i c0 = _mm256_and_si256(colours, low16);
    __m256i c1 = _mm256_srli_epi32(colours, 16);
    __m256i e0[3], e1[3];
    Dxt1Channels8(c0, e0);
    Dxt1Channels8(c1, e1);
    const __m256i one = _mm256_set1_epi32(1), k683 = _mm256_set1_epi32(683);
    __m256i four = _mm256_cmpgt_epi32(c0, c1);
    __m256i p2[3], p3[3];
    for (int i = 0; i < 3; ++i) {
        __m256i twoThirds = _mm256_srli_epi32(
            _mm256_mullo_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(e0[i], 1), e1[i]), one), k683),
            11);
        __m256i oneThird = _mm256_srli_epi32(
            _mm256_mullo_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(e1[i], 1), e0[i]), one), k683),
            11);
        __m256i mid = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(e0[i], e1[i]), one), 1);
        p2[i] = _mm256_blendv_epi8(mid, twoThirds, four);
        p3[i] = _mm256_blendv_epi8(mid, oneThird, four);
    }
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000));
    palettes[0] = _mm256_or_si256(Dxt1Pack8(e0), opaque);
    palettes[1] = _mm256_or_si256(Dxt1Pack8(e1), opaque);
    palettes[2] = _mm256_or_si256(Dxt1Pack8(p2), opaque);
    // Entry 3 of a three-colour block is transparent.
    palettes[3] = _mm256_or_si256(Dxt1Pack8(p3), _mm256_and_si256(four, opaque));
}

// The same for eight consecutive DXT1 blocks, entry k of block j in
// palettes[k][j].
__attribute__((target("avx2"))) void Dxt1Palettes8(const uint8_t* blocks, uint32_t palettes[4][8],
                                                   uint32_t indices[8]) {
    __m256i lanes[4], index;
    Dxt1PaletteLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32)), lanes,
                     &index);
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(palettes[k]), lanes[k]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices), index);
}

__attribute__((target("avx2"))) void DecodeDxt1Avx2(uint8_t* dest, uint32_t destPitch,
                                                    const uint8_t* source, uint32_t sourcePitch,
                                                    const Coord2u& dims) {
    const __m256i shiftsLow = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i shiftsHigh = _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30);
    const __m256i three = _mm256_set1_epi32(3);
    uint32_t blocksX = (dims.x + 3) / 4;
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        const uint8_t* blockRow = source + size_t(by) * sourcePitch;
        uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
        uint8_t* row = dest + size_t(by) * 4 * destPitch;
        uint32_t bx = 0;
        if (rows == 4 && dims.x % 4 == 0) {
            for (; bx + 8 <= blocksX; bx += 8) {
                alignas(32) uint32_t palettes[4][8];
                alignas(32) uint32_t indices[8];
                Dxt1Palettes8(blockRow + 8 * size_t(bx), palettes, indices);
                for (uint32_t j = 0; j < 8; ++j) {
                    __m256i palette = _mm256_setr_epi32(int(palettes[0][j]), int(palettes[1][j]),
                                                        int(palettes[2][j]), int(palettes[3][j]),
                                                        int(palettes[0][j]), int(palettes[1][j]),
                                                        int(palettes[2][j]), int(palettes[3][j]));
                    __m256i index = _mm256_set1_epi32(int(indices[j]));
                    __m256i top = _mm256_permutevar8x32_epi32(
                        palette, _mm256_and_si256(_mm256_srlv_epi32(index, shiftsLow), three));
                    __m256i bottom = _mm256_permutevar8x32_epi32(
                        palette, _mm256_and_si256(_mm256_srlv_epi32(index, shiftsHigh), three));
                    uint8_t* out = row + 16 * size_t(bx + j);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(top));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + destPitch),
                                     _mm256_extracti128_si256(top, 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * size_t(destPitch)),
                                     _mm256_castsi256_si128(bottom));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(destPitch)),
                                     _mm256_extracti128_si256(bottom, 1));
                }
            }
        }
        for (; bx < blocksX; ++bx) {
            uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
            DecodeDxt1Block(row + 16 * size_t(bx), destPitch, blockRow + 8 * size_t(bx), rows,
                            cols);
        }
    }
}

void DecodeDxt1(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                const Coord2u& dims) {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    if (s_avx2) {
        DecodeDxt1Avx2(dest, destPitch, source, sourcePitch, dims);
        return;
    }
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        const uint8_t* block = source + size_t(by) * sourcePitch;
        uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
        for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, block += 8) {
            uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
            DecodeDxt1Block(dest + size_t(by) * 4 * destPitch + 16 * size_t(bx), destPitch, block,
                            rows, cols);
        }
    }
}

// The eight values of an interpolated alpha block, ImgDxtAlphaPalette's
// without its divisions: below 2048, x / 7 == x * 9363 >> 16 and x / 5 ==
// x * 13108 >> 16.
inline void AlphaPalette(uint32_t values[8], uint32_t a0, uint32_t a1) {
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1 + 3) * 9363 >> 16;
    } else {
        for (uint32_t i = 1; i <= 4; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1 + 2) * 13108 >> 16;
        values[6] = 0;
        values[7] = 255;
    }
}

// The 16 texels of one block as ImgDxtDecodeBlock gives them under the
// format's coding, its palettes built inline.
void DecodeBlockTexels(uint32_t texels[16], const uint8_t* block, uint32_t format) {
    uint32_t alphaEnc, post;
    ImgDxtFormatCoding(format, &alphaEnc, &post);
    if (post == 3) {
        // DXTA: an interpolated alpha block and nothing else.
        uint32_t values[8];
        AlphaPalette(values, block[0], block[1]);
        uint64_t half;
        std::memcpy(&half, block, 8);
        const uint64_t codes = half >> 16;
        for (uint32_t i = 0; i < 16; ++i)
            texels[i] = values[codes >> (3 * i) & 7] << 24;
        return;
    }
    const uint8_t* colour = alphaEnc == 1 ? block : block + 8;
    uint32_t palette[4];
    ImgDxtColorPalette(palette, uint16_t(Read16(colour)), uint16_t(Read16(colour + 2)),
                       alphaEnc == 1);
    const uint32_t indices = Read32(colour + 4);
    if (alphaEnc == 1) {
        for (uint32_t i = 0; i < 16; ++i)
            texels[i] = palette[indices >> (2 * i) & 3];
        return;
    }
    for (uint32_t& p : palette)
        p &= 0xffffff;
    uint64_t half;
    std::memcpy(&half, block, 8);
    if (alphaEnc == 3) {
        uint32_t values[8];
        AlphaPalette(values, block[0], block[1]);
        const uint64_t codes = half >> 16;
        for (uint32_t i = 0; i < 16; ++i)
            texels[i] = palette[indices >> (2 * i) & 3] | values[codes >> (3 * i) & 7] << 24;
    } else {
        for (uint32_t i = 0; i < 16; ++i)
            texels[i] = palette[indices >> (2 * i) & 3] | g_alphaExpandTable[half >> (4 * i) & 0xf];
    }
    if (post == 0)
        return;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t v = texels[i], a = v >> 24;
        if (post == 1 && !a)
            continue;
        uint32_t out = (post == 2 ? 0xffu : a) << 24;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            uint32_t c = v >> shift & 0xff;
            if (post == 1) {
                c = (255 * c + a / 2) / a;
                c = c > 255 ? 255 : c;
            } else {
                c = (c * a + 128) / 255;
            }
            out |= c << shift;
        }
        texels[i] = out;
    }
}

// DXT3 and DXT5 into ARGB 8888 (or ABGR 8888 when redFirst) where the
// processor has AVX2, eight whole blocks at a time: their colour palettes
// built side by side as DXT1's, then block by block the colour and alpha
// indices select from a palette held in one register (the four colours
// twice over, the eight alpha values shifted into the top byte). The
// alpha values are ImgDxtAlphaPalette's: a pair of weights per value
// applied by one multiply-add, then the division as in AlphaPalette.
alignas(32) constexpr int32_t ALPHA_RULES[2][3][8] = {
    // a0 <= a1: four values between, then 0 and 255.
    {{5, 5 << 16, 4 | 1 << 16, 3 | 2 << 16, 2 | 3 << 16, 1 | 4 << 16, 0, 0},
     {2, 2, 2, 2, 2, 2, 0, 255 * 5},
     {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108}},
    // a0 > a1: six values between.
    {{7, 7 << 16, 6 | 1 << 16, 5 | 2 << 16, 4 | 3 << 16, 3 | 4 << 16, 2 | 5 << 16, 1 | 6 << 16},
     {3, 3, 3, 3, 3, 3, 3, 3},
     {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}}};

// The texels of eight DXT5 blocks whose colour palettes are built (byBlock
// as below, indices their index words, alphas their alpha words) where the
// processor has AVX-512 (BW): four blocks a step, each of their four rows
// one 64-byte register whose colours come from one permute of the four
// blocks' palettes and whose alphas from one two-register permute of their
// alpha values, computed by ImgDxtAlphaPalette's rule for four blocks at
// once (both rules, each block's chosen by mask).
IMG_AVX512_WARNINGS_OFF
__attribute__((target("avx2,avx512f,avx512bw"))) void StoreDxt5Blocks8Avx512(
    uint8_t* out, size_t pitch, const __m256i byBlock[4], const uint32_t indices[8],
    const uint64_t alphas[8]) {
    const __m512i laneBlock = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m512i laneColumn = _mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const __m512i colourBase = _mm512_slli_epi32(laneBlock, 2);
    const __m512i alphaBase = _mm512_slli_epi32(laneBlock, 3);
    const __m512i colourShift = _mm512_slli_epi32(laneColumn, 1);
    const __m512i alphaShift = _mm512_add_epi32(laneColumn, _mm512_slli_epi32(laneColumn, 1));
    const __m512i pairLanes = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    __m512i rules[2][3];
    for (int k = 0; k < 2; ++k) {
        for (int t = 0; t < 3; ++t)
            rules[k][t] = _mm512_broadcast_i64x4(
                _mm256_load_si256(reinterpret_cast<const __m256i*>(ALPHA_RULES[k][t])));
    }
    // Blocks 0-3 from the low lanes of byBlock, 4-7 from the high lanes.
    const __m512i palettes[2] = {
        _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_permute2x128_si256(byBlock[0], byBlock[1], 0x20)),
            _mm256_permute2x128_si256(byBlock[2], byBlock[3], 0x20), 1),
        _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_permute2x128_si256(byBlock[0], byBlock[1], 0x31)),
            _mm256_permute2x128_si256(byBlock[2], byBlock[3], 0x31), 1)};
    for (uint32_t g = 0; g < 2; ++g) {
        const __m512i palette = palettes[g];
        __m512i words = _mm512_permutexvar_epi32(
            laneBlock, _mm512_castsi128_si512(
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + 4 * g))));
        // Each block's alpha codes as two 24-bit halves (rows 0-1, 2-3),
        // and its endpoints as a0 | a1 << 16, taken from the low 32 bits
        // of its shifted alpha word.
        const __m512i words64 = _mm512_zextsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphas + 4 * g)));
        const __m512i lowWord = _mm512_slli_epi32(laneBlock, 1);
        const __m512i codes[2] = {
            _mm512_and_si512(_mm512_permutexvar_epi32(lowWord, _mm512_srli_epi64(words64, 16)),
                             _mm512_set1_epi32(0xffffff)),
            _mm512_permutexvar_epi32(lowWord, _mm512_srli_epi64(words64, 40))};
        const __m512i ends = _mm512_or_si512(
            _mm512_and_si512(words64, _mm512_set1_epi64(0xff)),
            _mm512_slli_epi64(_mm512_and_si512(words64, _mm512_set1_epi64(0xff00)), 8));
        __m512i values[2];
        for (uint32_t m = 0; m < 2; ++m) {
            __m512i pair = _mm512_permutexvar_epi32(
                _mm512_slli_epi32(_mm512_add_epi32(pairLanes, _mm512_set1_epi32(int(2 * m))), 1),
                ends);
            __m512i rule[2];
            for (int k = 0; k < 2; ++k) {
                rule[k] = _mm512_add_epi32(_mm512_madd_epi16(pair, rules[k][0]), rules[k][1]);
                rule[k] = _mm512_mulhi_epu16(rule[k], rules[k][2]);
            }
            const __mmask16 greater = _mm512_cmpgt_epu32_mask(
                _mm512_and_si512(pair, _mm512_set1_epi32(0xffff)), _mm512_srli_epi32(pair, 16));
            values[m] = _mm512_slli_epi32(_mm512_mask_blend_epi32(greater, rule[0], rule[1]), 24);
        }
        uint8_t* at = out + 64 * size_t(g);
        for (uint32_t r = 0; r < 4; ++r) {
            __m512i colourIndex = _mm512_or_si512(
                _mm512_and_si512(
                    _mm512_srlv_epi32(words,
                                      _mm512_add_epi32(colourShift, _mm512_set1_epi32(int(8 * r)))),
                    _mm512_set1_epi32(3)),
                colourBase);
            __m512i alphaIndex = _mm512_or_si512(
                _mm512_and_si512(
                    _mm512_srlv_epi32(
                        codes[r / 2],
                        _mm512_add_epi32(alphaShift, _mm512_set1_epi32(int(12 * (r % 2))))),
                    _mm512_set1_epi32(7)),
                alphaBase);
            _mm512_storeu_si512(
                at + r * pitch,
                _mm512_or_si512(_mm512_permutexvar_epi32(colourIndex, palette),
                                _mm512_permutex2var_epi32(values[0], alphaIndex, values[1])));
        }
    }
}
IMG_AVX512_WARNINGS_ON

template <bool INTERPOLATED, bool RED_FIRST, bool WIDE = false>
__attribute__((target("avx2"))) void DecodeStraightAvx2(uint8_t* dest, uint32_t destPitch,
                                                        const uint8_t* source, uint32_t sourcePitch,
                                                        const Coord2u& dims) {
    const __m256i shiftsLow = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i shiftsHigh = _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30);
    const __m256i shifts3 = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    const __m256i shifts4 = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i rgb = _mm256_set1_epi32(0xffffff);
    const __m256i redBlue = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                             2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const uint32_t blocksX = (dims.x + 3) / 4;
    const size_t pitch = destPitch;
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        const uint8_t* blockRow = source + size_t(by) * sourcePitch;
        const uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
        uint8_t* row = dest + size_t(by) * 4 * pitch;
        uint32_t bx = 0;
        if (rows == 4 && dims.x % 4 == 0) {
            for (; bx + 8 <= blocksX; bx += 8) {
                const uint8_t* blocks = blockRow + 16 * size_t(bx);
                __m256i colours[2];
                alignas(32) uint64_t alphas[8];
                for (int h = 0; h < 2; ++h) {
                    // Blocks 4h .. 4h + 3: alpha halves to alphas, colour
                    // halves side by side as DXT1 blocks lie.
                    __m256i a = _mm256_loadu_si256(
                        reinterpret_cast<const __m256i*>(blocks + 64 * size_t(h)));
                    __m256i b = _mm256_loadu_si256(
                        reinterpret_cast<const __m256i*>(blocks + 64 * size_t(h) + 32));
                    colours[h] = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xd8);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(alphas + 4 * h),
                                       _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8));
                }
                __m256i p[4], index;
                Dxt1PaletteLanes(colours[0], colours[1], p, &index);
                for (__m256i& entry : p) {
                    entry = _mm256_and_si256(entry, rgb);
                    if (RED_FIRST)
                        entry = _mm256_shuffle_epi8(entry, redBlue);
                }
                alignas(32) uint32_t indices[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(indices), index);
                // Block-major palettes: block j in the low lane of
                // byBlock[j % 4] when j < 4, in its high lane after.
                __m256i lowPairs = _mm256_unpacklo_epi32(p[0], p[1]);
                __m256i lowPairs23 = _mm256_unpacklo_epi32(p[2], p[3]);
                __m256i highPairs = _mm256_unpackhi_epi32(p[0], p[1]);
                __m256i highPairs23 = _mm256_unpackhi_epi32(p[2], p[3]);
                const __m256i byBlock[4] = {_mm256_unpacklo_epi64(lowPairs, lowPairs23),
                                            _mm256_unpackhi_epi64(lowPairs, lowPairs23),
                                            _mm256_unpacklo_epi64(highPairs, highPairs23),
                                            _mm256_unpackhi_epi64(highPairs, highPairs23)};
                if (INTERPOLATED && WIDE) {
                    StoreDxt5Blocks8Avx512(row + 16 * size_t(bx), pitch, byBlock, indices, alphas);
                    continue;
                }
                // Two blocks a step, so each of their four rows is one
                // 32-byte store.
                for (uint32_t pair = 0; pair < 8; pair += 2) {
                    __m256i tops[2], bottoms[2];
                    for (uint32_t k = 0; k < 2; ++k) {
                        const uint32_t j = pair + k;
                        __m256i palette =
                            j < 4 ? _mm256_permute2x128_si256(byBlock[j % 4], byBlock[j % 4], 0x00)
                                  : _mm256_permute2x128_si256(byBlock[j % 4], byBlock[j % 4], 0x11);
                        __m256i colourIndex = _mm256_set1_epi32(int(indices[j]));
                        __m256i top = _mm256_permutevar8x32_epi32(
                            palette, _mm256_srlv_epi32(colourIndex, shiftsLow));
                        __m256i bottom = _mm256_permutevar8x32_epi32(
                            palette, _mm256_srlv_epi32(colourIndex, shiftsHigh));
                        const uint64_t alpha = alphas[j];
                        __m256i alphaTop, alphaBottom;
                        if (INTERPOLATED) {
                            const uint32_t a0 = uint32_t(alpha & 0xff),
                                           a1 = uint32_t(alpha >> 8 & 0xff);
                            const int32_t(&rule)[3][8] = ALPHA_RULES[a0 > a1];
                            __m256i values = _mm256_madd_epi16(
                                _mm256_set1_epi32(int(a0 | a1 << 16)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(rule[0])));
                            values = _mm256_add_epi32(
                                values,
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(rule[1])));
                            values = _mm256_mulhi_epu16(
                                values,
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(rule[2])));
                            values = _mm256_slli_epi32(values, 24);
                            alphaTop = _mm256_permutevar8x32_epi32(
                                values,
                                _mm256_srlv_epi32(_mm256_set1_epi32(int(uint32_t(alpha >> 16))),
                                                  shifts3));
                            alphaBottom = _mm256_permutevar8x32_epi32(
                                values,
                                _mm256_srlv_epi32(_mm256_set1_epi32(int(uint32_t(alpha >> 40))),
                                                  shifts3));
                        } else {
                            // A nibble n becomes n * 17 in the top byte.
                            alphaTop = _mm256_slli_epi32(
                                _mm256_srlv_epi32(_mm256_set1_epi32(int(uint32_t(alpha))), shifts4),
                                28);
                            alphaTop = _mm256_or_si256(alphaTop, _mm256_srli_epi32(alphaTop, 4));
                            alphaBottom = _mm256_slli_epi32(
                                _mm256_srlv_epi32(_mm256_set1_epi32(int(uint32_t(alpha >> 32))),
                                                  shifts4),
                                28);
                            alphaBottom =
                                _mm256_or_si256(alphaBottom, _mm256_srli_epi32(alphaBottom, 4));
                        }
                        tops[k] = _mm256_or_si256(top, alphaTop);
                        bottoms[k] = _mm256_or_si256(bottom, alphaBottom);
                    }
                    uint8_t* out = row + 16 * size_t(bx + pair);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                        _mm256_permute2x128_si256(tops[0], tops[1], 0x20));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + pitch),
                                        _mm256_permute2x128_si256(tops[0], tops[1], 0x31));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * pitch),
                                        _mm256_permute2x128_si256(bottoms[0], bottoms[1], 0x20));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * pitch),
                                        _mm256_permute2x128_si256(bottoms[0], bottoms[1], 0x31));
                }
            }
        }
        for (; bx < blocksX; ++bx) {
            const uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
            uint32_t texels[16];
            DecodeBlockTexels(texels, blockRow + 16 * size_t(bx),
                              INTERPOLATED ? GR_FORMAT_DXT5 : GR_FORMAT_DXT3);
            if (RED_FIRST) {
                for (uint32_t& v : texels)
                    v = (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
            }
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(row + 16 * size_t(bx) + r * pitch, texels + 4 * r, 4 * size_t(cols));
        }
    }
}

// DXT blocks into 32-bit pixels (24-bit for BGR 888); only the pixels
// inside dims are written.
void DecodeDxtArea(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                   const Coord2u& dims, uint32_t destFormat, uint32_t sourceFormat) {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    static const bool s_avx512 =
        s_avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (sourceFormat == GR_FORMAT_DXT1 && destFormat == GR_FORMAT_ARGB8888) {
        DecodeDxt1(dest, destPitch, source, sourcePitch, dims);
        return;
    }
    // ABGR 8888 and BGR 888 take red first.
    const bool swap = destFormat == GR_FORMAT_ABGR8888 || destFormat == GR_FORMAT_BGR888;
    const bool threeBytes = destFormat == GR_FORMAT_BGR888;
    if (s_avx2 && !threeBytes &&
        (sourceFormat == GR_FORMAT_DXT3 || sourceFormat == GR_FORMAT_DXT5)) {
        auto decode =
            sourceFormat == GR_FORMAT_DXT5
                ? s_avx512
                      ? (swap ? DecodeStraightAvx2<true, true, true>
                              : DecodeStraightAvx2<true, false, true>)
                      : (swap ? DecodeStraightAvx2<true, true> : DecodeStraightAvx2<true, false>)
                : (swap ? DecodeStraightAvx2<false, true> : DecodeStraightAvx2<false, false>);
        decode(dest, destPitch, source, sourcePitch, dims);
        return;
    }
    const uint32_t blockBytes = ImgDxtBlockBytes(sourceFormat);
    const uint32_t pixelBytes = threeBytes ? 3 : 4;
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        const uint8_t* block = source + size_t(by) * sourcePitch;
        const uint32_t rows = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
        for (uint32_t bx = 0; bx * 4 < dims.x; ++bx, block += blockBytes) {
            const uint32_t cols = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
            uint32_t texels[16];
            DecodeBlockTexels(texels, block, sourceFormat);
            for (uint32_t& v : texels) {
                if (sourceFormat == GR_FORMAT_DXTA)
                    v |= 0x00ffffff;
                else if (sourceFormat == GR_FORMAT_DXTN && !swap)
                    v = 0xff000000 | (v >> 24) << 16 | (v & 0xffff);
                if (swap)
                    v = (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
            }
            uint8_t* out = dest + size_t(by * 4) * destPitch + size_t(bx) * 4 * pixelBytes;
            for (uint32_t r = 0; r < rows; ++r, out += destPitch) {
                if (!threeBytes) {
                    std::memcpy(out, texels + 4 * r, 4 * size_t(cols));
                    continue;
                }
                for (uint32_t c = 0; c < cols; ++c)
                    std::memcpy(out + 3 * size_t(c), texels + 4 * r + c, 3);
            }
        }
    }
}

// ARGB 8888 into DXT blocks under the row's flags. Gathering a block keeps
// a running pixel: a column beyond the width repeats the last present
// pixel of its row, a row below the height the last pixel taken. DXTN
// stores its X (red) in alpha, red 128. The preserve members keep the
// destination's colour half (DXT3, DXT5) or merge the destination's DXT1
// texels in while gathering: its colour (keep RGB) or its alpha (keep
// alpha).
void EncodeDxtArea(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                   const Coord2u& dims, uint32_t destFormat, uint32_t flags) {
    uint32_t alphaEnc, transform;
    ImgDxtFormatCoding(destFormat, &alphaEnc, &transform);
    const uint32_t blockBytes = ImgDxtBlockBytes(destFormat);
    const bool dxt1 = destFormat == GR_FORMAT_DXT1;
    const bool keepRgb = (flags & GR_BLT_PRESERVE_DEST_RGB) != 0;
    const bool keepAlpha = (flags & GR_BLT_PRESERVE_DEST_ALPHA) != 0;
    const bool merge = dxt1 && (keepRgb || keepAlpha);
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        for (uint32_t bx = 0; bx * 4 < dims.x; ++bx) {
            uint8_t* out = dest + size_t(by) * destPitch + size_t(bx) * blockBytes;
            uint32_t texels[16];
            if (merge)
                ImgDxtDecodeBlock(texels, out, 1, 0);
            uint32_t pixels[16], v = 0;
            for (uint32_t r = 0; r < 4; ++r) {
                uint32_t y = by * 4 + r;
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t x = bx * 4 + c;
                    if (y < dims.y && x < dims.x) {
                        v = Read32(source + size_t(y) * sourcePitch + 4 * size_t(x));
                        if (merge && keepRgb)
                            v = (v & 0xff000000) | (texels[4 * r + c] & 0x00ffffff);
                        else if (merge)
                            v = (v & 0x00ffffff) | (texels[4 * r + c] & 0xff000000);
                    }
                    pixels[4 * r + c] = v;
                }
            }
            if (destFormat == GR_FORMAT_DXTN) {
                for (uint32_t& p : pixels)
                    p = (p & 0x00ff0000) << 8 | 0x00800000 | (p & 0xffff);
            }
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, transform);
            if (merge)
                ASSERT_TEXT(count == 2, "resultCount == 2");
            if (keepRgb && !dxt1) {
                ASSERT_TEXT(count == 4, "resultCount == 4");
                count = 2;  // the alpha half
            }
            for (uint32_t w = 0; w < count; ++w)
                Write32(out + 4 * w, words[w]);
        }
    }
}

void DecodeDxt(const ImgBlitter& b, const ImgBltArgs& a) {
    DecodeDxtArea(a.dest, a.destPitch, a.source, a.sourcePitch, a.dims, b.destFormat,
                  b.sourceFormat);
}
void EncodeDxt(const ImgBlitter& b, const ImgBltArgs& a) {
    EncodeDxtArea(a.dest, a.destPitch, a.source, a.sourcePitch, a.dims, b.destFormat, b.bltFlags);
}

// A 8 into DXT5 without the ARGB 8888 pass: A 8 reads as white, so every
// colour half is the one block of white the colour encoder gives, worked
// out once; the alpha halves gather as EncodeDxtArea does.
void EncodeA8Dxt5(const ImgBlitter&, const ImgBltArgs& a) {
    uint32_t white[16];
    std::fill(white, white + 16, 0xFFFFFFFFu);
    uint32_t endpoints[2], indices;
    ImgDxtEncodeColorBlock(endpoints, &indices, white, 0);
    const uint32_t colour = endpoints[0] | endpoints[1] << 16;
    for (uint32_t by = 0; by * 4 < a.dims.y; ++by) {
        for (uint32_t bx = 0; bx * 4 < a.dims.x; ++bx) {
            uint8_t* out = a.dest + size_t(by) * a.destPitch + size_t(bx) * 16;
            uint32_t pixels[16], v = 0;
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t y = by * 4 + r;
                const uint8_t* row = a.source + size_t(y) * a.sourcePitch;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t x = bx * 4 + c;
                    if (y < a.dims.y && x < a.dims.x)
                        v = uint32_t(row[x]) << 24 | 0xFFFFFF;
                    pixels[4 * r + c] = v;
                }
            }
            ImgDxtEncodeAlphaInterp(out, pixels);
            Write32(out + 8, colour);
            Write32(out + 12, indices);
        }
    }
}

// Block by block between two block formats: proc(dest block, source block)
// for every block the area touches, each written whole.
template <typename PerBlock>
__attribute__((always_inline)) inline void BlockPairs(const ImgBltArgs& a, uint32_t destBytes,
                                                      uint32_t sourceBytes, PerBlock proc) {
    const uint32_t width = a.dims.x, height = a.dims.y;
    for (uint32_t by = 0; by * 4 < height; ++by) {
        uint8_t* dest = a.dest + size_t(by) * a.destPitch;
        const uint8_t* source = a.source + size_t(by) * a.sourcePitch;
        for (uint32_t bx = 0; bx * 4 < width; ++bx)
            proc(dest + size_t(bx) * destBytes, source + size_t(bx) * sourceBytes);
    }
}

// 8-bit alphas to the 4-bit explicit alpha block, (a * 15 + 128) / 255 each
// (pixel i in bits 4 (i mod 8) of word i / 8).
void ExplicitAlpha(uint8_t* block, const uint32_t pixels[16]) {
    uint32_t words[2] = {0, 0};
    for (uint32_t i = 0; i < 16; ++i)
        words[i / 8] |= ((pixels[i] >> 24) * 15 + 128) / 255 << (4 * (i % 8));
    Write32(block, words[0]);
    Write32(block + 4, words[1]);
}

// The alphas of an interpolated alpha block, as pixels of colour 0.
void InterpolatedAlphas(uint32_t pixels[16], const uint8_t* block) {
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = 0;
    ImgDxtDecodeAlphaInterp(pixels, block);
}

// DXTA alpha into 16-byte blocks: the alpha half written, the colour half
// kept (preserve) or made white (c0 0xFFFF, c1 0xFFFE, every index 0).
void DxtaToDxt5KeepRgb(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 8, [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}
void DxtaToDxt3KeepRgb(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 8, [](uint8_t* d, const uint8_t* s) {
        uint32_t pixels[16];
        InterpolatedAlphas(pixels, s);
        ExplicitAlpha(d, pixels);
    });
}
void DxtaToDxt5(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 8, [](uint8_t* d, const uint8_t* s) {
        std::memcpy(d, s, 8);
        Write32(d + 8, 0xFFFEFFFF);
        Write32(d + 12, 0);
    });
}

// Transcoders: the colour block carried over wherever the destination can
// use it. A DXT1 block is three-colour when c0 <= c1; its index-3 pixels
// are the transparent ones.
bool ThreeColour(const uint8_t* colour) {
    return Read32(colour) >> 16 >= (Read32(colour) & 0xffff);
}
// Whether pixel i of a three-colour DXT1 block is transparent, as a mask.
uint32_t TransparentMask(const uint8_t* colour) {
    uint32_t indices = Read32(colour + 4), mask = 0;
    for (uint32_t i = 0; i < 16; ++i)
        mask |= uint32_t((indices >> (2 * i) & 3) == 3) << i;
    return mask;
}
void Dxt1ToDxt3(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 8, [](uint8_t* d, const uint8_t* s) {
        uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
        if (ThreeColour(s)) {
            uint32_t mask = TransparentMask(s);
            for (uint32_t i = 0; i < 16; ++i)
                if (mask >> i & 1)
                    words[i / 8] &= ~(0xFu << (4 * (i % 8)));
        }
        Write32(d, words[0]);
        Write32(d + 4, words[1]);
        std::memcpy(d + 8, s, 8);
    });
}
void Dxt1ToDxt5(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 8, [](uint8_t* d, const uint8_t* s) {
        if (ThreeColour(s)) {
            uint32_t mask = TransparentMask(s), pixels[16];
            for (uint32_t i = 0; i < 16; ++i)
                pixels[i] = mask >> i & 1 ? 0 : 0xFF000000;
            ImgDxtEncodeAlphaInterp(d, pixels);
        } else {
            Write32(d, 0xFFFFFFFF);
            Write32(d + 4, 0xFFFFFFFF);
        }
        std::memcpy(d + 8, s, 8);
    });
}
void Dxt5ToDxt3(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 16, [](uint8_t* d, const uint8_t* s) {
        uint32_t pixels[16];
        InterpolatedAlphas(pixels, s);
        ExplicitAlpha(d, pixels);
        std::memcpy(d + 8, s + 8, 8);
    });
}
void Dxt3ToDxt1(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 8, 16, [](uint8_t* d, const uint8_t* s) {
        uint32_t alpha0 = Read32(s), alpha1 = Read32(s + 4);
        if (alpha0 == 0xFFFFFFFF && alpha1 == 0xFFFFFFFF) {
            std::memcpy(d, s + 8, 8);
        } else if (!alpha0 && !alpha1) {
            // Every pixel transparent, keeping the first colour.
            uint32_t c0 = Read32(s + 8) & 0xffff;
            Write32(d, c0 | c0 << 16);
            Write32(d + 4, 0xFFFFFFFF);
        } else {
            uint32_t pixels[16], words[4], count = 0;
            ImgDxtDecodeBlock(pixels, s, 2, 0);
            ImgDxtEncodeBlock(words, &count, pixels, 1, 0);
            ASSERT_TEXT(count == 2, "resultCount == 2");
            Write32(d, words[0]);
            Write32(d + 4, words[1]);
        }
    });
}
// DXTL into DXT1: the colour block as it is where the brightness is 255
// throughout, opaque black where it is 0 throughout, else the colour
// scaled by the brightness and encoded again, every pixel opaque.
void DxtlToDxt1(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 8, 16, [](uint8_t* d, const uint8_t* s) {
        uint64_t codes = 0;
        for (int i = 0; i < 6; ++i)
            codes |= uint64_t(s[2 + i]) << (8 * i);
        const uint64_t allOnes = 0x249249249249, allSevens = 0xFFFFFFFFFFFF;
        uint32_t a0 = s[0], a1 = s[1];
        if ((a0 == 255 && !codes) || (a0 <= a1 && codes == allSevens)) {
            std::memcpy(d, s + 8, 8);
        } else if ((!a1 && codes == allOnes) || (!a0 && !codes)) {
            Write32(d, 1);
            Write32(d + 4, 0x55555555);
        } else {
            uint32_t pixels[16], words[4], count = 0;
            ImgDxtDecodeBlock(pixels, s, 3, 0);
            for (uint32_t& p : pixels) {
                uint32_t l = p >> 24, out = 0xff000000;
                for (uint32_t shift = 0; shift < 24; shift += 8)
                    out |= ((p >> shift & 0xff) * l + 128) / 255 << shift;
                p = out;
            }
            ImgDxtEncodeBlock(words, &count, pixels, 1, 0);
            ASSERT_TEXT(count == 2, "resultCount == 2");
            Write32(d, words[0]);
            Write32(d + 4, words[1]);
        }
    });
}
// Keeps the destination's colour, the source's alpha half replacing its own.
void AlphaHalf(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 16, 16, [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}
// DXT1 keeping the destination's colours: the source's transparency pattern
// on the destination's smaller endpoint, unless both blocks are opaque or
// both wholly transparent.
void Dxt1KeepRgb(const ImgBlitter&, const ImgBltArgs& a) {
    BlockPairs(a, 8, 8, [](uint8_t* d, const uint8_t* s) {
        uint32_t sw = Read32(s), dw = Read32(d);
        uint32_t s0 = sw & 0xffff, s1 = sw >> 16, d0 = dw & 0xffff, d1 = dw >> 16;
        uint32_t sIdx = Read32(s + 4), dIdx = Read32(d + 4);
        if ((s0 > s1 && d0 > d1) ||
            (s0 < s1 && sIdx == 0xFFFFFFFF && d0 < d1 && dIdx == 0xFFFFFFFF))
            return;
        uint32_t mask = TransparentMask(s), indices = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if (mask >> i & 1)
                indices |= 3u << (2 * i);
        uint32_t lo = d0 < d1 ? d0 : d1, hi = d0 < d1 ? d1 : d0;
        Write32(d, lo | hi << 16);
        Write32(d + 4, indices);
    });
}

// ARGB 8888 over ARGB 8888 keeping one half of the destination: its alpha
// or its colour, the rest the source's.
IMG_TARGET_CLONES void KeepAlpha(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint32_t, uint32_t>(
        a, [](uint32_t s, uint32_t d) { return (s & 0x00ffffff) | (d & 0xff000000); });
}
IMG_TARGET_CLONES void KeepRgb(const ImgBlitter&, const ImgBltArgs& a) {
    RowsOver<uint32_t, uint32_t>(
        a, [](uint32_t s, uint32_t d) { return (s & 0xff000000) | (d & 0x00ffffff); });
}

// The registry, indexed by (destination, source, flags).
constexpr uint32_t BLT_FLAG_KEYS = 8;  // the three flag bits
constexpr uint32_t BLT_KEYS = GR_FORMATS * GR_FORMATS * BLT_FLAG_KEYS;
using BlitterRegistry = ImgRegistry<ImgBlitter, BLT_KEYS>;

constexpr uint32_t BltKey(uint32_t dest, uint32_t source, uint32_t flags) {
    return (dest * GR_FORMATS + source) * BLT_FLAG_KEYS + flags;
}

using BltProc = void (*)(const ImgBlitter&, const ImgBltArgs&);
constexpr BlitterRegistry::Row Row(uint32_t dest, uint32_t source, uint32_t flags, BltProc proc) {
    return {BltKey(dest, source, flags), ImgBlitter{dest, source, flags, proc}};
}

constexpr BlitterRegistry::Row s_blitterRows[] = {
    // Channel order, ARGB 8888 from XRGB 8888.
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0, Opaque),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 0, Swap),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888, 0, Swap),
    // The uncompressed formats into ARGB 8888 and back.
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0, FromArgb4444),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0, FromArgb1555),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 0, FromRgb888),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0, FromRgb565),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0, FromRgb555),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_AL88, 0, FromAl88),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_AL44, 0, FromAl44),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0, FromAl8),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0, FromL8),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_A8, 0, FromA8),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0, FromR32f),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_P8, 0, FromP8),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_VU88, 0, FromVu88),
    Row(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0, CarryTop),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0, ToArgb4444),
    Row(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0, ToArgb1555),
    Row(GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0, ToRgb888),
    Row(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0, ToRgb565),
    Row(GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0, ToRgb555),
    Row(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0, ToAl88),
    Row(GR_FORMAT_AL44, GR_FORMAT_ARGB8888, 0, ToAl44),
    // The palette index of a colour.
    Row(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0, ToP8),
    // Into the red-lowest layouts, and U and V exchanged.
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_ARGB4444, 0, Argb4444ToAbgr),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_P8, 0, P8ToAbgr),
    Row(GR_FORMAT_BGR888, GR_FORMAT_ARGB8888, 0, ArgbToBgr888),
    Row(GR_FORMAT_BGR888, GR_FORMAT_RGB888, 0, Rgb888ToBgr888),
    Row(GR_FORMAT_UV88, GR_FORMAT_VU88, 0, Vu88ToUv88),
    // DXTA alpha into 16-byte blocks.
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, DxtaToDxt5KeepRgb),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, DxtaToDxt3KeepRgb),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, DxtaToDxt5),
    // DXT transcoders carrying the colour block.
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, Dxt1ToDxt3),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, Dxt1ToDxt5),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, Dxt3ToDxt1),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, Dxt5ToDxt3),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, DxtlToDxt1),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB, AlphaHalf),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB, AlphaHalf),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, Dxt1KeepRgb),
    // Blending an alpha-only or brightness image over one of its own format
    // replaces it.
    Row(GR_FORMAT_DXTA, GR_FORMAT_DXTA, GR_BLT_BLEND, Copy),
    Row(GR_FORMAT_DXTL, GR_FORMAT_DXTL, GR_BLT_BLEND, Copy),
    // DXT decoding and encoding.
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXT2, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXT3, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXT4, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXTL, 0, DecodeDxt),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXT1, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXT2, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXT3, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXT4, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXT5, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXTA, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXTL, 0, DecodeDxt),
    Row(GR_FORMAT_ABGR8888, GR_FORMAT_DXTN, 0, DecodeDxt),
    Row(GR_FORMAT_BGR888, GR_FORMAT_DXT1, 0, DecodeDxt),
    Row(GR_FORMAT_BGR888, GR_FORMAT_DXT2, 0, DecodeDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXT5, GR_FORMAT_A8, 0, EncodeA8Dxt5),
    Row(GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0, EncodeDxt),
    Row(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, EncodeDxt),
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, EncodeDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, EncodeDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA, EncodeDxt),
    // Blending between equal formats; ARGB 8888 also keeping the
    // destination's alpha, and under the preserve flags alone.
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendArgb),
    Row(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, GR_BLT_BLEND, ImgBltBlendArgb),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, GR_BLT_BLEND, ImgBltBlend4444),
    Row(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, GR_BLT_BLEND, ImgBltBlend1555),
    Row(GR_FORMAT_AL88, GR_FORMAT_AL88, GR_BLT_BLEND, ImgBltBlendAl88),
    Row(GR_FORMAT_AL44, GR_FORMAT_AL44, GR_BLT_BLEND, ImgBltBlendAl44),
    Row(GR_FORMAT_AL8, GR_FORMAT_AL8, GR_BLT_BLEND, ImgBltBlendAl8),
    Row(GR_FORMAT_A8, GR_FORMAT_A8, GR_BLT_BLEND, ImgBltBlendA8),
    Row(GR_FORMAT_P8, GR_FORMAT_P8, GR_BLT_BLEND, ImgBltBlendP8),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltBlendArgbKeepAlpha),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA, KeepAlpha),
    Row(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, KeepRgb),
    // Formats without alpha blended over their own: the source replaces.
    Row(GR_FORMAT_RGB888, GR_FORMAT_RGB888, GR_BLT_BLEND, Copy),
    Row(GR_FORMAT_RGB565, GR_FORMAT_RGB565, GR_BLT_BLEND, Copy),
    Row(GR_FORMAT_RGB555, GR_FORMAT_RGB555, GR_BLT_BLEND, Copy),
    Row(GR_FORMAT_L8, GR_FORMAT_L8, GR_BLT_BLEND, Copy),
    Row(GR_FORMAT_VU88, GR_FORMAT_VU88, GR_BLT_BLEND, Copy),
    // One channel out of ARGB 8888, and one-channel formats into colour.
    Row(GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0, ImgBltToLuminance),
    Row(GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 0, ImgBltToLuminance),
    Row(GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0, ImgBltToA8),
    Row(GR_FORMAT_VU88, GR_FORMAT_ARGB8888, 0, ImgBltToVu88),
    Row(GR_FORMAT_RGB888, GR_FORMAT_P8, 0, ImgBltP8ToRgb888),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0, ImgBltA8To4444),
    Row(GR_FORMAT_RGB565, GR_FORMAT_L8, 0, ImgBltL8To565),
    // DXT decoded into 16- and 8-bit pixels.
    Row(GR_FORMAT_RGB565, GR_FORMAT_DXT1, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_L8, GR_FORMAT_DXT1, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_A8, GR_FORMAT_DXT1, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_DXT3, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_DXT4, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_DXT5, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_RGB565, GR_FORMAT_DXTL, 0, ImgBltDxtNarrow),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, 0, ImgBltDxtNarrow),
    // ARGB 8888 blended into the uncompressed formats.
    Row(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverXrgb),
    Row(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOver4444),
    Row(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOver1555),
    Row(GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOver888),
    Row(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOver565),
    Row(GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOver555),
    Row(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverAl88),
    Row(GR_FORMAT_AL44, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverAl44),
    Row(GR_FORMAT_AL8, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverL8),
    Row(GR_FORMAT_L8, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverL8),
    Row(GR_FORMAT_A8, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverA8),
    Row(GR_FORMAT_P8, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltBlendOverP8),
    // DXT over DXT of one format.
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_BLEND, ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT2, GR_FORMAT_DXT2, GR_BLT_BLEND, ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT2, GR_FORMAT_DXT2, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_BLEND, ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT4, GR_FORMAT_DXT4, GR_BLT_BLEND, ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT4, GR_FORMAT_DXT4, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND, ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverSame),
    Row(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB, ImgBltDxtOverSame),
    // ARGB 8888 blended into DXT images, with or without their own alpha.
    Row(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, GR_BLT_BLEND, ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    Row(GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltArgbOverDxt),
    // DXT sources over DXT destinations of another layout.
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT2, GR_BLT_BLEND, ImgBltDxtOverDxt),
    Row(GR_FORMAT_DXT3, GR_FORMAT_DXT2, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_BLT_BLEND, ImgBltDxtOverDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_BLT_BLEND, ImgBltDxtOverDxt),
    Row(GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
        ImgBltDxtOverDxt),
    // ARGB 4444 into DXT5, encoded or blended.
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0, ImgBltEncode4444),
    Row(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, GR_BLT_BLEND, ImgBltArgbOverDxt),
};

constexpr BlitterRegistry s_blitters = [] {
    BlitterRegistry registry(s_blitterRows);
    // Equal-format copies of every format; the dispatcher takes the
    // paletted one only between images of one palette.
    for (uint32_t format = 0; format < GR_FORMATS; ++format)
        registry.Add(BltKey(format, format, 0), ImgBlitter{format, format, 0, Copy});
    return registry;
}();

const ImgBlitter* Find(uint32_t dest, uint32_t source, uint32_t flags) {
    if (flags >= BLT_FLAG_KEYS)
        return nullptr;
    return s_blitters.Find(BltKey(dest, source, flags));
}

void CheckFlags(uint32_t flags) {
    ASSERT_TEXT(
        !(flags & GR_BLT_PRESERVE_DEST_RGB) || !(flags & GR_BLT_PRESERVE_DEST_ALPHA),
        "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA)");
}

bool Refuse(uint32_t dest, uint32_t source, uint32_t flags) {
    LogMsg(LOG_ERROR, "ImgBlt: no conversion from %S to %S with flags %u", ImgFmtGetName(source),
           ImgFmtGetName(dest), flags);
    return false;
}

// The route of one dispatch: its blitters, the two-pass temporary and the
// destination's inverse table, released together.
struct Route {
    const ImgBlitter* one = nullptr;
    const ImgBlitter* two = nullptr;
    unsigned passes = 0;
    uint8_t* temp = nullptr;
    uint8_t* inverse = nullptr;
    const uint32_t* destPalette = nullptr;
    const uint32_t* sourcePalette = nullptr;

    ~Route() {
        if (inverse)
            ImgPalFreeInverse(inverse);
        if (temp)
            MemFree(temp);
    }

    // Selects the blitters; with a route, builds what they need.
    bool Open(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, uint64_t tempPixels) {
        passes =
            ImgBltSelect(destFormat, sourceFormat, flags, destPalette == sourcePalette, &one, &two);
        if (!passes)
            return false;
        if (passes == 2 && tempPixels)
            temp = static_cast<uint8_t*>(MEM_ALLOC(size_t(tempPixels) * 4, 0));
        // Only the passes into P 8 from colours or blends look colours
        // up; a copy between images of one palette needs no table.
        BltProc last = (two ? two : one)->proc;
        if (destPalette && (last == ToP8 || last == ImgBltBlendP8 || last == ImgBltBlendOverP8))
            inverse = ImgPalBuildInverse(destPalette);
        return true;
    }

    // One area, in one pass or two through the temporary.
    void Run(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
             const Coord2u& dims) const {
        if (!two) {
            one->Blt(
                {dest, destPalette, inverse, destPitch, source, sourcePalette, sourcePitch, dims});
            return;
        }
        one->Blt({temp, nullptr, nullptr, dims.x * 4, source, sourcePalette, sourcePitch, dims});
        two->Blt({dest, destPalette, inverse, destPitch, temp, nullptr, dims.x * 4, dims});
    }
};

// What a whole-level dispatch reads of each format (classes, bits per
// pixel, block side), taken from the format table once: a small blit
// otherwise spends a good part of its time in those calls. The table is
// made on first use out of line, so the dispatch's own path stays a load.
struct FormatFacts {
    uint32_t flags;
    uint32_t blockMask;  // the block side less one (sides are powers of two)
    uint32_t rowBits;    // bits of one pixel column of a row of blocks
};
std::atomic<const FormatFacts*> s_facts{nullptr};
__attribute__((noinline, cold)) const FormatFacts* MakeFacts() {
    static const std::array<FormatFacts, GR_FORMATS> s_table = [] {
        std::array<FormatFacts, GR_FORMATS> facts{};
        for (uint32_t f = 0; f < GR_FORMATS; ++f) {
            const uint32_t block = ImgFmtGetBlockDims(f).x;
            ASSERT_TEXT(block, "multiple");
            ASSERT_TEXT(MathIsPow2(block), "MathIsPow2(multiple)");
            facts[f] = {ImgFmtClassify(f), block - 1, block * ImgFmtGetBitCount(f)};
        }
        return facts;
    }();
    s_facts.store(s_table.data(), std::memory_order_release);
    return s_table.data();
}
__attribute__((always_inline)) inline const FormatFacts* FactsTable() {
    const FormatFacts* table = s_facts.load(std::memory_order_acquire);
    return table ? table : MakeFacts();
}
__attribute__((always_inline)) inline const FormatFacts& Facts(uint32_t format) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    return FactsTable()[format];
}

// A palette counts only for a paletted format, and such a format needs one.
__attribute__((always_inline)) inline const uint32_t* Palette(const FormatFacts& facts,
                                                              const uint32_t* palette,
                                                              const char* text) {
    if (!(facts.flags & IMG_FMT_PALETTED))
        return nullptr;
    ASSERT_TEXT(palette, text);
    return palette;
}

// The row pitch of one level, without a division: blocks are square.
__attribute__((always_inline)) inline uint32_t LevelPitch(const FormatFacts& facts, uint32_t width,
                                                          uint32_t level) {
    uint32_t w = width >> level ? width >> level : 1;
    return ((w + facts.blockMask) & ~facts.blockMask) * facts.rowBits >> 3;
}

// Block geometry of a format: sizes, their base-2 logarithms and the bytes
// of one block.
struct BltGeometry {
    Coord2u block;
    uint32_t logX, logY;
    uint32_t bytes;
};
BltGeometry GetGeometry(uint32_t format) {
    BltGeometry g;
    g.block = ImgFmtGetBlockDims(format);
    g.logX = MathLowBitPos(g.block.x);
    g.logY = MathLowBitPos(g.block.y);
    g.bytes = (ImgFmtGetBitCount(format) << (g.logX + g.logY)) >> 3;
    return g;
}

// A coordinate in blocks with the exact fraction its halvings lost.
struct Exact {
    uint32_t v, n, q;

    void Halve() {
        if (v & 1) {
            n += q;
            q *= 2;
        } else if (n) {
            q *= 2;
        }
        v >>= 1;
    }
    // Rounded up to a whole block, and the distance it moved (in 1 / q).
    uint32_t Up() const {
        return v + (n ? 1 : 0);
    }
    uint32_t Gap() const {
        return n ? q - n : 0;
    }
};

// Moves the start of the image with the smaller blocks forward so both
// sides start at the same point.
void Align(uint32_t* destStart, const Exact& d, uint32_t destLog, uint32_t* sourceStart,
           const Exact& s, uint32_t sourceLog) {
    if (sourceLog < destLog)
        *sourceStart += ((s.q * d.Gap() << (destLog - sourceLog)) - d.q * s.Gap()) / (s.q * d.q);
    else if (destLog < sourceLog)
        *destStart += ((d.q * s.Gap() << (sourceLog - destLog)) - s.q * d.Gap()) / (s.q * d.q);
}

// Whether the two starts of an axis sit at the same fraction of a block.
bool SameFraction(const Exact& d, uint32_t destLog, const Exact& s, uint32_t sourceLog) {
    uint64_t modulus = uint64_t(s.q) * d.q;
    if ((uint64_t(d.n) << destLog) * s.q % modulus != (uint64_t(s.n) << sourceLog) * d.q % modulus)
        return false;
    if (!destLog && !sourceLog)
        return true;
    uint32_t dShift = destLog > sourceLog ? destLog - sourceLog : 0;
    uint32_t sShift = sourceLog > destLog ? sourceLog - destLog : 0;
    return (uint64_t(s.q) * d.n << dShift) % modulus == (uint64_t(s.n) * d.q << sShift) % modulus;
}

void Push(ImgBltRectWalk* walk, const ImgBltRectStep& step) {
    ASSERT_TEXT(walk->count < IMG_BLT_RECT_MAX_STEPS, "walk->count < IMG_BLT_RECT_MAX_STEPS");
    walk->steps[walk->count++] = step;
}
void PushRegenerate(ImgBltRectWalk* walk, uint32_t level, const ImgRect& rect) {
    if (rect.x1 > rect.x0 && rect.y1 > rect.y0)
        Push(walk, {true, level, {0, 0}, {0, 0}, {0, 0}, rect});
}

}  // namespace

unsigned ImgBltSelect(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags,
                      bool samePalette, const ImgBlitter** passOne, const ImgBlitter** passTwo) {
    ASSERT_TEXT(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_TEXT(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    *passOne = *passTwo = nullptr;
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_BLEND) || samePalette) {
        *passOne = Find(destFormat, sourceFormat, bltFlags);
        if (*passOne)
            return 1;
    }
    const ImgBlitter* one = Find(GR_FORMAT_ARGB8888, sourceFormat, 0);
    const ImgBlitter* two = Find(destFormat, GR_FORMAT_ARGB8888, bltFlags);
    if (!one || !two)
        return 0;
    *passOne = one;
    *passTwo = two;
    return 2;
}

void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches) {
    const FormatFacts& facts = Facts(format);
    for (uint32_t level = 0; level < levels; ++level)
        pitches[level] = LevelPitch(facts, width, level);
}

namespace {

// The dispatch of every case but the short one of ImgBlt: palettes, two
// passes, refusals. Kept out of line so the short case's frame stays small.
__attribute__((noinline)) bool BltThroughRoute(void* const* destBits, const uint32_t* destPalette,
                                               uint32_t destFormat, const uint32_t* destPitches,
                                               const void* const* sourceBits,
                                               const uint32_t* sourcePalette, uint32_t sourceFormat,
                                               const uint32_t* sourcePitches, const Coord2u& dims,
                                               unsigned levels, uint32_t bltFlags,
                                               unsigned* passes) {
    const FormatFacts& destFacts = Facts(destFormat);
    const FormatFacts& sourceFacts = Facts(sourceFormat);
    Route route;
    route.destPalette = Palette(destFacts, destPalette, "destPalette");
    route.sourcePalette = Palette(sourceFacts, sourcePalette, "sourcePalette");
    ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    CheckFlags(bltFlags);
    if (!route.Open(destFormat, sourceFormat, bltFlags, uint64_t(dims.x) * dims.y))
        return Refuse(destFormat, sourceFormat, bltFlags);
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT_TEXT(destBits[level], "destBits[level]");
        ASSERT_TEXT(sourceBits[level], "sourceBits[level]");
        route.Run(static_cast<uint8_t*>(destBits[level]),
                  destPitches ? destPitches[level] : LevelPitch(destFacts, dims.x, level),
                  static_cast<const uint8_t*>(sourceBits[level]),
                  sourcePitches ? sourcePitches[level] : LevelPitch(sourceFacts, dims.x, level),
                  ImgCalcLevelDims(dims, level));
    }
    if (passes)
        *passes = route.passes;
    return true;
}

}  // namespace

bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const uint32_t* sourcePitches,
            const Coord2u& dims, unsigned levels, uint32_t bltFlags, unsigned* passes) {
    // Small levels are common (mip tails, interface images), so the short
    // case costs little next to its blitter: neither side paletted and a
    // direct blitter (what ImgBltSelect chooses then, both palettes being
    // absent and so the same) is called straight, with no temporary, no
    // inverse table, and missing pitches computed level by level.
    ASSERT_TEXT(destFormat < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(sourceFormat < GR_FORMATS, "format < GR_FORMATS");
    const FormatFacts* facts = FactsTable();
    const FormatFacts& destFacts = facts[destFormat];
    const FormatFacts& sourceFacts = facts[sourceFormat];
    if (!((destFacts.flags | sourceFacts.flags) & IMG_FMT_PALETTED)) {
        ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
        CheckFlags(bltFlags);
        if (const ImgBlitter* direct = Find(destFormat, sourceFormat, bltFlags)) {
            for (unsigned level = 0; level < levels; ++level) {
                ASSERT_TEXT(destBits[level], "destBits[level]");
                ASSERT_TEXT(sourceBits[level], "sourceBits[level]");
                direct->Blt(
                    {static_cast<uint8_t*>(destBits[level]), nullptr, nullptr,
                     destPitches ? destPitches[level] : LevelPitch(destFacts, dims.x, level),
                     static_cast<const uint8_t*>(sourceBits[level]), nullptr,
                     sourcePitches ? sourcePitches[level] : LevelPitch(sourceFacts, dims.x, level),
                     ImgCalcLevelDims(dims, level)});
            }
            if (passes)
                *passes = 1;
            return true;
        }
    }
    return BltThroughRoute(destBits, destPalette, destFormat, destPitches, sourceBits,
                           sourcePalette, sourceFormat, sourcePitches, dims, levels, bltFlags,
                           passes);
}

namespace {

// The checks of a rectangle blit, in the order of the contract, and its
// destination rectangle in level-0 pixels, clipped to the destination.
ImgRect CheckRect(uint32_t destFormat, const Coord2u& destPos, const Coord2u& destDims,
                  const ImgRect& sourceRect, const Coord2u& sourceDims, unsigned levels,
                  uint32_t bltFlags, const BltGeometry& dg, const BltGeometry& sg) {
    ASSERT_TEXT(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERT_TEXT(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERT_TEXT(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
    ASSERT_TEXT(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
    ASSERT_TEXT(destPos.x <= destDims.x, "destPos.x <= destDims.x");
    ASSERT_TEXT(destPos.y <= destDims.y, "destPos.y <= destDims.y");
    ASSERT_TEXT(sourceRect.x0 <= sourceDims.x, "sourceRect.x0 <= sourceDims.x");
    ASSERT_TEXT(sourceRect.y0 <= sourceDims.y, "sourceRect.y0 <= sourceDims.y");
    ASSERT_TEXT(sourceRect.x1 >= sourceRect.x0, "sourceRect.x1 >= sourceRect.x0");
    ASSERT_TEXT(sourceRect.y1 >= sourceRect.y0, "sourceRect.y1 >= sourceRect.y0");
    CheckFlags(bltFlags);
    ASSERT_TEXT(
        !(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR),
        "!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR)");
    ASSERT_TEXT(
        !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA),
        "!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA)");
    ASSERT_TEXT(!(destDims.x & (dg.block.x - 1)), "!(destDims.x & destBlockMaskX)");
    ASSERT_TEXT(!(destDims.y & (dg.block.y - 1)), "!(destDims.y & destBlockMaskY)");
    ASSERT_TEXT(!(sourceDims.x & (sg.block.x - 1)), "!(sourceDims.x & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceDims.y & (sg.block.y - 1)), "!(sourceDims.y & sourceBlockMaskY)");
    uint32_t width = sourceRect.x1 - sourceRect.x0, height = sourceRect.y1 - sourceRect.y0;
    ImgRect dest = {
        destPos.x, destPos.y,
        destPos.x + (width < destDims.x - destPos.x ? width : destDims.x - destPos.x),
        destPos.y + (height < destDims.y - destPos.y ? height : destDims.y - destPos.y)};
    ASSERT_TEXT(levels, "levels");
    ASSERT_TEXT(!(dest.x0 & (dg.block.x - 1)), "!(destRect.x0 & destBlockMaskX)");
    ASSERT_TEXT(!(dest.y0 & (dg.block.y - 1)), "!(destRect.y0 & destBlockMaskY)");
    ASSERT_TEXT(!(dest.x1 & (dg.block.x - 1)), "!(destRect.x1 & destBlockMaskX)");
    ASSERT_TEXT(!(dest.y1 & (dg.block.y - 1)), "!(destRect.y1 & destBlockMaskY)");
    ASSERT_TEXT(!(sourceRect.x0 & (sg.block.x - 1)), "!(sourceRect.x0 & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceRect.y0 & (sg.block.y - 1)), "!(sourceRect.y0 & sourceBlockMaskY)");
    ASSERT_TEXT(!(sourceRect.x1 & (sg.block.x - 1)), "!(sourceRect.x1 & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceRect.y1 & (sg.block.y - 1)), "!(sourceRect.y1 & sourceBlockMaskY)");
    ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    return dest;
}

// The walk itself: destination and source starts halved level by level as
// exact fractions of blocks; a level is copied directly while its rounded-in
// rectangle is not empty and both starts sit at the same fraction of a
// block, its uncovered border regenerated; from the first level that
// cannot be copied, whole rectangles are regenerated.
void Walk(const ImgRect& dest, const ImgRect& sourceRect, const BltGeometry& dg,
          const BltGeometry& sg, unsigned levels, ImgBltRectWalk* walk) {
    walk->count = 0;
    Exact dx0 = {dest.x0 >> dg.logX, 0, 1}, dy0 = {dest.y0 >> dg.logY, 0, 1};
    Exact sx0 = {sourceRect.x0 >> sg.logX, 0, 1}, sy0 = {sourceRect.y0 >> sg.logY, 0, 1};
    uint32_t dx1f = dest.x1 >> dg.logX, dy1f = dest.y1 >> dg.logY;
    uint32_t dx1c = dx1f, dy1c = dy1f;
    uint32_t level = 0;
    for (;;) {
        uint32_t bx0 = dx0.Up(), by0 = dy0.Up(), bsx = sx0.Up(), bsy = sy0.Up();
        Align(&bx0, dx0, dg.logX, &bsx, sx0, sg.logX);
        Align(&by0, dy0, dg.logY, &bsy, sy0, sg.logY);
        if (dx1f <= bx0 || dy1f <= by0) {
            ASSERT_TEXT(level, "level");
            break;
        }
        Push(walk, {false,
                    level,
                    {bx0, by0},
                    {bsx, bsy},
                    {(dx1f - bx0) << dg.logX, (dy1f - by0) << dg.logY},
                    {0, 0, 0, 0}});
        if (level) {
            PushRegenerate(walk, level, {dx0.v, dy0.v, dx1c, by0});
            PushRegenerate(walk, level, {dx0.v, dy1f, dx1c, dy1c});
            PushRegenerate(walk, level, {dx0.v, by0, bx0, dy1f});
            PushRegenerate(walk, level, {dx1f, by0, dx1c, dy1f});
        }
        if (++level >= levels)
            return;
        dx0.Halve();
        dy0.Halve();
        sx0.Halve();
        sy0.Halve();
        dx1f >>= 1;
        dy1f >>= 1;
        dx1c = (dx1c + 1) >> 1;
        dy1c = (dy1c + 1) >> 1;
        if (dx1f <= dx0.v || dy1f <= dy0.v || !SameFraction(dx0, dg.logX, sx0, sg.logX) ||
            !SameFraction(dy0, dg.logY, sy0, sg.logY))
            break;
    }
    uint32_t x0 = dx0.v, y0 = dy0.v;
    for (; level < levels; ++level) {
        PushRegenerate(walk, level, {x0, y0, dx1c, dy1c});
        x0 >>= 1;
        y0 >>= 1;
        dx1c = (dx1c + 1) >> 1;
        dy1c = (dy1c + 1) >> 1;
    }
}

}  // namespace

void ImgBltRectPlan(uint32_t destFormat, const Coord2u& destPos, const Coord2u& destDims,
                    uint32_t sourceFormat, const ImgRect& sourceRect, const Coord2u& sourceDims,
                    unsigned levels, uint32_t bltFlags, ImgBltRectWalk* walk) {
    BltGeometry dg = GetGeometry(destFormat), sg = GetGeometry(sourceFormat);
    ImgRect dest =
        CheckRect(destFormat, destPos, destDims, sourceRect, sourceDims, levels, bltFlags, dg, sg);
    Walk(dest, sourceRect, dg, sg, levels, walk);
}

bool ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const ImgRect& sourceRect, const Coord2u& sourceDims, const uint32_t* sourcePitches,
                unsigned levels, uint32_t bltFlags, unsigned* passes) {
    Route route;
    route.destPalette = Palette(Facts(destFormat), destPalette, "destPalette");
    route.sourcePalette = Palette(Facts(sourceFormat), sourcePalette, "sourcePalette");
    BltGeometry dg = GetGeometry(destFormat), sg = GetGeometry(sourceFormat);
    ImgRect dest =
        CheckRect(destFormat, destPos, destDims, sourceRect, sourceDims, levels, bltFlags, dg, sg);
    ASSERT_TEXT(dest.x1 > dest.x0 && dest.y1 > dest.y0, "level");
    if (!route.Open(destFormat, sourceFormat, bltFlags,
                    uint64_t(dest.x1 - dest.x0) * (dest.y1 - dest.y0)))
        return Refuse(destFormat, sourceFormat, bltFlags);
    uint32_t destOwn[MAX_LEVEL_COUNT], sourceOwn[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, destDims.x, levels, destOwn);
        destPitches = destOwn;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceDims.x, levels, sourceOwn);
        sourcePitches = sourceOwn;
    }
    ImgBltRectWalk walk;
    Walk(dest, sourceRect, dg, sg, levels, &walk);
    for (uint32_t i = 0; i < walk.count; ++i) {
        const ImgBltRectStep& step = walk.steps[i];
        uint32_t level = step.level;
        if (step.regenerate) {
            ImgBltRegenerate(destBits, destFormat, destDims, destPitches, dg.block, dg.bytes,
                             step.rect, level);
            continue;
        }
        ASSERT_TEXT(destBits[level], "destBits[level]");
        ASSERT_TEXT(sourceBits[level], "sourceBits[level]");
        route.Run(static_cast<uint8_t*>(destBits[level]) + size_t(step.destBlock.x) * dg.bytes +
                      size_t(step.destBlock.y) * destPitches[level],
                  destPitches[level],
                  static_cast<const uint8_t*>(sourceBits[level]) +
                      size_t(step.sourceBlock.x) * sg.bytes +
                      size_t(step.sourceBlock.y) * sourcePitches[level],
                  sourcePitches[level], step.dims);
    }
    if (passes)
        *passes = route.passes;
    return true;
}

void ImgBltRegenerate(void* const* destBits, uint32_t destFormat, const Coord2u& destDims,
                      const uint32_t* destPitches, const Coord2u& blockDims, uint32_t blockBytes,
                      const ImgRect& rect, uint32_t level) {
    ASSERT_TEXT(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
    ASSERT_TEXT(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
    ASSERT_TEXT(rect.x1 > rect.x0, "rect.x1 > rect.x0");
    ASSERT_TEXT(rect.y1 > rect.y0, "rect.y1 > rect.y0");
    ASSERT_TEXT(level, "level");
    ASSERT_TEXT(destBits[level - 1], "destBits[level - 1]");
    ASSERT_TEXT(destBits[level], "destBits[level]");
    Coord2u upper = ImgCalcLevelDims(destDims, level - 1);
    uint32_t ux0 = 2 * rect.x0 * blockDims.x, uy0 = 2 * rect.y0 * blockDims.y;
    uint32_t width = 2 * (rect.x1 - rect.x0) * blockDims.x;
    uint32_t height = 2 * (rect.y1 - rect.y0) * blockDims.y;
    ASSERT_TEXT(ux0 < upper.x && uy0 < upper.y, "the rectangle lies inside its level");
    Coord2u area = {width < upper.x - ux0 ? width : upper.x - ux0,
                    height < upper.y - uy0 ? height : upper.y - uy0};
    void* view[2] = {static_cast<uint8_t*>(destBits[level - 1]) + size_t(2 * rect.x0) * blockBytes +
                         size_t(2 * rect.y0) * destPitches[level - 1],
                     static_cast<uint8_t*>(destBits[level]) + size_t(rect.x0) * blockBytes +
                         size_t(rect.y0) * destPitches[level]};
    const uint32_t pitches[2] = {destPitches[level - 1], destPitches[level]};
    ImgMipGenerate(view, destFormat, area, pitches, 1, 2);
}
