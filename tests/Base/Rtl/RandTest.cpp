#include "Base/Rtl/Rand.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

namespace {

// Runs each test on a fresh property context of its own.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextDestroy(m_context);
    }

    RandomContext* Random() {
        return static_cast<RandomContext*>(m_context->slot[PROP_SLOT_RANDOM]);
    }

    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(RandomTest, FreshContextSequence) {
    const RandomContext* random = Random();
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->seedA, 0x1f123bb5u);
    EXPECT_EQ(random->seedB, 0x159a55e5u);
    // The first draw, spelled out: ((36969 × 0x55e5 + 0x159a) & 0xffff) << 16
    // plus 18000 × 0x3bb5 + 0x1f12.
    EXPECT_EQ(RandomGetUnsigned(),
              ((((36969u * 0x55e5u + 0x159au) & 0xffffu) << 16) + 18000u * 0x3bb5u + 0x1f12u));
    EXPECT_EQ(RandomGetUnsigned(), 2331188998u);
    EXPECT_EQ(RandomGetUnsigned(), 4033440000u);
    EXPECT_EQ(RandomGetUnsigned(), 3169966213u);
}

TEST_F(RandomTest, SeedingRestartsTheSequence) {
    RandomSetSeed(12345, 67890);
    EXPECT_EQ(RandomGetUnsigned(), 4072777680u);
    EXPECT_EQ(RandomGetUnsigned(), 100752958u);
    RandomSetSeed(12345, 67890);
    EXPECT_EQ(RandomGetUnsigned(), 4072777680u);
    // Zero seeds take the defaults.
    RandomSetSeed(0, 0);
    EXPECT_EQ(Random()->stateA, 0x1f123bb5u);
    EXPECT_EQ(Random()->stateB, 0x159a55e5u);
    EXPECT_EQ(RandomGetUnsigned(), 820856226u);
}

TEST_F(RandomTest, ContextsDrawIndependently) {
    uint32_t first = RandomGetUnsigned();
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    EXPECT_EQ(RandomGetUnsigned(), first);
    PropContextSet(m_context);
    PropContextDestroy(other);
    EXPECT_NE(RandomGetUnsigned(), first);
}

TEST_F(RandomTest, Ranges) {
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandomGetRange(5, 6), 5u);
        EXPECT_EQ(RandomGetRange(5, 5), 5u);  // empty: no division by zero
        uint32_t value = RandomGetRange(10, 20);
        EXPECT_GE(value, 10u);
        EXPECT_LT(value, 20u);
        float f = RandomGetFloatRange(-2.0f, 3.0f);
        EXPECT_GE(f, -2.0f);
        EXPECT_LT(f, 3.0f);
    }
}

TEST_F(RandomTest, LargestDrawStaysBelowOne) {
    // States whose next draw is 0xffffffff.
    Random()->stateA = (11535u << 16) | 3;
    Random()->stateB = 0xffff0000u;
    EXPECT_EQ(RandomStep(Random()), 0xffffffffu);
    Random()->stateA = (11535u << 16) | 3;
    Random()->stateB = 0xffff0000u;
    EXPECT_EQ(RandomGetFloat(), 0x1.fffffep-1f);
    Random()->stateA = 1;                   // next A: 18000
    Random()->stateB = (28567u << 16) | 1;  // next B: 0x10000, low half 0
    EXPECT_EQ(RandomGetFloat(), static_cast<float>(18000.0f * 0x1.fffffep-33));
}

TEST(RandomDeathTest, NeedsAContext) {
    EXPECT_DEATH(
        {
            PropContextSet(nullptr);
            RandomGetUnsigned();
        },
        "Assertion failed: context");
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_OBJECTS));
            RandomGetUnsigned();
        },
        "Assertion failed: context");
}

TEST(CRandom, KnownSequences) {
    struct Case {
        uint32_t seed;
        uint32_t outputs[4];
    };
    const Case cases[] = {
        {1, {48271, 182605794, 1291394886, 1914720637}},
        {0, {264553971, 1346969079, 182032190, 1520243613}},  // the default seed
        // The first step takes the 2^31 correction: one above 48271 mod (2^31 - 1).
        {0x45cc40d3, {2092142767, 110038388, 935968117, 1356010121}},
        {0xdeadbeef, {2068214665, 422828832, 685968384, 329510971}},
        // 2^31 - 1 steps to 0, which restarts from the default seed.
        {0x7fffffff, {123459876, 264553971, 1346969079, 182032190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        CRandom random;
        random.SetSeed(c.seed);
        EXPECT_EQ(random.GetSeed(), c.seed ? c.seed : CRANDOM_DEFAULT_SEED);
        EXPECT_EQ(random.GetState(), random.GetSeed());
        for (uint32_t expected : c.outputs)
            EXPECT_EQ(random.Get(), expected);
    }
}

TEST(CRandomExact, MinimalStandardSequence) {
    // The published minimal-standard values with multiplier 48271, and where
    // CRandom's 32-bit step is one above them.
    struct Case {
        uint32_t seed;
        uint32_t outputs[4];
    };
    const Case cases[] = {
        {1, {48271, 182605794, 1291394886, 1914720637}},
        {0, {264553971, 1346969079, 182032190, 1520243613}},
        {0x7fffffff, {123459876, 264553971, 1346969079, 182032190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        CRandomExact random(c.seed);
        for (uint32_t expected : c.outputs)
            EXPECT_EQ(random.Get(), expected);
    }
    EXPECT_EQ(CRandomExact(0x45cc40d3).Get(), 2092142766u);
    EXPECT_EQ(CRandom(0x45cc40d3).Get(), 2092142767u);
    // Element 10000 from seed 1 (the generator's published check value).
    CRandomExact check(1);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = check.Get();
    EXPECT_EQ(value, 399268537u);
    // A seed above 2^31 reduces through the 64-bit product.
    CRandomExact high(0xffffffff);
    EXPECT_EQ(high.Get(), uint32_t(uint64_t(0xffffffff) * 48271u % 0x7fffffffu));
}

TEST(CRandom, NeverZeroAndBelow2To31) {
    CRandom random(0xfffffffe);
    for (int i = 0; i < 10000; ++i) {
        uint32_t value = random.Get();
        ASSERT_NE(value, 0u);
        ASSERT_LE(value, 0x7fffffffu);
    }
}

TEST(CRandom, RangesAndFloats) {
    CRandom random(99);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(random.GetRange(5, 5), 5u);
        uint32_t value = random.GetRange(3, 7);
        EXPECT_GE(value, 3u);
        EXPECT_LE(value, 7u);
        float f = random.GetFloat();
        EXPECT_GT(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    // The full 32-bit range has width 2^32: no division by zero.
    CRandom full(1);
    EXPECT_EQ(full.GetRange(0, 0xffffffff), 48271u);
    EXPECT_EQ(full.GetRange(0, 0xffffffff), 182605794u);
    // The float is the state times 2^-31.
    CRandom one(1);
    EXPECT_EQ(one.GetFloat(), 48271.0f / 2147483648.0f);
}

// The sample generator printed in the C standard (seed 1: 16838, 5758,
// 10113, 17515, 31051), and every draw within 0..32767 with both ends met.
TEST(CRandom15, CStandardSampleSequenceAndRange) {
    CRandom15 random(1);
    for (uint32_t want : {16838u, 5758u, 10113u, 17515u, 31051u})
        EXPECT_EQ(random.Get(), want);
    random.SetSeed(0);
    uint32_t low = CRANDOM15_MAX, high = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        uint32_t v = random.Get();
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, CRANDOM15_MAX);
}
