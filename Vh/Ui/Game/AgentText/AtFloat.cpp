// The floaters' arithmetic (see AtFloat.h).
#include "Vh/Ui/Game/AgentText/AtFloat.h"

#include "Base/Rtl/Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a floater's age, rise or value into what is drawn: scale, opacity and height from keyed
// curves, a fade, a glyph row with its width, an art slot and a base scale. AtSplineValue picks a
// curve from a constant table and AtCurveValue samples it, so a caller passes just a time. The
// functions keep no state and can be called in any order.
struct AtKey {
    float time;
    float value;
};
struct AtCurve {
    const AtKey* keys;
    uint32_t count;
    bool smooth;
};

constexpr AtKey AT_S0_SCALE[] = {{0, 0.7574010f}};
// Starts at 0.001 rather than 0 because CAtModelFloat::Update destroys a floater whose opacity is
// 0, which would end it on a first step with no elapsed time.
constexpr AtKey AT_S0_OPACITY[] = {{0, 0.001f},     {0.2008650f, 0.37137f}, {0.4240390f, 1},
                                   {0.8373910f, 1}, {1.0808760f, 0.37137f}, {1.25f, 0}};
constexpr AtKey AT_S01_HEIGHT[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr AtKey AT_S1_SCALE[] = {
    {0, 0.7574010f}, {0.0787900f, 1.2301040f}, {0.2488860f, 0.8841400f}};
constexpr AtKey AT_S12_OPACITY[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
constexpr AtKey AT_S2_SCALE[] = {{0, 0.4321340f}, {0.2186910f, 0.7574010f}};
constexpr AtKey AT_S2_HEIGHT[] = {{0, 22.102146f}};

template <size_t N>
constexpr AtCurve AtCurveOf(const AtKey (&keys)[N], bool smooth) {
    return {keys, uint32_t(N), smooth};
}

// The columns follow EAtCurve (scale, opacity, height); a swap would still compile but animate the
// wrong property.
const AtCurve AT_SPLINES[FLOATER_SPLINES][3] = {
    {AtCurveOf(AT_S0_SCALE, true), AtCurveOf(AT_S0_OPACITY, true), AtCurveOf(AT_S01_HEIGHT, false)},
    {AtCurveOf(AT_S1_SCALE, true), AtCurveOf(AT_S12_OPACITY, true), AtCurveOf(AT_S01_HEIGHT, true)},
    {AtCurveOf(AT_S2_SCALE, false), AtCurveOf(AT_S12_OPACITY, false),
     AtCurveOf(AT_S2_HEIGHT, false)},
};

float AtCurveValue(const AtCurve& curve, float x) {
    const AtKey* k = curve.keys;
    const uint32_t n = curve.count;
    if (n == 0)
        return 0;
    if (x < k[0].time)
        return k[0].value;
    // Past this test n is at least 2 and x lies before the last key, so the search stops at n - 2
    // or earlier and k[i + 1] exists.
    if (n == 1 || x >= k[n - 1].time)
        return k[n - 1].value;
    uint32_t i = 0;
    while (i + 1 < n && !(x < k[i + 1].time))
        ++i;
    const float span = k[i + 1].time - k[i].time;
    const float t = span != 0 ? (x - k[i].time) / span : 0;
    if (!curve.smooth)
        return k[i].value + t * (k[i + 1].value - k[i].value);
    // A Catmull-Rom segment from p1 to p2, repeating the end key where a neighbour is missing. It
    // can overshoot its keys: AT_S12_OPACITY two thirds of the way to its second key gives about
    // 1.074, which is why Update clamps the opacity.
    const float p0 = k[i == 0 ? 0 : i - 1].value;
    const float p1 = k[i].value;
    const float p2 = k[i + 1].value;
    const float p3 = k[i + 2 < n ? i + 2 : i + 1].value;
    return p1 + t * ((p2 - p0) / 2 +
                     t * ((p0 + 2 * p2 - (5 * p1 + p3) / 2) + t * (p3 + 3 * p1 - p0 - 3 * p2) / 2));
}

}  // namespace

uint32_t AtFloatAlpha(uint32_t kind, float rise) {
    const AtFloatRow& row = AT_FLOAT_ROWS[kind ? 1 : 0];
    const float f = rise / row.length;
    if (f < row.fadeInEnd)
        return uint32_t(std::lround(std::max(f, 0.0f) * 255 / row.fadeInEnd));
    if (f <= row.fadeOutStart)
        return 255;
    // Rise 37.5 in row 0 gives f = 0.75, so 0.25 * 255 / 0.5 = 127.5, rounded to 128. Beyond the
    // row's length the clamp holds the alpha at 0.
    return uint32_t(std::lround(std::clamp(1 - f, 0.0f, 1.0f) * 255 / (1 - row.fadeOutStart)));
}

uint32_t AtNumberGlyphs(int32_t value, uint32_t glyphs[AT_NUMBER_MAX_GLYPHS]) {
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // The magnitude in 64 bits: the most negative value has no 32-bit one.
    uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
    uint32_t digits[AT_NUMBER_MAX_GLYPHS - 1];
    uint32_t count = 0;
    while (magnitude) {
        digits[count++] = uint32_t(magnitude % 10);
        magnitude /= 10;
    }
    glyphs[0] = value < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    // The digits were collected lowest first, so they are reversed here: -305 becomes 10, 3, 0, 5
    // and the count is 4.
    for (uint32_t i = 0; i < count; ++i)
        glyphs[1 + i] = digits[count - 1 - i];
    return count + 1;
}

float AtNumberWidth(uint32_t glyphCount, bool skillIcon) {
    return AT_NUMBER_CELL * float(glyphCount) + (skillIcon ? AT_NUMBER_ICON_EXTRA : 0.0f);
}

uint32_t AtNumberSpline(int32_t value) {
    return value <= 0 ? 1 : 0;
}

uint32_t AtNumberMaterialSlot(uint32_t numberKind, int32_t value, bool sourceValid,
                              uint32_t sourceAllegiance) {
    if (numberKind == 2)
        return 1;
    if (numberKind != 0)
        return 2;
    if (value > 0)
        return 0;
    return !sourceValid || sourceAllegiance == 3 ? 3 : 4;
}

float AtFloaterBaseScale(uint32_t floaterScalePref, float textScale, bool hasAgent,
                         float distanceSq) {
    const float text = textScale > 0 ? std::min(1.0f, 1.0f / textScale) : 1.0f;
    float scale = text * (float(floaterScalePref) / 100.0f * 0.8f + 0.7f);
    // At 1000 units the factor is 1.1 - 0.1 = 1.0. It turns negative beyond a squared distance of
    // 11000000, where the floor of 0.5 takes over.
    if (hasAgent)
        scale *= 1.1f - distanceSq / 3000000.0f * 0.3f;
    return std::max(scale, 0.5f);
}

float AtSplineValue(uint32_t spline, uint32_t curve, float time) {
    ASSERT_TEXT(spline < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
    ASSERT_TEXT(curve < 3, "curve < 3");
    return AtCurveValue(AT_SPLINES[spline][curve], time);
}

float AtSplineDuration(uint32_t spline) {
    ASSERT_TEXT(spline < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
    float last = 0;
    for (const AtCurve& curve : AT_SPLINES[spline])
        if (curve.count)
            last = std::max(last, curve.keys[curve.count - 1].time);
    return last;
}
