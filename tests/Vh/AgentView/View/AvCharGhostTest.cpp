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
#include "Vh/Char/Cli/CharCliInt.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

// Keys of action points. The fixture's body model carries HAND, both PAIR halves and STREAK, so an
// effect file whose attach key is HAND has a point to hang from.
constexpr uint32_t CHARGHOSTTEST_HAND = 0x7777;
// The body has no point with this key. An effect model that asks for it is linked twice, once at
// each of the two keys below.
constexpr uint32_t CHARGHOSTTEST_PAIR = 0x1d0cf4fe;
constexpr uint32_t CHARGHOSTTEST_PAIR_FIRST = 0x932b878;
constexpr uint32_t CHARGHOSTTEST_PAIR_SECOND = 0x5f19ea9b;
// Models that can trail a streak carry this key on two points, here at z -2 and z 2. A model
// without them gets no streak.
constexpr uint32_t CHARGHOSTTEST_STREAK = 0x5d820664;
constexpr uint32_t CHARGHOSTTEST_ARROW = 405818;  // effect row 1's model

// Ids the ready callback reports as arrived; a test inserts an id to let its file arrive. It sits
// at namespace scope because the callback is a lambda without captures.
std::set<uint32_t> s_charGhostReady;
// Every id the callback was asked about, in order, so a test can check the order in which waiting
// requests are tried.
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
        // All three files exist in the store, but only 0x5001 is put in the ready set below.
        // 0x5002 and 0x5003 therefore wait until a test adds them.
        for (uint32_t id : {0x5001u, 0x5002u, 0x5003u})
            m_files.Put(id, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}));
        // The second argument is the model's attach key. The files above leave it out and become
        // free-standing ghosts; these two are linked to the body instead.
        m_files.Put(0x5010, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}, CHARGHOSTTEST_HAND));
        m_files.Put(0x5011, MDL_STREAM_EXPANDED, AvEffectModelFile({{1, 1}}, CHARGHOSTTEST_PAIR));
        s_charGhostReady = {0x5001, 0x5010, 0x5011, CHARGHOSTTEST_ARROW};
        s_charGhostAsked.clear();
        // Turns the path back into its file id, notes the question and answers from the ready set,
        // so arrival is decided by the test and not by the file store.
        AvSetModelReadyProc([](const char16_t* path) {
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            s_charGhostAsked.push_back(id);
            return s_charGhostReady.count(id) ? 1u : 0u;
        });
    }
    // Drawn handles are closed while the agent view is still up, and the base fixture goes last
    // because it was set up first.
    void TearDown() override {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
        AvSetModelReadyProc(nullptr);
        AvShutdown();
        AvMapReset();
        // The tests write asset ids straight into this global, so it is reset to keep one test's
        // models out of the next.
        AvAssets = {};
        CAvWorldTest::TearDown();
    }
    // Creates the agent, then a registered view with the body model at the same place. The local
    // handle is closed once the view has the model; the view goes on using it through m_model. The
    // fixture never deletes the view itself.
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
    // Action parameters are integers, so a float travels as its bit pattern: 1.0f becomes
    // 0x3f800000. A plain conversion would give 1 instead, which reads back as a tiny float.
    static uintptr_t Bits(float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
    TArray<HGrModel> m_drawn;

    // Sums over all points with the key, since a key may occur more than once, as STREAK does. A
    // point with nothing linked may have a null child list.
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
    // Asked for in descending id order, so that arrival order and id order give different results
    // below.
    StartEffectModelFile(view, 0x5003, 0);
    StartEffectModelFile(view, 0x5002, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    // Neither file is ready yet, so this pass must create nothing and keep both requests.
    AvCharPreloadPendingGhosts();
    EXPECT_EQ(GhostActiveCount(), 1u);

    // Both files arrive together. The log is cleared so that it holds only the next pass, which
    // must ask for 0x5003 first; the ghosts then go from 1 to 3.
    s_charGhostReady.insert({0x5002, 0x5003});
    s_charGhostAsked.clear();
    AvCharPreloadPendingGhosts();
    EXPECT_EQ(s_charGhostAsked, (std::vector<uint32_t>{0x5003, 0x5002}));
    EXPECT_EQ(GhostActiveCount(), 3u);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);

    // A view that goes drops what it asked for.
    StartEffectModelFile(view, 0x5004, 0);
    // 0x5004 is not in the ready set, so only the view's destruction can remove this request.
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    ManagerDestroy(view);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
}

TEST_F(AvCharGhostTest, ModelsWithAnAttachKeyAreLinkedAndThePairKeyMakesTwo) {
    CCharView* view = MakeView(1, 0);
    StartEffectModelFile(view, 0x5010, 0);
    // A linked model is a child of the body's point and does not count as a ghost.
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
    // The factor is 1/14, so a collision radius of 14 shows the model at scale 1 and a radius of 7
    // at 0.5.
    EXPECT_FLOAT_EQ(MdlModelFromHandle(GhostGetModel(GhostNewest()))->m_scale,
                    view->CollisionRadius() * 0.071428575f);
    AvAssets.healModel = 0;
    AvCharStartFxModel(view, AV_FX_HURT, 0, 0);
    EXPECT_EQ(GhostActiveCount(), 1u) << "no file: skipped";
}

TEST_F(AvCharGhostTest, DirectionalHitStandsOnTheAttackersSide) {
    CCharView* victim = MakeView(1, 0);
    // The attacker stands on the same spot as the victim, so there is no direction between them
    // and the fallback along +x is used.
    MakeView(2, 0);
    AvAssets.hitModel[1] = 0x5001;
    AvCharStartFxModel(victim, AV_FX_HIT_DIRECTION, 2, 1);
    ASSERT_EQ(GhostActiveCount(), 1u);
    const Coord3f at = GhostGetPosition(GhostNewest());
    EXPECT_FLOAT_EQ(at.x, victim->CollisionRadius() * 0.5f) << "one spot: towards +x";
    // The hit sits at 0.45 of the collision height towards negative z; a height of 80 gives -36.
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
    // Only parameter 3 changes, from 300 to 5, so the refusal depends on it alone and the count
    // below stays at 1.
    action->m_param[3] = Bits(5);  // too close: refused
    AvCharLaunchProjectile(view, action);
    // Launching does not take over the action; the caller reuses it and then frees it.
    ActionCharFree(action);
    EXPECT_EQ(AvProjActiveCount(), 1u);
    // The streak is counted after one update of the projectile. The handles drawn by it are
    // collected in m_drawn, which TearDown closes.
    AvProjUpdateAll(0.1f, &m_drawn);
    EXPECT_EQ(AvStreakCount(), 1u);
}

// Weapon set 4's shots whoosh near their end when they fly over 0.25 s.
TEST_F(AvCharGhostTest, LongShotsOfWeaponSetFourWhoosh) {
    CSndCallLog sounds;
    CCharView* view = MakeView(1, 0);
    ActionChar* action = ActionCharAlloc();
    action->m_code = ACTION_PROJECTILE;
    action->m_param[2] = 1;
    action->m_param[3] = Bits(300);
    action->m_param[4] = Bits(0);
    // Only the first shot meets both conditions: the second flies exactly 0.25 s, which is not
    // over the limit, and the third has another weapon set.
    const std::pair<uint8_t, float> shots[] = {{4, 1.0f}, {4, 0.25f}, {3, 1.0f}};
    for (auto [set, flight] : shots) {
        view->m_weaponSet = set;
        action->m_param[1] = Bits(flight);
        AvCharLaunchProjectile(view, action);
    }
    ActionCharFree(action);
    // All three shots fly; the conditions decide only about the sound.
    EXPECT_EQ(AvProjActiveCount(), 3u);
    ASSERT_EQ(sounds.paths3d.size(), 1u);
    const std::vector<std::string> calls = sounds.Take();
    ASSERT_EQ(calls.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the call open.
    EXPECT_EQ(calls[0].rfind("Play3d #301114 ", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "Start 1");
    EXPECT_EQ(sounds.SoundVar(1, 0xf604410c), 780);
}

TEST_F(AvCharGhostTest, WeaponStreaksStartOnceTheModelIsDrawn) {
    CCharView* view = MakeView(1, 0);
    AvCharWeaponStreak(view, 6, 0.5f);
    EXPECT_EQ(AvStreakCount(), 0u);
    view->m_flags |= AV_FLAG_MODEL_DRAWN;
    // The model now counts as drawn, so it is the 0 in the last argument that prevents the streak
    // here.
    AvCharWeaponStreak(view, 6, 0);
    EXPECT_EQ(AvStreakCount(), 0u);
    AvCharWeaponStreak(view, 6, 0.5f);
    EXPECT_EQ(AvStreakCount(), 1u) << "bare hands: the body's own streak points";
    // A body without streak points (a monster's model) has no streak.
    m_files.PutPath(u"plain.mdl", AvEffectModelFile({{1, 1}}));
    const Coord3f at{};
    HModel plain = ModelCreate(u"plain.mdl", &at, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    view->SetModel(plain);
    HandleClose(HandleFrom(plain));
    AvCharWeaponStreak(view, 6, 0.5f);
    // Still the one streak from before: the call on the plain body added none.
    EXPECT_EQ(AvStreakCount(), 1u);
}

constexpr uint32_t CHARGHOSTTEST_WAVE = 0x1234;
constexpr uint32_t CHARGHOSTTEST_DANCE = 0x43394f1d;
// The sequence a character of another profession plays when the dance is asked for.
constexpr uint32_t CHARGHOSTTEST_NOT_A_DANCE = 0x31939cbb;

class AvCharEmoteTest : public AvCharGhostTest {
protected:
    void SetUp() override {
        AvCharGhostTest::SetUp();
        m_files.PutPath(u"dancer.mdl", AvEffectModelFile({{CHARGHOSTTEST_WAVE, 1},
                                                          {CHARGHOSTTEST_NOT_A_DANCE, 1},
                                                          {CHARGHOSTTEST_DANCE, 2}}));
    }
    // The profession record lives in the client's context, outside the fixture, so it is removed
    // by hand before the base teardown.
    void TearDown() override {
        CharClient::CharCliGetContext()->professions.Remove(1);
        AvCharGhostTest::TearDown();
    }
    // Swaps the body for a model with the emote sequences. The profession is written both to the
    // client's record and to the shown data; a test that changes it later must change both.
    CCharView* MakeDancer(uint32_t profession) {
        CCharView* view = MakeView(1, 0);
        HModel handle = ModelCreate(u"dancer.mdl", &view->m_pos, 0, nullptr);
        view->SetModel(handle);
        HandleClose(HandleFrom(handle));
        CharClient::CharCliGetContext()->professions.Set(1, profession, 0, 0);
        view->m_dataVisible.primaryProfession = uint8_t(profession);
        return view;
    }
    // Parameter 0 is the sequence hash; parameter 1 holds the flags of a plain emote or the grade
    // of a graded one. Codes other than ACTION_EMOTE go to the graded path.
    static void Emote(CCharView* view, uint32_t code, uintptr_t a, uintptr_t b) {
        ActionChar* action = ActionCharAlloc();
        action->m_code = code;
        action->m_param[0] = a;
        action->m_param[1] = b;
        if (code == ACTION_EMOTE)
            AvCharEmote(view, action);
        else
            AvCharGradedEmote(view, action);
        ActionCharFree(action);
    }
};

TEST_F(AvCharEmoteTest, ALoopingEmoteSentAgainWithFlags0x18DoesNotRestart) {
    CCharView* view = MakeDancer(1);
    const uint32_t restart = AV_CHAR_FLAG_SEQ_RESTART | AV_CHAR_FLAG_ANIM_CHANGED;
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_WAVE, 0x10);
    EXPECT_EQ(view->m_animation, 13u);
    EXPECT_EQ(view->m_seqHash, CHARGHOSTTEST_WAVE);
    // Cleared by hand so that the next check sees only what the second emote sets.
    view->m_stateFlags &= ~restart;
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_WAVE, 0x18);
    EXPECT_EQ(view->m_stateFlags & restart, 0u);
    // Without bit 0x8 the same looping emote does restart, which shows that this bit is what held
    // it back above.
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_WAVE, 0x10);
    EXPECT_NE(view->m_stateFlags & AV_CHAR_FLAG_SEQ_RESTART, 0u);
}

TEST_F(AvCharEmoteTest, TheDanceGetsADancerForProfession7AndIsPlainElsewhere) {
    AvAssets.dancer[0][1] = 0x5001;  // profession 7, appearance field 6 clear
    CCharView* view = MakeDancer(7);
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_DANCE, 0x2);
    ASSERT_NE(AvCharFindDancer(1), nullptr);
    EXPECT_NE(view->m_stateFlags & AV_CHAR_FLAG_DANCER, 0u);
    EXPECT_EQ(view->m_seqHash, CHARGHOSTTEST_DANCE);
    // The dancer is itself a ghost, so it shows in the ghost count.
    EXPECT_EQ(GhostActiveCount(), 1u);
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_WAVE, 0);
    EXPECT_EQ(AvCharFindDancer(1), nullptr) << "another emote releases the dancer";
    EXPECT_EQ(view->m_stateFlags & AV_CHAR_FLAG_DANCER, 0u);

    CharClient::CharCliGetContext()->professions.Set(1, 3, 0, 0);
    view->m_dataVisible.primaryProfession = 3;
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_DANCE, 0x2);
    EXPECT_EQ(AvCharFindDancer(1), nullptr);
    EXPECT_EQ(view->m_seqHash, CHARGHOSTTEST_NOT_A_DANCE);

    // A dancer still there at the agent view's shutdown goes with it.
    CharClient::CharCliGetContext()->professions.Set(1, 7, 0, 0);
    view->m_dataVisible.primaryProfession = 7;
    Emote(view, ACTION_EMOTE, CHARGHOSTTEST_DANCE, 0x2);
    EXPECT_NE(AvCharFindDancer(1), nullptr);
}

TEST_F(AvCharEmoteTest, GradedEmotesPickTheirModelByGrade) {
    struct Case {
        uint32_t code, grade, index;
    };
    // High grades stop at the last index: for A both 20 and 0xffffffff give 4, so the largest
    // value must not be taken for -1. For B, grade 20 gives 12.
    for (const Case& c :
         {Case{ACTION_EMOTE_GRADED_A, 2, 0}, Case{ACTION_EMOTE_GRADED_A, 9, 2},
          Case{ACTION_EMOTE_GRADED_A, 20, 4}, Case{ACTION_EMOTE_GRADED_A, 0xffffffff, 4},
          Case{ACTION_EMOTE_GRADED_B, 5, 5}, Case{ACTION_EMOTE_GRADED_B, 20, 12}})
        EXPECT_EQ(AvCharGradedIndex(c.code, c.grade), c.index) << c.code << " " << c.grade;

    CCharView* view = MakeDancer(1);
    // Grade 9 of A maps to index 2, as in the table above, so this is the slot the first graded
    // emote reads.
    AvAssets.gradedA[2] = 0x5001;
    AvAssets.gradedB[1] = 0x5001;
    Emote(view, ACTION_EMOTE_GRADED_A, CHARGHOSTTEST_WAVE, 9);
    EXPECT_EQ(view->m_animation, 12u);
    EXPECT_EQ(GhostActiveCount(), 1u);
    Emote(view, ACTION_EMOTE_GRADED_B, CHARGHOSTTEST_WAVE, 0);
    EXPECT_EQ(GhostActiveCount(), 1u) << "grade 0: no model";
}

}  // namespace
