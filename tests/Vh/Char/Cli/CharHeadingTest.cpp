// The controlled character's heading, its recent turn and the camera's
// inside flag.
#include "Vh/Char/Cli/CharCli.h"

#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CharHeading, KeepsAVectorAndRefusesBadOnes) {
    CharCliSetHeading(0.0f, -2.0f);
    float heading[2];
    CharCliGetHeading(heading);
    EXPECT_EQ(heading[1], -2.0f);
    // A zero vector has no direction, and one with a NaN component is no better. Both calls must
    // leave (0, -2) in place.
    CharCliSetHeading(0.0f, 0.0f);
    CharCliSetHeading(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    CharCliGetHeading(heading);
    EXPECT_EQ(heading[0], 0.0f);
    EXPECT_EQ(heading[1], -2.0f) << "the heading stays";
    // The heading outlives the test, so it ends on a valid unit vector.
    CharCliSetHeading(1.0f, 0.0f);
}

TEST(CharHeading, TurnedWithin2500Ms) {
    CTestClock clock(1000);
    CharCliNoteTurned();
    EXPECT_TRUE(CharCliTurnedRecently());
    clock.Advance(2499);
    EXPECT_TRUE(CharCliTurnedRecently());
    // At 2499 ms the turn still counts, at 2500 it no longer does.
    clock.Advance(1);
    EXPECT_FALSE(CharCliTurnedRecently());
    CharCliSetCameraInside(true);
    EXPECT_TRUE(CharCliGetCameraInside());
    CharCliSetCameraInside(false);
}

}  // namespace
