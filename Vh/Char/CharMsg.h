// The game protocol's message tables and the seam between them and the game
// modules' clients.
//
// Every game module's messages (communication, game reports, account,
// character, cinematic, gadget, guild, item, mission, party, trade) are
// defined once, in Vh/Char/CharMsgTables.txt; tools/GenMsgTables.py turns
// that text into the definitions, the per-module tables and the send records
// of Vh/Char/Gen (the test peer reads the same tables). CharMsgRegister hands
// them all to protocol 0 of the message layer.
//
// Receiving. Every receive entry goes to CharMsgDispatch, which calls the
// handler in the message's slot:
// - character messages go to their stubs (CharMsgStubs.cpp), which read
//   the record and call the character client with an argument list;
// - cinematic and gadget messages go to the stubs their modules install
//   (CineMsgInstall, GadgetMsgInstall), which call those clients;
// - the messages of the other modules go, as records, to the handler the
//   module's client installs with CharMsgSetRecvHandler (the records'
//   layouts follow the definitions; Gen/CharMsgRecords.h has the send side).
// A slot without a handler accepts the message and drops it. The message
// layer has already refused any message whose id, string length, array count
// or group count breaks its definition (the connection fails with error 2
// or 3); handlers only ever see records within their definitions.
//
// Invariants:
// - Tables and slots are filled before the first game connection and not
//   changed while one runs; everything here runs on the game thread.
// - A client's argument list, and every pointer in it, is valid only during
//   the call.
//
// The game protocol's tables (Vh/Char, see below) reach the game modules' clients through three
// seams, so that a client can be built later without touching the tables: CharMsgSetRecvHandler (a
// module client's handler for one received message, given the record), CharMsgSetClient (the
// character, cinematic, gadget and interface clients, called by the stubs with an argument list of
// CharMsgArg), and CharMsgSetConn (the game connection the senders write to, set by the network
// client). Unset, a message is accepted and dropped and a send does nothing.
//
// The game server's messages (protocol 0) of every game module are written once, in
// Vh/Char/CharMsgTables.txt (one block per module: up/down lines with the field words, the record
// bytes of client messages, a few attributes). tools/GenMsgTables.py checks them (field words,
// limits, ids unique per direction, record sizes) and writes Vh/Char/Gen/: the definitions and
// module tables, a record struct per client message (CharMsgUp<id>, its size static_asserted) and
// the senders made from the definitions. Edit the text and run the script; the generated files are
// committed, and make test fails when they are stale (CharMsg.GeneratedTablesUpToDate). The test
// peer reads the same tables.
//
// Registration: CharMsgRegister() once, before the first game connection; then CineMsgInstall() and
// GadgetMsgInstall() put those modules' stubs into their slots.
//
// Receiving: every entry's handler is CharMsgDispatch, which runs the message's slot. A module
// client takes its messages with CharMsgSetRecvHandler(id, handler) and reads the record (u32 id,
// then the fields by the definition; strings zero-terminated in their full slot, arrays as a u32
// count and the full slot, a group as a u32 count and the items back to back); returning 0 fails
// the connection, so only do that for a message that must end it. CCharMsgRecv reads such a
// record's fields by index (the guild and party clients use it). Character, cinematic and gadget
// messages go through their stubs to CharMsgSetClient(client, proc, user).
//
// Limits: the message layer refuses a message whose string, array or group breaks its definition
// before any handler runs; handlers need not check those bounds again.
//
// Sending: CharMsgSend<id> for the character messages; other modules fill their CharMsgUp<id>
// record and call CharMsgSendRecord.
//
// Tests use the recording stand-ins of tests/TestUtil/GameMsg (CRecordingGameClients), which keep a
// deep copy of every call, and tests/Vh/Char/CharMsgTestUtil.h (a keyed game connection on the
// peer's session).
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/Char/Gen/CharMsgRecords.h"

#include <cstdint>
#include <cstring>

constexpr uint32_t CHAR_MSG_PROTOCOL = 0;  // the game server's protocol

// One module's tables, as registered.
struct CharMsgModuleTables {
    const char* name;
    const MsgSendDef* send;
    unsigned sendCount;
    const MsgRecvDef* recv;
    unsigned recvCount;
};
extern const CharMsgModuleTables CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULES];
// Received messages accepted without effect, and those whose text goes to
// the interface as game UI message CHAR_MSG_UI_TEXT.
extern const uint32_t CHAR_MSG_RECV_IGNORED[2];
extern const uint32_t CHAR_MSG_RECV_UI_TEXT[2];
constexpr uint32_t CHAR_MSG_UI_TEXT = 0x100000aa;

// Registers every module's tables with protocol 0 (owner 0), in module
// order. Call before the first game connection (the channel asserts
// otherwise); again only after the channel was unregistered.
void CharMsgRegister();

// The receive handler of every entry: runs the message's slot.
uint32_t CharMsgDispatch(const void* record, void* param);
// Puts a handler in a received message's slot (null: the built-in stub of
// the character, ignored and interface-text messages, otherwise none).
// Asserts for an id that no game module receives.
void CharMsgSetRecvHandler(uint32_t msgId, MsgRecvHandler handler);

// ---------------------------------------------------------------------------
// Clients reached through argument lists.

// One argument of a stub's call: a 32-bit value, a float, or a pointer with
// the byte count it points at (a field's slot, an array's used bytes, or a
// small record made by the stub).
struct CharMsgArg {
    enum EKind : uint32_t { U32, F32, PTR };
    EKind kind;
    uint32_t u;      // U32
    float f;         // F32
    const void* p;   // PTR (null for none)
    uint32_t bytes;  // PTR: bytes at p

    static CharMsgArg Value(uint32_t value) {
        return {U32, value, 0.0f, nullptr, 0};
    }
    static CharMsgArg Float(float value) {
        return {F32, 0, value, nullptr, 0};
    }
    static CharMsgArg Ptr(const void* ptr, uint32_t byteCount) {
        return {PTR, 0, 0.0f, ptr, byteCount};
    }
};

enum ECharMsgClient : uint32_t {
    CHAR_MSG_CLIENT_CHARACTER = 0,
    CHAR_MSG_CLIENT_CINEMATIC = 1,
    CHAR_MSG_CLIENT_GADGET = 2,
    CHAR_MSG_CLIENT_INTERFACE = 3,  // game UI messages: (message, p1, p2)
    CHAR_MSG_CLIENTS = 4,
};
// A client's entry: the received message's id and the stub's arguments.
using CharMsgClientProc = void (*)(void* user, uint32_t msgId, const CharMsgArg* args,
                                   unsigned count);
// Installs a client (null: none; its messages are then dropped).
void CharMsgSetClient(ECharMsgClient client, CharMsgClientProc proc, void* user);
// What stubs call.
void CharMsgCallClient(ECharMsgClient client, uint32_t msgId, const CharMsgArg* args,
                       unsigned count);

// A position of the game: x, y and plane. On the wire an x, y pair followed
// by a 2-byte plane.
struct CharMsgPos {
    float x;
    float y;
    uint32_t plane;
};
static_assert(sizeof(CharMsgPos) == 12, "a position is three words");

// Records with a text that stubs pass by pointer: {value, text, a, b} of
// character message 126 and gadget message 266, {value, text} of character
// message 155. The text points into the received record.
struct CharMsgTextRecord {
    uint32_t value;
    const char16_t* text;
    uint32_t a;
    uint32_t b;
};
struct CharMsgValueText {
    uint32_t value;
    const char16_t* text;
};

// Message 120's hero items become hero entries of 39 words: word 0 the
// first item field, word 2 = 20, words 3, 5 and 6 the next three, word 17
// = 2 when the last is non-zero; the other words 0.
constexpr unsigned CHAR_MSG_HERO_ITEMS = 32;
constexpr unsigned CHAR_MSG_HERO_ENTRY_WORDS = 39;

// Minimap points (sent by 43, received by 145) travel as one word: x in the
// low 16 bits, y in the high 16, each a signed 16-bit value.
constexpr unsigned CHAR_MSG_MINIMAP_POINTS = 16;
// Word `index` of a received record (0 is the message id; each integer
// field takes one word).
inline uint32_t CharMsgRecU32(const void* record, unsigned index) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return v;
}

inline void CharMsgUnpackPoint(uint32_t word, int32_t point[2]) {
    point[0] = int16_t(uint16_t(word & 0xffff));
    point[1] = int16_t(uint16_t(word >> 16));
}
inline uint32_t CharMsgPackPoint(int32_t x, int32_t y) {
    return (uint32_t(x) & 0xffff) | (uint32_t(y) & 0xffff) << 16;
}

// ---------------------------------------------------------------------------
// Sending

// The game connection senders write to (null: sends are dropped). Set by
// the network client when the game connection is up.
void CharMsgSetConn(MsgConn* conn);
MsgConn* CharMsgGetConn();
// Changes with every CharMsgSetConn that changes the connection: state
// collected from one connection's messages is not carried into the next.
uint32_t CharMsgGetConnSerial();
// Sends one record of a client message on the game connection.
void CharMsgSendRecord(const void* record, uint32_t bytes);

// ---------------------------------------------------------------------------
// For the stub files of the game modules.

// The definition of a received message (null for an id no module receives).
const MsgRecvDef* CharMsgFindRecvDef(uint32_t msgId);
// The standard forwarding of a received record to a client: per field, a
// scalar as its value, a vector, string or blob as a pointer to its slot, a
// variable array as its element count then a pointer to its elements, a
// repeated group as its item count then a pointer to its first item.
void CharMsgForward(ECharMsgClient client, const void* record);
// The same argument list, written to args (room for count); returns the
// number of arguments.
unsigned CharMsgStandardArgs(const void* record, CharMsgArg* args, unsigned count);

// The fields of a received record by index, as CharMsgStandardArgs lists
// them, for the module clients' handlers. Reading a field as a kind the
// definition does not give it is the handler's fault (asserted).
class CCharMsgRecv {
public:
    explicit CCharMsgRecv(const void* record);
    uint32_t U(unsigned field) const;
    // A block field (string, bytes, array data) and its byte count.
    const void* Ptr(unsigned field, uint32_t* bytes = nullptr) const;
    // Copies a text field into dest of destChars (truncated, terminated).
    void Text(unsigned field, char16_t* dest, unsigned destChars) const;

private:
    CharMsgArg m_args[24];
    unsigned m_count;
};
