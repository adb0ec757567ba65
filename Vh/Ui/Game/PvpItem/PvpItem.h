// The PvP item creation dialog (floating dialog "PvpItemCreate",
// PvpItemCreateProc): for the player's character or one of its heroes the
// player picks on one of eight pages an item kind the account unlocked, up
// to three upgrades and a colour, and the item client sends the creation
// request; the new item is equipped in the page's slot or goes to the bags.
//
// Owns: the dialog's readiness (the account's unlocks) and each page's agent
// and page number (PvpItemPageProc); the lists are PvpItemList.h's.
// Invariants:
// - The dialog is empty for a character that is no PvP character.
// - Create is enabled only while the account's unlocks and the agent's
//   equipment list have arrived; every agent change asks for the
//   list again, and a request disables it until the next answer.
// - A colour chosen on one page is the colour of every page.
// - With the equip box checked (or hidden) a normal item in the slot is
//   replaced only after the confirmation.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PvpItemCreateProc(const FrameMsgHdr* hdr, uintptr_t p1,
                           uintptr_t p2);  // floating dialog 39
uint32_t PvpItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum EPvpItemCreateChild : uint32_t {
    PVP_ITEM_CREATE_CHILD_ROSTER = 0,
    PVP_ITEM_CREATE_CHILD_CREATE = 1,
    PVP_ITEM_CREATE_CHILD_EQUIP = 2,
    PVP_ITEM_CREATE_CHILD_PAGES = 3,
    PVP_ITEM_CREATE_CHILD_EQUIP_TEXT = 4,
    PVP_ITEM_CREATE_CHILD_KEPT_BOX = 6,
    PVP_ITEM_CREATE_CHILD_CONFIRM = 7,
};
enum EPvpItemPageChild : uint32_t {
    PVP_ITEM_PAGE_CHILD_COLORS = 0,
    PVP_ITEM_PAGE_CHILD_HEADER = 2,
    PVP_ITEM_PAGE_CHILD_ITEMS = 4,
};
// The page's create record and messages.
struct PvpItemPageCreate {
    uint32_t agent;
    uint32_t page;
};
struct PvpItemChoice {
    uint32_t itemIndex;
    uint32_t upgrade[3];  // of the lists 5, 6, 3
    uint32_t color;
};
enum EPvpItemPageMsg : uint32_t {
    PVP_ITEM_PAGE_MSG_REFRESH = FRAME_MSG_EX,         // from the equipment list
    PVP_ITEM_PAGE_MSG_GET_CHOICE = FRAME_MSG_EX + 1,  // p2 PvpItemChoice*
    PVP_ITEM_PAGE_MSG_SET_AGENT = FRAME_MSG_EX + 2,   // p1 agent
    PVP_ITEM_PAGE_MSG_SET_COLOR = FRAME_MSG_EX + 3,   // p1 picker index
};
