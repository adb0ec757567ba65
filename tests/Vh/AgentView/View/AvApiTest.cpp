// The agent view API over the agent world: the frame tick, creation and
// destruction broadcasts, the queries without a view, the move direction,
// the composed emotes, the refusals of the entries the clients reach with
// server ids and the seam's record.
#include "Vh/AgentView/View/AvApi.h"

#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Mission/MissionFake.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

// A character view recording the emotes it is asked for.
class AvApiEmoteView : public CCharView {
public:
    explicit AvApiEmoteView(uint32_t agentId) : CCharView(agentId, 1, 3, 0) {}
    void QueueEmote(uint32_t value, uint32_t v24, uint32_t v23) override {
        m_calls.push_back("emote " + std::to_string(value) + " " + std::to_string(v24) + " " +
                          std::to_string(v23));
    }
    void QueueProfessionEmote(uint32_t value, uint32_t v25) override {
        m_calls.push_back("profession " + std::to_string(value) + " " + std::to_string(v25));
    }
    void QueueGradedEmoteA(uint32_t value, uint32_t v26) override {
        m_calls.push_back("gradedA " + std::to_string(value) + " " + std::to_string(v26));
    }
    void QueueGradedEmoteB(uint32_t value, uint32_t v27) override {
        m_calls.push_back("gradedB " + std::to_string(value) + " " + std::to_string(v27));
    }
    std::vector<std::string> m_calls;
};

// A character view recording the operations that the later parts of the
// view fill (name and arguments).
class AvApiForwardView : public CCharView {
public:
    explicit AvApiForwardView(uint32_t agentId) : CCharView(agentId, 1, 3, 0) {}
    template <typename... Args>
    void Note(const char* name, Args... args) {
        std::ostringstream line;
        line << name;
        ((line << ' ' << args), ...);
        m_calls.push_back(line.str());
    }
    void RebuildComposite() override {
        Note("RebuildComposite");
    }
    void HoldObject(uint32_t index) override {
        Note("HoldObject", index);
    }
    void ReleaseObject() override {
        Note("ReleaseObject");
    }
    void SetGlow(uint32_t glow) override {
        Note("SetGlow", glow);
    }
    void RefreshEmblem() override {
        Note("RefreshEmblem");
    }
    void ScriptedAnimate(uint32_t hash, bool loop, uint32_t variant) override {
        Note("ScriptedAnimate", hash, loop, variant);
    }
    void ScriptedEnd() override {
        Note("ScriptedEnd");
    }
    void OverlayStart(uint32_t hash, bool once) override {
        Note("OverlayStart", hash, once);
    }
    void OverlayStop(uint32_t hash) override {
        Note("OverlayStop", hash);
    }
    void OverlaySetTime(uint32_t hash, float seconds) override {
        Note("OverlaySetTime", hash, seconds);
    }
    HSound PlayVoice(const char16_t* /*path*/, uint32_t flags) override {
        Note("PlayVoice", flags);
        return nullptr;
    }
    void QueueAura(uint32_t aura, bool on) override {
        Note("QueueAura", aura, on);
    }
    void QueueImpactNotice() override {
        Note("QueueImpactNotice");
    }
    void QueueDamage(uint32_t source, float amount, uint32_t type, uint32_t flags) override {
        Note("QueueDamage", source, amount, type, flags);
    }
    void QueueGreenText(uint32_t number) override {
        Note("QueueGreenText", number);
    }
    void QueueColouredText(uint32_t kind, uint32_t number) override {
        Note("QueueColouredText", kind, number);
    }
    void QueueLevel(uint32_t level) override {
        Note("QueueLevel", level);
    }
    void QueueHitResult(uint32_t attacker, uint32_t result) override {
        Note("QueueHitResult", attacker, result);
    }
    void QueueAllegiance(uint32_t code) override {
        Note("QueueAllegiance", code);
    }
    void QueueSkillModel(uint32_t target, uint32_t effectId) override {
        Note("QueueSkillModel", target, effectId);
    }
    void QueueStatChange(uint32_t source, uint32_t stat, float amount, uint32_t type,
                         uint32_t flags) override {
        Note("QueueStatChange", source, stat, amount, type, flags);
    }
    void QueueStatSet(uint32_t stat, float ceiling, float rate) override {
        Note("QueueStatSet", stat, ceiling, rate);
    }
    void QueueNumberNotice(uint32_t a, uint32_t kind) override {
        Note("QueueNumberNotice", a, kind);
    }
    void QueueStatMax(uint32_t stat, uint32_t maxPoints) override {
        Note("QueueStatMax", stat, maxPoints);
    }
    void QueueEnergyChange(uint32_t stat, float amount) override {
        Note("QueueEnergyChange", stat, amount);
    }
    void QueueStatus(uint32_t status) override {
        Note("QueueStatus", status);
    }
    void QueueStatusQuiet(uint32_t status) override {
        Note("QueueStatusQuiet", status);
    }
    void QueueTimedPose(float seconds) override {
        Note("QueueTimedPose", seconds);
    }
    void Transform(uint32_t model) override {
        Note("Transform", model);
    }
    void Untransform() override {
        Note("Untransform");
    }
    std::vector<std::string> m_calls;
};

// Frees the view's queued actions unrun.
void AvApiFreeActions(CCharView* view) {
    for (TList<ActionChar>* queue : {&view->m_actionQueue, &view->m_actionSidelineQueue})
        while (ActionChar* action = queue->Head())
            AvCharFreeAction(action);
}

class AvApiTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        AvPrefSet(0, 0);
        CAvWorldTest::TearDown();
    }
};

TEST_F(AvApiTest, FrameTickOfZeroSecondsDoesNothing) {
    CreateAgent(1, 0, 100);
    AvCharCreate(1, 5);
    unsigned fired = 0;
    TriggerCreateCallback(1, 0, reinterpret_cast<uintptr_t>(&fired), 0, [](CTrigger* trigger) {
        ++*reinterpret_cast<unsigned*>(trigger->m_value1);
    });
    AvFrameTick(0);
    EXPECT_EQ(fired, 0u);
    EXPECT_EQ(TriggerGetClock(), 0.0);
    AvFrameTick(0.5f);
    EXPECT_EQ(fired, 1u);
    EXPECT_EQ(TriggerGetClock(), 0.5);
}

TEST_F(AvApiTest, CreationDestructionAndQueriesWithoutView) {
    CBroadcastRecorder broadcasts(1);
    CreateAgent(4, 0, 100);
    AvCharCreateEx(4, 5, 9);
    EXPECT_EQ(IAgentView::AvCharGetPlayerId(4), 9u);
    EXPECT_TRUE(IAgentView::AvValidate(4));
    AvAgentDestroy(4);
    AvAgentDestroy(6);  // no view: still told
    // The agent id is the messages' first parameter itself.
    EXPECT_EQ(broadcasts.TakeText(),
              (std::vector<std::string>{"0x7 p1=4", "0x8 p1=4", "0x8 p1=6"}));
    EXPECT_EQ(IAgentView::AvCharGetAllegiance(4), 7u);
    EXPECT_EQ(IAgentView::AvCharGetPlayerId(4), 0u);
    EXPECT_FALSE(IAgentView::AvValidate(4));

    // An item over a character replaces it, with a line naming the old type.
    CreateAgent(5, 0, 200);
    AvCharCreate(5, 1);
    m_log.DrainText();
    AvItemCreate(5, 77);
    const std::vector<std::u16string> lines = m_log.DrainText();
    EXPECT_EQ(lines,
              (std::vector<std::u16string>{u"Agentview type 219 replaced by item",
                                           u"Item view: agent 5 has unknown item 77, no model"}));
    EXPECT_EQ(AvAgentGetType(5), AV_TYPE_ITEM);
    EXPECT_EQ(AvItemGetId(5), 77u);
}

TEST_F(AvApiTest, MoveDirectionNeedsALength) {
    Coord2f out{};
    AvSetMoveDirection(Coord2f{0.3f, 0});
    ASSERT_TRUE(AvGetMoveDirection(&out));
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 0.0f);
    AvSetMoveDirection(Coord2f{0.1f, 0.1f});
    EXPECT_FALSE(AvGetMoveDirection(&out));
}

TEST_F(AvApiTest, ComposedEmotesReachTheirOperation) {
    CreateAgent(3, 0, 100);
    auto* view = new AvApiEmoteView(3);
    ASSERT_TRUE(ManagerRegister(view));
    AvInstallServices();
    // As the character client sends events 22 (by the pending values) and 28.
    ::AvCharOnEvent(22, 3, 1, 24, 3);
    ::AvCharOnEvent(AV_CHAR_OP_22_BY_25, 3, 2, 25);
    ::AvCharOnEvent(AV_CHAR_OP_22_BY_26, 3, 3, 26);
    ::AvCharOnEvent(AV_CHAR_OP_22_BY_27, 3, 4, 27);
    ::AvCharOnEvent(22, 3, 5, 24, 3 | 0x10);
    EXPECT_EQ(view->m_calls,
              (std::vector<std::string>{"emote 1 24 3", "profession 2 25", "gradedA 3 26",
                                        "gradedB 4 27", "emote 5 24 19"}));
    AvSetServices(nullptr);
}

// Each entry the clients reach with a server id refuses a missing view (or
// id 0, or a second gadget view) with one line and changes nothing.
TEST_F(AvApiTest, ClientEntriesRefuseMissingViews) {
    CreateAgent(2, 0, 100);
    IAgentView::AvGadgetCreate(2, 1);
    m_log.DrainText();
    struct Case {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        {"AvCharQueueEquip", [] { AvCharQueueEquip(9, 0, 1); }},
        {"AvCharQueueUnequip", [] { AvCharQueueUnequip(9, 0); }},
        {"AvCharTransform", [] { AvCharTransform(9, 1); }},
        {"AvCharUntransform", [] { AvCharUntransform(9); }},
        {"AvCharSetAttackSpeed", [] { AvCharSetAttackSpeed(9, 1.5f, 1); }},
        {"AvCharQueueEquip", [] { AvCharQueueEquip(0, 0, 1); }},
        {"AvGadgetCreate", [] { IAgentView::AvGadgetCreate(2, 4); }},
        {"AvGadgetDestroy", [] { IAgentView::AvGadgetDestroy(9); }},
        {"AvGadgetSetTeam", [] { IAgentView::AvGadgetSetTeam(9, 1); }},
        {"AvGadgetSetValue", [] { IAgentView::AvGadgetSetValue(9, 1); }},
        {"AvGadgetPlay", [] { IAgentView::AvGadgetPlay(9, 1); }},
        {"AvGadgetSetState", [] { IAgentView::AvGadgetSetState(9, 0); }},
        {"focus marker", [] { IAgentView::AvSetFocusMarker(12345); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const std::vector<std::u16string> lines = m_log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        const std::string line(lines[0].begin(), lines[0].end());
        EXPECT_NE(line.find(c.name), std::string::npos) << line;
    }
    EXPECT_EQ(AvAgentGetType(2), AV_TYPE_GADGET);
    EXPECT_EQ(static_cast<CGadgetView*>(ManagerFindAgent(2))->m_kind, 1u);
    EXPECT_EQ(AvGetFocusMarker(), 0u);
}

// The gadget client's state word through the seam: bit 0 opens and closes
// the gadget, bit 5 makes it inert. Launch and the inert switch do nothing
// without a view (the client sends the switch for gadgets without views).
TEST_F(AvApiTest, GadgetStateReachesItsView) {
    AvInstallServices();
    CreateAgent(2, 0, 100);
    ::AvGadgetCreate(2, 1);
    CAgentView* gadget = ManagerFindGadget(2);
    ASSERT_NE(gadget, nullptr);
    ::AvGadgetSetOn(2, 1);
    EXPECT_TRUE(gadget->m_flags & CGadgetView::FLAG_OPEN);
    ::AvGadgetSetOff(2, 0);
    EXPECT_FALSE(gadget->m_flags & CGadgetView::FLAG_OPEN);
    ::AvGadgetSetBit5(2, true);
    EXPECT_TRUE(gadget->m_flags & CGadgetView::FLAG_INERT);
    ::AvGadgetSetBit5(2, false);
    EXPECT_FALSE(gadget->m_flags & CGadgetView::FLAG_INERT);
    m_log.DrainText();
    ::AvGadgetLaunch(2);  // a gadget without a launch animation: its two lines
    EXPECT_EQ(m_log.DrainText().size(), 2u);
    ::AvGadgetLaunch(9);
    ::AvGadgetSetBit5(9, true);
    EXPECT_TRUE(m_log.DrainText().empty());
    AvSetServices(nullptr);
}

TEST_F(AvApiTest, ItemEntriesReachTheItemView) {
    CreateAgent(5, 0, 100);
    CreateAgent(6, 0, 200);
    IAgentView::AvCharCreate(6, 1);
    AvItemCreate(5, 77);
    AvItemSetOwner(5, 6);
    EXPECT_EQ(static_cast<CItemView*>(ManagerFindItem(5))->m_ownerId, 6u);
    // A pick-up by an agent without a character view ends at once.
    AvItemStartPickUp(5, 7);
    EXPECT_EQ(ManagerFindAgent(5), nullptr);

    // A taken item stays until its pick-up ends; the entries leave other
    // views alone.
    AvItemCreate(5, 78);
    CAgentView* item = ManagerFindItem(5);
    item->m_flags |= AV_FLAG_ITEM_TAKEN;
    AvItemRemove(5);
    EXPECT_EQ(ManagerFindAgent(5), item);
    item->m_flags &= ~AV_FLAG_ITEM_TAKEN;
    AvItemRemove(6);
    AvItemStartPickUp(6, 7);
    EXPECT_NE(ManagerFindChar(6), nullptr);
    AvItemRemove(5);
    EXPECT_EQ(ManagerFindAgent(5), nullptr);
}

TEST_F(AvApiTest, SeamAnswersThroughTheViews) {
    AvInstallServices();
    CreateAgent(6, 0, 300);
    AvCharCreatePlayer(6, 1, 11);
    AvVec3 position{};
    EXPECT_TRUE(::AvAgentGetPosition(6, &position));
    EXPECT_EQ(position.y, 300.0f);
    EXPECT_TRUE(::AvValidate(6));
    EXPECT_EQ(::AvCharGetPlayerId(6), 11u);
    // The camera's questions: facing, the picked (focus) agent, the fade,
    // the enumerations.
    AvVec2 facing{};
    ASSERT_TRUE(::AvAgentGetFacing(6, &facing));
    EXPECT_EQ(facing.x, ManagerFindAgent(6)->m_facing.x);
    IAgentView::AvSetFocusAgent(6);
    EXPECT_EQ(::AvGetPickedAgent(), 6u);
    ::AvAgentSetAlpha(6, 40);
    EXPECT_EQ(ManagerFindAgent(6)->m_opacityTarget, 40u);
    TArray<uint32_t> ids;
    ::AvEnumAgents(AV_TYPE_CHAR, &ids);
    EXPECT_EQ(ids.Count(), 1u);
    ids.SetCount(0);
    const float rect[4] = {-1000, -1000, 1000, 1000};
    ::AvEnumAgentsInRect(rect, AV_TYPE_CHAR, &ids);
    EXPECT_EQ(ids.Count(), 1u);
    EXPECT_FALSE(::AvAgentGetFacing(8, &facing));
    ::AvAgentSetAlpha(8, 40);  // no view: nothing
    // Without a view: 0 and false, as the seam promises.
    EXPECT_FALSE(::AvAgentGetPosition(8, &position));
    EXPECT_EQ(::AvAgentGetHeight(8), 0.0f);
    EXPECT_FALSE(::AvValidate(8));
    AvCharDestroy(6);
    EXPECT_FALSE(::AvValidate(6));
    AvSetServices(nullptr);
}

// The next map under a running agent view keeps the views, the focus and
// the filters; the views are found by the new partition's region queries.
TEST_F(AvApiTest, NextMapKeepsViewsAndFocus) {
    CreateAgent(2, 0, 100);
    IAgentView::AvCharCreate(2, 1);
    IAgentView::AvSetFocusAgent(2);
    EXPECT_EQ(AvSetLabelFilterA(AV_TYPE_CHAR), 1u);
    AvInitialize();
    EXPECT_NE(ManagerFindChar(2), nullptr);
    EXPECT_EQ(AvGetFocusAgent(), 2u);
    EXPECT_EQ(AvSetLabelFilterA(AV_TYPE_CHAR), 0u);
    TArray<uint32_t> ids;
    AvEnumAgentsVisible(MapRectF{-50, 50, 50, 150}, AV_TYPE_CHAR, &ids);
    ASSERT_EQ(ids.Count(), 1u);
    EXPECT_EQ(ids[0], 2u);
}

// The focus marks its character view and, being another's, observes; the
// cinematic mode hides the views and lowers the shadow quality until it ends.
TEST_F(AvApiTest, FocusAndCinematicMode) {
    CBroadcastRecorder broadcasts(1);
    CreateAgent(2, 0, 100);
    CreateAgent(3, 0, 200);
    IAgentView::AvCharCreate(2, 1);
    IAgentView::AvCharCreate(3, 1);
    broadcasts.TakeIds();
    IAgentView::AvSetFocusAgent(2);
    IAgentView::AvSetFocusAgent(3);
    EXPECT_EQ(broadcasts.TakeText(), (std::vector<std::string>{"0x22 p1=2", "0x22 p1=3"}));
    EXPECT_FALSE(AsChar(ManagerFindAgent(2))->m_stateFlags & CHAR_STATE_FOCUS);
    EXPECT_TRUE(AsChar(ManagerFindAgent(3))->m_stateFlags & CHAR_STATE_FOCUS);
    EXPECT_TRUE(AvIsObserving());

    AvPrefSet(0, 3);
    IAgentView::AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_EQ(AvPrefGet(0), 1u);
    EXPECT_TRUE(ManagerFindAgent(2)->m_flags & AV_FLAG_HIDDEN);
    IAgentView::AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(AvPrefGet(0), 3u);
    EXPECT_FALSE(ManagerFindAgent(2)->m_flags & AV_FLAG_HIDDEN);
}

// The character client's events and messages through the seam reach the
// character view's operations; those of the actions queue their action.
TEST_F(AvApiTest, ForwardingEntriesReachTheViewOperations) {
    AvInstallServices();
    CreateAgent(3, 0, 100);
    auto* view = new AvApiForwardView(3);
    ASSERT_TRUE(ManagerRegister(view));
    const AvPoint point{1, 2, 0};
    struct Case {
        std::function<void()> call;
        std::string reached;  // an operation, or "action N" queued
    };
    const Case cases[] = {
        {[] { ::AvCharOnEvent(1, 3); }, "action 0"},
        {[] { ::AvCharOnEvent(4, 3, 7, 0); }, "action 3"},
        {[] { ::AvCharOnEvent(9, 3); }, "QueueImpactNotice"},
        {[] { ::AvCharOnEvent(11, 3, 4); }, "HoldObject 4"},
        {[] { ::AvCharOnEvent(12, 3); }, "ReleaseObject"},
        {[] { ::AvCharOnEvent(13, 3); }, "action 15"},
        {[] { ::AvCharOnEvent(20, 3, 7, 33); }, "QueueSkillModel 7 33"},
        {[] { ::AvCharOnEvent(29, 3, 2); }, "SetGlow 2"},
        {[] { ::AvCharOnEvent(30, 3, 12); }, "RefreshEmblem"},
        {[] { ::AvCharOnEvent(30, 3, 12); }, ""},  // the same guild
        {[] { ::AvCharOnEvent(31, 3, 12); }, "RefreshEmblem"},
        {[] { ::AvCharOnEvent(38, 3, 7, 2); }, "QueueHitResult 7 2"},
        {[] { ::AvCharOnEvent(39, 3, 0); }, "action 13"},
        {[] { ::AvCharOnEvent(41, 3, 1, 480); }, "QueueStatMax 1 480"},
        {[] { ::AvCharOnEvent(45, 3); }, ""},
        {[] { ::AvCharOnEvent(54, 3, 0, 25); }, "QueueNumberNotice 0 25"},
        {[] { ::AvCharOnEvent(60, 3, 7, 90); }, "action 25"},
        {[] { ::AvCharOnEvent(65, 3, 5); }, "RefreshEmblem"},
        {[] { ::AvCharApplyLook(3, 9); }, "RebuildComposite"},
        {[] { ::AvCharSetAura(3, 6, 1); }, "QueueAura 6 1"},
        {[] {
             ::AvCharOnFloatEvent({16, 3, 7, -0.25f, 9, 1, 0});
         },
         "QueueDamage 7 -0.25 9 1"},
        {[] {
             ::AvCharOnFloatEvent({52, 3, 7, 0.5f, 4, 1, 1});
         },
         "QueueStatChange 7 1 0.5 4 1"},
        {[] {
             ::AvCharOnFloatEvent({61, 3, 0, 1.5f, 0, 0, 0});
         },
         "action 24"},
        {[] {
             ::AvCharOnFloatEvent({35, 3, 0, 0.4f, 0, 0, 0});
         },
         "QueueTimedPose 0.4"},
        {[] { ::AvCharChangeStat(3, AV_CHAR_STAT_ENERGY, 0.125f); }, "QueueEnergyChange 0 0.125"},
        {[] { ::AvCharShowStatGain(3, 5); }, "QueueGreenText 5"},
        {[] { ::AvCharShowStatGainKind(3, 2, 6); }, "QueueColouredText 2 6"},
        {[] { ::AvCharGainLevel(3, 9); }, "QueueLevel 9"},
        {[] { ::AvCharSetStatPair(3, 0, 0.5f, 0.25f); }, "QueueStatSet 0 0.5 0.25"},
        {[] { ::AvCharSetStatusFlags(3, 0x10); }, "QueueStatus 16"},
        {[] { ::AvCharUpdateStatusFlags(3, 0x10); }, "QueueStatusQuiet 16"},
        {[] { ::AvCharSetAllegiance(3, 4); }, "QueueAllegiance 4"},
        {[] { ::AvCharSetClassOverride(3, 77); }, "Transform 77"},
        {[] { ::AvCharClearClassOverride(3); }, "Untransform"},
        {[] { ::AvCharPlayFile(3, u"x", 4); }, "PlayVoice 4"},
        {[&] { ::AvCharQueueAction11(3, point, 2, 7, 8); }, "action 11"},
        {[] { ::AvCineAnimate(3, 0x1234, true, 2); }, "ScriptedAnimate 4660 1 2"},
        {[] { ::AvCineEndLoop(3); }, "ScriptedEnd"},
        {[] { ::AvCinePlaySequence(3, 5, false); }, "OverlayStart 5 1"},
        {[] { ::AvCineSequenceValue(3, 5, 0.5f); }, "OverlaySetTime 5 0.5"},
        {[] { ::AvCineStopSequence(3, 5); }, "OverlayStop 5"},
        {[] { ::AvCineWeapons(3, true); }, "action 27"},
    };
    for (const Case& c : cases) {
        view->m_calls.clear();
        AvApiFreeActions(view);
        c.call();
        std::string reached = view->m_calls.empty() ? "" : view->m_calls.front();
        if (ActionChar* action = view->m_actionQueue.Head())
            reached = "action " + std::to_string(action->m_code);
        EXPECT_EQ(reached, c.reached);
        EXPECT_LE(view->m_calls.size(), 1u) << c.reached;
    }
    EXPECT_EQ(view->m_data->guildId, 12u);
    EXPECT_EQ(view->m_data->teamColor, 5u);
    AvApiFreeActions(view);
    // Until the effects show it, a view keeps a gained level as reported.
    CreateAgent(4, 0, 200);
    IAgentView::AvCharCreate(4, 1);
    ::AvCharGainLevel(4, 12);
    EXPECT_EQ(AvCharDataFind(4)->level, 12u);
    AvSetServices(nullptr);
}

// Without a view the data entries keep the change in the agent's record
// (with the broadcasts the windows follow); the others do nothing. Agent 0
// and an energy change of the health are refused with a line.
TEST_F(AvApiTest, DataEntriesWithoutViewKeepTheRecord) {
    AvInstallServices();
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    CBroadcastRecorder broadcasts(3);
    const CharStat& energy = AvCharDataGet(5)->stats[AV_CHAR_STAT_ENERGY];
    const CharStat& health = AvCharDataGet(5)->stats[AV_CHAR_STAT_HEALTH];
    ::AvCharOnFloatEvent({16, 5, 7, -0.25f, 0, 0, 0});
    EXPECT_FLOAT_EQ(health.fraction, 0.75f);
    ::AvCharOnFloatEvent({16, 5, 7, -0.25f, 0, 2, 0});  // flags 2: not taken off
    EXPECT_FLOAT_EQ(health.fraction, 0.75f);
    ::AvCharOnFloatEvent({52, 5, 7, -0.5f, 0, 0, 0});
    EXPECT_FLOAT_EQ(energy.fraction, 0.5f);
    ::AvCharChangeStat(5, AV_CHAR_STAT_ENERGY, 0.25f);
    EXPECT_FLOAT_EQ(energy.fraction, 0.75f);
    ::AvCharSetStatPair(5, AV_CHAR_STAT_HEALTH, 0.5f, 0.125f);
    EXPECT_EQ(health.ceiling, 0.5f);
    EXPECT_EQ(health.ceilingRate, 0.125f);
    // A maximum rescales the points: 75 of 100 become 175 of 200.
    ::AvCharOnEvent(41, 5, 0, 100);
    ::AvCharOnEvent(41, 5, 0, 200);
    EXPECT_EQ(energy.maxPoints, 200u);
    EXPECT_FLOAT_EQ(energy.fraction, 0.875f);
    // In an outpost a new maximum leaves the stat full.
    mission.map = MISSION_MAP_OUTPOST;
    ::AvCharOnEvent(41, 5, 0, 50);
    EXPECT_EQ(energy.fraction, 1.0f);
    ::AvCharOnEvent(30, 5, 44);
    EXPECT_EQ(AvCharDataFind(5)->guildId, 44u);
    ::AvCharOnEvent(31, 5, 45);  // the second form has no record form
    EXPECT_EQ(AvCharDataFind(5)->guildId, 44u);
    broadcasts.TakeIds();
    ::AvCharGainLevel(5, 12);
    ::AvCharSetPlayerInfo(5, 3, 6);
    EXPECT_EQ(AvCharDataFind(5)->level, 12u);
    EXPECT_EQ(AvCharDataFind(5)->primaryProfession, 3u);
    EXPECT_EQ(AvCharDataFind(5)->secondaryProfession, 6u);
    // The status: death empties both stats; the first form always tells,
    // the quiet one only a change.
    ::AvCharSetStatusFlags(5, CHAR_STATUS_DEAD);
    EXPECT_EQ(health.fraction, 0.0f);
    EXPECT_EQ(energy.fraction, 0.0f);
    ::AvCharSetStatusFlags(5, CHAR_STATUS_DEAD);
    ::AvCharUpdateStatusFlags(5, CHAR_STATUS_DEAD);
    ::AvCharUpdateStatusFlags(5, 0);
    const std::vector<RecordedUiMsg> told{{0x14, {5, 12}},
                                          {0x1d, {5, 3, 6}},
                                          {0x09, {5, 0x10, 0x10}},
                                          {0x09, {5, 0x10, 0}},
                                          {0x09, {5, 0, 0x10}}};
    EXPECT_EQ(broadcasts.TakeLike(told), told);
    m_log.DrainText();
    ::AvCharOnFloatEvent({16, 0, 7, -0.25f, 0, 0, 0});
    ::AvCharChangeStat(5, AV_CHAR_STAT_HEALTH, 0.25f);
    ::AvCharSetStatusFlags(0, 0);
    EXPECT_EQ(m_log.DrainText().size(), 3u);
    EXPECT_EQ(AvCharDataFind(0), nullptr);
    AvSetServices(nullptr);
}

}  // namespace

// The windows' selection and combo queries through the seam: the displayed
// target is the manual one (no automatic targeting runs), an id without a
// view is refused with a line, a target whose view goes away comes back
// with it, and the combo stage is the character view's mark (0 for a
// gadget and without a view).
TEST_F(AvApiTest, SelectionAndComboStageThroughTheSeam) {
    AvInstallServices();
    CreateAgent(4, 0, 100);
    AvCharCreate(4, 5);
    CreateAgent(6, 0, 200);
    ::AvGadgetCreate(6, 1);
    AsChar(ManagerFindAgent(4))->m_uiMark = 3;
    EXPECT_EQ(::AvAgentGetComboStage(4), 3u);
    EXPECT_EQ(::AvAgentGetComboStage(6), 0u);
    EXPECT_EQ(::AvAgentGetComboStage(9), 0u);
    AsChar(ManagerFindAgent(4))->m_allegiance = 3;
    EXPECT_EQ(::AvCharGetAllegiance(4), 3u);
    EXPECT_EQ(::AvCharGetAllegiance(6), 0u);

    EXPECT_EQ(::AvSelectGetTarget(), 0u);
    ::AvSelectSetTarget(4);
    EXPECT_EQ(::AvSelectGetTarget(), 4u);
    EXPECT_EQ(::AvSelectGetManualTarget(), 4u);
    m_log.DrainText();
    ::AvSelectSetTarget(9);
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(::AvSelectGetTarget(), 4u);

    // On an outpost (the map kind of no mission) a returning view is not
    // selected again; on a game map it is.
    AvAgentDestroy(4);
    EXPECT_EQ(::AvSelectGetTarget(), 0u);
    AvCharCreate(4, 5);
    EXPECT_EQ(::AvSelectGetTarget(), 0u) << "not on an outpost";
    ::AvSelectSetTarget(4);
    MissionCliServices mission{};
    mission.getMap = [](void*) { return MISSION_MAP_GAME; };
    MissionCliSetServices(&mission);
    AvMapInit();
    AvAgentDestroy(4);
    AvCharCreate(4, 5);
    MissionCliSetServices(nullptr);
    EXPECT_EQ(::AvSelectGetTarget(), 4u) << "remembered while the view was away";
    AvDisable();
    EXPECT_EQ(::AvSelectGetTarget(), 0u);
    AvEnable();
    EXPECT_EQ(::AvSelectGetTarget(), 4u);
    ::AvSelectSetTarget(0);
    EXPECT_EQ(::AvSelectGetTarget(), 0u);
    AvSetServices(nullptr);
}
