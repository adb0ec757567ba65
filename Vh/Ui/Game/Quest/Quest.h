// The quest windows: the quest log (QuestLog.h) and the task tracker
// (QuestTaskTracker.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Quest/QuestLog.h"
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include <cstdint>

// A quest's or an objective's text from the server, stored as it came, as
// a coded parameter: the text itself when it is a well-formed coded text,
// else the empty text (text 1) with one log line naming `what`.
const char16_t* QuestCodedText(const char16_t* text, const char* what);
