// RGB/HSL conversion and byte-colour averages. No state.
#include "Base/Services/Color.h"

#include "Base/Rtl/Assert.h"

#include <cstddef>

namespace {

constexpr float ONE_THIRD = 0.333333f;
constexpr float TWO_THIRDS = 0.666666f;

}  // namespace

void ColorAverage(unsigned count, const uint8_t* triples, uint8_t out[3]) {
    ASSERT(count);
    ASSERT(triples);
    for (int c = 0; c < 3; ++c) {
        // Even the largest count keeps the sum below 2^40, so 64 bits cannot overflow.
        uint64_t sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += triples[3 * size_t(i) + c];
        // Adding count - 1 rounds up: bytes 10 and 11 sum to 21, and (21 + 1) / 2 gives 11. A mean
        // of 255 stays 255, so the cast loses nothing.
        out[c] = uint8_t((sum + count - 1) / count);
    }
}

float ColorHueToChannel(float p, float q, float t) {
    // One wrap is enough for a hue in 0 to 1 shifted by a third either way.
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float value;
    if (6.0f * t < 1.0f)
        value = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        value = q;
    else if (3.0f * t < 2.0f)
        value = p + (q - p) * (TWO_THIRDS - t) * 6.0f;
    else
        value = p;
    // The clamp is needed because TWO_THIRDS lies just below 2/3: a t between the two still takes
    // the falling branch and lands slightly under p.
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green,
                   float* blue) {
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    // q is the highest channel value and p the lowest, with lightness midway: saturation 1 and
    // lightness 0.25 give q = 0.5 and p = 0.
    const float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                                     : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    *red = ColorHueToChannel(p, q, hue + ONE_THIRD);
    *green = ColorHueToChannel(p, q, hue);
    *blue = ColorHueToChannel(p, q, hue - ONE_THIRD);
}

void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation,
                   float* lightness) {
    float max = red > green ? red : green;
    if (blue > max)
        max = blue;
    float min = red < green ? red : green;
    if (blue < min)
        min = blue;
    const float l = (max + min) * 0.5f;
    const float d = max - min;
    *lightness = l;
    // A grey has no hue, and leaving here keeps d out of the divisions below.
    if (d == 0.0f) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    *saturation = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    // The strongest channel gets 1/2 and the weakest 2/3. Pure green gives r = b = 2/3, so its hue
    // comes out as ONE_THIRD.
    const float r = ((max - red) / 6.0f + d / 2.0f) / d;
    const float g = ((max - green) / 6.0f + d / 2.0f) / d;
    const float b = ((max - blue) / 6.0f + d / 2.0f) / d;
    float h;
    if (red == max)
        h = b - g;
    else if (green == max)
        h = ONE_THIRD + r - b;
    else
        h = TWO_THIRDS + g - r;
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}
