// The cinematic letterbox: the game view's child 1 that, while an in-game
// cinematic runs, shows black bars above and below the picture, the skip
// button with the count of party members who voted to skip, subtitles,
// captions (title labels) and colour fades. The cinematic client drives it
// with game UI messages; the completion dialog asks it how tall the bars
// are (GmCinematicGetLetterboxMargins).
//
// Invariants:
// - Both bars exist or neither; the skip button and the skip count exist
//   from a cinematic's start to its end. A start while they exist (the
//   server began a second cinematic) replaces them; bars off with a bar
//   missing removes whichever exists.
// - Values from the server are checked before use: durations are 32-bit
//   milliseconds, a fade of non-finite or negative seconds counts as 0 and
//   a texture operation outside the layered ones is logged and blended.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CINEMATIC_CHILD_BUTTON_SKIP = 0;
constexpr uint32_t GM_CINEMATIC_CHILD_BAR_BOTTOM = 1;
constexpr uint32_t GM_CINEMATIC_CHILD_BAR_TOP = 2;
constexpr uint32_t GM_CINEMATIC_CHILD_FADE = 3;
constexpr uint32_t GM_CINEMATIC_CHILD_CAPTION = 4;
constexpr uint32_t GM_CINEMATIC_CHILD_SKIP_COUNT = 5;
constexpr uint32_t GM_CINEMATIC_CHILD_SUBTITLE = 6;

// The black start state of the frame (the game view's hidden-HUD start).
constexpr uint32_t GM_CINEMATIC_STYLE_BLACK = 0x1000;
// The skip key command and the privileged bar toggle key.
constexpr uint32_t GM_CINEMATIC_KEY_SKIP = 302;
constexpr uint32_t GM_CINEMATIC_KEY_BARS = 66;
constexpr uint32_t GM_CINEMATIC_KEY_BARS_MODIFIERS = 6;  // Ctrl and Shift

// The texts of the standard start caption and the skip count.
constexpr uint32_t GM_CINEMATIC_TEXT_SKIP = 755;
constexpr uint32_t GM_CINEMATIC_TEXT_SKIP_COUNT = 756;  // {votes (tag 1), total (tag 2)}
constexpr uint32_t GM_CINEMATIC_TEXT_CAPTION = 47340;
constexpr uint32_t GM_CINEMATIC_TEXT_CAPTION_SUB = 47341;

uint32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCinematicSkipButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The height of one bar on a w x h screen: min(max(h - w / 1.85, h / 8),
// h / 2) / 2.
float GmCinematicBarSize(float width, float height);
// {left 0, bottom bar, right 0, top bar} for the current screen.
void GmCinematicGetLetterboxMargins(float margins[4]);
