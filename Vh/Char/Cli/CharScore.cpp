// Morale, observer interest and scores. See Vh/Char/Cli/CharScore.h.
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharScoreInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"

#include <algorithm>
#include <bit>

using namespace CharClient;

namespace {

// Interest of one character by its squared distance from the centre.
constexpr float OBSERVED_INTEREST = 100.0f;
// The limits are squares so that InterestOf needs no square root: 1250 * 1250 = 1562500 and 2000 *
// 2000 = 4000000. A new limit has to be squared as well.
constexpr float NEAR_SQ = 1562500.0f;  // 1250 units
constexpr float MID_SQ = 4000000.0f;   // 2000 units
// The per-character flags of the characters that count besides players.
constexpr uint32_t OBSERVED_CHAR_FLAGS = 0x8 | 0x10 | 0x40;

// The key of m_interest for the sorted lookups. FindTeam and AddTeam must use the same key, and
// the array must be in ascending team order whenever they run.
constexpr auto ByTeam = [](const auto& interest) { return interest.team; };

// A player counts whatever its flags; another character needs at least one of the flag bits.
bool Counts(const CCharBase* character) {
    return character->IsPlayer() || (character->Flags() & OBSERVED_CHAR_FLAGS);
}

// The observed agent and the manual target get 100 wherever they stand, so they outweigh the crowd
// around the centre. For the others, an offset of (900, 1200) gives 810000 + 1440000 = 2250000,
// which lies between the two limits and scores 0.5. Both limits are inclusive.
float InterestOf(uint32_t agent, uint32_t observed, uint32_t manualTarget, float cx, float cy) {
    if (agent == observed || agent == manualTarget)
        return OBSERVED_INTEREST;
    float x = 0.0f, y = 0.0f;
    AgentGetPositionXY(&x, &y, agent);
    const float dx = x - cx, dy = y - cy;
    const float distSq = dx * dx + dy * dy;
    return distSq <= NEAR_SQ ? 1.0f : distSq <= MID_SQ ? 0.5f : 0.25f;
}

}  // namespace

namespace CharClient {

// ---------------------------------------------------------------------------
// Morale

void CMoraleTable::Set(uint32_t agent, int32_t value) {
    // The table owns its nodes: they are allocated here on an agent's first value and freed by
    // Clear. Later values reuse the node. The message goes out even when the value is the same as
    // before.
    Node* node = m_nodes.Find(agent);
    if (!node) {
        node = new Node;
        node->SetKey(agent);
        m_nodes.Add(node);
    }
    node->value = value;
    BroadcastPayload(CHAR_UI_MORALE, CharUiMorale{agent, value});
}

// An unknown agent reads as 0, just like an agent whose stored value is 0. Has tells the two
// apart.
int32_t CMoraleTable::Get(uint32_t agent) const {
    const Node* node = m_nodes.Find(agent);
    return node ? node->value : 0;
}

bool CMoraleTable::Has(uint32_t agent) const {
    return m_nodes.Find(agent) != nullptr;
}

void CMoraleTable::Clear() {
    m_nodes.DeleteAll();
}

// ---------------------------------------------------------------------------
// Observer

void CObserver::SetAgent(uint32_t agent) {
    // Agent and marker exclude each other. The marker has to be zeroed because Refresh turns to it
    // when the agent is not valid. Agent 0 leaves nothing to observe, and Refresh then ends
    // without setting a new due time.
    m_agent = agent;
    m_marker = 0;
    AvSetFocusAgent(agent);
    Refresh();
}

void CObserver::SetMarker(uint32_t marker) {
    m_agent = 0;
    m_marker = marker;
    AvSetFocusMarker(marker);
    Refresh();
}

CObserver::Interest* CObserver::FindTeam(uint32_t team) {
    return SortedFind(m_interest, team, ByTeam);
}

// Inserting at the lower bound keeps the array sorted by team, and the lookup before it keeps a
// team with several players from being entered twice.
void CObserver::AddTeam(uint32_t team) {
    if (!FindTeam(team))
        m_interest.Insert(SortedLowerBound(m_interest, team, ByTeam), Interest{0.0f, team});
}

// Rebuilds the ranking from nothing: collect the teams, find the centre, add up the interest,
// announce the order and set the next due time. It also serves as the timer's work, so each
// successful call restarts the period.
void CObserver::Refresh() {
    CharCliContext* context = CharCliGetContext();
    // Teams come from players with a valid agent and a non-zero team token. A team without such a
    // player is not ranked, while a listed team that gathers no interest still appears with score
    // 0.
    m_interest.Trim(0);
    for (const PlayerEntry& player : context->playerArray)
        if (player.agent && AgentIsValid(player.agent))
            if (const uint32_t team = AgentGetTeamToken(player.agent))
                AddTeam(team);

    // The centre is the agent's position, or else the marker's point. With neither, or with an
    // unknown marker, the function returns before it sets m_pending, which is how the periodic
    // refresh comes to an end.
    float cx = 0.0f, cy = 0.0f;
    if (m_agent && AgentIsValid(m_agent)) {
        AgentGetPositionXY(&cx, &cy, m_agent);
    } else if (m_marker) {
        const AgentPoint* point = FindMarkerPoint(m_marker);
        if (!point)
            return Refuse(173, "observed map marker unknown", m_marker);
        cx = point->x;
        cy = point->y;
    } else {
        return;
    }

    const uint32_t manualTarget = AvSelectGetManualTarget();
    for (const CCharBase* character : context->charList) {
        const uint32_t agent = character->Agent();
        if (!Counts(character) || !AgentIsValid(agent))
            continue;
        // A character whose team was not collected above adds nothing.
        if (Interest* interest = FindTeam(AgentGetTeamToken(agent)))
            interest->score += InterestOf(agent, m_agent, manualTarget, cx, cy);
    }

    // The array is in team order here, so the stable sort leaves teams of equal score in ascending
    // token order and the ranking does not flicker between refreshes.
    std::stable_sort(m_interest.begin(), m_interest.end(),
                     [](const Interest& a, const Interest& b) { return a.score > b.score; });
    TArray<uint32_t> ranking{16};
    for (const Interest& interest : m_interest)
        ranking.Add(interest.team);
    // The payload points into the local array, so a receiver must not keep the pointer beyond the
    // message.
    BroadcastPayload(CHAR_UI_OBSERVER_RANKING,
                     CharUiObserverRanking{ranking.Count(), ranking.Ptr()});
    // Back to team order, which FindTeam and AddTeam depend on.
    std::sort(m_interest.begin(), m_interest.end(),
              [](const Interest& a, const Interest& b) { return a.team < b.team; });

    // The flag goes up before the timer is scheduled: OnTimer takes a cleared flag as a sign that
    // no refresh is due and unlinks the node.
    m_pending = true;
    m_dueMs = AgentGetServerTime() + CHAR_OBSERVER_PERIOD_MS;
    AgTimerScheduleSync(this, m_dueMs);
}

void CObserver::OnTimer() {
    ASSERT_TEXT(IsLinked(), "IsLinked()");
    const uint32_t now = AgentGetServerTime();
    // The signed difference stays right when the clock wraps: with a due time of 0xfffffff0 and a
    // current time of 0x10 it is 32, so the refresh is due.
    if (m_pending && int32_t(now - m_dueMs) >= 0) {
        // The flag is lowered first so that Refresh can raise it again. If it is still down
        // afterwards there is nothing to observe, and the node leaves the queue below. A timer
        // that fires early skips this step and is scheduled again for the same due time.
        m_pending = false;
        Refresh();
    }
    if (m_pending)
        AgTimerScheduleSync(this, m_dueMs);
    else if (IsLinked())
        Queue()->Remove(this);
    ASSERT_TEXT(!IsLinked() || int32_t(GetTargetMs() - now) >= 0,
                "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

// Drops the observed target and the teams, and takes the timer out of the queue so that it cannot
// fire for a target that is gone.
void CObserver::Clear() {
    m_interest.Trim(0);
    m_agent = m_marker = 0;
    m_pending = false;
    if (IsLinked())
        Queue()->Remove(this);
}

// ---------------------------------------------------------------------------
// Scores

void CScoreTable::Grow(uint32_t sideMask) {
    // The count is the highest set bit plus one: mask 0b101 needs three series, though side 1
    // stays empty, and mask 0 needs none. Series are added but not taken away here.
    const uint32_t sides = 32 - uint32_t(std::countl_zero(sideMask));
    const unsigned old = m_series.Count();
    if (old >= sides)
        return;
    m_series.SetCount(sides);
    for (unsigned side = old; side < sides; ++side)
        m_series[side].SetChunkSize(21);
}

// Checks a message before anything is changed. Mask 0b101 with 10 slices must bring 2 * 10 * 3 =
// 60 values, no more and no fewer.
bool CScoreTable::Fits(uint32_t slices, uint32_t sideMask, const TArray<uint32_t>& data,
                       const char** why) {
    if (slices > CHAR_SCORE_SLICE_LIMIT)
        *why = "too many time slices";
    else if (uint64_t(std::popcount(sideMask)) * slices * CHAR_SCORE_VALUES != data.Count())
        *why = "score values do not match the slices and sides";
    else
        return true;
    return false;
}

// The data hold one block per side in the mask, lowest side first. With mask 0b101 and 10 slices,
// values 0 to 29 belong to side 0 and 30 to 59 to side 2. The caller must have passed Fits, since
// the data are read without further checks.
void CScoreTable::Fill(uint32_t sideMask, uint32_t first, uint32_t slices,
                       const TArray<uint32_t>& data) {
    Grow(sideMask);
    const uint32_t* next = data.Ptr();
    for (uint32_t side = 0; side < CHAR_SCORE_SIDES; ++side) {
        if (!(sideMask >> side & 1))
            continue;
        TArray<Sample>& series = m_series[side];
        const unsigned old = series.Count();
        // A side that first appears at slice 5 grows from 0 to 6 samples: 0 to 4 stay zero and
        // sample 5 is overwritten below. This keeps a sample's index equal to its time slice.
        if (old < first + slices) {
            series.SetCount(first + slices);
            series.Zero(old, first + slices - old);
        }
        // With no slices the series may be empty, and then there is no element to take the address
        // of.
        if (slices)
            memcpy(&series[first], next, sizeof(Sample) * slices);
        next += CHAR_SCORE_VALUES * slices;
    }
    ASSERT_TEXT(next == data.Ptr() + data.Count(), "scoreDataCurr == scoreData + scoreCount");
}

bool CScoreTable::SetAll(uint32_t timeSlices, uint32_t sideMask, const TArray<uint32_t>& data,
                         const char** why) {
    // Checked before the old series are emptied, so a refused message leaves the chart as it was.
    if (!Fits(timeSlices, sideMask, data, why))
        return false;
    for (TArray<Sample>& series : m_series)
        series.Trim(0);
    Fill(sideMask, 0, timeSlices, data);
    m_timeSliceCount = timeSlices;
    return true;
}

bool CScoreTable::AddSlice(uint32_t timeSlice, uint32_t sideMask, const TArray<uint32_t>& data,
                           const char** why) {
    // Slices must arrive without gaps or repeats: with slices 0 to 2 stored, the next one must be
    // 3. The highest index accepted is 1023.
    if (timeSlice != m_timeSliceCount) {
        *why = "time slice out of order";
        return false;
    }
    if (timeSlice >= CHAR_SCORE_SLICE_LIMIT) {
        *why = "too many time slices";
        return false;
    }
    if (!Fits(1, sideMask, data, why))
        return false;
    Fill(sideMask, timeSlice, 1, data);
    m_timeSliceCount += 1;
    return true;
}

// Passes over series without samples, such as those that Grow adds for sides outside the mask.
// With samples in series 0 and 2, the calls give side 0 (cursor 1) and then side 2 (cursor 3).
uint32_t CScoreTable::Enum(uint32_t* cursor) const {
    while (*cursor < m_series.Count()) {
        const uint32_t side = (*cursor)++;
        if (m_series[side].Count())
            return side;
    }
    return 0;
}

// Appends to what the caller's array already holds. A side missing from the latest slices has a
// shorter series, so the number of values can be below SliceCount.
void CScoreTable::GetColumn(uint32_t side, uint32_t column, TArray<int32_t>* out) const {
    ASSERT_TEXT(column < CHAR_SCORE_VALUES, "a score column 0..2");
    if (side >= m_series.Count())
        return;
    for (const Sample& sample : m_series[side])
        out->Add(sample.v[column]);
}

// ---------------------------------------------------------------------------
// Handlers

bool ScoreRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    // Other messages are turned away before the field count is asserted. False means the message
    // is not one of these; a refused message still returns true, because it was dealt with.
    switch (msgId) {
        case 156:
        case 172:
        case 173:
        case 191:
        case 193:
        case 194:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 2, "the stub passes the message's fields");
    CharCliContext* context = CharCliGetContext();
    const char* why = nullptr;
    switch (msgId) {
        case 156:
            if (AgentIdValid(msgId, a[0].u))
                context->morale.Set(a[0].u, int32_t(a[1].u));
            break;
        case 172:
            // Agent 0 passes this check and ends the observation.
            if (a[0].u >= AGENT_MAX_ID)
                return Refuse(msgId, "agent id out of range", a[0].u), true;
            context->observer.SetAgent(a[0].u);
            if (a[1].u)
                AvSelectSetTarget(a[0].u);
            break;
        case 173:
            context->observer.SetMarker(a[0].u);
            AvSelectSetTarget(0);
            break;
        case 191: {
            TArray<uint32_t>& accum = context->accumScoreList;
            if (accum.Count() + a[0].u > CHAR_SCORE_ACCUM_LIMIT) {
                // The values from earlier messages go too, so the next score message cannot build
                // a chart from an incomplete list.
                accum.Trim(0);
                return Refuse(msgId, "too many score values; the accumulated values are dropped",
                              a[0].u),
                       true;
            }
            accum.Append(static_cast<const uint32_t*>(a[1].p), a[0].u);
            break;
        }
        case 193:
            if (context->scores.SetAll(a[0].u, a[1].u, context->accumScoreList, &why))
                Broadcast(CHAR_UI_SCORES_SET);
            else
                Refuse(msgId, why, a[0].u);
            // Used or refused, the values belong to this message. Any left behind would be counted
            // towards the next one and break its size check.
            context->accumScoreList.Destroy();
            break;
        default:
            if (context->scores.AddSlice(a[0].u, a[1].u, context->accumScoreList, &why)) {
                const uint32_t slices = context->scores.SliceCount();
                // The receiver gets the address of a local variable and must read it during the
                // message.
                Broadcast(CHAR_UI_SCORES_SLICE, reinterpret_cast<uintptr_t>(&slices));
            } else {
                Refuse(msgId, why, a[0].u);
            }
            context->accumScoreList.Trim(0);
            break;
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

int32_t CharCliMoraleGet(uint32_t agent) {
    return CharCliGetContext()->morale.Get(agent);
}
void CharCliObserverRefresh() {
    CharCliGetContext()->observer.Refresh();
}
uint32_t CharCliScoreEnum(uint32_t* cursor) {
    return CharCliGetContext()->scores.Enum(cursor);
}
uint32_t CharCliScoreSeriesCount() {
    return CharCliGetContext()->scores.SeriesCount();
}
uint32_t CharCliScoreSliceCount() {
    return CharCliGetContext()->scores.SliceCount();
}
void CharCliScoreGetColumn(uint32_t side, uint32_t column, TArray<int32_t>* out) {
    CharCliGetContext()->scores.GetColumn(side, column, out);
}
