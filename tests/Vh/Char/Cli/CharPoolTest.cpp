// Agent pools: lazy regeneration on an injected clock, the clamps, range and
// rate changes, and the agent state operations that the pool messages use.
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharPool.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

// Rates are per second while times are in milliseconds, so a rate of 2 over 5000 adds 10.
CharPool Pool(float value, float max, float rate, uint32_t time = 0) {
    return CharPool{value, max, rate, time};
}

TEST(CharPool, RegeneratesLazilyUpToItsMax) {
    CharPool pool = Pool(50.0f, 100.0f, 2.0f, 1000);
    // 5 s at 2 per second gives 50 + 10 = 60. At 31000 the sum would be 50 + 60 = 110, which the
    // max cuts to 100.
    EXPECT_FLOAT_EQ(CharPoolPeek(pool, 6000), 60.0f);
    EXPECT_FLOAT_EQ(pool.value, 50.0f) << "a peek stores nothing";
    EXPECT_FLOAT_EQ(CharPoolPeek(pool, 31000), 100.0f);
    // Unlike the peek, an advance stores both the value and the time, so later growth counts from
    // 6000.
    EXPECT_FLOAT_EQ(CharPoolAdvance(pool, 6000), 60.0f);
    EXPECT_EQ(pool.time, 6000u);
}

TEST(CharPool, FallingPoolStopsAtZeroOrWhereItWas) {
    CharPool empty = Pool(0.0f, 100.0f, -3.0f);
    EXPECT_FLOAT_EQ(CharPoolPeek(empty, 10000), 0.0f);
    // The lower bound is 0 or the stored value, whichever is lower, so a falling pool that is
    // already at -5 is neither raised to 0 nor drained further.
    CharPool below = Pool(-5.0f, 100.0f, -3.0f);
    EXPECT_FLOAT_EQ(CharPoolAdvance(below, 10000), -5.0f);
    // The advance moved the time to 10000 even though the value stood still, so only 2 s count
    // here: -5 + 2 * 3 = 1.
    below.rate = 3.0f;
    EXPECT_FLOAT_EQ(CharPoolPeek(below, 12000), 1.0f);
}

TEST(CharPool, ClockAcrossTheWrapAndBackwards) {
    CharPool pool = Pool(10.0f, 100.0f, 1.0f, 0xfffff000u);
    EXPECT_FLOAT_EQ(CharPoolPeek(pool, 0x00000f00u), 10.0f + 0x1f00 * 0.001f) << "across the wrap";
    // The difference is -0x1000 when read as signed. Read as unsigned it would be a huge span and
    // fill the pool to 100.
    EXPECT_FLOAT_EQ(CharPoolPeek(pool, 0xffffe000u), 10.0f) << "a clock that moved back";
}

TEST(CharPool, RangeChanges) {
    struct Case {
        float value, range, expected;
    };
    // With adjust, the value moves by the same amount as the max: 90 + 20 = 110 and 90 - 20 = 70.
    // The last case shows that 10 - 20 stays at -10 and is not raised to 0.
    const Case cases[] = {{90, 120, 110}, {100, 120, 120}, {90, 80, 70}, {10, 80, -10}};
    for (const Case& c : cases) {
        CharPool pool = Pool(c.value, 100.0f, 0.0f);
        EXPECT_TRUE(CharPoolSetRange(pool, 0, c.range, true));
        EXPECT_FLOAT_EQ(pool.value, c.expected) << c.value << " to max " << c.range;
        EXPECT_FLOAT_EQ(pool.max, c.range);
    }
    CharPool same = Pool(50.0f, 100.0f, 2.0f, 0);
    EXPECT_FALSE(CharPoolSetRange(same, 5000, 100.0f, true));
    EXPECT_EQ(same.time, 0u) << "an unchanged max does not advance the pool";
    CharPool plain = Pool(90.0f, 100.0f, 0.0f);
    CharPoolSetRange(plain, 0, 120.0f, false);
    EXPECT_FLOAT_EQ(plain.value, 90.0f) << "without adjust the value stays";
}

TEST(CharPool, SetOperations) {
    CharPool pool = Pool(50.0f, 100.0f, 2.0f, 0);
    EXPECT_FALSE(CharPoolSetRate(pool, 1000, 2.0f));
    EXPECT_TRUE(CharPoolSetRate(pool, 1000, 0.0f));
    EXPECT_FLOAT_EQ(pool.value, 52.0f) << "advanced to the change at the old rate";
    CharPoolSetValue(pool, 2000, 150.0f);
    EXPECT_FLOAT_EQ(pool.value, 100.0f);
    CharPoolSetFraction(pool, 3000, 0.25f);
    EXPECT_FLOAT_EQ(pool.value, 25.0f);
    // The delta is added to the base, 10 - 30 = -20, and the last argument turns on the lower
    // clamp. The final call passes false and keeps the -20.
    CharPoolSet(pool, 4000, 10.0f, -30.0f, true);
    EXPECT_FLOAT_EQ(pool.value, 0.0f) << "a positive base clamps at 0";
    CharPoolSet(pool, 4000, -4.0f, -30.0f, true);
    EXPECT_FLOAT_EQ(pool.value, -4.0f) << "a negative base clamps at itself";
    CharPoolSet(pool, 4000, 10.0f, -30.0f, false);
    EXPECT_FLOAT_EQ(pool.value, -20.0f);
    // The threadsafe style runs each death statement in a freshly started process, so the failed
    // assertion does not end this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CharPoolSetFraction(pool, 0, 1.5f), Literal("fraction <= 1.0f"));
    EXPECT_DEATH(CharPoolSetRange(pool, 0, 0.0f, true), Literal("range > 0"));
}

class CharAgentState : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ASSERT_TRUE(AgentSrvTimeSet(1000));  // the server world's clock the pools run on
    }
    void TearDown() override {
        // The context is detached before it is destroyed, so the current context never points at
        // freed memory.
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    // Requires an existing record, since the lookup result is used without a null check. Read the
    // reference at once, because a later event can grow the array.
    static const CharPool& PoolOf(uint32_t agent, unsigned index) {
        return CharAgentStateFind(agent)->pool[index];
    }

    PropContext* m_props = nullptr;
};

TEST_F(CharAgentState, EventsAndStatus) {
    EXPECT_EQ(CharAgentStateFind(9), nullptr);
    CharAgentStateOnEvent(9, 41, 200);
    ASSERT_NE(CharAgentStateFind(9), nullptr);
    EXPECT_EQ(CharAgentStateFind(3)->flags, 0u) << "the array grew with fresh records";
    EXPECT_FLOAT_EQ(PoolOf(3, 0).max, 1.0f);
    EXPECT_FLOAT_EQ(PoolOf(9, 0).max, 200.0f);
    EXPECT_FLOAT_EQ(PoolOf(9, 1).max, 200.0f) << "the energy pools share their max";
    EXPECT_FLOAT_EQ(PoolOf(9, 0).value, 200.0f);
    CharAgentStateOnEvent(9, 42, 480);
    // Fractions count against the max: 0.5 * 480 = 240 here, 0.01 * 480 = 4.8 per second next, and
    // 0.25 * 480 = 120 after the 5 s.
    CharAgentStateOnFloatEvent(9, 34, 0.5f);
    CharAgentStateOnFloatEvent(9, 44, 0.01f);  // 4.8 per second
    AgentSrvAdvanceTime(5000);
    CharAgentStateOnFloatEvent(9, 16, 0.25f);  // the peek, then a quarter more
    EXPECT_FLOAT_EQ(PoolOf(9, 2).value, 240.0f + 24.0f + 120.0f);
    // Pool 1 starts at 0.5 * 200 = 100 and falls by 0.1 * 200 = 20 per second, so after 2 s it
    // holds 60 while pool 0 still holds 200. The loss of 50 is taken from the 60, and pool 0 ends
    // at 10.
    CharAgentStateSetPool1(9, 0.5f, -0.1f);
    AgentSrvAdvanceTime(2000);
    CharAgentStateOnFloatEvent(9, 52, -0.25f);  // from the lower energy pool
    EXPECT_FLOAT_EQ(PoolOf(9, 0).value, 100.0f - 40.0f - 50.0f);

    CharAgentStateSetFlags(9, CHAR_STATUS_DEAD);
    for (unsigned pool = 0; pool < CHAR_POOLS; ++pool) {
        EXPECT_FLOAT_EQ(PoolOf(9, pool).value, 0.0f) << pool;
        EXPECT_FLOAT_EQ(PoolOf(9, pool).rate, 0.0f) << pool;
    }
    CharAgentStateOnEvent(9, 42, 500);
    EXPECT_FLOAT_EQ(PoolOf(9, 2).value, 0.0f) << "a dead agent's max changes without the value";
    // The refill to 500 also proves that the max did change while the agent was dead.
    CharAgentStateOnEvent(9, 32, 0);
    EXPECT_FLOAT_EQ(PoolOf(9, 2).value, 500.0f);
}

}  // namespace
