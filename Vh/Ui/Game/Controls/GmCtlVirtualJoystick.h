// The virtual joystick: an area of the game view where a press (mouse or
// touch) makes a 60 x 60 stick appear centred on the press point. Dragging
// moves the stick's knob; the stick reports its direction and the shaped
// output to the area, which passes them on to its owner. Releasing the
// pointer that made the stick removes it.
//
// The area (GmCtlVirtualJoystickProc) takes an optional create parameter
// pointing at a GmCtlJoystickResponse; without one the response is mode 1
// with exponent 3. Its owner gets the notifications below. Message
// GM_CTL_JOYSTICK_MSG_INPUT (p1 the input pointer or null) turns the area's
// mouse input on (non-null) or off (null).
//
// The stick (GmCtlVirtualJoystickStickProc, a CCtlInstance control) keeps
// the sum of the changes it is given: the direction is that sum over the
// stick's radius, capped at length 1, so dragging back from beyond the rim
// leaves the knob on the rim until the sum comes back within it.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct GmCtlJoystickResponse {
    uint32_t mode;  // 1: the direction scaled by its length to the exponent; else the direction
    float exponent;
};

// To the owner: p1 points at a GmCtlJoystickOutput.
constexpr uint32_t GM_CTL_JOYSTICK_NOTIFY_OUTPUT = 7;
// To the owner: p1 1 when a stick appears, 0 when it goes.
constexpr uint32_t GM_CTL_JOYSTICK_NOTIFY_STICK = 8;
// To the area: the input pointer (null: no mouse input). To the stick: a
// move record whose third and fourth words are the change (x, y).
constexpr uint32_t GM_CTL_JOYSTICK_MSG_INPUT = 86;

struct GmCtlJoystickOutput {
    float directionX;
    float directionY;
    float outputX;
    float outputY;
};

constexpr float GM_CTL_JOYSTICK_SIZE = 60.0f;
constexpr float GM_CTL_JOYSTICK_RADIUS = 30.0f;

uint32_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
