// Glyph fonts (HGrFont): turn a UTF-16 text into a ready-to-draw model.
// A font measures the text with its own kerning, renders it into 8-bit
// coverage bands, converts the bands through a colour ramp and an optional
// effect into "ARGB 4444" pages, packs the pages into shared 256 x 256
// texture sheets (the page pool) and returns a model of one quad per band.
//
// Glyph images stay run-length coded (Engine/Gr/Fnt/FntRle.h), one range of
// consecutive character codes per font file, or the built-in range made
// from a free font at build time. Font files are outside data: a range
// keeps the records up to the first broken one, drops records past its
// last character, and a file that cannot be read makes its characters
// blanks; each is logged once, never asserted.
//
// Invariants: fonts are made and used in the interactive context on the
// rendering thread; the page pool lives while any font does and only
// grows; a range's glyph table holds only records the decoder accepted.
//
// The fonts (Engine/Gr/Fnt, library VhGrFnt on VhGr) install their steps when the first font is
// made: frame step 0 (IGrFontFrame), frame step 7 (colour ramp ageing), the destruction step
// GR_DESTROY_STEP_FONTS (the device's destruction steps are a short array run in order, the models'
// first) and the last-device step (ramps freed). Their performance note goes through the texture
// module's note hook (GrTextureSetPerfNoteHook). Font files are read through the file layer and
// walked by FntRleWalk, which keeps the records before the first broken one. The built-in font's
// glyph records are rendered at build time from DejaVu Sans (fonts-dejavu-core) with stb_truetype
// by tools/FontGen/FntGenBuiltIn.cpp and our own encoder (FntRleEncode) into FntBuiltIn.inc in the
// build tree.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

HANDLE_DECLARE(HGrFont);
constexpr uint32_t GR_FONT_TAG = HandleKey("grfo");

// Text flags (the low 16 bits); the effect bits are FNT_EFFECT_*.
constexpr uint32_t GR_FONT_BOLD = 0x1;
constexpr uint32_t GR_FONT_MNEMONIC = 0x2;  // an underscore underlines the next character
constexpr uint32_t GR_FONT_STRIKE = 0x80;
constexpr uint32_t GR_FONT_UNDERLINE = 0x100;

// Auto flags: which metrics the font computes from its glyphs.
constexpr uint32_t GR_FONT_AUTO_BLACK = 0x1;
constexpr uint32_t GR_FONT_AUTO_LOW = 0x2;
constexpr uint32_t GR_FONT_AUTO_WHITE = 0x4;
constexpr uint32_t GR_FONT_AUTO_HIGH = 0x8;
constexpr uint32_t GR_FONT_AUTO_SPACING = 0x10;
constexpr uint32_t GR_FONT_AUTO_SPACE = 0x20;

constexpr uint32_t GR_FONT_UNLOAD_MS = 300000;
constexpr uint32_t GR_FONT_TEXT_NUL = 0xFFFFFFFF;  // a length: up to the terminator

// autoLevels non-zero computes every metric; zero computes only the
// spacings and keeps black 0, low, white and high 255.
HGrFont GrFontCreate(uint32_t autoLevels, const Coord2u& cellSize);
// Cell 18 x 21, one range from '!' to '~' held in the program.
HGrFont GrFontCreateBuiltIn();
// A range [first, termChar) read from fileName on first use.
void GrFontAddRange(HGrFont font, uint16_t first, uint16_t termChar, const char16_t* fileName);
Coord2u GrFontGetSize(HGrFont font);
// Whether a character has a glyph (loading its range when needed); one
// without measures and draws as a blank.
bool GrFontHasGlyph(HGrFont font, uint32_t code);
// Widths and heights in output units; height is the output height of the
// font's pixel height. outChars counts what fits in maxWidth (marker
// underscores included); outWidth is the width measured.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                       float height, uint32_t flags, uint32_t* outChars, float* outWidth);
// As GrFontMeasureText; widths[i] gets what it gives for the text's first
// i + 1 characters, for each i < min(*outChars, capacity).
void GrFontMeasureTextWidths(HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                             float height, uint32_t flags, uint32_t* outChars, float* outWidth,
                             float* widths, uint32_t capacity);
// origin: bottom-left of the text box and the quads' depth; clip in output
// units (y up); color ARGB. Null when no pixel of the text is visible (an
// empty text, or one clipped away): a model has at least one part.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t length, float height,
                          const Coord3f& origin, const FntClip& clip, uint32_t color,
                          uint32_t flags);
// As GrFontBuildModel, offered a model built earlier from the same font
// (earlier, which nobody else holds and the device does not hold queued):
// when the text has as many pages as the earlier model, each fitting the
// earlier page's sheet rectangle with no more quads, that model is drawn
// again in place (its pages' pixels at the top left of their rectangles,
// its quads, unneeded quads folded to a point) and returned; otherwise a
// new model comes back, and earlier is left as it was for the caller to
// release. Without visible pixels null, earlier untouched.
HGrModel GrFontRebuildModel(HGrModel earlier, HGrFont font, const char16_t* text, uint32_t length,
                            float height, const Coord3f& origin, const FntClip& clip,
                            uint32_t color, uint32_t flags);
// Frees the glyphs of ranges unused for GR_FONT_UNLOAD_MS; they load again
// on next use.
void GrFontFlushUnused();

// The per-frame step (the device runs it first at every frame end and when
// a device goes away), on the clock of TimeGetMs.
void IGrFontFrame();
// The page pool's sheet count (0 without fonts); the font's levels
// {black, low, white, high}, spacing and space width. For tests.
uint32_t GrFontPageCount();
void GrFontGetMetrics(HGrFont font, uint8_t levels[4], uint32_t* spacing, uint32_t* spaceWidth);
