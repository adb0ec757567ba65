// The character selector: child 20 "Selector" of the selection screen, one
// card per slot of the character list in the list's order, of which one may
// be selected. The selection screen fills it (ADD_CARD per slot after a
// CLEAR), selects by name, and hears the player's choice as notification 8.
//
// The cards are those of a card carousel (child 0, UiCardSelectProc of
// Vh/Ui/Pregame/UiCardSelect.h). A character's card shows a portrait: its
// preview model rendered, each frame the card is on screen, into one of
// eight 128 x 128 render targets used in turn, in front of a picture of the
// region of the map where the character was last (UiChSelectorRegionArt),
// and is labelled with the character's name. Empty slots, and every card on
// a device without render targets, show the bare card frame. Along the
// bottom of the selector runs its banner.
//
// Invariants: a card of a character keeps its own copy of the record and one
// reference to its preview model (when it has one) until the card is
// removed or cleared; removing a card by name leaves its slot empty at the
// same index. Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Control messages.
constexpr uint32_t CHSELECTOR_MSG_ADD_CARD = 86;      // p1 const ChSelectSlot* (null: empty)
constexpr uint32_t CHSELECTOR_MSG_CLEAR = 87;         // every card
constexpr uint32_t CHSELECTOR_MSG_SELECT = 88;        // p1 name (the first card of it) or null
constexpr uint32_t CHSELECTOR_MSG_GET_SELECTED = 89;  // p2 int32_t*: the index, -1 for none
constexpr uint32_t CHSELECTOR_MSG_REMOVE = 90;        // p1 name: its first card becomes empty
constexpr uint32_t CHSELECTOR_MSG_RENAME = 91;        // p1 const ChSelectRename*
// Our own: the portraits rendered since the selector was made (the result).
constexpr uint32_t CHSELECTOR_MSG_RENDERS = 92;

// The player chose a card (p1 const ChSelectorPick*); a selection made by
// CHSELECTOR_MSG_SELECT is not reported.
constexpr uint32_t CHSELECTOR_NOTIFY_PICK = 8;
struct ChSelectorPick {
    const char16_t* name;  // null for an empty slot
    uint32_t activate;     // the card was activated (double click), not only selected
    int32_t index;
};

uint32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The archive picture behind a character's portrait: by the region of the
// summary's map; the default picture for a summary that does not read, an
// older one, and maps past the known ones.
uint32_t UiChSelectorRegionArt(const void* summary, uint32_t summaryBytes);
