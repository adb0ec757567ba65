// Palette inverse tables: for blits into a paletted ("P 8") destination,
// the palette index of every colour, looked up by the colour reduced to
// RGB 565.
//
// A table is IMG_PAL_INVERSE_BYTES bytes: byte k below 65536 is the index
// chosen for the RGB 565 colour k (red in bits 11-15, green 5-10, blue
// 0-4); byte IMG_PAL_INVERSE_TRANSPARENT is the index of the palette's
// most transparent entry (the first of least alpha). Only entries of alpha
// 128 or more are candidates for colours; a palette without one maps every
// colour to its most transparent entry.
//
// The build sorts the candidates into 15 x 15 x 15 cells whose ranges
// overlap (along a channel, cell k covers 16k .. 16k + 31), gives every
// empty cell the candidate nearest its centre, and searches for each colour
// only the list of its cell: the squared distance over red, green and blue
// decides, the lower palette index on ties. So a colour equal to a
// candidate maps to it (to the lowest such index), and every colour maps
// to a candidate near it, not always the nearest.
#pragma once

#include <cstdint>

constexpr uint32_t IMG_PAL_ENTRIES = 256;
constexpr uint32_t IMG_PAL_INVERSE_TRANSPARENT = 65536;
constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;

// The inverse table of 256 ARGB 8888 entries; free it with ImgPalFreeInverse.
uint8_t* ImgPalBuildInverse(const uint32_t* palette);
void ImgPalFreeInverse(uint8_t* inverse);
// Whether any of the 256 entries has an alpha other than 255.
bool ImgPalHasAlpha(const uint32_t* palette);
