// CAgCollision: the client's obstacle and contact events. A moving agent is
// not tested for collisions every tick; instead each event predicts when its
// circle will next touch a map obstacle or another agent, and at that time
// the agent arrives (it touched its target agent), stops (its target is
// beyond reach) or steps aside to a detour point that clears the contact
// circle, at most AGENT_MAX_DETOURS times in a row.
//
// Neighbours come from the world's cell map: a contact query reads link 0
// over the agent's link-1 rectangle, the neighbours' re-prediction link 1
// over its link-0 rectangle, so an invisible agent (out of the link-0 cells)
// still avoids the others while they do not avoid it.
//
// Invariants:
// - Predicted events lie 1..AGENT_CELL_EVENT_MAX_MS ms after their time
//   base; "none" is 0.
// - Every contact handled leaves the agent standing or on a segment whose
//   direction leads away from the contact, so one event's rescans end.
// - Detour points lie inside the world and on the mover's plane.
#pragma once

#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

constexpr uint32_t AGENT_MAX_DETOURS = 6;
constexpr float AGENT_DETOUR_CLEARANCE = 10.0f;
// Obstacle times beyond this many seconds are no event.
constexpr float AGENT_OBSTACLE_HORIZON_S = 536870.9375f;
// A straight move is blocked when an obstacle is met sooner than this.
constexpr float AGENT_STRAIGHT_LINE_MARGIN_S = 0.0005f;
// Another agent is ahead when the angle to it has a cosine above this.
constexpr float AGENT_CONTACT_CONE_COS = 0.5f;

// Seconds until two circles touch, given the squared distance of their
// centres, their squared relative speed, the dot product of relative
// position and relative velocity, and the squared contact distance;
// +infinity when they never do. The circles must not overlap.
float AgentTimeToContact(float distSq, float relSpeedSq, float dot, float radiusSq);

class CAgCollision final : public IAgentCollision {
public:
    bool ObstacleEvent(CAgent& agent, uint32_t time, const AgentPoint& point) override;
    bool ContactEvent(CAgent& agent, uint32_t time, const AgentPoint& point, bool recalcAll,
                      bool forced) override;
    void OthersContact(CAgent& agent, uint32_t time, const AgentPoint& point, bool recalcAll,
                       bool forced) override;
};
