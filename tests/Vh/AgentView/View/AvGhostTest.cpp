// Ghosts on writer-made models: the lifetime of a sequence's length and the
// destroy phase, sequence changes, the water table, facing, beams and
// following an agent that goes away, and record reuse.
#include "Vh/AgentView/View/AvGhost.h"

#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace IAgentView;

// Sequence keys of effect.mdl: this one runs 2 seconds, the other half a second, and the trigger
// times in the tests are chosen around those lengths.
constexpr uint32_t GHOSTTEST_SEQ = 0x10;
constexpr uint32_t GHOSTTEST_OTHER_SEQ = 0x20;
// Ties two models together: agent.mdl defines an action point under this key, and beam.mdl is
// built with the same key.
constexpr uint32_t GHOSTTEST_HAND = 0x4444;
constexpr float GHOSTTEST_FOREVER = std::numeric_limits<float>::infinity();

// Two clocks drive these tests. Update() runs the ghosts' frame (position, facing, drawing), while
// TriggerRunDue() runs the timed events (sequence change, end of lifetime). Advancing one does not
// advance the other, so a test moves whichever it checks.
class AvGhostTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_files.PutPath(u"effect.mdl",
                        AvEffectModelFile({{GHOSTTEST_SEQ, 2}, {GHOSTTEST_OTHER_SEQ, 0.5f}}));
        m_files.PutPath(u"beam.mdl", AvEffectModelFile({{GHOSTTEST_SEQ, 1}}, GHOSTTEST_HAND));
        m_files.PutPath(u"agent.mdl",
                        AvEffectModelFile({{1, 1}}, 0, {{GHOSTTEST_HAND, 3, 4, -30}}));
        // Static, so it outlives each test's fixture object; entries left by the previous test
        // would break the exact comparisons below.
        s_destroyed.clear();
    }
    void TearDown() override {
        GhostShutdown();
        AvSelectReset();
        AvFlagShutdown();
        // Collecting and updating append model handles to m_drawn that the test must close itself;
        // setting the count to 0 then leaves no closed handle in the array.
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
        ManagerShutdown();
        CAvWorldTest::TearDown();
    }
    // A registered view at the point (height 40), drawn once when asked.
    CAvTestView* AddView(uint32_t id, const Coord3f& at, bool drawn) {
        // No agent is created in the simulation, so position, bounds and facing are written by
        // hand below.
        auto* view = new CAvTestView(0);
        view->SetAgentId(id);
        HModel model = ModelCreate(u"agent.mdl", &at, 0, nullptr);
        view->SetModel(model);
        // Gives up only the creator's handle; the view goes on using the model through m_model.
        HandleClose(HandleFrom(model));
        view->m_pos = at;
        // The second number is the height. Up is negative z, so a view at z = -10 has its middle
        // at -10 - 40 / 2 = -30.
        view->m_bounds[1] = {20, 40};
        view->m_facing = {0, 1};
        EXPECT_TRUE(ManagerRegister(view));
        if (drawn)
            view->CollectModels(false, 0.01f, &m_drawn);
        return view;
    }
    Ghost* Create(float lifetime, uint32_t flags = 0, const char16_t* file = u"effect.mdl") {
        // The fixed start point matters to the facing test, which places one target 10 units along
        // +y and another exactly here.
        Ghost* ghost = GhostCreate(file, GHOSTTEST_SEQ, lifetime, Coord3f{1, 2, 3}, flags);
        EXPECT_NE(ghost, nullptr);
        // EXPECT_NE does not stop the test, hence the check. The lambda captures nothing and
        // reaches the test's state through the static s_destroyed.
        if (ghost)
            GhostSetDestroyCallback(ghost, [](Ghost* g) { s_destroyed.push_back(g); });
        return ghost;
    }
    void Update(float seconds = 0.01f) {
        GhostUpdateAll(seconds, &m_drawn);
    }

    static std::vector<Ghost*> s_destroyed;
    TArray<HGrModel> m_drawn;
};

std::vector<Ghost*> AvGhostTest::s_destroyed;

TEST_F(AvGhostTest, LifetimeZeroLastsTheSequenceThenTheDestroyPhaseEndsAModelWithoutEndTime) {
    Ghost* ghost = Create(0);
    Create(GHOSTTEST_FOREVER);
    Update();
    EXPECT_GT(m_drawn.Count(), 0u);
    // Just short of the sequence's 2 seconds; the next step brings the total to 2.01.
    TriggerRunDue(1.99f);
    EXPECT_TRUE(s_destroyed.empty());
    EXPECT_EQ(GhostActiveCount(), 2u);
    TriggerRunDue(0.02f);
    EXPECT_EQ(s_destroyed, std::vector<Ghost*>{ghost});
    EXPECT_EQ(GhostActiveCount(), 1u) << "no particles left: destroyed at the phase's start";
    TriggerRunDue(100);
    EXPECT_EQ(GhostActiveCount(), 1u) << "+infinity waits for a destroy";

    // A destroyed record is reused only after the next update.
    EXPECT_NE(Create(1), ghost);
    Update();
    // The old pointer is only compared, not used: its record may already belong to another ghost.
    EXPECT_EQ(Create(1), ghost);
}

// Particles still alive at the destroy trigger keep the model animating
// (its geosets hidden) until they have run out.
TEST_F(AvGhostTest, AModelWithParticlesLeftEndsAfterThem) {
    m_files.PutPath(u"sparks.mdl",
                    AvEffectModelFile({{GHOSTTEST_SEQ, 1}}, 0, {{0x1, 0, 0, 0}}, 0.5f));
    // The lifetime ends at 1 second, so the three checks fall early in the destroy phase (1.05),
    // still within it (1.4) and after the particles are gone (1.7).
    Ghost* ghost = Create(1, 0, u"sparks.mdl");
    float clock = 0;
    // The argument is a total time, not a duration, as clock carries over between calls. Small
    // steps move the particles and the triggers along together.
    auto run = [&](float until) {
        for (; clock < until; clock += 0.01f) {
            Update(0.01f);
            TriggerRunDue(0.01f);
        }
    };
    run(1.05f);
    ASSERT_EQ(GhostActiveCount(), 1u) << "destroy phase: particles left";
    // The callback comes at the start of the destroy phase, not when the record is freed, so the
    // ghost can still be asked for its flags here.
    EXPECT_EQ(s_destroyed, std::vector<Ghost*>{ghost});
    EXPECT_NE(GhostGetFlags(ghost) & GHOST_FLAG_DESTROYING, 0u);
    run(1.4f);
    EXPECT_EQ(GhostActiveCount(), 1u);
    run(1.7f);
    EXPECT_EQ(GhostActiveCount(), 0u);
}

TEST_F(AvGhostTest, DestroyAfterAndSequenceChangeTriggers) {
    Ghost* ghost = Create(GHOSTTEST_FOREVER);
    const CModel* m = MdlModelFromHandle(GhostGetModel(ghost));
    ASSERT_NE(m->m_primary.seq, nullptr);
    EXPECT_EQ(m->m_primary.seq->key, GHOSTTEST_SEQ);
    // Queued out of order on purpose: changes at 0.5 and 5, the end at 1. The steps below reach
    // 0.6, 0.9 and 1.1 seconds.
    GhostChangeSequenceAfter(ghost, 0.5f, GHOSTTEST_OTHER_SEQ);
    GhostChangeSequenceAfter(ghost, 5, GHOSTTEST_SEQ);
    GhostDestroyAfter(ghost, 1);
    TriggerRunDue(0.6f);
    EXPECT_EQ(m->m_primary.seq->key, GHOSTTEST_OTHER_SEQ);
    TriggerRunDue(0.3f);
    EXPECT_EQ(GhostActiveCount(), 1u);
    TriggerRunDue(0.2f);
    EXPECT_EQ(GhostActiveCount(), 0u);
    EXPECT_EQ(TriggerQueuedCount(), 0u) << "the pending change went with the ghost";
}

TEST_F(AvGhostTest, WaterGhostsRegisterInOrderAndSitOnTheWater) {
    AddView(5, Coord3f{100, 0, -20}, false);
    Ghost* first = Create(GHOSTTEST_FOREVER, GHOST_FLAG_WATER_EFFECT);
    Ghost* second = Create(GHOSTTEST_FOREVER, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(first, 5);
    GhostFollowAgent(second, 5);
    EXPECT_EQ(GhostFindByAgent(5), first);
    EXPECT_EQ(GhostFindByAgent(6), nullptr);
    Update();
    EXPECT_FLOAT_EQ(GhostGetPosition(second).x, 100);
    // With up as negative z, this is half a unit above the water, whatever the agent's own height
    // of -20.
    EXPECT_FLOAT_EQ(GhostGetPosition(second).z, MapGetWaterLevel() - 0.5f);
    EXPECT_FLOAT_EQ(GhostGetFacing(second).y, 1) << "the followed view's facing";
    GhostDestroy(first);
    EXPECT_EQ(GhostFindByAgent(5), second);
    GhostDestroyAfter(second, 10);
    EXPECT_EQ(GhostFindByAgent(5), nullptr) << "out of the table when its end is scheduled";
}

TEST_F(AvGhostTest, FacingATargetAndTheDefaultOnTheSameSpot) {
    AddView(7, Coord3f{1, 12, 3}, false);
    AddView(8, Coord3f{1, 2, 3}, false);
    Ghost* ghost = Create(GHOSTTEST_FOREVER);
    GhostFaceAgent(ghost, 7);
    Update();
    EXPECT_FLOAT_EQ(GhostGetFacing(ghost).x, 0);
    EXPECT_FLOAT_EQ(GhostGetFacing(ghost).y, 1);
    // Target and ghost share one spot, so there is no direction to take and the facing becomes (1,
    // 0).
    GhostFaceAgent(ghost, 8);
    Update();
    EXPECT_FLOAT_EQ(GhostGetFacing(ghost).x, 1);
    EXPECT_FLOAT_EQ(GhostGetFacing(ghost).y, 0);
    // If agent 8 were still the target, the update would bring back (1, 0) and y would be 0.
    GhostSetFacing(ghost, Coord2f{0, -1});
    Update();
    EXPECT_FLOAT_EQ(GhostGetFacing(ghost).y, -1) << "a set facing ends facing the target";
}

TEST_F(AvGhostTest, BeamEndsFollowBothAgentsAndFallBackToTheSourcePoint) {
    CAvTestView* source = AddView(1, Coord3f{0, 0, 0}, true);
    CAvTestView* target = AddView(2, Coord3f{200, 0, 0}, false);
    Coord3f hand{};
    // Works because the source has been drawn once; the target has not, which forces the fallback
    // checked first.
    ASSERT_EQ(AvGetActionPoint(source->m_model, GHOSTTEST_HAND, &hand), 1u);
    Ghost* beam = Create(GHOSTTEST_FOREVER, 0, u"beam.mdl");
    GhostFollowAgent(beam, 1);
    GhostSetBeamTarget(beam, 2);
    Update();
    EXPECT_FLOAT_EQ(GhostGetPosition(beam).x, hand.x) << "target not drawn: the source's point";
    EXPECT_FLOAT_EQ(GhostGetPosition(beam).z, hand.z);

    target->CollectModels(false, 0.01f, &m_drawn);
    Coord3f targetHand{};
    ASSERT_EQ(AvGetActionPoint(target->m_model, GHOSTTEST_HAND, &targetHand), 1u);
    Update();
    EXPECT_FLOAT_EQ(GhostGetPosition(beam).x, 0) << "the followed view's position";
    const CModel* m = MdlModelFromHandle(GhostGetModel(beam));
    // Row 1 of the parameters holds the source's end of the beam and row 2 the target's.
    EXPECT_FLOAT_EQ(m->m_params[1][0], hand.x);
    EXPECT_FLOAT_EQ(m->m_params[1][2], hand.z);
    EXPECT_FLOAT_EQ(m->m_params[2][0], targetHand.x);
    EXPECT_FLOAT_EQ(m->m_params[2][3], 0);
}

TEST_F(AvGhostTest, AFollowedAgentThatGoesAwayLeavesTheGhostWhereItWas) {
    CAvTestView* view = AddView(3, Coord3f{50, 60, -10}, false);
    Ghost* ghost = Create(GHOSTTEST_FOREVER, GHOST_FLAG_CENTER_ON_BODY);
    GhostFollowAgent(ghost, 3);
    Update();
    EXPECT_FLOAT_EQ(GhostGetPosition(ghost).z, -30) << "mid-height";
    ManagerDestroy(view);
    Update();
    EXPECT_FLOAT_EQ(GhostGetPosition(ghost).x, 50);
    EXPECT_FLOAT_EQ(GhostGetPosition(ghost).z, -30);

    // At an agent without a view: the origin.
    HModel model = ModelCreate(u"effect.mdl", nullptr, 0, nullptr);
    // The lifetime of 1 second does not matter, as no triggers run before the check.
    Ghost* lone = GhostCreateAtAgent(99, model, GHOSTTEST_SEQ, 1, 0);
    HandleClose(HandleFrom(model));
    EXPECT_FLOAT_EQ(GhostGetPosition(lone).x, 0);
}

TEST_F(AvGhostTest, NotPreloadedGivesNoGhostUnlessAsked) {
    // Reports every model as not ready. The hook is set through a free function, so it is cleared
    // at the end to keep it from later tests.
    AvSetModelReadyProc([](const char16_t*) { return 0u; });
    EXPECT_EQ(GhostCreate(u"effect.mdl", GHOSTTEST_SEQ, 1, Coord3f{}, 0), nullptr);
    EXPECT_NE(GhostCreate(u"effect.mdl", GHOSTTEST_SEQ, 1, Coord3f{}, GHOST_FLAG_NO_PRELOAD),
              nullptr);
    AvSetModelReadyProc(nullptr);
}

// The ground target cursor plays its sequence once in place of the last
// one; the compass's flags stay until removed or replaced.
TEST_F(AvGhostTest, TheTargetCursorAndTheMapFlagsAreGhosts) {
    // The cursor's model is found by number instead of path; its one sequence lasts 1 second,
    // hence the 1.01 below.
    m_files.Put(9097, MDL_STREAM_EXPANDED, AvEffectModelFile({{0, 1}}));
    AvSelectShowTargetCursor(MapPoint{10, 20, 0, 0});
    AvSelectShowTargetCursor(MapPoint{30, 20, 0, 0});
    ASSERT_EQ(GhostActiveCount(), 1u);
    EXPECT_FLOAT_EQ(GhostGetPosition(GhostNewest()).x, 30);
    TriggerRunDue(1.01f);
    EXPECT_EQ(GhostActiveCount(), 0u);
    AvSelectShowTargetCursor(MapPoint{30, 20, 0, 0});  // the ended one is not touched
    EXPECT_EQ(GhostActiveCount(), 1u);

    AvFlagAdd(3, MapPoint{100, 0, 0, 0});
    // Adding the same flag number again replaces its ghost: the count of 2 is the cursor plus one
    // flag.
    AvFlagAdd(3, MapPoint{200, 0, 0, 0});
    EXPECT_TRUE(AvFlagShown(3));
    EXPECT_EQ(GhostActiveCount(), 2u);
    EXPECT_FLOAT_EQ(GhostGetPosition(GhostNewest()).x, 200);
    AvFlagRemove(3);
    // Flag 7 was not added, so removing it must change nothing.
    AvFlagRemove(7);
    EXPECT_FALSE(AvFlagShown(3));
    EXPECT_EQ(GhostActiveCount(), 1u);

    // The compass's entry points: a flag number beyond the eight is refused.
    AvFlagSet(5, MapPoint{40, 0, 0, 0});
    EXPECT_TRUE(AvFlagShown(5));
    AvFlagClear(5);
    EXPECT_FALSE(AvFlagShown(5));
    CLogCapture log;
    // AV_FLAGS is 8, the first number past the valid 0 to 7. The capture has to exist before this
    // call, and the one ghost left is the cursor.
    AvFlagSet(AV_FLAGS, MapPoint{40, 0, 0, 0});
    EXPECT_TRUE(log.Contains(u"flag 8"));
    EXPECT_EQ(GhostActiveCount(), 1u);
}

}  // namespace
