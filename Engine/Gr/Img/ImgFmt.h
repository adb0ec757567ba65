// Pixel formats: the one table of the 27 formats that the image library,
// the graphics core and the back ends exchange, with each format's class
// bits, bits per pixel and display name.
//
// Invariant: every operation that takes a format asserts it is below
// GR_FORMATS, which is also the value meaning "no format".
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

enum EGrFormat : uint32_t {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMAT_INTZ = 23,
    GR_FORMAT_ABGR8888 = 24,
    GR_FORMAT_BGR888 = 25,
    GR_FORMAT_UV88 = 26,
    GR_FORMATS = 27,
};

// Class bits.
constexpr uint32_t IMG_FMT_COMPRESSED = 0x001;
constexpr uint32_t IMG_FMT_PACKED_COLOR = 0x002;
constexpr uint32_t IMG_FMT_PACKED_LUMINANCE = 0x004;
constexpr uint32_t IMG_FMT_PALETTED = 0x008;
constexpr uint32_t IMG_FMT_COLOR = 0x010;
constexpr uint32_t IMG_FMT_ALPHA = 0x020;
constexpr uint32_t IMG_FMT_ALPHA_1BIT = 0x040;
constexpr uint32_t IMG_FMT_ALPHA_MULTIBIT = 0x080;
constexpr uint32_t IMG_FMT_LUMINANCE = 0x100;
constexpr uint32_t IMG_FMT_NORMAL_MAP = 0x200;
constexpr uint32_t IMG_FMT_BUMP = 0x400;
constexpr uint32_t IMG_FMT_SWAPPED_RGB = 0x800;

uint32_t ImgFmtClassify(uint32_t format);
uint32_t ImgFmtGetAlphaBits(uint32_t format);
// 4 x 4 for block-compressed formats, else 1 x 1.
Coord2u ImgFmtGetBlockDims(uint32_t format);
uint32_t ImgFmtGetBitCount(uint32_t format);
const char16_t* ImgFmtGetName(uint32_t format);

// One pixel value from a source format into a destination format; both must
// be packed colour or packed luminance formats. Missing channels read as
// opaque white alpha and black colour; luminance is the weighted sum of the
// colour channels, and a luminance read fills all three. Channels round as
// the blitter's do.
uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t pixel);

// Row loops built twice, for AVX2 and for any x86-64, the better chosen when
// the program loads. The choice is an ifunc, whose resolver runs before
// ThreadSanitizer's runtime is up: ThreadSanitizer builds keep the plain one.
#if defined(__SANITIZE_THREAD__)
#define IMG_TARGET_CLONES
#else
#define IMG_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif
