// Streaks: a swung edge's run against its golden trace, the capped ring
// dropping its oldest cross-section, pauses and still emitters, and every
// refused emitter.
#include "Engine/Gr/GrStreak.h"

#include "tests/Engine/Gr/GrEffectFill.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

class GrStreakTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_streak = GrStreakCreate(0);
    }
    void TearDown() override {
        HandleClose(HandleFrom(m_streak));
        CGrRecordedDeviceTest::TearDown();
    }
    // The edge of a blade turning about the z axis at `angle`.
    void Swing(uint32_t emitter, float dt, float angle) {
        Coord3f a{std::cos(angle), std::sin(angle), 1.0f};
        Coord3f b{3 * std::cos(angle), 3 * std::sin(angle), 1.0f};
        Coord3f va{-std::sin(angle), std::cos(angle), 0.0f};
        Coord3f vb{-3 * std::sin(angle), 3 * std::cos(angle), 0.0f};
        GrStreakUpdateEmitter(m_streak, emitter, dt, a, va, b, vb);
    }
    GrTestFill Fill(uint32_t materialFlags = 0) {
        return GrTestFillDynamic(HandleFrom(m_streak), nullptr, nullptr, materialFlags);
    }

    HGrStreak m_streak = nullptr;
};

TEST_F(GrStreakTest, SwungEdgeStaysSoundAndMatchesItsTrace) {
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 0.5f, 0.02f, 2.0f, 0), 0);
    ASSERT_EQ(
        GrStreakAddEmitter(m_streak, 1.0f, 0.5f, 1.0f,
                           GR_STREAK_NO_FADE | GR_STREAK_TEXTURE_TOTAL | GR_STREAK_BY_DISTANCE),
        1);
    GrStreakSetEmitterColor(m_streak, 0, 0x80FF8040);
    std::ostringstream trace;
    for (int step = 0; step < 60; ++step) {
        Swing(0, 1.0f / 30.0f, float(step) * 0.2f);
        Swing(1, 1.0f / 30.0f, float(step) * 0.1f);
        GrStreakUpdateBounds(m_streak);
        GrTestFill fill = Fill(step % 3 ? 0 : GR_EFFECT_MATERIAL_HALVE);
        ASSERT_EQ(fill.positionsFinal, 0u);
        ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
        uint32_t c0 = GrStreakGetSectionCount(m_streak, 0);
        uint32_t c1 = GrStreakGetSectionCount(m_streak, 1);
        ASSERT_EQ(fill.vertexCount, 2 * (c0 + c1));
        ASSERT_EQ(fill.indices.size(), 6u * (c0 - 1) + 6u * (c1 - 1));
        // The newest cross-section of the first emitter is the edge itself, u 1.
        const GrEffectVertex& head = fill.Vertex(2 * (c0 - 1));
        EXPECT_FLOAT_EQ(head.u, 1.0f);
        EXPECT_NEAR(head.position.x, std::cos(float(step) * 0.2f), 1e-5f);
        const GrBound& bound = IGrDynamicFromHandle(HandleFrom(m_streak))->m_bound;
        for (uint32_t v = 0; v < fill.vertexCount; ++v) {
            const Coord3f& p = fill.Vertex(v).position;
            ASSERT_LE(std::fabs(p.x - bound.center.x), bound.m_boxExtent.x + 1e-4f);
            ASSERT_LE(std::fabs(p.y - bound.center.y), bound.m_boxExtent.y + 1e-4f);
        }
        if (step % 10 == 9)
            trace << "step " << step + 1 << " sections " << c0 << " " << c1 << " hash "
                  << GrTestHash(fill) << "\n";
    }
    GoldenCompare(GoldenPath("tests/Engine/Gr/Golden", "StreakRun"), trace.str());
}

// A ring sized beyond the cap holds GR_STREAK_MAX_RING cross-sections; when
// full the oldest gives way, so its u (from the total emitted) keeps rising.
TEST_F(GrStreakTest, FullRingDropsItsOldest) {
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1000.0f, 0.001f, 1.0f, GR_STREAK_TEXTURE_TOTAL), 0);
    float oldest = -1e9f;
    for (int step = 0; step < 40; ++step) {
        Swing(0, 0.05f, float(step) * 0.01f);
        ASSERT_LE(GrStreakGetSectionCount(m_streak, 0), GR_STREAK_MAX_RING);
        GrTestFill fill = Fill();
        ASSERT_NO_FATAL_FAILURE(GrTestExpectSound(fill));
        if (step > 25) {
            EXPECT_EQ(GrStreakGetSectionCount(m_streak, 0), GR_STREAK_MAX_RING);
            EXPECT_GT(fill.Vertex(0).u, oldest);
        }
        oldest = fill.Vertex(0).u;
    }
}

// dt 0 keeps the cross-sections and moves the live head; a still emitter
// that counts distance drops nothing (its first head stays, beside the live
// one); one cross-section draws no triangle; a long pause drops about one
// lifetime.
TEST_F(GrStreakTest, PausesAndStillEmitters) {
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1.0f, 0.1f, 1.0f, GR_STREAK_BY_DISTANCE), 0);
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1.0f, 0.1f, 1.0f, 0), 1);
    Swing(0, 0.1f, 0.0f);
    EXPECT_EQ(GrStreakGetSectionCount(m_streak, 0), 1u);
    EXPECT_EQ(Fill().vertexCount, 2u);
    EXPECT_TRUE(Fill().indices.empty());
    for (int step = 0; step < 20; ++step)
        Swing(0, 0.1f, 0.0f);
    EXPECT_EQ(GrStreakGetSectionCount(m_streak, 0), 2u);
    for (int step = 0; step < 5; ++step)
        Swing(1, 0.1f, float(step));
    uint32_t before = GrStreakGetSectionCount(m_streak, 1);
    Swing(1, 0.0f, 9.0f);
    EXPECT_EQ(GrStreakGetSectionCount(m_streak, 1), before);
    GrTestFill fill = Fill();
    EXPECT_EQ(fill.indices.size(), 6u + 6u * (before - 1));
    EXPECT_NEAR(fill.Vertex(4 + 2 * (before - 1)).position.x, std::cos(9.0f), 1e-5f);
    Swing(1, 1000.0f, 1.0f);
    EXPECT_LE(GrStreakGetSectionCount(m_streak, 1), 13u);
    // Ten million periods in one frame fill the ring once; an absurd pause
    // ends too.
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1000.0f, 1e-6f, 1.0f, 0), 2);
    Swing(2, 0.1f, 0.0f);
    Swing(2, 10.0f, 1.0f);
    EXPECT_EQ(GrStreakGetSectionCount(m_streak, 2), GR_STREAK_MAX_RING);
    Swing(2, 1e30f, 2.0f);
    EXPECT_LE(GrStreakGetSectionCount(m_streak, 2), GR_STREAK_MAX_RING);
}

TEST_F(GrStreakTest, RefusesBadEmitters) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float lifetime, period;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-1, 1}, Case{nan, 1}, Case{1, nan}}) {
        CLogCapture log;
        EXPECT_EQ(GrStreakAddEmitter(m_streak, c.lifetime, c.period, 1.0f, 0), -1);
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    // Rings of a set stop where its vertices would pass 16-bit indices.
    uint32_t added = 0;
    while (GrStreakAddEmitter(m_streak, 1000.0f, 0.001f, 1.0f, 0) >= 0)
        ++added;
    EXPECT_EQ(added, GR_STREAK_MAX_SECTIONS / GR_STREAK_MAX_RING);
    CLogCapture log;
    GrStreakSetEmitterColor(m_streak, 999, 0);
    Swing(999, 0.1f, 0.0f);
    EXPECT_EQ(log.Drain().size(), 2u);
}

}  // namespace
