// Critically damped springs against the exact solution of the spring's
// equation, x(t) = target + (c + (v + w c) t) exp(-w t) with w = 2 / time:
// small steps follow it closely, a spring at rest never overshoots, and the
// two- and three-float springs are the one-float spring per component.
#include "Base/Rtl/SmoothDamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(SmoothDamp, SmallStepsFollowTheExactSpring) {
    struct Case {
        float time, start, target, velocity;
    };
    for (const Case& c : {Case{1.0f, 0, 1, 0}, Case{0.25f, 3, -2, 0}, Case{2.0f, 0, 0, 5}}) {
        SCOPED_TRACE(c.time);
        CSmoothDamp spring;
        spring.smoothTime = c.time;
        spring.current = c.start;
        spring.target = c.target;
        spring.velocity = c.velocity;
        const double w = 2.0 / c.time, c0 = c.start - c.target;
        bool overshot = false;
        for (int frame = 1; frame <= 240; ++frame) {
            spring.Update(1.0f / 60);
            const double t = frame / 60.0;
            const double exact = c.target + (c0 + (c.velocity + w * c0) * t) * std::exp(-w * t);
            EXPECT_NEAR(spring.current, exact, 2e-3) << "frame " << frame;
            if (c.velocity == 0 && (spring.current - c.target) * c0 < 0)
                overshot = true;
        }
        EXPECT_FALSE(overshot);
    }
}

TEST(SmoothDamp, MultiFloatSpringsStepEachComponent) {
    CSmoothDamp one;
    CSmoothDamp2 two;
    CSmoothDamp3 three;
    for (float* time : {&one.smoothTime, &two.smoothTime, &three.smoothTime})
        *time = 0.5f;
    one.target = 4;
    two.target = {4, -4};
    three.target = {4, -4, 0};
    two.current = {0, 0};
    three.current = {0, 0, 0};
    CSmoothDamp minus = one;
    minus.target = -4;
    for (int frame = 0; frame < 10; ++frame) {
        one.Update(0.1f);
        minus.Update(0.1f);
        two.Update(0.1f);
        three.Update(0.1f);
        EXPECT_EQ(two.current.x, one.current);
        EXPECT_EQ(two.current.y, minus.current);
        EXPECT_EQ(three.current.x, one.current);
        EXPECT_EQ(three.current.y, minus.current);
        EXPECT_EQ(three.current.z, 0.0f);
    }
    Coord2f out;
    Coord2fLerp(&out, {1, 2}, {3, -2}, 0.25f);
    EXPECT_EQ(out.x, 1.5f);
    EXPECT_EQ(out.y, 1.0f);
}

}  // namespace

namespace {

// Steps far longer than the smoothing time still settle without passing the
// target, and a step of no time changes nothing.
TEST(SmoothDamp, LargeStepsSettleWithoutOvershoot) {
    for (float time : {0.1f, 1.0f, 3.0f}) {
        for (float step : {0.5f, 2.0f, 10.0f}) {
            SCOPED_TRACE(std::to_string(time) + " / " + std::to_string(step));
            CSmoothDamp spring;
            spring.smoothTime = time;
            spring.current = 100;
            spring.target = -20;
            for (int frame = 0; frame < 200; ++frame) {
                spring.Update(step);
                ASSERT_GE(spring.current, spring.target) << "frame " << frame;
            }
            EXPECT_NEAR(spring.current, spring.target, 1e-3f);
            const CSmoothDamp before = spring;
            spring.Update(0);
            EXPECT_EQ(spring.current, before.current);
            EXPECT_EQ(spring.velocity, before.velocity);
        }
    }
}

}  // namespace

namespace {

// The three-float spring is three one-float springs bit for bit, over
// random steps, targets and smoothing times; it settles within four
// smoothing times; a step of no time and a spring at rest change nothing.
TEST(SmoothDamp, ThreeFloatSpringIsThreeOneFloatSprings) {
    std::mt19937 random(203);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f), step(0.0f, 0.1f),
        time(0.05f, 2.0f);
    CSmoothDamp3 three;
    CSmoothDamp one[3];
    three.smoothTime = 0.25f;
    for (CSmoothDamp& spring : one)
        spring.smoothTime = 0.25f;
    float* threeTarget[3] = {&three.target.x, &three.target.y, &three.target.z};
    const float* threeCurrent[3] = {&three.current.x, &three.current.y, &three.current.z};
    const float* threeVelocity[3] = {&three.velocity.x, &three.velocity.y, &three.velocity.z};
    for (int frame = 0; frame < 1000; ++frame) {
        if (frame % 97 == 0) {
            three.smoothTime = time(random);
            for (CSmoothDamp& spring : one)
                spring.smoothTime = three.smoothTime;
        }
        // One component's target moves at a time: the others go on as before.
        const int moved = frame % 3;
        if (frame % 13 == 0) {
            *threeTarget[moved] = value(random);
            one[moved].target = *threeTarget[moved];
        }
        const float dt = frame % 50 == 0 ? 0.0f : step(random);
        three.Update(dt);
        for (int i = 0; i < 3; ++i) {
            one[i].Update(dt);
            ASSERT_EQ(*threeCurrent[i], one[i].current) << "frame " << frame << " component " << i;
            ASSERT_EQ(*threeVelocity[i], one[i].velocity) << "frame " << frame;
        }
    }

    // From rest 100 units away, within 4 smoothing times at 60 frames a
    // second the spring is within 1 % of the distance, never beyond it.
    for (float smoothTime : {0.25f, 1.0f}) {
        CSmoothDamp3 spring;
        spring.smoothTime = smoothTime;
        spring.current = {100, -100, 0};
        spring.target = {0, 0, 0};
        const int frames = int(std::ceil(4 * smoothTime * 60));
        for (int frame = 0; frame < frames; ++frame) {
            spring.Update(1.0f / 60);
            ASSERT_GE(spring.current.x, 0.0f);
            ASSERT_LE(spring.current.y, 0.0f);
            ASSERT_EQ(spring.current.z, 0.0f) << "a component at rest on its target";
        }
        EXPECT_LT(spring.current.x, 1.0f) << smoothTime;
        EXPECT_GT(spring.current.y, -1.0f) << smoothTime;
        const CSmoothDamp3 before = spring;
        spring.Update(0);
        EXPECT_EQ(std::memcmp(&before, &spring, sizeof spring), 0) << "dt 0 changes nothing";
    }
}

}  // namespace
