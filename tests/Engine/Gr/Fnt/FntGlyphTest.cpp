// Histograms and their levels, kerning profiles and the pen's rules.
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks level histograms, per-zone ink profiles and the pen that places glyphs by them, against
// numbers worked by hand. One histogram test and the profile test encode small pixel arrays with
// FntRleEncode and measure the record, so they rest on the encoder too; the pen test builds its
// profiles directly. The tests share no state, and within the pen test the order of calls decides
// each result.
TEST(FntGlyph, HistogramPercentileAndMode) {
    FntHist hist;
    hist.count[10] = 50;
    hist.count[20] = 30;
    hist.count[30] = 20;
    hist.count[40] = 20;
    struct Case {
        uint32_t first, last, percent, expected;
    } cases[] = {
        {0, 255, 0, 10},    {0, 255, 50, 20},  {0, 255, 90, 40},
        {0, 255, 100, 255}, {11, 255, 50, 30}, {50, 255, 50, 50},  // nothing counted: first
        {41, 60, 90, 41},
    };
    // The levels from 0 to 255 hold 120 counts. 50 percent is 60, which the running counts 50, 80,
    // 100, 120 first pass at level 20; 90 percent is 108, passed at 40. No running count passes
    // 120, so 100 percent expects the range's last level.
    for (const Case& c : cases)
        EXPECT_EQ(hist.Percentile(c.first, c.last, c.percent), c.expected)
            << c.first << ".." << c.last << " at " << c.percent;
    EXPECT_EQ(hist.Mode(0, 255), 10u);
    EXPECT_EQ(hist.Mode(11, 255), 20u);
    EXPECT_EQ(hist.Mode(25, 255), 30u);  // tie of 30 and 40: the lower
    EXPECT_EQ(hist.Mode(100, 200), 100u);
}

// Counts are pixels, not spans: 0 and 151 each lie as one pair and 255 as two single pixels, yet
// all three expect 2.
TEST(FntGlyph, HistogramCountsEverySpanOfARecord) {
    const uint8_t pixels[6] = {0, 0, 255, 151, 151, 255};
    TArray<uint8_t> record;
    FntRleEncode(pixels, 3, 2, 0, &record);
    FntHist hist;
    hist.AddRecord(record.Ptr(), record.Count(), 0);
    EXPECT_EQ(hist.count[0], 2u);
    EXPECT_EQ(hist.count[151], 2u);
    EXPECT_EQ(hist.count[255], 2u);
}

TEST(FntGlyph, ProfileTakesInkPerZoneOfTheCell) {
    // An 8-pixel cell: zones are rows 0-1, 2-3, 4-5, 6-7. The glyph starts
    // at row 1, so its rows 0..6 are cell rows 1..7.
    const char* rows[] = {".##.", "....", "....", "#...", "#..#", "....", "...+"};
    std::vector<uint8_t> pixels;
    for (const char* r : rows)
        for (const char* p = r; *p; ++p)
            pixels.push_back(*p == '#' ? 255 : *p == '+' ? 121 : 0);
    TArray<uint8_t> record;
    FntRleEncode(pixels.data(), 4, 7, 1, &record);

    FntProfile strict = FntProfileMeasure(record.Ptr(), record.Count(), 0, 200, 8);
    EXPECT_EQ(strict.measured, 1);
    // At threshold 200, zone 0 sees only ".##." (left 1, width 2). Zone 2 joins "#..." and "#..#"
    // into left 0, width 4. Zone 3 holds just the faint pixel, so it counts as empty, with 0 for
    // both.
    const uint16_t left[4] = {1, 0, 0, 0}, width[4] = {2, 0, 4, 0};
    for (int z = 0; z < 4; ++z) {
        EXPECT_EQ(strict.left[z], left[z]) << z;
        EXPECT_EQ(strict.width[z], width[z]) << z;
    }
    // A lower threshold takes the faint pixel of the last zone too.
    FntProfile faint = FntProfileMeasure(record.Ptr(), record.Count(), 0, 100, 8);
    EXPECT_EQ(faint.left[3], 3);
    EXPECT_EQ(faint.width[3], 1);

    FntProfile box = FntProfileBox(4);
    EXPECT_EQ(box.measured, 0);
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(box.width[z], 4);
}

// Zones left out of a list stay 0; a list must not be longer than the profile's arrays, as the
// copy does not check.
FntProfile Measured(std::initializer_list<uint16_t> left, std::initializer_list<uint16_t> width) {
    FntProfile p{};
    std::copy(left.begin(), left.end(), p.left);
    std::copy(width.begin(), width.end(), p.width);
    p.measured = 1;
    return p;
}

TEST(FntGlyph, PenPlacesByZonesAndAdvances) {
    const FntProfile letterL = Measured({0, 0, 0, 0}, {1, 1, 1, 4});
    const FntProfile letterT = Measured({0, 2, 2, 2}, {5, 1, 1, 1});
    const FntProfile full = Measured({0, 0, 0, 0}, {4, 4, 4, 4});
    const FntProfile box = FntProfileBox(2);
    enum Op { PLACE, ADVANCE, SPACE };
    struct Step {
        Op op;
        const FntProfile* profile;
        uint32_t arg;  // spacing, or the blank's width
        bool force;
        uint32_t expected;
    };
    // L's ink ends at 4 in the last zone and T's starts 2 in, so they would touch at 2; 3 leaves
    // one clear column. The full letters also get their spacing of 1: 4 + 1 + 1 = 6. Space returns
    // the position before the blank, 8, and the box then lands at 8 + 3 = 11.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"two full letters, spacing 1",
         {{PLACE, &full, 0, true, 0},
          {ADVANCE, &full, 1, false, 5},
          {PLACE, &full, 1, false, 6},
          {ADVANCE, &full, 1, false, 11}}},
        // T's bar tucks over L's low foot: placed at 3, not after the foot.
        {"L then T kerned, a blank, a box",
         {{PLACE, &letterL, 0, true, 0},
          {ADVANCE, &letterL, 0, false, 4},
          {PLACE, &letterT, 0, false, 3},
          {ADVANCE, &letterT, 0, false, 8},
          {SPACE, nullptr, 3, false, 8},
          {PLACE, &box, 0, false, 11},
          {ADVANCE, &box, 1, false, 14}}},
    };
    for (const Case& c : cases) {
        FntPen pen;
        pen.Clear();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Only the chosen branch runs, so the null profile of a SPACE step is never
            // dereferenced.
            uint32_t got = s.op == PLACE     ? pen.Place(*s.profile, s.arg, s.force)
                           : s.op == ADVANCE ? pen.Advance(*s.profile, s.arg)
                                             : pen.Space(s.arg);
            EXPECT_EQ(got, s.expected) << c.what << ", step " << i;
        }
    }
}

}  // namespace
