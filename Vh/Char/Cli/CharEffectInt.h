// The effect table as the character client's context holds it. See
// Vh/Char/Cli/CharEffect.h.
#pragma once

#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffect.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

namespace CharClient {

struct BuffState {
    uint32_t agent = 0;
    TArray<CharEffectSource> sources{16};  // sorted by buffId
    TArray<CharEffectTarget> targets{10};  // sorted by buffId
};

class CBuffTable {
public:
    // Each answers false, after its Error line, when the report contradicts
    // the lists; nothing then changes (an add may leave a new empty state).
    bool SourceAdd(uint32_t targetAgent, uint32_t agent, uint32_t skill, uint32_t value,
                   uint32_t buffId);
    bool SourceRemove(uint32_t agent, uint32_t buffId);
    // sourceAgent 0 with a duration: the timed form, started now.
    bool TargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId, float duration);
    bool TargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration);
    bool TargetRemove(uint32_t agent, uint32_t buffId);
    void Remove(uint32_t agent);
    const CharEffectSource* EnumSources(uint32_t agent, uint32_t* index);
    const CharEffectTarget* EnumTargets(uint32_t agent, uint32_t* index);
    void Reset();

private:
    BuffState* Find(uint32_t agent);
    BuffState& Grow(uint32_t agent);

    TArray<BuffState> m_states{4};
};

// Receive handlers of the effect messages.
bool EffectRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
