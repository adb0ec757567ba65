// Mouse routing: the frame under the pointer (hit in draw order from the
// top, nothing below a modal frame), the mouse focus (the hovered frame),
// the implicit capture of each pressed button (the frame that got the press
// gets the moves and the release wherever the pointer goes), the ephemeral
// frame closed by a press elsewhere or Escape, the wheel, buttons 4 and 5 as
// keys 110 and 111, and drag and drop between a source and drop targets.
//
// Invariants:
// - A frame that got FRAME_MSG_MOUSE_DOWN for a button gets exactly one
//   FRAME_MSG_MOUSE_UP for it: at the release, or (inside 0) when it is
//   disabled or destroyed first.
// - The source of a drag gets exactly one FRAME_MSG_DRAG_END; a drop target
//   gets FRAME_MSG_DROP only when it accepted (left a non-zero result) and is
//   still the target.
// - Positions from events are clamped to the window; buttons outside 0-4
//   are logged once and ignored.
// - One device drives the pointer at a time (the input mode): a switch to
//   another releases every held button first. A mouse event within 1,000 ms
//   of the gamepad's last input leaves the gamepad cursor in charge.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Mouse flags: what hits the frame. New frames start with LEFT | HOVER.
constexpr uint32_t FRAME_MOUSE_LEFT = 0x01;
constexpr uint32_t FRAME_MOUSE_MIDDLE = 0x02;
constexpr uint32_t FRAME_MOUSE_RIGHT = 0x04;
constexpr uint32_t FRAME_MOUSE_DROP = 0x08;
constexpr uint32_t FRAME_MOUSE_HOVER = 0x10;
constexpr uint32_t FRAME_MOUSE_WHEEL = 0x20;
constexpr uint32_t FRAME_MOUSE_SCROLL_X = 0x40;

// Record flags.
constexpr uint32_t FRAME_MOUSE_DOUBLE = 0x1;

// p1 of the pointer messages (FRAME_MSG_MOUSE_DOWN, _MOVE, _UP, _WHEEL, _MOVE_RELATIVE).
struct FrameMsgMouse {
    uint32_t button;  // the wheel: the amount as a float's bits
    uint32_t flags;
    float x;  // frame coordinates; the motion for a relative move
    float y;
    uint32_t inside;   // 1 when the pointer is over this frame
    uint32_t buttons;  // held by this frame after the event
    uint32_t modifiers;
};

// p1 of the drag messages.
struct FrameMsgDrag {
    float x;
    float y;
    uint32_t value;
    const void* data;
    // To the source (drag move, drag end): the drop result itself. To a
    // target (drag over, drop): a uint32_t* the target writes the result to.
    uintptr_t result;
    uint32_t modifiers;
    uint32_t doubleClick;
};

// Drag flag: the drag ends at the next press of the drag button instead of
// its release.
constexpr uint32_t FRAME_DRAG_DROP_ON_PRESS = 0x1;

// The device driving the pointer.
constexpr uint32_t FRAME_INPUT_MOUSE = 0;
constexpr uint32_t FRAME_INPUT_GAMEPAD_CURSOR = 1;
constexpr uint32_t FRAME_INPUT_TOUCH = 2;

uint32_t FrameGetInputMode();
void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetMouseFlags(FrameId frameId);
FrameId FrameGetMouseFocus();
// dataBytes 0: the caller keeps data alive until FRAME_MSG_DRAG_END; else a
// copy is kept for the drag.
void FrameBeginDrag(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t value,
                    const void* data, uint32_t dataBytes);
// Ends the drag under way with drop result 0.
void FrameEndDrag();
bool FrameIsDragging();
FrameId FrameGetDropTarget();
// While the button is held the pointer is locked: motion arrives as
// FRAME_MSG_MOUSE_MOVE_RELATIVE to the frames holding a button. In touch
// mode, given the primary touch's index, that touch is captured instead.
void FrameCaptureMouseButton(uint32_t button);
// The event system's input state (false for numbers outside its tables).
bool FrameIsMouseButtonDown(uint32_t button);
bool FrameIsKeyDown(uint32_t key);
bool FrameGetKeyAsyncState(uint32_t key);
