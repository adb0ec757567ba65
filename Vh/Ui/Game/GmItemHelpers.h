// The item action helpers the game windows share: tests on equip masks, the
// mapping between inventories and the agents that own them, whether carried
// gold, an item or a bag may be dropped into the world or destroyed, whether
// a tool can be used on an item, and the three actions that change where an
// item is (equip it, take a worn piece off into a bag, move or split it into
// a bag slot). Free functions without state: the tests only read the item,
// character, mission and cinematic clients; the actions send through the
// item and character clients and play the interface's sound first.
//
// Invariants (each an assertion, the callers' own values): equip masks have
// no bit above EQUIP_MASK_ALL; ids and quantities named "not 0" are not 0; a
// target bag slot is below ITEM_BAG_SLOTS; the agent of an equip action is
// the controlled character or an active hero. An item that the server took
// away between a drag's start and its drop is no fault: moving it does
// nothing (one Debug line), and it can be neither dropped nor destroyed.
#pragma once

#include <cstdint>

constexpr uint32_t EQUIP_MASK_ALL = 0x1ff;  // one bit for each of the nine equipment slots

// The answers of GmItemGetToolUse: no, a placed bag (never a tool target),
// and the two yes answers.
constexpr uint32_t GM_ITEM_TOOL_NO = 0;
constexpr uint32_t GM_ITEM_TOOL_BAG = 8;
constexpr uint32_t GM_ITEM_TOOL_YES = 11;
constexpr uint32_t GM_ITEM_TOOL_YES_ALT = 12;

// Interface sounds (archive file ids) of the equip actions.
constexpr uint32_t GM_ITEM_SOUND_EQUIP = 91608;
constexpr uint32_t GM_ITEM_SOUND_UNEQUIP = 91625;

// An armour slot (0x1fc) / a hand slot (0x3) in the mask.
bool GmItemEquipMaskIsArmor(uint32_t equipMask);
bool GmItemEquipMaskIsHeld(uint32_t equipMask);

// The agent that owns an inventory (not 0): the controlled character for the
// player's inventory, else the first active hero with that inventory, else 0.
uint32_t GmItemGetInventoryAgent(uint32_t inventoryId);
// The inventory of an agent (not 0): the player's for the controlled
// character, else the active hero's once the server has created it, else 0.
uint32_t GmItemGetAgentInventory(uint32_t agentId);

// Drops into the world: only on a game map and while no cinematic runs; an
// item whose flags have 0x100 never; a bag only when it is not the bag of
// bag slot 0 and holds nothing. Unknown items answer false. The same two
// tests decide whether the touch layout offers an item (or bag) the game
// view's item action.
bool GmItemCanDropGold();
bool GmItemCanDrop(uint32_t itemId);
bool GmItemCanDropBag(uint32_t bagItemId);
// Every item that is not a bag; a bag that holds nothing and is not in bag
// slot 0. Unknown items answer false.
bool GmItemCanDestroy(uint32_t itemId);
// A bag item whose bag occupies a bag slot (item id 0: false).
bool GmItemIsBagInUse(uint32_t itemId);
// Whether the tool item dragged onto the item can be used on it: one of the
// GM_ITEM_TOOL_* answers; callers read the two yes answers as yes.
uint32_t GmItemGetToolUse(uint32_t itemId, uint32_t toolItemId);

// The text naming the upgrade components of one kind for an item type:
// GM_ITEM_UPGRADE_NAME_EXTRA (39906) for the kind 0x4000000; for the kinds
// 0x10000 and 0x100000 the type's own name when the type takes components
// of that kind (the archive names no kind apart); else 100298 (none, also
// for a type outside the table).
constexpr uint32_t GM_ITEM_UPGRADE_KIND_FIRST = 0x10000;
constexpr uint32_t GM_ITEM_UPGRADE_KIND_SECOND = 0x100000;
constexpr uint32_t GM_ITEM_UPGRADE_KIND_EXTRA = 0x4000000;
constexpr uint32_t GM_ITEM_UPGRADE_NAME_EXTRA = 39906;
constexpr uint32_t GM_ITEM_UPGRADE_NAME_NONE = 100298;
uint32_t GmItemTypeGetUpgradeName(uint32_t itemType, uint32_t flags);

// Plays the equip sound, then asks to put the item on the agent (the
// controlled character: message 48; an active hero: 49).
void GmItemEquip(uint32_t sourceItemId, uint32_t targetAgentId);
// Plays the unequip sound, then asks to take the piece of the equipment slot
// off into the slot of the player's bag at the bag slot (79 or 80; bag id 0
// when no bag is there).
void GmItemUnequip(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag,
                   uint32_t targetSlot);
// Moves the item, or `quantity` of its stack, into the slot of the player's
// bag at the bag slot: a placed (empty) bag by 125, a whole stack by 114, a
// part by the split 117 (no sound); a worn item, always whole, through
// GmItemUnequip. A bag that holds items does not move.
void GmItemMoveToBag(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag,
                     uint32_t targetSlot);
