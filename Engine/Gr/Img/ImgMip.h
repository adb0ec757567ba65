// Mip generation: each smaller level is a box average of the level above
// it (2 x 2 pixels, or 2 x 1 / 1 x 2 once one dimension is 1), with the
// rules per format: plain rounding, alpha-weighted colour (transparent
// pixels do not darken), one-bit alpha, and DXT blocks decoded, averaged
// and encoded again. The filters are a registry by format (ImgFmt.h), each
// with its three operations (halve both sides, the width only, the height
// only); the 1 x N and N x 1 levels shrink along their long side alone.
// Each level is made from the one just above it, never from level 0.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Fills levels levelsProvided .. levelsRequested - 1, each from the level
// above it. pitches (null: tightly packed) are row pitches per level (rows
// of blocks for compressed formats). Stops at the first level it cannot
// make: the format has no filter (paletted ones included), a side above 1
// is odd, or the level above is 1 x 1. Returns the number of levels that
// hold pixels, from level 0: levelsRequested when all were made, else
// fewer (at least levelsProvided). Asserts the caller's part only:
// levelsProvided is at least 1 and at most levelsRequested.
uint32_t ImgMipGenerate(void* const* levels, uint32_t format, const Coord2u& dims,
                        const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested);
// Whether the format has a mip filter.
bool ImgMipHasFilter(uint32_t format);

// The alpha-weighted average of two or four ARGB 8888 pixels: with equal
// alphas the rounded mean of each colour and the alpha kept; otherwise each
// colour weighted by its alpha, floor(sum(c * a) / sum(a)), and the alpha
// floor(sum(a) / n).
uint32_t ImgMipAverage2(uint32_t p, uint32_t q);
uint32_t ImgMipAverage4(uint32_t p, uint32_t q, uint32_t r, uint32_t s);
// Colour divided by alpha, min(255, floor(c * 255 / a)); alpha 0 is kept as is.
uint32_t ImgMipUnpremultiply(uint32_t p);
