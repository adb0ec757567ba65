// The selection over test views around the focus point: the direction,
// nearest and gamepad evaluations with their stickiness and thresholds, the
// targets' marks, message 193 on the game connection and the broadcast, the
// refusal of ids without a view, and the ring art.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace IAgentView;

// A type every selection mask takes.
constexpr uint32_t kSelType = 0x800;
constexpr float kSelF = 12499.9970703125f;

class AvSelectTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        GameMsgRegisterOnce();
        m_mission.getMap = [](void*) { return MISSION_MAP_GAME; };
        MissionCliSetServices(&m_mission);
        AvInitialize();
        ManagerSetFocusPoint(Coord3f{0, 0, 0});
        AvSetCamera(Coord3f{-100, 0, -100}, Coord3f{0, 0, 0});  // looking along +x
        m_log.DrainText();
    }
    void TearDown() override {
        m_conn.Close();
        AvShutdown();
        AvSelectReset();
        AvMapReset();
        ClientFeatureSetConfigProc(nullptr);
        MissionCliSetServices(nullptr);
        CAvWorldTest::TearDown();
    }

    CAvTestView* Add(uint32_t id, float x, float y, float z = 0) {
        CreateAgent(id, x, y);
        auto* view = new CAvTestView(id, kSelType);
        EXPECT_TRUE(ManagerRegister(view));
        view->m_pos = Coord3f{x, y, z};
        return view;
    }
    static void Move(uint32_t id, float x, float y) {
        ManagerFindAgent(id)->m_pos = Coord3f{x, y, 0};
    }
    // Ticks until the next evaluation has run (one runs every second tick).
    static void Evaluate(float seconds = 0) {
        AvSelectTick(seconds);
        AvSelectTick(0);
    }
    // The target broadcasts since the last look.
    static std::vector<RecordedUiMsg> Targets(CBroadcastRecorder* recorder) {
        std::vector<RecordedUiMsg> out;
        for (RecordedUiMsg& msg : recorder->TakeLike({}))
            if (msg.n == UI_MSG_TARGET_CHANGED - FRAME_MSG_GAME)
                out.push_back(msg);
        return out;
    }
    std::vector<NetPeerMsg> Sent193() {
        std::vector<NetPeerMsg> out;
        for (const NetPeerMsg& msg : m_conn.Sent())
            if (msg.id == 193)
                out.push_back(msg);
        return out;
    }

    // Every view and agent gone.
    static void Clear() {
        ManagerDestroyAll();
        AgentClearAll(true);
    }
    // The selection's own lines.
    std::vector<std::u16string> SelectLines() {
        std::vector<std::u16string> out;
        for (const std::u16string& line : m_log.DrainText())
            if (line.find(u"selection") != std::u16string::npos ||
                line.find(u"AvSelect") != std::u16string::npos)
                out.push_back(line);
        return out;
    }

    CGameConn m_conn;
    MissionCliServices m_mission{};
};

// The camera direction's score straight ahead at a distance beyond the
// near zone, and the facing of an offset direction at the angle whose
// cosine is c.
float SelAheadScore(float dist) {
    return (kSelF - dist) / kSelF / 1.2f;
}
Coord2f SelAt(float dist, float cosine) {
    return {dist * cosine, dist * std::sqrt(1 - cosine * cosine)};
}
float SelCosineForFacing(float facing) {
    return (std::cbrt(facing) / 2) + 0.5f;
}

TEST_F(AvSelectTest, FacingOptionPicksAlongTheCameraAndTiesKeepTheFirst) {
    // Mirror images score the same: the first listed (lower id) stays,
    // whichever side it is on.
    for (float side : {1.0f, -1.0f}) {
        Add(5, 300, 100 * side);
        Add(6, 300, -100 * side);
        Add(7, -300, 0);  // behind
        AvSelectSetFacingAutoTarget(true);
        EXPECT_EQ(AvSelectGetAutoTarget(), 5u) << side;
        EXPECT_EQ(IAgentView::AvSelectGetTarget(), 5u);
        AvSelectSetFacingAutoTarget(false);
        EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "cleared with the option";
        Clear();
    }
}

TEST_F(AvSelectTest, BeyondReachAndNearestOption) {
    Add(5, 1251, 0);
    AvSelectSetFacingAutoTarget(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "1251 units is beyond the direction's reach";
    Move(5, 1249, 0);
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
    AvSelectSetFacingAutoTarget(false);

    // The nearest option: up to 200 units in 3-D, the nearest first.
    Move(5, 0, 200);
    Add(6, 0, -150);
    AvSelectSetNearestAutoTarget(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 6u);
    Move(6, 0, 201);
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u) << "exactly 200 units still counts";
}

// With the stickiness at 0.2 the automatic target keeps its place against
// a rival up to 10 % better, in either enumeration order; without it the
// better one wins.
TEST_F(AvSelectTest, StickinessKeepsTheTargetAgainstARivalUpTo10PercentBetter) {
    struct Case {
        float ratio;
        bool rivalListedFirst;
        bool sticky;
        bool rivalWins;
    };
    const Case cases[] = {
        {1.09f, false, true, false}, {1.09f, true, true, false},  {1.11f, false, true, true},
        {1.11f, true, true, true},   {1.02f, false, false, true}, {1.02f, true, false, true},
    };
    for (const Case& c : cases) {
        const uint32_t target = c.rivalListedFirst ? 9 : 5;
        const uint32_t rival = c.rivalListedFirst ? 5 : 9;
        // The rival straight ahead at 300; the target at 200, turned so that
        // the rival scores ratio times as much.
        const float facing = SelAheadScore(300) / (c.ratio * SelAheadScore(200));
        const Coord2f at = SelAt(200, SelCosineForFacing(facing));
        Add(target, at.x, at.y);
        AvSelectSetFacingAutoTarget(true);
        ASSERT_EQ(AvSelectGetAutoTarget(), target);
        if (!c.sticky) {
            Evaluate(1);  // the stickiness runs out
            ASSERT_EQ(AvSelectGetAutoTarget(), target);
        }
        Add(rival, 300, 0);
        Evaluate();
        EXPECT_EQ(AvSelectGetAutoTarget(), c.rivalWins ? rival : target)
            << c.ratio << " first " << c.rivalListedFirst << " sticky " << c.sticky;
        AvSelectSetFacingAutoTarget(false);
        Clear();
        Evaluate(1);
    }
}

TEST_F(AvSelectTest, GamepadMoveDirectionAndShortInputs) {
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    Add(5, 0, 500);
    Add(6, 500, 0);
    AvSelectSetFacingAutoTarget(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "no direction stored yet";
    AvSetMoveDirection(Coord2f{0, 2});
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
    EXPECT_TRUE(AvSelectIsAutoTargetArmed());
    EXPECT_TRUE(AvSelectAutoTargetHasPriority()) << "hot-key skills take the armed target first";
    // A short input keeps the stored direction (it only stops being valid):
    // the target stays, the arm time runs down.
    AvSetMoveDirection(Coord2f{0.1f, 0.1f});
    Evaluate(0.3f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
    EXPECT_TRUE(AvSelectIsAutoTargetArmed());
    Evaluate(0.3f);
    EXPECT_FALSE(AvSelectIsAutoTargetArmed());
    EXPECT_FALSE(AvSelectAutoTargetHasPriority());
    AvSetMoveDirection(Coord2f{1, 0});
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 6u);
}

TEST_F(AvSelectTest, GamepadNearbyScoreEndsAt200Units) {
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    Add(5, 0, 160, -120);  // exactly 200 units in 3-D
    AvSelectSetNearestAutoTarget(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "a score of 0 never wins";
    ManagerFindAgent(5)->m_pos.z = -119;
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
}

TEST_F(AvSelectTest, GamepadManualTargetNearbyClearsTheAutomaticOne) {
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    Add(5, 0, 100);
    Add(6, 2167, 0);
    AvSelectSetNearestAutoTarget(true);
    ASSERT_EQ(AvSelectGetAutoTarget(), 5u);
    IAgentView::AvSelectSetTarget(6);
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "a manual target within 2168 units";
    Move(6, 2168, 0);
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
    AvSelectSetAlwaysAutoTarget(true);
    Move(6, 100, 0);
    Evaluate();
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u) << "always automatic";
}

// With the gamepad switching feature a pushed direction at a candidate
// makes it the manual target.
TEST_F(AvSelectTest, GamepadSwitchingFeatureMovesTheManualTarget) {
    ClientFeatureSetConfigProc([](const char*, bool) { return true; });
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MODE_GAMEPAD);
    AvSelectSetAlwaysAutoTarget(true);
    Add(5, 0, 100);
    Add(6, 100, 0);
    IAgentView::AvSelectSetTarget(5);
    AvSelectSetFacingAutoTarget(true);
    AvSetMoveDirection(Coord2f{1, 0});
    Evaluate();
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 6u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

TEST_F(AvSelectTest, TargetsMarkSendAndBroadcastOnlyChanges) {
    m_conn.Open(GameMsgPeerTables());
    CBroadcastRecorder uiMsgs(6);
    CAvTestView* a = Add(5, 0, 100);
    CAvTestView* b = Add(6, 0, 200);
    AvSelectSetTargets(5, 6);
    EXPECT_TRUE(a->m_flags & AV_FLAG_TARGET);
    EXPECT_FALSE(a->m_flags & AV_FLAG_AUTO_TARGET);
    EXPECT_TRUE(b->m_flags & AV_FLAG_AUTO_TARGET) << "the secondary mark";
    EXPECT_FALSE(b->m_flags & AV_FLAG_TARGET);
    AvSelectSetTargets(5, 6);
    IAgentView::AvSelectSetTarget(0);  // the automatic target shows
    EXPECT_FALSE(a->m_flags & AV_FLAG_TARGET);
    EXPECT_TRUE(b->m_flags & AV_FLAG_TARGET);
    EXPECT_FALSE(b->m_flags & AV_FLAG_AUTO_TARGET);
    AvSelectSetTargets(0, 0);

    const std::vector<NetPeerMsg> expected = {{193, {5u, 6u}}, {193, {6u, 0u}}, {193, {0u, 0u}}};
    EXPECT_EQ(Sent193(), expected);
    const std::vector<RecordedUiMsg> broadcasts = {
        {0x20, {5, 1, 6, 1, 5, 1}}, {0x20, {6, 1, 6, 0, 0, 1}}, {0x20, {0, 1, 0, 1, 0, 0}}};
    EXPECT_EQ(Targets(&uiMsgs), broadcasts);
}

// A hostile character as the manual target hides the secondary mark in
// pointer mode, not in gamepad mode.
TEST_F(AvSelectTest, HostileManualTargetHidesTheSecondaryMarkInPointerMode) {
    m_conn.Open(GameMsgPeerTables());
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    CCharView* hostile = AsChar(ManagerFindAgent(5));
    ASSERT_NE(hostile, nullptr);
    hostile->m_allegiance = 3;
    CAvTestView* other = Add(6, 0, 200);
    for (EAvAutoTargetMode mode : {AV_AUTO_TARGET_MODE_POINTER, AV_AUTO_TARGET_MODE_GAMEPAD}) {
        AvSelectSetAutoTargetMode(mode);
        AvSelectSetTargets(5, 6);
        const uint32_t second = mode == AV_AUTO_TARGET_MODE_GAMEPAD ? 6 : 0;
        EXPECT_EQ(bool(other->m_flags & AV_FLAG_AUTO_TARGET), second != 0) << mode;
        const std::vector<NetPeerMsg> expected = {{193, {5u, second}}};
        EXPECT_EQ(Sent193(), expected) << mode;
        AvSelectSetTargets(0, 0);
        m_conn.Sent();
    }
}

// Ids from the server without a view are refused with one line; nothing
// changes and nothing is sent.
TEST_F(AvSelectTest, IdsWithoutAViewAreRefused) {
    m_conn.Open(GameMsgPeerTables());
    CBroadcastRecorder uiMsgs(6);
    Add(5, 0, 100);
    IAgentView::AvSelectSetTarget(5);
    m_conn.Sent();
    Targets(&uiMsgs);
    m_log.DrainText();
    IAgentView::AvSelectSetTarget(77);
    ::AvSelectSetTarget(78);  // the seam, as the character client calls it
    AvSelectSetTargets(5, 79);
    AvSelectSetMouseOver(80);
    EXPECT_EQ(SelectLines().size(), 4u);
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 5u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetMouseOver(), 0u);
    EXPECT_TRUE(Sent193().empty());
    EXPECT_TRUE(Targets(&uiMsgs).empty());
}

TEST_F(AvSelectTest, RemovedTargetsAreRememberedAndSuspendRestores) {
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    Add(6, 0, 200);
    IAgentView::AvSelectSetTarget(5);
    AvSelectSetMouseOver(6);
    EXPECT_TRUE(ManagerFindAgent(6)->m_flags & AV_FLAG_MOUSE_OVER);

    AvSelectSuspend(true);
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetMouseOver(), 0u);
    EXPECT_FALSE(ManagerFindAgent(6)->m_flags & AV_FLAG_MOUSE_OVER);
    AvSelectSuspend(false);
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 5u);
    EXPECT_EQ(AvSelectGetMouseOver(), 6u);

    // The manual character target goes and comes back.
    ManagerDestroy(ManagerFindAgent(5));
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 0u);
    ManagerDestroy(ManagerFindAgent(6));
    EXPECT_EQ(AvSelectGetMouseOver(), 0u);
    AvCharCreate(5, 1);
    EXPECT_EQ(IAgentView::AvSelectGetManualTarget(), 5u) << "re-selected";
    EXPECT_TRUE(ManagerFindAgent(5)->m_flags & AV_FLAG_TARGET);
}

TEST_F(AvSelectTest, EvaluationAllocatesNothingOnceWarm) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation hooks in this build";
    for (uint32_t id = 5; id < 205; ++id)
        Add(id, float(id % 20) * 40 - 400, float(id / 20) * 40 - 200);
    AvSelectSetFacingAutoTarget(true);
    AvSelectSetNearestAutoTarget(true);
    for (int i = 0; i < 4; ++i)
        AvSelectTick(1 / 60.0f);
    CAllocCount count;
    for (int i = 0; i < 60; ++i)
        AvSelectTick(1 / 60.0f);
    EXPECT_EQ(count.Count(), 0u);
}

class AvSelectArtTest : public AvSelectTest {
protected:
    void SetUp() override {
        AvSelectTest::SetUp();
        AvShutdown();
        if (WithRing())
            m_archive.Put(9089, 0, TgaFile(4, 4, TgaPattern(4, 4)));
        m_archive.Put(9091, 0, TgaFile(4, 4, TgaPattern(4, 4, 1)));
        AvInitialize();
    }
    virtual bool WithRing() const {
        return true;
    }
    static std::vector<float> Params(HHandle art, uint32_t layer) {
        float out[MAP_OVERLAY_PARAMS] = {};
        MapOverlayGetParams(HandleAs<HMapOverlay>(art), layer, out);
        return {out, out + MAP_OVERLAY_PARAMS};
    }

    CUiModelArchive m_archive;
};

TEST_F(AvSelectArtTest, RingKindsAreOverlaysOfTheirLayers) {
    EXPECT_EQ(SelectLines(), std::vector<std::u16string>{});
    HHandle dashed = AvSelectCreateArt(0.5f, 0);
    HHandle target = AvSelectCreateArt(30, 1);
    HHandle plain = AvSelectCreateArt(30, 2);
    ASSERT_TRUE(dashed && target && plain);
    EXPECT_EQ(MapOverlayGetInfo(HandleAs<HMapOverlay>(dashed)).radius, 1.0f) << "at least 1";
    EXPECT_EQ(MapOverlayGetInfo(HandleAs<HMapOverlay>(target)).layerCount, 2u);
    EXPECT_EQ(MapOverlayGetInfo(HandleAs<HMapOverlay>(plain)).layerCount, 1u);
    EXPECT_EQ(Params(dashed, 0)[MAP_OVERLAY_SPIN_RATE], 0.7853982f);
    EXPECT_EQ(Params(target, 0)[MAP_OVERLAY_SIZE_DEPTH], 0.25f);
    EXPECT_EQ(Params(target, 1)[MAP_OVERLAY_SIZE_FREQUENCY], 0.33333334f);
    EXPECT_EQ(Params(target, 1)[MAP_OVERLAY_SIZE_PHASE], 1.5f);
    EXPECT_EQ(Params(target, 0)[MAP_OVERLAY_SIZE_PHASE], 0.0f);
    for (HHandle art : {dashed, target, plain})
        HandleClose(art);

    // A target gets its ring.
    CAvTestView* view = Add(5, 0, 100);
    IAgentView::AvSelectSetTarget(5);
    ASSERT_NE(view->m_ring, nullptr);
    IAgentView::AvSelectSetTarget(0);
    EXPECT_EQ(view->m_ring, nullptr);
}

// Without a ring texture (downloaded data) its rings are not made: one
// line at start, null art, the marks still set.
class AvSelectNoRingTest : public AvSelectArtTest {
protected:
    bool WithRing() const override {
        return false;
    }
};

TEST_F(AvSelectNoRingTest, MissingRingTextureMakesNoRing) {
    EXPECT_EQ(SelectLines(), std::vector<std::u16string>{
                                 u"Warning: selection ring texture 9089 missing; no target "
                                 u"rings drawn"});
    EXPECT_EQ(AvSelectCreateArt(30, 1), nullptr);
    EXPECT_EQ(AvSelectCreateArt(30, 2), nullptr);
    HHandle dashed = AvSelectCreateArt(30, 0);
    EXPECT_NE(dashed, nullptr);
    HandleClose(dashed);
    CAvTestView* view = Add(5, 0, 100);
    IAgentView::AvSelectSetTarget(5);
    EXPECT_TRUE(view->m_flags & AV_FLAG_TARGET);
    EXPECT_EQ(view->m_ring, nullptr);
}

}  // namespace
