// The item action panel of the inventory window's touch layout: a column of
// buttons for the item last tapped in any item slot (use, identify, salvage
// with each kind of salvage kit the player carries, the game view's action,
// destroy). A button only broadcasts a request (UI_MSG_INV_*_REQUEST,
// UI_MSG_INV_ACTION_8); the item slot, bag view, trash or game view carries
// it out.
//
// Invariants:
// - One record per frame, made on create (a second create on the frame is
//   our fault, asserted) and freed on destroy.
// - The selected item is INV_ACTIONS_NO_ITEM or an id from a selection
//   broadcast; every refresh reads the item client anew, so a selected item
//   the client no longer knows shows no button and a request is broadcast
//   only for a known item.
// - The kits are chosen anew on every refresh from the bags of bag slots
//   0..4: one per tool kind, and for salvage kits (tool kind 2) one per
//   distinct kit name, at most INV_ACTIONS_SALVAGE_NAMES of them (further
//   names are left out, with one Debug line per refresh); of kits of one
//   kind (and name) the one with the fewest charges stays, the later one on
//   a tie.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children: the buttons by code; the salvage buttons 2..6 offer the kits
// [1..5] of InvItemActionsTools (InvItemActionsKit).
constexpr uint32_t INV_ACTIONS_CHILD_USE = 0;
constexpr uint32_t INV_ACTIONS_CHILD_IDENTIFY = 1;
constexpr uint32_t INV_ACTIONS_CHILD_SALVAGE = 2;  // .. 6
constexpr uint32_t INV_ACTIONS_CHILD_ACTION = 7;
constexpr uint32_t INV_ACTIONS_CHILD_DESTROY = 8;
constexpr uint32_t INV_ACTIONS_BUTTONS = 9;
constexpr uint32_t INV_ACTIONS_BUTTON_STYLES = 0x40000;

constexpr uint32_t INV_ACTIONS_NO_ITEM = 0xffffffffu;
constexpr uint32_t INV_ACTIONS_SALVAGE_NAMES = 3;

// Texts: 79890 names the kit ({10: the kit's name}).
constexpr uint32_t INV_ACTIONS_TEXT_USE = 79884;
constexpr uint32_t INV_ACTIONS_TEXT_IDENTIFY = 79885;
constexpr uint32_t INV_ACTIONS_TEXT_SALVAGE = 79890;
constexpr uint32_t INV_ACTIONS_TEXT_ACTION = 79891;
constexpr uint32_t INV_ACTIONS_TEXT_DESTROY = 79892;

// The kits a refresh chose (INV_ACTIONS_NO_ITEM: none): [0] the
// identification kit (tool kind 1), [1] tool kind 3, [2..4] salvage kits
// (tool kind 2) by name in order of first appearance, [5] tool kind 6.
struct InvItemActionsTools {
    uint32_t tool[6];
};
InvItemActionsTools InvItemActionsScanTools();
// The kit a salvage button (child 2..6) offers.
uint32_t InvItemActionsKit(const InvItemActionsTools& tools, uint32_t child);

uint32_t InvItemActionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
