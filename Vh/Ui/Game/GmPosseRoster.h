// The posse roster: a strip of eight small agent dolls (GmAgentDoll.h):
// the player's own character first, then the heroes of the player's party
// that this player owns, in party order, then empty placeholders up to
// eight. Windows that work on the player or one of the heroes (equipment,
// skills, attributes) use it to choose whose data they show.
//
// Invariants:
// - One selection is shared by every roster alive (a change is broadcast as
//   POSSE_UI_SELECTION and every roster follows it); the first roster made
//   selects the controlled character and the last one destroyed clears it.
// - A doll's child code is its agent id + POSSE_CHILD_DOLL_FIRST; the
//   placeholders have codes 0..7 and stay after the dolls in the child
//   list, so dolls + placeholders = eight while the dolls are fewer.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmPosseRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t POSSE_ENTRIES = 8;
constexpr uint32_t POSSE_CHILD_DOLL_FIRST = 0x1000000;
constexpr uint32_t POSSE_CHILD_DOLL_TERM = 0x2000000;
constexpr float POSSE_ENTRY_WIDTH_MAX = 45;

enum GmPosseRosterMsg : uint32_t {
    POSSE_MSG_GET_SELECTED = FRAME_MSG_EX,  // p2 uint32_t* out
    POSSE_MSG_SELECT = FRAME_MSG_EX + 1,    // p1 agent id
};
// Notification to the parent: the selection changed (p1 the new agent).
constexpr uint32_t POSSE_NOTIFY_SELECTED = 7;
// The shared selection changed (game UI message, no payload).
constexpr uint32_t POSSE_UI_SELECTION = 0x1c0;

// The shared selection (0 while no roster exists).
uint32_t GmPosseRosterGetSelection();
