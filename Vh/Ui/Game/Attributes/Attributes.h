// The attributes window in its least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t AttribFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 8
