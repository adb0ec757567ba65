// CAgent: one copy of one agent in one world. It holds the agent's point at
// a time, its straight segment toward a target, its facing and rotation, its
// radii, team and five event times, and is a node of its world's timer
// queue: when an event time comes due, OnTimer applies it and schedules the
// next. Positions and angles between events are computed, never stored.
//
// Invariants:
// - m_timeStopMovement != 0 exactly while moving; event times of 0 mean
//   "none", so a computed time of 0 is stored as 1.
// - An agent in its world has a valid m_point inside the world's cells, and
//   its bit is in exactly the cells of its two stored cell rectangles; an
//   agent out of its world is in no cell.
// - The timer never runs while INTERNAL_FLAG_MOVEMENT_STALE is set.
// - Only predicted copies post notifications, except created and removed,
//   which only server copies post.
//
// The collision code (IAgentCollision) and the movement track read and
// write the fields directly, as the agent's own operations do.
#pragma once

#include "Engine/Agent/AgentCellMap.h"
#include "Engine/Agent/AgentTimer.h"
#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

struct AgentContext;

// The fields of an agent's creation, times in the world's own clock.
struct AgentCreateInfo {
    uint32_t agent;
    uint32_t defParam;
    uint32_t agentDef;
    uint32_t flags;
    AgentPoint position;  // must be valid
    float directionX, directionY;
    uint32_t facingMode;
    float maxSpeed;
    float moveSpeed;
    float boundingRadius;
    uint32_t teamToken;
    float teamRadius;   // <= boundingRadius
    uint32_t stopTime;  // 0: standing
    uint32_t rotationEndTime;
    uint32_t pointTime;
    // The movement, used only when stopTime != 0.
    uint32_t detourCount;
    float velocityX, velocityY;
    AgentPoint targetPoint;
    uint32_t targetAgent;
    AgentPoint segmentPoint;
};

class CAgent final : public CAgTimerNode {
public:
    CAgent(AgentContext& context, uint32_t world, const AgentCreateInfo& info);
    ~CAgent() override;

    void OnTimer() override;

    uint32_t Id() const {
        return m_agent;
    }
    uint32_t World() const {
        return m_world;
    }
    bool IsMoving() const {
        return m_timeStopMovement != 0;
    }
    bool IsRotating() const {
        return m_timeStopRotation != 0;
    }
    bool IsInWorld() const {
        return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0;
    }
    bool IsDestroying() const {
        return (m_flags & INTERNAL_FLAG_DESTROYING) != 0;
    }
    uint32_t WorldTime() const;

    AgentPoint GetPositionAt(uint32_t t) const;
    float GetAngleAt(uint32_t t);
    void GetFacingAt(uint32_t t, float* x, float* y);
    // The cell radius: half the definition's spacing plus the bounding radius.
    float CellRadius() const;
    // The cell rectangle of a point for radius r.
    static AgCellRect CellRect(float x, float y, float r);

    void UpdatePoint();
    void MoveTo(const AgentPoint& target, uint32_t targetAgent, int32_t plane);
    void StopMovement();
    void Stop(const AgentPoint& point);
    void Place(const AgentPoint& point);
    void SetMoveSpeed(float fraction, uint32_t mode);
    void SetMaxSpeed(float speed);
    void SetFacingMode(float x, float y, uint32_t mode);
    void Rotate(float targetAngle, float rate);
    void StopRotation();
    void SetFlags(uint32_t flags);
    void SetTeamToken(uint32_t token);
    void CopyFromTwin(CAgent& twin, bool takeMovement);
    void RemoveFromWorld();
    void StartSegment(const AgentPoint& segmentPoint, bool isDetour, bool setFacing);
    void Reschedule(uint32_t t);
    // Moves the agent's cell rectangles to point p at time a and predicts the
    // next crossing; true when a rectangle changed.
    bool UpdateCells(uint32_t a, const AgentPoint& p);
    // Queues a notification about this agent (and agent2, 0 = none) with
    // *cookie, which is cleared; only the predicted copy posts.
    void Post(uint32_t kind, uint32_t* cookie, uint32_t agent2 = 0);

    // Collision (AgentCollision.cpp): the squared distance at which two
    // agents touch; a detour point that steps from p around a contact circle
    // (centre c, squared radius radiusSq), invalid when there is none; and
    // whether a straight move from -> to meets no agent ahead and no obstacle.
    static float CombinedRadiusSq(const CAgent& a, const CAgent& b);
    AgentPoint Detour(const AgentPoint& p, const MapVec2& c, float radiusSq);
    bool StraightLineClear(const AgentPoint& from, const AgentPoint& to) const;

    AgentContext& m_context;
    uint32_t m_agent;
    uint32_t m_defParam;
    uint32_t m_agentDef;
    uint32_t m_flags;
    uint32_t m_world;
    uint32_t m_timeCellEvent = 0;
    uint32_t m_timeObstacleEvent = 0;
    uint32_t m_timeRadiusEvent = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeStopRotation = 0;
    uint32_t m_moveCookie = 0;
    uint32_t m_rotateCookie = 0;
    uint32_t m_pointTime;
    float m_maxSpeed;
    float m_moveSpeed;
    uint32_t m_detourCount = 0;
    AgentPoint m_mapPoint = AGENT_INVALID_POSITION;
    AgentPoint m_point = AGENT_INVALID_POSITION;
    AgentPoint m_segmentPoint = AGENT_INVALID_POSITION;
    uint32_t m_targetAgent = 0;
    AgentPoint m_targetPoint = AGENT_INVALID_POSITION;
    float m_velocity[2] = {0.0f, 0.0f};
    float m_facingAngle = AGENT_INF;
    float m_facing[2];
    uint32_t m_facingMode;
    float m_rotationRate = 0.0f;
    float m_targetAngle = 0.0f;
    float m_boundingRadius;
    uint32_t m_teamToken;
    float m_teamRadius;
    AgCellRect m_cellRect[AG_LINKS] = {AG_CELL_RECT_EMPTY, AG_CELL_RECT_EMPTY};
    CBitArray m_neighbours;  // scratch set of the collision code

private:
    AgentPoint Extrapolate(uint32_t t) const;
    void TrackMovementChanged();
};

// a - b as a signed 32-bit difference (times of a wrapping clock).
inline int32_t AgentTimeDiff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}
// An event time: 0 is "none", so a computed 0 becomes 1.
inline uint32_t AgentEventTime(uint32_t t) {
    return t ? t : 1;
}
