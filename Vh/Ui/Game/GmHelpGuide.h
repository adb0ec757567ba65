// The help guide's history: the missions the player entered and the skills
// the player met most recently, most recent first, kept for as long as the
// game UI runs (the game UI context makes, clears and frees it). The guide
// window lists them as links into the game's web encyclopedia; every change
// of a list is broadcast (GM_HELP_GUIDE_UI_MISSIONS, GM_HELP_GUIDE_UI_SKILLS).
//
// Invariants:
// - At most HELP_GUIDE_MISSION_NODES missions {id, map} and
//   HELP_GUIDE_SKILL_NODES skills, each pair or skill once.
// - Mission and skill ids come from the server through other windows: an id
//   outside the game's tables is ignored with one Debug line.
// - Adding without a context is our callers' contract (asserted).
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t HELP_GUIDE_MISSION_NODES = 5;
constexpr uint32_t HELP_GUIDE_SKILL_NODES = 18;
constexpr uint32_t GM_HELP_GUIDE_UI_MISSIONS = 0x1000019E;
constexpr uint32_t GM_HELP_GUIDE_UI_SKILLS = 0x1000019F;

struct HelpGuideMission {
    uint32_t missionId;
    uint32_t missionMap;  // 0 outpost, 1 game
};

void HelpGuideContextCreate();
void HelpGuideContextClear();
void HelpGuideContextDestroy();
bool HelpGuideHasContext();

void HelpGuideAddMission(uint32_t missionId, uint32_t missionMap);
void HelpGuideAddSkill(uint32_t skillId);

// The lists, most recent first (replaced).
void HelpGuideGetMissions(TArray<HelpGuideMission>* out);
void HelpGuideGetSkills(TArray<uint32_t>* out);
