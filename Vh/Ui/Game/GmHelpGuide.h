// The help guide: a floating window of links into the game's web
// encyclopedia that fit what the player is doing (the quest log and the
// current mission, guild names, the recent missions and skills, the
// player's professions and skill bar, a few fixed pages), with a search
// line; and its history: the missions the player entered and the skills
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
#include "Engine/Frame/FrameMsg.h"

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

// The window (create parameter ignored), its page, and an entry group of a
// type below HELP_ENTRY_GROUP_TYPES (create parameter; style
// HELP_ENTRY_GROUP_STYLE_HEADER gives it a collapsible header).
uint32_t GmHelpGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmHelpGuidePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmHelpEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum EHelpEntryGroup : uint32_t {
    HELP_ENTRY_GROUP_QUESTS = 0,
    HELP_ENTRY_GROUP_GUILDS = 1,
    HELP_ENTRY_GROUP_MISSIONS = 2,
    HELP_ENTRY_GROUP_SKILLS = 3,
    HELP_ENTRY_GROUP_OWN = 4,
    HELP_ENTRY_GROUP_GENERAL = 5,
    HELP_ENTRY_GROUP_TYPES = 6,
};
constexpr uint32_t HELP_ENTRY_GROUP_STYLE_HEADER = 0x1000;
constexpr uint32_t HELP_ENTRY_GROUP_SKILLS_SHOWN = 10;
constexpr uint32_t HELP_ENTRY_GROUP_MSG_HAS_PAGES = FRAME_MSG_EX;  // p2 bool*
constexpr uint32_t HELP_ENTRY_GROUP_NOTIFY_PAGES = 7;              // p1 1 some, 0 none
constexpr uint32_t HELP_ENTRY_GROUP_CHILD_HEADER = 0;
constexpr uint32_t HELP_ENTRY_GROUP_CHILD_LIST = 1;
constexpr uint32_t HELP_GUIDE_CHILD_SEARCH = 0;
constexpr uint32_t HELP_GUIDE_CHILD_EDIT = 1;
constexpr uint32_t HELP_GUIDE_CHILD_DIVIDER = 2;
constexpr uint32_t HELP_GUIDE_CHILD_VIEW = 3;
constexpr uint32_t HELP_GUIDE_PAGE_CHILD_GENERAL = 0;
constexpr uint32_t HELP_GUIDE_PAGE_CHILD_GROUPS = 1;
constexpr uint32_t HELP_GUIDE_TEXT_NONE = 3;
constexpr uint32_t HELP_GUIDE_TEXT_MISSION = 70139;

// The kind text of a mission entry by mission map and type; 0 for none.
uint32_t HelpGuideMissionKindText(uint32_t missionMap, uint32_t missionType);
// The guide's page of a window (0 when it has none), and a group of it.
FrameId GmHelpGuideGetPage(FrameId guide);
FrameId GmHelpGuideGetGroup(FrameId page, uint32_t groupType);
// The web links of a group in list order (inspection).
void GmHelpEntryGroupGetEntries(FrameId group, TArray<FrameId>* out);
