// The language table: the twelve languages the game offers for its texts and
// districts, in the order the interface lists them, and the checks of
// language codes.
//
// A language code is the operating system's user-language number
// (OsGetUserLanguage: 0 English or other, 1 Korean, 2 French, 3 German,
// 4 Italian, 5 Spanish, 6 Chinese traditional, 7 Chinese simplified,
// 8 Japanese, 9 Polish, 10 Russian) or 17, the table's own further code.
//
// Invariants:
// - The list holds each of the twelve codes exactly once; the user's own
//   language (taken from the locale once, at the first use or at
//   LangInitialize) comes first, the others follow in the base order
//   0, 1, 2, ..., 10, 17. A user language outside the list leaves the base
//   order as it is.
// - Read from the game thread; the list is rebuilt only by LangInitialize.
#pragma once

#include <cstdint>

constexpr unsigned LANG_COUNT = 12;
constexpr uint32_t LANG_NO_TEXT = 100298;  // the name of a code outside the table

// Builds the list for the given user language (the operating system's when
// called without one).
void LangInitialize();
void LangInitialize(uint32_t userLanguage);

unsigned LangGetCount();
// The code at a place of the list; asserts index < LANG_COUNT.
uint32_t LangGetCode(unsigned index);
// The languages a player may choose: codes 0..5 and 7.
bool LangIsValid(uint32_t code);
// The code when it is valid, else the user's language when that is, else 0.
uint32_t LangValidate(uint32_t code);
// The text ids of a language's name and of its second name (LANG_NO_TEXT for
// a code outside the table).
uint32_t LangGetNameTextId(uint32_t code);
uint32_t LangGetAltNameTextId(uint32_t code);
