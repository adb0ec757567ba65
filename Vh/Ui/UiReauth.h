// The re-authentication notice: a small panel telling the player that the
// login must be confirmed again (text 484), with a button (text 485) that
// opens the UI shell's re-authentication box (UiErrorCreateAuthBox) as
// child 2. The button stays disabled while the box is open and comes back
// when the box closes, whichever way (re-authenticated or cancelled).
//
// Invariants: at most one box exists; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t UI_REAUTH_CHILD_BUTTON = 0;
constexpr uint32_t UI_REAUTH_CHILD_TEXT = 1;
constexpr uint32_t UI_REAUTH_CHILD_BOX = 2;

uint32_t UiReauthProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
