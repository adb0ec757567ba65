// Character texts: conditions, damage types, factions, kinds, mission
// medals and professions, the chapter that introduced each profession, the
// weekly rotations shown at login, and the non-combatant tags.
//
// Invariants:
// - Weeks of the rotations turn on Mondays at 15:00 UTC.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_MISSION_MEDAL_NONE = 0;
constexpr uint32_t CONST_CHAR_CONDITIONS = 9;
constexpr uint32_t CONST_CHAR_DAMAGE_TYPES = 14;
constexpr uint32_t CONST_CHAR_FACTIONS = 4;
constexpr uint32_t CONST_CHAR_KINDS = 12;
constexpr uint32_t CONST_CHAR_MEDALS = 4;  // medals 1..3
constexpr uint32_t CONST_ROTATION_EPOCH_MINUTES = 222660;
constexpr uint32_t CONST_MINUTES_PER_WEEK = 10080;

// These take values from servers: an unknown one logs and gives the empty
// text (profession chapter: 0).
uint32_t ConstCharGetConditionTextId(uint32_t condition);
uint32_t ConstCharGetDamageTextId(uint32_t damage);
uint32_t ConstCharGetDamageDescTextId(uint32_t damage);
uint32_t ConstCharGetFactionTextId(uint32_t faction);
uint32_t ConstCharGetKindTextId(uint32_t kind);
uint32_t ConstCharGetKindSlayingTextId(uint32_t kind);
uint32_t ConstCharGetMissionMedalTextId(uint32_t missionMedal);
uint32_t ConstCharGetProfessionName(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
uint32_t ConstCharGetProfessionDescTextId(uint32_t profession);
uint32_t ConstCharGetProfessionChapter(uint32_t profession);
// The profession's title on its creation card. The game data holds no
// second name per profession yet: the title is the profession's name.
uint32_t ConstCharGetProfessionTitle(uint32_t profession);

// This week's entries, from the clock (TimeGetMinutes) or from given minutes
// since 2001-01-01 00:00 UTC.
uint32_t ConstCharGetWeeklyRotationA();
uint32_t ConstCharGetWeeklyRotationB();
uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes);

// True for the tags 'nonc' and 'nonn'.
bool ConstCharIsNonCombatantTag(uint32_t tag);
