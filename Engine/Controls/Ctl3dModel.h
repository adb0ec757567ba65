// The 3-D model view: one animated model inside a frame, seen by a look-at
// camera (up is -z) and lit by one directional light in a light zone of its
// own. The render pass sends FRAME_MSG_RENDER_3D to frames with
// FRAME_STYLE_VIEWPORT; the view then draws its model into a sub-frame that
// clears depth only, with the surrounding fog pushed, switched off and
// restored afterwards.
//
// The model comes through the model system's services (ModelServices.h:
// ModelCreate, ModelAnimate, ModelPlaySequence), which start-up installs.
//
// Invariants:
// - The view keeps its own animation clock: each render adds the tick's
//   elapsed seconds, and the model is animated up to that time (the model
//   system advances by the difference).
// - Without a model nothing is rendered; without a light (none set, or one
//   of both intensities 0) the model is rendered unlit.
// - A replaced or removed light is closed with its zone; a model file that
//   yields no parts is refused with a log line and leaves the view without
//   a model.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum Ctl3dModelMsg : uint32_t {
    CTL_3D_MODEL_MSG_SET_EYE = 86,        // p1 const Coord3f*
    CTL_3D_MODEL_MSG_SET_LIGHT = 87,      // p1 const Ctl3dModelLight*
    CTL_3D_MODEL_MSG_SET_MODEL = 89,      // p1 model file name (null: none)
    CTL_3D_MODEL_MSG_PLAY_SEQUENCE = 90,  // p1 const Ctl3dModelSequence*
    CTL_3D_MODEL_MSG_SET_TARGET = 91,     // p1 const Coord3f*
};

// p1 of CTL_3D_MODEL_MSG_SET_LIGHT; colours are bytes R, G, B.
struct Ctl3dModelLight {
    uint8_t ambient[3];
    float ambientIntensity;
    Coord3f direction;
    uint8_t diffuse[3];
    float diffuseIntensity;
};
// p1 of CTL_3D_MODEL_MSG_PLAY_SEQUENCE.
struct Ctl3dModelSequence {
    uint32_t flags;
    uint32_t key;
};

// The model's creation flags and the camera's field of view and far plane.
constexpr uint32_t CTL_3D_MODEL_CREATE_FLAGS = 0x32;
constexpr float CTL_3D_MODEL_FOV = 0.5235988f;  // pi / 6
constexpr float CTL_3D_MODEL_FAR = 1000.0f;

uint32_t Ctl3dModelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void Ctl3dModelSetEye(FrameId frameId, const Coord3f& eye);
void Ctl3dModelSetTarget(FrameId frameId, const Coord3f& target);
void Ctl3dModelSetLight(FrameId frameId, const Coord3f& direction, const uint8_t diffuse[3],
                        float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity);
void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName);
void Ctl3dModelPlaySequence(FrameId frameId, uint32_t key, uint32_t flags);
