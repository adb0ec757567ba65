// The character views' effect models: requests waiting for their files and
// created in arrival order, models linked at their attach key (and the
// pair of the two-point key), ghosts of dead characters, the directional
// hit and the scaled heal spark, and requests of a view that goes.
#include "Vh/AgentView/View/AvGhost.h"

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t CHARGHOSTTEST_HAND = 0x7777;
constexpr uint32_t CHARGHOSTTEST_PAIR = 0x1d0cf4fe;
constexpr uint32_t CHARGHOSTTEST_PAIR_FIRST = 0x932b878;
constexpr uint32_t CHARGHOSTTEST_PAIR_SECOND = 0x5f19ea9b;
constexpr uint32_t CHARGHOSTTEST_STREAK = 0x5d820664;
constexpr uint32_t CHARGHOSTTEST_ARROW = 405818;  // effect row 1's model

std::set<uint32_t> s_charGhostReady;
std::vector<uint32_t> s_charGhostAsked;

class AvCharGhostTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"body.mdl", AvEffectModelFile({{1, 1}}, 0,
                                                       {{CHARGHOSTTEST_HAND, 0, 0, -20},
                                                        {CHARGHOSTTEST_PAIR_FIRST, 0, 0, -30},
                                                        {CHARGHOSTTEST_PAIR_SECOND, 0, 0, -10},
                                                        {CHARGHOSTTEST_STREAK, 0, 0, -2},
                                                        {CHARGHOSTTEST_STREAK, 0, 0, 2}}));
        m_files.Put(
            CHARGHOSTTEST_ARROW, MDL_STREAM_EXPANDED,
            AvEffectModelFile({{1, 1}}, 0,
                              {{CHARGHOSTTEST_STREAK, 0, 0, -2}, {CHARGHOSTTEST_STREAK, 0, 0, 2}}));
        for (uint32_t id : {0x5001u, 0x5002u, 0x5003u})
            m_files.Put(id, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}));
        m_files.Put(0x5010, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}, CHARGHOSTTEST_HAND));
        m_files.Put(0x5011, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}, CHARGHOSTTEST_PAIR));
        s_charGhostReady = {0x5001, 0x5010, 0x5011, CHARGHOSTTEST_ARROW};
        s_charGhostAsked.clear();
        AvSetModelReadyProc([](const char16_t* path) {
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            s_charGhostAsked.push_back(id);
            return s_charGhostReady.count(id) ? 1u : 0u;
        });
    }
    void TearDown() override {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
        AvSetModelReadyProc(nullptr);
        AvShutdown();
        AvMapReset();
        AvAssets = {};
        CAvWorldTest::TearDown();
    }
    CCharView* MakeView(uint32_t agentId, float x) {
        CreateAgent(agentId, x, 0);
        auto* view = new CCharView(agentId, 1, 3, 0);
        EXPECT_TRUE(ManagerRegister(view));
        const Coord3f at{x, 0, 0};
        HModel handle = ModelCreate(u"body.mdl", &at, 0, nullptr);
        view->SetModel(handle);
        HandleClose(HandleFrom(handle));
        view->m_pos = at;
        TArray<HGrModel> drawn;
        ModelAnimate(view->m_model, 0.01f, &drawn, 0);  // the points posed
        return view;
    }
    static uintptr_t Bits(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
    TArray<HGrModel> m_drawn;

    static unsigned Children(HModel model, uint32_t key) {
        unsigned count = 0;
        for (const MdlActionPoint& point : MdlModelFromHandle(model)->m_actionPoints)
            if (point.key == key && point.children)
                count += point.children->Count();
        return count;
    }
};

TEST_F(AvCharGhostTest, ReadyFilesAreMadeAtOnceOthersAtTheFirstFrameAfterTheyArriveInOrder) {
    CCharView* view = MakeView(1, 0);
    StartEffectModelFile(view, 0x5001, 0);
    EXPECT_EQ(GhostActiveCount(), 1u) << "no attach key: a ghost";
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    StartEffectModelFile(view, 0x5003, 0);
    StartEffectModelFile(view, 0x5002, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    AvCharPreloadPendingGhosts();
    EXPECT_EQ(GhostActiveCount(), 1u);

    s_charGhostReady.insert({0x5002, 0x5003});
    s_charGhostAsked.clear();
    AvCharPreloadPendingGhosts();
    EXPECT_EQ(s_charGhostAsked, (std::vector<uint32_t>{0x5003, 0x5002}));
    EXPECT_EQ(GhostActiveCount(), 3u);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);

    // A view that goes drops what it asked for.
    StartEffectModelFile(view, 0x5004, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    ManagerDestroy(view);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
}

TEST_F(AvCharGhostTest, ModelsWithAnAttachKeyAreLinkedAndThePairKeyMakesTwo) {
    CCharView* view = MakeView(1, 0);
    StartEffectModelFile(view, 0x5010, 0);
    EXPECT_EQ(GhostActiveCount(), 0u);
    EXPECT_EQ(Children(view->m_model, CHARGHOSTTEST_HAND), 1u);
    StartEffectModelFile(view, 0x5011, 0);
    EXPECT_EQ(Children(view->m_model, CHARGHOSTTEST_PAIR_FIRST), 1u);
    EXPECT_EQ(Children(view->m_model, CHARGHOSTTEST_PAIR_SECOND), 1u);
}

TEST_F(AvCharGhostTest, DeadCharactersEffectModelsStillPlay) {
    CCharView* view = MakeView(1, 0);
    view->m_stateFlags |= AV_CHAR_FLAG_DEAD;
    AvAssets.healModel = 0x5001;
    AvCharStartFxModel(view, AV_FX_HEAL, 0, 0);
    ASSERT_EQ(GhostActiveCount(), 1u);
    EXPECT_FLOAT_EQ(MdlModelFromHandle(GhostGetModel(GhostNewest()))->m_scale,
                    view->CollisionRadius() * 0.071428575f);
    AvAssets.healModel = 0;
    AvCharStartFxModel(view, AV_FX_HURT, 0, 0);
    EXPECT_EQ(GhostActiveCount(), 1u) << "no file: skipped";
}

TEST_F(AvCharGhostTest, DirectionalHitStandsOnTheAttackersSide) {
    CCharView* victim = MakeView(1, 0);
    MakeView(2, 0);
    AvAssets.hitModel[1] = 0x5001;
    AvCharStartFxModel(victim, AV_FX_HIT_DIRECTION, 2, 1);
    ASSERT_EQ(GhostActiveCount(), 1u);
    const Coord3f at = GhostGetPosition(GhostNewest());
    EXPECT_FLOAT_EQ(at.x, victim->CollisionRadius() * 0.5f) << "one spot: towards +x";
    EXPECT_FLOAT_EQ(at.z, -victim->CollisionHeight() * 0.45f);
    AvCharStartFxModel(victim, AV_FX_HIT_DIRECTION, 99, 1);
    EXPECT_EQ(GhostActiveCount(), 1u) << "an attacker without a view";
}

TEST_F(AvCharGhostTest, AProjectileReleaseFliesTheEffectRowsModelWithTheStreakClass) {
    CCharView* view = MakeView(1, 0);
    view->m_streakClass = 6;
    ActionChar* action = ActionCharAlloc();
    action->m_code = ACTION_PROJECTILE;
    action->m_param[1] = Bits(1);
    action->m_param[2] = 1;
    action->m_param[3] = Bits(300);
    action->m_param[4] = Bits(0);
    AvCharLaunchProjectile(view, action);
    action->m_param[3] = Bits(5);  // too close: refused
    AvCharLaunchProjectile(view, action);
    ActionCharFree(action);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    AvProjUpdateAll(0.1f, &m_drawn);
    EXPECT_EQ(AvStreakCount(), 1u);
}

TEST_F(AvCharGhostTest, WeaponStreaksStartOnceTheModelIsDrawn) {
    CCharView* view = MakeView(1, 0);
    AvCharWeaponStreak(view, 6, 0.5f);
    EXPECT_EQ(AvStreakCount(), 0u);
    view->m_flags |= AV_FLAG_MODEL_DRAWN;
    AvCharWeaponStreak(view, 6, 0);
    EXPECT_EQ(AvStreakCount(), 0u);
    AvCharWeaponStreak(view, 6, 0.5f);
    EXPECT_EQ(AvStreakCount(), 1u) << "bare hands: the body's own streak points";
}

}  // namespace
