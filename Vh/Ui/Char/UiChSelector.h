// The character selector: child 20 "Selector" of the selection screen, one
// card per slot of the character list in the list's order, of which one may
// be selected. The selection screen fills it (ADD_CARD per slot after a
// CLEAR), selects by name, and hears the player's choice as notification 8.
//
// First form: the cards are the rows of a selecting frame list (child 0),
// each showing the character's name, or "—" for an empty slot; the card
// carousel with its portraits replaces the rows in place, with the same
// messages and notification.
//
// Invariants: a card of a character keeps its own copy of the record and one
// reference to its preview model (when it has one) until the card is
// removed or cleared; removing a card by name leaves its slot empty at the
// same index. Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Control messages.
constexpr uint32_t CHSELECTOR_MSG_ADD_CARD = 86;      // p1 const ChSelectSlot*
constexpr uint32_t CHSELECTOR_MSG_CLEAR = 87;         // every card
constexpr uint32_t CHSELECTOR_MSG_SELECT = 88;        // p1 name (the first card of it) or null
constexpr uint32_t CHSELECTOR_MSG_GET_SELECTED = 89;  // p2 int32_t*: the index, -1 for none
constexpr uint32_t CHSELECTOR_MSG_REMOVE = 90;        // p1 name: its first card becomes empty
constexpr uint32_t CHSELECTOR_MSG_RENAME = 91;        // p1 const ChSelectRename*

// The player chose a card (p1 const ChSelectorPick*); a selection made by
// CHSELECTOR_MSG_SELECT is not reported.
constexpr uint32_t CHSELECTOR_NOTIFY_PICK = 8;
struct ChSelectorPick {
    const char16_t* name;  // null for an empty slot
    uint32_t activate;     // the card was activated (double click), not only selected
    int32_t index;
};

// The text of an empty slot's card.
constexpr char16_t CHSELECTOR_EMPTY_TEXT[] = u"\u2014";

uint32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
