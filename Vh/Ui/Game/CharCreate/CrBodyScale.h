// The body scale step: child 1 "BodyScale" of the character creation root,
// shown in the body state. A vertical height slider placed beside the
// pre-game scene's creation model, from its feet to its head by the extent
// the scene reports, so that the slider visibly belongs to the figure. Its
// value is the appearance's height, one of the 16 values -8..7, kept in the
// word as their 4-bit two's complement.
//
// While the model's extent is unusable (none, or reaching past the screen:
// below -1 or above 1) the slider fades out; it fades back in when the
// model is visible again. A change of sex or profession sets the slider to
// the height kept for the new combination.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CR_BODY_SCALE_CHILD_LABEL = 0;
constexpr uint32_t CR_BODY_SCALE_CHILD_SLIDER = 1;
constexpr uint32_t CR_BODY_SCALE_CHILD_MARKER = 2;
constexpr int32_t CR_BODY_SCALE_MIN = -8;
constexpr int32_t CR_BODY_SCALE_MAX = 7;
constexpr uint32_t CR_BODY_SCALE_LABEL_TEXT = 418;
constexpr float CR_BODY_SCALE_FADE = 1.0f;

uint32_t CrBodyScaleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The height -8..7 of a 4-bit stored value, and back.
int32_t CrBodyScaleFromStored(uint32_t stored);
uint32_t CrBodyScaleToStored(int32_t height);
