// The per-character object: one per agent of the character definition, made
// by the character client's factory. It is the agent's notification
// procedure and user data, a timer node on the server world's queue (turn
// and track events of the controlled character), and the holder of the
// character's class, equipment, look mask, status and movement state. For
// the controlled character it drives the predicted agent along a path of up
// to CHAR_PATH_POINTS waypoints, turns a standing character toward the
// direction asked for, and sends the server its turns (message 64).
//
// Invariants:
// - The object lives from the agent's creation to its "removed"
//   notification and is listed in the context's charList meanwhile.
// - The timer node is queued only while a turn or track event is pending.
// - m_path holds the waypoints still to visit first first; unused entries
//   are {+infinity, +infinity, 0, 0}.
#pragma once

#include "Engine/Agent/AgentTimer.h"
#include "Engine/Agent/AgentTypes.h"
#include "Vh/Char/Cli/CharCli.h"

#include <cstdint>

constexpr unsigned CHAR_PATH_POINTS = 8;
constexpr float CHAR_TURN_RATE = 2.0943952f;  // full turning rate, radians per second
constexpr uint32_t CHAR_TURN_DELAY_MS = 250;
constexpr uint32_t CHAR_TRACK_DELAY_MS = 100;
constexpr uint32_t CHAR_TRACK_IDLE_MS = 2000;
constexpr uint32_t CHAR_STATUS_FROZEN = 0x100;  // also stops client movement

class CCharBase final : public CAgTimerNode {
public:
    enum : uint32_t {
        FLAG_HELD = 0x1,
        FLAG_CONTROLLED = 0x2,
        FLAG_TURN_ENABLED = 0x4,
        FLAG_CLASS_BITS = 0x18,  // the monster class flags 0x10 and 0x20
        FLAG_NEVER_TURNS = 0x20,
        FLAG_DISPLAYED_ON_GAME_MAP = 0x40,
    };

    CCharBase(uint32_t agent, uint32_t classId);
    ~CCharBase() override;

    static void OnNotify(const AgentNotifyInfo* info);
    void OnTimer() override;

    bool MoveToPoint(const AgentPoint& start, const MapVec2& facing, const MapVec2& move,
                     uint32_t mode);
    bool MoveTo(const AgentPoint& destination);
    void StopAll();
    void StopMovement();
    void SetDirection(const MapVec2& direction);
    void Rotate(float rateFraction);
    void SetTurnEnabled(bool on);
    void SetStatus(uint32_t status);
    void SetEquipProperty(uint32_t index, uint32_t itemId);
    void OnValueEvent(uint32_t event, uint32_t sourceAgent, uint32_t value);
    void OnFloatEvent(uint32_t event, float value);
    void SetClassOverride(uint32_t classId) {
        m_classOverride = classId;
    }

    uint32_t Agent() const {
        return m_agent;
    }
    uint32_t ClassId() const {
        return m_classId;
    }
    uint32_t ClassOverride() const {
        return m_classOverride;
    }
    // The override when set, else the class id.
    uint32_t EffectiveClass() const {
        return m_classOverride ? m_classOverride : m_classId;
    }
    uint32_t LookMask() const {
        return m_lookMask;
    }
    uint32_t Equipment(uint32_t index) const {
        return m_equipment[index];
    }
    uint32_t ItemType() const {
        return m_itemType;
    }
    uint32_t Status() const {
        return m_status;
    }
    uint32_t Flags() const {
        return m_flags;
    }
    uint32_t MoveCookie() const {
        return m_moveCookie;
    }
    // The time of the last agent event 4 or 50 with a source, 0 none.
    uint32_t SourceTime() const {
        return m_sourceTime;
    }
    bool IsDead() const {
        return m_status & CHAR_STATUS_DEAD;
    }
    bool IsPlayer() const {
        return (m_classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
    }
    // The waypoints still to visit (count written).
    const AgentPoint* Path(unsigned* count) const;
    // The destination of the current path or move; false when standing.
    bool GetDestination(float point[2]) const;
    // The context is going away first (test worlds): forget it.
    void DetachFromList() {
        m_listed = false;
    }

private:
    void OnCreated();
    void OnRemoved();
    void OnServerNotice(uint32_t bits);
    void OnMoveArrived(uint32_t cookie);
    bool BecomeControlled(uint32_t playerId, const char* why);
    void ClearPath();
    // Points past those within 1.0 of the start on its plane; 0 when none.
    static unsigned SkipNear(const AgentPoint& start, const AgentPoint* points, unsigned count);
    void FillPath(const AgentPoint* points, unsigned count);
    void LoseControlledPosition();
    void ScheduleTurn();
    void ScheduleTrack();
    void ScheduleEarliest();
    void MarkMoved();
    void TurnTowardDirection();
    void SendRotation(float angle, float fraction);
    bool HeldOrStopped() const {
        return (m_status & CHAR_STATUS_FROZEN) || (m_flags & FLAG_HELD) || IsDead();
    }

    uint32_t m_agent;
    uint32_t m_classId;
    uint32_t m_classOverride = 0;
    uint32_t m_lookMask = 0;
    uint32_t m_equipment[CHAR_EQUIP_PROPS] = {};
    uint32_t m_itemType = CHAR_ITEM_TYPE_NONE;
    MapVec2 m_desiredDirection{0.0f, 0.0f};
    MapVec2 m_requestedFacing{0.0f, 0.0f};
    uint32_t m_requestedFacingMode = 1;
    uint32_t m_moveFacingMode = 1;
    uint32_t m_flags = 0;
    uint32_t m_moveCookie = 0;
    float m_speedFraction = 1.0f;
    AgentPoint m_path[CHAR_PATH_POINTS];
    AgentPoint m_sourcePoint = AGENT_INVALID_POSITION;
    float m_rotationRate = 0.0f;
    float m_lastSentAngle = 0.0f;
    float m_lastSentFraction = 0.0f;
    uint32_t m_status = 0;
    uint32_t m_pendingTimers = 0;
    uint32_t m_turnTime = 0;
    uint32_t m_trackTime = 0;
    uint32_t m_sourceTime = 0;
    uint32_t m_movedTime = 0;
    float m_floatValue = 0.0f;
    AgentPoint m_destination = AGENT_INVALID_POSITION;  // the last point of the current move
    bool m_listed = true;
};
