// The badge list: a character's badges (up to CHAR_BADGES) as a row of mode
// icons (UiCtlModeIconProc, child code = badge index, images 0, 1 and 3),
// scaled down to fit the room it gets and never up, optionally packed
// tightly, each with its own tooltip text or the shared tooltip parameter.
//
// Natural size: n shown badges take n x 64 (compact: (n - 1) x 16 + 64) by
// 64; none take 0 x 64. Icons are placed every 48 units at scale 1, so
// neighbours overlap by 16 (compact: every 16).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_CTL_BADGE_MSG_SET_BITS = FRAME_MSG_EX;           // p1 badge bits
constexpr uint32_t GM_CTL_BADGE_MSG_SET_TIP_PARAM = FRAME_MSG_EX + 1;  // p1 tooltip parameter
constexpr uint32_t GM_CTL_BADGE_MSG_SET_TEXT = FRAME_MSG_EX + 2;       // p1 const GmCtlBadgeText*
constexpr uint32_t GM_CTL_BADGE_MSG_SET_COMPACT = FRAME_MSG_EX + 3;    // p1 flag
constexpr float GM_CTL_BADGE_SIDE = 64;
constexpr float GM_CTL_BADGE_STEP = 48;
constexpr float GM_CTL_BADGE_STEP_COMPACT = 16;

struct GmCtlBadgeText {
    uint32_t badgeIndex;   // below CHAR_BADGES
    const char16_t* text;  // coded; null or empty: none
};

// Create parameter: a pointer to the badge bits (bit i: badge i shown).
uint32_t GmCtlBadgeListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The natural size of a set of badges.
void GmCtlBadgeListNaturalSize(uint32_t bits, bool compact, float size[2]);
