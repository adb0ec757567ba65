// The quest log window ("Quest", floating dialog 40): the list of the
// character's quests and of the current mission (QuestListProc: groups with
// collapsible headers, entries), the detail pane with the selected entry's
// page (QuestChallengePageProc, QuestMissionPageProc, their rows
// QuestTaskProc) and the abandon button with its confirmation.
//
// Selecting an entry is how the player chooses what to follow: a quest
// becomes the active quest (only when it is not already), the mission entry
// asks the server to follow the mission (every time).
//
// Invariants:
// - exactly one entry is selected across all groups, or none; the detail
//   pane shows the selected entry's page, or nothing;
// - groups exist while they hold entries; a group's open state is kept by
//   its coded name for the program's life (QuestListResetOpenStates for
//   tests);
// - entries sort guide first, then by decoded name; groups by sort code,
//   then decoded name (an undecoded name sorts as empty and moves once it
//   arrives);
// - the abandon button is never offered for a quest of the current mission,
//   is enabled only in an outpost and is re-evaluated on a change of map; a
//   press where it is not enabled logs and does nothing;
// - the confirmation closes when the quest it names is removed.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Quest/QuestGroups.h"

#include <cstdint>

// The window's children.
constexpr uint32_t QUEST_LOG_CHILD_ABANDON = 0;
constexpr uint32_t QUEST_LOG_CHILD_CONFIRM = 1;
constexpr uint32_t QUEST_LOG_CHILD_LIST = 3;
constexpr uint32_t QUEST_LOG_CHILD_LIST_CAPTION = 4;
constexpr uint32_t QUEST_LOG_CHILD_DETAILS_CAPTION = 5;
constexpr uint32_t QUEST_LOG_CHILD_DETAILS = 6;

constexpr uint32_t QUEST_LOG_TEXT_ABANDON = 1117;
constexpr uint32_t QUEST_LOG_TEXT_CONFIRM = 1118;
constexpr uint32_t QUEST_LOG_TEXT_LIST = 1120;
constexpr uint32_t QUEST_LOG_TEXT_UPDATED = 1121;  // {coded 1 the quest's name}
constexpr uint32_t QUEST_LOG_TEXT_MISSION = 1122;
constexpr uint32_t QUEST_LOG_TEXT_LOCATION = 1126;       // {coded 1}
constexpr uint32_t QUEST_LOG_TEXT_LOCATION_BOTH = 1127;  // {coded 1 location, coded 2 mission}
constexpr uint32_t QUEST_LOG_TEXT_DETAILS = 1128;
constexpr uint32_t QUEST_LOG_TEXT_STEP = 8;  // {str 1 the step}
constexpr uint32_t QUEST_LOG_TEXT_YES = 23;
constexpr uint32_t QUEST_LOG_TEXT_NO = 24;
constexpr uint32_t QUEST_LOG_CAPTION_COLOR = 0xFFFFEAB8;
constexpr uint32_t QUEST_TASK_COLOR_DONE = 0xFFA0A0A0;
constexpr uint32_t QUEST_TASK_COLOR_OPEN = 0xFFF0F0F0;
constexpr uint32_t QUEST_ENTRY_COLOR = 0xFFF0F0F0;
constexpr uint32_t QUEST_ENTRY_COLOR_SELECTED = 0xFFFFEAB8;

// The quest list (the list view's page).
enum QuestListMsg : uint32_t {
    QUEST_LIST_MSG_ADD = FRAME_MSG_EX,  // p1 const QuestTag*; an existing entry stays
    QUEST_LIST_MSG_GET_SELECTED,        // p2 QuestTag*: {QUEST_TYPE_NONE, -1} without one
    QUEST_LIST_MSG_REMOVE,              // p1 const QuestTag*
    QUEST_LIST_MSG_SELECT,              // p1 const QuestTag*: QUEST_TYPE_NONE clears
};
// To the log: p1 const QuestTag* of the entry.
constexpr uint32_t QUEST_LIST_NOTIFY_DESELECTED = 7;
constexpr uint32_t QUEST_LIST_NOTIFY_SELECTED = 8;
constexpr uint32_t QUEST_LIST_CHILD_GROUPS = 0;
constexpr uint32_t QUEST_GROUP_CHILD_HEADER = 0;
constexpr uint32_t QUEST_GROUP_CHILD_ENTRIES = 1;
constexpr uint32_t QUEST_ENTRY_CHILD_SELECTION = 0;
constexpr uint32_t QUEST_ENTRY_CHILD_NAME = 1;

// A detail page: p2 QuestTag* the tag it shows.
constexpr uint32_t QUEST_PAGE_MSG_GET_TAG = FRAME_MSG_EX;
constexpr uint32_t QUEST_PAGE_CHILD_STEPS = 0;
constexpr uint32_t QUEST_PAGE_CHILD_DESCRIPTION = 1;
constexpr uint32_t QUEST_PAGE_CHILD_LOCATION = 2;
constexpr uint32_t QUEST_MISSION_PAGE_CHILD_VIEW = 0;

// A task row: create parameter const QuestTaskCreate*; the frame style
// QUEST_TASK_STYLE_NO_BULLET leaves the bullet out.
struct QuestTaskCreate {
    const char16_t* codedText;
    uint32_t completed;
};
constexpr uint32_t QUEST_TASK_STYLE_NO_BULLET = 0x1000;
constexpr uint32_t QUEST_TASK_MSG_SET_COMPLETED = FRAME_MSG_EX;      // p1 flag
constexpr uint32_t QUEST_TASK_MSG_SET_TEXT = FRAME_MSG_EX + 1;       // p1 coded text
constexpr uint32_t QUEST_TASK_MSG_GET_COMPLETED = FRAME_MSG_EX + 2;  // p2 uint32_t*
constexpr uint32_t QUEST_TASK_CHILD_BULLET = 0;
constexpr uint32_t QUEST_TASK_CHILD_TEXT = 1;
constexpr uint32_t QUEST_TASK_LAYOUT_DONE = 128;

uint32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 40
uint32_t QuestListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t QuestEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t QuestChallengePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t QuestMissionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t QuestTaskProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The debug log's line of where a quest's entry stands on the screen (the
// entry logs its moves, the window its own).
void QuestEntryLogPlace(FrameId entry, uint32_t quest);
// Forgets every group's open state (the program keeps them until exit).
void QuestListResetOpenStates();
