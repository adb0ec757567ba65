// DXT blocks: how the block-compressed formats store one 4 x 4 block, and
// the single-block operations the blitters, mip filters and colour
// adjustment build on. Pixels are 16 ARGB 8888 values (blue lowest) in
// row-major order; every multi-byte field of a block is little-endian.
//
// alphaEnc: 1 colour block with on/off alpha (DXT1), 2 explicit alpha then
// colour (DXT2, DXT3), 3 interpolated alpha then colour (DXT4, DXT5, DXTA,
// DXTL, DXTN). post / transform: 0 none, 1 premultiplied colour, 2 the
// brightness form of DXTL, 3 alpha block only (DXTA).
#pragma once

#include <cstdint>

constexpr unsigned DXT_BLOCK_CX = 4;
constexpr unsigned DXT_BLOCK_CY = 4;

// Bytes of one block of a compressed format (8 or 16).
uint32_t ImgDxtBlockBytes(uint32_t format);
// The (alphaEnc, transform) pair of a compressed format.
void ImgDxtFormatCoding(uint32_t format, uint32_t* alphaEnc, uint32_t* transform);

void ImgDxtDecodeBlock(uint32_t pixels[16], const uint8_t* block, uint32_t alphaEnc, uint32_t post);
// Appends the block's dwords to out (outCount of them: 2 or 4); pixels may
// be changed.
void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], uint32_t alphaEnc,
                       uint32_t transform);

void ImgDxtEncodeAlphaExplicit(uint8_t alphaBlock[8], const uint32_t pixels[16]);
void ImgDxtEncodeAlphaInterp(uint8_t alphaBlock[8], const uint32_t pixels[16]);
void ImgDxtDecodeAlphaExplicit(uint32_t pixels[16], const uint8_t alphaBlock[8]);
void ImgDxtDecodeAlphaInterp(uint32_t pixels[16], const uint8_t alphaBlock[8]);
// endpoints[0] = c0, endpoints[1] = c1 (RGB 565); pixels count when their
// ARGB value is at least threshold << 24 (the others get index 3). With
// brightnessWeighted (the DXTL colour block, decoded times alpha) a pixel's
// error counts by its alpha squared.
void ImgDxtEncodeColorBlock(uint32_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t threshold, bool brightnessWeighted = false);
// The index kernels of the colour encoder: the plain one runs everywhere,
// the vector ones where the processor has them, and all give the same
// bytes. ImgDxtEncodeColorBlock uses the best one the processor has.
enum class ImgDxtKernel : uint32_t { Plain, Sse41, Avx2 };
bool ImgDxtKernelSupported(ImgDxtKernel kernel);
void ImgDxtEncodeColorBlockWith(ImgDxtKernel kernel, uint32_t endpoints[2], uint32_t* indices,
                                const uint32_t pixels[16], uint32_t threshold,
                                bool brightnessWeighted = false);
// The 8-byte colour block of one colour (0x00RRGGBB; alpha ignored).
void ImgDxtEncodeSolidBlock(uint8_t block[8], uint32_t color, bool allowThreeColor);
// An interpolated alpha block of one alpha (a0 = a1 = alpha, all codes 0).
void ImgDxtMakeAlphaBlock(uint8_t alphaBlock[8], uint32_t alpha);

// The four colours of a colour block as ARGB (alpha 255; entry 3 of the
// three-colour mode keeps the midpoint colour with alpha 0 when dxt1).
// Inline: the decoding blitters build one palette per block. The three
// channels sit in 21-bit lanes of one u64, so a third of all three is one
// multiplication: x / 3 == x * 683 >> 11 for every lane value below 1024.
inline void ImgDxtColorPalette(uint32_t palette[4], uint16_t c0, uint16_t c1, bool dxt1) {
    constexpr uint64_t ONE = uint64_t(1) << 42 | uint64_t(1) << 21 | 1;
    constexpr uint64_t BYTE = ONE * 0xff;
    auto lanes = [](uint16_t c) {
        uint64_t r = c >> 11, g = c >> 5 & 0x3f, b = c & 0x1f;
        return ((r << 3) | (r >> 2)) << 42 | ((g << 2) | (g >> 4)) << 21 | ((b << 3) | (b >> 2));
    };
    auto pack = [](uint64_t l) {
        return uint32_t((l >> 42 & 0xff) << 16 | (l >> 21 & 0xff) << 8 | (l & 0xff));
    };
    uint64_t l0 = lanes(c0), l1 = lanes(c1);
    palette[0] = 0xff000000 | pack(l0);
    palette[1] = 0xff000000 | pack(l1);
    if (c0 > c1) {
        palette[2] = 0xff000000 | pack((2 * l0 + l1 + ONE) * 683 >> 11 & BYTE);
        palette[3] = 0xff000000 | pack((l0 + 2 * l1 + ONE) * 683 >> 11 & BYTE);
    } else {
        uint32_t m = pack((l0 + l1 + ONE) >> 1 & BYTE);
        palette[2] = 0xff000000 | m;
        palette[3] = (dxt1 ? 0 : 0xff000000) | m;
    }
}

// The eight values of an interpolated alpha block.
void ImgDxtAlphaPalette(uint32_t values[8], uint32_t a0, uint32_t a1);
