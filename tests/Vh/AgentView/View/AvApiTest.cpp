// The agent view API over the agent world: the frame tick, creation and
// destruction broadcasts, the queries without a view, the move direction,
// the composed emotes, the refusals of the entries the clients reach with
// server ids and the seam's record.
#include "Vh/AgentView/View/AvApi.h"

#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(broadcasts.TakeLike({{7, {4}}, {8, {4}}, {8, {6}}}),
              (std::vector<RecordedUiMsg>{{7, {4}}, {8, {4}}, {8, {6}}}));
    EXPECT_EQ(AvCharGetAllegiance(4), 7u);
    EXPECT_EQ(IAgentView::AvCharGetPlayerId(4), 0u);
    EXPECT_FALSE(IAgentView::AvValidate(4));

    // An item over a character replaces it, with a line naming the old type.
    CreateAgent(5, 0, 200);
    AvCharCreate(5, 1);
    m_log.DrainText();
    AvItemCreate(5, 77);
    const std::vector<std::u16string> lines = m_log.DrainText();
    EXPECT_EQ(lines, std::vector<std::u16string>{u"Agentview type 219 replaced by item"});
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
        {"AvCharSetAttackSpeed", [] { AvCharSetAttackSpeed(9, 1.5f); }},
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
    ::AvGadgetLaunch(2);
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
    EXPECT_EQ(broadcasts.TakeLike({{0x22, {2}}, {0x22, {3}}}),
              (std::vector<RecordedUiMsg>{{0x22, {2}}, {0x22, {3}}}));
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

}  // namespace
