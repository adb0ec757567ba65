// The agent block of the game protocol (protocol 0): the client's stall and
// resume messages (12, 13) and the server's agent messages (30..47), whose
// handlers apply them to the calling thread's agent worlds.
//
// Invariants:
// - Every handler returns success: a message that breaks its rules (an
//   unknown agent, a value out of range, a float that is not finite) is
//   refused with one Error line and the connection goes on.
// - A refused message changes neither world.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

constexpr uint32_t AGENT_MSG_PROTOCOL = 0;  // the game server's protocol
constexpr uint32_t AGENT_MSG_SEND_COUNT = 2;
constexpr uint32_t AGENT_MSG_RECV_FIRST = 30;
constexpr uint32_t AGENT_MSG_RECV_COUNT = 18;

// The block's tables, as registered.
extern const MsgSendDef AGENT_MSG_SEND[AGENT_MSG_SEND_COUNT];
extern const MsgRecvDef AGENT_MSG_RECV[AGENT_MSG_RECV_COUNT];

// Registers the block with protocol 0 (owner 0); once, before the first
// game connection, like the other game modules.
void AgentMsgRegister();

// The game connection the stall and resume messages go to, for the calling
// thread's agent worlds (null: nothing is sent).
void AgentMsgSetConnection(MsgConn* conn);
