// Streaks on writer-made models: the quads of a long frame along the curve,
// the vertex layout, the refusals, the origin fallback and the end after
// the duration and the fade.
#include "Vh/AgentView/View/AvGhost.h"

#include "Engine/Model/MdlAnimate.h"
#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace IAgentView;

constexpr uint32_t STREAKTEST_POINT = 0x5d820664;
constexpr uint32_t STREAKTEST_CLASS = 6;  // fade 0.2 s, alpha 192

// Streaks are driven by hand here: MoveTo poses a model at a new x, then Update lets the streaks
// read its points there and lay quads up to them. A frame with motion needs both calls, in that
// order.
class AvStreakTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        // The two points share one key and lie 20 apart in z, which gives the streak its two
        // edges. The other models have a single point of key 0 and no points at all, for the
        // fallback cases.
        m_files.PutPath(u"sword.mdl", AvEffectModelFile({{1, 1}}, 0,
                                                        {{STREAKTEST_POINT, 0, 0, -10},
                                                         {STREAKTEST_POINT, 0, 0, 10}}));
        m_files.PutPath(u"origin.mdl", AvEffectModelFile({{1, 1}}, 0, {{0, 0, 0, 0}}));
        m_files.PutPath(u"bare.mdl", AvEffectModelFile({{1, 1}}));
        m_sword = Model(u"sword.mdl");
    }
    void TearDown() override {
        for (HStreak streak : m_streaks)
            HandleClose(HandleFrom(streak));
        AvStreakShutdown();
        CloseDrawn();
        CAvWorldTest::TearDown();
    }
    HModel Model(const char16_t* file) {
        const Coord3f at{0, 0, 0};
        m_models.push_back(ModelCreate(file, &at, 0, nullptr));
        // Posed once before use, so that a streak created next has points to read.
        MoveTo(m_models.back(), 0);
        return m_models.back();
    }
    // Placed at x and posed there.
    void MoveTo(HModel model, float x) {
        MdlSetPositionForward(model, Coord3f{x, 0, 0}, Coord3f{1, 0, 0});
        ModelAnimate(model, 0.001f, &m_drawn, 0);
        // Emptied so that the count after the next Update holds only what the streaks added.
        m_drawn.SetCount(0);
    }
    // A refused streak gives null and is not kept; the handles that are kept belong to the
    // fixture, and TearDown closes them.
    HStreak Create(uint32_t streakClass, HModel model, float duration, bool fallback = false) {
        HStreak streak = AvStreakCreate(streakClass, model, duration, 0, fallback);
        if (streak)
            m_streaks.push_back(streak);
        return streak;
    }
    void Update(float seconds) {
        AvStreakUpdateAll(seconds, &m_drawn);
    }
    void CloseDrawn() {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
    }

    HModel m_sword = nullptr;
    std::vector<HStreak> m_streaks;
    TArray<HGrModel> m_drawn;
};

// At a steady speed the curve through the last three readings is the
// straight line: the quads of one long frame are evenly spaced.
TEST_F(AvStreakTest, ALongFrameLaysItsQuadsEvenlyAlongTheCurve) {
    Coord3f points[2];
    ASSERT_EQ(AvGetActionPoints(m_sword, STREAKTEST_POINT, points, 2), 1u);
    const float x0 = points[0].x;
    HStreak streak = Create(STREAKTEST_CLASS, m_sword, 1);  // 128 quads a second
    ASSERT_NE(streak, nullptr);
    MoveTo(m_sword, 40);
    Update(1.0f / 128);
    // 128 quads a second for 1/128 s is one quad; the next frame of 4/128 s adds four, and at six
    // vertices each the five make 30.
    ASSERT_EQ(AvStreakQuadsLaid(streak), 1u);
    EXPECT_EQ(m_drawn.Count(), 1u);
    MoveTo(m_sword, 80);
    Update(4.0f / 128);
    ASSERT_EQ(AvStreakQuadsLaid(streak), 5u);

    unsigned count = 0;
    const AvStreakVertex* v = AvStreakGetVertices(streak, &count);
    ASSERT_EQ(count, 30u);
    for (unsigned quad = 1; quad < 5; ++quad) {
        const AvStreakVertex* q = v + 6 * quad;
        // The readings are x0, x0 + 40 and x0 + 80. The second frame splits its 40 units over four
        // quads, 10 each, so quad 1 leads at x0 + 50 and quad 4 at x0 + 80.
        const float lead = x0 + 40 + 10 * float(quad);
        EXPECT_NEAR(q[2].x, lead, 1e-3f) << quad;
        EXPECT_NEAR(q[5].x, lead, 1e-3f) << quad;
        EXPECT_NEAR(q[1].x, lead - 10, 1e-3f) << "trailing edge = the last leading edge";
        EXPECT_FLOAT_EQ(q[1].u, 0.1f * float(quad));
        EXPECT_FLOAT_EQ(q[2].u, 0.1f * float(quad + 1));
        EXPECT_EQ(q[0].v, 0);
        EXPECT_EQ(q[1].v, 1);
        // Vertices 3 and 4 repeat the x of 0 and 2: the quad is two triangles that meet along a
        // diagonal.
        EXPECT_EQ(q[3].x, q[0].x);
        EXPECT_EQ(q[4].x, q[2].x);
        EXPECT_EQ(q[2].color & 0xffffff, 0xffffffu) << "white under the texture";
    }
    // The first quad starts at the reading made at creation, full alpha.
    EXPECT_NEAR(v[1].x, x0, 1e-3f);
    // Alpha 192 over a fade of 0.2 s is 960 a second, so 4/128 s takes 30 and leaves 162. The
    // frame that lays a quad does not fade it.
    EXPECT_EQ(v[1].color >> 24, 192u - 4 * 960 / 128) << "faded by the second frame";
}

TEST_F(AvStreakTest, RefusalsAndTheOriginFallback) {
    EXPECT_EQ(Create(0, m_sword, 1), nullptr) << "class 0 would never finish";
    EXPECT_EQ(Create(STREAKTEST_CLASS, nullptr, 1), nullptr);
    EXPECT_EQ(Create(STREAKTEST_CLASS, m_sword, 0), nullptr);
    // Drained first, so that the single line counted below comes from the 60 s refusal.
    m_log.DrainText();
    EXPECT_EQ(Create(STREAKTEST_CLASS, m_sword, 60), nullptr);
    EXPECT_EQ(m_log.DrainText().size(), 1u) << "a server-derived duration: one line";
    HModel bare = Model(u"bare.mdl");
    EXPECT_EQ(Create(STREAKTEST_CLASS, bare, 1, false), nullptr);
    EXPECT_EQ(Create(STREAKTEST_CLASS, bare, 1, true), nullptr) << "no origin point";
    EXPECT_EQ(AvStreakCount(), 0u);

    HModel origin = Model(u"origin.mdl");
    Coord3f at{};
    ASSERT_EQ(AvGetActionPoint(origin, 0, &at), 1u);
    HStreak streak = Create(STREAKTEST_CLASS, origin, 1, true);
    ASSERT_NE(streak, nullptr);
    Update(1.0f / 128);
    unsigned count = 0;
    const AvStreakVertex* v = AvStreakGetVertices(streak, &count);
    ASSERT_EQ(count, 6u);
    // With one point the streak is 10 wide, centred on it in z; vertices 2 and 5 are the two ends
    // of the leading edge.
    EXPECT_FLOAT_EQ(v[2].z, at.z - 5);
    EXPECT_FLOAT_EQ(v[5].z, at.z + 5);

    // Fire and forget: no handle, the streak runs all the same.
    EXPECT_EQ(AvStreakCreate(STREAKTEST_CLASS, m_sword, 1, 1, false), nullptr);
    // The null above is no refusal: the origin streak and this one are both in the list.
    EXPECT_EQ(AvStreakCount(), 2u);
}

TEST_F(AvStreakTest, FinishesAfterItsDurationAndFadeAndRecyclesSlots) {
    HStreak streak = Create(STREAKTEST_CLASS, m_sword, 0.5f);
    float age = 0;
    for (; age < 0.6f; age += 0.05f) {
        MoveTo(m_sword, age * 100);
        Update(0.05f);
    }
    // The 128 quads are spread over the 0.5 s, 256 a second, and none are laid after it.
    EXPECT_EQ(AvStreakQuadsLaid(streak), 128u);
    unsigned count = 0;
    AvStreakGetVertices(streak, &count);
    EXPECT_LT(count, 128u * 6) << "faded slots were taken again";
    // Still listed at about 0.6 s, since the last quads, laid near 0.5 s, need until 0.7 s to
    // fade. The next loop runs past that without moving the model.
    EXPECT_EQ(AvStreakCount(), 1u);
    for (; age < 0.8f; age += 0.05f)
        Update(0.05f);
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_EQ(AvStreakQuadsLaid(streak), 128u) << "the handle outlives the list";
}

}  // namespace
