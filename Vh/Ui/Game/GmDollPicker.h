// The parts the doll pickers share (the stylist's look pickers and the
// mercenary roster): a strip of doll icons in a scrolling view over a frame
// list (form "GmView-StylistOptions"), the icons' framed backgrounds and
// selection colour, the one-second fade-in that the pickers and the large
// previews run on timer 0, and the small doll messages they send.
//
// Invariants:
// - A picker frame's first child is its view; the view's page is the list
//   whose items are the icons, in index order.
// - A fade runs from 0 to 1 in one second on timer GM_DOLL_FADE_TIMER and
//   stops setting the timer once it has reached the end.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_DOLL_FADE_TIMER = 0;

struct GmDollFade {
    float duration = 1.0f, elapsed = 1.0f, start = 0, end = 1.0f;

    // Starts anew from 0 and sets the frame's timer.
    void Restart(FrameId frame);
    // The value after `seconds` more; the timer is set again until the end.
    float Step(FrameId frame, float seconds);
};

// The timer message in p1 when it is the fade's, else null.
const FrameMsgTimer* GmDollFadeTimer(uintptr_t p1);

void GmDollSetOpacity(FrameId doll, float value);
void GmDollSetColor(FrameId doll, uint32_t argb);
void GmDollSetCamera(FrameId doll, uint32_t rotatable, uint32_t cursor, uint32_t preset);
void GmDollSetItem(FrameId doll, uint32_t item, uint32_t slot);

// Builds a picker's view and list and applies the pickers' form.
void GmDollPickerBuild(FrameId picker);
FrameId GmDollPickerList(FrameId picker);
FrameId GmDollPickerIcon(FrameId picker, uint32_t index);

// What sets one picker's icons apart.
struct GmDollIconKind {
    FrameProcFn pickerProc;  // the class of the picker above the icon
    uint32_t pressedMsg;     // sent to that picker, p1 the icon's index
    uint32_t cameraPreset;
    uint32_t color, selectedColor;
    float size;  // the icon's width and height
};

// The icons' frame procedure (a doll below), for the picker's own icon
// procedure to call: FRAME_MSG_CREATE's p1 points at the icon's index; a
// left press tells the picker, GM_PICKER_ICON_MSG_SELECT (p1 != 0 selects)
// recolours and redraws it when the state changes, and a selected icon
// draws a larger frame.
uint32_t GmDollIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                        const GmDollIconKind& kind);
