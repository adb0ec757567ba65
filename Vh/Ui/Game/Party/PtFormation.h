// The formation panel: the party window's body in an outpost, where the
// party is put together before a mission. It holds the member list (a
// roster in a view with the invite field over its lowest part), the party
// action buttons, the mode panel and the join panel, and keeps the invite
// field's target in step with the player's target in the world.
//
// Two variants: the desktop panel and the compact panel of the HUD layout
// (ROSTER_STYLE_INCOMING_INVITES_ONLY with PT_STYLE_WIDE_ENTRIES, always
// together), which never shows an invite field, a join panel or a mode
// panel and stacks its buttons as squares in a strip at its left.
//
// Invariants:
// - The invite target is type 0 unless PtUtilCanInvite holds for the agent
//   it names; a target that joins the party drops to none at once.
// - The join panel and its divider are shown together, only while the
//   panel's party has received invitations.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtFormationProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtFormationListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The leader may invite one more: nothing pending, and a guild hall or a
// party below the mission's party size and player limits.
bool PtFormationCanInvite();

enum PtFormationMsg : uint32_t {
    PT_FORMATION_MSG_GET_PLACEMENT = FRAME_MSG_EX,        // 86: p2 uint32_t*
    PT_FORMATION_MSG_FORWARD = FRAME_MSG_EX + 1,          // 87: p1 const uint32_t[2] {msg, param}
    PT_FORMATION_MSG_GET_LIST_HEIGHT = FRAME_MSG_EX + 2,  // 88: p2 float*
};
constexpr uint32_t PT_FORMATION_LIST_MSG_GET_VIEW = FRAME_MSG_EX;  // 86: p2 FrameId*

// Notifications. The panel tells its parent PT_FORMATION_NOTIFY_JOIN when
// the join panel came or went (p1 float*: the height it and its divider
// take) and PT_FORMATION_NOTIFY_RESIZE when its content changed size; the
// member list tells the panel PT_FORMATION_LIST_NOTIFY_SELECTION (p1 const
// PartySelection*) and PT_FORMATION_LIST_NOTIFY_RESIZE.
constexpr uint32_t PT_FORMATION_NOTIFY_JOIN = 7;
constexpr uint32_t PT_FORMATION_NOTIFY_RESIZE = 8;
constexpr uint32_t PT_FORMATION_LIST_NOTIFY_SELECTION = 7;
constexpr uint32_t PT_FORMATION_LIST_NOTIFY_RESIZE = 8;

// Placement codes of PT_FORMATION_MSG_GET_PLACEMENT.
constexpr uint32_t PT_FORMATION_PLACE_PARTY = 2;
constexpr uint32_t PT_FORMATION_PLACE_NO_PARTY_UI = 3;
constexpr uint32_t PT_FORMATION_PLACE_JOIN = 4;

enum PtFormationChild : uint32_t {
    PT_FORMATION_CHILD_REMOVE = 0,
    PT_FORMATION_CHILD_LEAVE = 1,
    PT_FORMATION_CHILD_SEARCH = 3,
    PT_FORMATION_CHILD_DIVIDER = 5,
    PT_FORMATION_CHILD_MODE = 6,
    PT_FORMATION_CHILD_LIST = 7,
    PT_FORMATION_CHILD_JOIN = 8,
};
constexpr uint32_t PT_FORMATION_LIST_CHILD_VIEW = 0;
constexpr uint32_t PT_FORMATION_LIST_CHILD_INVITE = 1;

constexpr uint32_t PT_FORMATION_STYLES = 0x380;
constexpr uint32_t PT_FORMATION_STYLES_COMPACT = 0x18380;
// The start menu's party search item.
constexpr uint32_t PT_START_MENU_PARTY_SEARCH = 14;
// The character client's party mode word (CharCliGetServerValue112) changed.
constexpr uint32_t PT_UI_PARTY_MODE_AVAILABLE = 0x35;
// The mission type of a guild hall: its invite field ignores the limits.
constexpr uint32_t PT_MISSION_TYPE_GUILD_HALL = 4;
