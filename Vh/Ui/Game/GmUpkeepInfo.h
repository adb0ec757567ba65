// The upkeep tooltip: the content of the tooltip shown for an effect that
// another agent maintains on the player, three lines one below the other:
// the skill's name, who maintains it (a character's name, else a fixed text
// for any other agent), and a fixed explanatory line.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: const GmUpkeepInfoCreate* (asserted).
uint32_t GmUpkeepInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

struct GmUpkeepInfoCreate {
    uint32_t word;
    uint32_t skill;
    uint32_t agent;  // who maintains the effect
};

constexpr uint32_t UPKEEP_TEXT_NOT_CHARACTER = 704;
constexpr uint32_t UPKEEP_TEXT_EXPLANATION = 1114;
constexpr uint32_t UPKEEP_COLOR_SKILL = 0xffffff80;
constexpr uint32_t UPKEEP_COLOR_TEXT = 0xffffffff;
