// The creation mode toggles: child 6 "Modes" of the character creation
// root, shown in the name state. For a character that is not a PvP
// character, three check boxes (children 0, 1, 2), each with a mode icon
// left of its caption and a plain text tooltip, set or clear
// CR_FLAG_MODE_FIRST, CR_FLAG_MODE_SECOND and CR_FLAG_MODE_THIRD in the
// creation context; the flags travel with the create request as its mode
// word. A PvP character gets an empty panel. The toggles stand in one
// column from the panel's top left, 4 units apart.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - Each toggle's check state follows the context's flag: the panel
//   rebuilds on the chapter's and the flags' changes unless it made the
//   change itself.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t CR_MODES_TOGGLES = 3;
constexpr float CR_MODES_GAP = 4;
// Toggle message: p1 the mode icon (at most UI_MODE_ICONS).
constexpr uint32_t CR_MODE_TOGGLE_MSG_SET_ICON = FRAME_MSG_EX + 11;

struct CrModesRow {
    uint32_t text;
    uint32_t tipText;
    uint32_t icon;
    uint32_t flag;
    uint32_t styles;
};
extern const CrModesRow kCrModesRows[CR_MODES_TOGGLES];

uint32_t CrModesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrModeToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
