// The score history chart's geometry. See Vh/Ui/Game/Score/ScoreHistory.h.
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

Coord2f Normal(const Coord2f& d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    return length > 0.0f ? Coord2f{-d.y / length, d.x / length} : Coord2f{0.0f, 1.0f};
}

Coord2f Offset(const Coord2f& p, const Coord2f& normal, float side) {
    return {p.x + side * normal.x * SCORE_HISTORY_HALF_THICKNESS,
            p.y + side * normal.y * SCORE_HISTORY_HALF_THICKNESS};
}

// Where the incoming edge on one side meets the outgoing one, along the
// incoming edge (its parameter clamped to [0, 1]; 1 when they are parallel).
Coord2f Join(const Coord2f& from, const Coord2f& at, const Coord2f& d0, const Coord2f& d1,
             const Coord2f& n0, const Coord2f& n1, float side) {
    const Coord2f start = Offset(from, n0, side);
    float t0 = 1.0f, t1 = 0.0f;
    if (!MathIntersectLines2d(start, d0, Offset(at, n1, side), d1, &t0, &t1))
        t0 = 1.0f;
    t0 = std::clamp(t0, 0.0f, 1.0f);
    return {start.x + t0 * d0.x, start.y + t0 * d0.y};
}

uint32_t Points(uint32_t n, uint32_t scroll, float width) {
    const uint32_t first = ScoreHistoryEvenScroll(scroll) / 2;
    if (!(first < n && n - first >= 2) || !(width >= 2.0f))
        return 0;
    const float columns = std::floor(width);
    const uint32_t wide =
        columns >= float(SCORE_HISTORY_POINTS_MAX) ? SCORE_HISTORY_POINTS_MAX : uint32_t(columns);
    return std::min({n - first, wide, SCORE_HISTORY_POINTS_MAX});
}

}  // namespace

void ScoreHistoryLabelText(uint32_t seconds, char16_t out[SCORE_HISTORY_LABEL_CHARS]) {
    char text[SCORE_HISTORY_LABEL_CHARS];
    if (seconds > 3599)
        std::snprintf(text, sizeof(text), "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof(text), "%02u:%02u", seconds / 60, seconds % 60);
    unsigned i = 0;
    for (; text[i]; ++i)
        out[i] = char16_t(text[i]);
    out[i] = 0;
}

uint32_t ScoreHistoryLabelPlaces(uint32_t scroll, float width, uint32_t* xs, uint32_t* seconds,
                                 uint32_t capacity) {
    const uint32_t start =
        ScoreHistoryEvenScroll(scroll) / SCORE_HISTORY_LABEL_STEP * SCORE_HISTORY_LABEL_STEP;
    const float end =
        float(start) + std::floor(std::max(width, 0.0f)) + float(SCORE_HISTORY_LABEL_STEP);
    uint32_t count = 0;
    uint32_t time = uint32_t((uint64_t(start) * SCORE_HISTORY_LABEL_SECONDS) >> 5);
    for (uint64_t x = start; float(x) < end; x += SCORE_HISTORY_LABEL_STEP) {
        if (xs && seconds && count < capacity) {
            xs[count] = uint32_t(x);
            seconds[count] = time;
        }
        ++count;
        time += SCORE_HISTORY_LABEL_SECONDS;
    }
    return count;
}

ScoreHistoryCounts ScoreHistorySeriesCounts(uint32_t n, uint32_t scroll, float width) {
    const uint32_t points = Points(n, scroll, width);
    if (!points)
        return {0, 0};
    const uint32_t vertices = 3 * points - 2;
    return {vertices, 3 * (vertices - 2)};
}

uint32_t ScoreHistoryBuildSeries(const uint32_t* values, uint32_t n, uint32_t scroll, float width,
                                 float height, ScoreHistoryVertex* vertices, uint16_t* indices) {
    const uint32_t points = Points(n, scroll, width);
    if (!points)
        return 0;
    const uint32_t even = ScoreHistoryEvenScroll(scroll);
    const uint32_t first = even / 2;
    const float span = height - SCORE_HISTORY_BASE_Y;
    const auto point = [&](uint32_t k) {
        const uint32_t value = std::min(values[first + k], SCORE_HISTORY_VALUE_MAX);
        return Coord2f{float(even) + float(k) * SCORE_HISTORY_SLICE_STEP,
                       SCORE_HISTORY_BASE_Y + float(value) / 255.0f * span};
    };
    uint32_t v = 0;
    const auto put = [&](const Coord2f& p) { vertices[v++] = {p.x, p.y, 0.0f, 0.0f, 0.0f}; };

    // The pairs alternate their sides: after a point between, the strip
    // goes on from its second and third vertices.
    float side = 1.0f;
    Coord2f previous = point(0);
    Coord2f current = point(1);
    const Coord2f start = Normal({2.0f, current.y - previous.y});
    put(Offset(previous, start, side));
    put(Offset(previous, start, -side));
    for (uint32_t k = 1; k + 1 < points; ++k) {
        const Coord2f next = point(k + 1);
        const Coord2f d0{current.x - previous.x, current.y - previous.y};
        const Coord2f d1{next.x - current.x, next.y - current.y};
        const Coord2f n0 = Normal(d0), n1 = Normal(d1);
        if (std::fabs(d1.y - d0.y) >= SCORE_HISTORY_SLICE_STEP) {
            const float outer = d0.x * d1.y - d0.y * d1.x > 0.0f ? -1.0f : 1.0f;
            const Coord2f here = Join(previous, current, d0, d1, n0, n1, side);
            put(here);
            put(Join(previous, current, d0, d1, n0, n1, -side));
            put(side == outer ? Offset(current, n1, side) : here);
        } else {
            put(Offset(current, n0, side));
            put(Offset(current, n0, -side));
            put(Offset(current, n1, side));
        }
        side = -side;
        previous = current;
        current = next;
    }
    const Coord2f end = Normal({current.x - previous.x, current.y - previous.y});
    put(Offset(current, end, side));
    put(Offset(current, end, -side));

    uint32_t written = 0;
    for (uint32_t k = 0; k + 2 < v; ++k) {
        indices[written++] = uint16_t(k);
        indices[written++] = uint16_t(k + 1);
        indices[written++] = uint16_t(k + 2);
    }
    ASSERT_TEXT(v == 3 * points - 2 && written == 3 * (v - 2), "pi == piTerm");
    return written;
}
