// Level blits between pixel formats. So far the conversions the graphics
// device's read-back needs: a plain copy between equal uncompressed,
// unpaletted formats, and ARGB 8888 into XRGB 8888 (the top byte carried).
// Any other pair is refused (false, logged) rather than guessed.
//
// Bits are arrays of per-level pointers, level 0 the largest; a missing
// pitch array is computed from the format and the dims.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr unsigned MAX_LEVEL_COUNT = 13;

constexpr uint32_t GR_BLT_BLEND = 0x1;
constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 0x4;

// Converts `levels` whole levels of dims (level n has the dims shifted by n,
// at least 1). passes receives the number of passes used (1: direct).
bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
            uint32_t sourceFormat, const uint32_t* sourcePitches, const Coord2u& dims, unsigned levels,
            uint32_t bltFlags, unsigned* passes);
