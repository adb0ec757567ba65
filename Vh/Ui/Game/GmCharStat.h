// One of the player's character statistics as a labelled number with a
// tooltip (the experience panel's statistics 9 and 13), kept current from
// the character client's statistic broadcasts.
//
// Invariants:
// - The statistic is below CHAR_STATS; one without a label of its own shows
//   label 3 and is logged once per creation.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CHAR_STAT_CHILD = 0;  // the statistic control (UiCtlStatProc)
constexpr uint32_t GM_CHAR_STAT_TEXT_NONE = 3;

// Create parameter: the statistic index.
uint32_t GmCharStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The label and tooltip texts of a statistic (ids; the tooltip of 13 has
// parameters).
uint32_t GmCharStatLabel(uint32_t stat);
const char16_t* GmCharStatTip(uint32_t stat);
