// Skill bars and the skill inventory of the character client.
//
// Every character agent the client follows closely (the controlled
// character, its heroes) has a bar of CHAR_SKILL_HOTKEYS hot keys, each
// holding one skill copy {skill id, copy index} with its live state:
// adrenaline gathered and shown, the recharge end, a server-set flag bit,
// the active hot key and the copies with a request in flight. The skill
// inventory is the player's: which skills are known and in how many copies.
// The player's bar edits go to the game server at once and change the bar
// locally; the server's updates arrive through the character messages.
// Every change is announced with a game UI message (CHAR_UI_SKILL_*).
//
// Invariants:
// - A bar exists only after the server sent one with its reset flag; a
//   query about an agent without a bar answers 0 (skill and copy 0, no
//   recharge, not active, not pending).
// - Hot key indices are below CHAR_SKILL_HOTKEYS; a larger one is a broken
//   contract of the caller (assertion). Agent 0 is accepted only by a
//   synthetic client (CHAR_CLIENT_FLAG_SYNTH).
// - Skill 0 is never known; a known skill without a copy count has one copy.
// - Server messages that name a hot key, skill or copy the client cannot
//   use are refused with one Error line and change nothing.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_SKILL_NO_HOTKEY = 8;                  // no active hot key
constexpr uint32_t CHAR_SKILL_STRIKE_ADRENALINE = 25;         // adrenaline of one strike
constexpr uint32_t CHAR_SKILL_RECHARGE_NEVER = 0xffffffff;    // a disabled hot key's end
constexpr uint32_t CHAR_SKILL_RECHARGE_ENDLESS = 0x7fffffff;  // its remaining time
// Copies of one skill are numbered below this (a copy travels as 16 bits
// inside the key of a request in flight).
constexpr uint32_t CHAR_SKILL_COPY_LIMIT = 0x10000;

// Game UI messages of the skill bars and the inventory (FRAME_MSG_GAME + N).
enum ECharSkillUiMsg : uint32_t {
    CHAR_UI_SKILL_COPY_ADDED = 0x51,   // CharUiSkillCopyAdded
    CHAR_UI_SKILL_CONVERTED = 0x54,    // value: the skill converted to
    CHAR_UI_ADRENALINE_GAINED = 0x58,  // CharUiAdrenalineGained
    CHAR_UI_ADRENALINE = 0x59,         // CharUiAgent: the shown adrenaline changed
    CHAR_UI_HOTKEY_FLAG = 0x5a,        // CharUiHotKeyFlag
    CHAR_UI_SKILL_PENDING = 0x5b,      // CharUiSkillCopyState: a request in flight (on) or answered
    CHAR_UI_SKILL_ACTIVE = 0x5c,       // CharUiSkillCopyState: the active hot key
    CHAR_UI_SKILL_RECHARGE = 0x5d,     // CharUiSkillRecharge
    CHAR_UI_SKILL_BAR = 0x5e,          // CharUiAgent: the bar changed
    CHAR_UI_SKILLS_KNOWN = 0x5f,       // none: the known skills were replaced
    CHAR_UI_SKILL_COPY_GONE = 0x60,    // CharUiSkillCopy
};
struct CharUiSkillCopy {
    uint32_t skill;
    uint32_t copy;
};
struct CharUiSkillCopyAdded {
    uint32_t skill;
    uint32_t copy;  // the highest copy index now known
    uint32_t none;  // 0xffffffff
};
struct CharUiAdrenalineGained {
    uint32_t agent;
    float strike;  // adrenaline of one strike (25)
};
struct CharUiHotKeyFlag {
    uint32_t agent;
    uint32_t hotKey;
    uint32_t value;
};
struct CharUiSkillCopyState {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t on;
};
struct CharUiSkillRecharge {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float seconds;  // +infinity: disabled
    float total;
};

// ---------------------------------------------------------------------------
// Skill bars

// The hot key's skill copy (0, 0 when empty or without a bar).
void CharCliSkillBarGetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
// The adrenaline last committed for display.
uint32_t CharCliSkillBarGetAdrenaline(uint32_t agent, uint32_t hotKey);
// Milliseconds of recharge left: 0 ready, CHAR_SKILL_RECHARGE_ENDLESS when
// disabled, and 1 once the end has passed until the server clears it.
uint32_t CharCliSkillBarGetRechargeRemaining(uint32_t agent, uint32_t hotKey);
bool CharCliSkillBarGetHotKeyFlag(uint32_t agent, uint32_t hotKey);
bool CharCliSkillBarIsActive(uint32_t agent, uint32_t hotKey);
// Whether the hot key's skill copy has a request in flight.
bool CharCliSkillBarIsPending(uint32_t agent, uint32_t hotKey);

// Player requests, for an agent with a bar. Using a skill works only on a
// game map (and not for an empty hot key); changing the bar only in an
// outpost or for a synthetic client. A request that is not allowed sends
// nothing and changes nothing.
void CharCliSkillBarUse(uint32_t agent, uint32_t hotKey, uint32_t targetAgent);
// As CharCliSkillBarUse for the active hot key: the server repeats the skill.
void CharCliSkillBarUseAgain(uint32_t agent, uint32_t hotKey);
void CharCliSkillBarSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
// The whole bar from up to CHAR_SKILL_HOTKEYS skills (more are cut); copies
// are numbered by the skill's earlier places on the bar.
void CharCliSkillBarSet(uint32_t agent, unsigned count, const uint32_t* skills);
void CharCliSkillBarSwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);

// ---------------------------------------------------------------------------
// Skill inventory

// Copies of a skill: 0 when not known.
uint32_t CharCliSkillGetCopies(uint32_t skill);
bool CharCliSkillIsKnown(uint32_t skill);
// The known skills in ascending order: start with *cursor = 0; false when
// none is left (skill and copies 0).
bool CharCliSkillEnumKnown(uint32_t* cursor, uint32_t* skill, uint32_t* copies);
// The known-skill bit set (bit i of word i / 32), valid until the next
// change; *words is its word count.
const uint32_t* CharCliSkillGetKnownBits(unsigned* words);

// The next skill after *index that may stand in a build template of the
// chapter and profession: true with its id in *index and *found; false at
// the end of the skill table (both then hold the last id tried).
bool CharCliSkillFindTemplate(uint32_t chapter, uint32_t profession, uint32_t* index,
                              uint32_t* found);

// Starts loading the effect models of a skill placed on a bar.
void CharCliSkillPreloadEffects(uint32_t skill);
