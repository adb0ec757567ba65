// The skill progress bar: the icon of a skill being used beside an action
// bar (UiCtlProgressActionProc) that carries the skill's name and fills
// over the use time, with short sparkles over the icon when the use ends.
// The bar lies right of the icon when the frame is at least
// GM_CTL_SK_PROGRESS_WIDE_RATIO times as wide as high; otherwise above the
// icon in the lower half of the screen and below it in the upper half. With
// GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY there is no icon and no sparkle.
//
// GmCtlSkProgressArtProc is one sparkle: a nine-sliced art file that fades
// in to its opacity, and out again after its fade-in time unless its
// fade-out time is infinite.
//
// Invariants: the icon exists exactly without the bar-only style; the bar
// always exists; a start (GM_CTL_SK_PROGRESS_MSG_START) sets the maximum to
// the use time in whole milliseconds and counts 1000 a second from 0.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY = 0x1000;
constexpr float GM_CTL_SK_PROGRESS_WIDE_RATIO = 1.2f;
constexpr float GM_CTL_SK_PROGRESS_RATE = 1000;  // per second

enum GmCtlSkProgressChild : uint32_t {
    GM_CTL_SK_PROGRESS_CHILD_ICON = 0,
    GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A = 1,
    GM_CTL_SK_PROGRESS_CHILD_SPARKLE_B = 2,
    GM_CTL_SK_PROGRESS_CHILD_SPARKLE_C = 3,
    GM_CTL_SK_PROGRESS_CHILD_BAR = 4,
};
enum GmCtlSkProgressMsg : uint32_t {
    GM_CTL_SK_PROGRESS_MSG_END = FRAME_MSG_EX,  // 86
    GM_CTL_SK_PROGRESS_MSG_END_COMPLETE,        // 87: the bar full
    GM_CTL_SK_PROGRESS_MSG_END_INTERRUPTED,     // 88: the bar stops
    GM_CTL_SK_PROGRESS_MSG_GET_SKILL,           // p2 uint32_t*
    GM_CTL_SK_PROGRESS_MSG_SET_SKILL,           // p1 skill id
    GM_CTL_SK_PROGRESS_MSG_START,               // p1 const float* seconds
};
// The owner hears a child's notification 5 as 8 and the bar's 7 as 7.
constexpr uint32_t GM_CTL_SK_PROGRESS_NOTIFY_BAR = 7;
constexpr uint32_t GM_CTL_SK_PROGRESS_NOTIFY_CHILD = 8;

// The sparkle's create record.
struct GmCtlSkProgressArtCreate {
    uint32_t artFileId;
    float artWidth;
    float artHeight;
    float insets[4];
    float fadeIn;
    float opacity;
    float fadeOut;  // +infinity: stays
};
constexpr uint32_t GM_CTL_SK_PROGRESS_ART_A = 155927;
constexpr uint32_t GM_CTL_SK_PROGRESS_ART_B = 155929;
constexpr uint32_t GM_CTL_SK_PROGRESS_ART_C = 155931;

// The bar's maximum for a use of `seconds` (ceil of the milliseconds; 0 for
// a time that is not a finite positive number).
uint32_t GmCtlSkProgressMaxFor(float seconds);

uint32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The HUD's skill monitors and warm-up know this control as the skill
// activation control: EX 90 skill, EX 91 the time running, EX 87 an
// activation without a time (the bar full), EX 86 completed, EX 88 stopped.
inline constexpr FrameProcFn GmCtlSkActivationProc = GmCtlSkProgressProc;
uint32_t GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
