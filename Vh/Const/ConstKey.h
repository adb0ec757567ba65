// Key tables: the display names of physical keys and key commands, the
// descriptions of commands, and the default key map.
//
// Key codes: physical keys are 0..116 (CONST_KEY_NONE, 116, means no key);
// commands run from CONST_KEY_FIRST (128) to CONST_KEY_TERM (298, exclusive).
// Some codes form numbered families whose name text takes the number (and,
// for hero keys, the hero number) as numeric parameters.
//
// Invariants:
// - The default key map binds each physical key to a command, or leaves it
//   unbound (CONST_KEY_NONE); no command is bound twice.
// - The character of a physical key comes from the keyboard-layout procedure
//   (the OS layer's by default, a test's when one is installed).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_KEYS_PHYSICAL = 117;
constexpr uint32_t CONST_KEY_NONE = 116;
constexpr uint32_t CONST_KEY_FIRST = 128;
constexpr uint32_t CONST_KEY_TERM = 298;
constexpr uint32_t CONST_KEY_CHAR_TEXT = 8;  // a key shown as its character (string parameter 7)

// A key's number within its numbered family, and the hero number for hero
// keys; false for keys of no family.
struct ConstKeyNumber {
    uint32_t number;
    uint32_t hero;  // 0 when the key is not a hero key
};
bool ConstKeyGetFamilyNumber(uint32_t key, ConstKeyNumber* out);

// The coded display name of a key or command. Key codes come from the key
// bindings the player saved: a code that names nothing logs and gives the
// empty text.
const char16_t* ConstKeyGetName(uint32_t key);
// The coded description of a command (CONST_KEY_FIRST..CONST_KEY_TERM - 1).
const char16_t* ConstKeyGetCommandDesc(uint32_t key);
// The default key map (CONST_KEYS_PHYSICAL entries).
const uint32_t* ConstKeyGetDefaultMap();

// The keyboard-layout procedure: the character a physical key types, 0 for
// none. Null restores the OS layer's.
using ConstKeyCharProc = char16_t (*)(uint32_t key);
void ConstKeySetCharProc(ConstKeyCharProc proc);
