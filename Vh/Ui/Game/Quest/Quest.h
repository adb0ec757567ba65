// The quest log and the task tracker in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 40
uint32_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 124
