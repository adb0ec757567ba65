// Helpers every game window uses: interface sounds, the anchor of a placed
// window, skill pictures, territory names, the option tables of the
// preference values the interface owns and the account unlocks shown at
// vendors.
//
// Territories and account features come from servers: an unknown one gets
// the generic answer and one Error log line.
#pragma once

#include "Engine/Sound/Snd.h"

#include <cstdint>

struct PrefMapping;

constexpr uint32_t UI_SOUND_FLAGS = 0x2042;
constexpr uint32_t UI_SOUND_FLAGS_ALT = 0x2062;
// Plays an interface sound (flag: the second set of flags).
HSound UiPlaySound(const char16_t* soundFile, uint32_t flag);

// Anchor flags of a window placed in its parent.
constexpr uint32_t UI_ANCHOR_LEFT = 2;
constexpr uint32_t UI_ANCHOR_TOP = 4;
constexpr uint32_t UI_ANCHOR_RIGHT = 8;
constexpr uint32_t UI_ANCHOR_BOTTOM = 16;
uint32_t UiCalcPlacementAnchor(const float position[2], const float size[2],
                               const float parentSize[2], bool noCentre);

// The picture file of a skill's row (0: none, or no such skill): the
// alternate picture in the alternate skill mode, the large one when asked
// and the HD interface is on.
uint32_t UiGetSkillIconFileId(uint32_t skill, bool allowHd);

constexpr int32_t TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t UI_TERRITORY_TEXT_UNKNOWN = 100298;
uint32_t UiGetTerritoryTextId(int32_t territory);

// The district a character enters a map in: the last visited district's
// territory (else the one in effect, else the account's) and language (a
// language of the territory's districts, else its first); a map of the
// international type (19) goes to the international districts when the
// account's territory shares them. Asserts a mission below MISSIONS.
constexpr uint32_t UI_DISTRICT_LANGUAGE_MAX = 10;
constexpr uint32_t UI_DISTRICT_LANGUAGE_ANY = 11;  // asks for the territory's first
void UiGetPreferredDistrict(uint32_t mission, int32_t* preferredTerritory,
                            uint32_t* preferredLanguage);

// The option table of a preference value; false (count 0) for none.
bool UiPrefGetValueOptions(uint32_t value, const PrefMapping** table, uint32_t* count);

constexpr uint32_t ACCOUNT_UNLOCK_TYPES = 5;
uint32_t UiAccountUnlockGetNameTextId(uint32_t type);
uint32_t UiAccountUnlockGetCount(uint32_t type);
// ACCOUNT_UNLOCK_TYPES for a feature that unlocks nothing.
uint32_t UiAccountUnlockTypeFromFeature(uint32_t feature);
