// Forms, size negotiation, margins placement and anchored layout.
//
// A form gives one window its design size and, for each named child, where
// it sits in top-down design units and which edges it follows. Forms come
// from the archive's form file (one section per form) or from tables in
// code; FrameApplyForm hands the form's controls to a window's children and
// the layout pass places them.
//
// A frame's size is negotiated with FrameCalcSize (FRAME_MSG_CALC_SIZE, then
// the form's design size, then the frame's anchors); children are placed by
// a FRAME_MSG_LAYOUT handler (often with the margins helpers) or by the
// frame's anchors, applied in every layout pass.
//
// Invariants:
// - The form file is outside data: a malformed line, an oversized value or a
//   duplicate name is logged and skipped or clamped; loading never asserts.
// - Forms and controls are found by 32-bit name hash; loading reports names
//   whose hashes collide.
// - Margins never cross: an inset stops at the opposite edge.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Forms

constexpr uint32_t FRAME_FORM_SCALE_NONE = 0;
constexpr uint32_t FRAME_FORM_SCALE_CONTAIN = 1;

// Control flags (the letters of the form file).
constexpr uint32_t FRAME_FORM_BOTTOM = 0x1;          // B
constexpr uint32_t FRAME_FORM_LEFT = 0x2;            // L
constexpr uint32_t FRAME_FORM_RIGHT = 0x4;           // R
constexpr uint32_t FRAME_FORM_TOP = 0x8;             // T
constexpr uint32_t FRAME_FORM_SCREEN = 0x10;         // S: placed against the screen
constexpr uint32_t FRAME_FORM_HCENTRE = 0x20;        // H
constexpr uint32_t FRAME_FORM_VCENTRE = 0x40;        // V
constexpr uint32_t FRAME_FORM_BY_CODE = 0x80000000;  // the key is a child code

// The most controls all forms together hold; controls past it are refused.
constexpr uint32_t FRAME_FORM_MAX_CONTROLS = 0xffff;

// Loads a form file (a path or an archive file id path); false, logged,
// when it cannot be read. Adds to the forms loaded before.
bool FrameLoadForms(const char16_t* filename);
// The same for the file's bytes.
void FrameLoadFormsFromData(const void* data, size_t bytes);
// frameId 0: the root. An unknown form changes nothing.
void FrameApplyForm(FrameId frameId, const char16_t* formName);
// A form from a table of rows {child code, x, y, width, height, flags,
// default width, default height} (the low 16 bits of each number are
// kept), registered unless a form of that name exists, then applied.
void FrameRegisterForm(FrameId frameId, const char16_t* formName, const uint32_t defSize[2],
                       uint32_t controlCount, const uint32_t (*controls)[8]);
// The design size of the form applied to the frame (0 x 0 without one).
void FrameGetFormDefSize(FrameId frameId, uint32_t size[2]);
// Whether a form applied to the parent has a control entry for the frame
// (a frame without one places itself, e.g. when the form file lacks it).
bool FrameHasFormControl(FrameId frameId);

// ---------------------------------------------------------------------------
// Size negotiation and requests

// available: 0 or less on an axis means unlimited.
void FrameCalcSize(FrameId frameId, const float available[2], float size[2]);
// FrameCalcSize answered from the frame's last such measure when the
// available size is the same and nothing since may have changed the answer:
// no layout request on the frame or inside it (FrameRequestLayout), no
// child of it linked, unlinked, moved or shown or hidden, no default size,
// form or text style set on it, and no change of fonts, text styles, forms,
// language or screen metrics. For containers that measure many children on
// every layout; it relies on the rule that a frame whose answer changes
// requests a layout.
void FrameCalcSizeKept(FrameId frameId, const float available[2], float size[2]);
void FrameCalcNaturalSize(FrameId frameId, float size[2]);
void FrameGetMargins(FrameId frameId, FrameMargins* margins);
// The frame's size depends on its content: the parent is told (styles 0x200
// and 0x100) and the frame re-placed.
void FrameRequestLayout(FrameId frameId);
// The next layout pass sends FRAME_MSG_LAYOUT even with an unchanged extent.
void FrameInvalidateLayout(FrameId frameId);

// ---------------------------------------------------------------------------
// Margins placement. A margins rectangle {x0, y0, x1, y1} is the free space
// left in the parent's local coordinates; the helpers cut pieces off it.

constexpr uint32_t FRAME_MARGINS_BOTTOM = 0x1;
constexpr uint32_t FRAME_MARGINS_CENTRE = 0x2;
constexpr uint32_t FRAME_MARGINS_LEFT = 0x4;
constexpr uint32_t FRAME_MARGINS_RIGHT = 0x8;
constexpr uint32_t FRAME_MARGINS_TOP = 0x10;
constexpr uint32_t FRAME_MARGINS_FILL_WIDTH = 0x20;
constexpr uint32_t FRAME_MARGINS_FILL_HEIGHT = 0x40;
constexpr uint32_t FRAME_MARGINS_TAKE_WIDTH = 0x80;
constexpr uint32_t FRAME_MARGINS_TAKE_HEIGHT = 0x100;
constexpr uint32_t FRAME_MARGINS_EDGE_FLAGS = 0x1d;

struct FrameMarginsParams {
    static constexpr uint32_t INPUT_WIDTH_EXACT = 0x1;
    static constexpr uint32_t INPUT_WIDTH_MAX = 0x2;
    static constexpr uint32_t INPUT_WIDTH_MIN = 0x4;
    static constexpr uint32_t INPUT_HEIGHT_EXACT = 0x8;
    static constexpr uint32_t INPUT_HEIGHT_MAX = 0x10;
    static constexpr uint32_t INPUT_HEIGHT_MIN = 0x20;
    static constexpr uint32_t INPUT_ILLEGAL_BIT_FIRST = 64;
    uint32_t inputMask;
    float width;
    float height;
    float outX;
    float outY;
    float outWidth;
    float outHeight;
};

void FrameMarginsPlace(FrameId frameId, uint32_t marginsFlags, float margins[4],
                       FrameMarginsParams* params);
void FrameMarginsMeasure(FrameId frameId, uint32_t marginsFlags, float margins[4],
                         float occupiedDims[2], FrameMarginsParams* params);
void FrameMarginsReserve(float margins[4], float occupiedDims[2], float amount,
                         uint32_t marginsFlags);
void FrameMarginsInset(float amount, uint32_t marginsFlags, float margins[4]);

// ---------------------------------------------------------------------------
// Anchored layout: each anchor places one child (by child code) against the
// parent or against an earlier anchor's child; the anchored children fall
// into a 3 x 3 grid of cells (rows bottom, middle, top; columns left,
// centre, right), which measuring adds up.

constexpr uint32_t ANCHOR_ABOVE = 0x1;
constexpr uint32_t ANCHOR_RIGHT_OF = 0x2;
constexpr uint32_t ANCHOR_LEFT_OF = 0x4;
constexpr uint32_t ANCHOR_BELOW = 0x8;
constexpr uint32_t ANCHOR_BAND = 0x10;
constexpr uint32_t ANCHOR_GAP = 0x20;
constexpr uint32_t ANCHOR_BOTTOM = 0x40;
constexpr uint32_t ANCHOR_CENTRE = 0x80;
constexpr uint32_t ANCHOR_LEFT = 0x100;
constexpr uint32_t ANCHOR_RIGHT = 0x200;
constexpr uint32_t ANCHOR_TOP = 0x400;
constexpr uint32_t ANCHOR_PARENT = 0x800;
constexpr uint32_t ANCHOR_FILL_WIDTH = 0x10000;
constexpr uint32_t ANCHOR_FILL_HEIGHT = 0x20000;
constexpr uint32_t ANCHOR_IGNORE_HEIGHT = 0x40000;
constexpr uint32_t ANCHOR_IGNORE_WIDTH = 0x80000;
constexpr uint32_t ANCHOR_MATCH_SIBLING = 0x100000;
constexpr uint32_t ANCHOR_LIMIT_TO_SIBLING = 0x200000;
constexpr uint32_t ANCHOR_AT_LEAST_SIBLING = 0x400000;
constexpr uint32_t ANCHOR_MAX_SIZE = 0x800000;
constexpr uint32_t ANCHOR_MIN_SIZE = 0x1000000;
constexpr uint32_t ANCHOR_OFFSET = 0x2000000;
constexpr uint32_t ANCHOR_SKIP_HIDDEN = 0x4000000;
constexpr uint32_t ANCHOR_SIBLING_PREVIOUS = 0xffffffff;  // the anchor added before

void FrameAddAnchor(FrameId frameId, uint32_t childCode, uint32_t flags, uint32_t siblingCode);
