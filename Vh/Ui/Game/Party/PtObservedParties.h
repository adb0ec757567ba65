// The observed parties HUD "ObservedPartiesHud" (child 98 of the game view
// while the player only observes): the rosters of the parties of the teams
// nearest the observed spot, side by side in columns, in the character
// client's order of interest. The outer frame takes no mouse input and
// keeps its panel in the corner nearest the screen's edges; the panel
// (child 0) is made once the party client has its data.
//
// The panel never rearranges under the pointer: a team ranking that
// arrives while the pointer is over it is dropped (the next one, a period
// later, is taken). A party's roster is made once and kept: rosters of
// parties no longer among the first columns are hidden, not destroyed, and
// a roster that comes back or is new takes the place of the first hidden
// one after the rosters before it, so shown rosters never move sideways in
// the child list.
//
// Invariants:
// - A roster's child code is its party id + PT_OBSERVED_CODE_BASE; the
//   panel holds at most one roster per party.
// - Columns: the panel's width / PT_OBSERVED_COLUMN rounded up, never more
//   than the parties; each shown roster is width / columns wide with
//   PT_OBSERVED_GAP before all but the first (the gaps are not taken out of
//   the widths, as the HUD has always drawn them).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtObservedPartiesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t PT_OBSERVED_HUD_CHILD_PANEL = 0;
constexpr uint32_t PT_OBSERVED_CODE_BASE = 0x1000000;
constexpr uint32_t PT_OBSERVED_ROSTER_STYLES = 0x27300;
constexpr float PT_OBSERVED_COLUMN = 220.0f;
constexpr float PT_OBSERVED_NATURAL_COLUMN = 280.0f;
constexpr float PT_OBSERVED_GAP = 4.0f;

// The panel's parties in team order (for tests).
constexpr uint32_t PT_OBSERVED_MSG_GET_PARTIES = FRAME_MSG_EX;  // p2 TArray<uint32_t>*
