// Test helper: the create record of a standing agent of definition 1 that
// collides, for the agent tests and benchmarks (no test framework needed).
#pragma once

#include "Engine/Agent/AgentApi.h"

// Team radius half the bounding radius; the point time is the world's now.
inline AgentCreateInfo AgentStandingInfo(uint32_t id, float x, float y, float boundingRadius) {
    AgentCreateInfo info{};
    info.agent = id;
    info.agentDef = 1;
    info.flags = AGENT_FLAG_COLLIDE;
    info.position = AgentPoint{x, y, 0, 0};
    info.directionX = 1.0f;
    info.facingMode = 1;
    info.maxSpeed = 200.0f;
    info.moveSpeed = 1.0f;
    info.boundingRadius = boundingRadius;
    info.teamRadius = boundingRadius / 2;
    info.pointTime = AgentGetServerTime();
    return info;
}
