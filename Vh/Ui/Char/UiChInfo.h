// The character info panel: child 14 "Info" of the selection screen, made
// on the first selection with the selected name as its create parameter.
// First form: the name alone in a text (child 0); control message 91 shows
// another name. The info panel's issue adds the character's details.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t UI_CH_INFO_MSG_SET_NAME = 91;  // p1 name
constexpr uint32_t UI_CH_INFO_CHILD_NAME = 0;

// Create parameter: the name (may be null).
uint32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
