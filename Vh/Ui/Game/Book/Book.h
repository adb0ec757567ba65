// The book window in its least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t BkMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 10
