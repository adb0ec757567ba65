// The delete character dialog: the character selection screen creates it
// as its child 15 with a pointer to the selected character's name as create
// parameter. The player types the character's name; only when the typed
// text, normalised as a character name (NameNormalize), equals the name does
// the delete button become usable. The dialog reports the decision to its
// parent and destroys itself; it sends no request of its own.
//
// Invariants:
// - The dialog keeps its own copy of the name (at most CHDELETE_NAME_CHARS
//   units, terminated): the create parameter may go away after creation.
// - A missing create parameter is the caller's error (asserted).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CHDELETE_CHILD_TEXT = 0;
constexpr uint32_t CHDELETE_CHILD_EDIT = 1;
constexpr uint32_t CHDELETE_CHILD_DELETE = 2;
constexpr uint32_t CHDELETE_CHILD_CANCEL = 3;

// Notifications to the parent: delete confirmed (p1 the name), cancelled.
constexpr uint32_t CHDELETE_NOTIFY_DELETE = 7;
constexpr uint32_t CHDELETE_NOTIFY_CANCEL = 8;

constexpr unsigned CHDELETE_NAME_CHARS = 64;

uint32_t UiChDeleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The confirm-by-name rule: true when typed, normalised as a character name,
// equals name exactly.
bool UiChDeleteNameMatches(const char16_t* typed, const char16_t* name);
