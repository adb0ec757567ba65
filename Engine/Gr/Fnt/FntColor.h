// Colour ramps and the converters that turn 8-bit coverage bands into page
// pixels.
//
// A ramp is 17 blocks of 256 packed pixels: block 0 is the glyph colour for
// each coverage, block 1 + k the same colour composited over a black
// shadow of coverage 16 k (block 1 equals block 0). Its shape comes from
// four coverage levels: alpha rises from black to low, the colour darkens
// below white and brightens from white to high. Ramps are cached by their
// key and freed after FNT_RAMP_MAX_IDLE frames without use; narrower
// formats use the low bytes of each 32-bit slot.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t FONT_RAMP_NORMAL = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
constexpr uint32_t FNT_RAMP_BLOCKS = 17;
constexpr uint32_t FNT_RAMP_MAX_IDLE = 6000;

// Effect bits of the text flags.
constexpr uint32_t FNT_EFFECT_BOLD = 0x1;
constexpr uint32_t FNT_EFFECT_INVERT = 0x4;
constexpr uint32_t FNT_EFFECT_GLOW = 0x8;
constexpr uint32_t FNT_EFFECT_SHADOW = 0x10;
constexpr uint32_t FNT_EFFECT_EMBOSS = 0x20;
constexpr uint32_t FNT_EFFECT_WIDE_GLOW = 0x40;
constexpr uint32_t FNT_EFFECT_MASK = 0x7D;

struct FntRampKey {
    uint32_t format;
    uint32_t color;  // ARGB
    uint8_t black, low, white, high;
};

struct FntColor {
    FntRampKey key;
    uint32_t idle;
    uint32_t ramp[FNT_RAMP_BLOCKS * 256];
};

// Turns an ARGB word into a pixel of a format; the default is the image
// library's converter. Null restores it.
using FntPackProc = uint32_t (*)(uint32_t format, uint32_t argb);
void FntColorSetPacker(FntPackProc pack);

// Fills a ramp for its key.
void FntColorBuild(FntColor* color);

// The cached ramp of the key, built on a miss; its idle count restarts.
const FntColor* FntColorGet(uint32_t format, uint32_t color, uint8_t black, uint8_t low,
                            uint8_t white, uint8_t high);
// One frame passes for every ramp; those idle too long are freed.
void FntColorAge();
void FntColorFlush();
uint32_t FntColorCount();

// Writes a band (levels of bandDims >> level) into page levels at bandPos
// (shifted per level), page rows pageWidth >> level pixels apart, through
// the ramp and the converter of (bytesPerPixel, effects); a missing
// converter is logged and the plain one used.
void FontConvert(void** pageLevels, const Coord2u& bandPos, uint32_t pageWidth,
                 uint8_t* const* bandLevels, const Coord2u& bandDims, uint32_t levels,
                 uint32_t effects, const uint32_t* ramp, uint32_t bytesPerPixel);
