// The floaters' arithmetic (the floater procedures themselves are still in
// their least form, AgentText.cpp): a text floater's fade along its rise,
// a number's glyph row, width and material slot, the model floaters' base
// scale and their three animation splines.
//
// A number's glyph row holds the sign and every digit of the value: up to
// 11 glyphs for a 32-bit value (the five-digit cap of the design would drop
// the high digits of 100000 and above).
#pragma once

#include <cstdint>

// A text floater's rise (per kind 0 or 1): its length, speed and the
// fractions of it where fading in ends and fading out starts.
struct AtFloatRow {
    float length;
    float speed;
    float fadeInEnd;
    float fadeOutStart;
};
constexpr AtFloatRow AT_FLOAT_ROWS[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};
// The alpha (0..255) at rise r (the offset above the start) of a kind's row.
uint32_t AtFloatAlpha(uint32_t kind, float rise);

// Glyphs of the number art: 0..9 the digits, 10 minus, 11 plus.
constexpr uint32_t AT_GLYPH_MINUS = 10;
constexpr uint32_t AT_GLYPH_PLUS = 11;
constexpr uint32_t AT_NUMBER_MAX_GLYPHS = 11;  // sign and ten digits
constexpr float AT_NUMBER_CELL = 16.0f;        // the step between glyphs
constexpr float AT_NUMBER_ICON_EXTRA = 42.0f;  // a skill icon: 10 of gap and 32
// The glyph row of a value, left to right; returns the glyph count.
uint32_t AtNumberGlyphs(int32_t value, uint32_t glyphs[AT_NUMBER_MAX_GLYPHS]);
// The row's width (16 per glyph, plus the skill icon's 42 when shown).
float AtNumberWidth(uint32_t glyphCount, bool skillIcon);
// The spline of a number: 0 for positive values, 1 for zero and below.
uint32_t AtNumberSpline(int32_t value);
// The number material's slot (0..4): kind 2 slot 1, another non-zero kind
// slot 2; kind 0: slot 0 for positive values, else 3 for a missing or
// invalid source or one of allegiance 3, else 4.
uint32_t AtNumberMaterialSlot(uint32_t numberKind, int32_t value, bool sourceValid,
                              uint32_t sourceAllegiance);

// A model floater's base scale: min(1, 1 / textScale) x (pref / 100 x 0.8 +
// 0.7), then with the agent x (1.1 - d2 / 3000000 x 0.3), at least 0.5.
float AtFloaterBaseScale(uint32_t floaterScalePref, float textScale, bool hasAgent,
                         float distanceSq);

// The model floaters' splines: scale, opacity and height curves, 1.25 s.
constexpr uint32_t FLOATER_SPLINES = 3;
enum EAtCurve : uint32_t { AT_CURVE_SCALE = 0, AT_CURVE_OPACITY = 1, AT_CURVE_HEIGHT = 2 };
float AtSplineValue(uint32_t spline, uint32_t curve, float time);
float AtSplineDuration(uint32_t spline);
