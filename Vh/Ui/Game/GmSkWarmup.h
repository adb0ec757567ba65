// The skill warm-up: the HUD element (the game view's child 116,
// "SkillWarmup") that shows the controlled character's own skill activations
// while they run. An activation of at least GM_SK_WARMUP_MIN_SECONDS makes a
// bar-only skill activation control (the skill's name filling over the
// activation time) that fades in; the activation's completion fades it out
// quickly, an early stop more slowly, and so does the bar running full.
//
// Every icon gets the next code of GM_SK_WARMUP_CODE_FIRST ..
// GM_SK_WARMUP_CODE_LAST (wrapping to GM_SK_WARMUP_CODE_FIRST); the current
// code names the newest icon, and a completion or stop advances it, so a
// later event never ends a newer activation's icon. Icons fill the element,
// each newer one on a higher layer; a fade-out destroys its icon.
//
// Invariants:
// - Only the controlled character's activations reach the icons; the
//   activation records come from the agent view, their times are floats
//   that may be anything (a time that is not at least the minimum shows
//   nothing).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The agent view's game UI messages of an agent's activation: begun
// {agent, skill, seconds as a float's bits, ...}, completed and stopped
// early {agent, skill}.
constexpr uint32_t GM_SK_WARMUP_MSG_COMPLETED = FRAME_MSG_GAME + 0x24;
constexpr uint32_t GM_SK_WARMUP_MSG_STOPPED = FRAME_MSG_GAME + 0x26;
constexpr uint32_t GM_SK_WARMUP_MSG_BEGUN = FRAME_MSG_GAME + 0x27;
constexpr float GM_SK_WARMUP_MIN_SECONDS = 1.5f;
constexpr uint32_t GM_SK_WARMUP_CODE_FIRST = 0x1000000;
constexpr uint32_t GM_SK_WARMUP_CODE_LAST = 0x1FFFFFE;
constexpr uint32_t GM_SK_WARMUP_ICON_STYLES = 0x1080;  // bar only, filling the element
constexpr float GM_SK_WARMUP_FADE_IN = 1;
constexpr float GM_SK_WARMUP_FADE_DONE = 1;
constexpr float GM_SK_WARMUP_FADE_STOPPED = 2;
constexpr float GM_SK_WARMUP_HEIGHT_SHARE = 0.08f;  // of the available width
constexpr float GM_SK_WARMUP_MIN_HEIGHT = 20;
// The place the HUD gives the element when no form or stored place does:
// centred above the skill bar's default place.
constexpr float GM_SK_WARMUP_DEFAULT_WIDTH = 320;
constexpr float GM_SK_WARMUP_DEFAULT_HEIGHT = 24;

// The code that follows `code` (wrapping after GM_SK_WARMUP_CODE_LAST).
constexpr uint32_t GmSkWarmupNextCode(uint32_t code) {
    return code >= GM_SK_WARMUP_CODE_LAST ? GM_SK_WARMUP_CODE_FIRST : code + 1;
}
// The element's height for an available size.
float GmSkWarmupHeightFor(float availableWidth, float availableHeight);
// Gives the element its default place (see above).
void GmSkWarmupPlaceDefault(FrameId warmup);

uint32_t GmSkWarmupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
