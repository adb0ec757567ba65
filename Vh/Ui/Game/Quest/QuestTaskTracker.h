// The task tracker: the HUD line beside an icon that shows what the player
// follows. In a mission with objectives it shows the mission's first open
// objectives under the mission's name, else the active quest's first open
// steps under the quest's name; it re-evaluates on every quest and
// objective message and fetches missing quest details once per refresh.
//
// The container (TaskTrackerProc, the HUD's "TaskTracker") holds the
// tracker as child 0 and shows it by window preference 36; a hidden tracker
// keeps following the messages.
//
// Invariants: at most QUEST_TRACKER_LINES lines are shown and completed
// objectives or steps never count; the text child is never given an absent
// text (nothing to show is the empty text 1 with the icon hidden).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Quest/QuestSteps.h"

#include <cstdint>

constexpr uint32_t QUEST_TRACKER_LINES = 3;
constexpr uint32_t QUEST_TRACKER_NONE = 0xffffffff;
constexpr uint32_t QUEST_TRACKER_CODE = 0;       // the tracker in its container
constexpr uint32_t QUEST_TRACKER_CODE_TEXT = 1;  // in the tracker
constexpr uint32_t QUEST_TRACKER_CODE_ICON = 0;  // in the tracker
constexpr uint32_t QUEST_TRACKER_PREF_WINDOW = 36;
constexpr uint32_t QUEST_TRACKER_TEXT_FIRST = 79592;  // {coded 1 heading} {2 line}
constexpr uint32_t QUEST_TRACKER_TEXT_MORE = 79593;   // {coded 1 so far} {2 line}
constexpr uint32_t QUEST_TRACKER_QUEST_ICON = 164483;
// Quests the tracker follows lie below this id.
constexpr uint32_t QUEST_TRACKER_QUEST_LIMIT = 1453;
constexpr uint32_t QUEST_OBJECTIVE_FLAG_BULLET = 0x1;
constexpr uint32_t QUEST_OBJECTIVE_FLAG_DONE = 0x2;
// p2 uint32_t[2] out: the followed quest and objective.
constexpr uint32_t QUEST_TRACKER_MSG_GET_FOLLOWED = FRAME_MSG_EX + 10;

// What to follow: the quest (QUEST_TRACKER_NONE when objectives are shown or
// nothing is active); *objective the mission's first open objective, or
// QUEST_TRACKER_NONE.
uint32_t QuestTrackerPick(uint32_t* objective);
// The mission's first open objectives, in order; returns their count.
uint32_t QuestTrackerOpenObjectives(uint32_t ids[QUEST_TRACKER_LINES]);
// The first open steps of a decoded objectives text; returns their count.
uint32_t QuestTrackerOpenSteps(const char16_t* decoded, QuestStep steps[QUEST_TRACKER_LINES]);
// True when the quest is in the character's log and below the limit.
bool QuestTrackerIsInLog(uint32_t quest);

uint32_t TaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);       // container
uint32_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // tracker

// The tracker's followed quest and objective (tests and the HUD).
uint32_t QuestTaskTrackerGetQuest(FrameId tracker);
uint32_t QuestTaskTrackerGetObjective(FrameId tracker);
