// The small helpers of the pre-game windows that other game windows call as
// well: the springs of the runtime (CSmoothDamp, CSmoothDamp2, and
// MathNormalizeFast beside them), a Catmull-Rom curve through control
// points, and a whole-second countdown with its "mm:ss" text. The array
// resizes (TArray::SetCount, SetAlloc/SetCountExact) and TList::DeleteAll
// are the runtime's own (Base/Rtl).
//
// Invariants:
// - SplineEvaluate takes t in [0, 1] and at least one point (asserted: the
//   curves are the program's own).
// - A countdown's whole seconds are the floor of its value, also below 0.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/SmoothDamp.h"

#include <cstdint>

// One segment of a cubic curve: a u^3 + b u^2 + c u + d for u in [0, 1].
struct SplineSegment {
    Coord3f a;
    Coord3f b;
    Coord3f c;
    Coord3f d;
};

// The Catmull-Rom segment (tension 0.5) from p1 to p2.
void SplineSegmentInit(SplineSegment* segment, const Coord3f& p0, const Coord3f& p1,
                       const Coord3f& p2, const Coord3f& p3);
// The point and tangent at t of the curve through count points (the end
// points repeated at the ends); either output may be null.
void SplineEvaluate(uint32_t count, const Coord3f* points, float t, Coord3f* position,
                    Coord3f* tangent);

// Seconds left (negative: past).
struct CountdownTimer {
    float seconds;
};
// The whole number of seconds.
void CountdownTimerSet(CountdownTimer* timer, int32_t seconds);
int32_t CountdownTimerSeconds(const CountdownTimer& timer);
// value += dt; *changed when the whole seconds changed (may be null).
void CountdownTimerAdvance(CountdownTimer* timer, float dt, bool* changed);
// The coded "mm:ss" text (text 1130 with the minutes and the seconds of the
// magnitude, each two digits at least) in the calling thread's text buffer.
const char16_t* CountdownTimerFormat(const CountdownTimer& timer);
constexpr uint32_t COUNTDOWN_TEXT_ID = 1130;
