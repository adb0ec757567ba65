// Colour adjustment: a 3 x 4 colour matrix (rows give the new blue, green
// and red from the old blue, green, red and an offset in 8-bit units; alpha
// never changes), built by chaining small matrices and applied in place to
// every level of an image. DXT images are adjusted through their block
// endpoints without a full decode, keeping each block's mode. The
// adjusters are a registry by format (ImgFmt.h).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

struct ImgAdjMatrix {
    float m[3][4];
};

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
// acc := m x acc (acc applied first, then m).
void ImgAdjMatrixConcat(const ImgAdjMatrix& m, ImgAdjMatrix* acc);
void ImgAdjMatrixBrightnessContrastRgb(float blueBrightness, float greenBrightness,
                                       float redBrightness, float contrast, ImgAdjMatrix* acc);
void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* acc);
void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* acc);
// Rotates colours about the grey axis by angle (radians), scales their
// distance from it by saturation and their brightness by value.
void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* acc);

// Whether the format has an adjuster: the packed RGB formats (ARGB 8888,
// XRGB 8888, ARGB 4444, ARGB 1555, RGB 888, RGB 565, RGB 555), the
// luminance formats (AL 88, AL 44, AL 8, L 8; luminance l is adjusted as
// the grey (l, l, l), and AL 8's alpha changes with it), DXT1 to DXT5
// (endpoints) and DXTL (decoded and encoded again).
bool ImgAdjCanApply(uint32_t format);
// ARGB and XRGB 8888 levels are adjusted with the widest vector step the
// processor has, every byte as the plain step computes it: a per-channel
// matrix (brightness, contrast, scale) in 16-bit arithmetic (AVX-512 BW or
// AVX2), any other in 32-bit lanes where its
// coefficients allow. ImgAdjLimitSimd caps the step for the whole process
// (tests compare each against the plain one) and returns the cap before.
enum class ImgAdjSimd : uint8_t { PLAIN, AVX2, AVX512 };
ImgAdjSimd ImgAdjLimitSimd(ImgAdjSimd widest);

void ImgAdjApply(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                 const ImgAdjMatrix* matrix);
