// Projectiles: the arc over a terrain profile (raised through a hill point
// by point, capped, never for short flights), the launch refusals, the
// flight with its streak and the landing.
#include "Vh/AgentView/View/AvGhost.h"

#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t PROJTEST_STREAK_POINT = 0x5d820664;

// A hill along x from (0, 0, 0) to (1000, 0, 0): ground heights (z grows
// downward) at every 250 units.
std::vector<Coord3f> ProjTestHill(float h1, float h2, float h3) {
    // Over a one-second flight the points are reached at 0, 0.25, 0.5, 0.75 and 1 s. A negative h
    // raises the ground, so -200 is a hill 200 units high.
    return {{0, 0, 0}, {250, 0, h1}, {500, 0, h2}, {750, 0, h3}, {1000, 0, 0}};
}

// The arc is returned even when the computation was refused, so a caller that cares must pass ok.
// It starts zeroed to keep its fields defined in that case.
AvProjArc ProjTestArc(const std::vector<Coord3f>& profile, float seconds, bool* ok = nullptr) {
    AvProjArc arc{};
    const bool computed = AvProjComputeArc(Coord3f{0, 0, 0}, Coord3f{1000, 0, 0}, seconds,
                                           profile.data(), unsigned(profile.size()), &arc);
    if (ok)
        *ok = computed;
    return arc;
}

TEST(AvProj, TheArcRisesThroughEachHillPointItWouldPassBelowInOrder) {
    bool ok = false;
    // Start and end are level, so z = t * (verticalSpeed + acceleration * t) must be 0 again at 1
    // s, which makes the vertical speed the negated acceleration.
    AvProjArc flat = ProjTestArc(ProjTestHill(0, 0, 0), 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(flat.acceleration, 720);
    EXPECT_FLOAT_EQ(flat.verticalSpeed, -720);
    EXPECT_FLOAT_EQ(flat.vx, 1000);
    EXPECT_NEAR(flat.vy, 0, 1e-3f);

    // The first point lifts the arc to pass through it; the lifted arc still
    // passes below the second, which lifts it again; the third is cleared.
    AvProjArc first = ProjTestArc(ProjTestHill(-200, 0, 0), 1);
    // At 0.25 s the height is -0.1875 times the acceleration. The flat arc's 720 gives only -135,
    // and reaching -200 takes 1066.67.
    EXPECT_NEAR(first.acceleration, 3200.0f / 3, 0.01f);
    AvProjArc hill = ProjTestArc(ProjTestHill(-200, -300, -200), 1, &ok);
    ASSERT_TRUE(ok);
    // At 0.5 s the height is -0.25 times the acceleration, so 1066.67 gives -266.67 and reaching
    // -300 takes 1200. At 0.75 s that gives -225, already above the third point's -200.
    EXPECT_NEAR(hill.acceleration, 1200, 0.01f);
    EXPECT_NEAR(hill.verticalSpeed, -1200, 0.01f);
    for (float t : {0.25f, 0.5f, 0.75f}) {
        // Smaller z is higher, so clearing the ground means z is at most the profile's value; t *
        // 4 is the index of the point reached at t.
        const float z = t * (hill.verticalSpeed + hill.acceleration * t);
        EXPECT_LE(z, ProjTestHill(-200, -300, -200)[size_t(t * 4)].z + 0.01f) << t;
    }

    // Flights of a quarter second or less are never raised.
    EXPECT_FLOAT_EQ(ProjTestArc(ProjTestHill(-200, -300, -200), 0.25f).acceleration, 720);
}

TEST(AvProj, AnArcPastTheAccelerationCapIsCappedAndMayFailTheVerticalSpeed) {
    bool ok = true;
    // Through (500, -2000) in 0.5 s wants 32000: capped at 7200, vz -3600.
    AvProjArc capped = ProjTestArc(ProjTestHill(0, -2000, 0), 0.5f, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(capped.acceleration, 7200);
    EXPECT_FLOAT_EQ(capped.verticalSpeed, -3600);
    // The same cap over 1 s needs vz -7200: refused.
    ProjTestArc(ProjTestHill(0, -5000, 0), 1, &ok);
    EXPECT_FALSE(ok);
    // No ground at all (a segment off the terrain): refused, not asserted.
    ProjTestArc({}, 1, &ok);
    EXPECT_FALSE(ok);
}

class AvProjTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_files.PutPath(u"arrow.mdl", AvEffectModelFile({{1, 1}}, 0,
                                                        {{PROJTEST_STREAK_POINT, 0, 0, -2},
                                                         {PROJTEST_STREAK_POINT, 0, 0, 2}}));
        s_landings.clear();
        // The callback has no user pointer and the lambda captures nothing, hence the static list,
        // which outlives each test and is cleared first.
        AvProjSetLandProc([](HModel, const Coord3f& at) { s_landings.push_back(at); });
    }
    void TearDown() override {
        AvProjSetLandProc(nullptr);
        // Only the refusal test sets this proc; resetting it here also covers a test that stops
        // early.
        AvSetModelReadyProc(nullptr);
        AvProjShutdown();
        AvStreakShutdown();
        CloseDrawn();
        CAvWorldTest::TearDown();
    }
    AvProjectile* Launch(const Coord3f& end, float seconds, const Coord3f& start = {0, 0, -50}) {
        return AvProjCreate(u"arrow.mdl", start, end, seconds, 0);
    }
    void Update(float seconds) {
        // Projectiles go first, so a streak started by one already exists when the streaks are
        // updated.
        AvProjUpdateAll(seconds, &m_drawn);
        AvStreakUpdateAll(seconds, &m_drawn);
    }
    void CloseDrawn() {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        // Emptying the list keeps a later call from closing the same handles twice.
        m_drawn.SetCount(0);
    }

    static std::vector<Coord3f> s_landings;
    TArray<HGrModel> m_drawn;
};

std::vector<Coord3f> AvProjTest::s_landings;

TEST_F(AvProjTest, LaunchRefusals) {
    EXPECT_NE(Launch({12, 0, -50}, 1), nullptr) << "12 units (squared 144)";
    EXPECT_EQ(Launch({11.9f, 0, -50}, 1), nullptr);
    // The ends are 450 units apart, yet the launch is refused: height does not count towards the
    // 12-unit minimum.
    EXPECT_EQ(Launch({0, 0, -500}, 1), nullptr) << "straight above";
    EXPECT_EQ(Launch({0, 0, 500}, 1), nullptr) << "straight below";
    EXPECT_EQ(Launch({5001, 0, -50}, 1), nullptr);
    EXPECT_EQ(Launch({100, 0, -50}, 0), nullptr);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    // Drops earlier lines so that the loop counts one line per bad launch.
    m_log.DrainText();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        Coord3f start, end;
        float seconds;
    };
    for (const Bad& bad : {Bad{{0, 0, 0}, {nan, 0, 0}, 1}, Bad{{0, 0, 0}, {100, 0, nan}, 1},
                           Bad{{0, inf, 0}, {100, 0, 0}, 1}, Bad{{0, 0, 0}, {100, 0, 0}, nan},
                           Bad{{0, 0, 0}, {100, 0, 0}, -1}, Bad{{0, 0, 0}, {100, 0, 0}, inf}}) {
        EXPECT_EQ(Launch(bad.end, bad.seconds, bad.start), nullptr);
        EXPECT_EQ(m_log.DrainText().size(), 1u);
    }

    // The model file is still registered, so the refusal comes from this proc's 0.
    AvSetModelReadyProc([](const char16_t*) { return 0u; });
    EXPECT_EQ(Launch({100, 0, -50}, 1), nullptr) << "not preloaded";
    EXPECT_EQ(AvProjActiveCount(), 1u);
}

TEST_F(AvProjTest, FlightStartsItsStreakOnceAndLandsWithItsSound) {
    AvProjectile* arrow = Launch({400, 0, -50}, 1);
    ASSERT_NE(arrow, nullptr);
    // Only this projectile gets a streak, so the count stays 1 with two in flight.
    AvProjSetStreak(arrow, 6);
    AvProjectile* late = Launch({400, 100, -50}, 0.5f);
    ASSERT_NE(late, nullptr);
    Update(0.1f);
    EXPECT_EQ(AvStreakCount(), 1u);
    Update(0.1f);
    EXPECT_EQ(AvStreakCount(), 1u) << "started at the first update only";
    EXPECT_GT(m_drawn.Count(), 0u);
    // Now 0.7 s in: the 0.5 s flight has landed, reported at its end point, while the 1 s flight
    // goes on.
    Update(0.5f);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    ASSERT_EQ(s_landings.size(), 1u);
    EXPECT_NEAR(s_landings[0].x, 400, 0.01f);
    EXPECT_NEAR(s_landings[0].y, 100, 0.01f);
    // At 2.2 s the first arrow is 1.2 s past its landing time, so it is removed without a call to
    // the landing proc.
    Update(1.5f);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_EQ(s_landings.size(), 1u) << "more than a second late: silent";

    // Records are reused.
    EXPECT_NE(Launch({400, 0, -50}, 1), nullptr);
}

}  // namespace
