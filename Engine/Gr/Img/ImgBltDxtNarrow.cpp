// DXT blocks decoded straight into 16- and 8-bit pixels (RGB 565, ARGB
// 1555, ARGB 4444, L 8, A 8): each block's palettes are built inline, the
// DXT1 colours packed once per block, and each texel of dims written from
// its indices. The texels are those of ImgDxtDecodeBlock with its
// un-premultiplying (DXT2, DXT4) and brightness (DXTL) steps; only DXTA
// differs, whose colour is white here. Pixels outside dims, also inside a
// block they share with dims, are not written.
#include "Engine/Gr/Img/ImgBltPixel.h"
#include "Engine/Gr/Img/ImgBltProcs.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Os/ErrDump.h"

using namespace ImgPix;

namespace {

constexpr uint32_t Pack565(uint32_t v) {
    return Key565(v);
}
// Any non-zero alpha sets the top bit, so an alpha of 1 already counts as opaque here.
constexpr uint32_t Pack1555(uint32_t v) {
    return uint32_t(v >> 24 != 0) << 15 | Dn5(v >> 16 & 0xff) << 10 | Dn5(v >> 8 & 0xff) << 5 |
           Dn5(v & 0xff);
}
constexpr uint32_t Pack4444(uint32_t v) {
    return Narrow4444(v);
}
// Colour divided by its alpha, rounded and capped (alpha 0 keeps it).
uint32_t Unpremultiply(uint32_t v) {
    uint32_t alpha = v >> 24;
    // An alpha of 0 would divide by zero below.
    if (!alpha)
        return v;
    uint32_t out = v & 0xff000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        // Half the alpha is added to round to nearest: channel 68 at alpha 136 gives (17340 + 68)
        // / 136 = 128. A channel above its alpha passes 255, and without the cap its carry would
        // spill into the next channel.
        uint32_t c = (255 * (v >> shift & 0xff) + alpha / 2) / alpha;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}
// Colour scaled by the brightness L in the alpha byte, opaque.
uint32_t Brighten(uint32_t v) {
    uint32_t l = v >> 24, out = 0xff000000;
    // The division is done before the shift. Channel 200 at L 128 gives 25728 / 255 = 100; 255 at
    // L 255 gives 255, so no cap is needed.
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= ((v >> shift & 0xff) * l + 128) / 255 << shift;
    return out;
}

// Selects the block layout: ONE_BIT is a lone 8-byte colour block, ONLY a lone 8-byte alpha block,
// and the other two put 8 alpha bytes before 8 colour bytes.
enum class Alpha { ONE_BIT, EXPLICIT, INTERPOLATED, ONLY };

// The 16 packed texels of one block.
template <Alpha ALPHA, typename Pack>
__attribute__((always_inline)) inline void DecodeBlock(uint32_t out[16], const uint8_t* block,
                                                       Pack pack) {
    if constexpr (ALPHA == Alpha::ONE_BIT) {
        uint32_t palette[4];
        // In DXT1 the order of the two end colours matters: c0 <= c1 means three colours, with
        // index 3 transparent.
        ImgDxtColorPalette(palette, uint16_t(Read16(block)), uint16_t(Read16(block + 2)), true);
        for (uint32_t& p : palette)
            p = pack(p);
        uint32_t indices = Read32(block + 4);
        // Two bits per texel from the lowest up, in row-major order: texel 5 takes bits 10 and 11.
        for (uint32_t i = 0; i < 16; ++i)
            out[i] = palette[indices >> (2 * i) & 3];
        return;
    } else {
        uint32_t alphas[16];
        if constexpr (ALPHA == Alpha::EXPLICIT) {
            // Texels 0 to 7 come from the first word, 8 to 15 from the second; texel 9 is bits 4
            // to 7 of the second. The table's entries already sit in the top byte.
            for (uint32_t i = 0; i < 16; ++i)
                alphas[i] = g_alphaExpandTable[Read32(block + 4 * (i / 8)) >> (4 * (i % 8)) & 0xf];
        } else {
            uint32_t values[8];
            ImgDxtAlphaPalette(values, block[0], block[1]);
            uint64_t codes = 0;
            // The 48 code bits straddle byte bounds, so they are gathered into one integer; texel
            // 15 then reads bits 45 to 47.
            for (uint32_t i = 0; i < 6; ++i)
                codes |= uint64_t(block[2 + i]) << (8 * i);
            for (uint32_t i = 0; i < 16; ++i)
                alphas[i] = values[codes >> (3 * i) & 7] << 24;
        }
        if constexpr (ALPHA == Alpha::ONLY) {
            for (uint32_t i = 0; i < 16; ++i)
                out[i] = pack(alphas[i] | 0xffffff);
            return;
        } else {
            uint32_t palette[4];
            ImgDxtColorPalette(palette, uint16_t(Read16(block + 8)), uint16_t(Read16(block + 10)),
                               false);
            uint32_t indices = Read32(block + 12);
            // The palette's own alpha byte is masked off so that only the block's alpha remains.
            // Packing has to wait until here, since texels sharing a colour index may differ in
            // alpha.
            for (uint32_t i = 0; i < 16; ++i)
                out[i] = pack((palette[indices >> (2 * i) & 3] & 0xffffff) | alphas[i]);
        }
    }
}

template <typename Pixel, Alpha ALPHA, typename Pack>
void Decode(const ImgBltArgs& a, Pack pack) {
    constexpr uint32_t blockBytes = ALPHA == Alpha::ONE_BIT || ALPHA == Alpha::ONLY ? 8 : 16;
    for (uint32_t by = 0; by * 4 < a.dims.y; ++by) {
        // The source pitch spans a row of blocks, the destination pitch a row of pixels, hence the
        // factor 4 on the destination side only.
        const uint8_t* block = a.source + size_t(by) * a.sourcePitch;
        // A height of 10 leaves 2 rows for the third band.
        uint32_t rows = a.dims.y - by * 4 < 4 ? a.dims.y - by * 4 : 4;
        uint8_t* band = a.dest + size_t(by) * 4 * a.destPitch;
        for (uint32_t bx = 0; bx * 4 < a.dims.x; ++bx, block += blockBytes) {
            uint32_t cols = a.dims.x - bx * 4 < 4 ? a.dims.x - bx * 4 : 4;
            uint32_t texels[16];
            // The block is decoded whole even at a clipped edge, so the source must hold complete
            // blocks there.
            DecodeBlock<ALPHA>(texels, block, pack);
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* out = band + size_t(r) * a.destPitch + size_t(bx) * 4 * sizeof(Pixel);
                for (uint32_t c = 0; c < cols; ++c) {
                    Pixel v = Pixel(texels[4 * r + c]);
                    std::memcpy(out + c * sizeof(Pixel), &v, sizeof(Pixel));
                }
            }
        }
    }
}

}  // namespace

void ImgBltDxtNarrow(const ImgBlitter& b, const ImgBltArgs& a) {
    // Both formats share one key, which stays unambiguous only while destination format values fit
    // in 8 bits.
    switch (b.sourceFormat << 8 | b.destFormat) {
        case GR_FORMAT_DXT1 << 8 | GR_FORMAT_RGB565:
            return Decode<uint16_t, Alpha::ONE_BIT>(a, Pack565);
        case GR_FORMAT_DXT1 << 8 | GR_FORMAT_L8:
            return Decode<uint8_t, Alpha::ONE_BIT>(a, Luminance);
        case GR_FORMAT_DXT1 << 8 | GR_FORMAT_A8:
            return Decode<uint8_t, Alpha::ONE_BIT>(a, [](uint32_t v) { return v >> 24; });
        case GR_FORMAT_DXT1 << 8 | GR_FORMAT_ARGB1555:
            return Decode<uint16_t, Alpha::ONE_BIT>(a, Pack1555);
        case GR_FORMAT_DXT2 << 8 | GR_FORMAT_ARGB4444:
            // The colour is divided at 8 bits per channel, before narrowing to 4 bits loses
            // precision.
            return Decode<uint16_t, Alpha::EXPLICIT>(
                a, [](uint32_t v) { return Pack4444(Unpremultiply(v)); });
        case GR_FORMAT_DXT3 << 8 | GR_FORMAT_ARGB4444:
            return Decode<uint16_t, Alpha::EXPLICIT>(a, Pack4444);
        case GR_FORMAT_DXT4 << 8 | GR_FORMAT_ARGB4444:
            return Decode<uint16_t, Alpha::INTERPOLATED>(
                a, [](uint32_t v) { return Pack4444(Unpremultiply(v)); });
        case GR_FORMAT_DXT5 << 8 | GR_FORMAT_ARGB4444:
            return Decode<uint16_t, Alpha::INTERPOLATED>(a, Pack4444);
        case GR_FORMAT_DXTL << 8 | GR_FORMAT_RGB565:
            // Brightness goes in before packing, because RGB 565 drops the byte that carries it.
            return Decode<uint16_t, Alpha::INTERPOLATED>(
                a, [](uint32_t v) { return Pack565(Brighten(v)); });
        case GR_FORMAT_DXTA << 8 | GR_FORMAT_ARGB4444:
            return Decode<uint16_t, Alpha::ONLY>(a, Pack4444);
        default:
            FATAL_SWITCH(b.sourceFormat << 8 | b.destFormat);
    }
}
