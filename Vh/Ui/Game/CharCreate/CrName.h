// The name step: child 7 "Name" of the character creation root, shown in
// the name state with the key focus. A label over the UI shell's name
// creator, which applies the game's name rules; every change the creator
// reports re-evaluates its verdict into the creation context, whose ready
// flag enables the create button. The root reads the typed name from here
// when the player presses create, and takes the key focus away once the
// character was created.
//
// The camera help (child 2 "CameraHelp" of the root, shown in the same
// state except on the handheld platform) is a small panel that explains
// the camera controls: a text and a picture.
//
// Invariants:
// - The create parameter of the name step is the creation context
//   (asserted).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CR_NAME_CHILD_LABEL = 0;
constexpr uint32_t CR_NAME_CHILD_ENTRY = 1;
constexpr uint32_t CR_NAME_LABEL_TEXT = 359;
constexpr uint32_t CR_CAMERA_HELP_CHILD_TEXT = 0;
constexpr uint32_t CR_CAMERA_HELP_CHILD_PICTURE = 1;
constexpr uint32_t CR_CAMERA_HELP_TEXT = 438;
// The help's 64 x 128 picture.
constexpr uint32_t CR_CAMERA_HELP_ART = 164399;

uint32_t CrNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrCameraHelpProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
