// CAgTrack: the client's movement track. It runs the predicted clock at the
// rate the server's time messages allow (faster while behind, slower while
// ahead, slowing down and then standing still while they stop) and sends
// the stall and resume messages as the gap crosses 1250 ms; it keeps the
// client-control marks of the agents the player moves.
//
// Invariants:
// - The remainder of the scaled clock is below AGENT_RATE_DENOM.
// - A stall message is followed by at most one resume message before the
//   next stall message.
// - An agent is marked controlled only while it exists.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

struct AgentContext;

class CAgTrack final : public IAgentTrack {
public:
    explicit CAgTrack(AgentContext& context) : m_context(context) {
    }

    uint32_t ScaleElapsed(uint32_t elapsedMs) override;
    void Reconcile(uint32_t asyncTime) override;
    void RegisterAgent(const CAgent& agent) override;
    void ReleaseAgent(const CAgent& agent) override;
    void MovementChanged(const CAgent& agent) override;
    void MarkControlled(uint32_t agent) override;
    void ReleaseControl(uint32_t agent) override;
    uint32_t ControlledAgent() const override {
        return m_controlledAgent;
    }
    bool IsControlled(uint32_t agent) const override;

private:
    AgentContext& m_context;
    uint32_t m_agentCount = 0;
    uint32_t m_remainder = 0;
    uint32_t m_controlledAgent = 0;
    uint32_t m_previousStall = 0;
    CBitArray m_controlled;
};
