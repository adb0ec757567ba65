// Character creation: its frame (child 3 of the game frame, create param
// {template bit, pre-game frame}). It notifies its parent 7 (log out), 8
// (leave) and 9 (character created, p1 the character's record).
//
// First form: the frame holds one button (text 24) that notifies 8.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

uint32_t CharCreateFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
