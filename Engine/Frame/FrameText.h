// Frame fonts and frame text: the registered font records and the font
// chosen for a font index under the current settings, the text styles, the
// layout of a text into lines of glyph models, and decodes of coded strings
// delivered to a frame as FRAME_MSG_TEXT_DECODED.
//
// Fonts (FrameFont.cpp): records by font set x size step x font index. The
// size step of fonts is interface + text + DPI step; a set that is missing
// falls back to set 0, a step past the last registered one uses the last
// enlarged by 0.15 per missing step, and a font index whose record has
// height 0 uses the next lower one. Font objects are made on first use and
// cached per font index until any setting changes; without records every
// index gets the default font of height 14.
//
// Text (FrameText.cpp): styles by index (an index past the table uses the
// last; an empty table one plain white style). The layout breaks a text
// into lines inside a rectangle (y up), aligns them, snaps them to pixels
// and builds one glyph model per line. Lines break at spaces and between
// CJK characters, never before a closing mark nor after an opening one.
//
// Tables: start-up fills a FrameTextTables record from the game data
// (FrameSetTextTables); the module never reads the game's tables itself.
// Font objects go through a FrameFontEngine (the glyph fonts of
// Engine/Gr/Fnt unless a test installs its own).
//
// Invariants: interface thread only. A frame has at most one pending decode
// per tag; a newer one cancels the older, and destroying the frame cancels
// all of its own, so no decoded text reaches a frame that no longer wants
// it. Decodes waiting for string files answer from the per-tick pass.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Fnt/GrFont.h"

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Fonts

constexpr uint32_t FRAME_FONT_DEFAULT_HEIGHT = 14;
constexpr float FRAME_FONT_STEP_GROWTH = 0.15f;
constexpr uint32_t FRAME_FONT_MAX_INDEX = 255;  // larger indices are taken as this one

// One registered font record. files[k] goes with ranges[k] (first, last
// character, inclusive); a null or empty path is an absent file.
struct FrameFontRecord {
    uint32_t fontSet;
    uint32_t sizeStep;
    uint32_t fontIndex;
    uint32_t flags;       // effect bits every text of the font gets
    uint32_t extents[2];  // the cell size given to the font's creation, the height in pixels
    uint32_t fileCount;   // 0: the default font with this height
    const char16_t* const* files;
    const uint32_t (*ranges)[2];
    int32_t verticalOffset;  // frame units, added to every line's glyphs
};

// How fonts are made, measured and drawn. The product uses the glyph fonts.
struct FrameFontEngine {
    void* user;
    HGrFont (*create)(void* user, const Coord2u& extents);
    HGrFont (*createDefault)(void* user);
    void (*addRange)(void* user, HGrFont font, uint16_t first, uint16_t termChar,
                     const char16_t* fileName);
    uint32_t (*pixelHeight)(void* user, HGrFont font);
    void (*release)(void* user, HGrFont font);
    void (*measure)(void* user, HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                    float height, uint32_t flags, uint32_t* outChars, float* outWidth);
    HGrModel (*build)(void* user, HGrFont font, const char16_t* text, uint32_t length, float height,
                      const Coord3f& origin, uint32_t color, uint32_t flags);
    // Optional (null: the layout measures a line's shorter part again): as
    // measure, and widths[i] gets exactly the width measure gives for the
    // text's first i + 1 characters, for each i < min(*outChars, capacity).
    void (*measureWidths)(void* user, HGrFont font, const char16_t* text, uint32_t length,
                          float maxWidth, float height, uint32_t flags, uint32_t* outChars,
                          float* outWidth, float* widths, uint32_t capacity);
    // Optional (null: the layers build every other text anew): as build,
    // offered a model this engine built earlier from the same font, which
    // nobody else holds and the device does not hold queued; returns that
    // model drawn again with this text when it can, else a new model
    // (earlier left as it was, for the caller to release) or null as build.
    HGrModel (*rebuild)(void* user, HGrModel earlier, HGrFont font, const char16_t* text,
                        uint32_t length, float height, const Coord3f& origin, uint32_t color,
                        uint32_t flags);
};
// Null: the glyph fonts. Releases every cached font first.
void FrameSetFontEngine(const FrameFontEngine* engine);
const FrameFontEngine* FrameFontGetEngine();

// Asserts on its own contract only (a zero height, files without paths, a
// record registered twice); the tables come from our own game data.
void FrameFontRegister(const FrameFontRecord& record);  // fontIndex <= FRAME_FONT_MAX_INDEX
bool FrameFontIsRegistered(uint32_t fontSet, uint32_t sizeStep, uint32_t fontIndex);
// Forgets every record and cached font (tests, shutdown).
void FrameFontReset();

// The font of an index under the current settings (borrowed: valid until the
// next setting change or FrameFontRelease); height in frame units, the
// vertical offset snapped to pixels.
struct FrameFontInfo {
    HGrFont font;
    float height;
    uint32_t flags;
    float verticalOffset;
};
FrameFontInfo FrameFontGet(uint32_t fontIndex);
float FrameFontGetScale();
void FrameFontSetFontSet(uint32_t fontSet);
void FrameFontSetInterfaceSize(int32_t step);
void FrameFontSetTextSize(int32_t step);  // releases the fonts only when it changes
void FrameFontSetDpiStep(int32_t step);
uint32_t FrameFontGetFontSet();
int32_t FrameFontGetInterfaceSize();
int32_t FrameFontGetTextSize();
// The DPI step whose first font of set 0 is nearest scale x its step 0
// (ties keep the lower step); 0 without records. The screen metrics call it
// with the DPI scale.
void FrameFontChooseDpiStep(float scale);
int32_t FrameFontGetDpiStep();
void FrameFontRelease();
// For tests: how many font objects exist, and the object cached for an
// index (null when none).
uint32_t FrameFontLiveCount();
HGrFont FrameFontCached(uint32_t fontIndex);

// ---------------------------------------------------------------------------
// Text styles

constexpr int32_t FRAME_TEXT_STYLE_DEFAULT = -1;  // the frame's own style

struct FrameTextStyle {
    uint32_t font;
    uint32_t flags;
    uint32_t color;       // ARGB, alpha never 0
    const char16_t* tag;  // the name marked-up text selects it by, or null
};
void FrameTextStyleRegister(uint32_t style, uint32_t font, uint32_t flags, uint32_t color,
                            const char16_t* tag);
// The style whose tag equals the name without case, or -1.
int32_t FrameTextStyleFind(const char16_t* name);
FrameTextStyle FrameTextStyleGet(uint32_t style);
void FrameTextStyleReset();

// The game's tables, filled by start-up. Registers every font and style
// (after forgetting earlier ones); null forgets them all. The tables are
// data: a font record of zero height or one whose set, step and index came
// before is skipped and logged (once per call), not asserted.
struct FrameTextTables {
    const FrameFontRecord* fonts;
    uint32_t fontCount;
    const FrameTextStyle* styles;
    uint32_t styleCount;
};
void FrameSetTextTables(const FrameTextTables* tables);

// A frame's style (from its parent at creation); setting it sends
// FRAME_MSG_TEXT_STYLE.
void FrameSetTextStyle(FrameId frameId, int32_t style);
int32_t FrameGetTextStyle(FrameId frameId);

// ---------------------------------------------------------------------------
// Layout

constexpr uint32_t FRAME_TEXT_CENTER = 0x01;
constexpr uint32_t FRAME_TEXT_RIGHT = 0x02;
constexpr uint32_t FRAME_TEXT_VCENTER = 0x04;
constexpr uint32_t FRAME_TEXT_BOTTOM = 0x08;
constexpr uint32_t FRAME_TEXT_SINGLE_LINE = 0x10;
constexpr uint32_t FRAME_TEXT_MAX_LINES = 1000;

constexpr uint32_t FRAME_TEXT_WANT_BOUNDS = 0x1;
constexpr uint32_t FRAME_TEXT_WANT_CHARS = 0x2;
constexpr uint32_t FRAME_TEXT_WANT_LINES = 0x4;
constexpr uint32_t FRAME_TEXT_HAS_CURSOR = 0x8;

struct FrameTextLine {
    const char16_t* first;
    uint32_t visible;   // characters drawn
    uint32_t consumed;  // characters used up (with the break and trailing spaces)
    float box[4];       // x0, y0, x1, y1
};
struct FrameTextParams {
    uint32_t flags;
    float* bounds;  // [4]: x0, y0, x1, y1
    uint32_t* chars;
    std::vector<FrameTextLine>* lines;  // appended to
    float* cursor;                      // [2]: where the text goes on, updated
};

// Lays the text (length characters, or up to the terminator with
// GR_FONT_TEXT_NUL) into rect. color alpha 0: the style's colour. The glyph
// models are appended to models when given.
void FrameTextLayout(int32_t frameStyle, const char16_t* text, uint32_t length, const float rect[4],
                     uint32_t layoutFlags, int32_t style, uint32_t extraFlags, uint32_t color,
                     FrameTextParams* params, std::vector<HGrModel>* models);
// The same with the frame's style.
void FrameLayoutText(FrameId frameId, const char16_t* text, uint32_t length, const float rect[4],
                     uint32_t layoutFlags, int32_t style, uint32_t extraFlags, uint32_t color,
                     FrameTextParams* params, std::vector<HGrModel>* models);
// The bounds the text would take.
void FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t length, const float rect[4],
                      uint32_t layoutFlags, int32_t style, float bounds[4]);
// The font, height and effect bits a frame's text is laid out with (style
// FRAME_TEXT_STYLE_DEFAULT: the frame's own), for callers that break lines
// themselves with FrameTextBreakLine.
struct FrameTextFont {
    HGrFont font;
    float height;
    uint32_t effect;
};
FrameTextFont FrameTextGetFont(FrameId frameId, int32_t style);
float FrameGetFontHeight(uint32_t fontIndex);
float FrameTextStyleGetHeight(FrameId frameId, int32_t style);
// The height of text style 0's font.
float FrameGetDefaultFontHeight();

// The number of characters of a line starting at text (remaining of them)
// that fit into width from offset start, with its width; for tests.
struct FrameTextBreak {
    uint32_t visible;
    uint32_t consumed;
    float width;
};
FrameTextBreak FrameTextBreakLine(HGrFont font, float height, uint32_t effect, const char16_t* text,
                                  uint32_t remaining, float width, float start, bool singleLine);

// Adds the laid-out text to a layer being rebuilt; with outModels the caller
// gets handles too.
void FrameContentAddText(FrameId frameId, const char16_t* text, uint32_t length,
                         const float rect[4], uint32_t layoutFlags, int32_t style,
                         uint32_t extraFlags, uint32_t color, FrameTextParams* params,
                         std::vector<HGrModel>* outModels, uint32_t layer);
// Adds lines that FrameLayoutText gave back (FRAME_TEXT_WANT_LINES) to a
// layer being rebuilt, with the same style, extra flags and colour: the
// glyph models FrameContentAddText would have added, without breaking the
// text again. The lines' texts must still be alive.
void FrameContentAddTextLines(FrameId frameId, const FrameTextLine* lines, uint32_t count,
                              int32_t style, uint32_t extraFlags, uint32_t color, uint32_t layer);
// A text request handed to a control message: always the frame's style and
// the style's colour, into the text layer.
struct FrameTextRequest {
    const char16_t* text;
    uint32_t length;
    float rect[4];
    uint32_t layoutFlags;
    uint32_t extraFlags;
    uint32_t value;  // the receiving control's own
    FrameTextParams* params;
    std::vector<HGrModel>* outModels;
};
void FrameContentAddTextRequest(FrameId frameId, const FrameTextRequest& request);

// ---------------------------------------------------------------------------
// Decodes for frames

// Decodes coded for the frame; the text arrives as FRAME_MSG_TEXT_DECODED
// {tag, text} (now when every string is cached, else from a later tick). A
// pending decode of the same frame and tag is cancelled.
void FrameDecodeText(FrameId frameId, const char16_t* coded, uintptr_t tag);
uint32_t FrameTextPendingCount();
