// The score windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t ScoreSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 112
uint32_t ScoreChartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 42
