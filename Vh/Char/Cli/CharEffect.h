// Effects (buffs) on agents, as the game server reports them: each effect
// instance (buffId) appears in the source list of the agent that maintains
// it and in the target list of the agent that carries it. An effect nobody
// maintains is timed: it carries its duration and the time it began, which
// the server may restart with a new duration.
//
// Invariants:
// - Per agent both lists are sorted by buffId and hold each buffId once.
// - An agent's lists live from its first reported effect until the agent is
//   forgotten; removing the last effect leaves them empty.
// - A report that contradicts the lists (an id twice, an unknown id, an
//   extension of a maintained effect, a duration that is no time) changes
//   nothing and is logged at severity Error.
#pragma once

#include <cstdint>

struct CharEffectSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t targetAgent;
};

struct CharEffectTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    uint32_t sourceAgent;  // 0: a timed effect
    float duration;        // seconds; 0 for a maintained effect
    uint32_t startMs;      // TimeGetMs time; 0 for a maintained effect
};

// Game UI messages of effects (FRAME_MSG_GAME + N).
enum ECharEffectUiMsg : uint32_t {
    CHAR_UI_EFFECT_TARGET_ADDED = 0x55,     // CharUiEffectTarget
    CHAR_UI_EFFECT_TARGET_EXTENDED = 0x56,  // CharUiEffectExtended
    CHAR_UI_EFFECT_TARGET_REMOVED = 0x57,   // value: the buffId
    CHAR_UI_EFFECT_SOURCE_ADDED = 0x62,     // CharUiEffectSource
    CHAR_UI_EFFECT_SOURCE_REMOVED = 0x63,   // CharUiEffectRemoved
};
// The record points into the list and is valid during the broadcast only.
struct CharUiEffectSource {
    uint32_t agent;
    const CharEffectSource* source;
};
struct CharUiEffectTarget {
    uint32_t agent;
    const CharEffectTarget* target;
};
struct CharUiEffectExtended {
    uint32_t buffId;
    uint32_t value;
    float duration;
};
struct CharUiEffectRemoved {
    uint32_t agent;
    uint32_t buffId;
};

// The agent's effects in buffId order: start with *index = 0; null past the
// end (or without any effect reported for the agent).
const CharEffectSource* CharCliAgentEnumEffectSources(uint32_t agent, uint32_t* index);
const CharEffectTarget* CharCliAgentEnumEffectTargets(uint32_t agent, uint32_t* index);
// The agent's tally (receive 147's value; 0 when none) and morale (100, the
// neutral value, when the server has reported none).
uint32_t CharCliAgentGetTally(uint32_t agent);
int32_t CharCliAgentGetMorale(uint32_t agent);
// Milliseconds left of a timed effect at the current TimeGetMs (0 once run
// out or for a maintained effect).
uint32_t CharCliEffectGetRemainingMs(const CharEffectTarget* target);
