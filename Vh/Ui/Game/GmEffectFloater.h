// The effect floater: a short-lived frame that plays a keyframed animation
// of one prepared image model. Its opacity, its position and its scale each
// follow a track of keys with an easing curve per segment; when the longest
// track has run out the floater tells its parent once (notification 7),
// and the parent removes it. The HUD's effect displays make one per
// floating icon or number.
//
// Invariants:
// - The floater holds its own reference to the model and copies of the
//   three tracks; the caller's record may go after the create.
// - A track's first key lies at time 0 (its duration and curve are not
//   read); key i lies at the sum of the durations of keys 1..i. Past its
//   last key a track holds the last value; a segment of zero length is
//   never evaluated (the track jumps to the later key at its time).
// - Once the animation has ended the frame takes no more ticks and keeps
//   showing the last values; it never destroys itself. A replay starts the
//   same animation again from time 0 without allocating.
// - A create record without a model or with an empty track is a fault of
//   our own callers (asserted).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Position and size are fractions of the parent's extent (the screen's
// when it has none).
constexpr uint32_t EFFECT_FLOATER_STYLE_RELATIVE = 0x1000;
constexpr uint32_t EFFECT_FLOATER_NOTIFY_DONE = 7;
constexpr uint32_t EFFECT_FLOATER_CONTENT_LAYER = 5;

// Easing curves of the segment that ends at a key.
enum EEffectFloaterCurve : uint32_t {
    EFFECT_FLOATER_CURVE_STEP = 0,
    EFFECT_FLOATER_CURVE_LINEAR = 1,
    EFFECT_FLOATER_CURVE_EASE_IN = 2,   // u cubed
    EFFECT_FLOATER_CURVE_EASE_OUT = 3,  // cube root of u
};

struct EffectFloaterKey {
    float duration;  // seconds since the previous key
    uint32_t curve;  // EEffectFloaterCurve; any other value steps
    float value;
};
struct EffectFloaterKey2 {
    float duration;
    uint32_t curve;
    float x, y;
};

// The create parameter.
struct EffectFloaterCreate {
    HGrModel model;
    float rect[4];  // the model's extent {x0, y0, x1, y1}
    float size[2];  // drawn size at scale 1
    const EffectFloaterKey* opacityKeys;
    uint32_t opacityCount;
    const EffectFloaterKey2* positionKeys;
    uint32_t positionCount;
    const EffectFloaterKey* scaleKeys;
    uint32_t scaleCount;
};

uint32_t GmEffectFloaterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Plays the floater's animation again from its start (it tells its parent
// again at the end); a floater still playing starts over.
void GmEffectFloaterReplay(FrameId floater);

// A segment's value at u (0..1) from a to b by the curve.
float GmEffectFloaterEase(uint32_t curve, float a, float b, float u);
// A scalar track's value at t seconds (count >= 1).
float GmEffectFloaterTrackValue(const EffectFloaterKey* keys, uint32_t count, float t);

// Inspection (tests): the floater's current values and clock.
struct EffectFloaterState {
    float elapsed;
    float total;
    float opacity;
    float offset[2];
    float scale;
    bool ended;
};
bool GmEffectFloaterGetState(FrameId floater, EffectFloaterState* state);
