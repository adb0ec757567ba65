// The bags bar of the inventory window: five bag buttons (item slots,
// InvSlot.h), one per basic bag slot. A button shows the bag item in its
// slot, highlights the open bag, asks the window to open a bag on a click or
// after a drag rested on it, takes dropped bags into the bag slot and
// dropped items into the bag, and shows the hotkey that opens the bag; its
// trash destroys a dropped item after a confirmation.
//
// Invariants:
// - Button i shows bag slot s_bagMap[i] (i < 5, asserted); m_bagItem follows
//   the item client's bag messages.
// - A loose bag dropped here holds nothing (the item client keeps items only
//   in placed bags): one that does is our fault (asserted).
// - The trash (InvTrash.h) is child 5, right of the buttons.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t INV_BAGS_BUTTONS = 5;
constexpr uint32_t INV_BAGS_CHILD_TRASH = 5;
constexpr uint32_t INV_BAGS_FLAGS = 0x7;  // the buttons' slot flags: bags and items
constexpr uint32_t INV_BAGS_OPEN_BACKGROUND = 13;
constexpr float INV_BAGS_PITCH = 41;

// EX 86: p1 the open bag slot (21 for none).
constexpr uint32_t INV_BAGS_MSG_OPEN = FRAME_MSG_EX;

// Notifications to the window: p1 the bag slot.
constexpr uint32_t INV_BAGS_NOTIFY_CLICK = 7;
constexpr uint32_t INV_BAGS_NOTIFY_HOVER = 8;

uint32_t InvBagsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The background silhouette of button i when its bag is not open.
uint32_t InvBagsBackground(uint32_t button);
