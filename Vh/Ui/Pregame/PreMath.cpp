// Curves and countdowns of the pre-game windows (see PreMath.h).
#include "Vh/Ui/Pregame/PreMath.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstdio>

namespace {

// Evaluates a smooth curve through control points and keeps a seconds counter. SplineEvaluate
// picks the segment that holds t, SplineSegmentInit turns the four points around it into cubic
// coefficients by way of Combine, and the polynomial and its derivative give position and tangent.
// The countdown functions share one rule, the floor of the stored value, so the change flag and
// the formatted text switch at the same moment.
Coord3f Combine(float w0, const Coord3f& p0, float w1, const Coord3f& p1, float w2,
                const Coord3f& p2, float w3, const Coord3f& p3) {
    return Coord3f{0.5f * (w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x),
                   0.5f * (w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y),
                   0.5f * (w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z)};
}

}  // namespace

void SplineSegmentInit(SplineSegment* segment, const Coord3f& p0, const Coord3f& p1,
                       const Coord3f& p2, const Coord3f& p3) {
    // With Combine's factor 0.5, u = 0 yields p1 and u = 1 yields a + b + c + d = p2, so
    // neighbouring segments meet.
    segment->a = Combine(-1, p0, 3, p1, -3, p2, 1, p3);
    segment->b = Combine(2, p0, -5, p1, 4, p2, -1, p3);
    segment->c = Combine(-1, p0, 0, p1, 1, p2, 0, p3);
    segment->d = p1;
}

void SplineEvaluate(uint32_t count, const Coord3f* points, float t, Coord3f* position,
                    Coord3f* tangent) {
    ASSERT_TEXT(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    ASSERT_TEXT(count, "count");
    // Four points make three segments: t = 0.5 gives s = 1.5, hence i0 = 1, i1 = 2 and u = 0.5.
    const float s = t * float(count - 1);
    const auto i0 = uint32_t(std::floor(s));
    // ceil instead of i0 + 1 keeps t = 1 inside the array: both indices are then count - 1 and u
    // is 0.
    const auto i1 = uint32_t(std::ceil(s));
    ASSERT_TEXT(i0 < count, "i0 < count");
    ASSERT_TEXT(i1 < count, "i1 < count");
    SplineSegment seg;
    SplineSegmentInit(&seg, points[i0 ? i0 - 1 : 0], points[i0], points[i1],
                      points[i1 + 1 < count ? i1 + 1 : i1]);
    const float u = s - float(i0);
    if (position) {
        *position = Coord3f{((seg.a.x * u + seg.b.x) * u + seg.c.x) * u + seg.d.x,
                            ((seg.a.y * u + seg.b.y) * u + seg.c.y) * u + seg.d.y,
                            ((seg.a.z * u + seg.b.z) * u + seg.c.z) * u + seg.d.z};
    }
    // The derivative is by u, not by t, and is not normalised.
    if (tangent) {
        *tangent = Coord3f{(3 * seg.a.x * u + 2 * seg.b.x) * u + seg.c.x,
                           (3 * seg.a.y * u + 2 * seg.b.y) * u + seg.c.y,
                           (3 * seg.a.z * u + 2 * seg.b.z) * u + seg.c.z};
    }
}

void CountdownTimerSet(CountdownTimer* timer, int32_t seconds) {
    timer->seconds = float(seconds);
}

int32_t CountdownTimerSeconds(const CountdownTimer& timer) {
    return int32_t(std::floor(timer.seconds));
}

void CountdownTimerAdvance(CountdownTimer* timer, float dt, bool* changed) {
    const float before = std::floor(timer->seconds);
    // Counting down needs a negative dt: 10.2 with -0.3 becomes 9.9, the floor drops from 10 to 9
    // and *changed is true.
    timer->seconds += dt;
    if (changed)
        *changed = before != std::floor(timer->seconds);
}

const char16_t* CountdownTimerFormat(const CountdownTimer& timer) {
    // The floor comes before the sign is dropped: 125.9 reads 02:05, and -0.5 becomes -1 and reads
    // 00:01.
    const int64_t whole = int64_t(std::floor(double(timer.seconds)));
    const uint64_t n = uint64_t(whole < 0 ? -whole : whole);
    char minutes[24];
    char seconds[8];
    std::snprintf(minutes, sizeof(minutes), "%02llu", static_cast<unsigned long long>(n / 60));
    std::snprintf(seconds, sizeof(seconds), "%02u", unsigned(n % 60));
    // Zero-filled because the loops below stop before copying the terminator.
    char16_t minutesText[24] = {};
    char16_t secondsText[8] = {};
    for (unsigned i = 0; minutes[i]; ++i)
        minutesText[i] = char16_t(minutes[i]);
    for (unsigned i = 0; seconds[i]; ++i)
        secondsText[i] = char16_t(seconds[i]);
    return TextEncodeFormat(COUNTDOWN_TEXT_ID, {TextStr(TEXT_PARAM_STR1, minutesText),
                                                TextStr(TEXT_PARAM_STR1 + 1, secondsText)});
}
