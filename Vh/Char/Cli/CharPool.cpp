// Agent pools and status. See Vh/Char/Cli/CharPool.h.
#include "Vh/Char/Cli/CharPool.h"
#include "Vh/Char/Cli/CharCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"

#include <algorithm>

using namespace CharClient;

namespace {

// The pools run on the server world's clock.
uint32_t Now() {
    return AgentGetServerTime();
}

float Seconds(uint32_t from, uint32_t to) {
    // The signed difference survives a wrap of the millisecond clock: from 0xffffff00 to 0x100 is
    // 512 ms, or 0.512 s. A time before the pool's stamp counts as no time passed.
    const int32_t ms = int32_t(to - from);
    return ms > 0 ? float(uint32_t(ms)) * 0.001f : 0.0f;
}

}  // namespace

// Computes the value at t without changing the pool. A value of 10 at a rate of -4 per second
// gives 0 after 5 seconds, while one already at -3 stays at -3 instead of jumping up to 0.
float CharPoolPeek(const CharPool& pool, uint32_t t) {
    float value = pool.value + pool.rate * Seconds(pool.time, t);
    // A falling pool stops at 0, or where it already was below 0.
    value = std::max(value, std::min(pool.value, 0.0f));
    return std::min(value, pool.max);
}

// Makes the value at t the new starting point. It has to run before the rate or maximum changes,
// so the time already passed is counted under the old ones.
float CharPoolAdvance(CharPool& pool, uint32_t t) {
    pool.value = CharPoolPeek(pool, t);
    pool.time = t;
    return pool.value;
}

// Applies a change to a given base. With clampLow, 30 - 50 stops at 0, and a base of -5 losing 10
// stays at -5; without it the result may fall below 0.
void CharPoolSet(CharPool& pool, uint32_t t, float base, float delta, bool clampLow) {
    pool.time = t;
    float value = std::min(base + delta, pool.max);
    if (clampLow)
        value = std::max(value, std::min(base, 0.0f));
    pool.value = value;
}

void CharPoolSetFraction(CharPool& pool, uint32_t t, float fraction) {
    ASSERT_TEXT(fraction <= 1.0f, "fraction <= 1.0f");
    pool.time = t;
    pool.value = fraction * pool.max;
}

void CharPoolSetValue(CharPool& pool, uint32_t t, float value) {
    pool.value = std::min(value, pool.max);
    pool.time = t;
}

bool CharPoolSetRange(CharPool& pool, uint32_t t, float range, bool adjust) {
    ASSERT_TEXT(range > 0.0f, "range > 0");
    if (pool.max == range)
        return false;
    CharPoolAdvance(pool, t);
    const float change = range - pool.max;
    pool.max = range;
    // With adjust the value moves along with the maximum: at 80 of 100, a new range of 120 gives
    // 100 and one of 60 gives 40. Without it the value is only capped, so 60 gives 60.
    if (adjust)
        pool.value = change < 0.0f ? pool.value + change : std::min(pool.value + change, range);
    else
        pool.value = std::min(pool.value, range);
    return true;
}

bool CharPoolSetRate(CharPool& pool, uint32_t t, float rate) {
    if (pool.rate == rate)
        return false;
    CharPoolAdvance(pool, t);
    pool.rate = rate;
    return true;
}

const CharAgentState* CharAgentStateFind(uint32_t agent) {
    return FindAgentState(agent);
}

void CharAgentStateSetPool1(uint32_t agent, float fraction, float rateFraction) {
    CharPool& pool = GrowAgentState(agent).pool[1];
    const uint32_t now = Now();
    // Setting the value first also stamps the time, so the advance inside CharPoolSetRate adds
    // nothing to it. Value and rate are both fractions of the maximum.
    CharPoolSetValue(pool, now, fraction * pool.max);
    CharPoolSetRate(pool, now, rateFraction * pool.max);
}

void CharAgentStateOnEvent(uint32_t agent, uint32_t event, uint32_t value) {
    // Other events leave before GrowAgentState, so they do not create a state for the agent.
    if (event != 32 && event != 41 && event != 42)
        return;
    CharAgentState& state = GrowAgentState(agent);
    const uint32_t now = Now();
    // A dead agent's pools sit at 0, and a larger maximum must not lift them, so the value is then
    // only capped.
    const bool adjust = !(state.flags & CHAR_STATUS_DEAD);
    switch (event) {
        case 32:
            CharPoolSetFraction(state.pool[2], now, 1.0f);
            CharPoolSetRate(state.pool[2], now, 0.0f);
            break;
        case 41:
            CharPoolSetRange(state.pool[0], now, float(value), adjust);
            CharPoolSetRange(state.pool[1], now, float(value), adjust);
            break;
        default:
            CharPoolSetRange(state.pool[2], now, float(value), adjust);
            break;
    }
}

void CharAgentStateOnFloatEvent(uint32_t agent, uint32_t event, float x) {
    // Screens the events for the same reason as above, before a state is created.
    switch (event) {
        case 33:
        case 34:
        case 43:
        case 44:
        case 16:
        case 55:
        case 52:
        case 62:
            break;
        default:
            return;
    }
    CharAgentState& state = GrowAgentState(agent);
    const uint32_t now = Now();
    CharPool& energy = state.pool[0];
    CharPool& health = state.pool[2];
    switch (event) {
        case 33:
            CharPoolSetFraction(energy, now, x);
            break;
        case 34:
            CharPoolSetFraction(health, now, x);
            break;
        case 43:
            // The rate comes as a share of the maximum per second: 0.02 of 50 is 1 point a second.
            CharPoolSetRate(energy, now, x * energy.max);
            break;
        case 44:
            CharPoolSetRate(health, now, x * health.max);
            break;
        case 16:
        case 55:
            // The change is a signed share of the maximum, applied to the current value: at 80 of
            // 500, an x of -0.2 takes 100 and stops at 0.
            CharPoolSet(health, now, CharPoolPeek(health, now), x * health.max, true);
            break;
        default: {
            // 52, 62: from the lower of the two energy pools (pool 1 on a tie).
            const float peek0 = CharPoolPeek(energy, now);
            const float peek1 = CharPoolPeek(state.pool[1], now);
            // With peeks of 60 and 50, a maximum of 100 and an x of -0.1, the pool becomes 50 - 10
            // = 40.
            CharPoolSet(energy, now, peek0 < peek1 ? peek0 : peek1, x * energy.max, true);
            break;
        }
    }
}

void CharAgentStateSetFlags(uint32_t agent, uint32_t flags) {
    CharAgentState& state = GrowAgentState(agent);
    // The new flags replace the old set as a whole.
    state.flags = flags;
    if (!(flags & CHAR_STATUS_DEAD))
        return;
    const uint32_t now = Now();
    for (unsigned pool : {2u, 0u, 1u}) {
        CharPoolSetFraction(state.pool[pool], now, 0.0f);
        // Clearing the rate as well keeps a dead agent's pools from refilling as time passes.
        CharPoolSetRate(state.pool[pool], now, 0.0f);
    }
}
