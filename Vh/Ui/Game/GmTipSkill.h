// The skill tooltip: the inside of the tooltip window that describes one
// skill, its name, a row of stat icons (costs and times, GmCtlSkStat.h) and
// its description at a rank, with a hint on switching a hero's skill on or
// off. Any frame shows it by FrameSetTip with GmTipSkillProc and a
// TipSkillMsgCreate record (copied by the tip system).
//
// Children: 0..9 the stats (child code = stat type) the skill has, 12 the
// name, 11 the description. The stats stand right to left in the order 6,
// 5, 1, 3, 9, 4, 7 along the top; their tops lie 4 units above the frame.
//
// Invariants:
// - A zero skill, a missing create record, both hint flags at once and an
//   unknown power type are our callers' contract (assertions).
// - With power type 0 the description follows the agent's attribute and
//   title changes; preference flag 50 rewrites it for every power type.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT = 0x1;
constexpr uint32_t TIP_SKILL_FLAG_SHOW_ENABLE_AI_HINT = 0x2;

enum ETipSkillPowerType : uint32_t {
    TIP_SKILL_POWER_AGENT_RANK = 0,  // at the agent's rank
    TIP_SKILL_POWER_RANGE = 1,       // over the rank range
    TIP_SKILL_POWER_GIVEN_RANK = 2,  // at the rank in value
};

struct TipSkillMsgCreate {
    uint32_t skillId;
    uint32_t tipSkillFlags;
    uint32_t powerType;
    uint32_t agentId;
    uint32_t value;
};

constexpr uint32_t GM_TIP_SKILL_CHILD_DESCRIPTION = 11;
constexpr uint32_t GM_TIP_SKILL_CHILD_NAME = 12;
constexpr uint32_t GM_TIP_SKILL_TEXT_DISABLE_AI = 54515;
constexpr uint32_t GM_TIP_SKILL_TEXT_ENABLE_AI = 56680;
constexpr uint32_t GM_TIP_SKILL_DESCRIPTION_PREF = 50;

uint32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The stat types a skill shows, in creation order; the count written.
uint32_t GmTipSkillStatTypes(uint32_t skill, uint32_t types[10]);
// The description text a tooltip of the record shows (coded; valid until
// the next call).
const char16_t* GmTipSkillDescription(const TipSkillMsgCreate& create);
