// Skills and attributes: the skill rows with their energy table, skill
// scaling by attribute rank, skill-bar conflicts, and the attribute rows with
// their iteration by profession.
//
// Invariants:
// - A skill row's id is its index; `pairedSkill` is a skill id or SKILLS;
//   `attribute` is below CHAR_ATTRIBS or equal to it (none); `title` is below
//   TITLES or equal to it; `energy` indexes the energy table; a skill has
//   either an energy cost or an adrenaline cost, never both; an energy
//   upkeep (scale3[0] == CONST_SKILL_UPKEEP) never comes with a health
//   sacrifice; `providedLink` is 0..3, `comboConditions` within 0x1F and
//   `weaponMask` within 0xFF.
// - The attribute order lists every attribute once, grouped by profession
//   in ascending order; the order inside one profession is part of the data.
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

// Skill flags (the other bits are the character client's).
constexpr uint32_t CONST_SKILL_FLAG_ONE_PER_BAR = 0x4;       // at most one such skill on a bar
constexpr uint32_t CONST_SKILL_FLAG_REPEATABLE = 0x10;       // may stand in several slots
constexpr uint32_t CONST_SKILL_FLAG_LIMITED = 0x80000;       // at most two such skills on a bar
constexpr uint32_t CONST_SKILL_FLAG_PAIRED_FORM = 0x400000;  // the counterpart form of pairedSkill

constexpr uint32_t CONST_SKILL_UPKEEP = 0x20000;  // scale3[0] of a skill with an energy upkeep
constexpr uint32_t CONST_SKILL_UNBOUNDED = 9999;  // scaled value without a bound
constexpr uint32_t CONST_SKILL_NO_RECHARGE = 0x7fffffff;
constexpr uint32_t CONST_SKILL_ENERGY_COSTS = 19;
constexpr uint32_t CONST_SKILL_RANK_MAX = 15;

// The two titles whose skills exclude each other on one bar.
constexpr uint8_t CONST_SKILL_TITLE_RIVAL_A = 5;
constexpr uint8_t CONST_SKILL_TITLE_RIVAL_B = 6;

struct ConstSkill {
    uint32_t id;
    uint32_t opaque0;
    uint32_t chapter;          // 0..5
    uint32_t type;             // 0..29
    uint32_t flags;            // CONST_SKILL_FLAG_*
    uint32_t comboConditions;  // needed on the target: bits 0x1..0x10; 0 = none
    uint32_t weaponMask;       // needed in hand: bits 0x1..0x80; 0 = none
    uint32_t flagWords[2];
    uint32_t opaque1;
    uint8_t profession;  // 0..10
    uint8_t attribute;   // CHAR_ATTRIBS = none
    uint8_t title;       // TITLES = none
    uint8_t reserved0;
    uint32_t pairedSkill;  // SKILLS = none
    uint8_t providedLink;  // the combo link the skill provides: 1..3, 0 = none
    uint8_t targetKind;  // whom the skill may be used on (CharCliAgentIsValidTarget); 0 = no target
    uint8_t opaque2;
    uint8_t templateByte;  // 1: may stand in a build template
    uint8_t opaque3;
    uint8_t energy;  // index into the energy table
    uint8_t healthSacrifice;
    uint8_t reserved1;
    uint32_t adrenaline;  // read as 16 bits; 0 = none
    float activation;     // seconds; 0 = instant
    float aftercast;      // seconds
    uint32_t scale3[2];   // third scaled value at rank 0 and 15
    uint32_t recharge;    // seconds; 0 or CONST_SKILL_NO_RECHARGE = none
    uint32_t keys[2];
    uint32_t opaque4;    // 0..7
    uint32_t scale1[2];  // first scaled value at rank 0 and 15
    uint32_t scale2[2];  // second scaled value at rank 0 and 15
    float range;
    float area;
    uint32_t effects[6];  // EFFECTS = none
    uint32_t iconFileId;
    uint32_t largeIconFileId;
    uint32_t thirdFileId;
    uint32_t nameTextId;
    uint32_t descTextId;  // takes the scaled values as parameters 10, 11 and 12
    uint32_t conciseTextId;
};

struct ConstAttrib {
    uint32_t profession;  // 1..10, or CHAR_PROFESSIONS for no profession
    uint32_t id;
    uint32_t nameTextId;
    uint32_t descTextId;
    uint32_t isPrimary;  // 1 for the one primary attribute of a profession
};

// Skill ids come from servers: an unknown id logs and gives an unused row
// (id SKILLS, no attribute, title or paired skill, the empty texts).
const ConstSkill* ConstSkillGetData(uint32_t skill);

// The energy cost of an energy index (a skill row's own `energy` byte).
const uint32_t* ConstSkillGetEnergy(unsigned index);

// The value at attribute rank `rank` on the line through value0 (rank 0)
// and value15 (rank 15), rounded to the nearest integer; never below 0.
uint32_t ConstSkillScaleValue(unsigned rank, uint32_t value0, uint32_t value15);

// True for the skill types 3, 15, 16 and 20.
bool ConstSkillIsSpecialType(uint32_t type);

// The slots of a skill bar whose skills conflict with placing `skill` in
// `barSlot`: bit i for slot i. Works on rows, so callers with rows of their
// own (and the table accessor below) share it; a null bar entry is an
// empty slot.
uint8_t ConstSkillGetConflictsOfRows(const ConstSkill& skill, unsigned barSlot,
                                     const ConstSkill* const barRows[CHAR_SKILL_HOTKEYS]);

// The slots of the bar `barSkills` that conflict with placing `skill` in
// `barSlot` (bit i for slot i). Every id must be a skill id: the bar holds
// only skills the character client accepted.
uint8_t ConstSkillGetConflicts(uint32_t skill, unsigned barSlot,
                               const uint32_t barSkills[CHAR_SKILL_HOTKEYS]);

// Attribute ids come from servers: an unknown id logs and answers as an
// attribute of no profession with the empty texts.
uint32_t ConstAttribGetProfession(uint32_t attribute);
uint32_t ConstAttribGetNameTextId(uint32_t attribute);
uint32_t ConstAttribGetDescTextId(uint32_t attribute);
bool ConstAttribIsPrimary(uint32_t attribute);

// Attribute iteration by profession. Start with *cursor = 0; each call
// returns the next attribute of `profession`, or CHAR_ATTRIBS at the end.
uint32_t ConstAttribGetNext(uint32_t profession, unsigned* cursor);
