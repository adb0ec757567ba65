// Touch input: each touch goes to the frame where it began (or, when that
// frame takes no touches, to its nearest ancestor that does, flagged as
// passed up) until it ends; the first touch of a gesture also drives the
// pointer as the left button unless a frame handled its press, a second
// tap with the same index within 500 ms as a double click.
//
// Invariants:
// - A frame that got FRAME_MSG_TOUCH_DOWN for a touch gets exactly one
//   FRAME_MSG_TOUCH_UP or FRAME_MSG_TOUCH_CANCEL for it, also when it is
//   destroyed first.
// - Touch indices outside 0-31 are logged once and ignored.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t FRAME_TOUCH_ENABLE = 0x01;
constexpr uint32_t FRAME_TOUCH_MULTI = 0x02;  // takes a further touch while it holds one

// p1 of the touch messages; p2 of FRAME_MSG_TOUCH_DOWN points at a handled word.
struct FrameMsgTouch {
    uint32_t index;
    uint32_t zero;
    float x;  // frame coordinates
    float y;
    uint32_t inside;
    uint32_t passedUp;
    uint32_t touches;  // held by this frame after the event
};

void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear);
// Lets go of the left button the primary touch holds (no drop: holders get
// FRAME_MSG_MOUSE_UP outside, a drag ends with result 0) when index is the
// primary touch; its frame keeps getting the touch messages.
void FrameCancelTouchButton(uint32_t index);
// The factor of a captured primary touch's motion; at least 0.01.
void FrameSetTouchRelativeScale(float factor);
