// Agent events, equipment, statistics and sounds of the character client:
// the small server messages about one agent (a numbered event with an
// integer or a float, the nine equipment properties, a size change, a
// sound) become context updates and calls of the agent view; the player's
// statistics are committed once the agent view has shown the actions queued
// before them; 3-D sounds started at map points are kept until they end.
//
// Invariants:
// - The five pending event arguments and the pending event value live from
//   the event that sets them to the event that consumes them or the reset.
// - pendingStat is 1 exactly while one commit waits for the agent view.
// - soundArray holds the handles of sounds still playing (finished ones are
//   closed whenever a sound is added) and never more than
//   CHAR_SOUND_LIMIT; the reset stops and closes every one.
// - An event whose component index, statistic or property lies outside its
//   table is refused before anything changes.
#pragma once

#include "Vh/Char/Cli/CharCli.h"

#include <cstdint>

class CCharBase;

constexpr uint32_t CHAR_STATS = 15;
constexpr uint32_t CHAR_STATS_VIS = 8;
constexpr uint32_t CHAR_EVENT_TYPES = 67;   // agent event types 0..66 reach the agent view
constexpr uint32_t CHAR_SOUND_LIMIT = 256;  // 3-D sounds playing at once
constexpr uint32_t CHAR_AGENT_VALUE_LIMIT = 4096;
constexpr uint32_t CHAR_RECENT_EVENT_MS = 2500;
constexpr uint32_t CHAR_SOUND_FADE_MS = 500;

enum ECharEventUiMsg : uint32_t {
    CHAR_UI_CONTROLLED_MSG_190 = 0x07,  // value: the agent
    CHAR_UI_AGENT_EVENT_48 = 0x25,      // CharUiAgentValue
    CHAR_UI_HELD_ITEM = 0x31,           // CharUiAgentValue {agent, item}
    CHAR_UI_HELD_ITEM_GONE = 0x32,      // CharUiAgentValue {agent, 0}
    CHAR_UI_AGENT_KIND_0 = 0x40,        // 0x40 + kind of receive 131 (kinds 0..5)
    CHAR_UI_AGENT_VALUE = 0x46,         // CharUiAgentValue
    CHAR_UI_STAT = 0x66,                // value: the statistic
    CHAR_UI_STAT_VIS = 0x6c,            // CharUiAgentValue {mask, new flags}
    CHAR_UI_SKILL_SHOWN = 0xa5,         // CharUiSkillShown
};
struct CharUiAgentKind0 {
    uint32_t agent;
    uint32_t bit0;
    uint32_t bit1;
};
struct CharUiSkillShown {
    uint32_t agent;
    uint32_t skill;
    uint32_t known;
};

// The shown value of a statistic (asserts stat < CHAR_STATS).
uint32_t CharCliGetStat(uint32_t stat);
// The level that holds an experience value (statistic 0): the experience at
// its start and at its end; the end is CHAR_LEVEL_LAST_END at the last level.
constexpr uint32_t CHAR_LEVELS = 20;
constexpr uint32_t CHAR_LEVEL_LAST_END = 0xffffffff;
void CharCliGetLevelRange(uint32_t experience, uint32_t* start, uint32_t* end);
// 4 when statistics 3 and 1 are equal, 1 when 3 is the larger, else 0.
uint32_t CharCliCompareStat3To1();
// The value receive 147 last reported for the agent (one pair per agent,
// dropped when the agent is forgotten); 0 when none.
uint32_t CharCliAgentGetValue(uint32_t agent);
uint32_t CharCliGetEventAgent64();
// True when the controlled character recorded an agent event 4 or 50 less
// than CHAR_RECENT_EVENT_MS before the server world's clock.
bool CharCliPlayerRecentEvent();
// Bit 0 of the controlled character's movement flags (0 without one).
uint32_t CharCliPlayerTestMoveFlag();
// Turns the character toward the agent at the full turning rate; nothing
// when the agent is gone, the character never turns or both stand at the
// same point.
void CharCliFaceAgent(CCharBase* character, uint32_t agent);
uint32_t CharCliGetDisplayFlags();
bool CharCliTestStatVis(uint32_t bit);  // asserts bit < CHAR_STATS_VIS
// The 3-D sounds kept (for tests and the sound window).
uint32_t CharCliGetSoundCount();
