// The agent worlds' interface. See Engine/Agent/AgentApi.h.
#include "Engine/Agent/AgentApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentContext.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float WORLD_MARGIN = 1024.0f;

AgentContext& Ctx() {
    AgentContext* context = AgentContextGet();
    ASSERT_TEXT(context, "agent calls run on a thread with an agent context");
    return *context;
}

CAgent& Async(AgentContext& context, uint32_t agent) {
    CAgent* a = context.Find(WORLD_ASYNC, agent);
    ASSERT_TEXT(a, "the agent exists in the predicted world");
    return *a;
}

void AssertInWorld(const AgentContext& context, float x, float y) {
    const AgentWorldDims& d = context.worldDims;
    ASSERT_TEXT(d.x0 <= x && d.y0 <= y && x <= d.x1 && y <= d.y1,
                "agent points lie inside the world");
}

bool InWorld(const AgentContext& context, const AgentPoint& p) {
    const AgentWorldDims& d = context.worldDims;
    return d.x0 <= p.x && d.y0 <= p.y && p.x <= d.x1 && p.y <= d.y1;
}

bool Finite(float v) {
    return std::isfinite(v);
}

bool FinitePoint(const AgentPoint& p) {
    return Finite(p.x) && Finite(p.y);
}

bool ApiRefuse(uint32_t agent, const char* reason) {
    LogMsg(LOG_ERROR, "Agent create refused: agent %u: %s", agent, reason);
    return false;
}

// The server fields checked and brought into range; false (logged) when refused.
bool CheckCreate(const AgentContext& context, AgentCreateInfo* info) {
    uint32_t id = info->agent;
    if (!id || id >= AGENT_MAX_ID)
        return ApiRefuse(id, "agent id out of range");
    if (context.Find(WORLD_SYNC, id) || context.Find(WORLD_ASYNC, id))
        return ApiRefuse(id, "agent id already in use");
    if (!info->agentDef || info->agentDef >= AGENT_MAX_DEF_COUNT ||
        !context.def[info->agentDef].classFactoryFunc)
        return ApiRefuse(id, "undefined agent definition");
    if (info->facingMode > AGENT_FACING_MASK)
        return ApiRefuse(id, "facing mode out of range");
    if (!FinitePoint(info->position) || !Finite(info->directionX) || !Finite(info->directionY) ||
        !Finite(info->maxSpeed) || !Finite(info->moveSpeed) || !Finite(info->boundingRadius) ||
        !Finite(info->teamRadius))
        return ApiRefuse(id, "non-finite value");
    if (info->maxSpeed < 0.0f || info->moveSpeed < 0.0f || info->boundingRadius < 0.0f ||
        info->teamRadius < 0.0f)
        return ApiRefuse(id, "negative speed or radius");
    if (info->teamRadius > info->boundingRadius)
        return ApiRefuse(id, "team radius above bounding radius");
    if (!InWorld(context, info->position))
        return ApiRefuse(id, "position outside the world");
    info->moveSpeed = std::clamp(info->moveSpeed, AGENT_MIN_MOVE_SPEED, AGENT_MAX_MOVE_SPEED);
    info->flags &= AGENT_FLAGS_PUBLIC;
    info->position.pathWord = 0;
    if (info->stopTime) {
        if (!FinitePoint(info->targetPoint) || !FinitePoint(info->segmentPoint) ||
            !Finite(info->velocityX) || !Finite(info->velocityY))
            return ApiRefuse(id, "non-finite movement");
        if (!InWorld(context, info->targetPoint) || !InWorld(context, info->segmentPoint))
            return ApiRefuse(id, "movement outside the world");
        if (info->targetAgent >= AGENT_MAX_ID)
            return ApiRefuse(id, "target agent id out of range");
        info->targetPoint.pathWord = 0;
        info->segmentPoint.pathWord = 0;
        if (AgentTimeDiff(info->stopTime, context.Time(WORLD_SYNC)) <= 0) {
            // The movement ended before we heard of it: the agent stands at
            // its target.
            info->position = info->targetPoint;
            info->pointTime = context.Time(WORLD_SYNC);
            info->stopTime = 0;
        }
    }
    return true;
}

}  // namespace

void AgentDefine(uint32_t agentDef, AgentClassFactory factory) {
    ASSERT_TEXT(agentDef && agentDef < AGENT_MAX_DEF_COUNT, "a definition 1..8");
    ASSERT_TEXT(factory, "a definition has a class factory");
    AgentContext& context = Ctx();
    context.def[agentDef].classFactoryFunc = factory;
    context.def[agentDef].spacing = AGENT_DEF_SPACING;
}

void AgentSetTrack(IAgentTrack* track) {
    Ctx().track = track ? track : AgentTrackBuiltIn();
}

void AgentSetCollision(IAgentCollision* collision) {
    Ctx().collision = collision ? collision : AgentCollisionBuiltIn();
}

void AgentAdvanceTime(uint32_t elapsedMs) {
    ASSERT_TEXT(int32_t(elapsedMs) >= 0, "elapsed time is never negative");
    AgentContext& context = Ctx();
    uint32_t scaled = context.track->ScaleElapsed(elapsedMs);
    context.track->Reconcile(context.Time(WORLD_ASYNC));
    context.world[WORLD_ASYNC].timerQueue.Advance(scaled);
}

void AgentSrvAdvanceTime(uint32_t elapsedMs) {
    if (int32_t(elapsedMs) < 0) {
        LogMsg(LOG_ERROR, "Agent server time refused: negative elapsed time %d",
               int32_t(elapsedMs));
        return;
    }
    AgentContext& context = Ctx();
    context.world[WORLD_SYNC].timerQueue.Advance(elapsedMs);
    context.notifyQueue.Flush(context);
}

void AgentClearAll(bool flush) {
    AgentContext& context = Ctx();
    if (flush)
        AgentAdvanceTime(0);
    ++context.apiClearing;
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        TArray<CAgent*>& array = context.world[w].agentArray;
        for (unsigned id = array.Count(); id-- > 0;) {
            CAgent* agent = array[id];
            if (agent && !agent->IsDestroying())
                agent->RemoveFromWorld();
        }
    }
    if (flush)
        AgentAdvanceTime(0);
    ASSERT_TEXT(context.apiClearing, "clear-all nesting is balanced");
    --context.apiClearing;
}

bool AgentSetWorldDims(const MapRectF& rect) {
    if (!std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) ||
        !std::isfinite(rect.y1) || rect.x1 < rect.x0 || rect.y1 < rect.y0) {
        LogMsg(LOG_ERROR, "Agent world refused: the map rectangle is not finite and ordered");
        return false;
    }
    AgentWorldDims dims{rect.x0 - WORLD_MARGIN, rect.y0 - WORLD_MARGIN, rect.x1 + WORLD_MARGIN,
                        rect.y1 + WORLD_MARGIN};
    float cells[4] = {std::floor(dims.x0 / AG_CELL_SIZE), std::floor(dims.y0 / AG_CELL_SIZE),
                      std::floor(dims.x1 / AG_CELL_SIZE) + 1.0f,
                      std::floor(dims.y1 / AG_CELL_SIZE) + 1.0f};
    for (float c : cells) {
        if (c < -128.0f || c > 127.0f) {
            LogMsg(LOG_ERROR,
                   "Agent world refused: the map (%d..%d, %d..%d) exceeds the cell range",
                   int(rect.x0), int(rect.x1), int(rect.y0), int(rect.y1));
            return false;
        }
    }
    AgentContext& context = Ctx();
    context.worldDims = dims;
    AgCellRect cellRect{int8_t(cells[0]), int8_t(cells[1]), int8_t(cells[2]), int8_t(cells[3])};
    for (AgentWorld& world : context.world)
        world.cellMap.SetDims(cellRect);
    return true;
}

AgentWorldDims AgentGetWorldDims() {
    return Ctx().worldDims;
}

AgCellRect AgentGetWorldCells() {
    return Ctx().world[WORLD_SYNC].cellMap.Dims();
}

void AgTimerScheduleSync(CAgTimerNode* node, uint32_t target) {
    Ctx().world[WORLD_SYNC].timerQueue.Schedule(node, target);
}

void AgTimerScheduleAsync(CAgTimerNode* node, uint32_t target) {
    Ctx().world[WORLD_ASYNC].timerQueue.Schedule(node, target);
}

bool AgentIsInWorld(float x, float y) {
    return InWorld(Ctx(), AgentPoint{x, y, 0, 0});
}

void AgentSetPathingOutOfSync() {
    Ctx().pathingOutOfSync = 1;
}

bool AgentIsValid(uint32_t agent) {
    const CAgent* a = Ctx().Find(WORLD_ASYNC, agent);
    return a && !a->IsDestroying();
}

bool AgentGetDef(uint32_t agent, uint32_t* agentDef, void** userData) {
    AgentContext& context = Ctx();
    const CAgent* a = context.Find(WORLD_SYNC, agent);
    if (!a) {
        *agentDef = 0;
        *userData = nullptr;
        return false;
    }
    *agentDef = a->m_agentDef;
    *userData = context.notifyQueue.UserData(agent);
    return true;
}

void AgentGetPosition(AgentPoint* point, uint32_t agent) {
    AgentContext& context = Ctx();
    CAgent& a = Async(context, agent);
    *point = a.GetPositionAt(context.Time(WORLD_ASYNC));
    AssertInWorld(context, point->x, point->y);
}

void AgentGetPositionXY(float* x, float* y, uint32_t agent) {
    AgentPoint point;
    AgentGetPosition(&point, agent);
    *x = point.x;
    *y = point.y;
}

void AgentGetFacing(float* x, float* y, uint32_t agent) {
    AgentContext& context = Ctx();
    Async(context, agent).GetFacingAt(context.Time(WORLD_ASYNC), x, y);
}

void AgentGetVelocity(float* x, float* y, uint32_t agent) {
    CAgent& a = Async(Ctx(), agent);
    *x = a.m_velocity[0];
    *y = a.m_velocity[1];
}

uint32_t AgentGetTeamToken(uint32_t agent) {
    return Async(Ctx(), agent).m_teamToken;
}

uint32_t AgentGetServerTime() {
    return Ctx().Time(WORLD_SYNC);
}

uint32_t AgentGetClientTime() {
    return Ctx().Time(WORLD_ASYNC);
}

void AgentStopMovement(uint32_t agent, uint32_t cookie) {
    CAgent& a = Async(Ctx(), agent);
    a.m_moveCookie = cookie;
    a.StopMovement();
}

void AgentStopRotation(uint32_t agent, uint32_t cookie) {
    CAgent& a = Async(Ctx(), agent);
    a.m_rotateCookie = cookie;
    a.StopRotation();
}

void AgentSetFacing(uint32_t agent, float x, float y, uint32_t facingMode) {
    ASSERT_TEXT(facingMode <= AGENT_FACING_MASK, "a facing mode");
    AgentContext& context = Ctx();
    CAgent& a = Async(context, agent);
    context.track->MarkControlled(agent);
    a.SetFacingMode(x, y, facingMode);
}

void AgentMoveToPoint(uint32_t agent, const AgentPoint& target, float moveSpeed,
                      uint32_t facingMode, uint32_t cookie) {
    ASSERT_TEXT(AgentPointIsValid(target), "a move has a target");
    ASSERT_TEXT(moveSpeed >= AGENT_MIN_MOVE_SPEED && moveSpeed <= AGENT_MAX_MOVE_SPEED,
                "a move-speed fraction");
    AgentContext& context = Ctx();
    AssertInWorld(context, target.x, target.y);
    CAgent& a = Async(context, agent);
    context.track->MarkControlled(agent);
    uint32_t mode = facingMode & AGENT_FACING_MASK;
    if (a.m_moveSpeed != moveSpeed || a.m_facingMode != mode)
        a.SetMoveSpeed(moveSpeed, mode);
    a.m_moveCookie = cookie;
    a.MoveTo(target, 0, -1);
}

void AgentRotate(uint32_t agent, float targetAngle, float rotationRate, uint32_t cookie) {
    ASSERT_TEXT(std::isinf(targetAngle) || (targetAngle >= -AGENT_PI && targetAngle <= AGENT_PI),
                "a target angle in [-pi, pi] or infinite");
    ASSERT_TEXT(rotationRate > 0.0f, "a positive rotation rate");
    CAgent& a = Async(Ctx(), agent);
    a.m_rotateCookie = cookie;
    float rate = std::max(std::min(rotationRate, AGENT_MAX_ROTATION_RATE), AGENT_MIN_ROTATION_RATE);
    a.Rotate(targetAngle, rate);
}

void AgentReleaseControl(uint32_t agent) {
    Ctx().track->ReleaseControl(agent);
}

void AgentResyncAll() {
    AgentContext& context = Ctx();
    TArray<CAgent*>& array = context.world[WORLD_ASYNC].agentArray;
    for (unsigned id = 0; id < array.Count(); ++id) {
        CAgent* a = array[id];
        if (!a || a->IsDestroying())
            continue;
        context.track->ReleaseControl(id);
        CAgent* twin = context.Find(WORLD_SYNC, id);
        ASSERT_TEXT(twin, "every predicted agent has a server twin");
        a->CopyFromTwin(*twin, id != context.track->ControlledAgent());
    }
}

bool AgentSrvCreate(const AgentCreateInfo& fields) {
    AgentContext& context = Ctx();
    AgentCreateInfo info = fields;
    if (!CheckCreate(context, &info))
        return false;
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        AgentCreateInfo local = info;
        uint32_t shift = context.Time(w) - context.Time(WORLD_SYNC);
        if (local.stopTime)
            local.stopTime = AgentEventTime(local.stopTime + shift);
        if (local.rotationEndTime)
            local.rotationEndTime = AgentEventTime(local.rotationEndTime + shift);
        CAgent* agent = new CAgent(context, w, local);
        ASSERT_TEXT(agent->IsInWorld(), "a created agent is in its world");
    }
    context.notifyQueue.Flush(context);
    return true;
}

bool AgentSrvDestroy(uint32_t agent) {
    AgentContext& context = Ctx();
    CAgent* sync = context.Find(WORLD_SYNC, agent);
    CAgent* async = context.Find(WORLD_ASYNC, agent);
    if (!sync || !async || sync->IsDestroying()) {
        LogMsg(LOG_ERROR, "Agent destroy refused: agent %u: no such agent", agent);
        return false;
    }
    sync->RemoveFromWorld();
    async->RemoveFromWorld();
    context.notifyQueue.Flush(context);
    return true;
}
