// The camera swipe zone of the touch HUD: an invisible frame over the game
// view that follows one finger on the world and reports it to its parent as
// a tap or a drag; it never moves the camera itself.
//
// Notifications (FrameNotifyParent, data a GmSwipeTouch {touch id, point,
// movement}):
//   7  touch began        point = the touch's position
//   8  tap (released or cancelled before a drag began), point = start
//   9  drag began         point = current position when moved far enough,
//                         the start when held long enough
//   10 drag moved         point = movement = the step in swipe units times
//                         the zone's two scales (also a zero step)
//   11 drag ended         point = start
//
// Invariants:
// - At most one touch is followed; other fingers pass to frames below.
// - The tap tracker alone starts drags: the swipe tracker's own threshold
//   is +infinity in the game view's configuration.
#pragma once

#include "Engine/Controls/CtlGesture.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t GM_SWIPE_NOTIFY_BEGAN = 7;
constexpr uint32_t GM_SWIPE_NOTIFY_TAP = 8;
constexpr uint32_t GM_SWIPE_NOTIFY_DRAG_BEGAN = 9;
constexpr uint32_t GM_SWIPE_NOTIFY_DRAG_MOVED = 10;
constexpr uint32_t GM_SWIPE_NOTIFY_DRAG_ENDED = 11;

// EX 86 {six words ignored, scale x, scale y}: frame units, the two scales.
constexpr uint32_t GM_SWIPE_MSG_SCALES = 86;
// EX 87 {configuration, scale x, scale y}.
constexpr uint32_t GM_SWIPE_MSG_CONFIGURE = 87;

constexpr float GM_SWIPE_SCALE_X = 8.0f;  // at creation
constexpr float GM_SWIPE_SCALE_Y = 4.0f;

// The record of EX 86 and EX 87.
struct GmSwipeZoneSetup {
    CtlSwipeConfig config;
    float scale[2];
};
static_assert(sizeof(GmSwipeZoneSetup) == 8 * 4, "eight words");

uint32_t GmSwipeZoneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
void GmSwipeZoneConfigure(FrameId zone, const CtlSwipeConfig& config, const float scales[2]);
