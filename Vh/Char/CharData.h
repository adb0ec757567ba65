// Character data rules: the appearance word, attribute costs, experience
// steps and trainer prices. The appearance word packs eight appearance
// properties into one u32 (slots cover all 32 bits without overlap; the body
// scale is a 4-bit two's-complement value its readers sign-extend).
#pragma once

#include <cstdint>

enum ECharAppearance : uint32_t {
    CHAR_APPEARANCE_FACE = 0,
    CHAR_APPEARANCE_HAIR_COLOR = 1,
    CHAR_APPEARANCE_HAIR_STYLE = 2,
    CHAR_APPEARANCE_PROFESSION = 3,
    CHAR_APPEARANCE_RACE = 4,
    CHAR_APPEARANCE_BODY_SCALE = 5,
    CHAR_APPEARANCE_SEX = 6,
    CHAR_APPEARANCE_SKIN_COLOR = 7,
    CHAR_APPEARANCES = 8,
};

// The slot's bits of a value; asserts for a slot of 8 or more.
uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value);
// The slot's value in an appearance word; same assert.
uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t word);

// Attribute ranks run 0..CHAR_ATTRIB_RANK_MAX; CHAR_ATTRIB_NO_STEP is the
// cost of a step that does not exist.
constexpr uint32_t CHAR_ATTRIB_RANK_MAX = 12;
constexpr uint32_t CHAR_ATTRIB_NO_STEP = 0xffffffff;
// Points given back when a rank r attribute drops to r - 1 (0 for rank 0);
// asserts for a rank above CHAR_ATTRIB_RANK_MAX.
uint32_t CharDataAttribGetRefund(uint32_t rank);
// Points to raise a rank r attribute to r + 1; CHAR_ATTRIB_NO_STEP at the
// top rank; same assert.
uint32_t CharDataAttribGetNextCost(uint32_t rank);

// Experience needed for the n-th skill point (u32 arithmetic; wraps only far
// above any experience a character reaches).
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements of the largest skill count the experience reaches and of
// the next count.
void CharDataExperienceGetRange(uint32_t experience, uint32_t* current, uint32_t* next);

// A skill trainer's price for the next skill after `count` bought ones.
constexpr uint32_t CHAR_SKILL_PRICES = 21;
uint32_t CharDataGetSkillPrice(uint32_t count, bool reduced);
