// The server's agent messages applied to the two worlds: the clocks, and the
// per-agent changes after their values and ids are checked.
// See Engine/Agent/AgentApi.h.
#include "Engine/Agent/AgentApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Limits on the lag, which is server time minus predicted time: positive when the predicted world
// is behind, negative when it leads.
constexpr int32_t LAG_JUMP_MS = 1000;
constexpr int32_t LEAD_RESET_MS = -10000;
// The largest int32_t, which is also the longest step AgentSrvTime accepts from the server.
constexpr uint32_t RUN_OUT_MS = 0x7fffffff;

AgentContext& SrvCtx() {
    AgentContext* context = AgentContextGet();
    ASSERT_TEXT(context, "agent calls run on a thread with an agent context");
    return *context;
}

// Returns false in every case, so a caller can log and reject in one return statement.
bool Refuse(const char* what, uint32_t agent, const char* reason) {
    LogMsg(LOG_ERROR, "Agent %s refused: agent %u: %s", what, agent, reason);
    return false;
}

// The pair of an agent that is in both worlds; false (logged) otherwise.
bool FindPair(AgentContext& context, const char* what, uint32_t agent, CAgent** sync,
              CAgent** async) {
    *sync = context.Find(WORLD_SYNC, agent);
    *async = context.Find(WORLD_ASYNC, agent);
    // A copy that exists but is not placed in its world is refused like a missing one, so callers
    // may use both pointers without further tests.
    if (!*sync || !*async || !(*sync)->IsInWorld() || !(*async)->IsInWorld())
        return Refuse(what, agent, "no such agent");
    return true;
}

// The predicted copy takes the server's change unless the client moves it.
bool AsyncFollows(const AgentContext& context, uint32_t agent) {
    // With the built-in track no agent is controlled and ControlledAgent is 0, so the predicted
    // copy of every real agent follows.
    return !context.track->IsControlled(agent) && context.track->ControlledAgent() != agent;
}

uint32_t Bits(float v) {
    uint32_t bits;
    // Copies the raw bits instead of converting the value, so 0.0 and -0.0 give different results.
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

}  // namespace

void AgentSetConnection(AgentSendProc proc, void* user) {
    AgentContext& context = SrvCtx();
    context.sendProc = proc;
    // Without a procedure the user pointer has no use, so it is cleared rather than left pointing
    // at a closed connection's data.
    context.sendUser = proc ? user : nullptr;
}

// Advances the server world and then measures how far the predicted world is from it. A lag within
// the two limits is only recorded in lagMs; outside them the predicted queue is advanced at once
// and lagMs returns to 0.
bool AgentSrvTime(uint32_t elapsedMs) {
    // Read as signed, a value above 0x7fffffff is negative and is refused before any clock has
    // changed.
    if (int32_t(elapsedMs) < 0) {
        LogMsg(LOG_ERROR, "Agent server time refused: negative elapsed time %d",
               int32_t(elapsedMs));
        return false;
    }
    AgentContext& context = SrvCtx();
    context.world[WORLD_SYNC].timerQueue.Advance(elapsedMs);
    int32_t lag = AgentTimeDiff(context.Time(WORLD_SYNC), context.Time(WORLD_ASYNC));
    context.lagMs = lag;
    context.stallMs = 0;
    if (lag < LEAD_RESET_MS) {
        context.world[WORLD_ASYNC].timerQueue.Advance(RUN_OUT_MS);
        context.lagMs = 0;
    } else if (lag > LAG_JUMP_MS) {
        // With the server at 5000 and the prediction at 3500 the lag is 1500, over the limit of
        // 1000, so the predicted queue is advanced by 1500. At a lag of 400 it is left alone and
        // lagMs keeps the 400.
        context.world[WORLD_ASYNC].timerQueue.Advance(uint32_t(lag));
        context.lagMs = 0;
    }
    context.notifyQueue.Flush(context);
    return true;
}

// Sets both clocks to the same time, which is why lag and stall restart at 0. Events posted under
// the old time must have been delivered first.
bool AgentSrvTimeSet(uint32_t time) {
    AgentContext& context = SrvCtx();
    if (!context.notifyQueue.IsEmpty()) {
        LogMsg(LOG_ERROR, "Agent server time set refused: notifications are queued");
        return false;
    }
    context.lagMs = 0;
    context.stallMs = 0;
    context.world[WORLD_ASYNC].timerQueue.SetTime(time);
    context.world[WORLD_SYNC].timerQueue.SetTime(time);
    return true;
}

void AgentSrvNotify(uint32_t agent, uint32_t value) {
    AgentContext& context = SrvCtx();
    // Agent 0 names no agent and asks for everything to be cleared.
    if (!agent) {
        AgentClearAll(false);
        return;
    }
    const CAgent* sync = context.Find(WORLD_SYNC, agent);
    if (!sync || sync->IsDestroying())
        return;
    // The agent is passed as its own second agent, so the agent2 fields describe it too, and the
    // server's value travels in the cookie field.
    context.notifyQueue.Post(context, AGENT_NOTIFY_SERVER, agent, agent, value);
    context.notifyQueue.Flush(context);
}

// Joins the raw bits of position, plane and velocity, so two copies match only if their floats
// agree bit for bit; a difference in the last digit already shows.
uint32_t AgentPositionChecksum(const CAgent& agent) {
    const AgentPoint& p = agent.m_point;
    return Bits(p.x) ^ Bits(p.y) ^ p.plane ^ Bits(agent.m_velocity[0]) ^ Bits(agent.m_velocity[1]);
}

// A mismatch is logged but still returns true; false means only that the agent is not in the
// server world. Once the pathing data is known to differ, mismatches are expected and not logged.
bool AgentSrvCheckPosition(uint32_t agent, uint32_t checksum) {
    AgentContext& context = SrvCtx();
    const CAgent* sync = context.Find(WORLD_SYNC, agent);
    if (!sync || !sync->IsInWorld())
        return Refuse("position check", agent, "no such agent");
    if (AgentPositionChecksum(*sync) != checksum && !context.pathingOutOfSync)
        LogMsg(LOG_ERROR, "Agent %u position out of sync with server", agent);
    return true;
}

bool AgentSrvDefParam(uint32_t agent, uint32_t defParam) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "definition parameter", agent, &sync, &async))
        return false;
    sync->m_defParam = defParam;
    async->m_defParam = defParam;
    return true;
}

bool AgentSrvFacing(uint32_t agent, float x, float y, uint32_t facingMode) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "facing", agent, &sync, &async))
        return false;
    // All arguments are checked before either copy is touched, so a refused message leaves the two
    // worlds as they were. The other handlers here keep the same order.
    if (!std::isfinite(x) || !std::isfinite(y))
        return Refuse("facing", agent, "non-finite direction");
    if (facingMode > AGENT_FACING_MASK)
        return Refuse("facing", agent, "facing mode out of range");
    sync->SetFacingMode(x, y, facingMode);
    // The server copy takes the change in any case; the predicted one is skipped while the client
    // controls it, so that the server does not override local input.
    if (AsyncFollows(context, agent))
        async->SetFacingMode(x, y, facingMode);
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvFlags(uint32_t agent, uint32_t flags) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "flags", agent, &sync, &async))
        return false;
    flags &= AGENT_FLAGS_PUBLIC;
    // Both copies are tested before either is changed, because one may be moving while the other
    // stands. The exclusive or leaves the invisible bit set only if the new flags would change it.
    for (const CAgent* copy : {sync, async}) {
        // Visibility changes by placing the agent, which a moving agent cannot.
        if (((copy->m_flags ^ flags) & AGENT_FLAG_INVISIBLE) && copy->IsMoving())
            return Refuse("flags", agent, "visibility change while moving");
    }
    sync->SetFlags(flags);
    async->SetFlags(flags);
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvMaxSpeed(uint32_t agent, float maxSpeed) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "maximum speed", agent, &sync, &async))
        return false;
    if (!std::isfinite(maxSpeed) || maxSpeed < 0.0f)
        return Refuse("maximum speed", agent, "speed not finite and non-negative");
    // Unlike facing and rotation, this reaches the predicted copy even while the client controls
    // it, so both worlds keep the same limit.
    sync->SetMaxSpeed(maxSpeed);
    async->SetMaxSpeed(maxSpeed);
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvStopMovement(uint32_t agent) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "stop", agent, &sync, &async))
        return false;
    sync->StopMovement();
    async->StopMovement();
    context.notifyQueue.Flush(context);
    return true;
}

// Moves the server copy alone. The predicted copy must exist for the message to be accepted but is
// not changed here.
bool AgentSrvMoveTo(uint32_t agent, const AgentPoint& target, uint32_t currentPlane,
                    uint32_t targetAgent) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "move", agent, &sync, &async))
        return false;
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !AgentIsInWorld(target.x, target.y))
        return Refuse("move", agent, "target outside the world");
    // Only the range of the id is checked, not whether such an agent exists.
    if (targetAgent >= AGENT_MAX_ID)
        return Refuse("move", agent, "target agent id out of range");
    // The limit makes the cast to int32_t below keep the value and never turn negative.
    if (currentPlane > 0x7fffffff)
        return Refuse("move", agent, "plane out of range");
    AgentPoint point{target.x, target.y, target.plane, 0};
    sync->MoveTo(point, targetAgent, int32_t(currentPlane));
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvMoveSpeed(uint32_t agent, float moveSpeed, uint32_t facingMode) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "move speed", agent, &sync, &async))
        return false;
    if (!std::isfinite(moveSpeed) || moveSpeed < 0.0f)
        return Refuse("move speed", agent, "speed fraction not finite and non-negative");
    if (facingMode > AGENT_FACING_MASK)
        return Refuse("move speed", agent, "facing mode out of range");
    // A finite, non-negative speed outside the allowed range is pulled to the nearest limit and
    // not refused. As with a move, only the server copy changes.
    sync->SetMoveSpeed(std::clamp(moveSpeed, AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED),
                       facingMode);
    return true;
}

bool AgentSrvPlace(uint32_t agent, const AgentPoint& point) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "place", agent, &sync, &async))
        return false;
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !AgentIsInWorld(point.x, point.y))
        return Refuse("place", agent, "point outside the world");
    AgentPoint p{point.x, point.y, point.plane, 0};
    // Control is given up before placing, since the server's position overrides whatever the
    // client was predicting; both copies are then placed without asking AsyncFollows.
    context.track->ReleaseControl(agent);
    sync->Place(p);
    async->Place(p);
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvStopRotation(uint32_t agent) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "stop rotation", agent, &sync, &async))
        return false;
    sync->StopRotation();
    if (AsyncFollows(context, agent))
        async->StopRotation();
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvRotate(uint32_t agent, float targetAngle, float rotationRate) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "rotate", agent, &sync, &async))
        return false;
    // Infinity of either sign is accepted as an angle besides the range itself. NaN fails every
    // part of the test and is refused.
    if (!(std::isinf(targetAngle) || (targetAngle >= -AGENT_PI && targetAngle <= AGENT_PI)))
        return Refuse("rotate", agent, "target angle outside [-pi, pi]");
    // Only NaN and negative rates are refused; an infinite rate is let through.
    if (std::isnan(rotationRate) || rotationRate < 0.0f)
        return Refuse("rotate", agent, "rotation rate not a number or negative");
    sync->Rotate(targetAngle, rotationRate);
    if (AsyncFollows(context, agent))
        async->Rotate(targetAngle, rotationRate);
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvTeamToken(uint32_t agent, uint32_t teamToken) {
    AgentContext& context = SrvCtx();
    CAgent *sync, *async;
    if (!FindPair(context, "team token", agent, &sync, &async))
        return false;
    // Both copies need the token, because CombinedRadiusSq compares the tokens of agents within
    // one world, and differing ones would give the two worlds different contact distances.
    sync->SetTeamToken(teamToken);
    async->SetTeamToken(teamToken);
    context.notifyQueue.Flush(context);
    return true;
}
