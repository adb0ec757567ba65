// The match score windows: the score chart window (the floating dialog
// "ScoreChart": a drop list of the three team score types, the history
// chart of ScoreHistory.h and a time scroll bar), the score summary (the
// game view's child 112: one text, or two team texts in the teams' colours
// that flash when they change) and the score boxes (up to six boxes grouped
// around a point, driven by the mission client's score timer messages).
//
// Invariants:
// - The chart window's score type (ScoreChartLastType) is always below
//   SCORE_HISTORY_TYPES and outlives the window while the program runs; a
//   new window starts with the bar at 0 and charts that type.
// - The window hands the chart every position its bar settles at; while the
//   bar sits within 32 of its end a new extent moves it to the newest
//   samples, otherwise only the range grows.
// - A summary or box text flashes only when it changes after its first
//   showing; a box created with a text does not flash.
// - Server data (box ids, icon indexes, texts) never asserts: a removal of
//   an unknown box is ignored, an icon index outside the table shows none.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The chart window's children and its message.
constexpr uint32_t SCORE_CHART_CHILD_HISTORY = 0;
constexpr uint32_t SCORE_CHART_CHILD_TYPES = 1;
constexpr uint32_t SCORE_CHART_CHILD_SCROLL = 2;
// p1 const ScoreHistoryEnable*: passed on to the chart (show or hide one
// team's line).
constexpr uint32_t SCORE_CHART_MSG_ENABLE = FRAME_MSG_EX;

// The score summary's record (create parameter and SCORE_SUMMARY_MSG_SET):
// team colour ids (0: none) and coded texts (null or empty: none). With
// both ids 0 the summary shows team A's text alone, in white.
struct ScoreSummaryRecord {
    uint32_t teamA;
    const char16_t* textA;
    uint32_t teamB;
    const char16_t* textB;
};
constexpr uint32_t SCORE_SUMMARY_MSG_SET = FRAME_MSG_EX;  // p1 const ScoreSummaryRecord*
constexpr uint32_t SCORE_SUMMARY_CHILD_A = 0;
constexpr uint32_t SCORE_SUMMARY_CHILD_B = 1;
constexpr uint32_t SCORE_SUMMARY_CHILD_FLASH_A = 2;
constexpr uint32_t SCORE_SUMMARY_CHILD_FLASH_B = 3;
constexpr uint32_t SCORE_SUMMARY_CHILD_SINGLE = 4;

// A score box's record, eight words as the mission client keeps them.
struct ScoreBoxRecord {
    uint32_t flags;  // bit 0 large score text, bit 1 the timer, bit 2 a tooltip window
    uint32_t unused;
    const char16_t* title;  // coded; empty or null: none
    uint32_t titleColor;    // ARGB
    const char16_t* score;  // coded; empty or null: none
    uint32_t scoreColor;    // ARGB
    uint32_t icon;          // 0..17; 12 and 18 or more: none
    uint32_t iconTeam;      // team colour id of the icon's tint
};
struct ScoreBoxSet {
    uint32_t boxId;  // also the index of the mission score timer the box shows
    const ScoreBoxRecord* record;
};
constexpr uint32_t SCORE_BOX_MSG_SET = FRAME_MSG_EX;  // p1 const ScoreBoxSet*
constexpr uint32_t SCORE_BOX_MAX = 6;
constexpr uint32_t SCORE_BOX_ICONS = 18;
// Container orientation bits.
constexpr uint32_t SCORE_BOX_RIGHT = 0x1;    // centre in the right half of the screen
constexpr uint32_t SCORE_BOX_LOWER = 0x2;    // centre in the lower half
constexpr uint32_t SCORE_BOX_UPRIGHT = 0x4;  // taller than wide

uint32_t ScoreSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 112
uint32_t ScoreChartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 42
// The container of the score boxes (create with styles 0x300): boxes by the
// mission client's score timer messages, one per timer index below
// SCORE_BOX_MAX (a larger index is refused and logged).
uint32_t ScoreBoxListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The lower-left corner of box boxId's 150 x 100 cell in a w x h container.
void ScoreBoxCellOrigin(uint32_t orientation, float w, float h, uint32_t boxId, float out[2]);
// Where a box reads its timer's milliseconds; null puts back the mission
// client's. A test seam.
void ScoreBoxSetTimerSource(uint32_t (*timerMs)(uint32_t index));
// The score type the chart window shows when it next opens.
uint32_t ScoreChartLastType();
void ScoreChartSetLastType(uint32_t scoreType);  // for tests
