// The game view in its first form: the game UI context (GmContext.h), the
// camera (GmCam.h), and the game view frame
// (CONTROL_GAME_VIEW, child 6 of the game frame; create param = the view
// flags of the map load), which each frame renders the current map from the
// camera through the map's passes.
//
// Invariants:
// - The camera (GmCam.h) is the one view the game view renders from: each
//   frame it steps the camera and draws from its output.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

// CONTROL_GAME_VIEW.
uint32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The map's models the game view queued in its last frame (for tests and
// the frame statistics).
uint32_t GmViewGetDrawnModels();

// Hands the game frame's state machine the game windows it makes and calls
// (UiGameSetWindows): creation, the game view, the camera start and the
// skill icon cache; and the login screen's account choice its alias
// compare (VnAcctNameCompare).
void GmInstallShellWindows();
