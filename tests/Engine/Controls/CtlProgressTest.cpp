// The progress bar on the controls' harness: automatic texts, counting at a
// rate with its carried remainder, the stop notification, vertical bars and
// the assertion for a coded text on an automatic bar.
#include "Engine/Controls/CtlProgress.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using CtlProgressLines = std::vector<std::string>;

// A bar "B" (child code 2) under the recording skin, which logs its bar
// element and its text hook.
class CtlProgressScript : public CCtlHarness {
protected:
    void Make(uint32_t styles, float width = 200, float height = 30) {
        TestFont();
        Skin().textMsg = CTL_PROGRESS_MSG_DRAW_TEXT;
        Run([&] {
            const FrameId parent = CreateParent(u"P", 100, 100, 600, 400);
            bar = CreateSkinned(parent, styles, 2, CtlProgressProc, 0, u"B");
            const float offset[2] = {10, 10}, size[2] = {width, height};
            FrameSetRect(bar, offset, size);
        });
        Tick(16);
    }
    uint32_t Value() {
        uint32_t value = 0;
        Run([&] { value = CtlProgressGetValue(bar); });
        return value;
    }

    FrameId bar = 0;
};

TEST_F(CtlProgressScript, AutomaticTexts) {
    const struct {
        uint32_t style;
        uint32_t max;
        uint32_t percent;
        const char* text;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 100, 0, "0%"},
        {CTL_PROGRESS_STYLE_COUNT, 100, 0, "0 / 100"},
        {CTL_PROGRESS_STYLE_PERCENT, 0, 0, "0%"},  // no division by a maximum of 0
        // current x 100 overflows 32 bits, the percentage does not.
        {CTL_PROGRESS_STYLE_PERCENT, 4000000000u, 75, "75%"},
        {CTL_PROGRESS_STYLE_COUNT, 4000000000u, 50, "2000000000 / 4000000000"},
    };
    for (const auto& c : cases) {
        Make(c.style);
        Run([&] {
            CtlProgressSetMax(bar, c.max);
            CtlProgressSetPercent(bar, c.percent);
            EXPECT_EQ(CtlProgressGetMax(bar), c.max);
        });
        Tick(16);
        const CtlProgressLines texts = Records("text");
        ASSERT_FALSE(texts.empty()) << c.text;
        EXPECT_EQ(texts.back().substr(0, texts.back().find(" (")),
                  std::string("text '") + c.text + "'");
        Run([&] { FrameDestroy(FrameGetParent(bar)); });
    }
}

TEST_F(CtlProgressScript, CountingCarriesItsRemainderAndStopsOnce) {
    Make(0);
    Tick(750);  // a long tick reports its time whole: the ticks below are 0.75 s each
    Records();
    Run([&] { CtlProgressSetIncrementsPerSecond(bar, 2.0f); });
    std::vector<uint32_t> values;
    for (int i = 0; i < 4; ++i) {
        Tick(750);
        values.push_back(Value());
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 3, 4, 6})) << "1, 2, 1, 2 steps";

    // Down from 6 at 5 per second: 0.75 s is 3 steps, then the last 3 reach
    // 0; the count stops and notifies once.
    Run([&] { CtlProgressSetIncrementsPerSecond(bar, -5.0f); });
    values.clear();
    for (int i = 0; i < 4; ++i) {
        Tick(750);
        values.push_back(Value());
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{3, 0, 0, 0}));
    EXPECT_EQ(Records("notify"), CtlProgressLines{"notify 2 7 0"});

    // A rate that is not a number is refused; the bar stays still.
    Run([&] {
        CtlProgressSetValue(bar, 10);
        CtlProgressSetIncrementsPerSecond(bar, NAN);
        CtlProgressSetIncrementsPerSecond(bar, INFINITY);
    });
    Tick(750);
    EXPECT_EQ(Value(), 10u);
    EXPECT_EQ(Records("notify"), CtlProgressLines{});
}

TEST_F(CtlProgressScript, ATallBarFillsUpwardWithoutText) {
    Make(CTL_PROGRESS_STYLE_PERCENT, 20, 100);
    Records();
    Run([&] { CtlProgressSetValue(bar, 50); });
    Tick(16);
    EXPECT_EQ(Records("element"), CtlProgressLines{"element 1 (0.00 -20.00 50.00 -0.00) layer 4"})
        << "drawn turned a quarter, half its length";
    EXPECT_EQ(Records("text"), CtlProgressLines{});
    Run([&] {
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(bar, 4, &count);
        ASSERT_EQ(count, 1u);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadTransform(models[0], 0);
        const GrMatrix* world = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
        // x' = -y, y' = x: the bar's corner (50, -20) lands at (20, 50).
        EXPECT_EQ(world->m[0][1], -1.0f);
        EXPECT_EQ(world->m[1][0], 1.0f);
        EXPECT_EQ(world->m[0][0], 0.0f);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    });
}

using CtlProgressDeathTest = CtlProgressScript;

TEST_F(CtlProgressDeathTest, ACodedTextOnAnAutomaticBarStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make(CTL_PROGRESS_STYLE_COUNT);
    EXPECT_DEATH(Run([&] { CtlProgressSetText(bar, u"x"); }),
                 Literal("!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)"));
}

}  // namespace
