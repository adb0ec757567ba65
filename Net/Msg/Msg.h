// The message layer: message definitions, channels of definitions by
// protocol, encrypted message connections with their send queue, and the
// traffic counters.
//
// A message is described by a definition: an array of u32 words, word 0 the
// message id and then one field word per field (type in bits 0-3, log2 of
// the element size in bits 4-7, count in bits 8-31). A definition decides
// how a record in memory (u32 message id, then the fields back to back in
// definition order) is packed into little-endian wire bytes and how received
// bytes are unpacked back into a record. Definitions are validated when they
// are registered; an invalid one is a fault of the program and asserts.
//
// Invariants:
// - Channels are keyed by (protocol, owner); the client is owner 0. Modules
//   register by explicit calls before any connection of the protocol exists;
//   the tables do not change while a connection holds the channel, so
//   lookups take no lock. A channel lives while the registry or a connection
//   holds a reference.
// - Nothing from the peer sizes memory or indexes a table unchecked: every
//   received id, length and count is checked against its definition, and an
//   unpacked record never outgrows the channel's largest receive record.
// - A connection is used by one thread at a time. A failed receive leaves
//   the connection refusing every later receive; its owner destroys it.
// - The key exchange and RC4 keep the bytes off the wire in the clear; they
//   are what the servers speak, not security (512-bit numbers, RC4, no
//   authentication of the server).
//
// Field types for protocol fields narrower or wider than a u32: a u16 or a
// byte is MSG_FIELD_INT with width 2 or 1 (a u32 in the record, zero-extended
// on receipt); a u64 is MSG_FIELD_BYTES of 8 (its 8 little-endian bytes in
// the record and on the wire). MSG_FIELD_U16, MSG_FIELD_U8 and MSG_FIELD_U64
// spell them.
#pragma once

#include "Base/Crypt/CptRc4.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Definitions

enum MsgField : unsigned {
    MSG_FIELD_DWORD = 0,
    MSG_FIELD_VECTOR1 = 1,
    MSG_FIELD_VECTOR2 = 2,
    MSG_FIELD_VECTOR3 = 3,
    MSG_FIELD_INT = 4,
    MSG_FIELD_BYTES = 5,
    MSG_FIELD_VAR_BYTES = 6,
    MSG_FIELD_STRING = 7,
    MSG_FIELD_INT_ALT = 8,
    MSG_FIELD_BYTES_ALT = 9,
    MSG_FIELD_VAR_BYTES_ALT = 10,
    MSG_FIELD_VAR_COUNT = 11,
    MSG_FIELD_STRUCT = 12,
    MSG_FIELD_TYPES = 13,
};

#define MSG_FIELD_TYPE_GET(word) ((word)&0xf)
#define MSG_FIELD_INDEX_GET(word) (((word) >> 4) & 0xf)
#define MSG_FIELD_COUNT_GET(word) ((word) >> 8)
// A field word from its type, element size code and count.
constexpr uint32_t MsgFieldWord(unsigned type, unsigned code, uint32_t count) {
    return type | (code << 4) | (count << 8);
}
constexpr uint32_t MSG_FIELD_U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr uint32_t MSG_FIELD_U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr uint32_t MSG_FIELD_U32 = MsgFieldWord(MSG_FIELD_INT, 0, 4);
constexpr uint32_t MSG_FIELD_U64 = MsgFieldWord(MSG_FIELD_BYTES, 0, 8);
// A string field of `units` UTF-16 units, terminator included (even).
constexpr uint32_t MsgFieldString(uint32_t units) {
    return MsgFieldWord(MSG_FIELD_STRING, 1, units);
}

constexpr unsigned MSG_MAX_BUFFER_SIZE = 8192;        // bound of every record
constexpr unsigned MSG_FIELD_MAX_STRUCT_COUNT = 128;  // bound of a repeated group
constexpr unsigned MSG_FIELD_BYTES_SMALL = 512;   // field limit of the owner's sending direction
constexpr unsigned MSG_FIELD_BYTES_LARGE = 4096;  // field limit of the other direction
constexpr uint32_t MSG_ID_MASK = 0x7fff;          // bits of the id word that carry the id

// The unpacked record handed to a receive handler (u32 message id, then the
// fields) and the handler's user parameter; non-zero accepts the message,
// 0 rejects it and fails the connection.
using MsgRecvHandler = uint32_t (*)(const void* record, void* param);

struct MsgSendDef {
    const uint32_t* words;
    uint32_t count;  // 0 = no message with this id
};
struct MsgRecvDef {
    const uint32_t* words;
    uint32_t count;  // 0 = not registered
    MsgRecvHandler handler;
};

// The record size of a definition, validating it against the field limit;
// a bad definition asserts.
uint32_t MsgDefValidate(const uint32_t* words, uint32_t count, uint32_t maxFieldBytes);
// Record bytes of one field of a validated definition; lastVarMaxBytes is
// the slot of the variable array whose data the field is.
uint32_t MsgFieldRecordBytes(uint32_t word, uint32_t lastVarMaxBytes);
// The byte count a send record of the definition has: the validated size,
// except that a repeated group takes its maximum count of items.
uint32_t MsgDefSendRecordBytes(const uint32_t* words, uint32_t count);

// ---------------------------------------------------------------------------
// Channels

class CMsgChannel;

// Adds a module's tables to the channel (protocol, owner), created if new.
// Either table may be empty. Asserts when a connection of the protocol
// exists, when an id is registered twice in one direction, or when a
// definition is invalid.
void MsgChannelRegister(uint32_t protocolId, uint32_t owner, const MsgSendDef* sendDefs,
                        unsigned sendCount, const MsgRecvDef* recvDefs, unsigned recvCount);
// Drops the registry's reference; connections keep the channel alive.
void MsgChannelUnregister(uint32_t protocolId, uint32_t owner);
// The channel with a reference added, and its largest receive record; null
// when none is registered.
CMsgChannel* MsgChannelAcquire(uint32_t protocolId, uint32_t owner, uint32_t* maxRecvBytes);
void MsgChannelRelease(CMsgChannel* channel);
// A send definition; an unregistered id asserts.
const MsgSendDef* MsgChannelGetSendDef(const CMsgChannel* channel, uint32_t messageId);
// A receive definition, or null for an id the channel does not receive.
const MsgRecvDef* MsgChannelFindRecvDef(const CMsgChannel* channel, uint32_t messageId);
// The field limits of the two directions of a channel.
uint32_t MsgChannelMaxFieldBytes(uint32_t protocolId, uint32_t owner, bool send);
// Unlinks and releases every channel (process exit, and tests that start
// over).
void MsgChannelShutdown();

// ---------------------------------------------------------------------------
// Connections

struct NtConn;
struct MsgConn;
struct MsgQueue;

constexpr unsigned MSG_SEND_BUFFER_BYTES = 1460;  // one TCP segment of payload
constexpr unsigned MSG_KEY_BYTES = 20;
constexpr unsigned MSG_DH_PARAMS_BYTES = 136;
constexpr uint32_t MSG_DH_VERSION = 1;
constexpr unsigned MSG_DH_NUMBER_BYTES = 64;
constexpr unsigned MSG_HANDSHAKE_MAX_RECORD = 255;

enum EMsgConnMode : uint32_t {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};
enum EMsgConnError : uint32_t {
    MSGCONN_ERROR_NONE = 0,
    MSGCONN_ERROR_REJECTED = 1,   // a handler rejected a message
    MSGCONN_ERROR_BOUNDS = 2,     // a length or count beyond its definition
    MSGCONN_ERROR_UNKNOWN = 3,    // a message id without a receive definition
    MSGCONN_ERROR_HANDSHAKE = 4,  // a bad handshake record
};
enum EMsgHandshakeType : uint8_t {
    MSG_HANDSHAKE_CLIENT_KEY = 0,   // client -> server: the public value
    MSG_HANDSHAKE_SESSION_KEY = 1,  // server -> client: the session key XOR the key value
    MSG_HANDSHAKE_SERVER_CODE = 2,  // server -> client: a u32 code; the connection ends
};

// The handshake result: code 0 when the session key arrived, else the
// server's code; the return value of a code 0 call decides whether the
// receive goes on (non-zero) or fails.
using MsgConnCallback = uint32_t (*)(void* param, uint32_t code);

// Where a connection without a socket writes its (encrypted) bytes:
// in-process peers, tests and benchmarks.
struct MsgConnOutput {
    void (*write)(void* param, const void* data, uint32_t bytes);
    void* param;
};

// The key-exchange parameter block: u32 version (1), u32 generator, 64-byte
// prime, 64-byte server public value (little-endian numbers).
struct MsgDhParams {
    uint32_t version;
    uint32_t generator;
    uint8_t prime[MSG_DH_NUMBER_BYTES];
    uint8_t serverPublic[MSG_DH_NUMBER_BYTES];
};
static_assert(sizeof(MsgDhParams) == MSG_DH_PARAMS_BYTES, "the parameter block is 136 bytes");

// The parameter block in force (the built-in one unless a setting replaced
// it) and its size.
const MsgDhParams* MsgDhGetParams(uint32_t* bytes);
// Replaces the parameter block in force (a setting; null restores the
// built-in one). Takes effect for connections created afterwards.
void MsgDhSetParams(const MsgDhParams* params);

// A new connection in handshake mode, after sending the opening record to
// the socket (or the output); null when the protocol has no channel. A key
// value of size 0 draws 20 bytes from the random pool. A parameter block that
// is not 136 bytes of version 1 refuses the connection (null) instead of
// running with a zero key.
MsgConn* MsgConnCreate(NtConn* socket, uint32_t protocolId, MsgConnCallback callback,
                       uint32_t paramBytes, const void* params, uint32_t keyBytes, const void* key);
MsgConn* MsgConnCreateOutput(const MsgConnOutput* output, uint32_t protocolId,
                             MsgConnCallback callback, uint32_t paramBytes, const void* params,
                             uint32_t keyBytes, const void* key);
// Drops the channel, disconnects the socket when asked, clears the player's
// slot in the thread's connection table, leaves the queue, frees; buffered
// output is discarded.
void MsgConnDestroy(MsgConn* conn, bool releaseSocket, uint32_t playerId);
// 1 when every byte was consumed (a message may continue in the next call),
// 0 on failure: the owner closes the connection.
uint32_t MsgConnReceive(MsgConn* conn, const void* data, uint32_t bytes, void* param);
// Packs and buffers one message from its record; nothing unless the
// connection is encrypted and sending is enabled. A record whose size does
// not match its definition asserts.
void MsgConnSend(MsgConn* conn, uint32_t bytes, const void* record);
// As MsgConnSend from an argument array: the message id, then per field its
// value (types 0, 1, 4, 8), its 2 or 3 values (types 2, 3), a pointer to the
// bytes (5, 9) or to a zero-terminated string (7), the element count then a
// pointer to the elements (11 with its 6/10), the repetition count then the
// group's arguments per repetition (12). Arguments are pointer-sized.
void MsgConnSendArgs(MsgConn* conn, const uintptr_t* args, unsigned count);
// As MsgConnSendArgs for strings from outside the program (names, typed
// text): a string longer than its field is cut to the field's units less the
// terminator, never a high surrogate left without its pair.
void MsgConnSendArgsCut(MsgConn* conn, const uintptr_t* args, unsigned count);
void MsgConnFlush(MsgConn* conn);
// Sets the socket's no-delay option to the inverse of the flag.
void MsgConnSetDelay(MsgConn* conn, bool delay);
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue);
// What the last failure of the connection was (EMsgConnError).
uint32_t MsgConnGetError(const MsgConn* conn);
uint32_t MsgConnGetMode(const MsgConn* conn);

// RC4 of the connections: the key (at most 20 bytes) is XORed into 20 zero
// bytes, put through one fixed mixing round over its five little-endian
// words, and then keys RC4's schedule.
void MsgRc4Init(CptRc4State* state, const void* key, size_t bytes);
void MsgRc4Crypt(CptRc4State* state, void* data, size_t bytes);
// The mixing round alone (in place, 20 bytes).
void MsgRc4Premix(uint8_t key[MSG_KEY_BYTES]);

// ---------------------------------------------------------------------------
// Send queue: connections with pending output, written out together.

MsgQueue* MsgQueueCreate(uint32_t flushMs);
void MsgQueueDestroy(MsgQueue* queue);
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the queue is due; +infinity when it is empty.
float MsgQueueGetFlushDelay(const MsgQueue* queue);
void MsgQueueSetFlushMs(MsgQueue* queue, uint32_t flushMs);

// ---------------------------------------------------------------------------
// Traffic counters: 0 received bytes, 1 sent bytes (each network transfer
// counted with 52 bytes of headers).

constexpr unsigned MSG_PERF_RECEIVED = 0;
constexpr unsigned MSG_PERF_SENT = 1;
void MsgPerfAdd(unsigned counter, uint32_t bytes);
// Bytes per second over the last four seconds.
uint32_t MsgPerfGetRate(unsigned counter);
// The counters run on the process clock (TimeGetRealMs). Test seam: starts
// the counters again from nothing.
void MsgPerfReset();
