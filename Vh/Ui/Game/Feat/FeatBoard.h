// The feats board: the floating dialog "FeatBoard" that shows one ranking
// board of the mission client's feat lists, a description on top and three
// pages of ranked entries, one per feat category; each entry (FeatEntryProc)
// shows its place as a medal (the first three) or a number, its value and
// its name, and entries with details carry a tooltip (FeatDetailProc) with
// the medal, the mission's name, a summary line and the members' names
// flowing in rows separated by bullets.
//
// Invariants:
// - The shown board asks for the list of its selected page when it is
//   shown, on a page change and every 30 seconds while open; the mission
//   client answers from its minute cache or asks the server.
// - A list that is ready for another board than the shown one is ignored;
//   a ready list replaces its page's entries, ordered by place.
// - A board index from outside beyond the board table is refused (logged),
//   never asserted.
// - In the tooltip a row of names never starts with a bullet.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Mission/Cli/MissionState.h"

#include <cstdint>

constexpr uint32_t FEAT_BOARDS = 13;  // the board table's rows; also "none shown"
constexpr uint32_t FEAT_CATEGORIES = 3;
constexpr uint32_t FEAT_UI_BOARD_SHOW = 0x10000042;  // p1 const FeatBoardShow*
constexpr float FEAT_REFRESH_SECONDS = 30.0f;
constexpr uint32_t FEAT_TIMER_REFRESH = 0;

// Board children; page codes are the categories.
constexpr uint32_t FEAT_CHILD_DESCRIPTION = 0;
constexpr uint32_t FEAT_CHILD_PAGES = 1;
// List page messages: add one entry (p1 const MsnFeat*), clear.
constexpr uint32_t FEAT_PAGE_MSG_ADD = FRAME_MSG_EX;
constexpr uint32_t FEAT_PAGE_MSG_CLEAR = FRAME_MSG_EX + 1;
constexpr uint32_t FEAT_PAGE_CHILD_LABEL = 0;
constexpr uint32_t FEAT_PAGE_CHILD_LIST = 1;
// Entry children.
constexpr uint32_t FEAT_ENTRY_CHILD_NUMBER = 0;
constexpr uint32_t FEAT_ENTRY_CHILD_VALUE = 1;
constexpr uint32_t FEAT_ENTRY_CHILD_NAME = 2;
constexpr uint32_t FEAT_ENTRY_CHILD_MEDAL = 3;
constexpr float FEAT_MEDAL_FIRST = 32.0f;
constexpr float FEAT_MEDAL_OTHER = 24.0f;

struct FeatBoardShow {
    uint32_t agent;
    uint32_t board;
};
// Where the board reads its lists; the mission client's when unset.
struct FeatBoardSources {
    void (*request)(uint32_t board, uint32_t category);
    const MsnFeat* (*entry)(uint32_t board, uint32_t category, uint32_t index);
};
void FeatBoardSetSources(const FeatBoardSources* sources);  // null: the mission client's
// One entry of a list through the sources; null when none.
const MsnFeat* FeatBoardGetEntry(uint32_t board, uint32_t category, uint32_t index);

uint32_t FeatBoardDialogProc(const FrameMsgHdr* hdr, uintptr_t p1,
                             uintptr_t p2);  // floating dialog 12
uint32_t FeatListPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const MsnFeat* (copied).
uint32_t FeatEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const FeatDetailKey*.
uint32_t FeatDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
struct FeatDetailKey {
    uint32_t board;
    uint32_t category;
    uint32_t place;
};

// The tooltip's name rows: names of widths[i] flow from the left of a row
// `width` wide, each 2 after the previous with a 7-wide bullet and 9 more
// between them; a name that does not fit the rest of the row (its width +
// 7 + 2) starts a new row, without the bullet before it. Writes each name's
// row and x and whether the bullet before it shows; returns the rows.
uint32_t FeatDetailFlow(const float* widths, uint32_t count, float width, uint32_t* rows, float* xs,
                        bool* bullets);
