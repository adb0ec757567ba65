// Test helper of the recorded client run: the font files of its archive,
// and the checks of the selection screen's text in a captured frame.
//
// A font file holds glyph images drawn for its font's pixel height, and a
// font shows no row of a glyph below that height. The program's one glyph
// set is drawn for the built-in font's cell of 21 rows, so each interface
// font of the run gets that set scaled to its own height
// (MainRunScaledFontFile): every glyph box-filtered by height / 21 and coded
// again with the program's own encoder.
//
// MainRunExpectSelectionText: the selected character's info panel at the
// top right shows its lines one under the other, the name first and the
// location last still on the screen, and each character's card along the
// bottom shows its name.
#pragma once

#include "Engine/Gr/Fnt/FntRle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

constexpr uint32_t kMainRunBuiltInCellHeight = 21;  // GrFontCreateBuiltIn's cell

// The glyph records of `records` (the built-in set's format) scaled for a
// font of `height` pixels; the records as they are for 21 and above, and
// the records up to the first broken one.
inline std::vector<uint8_t> MainRunScaledFontFile(const std::vector<uint8_t>& records,
                                                  uint32_t height) {
    if (height >= kMainRunBuiltInCellHeight || height == 0)
        return records;
    const float scale = float(height) / float(kMainRunBuiltInCellHeight);
    TArray<uint8_t> out;
    std::vector<uint8_t> pixels, scaled;
    const auto bytes = uint32_t(records.size());
    for (uint32_t offset = 0; offset < bytes;) {
        FntRle rle;
        if (!rle.Begin(records.data(), bytes, offset))
            break;
        const uint32_t w = rle.Width(), h = rle.Height(), top = rle.Top();
        pixels.assign(size_t(w) * h, 0);
        if (!rle.Decode(pixels.data()))
            break;
        FntRle measure;
        measure.Begin(records.data(), bytes, offset);
        const uint32_t length = measure.MeasureRecord();
        if (!length)
            break;
        offset += length;
        const uint32_t sw = std::max(1u, uint32_t(std::lround(float(w) * scale)));
        const uint32_t newTop = std::min(height - 1, uint32_t(std::lround(float(top) * scale)));
        const uint32_t sh =
            std::clamp(uint32_t(std::lround(float(h) * scale)), 1u, height - newTop);
        scaled.assign(size_t(sw) * sh, 0);
        // Each target pixel averages the source pixels its square covers.
        for (uint32_t y = 0; y < sh; ++y)
            for (uint32_t x = 0; x < sw; ++x) {
                const uint32_t x0 = x * w / sw, x1 = std::max(x0 + 1, (x + 1) * w / sw);
                const uint32_t y0 = y * h / sh, y1 = std::max(y0 + 1, (y + 1) * h / sh);
                uint32_t sum = 0;
                for (uint32_t v = y0; v < y1; ++v)
                    for (uint32_t u = x0; u < x1; ++u)
                        sum += pixels[size_t(v) * w + u];
                scaled[size_t(y) * sw + x] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
            }
        FntRleEncode(scaled.data(), sw, sh, newTop, &out);
    }
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// The runs of rows (or columns) whose count is not 0, as {first, last, sum},
// a run ending at `gap` empty ones.
inline std::vector<std::vector<uint32_t>> MainRunTextRuns(const std::vector<uint32_t>& counts,
                                                          uint32_t gap) {
    std::vector<std::vector<uint32_t>> runs;
    uint32_t empty = gap;
    for (uint32_t i = 0; i < counts.size(); ++i) {
        if (!counts[i]) {
            ++empty;
            continue;
        }
        if (empty >= gap)
            runs.push_back({i, i, 0});
        empty = 0;
        runs.back()[1] = i;
        runs.back()[2] += counts[i];
    }
    return runs;
}

// `frame`: a 640 x 480 capture, rows bottom up, BGR.
inline void MainRunExpectSelectionText(const std::vector<uint8_t>& frame) {
    ASSERT_EQ(frame.size(), 640u * 480u * 3u);
    const auto at = [&](uint32_t x, uint32_t y) { return &frame[((479 - y) * 640 + x) * 3]; };
    // The info panel (x 480..640, y 30..200 of the capture): rows of
    // near-white text. Its lines are the name, the profession, the type,
    // the (here empty) campaign, the level and the location.
    std::vector<uint32_t> rows;
    for (uint32_t y = 30; y < 200; ++y) {
        uint32_t count = 0;
        for (uint32_t x = 480; x < 640; ++x) {
            const uint8_t* p = at(x, y);
            count += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
        rows.push_back(count);
    }
    const auto lines = MainRunTextRuns(rows, 1);
    uint32_t shown = 0;
    for (const auto& line : lines)
        shown += line[2] >= 8;
    EXPECT_EQ(shown, 5u) << "the info panel's name, profession, type, level and location lines";
    EXPECT_EQ(lines.size(), shown);
    // The cards (x 160..480, y 360..440): light grey label pixels (the
    // portraits' colours are hues or darker), grouped by card.
    std::vector<uint32_t> columns;
    for (uint32_t x = 160; x < 480; ++x) {
        uint32_t count = 0;
        for (uint32_t y = 360; y < 440; ++y) {
            const uint8_t* p = at(x, y);
            const uint8_t high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
            count += low > 170 && high - low < 60;
        }
        columns.push_back(count);
    }
    const auto labels = MainRunTextRuns(columns, 6);
    uint32_t labelled = 0;
    for (const auto& label : labels)
        labelled += label[2] >= 5 && label[1] - label[0] <= 30;
    EXPECT_EQ(labelled, 3u) << "each of the three cards shows its character's name";
}
