/*
 * Checks colour averaging and the conversions between RGB and HSL, where the channels, the hue,
 * the saturation and the lightness all run from 0 to 1. Known colours are tested in each direction
 * first, then a grid of colours goes through both conversions and must return close to where it
 * began. ColorHueToChannel is also tested by itself, with arguments outside the normal range.
 */
#include "Base/Services/Color.h"

#include <gtest/gtest.h>

namespace {

// Wide enough for the thirds, which the tables write with six digits.
constexpr float EPS = 1e-5f;

// Colours lie one after another as three bytes each, and channels are averaged separately. A mean
// of 0.5 becomes 1, and the exact mean 3 / 3 stays 1.
TEST(Color, AverageRoundsUp) {
    const uint8_t two[] = {0, 0, 0, 1, 1, 1};
    uint8_t out[3];
    ColorAverage(2, two, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 1);
    const uint8_t three[] = {255, 10, 0, 255, 11, 0, 254, 11, 3};
    ColorAverage(3, three, out);
    EXPECT_EQ(out[0], 255);  // 764 / 3 = 254.67
    EXPECT_EQ(out[1], 11);   // 32 / 3 = 10.67
    EXPECT_EQ(out[2], 1);
}

TEST(Color, HslToRgbPrimariesAndGrey) {
    struct Case {
        float h, s, l, r, g, b;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f},      {0.333333f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f},
        {0.666666f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f}, {0.3f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f},
        {0.5f, 1.0f, 0.75f, 0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float r, g, b;
        ColorHslToRgb(c.h, c.s, c.l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, EPS) << c.h;
        EXPECT_NEAR(g, c.g, EPS) << c.h;
        EXPECT_NEAR(b, c.b, EPS) << c.h;
    }
}

TEST(Color, RgbToHslPrimaries) {
    float h, s, l;
    ColorRgbToHsl(1.0f, 0.0f, 0.0f, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    ColorRgbToHsl(0.0f, 1.0f, 0.0f, &h, &s, &l);
    EXPECT_NEAR(h, 0.333333f, EPS);
    ColorRgbToHsl(0.0f, 0.0f, 1.0f, &h, &s, &l);
    EXPECT_NEAR(h, 0.666666f, EPS);
    // Grey has no hue of its own; 0 is the agreed answer, with saturation 0.
    ColorRgbToHsl(0.4f, 0.4f, 0.4f, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 0.4f);
    // Magenta: red is the maximum and the hue wraps below 0.
    ColorRgbToHsl(1.0f, 0.0f, 1.0f, &h, &s, &l);
    // (g - b) / (max - min) = -1, a sixth of that is -0.1667, and adding 1 gives 0.8333.
    EXPECT_NEAR(h, 0.833333f, EPS);
}

TEST(Color, RoundTripsWithinSinglePrecision) {
    for (int ri = 0; ri <= 8; ++ri)
        for (int gi = 0; gi <= 8; ++gi)
            for (int bi = 0; bi <= 8; ++bi) {
                // Eighths are exact in a float, so any difference comes from the conversions. The
                // grid includes black and white, where the usual saturation formula would divide
                // by zero.
                const float r = ri / 8.0f, g = gi / 8.0f, b = bi / 8.0f;
                float h, s, l, r2, g2, b2;
                ColorRgbToHsl(r, g, b, &h, &s, &l);
                ColorHslToRgb(h, s, l, &r2, &g2, &b2);
                ASSERT_NEAR(r2, r, 1e-4f) << ri << gi << bi;
                ASSERT_NEAR(g2, g, 1e-4f) << ri << gi << bi;
                ASSERT_NEAR(b2, b, 1e-4f) << ri << gi << bi;
            }
}

TEST(Color, HueToChannelWrapsOnceAndClamps) {
    // t below 0 and above 1 are brought back once.
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.0f, 1.0f, -0.9f), ColorHueToChannel(0.0f, 1.0f, 0.1f));
    EXPECT_FLOAT_EQ(ColorHueToChannel(0.0f, 1.0f, 1.1f), ColorHueToChannel(0.0f, 1.0f, 0.1f));
    // Past two thirds the result is the first argument, -0.5, which is clamped to 0. Below, 0.3
    // lies in the range that yields the second argument, 1.5, clamped to 1.
    EXPECT_EQ(ColorHueToChannel(-0.5f, -0.2f, 0.9f), 0.0f);
    EXPECT_EQ(ColorHueToChannel(1.2f, 1.5f, 0.3f), 1.0f);
}

}  // namespace
