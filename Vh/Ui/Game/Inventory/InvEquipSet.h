// The equipment set preferences (InvEquipSetProc, the floating dialog
// "InvEquipSet"): which of the player's four equipment sets
// (ITEM_PLAYER_EQUIP_SETS) are in use, one check box per set bound to
// preference flags PREF_FLAG_EQUIP_SET_1..4. The game view opens it when the
// inventory's equipment panel asks (the inventory's notify 10).
//
// Invariants: the window keeps no state but its frame; a box shows its flag
// as it was when the window opened and every toggle writes that one flag at
// once, so reopening shows what is stored.
#pragma once

#include <cstdint>

constexpr uint32_t INV_EQUIP_SET_CHILD_TEXT = 0;
constexpr uint32_t INV_EQUIP_SET_CHILD_FIRST_BOX = 1;  // box n (1..4) is child n
constexpr uint32_t INV_EQUIP_SET_TEXT_TITLE = 1161;
constexpr uint32_t INV_EQUIP_SET_TEXT_INTRO = 1162;
constexpr uint32_t INV_EQUIP_SET_TEXT_BOX = 1163;  // the set number as its numeric parameter
