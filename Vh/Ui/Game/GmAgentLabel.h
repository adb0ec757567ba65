// The agent name label: a label bound to an agent or to a player that shows
// two texts in one row, the name (of a character, a gadget or an item
// agent) and, to its left, the character's professions and level. It
// follows name and level changes through game UI messages, can be frozen
// (it then keeps what it shows until unfrozen, when it shows the current
// values), and can be fed texts directly.
//
// Children: 0 the name (not with AGENT_LABEL_STYLE_NO_NAME), 1 the
// professions; both marked-up texts.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmAgentLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t AGENT_LABEL_STYLE_NO_LEVEL = 0x1000;
constexpr uint32_t AGENT_LABEL_STYLE_NO_NAME = 0x2000;
constexpr uint32_t AGENT_LABEL_STYLE_FADED = 0x4000;           // opacity 0.5
constexpr uint32_t AGENT_LABEL_STYLE_ALL_CHARACTERS = 0x8000;  // every agent a character
constexpr uint32_t AGENT_LABEL_STYLE_LEVEL_ONLY = 0x10000;

constexpr uint32_t AGENT_LABEL_CHILD_NAME = 0;
constexpr uint32_t AGENT_LABEL_CHILD_PROFESSIONS = 1;
constexpr float AGENT_LABEL_GAP = 6;

enum GmAgentLabelMsg : uint32_t {
    AGENT_LABEL_MSG_SET_AGENT = 86,         // p1 agent id or 0
    AGENT_LABEL_MSG_SET_COLOR = 87,         // p1 const uint32_t* ARGB
    AGENT_LABEL_MSG_SET_LIVE = 88,          // p1 0 freezes, non-zero unfreezes
    AGENT_LABEL_MSG_SET_LAYOUT_FLAGS = 89,  // p1 layout flags
    AGENT_LABEL_MSG_SET_PLAYER = 90,        // p1 player id or 0
    AGENT_LABEL_MSG_SET_NAME = 91,          // p1 coded text
    AGENT_LABEL_MSG_SET_PROFESSIONS = 92,   // p1 const uint32_t[3] {primary, secondary, level}
    AGENT_LABEL_MSG_SET_TEXT_STYLE = 93,    // p1 text style
};

// The texts of the professions wording.
constexpr uint32_t AGENT_LABEL_TEXT_EMPTY = 1;
constexpr uint32_t AGENT_LABEL_TEXT_LEVEL = 4;
constexpr uint32_t AGENT_LABEL_TEXT_LEVEL_ONLY = 705;
constexpr uint32_t AGENT_LABEL_TEXT_PRIMARY = 825;
constexpr uint32_t AGENT_LABEL_TEXT_BOTH = 826;
constexpr uint32_t AGENT_LABEL_NO_LEVEL = 0xffffffff;

// The coded professions wording (in a scratch buffer) of a primary and a
// secondary profession (0 none) and a level (AGENT_LABEL_NO_LEVEL: none).
const char16_t* GmAgentLabelProfessions(uint32_t primary, uint32_t secondary, uint32_t level);
