// The score history chart's geometry: the time labels along the bottom
// (texts and places), the even scroll position, and each team's line as a
// strip 3 pixels thick over the visible slices only. Frame-free, so the
// chart (its frame procedure draws these with the graphics core) and its
// tests share one computation.
//
// Invariants:
// - A label sits every 32 pixels and every 30 seconds; its text is "MM:SS"
//   up to 3599 seconds and "H:MM:SS" from 3600 on.
// - Scroll positions are even; the first slice drawn is scroll / 2, at
//   x = scroll, each next one 32/15 pixels further right.
// - A line has 2 vertices at its ends and 3 at every point between (the
//   third joins the edges of a bend), so V = 3 points - 2 vertices and
//   3 (V - 2) indices, one triangle per vertex past the second; a line of
//   fewer than two points has none. Points are capped so that every index
//   fits 16 bits.
// - Values are 0..255 of the height above the 12-pixel label band; larger
//   values from the server are drawn at the top.
#pragma once

#include <cstdint>

constexpr uint32_t SCORE_HISTORY_LABEL_STEP = 32;     // pixels between labels
constexpr uint32_t SCORE_HISTORY_LABEL_SECONDS = 30;  // seconds between labels
constexpr uint32_t SCORE_HISTORY_LABEL_CHARS = 16;    // with the terminator
constexpr float SCORE_HISTORY_SLICE_STEP = 32.0f / 15.0f;
constexpr float SCORE_HISTORY_BASE_Y = 12.0f;
constexpr float SCORE_HISTORY_HALF_THICKNESS = 1.5f;
constexpr uint32_t SCORE_HISTORY_VALUE_MAX = 255;
constexpr uint32_t SCORE_HISTORY_POINTS_MAX = 21846;  // 3 * points - 2 <= 65536 vertices

// Vertex format 0x101: position x, y, z and texture u, v.
struct ScoreHistoryVertex {
    float x, y, z, u, v;
};
struct ScoreHistoryCounts {
    uint32_t vertices;
    uint32_t indices;
};

// The label text of a time in seconds.
void ScoreHistoryLabelText(uint32_t seconds, char16_t out[SCORE_HISTORY_LABEL_CHARS]);
// The scroll position as drawn: rounded down to even.
inline uint32_t ScoreHistoryEvenScroll(uint32_t scroll) {
    return scroll & ~1u;
}
// The labels of the visible range: count, and for each its x and time
// (x from the scroll rounded down to a multiple of 32 while below that
// start + floor(width) + 32). xs and seconds may be null to count only.
uint32_t ScoreHistoryLabelPlaces(uint32_t scroll, float width, uint32_t* xs, uint32_t* seconds,
                                 uint32_t capacity);
// The strip's sizes for n slices at this scroll and width.
ScoreHistoryCounts ScoreHistorySeriesCounts(uint32_t n, uint32_t scroll, float width);
// Writes the strip of n slices (values 0..255) into arrays of the sizes
// ScoreHistorySeriesCounts gives; returns the indices written.
uint32_t ScoreHistoryBuildSeries(const uint32_t* values, uint32_t n, uint32_t scroll, float width,
                                 float height, ScoreHistoryVertex* vertices, uint16_t* indices);
