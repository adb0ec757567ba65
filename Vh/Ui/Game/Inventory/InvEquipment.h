// The equipment panel of the inventory window: the agent chosen in the
// window's doll row (the player's character or one of the player's heroes)
// as a 3-D doll, its nine equipment slots (item slots, InvSlot.h), the guild
// cape slot, the four visibility toggles (InvVisibilityStatus.h), the
// carried gold, the button of the equipment-set preferences, the equipment
// template menu and, for a PvP character outside a map, the button of PvP
// item creation. Items dropped on a slot are equipped through the game view
// (UI_MSG_INV_EQUIP_REQUEST).
//
// Invariants:
// - m_equipped[slot] is the item the slot shows; it is re-read from the item
//   client for every equip, unequip and change of an item shown or worn.
// - Agent 0 shows no inventory and sends no equip request; setting the
//   agent shown already changes nothing.
// - A hero's armour slots carry INV_SLOT_FLAG_FIXED: they can be neither
//   emptied by a drag nor filled by a drop; its hands can.
// - The player-only children (the button, gold, toggles, costume slots) are
//   hidden for a hero; "VisCape" shows only from guild level
//   INV_EQUIP_CAPE_LEVEL on.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>

constexpr uint32_t INV_EQUIP_CHILD_BACKGROUND = 0;
constexpr uint32_t INV_EQUIP_CHILD_CONFIG = 1;  // "ConfigEquipSets"
constexpr uint32_t INV_EQUIP_CHILD_DOLL = 2;
constexpr uint32_t INV_EQUIP_CHILD_SLOT_FIRST = 3;  // equip slot + 3, up to 11
constexpr uint32_t INV_EQUIP_CHILD_GOLD = 13;
constexpr uint32_t INV_EQUIP_CHILD_PVP_ITEM = 14;
constexpr uint32_t INV_EQUIP_CHILD_CAPE = 15;
constexpr uint32_t INV_EQUIP_CHILD_SAVE_LOAD = 16;
// "VisCape", "VisHelm", "VisCostume1", "VisCostume2": 17 + the part's kind.
constexpr uint32_t INV_EQUIP_CHILD_VIS_FIRST = 17;

// EX 86: p1 the agent to show.
constexpr uint32_t INV_EQUIP_MSG_SET_AGENT = FRAME_MSG_EX;
// Notifications to the window.
constexpr uint32_t INV_EQUIP_NOTIFY_CONFIG = 7;    // "ConfigEquipSets" pressed
constexpr uint32_t INV_EQUIP_NOTIFY_PVP_ITEM = 8;  // "PvpItem" pressed

// Silhouettes (InvSlot.h) and texts.
constexpr uint32_t INV_EQUIP_SILHOUETTE_ITEM = 16;
constexpr uint32_t INV_EQUIP_SILHOUETTE_CAPE = 18;
constexpr uint32_t INV_EQUIP_SILHOUETTE_NO_CAPE = 17;
constexpr uint32_t INV_EQUIP_TEXT_CAPE = 804;
constexpr uint32_t INV_EQUIP_TEXT_NO_CAPE = 805;
constexpr uint32_t INV_EQUIP_CAPE_LEVEL = 20;  // the guild level that has a cape

// Background art (archive files) of the player and of a hero.
constexpr uint32_t INV_EQUIP_ART_PLAYER = 134757;
constexpr uint32_t INV_EQUIP_ART_HERO = 229440;

// The empty slot's silhouette of an equip slot (below ITEM_EQUIP_SLOTS).
uint32_t InvEquipmentSilhouette(uint32_t equipSlot);

uint32_t InvEquipmentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// What a panel shows, for tests.
struct InvEquipmentState {
    uint32_t agentId;
    uint32_t inventoryId;
    uint32_t equipped[ITEM_EQUIP_SLOTS];
    uint32_t capeText;  // the cape slot's tooltip text id
};
bool InvEquipmentGetState(FrameId panel, InvEquipmentState* state);
