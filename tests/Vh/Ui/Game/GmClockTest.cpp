// The clock sweep: the area its fan covers as the time runs, where the fan
// starts, no rebuild at a full turn or without time, the clamped advance
// and the material the clocks share.
#include "Vh/Ui/Game/GmClock.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Drives a clock through init, model creation and set or advance on the frame harness, then reads
// the vertices back and checks their area, ends and count. Each test body runs inside Run and
// releases its clocks there. That matters because the clocks share one material, which the last
// test expects to find absent when it begins.
class GmClockTest : public CFrameHarness {
protected:
    // The harness comes down first and the game thread stops after it, so the thread is still
    // there while the base teardown runs.
    void TearDown() override {
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
};

// Reads the fan back from the clock's vertex set as a plain triangle list. GM_CLOCK_FVF has to
// describe the same layout as GmClockVertex, since the rows are written straight into the vector.
std::vector<GmClockVertex> GmClockTestFan(const GmClock& clock) {
    CIGrDynamic* dynamic = IGrDynamicFromHandle(HandleFrom(clock.vertexSet));
    std::vector<GmClockVertex> v(dynamic->GetVertexCount());
    uint32_t positionsFinal = 0;
    dynamic->OutputVertices(uint32_t(v.size()), v.data(), GM_CLOCK_FVF, 0, nullptr, nullptr,
                            nullptr, &positionsFinal, 0);
    return v;
}

// Adds half the cross product of two edges for each three vertices, made positive so that winding
// does not matter. The centre, (0, 1) and (1, 1) give |0 * 1 - 1 * 1| / 2 = 0.5. The test i + 2 <
// size also makes an empty list give 0.
float GmClockTestArea(const std::vector<GmClockVertex>& v) {
    float area = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3)
        area += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) -
                          (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y)) /
                2;
    return area;
}

// Over a square of half side 1 (area 4) the part still covered after the
// fraction f of the turn: the ray from the centre sweeps clockwise from
// straight up; before the first corner it has uncovered tan(a) / 2.
TEST_F(GmClockTest, SweptAreaAtFractions) {
    Run([] {
        struct Case {
            float fraction;
            float covered;
            float startX, startY;  // where the fan starts
        };
        // A sixteenth of a turn is 22.5 degrees, so the ray meets the upper edge at x = tan(pi /
        // 8), about 0.414. The uncovered triangle has area 0.207, which leaves 3.793.
        const float t8 = std::tan(3.14159265f / 8);
        const Case cases[] = {
            {0, 4, 0, 1},
            {1.0f / 16, 4 - t8 / 2, t8, 1},
            {1.0f / 8, 3.5f, 1, 1},
            {1.0f / 4, 3, 1, 0},
            {1.0f / 2, 2, 0, -1},
            {3.0f / 4, 1, -1, 0},
            {7.0f / 8, 0.5f, -1, 1},
            {15.0f / 16, t8 / 2, -t8, 1},
        };
        GmClock clock;
        GmClockInit(&clock, 8);
        const float rect[4] = {-1, -1, 1, 1};
        HGrModel model = GmClockCreateModel(&clock, rect);
        ASSERT_TRUE(model);
        for (const Case& c : cases) {
            // With a total of 8, the fraction 1/16 becomes 0.5 elapsed. The same clock and model
            // serve all cases, so each set has to replace the fan of the one before.
            GmClockSet(&clock, c.fraction * 8, 8);
            const std::vector<GmClockVertex> fan = GmClockTestFan(clock);
            ASSERT_FALSE(fan.empty()) << c.fraction;
            EXPECT_NEAR(GmClockTestArea(fan), c.covered, 1e-4) << c.fraction;
            // Vertex 0 is the centre and vertex 1 the point where the ray meets the edge, so this
            // checks the sweep's direction, which the area alone would not show.
            EXPECT_NEAR(fan[1].x, c.startX, 1e-4) << c.fraction;
            EXPECT_NEAR(fan[1].y, c.startY, 1e-4) << c.fraction;
            EXPECT_EQ(fan[0].x, 0.0f);
            EXPECT_EQ(fan[0].color, 0xffffffffu);
            EXPECT_EQ(fan.back().x, 0.0f) << "the fan closes at the middle of the upper edge";
            EXPECT_EQ(fan.back().y, 1.0f);
        }
        // Another square, off the origin: the whole of it at no elapsed time.
        const float square[4] = {10, 20, 42, 52};
        HGrModel second = GmClockCreateModel(&clock, square);
        // The clock still stood at 15/16 from the last case; setting it to 0 brings back the full
        // 32 by 32 square, now read from the second model's place.
        GmClockSet(&clock, 0, 8);
        EXPECT_NEAR(GmClockTestArea(GmClockTestFan(clock)), 32 * 32, 1e-2);
        HandleClose(HandleFrom(second));
        HandleClose(HandleFrom(model));
        GmClockRelease(&clock);
    });
}

TEST_F(GmClockTest, FullTurnAndNoTimeLeaveTheFan) {
    Run([] {
        GmClock clock;
        GmClockInit(&clock, 0);
        const float unit[4] = {0, 0, 1, 1};
        HGrModel model = GmClockCreateModel(&clock, unit);
        EXPECT_EQ(clock.rebuilds, 0u) << "a clock of no time has no fan to build";
        GmClockSet(&clock, 1, 4);
        const uint32_t built = clock.rebuilds;
        const size_t count = GmClockTestFan(clock).size();
        // The ray points at the middle of the right edge. Three corners and the middle of the
        // upper edge remain, making four triangles of three vertices.
        EXPECT_EQ(count, 12u) << "a quarter gone: the rows from the second corner on";
        GmClockSet(&clock, 4, 4);
        EXPECT_EQ(clock.rebuilds, built) << "a full turn is not rebuilt";
        // The quarter's 12 vertices stay in the set, so a finished clock does not end up with an
        // empty fan.
        EXPECT_EQ(GmClockTestFan(clock).size(), count);
        GmClockSet(&clock, 0, 0);
        EXPECT_EQ(clock.rebuilds, built);
        HandleClose(HandleFrom(model));
        GmClockRelease(&clock);
    });
}

TEST_F(GmClockTest, AdvanceClampsAndAnswersFalseWhenUsedUp) {
    Run([] {
        GmClock clock;
        GmClockInit(&clock, 2);
        EXPECT_TRUE(GmClockAdvance(&clock, 0.5f));
        EXPECT_TRUE(GmClockAdvance(&clock, 1.0f));
        // 0.5 + 1.0 + 0.5 reaches 2 exactly, and reaching the total already counts as used up.
        // These values are exact in binary, so the sums can be compared without a tolerance.
        EXPECT_FALSE(GmClockAdvance(&clock, 0.5f)) << "exactly used up";
        EXPECT_EQ(clock.elapsedSeconds, 2.0f);
        EXPECT_FALSE(GmClockAdvance(&clock, 5.0f));
        EXPECT_EQ(clock.elapsedSeconds, 2.0f) << "never past the total";
        // Set replaces both the elapsed time and the total, so a used-up clock runs again: 1 + 1.5
        // = 2.5 is below 3, and the next step to 3.5 is cut to 3.
        GmClockSet(&clock, 1, 3);
        EXPECT_TRUE(GmClockAdvance(&clock, 1.5f));
        EXPECT_FALSE(GmClockAdvance(&clock, 1.0f));
        EXPECT_EQ(clock.elapsedSeconds, 3.0f);
        GmClockRelease(&clock);
    });
}

TEST_F(GmClockTest, ClocksShareOneMaterial) {
    Run([] {
        EXPECT_EQ(GmClockGetSharedMaterial(), nullptr);
        GmClock a, b;
        GmClockInit(&a, 1);
        // The material is there from the first init, before a model exists.
        HGrMaterial shared = GmClockGetSharedMaterial();
        ASSERT_TRUE(shared);
        GmClockInit(&b, 1);
        EXPECT_EQ(GmClockGetSharedMaterial(), shared);
        const float unit[4] = {0, 0, 1, 1};
        HGrModel ma = GmClockCreateModel(&a, unit), mb = GmClockCreateModel(&b, unit);
        EXPECT_EQ(IGrModelFromHandle(ma)->m_submodel[0].material,
                  IGrModelFromHandle(mb)->m_submodel[0].material);
        // Both models are closed before the clocks are released, so the checks below depend on the
        // clocks alone.
        HandleClose(HandleFrom(ma));
        HandleClose(HandleFrom(mb));
        GmClockRelease(&a);
        EXPECT_EQ(GmClockGetSharedMaterial(), shared) << "one clock still lives";
        GmClockRelease(&b);
        EXPECT_EQ(GmClockGetSharedMaterial(), nullptr) << "the last clock closes it";
    });
}

}  // namespace
