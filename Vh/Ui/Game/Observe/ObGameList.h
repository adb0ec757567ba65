// The observable games list's rules: the display category a game is shown
// under, the preference flag that remembers a category collapsed, the icon
// of a game's row and the card's running time, which moves on by whole
// minutes.
//
// Invariants:
// - The rules keep no state; the card's clock is the caller's.
// - Game categories and event ids come from the server: any value gives a
//   display category (13 for a game category outside 0..9).
#pragma once

#include <cstdint>

// Display categories (their sort codes and the keys of their rows).
constexpr uint32_t OB_CATEGORY_EVENT = 0;         // game category 0, event 1..24
constexpr uint32_t OB_CATEGORY_NO_EVENT = 10;     // game category 0, no event
constexpr uint32_t OB_CATEGORY_LATER_EVENT = 12;  // game category 0, event 25 and above
constexpr uint32_t OB_CATEGORY_UNKNOWN = 13;      // a game category outside 0..9
constexpr uint32_t OB_CATEGORY_NONE = 14;         // a category row not yet created
constexpr uint32_t OB_GAME_CATEGORIES = 10;

// Event ids 1..24 are the special events, named on their rows.
constexpr uint32_t OB_EVENT_SPECIAL_LAST = 24;

// Preference flags 27..35 remember categories 0..8 collapsed; 0: none.
constexpr uint32_t OB_PREF_FLAG_FIRST_CATEGORY = 27;
constexpr uint32_t OB_PREF_FLAG_LAST_STORED_CATEGORY = 8;

// The row's icon in the list's image sheet; OB_ICON_NONE: no icon child.
constexpr uint32_t OB_ICON_NONE = 0xFFFFFFFF;
constexpr uint32_t OB_MISSION_ID_ICON_3 = 75;

// The card's running time: checked every 30 s, moved on once a minute has
// passed since the last move.
constexpr float OB_CARD_TIMER_SECONDS = 30.0f;
constexpr uint32_t OB_CARD_MINUTE_MS = 60000;

uint32_t ObGameCategoryOf(uint32_t gameCategory, uint32_t eventId);
uint32_t ObGameCategoryPrefFlag(uint32_t displayCategory);

// The mission's row as the icon reads it: its kind, its id and its position
// in the series of kind 12 (1..11; 0 elsewhere).
struct ObMissionIconRow {
    uint32_t kind;
    uint32_t missionId;
    uint32_t seriesPosition;
};
uint32_t ObGameEntryIcon(uint32_t eventId, const ObMissionIconRow& mission);

// The card's clock: the minutes shown and when they were last moved on.
struct ObCardClock {
    uint32_t minutes;
    uint32_t lastUpdateMs;
};
// At a check: when more than a minute passed, adds the whole minutes passed
// and restarts from now (the seconds beyond them are dropped). True when
// the minutes changed.
bool ObGameCardAdvance(ObCardClock* clock, uint32_t nowMs);
