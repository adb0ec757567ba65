// The receive handlers of agent status, pools and value events: they check
// the server's values, then update the agent state records, the agent's
// per-character object and the agent view. See Vh/Char/Cli/CharPool.h.
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharPool.h"

#include "Base/Rtl/Assert.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"

#include <cmath>
#include <cstring>

using namespace CharClient;

namespace {

// Checks and applies the server's pool, value event and status messages for one agent.
// AgentStateRecv claims a message by its number, takes the agent id from the field where that
// message keeps it, and passes the rest to one Recv function. The pool and event functions check
// their values before the first write, so a refused message leaves no partial update. The agent
// state record is written first; the agent view, the per-character object and the later event
// functions follow.
bool IsFraction(float x) {
    return std::isfinite(x) && x <= 1.0f;
}

void RecvPool1(uint32_t agent, float fraction, float rateFraction) {
    if (!IsFraction(fraction))
        return Refuse(157, "pool fraction above 1 or not a number", agent);
    if (!std::isfinite(rateFraction))
        return Refuse(157, "pool rate not a number", agent);
    CharAgentStateSetPool1(agent, fraction, rateFraction);
    AvCharSetStatPair(agent, AV_CHAR_STAT_ENERGY, fraction, rateFraction);
}

void RecvEvent(uint32_t msgId, uint32_t event, uint32_t agent, uint32_t source, uint32_t value) {
    if ((event == 41 || event == 42) && value == 0)
        return Refuse(msgId, "pool range 0", agent);
    // For these two events source is a component index, not an agent, so it gets its own bound.
    if ((event == 14 || event == 15) && source >= CHAR_LOOK_COMPONENTS)
        return Refuse(msgId, "look component index out of range", source);
    CharAgentStateOnEvent(agent, event, value);
    // The state record above is written even when the agent has no character object.
    if (CCharBase* character = FindChar(agent))
        character->OnValueEvent(event, source, value);
    OnAgentEvent(event, agent, source, value);
}

void RecvFloatEvent(uint32_t msgId, uint32_t event, uint32_t agent, uint32_t source, float x) {
    if (!std::isfinite(x))
        return Refuse(msgId, "float value not a number", agent);
    if ((event == 33 || event == 34) && x > 1.0f)
        return Refuse(msgId, "pool fraction above 1", agent);
    CharAgentStateOnFloatEvent(agent, event, x);
    if (CCharBase* character = FindChar(agent))
        character->OnFloatEvent(event, x);
    OnFloatEvent(event, agent, source, x);
}

void RecvStatus(uint32_t msgId, uint32_t agent, uint32_t flags) {
    CharAgentStateSetFlags(agent, flags);
    // Both messages carry a flags word and differ only in which view call receives it.
    if (msgId == 240)
        AvCharSetStatusFlags(agent, flags);
    else
        AvCharUpdateStatusFlags(agent, flags);
    if (CCharBase* character = FindChar(agent))
        character->SetStatus(flags);
}

}  // namespace

namespace CharClient {

bool AgentStateRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    unsigned agentArg;
    switch (msgId) {
        case 157:
        case 240:
        case 241:
            agentArg = 0;
            break;
        case 159:
        case 160:
        case 162:
        case 163:
            agentArg = 1;
            break;
        default:
            // False leaves the message to another handler; a refused message still returns true,
            // because it was claimed.
            return false;
    }
    ASSERT_TEXT(count > agentArg + 1, "the stub passes the message's fields");
    const uint32_t agent = a[agentArg].u;
    // Zero names no agent. The Recv functions rely on this check and do not repeat it.
    if (!agent || agent >= AGENT_MAX_ID) {
        Refuse(msgId, "agent id out of range", agent);
        return true;
    }
    switch (msgId) {
        case 157:
            RecvPool1(agent, ArgFloat(a[1]), ArgFloat(a[2]));
            break;
        case 159:
        case 160:
            RecvEvent(msgId, a[0].u, agent, a[2].u, a[3].u);
            break;
        case 162:
        case 163:
            RecvFloatEvent(msgId, a[0].u, agent, a[2].u, ArgFloat(a[3]));
            break;
        default:
            RecvStatus(msgId, agent, a[1].u);
            break;
    }
    return true;
}

}  // namespace CharClient
