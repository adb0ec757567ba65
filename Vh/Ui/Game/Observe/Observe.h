// The observer windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t ObserveAutoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 96
// Floating dialog 26, "ObserveSelect" (ObGameSelect.h).
uint32_t ObGameSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t ObserveGameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 146
