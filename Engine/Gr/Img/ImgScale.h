// Scaling of one ARGB 8888 level to any other size with a 4 x 4 cubic
// convolution kernel whose shape the sharpness a sets (the kernel with
// parameter -a; 0.5 is Catmull-Rom). The source tiles in both directions
// (taps wrap around), and colour is weighted by alpha so that transparent
// texels do not bleed their colour into visible ones. Rows are packed
// tightly (width x 4 bytes).
//
// Invariant: ImgScale gives exactly ImgScaleResample's result; halvings of
// power-of-two images take a faster path that computes the same sums in
// the same order.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// The general path: destination pixel (x, y) samples the source at
// (sourceW * (x + 0.5) / destW - 0.5, (y + 0.5) * sourceH / destH - 0.5) in
// single precision; taps at offsets -1 .. +2 wrap as unsigned 32-bit
// indices modulo the source side; alpha is the clamped weighted sum rounded
// to nearest; colour is the plain weighted sum when that alpha is 0 or 255,
// else the alpha-weighted sum over the clamped, unrounded alpha.
void ImgScaleResample(void* destBits, const Coord2u& destDims, const void* sourceBits,
                      const Coord2u& sourceDims, float sharpness);
// Halving path when destDims are powers of two and sourceDims exactly
// twice them, else ImgScaleResample. Every side must be non-zero.
void ImgScale(void* dest, const Coord2u& destDims, const void* source, const Coord2u& sourceDims,
              float sharpness);
// ImgScale of a one-byte alpha image (A 8, rows of width bytes): each
// result is the alpha ImgScale gives the same alphas in ARGB 8888 pixels of
// any colour (its alpha sums never read colour), for halvings and other
// sizes alike. Mip chains of alpha-only textures take it without going
// through ARGB 8888.
void ImgScaleA8(void* dest, const Coord2u& destDims, const void* source, const Coord2u& sourceDims,
                float sharpness);
// Whether ImgScale takes the halving path for these sizes.
bool ImgScaleIsHalving(const Coord2u& destDims, const Coord2u& sourceDims);

// The four tap weights at offsets -1, 0, +1, +2 for the fraction t.
void ImgScaleWeights(float weights[4], float t, float sharpness);
