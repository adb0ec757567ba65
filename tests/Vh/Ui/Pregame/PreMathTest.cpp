// The pre-game helpers: the Catmull-Rom curve through its control points
// and the countdown's whole seconds and text.
#include "Vh/Ui/Pregame/PreMath.h"

#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PreMath, SplinePassesThroughItsPoints) {
    const Coord3f points[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 5}, {0, 10, 5}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Coord3f at{};
        SplineEvaluate(4, points, float(i) / 3.0f, &at, nullptr);
        EXPECT_NEAR(at.x, points[i].x, 1e-4f);
        EXPECT_NEAR(at.y, points[i].y, 1e-4f);
        EXPECT_NEAR(at.z, points[i].z, 1e-4f);
    }
    // At the end the tangent is half the last chord (the end point repeated).
    Coord3f end{};
    Coord3f tangent{};
    SplineEvaluate(4, points, 1.0f, &end, &tangent);
    EXPECT_NEAR(tangent.x, 0.5f * (points[3].x - points[2].x), 1e-4f);
    EXPECT_NEAR(tangent.y, 0.5f * (points[3].y - points[2].y), 1e-4f);
    EXPECT_NEAR(tangent.z, 0.5f * (points[3].z - points[2].z), 1e-4f);
    // Between the points the curve leaves the straight chord.
    Coord3f mid{};
    SplineEvaluate(4, points, 0.5f, &mid, nullptr);
    EXPECT_NEAR(mid.x, 11.25f, 1e-4f);
    EXPECT_NEAR(mid.y, 5.0f, 1e-4f);
}

TEST(PreMath, CountdownWholeSecondsAndText) {
    struct Case {
        int32_t seconds;
        const char16_t* minutes;
        const char16_t* rest;
    };
    for (const Case& c : {Case{0, u"00", u"00"}, Case{59, u"00", u"59"}, Case{60, u"01", u"00"},
                          Case{3600, u"60", u"00"}, Case{-61, u"01", u"01"}}) {
        SCOPED_TRACE(c.seconds);
        CountdownTimer timer{};
        CountdownTimerSet(&timer, c.seconds);
        EXPECT_EQ(CountdownTimerSeconds(timer), c.seconds);
        const std::u16string got = CountdownTimerFormat(timer);
        TextBuffer want;
        TextEncodeFormatBuf(
            &want, COUNTDOWN_TEXT_ID,
            {TextStr(TEXT_PARAM_STR1, c.minutes), TextStr(TEXT_PARAM_STR1 + 1, c.rest)});
        EXPECT_EQ(got, std::u16string(want.Ptr()));
    }
    // Counting up from -3 in small steps changes at -2, -1 and 0.
    CountdownTimer timer{};
    CountdownTimerSet(&timer, -3);
    std::vector<int32_t> changes;
    for (int step = 0; step < 12; ++step) {
        bool changed = false;
        CountdownTimerAdvance(&timer, 0.25f, &changed);
        if (changed)
            changes.push_back(CountdownTimerSeconds(timer));
    }
    EXPECT_EQ(changes, (std::vector<int32_t>{-2, -1, 0}));
}

}  // namespace
