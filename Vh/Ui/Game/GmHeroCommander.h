// Hero commander slots: each of the player's heroes in the own party gets a
// fixed commander slot (0..GM_HERO_COMMANDER_SLOTS - 1), which picks its
// agent commander dialog, hot keys and window preferences, and a roster
// index (its place among the player's heroes in the party order). A hero
// keeps its slot while it stays in the party, however others come and go.
// The records live in the game UI context (GmContext: the sorted commander
// records and heroCommanderSlot); the game view calls in when heroes join
// or leave and when the party is rebuilt.
//
// Invariants:
// - heroCommanderSlot[s] == h exactly when a record {.., s, h} exists; the
//   records are sorted by hero id, one per hero, hero id 0 never used.
// - Roster indices of the records are distinct; GM_HERO_COMMANDER_NO_ROSTER
//   until the party names the hero.
// - Party data comes from the server: an eighth hero of the player, a hero
//   the party does not list or an unknown hero logs one line (each fault
//   once per game UI context) and changes nothing, never an assertion.
// - Without a game UI context every call does nothing (lookups answer null).
// - Interface thread only; no locks.
#pragma once

#include "Vh/Ui/Game/GmContext.h"

#include <cstdint>

constexpr uint32_t GM_HERO_COMMANDER_NO_ROSTER = 0xffffffffu;
// Broadcast (FRAME_MSG_GAME + n) when a hero's roster index changed
// ({hero's agent}), and to open a hero's commander again after a sync
// ({hero's agent}).
constexpr uint32_t GM_HERO_COMMANDER_UI_ROSTER = 0x18e;
constexpr uint32_t GM_HERO_COMMANDER_UI_SHOW = 0x1a2;

const GmHeroCommander* GmHeroCommanderFind(uint32_t heroId);
// The record of the hero in a slot; null for a slot past the last or a
// free one.
const GmHeroCommander* GmHeroCommanderGetSlot(uint32_t slot);
// The hero's agent in a slot (0 for a free slot or an inactive hero).
uint32_t GmHeroCommanderGetAgent(uint32_t slot);
// The record of the next occupied slot at or after *enumIndex (start 0),
// moving the index past it; null after the last slot.
const GmHeroCommander* GmHeroCommanderEnumNext(uint32_t* enumIndex);
// The hero's record; a new hero takes the lowest free slot with no roster
// index. Null (one log line) when all slots are taken or the id is 0.
const GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId);
// Adds the hero with its roster index among the player's heroes in the own
// party; a hero the party does not list logs and is not added.
void GmHeroCommanderAddFromParty(uint32_t heroId);
// Frees the hero's slot and record; the heroes behind it in the roster move
// up by one, each announced (GM_HERO_COMMANDER_UI_ROSTER).
void GmHeroCommanderRemove(uint32_t heroId);
// Brings the slots in line with the own party: heroes gone lose their
// slots, the present ones keep theirs (new ones take free slots) with their
// roster indices, and a hero whose commander window was shown is announced
// (GM_HERO_COMMANDER_UI_SHOW) so the game view opens it again.
void GmHeroCommanderSync();

// What the module reads of the party, the mission, the heroes and the
// preferences. Every member is set; GmHeroCommanderSetHost(nullptr)
// restores the defaults.
struct GmHeroCommanderHost {
    uint32_t (*playerId)();
    // The n-th hero entry of the own party {agent, owner, hero id}; false
    // past the last.
    bool (*ownPartyHero)(uint32_t n, uint32_t* agent, uint32_t* owner, uint32_t* heroId);
    uint32_t (*heroAgent)(uint32_t heroId);  // 0: not active or unknown
    bool (*windowVisible)(uint32_t pref);
};
void GmHeroCommanderSetHost(const GmHeroCommanderHost* host);
// The commander window preference of a slot (55.. for slots 0-2, 98.. for
// 3-6).
uint32_t GmHeroCommanderWindowPref(uint32_t slot);
