// The wheel accumulator, the tap tracker and the swipe tracker with its
// physical units.
#include "Engine/Controls/CtlGesture.h"

#include <gtest/gtest.h>

namespace {

class CtlGesture : public ::testing::Test {
protected:
    // The tests set the tap parameters and the swipe configuration through global setters, so both
    // go back here. Otherwise a hold time of 0.2 or a threshold of 2 would carry over into the
    // next test.
    void TearDown() override {
        CtlGestureResetConfig();
    }
};

TEST_F(CtlGesture, WheelAccumulatorHandsOutWholeSteps) {
    CtlWheelAccum accum;
    CtlWheelAccumInit(&accum, -120, 1);
    EXPECT_EQ(accum.step, 120) << "the step's absolute value";
    // Pairs of the amount added and the steps expected back. The third add leaves 60 (300 hands
    // out 240), -100 takes that to -40 with no step, and -80 reaches -120 exactly and hands out
    // one negative step.
    const float adds[][2] = {{60, 0},   {60, 120},   {300, 240}, {0, 0},
                             {-100, 0}, {-80, -120}, {-20, 0}};
    for (const auto& add : adds)
        EXPECT_EQ(CtlWheelAccumAdd(&accum, add[0]), add[1]) << add[0];
    EXPECT_EQ(accum.accumulated, -20) << "60 kept, -100 and -80 spent a step, -20 left";
    EXPECT_EQ(CtlWheelAccumAdd(&accum, 1.0f / 0.0f), 0) << "not finite: ignored";
    EXPECT_EQ(accum.accumulated, -20);
}

TEST_F(CtlGesture, TapEndsByHoldOrByDragDistance) {
    CtlSetTapParams(0.2f, 3);
    CtlTapTracker tap;
    const float start[2] = {10, 10};
    CtlTapStart(&tap, this, start);
    // Times add up over calls: 0.1 is short of the 0.2 hold time, and the second 0.1 reaches it,
    // which already counts as held.
    EXPECT_FALSE(CtlTapTime(&tap, 0.1f));
    EXPECT_TRUE(CtlTapTime(&tap, 0.1f)) << "held for the hold time";
    EXPECT_EQ(tap.state, uint32_t(CTL_TAP_NOT_TAP));
    EXPECT_FALSE(CtlTapTime(&tap, 0.1f)) << "decided once";

    CtlTapStart(&tap, this, start);
    const float near[2] = {12, 12}, far[2] = {13, 10};
    // Distance is measured straight from the start point: (2, 2) is under the limit of 3, while
    // (3, 0) is exactly on it and ends the tap.
    EXPECT_FALSE(CtlTapMove(&tap, near)) << "2.83 units";
    EXPECT_TRUE(CtlTapMove(&tap, far)) << "3 units";
    // The tap was already ended by the move before, so this returns false, yet the current
    // position still follows the pointer back to 10.
    EXPECT_FALSE(CtlTapMove(&tap, start));
    EXPECT_EQ(tap.current[0], 10);
    CtlTapCancel(&tap);
    EXPECT_EQ(tap.state, uint32_t(CTL_TAP_INACTIVE));
}

TEST_F(CtlGesture, SwipeUnitFollowsTheScreenSize) {
    // The unit stays between 0.1 and 0.2: 2 x 1 gives no less than 5 x 3, and 30 x 20 no more than
    // 10 x 7. The 4.5 x 8 screen falls between the two ends.
    const struct {
        float width, height, unit;
    } cases[] = {{5, 3, 0.1f}, {10, 7, 0.2f}, {4.5f, 8, 0.15f}, {2, 1, 0.1f}, {30, 20, 0.2f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CtlSwipeUnit(CTL_SWIPE_CONFIG_DEFAULT, c.width, c.height), c.unit, 1e-6)
            << c.width << " x " << c.height;
}

TEST_F(CtlGesture, SwipeBeginsAtTheThresholdInPhysicalUnits) {
    // 1000 x 600 frame units on a 5 x 3 inch screen: 200 units an inch, a
    // 0.1-inch swipe unit, so the threshold of 1 is 20 frame units.
    const float extent[2] = {1000, 600}, inches[2] = {5, 3};
    CtlSwipeTracker swipe;
    const float start[2] = {100, 100};
    CtlSwipeStart(&swipe, start);
    // From the start, a is (12, 15) away and b is (12, 17), which puts them on either side of 20.
    // The step to c is taken from b, not from the start: 110 - 112 and 130 - 117.
    const float a[2] = {112, 115}, b[2] = {112, 117}, c[2] = {110, 130};
    EXPECT_FALSE(CtlSwipeMoveOn(&swipe, CTL_SWIPE_CONFIG_DEFAULT, a, extent, inches)) << "19.2";
    EXPECT_TRUE(CtlSwipeMoveOn(&swipe, CTL_SWIPE_CONFIG_DEFAULT, b, extent, inches)) << "20.8";
    EXPECT_EQ(swipe.state, uint32_t(CTL_SWIPE_SWIPING));
    EXPECT_FALSE(CtlSwipeMoveOn(&swipe, CTL_SWIPE_CONFIG_DEFAULT, c, extent, inches));
    EXPECT_EQ(swipe.step[0], -2);
    EXPECT_EQ(swipe.step[1], 13) << "steps are kept in every state";
    EXPECT_EQ(swipe.last[1], 130);

    const float unknown[2] = {0, 0};
    CtlSwipeStart(&swipe, start);
    EXPECT_TRUE(CtlSwipeMoveOn(&swipe, CTL_SWIPE_CONFIG_DEFAULT, b, extent, unknown))
        << "no window size yet: frame units";

    CtlSwipeConfig frameUnits = CTL_SWIPE_CONFIG_DEFAULT;
    frameUnits.physicalUnits = 0;
    frameUnits.threshold = 5;
    CtlSwipeStart(&swipe, start);
    // A 3-4-5 triangle, so the distance is exactly the threshold. In physical units a threshold of
    // 5 would be 100 frame units here and this move would not begin a swipe.
    const float d[2] = {103, 104};
    EXPECT_TRUE(CtlSwipeMoveOn(&swipe, frameUnits, d, extent, inches)) << "5 frame units";
    CtlSwipeClear(&swipe);
    EXPECT_FALSE(CtlSwipeMoveOn(&swipe, frameUnits, c, extent, inches)) << "inactive";
}

TEST_F(CtlGesture, TheDefaultSwipeConfigurationDoesNotReplaceASetOne) {
    CtlSwipeConfig config = {2, 4, 0.05f, 8, 0.3f, 1};
    CtlSetSwipeConfig(config);
    // Installing the default must leave a configuration that is already set, so the threshold
    // stays 2. After the reset nothing is set and the default's 1 takes effect.
    CtlSwipeConfigDefault();
    EXPECT_EQ(CtlGetSwipeConfig().threshold, 2);
    CtlGestureResetConfig();
    CtlSwipeConfigDefault();
    EXPECT_EQ(CtlGetSwipeConfig().threshold, 1);
}

}  // namespace
