// The tooltip of one attribute of a character: its name and rank and, by the
// tooltip frame's styles, the value, lowering and raising sections. The text
// follows the character client's attribute broadcasts for its agent.
//
// Invariants:
// - The text is built from the character client's record when it is shown;
//   the tooltip keeps only the agent and the attribute (below CHAR_ATTRIBS).
// - A total rank below 0 shows as 0.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_TIP_ATTRIB_STYLE_VALUE = 0x1000;
constexpr uint32_t GM_TIP_ATTRIB_STYLE_LOWER = 0x2000;
constexpr uint32_t GM_TIP_ATTRIB_STYLE_RAISE = 0x4000;
constexpr uint32_t GM_TIP_ATTRIB_CHILD_TEXT = 0;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_VALUE = 707;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_VALUE_CHANGED = 708;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_LOWER = 709;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_LOWER_OUTPOST = 710;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_RAISE = 711;
constexpr uint32_t GM_TIP_ATTRIB_TEXT_MISSING = 712;

// Create parameter: a pointer to this record.
struct GmTipCharAttribCreate {
    uint32_t agent;
    uint32_t attrib;
};

uint32_t GmTipCharAttribProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The coded text for the tooltip styles (in the calling thread's scratch).
const char16_t* GmTipCharAttribText(uint32_t agent, uint32_t attrib, uint32_t styles);
