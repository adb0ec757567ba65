// Shared types and constants of the agent worlds: points, flags, facing
// modes, definitions, limits on server data, and the seams through which the
// movement track and the collision code join the agent object.
//
// The agent worlds take their movement track and collision code as interfaces (IAgentTrack,
// IAgentCollision in Engine/Agent/AgentTypes.h, installed with AgentSetTrack / AgentSetCollision;
// the built-in ones keep no history and predict no contact), and ask the map through the calling
// thread's current map (MapSetCurrent with an IMapServices, Engine/Map/MapServices.h; no map is an
// open plane). CAgTrack (Engine/Agent/AgentTrack.h) is the client's track: the predicted clock's
// rate, the client-control marks, the history of server movements (nodes in recycled chunks of 256)
// and the per-tick reconciliation of the predicted world with its resynchronisation. CAgCollision
// (Engine/Agent/AgentCollision.h) is the client's collision code: obstacle and contact times,
// detours, arrivals at a target agent; the agent's own collision operations (CAgent::Detour,
// StraightLineClear, CombinedRadiusSq) live beside it in AgentCollision.cpp. The stall and resume
// messages leave the agent worlds through AgentSetConnection (a send procedure);
// AgentMsgSetConnection (Vh/AgentMsg) installs the game connection's, which the net client
// (Vh/Net/Cli) does when a game connection's key exchange ends and undoes when it is released.
#pragma once

#include "Engine/Agent/AgentNotify.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>
#include <limits>

class CAgent;

// An agent's position: x, y, walkable plane, path word. x = y = +infinity
// is "no position".
using AgentPoint = MapPoint;

constexpr float AGENT_INF = std::numeric_limits<float>::infinity();
constexpr AgentPoint AGENT_INVALID_POSITION{AGENT_INF, AGENT_INF, 0, 0};

inline bool AgentPointIsValid(const AgentPoint& point) {
    return point.x != AGENT_INF || point.y != AGENT_INF;
}

constexpr uint32_t WORLD_SYNC = 0;   // server-authoritative
constexpr uint32_t WORLD_ASYNC = 1;  // client-predicted
constexpr unsigned AGENT_WORLDS = 2;

// Agent ids from the server are below this; higher ones are refused, so no
// server value sizes the per-id arrays beyond it.
constexpr uint32_t AGENT_MAX_ID = 1u << 20;

constexpr unsigned AGENT_MAX_DEF_COUNT = 9;  // definitions 1..8
constexpr float AGENT_DEF_SPACING = 56.0f;

// Public flags (from the server, low 16 bits).
constexpr uint32_t AGENT_FLAG_COLLIDE = 0x1;
constexpr uint32_t AGENT_FLAG_INVISIBLE = 0x2;
constexpr uint32_t AGENT_FLAG_ROTATE_WHILE_MOVING = 0x4;
constexpr uint32_t AGENT_FLAG_PASS_BLOCKED_TARGET = 0x8;
constexpr uint32_t AGENT_FLAGS_PUBLIC = 0xffff;
// Internal flags.
constexpr uint32_t INTERNAL_FLAG_DESTROYING = 0x10000;
constexpr uint32_t INTERNAL_FLAG_IN_WORLD = 0x20000;
constexpr uint32_t INTERNAL_FLAG_DETOUR = 0x40000;
constexpr uint32_t INTERNAL_FLAG_MOVEMENT_STALE = 0x80000;
constexpr uint32_t INTERNAL_FLAGS_KEPT = 0x3f0000;

constexpr uint32_t AGENT_FACING_MASK = 15;

constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
constexpr float AGENT_MIN_ROTATION_RATE = 0.03141593f;
constexpr float AGENT_MAX_ROTATION_RATE = 62.831856f;

constexpr float AGENT_PI = 3.1415927f;
constexpr float AGENT_TWO_PI = 6.2831855f;

// "No event" as a delay, and the slot width of cell, obstacle and contact
// events (served at the last millisecond of their slot).
constexpr uint32_t AGENT_NO_EVENT_MS = 0x1fffffff;
constexpr uint32_t AGENT_EVENT_SLOT_MASK = 63;
constexpr uint32_t AGENT_CELL_EVENT_MAX_MS = 60000;

// A definition's class factory, called once when an agent's server copy is
// created: fills the notification procedure and user data; the visibility
// radii and masks arrive zeroed, and on a client ring 0 stays 0.
using AgentClassFactory = void (*)(uint32_t agent, uint32_t defParam, uint32_t serverData,
                                   AgentNotifyProc* proc, void** userData,
                                   float visibilityRadius[3], uint32_t visibilityDefMask[3]);

// The movement track's part in the agent worlds (history of server moves,
// client control, rate of the predicted clock). The context starts with a
// track that controls nothing, keeps no history and runs at rate 1.
class IAgentTrack {
public:
    virtual ~IAgentTrack() = default;
    // The predicted world's step for elapsed local ms.
    virtual uint32_t ScaleElapsed(uint32_t elapsedMs) = 0;
    // Pulls every agent the client does not control toward its server twin.
    virtual void Reconcile(uint32_t asyncTime) = 0;
    virtual void RegisterAgent(const CAgent& agent) = 0;
    virtual void ReleaseAgent(const CAgent& agent) = 0;
    virtual void MovementChanged(const CAgent& agent) = 0;
    virtual void MarkControlled(uint32_t agent) = 0;
    virtual void ReleaseControl(uint32_t agent) = 0;
    // The agent the client controls (0: none).
    virtual uint32_t ControlledAgent() const = 0;
    // True while the client moves the agent itself.
    virtual bool IsControlled(uint32_t agent) const = 0;
};

// The game connection's send of a client message that has no fields (the
// stall and resume messages); installed from above with AgentSetConnection.
using AgentSendProc = void (*)(void* user, uint32_t msgId);

// Obstacle and contact events of a moving agent. The context starts with
// the standing-only form: no obstacle and no contact is ever predicted.
class IAgentCollision {
public:
    virtual ~IAgentCollision() = default;
    // Each sets the agent's event time; true when a contact was handled now.
    virtual bool ObstacleEvent(CAgent& agent, uint32_t time, const AgentPoint& point) = 0;
    virtual bool ContactEvent(CAgent& agent, uint32_t time, const AgentPoint& point, bool recalcAll,
                              bool forced) = 0;
    // Re-predicts the neighbours' contact events with the agent.
    virtual void OthersContact(CAgent& agent, uint32_t time, const AgentPoint& point,
                               bool recalcAll, bool forced) = 0;
};
