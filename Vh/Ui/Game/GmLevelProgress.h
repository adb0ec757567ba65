// The experience bar: the thin HUD meter (the game view's child 85,
// "LevelProgress") that shows how far the character's experience has come
// from the last experience threshold to the next, with the character's level
// as its text. A new level brings the level button (child 0) just above or
// below the bar, or centred on it in the touch layout; the button stays,
// also across sessions (preference flag GM_LEVEL_PROGRESS_PREF_BUTTON),
// until the player presses it or has no attribute points left to spend.
// A click on the meter targets the player's own character, and calls it
// out to the party with the chat's call-out modifier held.
//
// Invariants:
// - The button exists exactly while the preference flag is on (the flag's
//   broadcast creates and destroys it).
// - An experience outside the computed thresholds shows a full meter.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmLevelProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_LEVEL_PROGRESS_CHILD_BUTTON = 0;
constexpr uint32_t GM_LEVEL_PROGRESS_CHILD_METER = 1;
constexpr uint32_t GM_LEVEL_PROGRESS_STYLE_TOUCH = 0x1000;  // the touch layout
constexpr uint32_t GM_LEVEL_PROGRESS_PREF_BUTTON = 49;
constexpr uint32_t GM_LEVEL_PROGRESS_NOTIFY_BUTTON = 7;  // to the bar's parent
constexpr uint32_t GM_LEVEL_PROGRESS_TEXT_LEVEL = 821;   // number 1: the level
constexpr uint32_t GM_LEVEL_PROGRESS_TEXT_BUTTON = 822;
constexpr float GM_LEVEL_PROGRESS_THICKNESS_SHARE = 0.08f;  // of the bar's length
constexpr float GM_LEVEL_PROGRESS_MIN_THICKNESS = 4;
