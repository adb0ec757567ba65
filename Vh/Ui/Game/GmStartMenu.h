// The start menu's items: the fixed list of START_MENU_ITEMS launchers of
// the player's windows (key command, label, window preference record, rules
// and touch-layout page of each; the icon groups are the icon control's,
// GmStartMenuIconGroup), the rules that decide from the mission state
// whether an item is listed and whether it can be chosen, and the shortcut
// icons on the HUD whose placement lives in the item's window preference
// record.
//
// Invariants:
// - Every function takes an item below START_MENU_ITEMS (asserted: items
//   are the program's own numbers, never a server's).
// - Items sharing a key command (10 / 11, 13 / 14) are never both usable:
//   their visibility rules exclude each other.
// - A shortcut icon is placed exactly when bit START_MENU_PREF_NOT_PLACED of
//   its window preference record is clear; removing an icon always writes
//   the not-placed record, whether the icon existed or not.
// - The mission state is read through one GmStartMenuWorld (the clients by
//   default; a test installs its own). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t START_MENU_ITEMS = 17;
constexpr uint32_t START_MENU_NONE = START_MENU_ITEMS;
// The OS key of an item whose command has no bound key.
constexpr uint32_t START_MENU_NO_KEY = 117;
// Window preference flags of a shortcut icon: written, not placed.
constexpr uint32_t START_MENU_PREF_WRITTEN = 0x1;
constexpr uint32_t START_MENU_PREF_NOT_PLACED = 0x2;

uint32_t GmStartMenuGetItemPref(uint32_t item);
uint32_t GmStartMenuGetItemTouchPage(uint32_t item);  // 0: the touch layout does the same
// The label, coded (a scratch buffer: copy it before the next text).
const char16_t* GmStartMenuGetItemText(uint32_t item);
bool GmStartMenuIsItemVisible(uint32_t item);
bool GmStartMenuIsItemEnabled(uint32_t item);
// Visible and enabled, and for party search a party to search for.
bool GmStartMenuIsItemUsable(uint32_t item);
// Either output may be null; the OS key is START_MENU_NO_KEY when none is
// bound.
void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyCommand, uint32_t* osKey);
// The *enumIndex-th item (from 0) with that key command, *enumIndex then
// advanced; START_MENU_NONE (index unchanged) when there is none.
uint32_t GmStartMenuFindItemByKey(uint32_t keyCommand, uint32_t* enumIndex);

bool GmStartMenuIsIconPlaced(uint32_t item);
// The shortcut icon as the parent's child `code` at its stored place (an
// existing child with that code is replaced).
void GmStartMenuCreateIcon(uint32_t item, FrameId parent, uint32_t code);
// As GmStartMenuCreateIcon, with the icon's bottom-left corner at `point`
// (parent coordinates) anchored to the nearest edges; the place is stored.
void GmStartMenuPlaceIcon(uint32_t item, FrameId parent, uint32_t code, const float point[2]);
void GmStartMenuRemoveIcon(uint32_t item, FrameId parent, uint32_t code);

// What the rules read of the mission, the party, the character and the
// platform.
struct GmStartMenuWorld {
    uint32_t (*mapKind)();  // MISSION_MAP_*
    bool (*observing)();
    uint32_t (*missionType)();
    uint32_t (*missionFlags)();
    bool (*chapterFive)();
    uint32_t (*partyId)();  // the player's party; 0 without one
    bool (*hasScores)();    // the character has a score entry
    bool (*handheld)();     // the handheld gaming platform
};
// Null restores the defaults.
void GmStartMenuSetWorld(const GmStartMenuWorld* world);
const GmStartMenuWorld& GmStartMenuGetDefaultWorld();
