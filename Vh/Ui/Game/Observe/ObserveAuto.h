// The observer's switch strip "ObserveAuto" (child 96 of the game view while
// the player only observes): a check box for the observer camera and the
// hide-interface toggle, over the standard background, faded to 70 % until
// the pointer is over it.
//
// The camera box is checked only while the camera's overview mode is
// requested and the preference remembers it; turning it on or off tells
// the server (game message 32), requests the camera mode and stores the
// preference. The toggle stores its own preference.
//
// Invariant: creating the strip sends nothing and changes no preference.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t ObserveAutoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t OB_STRIP_CHILD_CAMERA = 0;
constexpr uint32_t OB_STRIP_CHILD_HIDE_UI = 1;
constexpr uint32_t OB_PREF_FLAG_OBSERVER_CAMERA = 24;
constexpr uint32_t OB_PREF_FLAG_HIDE_UI = 25;
constexpr uint32_t OB_CAMERA_MODE_OBSERVER = 8;
constexpr float OB_STRIP_WIDTH = 130.0f;
