// The floaters: short-lived texts and numbers that rise or pop over an
// agent (AtFloatProc, AtModelNumberProc, AtModelTextProc), and their arithmetic: a text
// floater's fade along its rise, a number's glyph row, width and material
// slot, the model floaters' base scale and their three animation splines.
//
// A number's glyph row holds the sign and every digit of the value: up to
// 11 glyphs for a 32-bit value (the five-digit cap of the design would drop
// the high digits of 100000 and above).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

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

// ---- The floater objects (AtFloatProc, AtModelNumberProc).
// Invariants: a floater is in the floater list from its creation to its
// destruction; floaters take no part in the overlap pass: a new one is
// pushed sideways off the ones already showing, then rises on its own.
class CAtFloat : public CAtBase {
public:
    CAtFloat(FrameId frameId, uint32_t agent);
    ~CAtFloat() override;
    // One frame's step; false when the floater is done (its frame destroyed).
    virtual bool Update(float elapsed);
    // Pushes the box (and offset) sideways off every floater it overlaps,
    // flipping the side each call; then gap more when it moved at all.
    void PushSideways(float gap);
    // Links at the tail of the floater list.
    void Enlist();

    uint32_t m_colour = 0xffffffff;
    uint32_t m_row = 0;
    TLink<CAtFloat> m_floatLink;
};

class CAtModelFloat : public CAtFloat {
public:
    CAtModelFloat(FrameId frameId, uint32_t agent) : CAtFloat(frameId, agent) {}
    bool Layout() override;
    bool Update(float elapsed) override;
    // The base scale, the anchor and the sideways push of a new model.
    void Spawn();
    // Notes in the log that the model showed the first time.
    virtual void LogShown() {}

    float m_size[2] = {};
    uint32_t m_spline = 0;
    float m_time = 0;
    float m_baseScale = 1;
    float m_start[2] = {};
    float m_modelScale = 0.0025f;
    uint32_t m_source = 0;
    bool m_logged = false;
};

class CAtModelNumber : public CAtModelFloat {
public:
    CAtModelNumber(FrameId frameId, uint32_t agent) : CAtModelFloat(frameId, agent) {}
    void LogShown() override;
    int32_t m_number = 0;
    uint32_t m_numberKind = 0;
    uint32_t m_glyphs[AT_NUMBER_MAX_GLYPHS] = {};
    uint32_t m_glyphCount = 0;
    uint32_t m_slot = 0;
    float m_iconX = 0;  // the skill icon's left edge (model units), when shown
    bool m_icon = false;
};

// A text drawn as a model (spline 2): the coded text kept and decoded, the
// decoded part appended after it (m_decodedStart, -1 none); the glyph models
// of the decoded text in the colour. Spawned when the text arrives; a text
// that decodes to nothing, or none at all, is destroyed at once.
constexpr uint32_t AT_TEXT_SPLINE = 2;
class CAtModelText : public CAtModelFloat {
public:
    CAtModelText(FrameId frameId, uint32_t agent) : CAtModelFloat(frameId, agent) {}
    ~CAtModelText() override;
    TArray<char16_t> m_text;
    int32_t m_decodedStart = -1;
    int32_t m_style = 0;
    TArray<HGrModel> m_models;
    bool m_spawned = false;
    bool m_failed = false;
};

// The floaters in creation order.
TList<CAtFloat>& AtFloaterList();
// The shared side flag of the sideways push (tests reset it).
void AtFloatResetSide();
