// The agent worlds' interface: two copies of every object the game server
// places in the world, keyed by a u32 agent id. The server world
// (WORLD_SYNC) moves only with the server's time and agent messages; the
// predicted world (WORLD_ASYNC) moves every tick with the local clock and
// answers every read. Each world has its own clock, timer queue and cell map;
// client modules own agent definitions 1..8 and hear about their agents
// through notifications.
//
// All functions work on the calling thread's agent context (AgentContextGet).
// Functions named AgentSrv... take server data: they check it, log and
// refuse what is out of range, and never assert on it. The others are the
// client's own calls: their preconditions are asserted.
//
// Invariants:
// - Both worlds hold the same ids; agents come and go only through the
//   server entry points and AgentClearAll, and are deleted (both copies at
//   once) when their "removed" notification is delivered.
// - Every agent position lies inside the world rectangle.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Map/MapServices.h"

#include <cstdint>

// Registers a definition's class factory (once, at start-up); its spacing
// becomes AGENT_DEF_SPACING.
void AgentDefine(uint32_t agentDef, AgentClassFactory factory);

// Replaces the movement track or the collision code (null: the built-in ones).
void AgentSetTrack(IAgentTrack* track);
void AgentSetCollision(IAgentCollision* collision);

// Advances the predicted world by elapsedMs (>= 0 as a signed value):
// rate scaling and reconciliation by the track, then due timers in order,
// notifications delivered before each step.
void AgentAdvanceTime(uint32_t elapsedMs);

// Removes every agent of both worlds; with flush the notifications are
// delivered before and after, which deletes the agents.
void AgentClearAll(bool flush);

// Sets the world to the map's rectangle grown by 1024 units on each side.
// False, with a logged line and nothing changed, when the rectangle is not
// finite and ordered or its cells do not fit -128..127 on either axis.
bool AgentSetWorldDims(const MapRectF& rect);
// The world rectangle and its cells, as set.
AgentWorldDims AgentGetWorldDims();
AgCellRect AgentGetWorldCells();

void AgentSetPathingOutOfSync();

// 1 when the predicted world holds the agent and it is not being removed.
bool AgentIsValid(uint32_t agent);
// The agent's definition and its user data, from the server world; false
// and zeros when there is no such agent.
bool AgentGetDef(uint32_t agent, uint32_t* agentDef, void** userData);

// Reads of the predicted world at its current time (the agent must exist).
void AgentGetPosition(AgentPoint* point, uint32_t agent);
void AgentGetPositionXY(float* x, float* y, uint32_t agent);
void AgentGetFacing(float* x, float* y, uint32_t agent);
void AgentGetVelocity(float* x, float* y, uint32_t agent);
uint32_t AgentGetTeamToken(uint32_t agent);
uint32_t AgentGetServerTime();
uint32_t AgentGetClientTime();

// The client's requests; they change only the predicted world.
void AgentStopMovement(uint32_t agent, uint32_t cookie);
void AgentStopRotation(uint32_t agent, uint32_t cookie);
void AgentSetFacing(uint32_t agent, float x, float y, uint32_t facingMode);
void AgentMoveToPoint(uint32_t agent, const AgentPoint& target, float moveSpeed,
                      uint32_t facingMode, uint32_t cookie);
void AgentRotate(uint32_t agent, float targetAngle, float rotationRate, uint32_t cookie);
void AgentReleaseControl(uint32_t agent);

// Resets every predicted agent from its server twin.
void AgentResyncAll();

// Schedules a timer node of another module (item timers, pools) at target
// on the server world's or the predicted world's timer queue; a node linked
// elsewhere moves. Targets use AgentGetServerTime (AgentGetClientTime) as base.
void AgTimerScheduleSync(CAgTimerNode* node, uint32_t target);
void AgTimerScheduleAsync(CAgTimerNode* node, uint32_t target);

// True when the point lies inside the world rectangle.
bool AgentIsInWorld(float x, float y);

// --- Server data ---

// Creates the pair of an agent from a create message (times in the server
// world's clock). Refused, with a logged line: an id of 0, at or above
// AGENT_MAX_ID or already present; an undefined definition; a non-finite or
// negative value; a team radius above the bounding radius; a facing mode
// above 15; a point outside the world. A zero move-speed fraction is raised
// to AGENT_MIN_MOVE_SPEED; a movement whose stop time has already passed
// counts as arrived (the agent stands at its target).
bool AgentSrvCreate(const AgentCreateInfo& info);
// Removes the pair; false (logged) when the id names no agent.
bool AgentSrvDestroy(uint32_t agent);
// Advances the server world by elapsedMs and delivers notifications.
void AgentSrvAdvanceTime(uint32_t elapsedMs);

// The game connection's send for the stall and resume messages (null: none).
void AgentSetConnection(AgentSendProc proc, void* user);

// --- Server messages ---
// Each checks its values and the agent ids it names before it changes
// anything; a refused message changes nothing and logs one Error line.

// The server clock moved by elapsedMs: the server world advances; the
// predicted world jumps when it fell more than 1000 ms behind, or runs out
// its timers when it is more than 10000 ms ahead. Refused: a negative
// elapsed time.
bool AgentSrvTime(uint32_t elapsedMs);
// Both clocks set to time (the predicted world first). Refused while
// notifications are queued.
bool AgentSrvTimeSet(uint32_t time);
// Agent 0 clears every agent; otherwise a server notification (kind 2) for
// an agent of the server world; an unknown agent is ignored.
void AgentSrvNotify(uint32_t agent, uint32_t value);
// Compares the server copy's position checksum; a difference is logged.
bool AgentSrvCheckPosition(uint32_t agent, uint32_t checksum);
// The XOR of the server copy's point (x, y bits, plane) and velocity bits.
uint32_t AgentPositionChecksum(const CAgent& agent);
bool AgentSrvDefParam(uint32_t agent, uint32_t defParam);
bool AgentSrvFacing(uint32_t agent, float x, float y, uint32_t facingMode);
bool AgentSrvFlags(uint32_t agent, uint32_t flags);
bool AgentSrvMaxSpeed(uint32_t agent, float maxSpeed);
bool AgentSrvStopMovement(uint32_t agent);
// Moves the server copy; the predicted copy follows through the track.
bool AgentSrvMoveTo(uint32_t agent, const AgentPoint& target, uint32_t currentPlane,
                    uint32_t targetAgent);
bool AgentSrvMoveSpeed(uint32_t agent, float moveSpeed, uint32_t facingMode);
// Ends the client's control of the agent, then places both copies.
bool AgentSrvPlace(uint32_t agent, const AgentPoint& point);
bool AgentSrvStopRotation(uint32_t agent);
bool AgentSrvRotate(uint32_t agent, float targetAngle, float rotationRate);
bool AgentSrvTeamToken(uint32_t agent, uint32_t teamToken);

// The predicted clock's rate in 32nds for the ms since the last server time
// and the lag behind the server at that time.
constexpr uint32_t AGENT_RATE_DENOM = 32;
constexpr uint32_t AGENT_STALL_MS = 1250;  // stall message sent, slowing down
constexpr uint32_t AGENT_STOP_MS = 3250;   // the predicted world stands still
uint32_t AgentTimeRate(uint32_t stallMs, int32_t lagMs);

// Client message ids of the stall and resume messages.
constexpr uint32_t AGENT_MSG_STALL = 12;
constexpr uint32_t AGENT_MSG_RESUME = 13;
