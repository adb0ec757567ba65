// The compass in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t CompassFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 14

// The default marker art: none (count 0).
void GmGetDefaultMarkerArt(uint32_t reserved, const uint32_t** art, uint32_t* count);
