// The observer windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t ObserveAutoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 96
uint32_t ObGameSelectProc(const FrameMsgHdr* hdr, uintptr_t p1,
                          uintptr_t p2);  // floating dialog 26
uint32_t ObserveGameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 146
