// Heroes and pets of the character client: the player's hero pool as the
// server reports it, the heroes active as agents under the player's command
// and the pets of agents. Every change is announced to the hero and pet
// windows (FRAME_MSG_GAME + N, the ids below).
//
// Invariants:
// - The pool is sorted by hero id (1..CHAR_HEROES-1, each at most once);
//   the active heroes by agent id, one per agent; pets by pet agent id.
// - A pool record's agent is non-zero exactly while an active record names
//   that hero on that agent.
// - Record pointers handed out stay valid until the table next changes.
#pragma once

#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

constexpr uint32_t CHAR_HEROES = 40;  // hero ids; 0 is unused
constexpr uint32_t CHAR_AI_MODES = 3;
constexpr uint32_t CHAR_HERO_VALUES = 5;
constexpr uint32_t CHAR_HERO_SKILLS = 8;
constexpr uint32_t CHAR_HERO_LOOK_PARTS = 5;
constexpr uint32_t CHAR_HERO_NAME_CHARS = 20;
constexpr uint32_t CHAR_HERO_FLAG_DISABLED = 0x1;
constexpr uint32_t CHAR_PET_NAME_CHARS = 32;

struct CharHeroData {
    uint32_t hero;
    uint32_t agent;  // while active, else 0
    uint32_t level;
    uint32_t values[CHAR_HERO_VALUES];
    uint32_t skillCount;
    uint32_t skills[CHAR_HERO_SKILLS];
    uint32_t flags;                         // CHAR_HERO_FLAG_DISABLED
    uint32_t lookMode;                      // 0: the hero's own look and name
    uint32_t look[CHAR_HERO_LOOK_PARTS];    // (item material << 16) | item file id
    uint32_t colors[CHAR_HERO_LOOK_PARTS];  // dye colours of the same parts
    char16_t name[CHAR_HERO_NAME_CHARS + 1];
};

struct CharHeroActive {
    uint32_t hero;
    uint32_t agent;
    uint32_t inventoryId;
    uint32_t aiMode;
    AgentPoint flagPoint;  // AGENT_INVALID_POSITION when none
    uint32_t target;
};

struct CharPetData {
    uint32_t agent;
    uint32_t owner;
    const char16_t* name;  // never null; valid while the record is
    uint32_t value1;
    uint32_t value2;
    uint32_t aiMode;
    uint32_t target;
};

// Game UI messages (FRAME_MSG_GAME + N).
enum ECharHeroUiMsg : uint32_t {
    CHAR_UI_HERO_ACTIVATED = 0x38,    // const CharHeroActive*
    CHAR_UI_HERO_ADDED = 0x39,        // const CharHeroData*
    CHAR_UI_HERO_AI_MODE = 0x3a,      // const CharHeroActive*
    CHAR_UI_HERO_DEACTIVATED = 0x3b,  // const CharHeroActive* (a copy of the removed record)
    CHAR_UI_HERO_DISABLED = 0x3c,     // const CharHeroData*
    CHAR_UI_HERO_ENABLED = 0x3d,      // const CharHeroData*
    CHAR_UI_HERO_VALUE = 0x3e,        // const CharHeroData*
    CHAR_UI_HERO_TARGET = 0x3f,       // const CharHeroActive*
    CHAR_UI_PET_ADDED = 0x49,         // CharUiPetValue {pet, AI mode}
    CHAR_UI_PET_REMOVED = 0x4a,       // value: the pet agent
    CHAR_UI_PET_AI_MODE = 0x4b,       // CharUiPetValue {pet, AI mode}
    CHAR_UI_PET_TARGET = 0x4c,        // CharUiPetValue {pet, target}
    CHAR_UI_HERO_FLAG_POINT = 0xa0,   // CharUiHeroPoint
    CHAR_UI_PET_RENAMED = 0xad,       // value: the pet agent
};
struct CharUiPetValue {
    uint32_t agent;
    uint32_t value;
};
struct CharUiHeroPoint {
    uint32_t agent;
    AgentPoint point;
};

// The record at *index (then advanced), null past the end.
const CharHeroActive* CharCliHeroEnumActive(unsigned* index);
const CharHeroData* CharCliHeroEnumPool(unsigned* index);
// Binary searches; null when absent.
const CharHeroData* CharCliHeroPoolFind(uint32_t hero);
const CharHeroActive* CharCliHeroFindByAgent(uint32_t agent);
bool CharCliHeroIsDisabled(uint32_t hero);
// Dresses a pool hero in the player's look (mode non-zero) or gives it its
// own look back (mode 0); nothing for a hero not in the pool.
void CharCliHeroSetLook(uint32_t hero, uint32_t mode);

// Copies the pet record; false when absent or past the end.
bool CharCliPetGetData(uint32_t agent, CharPetData* pet);
bool CharCliPetEnum(unsigned* index, CharPetData* pet);
