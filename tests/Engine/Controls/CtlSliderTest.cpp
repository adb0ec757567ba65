// The slider on the controls' harness: values of positions, the thumb at
// whole values, stepping toward a press on frame timers, dragging with
// snapping, keys, the empty range and the range assertion.
#include "Engine/Controls/CtlSlider.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlSliderLines = std::vector<std::string>;

// A horizontal slider "S" (child code 1) of 176 x 16: thumb 8 wide, travel 168.
class CtlSliderScript : public CCtlHarness {
protected:
    void Make(int32_t min, int32_t max, uint32_t styles = 0, float thickness = 16) {
        Run([&] {
            parent = CreateParent(u"P", 100, 100, 600, 400);
            const CtlSliderRange range{min, max};
            slider = FrameCreate(parent, styles | CTL_STYLE_TAB_STOP, 1, CtlSliderProc,
                                 reinterpret_cast<uintptr_t>(&range), u"S");
            const float offset[2] = {10, 10};
            const bool vertical = styles & CTL_SLIDER_STYLE_VERTICAL;
            const float size[2] = {vertical ? thickness : 176.0f, vertical ? 176.0f : thickness};
            FrameSetRect(slider, offset, size);
        });
        Tick(16);
        Records();
    }
    int32_t Value() {
        int32_t value = 0;
        Run([&] { value = CtlSliderGetValue(slider); });
        return value;
    }
    // The thumb model's translation along x and y (NAN without a thumb).
    std::pair<float, float> ThumbAt() {
        Tick(16);
        std::pair<float, float> at{NAN, NAN};
        Run([&] {
            uint32_t count = 0;
            const HGrModel* models = FrameContentGetModels(slider, 5, &count);
            if (!count)
                return;
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrModelLoadTransform(models[0], 0);
            const GrMatrix* world = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
            at = {world->m[0][3], world->m[1][3]};
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        });
        return at;
    }

    FrameId parent = 0;
    FrameId slider = 0;
};

TEST_F(CtlSliderScript, DraggingShowsWholeValuesAndTheReleaseSnaps) {
    Make(0, 10);
    // Pressed on the thumb's centre: the drag offset is 0, so the pointer
    // at 4 + 0.33 x 168 puts the position at 0.33.
    Script("press S 4 8\ndrag S 59.44 8");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 8 3"}));
    EXPECT_EQ(Value(), 3);
    EXPECT_NEAR(ThumbAt().first, 3 * 16.8f, 1e-3f) << "the thumb at 3 / 10 of the travel";
    // Between 3 and 4, nearer to 4: the release snaps to 4.
    Script("drag S 64.48 8\nrelease S 64.48 8");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 8 4", "notify 1 9 4"}));
    EXPECT_EQ(Value(), 4);
    EXPECT_NEAR(ThumbAt().first, 4 * 16.8f, 1e-3f);
    // Keys step by one value from the snapped position; none goes past the end.
    Script("key 30\nkey 31\nkey 31");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 8 5", "notify 1 8 4", "notify 1 8 3"}));
}

TEST_F(CtlSliderScript, AThumbInATallFrameIsHitWhereItIsDrawn) {
    Make(0, 10, 0, 40);  // the thumb spans 12..28 across
    Script("press S 4 4\nrelease S 4 4");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 9 0"}))
        << "below the thumb: a step toward the pointer, which is already there";
    Script("press S 4 20\ndrag S 59.44 20\nrelease S 59.44 20");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 8 3", "notify 1 9 3"}))
        << "on the thumb: a drag";
}

TEST_F(CtlSliderScript, APressBesideTheThumbStepsTowardThePointer) {
    Make(0, 10);
    // (150 - 4) / 168 = 0.869: the thumb stops at 9, the value nearest.
    Script("press S 150 8");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 8 1"})) << "at once";
    Tick(200);
    EXPECT_EQ(Records("notify"), CtlSliderLines{}) << "the first repeat waits 0.25 s";
    Tick(50);
    EXPECT_EQ(Records("notify"), CtlSliderLines{"notify 1 8 2"});
    CtlSliderLines steps;
    for (int i = 0; i < 8; ++i) {
        Tick(100);
        for (const std::string& line : Records("notify"))
            steps.push_back(line);
    }
    EXPECT_EQ(steps, (CtlSliderLines{"notify 1 8 3", "notify 1 8 4", "notify 1 8 5", "notify 1 8 6",
                                     "notify 1 8 7", "notify 1 8 8", "notify 1 8 9"}));
    Script("release S 150 8");
    EXPECT_EQ(Records("notify"), CtlSliderLines{"notify 1 9 9"});

    // Released early: the timer goes with the button.
    Script("press S 4 8");  // on the far side of the thumb at 9: steps back
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 8 8"}));
    Script("release S 4 8");
    Tick(300);
    Tick(300);
    EXPECT_EQ(Records("notify"), CtlSliderLines{"notify 1 9 8"});
}

TEST_F(CtlSliderScript, TheWidestRangeAndAVerticalSlider) {
    // max - min overflows 32 bits; the ends are still reached exactly.
    Make(INT32_MIN, INT32_MAX, CTL_SLIDER_STYLE_VERTICAL);
    EXPECT_EQ(Value(), INT32_MIN);
    Run([&] { CtlSliderSetValue(slider, INT32_MAX); });
    EXPECT_EQ(Value(), INT32_MAX);
    EXPECT_NEAR(ThumbAt().second, 160.0f, 1e-3f) << "vertically the thumb moves along y";
    EXPECT_EQ(ThumbAt().first, 0.0f);
    Run([&] { CtlSliderSetValue(slider, 0); });
    EXPECT_EQ(Records("notify"), CtlSliderLines{}) << "message 87 is silent";
    EXPECT_NEAR(ThumbAt().second, 80.0f, 1e-2f);
}

TEST_F(CtlSliderScript, MinEqualToMaxHasNoStepsAndNoLength) {
    Make(5, 5);
    float size[2] = {-1, -1};
    Run([&] {
        const float available[2] = {600, 400};
        FrameCalcSize(slider, available, size);
    });
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 16.0f);
    Script("press S 150 8");
    Tick(300);
    Script("key 30\nrelease S 150 8");
    EXPECT_EQ(Records("notify"), (CtlSliderLines{"notify 1 7 0", "notify 1 9 5"}));
    EXPECT_EQ(Value(), 5);
    EXPECT_EQ(ThumbAt().first, 0.0f) << "a fixed position at the start";
    // A range given later makes the steps; the fraction is kept.
    Run([&] { CtlSliderSetRange(slider, 0, 4); });
    Script("key 30");
    EXPECT_EQ(Records("notify"), CtlSliderLines{"notify 1 8 1"});
    EXPECT_NEAR(ThumbAt().first, 42.0f, 1e-3f);
}

using CtlSliderDeathTest = CtlSliderScript;

TEST_F(CtlSliderDeathTest, AValueOutsideTheRangeStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make(0, 10);
    EXPECT_DEATH(Run([&] { CtlSliderSetValue(slider, 11); }), Literal("value <= m_range.max"));
    EXPECT_DEATH(Run([&] { CtlSliderSetValue(slider, -1); }), Literal("value >= m_range.min"));
}

}  // namespace
