// The quest log in its least form (see Vh/Ui/Game/GmLeast.h for the rule) and
// the task tracker (QuestTaskTracker.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include <cstdint>

uint32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 40

// A quest's or an objective's text from the server, stored as it came, as
// a coded parameter: the text itself when it is a well-formed coded text,
// else the empty text (text 1) with one log line naming `what`.
const char16_t* QuestCodedText(const char16_t* text, const char* what);
