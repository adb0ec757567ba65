// The agent block of the game protocol. See Vh/AgentMsg/AgentMsg.h.
#include "Vh/AgentMsg/AgentMsg.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"

#include <cstring>

namespace {

constexpr uint32_t I32 = 0x404;
constexpr uint32_t I16 = 0x204;
constexpr uint32_t I8 = 0x104;
constexpr uint32_t F1 = 0x1;
constexpr uint32_t F1S = 0x21;
constexpr uint32_t F2 = 0x2;
constexpr uint32_t F2S = 0x12;

// A table's first word is the message id. These two have no fields after it, so Send passes on the
// id alone.
constexpr uint32_t UP_STALL[] = {AGENT_MSG_STALL};
constexpr uint32_t UP_RESUME[] = {AGENT_MSG_RESUME};

// The id comes first, then one code per field in record order. The handler has to read the same
// fields in the same order, so a change here needs a matching change there.
constexpr uint32_t DOWN_TIME[] = {30, I32};
constexpr uint32_t DOWN_TIME_SET[] = {31, I32};
// 23 fields, five of them pairs of floats, make 28 words after the id. OnCreate reads just as
// many: 19 single words and three points of three words.
constexpr uint32_t DOWN_CREATE[] = {32,  I32, I32, I8,  I8,  F2S, I16, F2,  I8,  F1S, F1,  I32,
                                    I32, I32, I32, I32, I32, I32, F2,  F2S, I16, I32, F2S, I16};
constexpr uint32_t DOWN_DESTROY[] = {33, I32};
constexpr uint32_t DOWN_NOTIFY[] = {34, I32, I32};
constexpr uint32_t DOWN_CHECK_POSITION[] = {35, I32, I32};
constexpr uint32_t DOWN_DEF_PARAM[] = {36, I32, I32};
constexpr uint32_t DOWN_FACING[] = {37, I32, F2, I8};
constexpr uint32_t DOWN_FLAGS[] = {38, I32, I8};
constexpr uint32_t DOWN_MAX_SPEED[] = {39, I32, F1S};
constexpr uint32_t DOWN_STOP_MOVEMENT[] = {40, I32};
constexpr uint32_t DOWN_MOVE_TO_POINT[] = {41, I32, F2S, I16, I16};
// Message 41 with one more word at the end, which is why both go through OnMoveTo.
constexpr uint32_t DOWN_MOVE_TO_AGENT[] = {42, I32, F2S, I16, I16, I32};
constexpr uint32_t DOWN_MOVE_SPEED[] = {43, I32, F1, I8};
constexpr uint32_t DOWN_PLACE[] = {44, I32, F2S, I16};
constexpr uint32_t DOWN_STOP_ROTATION[] = {45, I32};
// The last two fields are declared as integers, but OnRotate reads them as floats: the words carry
// the floats' bits.
constexpr uint32_t DOWN_ROTATE[] = {46, I32, I32, I32};
constexpr uint32_t DOWN_TEAM_TOKEN[] = {47, I32, I32};

// A received record read in order: every field of the block is one or two
// 32-bit words (integers zero-extended, floats as their bits).
class CFields {
public:
    // Skips the 4-byte message id, so the first read gives the first field.
    explicit CFields(const void* record) : m_at(static_cast<const uint8_t*>(record) + 4) {}
    // Copies the word out with memcpy, which asks nothing of the record's alignment, and steps to
    // the next one. The order of calls is therefore the order of fields.
    uint32_t U() {
        uint32_t v;
        std::memcpy(&v, m_at, 4);
        m_at += 4;
        return v;
    }
    // Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0f.
    float F() {
        uint32_t bits = U();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Takes three words: x, y and an integer. The last member of the point is not in the record
    // and is set to 0.
    AgentPoint Point() {
        float x = F();
        float y = F();
        return AgentPoint{x, y, U(), 0};
    }

private:
    const uint8_t* m_at;
};

// Every handler returns success: a refused message has been logged and
// the connection goes on.
uint32_t OnTime(const void* record, void*) {
    AgentSrvTime(CFields(record).U());
    return 1;
}

uint32_t OnTimeSet(const void* record, void*) {
    AgentSrvTimeSet(CFields(record).U());
    return 1;
}

uint32_t OnCreate(const void* record, void*) {
    CFields f(record);
    // Zeroed first, so a member that the message does not carry has a defined value.
    AgentCreateInfo info{};
    // The assignments follow the field order of DOWN_CREATE. Moving one shifts the words that it
    // and the lines after it receive.
    info.agent = f.U();
    info.defParam = f.U();
    info.agentDef = f.U();
    info.flags = f.U();
    info.position = f.Point();
    info.directionX = f.F();
    info.directionY = f.F();
    info.facingMode = f.U();
    info.maxSpeed = f.F();
    info.moveSpeed = f.F();
    // Declared as an integer field in the table, as teamRadius is, yet read as float bits.
    info.boundingRadius = f.F();
    info.teamToken = f.U();
    info.teamRadius = f.F();
    info.stopTime = f.U();
    info.rotationEndTime = f.U();
    info.pointTime = f.U();
    info.detourCount = f.U();
    info.velocityX = f.F();
    info.velocityY = f.F();
    info.targetPoint = f.Point();
    info.targetAgent = f.U();
    info.segmentPoint = f.Point();
    AgentSrvCreate(info);
    return 1;
}

uint32_t OnDestroy(const void* record, void*) {
    AgentSrvDestroy(CFields(record).U());
    return 1;
}

uint32_t OnNotify(const void* record, void*) {
    CFields f(record);
    // The agent is read in a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated. Two reads inside one call could swap the fields; the other handlers
    // keep to one read per call for the same reason.
    uint32_t agent = f.U();
    AgentSrvNotify(agent, f.U());
    return 1;
}

uint32_t OnCheckPosition(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvCheckPosition(agent, f.U());
    return 1;
}

uint32_t OnDefParam(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvDefParam(agent, f.U());
    return 1;
}

uint32_t OnFacing(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    // x and y go to locals so that the last read, inside the call, comes after both.
    float x = f.F();
    float y = f.F();
    AgentSrvFacing(agent, x, y, f.U());
    return 1;
}

uint32_t OnFlags(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvFlags(agent, f.U());
    return 1;
}

uint32_t OnMaxSpeed(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvMaxSpeed(agent, f.F());
    return 1;
}

uint32_t OnStopMovement(const void* record, void*) {
    AgentSrvStopMovement(CFields(record).U());
    return 1;
}

// Shared by messages 41 and 42, whose records are alike up to the plane word.
uint32_t OnMoveTo(const void* record, bool withAgent) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentPoint target = f.Point();
    uint32_t plane = f.U();
    // Message 41 has no such word, so nothing may be read for it and the target agent is 0.
    uint32_t targetAgent = withAgent ? f.U() : 0;
    AgentSrvMoveTo(agent, target, plane, targetAgent);
    return 1;
}

uint32_t OnMoveToPoint(const void* record, void*) {
    return OnMoveTo(record, false);
}

uint32_t OnMoveToAgent(const void* record, void*) {
    return OnMoveTo(record, true);
}

uint32_t OnMoveSpeed(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    float speed = f.F();
    AgentSrvMoveSpeed(agent, speed, f.U());
    return 1;
}

uint32_t OnPlace(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvPlace(agent, f.Point());
    return 1;
}

uint32_t OnStopRotation(const void* record, void*) {
    AgentSrvStopRotation(CFields(record).U());
    return 1;
}

uint32_t OnRotate(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    // Read before the call, because the other float is read among the call's arguments.
    float angle = f.F();
    AgentSrvRotate(agent, angle, f.F());
    return 1;
}

uint32_t OnTeamToken(const void* record, void*) {
    CFields f(record);
    uint32_t agent = f.U();
    AgentSrvTeamToken(agent, f.U());
    return 1;
}

// Takes the length from the array type, so it cannot drift from the table: DOWN_TIME gives 2, the
// id included. The definition keeps a pointer to the table, which has to be a static one.
template <size_t N>
constexpr MsgRecvDef Recv(const uint32_t (&words)[N], MsgRecvHandler handler) {
    return MsgRecvDef{words, uint32_t(N), handler};
}

// The user value is the connection that AgentMsgSetConnection handed over along with this
// procedure.
void Send(void* user, uint32_t msgId) {
    MsgConnSend(static_cast<MsgConn*>(user), sizeof(msgId), &msgId);
}

}  // namespace

const MsgSendDef AGENT_MSG_SEND[AGENT_MSG_SEND_COUNT] = {{UP_STALL, 1}, {UP_RESUME, 1}};

// In id order from AGENT_MSG_RECV_FIRST, 30 to 47. An entry too many does not compile, but one too
// few would leave a zeroed definition at the end, so the count has to change with the list.
const MsgRecvDef AGENT_MSG_RECV[AGENT_MSG_RECV_COUNT] = {
    Recv(DOWN_TIME, OnTime),
    Recv(DOWN_TIME_SET, OnTimeSet),
    Recv(DOWN_CREATE, OnCreate),
    Recv(DOWN_DESTROY, OnDestroy),
    Recv(DOWN_NOTIFY, OnNotify),
    Recv(DOWN_CHECK_POSITION, OnCheckPosition),
    Recv(DOWN_DEF_PARAM, OnDefParam),
    Recv(DOWN_FACING, OnFacing),
    Recv(DOWN_FLAGS, OnFlags),
    Recv(DOWN_MAX_SPEED, OnMaxSpeed),
    Recv(DOWN_STOP_MOVEMENT, OnStopMovement),
    Recv(DOWN_MOVE_TO_POINT, OnMoveToPoint),
    Recv(DOWN_MOVE_TO_AGENT, OnMoveToAgent),
    Recv(DOWN_MOVE_SPEED, OnMoveSpeed),
    Recv(DOWN_PLACE, OnPlace),
    Recv(DOWN_STOP_ROTATION, OnStopRotation),
    Recv(DOWN_ROTATE, OnRotate),
    Recv(DOWN_TEAM_TOKEN, OnTeamToken),
};

void AgentMsgRegister() {
    MsgChannelRegister(AGENT_MSG_PROTOCOL, 0, AGENT_MSG_SEND, AGENT_MSG_SEND_COUNT, AGENT_MSG_RECV,
                       AGENT_MSG_RECV_COUNT);
}

void AgentMsgSetConnection(MsgConn* conn) {
    // Without a connection the procedure is null as well, so Send is not installed with a null
    // user value.
    AgentSetConnection(conn ? &Send : nullptr, conn);
}
