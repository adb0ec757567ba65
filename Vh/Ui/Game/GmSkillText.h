// The skill texts every skill display shares, and the use of a hot-key
// skill: plain functions, no frames and no state of their own.
//
// Texts are coded strings in scratch buffers of this module: each stays
// valid until the next call of the same function (copy it before that).
// The type table is the program's own constant data: a skill row whose type
// carries a flag its type has no text for is a programming error (asserted,
// and walked over the whole skill table by the tests); unknown types and
// attack or global combinations the table does not name log an error and
// show text 3.
#pragma once

#include <cstdint>

struct ConstSkill;

constexpr uint32_t SKILLFLAG_TOUCH = 0x2;
constexpr uint32_t SKILLFLAG_ELITE = 0x4;
constexpr uint32_t SKILLFLAG_HALF_RANGE = 0x8;

// The type line's text id: 1 = no type line, 3 = none known (logged). Plain
// drops the elite, touch and half-range forms; otherwise touch and half range
// show only with concise descriptions (the preference).
uint32_t GmSkGetTypeTextId(uint32_t skill, bool plain);
const char16_t* GmSkGetTypeText(uint32_t skill);  // the plain type line, coded
// The whole description: type line, body with the scaled numbers for ranks
// rankLow..rankHigh, and the attribute or title line.
const char16_t* GmSkGetDescription(uint32_t skill, uint32_t rankLow, uint32_t rankHigh,
                                   bool concise);
// Over ranks 0..12 (0..15 for a title skill), and at one rank; both by the
// concise preference.
const char16_t* GmSkGetDescriptionRange(uint32_t skill);
const char16_t* GmSkGetDescriptionAt(uint32_t skill, uint32_t rank);
// The skill's attribute name, coded (text 1 without an attribute).
const char16_t* GmSkGetAttribName(uint32_t skill);
// The agent's rank for the skill: its attribute's value, or 0..15 for a title
// skill of the controlled character (0 for a hero). Both ids non-zero.
uint32_t GmSkGetAttribRank(uint32_t skill, uint32_t agent);
float GmSkGetActivationTime(uint32_t skill);
// A number of seconds (>= 0) in quarters, coded: "1", "1½", "¼".
const char16_t* GmSkFormatFraction(float value);
// Whether the skill may be used in the current mission.
bool GmSkIsAvailable(uint32_t skill);
// The same on a skill row of the caller's (the id-based forms read the
// constant table's row).
uint32_t GmSkGetTypeTextIdOfRow(const ConstSkill& row, bool plain);
const char16_t* GmSkGetDescriptionOfRow(const ConstSkill& row, uint32_t rankLow, uint32_t rankHigh,
                                        bool concise);
// Uses the skill in the controlled character's hot key (< 8) on the target
// chosen from the manual and automatic targets and the character itself.
void GmSkUseHotkey(uint32_t agent, uint32_t hotKey);
