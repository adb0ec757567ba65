// Character data rules: the appearance word, eight appearance properties
// packed into one u32 (slots cover all 32 bits without overlap; the body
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
