// The PvP item lists of the creation dialog's pages: one list of PvP item
// kinds (PvpItemListProc with kind bits PVP_ITEM_KIND_ALL) and one list per
// upgrade kind, each filtered by the agent's profession, the page's slot and
// item types and, for upgrades, the chosen item's type; their entries
// (PvpItemListEntryProc) show the row's picture, name and description.
//
// Owns: the list's filter and selection and the entries it made.
// Invariants:
// - Item lists: the code-0 entry (the item equipped in the slot) first, then
//   the rows whose attribute requirement the agent meets, then the others,
//   each group by ascending row. Upgrade lists: the code-0 entry (no
//   upgrade) first, then the unlocked rows, then the locked ones, each group
//   by the row's sort key; an unlock change sorts again.
// - A locked upgrade is greyed and disabled and never becomes the
//   selection; the selection is -1 or a shown entry's code.
// - The page hears notify 7 with the selected code (-1 when cleared) only
//   for the player's clicks and for selections asked to notify.
// - The entries sit in a scrolling view (child 1); 0.25 s after the texts
//   of the entries a filter added are decoded, the view scrolls the
//   selected entry into sight (frame timer 0).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct PvpItemListCreate {
    uint32_t agentId;
    uint32_t kindMask;  // PVP_ITEM_KIND_ALL for the item list
    uint32_t isUpgradeList;
};
struct PvpItemListFilter {
    uint32_t agent;
    uint32_t page;
    uint32_t itemType;    // upgrade lists: the chosen item's type (46 any)
    uint32_t profession;  // below CHAR_PROFESSIONS (asserted)
    uint32_t slot;        // below ITEM_EQUIP_SLOTS (asserted)
};

enum EPvpItemListMsg : uint32_t {
    PVP_ITEM_LIST_MSG_GET_SELECTED = FRAME_MSG_EX,     // p2 int32_t* out
    PVP_ITEM_LIST_MSG_HAS_ENTRIES = FRAME_MSG_EX + 1,  // p2 uint32_t* out
    PVP_ITEM_LIST_MSG_SELECT = FRAME_MSG_EX + 2,       // p1 code, without notifying
    PVP_ITEM_LIST_MSG_SET_FILTER = FRAME_MSG_EX + 3,   // p1 const PvpItemListFilter*
    PVP_ITEM_LIST_MSG_REFRESH = FRAME_MSG_EX + 4,      // every entry again
};
constexpr uint32_t PVP_ITEM_LIST_NOTIFY_SELECTED = 7;  // p1 the code (int32_t, -1 none)
constexpr uint32_t PVP_ITEM_LIST_CHILD_HEADER = 0;
constexpr uint32_t PVP_ITEM_LIST_CHILD_ENTRIES = 1;

enum EPvpItemEntryMsg : uint32_t {
    PVP_ITEM_ENTRY_MSG_GET_INDEX = FRAME_MSG_EX,   // p2 uint32_t* out
    PVP_ITEM_ENTRY_MSG_SELECT = FRAME_MSG_EX + 1,  // p1 selected
    PVP_ITEM_ENTRY_MSG_REFRESH = FRAME_MSG_EX + 2,
};
constexpr uint32_t PVP_ITEM_ENTRY_CHILD_PICTURE = 0;
constexpr uint32_t PVP_ITEM_ENTRY_CHILD_NAME = 1;
constexpr uint32_t PVP_ITEM_ENTRY_CHILD_DESCRIPTION = 2;
constexpr uint32_t PVP_ITEM_COLOR_LOCKED_NAME = 0xffb4b4b4;
constexpr uint32_t PVP_ITEM_COLOR_LOCKED_DESCRIPTION = 0xffa0a0a0;
constexpr uint32_t PVP_ITEM_COLOR_NAME = 0xffffeab8;
constexpr uint32_t PVP_ITEM_COLOR_DESCRIPTION = 0xfff0f0f0;
constexpr uint32_t PVP_ITEM_COLOR_UNMET = 0xffacacac;

uint32_t PvpItemListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PvpItemListEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The list's entry codes in their order (shown ones only when asked);
// returns how many there are, writing at most room.
uint32_t PvpItemListGetCodes(FrameId list, uint32_t* codes, uint32_t room, bool shownOnly);
// The frame list of the entries (the view's page).
FrameId PvpItemListGetEntries(FrameId list);
// The entry frame of a code (0 when none).
FrameId PvpItemListGetEntry(FrameId list, uint32_t code);
