// The agent status dots: a row of tiny icons beside an agent's name or
// health bar, four status dots from the character view's flags and one
// combo-stage icon, rightmost. An agent that is not a character shows
// nothing and measures 0 wide.
//
// Invariants:
// - The two image lists are shared by every row: made when the procedure
//   first enters a chain, closed when its last frame goes.
// - Only the row's own agent's messages change its dots; another agent's
//   combo change hides the row's combo icon.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: the agent id (0 none).
uint32_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t STATUS_DOT_MSG_SET_AGENT = FRAME_MSG_EX;  // p1 agent id
constexpr uint32_t STATUS_DOT_CHILD_COMBO = 0;
constexpr uint32_t STATUS_DOT_CHILDREN = 5;
constexpr uint32_t STATUS_DOT_COMBO_STAGES = 4;  // 0 none, 1..3 shown
constexpr float STATUS_DOT_SIZE = 16;
// Game UI messages it follows: {agent, view flags, changed flags} and
// {agent, combo stage}.
constexpr uint32_t STATUS_DOT_UI_FLAGS = 0x09;
constexpr uint32_t STATUS_DOT_UI_COMBO = 0x0a;
// The view flags behind dots 1 to 4.
constexpr uint32_t STATUS_DOT_FLAGS[4] = {0x80, 0x2, 0x800, 0x8000};
constexpr uint32_t STATUS_DOT_FLAGS_ALL = 0x8882;
