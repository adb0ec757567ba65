// The auxiliary bag window (InvAuxProc, the floating dialog
// "InvAuxiliary"): the items of the auxiliary bag (bag slot 6) in item slots
// four to a row, from which items can only be taken (dragged out to a bag,
// which handles the drop), and the "AcceptAll" button that asks the server
// to take them all (ItemCliRequestAuxBag). The window closes itself when the
// bag is empty, when the server cuts the bag to no slots, and when the bag
// leaves its slot (detached or destroyed).
//
// Invariants:
// - m_slotItem mirrors the bag as it was at creation; an entry only ever
//   goes to 0 (items removed, or their slots cut by a resize of the bag),
//   and m_remaining counts its non-zero entries.
//   The window is destroyed when the last one goes.
// - Child 0 is the button; the slot of index i is child i + 1, showing its
//   item with the count and no accepting flags, so nothing is dropped in and
//   double clicks do nothing.
// - "AcceptAll" sends nothing once nothing is left.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t INV_AUX_CHILD_ACCEPT_ALL = 0;
constexpr uint32_t INV_AUX_CHILD_FIRST_SLOT = 1;
constexpr uint32_t INV_AUX_COLUMNS = 4;
constexpr uint32_t INV_AUX_SLOT_FLAGS = 0x800;  // the count shown
constexpr uint32_t INV_AUX_TEXT_ACCEPT_ALL = 803;
constexpr float INV_AUX_SLOT_SIZE[2] = {39, 48};
constexpr float INV_AUX_PITCH[2] = {41, 50};
