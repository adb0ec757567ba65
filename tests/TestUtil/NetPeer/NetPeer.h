// A scripted server peer for the message layer and the network client.
//
// CNetPeer listens on 127.0.0.1 (a port the system picks), accepts one
// connection and runs a script of expect and send steps as the server side
// of a protocol: the key exchange with the private exponent that matches the
// client's built-in server value, one RC4 stream per direction, and messages
// packed and unpacked by the server side of the same definition tables.
// Faults are steps too: writes split at any byte, holds until the test
// releases them, a close in the middle of a record, raw garbage.
//
// Everything on the wire is written here from the wire description, with
// its own packer, unpacker, cipher, key pre-mix round and GMP for the key
// exchange, never by calling the client's code, so that the two cannot share
// one bug. NetPeerPack and NetPeerUnpack are usable without a socket.
//
// Message values (NetPeerValues) follow the definition's fields in order:
// - types 0, 4, 8: an integer; types 1-3: a word list of 1-3 words;
// - types 5, 9: bytes of exactly the field's count;
// - type 7: a UTF-16 string (no terminator);
// - a variable count (11) and its array (6, 10) together: one byte string
//   whose length is a multiple of the element size;
// - a group (12): its repetition count n as an integer, then the group's
//   values n times.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct NetPeerValue {
    enum EKind { INT, WORDS, BYTES, TEXT };
    EKind kind = INT;
    uint32_t value = 0;
    std::vector<uint32_t> words;
    std::string bytes;
    std::u16string text;

    NetPeerValue(uint32_t v) : value(v) {  // NOLINT: implicit by design, values read as literals
    }
    NetPeerValue(std::vector<uint32_t> w) : kind(WORDS), words(std::move(w)) {  // NOLINT
    }
    NetPeerValue(std::string b) : kind(BYTES), bytes(std::move(b)) {  // NOLINT
    }
    NetPeerValue(std::u16string t) : kind(TEXT), text(std::move(t)) {  // NOLINT
    }
    bool operator==(const NetPeerValue& other) const = default;
};
using NetPeerValues = std::vector<NetPeerValue>;

// A variable array of 32-bit elements as the value of its field.
inline NetPeerValue NetPeerWordArray(const std::vector<uint32_t>& words) {
    std::string bytes;
    for (uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes.push_back(char(uint8_t(w >> (8 * i))));
    return bytes;
}

struct NetPeerMsg {
    uint32_t id = 0;
    NetPeerValues values;
    bool operator==(const NetPeerMsg& other) const = default;
};
// Readable form for test failure messages.
std::string NetPeerDescribe(const NetPeerMsg& msg);

// The server side of a protocol: its sending direction is the client's
// receive table and the other way round. Each definition is validated with
// the limits of a non-zero owner.
class CNetPeerTables {
public:
    CNetPeerTables(uint32_t protocolId, const MsgRecvDef* clientRecv, unsigned recvCount,
                   const MsgSendDef* clientSend, unsigned sendCount);
    // Tables from word arrays (definition i at defs + i * stride).
    static CNetPeerTables FromWords(uint32_t protocolId, const uint32_t* downDefs,
                                    size_t downStride, const uint32_t* downCounts,
                                    unsigned downCount, const uint32_t* upDefs, size_t upStride,
                                    const uint32_t* upCounts, unsigned upCount);

    struct Def {
        const uint32_t* words = nullptr;
        uint32_t count = 0;
    };
    const Def* Down(uint32_t id) const;  // server -> client
    const Def* Up(uint32_t id) const;    // client -> server

private:
    CNetPeerTables() = default;
    std::map<uint32_t, Def> m_down;
    std::map<uint32_t, Def> m_up;
};

// Plain wire bytes of a message (id word included); false with a reason when
// the values do not fit the definition.
bool NetPeerPack(const CNetPeerTables::Def& def, const NetPeerValues& values, std::string* out,
                 std::string* error = nullptr);

enum ENetPeerUnpack { NET_PEER_UNPACK_OK, NET_PEER_UNPACK_MORE, NET_PEER_UNPACK_BAD };
// Unpacks one client message (or, with `down`, one server message) from
// data at *pos; on OK advances *pos past it.
ENetPeerUnpack NetPeerUnpack(const CNetPeerTables& tables, bool down, const std::string& data,
                             size_t* pos, NetPeerMsg* out, std::string* error = nullptr);

// Every complete server message of plain bytes, as a client's receive
// handler sees it (a string ends at its first zero unit); the result that
// ended the run (MORE at the end of the data, BAD at a bad message).
ENetPeerUnpack NetPeerUnpackAsRecords(const CNetPeerTables& tables, const std::string& data,
                                      std::vector<NetPeerMsg>* out);

// RC4 as the connections use it: the key (at most 20 bytes) XORed into 20
// zero bytes, one mixing round, then the standard key schedule.
class CNetPeerCipher {
public:
    void Init(const std::string& sessionKey);
    // The standard key schedule over the given key, without the mixing round.
    void InitRaw(const std::string& key);
    void Crypt(std::string* data);

private:
    uint8_t m_s[256] = {};
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};
// The mixing round alone and its inverse (20 bytes).
std::string NetPeerPremix(const std::string& key20);
std::string NetPeerPremixInverse(const std::string& key20);

// The server's key exchange. The client's public value (little-endian
// bytes) gives the key value, the low 20 bytes of A^x mod P.
std::string NetPeerDhKeyValue(const std::string& clientPublic);
// The built-in parameter block, read back for the GMP cross-check.
std::string NetPeerDhPrime();
uint32_t NetPeerDhGenerator();
// Little-endian bytes of base^exponent mod modulus by GMP.
std::string NetPeerModExp(const std::string& base, const std::string& exponent,
                          const std::string& modulus);

// One endpoint's view of an encrypted session on plain bytes, usable without
// a socket: feed it the client's bytes, take the server's bytes.
class CNetPeerSession {
public:
    explicit CNetPeerSession(const CNetPeerTables& tables);
    // Consumes the client's opening record from `in` (false while it is
    // incomplete or when it is not one) and returns the session-key record.
    bool Accept(std::string* in, std::string* reply, const std::string& sessionKey);
    // Encrypted bytes of a message to the client.
    std::string Send(uint32_t id, const NetPeerValues& values);
    // Encrypts raw bytes for the client (continues the stream).
    std::string Encrypt(std::string plain);
    // Decrypts the client's bytes and unpacks every complete message.
    ENetPeerUnpack Receive(const std::string& cipherBytes, std::vector<NetPeerMsg>* out,
                           std::string* error);

private:
    const CNetPeerTables& m_tables;
    CNetPeerCipher m_send;
    CNetPeerCipher m_recv;
    std::string m_plainIn;
};

// A script step list, built with the calls below and run by CNetPeer.
class CNetPeerScript {
public:
    // Expects the client's opening record, answers the session key (20 bytes;
    // empty = random).
    CNetPeerScript& Handshake(std::string sessionKey = {});
    // Expects `bytes` raw bytes before the opening record (a connect
    // preamble); CNetPeer::Raw returns them.
    CNetPeerScript& ExpectRaw(size_t bytes);
    // Expects the opening record and answers the given raw bytes instead.
    CNetPeerScript& HandshakeReply(std::string raw);
    // Sends a message (encrypted).
    CNetPeerScript& Send(uint32_t id, NetPeerValues values);
    // Sends only the first `bytes` bytes of a message (encrypted).
    CNetPeerScript& SendPartial(uint32_t id, NetPeerValues values, size_t bytes);
    // Sends bytes as they are (garbage, handshake records) or encrypted.
    CNetPeerScript& SendRaw(std::string bytes, bool encrypt = false);
    // Expects one client message equal to the given one.
    CNetPeerScript& Expect(uint32_t id, NetPeerValues values);
    // Expects one client message with this id, whatever its values.
    CNetPeerScript& ExpectId(uint32_t id);
    // Takes client messages, whatever they are, until one with this id (a
    // client that sends what it likes meanwhile, as a game client in the
    // world does).
    CNetPeerScript& SkipUntil(uint32_t id);
    // Expects one client message with this id and sends the messages `reply`
    // makes of it (a server answering a request by its transaction id).
    using ReplyProc = std::function<std::vector<NetPeerMsg>(const NetPeerMsg& request)>;
    CNetPeerScript& Reply(uint32_t id, ReplyProc reply);
    // Takes client messages until one with id `until` and answers that one
    // with `reply`; on the way every message with id `answered` gets the
    // messages `answer` makes of it (a server answering requests a player
    // sends as often as he likes while it waits for one that moves on).
    CNetPeerScript& SkipUntil(uint32_t until, ReplyProc reply, uint32_t answered = 0,
                              ReplyProc answer = {});
    // Expects the client to close the connection (no further message).
    CNetPeerScript& ExpectClose();
    // Following writes go out in pieces of `bytes` bytes (0: whole).
    CNetPeerScript& SplitWrites(size_t bytes);
    // Waits until the test calls CNetPeer::Release for this hold (in order).
    CNetPeerScript& Hold();
    // Closes the connection.
    CNetPeerScript& Close();

    struct Step;
    std::vector<std::shared_ptr<Step>> m_steps;
};

class CNetPeer {
public:
    // Starts listening and runs the script on the first connection.
    CNetPeer(const CNetPeerTables& tables, CNetPeerScript script);
    // One script per connection, in turn, each with a session of its own
    // (a client that reconnects).
    CNetPeer(const CNetPeerTables& tables, std::vector<CNetPeerScript> scripts);
    ~CNetPeer();
    CNetPeer(const CNetPeer&) = delete;
    CNetPeer& operator=(const CNetPeer&) = delete;

    uint16_t Port() const {
        return m_port;
    }
    // Releases the next Hold step.
    void Release();
    // Waits until the script ends; true when every step passed.
    bool Finish();
    // The first failed step's reason (empty when none).
    std::string Error() const;
    // The client's messages received so far.
    std::vector<NetPeerMsg> Received() const;
    // The raw bytes of every ExpectRaw step so far, in order.
    std::string Raw() const;
    // Connections accepted so far.
    unsigned Accepted() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    uint16_t m_port = 0;
};
