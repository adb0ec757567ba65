// The camera's start from a spawn point and heading, its kept settings, and
// the game context's single instance.
#include "Vh/Ui/Game/Gm.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(GmCam, DefaultViewLooksFromBehindAndAbove) {
    struct Case {
        float x, y, yaw;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{100, -50, 1.5707964f}, Case{-3, 7, 3.0f}}) {
        SCOPED_TRACE(c.yaw);
        Coord3f eye{};
        Coord3f lookAt{};
        ASSERT_TRUE(GmCamGetDefaultView(Coord2f{c.x, c.y}, c.yaw, &eye, &lookAt));
        // No map: the ground is at 0; z grows downward.
        EXPECT_FLOAT_EQ(lookAt.x, c.x);
        EXPECT_FLOAT_EQ(lookAt.y, c.y);
        EXPECT_FLOAT_EQ(lookAt.z, -GM_CAM_LOOK_AT_HEIGHT);
        const float flat = GM_CAM_START_DISTANCE * std::cos(GM_CAM_START_PITCH);
        EXPECT_NEAR(eye.x, c.x - flat * std::cos(c.yaw), 1e-3f);
        EXPECT_NEAR(eye.y, c.y - flat * std::sin(c.yaw), 1e-3f);
        EXPECT_NEAR(eye.z, -GM_CAM_LOOK_AT_HEIGHT - GM_CAM_START_DISTANCE * std::sin(0.224f),
                    1e-3f);
    }
}

TEST(GmCam, DefaultViewRefusesValuesThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[3][3] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, nan}};
    for (const auto& c : cases) {
        Coord3f eye{1, 2, 3};
        Coord3f lookAt{4, 5, 6};
        CLogCapture log;
        EXPECT_FALSE(GmCamGetDefaultView(Coord2f{c[0], c[1]}, c[2], &eye, &lookAt));
        EXPECT_TRUE(log.Contains(u"not finite"));
        EXPECT_EQ(eye.x, 1.0f) << "outputs untouched";
        EXPECT_EQ(lookAt.z, 6.0f);
    }
}

TEST(GmCam, KeptSettings) {
    const float fov = GmCamGetFov();
    const float speed = GmCamGetRotationSpeed();
    GmCamSetFovDegrees(90.0f);
    EXPECT_NEAR(GmCamGetFov(), 1.5707964f, 1e-6f);
    GmCamSetRotationSpeed(0.5f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.5f);
    GmCamSetRotationSpeed(0.0f);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 0.001f) << "never below 0.001";
    GmCamSetFovDegrees(fov * 180.0f / 3.14159265f);
    GmCamSetRotationSpeed(speed);
}

TEST(GmContext, OneAtATime) {
    ASSERT_FALSE(GmContextExists());
    GmContextCreate();
    EXPECT_TRUE(GmContextExists());
    GmContextReset();
    EXPECT_TRUE(GmContextExists());
    GmContextDestroy();
    EXPECT_FALSE(GmContextExists());
}

}  // namespace
