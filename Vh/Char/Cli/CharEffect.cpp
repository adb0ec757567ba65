// The effect table: per agent the effects it maintains (sources) and those
// it carries (targets), with the receive handlers of the effect messages.
// See Vh/Char/Cli/CharEffect.h.
//
// Invariants:
// - m_states is sorted by agent; a state stays until Remove or Reset.
// - A timed target has sourceAgent 0, a duration of zero or more seconds
//   and its start time; a maintained one has a source, no duration, no time.
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEffectInt.h"
#include "Vh/Char/Cli/CharSorted.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"

#include <cmath>
#include <cstring>

using namespace CharClient;

namespace {

// Keeps, per agent, the effects it maintains and those it carries, and tells the UI of each
// change. EffectRecv checks the ids and durations of messages 63 to 68 and passes them to one
// CBuffTable method, which finds or creates the agent's state, edits one sorted list and then
// broadcasts. The two lists are fed by separate messages, so a source entry never creates the
// matching target entry. The functions at global scope read the same table through the client
// context.
constexpr auto ByBuffId = [](const auto& record) { return record.buffId; };

template <class T>
T* FindBuff(TArray<T>& list, uint32_t buffId) {
    return SortedFind(list, buffId, ByBuffId);
}

// Does not look for a duplicate, so callers must try FindBuff first. With ids 3, 7 and 9 in the
// list, a new 8 goes in at index 2, before 9.
template <class T>
T& InsertBuff(TArray<T>& list, const T& record) {
    return SortedInsertAt(list, SortedLowerBound(list, record.buffId, ByBuffId), record);
}

// The record must point into this very list, because its index comes from the distance to the
// list's first element.
template <class T>
void DeleteBuff(TArray<T>& list, T* record) {
    list.Delete(unsigned(record - list.Ptr()));
}

void LogBuff(const char* op, uint32_t agent, uint32_t buffId, const char* why) {
    LogMsg(LOG_ERROR, "%s (agent %d, buffId %d): %s", op, int(agent), int(buffId), why);
}

// The record of buffId in one list of the agent's state; null, after one
// Error line naming the operation, without the state or the record.
template <class T>
T* FindReported(BuffState* state, TArray<T> BuffState::*list, const char* op, uint32_t agent,
                uint32_t buffId, const char* notFound) {
    // Callers pass the result of Find unchecked, so this test has to come before the member
    // pointer is applied to the state.
    if (!state) {
        LogBuff(op, agent, buffId, "No BuffState exists for agent");
        return nullptr;
    }
    T* record = FindBuff(state->*list, buffId);
    if (!record)
        LogBuff(op, agent, buffId, notFound);
    return record;
}

}  // namespace

namespace CharClient {

BuffState* CBuffTable::Find(uint32_t agent) {
    return SortedFind(m_states, agent, ByAgent);
}

// The reference points into m_states, so it holds only until another state is inserted or deleted.
BuffState& CBuffTable::Grow(uint32_t agent) {
    if (BuffState* state = Find(agent))
        return *state;
    BuffState& state =
        SortedInsertAt(m_states, SortedLowerBound(m_states, agent, ByAgent), BuffState{});
    // The slot was chosen for this id, but the new entry holds agent 0 until here; a lookup in
    // between would search an unsorted table.
    state.agent = agent;
    return state;
}

// The entry goes into the list of agent, the maintainer; targetAgent is only recorded in it.
bool CBuffTable::SourceAdd(uint32_t targetAgent, uint32_t agent, uint32_t skill, uint32_t value,
                           uint32_t buffId) {
    BuffState& state = Grow(agent);
    if (FindBuff(state.sources, buffId)) {
        LogMsg(LOG_ERROR, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already",
               int(agent), int(skill));
        return false;
    }
    const CharEffectSource& source =
        InsertBuff(state.sources, CharEffectSource{skill, value, buffId, targetAgent});
    BroadcastPayload(CHAR_UI_EFFECT_SOURCE_ADDED, CharUiEffectSource{agent, &source});
    return true;
}

bool CBuffTable::SourceRemove(uint32_t agent, uint32_t buffId) {
    BuffState* state = Find(agent);
    CharEffectSource* source = FindReported(state, &BuffState::sources, "BuffSourceRemove", agent,
                                            buffId, "BuffId is not on agent");
    if (!source)
        return false;
    // A record was found, so state cannot be null here.
    DeleteBuff(state->sources, source);
    // Sends ids instead of a record pointer, since the record is already gone.
    BroadcastPayload(CHAR_UI_EFFECT_SOURCE_REMOVED, CharUiEffectRemoved{agent, buffId});
    return true;
}

bool CBuffTable::TargetAdd(uint32_t agent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                           uint32_t buffId, float duration) {
    BuffState& state = Grow(agent);
    if (FindBuff(state.targets, buffId)) {
        LogMsg(LOG_ERROR,
               "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
               int(agent), int(skill), int(buffId));
        return false;
    }
    // Only a timed effect, one without a source, needs a start time to count down from.
    const uint32_t start = sourceAgent ? 0 : TimeGetMs();
    const CharEffectTarget& target = InsertBuff(
        state.targets, CharEffectTarget{skill, value, buffId, sourceAgent, duration, start});
    BroadcastPayload(CHAR_UI_EFFECT_TARGET_ADDED, CharUiEffectTarget{agent, &target});
    return true;
}

bool CBuffTable::TargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId,
                                   float duration) {
    CharEffectTarget* target =
        FindReported(Find(agent), &BuffState::targets, "BuffTargetExtendTimed", agent, buffId,
                     "BuffId not found for agent");
    if (!target)
        return false;
    // A maintained effect has no running clock, so giving it a duration would break the rule that
    // only timed targets have one.
    if (target->sourceAgent) {
        LogBuff("BuffTargetExtendTimed", agent, buffId, "the effect is maintained, not timed");
        return false;
    }
    // The new duration counts from now and is not added to the rest: an effect with 3 seconds left
    // that is extended by 8 then has 8 left, not 11.
    target->duration = duration;
    target->startMs = TimeGetMs();
    BroadcastPayload(CHAR_UI_EFFECT_TARGET_EXTENDED, CharUiEffectExtended{buffId, value, duration});
    return true;
}

bool CBuffTable::TargetRemove(uint32_t agent, uint32_t buffId) {
    BuffState* state = Find(agent);
    CharEffectTarget* target = FindReported(state, &BuffState::targets, "BuffTargetRemove", agent,
                                            buffId, "BuffId is not on agent");
    if (!target)
        return false;
    DeleteBuff(state->targets, target);
    Broadcast(CHAR_UI_EFFECT_TARGET_REMOVED, buffId);
    return true;
}

// Drops both lists at once without any UI message; an agent without a state is ignored silently.
void CBuffTable::Remove(uint32_t agent) {
    if (BuffState* state = Find(agent))
        m_states.Delete(unsigned(state - m_states.Ptr()));
}

// The index moves on only when a record is returned. With two sources, calls at 0 and 1 return
// records and leave it at 2, and the next call returns null. Removing an entry during the walk
// shifts later ones down, so one can be skipped.
const CharEffectSource* CBuffTable::EnumSources(uint32_t agent, uint32_t* index) {
    BuffState* state = Find(agent);
    return state && *index < state->sources.Count() ? &state->sources[(*index)++] : nullptr;
}

const CharEffectTarget* CBuffTable::EnumTargets(uint32_t agent, uint32_t* index) {
    BuffState* state = Find(agent);
    return state && *index < state->targets.Count() ? &state->targets[(*index)++] : nullptr;
}

void CBuffTable::Reset() {
    m_states.Trim(0);
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

const CharEffectSource* CharCliAgentEnumEffectSources(uint32_t agent, uint32_t* index) {
    return CharCliGetContext()->buffs.EnumSources(agent, index);
}

const CharEffectTarget* CharCliAgentEnumEffectTargets(uint32_t agent, uint32_t* index) {
    return CharCliGetContext()->buffs.EnumTargets(agent, index);
}

// Reads the value list that message 147 fills, not the effect table.
uint32_t CharCliAgentGetTally(uint32_t agent) {
    return CharCliAgentGetValue(agent);
}

int32_t CharCliAgentGetMorale(uint32_t agent) {
    const CMoraleTable& morale = CharCliGetContext()->morale;
    return morale.Has(agent) ? morale.Get(agent) : 100;
}

// The target must not be null.
uint32_t CharCliEffectGetRemainingMs(const CharEffectTarget* target) {
    if (target->sourceAgent)
        return 0;
    // Computed in double because a day is 86400000 ms, more than a float holds exactly. The
    // unsigned clock difference stays right when the clock wraps. A 10 second effect started at
    // 5000 and read at 8500 has 10000 - 3500 = 6500 ms left.
    const double left = double(target->duration) * 1000.0 - double(TimeGetMs() - target->startMs);
    return left > 0.0 ? uint32_t(left) : 0;
}

// ---------------------------------------------------------------------------
// Receive handlers

namespace {

// Durations the clock can count: finite, not negative, within a day.
bool DurationOk(uint32_t msgId, float duration) {
    // The upper bound also keeps the milliseconds within uint32_t when the remaining time is
    // converted.
    if (std::isfinite(duration) && duration >= 0.0f && duration <= 86400.0f)
        return true;
    Refuse(msgId, "effect duration negative, too long or not a number", 0);
    return false;
}

}  // namespace

namespace CharClient {

// The result tells whether the message belongs here, not whether it was accepted: refused messages
// and reports the table rejects also return true.
bool EffectRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    if (msgId < 63 || msgId > 68)
        return false;
    ASSERT_TEXT(count >= 2, "the stub passes the message's fields");
    const uint32_t agent = a[0].u;
    const bool twoAgents = msgId == 63 || msgId == 65;
    if (agent >= AGENT_MAX_ID || (twoAgents && a[1].u >= AGENT_MAX_ID)) {
        // If both ids are out of range, the first one is reported.
        Refuse(msgId, "agent id out of range", agent >= AGENT_MAX_ID ? agent : a[1].u);
        return true;
    }
    const uint32_t skill = twoAgents ? a[2].u : a[1].u;
    // In 64, 67 and 68 the second field is a buffId or a value, so it must not be tested as a
    // skill.
    if ((twoAgents || msgId == 66) && skill >= SKILLS) {
        Refuse(msgId, "skill id out of range", skill);
        return true;
    }
    CBuffTable& buffs = CharCliGetContext()->buffs;
    switch (msgId) {
        case 63:  // target agent, agent, skill, value, buffId
            // The agents arrive target first; the second one owns the source list that grows.
            buffs.SourceAdd(a[0].u, a[1].u, a[2].u, a[3].u, a[4].u);
            break;
        case 64:
            buffs.SourceRemove(agent, a[1].u);
            break;
        case 65:  // agent, source agent, skill, value, buffId
            buffs.TargetAdd(agent, a[1].u, a[2].u, a[3].u, a[4].u, 0.0f);
            break;
        case 66:  // agent, skill, value, buffId, duration
            if (DurationOk(msgId, ArgFloat(a[4])))
                buffs.TargetAdd(agent, 0, a[1].u, a[2].u, a[3].u, ArgFloat(a[4]));
            break;
        case 67:  // agent, value, buffId, duration
            if (DurationOk(msgId, ArgFloat(a[3])))
                buffs.TargetExtendTimed(agent, a[1].u, a[2].u, ArgFloat(a[3]));
            break;
        default:  // 68
            buffs.TargetRemove(agent, a[1].u);
            break;
    }
    return true;
}

}  // namespace CharClient
