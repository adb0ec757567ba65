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

uint32_t ScoreSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 112
uint32_t ScoreChartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 42
// The score type the chart window shows when it next opens.
uint32_t ScoreChartLastType();
void ScoreChartSetLastType(uint32_t scoreType);  // for tests
