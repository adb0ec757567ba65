// Blending into DXT images: a DXT image over one of its own format, ARGB
// 8888 (and ARGB 4444) over every DXT format that carries colour or alpha,
// and a few DXT sources over a DXT destination of another layout. Blocks
// are the unit: a block any pixel of dims touches is rewritten whole. A
// DXT source block that is wholly opaque or wholly transparent by its
// alpha encoding is copied or skipped as raw bytes; any other pair is
// decoded, merged texel by texel with the 16-level rule and encoded
// again. Nothing is allocated.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgBltPixel.h"
#include "Engine/Gr/Img/ImgBltProcs.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

using namespace ImgPix;

uint32_t ImgBltAddSat(uint32_t a, uint32_t b) {
    ASSERT_TEXT(!(a & ~0xffffffu), "!(a & ~0xffffff)");
    ASSERT_TEXT(!(b & ~0xffffffu), "!(b & ~0xffffff)");
    // Each channel's carry becomes a full mask of that channel.
    uint32_t s = a + b;
    uint32_t carries = (a ^ b ^ s) & 0x01010100;
    uint32_t mask = carries - (carries >> 8);
    return ((s | mask) - carries) | mask;
}

namespace {

// Block by block: proc(dest block, source block) for every block the area
// touches.
template <typename PerBlock>
void BltDxtBlendBlockPairs(const ImgBltArgs& a, uint32_t destBytes, uint32_t sourceBytes,
                           PerBlock proc) {
    for (uint32_t by = 0; by * 4 < a.dims.y; ++by) {
        uint8_t* dest = a.dest + size_t(by) * a.destPitch;
        const uint8_t* source = a.source + size_t(by) * a.sourcePitch;
        for (uint32_t bx = 0; bx * 4 < a.dims.x; ++bx)
            proc(dest + size_t(bx) * destBytes, source + size_t(bx) * sourceBytes);
    }
}

uint64_t AlphaCodes(const uint8_t* block) {
    uint64_t codes = 0;
    for (uint32_t i = 0; i < 6; ++i)
        codes |= uint64_t(block[2 + i]) << (8 * i);
    return codes;
}
constexpr uint64_t CODES_ALL_ONE = 0x249249249249, CODES_ALL_SEVEN = 0xFFFFFFFFFFFF;

enum class Cover { OPAQUE, TRANSPARENT, MIXED };

// How an alpha half covers: only the two encodings of "every alpha 255"
// and of "every alpha 0" per kind count, not every block that decodes so.
Cover Classify(const uint8_t* block, bool interpolated) {
    if (!interpolated) {
        uint32_t w0 = Read32(block), w1 = Read32(block + 4);
        if (w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF)
            return Cover::OPAQUE;
        return !w0 && !w1 ? Cover::TRANSPARENT : Cover::MIXED;
    }
    uint32_t a0 = block[0], a1 = block[1];
    uint64_t codes = AlphaCodes(block);
    if ((a0 == 255 && !codes) || (a1 >= a0 && codes == CODES_ALL_SEVEN))
        return Cover::OPAQUE;
    if ((!a1 && codes == CODES_ALL_ONE) || (!a0 && !codes))
        return Cover::TRANSPARENT;
    return Cover::MIXED;
}

// Colour divided by the alpha a > 0, rounded and capped.
uint32_t BltDxtBlendUnpremultiply(uint32_t rgb, uint32_t a) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t c = (255 * (rgb >> shift & 0xff) + a / 2) / a;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}
// Each channel's part at level k.
uint32_t Part(uint32_t k, uint32_t rgb) {
    return g_alphaBlendTable[k][rgb >> 16 & 0xff] << 16 |
           g_alphaBlendTable[k][rgb >> 8 & 0xff] << 8 | g_alphaBlendTable[k][rgb & 0xff];
}

void BltDxtBlendStore(uint8_t* block, const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; ++w)
        Write32(block + 4 * w, words[w]);
}

void Encode(uint8_t* block, uint32_t pixels[16], uint32_t alphaEnc, uint32_t transform) {
    uint32_t words[4], count = 0;
    ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, transform);
    BltDxtBlendStore(block, words, count);
}

// DXT1 over DXT1: the source's index-3 texels of a three-colour block are
// the transparent ones.
void Dxt1Over(const ImgBltArgs& a, bool keepAlpha) {
    BltDxtBlendBlockPairs(a, 8, 8, [keepAlpha](uint8_t* d, const uint8_t* s) {
        uint32_t c0 = Read16(s), c1 = Read16(s + 2), indices = Read32(s + 4);
        bool four = c0 > c1;
        if (!keepAlpha && four) {
            std::memcpy(d, s, 8);
            return;
        }
        if (!four && indices == 0xFFFFFFFF)
            return;
        uint32_t palette[4], texels[16];
        ImgDxtColorPalette(palette, uint16_t(c0), uint16_t(c1), true);
        ImgDxtDecodeBlock(texels, d, 1, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t index = indices >> (2 * i) & 3;
            if (!four && index == 3)
                continue;
            texels[i] =
                keepAlpha ? (texels[i] & 0xff000000) | (palette[index] & 0xffffff) : palette[index];
        }
        Encode(d, texels, 1, 0);
    });
}

}  // namespace

// A DXT image over one of its own format: GR_BLT_BLEND, with the
// destination's alpha kept (DXT1 to DXT5) or its colour kept (DXT5).
void ImgBltDxtOverSame(const ImgBlitter& b, const ImgBltArgs& a) {
    const bool keepAlpha = (b.bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) != 0;
    const bool keepRgb = (b.bltFlags & GR_BLT_PRESERVE_DEST_RGB) != 0;
    if (b.destFormat == GR_FORMAT_DXT1)
        return Dxt1Over(a, keepAlpha);
    uint32_t alphaEnc, transform;
    ImgDxtFormatCoding(b.destFormat, &alphaEnc, &transform);
    const bool interpolated = alphaEnc == 3, premultiplied = transform == 1;
    BltDxtBlendBlockPairs(a, 16, 16, [=](uint8_t* d, const uint8_t* s) {
        switch (Classify(s, interpolated)) {
            case Cover::TRANSPARENT:
                return;
            case Cover::OPAQUE:
                if (keepRgb)
                    std::memcpy(d, s, 8);
                else if (keepAlpha)
                    std::memcpy(d + 8, s + 8, 8);
                else
                    std::memcpy(d, s, 16);
                return;
            case Cover::MIXED:
                break;
        }
        uint32_t source[16], dest[16];
        ImgDxtDecodeBlock(source, s, alphaEnc, 0);
        ImgDxtDecodeBlock(dest, d, alphaEnc, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t sa = source[i] >> 24, da = dest[i] >> 24;
            uint32_t alpha = keepAlpha ? da : (sa > da ? sa : da);
            uint32_t dc = dest[i] & 0xffffff;
            if (keepRgb) {
                dest[i] = alpha << 24 | dc;
                continue;
            }
            uint32_t k = interpolated ? ImgAlphaLevel(sa) : sa / 17;
            if (premultiplied && da)
                dc = BltDxtBlendUnpremultiply(dc, da);
            uint32_t sc = source[i] & 0xffffff;
            uint32_t sourceTerm = premultiplied ? sc : Part(k, sc);
            dest[i] = alpha << 24 | ImgBltAddSat(sourceTerm, Part(15 - k, dc));
        }
        Encode(d, dest, alphaEnc, transform);
    });
}

namespace {

// ARGB 8888 pixels (widened ARGB 4444 ones when wide4444) over the
// decoded destination blocks, re-encoded with the destination's coding.
template <bool WIDE_4444>
void SourceOverDxt(const ImgBlitter& b, const ImgBltArgs& a) {
    uint32_t alphaEnc, transform;
    ImgDxtFormatCoding(b.destFormat, &alphaEnc, &transform);
    const bool keepAlpha = (b.bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) != 0;
    const uint32_t blockBytes = ImgDxtBlockBytes(b.destFormat);
    constexpr uint32_t pixelBytes = WIDE_4444 ? 2 : 4;
    for (uint32_t by = 0; 4 * by < a.dims.y; ++by) {
        uint8_t* block = a.dest + size_t(by) * a.destPitch;
        for (uint32_t bx = 0; 4 * bx < a.dims.x; ++bx, block += blockBytes) {
            uint32_t pixels[16];
            ImgDxtDecodeBlock(pixels, block, alphaEnc, transform);
            for (uint32_t r = 0; r < 4 && 4 * by + r < a.dims.y; ++r) {
                const uint8_t* row = a.source + size_t(4 * by + r) * a.sourcePitch;
                for (uint32_t x = 0; x < 4 && 4 * bx + x < a.dims.x; ++x) {
                    const uint8_t* p = row + size_t(4 * bx + x) * pixelBytes;
                    uint32_t s = WIDE_4444 ? Widen4444(Read16(p)) : Read32(p);
                    uint32_t d = pixels[4 * r + x];
                    pixels[4 * r + x] =
                        keepAlpha ? (d & 0xff000000) | BlendColor(s, d) : Blend(s, d);
                }
            }
            Encode(block, pixels, alphaEnc, transform);
        }
    }
}

}  // namespace

void ImgBltArgbOverDxt(const ImgBlitter& b, const ImgBltArgs& a) {
    if (b.sourceFormat == GR_FORMAT_ARGB4444)
        SourceOverDxt<true>(b, a);
    else
        SourceOverDxt<false>(b, a);
}

// ARGB 4444 encoded into DXT5: the source's pixels widened, a pixel of a
// block outside dims repeating the one before it in row-major order.
void ImgBltEncode4444(const ImgBlitter&, const ImgBltArgs& a) {
    for (uint32_t by = 0; 4 * by < a.dims.y; ++by) {
        uint8_t* block = a.dest + size_t(by) * a.destPitch;
        for (uint32_t bx = 0; 4 * bx < a.dims.x; ++bx, block += 16) {
            uint32_t pixels[16], v = 0;
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t x = 0; x < 4; ++x) {
                    if (4 * by + r < a.dims.y && 4 * bx + x < a.dims.x)
                        v = Widen4444(
                            Read16(a.source + size_t(4 * by + r) * a.sourcePitch + 8 * bx + 2 * x));
                    pixels[4 * r + x] = v;
                }
            }
            Encode(block, pixels, 3, 0);
        }
    }
}

// A DXT2, DXT3 or DXT5 source over a DXT3 or DXT1 destination, by the
// source's alpha: premultiplied (DXT2), straight 4-bit (DXT3) or straight
// 8-bit (DXT5).
void ImgBltDxtOverDxt(const ImgBlitter& b, const ImgBltArgs& a) {
    const uint32_t from = b.sourceFormat;
    const bool toDxt1 = b.destFormat == GR_FORMAT_DXT1;
    const bool keepAlpha = (b.bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) != 0;
    const bool interpolated = from == GR_FORMAT_DXT5;
    BltDxtBlendBlockPairs(a, toDxt1 ? 8 : 16, 16, [=](uint8_t* d, const uint8_t* s) {
        switch (Classify(s, interpolated)) {
            case Cover::TRANSPARENT:
                return;
            case Cover::OPAQUE:
                if (!toDxt1) {
                    if (keepAlpha)
                        std::memcpy(d + 8, s + 8, 8);
                    else
                        std::memcpy(d, s, 16);
                    return;
                }
                // Over a DXT1 block with transparent texels a DXT5 source
                // keeps them transparent: merged below.
                if (!interpolated || Read16(d) > Read16(d + 2)) {
                    std::memcpy(d, s + 8, 8);
                    return;
                }
                break;
            case Cover::MIXED:
                break;
        }
        uint32_t source[16], dest[16];
        ImgDxtDecodeBlock(source, s, interpolated ? 3 : 2, 0);
        ImgDxtDecodeBlock(dest, d, toDxt1 ? 1 : 2, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t sc = source[i] & 0xffffff, dc = dest[i] & 0xffffff;
            uint32_t sa = source[i] >> 24, da = dest[i] >> 24;
            // 4-bit levels of the explicit alphas.
            uint32_t k = interpolated ? ImgAlphaLevel(sa) : sa / 17;
            uint32_t sourceTerm = from == GR_FORMAT_DXT2 ? sc : Part(k, sc);
            uint32_t colour = ImgBltAddSat(sourceTerm, Part(15 - k, dc));
            uint32_t alpha;
            if (!toDxt1)
                alpha = g_alphaExpandTable[keepAlpha || da / 17 > k ? da / 17 : k];
            else if (interpolated)
                alpha = da << 24;
            else
                alpha = g_alphaExpandTable[k] | da << 24;
            dest[i] = alpha | colour;
        }
        uint32_t words[4], count = 0;
        ImgDxtEncodeBlock(words, &count, dest, toDxt1 ? 1 : 2, 0);
        if (toDxt1)
            ASSERT_TEXT(count == 2, "resultCount == 2");
        BltDxtBlendStore(d, words, count);
    });
}
