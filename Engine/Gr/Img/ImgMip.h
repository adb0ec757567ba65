// Mip generation: each smaller level is a box average of the level above
// it (2 x 2 pixels, or 2 x 1 / 1 x 2 once one dimension is 1), with the
// rules per format: plain rounding, alpha-weighted colour (transparent
// pixels do not darken), one-bit alpha, and DXT blocks decoded, averaged
// and encoded again. The filters are a registry by format (ImgFmt.h).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Fills levels levelsProvided .. levelsRequested - 1 from the last provided
// one. pitches (null: tightly packed) are row pitches per level (rows of
// blocks for compressed formats). Asserts on paletted formats, formats
// without a filter ("shrink"), and a dimension above 1 that is odd when it
// is halved.
void ImgMipGenerate(void* const* levels, uint32_t format, const Coord2u& dims,
                    const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested);
// Whether the format has a mip filter.
bool ImgMipHasFilter(uint32_t format);

// The alpha-weighted average of two or four ARGB 8888 pixels.
uint32_t ImgMipAverage2(uint32_t p, uint32_t q);
uint32_t ImgMipAverage4(uint32_t p, uint32_t q, uint32_t r, uint32_t s);
uint32_t ImgMipUnpremultiply(uint32_t p);
