// The text button: a button whose whole face is one line of text, the form
// of a link. It draws the text in one colour, in the hover colour while it
// holds the mouse focus, shows the hand cursor, and reports clicks (left
// button, or Enter, Space and numpad Enter while focused), mouse focus
// changes and every decoded text to its parent. It has no pushed or
// disabled look.
//
// Its text is a coded text (decoded in the current language and again on a
// language change) or a plain text (kept as it is); both live in one
// CCtlTextBuffer. With CTLTEXTBTN_STYLE_KEEP_MODELS the models of the last
// draw are kept and message CTLTEXTBTN_MSG_SET_MODEL_COLOR recolours them
// without a redraw.
//
// Invariants: the pushed bit is set by a left press or a key down of the
// three keys and cleared by the matching release; a click is reported once
// per push (on the press with CTLTEXTBTN_STYLE_CLICK_ON_PRESS, else on a
// release inside the frame or a key release), never for a message 86 while
// pushed.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTLTEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000;
constexpr uint32_t CTLTEXTBTN_STYLE_KEEP_MODELS = 0x4000;

constexpr uint32_t CTLTEXTBTN_COLOR = 0xff64beeb;
constexpr uint32_t CTLTEXTBTN_HOVER_COLOR = 0xff78d2ff;
constexpr uint32_t CTLTEXTBTN_TEXT_FLAGS = 0x100;  // underlined

// Control messages: p1 points at the argument or the output.
enum CtlTextBtnMsg : uint32_t {
    CTLTEXTBTN_MSG_CLICK = 86,             // a programmatic click, unless pushed
    CTLTEXTBTN_MSG_GET_COLOR = 87,         // p1 uint32_t*
    CTLTEXTBTN_MSG_GET_HOVER_COLOR = 88,   // p1 uint32_t*
    CTLTEXTBTN_MSG_GET_TEXT = 89,          // p1 CtlTextBtnTextOut*
    CTLTEXTBTN_MSG_GET_TEXT_LENGTH = 90,   // p1 uint32_t*
    CTLTEXTBTN_MSG_SET_COLOR = 91,         // p1 const uint32_t*
    CTLTEXTBTN_MSG_SET_TEXT_FLAGS = 92,    // p1 const uint32_t*
    CTLTEXTBTN_MSG_SET_HOVER_COLOR = 93,   // p1 const uint32_t*
    CTLTEXTBTN_MSG_SET_MODEL_COLOR = 94,   // p1 const uint32_t*
    CTLTEXTBTN_MSG_SET_TEXT = 95,          // p1 coded text
    CTLTEXTBTN_MSG_SET_DECODED_TEXT = 96,  // p1 const CtlTextBtnTextIn*
};
struct CtlTextBtnTextOut {
    char16_t* buffer;
    uint32_t capacity;  // units, terminator included
};
struct CtlTextBtnTextIn {
    const char16_t* text;
    uint32_t maxLength;
};

// Notifications.
constexpr uint32_t CTLTEXTBTN_NOTIFY_CLICK = 7;        // p2 the double-click bit of a press click
constexpr uint32_t CTLTEXTBTN_NOTIFY_MOUSE_FOCUS = 8;  // p1 1 gained, 0 lost
constexpr uint32_t CTLTEXTBTN_NOTIFY_DECODED = 9;      // p1 the decode tag

// Create parameter: a coded text or null.
uint32_t CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, uint32_t capacity);
uint32_t CtlTextBtnGetTextLength(FrameId frameId);
void CtlTextBtnSetTextFlags(FrameId frameId, uint32_t flags);
void CtlTextBtnSetText(FrameId frameId, const char16_t* codedText);
void CtlTextBtnSetDecodedText(FrameId frameId, const char16_t* text, uint32_t maxLength);
void CtlTextBtnSetColor(FrameId frameId, uint32_t argb);
void CtlTextBtnSetHoverColor(FrameId frameId, uint32_t argb);
void CtlTextBtnSetModelColor(FrameId frameId, uint32_t argb);
