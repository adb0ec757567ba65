// The notification queue of an agent context: each agent's notification
// procedure (given by its definition's class factory) and two event queues.
// Events are delivered in posting order at fixed points: at the end of each
// agent message and before each step of a timer queue.
//
// Invariants:
// - New events go to the current queue; a flush delivers everything that was
//   posted before it began, in order (at most two passes), and events that
//   procedures post during the second pass wait for the next flush.
// - No event is queued about an agent whose server copy is being destroyed;
//   a delivered "removed" event deletes both copies of its agent.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct AgentContext;

enum EAgentNotify : uint32_t {
    AGENT_NOTIFY_CREATED = 0,
    AGENT_NOTIFY_REMOVED = 1,
    AGENT_NOTIFY_SERVER = 2,
    AGENT_NOTIFY_TEAM = 3,
    AGENT_NOTIFY_MOVE_ENDED = 4,
    AGENT_NOTIFY_ARRIVED = 5,
    AGENT_NOTIFY_ROTATION_STOPPED = 6,
    AGENT_NOTIFY_ROTATION_DONE = 7,
};

// What a notification procedure sees; agent2 and its fields are 0 without a
// second agent.
struct AgentNotifyInfo {
    uint32_t kind;
    uint32_t agent;
    uint32_t agentDef;
    void* userData;
    uint32_t agent2;
    uint32_t agent2Def;
    void* agent2UserData;
    uint32_t cookie;
};

using AgentNotifyProc = void (*)(const AgentNotifyInfo* info);

class CAgNotify {
public:
    void Subscribe(uint32_t agent, AgentNotifyProc proc, void* userData);
    void Unsubscribe(uint32_t agent);
    // The user data the agent's definition gave it (null when none).
    void* UserData(uint32_t agent) const;

    // Queues an event about agent (and agent2, 0 = none); nothing when either
    // server copy is being destroyed.
    void Post(AgentContext& context, uint32_t kind, uint32_t agent, uint32_t agent2,
              uint32_t cookie);
    bool IsEmpty() const {
        return !m_queues[0].Count() && !m_queues[1].Count();
    }
    void Flush(AgentContext& context);

private:
    struct Subscription {
        AgentNotifyProc proc;
        void* userData;
    };
    struct Event {
        AgentNotifyProc proc;
        AgentNotifyInfo info;
    };

    void Deliver(AgentContext& context, unsigned queue);

    uint32_t m_current = 0;
    TArray<Subscription> m_subscriptions{21};
    TArray<Event> m_queues[2]{TArray<Event>{7}, TArray<Event>{7}};
};
