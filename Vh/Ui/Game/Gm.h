// The game view and its camera in their first form: the game UI context
// (GmContext.h), the camera's start and kept settings, and the game view frame
// (CONTROL_GAME_VIEW, child 6 of the game frame; create param = the view
// flags of the map load), which each frame renders the current map from the
// camera through the map's passes.
//
// Invariants:
// - GmCamGetDefaultView refuses (false, a log line, outputs untouched) a
//   point or a heading that is not finite: they come from the server.
// - The camera's field of view is kept in radians, its rotation speed at
//   0.001 or more.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

// The camera's start from a spawn point and heading (radians): the look-at
// 80 above the ground at the point, the eye 400 back along the heading at a
// rise of 0.224 radians (z grows downward).
constexpr float GM_CAM_LOOK_AT_HEIGHT = 80.0f;
constexpr float GM_CAM_START_DISTANCE = 400.0f;
constexpr float GM_CAM_START_PITCH = 0.224f;
bool GmCamGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt);
void GmCamSetFovDegrees(float degrees);
float GmCamGetFov();  // radians
void GmCamSetRotationSpeed(float speed);
float GmCamGetRotationSpeed();
// The view the game view renders from (the start of the last map load).
void GmCamSetView(const Coord3f& eye, const Coord3f& lookAt);
void GmCamGetView(Coord3f* eye, Coord3f* lookAt);

// CONTROL_GAME_VIEW.
uint32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The map's models the game view queued in its last frame (for tests and
// the frame statistics).
uint32_t GmViewGetDrawnModels();

// Hands the game frame's state machine the game windows it makes and calls
// (UiGameSetWindows): creation, the game view, the camera start and the
// skill icon cache.
void GmInstallShellWindows();
