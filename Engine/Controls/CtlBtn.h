// The push button, check box and radio button. A button keeps a pushed state
// (a left press under way, following the pointer's inside flag while held)
// and a checked state (changed only by clicks and CTLBTN_MSG_SET_CHECKED).
// A click comes from a release inside (or the press with
// CTLBTN_STYLE_CLICK_ON_PRESS), a key that reaches the button, or
// CTLBTN_MSG_PRESS; a disabled button ignores every click. A click toggles a
// check box, checks a radio button and unchecks the other radio buttons of
// its group (siblings from the previous CTLBTN_STYLE_GROUP_START up to the
// next one, ended early by a sibling that is not a button), then notifies.
//
// The look is plain and open to a skin pushed above: element 0 is the flat
// face (its colour asked through CTLBTN_MSG_GET_CHECKED and _GET_PUSHED),
// element 1 the check-box area, CTLBTN_MSG_DRAW_TEXT draws the caption and
// CTLBTN_MSG_GET_METRICS (unanswered here) sizes the box and places the
// image. A button is at least as wide as high, or 3, 4.5 or 6 times its
// height with the width styles, unless the metrics turn the rule off.
// Flashing hides and shows the caption on a frame timer (code 0).
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTLBTN_STYLE_CANCEL = 0x2000;   // Escape, over the focus
constexpr uint32_t CTLBTN_STYLE_DEFAULT = 0x4000;  // Enter over the focus, Space
constexpr uint32_t CTLBTN_STYLE_CHECK = 0x10000;   // a click toggles the check
constexpr uint32_t CTLBTN_STYLE_CLICK_ON_PRESS = 0x20000;
constexpr uint32_t CTLBTN_STYLE_NO_BOX = 0x40000;
constexpr uint32_t CTLBTN_STYLE_RADIO = 0x80000;
constexpr uint32_t CTLBTN_STYLE_GROUP_START = 0x100000;
constexpr uint32_t CTLBTN_STYLE_WIDTH_3 = 0x200000;  // at least 3 x the height
constexpr uint32_t CTLBTN_STYLE_WIDTH_4_5 = 0x400000;
constexpr uint32_t CTLBTN_STYLE_WIDTH_6 = 0x600000;         // both bits
constexpr uint32_t CTLBTN_STYLE_KEYS_UNFOCUSED = 0x800000;  // Enter and Space without flags

enum CtlBtnMsg : uint32_t {
    CTLBTN_MSG_PRESS = 86,             // a click unless pushed
    CTLBTN_MSG_SET_CHECKED = 87,       // p1 flag; no notification
    CTLBTN_MSG_GET_CHECKED = 88,       // p2 uint32_t*
    CTLBTN_MSG_GET_PUSHED = 89,        // p2 uint32_t*
    CTLBTN_MSG_SET_IMAGE_INDEX = 90,   // p1 index
    CTLBTN_MSG_SET_IMAGE_LIST = 91,    // p1 HFrameImageList or null; the button holds its own
    CTLBTN_MSG_SET_TEXT = 92,          // p1 coded caption
    CTLBTN_MSG_FLASH = 93,             // p1 const float* period in seconds, null to stop
    CTLBTN_MSG_SET_DECODED_TEXT = 94,  // p1 plain caption
    CTLBTN_MSG_DRAW_TEXT = 95,         // hook, p1 FrameMsgText (value: the flash phase)
    CTLBTN_MSG_GET_METRICS = 96,       // hook, p2 CtlBtnMetrics (zeroed by the button)
};
// Draw elements.
constexpr uint32_t CTLBTN_ELEMENT_FACE = 0;
constexpr uint32_t CTLBTN_ELEMENT_BOX = 1;
// Where the image goes (CtlBtnMetrics::imageMode).
enum CtlBtnImageMode : uint32_t {
    CTLBTN_IMAGE_NATURAL = 0,  // natural size at the left edge, centred vertically
    CTLBTN_IMAGE_STRETCH = 1,  // the inset rectangle
    CTLBTN_IMAGE_COVER = 2,    // grown (never shrunk) to cover, centred, inset
    CTLBTN_IMAGE_FIT = 3,      // shrunk (never grown) to fit, centred, inset
};
// What a skin answers to CTLBTN_MSG_GET_METRICS.
struct CtlBtnMetrics {
    float boxHeight;  // the check-box area, centred vertically
    float boxWidth;   // at the left edge
    float gap;        // between the box and the caption
    uint32_t imageMode;
    float imageInsets[4];  // left, bottom, right, top
    uint32_t noMinWidth;   // non-zero: no minimum width
};
static_assert(sizeof(CtlBtnMetrics) == 36);
enum CtlBtnNotify : uint32_t {
    CTLBTN_NOTIFY_CLICKED = 7,
    CTLBTN_NOTIFY_CHECKED = 8,
    CTLBTN_NOTIFY_UNCHECKED = 9,
};

// Create parameter: a coded caption or null.
uint32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlBtnPress(FrameId frameId);
void CtlBtnSetChecked(FrameId frameId, bool checked);
bool CtlBtnGetChecked(FrameId frameId);
bool CtlBtnGetPushed(FrameId frameId);
void CtlBtnSetDecodedText(FrameId frameId, const char16_t* text);
void CtlBtnSetText(FrameId frameId, const char16_t* codedText);
// Sets the list (the button keeps its own handle), then the index.
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t imageIndex);
// periodSeconds > 0 (and finite) flashes the caption; 0 stops.
void CtlBtnFlash(FrameId frameId, float periodSeconds);
// The image rectangle of a mode for an image of that size in a W x H frame.
void CtlBtnImageRect(uint32_t mode, const float imageSize[2], const float insets[4], float width,
                     float height, float rect[4]);
