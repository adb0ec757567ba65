// The dye dialog (floating dialog row 11, "Dye", form "GmView-Dye"): up to
// four dye items dragged into its slots recolour an item of the player's
// own inventory. A preview shows the character wearing the item in the
// mixed colour, a warning line says why the choice cannot be applied, and
// Apply sends one dye request and closes the dialog; the server does the
// rest.
//
// Colour words hold 4-bit colour codes, lowest nibble first, 0 ending the
// list; a code indexes the item colour table (ITEM_COLORS). Dye components
// and item types come from the server: codes of ITEM_COLORS or more are
// left out of mixes and names (logged once), an item type without an
// equipment slot is dressed without a view change (logged once).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_DYE_SLOTS = 4;

enum EGmDyeChild : uint32_t {
    GM_DYE_APPLY = 0,
    GM_DYE_CANCEL = 1,
    GM_DYE_SLOT_FIRST = 2,  // "Dye1".."Dye4": 2..5
    GM_DYE_PREVIEW = 6,
    GM_DYE_WARNING = 8,
};
// Create parameter of the dialog.
struct GmDyeCreate {
    uint32_t dyeId;   // the first dye, 0 none
    uint32_t itemId;  // the item to dye, 0 none
};
// Notifications to the dialog: a slot's new dye (p1, 0 emptied); the
// preview's new item (p1, 0 gone).
constexpr uint32_t GM_DYE_NOTIFY_SLOT = 7;
constexpr uint32_t GM_DYE_NOTIFY_ITEM = 9;
// A slot emptied without notification; the preview's mixed colours (p1).
// Above the item picture's and the doll's own messages, which sit on top of
// the slot and the preview.
constexpr uint32_t GM_DYE_SLOT_MSG_EMPTY = FRAME_MSG_EX + 30;
constexpr uint32_t GM_DYE_PREVIEW_MSG_MIX = FRAME_MSG_EX + 31;
// Drag kinds: a dye dragged out of a slot; an item from a bag.
constexpr uint32_t GM_DYE_DRAG_SLOT = 2;
constexpr uint32_t GM_DYE_DRAG_ITEM = 5;

constexpr uint32_t GM_DYE_ITEM_TYPE_DYE = 10;
constexpr uint32_t GM_DYE_TEXT_NONE = 1;  // the warning line when nothing is wrong
constexpr uint32_t GM_DYE_NO_MIX_COLOR = 0xFF808080;

// An item of an inventory the controlled character owns that is not a dye.
bool GmDyeCanDyeItem(uint32_t itemId);
// Two colour words with the same codes in any order have equal signatures:
// each code c counts in the 2-bit field at bit 2c, a field reaching 4
// carrying into the next.
uint32_t GmDyeColorSignature(uint32_t colors);
// The last four codes of the dyes' component words in slot order.
uint32_t GmDyeMix(const uint32_t components[GM_DYE_SLOTS]);
// ARGB: the channel-wise mean of the codes' colours, or GM_DYE_NO_MIX_COLOR.
uint32_t GmDyeMixColor(uint32_t mix);

// What the warning depends on.
struct GmDyeFacts {
    bool hasItem;
    uint32_t itemFlags;
    uint32_t itemColors;  // the item's dye colour word
    uint32_t mix;
    uint32_t components[GM_DYE_SLOTS];  // of the chosen dyes, 0 for an empty slot
};
// The warning text, GM_DYE_TEXT_NONE when Apply may be pressed.
uint32_t GmDyeWarning(const GmDyeFacts& facts);
// A dye put into a slot: the other slots that held the same dye item keep
// it while the stack has uses left, the earliest first; returns the mask of
// slots (bit s) emptied. dyeIds[slot] takes the dye.
uint32_t GmDyePlace(uint32_t dyeIds[GM_DYE_SLOTS], uint32_t slot, uint32_t dyeId,
                    uint32_t quantity);
// The doll's framing for an item in an equipment slot; 0 for a slot without
// one (the caller keeps the view).
uint32_t GmDyeViewOfSlot(uint32_t slot);

uint32_t GmDyeSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmDyePreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// DyeDialogProc is declared with the other dialogs in GmDialogs.h.
