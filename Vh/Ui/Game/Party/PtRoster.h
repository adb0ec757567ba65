// The party roster: the list body of every party display. It lists one
// party's players (each with its heroes), henchmen, pets and other team
// agents and, in an outpost, the invitations between parties; it keeps one
// selection across its lists and tells its parent when its content or
// selection changes. It is the page of a scrolling view, which forwards the
// EX messages to it.
//
// Invariants:
// - Lists stand in a fixed order (mission text, players, henchmen,
//   invitations received, pets, other team agents, invitations sent,
//   minion roster); a new item goes last in its list.
// - m_count holds the entries per counted member type (players, henchmen,
//   invitations received and sent) and the total their sum; team agents are
//   never counted. Notify PT_NOTIFY_CHANGED (p1 1) when the total leaves 0,
//   (p1 0) when it comes back to 0.
// - The selection is all zero or names an entry the roster lists.
// - Messages for another party are ignored.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: the party id (0: the own party). Styles: the party
// family's (PtUtil.h); ROSTER_STYLE_INCOMING_INVITES_ONLY lists only the
// invitations received.
uint32_t PtRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum PtRosterMsg : uint32_t {
    PT_ROSTER_MSG_GET_PARTY = FRAME_MSG_EX,          // 86: p2 uint32_t*
    PT_ROSTER_MSG_GET_SELECTION = FRAME_MSG_EX + 1,  // 87: p2 PartySelection*
    PT_ROSTER_MSG_TAKE_CHANGED = FRAME_MSG_EX + 2,   // 88: p2 uint32_t*, then cleared
    PT_ROSTER_MSG_SHOW_MINIONS = FRAME_MSG_EX + 3,   // 89: p1 show
};

enum PtRosterChild : uint32_t {
    PT_ROSTER_CHILD_PLAYERS = 0,
    PT_ROSTER_CHILD_HENCHMEN = 1,
    PT_ROSTER_CHILD_INVITES_IN = 2,
    PT_ROSTER_CHILD_PETS = 3,
    PT_ROSTER_CHILD_TEAM_AGENTS = 4,
    PT_ROSTER_CHILD_INVITES_OUT = 5,
    PT_ROSTER_CHILD_TEAM_AGENTS_HEADER = 7,
    PT_ROSTER_CHILD_PETS_HEADER = 8,
    PT_ROSTER_CHILD_MISSION_TEXT = 9,
    PT_ROSTER_CHILD_MINIONS = 10,
};

constexpr uint32_t PT_ROSTER_TEXT_PETS = 51862;
constexpr uint32_t PT_ROSTER_TEXT_TEAM_AGENTS = 56559;
constexpr uint32_t PT_ROSTER_CLASS_COMPACT = 0x400;
constexpr uint32_t PT_ROSTER_CLASS_NOT_LISTED = 0x4100;
