// Character actions: the recorder, global and world callbacks, parking on
// triggers, the pump's waits and catch-up, the flush rules and the bursts
// the server may send.
#include "Vh/AgentView/View/AvChar.h"

#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

// A registered character view recording the trigger types it is given.
class AvActionView : public CCharView {
public:
    explicit AvActionView(uint32_t agentId) : CCharView(agentId, 1, 3, 0) {}
    void OnTrigger(CTrigger* trigger) override {
        m_fired.push_back(trigger->m_type);
        if (m_onTrigger)
            m_onTrigger(trigger);
        CCharView::OnTrigger(trigger);
    }
    std::vector<uint32_t> m_fired;
    std::function<void(CTrigger*)> m_onTrigger;
};

std::vector<std::string> s_avActionCalls;

void AvActionCall(void* param) {
    s_avActionCalls.push_back(static_cast<const char*>(param));
}

unsigned AvActionCount(const TList<ActionChar>& list) {
    unsigned count = 0;
    for (ActionChar* action : list)
        count += action != nullptr;
    return count;
}

class AvCharActionTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        s_avActionCalls.clear();
        CreateAgent(5, 0, 100);
        m_view = new AvActionView(5);
        ASSERT_TRUE(ManagerRegister(m_view));
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    AvActionView* m_view = nullptr;
};

TEST_F(AvCharActionTest, RecorderAndPendingHit) {
    uint32_t agent = 0, code = 0;
    m_view->QueueWaitHit();
    AvCharGetRecorder(&agent, &code);
    EXPECT_EQ(agent, 5u);
    EXPECT_EQ(code, uint32_t(ACTION_WAIT_HIT));
    m_view->QueueAttackCancel();  // keeps
    AvCharGetRecorder(&agent, &code);
    EXPECT_EQ(agent, 5u);
    AvCharSetPendingHit(1);
    m_view->QueueAttack(9, 2);  // clears, takes the pending hit
    AvCharGetRecorder(&agent, &code);
    EXPECT_EQ(agent, 0u);
    m_view->QueueSkillAttack(9, 77);
    const ActionChar* attack = m_view->m_actionQueue.Tail();
    const ActionChar* first = m_view->m_actionQueue.Prev(attack);
    EXPECT_EQ(first->m_param[0], 9u);
    EXPECT_EQ(first->m_param[2], 2u);
    EXPECT_EQ(first->m_param[3], 1u);
    EXPECT_EQ(attack->m_param[2], 77u);
    EXPECT_EQ(attack->m_param[3], 0u);
    AvCharQueueWorldCallback(&AvActionCall, nullptr);
    AvCharGetRecorder(&agent, &code);
    EXPECT_EQ(agent, 0u);
    EXPECT_EQ(code, uint32_t(ACTION_CALLBACK));
}

// Through the seam: at once when nothing is queued, else after every
// action queued before it.
TEST_F(AvCharActionTest, GlobalCallbacksWaitForEarlierActions) {
    AvCallWhenIdle(&AvActionCall, const_cast<char*>("idle"));
    EXPECT_EQ(s_avActionCalls, (std::vector<std::string>{"idle"}));
    m_view->QueueWaitHit();
    AvCallWhenIdle(&AvActionCall, const_cast<char*>("after"));
    m_view->PumpActions();  // parks on a hit trigger
    EXPECT_EQ(s_avActionCalls.size(), 1u);
    EXPECT_TRUE(m_view->m_animFlags & AV_CHAR_ANIM_WAITING);
    AvFrameTick(0.1f);  // the hit, then the release
    EXPECT_EQ(s_avActionCalls, (std::vector<std::string>{"idle", "after"}));
    EXPECT_FALSE(m_view->m_animFlags & AV_CHAR_ANIM_WAITING);
    EXPECT_EQ(AvCharSequenceCount(), 0u);
}

// Two hits of one attack wait on the attack's hit trigger and go together
// at its release (an attack of 1 s: the hit at 0.45 s, the release at 0.5 s).
TEST_F(AvCharActionTest, HitsOfOneAttackShareTheirTrigger) {
    m_view->SetAttackSpeed(1, 1);
    m_view->QueueAttack(9, 0);
    m_view->QueueWaitHit();
    m_view->QueueWaitHitNotify();
    m_view->QueuePickUp();
    m_view->RunActions();
    CTrigger* hit = m_view->FindTrigger(TRIGGER_TYPE_HIT);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(AvActionCount(hit->m_actions), 2u);
    EXPECT_EQ(AvActionCount(m_view->m_actionSidelineQueue), 2u);
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 1u) << "the pick-up waits";
    m_view->m_fired.clear();
    TriggerRunDue(0.44f);
    EXPECT_EQ(AvActionCount(m_view->m_actionSidelineQueue), 2u);
    TriggerRunDue(0.07f);
    std::vector<uint32_t> fired;
    for (uint32_t type : m_view->m_fired)
        if (type == TRIGGER_TYPE_HIT || type == TRIGGER_TYPE_RELEASE)
            fired.push_back(type);
    EXPECT_EQ(fired, (std::vector<uint32_t>{TRIGGER_TYPE_HIT, TRIGGER_TYPE_RELEASE}));
    EXPECT_EQ(AvActionCount(m_view->m_actionSidelineQueue), 0u);
}

// A head older than 2 s: the view's triggers fire early and the queue runs
// until its head is recent.
TEST_F(AvCharActionTest, OldHeadCatchesUp) {
    m_view->QueueWaitHit();
    m_view->QueuePickUp();
    TriggerRunDue(3);
    m_view->PumpActions();
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 0u);
    EXPECT_NE(m_view->FindPendingTrigger(TRIGGER_TYPE_PICK_UP), nullptr);
    EXPECT_EQ(AvActionCount(m_view->m_actionSidelineQueue), 1u) << "on the release now";
    EXPECT_NE(m_view->FindPendingTrigger(TRIGGER_TYPE_RELEASE), nullptr);
}

// A wait of more than 6 s logs and the queue goes on.
TEST_F(AvCharActionTest, LongWaitLogsAndContinues) {
    m_view->AddTrigger(60, TRIGGER_TYPE_REACT, 0, 0);
    m_view->QueueWaitReact();
    m_view->QueueActivationTime(1);
    m_view->PumpActions();
    TriggerRunDue(5);
    m_view->PumpActions();
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 1u);
    m_log.DrainText();
    TriggerRunDue(1.5f);
    m_view->PumpActions();
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 0u);
    EXPECT_TRUE(m_log.Contains(u"ActionChar queue congestion"));
}

TEST_F(AvCharActionTest, FlushFiresOrCancelsByType) {
    for (uint32_t type = 0; type < TRIGGER_TYPES; ++type)
        m_view->AddTrigger(30, type, 0, 0);
    m_view->m_fired.clear();
    m_view->FlushPending();
    EXPECT_EQ(m_view->m_fired,
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 18, 19, 21}));
    EXPECT_EQ(m_view->m_triggerList.Head(), nullptr);
    EXPECT_EQ(m_view->m_animFlags, 0u) << "no view bit left";
}

// A burst of server actions is run over several updates with one line
// each time a pass stops.
TEST_F(AvCharActionTest, BurstOfActionsRunsOverUpdates) {
    for (int i = 0; i < 600; ++i)
        m_view->QueueActivationTime(1);
    m_log.DrainText();
    m_view->PumpActions();
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 100u);
    EXPECT_TRUE(m_log.Contains(u"ActionChar queue congestion"));
    m_view->PumpActions();
    EXPECT_EQ(AvActionCount(m_view->m_actionQueue), 0u);
    EXPECT_EQ(AvCharSequenceCount(), 0u);

    for (int i = 0; i < 600; ++i)
        m_view->QueueActivationTime(1);
    m_view->FlushPending();
    EXPECT_EQ(AvCharSequenceCount(), 0u);
}

// A flush whose triggers keep adding triggers frees the rest unrun.
TEST_F(AvCharActionTest, FlushThatDoesNotSettleFreesTheRest) {
    m_view->m_onTrigger = [this](CTrigger*) { m_view->AddTrigger(1, TRIGGER_TYPE_POSE_END, 0, 0); };
    m_view->AddTrigger(1, TRIGGER_TYPE_POSE_END, 0, 0);
    m_view->QueueWaitHit();
    m_view->AddTrigger(60, TRIGGER_TYPE_HIT, 0, 0);
    m_view->RunActions();
    m_log.DrainText();
    m_view->FlushPending();
    EXPECT_TRUE(m_log.Contains(u"did not settle"));
    EXPECT_EQ(m_view->m_triggerList.Head(), nullptr);
    EXPECT_EQ(AvActionCount(m_view->m_actionSidelineQueue), 0u);
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    m_view->m_onTrigger = nullptr;
}

// The world view's callback actions wait for their release, or for a
// congestion flush.
TEST_F(AvCharActionTest, WorldCallbacksWaitForTheirRelease) {
    AvCharQueueWorldCallback(&AvActionCall, nullptr);
    AvCallWhenIdle(&AvActionCall, const_cast<char*>("behind"));
    AvFrameTick(1);
    AvFrameTick(1);
    EXPECT_TRUE(s_avActionCalls.empty());
    AvCharReleaseWorldCallback(&AvActionCall);
    EXPECT_EQ(s_avActionCalls, (std::vector<std::string>{"behind"}));

    AvCharQueueWorldCallback(&AvActionCall, nullptr);
    AvCallWhenIdle(&AvActionCall, const_cast<char*>("flushed"));
    AvFrameTick(20);
    EXPECT_EQ(s_avActionCalls.size(), 1u) << "the clock is not yet past 30 s";
    m_log.DrainText();
    AvFrameTick(9);
    EXPECT_EQ(s_avActionCalls, (std::vector<std::string>{"behind", "flushed"}));
    EXPECT_EQ(AvCharSequenceCount(), 0u);
    EXPECT_TRUE(m_log.Contains(u"Sequence queue congestion"));
}

// A projectile waits for the release; its callback trigger follows the
// flight time.
TEST_F(AvCharActionTest, ProjectileReleasesAfterItsFlight) {
    ::AvCharQueueAction11(5, AvPoint{10, 20, 0}, 0.75f, 44, 7);
    m_view->PumpActions();
    ASSERT_NE(m_view->FindTrigger(TRIGGER_TYPE_RELEASE), nullptr);
    m_view->m_fired.clear();
    AvFrameTick(0.01f);
    CTrigger* flight = m_view->FindPendingTrigger(TRIGGER_TYPE_CALLBACK);
    ASSERT_NE(flight, nullptr);
    EXPECT_EQ(flight->m_value1, 44u);
    EXPECT_NEAR(flight->DueTime(), float(TriggerGetClock()) + 0.75f, 0.02f);
}

}  // namespace
