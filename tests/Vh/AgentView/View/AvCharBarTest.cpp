// Character bars, names and targeting: the bar's vertices, the colours of
// damage numbers, what a dead character shows (grey name and ring, no bar,
// rays hitting its lowest fifth), the bar and the pointer in the draw, the
// queries of agents without a record, and the animation step from the
// server's durations and the frame clock.
#include "Vh/AgentView/View/AvChar.h"

#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Mission/MissionFake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace IAgentView;

class AvCharBarTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"bar.mdl", AvViewModelFile());
        m_mission.map = MISSION_MAP_GAME;
    }
    void TearDown() override {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    CCharView* MakeView(uint32_t agentId, uint32_t allegiance) {
        CreateAgent(agentId, 100.0f * float(agentId), 100);
        auto* view = new CCharView(agentId, 1, allegiance, 0);
        EXPECT_TRUE(ManagerRegister(view));
        const Coord3f at{0, 0, 0};
        HModel handle = ModelCreate(u"bar.mdl", &at, 0, nullptr);
        EXPECT_NE(handle, nullptr);
        view->SetModel(handle);
        HandleClose(HandleFrom(handle));
        view->Update(0);
        m_log.DrainText();
        return view;
    }
    // How many models the view appends to a draw.
    unsigned Drawn(CCharView* view) {
        const unsigned before = m_drawn.Count();
        view->CollectModels(false, 0.01f, &m_drawn);
        return m_drawn.Count() - before;
    }
    CMissionFake m_mission;
    TArray<HGrModel> m_drawn;
};

TEST_F(AvCharBarTest, BarVerticesOfFillsAndModes) {
    struct Case {
        float fill;
        uint32_t mode;
    };
    std::string trace;
    for (const Case c : {Case{1, 0}, Case{0.5f, 0}, Case{0.01f, 0}, Case{0.5f, 1}}) {
        char line[160];
        std::snprintf(line, sizeof(line), "fill %g mode %u\n", double(c.fill), c.mode);
        trace += line;
        AvCharBarVertex v[AV_CHAR_BAR_VERTICES];
        AvCharBarVertices(c.fill, c.mode, v);
        for (const AvCharBarVertex& x : v) {
            std::snprintf(line, sizeof(line), "  %.5f %.5f  %.5f %.5f  %.5f %.5f\n",
                          double(x.along), double(x.up), double(x.u0), double(x.v0), double(x.u1),
                          double(x.v1));
            trace += line;
        }
    }
    GoldenCompare(GoldenPath("tests/Vh/AgentView/View/Golden", "AvCharBarVertices"), trace);
}

TEST_F(AvCharBarTest, DamageNumberColours) {
    struct Case {
        bool heal;
        bool observing;
        uint32_t allegiance;
        uint32_t color;
    };
    const Case cases[] = {{true, false, 3, 0xff00ffff},  {true, true, 1, 0xff00ffff},
                          {false, false, 3, 0xffffff00}, {false, false, 1, 0xffff8080},
                          {false, false, 6, 0xffff8080}, {false, true, 3, 0xffff8080}};
    for (const Case& c : cases)
        EXPECT_EQ(AvCharDamageColor(c.heal, c.observing, c.allegiance), c.color)
            << c.heal << c.observing << c.allegiance;
}

// A hurt character shows its bar, a targeted one the pointer too; a dead
// one is grey, shows no bar, and rays hit only its lowest fifth.
TEST_F(AvCharBarTest, DeadCharactersAreGreyBarlessAndLow) {
    ASSERT_TRUE(AvCharHasBarResources());
    CCharView* view = MakeView(5, 3);
    AvSetCamera({view->m_pos.x - 1000, view->m_pos.y, view->m_pos.z},
                {view->m_pos.x, view->m_pos.y, view->m_pos.z});
    EXPECT_EQ(Drawn(view), 1u) << "unhurt and unmarked: the body alone";
    view->m_barFill = 0.6f;
    EXPECT_EQ(Drawn(view), 2u) << "and the bar";
    view->m_flags |= AV_FLAG_TARGET;
    EXPECT_EQ(Drawn(view), 3u) << "and the pointer";
    view->m_flags &= ~AV_FLAG_TARGET;

    const float h = view->CollisionHeight();
    ASSERT_GT(h, 0);
    const auto hits = [&](float above) {
        float distance = 1e9f;
        return view->IntersectRay({view->m_pos.x - 500, view->m_pos.y, view->m_pos.z - above},
                                  {1, 0, 0}, &distance) != 0;
    };
    EXPECT_TRUE(hits(0.5f * h));
    EXPECT_FALSE(hits(0.1f * h)) << "the feet are below the living body's cylinder";
    AvRingStyle ring{};
    view->GetRingStyle(1, &ring);
    EXPECT_EQ(ring.color, 0xc0ff0000);

    view->QueueStatus(CHAR_STATUS_DEAD);
    view->RunEffects();
    EXPECT_EQ(view->GetNameColor(false), 0xffa0a0a0);
    view->GetRingStyle(0, &ring);
    EXPECT_EQ(ring.color, 0x60a0a0a0);
    EXPECT_EQ(Drawn(view), 1u) << "no bar";
    EXPECT_TRUE(hits(0.1f * h));
    EXPECT_FALSE(hits(0.5f * h));
}

TEST_F(AvCharBarTest, QueriesOfAnAgentWithoutARecord) {
    EXPECT_EQ(AvCharGetLevel(77), 255u);
    EXPECT_FALSE(AvCharHasLevel(77));
    EXPECT_EQ(AvCharGetStatus(77), 0u);
    EXPECT_EQ(AvCharDataGetProfession(77, 0), 0u);
    AvCharStat stat{};
    EXPECT_EQ(AvCharGetStat(77, AV_CHAR_STAT_HEALTH, &stat), 0u);
    EXPECT_EQ(stat.fill, 1.0f);
    EXPECT_EQ(AvCharDataFind(77), nullptr) << "no record made";
}

// The step comes from server durations and the frame clock: one beyond
// 10000 s (a long stall) is logged once per view and animates by 0.
TEST_F(AvCharBarTest, AnimationStepOutOfRangeIsLoggedOnce) {
    CCharView* view = MakeView(5, 3);
    view->CollectModels(false, 20000, &m_drawn);
    view->CollectModels(false, 20000, &m_drawn);
    view->CollectModels(false, 0.01f, &m_drawn);
    unsigned lines = 0;
    for (const std::u16string& line : m_log.DrainText())
        lines += line.find(u"scale=1 elapsed=20000") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

}  // namespace

namespace {

using namespace IAgentView;

// A drawn character near the camera casts a shadow; at the shadow distance
// itself (1500 units) or beyond, or culled, it casts none. Its death fades
// the shadow out; the view's end closes it.
TEST_F(AvCharBarTest, ShadowsOfDrawnCharactersWithinTheShadowDistance) {
    CCharView* view = MakeView(5, 3);
    const auto at = [&](float distance) {
        AvSetCamera({view->m_pos.x - distance, view->m_pos.y, view->m_pos.z},
                    {view->m_pos.x, view->m_pos.y, view->m_pos.z});
    };
    at(1000);
    Drawn(view);
    ASSERT_NE(view->m_shadow, nullptr);
    const HMapOverlay overlay = AvShadowGetOverlay(view->m_shadow);
    Drawn(view);
    EXPECT_EQ(AvShadowGetOverlay(view->m_shadow), overlay) << "kept from frame to frame";
    at(1500);
    Drawn(view);
    EXPECT_EQ(view->m_shadow, nullptr) << "at the limit";
    at(1499);
    Drawn(view);
    EXPECT_NE(view->m_shadow, nullptr);
    view->CollectModels(true, 0.01f, &m_drawn);
    EXPECT_EQ(view->m_shadow, nullptr) << "culled";
    Drawn(view);
    ASSERT_NE(view->m_shadow, nullptr);
    view->OnAnimationEnd(62);
    EXPECT_EQ(AvShadowGetFadeRate(view->m_shadow), 0.2f) << "five seconds to fade out";
}

}  // namespace
