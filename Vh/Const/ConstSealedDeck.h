// Sealed decks: the per-profession skill pools of sealed-deck missions, the
// deal of a deck from a 32-bit seed, and the test whether one skill belongs
// to the deck of a seed.
//
// Invariants:
// - The game server deals the same deck from the same seed: every deal
//   seeds its own exact minimal-standard generator (CRandomExact) and takes
//   its draws in a fixed order, so nothing else may draw from it.
// - A pool holds each skill once and no skill is in two pools; a fixed-skill
//   entry of SKILLS means none and is never dealt.
// - Pure functions over constant data: any thread may call them.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t SEALED_DECK_SECTIONS = 10;
constexpr uint32_t SEALED_DECK_STANDARD_SIZE = 20;  // the deck size with its own counts
constexpr uint32_t SEALED_DECK_ALL_PROFESSIONS = 11;

struct ConstSealedPool {
    const uint32_t* skills;
    uint32_t count;
};

// Appends the dealt skills of `profession` (1..10; 0 only the common
// skills; SEALED_DECK_ALL_PROFESSIONS every section, then the common
// skills). A seed of 0 deals nothing.
void ConstSealedDeckBuild(TArray<uint32_t>* deck, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool noElite);
// True when `skill` is in the profession's part of the deck of a standard
// size dealt from `seed` (its elite part with `elite`); any skill when the
// seed is 0. A profession above 10 is logged and answers false.
bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);

bool ConstSealedDeckIsMission(uint32_t mission);
// Missions where every skill may be used and the chapter test is skipped.
bool ConstSealedDeckIsOpenMission(uint32_t mission);

// One deal of `count` skills: one from each non-empty extra pool, the rest
// from the remaining extra entries and the main pool.
void ConstSealedDeckDraw(TArray<uint32_t>* deck, ConstSealedPool main, ConstSealedPool extra1,
                         ConstSealedPool extra2, uint32_t seed, uint32_t count);
// True when the same deal would hold `skill`.
bool ConstSealedDeckDrawContains(uint32_t skill, ConstSealedPool main, ConstSealedPool extra1,
                                 ConstSealedPool extra2, uint32_t seed, uint32_t count);
// Appends every entry but SKILLS; returns how many were appended.
uint32_t ConstSealedDeckAddFixed(TArray<uint32_t>* deck, ConstSealedPool fixed);

// The pools of a profession (1..10), for the deck builder's display.
struct ConstSealedSection {
    uint32_t profession;
    ConstSealedPool main;
    ConstSealedPool extra1;
    ConstSealedPool extra2;
    ConstSealedPool elite;
    ConstSealedPool fixed;
    uint32_t mainCount;   // main deal of a standard deck, fixed skills included
    uint32_t eliteCount;  // elite deal of a standard deck
};
const ConstSealedSection* ConstSealedDeckGetSection(uint32_t profession);  // null outside 1..10
ConstSealedPool ConstSealedDeckGetCommon();
