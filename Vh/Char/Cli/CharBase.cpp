// The per-character object and client-side movement. See
// Vh/Char/Cli/CharBase.h.
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace CharClient;

namespace {

// Runs a character's local movement and turning and reacts to engine notices, server values and
// timers for its agent. A move is traced into waypoints: one goes to the engine, the rest wait in
// m_path, and an arrival notice carrying the current m_moveCookie sends the next. Turns are
// delayed: ScheduleTurn sets a time, OnTimer calls TurnTowardDirection, and that rotates the agent
// and sends the rotation. The turn and tracking times share one timer entry, which
// ScheduleEarliest sets to the earlier of them. Each object enters the context's charList on
// construction and is deleted on its agent's removal notice.
constexpr unsigned TRACE_POINTS = CHAR_PATH_POINTS + 1;
constexpr float PATH_LIMIT = 10000.0f;
constexpr float NEAR_DISTANCE = 1.0f;
// Squared length of the difference of two facing vectors. For unit vectors 0.0003 is a difference
// of about 0.017, close to one degree.
constexpr float FACING_CHANGE_SQ = 0.0003f;
constexpr float MIN_SPEED_FACTOR = 0.33f;
// Bits of m_pendingTimers. A set bit means that the matching time, m_turnTime or m_trackTime, is
// valid.
constexpr uint32_t PENDING_TURN = 0x1;
constexpr uint32_t PENDING_TRACK = 0x2;

bool IsZero(const MapVec2& v) {
    return v.x == 0.0f && v.y == 0.0f;
}

// The unit vector from a toward b ((0, 0) when they coincide).
MapVec2 UnitToward(float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0.0f ? MapVec2{dx / length, dy / length} : MapVec2{0.0f, 0.0f};
}

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// The raw bit pattern, not a conversion, so that a float can travel as a 32-bit message argument:
// 1.0f gives 0x3f800000.
uint32_t Bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

MapVec2 Velocity(uint32_t agent) {
    MapVec2 v;
    AgentGetVelocity(&v.x, &v.y, agent);
    return v;
}

MapVec2 Facing(uint32_t agent) {
    MapVec2 v;
    AgentGetFacing(&v.x, &v.y, agent);
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

void CharCliCharFactory(uint32_t agent, uint32_t classId, uint32_t, AgentNotifyProc* proc,
                        void** userData, float[3], uint32_t[3]) {
    *proc = &CCharBase::OnNotify;
    *userData = new CCharBase(agent, classId);
}

// A state record for the agent may exist before this object does, so its flags seed m_status here.
CCharBase::CCharBase(uint32_t agent, uint32_t classId) : m_agent(agent), m_classId(classId) {
    m_tieBreak = agent;
    ClearPath();
    if (const CharAgentState* state = FindAgentState(agent))
        m_status = state->flags;
    CharCliGetContext()->charList.Add(this);
}

CCharBase::~CCharBase() {
    if (!m_listed)
        return;
    TArray<CCharBase*>& list = CharCliGetContext()->charList;
    for (unsigned i = 0; i < list.Count(); ++i)
        if (list[i] == this) {
            // The last entry may take the freed place, so list order is not kept and the loop must
            // end here.
            list.DeleteUnordered(i);
            break;
        }
}

void CCharBase::OnNotify(const AgentNotifyInfo* info) {
    auto* targetChar = static_cast<CCharBase*>(info->userData);
    ASSERT_TEXT(targetChar, "targetChar");
    ASSERT_TEXT(
        info->kind == AGENT_NOTIFY_CREATED || info->agent == targetChar->m_agent,
        "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    switch (info->kind) {
        case AGENT_NOTIFY_CREATED:
            targetChar->OnCreated();
            break;
        case AGENT_NOTIFY_REMOVED:
            targetChar->OnRemoved();
            // Nothing may touch targetChar after this; the engine's userData pointer is dead from
            // here on.
            delete targetChar;
            break;
        case AGENT_NOTIFY_SERVER:
            targetChar->OnServerNotice(info->cookie);
            break;
        case AGENT_NOTIFY_TEAM:
            AvCharSetAllegiance(targetChar->m_agent,
                                CharCliAgentGetAllegiance(targetChar->m_agent));
            break;
        case AGENT_NOTIFY_MOVE_ENDED:
            // Clearing the path also zeroes the cookie, so a late arrival notice cannot resume it.
            // The turn comes now because TurnTowardDirection does not rotate a moving agent.
            targetChar->ClearPath();
            targetChar->ScheduleTurn();
            break;
        case AGENT_NOTIFY_ARRIVED:
            targetChar->OnMoveArrived(info->cookie);
            break;
        default:
            break;
    }
}

// Checks the team before it writes anything, so a refusal leaves the flag, the context's
// controlled character and the player id unchanged.
bool CCharBase::BecomeControlled(uint32_t playerId, const char* why) {
    CharCliContext* context = CharCliGetContext();
    const uint32_t team = AgentGetTeamToken(m_agent);
    if (team != context->playerTeamToken) {
        RefuseAgent(m_agent, why, team);
        return false;
    }
    m_flags |= FLAG_CONTROLLED;
    context->playerControlledChar = this;
    context->playerId = playerId;
    return true;
}

void CCharBase::OnCreated() {
    CharCliContext* context = CharCliGetContext();
    // Starting from the present facing means that a turn before any direction is set finds no
    // angle to cover.
    m_desiredDirection = Facing(m_agent);
    const uint32_t index = m_classId & ~CHAR_CLASS_BASE_MASK;
    switch (m_classId & CHAR_CLASS_BASE_MASK) {
        case CHAR_CLASS_MONSTER_BASE: {
            const MonsterClass* monster = FindMonster(index);
            if (!monster)
                RefuseAgent(m_agent, "monster class not defined", index);
            AvCharCreateMonster(m_agent, m_classId);
            const uint32_t w = monster ? monster->summary[4] : 0;
            // Packs bits 4, 5 and 12 of w into flag bits 3, 4 and 5. With w = 0x1010 the parts are
            // 0x40 and 0x10, together 0x50, which shifts down to 0x28. A class without a record
            // reads as w = 0 and adds no flag.
            m_flags |= (((w >> 6) & 0x40) | (w & 0x30)) >> 1;
            if (MissionCliGetMap() == MISSION_MAP_GAME && FindDisplay(m_agent))
                m_flags |= FLAG_DISPLAYED_ON_GAME_MAP;
            break;
        }
        case CHAR_CLASS_PLAYER_BASE:
            // Works only when the player id is known already. Otherwise OnServerNotice makes the
            // character the controlled one later.
            if (context->playerId && index == context->playerId)
                BecomeControlled(index, "player's character not of the player's team");
            AvCharCreatePlayer(m_agent, m_classId, index);
            break;
        default:
            RefuseAgent(m_agent, "class of no known kind", m_classId);
            break;
    }
}

void CCharBase::LoseControlledPosition() {
    CharCliGetContext()->lastSentPosition = AGENT_INVALID_POSITION;
}

void CCharBase::OnRemoved() {
    CharCliContext* context = CharCliGetContext();
    // The context holds a plain pointer to this object, and OnNotify deletes the object right
    // after this call, so the pointer must be cleared here.
    if (context->playerControlledChar == this) {
        LoseControlledPosition();
        context->playerControlledChar = nullptr;
    }
    // The look is kept for players, for agents with a display record, and for characters with flag
    // 0x8 on an outpost map.
    if (FindLook(m_agent) && !IsPlayer() && !FindDisplay(m_agent) &&
        (!(m_flags & 0x8) || MissionCliGetMap() != MISSION_MAP_OUTPOST))
        ClearLook(m_agent);
    if (IsPlayer() && AgentGetTeamToken(m_agent) != context->playerTeamToken)
        AvCharResetPending(m_agent);
    AvCharDestroy(m_agent);
}

// Bit 0x2 clears the tasks and the last sent position, bit 0x1 names this character as the
// controlled one. State changes come first and broadcasts after them, so listeners already see the
// new controlled character; with both bits set, the reporting message precedes the controlled one.
void CCharBase::OnServerNotice(uint32_t bits) {
    CharCliContext* context = CharCliGetContext();
    if (bits & 0x2) {
        ClearTasks(context);
        LoseControlledPosition();
    }
    bool controlled = false;
    if (bits & 0x1) {
        if (IsPlayer())
            controlled =
                BecomeControlled(m_classId - CHAR_CLASS_PLAYER_BASE,
                                 "named the controlled character, not of the player's team");
        else
            RefuseAgent(m_agent, "named the controlled character, not a player", m_classId);
    }
    if (bits & 0x2)
        Broadcast(CHAR_UI_AGENT_INIT_REPORTING);
    if (controlled)
        Broadcast(CHAR_UI_PLAYER_CONTROLLED, context->playerId);
    AvSetFocusAgent(m_agent);
}

// ---------------------------------------------------------------------------
// Path

void CCharBase::ClearPath() {
    // Cookie 0 stands for no move: GetDestination then answers false and OnMoveArrived does not
    // advance, although m_destination keeps its old value.
    for (AgentPoint& point : m_path)
        point = AGENT_INVALID_POSITION;
    m_moveCookie = 0;
}

// Index of the first point worth moving to: one on another plane or more than NEAR_DISTANCE away
// from start. Equals count when every point is near, which callers must test before indexing.
unsigned CCharBase::SkipNear(const AgentPoint& start, const AgentPoint* points, unsigned count) {
    unsigned first = 0;
    while (first < count && points[first].plane == start.plane &&
           MapPathDistance(start, points[first], NEAR_DISTANCE, true) <= NEAR_DISTANCE)
        ++first;
    return first;
}

// Unused slots become invalid points, and readers stop at the first of these. The trace yields at
// most CHAR_PATH_POINTS + 1 points and at least one goes to the engine, so the remainder fits.
void CCharBase::FillPath(const AgentPoint* points, unsigned count) {
    ASSERT_TEXT(count <= CHAR_PATH_POINTS, "index < arrsize(m_path)");
    for (unsigned i = 0; i < CHAR_PATH_POINTS; ++i)
        m_path[i] = i < count ? AgentPoint{points[i].x, points[i].y, points[i].plane, 0}
                              : AGENT_INVALID_POSITION;
}

// Counts the waypoints still waiting; the one the agent is heading for has left the array already.
const AgentPoint* CCharBase::Path(unsigned* count) const {
    unsigned n = 0;
    while (n < CHAR_PATH_POINTS && AgentPointIsValid(m_path[n]))
        ++n;
    *count = n;
    return m_path;
}

bool CCharBase::GetDestination(float point[2]) const {
    if (!AgentPointIsValid(m_destination) || !m_moveCookie)
        return false;
    point[0] = m_destination.x;
    point[1] = m_destination.y;
    return true;
}

// ---------------------------------------------------------------------------
// Movement

bool CCharBase::MoveToPoint(const AgentPoint& start, const MapVec2& facing, const MapVec2& move,
                            uint32_t mode) {
    // A character that may not move releases control instead. The call still resets the last sent
    // position and returns true.
    if (HeldOrStopped()) {
        AgentReleaseControl(m_agent);
    } else {
        AgentPoint points[TRACE_POINTS];
        const unsigned count = MapTraceMove(start, move, 0, TRACE_POINTS, points);
        const unsigned first = SkipNear(start, points, count);
        // Nothing has been changed yet at this point, so a failed trace leaves the current move,
        // facing and path as they were.
        if (first >= count)
            return false;
        // The stored facing is replaced only when it is sent. Small changes therefore add up
        // against the last sent one until they pass the threshold, instead of being lost one by
        // one.
        const float dfx = facing.x - m_requestedFacing.x, dfy = facing.y - m_requestedFacing.y;
        if (dfx * dfx + dfy * dfy >= FACING_CHANGE_SQ || mode != m_requestedFacingMode) {
            m_requestedFacing = facing;
            m_requestedFacingMode = mode;
            AgentSetFacing(m_agent, facing.x, facing.y, mode & AGENT_FACING_MASK);
        }
        // A mode outside 1..8 keeps the speed fraction of the previous move.
        if (mode >= 1 && mode <= 3)
            m_speedFraction = 1.0f;
        else if (mode >= 4 && mode <= 6)
            m_speedFraction = 0.66f;
        else if (mode >= 7 && mode <= 8)
            m_speedFraction = 0.75f;
        const AgentPoint& target = points[first];
        const MapVec2 d = UnitToward(start.x, start.y, target.x, target.y);
        // The dot product of move direction and facing slows a move that goes away from the
        // facing. Straight ahead gives 1.01, cut to 1; at 60 degrees it is 0.51, so mode 4 moves
        // at 0.66 * 0.51, about 0.34; sideways or backward gives the minimum, 0.33.
        const float k = Clamp(d.x * facing.x + d.y * facing.y + 0.01f, MIN_SPEED_FACTOR, 1.0f);
        // The new number ties the next arrival notice to this move; a notice with another number
        // ends the path instead of advancing it.
        ++m_moveCookie;
        // With 0 the tracking in OnTimer leaves the desired direction alone; only moves with mode
        // 1 turn it along the velocity.
        m_moveFacingMode = 0;
        AgentMoveToPoint(m_agent, AgentPoint{target.x, target.y, target.plane, 0},
                         m_speedFraction * k, 0, m_moveCookie);
        FillPath(points + first + 1, count - first - 1);
        // The last traced point, which can fall short of the full move asked for.
        m_destination = points[count - 1];
    }
    ASSERT_TEXT(this == CharCliGetContext()->playerControlledChar,
                "this == context->playerControlledChar");
    LoseControlledPosition();
    return true;
}

bool CCharBase::MoveTo(const AgentPoint& destination) {
    AgentPoint position;
    AgentGetPosition(&position, m_agent);
    // At the exact destination there is no direction to derive, and the old desired direction
    // stays.
    if (destination.x != position.x || destination.y != position.y) {
        m_desiredDirection = UnitToward(position.x, position.y, destination.x, destination.y);
        ScheduleTurn();
    }
    MarkMoved();
    // A destination within NEAR_DISTANCE takes neither branch: no order is sent, a running move
    // goes on, and the result is true.
    if ((m_status & CHAR_STATUS_FROZEN) || (m_flags & FLAG_HELD)) {
        AgentReleaseControl(m_agent);
    } else if (MapPathDistance(position, destination, NEAR_DISTANCE, true) > NEAR_DISTANCE) {
        AgentPoint points[TRACE_POINTS];
        const unsigned count =
            MapTracePath(position, destination, PATH_LIMIT, TRACE_POINTS, points);
        const unsigned first = SkipNear(position, points, count);
        // Unlike in MoveToPoint, the desired direction and the moved time have been updated by now
        // even though the move fails.
        if (first >= count)
            return false;
        ++m_moveCookie;
        // The zero vector marks a move without a fixed facing, so OnMoveArrived runs the later
        // legs without the facing slowdown. It also makes the next MoveToPoint with a unit facing
        // send that facing.
        m_requestedFacing = {0.0f, 0.0f};
        m_requestedFacingMode = 1;
        m_moveFacingMode = 1;
        m_speedFraction = 1.0f;
        const AgentPoint& target = points[first];
        AgentMoveToPoint(m_agent, AgentPoint{target.x, target.y, target.plane, 0}, 1.0f, 1,
                         m_moveCookie);
        FillPath(points + first + 1, count - first - 1);
        m_destination = points[count - 1];
    }
    ASSERT_TEXT(this == CharCliGetContext()->playerControlledChar,
                "this == context->playerControlledChar");
    LoseControlledPosition();
    return true;
}

void CCharBase::OnMoveArrived(uint32_t cookie) {
    // A foreign cookie, no move, or no waypoint left all end the path. With traced points A, B, C
    // the engine gets A and m_path holds B, C; the first arrival sends B, the second C, and the
    // third ends here.
    if (cookie != m_moveCookie || !m_moveCookie || !AgentPointIsValid(m_path[0])) {
        ClearPath();
        ScheduleTurn();
        return;
    }
    const AgentPoint target = m_path[0];
    float speed = m_speedFraction;
    if (!IsZero(m_requestedFacing)) {
        AgentPoint position;
        AgentGetPosition(&position, m_agent);
        const MapVec2 d = UnitToward(position.x, position.y, target.x, target.y);
        // Each leg has its own direction, so the factor is worked out again from the agent's
        // present position. A leg straight against the facing gives -1, raised to 0.33.
        speed *=
            Clamp(d.x * m_requestedFacing.x + d.y * m_requestedFacing.y, MIN_SPEED_FACTOR, 1.0f);
    }
    ++m_moveCookie;
    AgentMoveToPoint(m_agent, target, speed, m_moveFacingMode, m_moveCookie);
    // Shifting toward the front is allowed for std::copy on overlapping ranges, since the target
    // starts before the source. The last slot would otherwise repeat its point.
    std::copy(m_path + 1, m_path + CHAR_PATH_POINTS, m_path);
    m_path[CHAR_PATH_POINTS - 1] = AGENT_INVALID_POSITION;
}

void CCharBase::StopAll() {
    AgentReleaseControl(m_agent);
    ClearPath();
    MarkMoved();
    if (this == CharCliGetContext()->playerControlledChar)
        Broadcast(CHAR_UI_STOPPED);
}

void CCharBase::StopMovement() {
    // Does not touch m_path or the cookie; those are cleared when the engine's move-ended notice
    // comes in.
    AgentStopMovement(m_agent, 0);
}

// ---------------------------------------------------------------------------
// Turning

void CCharBase::SetDirection(const MapVec2& direction) {
    // A turn that is pending already keeps its time but uses the newest direction when it fires.
    m_desiredDirection = direction;
    ScheduleTurn();
}

void CCharBase::SetTurnEnabled(bool on) {
    if (!on) {
        // A pending turn timer is left running; TurnTowardDirection sees the cleared flag and does
        // nothing.
        m_flags &= ~FLAG_TURN_ENABLED;
        return;
    }
    m_flags |= FLAG_TURN_ENABLED;
    if (!AvTestOptionBit())
        ScheduleTurn();
}

// Remembers what was sent so that Rotate can leave out a repeat.
void CCharBase::SendRotation(float angle, float fraction) {
    CharMsgSend64(Bits(angle), Bits(fraction));
    m_lastSentAngle = angle;
    m_lastSentFraction = fraction;
}

void CCharBase::TurnTowardDirection() {
    ASSERT_TEXT(m_flags & FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
    // These cases drop the turn for good; the next one needs a new ScheduleTurn.
    if ((m_flags & FLAG_NEVER_TURNS) || IsZero(m_desiredDirection) ||
        !(m_flags & FLAG_TURN_ENABLED))
        return;
    // A rotating or moving character tries again after another delay. For a dead or held one
    // ScheduleTurn refuses, and the turn is scheduled anew when SetStatus or OnValueEvent ends
    // that state.
    if (IsDead() || (m_flags & FLAG_HELD) || m_rotationRate != 0.0f || !IsZero(Velocity(m_agent))) {
        ScheduleTurn();
        return;
    }
    const float target = std::atan2(m_desiredDirection.y, m_desiredDirection.x);
    const MapVec2 facing = Facing(m_agent);
    // Both angles lie within a half turn of zero, so one correction is enough to get the shorter
    // way: from -170 to 170 degrees the difference 340 becomes -20.
    float diff = target - std::atan2(facing.y, facing.x);
    if (diff > AGENT_PI)
        diff -= AGENT_TWO_PI;
    else if (diff < -AGENT_PI)
        diff += AGENT_TWO_PI;
    // Short turns run slower: a ratio of 0.3 gives fraction 0.6, and from 0.5 on the full rate
    // applies. A ratio of 0.04 gives 0.08, which is below 0.1, so no turn is made or sent.
    float t = std::fabs(diff) / CHAR_TURN_RATE;
    t = t >= 0.5f ? 1.0f : 2.0f * t;
    if (t < 0.1f)
        return;
    AgentRotate(m_agent, target, t * CHAR_TURN_RATE, 0);
    SendRotation(target, t);
}

void CCharBase::Rotate(float rateFraction) {
    const bool controlled = m_flags & FLAG_CONTROLLED;
    const bool held = m_flags & FLAG_HELD;
    // Only the stored rate is reset here; neither the engine nor the server gets an order.
    if (IsDead() || held || !controlled) {
        m_rotationRate = 0.0f;
        return;
    }
    if (m_flags & FLAG_NEVER_TURNS)
        return;
    // A rate other than 0 holds back TurnTowardDirection until the manual rotation ends.
    m_rotationRate = rateFraction;
    float angle, fraction;
    if (rateFraction == 0.0f) {
        const MapVec2 facing = Facing(m_agent);
        angle = std::atan2(facing.y, facing.x);
        fraction = 1.0f;
        AgentStopRotation(m_agent, 0);
    } else {
        // An infinite target angle has no end, and its sign gives the direction: -0.5 becomes
        // minus infinity at half the turn rate.
        angle = rateFraction > 0.0f ? AGENT_INF : -AGENT_INF;
        fraction = std::fabs(rateFraction);
        AgentRotate(m_agent, angle, fraction * CHAR_TURN_RATE, 0);
    }
    // While the agent moves nothing is sent or remembered, so the same values can still go out by
    // a later call once it stands.
    if (IsZero(Velocity(m_agent)) && (angle != m_lastSentAngle || fraction != m_lastSentFraction))
        SendRotation(angle, fraction);
}

// ---------------------------------------------------------------------------
// Values from the server

void CCharBase::SetStatus(uint32_t status) {
    // Only bits that differ from the stored status trigger an action, so receiving the same status
    // twice has no further effect.
    const uint32_t changed = status ^ m_status;
    if ((changed & CHAR_STATUS_DEAD) && (status & CHAR_STATUS_DEAD)) {
        // Must run before m_status is replaced: Rotate orders no stop for a character that counts
        // as dead.
        AgentStopMovement(m_agent, 0);
        Rotate(0.0f);
    }
    if ((changed & CHAR_STATUS_FROZEN) && (status & CHAR_STATUS_FROZEN))
        AgentStopMovement(m_agent, 0);
    m_status = status;
    // Back to life: the turn is scheduled once the status says alive.
    if ((changed & CHAR_STATUS_DEAD) && !(status & CHAR_STATUS_DEAD))
        ScheduleTurn();
}

void CCharBase::SetEquipProperty(uint32_t index, uint32_t itemId) {
    ASSERT_TEXT(index < CHAR_EQUIP_PROPS, "an equipment property");
    m_equipment[index] = itemId;
    // Only index 0 decides the item type. An item id of 0 or one that does not validate gives
    // CHAR_ITEM_TYPE_NONE.
    if (index == 0)
        m_itemType =
            itemId && ItemCliValidate(itemId) ? ItemCliGetData(itemId)->type : CHAR_ITEM_TYPE_NONE;
}

void CCharBase::OnValueEvent(uint32_t event, uint32_t sourceAgent, uint32_t value) {
    switch (event) {
        case 4:
        case 50:
            if (sourceAgent && AgentIsValid(sourceAgent)) {
                AgentGetPosition(&m_sourcePoint, sourceAgent);
                // A recorded time is never 0, since server time 0 is stored as 1. Without a valid
                // source the earlier point and time stay.
                const uint32_t now = AgentGetServerTime();
                m_sourceTime = now ? now : 1;
            }
            m_floatValue = 0.0f;
            break;
        case 60:
            m_floatValue = 0.0f;
            break;
        case 8:
            if (value) {
                m_flags |= FLAG_HELD;
                Rotate(0.0f);
            } else {
                // The flag must go first, because ScheduleTurn does nothing while it is set.
                m_flags &= ~FLAG_HELD;
                ScheduleTurn();
            }
            break;
        case 13:
            m_lookMask = value;
            break;
        default:
            break;
    }
}

void CCharBase::OnFloatEvent(uint32_t event, float value) {
    if (event == 5 || event == 51 || event == 61)
        m_floatValue = value;
}

// ---------------------------------------------------------------------------
// Timers

void CCharBase::ScheduleTurn() {
    // A pending turn keeps its time, so repeated calls cannot push it back forever.
    if (IsDead() || (m_flags & FLAG_HELD) || !(m_flags & FLAG_CONTROLLED) ||
        (m_pendingTimers & PENDING_TURN))
        return;
    m_pendingTimers |= PENDING_TURN;
    m_turnTime = AgentGetServerTime() + CHAR_TURN_DELAY_MS;
    ScheduleEarliest();
}

// Unlike a turn, tracking may be scheduled while the character is held.
void CCharBase::ScheduleTrack() {
    if (IsDead() || !(m_flags & FLAG_CONTROLLED) || (m_pendingTimers & PENDING_TRACK))
        return;
    m_pendingTimers |= PENDING_TRACK;
    m_trackTime = AgentGetServerTime() + CHAR_TRACK_DELAY_MS;
    ScheduleEarliest();
}

// Restarts the idle period after which OnTimer stops tracking.
void CCharBase::MarkMoved() {
    m_movedTime = AgentGetServerTime();
    ScheduleTrack();
}

void CCharBase::ScheduleEarliest() {
    if (!m_pendingTimers) {
        if (IsLinked())
            Queue()->Remove(this);
        return;
    }
    // Any value, 0 included, can be a real time, so a separate flag tells whether target is set.
    // Times are compared by signed difference to survive the wrap of the 32-bit clock: 0x10 minus
    // 0xfffffff0 is 32, so 0x10 counts as later.
    uint32_t target = 0;
    bool any = false;
    for (const auto& [bit, time] :
         {std::pair{PENDING_TURN, m_turnTime}, std::pair{PENDING_TRACK, m_trackTime}})
        if ((m_pendingTimers & bit) && (!any || int32_t(time - target) < 0)) {
            target = time;
            any = true;
        }
    AgTimerScheduleSync(this, target);
}

void CCharBase::OnTimer() {
    ASSERT_TEXT(IsLinked(), "IsLinked()");
    const uint32_t now = AgentGetServerTime();
    if ((m_pendingTimers & PENDING_TURN) && int32_t(now - m_turnTime) >= 0) {
        // Cleared before the call, since TurnTowardDirection may schedule the next turn and
        // ScheduleTurn returns while the bit is set.
        m_pendingTimers &= ~PENDING_TURN;
        TurnTowardDirection();
    }
    if ((m_pendingTimers & PENDING_TRACK) && int32_t(now - m_trackTime) >= 0) {
        m_pendingTimers &= ~PENDING_TRACK;
        ASSERT_TEXT(m_flags & FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
        const MapVec2 velocity = Velocity(m_agent);
        // Follows a moving character's velocity, so that it turns the way it last went once it
        // stops. The vector need not have unit length, as only its angle is used.
        if (!IsDead() && m_moveFacingMode == 1 && !IsZero(velocity)) {
            m_desiredDirection = velocity;
            ScheduleTurn();
            m_movedTime = now;
        }
        // Tracking repeats until CHAR_TRACK_IDLE_MS pass without a move; the unsigned difference
        // stays right across a clock wrap.
        if (now - m_movedTime < CHAR_TRACK_IDLE_MS)
            ScheduleTrack();
    }
    // Sets the entry for whatever is still pending, or takes it out of the queue when nothing is.
    ScheduleEarliest();
    ASSERT_TEXT(!IsLinked() || int32_t(GetTargetMs() - now) >= 0,
                "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}
