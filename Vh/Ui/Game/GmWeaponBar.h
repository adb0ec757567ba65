// The weapon set bar: the controlled character's weapon sets as overlapping
// weapon slots (GmWeaponSlot.h), the game view's child 126 "WeaponBar". A
// click on a slot, or a next or previous command, asks the server to equip
// that set and marks it at once; the item client's current-set message
// confirms it (the refusal message puts the mark back). Choosing the set
// already equipped puts down a carried bundle; with the party-callout
// modifier held a choice also calls the set's items out to the party.
// Preference flags 13 to 16 show or hide the slots of sets 0 to 3.
//
// Invariants:
// - At most one change is pending; while it is, further selections wait.
// - A slot exists exactly while its set's preference flag is set.
// - The server's current-set message is the truth: it ends a pending change
//   and its set becomes the current one (also when another was asked for).
//   A set index outside the four sets is ignored with one Debug line.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t WEAPON_BAR_MSG_SELECT = 86;  // p1 set index < ITEM_PLAYER_EQUIP_SETS
constexpr uint32_t WEAPON_BAR_MSG_CYCLE = 87;   // p1 not 0 next, 0 previous
constexpr uint32_t WEAPON_BAR_PREF_FIRST = 13;  // preference flag of set 0

uint32_t GmWeaponBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The grid of the slots for a size: columns n (1, 2 or 4), rows 4 / n and
// the cell's side.
struct WeaponBarGrid {
    uint32_t columns;
    uint32_t rows;
    float cell;
};
WeaponBarGrid GmWeaponBarGrid(float width, float height);

// The set the bar shows as equipped and the pending one (UINT32_MAX none),
// for tests.
void GmWeaponBarGetSets(FrameId bar, uint32_t* current, uint32_t* pending);
