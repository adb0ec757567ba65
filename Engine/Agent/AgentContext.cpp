// Agent context creation and its property-context registration.
// See Engine/Agent/AgentContext.h.
#include "Engine/Agent/AgentContext.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"

namespace {

const TPropModule<PROP_SLOT_AGENT, AgentContextCreate, AgentContextDestroy> s_propModule;

// No history, no control, the predicted clock at rate 1.
class CAgentTrackNone final : public IAgentTrack {
public:
    uint32_t ScaleElapsed(uint32_t elapsedMs) override {
        return elapsedMs;
    }
    void Reconcile(uint32_t /*asyncTime*/) override {}
    void RegisterAgent(const CAgent& /*agent*/) override {}
    void ReleaseAgent(const CAgent& /*agent*/) override {}
    void MovementChanged(const CAgent& /*agent*/) override {}
    void MarkControlled(uint32_t /*agent*/) override {}
    void ReleaseControl(uint32_t /*agent*/) override {}
    uint32_t ControlledAgent() const override {
        return 0;
    }
    bool IsControlled(uint32_t /*agent*/) const override {
        return false;
    }
};

// Predicts no obstacle and no contact.
class CAgentCollisionNone final : public IAgentCollision {
public:
    bool ObstacleEvent(CAgent& agent, uint32_t /*time*/, const AgentPoint& /*point*/) override {
        agent.m_timeObstacleEvent = 0;
        return false;
    }
    bool ContactEvent(CAgent& agent, uint32_t /*time*/, const AgentPoint& /*point*/,
                      bool /*recalcAll*/, bool /*forced*/) override {
        agent.m_timeRadiusEvent = 0;
        return false;
    }
    void OthersContact(CAgent& /*agent*/, uint32_t /*time*/, const AgentPoint& /*point*/,
                       bool /*recalcAll*/, bool /*forced*/) override {}
};

CAgentTrackNone s_trackNone;
CAgentCollisionNone s_collisionNone;

void FlushNotifications(void* param) {
    AgentContext* context = static_cast<AgentContext*>(param);
    context->notifyQueue.Flush(*context);
}

}  // namespace

AgentContext::AgentContext() : track(&s_trackNone), collision(&s_collisionNone) {
    scratchSetA.SetChunkSize(64);
    scratchSetB.SetChunkSize(64);
    for (AgentWorld& w : world)
        w.timerQueue.SetStepProc(&FlushNotifications, this);
}

AgentContext::~AgentContext() {
    // Agents still here at the end go without notifications; their owners'
    // user data went with the clear-all of the shutdown.
    for (AgentWorld& w : world) {
        for (CAgent*& agent : w.agentArray) {
            if (!agent)
                continue;
            CAgent* doomed = agent;
            agent = nullptr;
            doomed->m_flags =
                (doomed->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
            delete doomed;
        }
    }
}

CAgent* AgentContext::Find(uint32_t w, uint32_t agent) const {
    const TArray<CAgent*>& array = world[w].agentArray;
    return agent < array.Count() ? array[agent] : nullptr;
}

IAgentTrack* AgentTrackBuiltIn() {
    return &s_trackNone;
}

IAgentCollision* AgentCollisionBuiltIn() {
    return &s_collisionNone;
}

void* AgentContextCreate() {
    return PropObjectCreate<AgentContext>();
}

void AgentContextDestroy(void* object) {
    PropObjectDestroy<AgentContext>(object);
}

AgentContext* AgentContextGet() {
    return static_cast<AgentContext*>(PropGetCurrent(PROP_SLOT_AGENT));
}
