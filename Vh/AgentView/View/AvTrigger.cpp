// Triggers on the agent view's clock and the pools of triggers, action and
// effect records. See Vh/AgentView/View/AvView.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvView.h"

#include <cmath>
#include <new>

namespace IAgentView {

namespace {

// Schedules triggers in a priority queue ordered by due time and keeps the pools their records
// come from. Creating a trigger stamps it with the clock plus its delay and queues it;
// TriggerRunDue advances the clock and delivers from the top until the next one lies ahead.
// Delivery and cancelling share the fired mark, which settles which of them destroys the trigger.
double s_clock = 0;
TPriQ<CTrigger, float>* s_queue = nullptr;
CBlockAlloc s_triggerPool;
CBlockAlloc s_actionPool;
CBlockAlloc s_effectPool;
// Trigger types whose bad delay was logged.
TArray<uint32_t> s_badDelayTypes;

// Made on first use, so creating a trigger after TriggerShutdown starts a new queue.
TPriQ<CTrigger, float>& Queue() {
    if (!s_queue) {
        s_queue = new TPriQ<CTrigger, float>;
        s_queue->SetBaseNode();
    }
    return *s_queue;
}

// Triggers are built by placement new in pool memory, so the destructor is called by hand before
// the block goes back.
void Destroy(CTrigger* trigger) {
    trigger->~CTrigger();
    s_triggerPool.Free(trigger);
}

// A delay that is not a finite number at or above 0 counts as 0.
float CheckedDelay(uint32_t type, float delay) {
    if (std::isfinite(delay) && delay >= 0)
        return delay;
    // One line per type keeps a stream of bad values from filling the log; the list of types lasts
    // until TriggerShutdown.
    bool logged = false;
    for (uint32_t logType : s_badDelayTypes)
        logged |= logType == type;
    if (!logged) {
        s_badDelayTypes.Add(type);
        LogMsg(LOG_ERROR, "Agent view trigger type %u: delay %g taken as 0", type, double(delay));
    }
    return 0;
}

CTrigger* Create(uint32_t type, float delay, uintptr_t value1, uint32_t value2, uint32_t agentId,
                 TriggerProc callback) {
    delay = CheckedDelay(type, delay);
    CTrigger* trigger =
        new (s_triggerPool.Alloc(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    trigger->m_priority = float(s_clock) + delay;
    trigger->m_agentId = agentId;
    trigger->m_type = type;
    trigger->m_callback = callback;
    trigger->m_value1 = value1;
    trigger->m_value2 = value2;
    Queue().Insert(trigger);
    return trigger;
}

void Deliver(CTrigger* trigger) {
    // Set before the receiver runs, so that a TriggerCancel from inside it only unlinks and leaves
    // the destroying to the end of this method.
    trigger->m_fired = true;
    if (trigger->m_agentId) {
        // An agent without a view drops the event, but the trigger is still cleaned up below.
        if (CAgentView* view = ManagerFindAgent(trigger->m_agentId))
            view->OnTrigger(trigger);
    } else if (trigger->m_callback) {
        trigger->m_callback(trigger);
    }
    // The receiver may have cancelled the trigger already, so it can be out of the queue here.
    if (trigger->IsLinked())
        Queue().Remove(trigger);
    trigger->m_link.Unlink();
    trigger->m_actions.UnlinkAll();
    Destroy(trigger);
}

}  // namespace

CTrigger* TriggerCreate(uint32_t type, float delay, uintptr_t value1, uint32_t value2,
                        uint32_t agentId) {
    return Create(type, delay, value1, value2, agentId, nullptr);
}

CTrigger* TriggerCreateCallback(uint32_t type, float delay, uintptr_t value1, uint32_t value2,
                                TriggerProc callback) {
    return Create(type, delay, value1, value2, 0, callback);
}

void TriggerRunDue(float seconds) {
    s_clock += seconds;
    // The top is read afresh on each pass, since a receiver may add or cancel triggers; one added
    // with delay 0 can run in this same call.
    while (s_queue) {
        CTrigger* top = s_queue->Top();
        if (!top || !(double(top->DueTime()) <= s_clock))
            break;
        Deliver(top);
    }
}

// Delivers at once, whatever the due time; the pointer is dead afterwards.
void TriggerFire(CTrigger* trigger) {
    ASSERT_TEXT(trigger, "trigger");
    Deliver(trigger);
}

void TriggerCancel(CTrigger* trigger) {
    ASSERT_TEXT(trigger, "trigger");
    if (trigger->IsLinked())
        Queue().Remove(trigger);
    trigger->m_link.Unlink();
    if (!trigger->m_fired) {
        trigger->m_actions.UnlinkAll();
        Destroy(trigger);
    }
}

// Queued triggers keep their due times: one due at 12 s then waits until the new clock reaches 12.
void TriggerResetClock() {
    s_clock = 0;
}

double TriggerGetClock() {
    return s_clock;
}

unsigned TriggerQueuedCount() {
    return s_queue ? s_queue->Count() : 0;
}

void TriggerShutdown() {
    if (s_queue) {
        while (CTrigger* trigger = s_queue->Pop()) {
            trigger->m_link.Unlink();
            trigger->m_actions.UnlinkAll();
            Destroy(trigger);
        }
        delete s_queue;
        s_queue = nullptr;
    }
    // Only after the loop above, which still runs destructors on memory in this pool.
    s_triggerPool.FreeAll();
    s_badDelayTypes.SetAlloc(0, 0);
}

ActionChar* ActionCharAlloc() {
    return new (s_actionPool.Alloc(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar;
}

void ActionCharFree(ActionChar* action) {
    ASSERT_TEXT(action, "action");
    // The waiting effects are released from the action, not freed: they stay in their view's queue
    // with no action to wait for. Unlinking the head is what moves the loop on.
    while (EffectChar* effect = action->m_effects.Head()) {
        effect->m_action = nullptr;
        effect->m_link2.Unlink();
    }
    action->m_link.Unlink();
    action->m_sequenceLink.Unlink();
    action->m_triggerLink.Unlink();
    action->~ActionChar();
    s_actionPool.Free(action);
}

EffectChar* EffectCharAlloc() {
    return new (s_effectPool.Alloc(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar;
}

void EffectCharFree(EffectChar* effect) {
    ASSERT_TEXT(effect, "effect");
    effect->m_link.Unlink();
    effect->m_link2.Unlink();
    effect->m_action = nullptr;
    effect->~EffectChar();
    s_effectPool.Free(effect);
}

void ActionPoolsShutdown() {
    s_actionPool.FreeAll();
    s_effectPool.FreeAll();
}

}  // namespace IAgentView
