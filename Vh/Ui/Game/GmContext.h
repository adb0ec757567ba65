// The game UI context: the little state of the game windows that outlives
// any one window (the deck builder's per-agent words, the hero commander
// records and slots, the world map's zoom, the party battle selection, the
// party search tab and the battle guide's names). It is created,
// reset and destroyed with the UI shell's context; windows reach it only
// through GmContextGet.
//
// With it go the contexts of five other game UI modules, created, reset
// and destroyed through the table of GmContextModule records in
// GmContext.cpp, always in the order of EGmContextModule (each module's
// issue fills its row there; an empty row does nothing). A reset also
// empties the skill lists' open groups (SkillListContext).
//
// Invariants:
// - One context at a time: GmContextCreate asserts that none exists
//   ("!s_context"); GmContextReset and GmContextGet that one does
//   ("s_context"). GmContextDestroy runs the modules' destroys and frees the
//   context when there is one.
// - A reset sets every field to its value at creation and keeps the arrays'
//   storage: the hero commander list empty, each battle name empty (one
//   terminator).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr unsigned GM_DECK_BUILDER_WORDS = 8;  // the controlled character and 7 heroes
constexpr unsigned GM_HERO_COMMANDER_SLOTS = 7;
constexpr unsigned GM_HERO_COMMANDER_GROWTH = 21;
constexpr unsigned GM_BATTLE_NAME_GROWTH = 128;
constexpr float GM_WORLD_MAP_ZOOM_START = 1.0f;
constexpr uint32_t GM_PARTY_BATTLE_SELECTION_START = 11;
constexpr uint32_t GM_PARTY_SEARCH_TABS = 3;

// A hero commander window's record, sorted by hero id.
struct GmHeroCommander {
    uint32_t rosterIndex;  // among the player's heroes in the party; -1 until known
    uint32_t slotIndex;    // 0..GM_HERO_COMMANDER_SLOTS - 1
    uint32_t heroId;
};

struct GmContext {
    uint32_t deckBuilder[GM_DECK_BUILDER_WORDS];
    TArray<GmHeroCommander> heroCommanders{GM_HERO_COMMANDER_GROWTH};
    uint32_t heroCommanderSlot[GM_HERO_COMMANDER_SLOTS];  // the hero of each slot; 0 free
    uint32_t heroCommanderLogged;  // bits of the party faults logged with this context
    float worldMapZoom;
    uint32_t partyBattleSelection;  // the battle guide's last battle type
    // The battle guide's names, terminated: in guild halls and in kind-15
    // outposts.
    TArray<char16_t> battleNameGuildHall{GM_BATTLE_NAME_GROWTH};
    TArray<char16_t> battleNameOutpost{GM_BATTLE_NAME_GROWTH};
    uint32_t partySearchTab;  // below GM_PARTY_SEARCH_TABS
};

void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
GmContext* GmContextGet();
bool GmContextExists();

// The game UI modules whose contexts live with this one, in the order they
// are created, reset and destroyed.
enum EGmContextModule : unsigned {
    GM_CONTEXT_MODULE_AUTO_TOURN,
    GM_CONTEXT_MODULE_GUILD,
    GM_CONTEXT_MODULE_HELP_GUIDE,
    GM_CONTEXT_MODULE_OBSERVE,
    GM_CONTEXT_MODULE_PERSON,
    GM_CONTEXT_MODULES
};
struct GmContextModule {
    void (*create)();
    void (*reset)();
    void (*destroy)();
};
// Replaces one module's procedures and returns the former ones (a test
// seam; the product's rows are the table's own).
GmContextModule GmContextSetModule(EGmContextModule module, const GmContextModule& procs);
