// One copy of one agent in one world. See Engine/Agent/Agent.h.
#include "Engine/Agent/Agent.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgentContext.h"

#include <algorithm>
#include <cmath>

namespace {

float WrapAngle(float diff) {
    if (diff > AGENT_PI)
        diff -= AGENT_TWO_PI;
    else if (diff < -AGENT_PI)
        diff += AGENT_TWO_PI;
    return diff;
}

// Unit vector by the table-driven reciprocal square root, so facings are
// the same on every processor.
void NormalizeFast(float* x, float* y) {
    float lenSq = *x * *x + *y * *y;
    // A zero vector has no direction, and its reciprocal root would not be finite.
    if (lenSq == 0.0f)
        return;
    MathRSqrt(&lenSq);
    *x *= lenSq;
    *y *= lenSq;
}

// Rectangles are clamped to the map afterwards, which lies within the
// signed-byte range; so is every coordinate here.
int8_t CellCoord(float v) {
    // The clamp comes before the cast because converting a float outside the range of int8_t is
    // undefined.
    return int8_t(std::clamp(v, -128.0f, 127.0f));
}

}  // namespace

CAgent::CAgent(AgentContext& context, uint32_t world, const AgentCreateInfo& info)
    : m_context(context),
      m_agent(info.agent),
      m_defParam(info.defParam),
      m_agentDef(info.agentDef),
      m_flags(info.flags & AGENT_FLAGS_PUBLIC),
      m_world(world),
      m_pointTime(info.pointTime),
      m_maxSpeed(info.maxSpeed),
      m_moveSpeed(info.moveSpeed),
      m_facing{info.directionX, info.directionY},
      m_facingMode(info.facingMode & AGENT_FACING_MASK),
      m_boundingRadius(info.boundingRadius),
      m_teamToken(info.teamToken),
      m_teamRadius(info.teamRadius) {
    ASSERT_TEXT(m_teamRadius <= m_boundingRadius,
                "the team radius never exceeds the bounding radius");
    ASSERT_TEXT(info.agent && info.agent < AGENT_MAX_ID, "agent ids are checked before creation");
    ASSERT_TEXT(info.agentDef && info.agentDef < AGENT_MAX_DEF_COUNT, "a definition 1..8");
    m_tieBreak = info.agent;
    m_neighbours.SetChunkSize(64);

    TArray<CAgent*>& array = context.world[world].agentArray;
    // The array is indexed by agent id, so it may grow by several slots at once. The new ones are
    // zeroed, since a null entry is what marks an id as free.
    if (array.Count() <= m_agent) {
        unsigned old = array.Count();
        array.SetCount(m_agent + 1);
        array.Zero(old, m_agent + 1 - old);
    }
    ASSERT_TEXT(!array[m_agent], "an agent's slot is empty when it is created");
    array[m_agent] = this;
    context.world[world].cellMap.ReserveId(m_agent);
    context.track->RegisterAgent(*this);

    // Just the WORLD_SYNC copy has a notification handler. The factory supplies it, and it is
    // subscribed before the created event is posted so that the event finds it in place.
    if (world == WORLD_SYNC) {
        AgentClassFactory factory = context.def[m_agentDef].classFactoryFunc;
        ASSERT_TEXT(factory, "the agent's definition has a class factory");
        AgentNotifyProc proc = nullptr;
        void* userData = nullptr;
        float radius[3] = {0.0f, 0.0f, 0.0f};
        uint32_t masks[3] = {0, 0, 0};
        factory(m_agent, m_defParam, 0, &proc, &userData, radius, masks);
        ASSERT_TEXT(radius[0] == 0.0f && radius[2] == 0.0f,
                    "a client agent has no visibility rings");
        context.notifyQueue.Subscribe(m_agent, proc, userData);
        context.notifyQueue.Post(context, AGENT_NOTIFY_CREATED, m_agent, 0, 0);
    }

    // Without a valid position the agent exists but is not in its world: the flag stays clear and
    // UpdateCells below gives it empty rectangles.
    if (AgentPointIsValid(info.position)) {
        m_flags |= INTERNAL_FLAG_IN_WORLD;
        m_mapPoint = m_point = info.position;
        // A stop time means the agent is created in the middle of a move. Position and velocity
        // then refer to m_pointTime, which may lie before the world's present time.
        if (info.stopTime) {
            m_detourCount = info.detourCount;
            m_velocity[0] = info.velocityX;
            m_velocity[1] = info.velocityY;
            m_segmentPoint = info.segmentPoint;
            m_targetAgent = info.targetAgent;
            m_targetPoint = info.targetPoint;
            m_timeStopMovement = info.stopTime;
            // A segment that ends somewhere other than the target is one leg of a detour; OnTimer
            // goes on to the target when the leg ends.
            if (m_targetPoint.x != m_segmentPoint.x || m_targetPoint.y != m_segmentPoint.y ||
                m_targetPoint.plane != m_segmentPoint.plane)
                m_flags |= INTERNAL_FLAG_DETOUR;
        }
    }
    if (info.rotationEndTime)
        m_timeStopRotation = info.rotationEndTime;

    uint32_t e = WorldTime();
    // m_point keeps its older base time; p is where the agent stands now, and the cells and
    // contacts need that one.
    AgentPoint p = IsInWorld() ? GetPositionAt(e) : AGENT_INVALID_POSITION;
    UpdateCells(e, p);
    // Both events are set to the present, so the first timer run makes the agent's own obstacle
    // and contact checks.
    m_timeObstacleEvent = AgentEventTime(e);
    m_timeRadiusEvent = AgentEventTime(e);
    context.collision->OthersContact(*this, e, p, true, false);
    Reschedule(e);
}

CAgent::~CAgent() {
    ASSERT_TEXT(IsDestroying() && !IsInWorld(), "agents are deleted only after their removal");
    // Mirrors the constructor, where the WORLD_SYNC copy alone subscribes.
    if (m_world == WORLD_SYNC)
        m_context.notifyQueue.Unsubscribe(m_agent);
    TArray<CAgent*>& array = m_context.world[m_world].agentArray;
    // The slot is cleared only if it still refers to this object.
    if (m_agent < array.Count() && array[m_agent] == this)
        array[m_agent] = nullptr;
    m_context.track->ReleaseAgent(*this);
    // The timer node leaves its queue in the base destructor.
}

uint32_t CAgent::WorldTime() const {
    return m_context.Time(m_world);
}

float CAgent::CellRadius() const {
    return m_context.def[m_agentDef].spacing * 0.5f + m_boundingRadius;
}

AgCellRect CAgent::CellRect(float x, float y, float r) {
    // The rectangle reaches past the agent on each side. An extent from 2.3 to 4.6 cells gives 2
    // to 5, and one from exactly 3 to 4 gives 2 to 5 as well. Before clamping, a side is therefore
    // never level with the agent's edge, which UpdateCells relies on for the time until the next
    // crossing.
    return AgCellRect{CellCoord(std::ceil((x - r) / AG_CELL_SIZE) - 1.0f),
                      CellCoord(std::ceil((y - r) / AG_CELL_SIZE) - 1.0f),
                      CellCoord(std::floor((x + r) / AG_CELL_SIZE) + 1.0f),
                      CellCoord(std::floor((y + r) / AG_CELL_SIZE) + 1.0f)};
}

void CAgent::Post(uint32_t kind, uint32_t* cookie, uint32_t agent2) {
    // Move and rotation results are reported by the WORLD_ASYNC copy alone, so the two copies do
    // not report the same event twice. The cookie is spent by the first report; a later one
    // carries 0.
    if (m_world != WORLD_ASYNC)
        return;
    m_context.notifyQueue.Post(m_context, kind, m_agent, agent2, *cookie);
    *cookie = 0;
}

void CAgent::TrackMovementChanged() {
    m_context.track->MovementChanged(*this);
}

// --- Position and facing at a time ---

AgentPoint CAgent::Extrapolate(uint32_t t) const {
    ASSERT_TEXT(AgentPointIsValid(m_point), "an extrapolated agent has a position");
    ASSERT_TEXT(!IsMoving() || AgentTimeDiff(t, m_timeStopMovement) <= 0,
                "a moving agent is extrapolated only up to its stop time");
    // Velocities are per second and times in milliseconds: 250 units per second over 400 ms moves
    // the point 100 units.
    float dt = float(AgentTimeDiff(t, m_pointTime));
    const AgentWorldDims& dims = m_context.worldDims;
    float x = m_point.x + m_velocity[0] * dt * 0.001f;
    float y = m_point.y + m_velocity[1] * dt * 0.001f;
    // Rounding could carry the point slightly over the edge of the world, so it is held within the
    // bounds.
    return AgentPoint{std::clamp(x, dims.x0, dims.x1), std::clamp(y, dims.y0, dims.y1),
                      m_point.plane, 0};
}

AgentPoint CAgent::GetPositionAt(uint32_t t) const {
    if (!IsMoving()) {
        // Standing: the point itself (the collision code asks this of every
        // neighbour, so it skips the arithmetic).
        ASSERT_TEXT(AgentPointIsValid(m_point), "a located agent has a position");
        return AgentPoint{m_point.x, m_point.y, m_point.plane, 0};
    }
    // From the stop time on, the answer is the segment's exact end. The duration was cut to whole
    // milliseconds, so extrapolating would miss it slightly.
    if (AgentTimeDiff(t, m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return Extrapolate(t);
}

float CAgent::GetAngleAt(uint32_t t) {
    // AGENT_INF marks an angle not yet worked out from the facing vector. SetFacingMode leaves it
    // so, and the arctangent is paid for when an angle is first needed.
    if (m_facingAngle == AGENT_INF)
        m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
    float a0 = m_facingAngle;
    if (!IsRotating())
        return a0;
    // The turn goes the shorter way round; the sign of the difference picks the direction.
    float diff = WrapAngle(m_targetAngle - a0);
    float rate = diff < 0.0f ? -m_rotationRate : m_rotationRate;
    // The result does not stop at the target angle, so callers must not ask for a time after the
    // rotation's end. fmod brings the sum within one turn, which a single WrapAngle can then
    // handle.
    float a = std::fmod(a0 + rate * 0.001f * float(AgentTimeDiff(t, m_pointTime)), AGENT_TWO_PI);
    return WrapAngle(a);
}

void CAgent::GetFacingAt(uint32_t t, float* x, float* y) {
    if (!IsRotating()) {
        *x = m_facing[0];
        *y = m_facing[1];
        return;
    }
    // The time is held at the rotation's end because GetAngleAt would turn on past the target.
    float a = GetAngleAt(AgentTimeDiff(t, m_timeStopRotation) >= 1 ? m_timeStopRotation : t);
    *x = std::cos(a);
    *y = std::sin(a);
}

// Moves the base of the motion to the present. Position and angle share m_pointTime, so both are
// brought up to date before it changes; otherwise the one left behind would lose the time in
// between. Callers do this before they change a velocity or end a rotation, so that the time
// already spent counts at the old rate.
void CAgent::UpdatePoint() {
    uint32_t t = WorldTime();
    if (IsMoving()) {
        m_point = Extrapolate(t);
        m_context.world[m_world].cellMap.AssertInside(m_point.x, m_point.y);
    }
    if (IsRotating()) {
        float a = GetAngleAt(t);
        m_facingAngle = a;
        m_facing[0] = std::cos(a);
        m_facing[1] = std::sin(a);
    }
    m_pointTime = t;
}

// --- Movement ---

void CAgent::StartSegment(const AgentPoint& segmentPoint, bool isDetour, bool setFacing) {
    ASSERT_TEXT(AgentPointIsValid(segmentPoint) && AgentPointIsValid(m_point),
                "a segment joins two points");
    const CAgMap& cells = m_context.world[m_world].cellMap;
    cells.AssertInside(segmentPoint.x, segmentPoint.y);
    // Must come before the new velocity is set, or the way already covered would be reckoned with
    // it.
    UpdatePoint();
    // m_mapPoint keeps the last walkable position, so a point off the walkable map leaves it
    // unchanged.
    if (MapIsWalkable(m_point))
        m_mapPoint = m_point;
    // Unless the agent may turn while moving, starting a segment ends its rotation at the angle
    // UpdatePoint has just stored.
    if (!(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING)) {
        m_rotationRate = 0.0f;
        m_targetAngle = 0.0f;
        m_timeStopRotation = 0;
    }
    if (isDetour) {
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_detourCount = 0;
        m_flags &= ~INTERNAL_FLAG_DETOUR;
    }
    float dx = segmentPoint.x - m_point.x;
    float dy = segmentPoint.y - m_point.y;
    float distSq = dx * dx + dy * dy;
    // This case also keeps a zero distance out of the divisions below.
    if (distSq <= 1.0f) {
        // Close enough: jump there and arrive at the next millisecond.
        m_point = segmentPoint;
        m_segmentPoint = segmentPoint;
        m_velocity[0] = m_velocity[1] = 0.0f;
        m_timeStopMovement = AgentEventTime(m_pointTime + 1);
        return;
    }
    m_segmentPoint = segmentPoint;
    float speed = m_moveSpeed * m_maxSpeed;
    float dist = std::sqrt(distSq);
    // A standing speed never arrives: the segment ends at the furthest time
    // a timer can be set ahead.
    float durationMs = speed > 0.0f ? std::floor(dist * 1000.0f / speed) : float(AGENT_NO_EVENT_MS);
    // The limit is tested before the cast, since a very slow agent could give a duration too large
    // for uint32_t. 100 units at 288 per second take 347 ms after rounding down.
    uint32_t duration =
        durationMs >= float(AGENT_NO_EVENT_MS) ? AGENT_NO_EVENT_MS : uint32_t(durationMs);
    m_timeStopMovement = AgentEventTime(m_pointTime + duration);
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    // OnTimer passes false when a detour leg ends, so the agent keeps its facing for the rest of
    // the way.
    if (setFacing)
        SetFacingMode(dx / dist, dy / dist, m_facingMode);
    TrackMovementChanged();
}

void CAgent::MoveTo(const AgentPoint& target, uint32_t targetAgent, int32_t plane) {
    ASSERT_TEXT(IsInWorld(), "only an agent in its world moves");
    // The new segment is computed from the current m_moveSpeed, so the change made by SetMoveSpeed
    // is now in effect.
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != -1)
        m_point.plane = uint32_t(plane);
    m_segmentPoint = target;
    m_targetAgent = targetAgent;
    m_targetPoint = target;
    StartSegment(target, false, true);
    // From here the order matters: the segment gives the velocity, UpdateCells derives the next
    // cell crossing from it, the collision checks follow at the same time and place, and
    // Reschedule comes last because it picks the earliest of the event times that result.
    uint32_t t = m_pointTime;
    UpdateCells(t, m_point);
    m_context.collision->ObstacleEvent(*this, t, m_point);
    m_context.collision->ContactEvent(*this, t, m_point, true, false);
    m_context.collision->OthersContact(*this, t, m_point, true, false);
    Reschedule(t);
}

void CAgent::SetMoveSpeed(float fraction, uint32_t mode) {
    ASSERT_TEXT(fraction >= AGENT_MIN_MOVE_SPEED && fraction <= AGENT_MAX_MOVE_SPEED,
                "a move-speed fraction");
    ASSERT_TEXT(mode <= AGENT_FACING_MASK, "a facing mode");
    // The speed is only stored; m_velocity and the stop time still follow the old one. A MoveTo
    // must come before the next timer run, which asserts that this flag is clear.
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    m_facingMode = mode;
    m_moveSpeed = fraction;
}

void CAgent::SetMaxSpeed(float speed) {
    ASSERT_TEXT(speed >= 0.0f, "speeds are never negative");
    // The position is settled at the old speed first. Unlike SetMoveSpeed, this call then issues
    // the move again itself, straight to the final target. A standing agent has an invalid target
    // and just keeps the new value.
    UpdatePoint();
    m_maxSpeed = speed;
    if (IsInWorld() && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

void CAgent::Stop(const AgentPoint& point) {
    ASSERT_TEXT(AgentPointIsValid(point), "an agent stops at a position");
    // Brings the angle and base time up to date; the position it computes is replaced by the given
    // point.
    UpdatePoint();
    m_velocity[0] = m_velocity[1] = 0.0f;
    m_point = point;
    // The invalid target marks the agent as standing, which SetMaxSpeed checks before it moves the
    // agent again.
    m_segmentPoint = m_targetPoint = AgentPoint{AGENT_INF, AGENT_INF, 0, 0};
    m_targetAgent = 0;
    if (MapIsWalkable(point))
        m_mapPoint = point;
    // The radius event and any rotation keep their times. The timer is not touched either, so
    // callers that need a new wake-up call Reschedule themselves.
    m_timeCellEvent = m_timeObstacleEvent = m_timeStopMovement = 0;
    TrackMovementChanged();
}

void CAgent::StopMovement() {
    if (!IsInWorld())
        return;
    Post(AGENT_NOTIFY_MOVE_ENDED, &m_moveCookie);
    UpdatePoint();
    Stop(m_point);
    ASSERT_TEXT(m_pointTime == WorldTime(), "a stop re-bases the agent to the world's time");
    // The neighbours' contacts were worked out for a moving agent, so they are done again now that
    // it stands.
    m_context.collision->OthersContact(*this, m_pointTime, m_point, true, false);
}

void CAgent::Place(const AgentPoint& point) {
    uint32_t t = WorldTime();
    // Both branches leave the agent standing at the point. The second does not change m_pointTime,
    // because a rotation in progress still counts from it.
    if (IsMoving()) {
        Stop(point);
    } else {
        m_point = point;
        if (MapIsWalkable(point))
            m_mapPoint = point;
        TrackMovementChanged();
    }
    // Also takes the agent off the map when the caller has cleared its in-world flag, as
    // RemoveFromWorld does.
    UpdateCells(t, point);
    m_timeObstacleEvent = 0;
    m_context.collision->ContactEvent(*this, t, point, true, true);
    m_context.collision->OthersContact(*this, t, point, true, true);
    Reschedule(t);
}

void CAgent::SetFacingMode(float x, float y, uint32_t mode) {
    ASSERT_TEXT(mode <= AGENT_FACING_MASK, "a facing mode");
    float fx, fy;
    // Turns the unit movement direction (x, y) into a facing. For a move along (1, 0), mode 2
    // gives (2, -1), about 27 degrees to one side, and mode 3 the mirror image (2, 1); mode 4
    // faces backwards, modes 5 and 6 give (-1, -1) and (-1, 1), and modes 7 and 8 face square to
    // the side. Mode 0 leaves the facing as it is.
    switch (mode) {
        case 1:
            fx = x;
            fy = y;
            break;
        case 2:
            fx = 2.0f * x + y;
            fy = 2.0f * y - x;
            break;
        case 3:
            fx = 2.0f * x - y;
            fy = 2.0f * y + x;
            break;
        case 4:
            fx = -x;
            fy = -y;
            break;
        case 5:
            fx = -x + y;
            fy = -y - x;
            break;
        case 6:
            fx = -x - y;
            fy = -y + x;
            break;
        case 7:
            fx = y;
            fy = -x;
            break;
        case 8:
            fx = -y;
            fy = x;
            break;
        default:
            return;
    }
    // These four mix both components and lengthen the vector by the root of 5 or of 2. The others
    // keep the length of the input.
    if (mode == 2 || mode == 3 || mode == 5 || mode == 6)
        NormalizeFast(&fx, &fy);
    m_facing[0] = fx;
    m_facing[1] = fy;
    // The stored angle belonged to the old vector; GetAngleAt works out the new one on demand.
    m_facingAngle = AGENT_INF;
}

// --- Rotation ---

void CAgent::Rotate(float targetAngle, float rate) {
    ASSERT_TEXT(IsInWorld(), "only an agent in its world turns");
    // A moving agent without the flag takes its facing from its movement, so the request is
    // dropped.
    if (IsMoving() && !(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING))
        return;
    m_targetAngle = targetAngle;
    m_rotationRate = rate;
    UpdatePoint();
    uint32_t t = m_pointTime;
    uint32_t end;
    // An infinite target is a turn without end, its sign giving the direction. It gets the
    // furthest end time a timer can hold.
    if (std::isinf(targetAngle)) {
        end = t + AGENT_NO_EVENT_MS;
    } else {
        if (m_facingAngle == AGENT_INF)
            m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
        float diff = WrapAngle(targetAngle - m_facingAngle);
        // A difference of 1.5 at a rate of 3 per second takes 500 ms. A rate of zero never arrives
        // and gets the furthest time too.
        float ms =
            rate > 0.0f ? std::floor(std::fabs(diff) * 1000.0f / rate) : float(AGENT_NO_EVENT_MS);
        end = t + (ms >= float(AGENT_NO_EVENT_MS) ? AGENT_NO_EVENT_MS : uint32_t(ms));
    }
    m_timeStopRotation = AgentEventTime(end);
    Reschedule(m_pointTime);
}

void CAgent::StopRotation() {
    if (!IsInWorld())
        return;
    Post(AGENT_NOTIFY_ROTATION_STOPPED, &m_rotateCookie);
    // The angle reached so far is stored before the rate is cleared, since it could not be
    // computed afterwards.
    UpdatePoint();
    m_rotationRate = m_targetAngle = 0.0f;
    m_timeStopRotation = 0;
}

// --- Flags and team ---

void CAgent::SetFlags(uint32_t flags) {
    uint32_t old = m_flags;
    // The bits in INTERNAL_FLAGS_KEPT come from the old value, so a caller cannot change the
    // agent's internal state through its public flags.
    m_flags = (flags & ~INTERNAL_FLAGS_KEPT) | (old & INTERNAL_FLAGS_KEPT);
    // Visibility decides whether the link-0 rectangle is empty. Placing the agent again where it
    // stands renews its cells and contacts.
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        ASSERT_TEXT(!IsMoving(), "visibility changes only while standing");
        if (IsInWorld())
            Place(m_point);
    }
}

void CAgent::SetTeamToken(uint32_t token) {
    m_teamToken = token;
    if (m_world == WORLD_ASYNC)
        m_context.notifyQueue.Post(m_context, AGENT_NOTIFY_TEAM, m_agent, 0, token);
}

// --- Cells ---

bool CAgent::UpdateCells(uint32_t a, const AgentPoint& p) {
    // Stays 0, meaning no event, unless a crossing is found below.
    m_timeCellEvent = 0;
    CAgMap& cells = m_context.world[m_world].cellMap;
    // Empty rectangles take the agent out of both links; this is how a removed agent leaves the
    // map.
    if (!AgentPointIsValid(p) || !IsInWorld()) {
        bool changed = cells.SetAgentRect(0, m_agent, &m_cellRect[0], AG_CELL_RECT_EMPTY);
        changed |= cells.SetAgentRect(1, m_agent, &m_cellRect[1], AG_CELL_RECT_EMPTY);
        return changed;
    }
    float r = CellRadius();
    bool invisible = (m_flags & AGENT_FLAG_INVISIBLE) != 0;
    // On a client both links use the cell radius; the link-0 rectangle of
    // an invisible agent is empty.
    AgCellRect rect = CellRect(p.x, p.y, r);
    bool changed =
        cells.SetAgentRect(0, m_agent, &m_cellRect[0], invisible ? AG_CELL_RECT_EMPTY : rect);
    // The call stands on its own with |= so that the second link is updated even when the first
    // has already changed.
    changed |= cells.SetAgentRect(1, m_agent, &m_cellRect[1], rect);

    uint32_t delay = AGENT_NO_EVENT_MS;
    for (int axis = 0; axis < 2; ++axis) {
        float v = m_velocity[axis];
        if (v == 0.0f)
            continue;
        float pos = axis ? p.y : p.x;
        // The distance left before the agent's leading edge meets the side of its rectangle, where
        // the rectangle has to be computed again. With 32 units left at 256 per second that is 125
        // ms.
        float edge = v > 0.0f ? float(axis ? rect.y1 : rect.x1) * AG_CELL_SIZE - (pos + r)
                              : (pos - r) - float(axis ? rect.y0 : rect.x0) * AG_CELL_SIZE;
        // Both links share the radius and the unclamped rectangle.
        float dist = std::max(edge, 0.0f);
        float ms = std::min(dist * 1000.0f / std::fabs(v), float(AGENT_CELL_EVENT_MAX_MS));
        // Rounded up so that the edge has been reached when the event comes, and at least 1 ms so
        // that it falls after the present time.
        uint32_t axisDelay = std::max(uint32_t(std::ceil(ms)), 1u);
        delay = std::min(delay, axisDelay);
    }
    // A standing agent has no velocity on either axis and so needs no cell event.
    if (delay != AGENT_NO_EVENT_MS)
        m_timeCellEvent = AgentEventTime(a + delay);
    return changed;
}

// --- Timer ---

void CAgent::Reschedule(uint32_t t) {
    uint32_t delay = AGENT_NO_EVENT_MS;
    bool any = false;
    // A time of 0 means that nothing is planned. Stop times enter unchanged because OnTimer
    // recognises them by equality and would miss one that came late.
    if (m_timeStopMovement) {
        delay = std::min(m_timeStopMovement - t, AGENT_NO_EVENT_MS);
        any = true;
    }
    if (m_timeStopRotation) {
        delay = std::min(delay, m_timeStopRotation - t);
        any = true;
    }
    for (uint32_t e : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent}) {
        if (e) {
            // Setting the slot bits can only move a wake-up later, never before e. That suits
            // these events, as OnTimer also accepts them overdue.
            delay = std::min(delay, (e | AGENT_EVENT_SLOT_MASK) - t);
            any = true;
        }
    }
    CAgTimerQueue& queue = m_context.world[m_world].timerQueue;
    // With nothing planned the agent leaves the queue and costs nothing until something moves or
    // turns it.
    if (!any) {
        if (IsLinked())
            Queue()->Remove(this);
        return;
    }
    queue.Schedule(this, t + delay);
}

void CAgent::OnTimer() {
    // Everything below works at the time the timer was set for, so the result does not depend on
    // how late the queue gets to it.
    uint32_t a = GetTargetMs();
    ASSERT_TEXT(a && IsLinked(), "a running timer is linked and due");
    ASSERT_TEXT(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE),
                "a stale speed is applied by a move before any timer");
    AgentPoint p = IsInWorld() ? GetPositionAt(a) : AGENT_INVALID_POSITION;
    // Comparing the signed difference keeps this right when the millisecond clock wraps round.
    auto due = [a](uint32_t e) { return e && AgentTimeDiff(a, e) >= 0; };

    bool arrived = false;
    if (m_timeStopMovement && a == m_timeStopMovement) {
        arrived = true;
        ASSERT_TEXT(AgentPointIsValid(p) && AgentPointIsValid(m_segmentPoint) &&
                        AgentPointIsValid(m_targetPoint),
                    "an arriving agent has its segment and target");
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            // The base is set by hand with zero velocity, so the UpdatePoint inside StartSegment
            // leaves the agent at p.
            m_point = p;
            m_pointTime = a;
            m_velocity[0] = m_velocity[1] = 0.0f;
            StartSegment(m_targetPoint, false, false);
        } else {
            float dx = m_targetPoint.x - p.x;
            float dy = m_targetPoint.y - p.y;
            ASSERT_TEXT(dx * dx + dy * dy <= 1.0f, "an agent arrives within 1 unit of its target");
            // Puts the agent exactly on the target and drops what rounding left over.
            Stop(m_targetPoint);
            Post(AGENT_NOTIFY_ARRIVED, &m_moveCookie);
        }
        // Stop or StartSegment may have moved the agent, and the checks below must see its final
        // place.
        p = m_point;
    }
    if (m_timeStopRotation && a == m_timeStopRotation) {
        // Read before the end time is cleared, while GetAngleAt still treats the agent as
        // rotating. A finite target is taken exactly instead of the computed angle, so no rounding
        // error remains.
        float angle = std::isinf(m_targetAngle) ? GetAngleAt(a) : m_targetAngle;
        m_timeStopRotation = 0;
        UpdatePoint();
        m_facingAngle = angle;
        m_facing[0] = std::cos(angle);
        m_facing[1] = std::sin(angle);
        m_rotationRate = m_targetAngle = 0.0f;
        Post(AGENT_NOTIFY_ROTATION_DONE, &m_rotateCookie);
    }
    // Each stage runs when its own time has come or an earlier stage gives it cause. An arrival
    // forces all of them.
    bool cellChanged = (due(m_timeCellEvent) || arrived) && UpdateCells(a, p);
    bool blocked = (due(m_timeObstacleEvent) || arrived || cellChanged) &&
                   m_context.collision->ObstacleEvent(*this, a, p);
    bool recalc;
    bool run = true;
    if (due(m_timeRadiusEvent) || arrived)
        recalc = true;
    else if (cellChanged || blocked)
        recalc = blocked;
    else
        run = false;
    if (run) {
        bool hit = m_context.collision->ContactEvent(*this, a, p, recalc, false);
        // The neighbours are told only if this agent arrived, changed cells, was blocked or hit
        // something. A radius event that finds nothing stays its own affair.
        bool others;
        bool runOthers = true;
        if (arrived)
            others = true;
        else if (cellChanged || blocked || hit)
            others = blocked || hit;
        else
            runOthers = false;
        if (runOthers)
            m_context.collision->OthersContact(*this, a, p, others, false);
    }
    // Reached on every path, even when nothing was due. A wake-up left over from a cancelled move
    // therefore does no harm and simply sets the next one.
    Reschedule(a);
}

// --- Removal and copies ---

void CAgent::RemoveFromWorld() {
    // A second removal does nothing, so the removed event is posted once.
    if (IsDestroying())
        return;
    AgentPoint p = m_point;
    if (AgentPointIsValid(p))
        p = GetPositionAt(WorldTime());
    // Cleared before Place, so that UpdateCells empties the rectangles instead of computing them
    // for the final position.
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    Place(p);
    if (m_world == WORLD_SYNC)
        m_context.notifyQueue.Post(m_context, AGENT_NOTIFY_REMOVED, m_agent, 0, 0);
    // The object lives on after this; the destructor asserts that this mark has been set.
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

void CAgent::CopyFromTwin(CAgent& twin, bool takeMovement) {
    uint32_t t = WorldTime();
    uint32_t tw = twin.WorldTime();
    // Ends this copy's own move first, so its cookie is reported before the twin's state takes
    // over.
    if (IsMoving())
        StopMovement();
    // The twin is asked for its position at this world's time, because the clocks of the two
    // worlds may differ.
    AgentPoint p = twin.GetPositionAt(t);
    ASSERT_TEXT(AgentPointIsValid(p), "a twin copied from has a position");
    Place(p);
    // The move is taken over only if it covers this time: the twin's clock has not run ahead of
    // it, and the twin has not stopped before it.
    if (twin.IsMoving() && AgentTimeDiff(t, tw) >= 0 &&
        AgentTimeDiff(twin.m_timeStopMovement, t) >= 0) {
        // MoveTo has to follow at once to put the stored speed into effect. It heads for the
        // twin's final target, so a detour in progress is not copied.
        SetMoveSpeed(twin.m_moveSpeed, twin.m_facingMode);
        MoveTo(twin.m_targetPoint, twin.m_targetAgent, -1);
    }
    // Position and movement are copied in either case; from here on it is the twin's facing and
    // rotation.
    if (!takeMovement)
        return;
    if (IsMoving()) {
        Post(AGENT_NOTIFY_ROTATION_STOPPED, &m_rotateCookie);
        UpdatePoint();
        m_rotationRate = m_targetAngle = 0.0f;
        m_timeStopRotation = 0;
    }
    // The time is held at the end of the twin's rotation, as GetAngleAt does not stop at the
    // target by itself.
    uint32_t at = twin.IsRotating() && AgentTimeDiff(t, twin.m_timeStopRotation) > 0
                      ? twin.m_timeStopRotation
                      : t;
    float angle = twin.GetAngleAt(at);
    m_facingAngle = angle;
    m_facing[0] = std::cos(angle);
    m_facing[1] = std::sin(angle);
    // A rotation continues while it has time left (the twin's rotation end,
    // not its stop-movement time, decides).
    if (twin.IsRotating() && AgentTimeDiff(t, tw) >= 0 &&
        AgentTimeDiff(twin.m_timeStopRotation, t) > 0 &&
        (!IsMoving() || (m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING))) {
        // Starts from the angle stored above, so only the rest of the twin's turn remains, and the
        // end time is worked out anew for this world's clock.
        Rotate(twin.m_targetAngle, twin.m_rotationRate);
    }
}
