// Mip filters.
#include "Engine/Gr/Img/ImgMip.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdint>
#include <cstring>

namespace {

enum ERule { RULE_PLAIN, RULE_ALPHA_WEIGHTED, RULE_ONE_BIT };

struct PixelLayout {
    uint32_t bytes;
    uint32_t fieldCount;
    uint32_t widths[4];  // from bit 0 up
    int alphaField;      // -1: none
    ERule rule;
};

struct MipFilter;
// One of a filter's three operations: the destination level of dstDims
// from a source level twice as wide, twice as high, or both. A pitch of 0
// means tightly packed rows (of blocks for the DXT formats).
using ShrinkProc = void (*)(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch,
                            const Coord2u& dstDims, const uint8_t* src, uint32_t srcPitch);

// A format's mip filter: its three operations and the fields and averaging
// rule of its pixels, or for DXT formats, of the decoded pixels of its
// blocks, with the block coding the filter decodes and encodes by.
struct MipFilter {
    ShrinkProc shrinkXY, shrinkX, shrinkY;
    PixelLayout layout;
    uint32_t blockBytes;  // 0: not block-compressed
    uint32_t alphaEnc;    // ImgDxtEncodeBlock's alpha coding
    uint32_t transform;   // its transform when encoding: 0, 1 premultiply, 3 alpha only
    bool unpremultiply;   // decoded colour is divided by alpha before averaging
};
using MipFilterRegistry = ImgRegistry<MipFilter, GR_FORMATS>;

template <uint32_t FX, uint32_t FY>
void ShrinkPixels(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch, const Coord2u& dstDims,
                  const uint8_t* src, uint32_t srcPitch);
template <uint32_t FX, uint32_t FY>
void ShrinkDxt(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch, const Coord2u& dstDims,
               const uint8_t* src, uint32_t srcPitch);

constexpr PixelLayout ARGB_WEIGHTED = {4, 4, {8, 8, 8, 8}, 3, RULE_ALPHA_WEIGHTED};

constexpr MipFilter Pixels(const PixelLayout& layout) {
    return {ShrinkPixels<2, 2>, ShrinkPixels<2, 1>, ShrinkPixels<1, 2>, layout, 0, 0, 0, false};
}
constexpr MipFilter Blocks(ERule rule, uint32_t blockBytes, uint32_t alphaEnc, uint32_t transform,
                           bool unpremultiply) {
    return {ShrinkDxt<2, 2>, ShrinkDxt<2, 1>, ShrinkDxt<1, 2>, {4, 4, {8, 8, 8, 8}, 3, rule},
            blockBytes,      alphaEnc,        transform,       unpremultiply};
}

// The 21 filters. DXTL averages its stored channels (the brightness in the
// alpha block included) plainly and encodes them without its brightness
// transform, so they are stored as they were averaged.
constexpr MipFilterRegistry::Row s_mipFilterRows[] = {
    {GR_FORMAT_ARGB8888, Pixels(ARGB_WEIGHTED)},
    {GR_FORMAT_XRGB8888, Pixels(ARGB_WEIGHTED)},  // the X byte is averaged as alpha
    {GR_FORMAT_ABGR8888, Pixels(ARGB_WEIGHTED)},
    {GR_FORMAT_ARGB4444, Pixels({2, 4, {4, 4, 4, 4}, 3, RULE_ALPHA_WEIGHTED})},
    {GR_FORMAT_ARGB1555, Pixels({2, 4, {5, 5, 5, 1}, 3, RULE_ONE_BIT})},
    {GR_FORMAT_RGB888, Pixels({3, 3, {8, 8, 8, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_BGR888, Pixels({3, 3, {8, 8, 8, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_RGB565, Pixels({2, 3, {5, 6, 5, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_RGB555, Pixels({2, 3, {5, 5, 5, 0}, -1, RULE_PLAIN})},  // top bit written 0
    {GR_FORMAT_AL88, Pixels({2, 2, {8, 8, 0, 0}, 1, RULE_ALPHA_WEIGHTED})},
    {GR_FORMAT_AL44, Pixels({1, 2, {4, 4, 0, 0}, 1, RULE_ALPHA_WEIGHTED})},
    {GR_FORMAT_AL8, Pixels({1, 1, {8, 0, 0, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_L8, Pixels({1, 1, {8, 0, 0, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_A8, Pixels({1, 1, {8, 0, 0, 0}, -1, RULE_PLAIN})},
    {GR_FORMAT_DXT1, Blocks(RULE_ONE_BIT, 8, 1, 0, false)},
    {GR_FORMAT_DXT2, Blocks(RULE_ALPHA_WEIGHTED, 16, 2, 1, true)},
    {GR_FORMAT_DXT3, Blocks(RULE_ALPHA_WEIGHTED, 16, 2, 0, false)},
    {GR_FORMAT_DXT4, Blocks(RULE_ALPHA_WEIGHTED, 16, 3, 1, true)},
    {GR_FORMAT_DXT5, Blocks(RULE_ALPHA_WEIGHTED, 16, 3, 0, false)},
    {GR_FORMAT_DXTA, Blocks(RULE_PLAIN, 8, 3, 3, false)},
    {GR_FORMAT_DXTL, Blocks(RULE_PLAIN, 16, 3, 0, false)},
};

constexpr MipFilterRegistry s_mipFilters(s_mipFilterRows);

uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}
void MipStore(uint8_t* p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Four 8-bit channels, alpha in the top byte, weighted by alpha.
bool IsArgbWeighted(const PixelLayout& layout) {
    return layout.rule == RULE_ALPHA_WEIGHTED && layout.fieldCount == 4 && layout.alphaField == 3 &&
           layout.widths[0] == 8 && layout.widths[1] == 8 && layout.widths[2] == 8 &&
           layout.widths[3] == 8;
}

// The average of n packed pixels by a layout's rule.
uint32_t Average(const PixelLayout& layout, const uint32_t* px, uint32_t n) {
    uint32_t fields[4][4] = {};
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t shift = 0;
        for (uint32_t f = 0; f < layout.fieldCount; ++f) {
            fields[i][f] = px[i] >> shift & ((1u << layout.widths[f]) - 1);
            shift += layout.widths[f];
        }
    }
    uint32_t out[4] = {0, 0, 0, 0};
    int alpha = layout.alphaField;
    bool equalAlpha = true;
    if (alpha >= 0) {
        for (uint32_t i = 1; i < n; ++i)
            equalAlpha = equalAlpha && fields[i][alpha] == fields[0][alpha];
    }
    if (layout.rule == RULE_PLAIN || equalAlpha) {
        for (uint32_t f = 0; f < layout.fieldCount; ++f) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum += fields[i][f];
            out[f] = (sum + n / 2) / n;
        }
        if (alpha >= 0)
            out[alpha] = fields[0][alpha];
    } else if (layout.rule == RULE_ALPHA_WEIGHTED) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < n; ++i)
            total += fields[i][alpha];
        ASSERT_TEXT(total, "a");
        for (uint32_t f = 0; f < layout.fieldCount; ++f) {
            if (int(f) == alpha)
                continue;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum += fields[i][f] * fields[i][alpha];
            out[f] = sum / total;
        }
        out[alpha] = total / n;
    } else {
        uint32_t count = 0;
        uint32_t sums[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            if (!fields[i][alpha])
                continue;
            ++count;
            for (uint32_t f = 0; f < layout.fieldCount; ++f)
                sums[f] += fields[i][f];
        }
        ASSERT_TEXT(count, "the alphas differ, so one of them is not zero");
        for (uint32_t f = 0; f < layout.fieldCount; ++f)
            out[f] = sums[f] / count;
        bool set = n == 2 || count == 2 || count == 3;
        out[alpha] = set ? (1u << layout.widths[alpha]) - 1 : 0;
    }
    uint32_t v = 0, shift = 0;
    for (uint32_t f = 0; f < layout.fieldCount; ++f) {
        v |= out[f] << shift;
        shift += layout.widths[f];
    }
    return v;
}

// The common 32-bit case, in two vectorised passes: the first averages
// field by field as if the alphas agreed and notes whether any group's
// alphas differ; only then does the second pass give every group both
// means and keep the weighted one where the alphas differ. Its quotients
// are taken in single precision: a sum of four weighted channels (below
// 2^18) and an alpha sum (at most 1020) are exact, and a quotient that is
// not a whole number lies at least 1/1020 from one, far beyond the
// division's rounding, so truncating gives floor(sum / total) exactly.
IMG_TARGET_CLONES uint32_t PlainRow32(uint32_t* __restrict out, const uint32_t* __restrict row0,
                                      const uint32_t* __restrict row1, uint32_t width) {
    uint32_t mixed = 0;
    // A 64-bit index: 2 * x cannot wrap, so the loads are two plain vectors
    // rather than a gather the compiler assembles lane by lane.
    for (size_t x = 0; x < width; ++x) {
        // The analyzer's path has the DXT caller's 4 x 4 decode loop run no
        // turn; every row it passes is filled.
        // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
        uint32_t p = row0[2 * x], q = row0[2 * x + 1], r = row1[2 * x], s = row1[2 * x + 1];
        uint32_t rb =
            ((p & 0xff00ff) + (q & 0xff00ff) + (r & 0xff00ff) + (s & 0xff00ff) + 0x20002) >> 2;
        uint32_t g = ((p & 0xff00) + (q & 0xff00) + (r & 0xff00) + (s & 0xff00) + 0x200) >> 2;
        out[x] = (p & 0xff000000) | (rb & 0xff00ff) | (g & 0xff00);
        mixed |= (p ^ q) | (p ^ r) | (p ^ s);
    }
    return mixed >> 24;
}

IMG_TARGET_CLONES void WeightedRow32(uint32_t* __restrict out, const uint32_t* __restrict row0,
                                     const uint32_t* __restrict row1, uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
        // The analyzer's path has the DXT caller's 4 x 4 decode loop run no
        // turn; every row it passes is filled.
        // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
        uint32_t p = row0[2 * x], q = row0[2 * x + 1], r = row1[2 * x], s = row1[2 * x + 1];
        uint32_t ap = p >> 24, aq = q >> 24, ar = r >> 24, as = s >> 24;
        uint32_t total = ap + aq + ar + as;
        float divisor = float(int32_t(total | (total == 0)));
        auto channel = [&](uint32_t shift) {
            uint32_t sum = (p >> shift & 0xff) * ap + (q >> shift & 0xff) * aq +
                           (r >> shift & 0xff) * ar + (s >> shift & 0xff) * as;
            return uint32_t(int32_t(float(int32_t(sum)) / divisor)) << shift;
        };
        uint32_t weighted = (total >> 2) << 24 | channel(16) | channel(8) | channel(0);
        uint32_t keep = 0u - uint32_t(!(((p ^ q) | (p ^ r) | (p ^ s)) >> 24));
        out[x] = (out[x] & keep) | (weighted & ~keep);
    }
}

void ShrinkRow32(uint32_t* out, const uint32_t* row0, const uint32_t* row1, uint32_t width) {
    if (PlainRow32(out, row0, row1, width))
        WeightedRow32(out, row0, row1, width);
}

template <uint32_t FX, uint32_t FY>
void ShrinkPixels(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch, const Coord2u& dstDims,
                  const uint8_t* src, uint32_t srcPitch) {
    const PixelLayout& layout = filter.layout;
    uint32_t bpp = layout.bytes;
    if (!dstPitch)
        dstPitch = dstDims.x * bpp;
    if (!srcPitch)
        srcPitch = dstDims.x * FX * bpp;
    constexpr bool square = FX == 2 && FY == 2;
    // The vectorised rows read and write whole words.
    bool aligned = !((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst) |
                      srcPitch | dstPitch) &
                     3);
    bool fast = square && bpp == 4 && layout.rule == RULE_ALPHA_WEIGHTED && aligned;
    for (uint32_t y = 0; y < dstDims.y; ++y) {
        const uint8_t* row0 = src + size_t(y) * FY * srcPitch;
        const uint8_t* row1 = FY == 2 ? row0 + srcPitch : row0;
        uint8_t* out = dst + size_t(y) * dstPitch;
        if (fast) {
            ShrinkRow32(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(row0),
                        reinterpret_cast<const uint32_t*>(row1), dstDims.x);
            continue;
        }
        for (uint32_t x = 0; x < dstDims.x; ++x) {
            uint32_t px[4];
            uint32_t n = 0;
            for (uint32_t j = 0; j < FY; ++j) {
                const uint8_t* row = j ? row1 : row0;
                for (uint32_t i = 0; i < FX; ++i)
                    px[n++] = Load(row + (size_t(x) * FX + i) * bpp, bpp);
            }
            MipStore(out + size_t(x) * bpp, bpp, Average(layout, px, n));
        }
    }
}

// A block of 16 pixels encoded by the filter's coding, stored little-endian.
void EncodeBlockAt(const MipFilter& filter, uint32_t pixels[16], uint8_t* out) {
    uint32_t words[4], count;
    // The arguments are in order; their names only look alike.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    ImgDxtEncodeBlock(words, &count, pixels, filter.alphaEnc, filter.transform);
    for (uint32_t w = 0; w < count; ++w)
        for (uint32_t b = 0; b < 4; ++b)
            out[4 * w + b] = uint8_t(words[w] >> (8 * b));
}

// ShrinkDxt<2, 2> of alpha-weighted formats over whole blocks: a run of
// source blocks is decoded into pixel rows, which the vectorised row
// average halves, and the halved rows are encoded a block at a time.
// Equal to the general path pixel for pixel.
void ShrinkDxtSquareRows(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch,
                         const Coord2u& dstDims, const uint8_t* src, uint32_t srcPitch) {
    constexpr uint32_t RUN = 16;  // destination blocks per run
    const uint32_t blockBytes = filter.blockBytes;
    const uint32_t decodePost = filter.transform == 3 ? 3 : 0;
    alignas(64) uint32_t pixels[8][RUN * 8];
    alignas(64) uint32_t halved[4][RUN * 4];
    const uint32_t blocksX = dstDims.x / 4;
    for (uint32_t by = 0; by < dstDims.y / 4; ++by) {
        const uint8_t* srcRow = src + size_t(by) * 2 * srcPitch;
        uint8_t* dstRow = dst + size_t(by) * dstPitch;
        for (uint32_t first = 0; first < blocksX; first += RUN) {
            const uint32_t run = blocksX - first < RUN ? blocksX - first : RUN;
            for (uint32_t j = 0; j < 2; ++j) {
                for (uint32_t i = 0; i < 2 * run; ++i) {
                    uint32_t block[16];
                    ImgDxtDecodeBlock(
                        block, srcRow + size_t(j) * srcPitch + (size_t(first) * 2 + i) * blockBytes,
                        filter.alphaEnc, decodePost);
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x) {
                            uint32_t p = block[y * 4 + x];
                            pixels[j * 4 + y][i * 4 + x] =
                                filter.unpremultiply ? ImgMipUnpremultiply(p) : p;
                        }
                }
            }
            for (uint32_t y = 0; y < 4; ++y)
                ShrinkRow32(halved[y], pixels[2 * y], pixels[2 * y + 1], run * 4);
            for (uint32_t bx = 0; bx < run; ++bx) {
                uint32_t output[16];
                for (uint32_t y = 0; y < 4; ++y)
                    std::memcpy(output + 4 * y, halved[y] + 4 * bx, 16);
                EncodeBlockAt(filter, output, dstRow + size_t(first + bx) * blockBytes);
            }
        }
    }
}

// Blocks are decoded, averaged in the pixels' groups inside each source
// block and encoded again. Each source block yields the output part
// (4 / FX) x (4 / FY) at its position (i, j); a part outside the
// destination level repeats the part decoded just before it.
template <uint32_t FX, uint32_t FY>
void ShrinkDxt(const MipFilter& filter, uint8_t* dst, uint32_t dstPitch, const Coord2u& dstDims,
               const uint8_t* src, uint32_t srcPitch) {
    const uint32_t blockBytes = filter.blockBytes;
    const uint32_t decodePost = filter.transform == 3 ? 3 : 0;
    if (!dstPitch)
        dstPitch = (dstDims.x + 3) / 4 * blockBytes;
    if (!srcPitch)
        srcPitch = (dstDims.x * FX + 3) / 4 * blockBytes;
    if constexpr (FX == 2 && FY == 2) {
        if (IsArgbWeighted(filter.layout) && !(dstDims.x % 4) && !(dstDims.y % 4))
            return ShrinkDxtSquareRows(filter, dst, dstPitch, dstDims, src, srcPitch);
    }
    constexpr uint32_t partW = 4 / FX, partH = 4 / FY;
    for (uint32_t by = 0; by * 4 < dstDims.y; ++by) {
        const uint8_t* srcRow = src + size_t(by) * FY * srcPitch;
        uint8_t* dstRow = dst + size_t(by) * dstPitch;
        for (uint32_t bx = 0; bx * 4 < dstDims.x; ++bx) {
            uint32_t output[16];
            uint32_t part[16];  // the averaged part of the last decoded source block
            for (uint32_t j = 0; j < FY; ++j) {
                for (uint32_t i = 0; i < FX; ++i) {
                    if (bx * 4 + partW * i < dstDims.x && by * 4 + partH * j < dstDims.y) {
                        const uint8_t* block =
                            srcRow + size_t(j) * srcPitch + (size_t(bx) * FX + i) * blockBytes;
                        uint32_t pixels[16];
                        ImgDxtDecodeBlock(pixels, block, filter.alphaEnc, decodePost);
                        if (filter.unpremultiply) {
                            for (uint32_t& p : pixels)
                                p = ImgMipUnpremultiply(p);
                        }
                        for (uint32_t y = 0; y < partH; ++y) {
                            for (uint32_t x = 0; x < partW; ++x) {
                                uint32_t px[4], n = 0;
                                for (uint32_t sy = 0; sy < FY; ++sy)
                                    for (uint32_t sx = 0; sx < FX; ++sx)
                                        px[n++] = pixels[(y * FY + sy) * 4 + x * FX + sx];
                                part[y * partW + x] = Average(filter.layout, px, n);
                            }
                        }
                    }
                    for (uint32_t y = 0; y < partH; ++y)
                        for (uint32_t x = 0; x < partW; ++x)
                            output[(j * partH + y) * 4 + i * partW + x] = part[y * partW + x];
                }
            }
            EncodeBlockAt(filter, output, dstRow + size_t(bx) * blockBytes);
        }
    }
}

}  // namespace

uint32_t ImgMipUnpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (!a)
        return p;
    uint32_t out = p & 0xff000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (p >> shift & 0xff) * 255 / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

uint32_t ImgMipAverage2(uint32_t p, uint32_t q) {
    PixelLayout layout{4, 4, {8, 8, 8, 8}, 3, RULE_ALPHA_WEIGHTED};
    const uint32_t px[2] = {p, q};
    return Average(layout, px, 2);
}

uint32_t ImgMipAverage4(uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    PixelLayout layout{4, 4, {8, 8, 8, 8}, 3, RULE_ALPHA_WEIGHTED};
    const uint32_t px[4] = {p, q, r, s};
    return Average(layout, px, 4);
}

bool ImgMipHasFilter(uint32_t format) {
    return s_mipFilters.Find(format) != nullptr;
}

uint32_t ImgMipGenerate(void* const* levels, uint32_t format, const Coord2u& dims,
                        const uint32_t* pitches, uint32_t levelsProvided,
                        uint32_t levelsRequested) {
    ASSERT_TEXT(levelsProvided, "levelsProvided");
    ASSERT_TEXT(levelsProvided <= levelsRequested, "levelsProvided <= levelsRequested");
    const MipFilter* filter = s_mipFilters.Find(format);
    if (!filter)
        return levelsProvided;
    Coord2u prev = {dims.x >> (levelsProvided - 1), dims.y >> (levelsProvided - 1)};
    prev.x = prev.x ? prev.x : 1;
    prev.y = prev.y ? prev.y : 1;
    uint32_t srcPitch = pitches ? pitches[levelsProvided - 1] : 0;
    for (uint32_t k = levelsProvided; k < levelsRequested; ++k) {
        // A side above 1 that is odd cannot be halved by whole groups, and a
        // 1 x 1 level has nothing below it.
        if ((prev.x > 1 && (prev.x & 1)) || (prev.y > 1 && (prev.y & 1)) ||
            (prev.x == 1 && prev.y == 1))
            return k;
        Coord2u next = {prev.x > 1 ? prev.x / 2 : 1, prev.y > 1 ? prev.y / 2 : 1};
        uint32_t dstPitch = pitches ? pitches[k] : 0;
        ShrinkProc shrink = prev.x == next.x   ? filter->shrinkY
                            : prev.y == next.y ? filter->shrinkX
                                               : filter->shrinkXY;
        shrink(*filter, static_cast<uint8_t*>(levels[k]), dstPitch, next,
               static_cast<const uint8_t*>(levels[k - 1]), srcPitch);
        prev = next;
        srcPitch = dstPitch;
    }
    return levelsRequested;
}
