// The client's movement track. See Engine/Agent/AgentTrack.h.
#include "Engine/Agent/AgentTrack.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"

#include <algorithm>
#include <cmath>

// Paces the client's clock and keeps its predicted agent copies close to the server world's.
// ScaleElapsed turns real time into world time at the rate AgentTimeRate gives. MovementChanged
// records server-side changes as nodes of a per-agent history, newest first, drawn from chunks
// that the agents share; Reconcile finds the node that best fits a predicted copy and moves or
// redirects that copy. Client-controlled agents bypass the history: CheckControlled compares their
// two copies, and a mismatch makes ResyncAll copy server state over the predicted world. Agents
// must be registered first, as their state is indexed by id.
uint32_t AgentTimeRate(uint32_t stallMs, int32_t lagMs) {
    if (stallMs >= AGENT_STOP_MS)
        return 0;
    // Rates are 32nds of real time, so 33 runs about 3% fast and 31 about 3% slow. In the falling
    // part below, a stall of 2250 ms gives 32 - 32000 / 2000 = 16, half speed.
    if (stallMs < AGENT_STALL_MS)
        return lagMs > 250 ? 33 : lagMs < -50 ? 31 : 32;
    // Falls from 32 at 1250 ms toward 1 just below 3250 ms.
    return 32 - (32 * stallMs - 40000) / 2000;
}

uint32_t CAgTrack::ScaleElapsed(uint32_t elapsedMs) {
    AgentContext& context = m_context;
    // The stall grows before the rate is chosen, so the whole interval runs at the rate of the new
    // total.
    context.stallMs += elapsedMs;
    // A stall counter near the wrap stays at "standing still".
    if (context.stallMs < elapsedMs)
        context.stallMs = UINT32_MAX;
    uint64_t acc =
        uint64_t(AgentTimeRate(context.stallMs, context.lagMs)) * elapsedMs + m_remainder;
    // The fraction left over is carried to the next call, so rounding never loses time. At rate
    // 33, two steps of 16 ms give 528 and then 528 + 16 = 544, which is 16 ms and then 17 ms. The
    // mask and the shift by 5 agree only while AGENT_RATE_DENOM is 32.
    m_remainder = uint32_t(acc & (AGENT_RATE_DENOM - 1));
    uint32_t scaled = uint32_t(acc >> 5);
    bool stalled = context.stallMs >= AGENT_STALL_MS;
    bool wasStalled = m_previousStall >= AGENT_STALL_MS;
    // A message goes out only when the stall crosses the threshold, in either direction. Without a
    // sendProc the crossing passes unreported, since m_previousStall is updated all the same.
    if (stalled != wasStalled && context.sendProc)
        context.sendProc(context.sendUser, stalled ? AGENT_MSG_STALL : AGENT_MSG_RESUME);
    m_previousStall = context.stallMs;
    return scaled;
}

namespace {

bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

bool NodeMoves(const TrackNode& node) {
    return node.velocity[0] != 0.0f || node.velocity[1] != 0.0f;
}

bool InChunk(const TrackChunk& chunk, const TrackNode* node) {
    // The whole node array counts, not just the used part, so the test still holds after count is
    // reset.
    return node >= chunk.nodes && node < chunk.nodes + TRACK_CHUNK_NODES;
}

// Where the movement of `node` is at t (t within [node.time, nextTime]).
AgentPoint PointOnNode(const TrackNode& node, const AgentPoint& nextPoint, uint32_t nextTime,
                       uint32_t t) {
    ASSERT_TEXT(AgentTimeDiff(t, node.time) >= 0 && (!nextTime || AgentTimeDiff(nextTime, t) >= 0),
                "a history point lies within its movement");
    // The stored end is returned as it is, which avoids the rounding of velocity times seconds. A
    // nextTime of 0 means that no end time is known.
    if (nextTime && t == nextTime)
        return nextPoint;
    float dt = float(AgentTimeDiff(t, node.time)) * 0.001f;
    return AgentPoint{node.point.x + node.velocity[0] * dt, node.point.y + node.velocity[1] * dt,
                      node.point.plane, 0};
}

float DistSq(const AgentPoint& a, const AgentPoint& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

CAgTrack::~CAgTrack() {
    FreeHistory();
}

void CAgTrack::FreeHistory() {
    // The loop relies on a chunk leaving the list when it is deleted; otherwise Head would return
    // the same chunk again.
    while (TrackChunk* chunk = m_chunks.Head())
        delete chunk;
}

void CAgTrack::RegisterAgent(const CAgent& agent) {
    uint32_t id = agent.Id();
    // The array grows to reach the id and only the new tail is zeroed: with 4 states and id 7 it
    // grows to 8, clears 4 to 7 and keeps the others.
    if (m_states.Count() <= id) {
        unsigned old = m_states.Count();
        m_states.SetCount(id + 1);
        m_states.Zero(old, id + 1 - old);
    }
    // This counts copies, not ids, and ReleaseAgent must be called once for each of them; the
    // shared history is freed when the count reaches zero.
    ++m_agentCount;
    if (id == m_controlledAgent)
        m_controlledAgent = 0;
}

void CAgTrack::ReleaseAgent(const CAgent& agent) {
    ASSERT_TEXT(m_agentCount, "every released copy was registered");
    // The state of the id is reset at the first release, even if another copy with this id
    // remains. Its nodes stay in their chunks until those are recycled or freed.
    if (agent.Id() < m_states.Count())
        m_states[agent.Id()] = TrackState{};
    if (--m_agentCount == 0) {
        m_remainder = 0;
        m_controlledAgent = 0;
        m_previousStall = 0;
        FreeHistory();
        m_states.Destroy();
    }
}

void CAgTrack::MarkControlled(uint32_t agent) {
    // An agent already marked keeps its state, and m_controlledAgent does not change either.
    if (agent >= m_states.Count() || m_states[agent].clientControlled)
        return;
    m_controlledAgent = agent;
    m_states[agent].clientControlled = 1;
    // Without a history Reconcile passes over the agent, so the client's own prediction is not
    // pulled back toward recorded server movement.
    m_states[agent].history = nullptr;
}

void CAgTrack::ReleaseControl(uint32_t agent) {
    if (!IsControlled(agent))
        return;
    // m_controlledAgent is left alone, so ResyncAll still treats this agent apart from the others.
    m_states[agent].clientControlled = 0;
    m_states[agent].history = nullptr;
}

bool CAgTrack::IsControlled(uint32_t agent) const {
    return agent < m_states.Count() && m_states[agent].clientControlled;
}

const TrackNode* CAgTrack::History(uint32_t agent) const {
    return agent < m_states.Count() ? m_states[agent].history : nullptr;
}

unsigned CAgTrack::ChunkCount() const {
    unsigned count = 0;
    for (const TrackChunk* chunk = m_chunks.Head(); chunk; chunk = m_chunks.Next(chunk))
        ++count;
    return count;
}

// --- Recording ---

TrackNode* CAgTrack::AllocNode(uint32_t time) {
    // Chunks are filled at the tail, so the head is the oldest. Its last used node is its newest,
    // and once that one is old enough the whole chunk can be reused instead of allocating another.
    TrackChunk* chunk = m_chunks.Tail();
    if (!chunk || chunk->count == TRACK_CHUNK_NODES) {
        TrackChunk* oldest = m_chunks.Head();
        // A newest node later than now only comes from a server clock set
        // back: that history is stale too.
        int32_t age = oldest && oldest->count
                          ? AgentTimeDiff(time, oldest->nodes[oldest->count - 1].time)
                          : 0;
        if (oldest && (!oldest->count || age >= int32_t(TRACK_CHUNK_RECYCLE_MS) || age < 0)) {
            // Older history is cut away: nothing may reach the reused nodes.
            for (TrackChunk* other = m_chunks.Next(oldest); other; other = m_chunks.Next(other))
                for (uint32_t i = 0; i < other->count; ++i)
                    if (InChunk(*oldest, other->nodes[i].next))
                        other->nodes[i].next = nullptr;
            for (TrackState& state : m_states)
                if (InChunk(*oldest, state.history))
                    state.history = nullptr;
            m_chunks.Unlink(oldest);
            // The links into this chunk had to be cut first, because its nodes are handed out
            // again from index 0 while other histories could still lead to them.
            oldest->count = 0;
            chunk = oldest;
        } else {
            chunk = new TrackChunk;
        }
        m_chunks.LinkTail(chunk);
    }
    TrackNode* node = &chunk->nodes[chunk->count++];
    // Only time and next are set here; a reused node keeps its former values in the other fields,
    // so the caller must fill them all.
    node->time = time;
    node->next = nullptr;
    return node;
}

void CAgTrack::Record(TrackState& state, const CAgent& copy) {
    if (!AgentPointIsValid(copy.m_point))
        return;
    uint32_t t = copy.WorldTime();
    AgentPoint pos = copy.GetPositionAt(t);
    // endPoint and endTime describe the newest node only. An older movement ends where and when
    // the next newer node starts, which is how FindHistoryPoint rebuilds it.
    AgentPoint end = copy.IsMoving() ? copy.m_segmentPoint : pos;
    uint32_t endTime = copy.IsMoving() ? copy.m_timeStopMovement : t;
    // Histories run back in time; after the server set its clock back the
    // old one is dropped.
    if (state.history && AgentTimeDiff(t, state.history->time) < 0)
        state.history = nullptr;
    const TrackNode* newest = state.history;
    if (newest && AgentTimeDiff(t, newest->time) <= int32_t(TRACK_SAME_NODE_MS) &&
        SamePoint(state.endPoint, end) && newest->velocity[0] == copy.m_velocity[0] &&
        newest->velocity[1] == copy.m_velocity[1] && newest->maxSpeed == copy.m_maxSpeed &&
        newest->moveSpeed == copy.m_moveSpeed && newest->facingMode == copy.m_facingMode) {
        // An unchanged movement adds no node. For a standing copy the end time still moves up to
        // now, so its stay is known to last until then.
        if (!copy.IsMoving()) {
            state.endPoint = end;
            state.endTime = endTime;
        }
        return;
    }
    state.endPoint = end;
    state.endTime = endTime;
    TrackNode* node = AllocNode(t);
    // Read the head after the allocation: a recycled chunk may have cut it.
    node->next = state.history;
    node->point = pos;
    node->velocity[0] = copy.m_velocity[0];
    node->velocity[1] = copy.m_velocity[1];
    node->maxSpeed = copy.m_maxSpeed;
    node->moveSpeed = copy.m_moveSpeed;
    node->facingMode = copy.m_facingMode;
    state.history = node;
}

// --- Matching ---

TrackMatch CAgTrack::FindHistoryPoint(uint32_t agent, uint32_t t, const AgentPoint& asyncPos,
                                      bool asyncMoving) {
    // A match may have a point but no node. Its target is valid only if a node was set too, and
    // Reconcile relies on that when it reads match.node.
    TrackMatch match{nullptr, AGENT_INVALID_POSITION, AGENT_INVALID_POSITION};
    if (agent >= m_states.Count() || !m_states[agent].history)
        return match;
    TrackState& state = m_states[agent];
    const int32_t tolerance = int32_t(TRACK_TOLERANCE_MS);
    if (AgentTimeDiff(t, state.endTime) > tolerance) {
        // The newest movement ended long ago: its end is the place.
        match.point = AgentPointIsValid(state.endPoint) ? state.endPoint : state.history->point;
        return match;
    }
    AgentPoint nextPoint = state.endPoint;
    uint32_t nextTime = state.endTime;
    TrackNode* node = state.history;
    // Skips movements that start too far after t, while nextPoint and nextTime follow as the end
    // of the one being looked at. With starts at 3000, 2000 and 1000, t = 2100 and a tolerance
    // below 900, it stops at 2000 with nextTime 3000.
    while (AgentTimeDiff(node->time, t) > tolerance) {
        if (!node->next) {
            // Even the oldest movement starts too late, so its starting point is the nearest known
            // place.
            match.node = node;
            match.point = node->point;
            node->next = nullptr;
            return match;
        }
        nextPoint = node->point;
        nextTime = node->time;
        node = node->next;
    }
    float bestDistSq = TRACK_MATCH_RADIUS * TRACK_MATCH_RADIUS;
    bool matched = false;
    for (bool first = true; node; first = false) {
        // w is t limited to the span of this movement.
        uint32_t w = t;
        if (AgentTimeDiff(w, node->time) < 0)
            w = node->time;
        if (nextTime && AgentTimeDiff(w, nextTime) > 0)
            w = nextTime;
        // This is the fallback while nothing lies within the match radius. Older nodes replace it
        // as long as they do not end before t, so it settles on the movement under way at t, or on
        // the first candidate if that one had already ended.
        if (!matched && (AgentTimeDiff(w, t) >= 0 || first)) {
            match.node = node;
            match.point = AgentPointIsValid(nextPoint) ? PointOnNode(*node, nextPoint, nextTime, w)
                                                       : node->point;
            match.target = NodeMoves(*node) ? nextPoint : AGENT_INVALID_POSITION;
        }
        if (!NodeMoves(*node)) {
            float distSq = DistSq(asyncPos, node->point);
            // The limit starts at the match radius and shrinks with each hit; on a tie the older
            // node wins.
            if (distSq <= bestDistSq) {
                match = TrackMatch{node, node->point, AGENT_INVALID_POSITION};
                bestDistSq = distSq;
                matched = true;
            }
        } else if (nextTime) {
            // The time on the segment of the point nearest the predicted copy.
            float sx = nextPoint.x - node->point.x;
            float sy = nextPoint.y - node->point.y;
            float lenSq = sx * sx + sy * sy;
            float s = 0.0f;
            // A segment no longer than one unit is treated as its starting point, which also keeps
            // the division away from zero.
            if (lenSq > 1.0f) {
                s = ((asyncPos.x - node->point.x) * sx + (asyncPos.y - node->point.y) * sy) / lenSq;
                s = s > 0.0f ? std::min(s, 1.0f) : 0.0f;  // NaN (overflowing extremes) too
            }
            int64_t span = AgentTimeDiff(nextTime, node->time);
            int32_t offset = int32_t(std::lround(s * float(span)));
            // The nearest point may be reached too early or too late, so its time is limited to
            // the tolerance around t. On a segment from x = 0 at 1000 to x = 100 at 2000, a copy
            // at x = 30 gives 1300; with t = 1500 and a tolerance of 100 that becomes 1400, so x =
            // 40 is compared.
            int32_t fromT =
                std::clamp(AgentTimeDiff(node->time + uint32_t(offset), t), -tolerance, tolerance);
            uint32_t l = t + uint32_t(fromT);
            // Limiting the time can push it outside this movement, and PointOnNode accepts only
            // times within it.
            if (AgentTimeDiff(l, node->time) >= 0 && AgentTimeDiff(nextTime, l) >= 0) {
                AgentPoint p = PointOnNode(*node, nextPoint, nextTime, l);
                float distSq = DistSq(asyncPos, p);
                if (distSq <= bestDistSq) {
                    match = TrackMatch{node, p, nextPoint};
                    bestDistSq = distSq;
                    matched = true;
                }
            }
        }
        // A standing copy takes the first hit, while a moving one goes on looking for a nearer
        // point in older nodes. The node that started too far before t is still examined before
        // the search ends.
        if ((!asyncMoving && matched) || AgentTimeDiff(t, node->time) > tolerance)
            break;
        nextPoint = node->point;
        nextTime = node->time;
        node = node->next;
    }
    // This makes the search a destructive one: later calls cannot match anything older than the
    // node chosen now.
    if (match.node)
        match.node->next = nullptr;  // older history is no longer needed
    return match;
}

void CAgTrack::Reconcile(uint32_t asyncTime) {
    AgentContext& context = m_context;
    const AgentWorldDims& dims = context.worldDims;
    for (uint32_t id = 0; id < m_states.Count(); ++id) {
        if (!m_states[id].history)
            continue;
        CAgent* async = context.Find(WORLD_ASYNC, id);
        if (!m_states[id].clientControlled) {
            if (!async || async->IsDestroying() || !async->IsInWorld())
                continue;
            AgentPoint pos = async->GetPositionAt(asyncTime);
            TrackMatch match = FindHistoryPoint(id, asyncTime, pos, async->IsMoving());
            AgentPoint hp = match.point;
            // The history point is kept inside the world bounds before it is measured against or
            // used to place the copy.
            hp.x = std::clamp(hp.x, dims.x0, dims.x1);
            hp.y = std::clamp(hp.y, dims.y0, dims.y1);
            const AgentPoint& target = match.target;
            bool restart;
            // A copy too far off is put on the history point and sent on from there. One that is
            // close enough keeps its position and gets a new order only if it is heading for
            // another target.
            if (MapPathDistance(hp, pos, TRACK_MATCH_RADIUS, false) > TRACK_MATCH_RADIUS) {
                async->Place(hp);
                restart = AgentPointIsValid(target) && !SamePoint(target, hp);
            } else {
                restart = AgentPointIsValid(target) && !SamePoint(target, pos) &&
                          !SamePoint(target, async->m_targetPoint);
            }
            if (restart) {
                async->SetMoveSpeed(match.node->moveSpeed, match.node->facingMode);
                async->MoveTo(target, 0, -1);
            }
        }
        // The head is read again, since the matching above works on the same history. A newest
        // node that lags too far behind is renewed from the server copy even when no change was
        // reported.
        const TrackNode* newest = m_states[id].history;
        CAgent* sync = context.Find(WORLD_SYNC, id);
        if (newest && sync &&
            AgentTimeDiff(asyncTime, newest->time) > int32_t(TRACK_HISTORY_REFRESH_MS))
            Record(m_states[id], *sync);
    }
}

// --- Movement changes ---

void CAgTrack::MovementChanged(const CAgent& copy) {
    uint32_t id = copy.Id();
    if (id >= m_states.Count())
        return;
    TrackState& state = m_states[id];
    if (!state.clientControlled) {
        // Changes to the predicted copy are ignored, so the history holds server movement only.
        if (copy.World() == WORLD_SYNC)
            Record(state, copy);
        return;
    }
    // The world is tested first because CheckControlled asserts that it gets the server copy.
    if (copy.World() == WORLD_ASYNC || CheckControlled(copy))
        return;
    // The client's prediction is wrong: start over from the server world.
    state.clientControlled = 0;
    state.history = nullptr;
    Record(state, copy);
    ResyncAll();
}

bool CAgTrack::CheckControlled(const CAgent& sync) {
    ASSERT_TEXT(sync.World() == WORLD_SYNC && IsControlled(sync.Id()),
                "a controlled server copy is checked");
    // True means that the prediction stands, and it is also the answer when there is nothing to
    // compare: no valid server point or no predicted copy in the world.
    if ((sync.IsMoving() && sync.m_facingMode == 9) || !AgentPointIsValid(sync.m_point))
        return true;
    const CAgent* async = m_context.Find(WORLD_ASYNC, sync.Id());
    if (!async || !async->IsInWorld())
        return true;
    // Each copy is taken at the time of its own world, and the two clocks may differ. The path
    // between the places must be short enough, traceable, and open in a straight line to its first
    // traced point.
    AgentPoint from = sync.GetPositionAt(sync.WorldTime());
    AgentPoint to = async->GetPositionAt(async->WorldTime());
    if (MapPathDistance(from, to, TRACK_CONTROLLED_TOLERANCE, true) > TRACK_CONTROLLED_TOLERANCE)
        return false;
    MapPoint trace[4];
    if (!MapTracePath(from, to, TRACK_CONTROLLED_TOLERANCE, 4, trace))
        return false;
    return sync.StraightLineClear(from, trace[0]);
}

void CAgTrack::ResyncAll() {
    AgentContext& context = m_context;
    TArray<CAgent*>& array = context.world[WORLD_ASYNC].agentArray;
    for (uint32_t id = 0; id < array.Count(); ++id) {
        CAgent* async = array[id];
        CAgent* sync = context.Find(WORLD_SYNC, id);
        if (!async || async->IsDestroying() || !sync)
            continue;
        // The old history would pull the copy away from the state it is about to receive, so it is
        // dropped along with the control mark.
        if (id < m_states.Count()) {
            m_states[id].clientControlled = 0;
            m_states[id].history = nullptr;
        }
        // The second argument is false only for the agent in m_controlledAgent, which is why this
        // loop does not clear that field.
        async->CopyFromTwin(*sync, id != m_controlledAgent);
    }
}
