// Professions and attributes: the profession table, the attribute states
// with their pending modifications, the list refresh and the receive
// handlers that check the server's values first. See
// Vh/Char/Cli/CharAttrib.h.
//
// Invariants:
// - Both tables are sorted by agent; a state's listed ids ascend.
// - Every rank (baseValue) stays within 0..CHAR_ATTRIB_RANK_MAX: server
//   ranks are checked on receipt, and a modification applied or applied
//   again is clamped to the range (the clamped delta is written back, so
//   its revert undoes exactly what was done).
// - pointsRefund and pointsNext follow baseValue and the professions after
//   every change of either.
#include "Vh/Char/Cli/CharAttribInt.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSorted.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgSend.h"
#include "Vh/Const/ConstSkill.h"

#include <cstring>

using namespace CharClient;

namespace {

// Looks the table up in the context on each call, so nothing here holds on to a table across a
// change of context.
CProfessionTable& Professions() {
    return CharCliGetContext()->professions;
}

// Also rejects CHAR_PROFESSIONS, the value GetPrimary and GetSecondary give for an agent without a
// record, so callers need one test for both "none" and "unknown".
bool IsProfession(uint32_t profession) {
    return profession != CHAR_PROFESSION_NONE && profession < CHAR_PROFESSIONS;
}

// An attribute the agent may raise and lists without a rank: one of its
// professions', and a primary attribute only of its primary profession.
bool Fits(uint32_t agent, uint32_t attrib, uint32_t primary) {
    // The IsProfession test has to come first: an agent without a secondary profession holds
    // CHAR_PROFESSION_NONE there, and HasProfession would match it against an attribute that
    // belongs to no profession.
    const uint32_t profession = ConstAttribGetProfession(attrib);
    return IsProfession(profession) && Professions().HasProfession(agent, profession) &&
           (profession == primary || !ConstAttribIsPrimary(attrib));
}

// Works from the rank already stored in the record, so it must follow the change of baseValue. An
// attribute that does not fit gets CHAR_ATTRIB_NO_STEP, which Increase refuses, but keeps its
// refund and can still be lowered.
void UpdateCosts(const AttribState& state, CharAttrib& record) {
    record.pointsRefund = CharDataAttribGetRefund(record.baseValue);
    record.pointsNext = CharDataAttribGetNextCost(record.baseValue);
    if (!Fits(state.agent, record.id, Professions().GetPrimary(state.agent)))
        record.pointsNext = CHAR_ATTRIB_NO_STEP;
}

// delta clamped so that the rank stays in range from `rank`.
int32_t ClampRankDelta(uint32_t rank, int32_t delta) {
    // Examples: rank 1 with delta -3 gives -1, and a rank one below the top with delta 2 gives 1.
    // The rank passed in must already be in range, otherwise the subtraction from
    // CHAR_ATTRIB_RANK_MAX would wrap.
    if (delta < 0 && uint32_t(-delta) > rank)
        return -int32_t(rank);
    if (delta > 0 && rank + uint32_t(delta) > CHAR_ATTRIB_RANK_MAX)
        return int32_t(CHAR_ATTRIB_RANK_MAX - rank);
    return delta;
}

uint32_t AddClamped(uint32_t value, int32_t delta) {
    // Summed in 64 bits so that a negative result can be seen instead of wrapping: value 2 with
    // delta -5 gives 0. There is no upper clamp, because value, unlike baseValue, is not held to
    // the rank limit.
    const int64_t sum = int64_t(value) + delta;
    return sum < 0 ? 0 : uint32_t(sum);
}

void BroadcastPointsAvail(const AttribState& state, uint32_t points) {
    BroadcastPayload(CHAR_UI_ATTRIB_POINTS_AVAIL, CharUiAgentValue{state.agent, points});
}

void BroadcastAttrib(const AttribState& state, uint32_t attrib) {
    // The payload points at the live record inside the state. A listener should read it during the
    // broadcast, since adding or removing agents can move the states in their array.
    BroadcastPayload(CHAR_UI_ATTRIB, CharUiAttrib{state.agent, &state.attrib[attrib]});
}

// Performs a change for the first time and trims it in place, so mod must be the queued entry and
// not a copy. The costs are left to the caller.
void ApplyMod(AttribState& state, AttribMod& mod) {
    CharAttrib& record = state.attrib[mod.attrib];
    mod.delta = ClampRankDelta(record.baseValue, mod.delta);
    // A change cannot spend more than there is: with 3 points available, a pointsDelta of -5
    // becomes -3 and leaves 0. Negating in 64 bits avoids overflow at the lowest int32_t.
    if (mod.pointsDelta < 0 && -int64_t(mod.pointsDelta) > state.pointsAvail)
        mod.pointsDelta = -state.pointsAvail;
    // A negative delta works through unsigned wraparound: adding uint32_t(-1) to rank 5 gives 4.
    // The clamp above keeps the result from going below 0.
    record.baseValue += uint32_t(mod.delta);
    record.value = AddClamped(record.value, mod.delta);
    state.pointsAvail += mod.pointsDelta;
    ASSERT_TEXT(int32_t(record.baseValue) >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
    ASSERT_TEXT(state.pointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    BroadcastPointsAvail(state, uint32_t(state.pointsAvail));
}

// Takes a change back out by applying the opposite deltas; a lowering by 1 at rank 5 goes back to
// 6. It announces the points but not the rank, and leaves the entry in the queue for the caller to
// remove.
void RevertMod(AttribState& state, const AttribMod& mod) {
    CharAttrib& record = state.attrib[mod.attrib];
    // Clamped again because the rank under the change may have been replaced by the server since
    // it was applied.
    record.baseValue = record.baseValue + uint32_t(ClampRankDelta(record.baseValue, -mod.delta));
    record.value = AddClamped(record.value, -mod.delta);
    const int64_t points = int64_t(state.pointsAvail) - mod.pointsDelta;
    // Computed in 64 bits and held to 0..INT32_MAX, since pointsAvail is signed and must not turn
    // negative.
    state.pointsAvail = points < 0 ? 0 : points > INT32_MAX ? INT32_MAX : int32_t(points);
    UpdateCosts(state, record);
    BroadcastPointsAvail(state, uint32_t(state.pointsAvail));
}

// The server's rank of one attribute, with the pending changes on top.
void ServerSetAttrib(AttribState& state, uint32_t attrib, uint32_t base, uint32_t value) {
    // The base must already be in range; the receive handlers check it with RankOk, and
    // ListProfession passes 0.
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    CharAttrib& record = state.attrib[attrib];
    record.id = attrib;
    record.baseValue = base;
    record.value = value;
    // Replays the pending changes in the order they were made: a base of 5 with two pending raises
    // shows 7. Each delta is clamped against the new rank and stored, so that RevertMod later
    // undoes what was really added. Points are not touched here.
    for (AttribMod& mod : state.mods) {
        if (mod.attrib != attrib)
            continue;
        mod.delta = ClampRankDelta(record.baseValue, mod.delta);
        record.baseValue += uint32_t(mod.delta);
        record.value = AddClamped(record.value, mod.delta);
    }
    UpdateCosts(state, record);
}

bool IsListed(const AttribState& state, uint32_t attrib) {
    for (uint32_t id : state.listed)
        if (id == attrib)
            return true;
    return false;
}

// Stops at the first id that is not smaller, which keeps the list ascending: 5 goes into {3, 7} at
// index 1. It does not look for duplicates; ListProfession and ServerUpdateAttrib ask IsListed
// first.
void InsertListed(AttribState& state, uint32_t attrib) {
    unsigned at = 0;
    while (at < state.listed.Count() && state.listed[at] < attrib)
        ++at;
    state.listed.Insert(at, attrib);
}

// Lists every attribute of the profession not listed yet (primary
// attributes only when `withPrimary`).
void ListProfession(AttribState& state, uint32_t profession, bool withPrimary) {
    unsigned cursor = 0;
    // The cursor holds the place between calls, and an id of CHAR_ATTRIBS or more ends the walk.
    for (uint32_t attrib; (attrib = ConstAttribGetNext(profession, &cursor)) < CHAR_ATTRIBS;) {
        if (IsListed(state, attrib) || (!withPrimary && ConstAttribIsPrimary(attrib)))
            continue;
        InsertListed(state, attrib);
        // Before the broadcast, because this fills in the record's id, costs and any pending
        // changes that listeners will read.
        ServerSetAttrib(state, attrib, 0, 0);
        BroadcastAttrib(state, attrib);
    }
}

// Brings the list in line with the agent's professions: entries that have become pointless go
// first, then missing ones are added. An attribute that no longer fits stays listed while it has a
// rank or a value.
void RefreshList(AttribState& state) {
    const uint32_t primary = Professions().GetPrimary(state.agent);
    const uint32_t secondary = Professions().GetSecondary(state.agent);
    // Walks backwards so that deleting entry i does not shift entries still to be visited.
    for (unsigned i = state.listed.Count(); i-- > 0;) {
        const uint32_t attrib = state.listed[i];
        const CharAttrib& record = state.attrib[attrib];
        if (Fits(state.agent, attrib, primary) || record.baseValue || record.value)
            continue;
        state.listed.Delete(i);
        BroadcastPayload(CHAR_UI_ATTRIB_UNLISTED, CharUiAgentValue{state.agent, attrib});
    }
    // Without known professions (no record: CHAR_PROFESSIONS) nothing is added.
    if (IsProfession(primary))
        ListProfession(state, primary, true);
    // Primary attributes are left out, as only the primary profession grants them.
    if (IsProfession(secondary))
        ListProfession(state, secondary, false);
}

}  // namespace

namespace CharClient {

// ---------------------------------------------------------------------------
// Professions

ProfessionRecord* CProfessionTable::Find(uint32_t agent) {
    // Null when the agent has no record. The pointer goes stale once a record is inserted or
    // deleted.
    return SortedFind(m_records, agent, ByAgent);
}

// Creates the record if needed, at the position that keeps the table sorted for Find. The
// secondary bits start at 0 in a new record and keep their value in an existing one.
void CProfessionTable::Set(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flags) {
    ProfessionRecord* record = Find(agent);
    if (!record)
        record = &SortedInsertAt(m_records, SortedLowerBound(m_records, agent, ByAgent),
                                 ProfessionRecord{agent, 0, 0, 0, 0});
    record->primary = primary;
    record->secondary = secondary;
    record->flags = flags;
    BroadcastPayload(CHAR_UI_PROFESSIONS, CharUiProfessions{agent, primary, secondary});
}

bool CProfessionTable::SetSecondaryBits(uint32_t agent, uint32_t bits) {
    ProfessionRecord* record = Find(agent);
    // Never creates a record, so bits that arrive before Set are not stored; the false result lets
    // the caller report it.
    if (!record)
        return false;
    record->secondaryBits = bits;
    BroadcastPayload(CHAR_UI_PROFESSION_BITS, CharUiAgentValue{agent, bits});
    return true;
}

void CProfessionTable::Remove(uint32_t agent) {
    if (ProfessionRecord* record = Find(agent))
        m_records.Delete(unsigned(record - m_records.Ptr()));
}

uint32_t CProfessionTable::GetPrimary(uint32_t agent) {
    const ProfessionRecord* record = Find(agent);
    // CHAR_PROFESSIONS means there is no record, which differs from a record whose profession is
    // CHAR_PROFESSION_NONE.
    return record ? record->primary : CHAR_PROFESSIONS;
}
uint32_t CProfessionTable::GetSecondary(uint32_t agent) {
    const ProfessionRecord* record = Find(agent);
    return record ? record->secondary : CHAR_PROFESSIONS;
}
uint32_t CProfessionTable::GetSecondaryBits(uint32_t agent) {
    const ProfessionRecord* record = Find(agent);
    return record ? record->secondaryBits : 0;
}
uint32_t CProfessionTable::GetFlags(uint32_t agent) {
    const ProfessionRecord* record = Find(agent);
    return record ? record->flags : 0;
}
bool CProfessionTable::HasProfession(uint32_t agent, uint32_t profession) {
    const ProfessionRecord* record = Find(agent);
    // An agent without a record has no profession at all, whatever value is asked for.
    return record && (record->primary == profession || record->secondary == profession);
}
void CProfessionTable::Reset() {
    m_records.Trim(0);
}

// ---------------------------------------------------------------------------
// Attributes

AttribState* CAttribTable::Find(uint32_t agent) {
    return SortedFind(m_states, agent, ByAgent);
}

bool CAttribTable::Exists(uint32_t agent) {
    return Find(agent) != nullptr;
}

// A second call for the same agent changes nothing and returns false. The new state lists no
// attributes yet; those come from ServerSetAll, ServerUpdateAttrib or Refresh.
bool CAttribTable::Create(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal) {
    if (Find(agent))
        return false;
    AttribState& state =
        SortedInsertAt(m_states, SortedLowerBound(m_states, agent, ByAgent), AttribState{});
    // The state goes in blank, at the place worked out for this agent, and breaks the sort order
    // until its agent is set. No lookup may come between the two.
    state.agent = agent;
    state.pointsAvail = int32_t(pointsAvail);
    state.pointsTotal = int32_t(pointsTotal);
    return true;
}

void CAttribTable::Remove(uint32_t agent) {
    if (AttribState* state = Find(agent))
        m_states.Delete(unsigned(state - m_states.Ptr()));
}

const CharAttrib* CAttribTable::GetAttrib(uint32_t agent, uint32_t attrib) {
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    const AttribState* state = Find(agent);
    // Also answers for attributes that are not listed; null means the agent has no state.
    return state ? &state->attrib[attrib] : nullptr;
}

uint32_t CAttribTable::GetPointsAvail(uint32_t agent) {
    const AttribState* state = Find(agent);
    // 0 can mean that no points are left or that the agent is unknown; Exists tells the two apart.
    return state ? uint32_t(state->pointsAvail) : 0;
}

uint32_t CAttribTable::GetPointsTotal(uint32_t agent) {
    const AttribState* state = Find(agent);
    return state ? uint32_t(state->pointsTotal) : 0;
}

const CharAttrib* CAttribTable::EnumListed(uint32_t agent, uint32_t* index) {
    const AttribState* state = Find(agent);
    // Start with *index at 0 and call until null. The index moves on by one per record returned,
    // so changing the list in the middle of a walk can skip or repeat entries.
    if (!state || *index >= state->listed.Count())
        return nullptr;
    return &state->attrib[state->listed[(*index)++]];
}

// A local rank change: its modification applied, announced and sent.
void CAttribTable::Change(AttribState& state, uint32_t attrib, int32_t delta, int32_t pointsDelta) {
    uint32_t sequence;
    // Reuses the sequence freed last before taking a new one: with 3 freed and nextSequence at 5,
    // the change gets 3. Sequences therefore do not show age; the order of mods does.
    if (state.freeSequences.Count()) {
        sequence = state.freeSequences.Top();
        state.freeSequences.Pop();
    } else {
        sequence = state.nextSequence++;
    }
    state.mods.Add(AttribMod{sequence, attrib, delta, pointsDelta});
    // Applied to the entry inside the queue, so the clamped deltas are the ones kept for the later
    // revert. The costs come after it because they depend on the new rank.
    ApplyMod(state, state.mods.Top());
    UpdateCosts(state, state.attrib[attrib]);
    BroadcastAttrib(state, attrib);
    // The message names the direction and no amount, so a change has to be a single step; Increase
    // and Decrease pass 1 and -1.
    if (delta > 0)
        CharMsgSend15(state.agent, sequence, attrib);
    else
        CharMsgSend14(state.agent, sequence, attrib);
}

void CAttribTable::Increase(uint32_t agent, uint32_t attrib) {
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    AttribState* state = Find(agent);
    if (!state)
        return;
    const uint32_t cost = state->attrib[attrib].pointsNext;
    // Refused quietly, with nothing sent, if no step is offered or the points do not reach: 4
    // points against a cost of 5 stops here. The cast is sound because pointsAvail is kept at 0 or
    // more.
    if (!cost || cost == CHAR_ATTRIB_NO_STEP || uint32_t(state->pointsAvail) < cost)
        return;
    Change(*state, attrib, 1, -int32_t(cost));
}

void CAttribTable::Decrease(uint32_t agent, uint32_t attrib) {
    ASSERT_TEXT(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
    AttribState* state = Find(agent);
    // At rank 0 there is nothing to lower or refund.
    if (!state || !state->attrib[attrib].baseValue)
        return;
    // The refund belongs to the rank held now, so it is read before Change lowers the rank and
    // recomputes it.
    Change(*state, attrib, -1, int32_t(state->attrib[attrib].pointsRefund));
}

void CAttribTable::RequestSet(uint32_t agent, unsigned count, const uint32_t* ids,
                              const uint32_t* ranks) {
    // Sends a request and leaves the local state as it is. The count serves both lists, and
    // CharMsgSend16 cuts each to 16 entries, so ids and ranks stay paired.
    CharMsgSend16(agent, ids, count, ranks, count);
}

// Settles the oldest pending change. It is taken out again, since the lasting rank comes from
// ServerSetAttrib: if the server has already set 6 while a raise is pending, the record shows 7,
// and this brings it back to 6.
bool CAttribTable::ModDone(uint32_t agent, uint32_t sequence) {
    AttribState* state = Find(agent);
    // Nothing is pending for an agent without a state, so this does not count as an answer out of
    // order.
    if (!state)
        return true;
    // Answers must come in the order the changes were made; any other sequence is turned down and
    // the queue stays as it was.
    if (!state->mods.Count() || state->mods[0].sequence != sequence)
        return false;
    // Copied, because the sequence is still needed after Delete(0) has removed the entry.
    const AttribMod mod = state->mods[0];
    RevertMod(*state, mod);
    state->mods.Delete(0);
    state->freeSequences.Add(mod.sequence);
    return true;
}

void CAttribTable::ServerSetPointsAvail(uint32_t agent, uint32_t points) {
    AttribState* state = Find(agent);
    if (!state)
        return;
    state->pointsAvail = int32_t(points);
    // Takes the pending costs off the server's figure, oldest first. With 5 points and pending
    // costs of 3 and 4, the first leaves 2 and the second is cut to 2, leaving 0; the cut is
    // stored for the revert.
    for (AttribMod& mod : state->mods) {
        if (mod.pointsDelta < 0 && -int64_t(mod.pointsDelta) > state->pointsAvail)
            mod.pointsDelta = -state->pointsAvail;
        state->pointsAvail += mod.pointsDelta;
    }
    ASSERT_TEXT(state->pointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
    BroadcastPointsAvail(*state, points);
}

void CAttribTable::ServerSetPointsTotal(uint32_t agent, uint32_t points) {
    AttribState* state = Find(agent);
    if (!state)
        return;
    // Pending changes move points between spent and available, so the total needs no replay.
    state->pointsTotal = int32_t(points);
    BroadcastPayload(CHAR_UI_ATTRIB_POINTS_TOTAL, CharUiAgentValue{agent, points});
}

void CAttribTable::ServerUpdateAttrib(uint32_t agent, uint32_t attrib, uint32_t base,
                                      uint32_t value) {
    AttribState* state = Find(agent);
    if (!state)
        return;
    // Listed even if it does not fit the professions; RefreshList at the end decides whether it
    // stays.
    if (!IsListed(*state, attrib))
        InsertListed(*state, attrib);
    ServerSetAttrib(*state, attrib, base, value);
    BroadcastAttrib(*state, attrib);
    // Last, because it looks at the new rank: an attribute that does not fit and has just dropped
    // to 0 is unlisted here.
    RefreshList(*state);
}

// Replaces all ranks and drops the pending changes with them. Ids and bases must have been
// checked, as RecvSetAll does, because the ids are used as indexes.
void CAttribTable::ServerSetAll(uint32_t agent, unsigned count, const uint32_t* ids,
                                const uint32_t* bases, const uint32_t* values) {
    AttribState* state = Find(agent);
    if (!state)
        return;
    // Reverting matters for pointsAvail, which gets the pending costs back; the ranks it restores
    // are wiped by the memset below. The sequences become free for new changes.
    for (const AttribMod& mod : state->mods) {
        state->freeSequences.Add(mod.sequence);
        RevertMod(*state, mod);
    }
    // Emptied before the new ranks go in, or ServerSetAttrib would add the old changes on top of
    // them.
    state->mods.Trim(0);
    // Attributes the message does not mention end up at rank 0, not at their former rank.
    memset(state->attrib, 0, sizeof(state->attrib));
    state->listed.Trim(0);
    for (unsigned i = 0; i < count; ++i) {
        InsertListed(*state, ids[i]);
        ServerSetAttrib(*state, ids[i], bases[i], values[i]);
        BroadcastAttrib(*state, ids[i]);
    }
    // Adds the professions' remaining attributes, without a rank, to those the message brought.
    RefreshList(*state);
}

void CAttribTable::Refresh(uint32_t agent) {
    // Called after the professions change; an agent with no attribute state is skipped.
    if (AttribState* state = Find(agent))
        RefreshList(*state);
}

void CAttribTable::Reset() {
    m_states.Trim(0);
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent) {
    return Professions().GetPrimary(agent);
}
uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent) {
    return Professions().GetSecondary(agent);
}
uint32_t CharCliAgentGetSecondaryProfessionBits(uint32_t agent) {
    return Professions().GetSecondaryBits(agent);
}
uint32_t CharCliAgentGetProfessionFlags(uint32_t agent) {
    return Professions().GetFlags(agent);
}
const CharAttrib* CharCliAgentGetAttrib(uint32_t agent, uint32_t attrib) {
    // The record belongs to the table, so it should be read at once and not stored by the caller.
    return CharCliGetContext()->attribs.GetAttrib(agent, attrib);
}
uint32_t CharCliAgentGetAttribPointsAvail(uint32_t agent) {
    return CharCliGetContext()->attribs.GetPointsAvail(agent);
}
uint32_t CharCliAgentGetAttribPointsTotal(uint32_t agent) {
    return CharCliGetContext()->attribs.GetPointsTotal(agent);
}
const CharAttrib* CharCliAgentEnumListedAttribs(uint32_t agent, uint32_t* index) {
    return CharCliGetContext()->attribs.EnumListed(agent, index);
}
void CharCliAgentIncreaseAttrib(uint32_t agent, uint32_t attrib) {
    // A refused step is not reported back; callers can look at pointsNext and the available points
    // beforehand.
    CharCliGetContext()->attribs.Increase(agent, attrib);
}
void CharCliAgentDecreaseAttrib(uint32_t agent, uint32_t attrib) {
    CharCliGetContext()->attribs.Decrease(agent, attrib);
}
void CharCliAgentRequestAttribs(uint32_t agent, unsigned count, const uint32_t* ids,
                                const uint32_t* ranks) {
    CharCliGetContext()->attribs.RequestSet(agent, count, ids, ranks);
}

// ---------------------------------------------------------------------------
// Receive handlers

namespace {

bool RankOk(uint32_t msgId, uint32_t attrib, uint32_t base) {
    // The id is checked first, since it would be used as an index. A base equal to
    // CHAR_ATTRIB_RANK_MAX is still accepted.
    if (attrib >= CHAR_ATTRIBS) {
        Refuse(msgId, "attribute id out of range", attrib);
        return false;
    }
    if (base > CHAR_ATTRIB_RANK_MAX) {
        Refuse(msgId, "attribute rank above the top", base);
        return false;
    }
    return true;
}

// 58: agent, n, then n ids, n ranks and n values.
void RecvSetAll(CAttribTable& attribs, const CharMsgArg* a) {
    const uint32_t agent = a[0].u, n = a[1].u;
    const auto* ids = static_cast<const uint32_t*>(a[2].p);
    const auto* bases = static_cast<const uint32_t*>(a[3].p);
    const auto* values = static_cast<const uint32_t*>(a[4].p);
    // The whole message is checked before anything is changed, so one bad entry leaves the agent's
    // state as it was. For an array of 9 words the stub passes n = 3: ids in words 0 to 2, ranks
    // in 3 to 5 and values in 6 to 8.
    for (uint32_t i = 0; i < n; ++i)
        if (!RankOk(58, ids[i], bases[i]))
            return;
    attribs.ServerSetAll(agent, n, ids, bases, values);
}

}  // namespace

namespace CharClient {

// Returns whether the message is one of the attribute messages, not whether it was carried out: a
// refused one still returns true, so the caller does not offer it elsewhere.
bool AttribRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    switch (msgId) {
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
        case 182:
        case 183:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 1, "the stub passes the message's fields");
    const uint32_t agent = a[0].u;
    // One check ahead of every case, so no agent id out of range reaches either table.
    if (agent >= AGENT_MAX_ID) {
        Refuse(msgId, "agent id out of range", agent);
        return true;
    }
    CharCliContext* context = CharCliGetContext();
    CAttribTable& attribs = context->attribs;
    const bool known = attribs.Exists(agent);
    switch (msgId) {
        case 54:
            // ModDone returns true for an unknown agent, so a refusal here means that the sequence
            // is not that of the oldest pending change.
            if (!attribs.ModDone(agent, a[1].u))
                Refuse(msgId, "answer out of order", a[1].u);
            break;
        case 55:
            if (!attribs.Create(agent, a[1].u, a[2].u))
                Refuse(msgId, "the agent has attributes already", agent);
            break;
        case 56:
        case 57:
        case 58:
        case 59:
            // The table's setters would quietly ignore an unknown agent; testing here gets the
            // message reported.
            if (!known) {
                Refuse(msgId, "no attributes for the agent", agent);
                break;
            }
            if (msgId == 56)
                attribs.ServerSetPointsAvail(agent, a[1].u);
            else if (msgId == 57)
                attribs.ServerSetPointsTotal(agent, a[1].u);
            else if (msgId == 58)
                RecvSetAll(attribs, a);
            else if (RankOk(msgId, a[1].u, a[2].u))
                attribs.ServerUpdateAttrib(agent, a[1].u, a[2].u, a[3].u);
            break;
        case 182:
            // Needs the record that message 183 creates; without one the bits are dropped and an
            // error is logged.
            if (!context->professions.SetSecondaryBits(agent, a[1].u))
                LogMsg(LOG_ERROR,
                       "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in "
                       "sort array",
                       int(agent), int(a[1].u));
            break;
        default:  // 183
            if (a[1].u >= CHAR_PROFESSIONS || a[2].u >= CHAR_PROFESSIONS) {
                // Reports the value that is out of range, the primary one if both are.
                Refuse(msgId, "profession out of range",
                       a[1].u >= CHAR_PROFESSIONS ? a[1].u : a[2].u);
                break;
            }
            context->professions.Set(agent, a[1].u, a[2].u, a[3].u);
            // After Set, because the refresh reads the professions back from the table to decide
            // which attributes to list.
            attribs.Refresh(agent);
            break;
    }
    return true;
}

}  // namespace CharClient
