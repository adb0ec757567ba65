// The floaters' arithmetic: glyph rows (with every digit of large values),
// widths, splines and material slots of numbers, the base scale from the
// preference, a text floater's fade along its rise and the splines' ends.
#include "Vh/Ui/Game/AgentText/AtFloat.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Checks the floaters' plain functions directly, with no frames, agents or harness, so the tests
// share no state and can run in any order. Most go through a table of inputs and wanted results.
// This helper turns the glyph buffer and returned count into a vector, so that a row is compared
// in both length and content.
std::vector<uint32_t> AtFloatRowOf(int32_t value) {
    uint32_t glyphs[AT_NUMBER_MAX_GLYPHS] = {};
    return std::vector<uint32_t>(glyphs, glyphs + AtNumberGlyphs(value, glyphs));
}

TEST(AtFloatNumber, GlyphRowsWidthsAndSplines) {
    // Zero has no sign and shares spline 1 with the negative values. INT_MIN is the hard case: its
    // magnitude does not fit an int32_t, and its row of a sign and ten digits needs 11 glyphs.
    const struct {
        int32_t value;
        std::vector<uint32_t> glyphs;
        uint32_t spline;
    } cases[] = {
        {-1234, {AT_GLYPH_MINUS, 1, 2, 3, 4}, 1},
        {0, {0}, 1},
        {7, {AT_GLYPH_PLUS, 7}, 0},
        {123456, {AT_GLYPH_PLUS, 1, 2, 3, 4, 5, 6}, 0},
        {INT_MIN, {AT_GLYPH_MINUS, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}, 1},
        {INT_MAX, {AT_GLYPH_PLUS, 2, 1, 4, 7, 4, 8, 3, 6, 4, 7}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AtFloatRowOf(c.value), c.glyphs) << c.value;
        EXPECT_EQ(AtNumberSpline(c.value), c.spline) << c.value;
    }
    EXPECT_FLOAT_EQ(AtNumberWidth(5, false), 80);
    EXPECT_FLOAT_EQ(AtNumberWidth(1, false), 16);
    EXPECT_FLOAT_EQ(AtNumberWidth(5, true), 80 + 42) << "the icon 10 after the last cell";
}

TEST(AtFloatNumber, MaterialSlots) {
    // Kinds 2 and 1 fix the slot whatever the sign; for kind 0 the value decides, and a negative
    // one gives slot 3 in both rows.
    const struct {
        uint32_t kind;
        int32_t value;
        bool valid;
        uint32_t allegiance;
        uint32_t slot;
    } cases[] = {
        {0, 5, true, 1, 0},   {2, 5, true, 1, 1},  {2, -5, true, 1, 1}, {1, 5, true, 1, 2},
        {0, -5, false, 1, 3}, {0, -5, true, 3, 3}, {0, 0, true, 1, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtNumberMaterialSlot(c.kind, c.value, c.valid, c.allegiance), c.slot)
            << c.kind << " " << c.value;
}

TEST(AtFloatScale, PreferenceTextScaleAndDistance) {
    // The preference runs from 0.7 at 0 to 1.5 at 100, and the text scale divides the result: 1.5
    // / 2 = 0.75.
    EXPECT_FLOAT_EQ(AtFloaterBaseScale(100, 1, false, 0), 1.5f);
    EXPECT_FLOAT_EQ(AtFloaterBaseScale(0, 1, false, 0), 0.7f);
    EXPECT_FLOAT_EQ(AtFloaterBaseScale(100, 2, false, 0), 0.75f) << "a larger text scale";
    EXPECT_FLOAT_EQ(AtFloaterBaseScale(0, 1, true, 0), 0.77f);
    EXPECT_FLOAT_EQ(AtFloaterBaseScale(0, 1, true, 9000000), 0.5f) << "the floor";
}

TEST(AtFloatText, KindZeroFadesInOutAlongTheRise) {
    EXPECT_EQ(AtFloatAlpha(0, 0), 0u);
    // The fade in covers the first 2.5 of 50 units, so 1 unit gives 255 * 0.4 = 102. The fade out
    // covers the last 25, so 40 units leave 10 / 25 and the same 102.
    EXPECT_EQ(AtFloatAlpha(0, 1), 102u);
    EXPECT_EQ(AtFloatAlpha(0, 2.5f), 255u) << "opaque from 5 %";
    EXPECT_EQ(AtFloatAlpha(0, 25), 255u) << "to half the rise";
    EXPECT_EQ(AtFloatAlpha(0, 40), 102u);
    EXPECT_EQ(AtFloatAlpha(0, 50), 0u);
    EXPECT_FLOAT_EQ(AT_FLOAT_ROWS[0].length / AT_FLOAT_ROWS[0].speed, 1.25f);
    // Kind 0 would already be opaque at 5 units, so this shows that the fade depends on the kind.
    EXPECT_EQ(AtFloatAlpha(1, 5), 102u);
}

TEST(AtFloatSpline, EndsAndKeys) {
    for (uint32_t spline = 0; spline < FLOATER_SPLINES; ++spline)
        EXPECT_FLOAT_EQ(AtSplineDuration(spline), 1.25f) << spline;
    EXPECT_FLOAT_EQ(AtSplineValue(0, AT_CURVE_OPACITY, 0.4240390f), 1.0f);
    EXPECT_FLOAT_EQ(AtSplineValue(0, AT_CURVE_OPACITY, 1.25f), 0.0f);
    // Half of the 1.25 s duration must give the mean of the two end heights.
    EXPECT_FLOAT_EQ(AtSplineValue(0, AT_CURVE_HEIGHT, 0.625f), (42.102146f + 150) / 2) << "linear";
    EXPECT_FLOAT_EQ(AtSplineValue(1, AT_CURVE_SCALE, 0.0787900f), 1.2301040f);
    EXPECT_FLOAT_EQ(AtSplineValue(1, AT_CURVE_SCALE, 5), 0.8841400f) << "the last value after";
    EXPECT_FLOAT_EQ(AtSplineValue(2, AT_CURVE_HEIGHT, 0.7f), 22.102146f) << "one key";
    // A smooth curve passes through its keys and stays between them here.
    const float mid = AtSplineValue(1, AT_CURVE_OPACITY, 1.185f);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
}

}  // namespace
