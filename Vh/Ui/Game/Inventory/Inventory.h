// The inventory windows: the window itself (Inv.cpp) with its bags bar
// (InvBags.h), bag views (InvBag.h), item slots (InvSlot.h) and equipment
// panel (InvEquipment.h, with the visibility toggles of
// InvVisibilityStatus.h), the shared requests and notices of the
// inventory, and the procedures of the other inventory dialogs (storage
// InvAccount.h, the carried bags together InvAggregate.h, the auxiliary bag
// InvAux.h, equipment sets InvEquipSet.h, upgrade and salvage).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

uint32_t InvProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);         // floating dialog 17
uint32_t InvAccountProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 18
uint32_t InvAggregateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 19
uint32_t InvAuxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);        // 20
uint32_t InvEquipSetProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);   // 21
uint32_t InvUpgradeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 22
uint32_t InvSalvageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 41

// The inventory's requests and notices (game UI messages, FRAME_MSG_GAME + N).
constexpr uint32_t UI_MSG_INV_DYE_REQUEST = FRAME_MSG_GAME + 0x19a;         // {dye, target item}
constexpr uint32_t UI_MSG_INV_SALVAGE_STARTED = FRAME_MSG_GAME + 0x102;     // {item, kit}
constexpr uint32_t UI_MSG_INV_GET_SELECTED_AGENT = FRAME_MSG_GAME + 0x1a6;  // p2 uint32_t* agent
constexpr uint32_t UI_MSG_INV_DESTROY_REQUEST = FRAME_MSG_GAME + 0x1a7;
constexpr uint32_t UI_MSG_INV_ACTION_8 = FRAME_MSG_GAME + 0x1a8;          // {item}
constexpr uint32_t UI_MSG_INV_IDENTIFY_REQUEST = FRAME_MSG_GAME + 0x1a9;  // {kit, item}
constexpr uint32_t UI_MSG_INV_EQUIP_REQUEST = FRAME_MSG_GAME + 0x1aa;     // {item, agent}
constexpr uint32_t UI_MSG_INV_MOVE_REQUEST =
    FRAME_MSG_GAME + 0x1ab;  // {item, bag slot, slot, split}
constexpr uint32_t UI_MSG_INV_SALVAGE_REQUEST = FRAME_MSG_GAME + 0x1ac;  // {kit, item}
constexpr uint32_t UI_MSG_INV_ITEM_SELECTED = FRAME_MSG_GAME + 0x1ad;    // {slot frame, item}
constexpr uint32_t UI_MSG_INV_USE_REQUEST = FRAME_MSG_GAME + 0x1ae;      // {item}
// {not set by the sender, mode 0..3, target item, upgrade item}
constexpr uint32_t UI_MSG_INV_UPGRADE_REQUEST = FRAME_MSG_GAME + 0x1b1;
constexpr uint32_t INV_SLOT_ANY = 255;  // a move request's slot: wherever the bag has room

// The inventory window (InvProc): its EX messages and the notifications it
// raises to its host.
constexpr uint32_t INV_MSG_OPEN_LAST_BAG = FRAME_MSG_EX;       // 86: open bag slot 4
constexpr uint32_t INV_MSG_REOPEN = FRAME_MSG_EX + 1;          // 87: the stored bag again
constexpr uint32_t INV_MSG_OPEN_BAG = FRAME_MSG_EX + 2;        // 88: p1 bag slot
constexpr uint32_t INV_MSG_TOGGLE_BAG = FRAME_MSG_EX + 3;      // 89: p1 bag slot (open: closes)
constexpr uint32_t INV_MSG_GET_OPEN_BAG = FRAME_MSG_EX + 100;  // p2 uint32_t* (21: none)
constexpr uint32_t INV_NOTIFY_BAG_OPENED = 7;                  // p1 bag slot
constexpr uint32_t INV_NOTIFY_BEFORE_OPEN = 8;  // a hotkey or button is about to open a bag
constexpr uint32_t INV_NOTIFY_ASK = 9;          // p2 uint32_t*: non-zero refuses a bag change
constexpr uint32_t INV_NOTIFY_EQUIP_SETS = 10;  // open the equipment set preferences
constexpr uint32_t INV_NOTIFY_PVP_ITEM = 11;    // open PvP item creation

// An item tooltip was shown: p1 = pointer to {tooltip frame id, item id}.
constexpr uint32_t UI_MSG_ITEM_TIP_SHOWN = FRAME_MSG_GAME + 0x1ad;
