// Blitter table and blit dispatch.
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

#include <immintrin.h>
#include <cstring>

namespace {

// One blitter: converts dims pixels. Compressed sides are addressed in rows
// of blocks; dims are pixels.
using BltProc = void (*)(uint8_t* dest, uint32_t destPitch, const uint8_t* source,
                         uint32_t sourcePitch, const Coord2u& dims, uint32_t destFormat,
                         uint32_t sourceFormat);

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Write32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

void Copy(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
          const Coord2u& dims, uint32_t format, uint32_t) {
    Coord2u block = ImgFmtGetBlockDims(format);
    uint32_t rows = (dims.y + block.y - 1) / block.y;
    uint32_t bytes =
        (dims.x + block.x - 1) / block.x * ImgFmtGetBitCount(format) * block.x * block.y / 8;
    if (bytes == destPitch && bytes == sourcePitch) {
        std::memcpy(dest, source, size_t(bytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dest + size_t(y) * destPitch, source + size_t(y) * sourcePitch, bytes);
}

void CarryTop(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
              const Coord2u& dims, uint32_t, uint32_t) {
    Copy(dest, destPitch, source, sourcePitch, dims, GR_FORMAT_ARGB8888, 0);
}

void Opaque(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
            const Coord2u& dims, uint32_t, uint32_t) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x)
            Write32(dest + size_t(y) * destPitch + 4 * x,
                    Read32(source + size_t(y) * sourcePitch + 4 * x) | 0xff000000);
    }
}

// ARGB <-> ABGR: red and blue exchange places. Rows are whole u32 arrays
// (levels are 4-byte aligned), so the loop vectorises.
IMG_TARGET_CLONES void SwapRow(uint32_t* __restrict dest, const uint32_t* __restrict source,
                               uint32_t count) {
    for (uint32_t x = 0; x < count; ++x) {
        uint32_t v = source[x];
        dest[x] = (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
    }
}

void Swap(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
          const Coord2u& dims, uint32_t, uint32_t) {
    for (uint32_t y = 0; y < dims.y; ++y)
        SwapRow(reinterpret_cast<uint32_t*>(dest + size_t(y) * destPitch),
                reinterpret_cast<const uint32_t*>(source + size_t(y) * sourcePitch), dims.x);
}

// Packed formats as fields from bit 0 up: blue, green, red, alpha widths.
struct Fields {
    uint32_t bytes;
    uint32_t widths[4];
};

bool PackedFields(uint32_t format, Fields* fields) {
    switch (format) {
        case GR_FORMAT_ARGB4444:
            *fields = {2, {4, 4, 4, 4}};
            return true;
        case GR_FORMAT_ARGB1555:
            *fields = {2, {5, 5, 5, 1}};
            return true;
        case GR_FORMAT_RGB888:
            *fields = {3, {8, 8, 8, 0}};
            return true;
        case GR_FORMAT_RGB565:
            *fields = {2, {5, 6, 5, 0}};
            return true;
        case GR_FORMAT_RGB555:
            *fields = {2, {5, 5, 5, 0}};
            return true;
        default:
            return false;
    }
}

uint32_t WidenField(uint32_t v, uint32_t width) {
    if (!width)
        return 255;
    if (width == 1)
        return v ? 255 : 0;
    if (width == 8)
        return v;
    return (v << (8 - width)) | (v >> (2 * width - 8));
}

uint32_t NarrowField(uint32_t v, uint32_t width) {
    if (width == 1)
        return v >> 7;
    if (width == 8)
        return v;
    return (v - (v >> width) + (1u << (7 - width))) >> (8 - width);
}

void ToArgb(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
            const Coord2u& dims, uint32_t, uint32_t sourceFormat) {
    Fields f{};
    PackedFields(sourceFormat, &f);
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            const uint8_t* s = source + size_t(y) * sourcePitch + size_t(x) * f.bytes;
            uint32_t v = 0;
            for (uint32_t b = 0; b < f.bytes; ++b)
                v |= uint32_t(s[b]) << (8 * b);
            uint32_t out = 0, shift = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t w = f.widths[c];
                uint32_t field = w ? v >> shift & ((1u << w) - 1) : 0;
                out |= WidenField(field, w) << (8 * c);
                shift += w;
            }
            Write32(dest + size_t(y) * destPitch + 4 * x, out);
        }
    }
}

void FromArgb(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
              const Coord2u& dims, uint32_t destFormat, uint32_t) {
    Fields f{};
    PackedFields(destFormat, &f);
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t v = Read32(source + size_t(y) * sourcePitch + 4 * x);
            uint32_t out = 0, shift = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t w = f.widths[c];
                if (w)
                    out |= NarrowField(v >> (8 * c) & 0xff, w) << shift;
                shift += w;
            }
            uint8_t* d = dest + size_t(y) * destPitch + size_t(x) * f.bytes;
            for (uint32_t b = 0; b < f.bytes; ++b)
                d[b] = uint8_t(out >> (8 * b));
        }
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
        auto* out = reinterpret_cast<uint32_t*>(dest + size_t(r) * destPitch);
        for (uint32_t c = 0; c < cols; ++c)
            out[c] = palette[indices >> (8 * r + 2 * c) & 3];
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

// The palettes of eight consecutive blocks at once: entry k of block j
// lands in palettes[k][j]. The same arithmetic as ImgDxtColorPalette, lane
// by lane (x / 3 == x * 683 >> 11 below 1024).
__attribute__((target("avx2"))) void Dxt1Palettes8(const uint8_t* blocks, uint32_t palettes[4][8],
                                                   uint32_t indices[8]) {
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks)), evens);
    __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32)), evens);
    __m256i colours = _mm256_permute2x128_si256(a, b, 0x20);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices), _mm256_permute2x128_si256(a, b, 0x31));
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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(palettes[0]),
                        _mm256_or_si256(Dxt1Pack8(e0), opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(palettes[1]),
                        _mm256_or_si256(Dxt1Pack8(e1), opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(palettes[2]),
                        _mm256_or_si256(Dxt1Pack8(p2), opaque));
    // Entry 3 of a three-colour block is transparent.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(palettes[3]),
                        _mm256_or_si256(Dxt1Pack8(p3), _mm256_and_si256(four, opaque)));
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

// DXT blocks into 32-bit pixels; only the pixels inside dims are written.
void DecodeDxt(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
               const Coord2u& dims, uint32_t destFormat, uint32_t sourceFormat) {
    if (sourceFormat == GR_FORMAT_DXT1 && destFormat == GR_FORMAT_ARGB8888) {
        DecodeDxt1(dest, destPitch, source, sourcePitch, dims);
        return;
    }
    uint32_t alphaEnc, transform;
    ImgDxtFormatCoding(sourceFormat, &alphaEnc, &transform);
    uint32_t blockBytes = ImgDxtBlockBytes(sourceFormat);
    bool swap = destFormat == GR_FORMAT_ABGR8888;
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        for (uint32_t bx = 0; bx * 4 < dims.x; ++bx) {
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, source + size_t(by) * sourcePitch + size_t(bx) * blockBytes,
                              alphaEnc, transform);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t v = pixels[i];
                if (sourceFormat == GR_FORMAT_DXTA)
                    v |= 0x00ffffff;
                else if (sourceFormat == GR_FORMAT_DXTN && !swap)
                    v = 0xff000000 | (v >> 24) << 16 | (v & 0xffff);
                if (swap)
                    v = (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
                pixels[i] = v;
            }
            for (uint32_t r = 0; r < 4 && by * 4 + r < dims.y; ++r) {
                uint8_t* row = dest + size_t(by * 4 + r) * destPitch;
                for (uint32_t x = 0; x < 4 && bx * 4 + x < dims.x; ++x)
                    Write32(row + 4 * size_t(bx * 4 + x), pixels[4 * r + x]);
            }
        }
    }
}

// ARGB 8888 into DXT blocks; pixels outside dims repeat the block's last
// column and row.
void EncodeDxt(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
               const Coord2u& dims, uint32_t destFormat, uint32_t) {
    uint32_t alphaEnc, transform;
    ImgDxtFormatCoding(destFormat, &alphaEnc, &transform);
    uint32_t blockBytes = ImgDxtBlockBytes(destFormat);
    for (uint32_t by = 0; by * 4 < dims.y; ++by) {
        for (uint32_t bx = 0; bx * 4 < dims.x; ++bx) {
            uint32_t pixels[16];
            for (uint32_t r = 0; r < 4; ++r) {
                uint32_t y = by * 4 + r < dims.y ? by * 4 + r : dims.y - 1;
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t x = bx * 4 + c < dims.x ? bx * 4 + c : dims.x - 1;
                    pixels[4 * r + c] = Read32(source + size_t(y) * sourcePitch + 4 * size_t(x));
                }
            }
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, transform);
            uint8_t* out = dest + size_t(by) * destPitch + size_t(bx) * blockBytes;
            for (uint32_t w = 0; w < count; ++w)
                Write32(out + 4 * w, words[w]);
        }
    }
}

// The part of a channel value v that survives at alpha level a of 15; the
// parts at a and 15 - a add up to v.
uint32_t BlendPart(uint32_t a, uint32_t v) {
    return a <= 7 ? (v * a + 8) / 15 : v - (v * (15 - a) + 8) / 15;
}

// ARGB 8888 into ARGB 8888 under the flags: blending is source over
// destination by the source alpha; the preserve flags keep the destination's
// alpha or colour.
void Compose(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
             const Coord2u& dims, uint32_t flags, bool blend) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint8_t* d = dest + size_t(y) * destPitch + 4 * x;
            uint32_t s = Read32(source + size_t(y) * sourcePitch + 4 * x);
            uint32_t o = Read32(d);
            uint32_t v = s;
            if (blend) {
                // Source over destination at one of 16 alpha levels; the
                // larger alpha stays.
                uint32_t level = ((s >> 24) * 15 + 128) / 255;
                uint32_t sa = s >> 24, oa = o >> 24;
                v = (sa > oa ? sa : oa) << 24;
                for (int c = 0; c < 24; c += 8)
                    v |= (BlendPart(level, s >> c & 0xff) + BlendPart(15 - level, o >> c & 0xff))
                         << c;
            }
            if (flags & GR_BLT_PRESERVE_DEST_ALPHA)
                v = (v & 0x00ffffff) | (o & 0xff000000);
            if (flags & GR_BLT_PRESERVE_DEST_RGB)
                v = (v & 0xff000000) | (o & 0x00ffffff);
            Write32(d, v);
        }
    }
}

void Blend(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
           const Coord2u& dims, uint32_t, uint32_t) {
    Compose(dest, destPitch, source, sourcePitch, dims, 0, true);
}
void KeepAlpha(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
               const Coord2u& dims, uint32_t, uint32_t) {
    Compose(dest, destPitch, source, sourcePitch, dims, GR_BLT_PRESERVE_DEST_ALPHA, false);
}
void KeepRgb(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
             const Coord2u& dims, uint32_t, uint32_t) {
    Compose(dest, destPitch, source, sourcePitch, dims, GR_BLT_PRESERVE_DEST_RGB, false);
}
void BlendKeepAlpha(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                    const Coord2u& dims, uint32_t, uint32_t) {
    Compose(dest, destPitch, source, sourcePitch, dims, GR_BLT_PRESERVE_DEST_ALPHA, true);
}

// The registry, indexed by (destination, source, flags).
constexpr uint32_t BLT_FLAG_KEYS = 8;  // the three flag bits
constexpr uint32_t BLT_KEYS = GR_FORMATS * GR_FORMATS * BLT_FLAG_KEYS;
using BlitterRegistry = ImgRegistry<BltProc, BLT_KEYS>;

constexpr uint32_t BltKey(uint32_t dest, uint32_t source, uint32_t flags) {
    return (dest * GR_FORMATS + source) * BLT_FLAG_KEYS + flags;
}

constexpr BlitterRegistry::Row s_blitterRows[] = {
    {BltKey(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0), CarryTop},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0), Opaque},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_ARGB8888, 0), Swap},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888, 0), Swap},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0), ToArgb},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, 0), ToArgb},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, 0), ToArgb},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0), ToArgb},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_RGB555, 0), ToArgb},
    {BltKey(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0), FromArgb},
    {BltKey(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0), FromArgb},
    {BltKey(GR_FORMAT_RGB888, GR_FORMAT_ARGB8888, 0), FromArgb},
    {BltKey(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0), FromArgb},
    {BltKey(GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0), FromArgb},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXT2, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXT3, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXT4, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXTL, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXT1, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXT2, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXT3, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXT4, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXT5, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXTA, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXTL, 0), DecodeDxt},
    {BltKey(GR_FORMAT_ABGR8888, GR_FORMAT_DXTN, 0), DecodeDxt},
    {BltKey(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0), EncodeDxt},
    {BltKey(GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, 0), EncodeDxt},
    {BltKey(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0), EncodeDxt},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND), Blend},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA),
     BlendKeepAlpha},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_ALPHA), KeepAlpha},
    {BltKey(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB), KeepRgb},
};

constexpr BlitterRegistry s_blitters = [] {
    BlitterRegistry registry(s_blitterRows);
    // Equal-format copies of every format but the paletted one, whose copy
    // depends on the palettes.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (format != GR_FORMAT_P8)
            registry.Add(BltKey(format, format, 0), Copy);
    }
    return registry;
}();

BltProc Find(uint32_t dest, uint32_t source, uint32_t flags) {
    if (flags >= BLT_FLAG_KEYS)
        return nullptr;
    const BltProc* proc = s_blitters.Find(BltKey(dest, source, flags));
    return proc ? *proc : nullptr;
}

// Chooses the direct blitter, or the two halves through ARGB 8888.
unsigned Select(uint32_t dest, uint32_t source, uint32_t flags, BltProc* one, BltProc* two) {
    *one = Find(dest, source, flags);
    *two = nullptr;
    if (*one)
        return 1;
    *one = Find(GR_FORMAT_ARGB8888, source, 0);
    *two = Find(dest, GR_FORMAT_ARGB8888, flags);
    return *one && *two ? 2 : 0;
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

// Runs one or two passes over one area.
void Run(BltProc one, BltProc two, uint8_t* temp, uint8_t* dest, uint32_t destPitch,
         uint32_t destFormat, const uint8_t* source, uint32_t sourcePitch, uint32_t sourceFormat,
         const Coord2u& dims) {
    if (!two) {
        one(dest, destPitch, source, sourcePitch, dims, destFormat, sourceFormat);
        return;
    }
    one(temp, dims.x * 4, source, sourcePitch, dims, GR_FORMAT_ARGB8888, sourceFormat);
    two(dest, destPitch, temp, dims.x * 4, dims, destFormat, GR_FORMAT_ARGB8888);
}

}  // namespace

uint32_t ImgBltCalcPitch(uint32_t format, uint32_t width, uint32_t level) {
    Coord2u block = ImgFmtGetBlockDims(format);
    uint32_t w = width >> level ? width >> level : 1;
    return (w + block.x - 1) / block.x * (ImgFmtGetBitCount(format) * block.x * block.y / 8);
}

unsigned ImgBltPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
    ASSERT_TEXT(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_TEXT(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    BltProc one, two;
    return Select(destFormat, sourceFormat, bltFlags, &one, &two);
}

bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const uint32_t* sourcePitches,
            const Coord2u& dims, unsigned levels, uint32_t bltFlags, unsigned* passes) {
    uint32_t destClass = ImgFmtClassify(destFormat);
    uint32_t sourceClass = ImgFmtClassify(sourceFormat);
    ASSERT_TEXT(!(destClass & IMG_FMT_PALETTED) || destPalette, "destPalette");
    ASSERT_TEXT(!(sourceClass & IMG_FMT_PALETTED) || sourcePalette, "sourcePalette");
    ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    CheckFlags(bltFlags);
    BltProc one, two;
    unsigned count = Select(destFormat, sourceFormat, bltFlags, &one, &two);
    if (!count)
        return Refuse(destFormat, sourceFormat, bltFlags);
    uint8_t* temp = nullptr;
    if (count == 2 && dims.x && dims.y)
        temp = static_cast<uint8_t*>(MEM_ALLOC(size_t(dims.x) * dims.y * 4, 0));
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT_TEXT(destBits[level], "destBits[level]");
        ASSERT_TEXT(sourceBits[level], "sourceBits[level]");
        Coord2u size = ImgCalcLevelDims(dims, level);
        uint32_t destPitch =
            destPitches ? destPitches[level] : ImgBltCalcPitch(destFormat, dims.x, level);
        uint32_t sourcePitch =
            sourcePitches ? sourcePitches[level] : ImgBltCalcPitch(sourceFormat, dims.x, level);
        Run(one, two, temp, static_cast<uint8_t*>(destBits[level]), destPitch, destFormat,
            static_cast<const uint8_t*>(sourceBits[level]), sourcePitch, sourceFormat, size);
    }
    if (temp)
        MemFree(temp);
    if (passes)
        *passes = count;
    return true;
}

bool ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const ImgRect& sourceRect, const Coord2u& sourceDims, const uint32_t* sourcePitches,
                unsigned levels, uint32_t bltFlags, unsigned* passes) {
    ASSERT_TEXT(!(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED) || destPalette, "destPalette");
    ASSERT_TEXT(!(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED) || sourcePalette,
                "sourcePalette");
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
    Coord2u destBlock = ImgFmtGetBlockDims(destFormat);
    Coord2u sourceBlock = ImgFmtGetBlockDims(sourceFormat);
    ASSERT_TEXT(!(destDims.x & (destBlock.x - 1)), "!(destDims.x & destBlockMaskX)");
    ASSERT_TEXT(!(destDims.y & (destBlock.y - 1)), "!(destDims.y & destBlockMaskY)");
    ASSERT_TEXT(!(sourceDims.x & (sourceBlock.x - 1)), "!(sourceDims.x & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceDims.y & (sourceBlock.y - 1)), "!(sourceDims.y & sourceBlockMaskY)");
    uint32_t width = sourceRect.x1 - sourceRect.x0, height = sourceRect.y1 - sourceRect.y0;
    ImgRect dest = {
        destPos.x, destPos.y,
        destPos.x + (width < destDims.x - destPos.x ? width : destDims.x - destPos.x),
        destPos.y + (height < destDims.y - destPos.y ? height : destDims.y - destPos.y)};
    ASSERT_TEXT(levels, "levels");
    ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    ASSERT_TEXT(!(dest.x0 & (destBlock.x - 1)), "!(destRect.x0 & destBlockMaskX)");
    ASSERT_TEXT(!(dest.y0 & (destBlock.y - 1)), "!(destRect.y0 & destBlockMaskY)");
    ASSERT_TEXT(!(dest.x1 & (destBlock.x - 1)), "!(destRect.x1 & destBlockMaskX)");
    ASSERT_TEXT(!(dest.y1 & (destBlock.y - 1)), "!(destRect.y1 & destBlockMaskY)");
    ASSERT_TEXT(!(sourceRect.x0 & (sourceBlock.x - 1)), "!(sourceRect.x0 & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceRect.y0 & (sourceBlock.y - 1)), "!(sourceRect.y0 & sourceBlockMaskY)");
    ASSERT_TEXT(!(sourceRect.x1 & (sourceBlock.x - 1)), "!(sourceRect.x1 & sourceBlockMaskX)");
    ASSERT_TEXT(!(sourceRect.y1 & (sourceBlock.y - 1)), "!(sourceRect.y1 & sourceBlockMaskY)");
    ASSERT_TEXT(dest.x1 > dest.x0 && dest.y1 > dest.y0, "level");
    BltProc one, two;
    unsigned count = Select(destFormat, sourceFormat, bltFlags, &one, &two);
    if (!count)
        return Refuse(destFormat, sourceFormat, bltFlags);
    Coord2u dims = {dest.x1 - dest.x0, dest.y1 - dest.y0};
    uint8_t* temp = nullptr;
    if (count == 2)
        temp = static_cast<uint8_t*>(MEM_ALLOC(size_t(dims.x) * dims.y * 4, 0));
    uint32_t destBlockBytes = ImgFmtGetBitCount(destFormat) * destBlock.x * destBlock.y / 8;
    uint32_t sourceBlockBytes = ImgFmtGetBitCount(sourceFormat) * sourceBlock.x * sourceBlock.y / 8;
    uint32_t pitches[MAX_LEVEL_COUNT];
    for (unsigned level = 0; level < levels; ++level)
        pitches[level] =
            destPitches ? destPitches[level] : ImgBltCalcPitch(destFormat, destDims.x, level);
    uint32_t sourcePitch =
        sourcePitches ? sourcePitches[0] : ImgBltCalcPitch(sourceFormat, sourceDims.x, 0);
    ASSERT_TEXT(destBits[0], "destBits[level]");
    ASSERT_TEXT(sourceBits[0], "sourceBits[level]");
    auto* d = static_cast<uint8_t*>(destBits[0]) + size_t(dest.x0 / destBlock.x) * destBlockBytes +
              size_t(dest.y0 / destBlock.y) * pitches[0];
    auto* s = static_cast<const uint8_t*>(sourceBits[0]) +
              size_t(sourceRect.x0 / sourceBlock.x) * sourceBlockBytes +
              size_t(sourceRect.y0 / sourceBlock.y) * sourcePitch;
    Run(one, two, temp, d, pitches[0], destFormat, s, sourcePitch, sourceFormat, dims);
    if (temp)
        MemFree(temp);
    // The lower levels: the covered rectangle, in destination blocks and
    // widened outwards, is rebuilt from the level above.
    uint32_t bx0 = dest.x0 / destBlock.x, by0 = dest.y0 / destBlock.y;
    uint32_t bx1 = dest.x1 / destBlock.x, by1 = dest.y1 / destBlock.y;
    bool mips = levels > 1 && ImgMipHasFilter(destFormat);
    for (unsigned level = 1; mips && level < levels; ++level) {
        bx0 >>= 1;
        by0 >>= 1;
        bx1 = (bx1 + 1) >> 1;
        by1 = (by1 + 1) >> 1;
        ASSERT_TEXT(destBits[level], "destBits[level]");
        Coord2u upperDims = ImgCalcLevelDims(destDims, level - 1);
        // The upper area in pixels, clipped to its level.
        uint32_t ux0 = 2 * bx0 * destBlock.x, uy0 = 2 * by0 * destBlock.y;
        uint32_t ux1 = 2 * bx1 * destBlock.x, uy1 = 2 * by1 * destBlock.y;
        ux1 = ux1 < upperDims.x ? ux1 : upperDims.x;
        uy1 = uy1 < upperDims.y ? uy1 : upperDims.y;
        Coord2u area = {ux1 - ux0, uy1 - uy0};
        void* view[2] = {static_cast<uint8_t*>(destBits[level - 1]) +
                             size_t(2 * bx0) * destBlockBytes +
                             size_t(2 * by0) * pitches[level - 1],
                         static_cast<uint8_t*>(destBits[level]) + size_t(bx0) * destBlockBytes +
                             size_t(by0) * pitches[level]};
        const uint32_t viewPitches[2] = {pitches[level - 1], pitches[level]};
        ImgMipGenerate(view, destFormat, area, viewPitches, 1, 2);
    }
    if (passes)
        *passes = count;
    return true;
}
