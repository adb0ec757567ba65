// Alpha unpacking and alpha sampling. A two-mask alpha a holds a lower mask
// (2a below 128, else 255) and an upper mask (0 below 128, else
// 2(a - 128)); unpacking keeps one of them in place, for ARGB 8888 and DXT5
// images (DXT5 blocks whose first alpha endpoint is 0 are left alone),
// the unpackers being a registry by format (ImgFmt.h).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Whether an unpack exists for the format.
bool ImgUnpackCanApply(uint32_t format);
void ImgUnpackApply(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                    bool lowHalf);
// The alpha of the texel at uv (each 0..1) of a DXT5 level.
uint32_t ImgSampleAlpha(const void* bits, uint32_t format, const Coord2u& dims, const Coord2f& uv);
