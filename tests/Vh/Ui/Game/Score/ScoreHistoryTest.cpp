// The score history chart's geometry: label texts and places, even scroll
// positions, the sizes of a team's line and the strip itself (thickness,
// joins at bends, one triangle per vertex past the second).
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::u16string ShLabel(uint32_t seconds) {
    char16_t text[SCORE_HISTORY_LABEL_CHARS];
    ScoreHistoryLabelText(seconds, text);
    return text;
}

TEST(ScoreHistory, LabelsReadMinutesAndSecondsThenHours) {
    const struct {
        uint32_t seconds;
        const char16_t* text;
    } cases[] = {{0, u"00:00"},      {61, u"01:01"},       {3599, u"59:59"},
                 {3600, u"1:00:00"}, {86399, u"23:59:59"}, {0xffffffffu, u"1193046:28:15"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShLabel(c.seconds), c.text) << c.seconds;
}

TEST(ScoreHistory, LabelsSit32PixelsAnd30SecondsApartFromTheEvenScroll) {
    EXPECT_EQ(ScoreHistoryEvenScroll(33), 32u);
    EXPECT_EQ(ScoreHistoryEvenScroll(34), 34u);
    uint32_t xs[64], seconds[64];
    // Scroll 70 (even) starts the labels at 64; a 100-pixel chart shows
    // labels while x < 64 + 100 + 32.
    const uint32_t count = ScoreHistoryLabelPlaces(70, 100.5f, xs, seconds, 64);
    ASSERT_EQ(count, 5u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(xs[i], 64 + 32 * i);
        EXPECT_EQ(seconds[i], 60 + 30 * i);
    }
    EXPECT_EQ(ScoreHistoryLabelPlaces(33, 100.0f, nullptr, nullptr, 0), 5u) << "33 as 32";
    EXPECT_EQ(ScoreHistoryLabelPlaces(0, 0.0f, xs, seconds, 64), 1u);
}

TEST(ScoreHistory, ALineNeedsTwoSlicesFromTheFirstVisibleOne) {
    const struct {
        uint32_t n, scroll;
        float width;
        ScoreHistoryCounts counts;
    } cases[] = {
        {0, 0, 512, {0, 0}},
        {1, 0, 512, {0, 0}},
        {2, 0, 512, {4, 6}},
        {10, 18, 512, {0, 0}},  // first visible slice 9: one slice past it
        {10, 17, 512, {4, 6}},  // 17 draws as 16: slices 8 and 9
        {10, 0, 512, {28, 78}},
        {1000, 0, 4.9f, {10, 24}},  // the width caps the points
        {100000,
         0,
         1e9f,
         {3 * SCORE_HISTORY_POINTS_MAX - 2, 3 * (3 * SCORE_HISTORY_POINTS_MAX - 4)}},
    };
    for (const auto& c : cases) {
        const ScoreHistoryCounts counts = ScoreHistorySeriesCounts(c.n, c.scroll, c.width);
        EXPECT_EQ(counts.vertices, c.counts.vertices) << c.n << " " << c.scroll << " " << c.width;
        EXPECT_EQ(counts.indices, c.counts.indices) << c.n << " " << c.scroll << " " << c.width;
    }
}

struct ShStrip {
    std::vector<ScoreHistoryVertex> vertices;
    std::vector<uint16_t> indices;
};
ShStrip ShBuild(const std::vector<uint32_t>& values, uint32_t scroll, float width, float height) {
    const ScoreHistoryCounts counts =
        ScoreHistorySeriesCounts(uint32_t(values.size()), scroll, width);
    ShStrip strip{std::vector<ScoreHistoryVertex>(counts.vertices),
                  std::vector<uint16_t>(counts.indices)};
    EXPECT_EQ(ScoreHistoryBuildSeries(values.data(), uint32_t(values.size()), scroll, width, height,
                                      strip.vertices.data(), strip.indices.data()),
              counts.indices);
    return strip;
}

// The distance of a vertex from the line through two points.
float ShDistance(const ScoreHistoryVertex& v, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    return std::fabs((v.x - ax) * dy - (v.y - ay) * dx) / std::sqrt(dx * dx + dy * dy);
}

TEST(ScoreHistory, AFlatLineIsAStrip3PixelsThickFromTheScroll) {
    // Value 255 at height 267: y = 12 + 255.
    const ShStrip strip = ShBuild({0, 0, 255, 255, 255, 255}, 4, 512, 267);
    ASSERT_EQ(strip.vertices.size(), 3u * 4 - 2) << "slices 2..5 from scroll 4";
    EXPECT_FLOAT_EQ(strip.vertices[0].x, 4.0f);
    for (const ScoreHistoryVertex& v : strip.vertices) {
        EXPECT_NEAR(std::fabs(v.y - 267.0f), 1.5f, 1e-4f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.u, 0.0f);
    }
    EXPECT_NEAR(strip.vertices.back().x, 4.0f + 3 * 32.0f / 15.0f, 1e-4f);
    for (size_t k = 0; k + 2 < strip.vertices.size(); ++k) {
        EXPECT_EQ(strip.indices[3 * k], k);
        EXPECT_EQ(strip.indices[3 * k + 2], k + 2);
    }
}

TEST(ScoreHistory, ABendJoinsTheInnerEdgesWhereTheyMeet) {
    // Up steeply, then flat: the rise changes by far more than one step.
    const float step = 32.0f / 15.0f;
    const ShStrip strip = ShBuild({0, 255, 255}, 0, 512, 267);
    ASSERT_EQ(strip.vertices.size(), 7u);
    const float x0 = 0, y0 = 12, x1 = step, y1 = 267, x2 = 2 * step, y2 = 267;
    // The point between: its first two vertices are the joins of the two
    // sides, the inner one 1.5 pixels from both segments' lines.
    int inner = 0;
    for (int k : {2, 3}) {
        const ScoreHistoryVertex& v = strip.vertices[k];
        const float a = ShDistance(v, x0, y0, x1, y1), b = ShDistance(v, x1, y1, x2, y2);
        if (std::fabs(a - 1.5f) < 1e-3f && std::fabs(b - 1.5f) < 1e-3f)
            ++inner;
        EXPECT_NEAR(a, 1.5f, 1e-3f) << "on an edge of the rising segment";
    }
    EXPECT_EQ(inner, 1) << "the inner edges meet at one vertex";
    // The last pair lies across the flat segment's end.
    EXPECT_NEAR(std::fabs(strip.vertices[5].y - 267.0f), 1.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(strip.vertices[6].y - 267.0f), 1.5f, 1e-4f);
}

TEST(ScoreHistory, ServerValuesAboveTheTopAreDrawnAtTheTop) {
    const ShStrip strip = ShBuild({1000, 1000}, 0, 512, 267);
    ASSERT_EQ(strip.vertices.size(), 4u);
    for (const ScoreHistoryVertex& v : strip.vertices)
        EXPECT_NEAR(std::fabs(v.y - 267.0f), 1.5f, 1e-4f);
}

}  // namespace
