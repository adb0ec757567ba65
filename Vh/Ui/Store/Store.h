// The in-game store: its frame (child 4 of the game frame, create param
// {a, b, c} of the pre-game frame's request) and the switch that enables
// the store module. The game frame reaches both through its window seam
// (UiGameWindows), installed from above.
//
// First form: the frame holds one button (text 24) that notifies its parent
// STORE_NOTIFY_LEAVE; the switch only keeps its flag.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

uint32_t StoreFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
void StoreSetEnabled(bool enabled);
bool StoreIsEnabled();
