// The capture flash: a three-second effect a skill image plays over its
// icon when it is told to flash. Three textured quads centred on the frame
// turn and scale (groups 0 and 1 the same piece of the flash art turning
// half a turn and three tenths of a turn in opposite directions while
// shrinking to three quarters; group 2 shrinking from 1.5 to 0.75 of the
// frame while turning a quarter turn); the whole effect fades in over the
// first tenth of its time and out over the last tenth, alpha and brightness
// together, and then destroys its own frame.
//
// Time runs on the frame's prepare messages (the elapsed seconds of each
// frame); the model is added to content layer 4 at every rebuild of it and
// keeps its colour and group transforms between rebuilds. The frame takes
// no mouse input. GmCtlSkCaptureCreate makes it as the skill image does:
// child code 2, layer 14, filling its parent.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SK_CAPTURE_ART = 85012;
constexpr uint32_t GM_CTL_SK_CAPTURE_CHILD_CODE = 2;
constexpr int32_t GM_CTL_SK_CAPTURE_LAYER = 14;
constexpr uint32_t GM_CTL_SK_CAPTURE_STYLE = 128;
constexpr float GM_CTL_SK_CAPTURE_SECONDS = 3.0f;
constexpr uint32_t GM_CTL_SK_CAPTURE_GROUPS = 3;
constexpr uint32_t GM_CTL_SK_CAPTURE_CONTENT_LAYER = 4;

uint32_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
FrameId GmCtlSkCaptureCreate(FrameId skillImage);

// One step's values at elapsed time t (seconds): the colour byte of every
// channel and each group's scale (of the frame's mean side x 0.8) and
// angle (radians, about -z).
struct GmCtlSkCaptureLook {
    uint32_t colorByte;
    float scale[GM_CTL_SK_CAPTURE_GROUPS];
    float angle[GM_CTL_SK_CAPTURE_GROUPS];
};
GmCtlSkCaptureLook GmCtlSkCaptureLookAt(float t);
