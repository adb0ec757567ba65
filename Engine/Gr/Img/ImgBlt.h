// Level blits between pixel formats. The direct blitters are a registry
// (ImgFmt.h) indexed by their (destination, source, flags) triple:
// equal-format copies of every unpaletted format, the channel-order swaps
// between ARGB 8888 and ABGR 8888, the packed 16- and 24-bit formats to
// and from ARGB 8888, the DXT formats decoded into ARGB 8888 and
// ABGR 8888, ARGB 8888 encoded into DXT1, DXT3 and DXT5, and ARGB 8888
// blended or copied under the preserve flags. Any other pair runs in two
// passes through ARGB 8888 when both halves exist; a pair with neither
// route is refused (false, logged).
//
// Bits are arrays of per-level pointers, level 0 the largest; a missing
// pitch array is computed from the format and the dims (rows of blocks for
// compressed formats).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr unsigned MAX_LEVEL_COUNT = 13;

constexpr uint32_t GR_BLT_BLEND = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 0x4;

// Converts `levels` whole levels of dims (level n has the dims shifted by n,
// at least 1). passes receives the number of passes used (1: direct, 2:
// through ARGB 8888).
bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const uint32_t* sourcePitches,
            const Coord2u& dims, unsigned levels, uint32_t bltFlags, unsigned* passes);

// A rectangle in pixels, right and bottom exclusive.
struct ImgRect {
    uint32_t x0, y0, x1, y1;
};

// Blits sourceRect of level 0 of the source to destPos of level 0 of the
// destination (clipped to the destination), then rebuilds the covered
// rectangle of every lower destination level from the level above with
// the mip filter. All dims are powers of two; the rectangles lie on block
// boundaries of their formats.
bool ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const Coord2u& destPos, const Coord2u& destDims, const uint32_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const ImgRect& sourceRect, const Coord2u& sourceDims, const uint32_t* sourcePitches,
                unsigned levels, uint32_t bltFlags, unsigned* passes);

// The row pitch of a level of a format (a row of blocks when compressed).
uint32_t ImgBltCalcPitch(uint32_t format, uint32_t width, uint32_t level);
// Whether a conversion exists, and in how many passes (0: none).
unsigned ImgBltPasses(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);
