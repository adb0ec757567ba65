// Obstacle and contact events, detours and the straight-line test.
// See Engine/Agent/AgentCollision.h.
#include "Engine/Agent/AgentCollision.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentContext.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// The ids of a neighbour set in increasing order, restartable.
class CNeighbourScan {
public:
    // The scan holds the set's word pointer, not a copy, so the set must not be queried again or
    // resized while a scan over it runs. ContactEvent can therefore call Detour in mid-scan only
    // because the straight-line test fills a different set.
    explicit CNeighbourScan(const CBitArray& set) : m_words(set.Ptr()), m_count(set.Count()) {
        Restart();
    }
    void Restart() {
        m_word = 0;
        // An empty set must not be read at word 0. With m_bits at 0, the first Next steps past the
        // end and returns false.
        m_bits = m_count ? m_words[0] : 0;
    }
    bool Next(uint32_t* id) {
        while (!m_bits) {
            if (++m_word >= m_count)
                return false;
            m_bits = m_words[m_word];
        }
        *id = 32 * m_word + uint32_t(std::countr_zero(m_bits));
        // Clears the lowest set bit, the one just returned. With m_word 1 and bits 0b110000 the
        // ids are 32 + 4 = 36 and then 37.
        m_bits &= m_bits - 1;
        return true;
    }

private:
    const uint32_t* m_words;
    unsigned m_count;
    unsigned m_word = 0;
    uint32_t m_bits = 0;
};

// True when (dx, dy) lies within 60 degrees of the direction (ux, uy);
// a zero vector is never ahead.
bool IsAhead(float ux, float uy, float dx, float dy) {
    // The sign has to be settled before the comparison below, because squaring would make a
    // direction behind look like one ahead.
    float dot = ux * dx + uy * dy;
    if (dot <= 0.0f)
        return false;
    // Comparing squares avoids two square roots. For u = (1, 0), the offset (1, 1) gives 1 > 0.25
    // * 2, which is ahead; (1, 2) gives 1 > 0.25 * 5, which is not.
    float lenSq = (ux * ux + uy * uy) * (dx * dx + dy * dy);
    return dot * dot > AGENT_CONTACT_CONE_COS * AGENT_CONTACT_CONE_COS * lenSq;
}

// The obstacle search box of an agent at p: its link-0 cell rectangle in
// world units (the unclamped one, which an invisible agent has too).
MapRectF ObstacleBox(const CAgent& agent, const AgentPoint& p) {
    AgCellRect r = CAgent::CellRect(p.x, p.y, agent.CellRadius());
    return MapRectF{float(r.x0) * AG_CELL_SIZE, float(r.y0) * AG_CELL_SIZE,
                    float(r.x1) * AG_CELL_SIZE, float(r.y1) * AG_CELL_SIZE};
}

// An event delay in ms for a contact t seconds ahead: 1..60000.
uint32_t ContactDelay(float t) {
    // The cap comes before the conversion, since an infinite or huge float does not fit a
    // uint32_t. Rounding up keeps the event from firing before the contact, and the floor of 1
    // puts a touch at t = 0 into the next millisecond. So 0.0123 s gives 13 ms and 90 s gives
    // 60000.
    return std::max(uint32_t(std::ceil(std::min(t * 1000.0f, float(AGENT_CELL_EVENT_MAX_MS)))), 1u);
}

bool Collides(const CAgent& agent) {
    return (agent.m_flags & AGENT_FLAG_COLLIDE) != 0;
}

// Another agent seen from a mover at `point`: its position at the time, and
// position and velocity relative to the mover.
struct Relative {
    AgentPoint pos;
    float dx, dy, dvx, dvy, dot;
};

// False when `other` takes no part in contacts: itself, out of its world,
// not colliding, or exactly at `point`.
bool RelativeTo(const CAgent& agent, const CAgent* other, uint32_t time, const AgentPoint& point,
                Relative* rel) {
    if (!other || other == &agent || !other->IsInWorld() || !Collides(*other))
        return false;
    rel->pos = other->GetPositionAt(time);
    rel->dx = rel->pos.x - point.x;
    rel->dy = rel->pos.y - point.y;
    if (rel->dx == 0.0f && rel->dy == 0.0f)
        return false;
    rel->dvx = other->m_velocity[0] - agent.m_velocity[0];
    rel->dvy = other->m_velocity[1] - agent.m_velocity[1];
    // Negative while the gap closes and positive while it grows; both callers skip growing gaps
    // unless forced.
    rel->dot = rel->dx * rel->dvx + rel->dy * rel->dvy;
    return true;
}

}  // namespace

// Solves |d + v * t| = r for the first touch, which is relSpeedSq * t^2 + 2 * dot * t + c = 0 with
// c = distSq - radiusSq. For centres 100 apart closing at 10 with contact distance 20: c = 9600,
// disc = 1000000 - 960000 = 40000, and t = (1000 - 200) / 100 = 8 s.
float AgentTimeToContact(float distSq, float relSpeedSq, float dot, float radiusSq) {
    if (relSpeedSq == 0.0f)
        return AGENT_INF;
    float c = distSq - radiusSq;
    ASSERT_TEXT(c >= 0.0f, "time to contact is asked only of circles apart");
    float disc = dot * dot - relSpeedSq * c;
    // A negative value means the circles miss, and zero means they only graze, which counts as no
    // contact.
    if (disc <= 0.0f)
        return AGENT_INF;
    float t = (-dot - std::sqrt(disc)) / relSpeedSq;
    // The smaller root is the moment of touching. It is negative when the circles are moving
    // apart, so the touch would lie in the past.
    return t < 0.0f ? AGENT_INF : t;
}

// --- The agent's collision operations ---

float CAgent::CombinedRadiusSq(const CAgent& a, const CAgent& b) {
    // Agents of one definition keep its spacing on top of their radii, except team mates, who use
    // twice the smaller team radius. A team token of 0 is no team, and two mates lose the team
    // distance when either one targets the other. The result does not depend on the argument
    // order, which callers vary.
    float r;
    if (a.m_agentDef == b.m_agentDef) {
        if (a.m_teamToken && a.m_teamToken == b.m_teamToken && a.m_targetAgent != b.m_agent &&
            b.m_targetAgent != a.m_agent)
            r = 2.0f * std::min(a.m_teamRadius, b.m_teamRadius);
        else
            r = a.m_boundingRadius + b.m_boundingRadius + a.m_context.def[a.m_agentDef].spacing;
    } else {
        r = a.m_boundingRadius + b.m_boundingRadius;
    }
    return r * r;
}

// Finds a point beside p, at right angles to the current velocity and on the side away from the
// centre c, or returns the invalid position. For p = (0, 0), target (100, 0), c = (20, 5), radius
// 20 and velocity along +x: dist = 5, offset = 20 + 10 - 5 = 25, and the detour is (0, -25), which
// is 30 to the side of the centre.
AgentPoint CAgent::Detour(const AgentPoint& p, const MapVec2& c, float radiusSq) {
    const AgentPoint& target = m_targetPoint;
    if (!AgentPointIsValid(target))
        return AGENT_INVALID_POSITION;
    float tx = target.x - p.x;
    float ty = target.y - p.y;
    float cx = target.x - c.x;
    float cy = target.y - c.y;
    float vSq = m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1];
    // Standing on the target or without velocity there is no direction to divide by, and a target
    // inside the contact circle cannot be reached by going round it.
    if ((tx == 0.0f && ty == 0.0f) || vSq == 0.0f || radiusSq > cx * cx + cy * cy)
        return AGENT_INVALID_POSITION;
    float len = std::sqrt(tx * tx + ty * ty);
    // Signed distance of the centre from the line p -> target (left positive).
    float dist = (-ty / len) * (c.x - p.x) + (tx / len) * (c.y - p.y);
    float radius = std::sqrt(radiusSq);
    // The contact has just happened, so the centre lies within the circle's
    // reach of the line; rounding (or a map that reports a far obstacle)
    // can break that, and then there is no sensible side step.
    if (!(std::fabs(dist) <= radius + 1.0f))
        return AGENT_INVALID_POSITION;
    // The check above bounds the step: it is at least AGENT_DETOUR_CLEARANCE - 1 and at most
    // radius + AGENT_DETOUR_CLEARANCE.
    float offset = radius + AGENT_DETOUR_CLEARANCE - std::fabs(dist);
    float vLen = std::sqrt(vSq);
    float wx = -m_velocity[1] / vLen;
    float wy = m_velocity[0] / vLen;
    float sign = dist > 0.0f ? -1.0f : 1.0f;
    AgentPoint d{p.x + sign * offset * wx, p.y + sign * offset * wy, p.plane, 0};
    const AgentWorldDims& dims = m_context.worldDims;
    // Written as a negated range test so that a NaN coordinate is refused too.
    if (!(d.x >= dims.x0 && d.x <= dims.x1 && d.y >= dims.y0 && d.y <= dims.y1))
        return AGENT_INVALID_POSITION;
    if (!MapIsWalkable(d) || !StraightLineClear(p, d))
        return AGENT_INVALID_POSITION;
    MapPoint trace[4];
    // The detour was given p's plane without asking the map, so each traced point must still be on
    // that plane.
    unsigned n = MapTraceMove(p, MapVec2{d.x - p.x, d.y - p.y}, 0, 4, trace);
    for (unsigned i = 0; i < n; ++i)
        if (trace[i].plane != p.plane)
            return AGENT_INVALID_POSITION;
    return d;
}

// Tests whether a move can start, not whether the whole line is free. Another agent blocks only if
// it is ahead and already within contact distance of `from`; one further along is left to
// ContactEvent.
bool CAgent::StraightLineClear(const AgentPoint& from, const AgentPoint& to) const {
    float lx = to.x - from.x;
    float ly = to.y - from.y;
    // Each call overwrites this shared set, so no caller may keep ids in it across the test.
    CBitArray& set = m_context.scratchSetA;
    m_context.world[m_world].cellMap.Query(&set, 0, m_cellRect[0]);
    uint32_t now = WorldTime();
    CNeighbourScan scan(set);
    for (uint32_t id; scan.Next(&id);) {
        const CAgent* e = m_context.Find(m_world, id);
        if (!id || id == m_agent || !e || !e->IsInWorld())
            continue;
        AgentPoint pe = e->GetPositionAt(now);
        float ex = pe.x - from.x;
        float ey = pe.y - from.y;
        if (IsAhead(lx, ly, ex, ey) && CombinedRadiusSq(*this, *e) >= ex * ex + ey * ey)
            return false;
    }
    // The segment has not begun, so m_velocity still describes the old one. The speed it would
    // have is built from the move and maximum speeds, and a line of no length gets zero velocity
    // instead of a division by zero.
    float speed = m_moveSpeed * m_maxSpeed;
    float len = std::sqrt(lx * lx + ly * ly);
    MapVec2 velocity =
        len > 0.0f ? MapVec2{lx / len * speed, ly / len * speed} : MapVec2{0.0f, 0.0f};
    MapVec2 centre;
    float obstacleRadius;
    float t = MapQueryObstacleTime(from, velocity, m_boundingRadius, ObstacleBox(*this, from),
                                   &centre, &obstacleRadius);
    // At a speed of 300 units per second the margin of 0.0005 s is 0.15 units of travel.
    return t >= AGENT_STRAIGHT_LINE_MARGIN_S;
}

// --- Events ---

bool CAgCollision::ObstacleEvent(CAgent& agent, uint32_t time, const AgentPoint& point) {
    bool handled = false;
    // Each pass predicts afresh, because handling a touch changes the agent's movement. The loop
    // ends when the agent stands, when the next obstacle lies in the future, or when no detour is
    // found.
    for (;;) {
        if ((agent.m_velocity[0] == 0.0f && agent.m_velocity[1] == 0.0f) || !Collides(agent) ||
            !AgentPointIsValid(point)) {
            agent.m_timeObstacleEvent = 0;
            return handled;
        }
        MapVec2 centre;
        float obstacleRadius = 0.0f;
        float t = MapQueryObstacleTime(point, MapVec2{agent.m_velocity[0], agent.m_velocity[1]},
                                       agent.m_boundingRadius, ObstacleBox(agent, point), &centre,
                                       &obstacleRadius);
        // Stays in place for obstacles beyond the horizon and is stored as 0 below. Otherwise the
        // time is rounded to the nearest millisecond: 0.0006 s is an event in 1 ms, while 0.0004 s
        // rounds to 0 and is handled now as a touch.
        uint32_t delay = AGENT_NO_EVENT_MS;
        if (t <= AGENT_OBSTACLE_HORIZON_S)
            delay = uint32_t(std::lround(std::max(t, 0.0f) * 1000.0f));
        if (delay) {
            agent.m_timeObstacleEvent =
                delay == AGENT_NO_EVENT_MS ? 0 : AgentEventTime(time + delay);
            return handled;
        }
        // Touching an obstacle now.
        handled = true;
        float reach = agent.m_boundingRadius + obstacleRadius;
        const AgentPoint& target = agent.m_targetPoint;
        float tx = target.x - centre.x;
        float ty = target.y - centre.y;
        if (!(agent.m_flags & AGENT_FLAG_PASS_BLOCKED_TARGET) &&
            reach * reach > tx * tx + ty * ty) {
            // The target lies behind the obstacle's reach: the move ends here.
            agent.Post(AGENT_NOTIFY_MOVE_ENDED, &agent.m_moveCookie);
            agent.Stop(point);
            continue;
        }
        // Counts the attempt even if no detour comes of it. The values 0 to 5 allow a detour; at 6
        // the agent has used them up.
        uint32_t detours = agent.m_detourCount++;
        if (detours < AGENT_MAX_DETOURS) {
            AgentPoint detour = agent.Detour(point, centre, reach * reach);
            if (AgentPointIsValid(detour)) {
                agent.StartSegment(detour, true, false);
                agent.UpdateCells(time, point);
                continue;
            }
        }
        // No way around: the agent keeps its segment and predicts nothing more.
        agent.m_timeObstacleEvent = 0;
        return true;
    }
}

// Handles each touch at `time` and stores the earliest later one in m_timeRadiusEvent. With
// recalcAll the old prediction is dropped; with forced, agents whose gap is growing are considered
// as well. Returns whether a touch was handled.
bool CAgCollision::ContactEvent(CAgent& agent, uint32_t time, const AgentPoint& point,
                                bool recalcAll, bool forced) {
    uint32_t best = AGENT_NO_EVENT_MS;
    // A prediction still ahead stays as the upper limit, so only an earlier contact replaces it:
    // an event at 1250 seen at 1000 leaves 250 ms to beat.
    if (agent.m_timeRadiusEvent && !recalcAll && AgentTimeDiff(agent.m_timeRadiusEvent, time) > 0)
        best = agent.m_timeRadiusEvent - time;
    float bestSec = float(best) * 0.001f;
    bool handled = false;
    if (AgentPointIsValid(point)) {
        AgentContext& context = agent.m_context;
        CBitArray& set = agent.m_neighbours;
        context.world[agent.m_world].cellMap.Query(&set, 0, agent.m_cellRect[1]);
        CNeighbourScan scan(set);
        for (uint32_t id; scan.Next(&id);) {
            // Tested for each neighbour because handling a touch may have stopped the agent, which
            // ends the scan.
            if (!agent.IsMoving() || !Collides(agent))
                break;
            const CAgent* o = context.Find(agent.m_world, id);
            Relative r;
            if (!RelativeTo(agent, o, time, point, &r) || (r.dot > 0.0f && !forced) ||
                !IsAhead(agent.m_velocity[0], agent.m_velocity[1], r.dx, r.dy))
                continue;
            float radiusSq = CAgent::CombinedRadiusSq(*o, agent);
            float distSq = r.dx * r.dx + r.dy * r.dy;
            if (radiusSq < distSq) {
                float t =
                    AgentTimeToContact(distSq, r.dvx * r.dvx + r.dvy * r.dvy, r.dot, radiusSq);
                // An infinite time is never smaller, so agents that will not meet leave the
                // prediction alone.
                if (t < bestSec) {
                    bestSec = t;
                    best = ContactDelay(t);
                }
                continue;
            }
            // Touching now.
            handled = true;
            // Touching the target agent is the goal of the move, so it ends in arrival and not in
            // a detour.
            if (id == agent.m_targetAgent) {
                agent.Post(AGENT_NOTIFY_ARRIVED, &agent.m_moveCookie, id);
                agent.Stop(point);
            } else {
                uint32_t detours = agent.m_detourCount++;
                bool atTarget = agent.m_targetPoint.x == agent.m_point.x &&
                                agent.m_targetPoint.y == agent.m_point.y;
                AgentPoint detour = AGENT_INVALID_POSITION;
                if (!atTarget && detours < AGENT_MAX_DETOURS)
                    detour = agent.Detour(point, MapVec2{r.pos.x, r.pos.y}, radiusSq);
                if (AgentPointIsValid(detour)) {
                    agent.StartSegment(detour, true, false);
                    // The new segment has a new direction, which makes the old obstacle prediction
                    // void. This call may itself detour or stop the agent, and the restarted scan
                    // then works with that result.
                    ObstacleEvent(agent, time, point);
                    agent.UpdateCells(time, point);
                } else {
                    // Unlike ObstacleEvent, which leaves the segment in place when no detour is
                    // found, a blocked contact with an agent ends the move.
                    agent.Post(AGENT_NOTIFY_MOVE_ENDED, &agent.m_moveCookie);
                    agent.Stop(point);
                }
            }
            // Neighbours already passed over were judged against the old velocity and may now be
            // in the way.
            scan.Restart();  // scan again from the first neighbour
        }
    }
    agent.m_timeRadiusEvent = best == AGENT_NO_EVENT_MS ? 0 : AgentEventTime(time + best);
    return handled;
}

// Lets the moving neighbours know of this agent's change by bringing their contact events forward;
// it never delays one. The neighbour's heading is not tested here, only in ContactEvent.
void CAgCollision::OthersContact(CAgent& agent, uint32_t time, const AgentPoint& point,
                                 bool /*recalcAll*/, bool forced) {
    if (!AgentPointIsValid(point) || !Collides(agent))
        return;
    AgentContext& context = agent.m_context;
    CBitArray& set = context.scratchSetB;
    context.world[agent.m_world].cellMap.Query(&set, 1, agent.m_cellRect[0]);
    CNeighbourScan scan(set);
    for (uint32_t id; scan.Next(&id);) {
        CAgent* g = context.Find(agent.m_world, id);
        // The same relation seen from g: d . dv does not change sides.
        Relative r;
        // RelativeTo must come first, as it rejects the null that Find returns for an id without
        // an agent.
        if (!RelativeTo(agent, g, time, point, &r) || !g->IsMoving() || (r.dot > 0.0f && !forced))
            continue;
        float radiusSq = CAgent::CombinedRadiusSq(agent, *g);
        float distSq = r.dx * r.dx + r.dy * r.dy;
        // Overlapping circles skip AgentTimeToContact, which asserts that they are apart;
        // ContactDelay turns the 0 into 1 ms.
        float t = radiusSq >= distSq
                      ? 0.0f
                      : AgentTimeToContact(distSq, r.dvx * r.dvx + r.dvy * r.dvy, r.dot, radiusSq);
        // With an event 500 ms away, a contact in 0.3 s replaces it and one in 0.7 s does not.
        // Without an event, any finite time counts.
        bool sooner = g->m_timeRadiusEvent
                          ? t < float(AgentTimeDiff(g->m_timeRadiusEvent, time)) * 0.001f
                          : std::isfinite(t);
        if (!sooner)
            continue;
        g->m_timeRadiusEvent = AgentEventTime(time + ContactDelay(t));
        g->Reschedule(time);
    }
}
