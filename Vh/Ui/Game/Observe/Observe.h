// The observer windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Observe/ObserveAuto.h"

#include <cstdint>

// The switch strip (child 96): ObserveAuto.h.
// Floating dialog 26, "ObserveSelect" (ObGameSelect.h).
uint32_t ObGameSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t ObserveGameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 146
