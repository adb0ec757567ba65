/*
 * Steps volume and float envelopes through time. Advance adds its argument to the time already
 * passed and returns the value there, so the expected results depend on the order of calls.
 */
#include "Engine/Sound/SndEnvelope.h"

#include <gtest/gtest.h>

namespace {

TEST(SndEnvelope, InterpolatesBetweenKeysAndHoldsTheLast) {
    SndVolumeEnvelope envelope;
    ASSERT_TRUE(envelope.AddKey(-10000, 0));
    ASSERT_TRUE(envelope.AddKey(0, 1000));
    ASSERT_TRUE(envelope.AddKey(-2000, 1000));  // a step: equal times are kept
    EXPECT_EQ(envelope.Advance(0), -10000);
    EXPECT_EQ(envelope.Advance(500), -5000);
    EXPECT_FALSE(envelope.IsDone());
    EXPECT_EQ(envelope.Advance(500), -2000) << "at 1000 the later of the equal keys holds";
    EXPECT_TRUE(envelope.IsDone());
    EXPECT_EQ(envelope.Advance(100000), -2000);
}

TEST(SndEnvelope, AFirstKeyLaterThanZeroStartsFlatAndEarlierKeysAreRefused) {
    SndFloatEnvelope envelope;
    ASSERT_TRUE(envelope.AddKey(0.5f, 200));
    ASSERT_TRUE(envelope.AddKey(1.5f, 400));
    EXPECT_FALSE(envelope.AddKey(2.0f, 300));
    EXPECT_FLOAT_EQ(envelope.Advance(100), 0.5f) << "the key inserted at 0 has the first value";
    // 100 + 200 = 300, halfway between the keys at 200 and 400: 0.5 + 0.5 x 1.0.
    EXPECT_FLOAT_EQ(envelope.Advance(200), 1.0f);
    EXPECT_FLOAT_EQ(envelope.Advance(1000), 1.5f) << "the refused key left no trace";
    // Reset rewinds the time but keeps the keys.
    envelope.Reset();
    EXPECT_FLOAT_EQ(envelope.Advance(0), 0.5f);
}

}  // namespace
