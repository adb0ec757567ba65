// The minion roster: a party's minions (the team agents whose class flags
// mark them as minions) as team agent entries in two collapsible groups,
// with one selection; and the "PartyMinions" floating dialog, a scrolling
// view whose page is the roster of the player's own party.
//
// Invariants:
// - An agent is listed at most once, in the group its class flags give
//   (0x4000 group 2, else 0x100 group 1, else not at all; in the compact
//   style only with 0x400 too); a group's header is shown exactly while its
//   list has a row.
// - The selection is all zero or the last valid selection a row reported.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: the party id (0: the own party). Style
// ROSTER_STYLE_INCOMING_INVITES_ONLY: no groups, nothing listed.
uint32_t PtMinionRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum PtMinionRosterMsg : uint32_t {
    PT_MINION_MSG_GET_SELECTION = FRAME_MSG_EX + 1,  // 87: p2 PartySelection*
    PT_MINION_MSG_TAKE_CHANGED = FRAME_MSG_EX + 2,   // 88: p2 uint32_t*, then cleared
};

constexpr uint32_t PT_MINION_CHILD_LIST_1 = 1;
constexpr uint32_t PT_MINION_CHILD_LIST_2 = 2;
constexpr uint32_t PT_MINION_CHILD_HEADER_1 = 4;
constexpr uint32_t PT_MINION_CHILD_HEADER_2 = 5;
constexpr uint32_t PT_MINION_TEXT_GROUP_1 = 88052;
constexpr uint32_t PT_MINION_TEXT_GROUP_2 = 94075;
constexpr uint32_t PT_MINION_CLASS_GROUP_1 = 0x100;
constexpr uint32_t PT_MINION_CLASS_GROUP_2 = 0x4000;
constexpr uint32_t PT_MINION_CLASS_COMPACT = 0x400;
constexpr float PT_MINION_SLOT_LIFT = 5;

// The dialog's size floor and default size.
constexpr float PT_MINIONS_DIALOG_WIDTH = 200;
constexpr float PT_MINIONS_DIALOG_HEIGHT = 50;
