// Triggers on the agent view's clock (delivery to views and callbacks, due
// order, cancelling, shutdown, delays from servers that are not finite or
// negative) and the record pools.
#include "Vh/AgentView/View/AvView.h"

#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace IAgentView;

std::vector<uint32_t>& AvTriggerFired() {
    static std::vector<uint32_t> fired;
    return fired;
}

void AvTriggerRecord(CTrigger* trigger) {
    EXPECT_TRUE(trigger->m_fired);
    EXPECT_EQ(trigger->m_agentId, 0u);
    AvTriggerFired().push_back(trigger->m_type);
}

class AvTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AvTriggerFired().clear();
        TriggerResetClock();
        m_log.Drain();
    }
    void TearDown() override {
        TriggerShutdown();
        ActionPoolsShutdown();
        ManagerReset();
        AvTriggerFired().clear();
    }

    static CTrigger* Callback(uint32_t type, float delay, uintptr_t value1 = 0,
                              uint32_t value2 = 0) {
        return TriggerCreateCallback(type, delay, value1, value2, &AvTriggerRecord);
    }

    CLogCapture m_log;
};

TEST_F(AvTriggerTest, DelayZeroWaitsForTheNextTickThatAdvances) {
    TriggerRunDue(0.25f);
    CTrigger* trigger = Callback(7, 0, 11, 12);
    EXPECT_EQ(trigger->DueTime(), 0.25f);
    EXPECT_FALSE(trigger->m_fired);
    EXPECT_TRUE(AvTriggerFired().empty());
    TriggerRunDue(1.0f / 60);
    EXPECT_EQ(AvTriggerFired(), std::vector<uint32_t>{7});
    EXPECT_EQ(TriggerQueuedCount(), 0u);
}

TEST_F(AvTriggerTest, DueTriggersOfOneTickFireInDueOrder) {
    for (auto [type, delay] : {std::pair{3u, 0.3f}, {1u, 0.1f}, {4u, 0.7f}, {2u, 0.2f}})
        Callback(type, delay);
    TriggerRunDue(0.5f);
    EXPECT_EQ(AvTriggerFired(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(TriggerQueuedCount(), 1u);
    TriggerRunDue(0.2f);
    EXPECT_EQ(AvTriggerFired(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A receiver that cancels the trigger it is given: the trigger goes back to
// the pool once (freed twice, the next two triggers would share a block).
TEST_F(AvTriggerTest, CancelInsideItsOwnDeliveryFreesOnce) {
    CAvTestView view;
    view.SetAgentId(42);
    ManagerRegister(&view);
    TList<CTrigger> kept(&CTrigger::m_link);
    CTrigger* trigger = TriggerCreate(9, 0.1f, 1, 2, 42);
    kept.LinkTail(trigger);
    view.m_onTrigger = [&kept](CTrigger* given) {
        EXPECT_EQ(kept.Head(), given);
        TriggerCancel(given);
        EXPECT_TRUE(kept.IsEmpty());
    };
    TriggerRunDue(0.1f);
    EXPECT_EQ(view.m_triggers, (std::vector<CAvTestView::Received>{{9, 1, 2, true}}));
    EXPECT_EQ(TriggerQueuedCount(), 0u);
    CTrigger* a = Callback(1, 5);
    CTrigger* b = Callback(2, 5);
    EXPECT_NE(a, b);
    // Cancelled before it fires: out of its list and back to the pool.
    kept.LinkTail(b);
    TriggerCancel(b);
    EXPECT_TRUE(kept.IsEmpty());
    EXPECT_EQ(TriggerQueuedCount(), 1u);
    view.m_onTrigger = nullptr;
    ManagerUnregister(&view);
}

TEST_F(AvTriggerTest, TriggerOfAViewThatIsGoneIsDropped) {
    auto gone = std::make_unique<CAvTestView>();
    gone->SetAgentId(5);
    ManagerRegister(gone.get());
    CAvTestView stays;
    stays.SetAgentId(6);
    ManagerRegister(&stays);
    TriggerCreate(1, 0.1f, 0, 0, 5);
    TriggerCreate(2, 0.1f, 0, 0, 6);
    TriggerCreate(3, 0.1f, 0, 0, 77);  // never had a view
    gone.reset();
    EXPECT_EQ(ManagerFindAgent(5), nullptr);
    TriggerRunDue(0.2f);
    EXPECT_EQ(stays.m_triggers, (std::vector<CAvTestView::Received>{{2, 0, 0, true}}));
    EXPECT_EQ(TriggerQueuedCount(), 0u);
    ManagerUnregister(&stays);
}

TEST_F(AvTriggerTest, FireDeliversAtOnceAndShutdownDeliversNothing) {
    CTrigger* now = Callback(8, 10, 3, 4);
    Callback(9, 0);
    Callback(10, 1);
    TriggerFire(now);
    EXPECT_EQ(AvTriggerFired(), std::vector<uint32_t>{8});
    EXPECT_EQ(TriggerQueuedCount(), 2u);
    TriggerShutdown();
    EXPECT_EQ(TriggerQueuedCount(), 0u);
    TriggerRunDue(100);
    EXPECT_EQ(AvTriggerFired(), std::vector<uint32_t>{8});
}

// Delays come from server values: one that is not finite or below 0 counts
// as 0 (a NaN key would break the heap's order), logged once per type.
TEST_F(AvTriggerTest, DelaysThatAreNotFiniteOrNegativeCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TriggerRunDue(1);
    Callback(20, 0.5f);
    Callback(21, 0.25f);
    Callback(5, nan);
    Callback(5, -1);
    Callback(6, inf);
    Callback(22, 0.75f);
    TriggerRunDue(0.01f);
    std::vector<uint32_t> first = AvTriggerFired();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<uint32_t>{5, 5, 6}));
    AvTriggerFired().clear();
    TriggerRunDue(1);
    EXPECT_EQ(AvTriggerFired(), (std::vector<uint32_t>{21, 20, 22}));
    const auto lines = m_log.Drain();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [severity, text] : lines)
        EXPECT_EQ(severity, unsigned(LOG_ERROR));
}

TEST_F(AvTriggerTest, PoolsReuseRecordsAndFreeThemUnlinked) {
    ActionChar* action = ActionCharAlloc();
    ActionCharFree(action);
    EXPECT_EQ(ActionCharAlloc(), action);
    EffectChar* effect = EffectCharAlloc();
    EffectCharFree(effect);
    EXPECT_EQ(EffectCharAlloc(), effect);

    // An action in a view's queue, in the sequence queue and in a trigger's
    // action list, with an effect waiting for it.
    TList<ActionChar> queue(&ActionChar::m_link);
    TList<ActionChar> sequence(&ActionChar::m_sequenceLink);
    ActionChar* parent = ActionCharAlloc();
    ActionChar* sub = ActionCharAlloc();
    queue.LinkTail(action);
    sequence.LinkTail(action);
    EffectChar* waiting = EffectCharAlloc();
    waiting->m_action = action;
    action->m_effects.LinkTail(waiting);
    CTrigger* trigger = Callback(1, 1);
    trigger->m_actions.LinkTail(action);
    ActionCharFree(action);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(sequence.IsEmpty());
    EXPECT_TRUE(trigger->m_actions.IsEmpty());
    // The effect is detached, not freed.
    EXPECT_FALSE(waiting->m_link2.IsLinked());
    EXPECT_EQ(waiting->m_action, nullptr);
    EffectCharFree(waiting);
    // The reused block starts unlinked.
    ActionChar* again = ActionCharAlloc();
    EXPECT_EQ(again, action);
    EXPECT_FALSE(again->m_link.IsLinked() || again->m_sequenceLink.IsLinked() ||
                 again->m_triggerLink.IsLinked());
    EXPECT_TRUE(again->m_effects.IsEmpty());

    TList<EffectChar> first(&EffectChar::m_link), second(&EffectChar::m_link2);
    first.LinkTail(effect);
    second.LinkTail(effect);
    EffectCharFree(effect);
    EXPECT_TRUE(first.IsEmpty() && second.IsEmpty());

    // A delivered trigger lets go of its actions without freeing them.
    trigger->m_actions.LinkTail(sub);
    TriggerRunDue(2);
    EXPECT_FALSE(sub->m_triggerLink.IsLinked());
    ActionCharFree(sub);
    ActionCharFree(parent);
    ActionCharFree(again);
}

}  // namespace
