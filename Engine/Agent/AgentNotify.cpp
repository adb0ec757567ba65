// The agent notification queue. See Engine/Agent/AgentNotify.h.
#include "Engine/Agent/AgentNotify.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentContext.h"

// The table is indexed by agent id and grows on demand. The added slots are zeroed so that ids
// without a subscription read as null: with 5 entries, agent 9 grows it to 10 and clears entries 5
// to 9.
void CAgNotify::Subscribe(uint32_t agent, AgentNotifyProc proc, void* userData) {
    ASSERT_TEXT(agent && proc, "a subscription names an agent and a procedure");
    if (m_subscriptions.Count() <= agent) {
        unsigned old = m_subscriptions.Count();
        m_subscriptions.SetCount(agent + 1);
        m_subscriptions.Zero(old, agent + 1 - old);
    }
    m_subscriptions[agent] = Subscription{proc, userData};
}

void CAgNotify::Unsubscribe(uint32_t agent) {
    ASSERT_TEXT(agent, "a subscription names an agent");
    if (agent < m_subscriptions.Count())
        m_subscriptions[agent] = Subscription{nullptr, nullptr};
}

void* CAgNotify::UserData(uint32_t agent) const {
    return agent < m_subscriptions.Count() ? m_subscriptions[agent].userData : nullptr;
}

// The procedure, definition and user data are copied into the event now, so a later Unsubscribe
// does not change what is delivered.
void CAgNotify::Post(AgentContext& context, uint32_t kind, uint32_t agent, uint32_t agent2,
                     uint32_t cookie) {
    const CAgent* a = context.Find(WORLD_SYNC, agent);
    ASSERT_TEXT(a, "events are posted about agents of the server world");
    const CAgent* b = agent2 ? context.Find(WORLD_SYNC, agent2) : nullptr;
    ASSERT_TEXT(!agent2 || b, "a second agent of an event exists");
    if (a->IsDestroying() || (b && b->IsDestroying()))
        return;
    ASSERT_TEXT(agent < m_subscriptions.Count() && m_subscriptions[agent].proc,
                "every server agent has a notification procedure");
    Event event{m_subscriptions[agent].proc,
                AgentNotifyInfo{kind, agent, a->m_agentDef, m_subscriptions[agent].userData, 0, 0,
                                nullptr, cookie}};
    if (b) {
        event.info.agent2 = agent2;
        event.info.agent2Def = b->m_agentDef;
        event.info.agent2UserData = UserData(agent2);
    }
    m_queues[m_current].Add(event);
}

void CAgNotify::Deliver(AgentContext& context, unsigned queue) {
    // Procedures may post to the other queue while this one is delivered;
    // this one takes nothing new, so indexing it stays valid.
    TArray<Event>& events = m_queues[queue];
    for (unsigned i = 0; i < events.Count(); ++i) {
        // Works on a copy, so the procedure never holds a pointer into the queue's storage.
        Event event = events[i];
        event.proc(&event.info);
        // Both copies are deleted only after the procedure has returned, so it can still look the
        // agent up while handling the removal.
        if (event.info.kind == AGENT_NOTIFY_REMOVED) {
            CAgent* sync = context.Find(WORLD_SYNC, event.info.agent);
            CAgent* async = context.Find(WORLD_ASYNC, event.info.agent);
            ASSERT_TEXT(sync && async,
                        "both copies of a removed agent exist until its removal is delivered");
            delete sync;
            delete async;
        }
    }
    events.SetCount(0);
}

// The other queue goes first because it holds the older events, posted during the last flush's
// second pass. With m_current 0, queue 1 is delivered, then new posts are switched to queue 1 and
// queue 0 is delivered.
void CAgNotify::Flush(AgentContext& context) {
    Deliver(context, m_current ^ 1);
    if (!m_queues[m_current].Count())
        return;
    m_current ^= 1;
    Deliver(context, m_current ^ 1);
}
