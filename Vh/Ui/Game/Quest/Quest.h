// The quest log in its least form (see Vh/Ui/Game/GmLeast.h for the rule) and
// the task tracker (QuestTaskTracker.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include <cstdint>

uint32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 40
