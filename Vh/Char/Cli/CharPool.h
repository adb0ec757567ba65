// Agent pools and status: for every agent id the server names, its status
// flags and three pools (values that change at a rate per second between
// limits) following the agent view's energy (pools 0 and 1, one shared max)
// and health (pool 2) statistics. A pool is brought up to date lazily, from
// the time of its last change, on the server world's clock.
//
// Invariants:
// - Times are u32 milliseconds compared by the sign of their difference; a
//   clock that moved back gives no elapsed time.
// - A pool's value never exceeds its max; it falls below 0 only through a
//   lowered max, and a rate does not take it lower than it was.
// - Server values are checked by the handlers before they reach a pool: a
//   fraction above 1 or not finite and a max of 0 are refused there; the
//   pool operations assert them.
#pragma once

#include <cstdint>

constexpr unsigned CHAR_POOLS = 3;

struct CharPool {
    float value;
    float max;
    float rate;     // units per second
    uint32_t time;  // ms of the last change
};
constexpr CharPool CHAR_POOL_FRESH{1.0f, 1.0f, 0.0f, 0};

struct CharAgentState {
    CharPool pool[CHAR_POOLS];
    uint32_t flags;  // status flags, CHAR_STATUS_DEAD
};

// The value at t (stored with time := t by Advance).
float CharPoolAdvance(CharPool& pool, uint32_t t);
float CharPoolPeek(const CharPool& pool, uint32_t t);
// value := base + delta capped at max; with clampLow not below min(base, 0).
void CharPoolSet(CharPool& pool, uint32_t t, float base, float delta, bool clampLow);
// value := fraction x max (fraction <= 1 asserted).
void CharPoolSetFraction(CharPool& pool, uint32_t t, float fraction);
void CharPoolSetValue(CharPool& pool, uint32_t t, float value);
// A new max (range > 0 asserted); with adjust the value moves with it (a
// decrease in full, an increase up to the new max). False when unchanged.
bool CharPoolSetRange(CharPool& pool, uint32_t t, float range, bool adjust);
bool CharPoolSetRate(CharPool& pool, uint32_t t, float rate);

// The agent state operations run on the server world's clock
// (AgentGetServerTime).

// The agent's record, null when none (any id).
const CharAgentState* CharAgentStateFind(uint32_t agent);
// Pool 1 from a fraction of its max and a rate as a fraction of its max.
void CharAgentStateSetPool1(uint32_t agent, float fraction, float rateFraction);
// Agent events 32 (health full), 41 (energy max), 42 (health max).
void CharAgentStateOnEvent(uint32_t agent, uint32_t event, uint32_t value);
// Float events 33, 34, 43, 44, 16, 55, 52, 62.
void CharAgentStateOnFloatEvent(uint32_t agent, uint32_t event, float x);
// Status flags; a dead agent's pools empty and stop.
void CharAgentStateSetFlags(uint32_t agent, uint32_t flags);
