// The bag view: the slots of one bag of the player's inventory as a grid of
// item slots (InvSlot.h), the open bag of the inventory window, a page of
// account storage or an entry of the aggregate bags. It keeps its grid in
// step with the item client, turns double clicks into use, equip and
// bag-placement requests and drops into move requests (the game view
// carries them out), marks items offered in a trade, and starts the
// targeting mode of tools, dyes and upgrade components.
//
// Invariants:
// - The slot of index i is child i + 2; m_slotItem mirrors the bag (0 for
//   an empty slot) and has one entry per slot frame.
// - Rows fill from the top of the view down, 5 columns (more with
//   INV_BAG_STYLE_FLEXIBLE); slot 39 x 48 at a pitch of 41 x 50, all times
//   the scale (1, or the touch layout's fit).
// - A view whose bag leaves or swaps its bag slot destroys itself.
// - An item the item client no longer knows (a removal racing a double
//   click) is logged and the bag re-read; a slot index beyond the view's
//   own array is our fault (asserted).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t INV_BAG_STYLE_OWN_FRAME = 0x1000;  // the creator draws the frame
constexpr uint32_t INV_BAG_STYLE_FLEXIBLE = 0x2000;   // as many columns as fit (at least 5)
constexpr uint32_t INV_BAG_STYLE_FLOW = 0x4000;       // rows continue the bag before
constexpr uint32_t INV_BAG_CHILD_FIRST_SLOT = 2;
constexpr uint32_t INV_BAG_COLUMNS = 5;
constexpr float INV_BAG_SLOT_SIZE[2] = {39, 48};
constexpr float INV_BAG_PITCH[2] = {41, 50};
constexpr uint32_t INV_BAG_SLOT_FLAGS = 0xa05;
constexpr uint32_t INV_BAG_SLOT_FLAGS_MARKED = 0xa25;
constexpr uint32_t INV_BAG_ART_BACKGROUND = 134698;
constexpr uint32_t INV_BAG_KEY_FIRST = 178;  // the hotkey of bag slot n is key 178 + n

// EX 86: p1 const InvBagMove*: move the item into this bag wherever it fits.
constexpr uint32_t INV_BAG_MSG_MOVE_IN = FRAME_MSG_EX;
struct InvBagMove {
    uint32_t itemId;
    uint32_t split;
};

// Notifications to the parent.
constexpr uint32_t INV_BAG_NOTIFY_DRAG_END = 7;  // a slot's drag ended
constexpr uint32_t INV_BAG_NOTIFY_RESIZED = 8;   // lay out again

// Targeting cursors and sounds (archive files).
constexpr uint32_t INV_BAG_ART_UPGRADE = 111825;
constexpr uint32_t INV_BAG_ART_DYE = 9079;
constexpr uint32_t INV_BAG_ART_IDENTIFY = 152353;
constexpr uint32_t INV_BAG_SOUND_DYE = 91633;
constexpr uint32_t INV_BAG_SOUND_TOOL = 91621;

// The grid: columns and the first row's start column for a view of that
// width; rows and size for count slots.
struct InvBagGrid {
    uint32_t columns;
    uint32_t startColumn;
    uint32_t rows;
    float size[2];
};
// styles: the view's; slotsBefore: the slots of the bags shown before it
// (continuous flow); mobile: the touch layout (20 more at the bottom).
InvBagGrid InvBagMeasure(uint32_t styles, float width, float scale, uint32_t count,
                         uint32_t slotsBefore, bool mobile);

// Create parameter: the bag slot.
uint32_t InvBagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Uses the item as a double click does (the touch layout's use request).
void InvBagUseItem(FrameId bag, uint32_t itemId);
