// The progress bar: a current value out of a maximum shown as a bar filled
// to that fraction, with an optional text over it (a coded text of the
// owner's, or an automatic "%u%%" or "%u / %u"). It can count its value up
// or down by itself at a rate per second, carrying the part of a step not
// yet reached from tick to tick, and tells its parent once when the count
// stops at 0 or at the maximum. A bar taller than wide fills upward and
// shows no text. It takes no mouse input.
//
// Drawing goes through two hooks it sends to itself (CTL_PROGRESS_MSG_DRAW_BAR,
// _DRAW_TEXT) so that a skin pushed above draws both its own way; the bar is
// element 1 on content layer 4, the text goes to layer 6.
//
// Invariants: products such as current x 100 and percent x maximum are
// computed in 64 bits; a maximum of 0 shows an empty bar and "0%"; the rate
// is always a finite number.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t CTL_PROGRESS_STYLE_PERCENT = 0x2000;  // "%u%%" of current x 100 / maximum
constexpr uint32_t CTL_PROGRESS_STYLE_COUNT = 0x4000;    // "%u / %u", current and maximum
constexpr uint32_t CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;

enum CtlProgressMsg : uint32_t {
    CTL_PROGRESS_MSG_GET_VALUE = 86,    // p2 uint32_t*
    CTL_PROGRESS_MSG_GET_MAX = 87,      // p2 uint32_t*
    CTL_PROGRESS_MSG_SET_VALUE = 88,    // p1 value
    CTL_PROGRESS_MSG_SET_RATE = 89,     // p1 const float* increments per second (0 stops)
    CTL_PROGRESS_MSG_SET_MAX = 90,      // p1 maximum
    CTL_PROGRESS_MSG_SET_PERCENT = 91,  // p1 percent of the maximum
    CTL_PROGRESS_MSG_SET_TEXT = 92,     // p1 coded text or null; not with an automatic text
    CTL_PROGRESS_MSG_DRAW_TEXT = 93,    // hook, p1 FrameMsgText
    CTL_PROGRESS_MSG_DRAW_BAR = 94,     // hook, p1 const CtlProgressDraw*
    CTL_PROGRESS_MSG_INVALIDATE = 95,   // p1 parts: bits 0-1 the bar, bit 2 the text
};
constexpr uint32_t CTL_PROGRESS_NOTIFY_STOPPED = 7;  // counting reached 0 or the maximum
constexpr uint32_t CTL_PROGRESS_ELEMENT_BAR = 1;

// p1 of CTL_PROGRESS_MSG_DRAW_BAR.
struct CtlProgressDraw {
    uint32_t drawMask;  // the layers being rebuilt
    float client[4];
    float frame[4];
    uint32_t curr;
    uint32_t max;
    const char16_t* text;  // null when there is none
};

uint32_t CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// True when the rectangle is taller than wide.
bool CtlProgressRectIsVertical(const float rect[4]);
// (x0, y0, x1, y1) of a vertical rectangle becomes (y0, -x1, y1, -x0).
void CtlProgressRotateRect(float rect[4]);
// Gives each model the quarter turn that stands a rotated bar upright.
void CtlProgressRotateModels(uint32_t count, const HGrModel* models);

uint32_t CtlProgressGetValue(FrameId frameId);
uint32_t CtlProgressGetMax(FrameId frameId);
void CtlProgressSetValue(FrameId frameId, uint32_t value);
void CtlProgressSetMax(FrameId frameId, uint32_t max);
void CtlProgressSetPercent(FrameId frameId, uint32_t percent);
// A rate that is not a finite number is refused with a log line.
void CtlProgressSetIncrementsPerSecond(FrameId frameId, float rate);
void CtlProgressSetText(FrameId frameId, const char16_t* codedText);
