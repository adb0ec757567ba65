// The effects monitor: the HUD strip of icons (GmEffectIcon.h) of what acts
// on one agent: the effects of skills on it, its morale, its tally and the
// mission progress icon; or, with GM_EFFECT_STYLE_UPKEEP, the effects the
// agent maintains on others. The game view makes one of each for the
// controlled character ("Effects", "SkillUpkeep").
//
// The icons stand in the child order by sort group (mission, morale, tally,
// upkeep, then skill effects by skill type; an icon follows every icon of
// its own group already there) and are laid out in a grid that grows away
// from the screen corner nearest to the monitor. Each icon is told on which
// side of the screen the monitor stands, so that its tooltip opens inwards.
//
// Invariants:
// - Child codes: 1 mission progress, 2 tally, 3 morale, 4 + skill for a
//   skill effect (skill below GM_EFFECT_ID_LIMIT), GM_EFFECT_UPKEEP_FIRST +
//   buff id for an upkeep icon (buff id below GM_EFFECT_ID_LIMIT); codes
//   past GM_EFFECT_UPKEEP_TERM are no icons and take no part in order or
//   layout.
// - Every icon of the monitor concerns its current agent: a new agent
//   destroys all of them first.
// - Ids from server records outside the ranges, and a second upkeep icon
//   for one buff id, are ignored with one Debug line.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_EFFECT_STYLE_FILL = 0x1000;
constexpr uint32_t GM_EFFECT_STYLE_UPKEEP = 0x2000;
constexpr uint32_t GM_EFFECT_STYLE_COMPACT = 0x4000;

constexpr uint32_t GM_EFFECT_MSG_SET_AGENT = FRAME_MSG_EX;            // 86, p1 the agent
constexpr uint32_t GM_EFFECT_MSG_SET_ICON_SIZE = FRAME_MSG_EX + 1;    // 87, p1 const float*
constexpr uint32_t GM_EFFECT_MSG_SET_ORIENTATION = FRAME_MSG_EX + 2;  // 88, p1 0, 1 or 2

constexpr uint32_t GM_EFFECT_CODE_MISSION = 1;
constexpr uint32_t GM_EFFECT_CODE_TALLY = 2;
constexpr uint32_t GM_EFFECT_CODE_MORALE = 3;
constexpr uint32_t GM_EFFECT_SKILL_FIRST = 4;
constexpr uint32_t GM_EFFECT_ID_LIMIT = 0x1000000;
constexpr uint32_t GM_EFFECT_UPKEEP_FIRST = GM_EFFECT_SKILL_FIRST + GM_EFFECT_ID_LIMIT;
constexpr uint32_t GM_EFFECT_UPKEEP_TERM = GM_EFFECT_UPKEEP_FIRST + GM_EFFECT_ID_LIMIT;
constexpr uint32_t GM_EFFECT_GROUP_NONE = 14;

uint32_t GmEffectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The default largest icon size (the game view reads it too).
float GmEffectGetDefaultIconSize();

// The sort group of an icon code (skill type for skill effect icons);
// GM_EFFECT_GROUP_NONE for a skill type without a group.
uint32_t GmEffectSortGroup(uint32_t code, uint32_t skillType);
// The size a monitor of n icons asks for in the available size.
void GmEffectCalcSize(uint32_t styles, float maxIcon, uint32_t icons, float availableWidth,
                      float availableHeight, float out[2]);
// The orientation flags (GmEffectIcon.h) of a monitor centred at (x, y)
// in frame units, of the size, on a screen of the size, with the override.
uint32_t GmEffectOrientation(const float centre[2], const float size[2], const float screen[2],
                             uint32_t override_);
