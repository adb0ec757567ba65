// The client's movement track. See Engine/Agent/AgentTrack.h.
#include "Engine/Agent/AgentTrack.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"

uint32_t AgentTimeRate(uint32_t stallMs, int32_t lagMs) {
    if (stallMs >= AGENT_STOP_MS)
        return 0;
    if (stallMs < AGENT_STALL_MS)
        return lagMs > 250 ? 33 : lagMs < -50 ? 31 : 32;
    // Falls from 32 at 1250 ms toward 1 just below 3250 ms.
    return 32 - (32 * stallMs - 40000) / 2000;
}

uint32_t CAgTrack::ScaleElapsed(uint32_t elapsedMs) {
    AgentContext& context = m_context;
    context.stallMs += elapsedMs;
    // A stall counter near the wrap stays at "standing still".
    if (context.stallMs < elapsedMs)
        context.stallMs = UINT32_MAX;
    uint64_t acc = uint64_t(AgentTimeRate(context.stallMs, context.lagMs)) * elapsedMs + m_remainder;
    m_remainder = uint32_t(acc & (AGENT_RATE_DENOM - 1));
    uint32_t scaled = uint32_t(acc >> 5);
    bool stalled = context.stallMs >= AGENT_STALL_MS;
    bool wasStalled = m_previousStall >= AGENT_STALL_MS;
    if (stalled != wasStalled && context.sendProc)
        context.sendProc(context.sendUser, stalled ? AGENT_MSG_STALL : AGENT_MSG_RESUME);
    m_previousStall = context.stallMs;
    return scaled;
}

void CAgTrack::Reconcile(uint32_t /*asyncTime*/) {
}

void CAgTrack::RegisterAgent(const CAgent& agent) {
    ++m_agentCount;
    if (agent.Id() == m_controlledAgent)
        m_controlledAgent = 0;
}

void CAgTrack::ReleaseAgent(const CAgent& agent) {
    ASSERT_TEXT(m_agentCount, "every released copy was registered");
    ReleaseControl(agent.Id());
    if (--m_agentCount == 0) {
        m_remainder = 0;
        m_controlledAgent = 0;
        m_previousStall = 0;
        m_controlled.SetCount(0);
    }
}

void CAgTrack::MovementChanged(const CAgent& /*agent*/) {
}

void CAgTrack::MarkControlled(uint32_t agent) {
    if (IsControlled(agent))
        return;
    m_controlledAgent = agent;
    m_controlled.SetBit(agent, true);
}

void CAgTrack::ReleaseControl(uint32_t agent) {
    if (IsControlled(agent))
        m_controlled.SetBit(agent, false);
}

bool CAgTrack::IsControlled(uint32_t agent) const {
    return m_controlled.BitTest(agent);
}
