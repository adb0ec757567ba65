// Marked-up text: the multi-line text control of the interface
// (CtlTextMlProc) and its markup pass.
//
// The control holds a coded text, decodes it for marked-up display (every
// literal parameter, such as a player name, chat or a server literal,
// arrives quoted and is shown as written, never read as tags; only a literal
// of style tags alone, the program's colouring of what it builds, is read as
// tags) and lays the decoded text out as marked-up text: tags switch styles
// and colours, break lines and paragraphs, indent, make bulleted lists, show
// images and mark links. It draws the text into content layer 6, makes
// picture children for images and text-button children for link pieces,
// measures itself for the layout pass and tells its parent of decodes and
// clicked links.
//
// The markup pass (CtlTextMlMarkup) is the one walk over a text that
// drawing, layout, measuring and the anchor scan share; it knows no frame:
// text pieces, images and style heights go through a CtlTextMlOps.
//
// Outside text is bounded: the tag stack holds at most CTLML_MAX_STACK
// entries, a pass places at most CTLML_MAX_FLOATS floats, CTLML_MAX_IMAGES
// images and CTLML_MAX_LINKS link pieces, and image sizes are at most
// CTLML_MAX_IMAGE_SIZE units each way; a tag beyond them is skipped with a
// diagnostic. Diagnostics carry a category of our own and the offset of the
// tag; the control logs them once per decoded text (from its first layout
// pass), with the context escaped and cut to CTLML_LOG_CONTEXT characters.
//
// Invariants: a pass always ends and never reads past the text's length;
// the tag stack, floats and state are the pass's own (no module state is
// shared between passes but the bullet art). Link ids that come back from
// a click are only reported to the parent, never acted on.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// The markup language

enum CtlTextMlTag : uint32_t {
    CTLML_TAG_BR = 0,
    CTLML_TAG_BRX = 1,
    CTLML_TAG_IMG = 2,
    CTLML_TAG_P = 3,
    CTLML_TAG_QUOTE = 4,
    CTLML_TAG_A = 5,
    CTLML_TAG_B = 6,
    CTLML_TAG_C = 7,
    CTLML_TAG_FONT = 8,
    CTLML_TAG_INDENT = 9,
    CTLML_TAG_LI = 10,
    CTLML_TAG_U = 11,
    CTLML_TAG_S = 12,
    CTLML_TAGS = 13,
};

// Parameter bits of specifiedParams.
enum CtlTextMlParam : uint32_t {
    CTLML_PARAM_HALIGN = 0,
    CTLML_PARAM_ART_SIZE = 1,
    CTLML_PARAM_CONSUME_V = 2,
    CTLML_PARAM_FILE_ID = 3,
    CTLML_PARAM_COLOR = 4,
    CTLML_PARAM_SIZE = 5,
    CTLML_PARAM_HOVER_COLOR = 6,
    CTLML_PARAM_TEXT_FLOW = 7,
    CTLML_PARAM_VIEW_POS = 8,
    CTLML_PARAM_VIEW_SIZE = 9,
    CTLML_PARAM_VALUE = 10,  // "=" directly after the tag name
    CTLML_PARAM_TEXT = 11,
    CTLML_TAG_PARAMS = 12,
};

constexpr uint32_t CTLML_TEXT_CHARS = 128;  // a text parameter with its terminator
constexpr uint32_t CTLML_HALIGN_CENTER = 1;
constexpr uint32_t CTLML_HALIGN_LEFT = 2;
constexpr uint32_t CTLML_HALIGN_RIGHT = 3;

// Style flags of the text state.
constexpr uint32_t CTLML_FLAG_BOLD = 0x1;
constexpr uint32_t CTLML_FLAG_STRIKE = 0x80;
constexpr uint32_t CTLML_FLAG_UNDERLINE = 0x100;

// Limits on outside text.
constexpr uint32_t CTLML_MAX_STACK = 32;
constexpr uint32_t CTLML_MAX_FLOATS = 16;
constexpr uint32_t CTLML_MAX_IMAGES = 32;
constexpr uint32_t CTLML_MAX_LINKS = 256;
constexpr float CTLML_MAX_IMAGE_SIZE = 4096;
constexpr uint32_t CTLML_LOG_CONTEXT = 80;

struct CtlTextMlParams {
    uint32_t specifiedParams;
    float artSize[2];
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    float size[2];
    uint32_t hoverColor;
    float viewPos[2];
    float viewSize[2];
    uint32_t value;
    char16_t text[CTLML_TEXT_CHARS];
};

struct CtlTextMlState {
    int32_t linkId;  // -1: none
    uint32_t linkColor;
    uint32_t linkValue;
    uint32_t hoverColor;
    uint32_t color;  // 0: the style's
    uint32_t flags;
    int32_t style;  // -1: the frame's
    uint32_t indent;
    uint32_t link;  // 1 inside "<a"
    char16_t linkText[CTLML_TEXT_CHARS];
};
// The control's initial state at creation.
CtlTextMlState CtlTextMlDefaultState();

// One of the 18 named colours ("@Name"), matched without case; false when
// the name is not one of them.
bool CtlTextMlNamedColor(const char16_t* name, uint32_t length, uint32_t* argb);

// Diagnostic categories.
enum CtlTextMlError : uint32_t {
    CTLML_ERR_UNKNOWN_TAG = 0,
    CTLML_ERR_PARAM_NAME,      // unknown parameter name
    CTLML_ERR_PARAM_REPEATED,  // a warning: the repeat is ignored
    CTLML_ERR_ALIGN,           // unknown alignment name
    CTLML_ERR_COLOR,           // bad colour (named or six hex digits)
    CTLML_ERR_NUMBER,          // bad unsigned number or style name
    CTLML_ERR_SEPARATOR,       // a warning: "," or "." after a number
    CTLML_ERR_COORD,           // bad coordinate
    CTLML_ERR_TEXT,            // text parameter too long
    CTLML_ERR_IMAGE_INDEX,     // image index past the images given
    CTLML_ERR_IMAGE_FILE,      // image file not in the archive
    CTLML_ERR_IMAGE_SOURCE,    // neither index nor file id (or a warning: both)
    CTLML_ERR_IMAGE_SIZE,      // placement size missing or not above zero
    CTLML_ERR_IMAGE_VIEW,      // a warning: view size without artwork size
    CTLML_ERR_LIMIT,           // a cap was reached; the tag is skipped
    CTLML_ERRORS,
};
const char* CtlTextMlErrorName(uint32_t category);

struct CtlTextMlDiag {
    uint32_t category;
    uint32_t offset;  // of the tag's "<" in the text
};

// A text piece for the text callback: length characters (no line feed) to
// be laid out from the pen within area.
struct CtlTextMlPiece {
    const char16_t* text;
    uint32_t length;
    uint32_t offset;    // in the whole text
    const float* area;  // [4] x0, y0, x1, y1 (y up)
    const CtlTextMlState* state;
    float lineHeight;
};

// An image for the image callback. rect is in the pass's coordinates; the
// texture window runs from texPos to texEnd in units of the whole artwork.
struct CtlTextMlImage {
    uint32_t imageIndex;  // below the pass's image count, or -1
    uint32_t fileId;      // with imageIndex -1; 0 for the bullet
    bool bullet;
    float rect[4];
    float texPos[2];
    float texEnd[2];
    const CtlTextMlState* state;  // link id and link flag
};

struct CtlTextMlOps {
    void* user;
    // The height of a text style's font (-1: the frame's own).
    float (*styleHeight)(void* user, int32_t style);
    // Lays out the piece from pen (x, top of the current line) and returns
    // how many characters it used; pen becomes where text goes on and
    // bounds (x0, y0, x1, y1) covers the characters used.
    uint32_t (*text)(void* user, const CtlTextMlPiece& piece, float pen[2], float bounds[4]);
    // Null: images and bullets are placed but not shown.
    void (*image)(void* user, const CtlTextMlImage& image);
    // Whether an archive file can be shown as an image; null: none can.
    bool (*fileExists)(void* user, uint32_t fileId);
    // The style index of a "$name" value, or -1; null: the frame's styles.
    int32_t (*findStyle)(void* user, const char16_t* name);
};

struct CtlTextMlPass {
    const char16_t* text;
    uint32_t length;
    float area[4];
    float baseHeight;  // the frame's font height
    CtlTextMlState initial;
    uint32_t imageCount;
    // Bullet art: the default size and the offset of the bullet image.
    float bulletSize[2];
    float bulletOffset[2];
    TArray<CtlTextMlDiag>* diags;  // may be null
};

// The markup pass; returns the bounds of everything placed (zero without).
void CtlTextMlMarkup(const CtlTextMlPass& pass, const CtlTextMlOps& ops, float bounds[4]);

// One log line per diagnostic: category, offset and the escaped context.
void CtlTextMlLogDiags(const char16_t* text, uint32_t length, const TArray<CtlTextMlDiag>& diags);
// The escaped context of a diagnostic (what the log line shows).
void CtlTextMlContext(const char16_t* text, uint32_t length, uint32_t offset, char* out,
                      uint32_t outChars);

// ---------------------------------------------------------------------------
// The control

// Styles.
constexpr uint32_t CTLML_STYLE_SINGLE_LINE = 0x2000;     // every piece single-line
constexpr uint32_t CTLML_STYLE_LINKS_NOTIFY = 0x4000;    // links not shown: the parent gets them
constexpr uint32_t CTLML_STYLE_LINKS_ON_PRESS = 0x8000;  // link buttons click on the press

constexpr uint32_t CTLML_LAYER = 6;
constexpr uint32_t CTLML_CODE_IMAGE = 0;
constexpr uint32_t CTLML_CODE_LINK_IMAGE = 1;
constexpr uint32_t CTLML_CODE_LINK = 2;
constexpr uint32_t CTLML_CODE_BULLET = 3;

enum CtlTextMlMsg : uint32_t {
    CTLML_MSG_REVERT = 86,
    CTLML_MSG_GET_LINK_TEXT = 87,     // p1 CtlTextMlLinkQuery*, p2 char16_t*
    CTLML_MSG_GET_LINK_PARAM = 88,    // p1 CtlTextMlLinkQuery*, p2 char16_t*
    CTLML_MSG_GET_DECODED = 89,       // p2 TArray<char16_t>*
    CTLML_MSG_GET_CODED = 90,         // p2 TArray<char16_t>*
    CTLML_MSG_SET_LINK_COLOR = 91,    // p1 const uint32_t*
    CTLML_MSG_SET_LINK_VALUE = 92,    // p1 the value
    CTLML_MSG_SET_HOVER_COLOR = 93,   // p1 const uint32_t*
    CTLML_MSG_SET_COLOR = 94,         // p1 const uint32_t*
    CTLML_MSG_SET_REVERTABLE = 95,    // p1 flag
    CTLML_MSG_SET_LAYOUT_FLAGS = 96,  // p1 flags
    CTLML_MSG_SET_TEXT = 98,          // p1 coded text
    CTLML_MSG_SET_TEXT_IMAGES = 99,   // p1 const CtlTextMlTextImages*
};
struct CtlTextMlLinkQuery {
    uint32_t linkId;
    uint32_t maxChars;  // of the output, terminator included
};
struct CtlTextMlTextImages {
    const char16_t* codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};

// Notifications.
constexpr uint32_t CTLML_NOTIFY_LINKS = 7;       // p1 const CtlTextMlLinks*
constexpr uint32_t CTLML_NOTIFY_LINK_CLICK = 8;  // p1 the link id, p2 the child's p2
constexpr uint32_t CTLML_NOTIFY_REVERTABLE = 9;  // p2 TArray<char16_t>* the decoded text
constexpr uint32_t CTLML_NOTIFY_DECODED = 10;    // p1 the decode tag
struct CtlTextMlLink {
    int32_t linkId;
    const char16_t* text;
};
struct CtlTextMlLinks {
    const CtlTextMlLink* links;  // null when none
    uint32_t count;
};

// The record a link button keeps in its user word.
struct CtlTextMlAnchor {
    int32_t linkId;
    char16_t linkText[CTLML_TEXT_CHARS];
};

uint32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlTextMlSetText(FrameId frameId, const char16_t* codedText);
void CtlTextMlSetTextImages(FrameId frameId, const char16_t* codedText, uint32_t imageCount,
                            const char16_t* const* imageFilenames);
void CtlTextMlSetColor(FrameId frameId, uint32_t argb);
void CtlTextMlSetLinkHoverColor(FrameId frameId, uint32_t argb);
void CtlTextMlSetRevertable(FrameId frameId, bool revertable);
void CtlTextMlSetLayoutFlags(FrameId frameId, uint32_t flags);
void CtlTextMlGetLinkText(FrameId frameId, uint32_t linkId, char16_t* out, uint32_t maxChars);
void CtlTextMlGetLinkParam(FrameId frameId, uint32_t linkId, char16_t* out, uint32_t maxChars);
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText);

// The bullet art of every list item (start-up; null file name clears it).
void CtlTextMlSetBulletArt(const char16_t* filename, const float artSize[2], const float viewPos[2],
                           const float viewSize[2], const float offset[2]);

// A measuring markup pass over a decoded text in the frame's styles, as the
// control's size request runs it (benchmarks, tools).
void CtlTextMlMeasure(FrameId frameId, const char16_t* decoded, uint32_t length, float width,
                      float height, float bounds[4]);
// How many markup passes the controls ran (one per draw, layout, size
// request and anchor scan).
uint32_t CtlTextMlPassCount();
