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

// The game view's children are addressed by child code below this one
// (besides the agent-bound frames).
constexpr uint32_t CONTROL_DIRECTLY_MAPPED_TERM = 147;
// The large touch layout (client feature 2), fixed when the game view is
// created.
bool GmViewIsMobileLayout();
void GmViewSetMobileLayout(bool mobile);
// The hide bytes: one bit per show type (reason) for each child code; a
// child shows only while its byte is zero. GmViewSetShown asserts the code
// ("controlCode < CONTROL_DIRECTLY_MAPPED_TERM") and the show type
// ("showType < SHOW_TYPES") and shows or hides an existing child by the new
// byte; GmViewResetShown clears every byte (a new game view).
constexpr uint32_t SHOW_TYPES = 4;
void GmViewSetShown(FrameId gameView, uint32_t code, bool show, uint32_t showType);
bool GmViewIsCodeHidden(FrameId gameView, uint32_t code);
void GmViewResetShown();
// The HUD children the player can place, for the window customization page
// (UI_MSG_GET_MOVABLE_WINDOWS): 30 while playing, 9 while observing; handles
// go from child code GM_VIEW_FIRST_FREE_CODE on. Asserts "create".
constexpr uint32_t GM_VIEW_FIRST_FREE_CODE = 148;
void GmViewGetCustomizeInfo(FrameId gameView, GmMovableWindows* out);
// The party window and the observer game list, toggled by their start-menu
// items; in their least form (GmLeast.h) until those windows exist.
void GmViewTogglePartyWindow(FrameId gameView);
void GmViewToggleObserverList(FrameId gameView);
// The map's models the game view queued in its last frame (for tests and
// the frame statistics).
uint32_t GmViewGetDrawnModels();

// Hands the game frame's state machine the game windows it makes and calls
// (UiGameSetWindows): creation, the game view, the camera start and the
// skill icon cache; and the login screen's account choice its alias
// compare (VnAcctNameCompare).
void GmInstallShellWindows();
