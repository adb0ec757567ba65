// The rules the PvP item creation dialog and its lists share: the eight
// item pages with their equip slots and item types, the slot's default type,
// which PvP item and unlock rows a list shows, their order, the packing of
// the chosen upgrades and where a created item goes.
//
// Invariants: row indices and slots come from our own tables and windows
// (asserted); agents, equipment lists and equipped items come from the
// servers and are only read.
#pragma once

#include <cstdint>

constexpr uint32_t PVP_ITEM_PAGES = 8;
constexpr uint32_t PVP_ITEM_TYPE_NONE = 46;
constexpr uint32_t PVP_ITEM_SLOT_NONE = 9;
constexpr uint32_t PVP_ITEM_MODE_BAGS = 255;
constexpr uint32_t PVP_ITEM_KIND_ALL = 0xffffffff;
// The three upgrade kinds, by the page's list codes 5, 6 and 3.
constexpr uint32_t PVP_ITEM_UPGRADE_LISTS = 3;
constexpr uint32_t PVP_ITEM_UPGRADE_CODE[PVP_ITEM_UPGRADE_LISTS] = {5, 6, 3};
constexpr uint32_t PVP_ITEM_UPGRADE_KIND[PVP_ITEM_UPGRADE_LISTS] = {0x10000, 0x100000, 0x4000000};
constexpr uint32_t PVP_ITEM_COLORS = 8;
extern const uint32_t s_pvpColors[PVP_ITEM_COLORS];

// The page's equip slot (a page above 7 asserts and gives slot 9).
uint32_t PvpItemPageSlot(uint32_t page);
uint32_t PvpItemPageTabText(uint32_t page);
// Whether an item type is one of the page's.
bool PvpItemPageTypeFilter(uint32_t page, uint32_t itemType);
// The type a slot's equipment list entry stands for when it names no item.
uint32_t PvpItemSlotDefaultType(uint32_t slot);
// The page an agent opens on: by the type in slot 0, else slot 1 (pages
// 0..2), else page 3.
uint32_t PvpItemPageOfType(uint32_t itemType);

// An upgrade that applies to type c fits an item of type t (46: any).
bool PvpItemUpgradeFits(uint32_t itemType, uint32_t appliesTo);
// The upgrade-kind bit of an unlock row.
uint32_t PvpItemUnlockKindBit(uint32_t unlock);
// Not unlocked for the account.
bool PvpItemIsLocked(uint32_t unlock);
// Whether an upgrade list of the kind bits, profession and item type shows
// the unlock row.
bool PvpItemUnlockListed(uint32_t unlock, uint32_t kindMask, uint32_t profession,
                         uint32_t itemType);
// Whether an item list of the page, slot and profession shows the PvP item
// row.
bool PvpItemRowListed(uint32_t row, uint32_t page, uint32_t slot, uint32_t profession);
// Whether the agent meets the row's attribute requirement.
bool PvpItemRequirementMet(uint32_t agent, uint32_t row);
// The sort of an upgrade list: unlocked first, then by the row's sort key.
bool PvpItemUpgradeGoesAfter(uint32_t a, uint32_t b);
// The agent's profession for the lists: the controlled character's primary,
// an active hero's own, else 11 (none).
uint32_t PvpItemGetAgentProfession(uint32_t agent);

// The chosen upgrades of the lists 5, 6, 3 (0 = none) packed in that order;
// returns the count.
uint32_t PvpItemPackUpgrades(const uint32_t chosen[PVP_ITEM_UPGRADE_LISTS],
                             uint32_t packed[PVP_ITEM_UPGRADE_LISTS]);

// Where a created item goes: equipped in the page's slot (mode 0), or, with
// the equip box shown and unchecked, into the bags (slot 9, mode 255).
struct PvpItemTarget {
    uint32_t slot;
    uint32_t mode;
};
PvpItemTarget PvpItemCreateTarget(uint32_t page, bool boxShown, bool boxChecked);
