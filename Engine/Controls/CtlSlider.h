// The slider: an integer value in a range picked by dragging a thumb along a
// track, by pressing beside the thumb (it steps toward the pointer, again
// after 0.25 s and then every 1 / count seconds while the button is held) or
// with the arrow keys.
//
// The position is a fraction 0..1 of the range; the thumb is drawn at whole
// values only, and a drag ends snapped to the nearer value. The range's
// count (max - min) is computed in 64 bits. A range with min equal to max has
// no steps: the thumb stays at the start, keys and presses beside it change
// nothing, and the value is min.
//
// Look: element 1 is the track (content layer 4), element 2 the thumb (layer
// 5, one model moved as the value changes); a skin pushed above answers
// CTL_SLIDER_MSG_GET_METRICS and draws both elements its own way.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_SLIDER_STYLE_VERTICAL = 0x2000;  // the thumb moves along y

enum CtlSliderMsg : uint32_t {
    CTL_SLIDER_MSG_SET_RANGE = 86,    // p1 const CtlSliderRange*; the position fraction is kept
    CTL_SLIDER_MSG_SET_VALUE = 87,    // p1 value within the range; no notification
    CTL_SLIDER_MSG_GET_VALUE = 88,    // p1 int32_t*
    CTL_SLIDER_MSG_GET_METRICS = 89,  // hook, p1 float[3]: track thickness, thumb length, width
};
enum CtlSliderNotify : uint32_t {
    CTL_SLIDER_NOTIFY_PRESSED = 7,   // p1 0
    CTL_SLIDER_NOTIFY_CHANGED = 8,   // p1 the new value (drag, keys, stepping)
    CTL_SLIDER_NOTIFY_RELEASED = 9,  // p1 the final value
};
constexpr uint32_t CTL_SLIDER_ELEMENT_TRACK = 1;
constexpr uint32_t CTL_SLIDER_ELEMENT_THUMB = 2;

// The create parameter (or null for 0..0) and p1 of CTL_SLIDER_MSG_SET_RANGE;
// min must not exceed max.
struct CtlSliderRange {
    int32_t min;
    int32_t max;
};

uint32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max);
void CtlSliderSetValue(FrameId frameId, int32_t value);
int32_t CtlSliderGetValue(FrameId frameId);
