// Message connections: the handshake, the resumable unpacker, the packer
// with its 1460-byte send buffer, and the send queue. See Net/Msg/Msg.h.
//
// Receive state lives entirely in the connection, so a message may arrive in
// pieces of any size: the reader keeps the bytes of a partial value, and the
// field counters say how far a byte run, string or array has come.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgInt.h"
#include "Net/Msg/MsgProp.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/GameLib/GameLib.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Runs the client's end of a message connection, from key exchange to encrypted messages in both
// directions. Creation sends the public value, and MsgConnReceive gathers handshake records until
// the session key arrives; from then on it decrypts each receive and has DispatchStream rebuild
// records and call their handlers. Sending goes the other way: fields are packed into the
// connection's buffer, which WriteBuffer encrypts and passes to the socket or the output callback
// when it is full or flushed. Sends before the session key are dropped. Each cipher must process
// its bytes exactly once and in stream order.
constexpr uint32_t PACKET_HEADER_BYTES = 52;  // what the counters add per transfer
// Size of the stack buffer for decrypted bytes; a longer receive takes several rounds.
constexpr unsigned DECRYPT_CHUNK = 4096;

// Whole-byte little-endian reads from the current receive, keeping the bytes
// of a value that has not fully arrived.
struct MsgBitReader {
    const uint8_t* cur;
    const uint8_t* end;
    uint64_t acc;
    uint32_t bits;
};

// Reads a value of 8 to 32 bits, in whole bytes. If the receive ends first, the bytes so far stay
// in acc and the result is false: with 3 bytes of a u32 present, bits becomes 24, and the next
// call adds the fourth byte at shift 24. The mask is computed in 64 bits because a shift by 32
// would be undefined in a u32.
bool ReaderRead(MsgBitReader* r, unsigned bits, uint32_t* out) {
    // Most values lie whole in the receive, with nothing kept from the last:
    // one load (the wire is little-endian, as MsgLoadU32 reads it).
    if (!r->bits && r->end - r->cur >= 4) {
        *out = uint32_t(MsgLoadU32(r->cur) & ((uint64_t(1) << bits) - 1));
        // The load took 4 bytes, but only the value's own width is consumed.
        r->cur += bits / 8;
        return true;
    }
    while (r->bits < bits) {
        if (r->cur == r->end)
            return false;
        r->acc |= uint64_t(*r->cur++) << r->bits;
        r->bits += 8;
    }
    *out = uint32_t(r->acc & ((uint64_t(1) << bits) - 1));
    r->acc >>= bits;
    r->bits -= bits;
    return true;
}

// Copies up to `bytes` whole bytes; the number copied.
uint32_t ReaderCopy(MsgBitReader* r, void* dest, uint32_t bytes) {
    // Holds because ReaderRead adds 8 bits at a time and its callers ask for whole bytes, so a
    // completed read leaves nothing in acc.
    ASSERT_TEXT(!r->bits, "byte runs start on a byte boundary");
    const size_t avail = size_t(r->end - r->cur);
    const uint32_t n = avail < bytes ? uint32_t(avail) : bytes;
    memcpy(dest, r->cur, n);
    r->cur += n;
    return n;
}

// Where the unpacker is in the receive stream: the message being unpacked
// and its field, the group item, how far a byte run or string has come, and
// the reader. A receive works on a copy in locals and writes it back when
// it returns, so a message costs no store to the connection per field.
struct MsgUnpackPlace {
    const MsgRecvDef* def;       // of the message being unpacked, or null
    const uint32_t* field;       // its next field word
    const uint32_t* fieldEnd;    // past its last field word
    const uint32_t* groupStart;  // the first field word of a group item
    uint8_t* recordPos;          // where the next field goes in the record
    uint32_t structCount;        // group items left after the current one
    uint32_t fieldOffset;        // bytes of the current run or string so far
    uint32_t fieldBytes;         // bytes the current run or string has
    uint32_t fieldMaxBytes;      // record bytes of the current run or string
    MsgBitReader reader;
};

}  // namespace

// Holds the connections that have sent since the last flush. It is defined before MsgConn, so its
// constructor has to wait until MsgConn is complete and queueLink can be named.
struct MsgQueue {
    explicit MsgQueue(uint32_t ms);
    TList<MsgConn> conns;
    uint32_t lastFlushMs;
    uint32_t flushMs;
};

// Lives at the start of one zeroed block with its receive record behind it; see Allocate. It is
// built by placement new and must be destroyed by hand.
struct MsgConn {
    // Null for a connection that writes to an output callback.
    NtConn* socket = nullptr;
    MsgConnOutput output{};
    uint32_t protocol = 0;
    CMsgChannel* channel = nullptr;
    const MsgRecvDef* recvTable = nullptr;  // the channel's, read without a call per message
    uint32_t recvTableCount = 0;
    TLink<MsgConn> queueLink;
    // The queue joined at each send; null leaves the output waiting for a full buffer or
    // MsgConnFlush.
    MsgQueue* queue = nullptr;

    MsgUnpackPlace unpack{};
    // Cleared by the first failed receive and not set again, which makes a failure final.
    uint32_t recvEnabled = 1;
    uint32_t sendEnabled = 1;
    // Bytes waiting in sendBuffer, still unencrypted. Below MSG_SEND_BUFFER_BYTES between calls,
    // as Append writes a full buffer out at once.
    uint32_t sendPos = 0;
    uint32_t error = MSGCONN_ERROR_NONE;
    // Id word of the last message begun, kept for the log lines.
    uint32_t msgId = 0;
    uint32_t mode = MSGCONN_MODE_HANDSHAKE;
    MsgConnCallback callback = nullptr;
    // The 20-byte value from the key exchange that unmasks the session key; wiped once that has
    // been done.
    uint8_t key[MSG_KEY_BYTES]{};
    CptRc4State recvCipher{};
    CptRc4State sendCipher{};
    // A record's length is one byte, so 255 bytes hold the longest one.
    uint8_t handshake[MSG_HANDSHAKE_MAX_RECORD]{};
    uint32_t handshakeBytes = 0;
    uint8_t sendBuffer[MSG_SEND_BUFFER_BYTES];
    uint32_t recordBytes = 0;
    uint8_t* record = nullptr;  // the receive record area behind the connection
    void* userParam = nullptr;  // of the receive in progress
};

// Back-dates the last flush so that the first output is due at once: the delay works out as ms +
// (now - ms - 1) - now, or -1 ms.
MsgQueue::MsgQueue(uint32_t ms)
    : conns(&MsgConn::queueLink), lastFlushMs(TimeGetMs() - ms - 1), flushMs(ms) {}

namespace {

// The callback takes precedence over the socket; with neither, the bytes are dropped. The data
// goes out as given, so encryption is up to the caller.
void Output(MsgConn* conn, const void* data, uint32_t bytes) {
    if (conn->output.write)
        conn->output.write(conn->output.param, data, bytes);
    else if (conn->socket)
        IoSocketSend(conn->socket, data, bytes);
}

void WriteBuffer(MsgConn* conn) {
    ASSERT_TEXT(conn->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
    const uint32_t bytes = conn->sendPos;
    // Encrypts in place, so these bytes must go out now and once only: a second pass would advance
    // the cipher and put it out of step with the peer.
    MsgRc4Crypt(&conn->sendCipher, conn->sendBuffer, bytes);
    Output(conn, conn->sendBuffer, bytes);
    conn->sendPos = 0;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SENT, bytes + PACKET_HEADER_BYTES);
}

// Copies bytes into the send buffer and writes it out each time it fills, so a message may be
// split between two writes. With 1000 bytes waiting and 700 to add, 460 complete the buffer, which
// is sent, and 240 remain.
void Append(MsgConn* conn, const void* data, uint32_t bytes) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    while (bytes) {
        uint32_t room = MSG_SEND_BUFFER_BYTES - conn->sendPos;
        uint32_t n = bytes < room ? bytes : room;
        memcpy(conn->sendBuffer + conn->sendPos, src, n);
        conn->sendPos += n;
        src += n;
        bytes -= n;
        // Writing as soon as the buffer is full keeps room above 0 on the next pass; otherwise the
        // loop could not advance.
        if (conn->sendPos == MSG_SEND_BUFFER_BYTES)
            WriteBuffer(conn);
    }
}

// Sends the low 1 to 4 bytes of the value, lowest first, whatever the machine's byte order; higher
// bytes are dropped. The value 0x12345 in 2 bytes goes out as 45 23.
void AppendInt(MsgConn* conn, uint32_t value, unsigned bytes) {
    uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                     uint8_t(value >> 24)};
    Append(conn, le, bytes);
}

// For a send whose record or arguments do not fit the definition. It ends the program, as part of
// the message may already be in the buffer or on the wire.
[[noreturn]] void DefError(uint32_t messageId) {
    char text[32];
    StrPrintf(text, sizeof(text), "MsgDefErr: %u", messageId);
    FATAL(text);
}

// Packs the fields [from, to) of a record at *pos (record form to wire form).
void PackFields(MsgConn* conn, const uint32_t* from, const uint32_t* to, const uint8_t** pos) {
    const uint8_t* p = *pos;
    uint32_t varBytes = 0;
    uint32_t maxVarBytes = 0;
    for (const uint32_t* cmd = from; cmd < to; ++cmd) {
        const uint32_t count = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_VECTOR1:
                Append(conn, p, 4);
                p += 4;
                break;
            case MSG_FIELD_VECTOR2:
                Append(conn, p, 8);
                p += 8;
                break;
            case MSG_FIELD_VECTOR3:
                Append(conn, p, 12);
                p += 12;
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                AppendInt(conn, MsgLoadU32(p), count);
                p += 4;
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                Append(conn, p, count);
                p += count;
                break;
            case MSG_FIELD_STRING: {
                uint32_t strLen = 0;
                // Looks for the terminator inside the field only. A field of 8 units holding "abc"
                // sends the length 3 and 6 bytes, without the terminator, and p moves on 16.
                while (strLen < count && (p[2 * strLen] | p[2 * strLen + 1]))
                    ++strLen;
                ASSERT_TEXT(strLen < count, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
                AppendInt(conn, strLen, 2);
                Append(conn, p, 2 * strLen);
                p += 2 * count;
                break;
            }
            case MSG_FIELD_VAR_COUNT: {
                const uint32_t n = MsgLoadU32(p);
                ASSERT_TEXT(n <= count, "varBytes <= maxVarBytes");
                AppendInt(conn, n, 2);
                // Kept for the array word that must come next. For 3 of at most 10 four-byte
                // elements, varBytes is 12 and maxVarBytes 40: 12 bytes are sent and 40 skipped.
                varBytes = n << MSG_FIELD_INDEX_GET(*cmd);
                maxVarBytes = count << MSG_FIELD_INDEX_GET(*cmd);
                p += 4;
                break;
            }
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_ALT:
                Append(conn, p, varBytes);
                p += maxVarBytes;
                break;
            default:
                FATAL_SWITCH(*cmd);
        }
    }
    *pos = p;
}

// Called once a whole message is packed, so that MsgQueueFlush finds the connection.
void QueueTouch(MsgConn* conn) {
    if (conn->queue)
        conn->queue->conns.LinkTail(conn);
}

// ---------------------------------------------------------------------------
// Receiving

bool Fail(MsgConn* conn, uint32_t error, const char* reason) {
    conn->error = error;
    LogMsg(LOG_ERROR, "DispatchStream - msgId = {%u}: %s", conn->msgId, reason);
    return false;
}

// An integer field's value bits by its width in bytes (1 to 4).
constexpr uint32_t WIDTH_MASK[5] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};

// Unpacks the integer fields from the current one on (a group's items
// too) whose values lie whole in the receive, each with one load and no
// return to the field switch; false when the first does not, and the byte
// path reads it.
inline bool IntRun(MsgUnpackPlace* u) {
    MsgBitReader* r = &u->reader;
    // Part of a value is already in acc, so the bytes at cur are its continuation and not a new
    // value.
    if (r->bits)
        return false;
    const uint32_t* field = u->field;
    const uint8_t* cur = r->cur;
    uint8_t* pos = u->recordPos;
    for (;;) {
        const uint32_t word = *field;
        uint32_t width;
        if (MSG_FIELD_TYPE_GET(word) == MSG_FIELD_INT ||
            MSG_FIELD_TYPE_GET(word) == MSG_FIELD_INT_ALT)
            width = MSG_FIELD_COUNT_GET(word);
        else if (MSG_FIELD_TYPE_GET(word) == MSG_FIELD_DWORD)
            width = 4;
        else
            break;
        if (r->end - cur < 4)
            break;
        MsgStoreU32(pos, MsgLoadU32(cur) & WIDTH_MASK[width]);
        cur += width;
        pos += 4;
        // Wraps to the next group item here, as the main loop does. On the last item field stays
        // at fieldEnd, which the main loop takes as the end of the message.
        if (++field == u->fieldEnd) {
            if (!u->structCount)
                break;
            --u->structCount;
            field = u->groupStart;
        }
    }
    if (pos == u->recordPos)
        return false;
    u->field = field;
    u->recordPos = pos;
    r->cur = cur;
    return true;
}

// The unpacker: false on a bad message (logged once), true when every byte
// was used (a message may be incomplete). It runs on a copy of the
// connection's place, written back on every return.
bool DispatchStream(MsgConn* conn) {
    MsgUnpackPlace u = conn->unpack;
    MsgBitReader* r = &u.reader;
    // Every return has to store the local copy, or the next receive would resume from an old
    // place.
    auto stop = [&](bool result) {
        conn->unpack = u;
        return result;
    };
    auto fail = [&](uint32_t error, const char* reason) {
        conn->unpack = u;
        return Fail(conn, error, reason);
    };
    for (;;) {
        // A null def means the stream is between messages, so an id word comes next.
        if (!u.def) {
            uint32_t idWord;
            if (!ReaderRead(r, 16, &idWord))
                return stop(true);
            conn->msgId = idWord;
            const MsgRecvDef* def = MsgRecvDefIn(conn->recvTable, conn->recvTableCount, idWord);
            if (!def)
                return fail(MSGCONN_ERROR_UNKNOWN, "no receive definition");
            // The counters are shared by all field kinds and have to be back at 0 when a message
            // ends; a leftover would shift the first run of the next one.
            ASSERT_TEXT(!u.fieldOffset, "!mc->recvFieldOffset");
            ASSERT_TEXT(!u.fieldBytes, "!mc->recvFieldBytes");
            ASSERT_TEXT(!u.fieldMaxBytes, "!mc->recvFieldMaxBytes");
            ASSERT_TEXT(!u.structCount, "!mc->recvStructCount");
            u.def = def;
            // Overwrites the previous message's record. The area is not cleared, so bytes that
            // this message does not fill keep their old contents.
            MsgStoreU32(conn->record, idWord);
            u.recordPos = conn->record + 4;
            u.field = def->words + 1;
            u.fieldEnd = def->words + def->count;
            u.groupStart = nullptr;
        }

        for (;;) {
            // Also true right after the id for a message without fields, which goes straight to
            // its handler.
            if (u.field == u.fieldEnd) {
                // End of the definition: another item of the group, or done.
                if (!u.structCount)
                    break;
                --u.structCount;
                u.field = u.groupStart;
                continue;
            }
            const uint32_t word = *u.field;
            const uint32_t count = MSG_FIELD_COUNT_GET(word);
            uint8_t* pos = u.recordPos;
            switch (MSG_FIELD_TYPE_GET(word)) {
                case MSG_FIELD_DWORD:
                case MSG_FIELD_INT:
                case MSG_FIELD_INT_ALT: {
                    // IntRun has already advanced the field, so the increment at the bottom of the
                    // loop must be skipped.
                    if (IntRun(&u))
                        continue;
                    // A value split across receives.
                    const uint32_t bits =
                        MSG_FIELD_TYPE_GET(word) == MSG_FIELD_DWORD ? 32 : 8 * count;
                    uint32_t v;
                    if (!ReaderRead(r, bits, &v))
                        return stop(true);
                    MsgStoreU32(pos, v);
                    u.recordPos = pos + 4;
                    break;
                }
                case MSG_FIELD_VECTOR1:
                case MSG_FIELD_VECTOR2:
                case MSG_FIELD_VECTOR3: {
                    // The type number of a vector is also its count of 32-bit parts. fieldOffset
                    // counts parts here, not bytes, so a vector cut after its second part resumes
                    // with the third.
                    const uint32_t words = MSG_FIELD_TYPE_GET(word);
                    while (u.fieldOffset < words) {
                        uint32_t v;
                        if (!ReaderRead(r, 32, &v))
                            return stop(true);
                        MsgStoreU32(pos + 4 * u.fieldOffset++, v);
                    }
                    u.fieldOffset = 0;
                    u.recordPos = pos + 4 * words;
                    break;
                }
                case MSG_FIELD_BYTES:
                case MSG_FIELD_BYTES_ALT:
                    u.fieldOffset += ReaderCopy(r, pos + u.fieldOffset, count - u.fieldOffset);
                    // The receive ran out inside the run; fieldOffset makes the next call continue
                    // at the right byte.
                    if (u.fieldOffset < count)
                        return stop(true);
                    u.fieldOffset = 0;
                    u.recordPos = pos + count;
                    break;
                case MSG_FIELD_VAR_COUNT: {
                    ASSERT_TEXT(!u.fieldBytes, "!mc->recvFieldBytes");
                    uint32_t n;
                    if (!ReaderRead(r, 16, &n))
                        return stop(true);
                    // Checked before the count is used for any size. The array's maximum was part
                    // of the validated record size, so a count that passes fits the record.
                    if (n > count)
                        return fail(MSGCONN_ERROR_BOUNDS, "array count beyond its definition");
                    MsgStoreU32(pos, n);
                    // Left set for the array word that follows. For 3 of at most 10 four-byte
                    // elements, fieldBytes is 12 and fieldMaxBytes 40: 12 bytes are copied and the
                    // record position moves by 40. The other 28 keep their old contents, so a
                    // handler must go by the count.
                    u.fieldBytes = n << MSG_FIELD_INDEX_GET(word);
                    u.fieldMaxBytes = count << MSG_FIELD_INDEX_GET(word);
                    u.recordPos = pos + 4;
                    break;
                }
                case MSG_FIELD_VAR_BYTES:
                case MSG_FIELD_VAR_BYTES_ALT:
                    u.fieldOffset +=
                        ReaderCopy(r, pos + u.fieldOffset, u.fieldBytes - u.fieldOffset);
                    if (u.fieldOffset < u.fieldBytes)
                        return stop(true);
                    u.recordPos = pos + u.fieldMaxBytes;
                    u.fieldOffset = u.fieldBytes = u.fieldMaxBytes = 0;
                    break;
                case MSG_FIELD_STRING: {
                    // fieldMaxBytes is 0 until the length has been read, so a string resumed in a
                    // later receive does not take text for a second length.
                    if (!u.fieldMaxBytes) {
                        uint32_t units;
                        if (!ReaderRead(r, 16, &units))
                            return stop(true);
                        // A length equal to the field's width is refused too, because the
                        // terminator needs the last unit. A field of 8 units takes at most 7.
                        if (units >= count)
                            return fail(MSGCONN_ERROR_BOUNDS, "string longer than its definition");
                        u.fieldBytes = 2 * units;
                        u.fieldMaxBytes = count << MSG_FIELD_INDEX_GET(word);
                    }
                    u.fieldOffset +=
                        ReaderCopy(r, pos + u.fieldOffset, u.fieldBytes - u.fieldOffset);
                    if (u.fieldOffset < u.fieldBytes)
                        return stop(true);
                    ASSERT_TEXT(u.fieldOffset + sizeof(char16_t) <= u.fieldMaxBytes,
                                "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
                    // The wire carries no terminator, so it is added here, two zero bytes for one
                    // UTF-16 unit.
                    pos[u.fieldOffset] = 0;
                    pos[u.fieldOffset + 1] = 0;
                    u.recordPos = pos + u.fieldMaxBytes;
                    u.fieldOffset = u.fieldBytes = u.fieldMaxBytes = 0;
                    break;
                }
                case MSG_FIELD_STRUCT: {
                    uint32_t n;
                    // One byte is enough, as a registered group has at most 128 items.
                    if (!ReaderRead(r, 8, &n))
                        return stop(true);
                    if (n > count)
                        return fail(MSGCONN_ERROR_BOUNDS, "group count beyond its definition");
                    MsgStoreU32(pos, n);
                    u.recordPos = pos + 4;
                    u.groupStart = u.field + 1;
                    // A group of no items ends the message after its count.
                    if (!n) {
                        u.field = u.fieldEnd;
                        continue;
                    }
                    // Holds the items after the current one. A count of 3 stores 2, and the end of
                    // the definition is then passed three times before the message is complete.
                    u.structCount = n - 1;
                    u.field = u.groupStart;
                    continue;
                }
                default:
                    FATAL_SWITCH(MsgField);
            }
            ++u.field;
        }

        // The place is reset before the handler runs, since the message is fully unpacked whether
        // or not it is accepted; the local def still gives access to the handler.
        const MsgRecvDef* def = u.def;
        u.def = nullptr;
        u.structCount = 0;
        if (!def->handler(conn->record, conn->userParam)) {
            conn->unpack = u;
            conn->error = MSGCONN_ERROR_REJECTED;
            LogMsg(LOG_ERROR, "%s - msgId = {%u}", "DispatchStream", conn->msgId);
            return false;
        }
    }
}

}  // namespace

namespace {

bool HandshakeFail(MsgConn* conn, const char* reason) {
    conn->error = MSGCONN_ERROR_HANDSHAKE;
    LogMsg(LOG_ERROR, "MsgConnReceive - handshake: %s", reason);
    return false;
}

// Runs one complete handshake record; false fails the receive.
bool HandshakeRecord(MsgConn* conn, const uint8_t* rec, uint32_t length, void* param) {
    switch (rec[0]) {
        case MSG_HANDSHAKE_SESSION_KEY: {
            // Exactly one session key is accepted, and only in handshake mode: 2 header bytes and
            // 20 of key, 22 in all.
            if (conn->mode != MSGCONN_MODE_HANDSHAKE || length != 2 + MSG_KEY_BYTES)
                return HandshakeFail(conn, "bad session key record");
            uint8_t session[MSG_KEY_BYTES];
            for (unsigned i = 0; i < MSG_KEY_BYTES; ++i)
                session[i] = rec[2 + i] ^ conn->key[i];
            // The mode and both ciphers are set before the callback runs, so the callback can
            // already send messages.
            conn->mode = MSGCONN_MODE_ENCRYPTED;
            MsgRc4Init(&conn->recvCipher, session, sizeof(session));
            // Both directions start from the same state and then advance on their own, each with
            // its own byte count.
            conn->sendCipher = conn->recvCipher;
            explicit_bzero(session, sizeof(session));
            explicit_bzero(conn->key, sizeof(conn->key));
            if (conn->callback && !conn->callback(param, 0))
                return HandshakeFail(conn, "refused by the connection's owner");
            return true;
        }
        case MSG_HANDSHAKE_SERVER_CODE:
            // The code is bytes 2 to 5, so a record shorter than 6 has none and the callback is
            // not told. The receive fails either way.
            if (conn->mode == MSGCONN_MODE_HANDSHAKE && length >= 6 && conn->callback)
                conn->callback(param, MsgLoadU32(rec + 2));
            return HandshakeFail(conn, "the server ended the connection with a code");
        default:
            return HandshakeFail(conn, "unexpected record type");
    }
}

// The connection block: the fixed part, then the receive record area.
MsgConn* Allocate(NtConn* socket, const MsgConnOutput* output, uint32_t protocolId,
                  CMsgChannel* channel, uint32_t maxRecvBytes, MsgConnCallback callback,
                  const uint8_t keyValue[MSG_KEY_BYTES]) {
    // Rounds up to a multiple of 8 so that the record area starts aligned; a size of 1001 would
    // give 1008.
    const size_t head = (sizeof(MsgConn) + 7) & ~size_t(7);
    void* block = MEM_ALLOC(head + maxRecvBytes + 3, MEM_FLAG_ZERO);
    MsgConn* conn = new (block) MsgConn;
    conn->socket = socket;
    if (output)
        conn->output = *output;
    conn->protocol = protocolId;
    conn->channel = channel;
    // Kept as a plain pointer to save a call per message. It stays valid because the connection's
    // reference stops further registration on the channel.
    conn->recvTable = MsgChannelRecvTable(channel, &conn->recvTableCount);
    conn->callback = callback;
    conn->recordBytes = maxRecvBytes + 3;
    conn->record = static_cast<uint8_t*>(block) + head;
    memcpy(conn->key, keyValue, MSG_KEY_BYTES);
    return conn;
}

// Computes the key exchange first, then allocates and sends the opening record. A null result
// leaves nothing behind: the channel reference is given back and nothing has been sent.
MsgConn* Create(NtConn* socket, const MsgConnOutput* output, uint32_t protocolId,
                MsgConnCallback callback, uint32_t paramBytes, const void* params,
                uint32_t keyBytes, const void* key) {
    uint32_t maxRecvBytes = 0;
    // Connections made here belong to the client, so the owner is 0. The reference passes to the
    // connection and is dropped in MsgConnDestroy.
    CMsgChannel* channel = MsgChannelAcquire(protocolId, 0, &maxRecvBytes);
    if (!channel)
        return nullptr;
    // Reading from the parameters before allocating: a bad block refuses.
    uint8_t publicValue[MSG_DH_NUMBER_BYTES];
    uint32_t publicBytes = 0;
    uint8_t shared[MSG_KEY_BYTES] = {};
    {
        uint8_t keyValue[MSG_KEY_BYTES] = {};
        if (keyBytes) {
            ASSERT(key);
            // A shorter key is filled up with zero bytes, and a longer one is cut to 20.
            memcpy(keyValue, key, keyBytes < MSG_KEY_BYTES ? keyBytes : MSG_KEY_BYTES);
        } else {
            RandomPoolGet(sizeof(keyValue), keyValue);
        }
        const bool ok =
            MsgDhCompute(paramBytes, params, keyValue, shared, publicValue, &publicBytes);
        // Wiped before the result is looked at, so the failure path clears it as well.
        explicit_bzero(keyValue, sizeof(keyValue));
        if (!ok) {
            LogMsg(LOG_ERROR, "MsgConnCreate - protocol %u: unusable key-exchange parameters",
                   protocolId);
            MsgChannelRelease(channel);
            return nullptr;
        }
    }

    MsgConn* conn = Allocate(socket, output, protocolId, channel, maxRecvBytes, callback, shared);
    explicit_bzero(shared, sizeof(shared));

    uint8_t opening[2 + MSG_DH_NUMBER_BYTES];
    opening[0] = MSG_HANDSHAKE_CLIENT_KEY;
    // The length covers the two header bytes: a public value of 64 bytes makes a record of 66.
    opening[1] = uint8_t(2 + publicBytes);
    memcpy(opening + 2, publicValue, publicBytes);
    // Goes straight to Output, in the clear: there is no cipher yet, and WriteBuffer asserts
    // encrypted mode.
    Output(conn, opening, 2 + publicBytes);
    return conn;
}

}  // namespace

MsgConn* MsgConnCreate(NtConn* socket, uint32_t protocolId, MsgConnCallback callback,
                       uint32_t paramBytes, const void* params, uint32_t keyBytes,
                       const void* key) {
    return Create(socket, nullptr, protocolId, callback, paramBytes, params, keyBytes, key);
}

MsgConn* MsgConnCreateOutput(const MsgConnOutput* output, uint32_t protocolId,
                             MsgConnCallback callback, uint32_t paramBytes, const void* params,
                             uint32_t keyBytes, const void* key) {
    ASSERT(output && output->write);
    return Create(nullptr, output, protocolId, callback, paramBytes, params, keyBytes, key);
}

// Skips the key exchange and the opening record and takes the value that would have resulted. The
// connection still starts in handshake mode and needs a session key record masked with the same
// value.
MsgConn* MsgConnCreateRaw(const MsgConnOutput* output, uint32_t protocolId,
                          MsgConnCallback callback, const uint8_t keyValue[MSG_KEY_BYTES]) {
    ASSERT(output && output->write);
    uint32_t maxRecvBytes = 0;
    CMsgChannel* channel = MsgChannelAcquire(protocolId, 0, &maxRecvBytes);
    if (!channel)
        return nullptr;
    return Allocate(nullptr, output, protocolId, channel, maxRecvBytes, callback, keyValue);
}

void MsgConnDestroy(MsgConn* conn, bool releaseSocket, uint32_t playerId) {
    if (!conn)
        return;
    MsgChannelRelease(conn->channel);
    if (releaseSocket && conn->socket)
        IoSocketDisconnect(conn->socket, 0);
    if (playerId) {
        if (MsgContext* context = static_cast<MsgContext*>(PropGet(PROP_SLOT_MSG))) {
            // Clears the slot only if it still holds this connection, so that a newer connection
            // of the same player keeps its place. Player 0 means there is no slot to clear.
            if (playerId < context->msgConns.Count() && context->msgConns[playerId] == conn)
                context->msgConns[playerId] = nullptr;
        }
    }
    // explicit_bzero because the compiler may drop a plain memset on memory that is about to be
    // freed.
    explicit_bzero(conn->key, sizeof(conn->key));
    explicit_bzero(&conn->recvCipher, sizeof(conn->recvCipher));
    explicit_bzero(&conn->sendCipher, sizeof(conn->sendCipher));
    // The object was made by placement new in a MEM_ALLOC block, so destruction and freeing are
    // separate steps, in this order.
    conn->~MsgConn();
    MemFree(conn);
}

uint32_t MsgConnReceive(MsgConn* conn, const void* data, uint32_t bytes, void* param) {
    ASSERT_TEXT(conn, "mc");
    ASSERT(data || !bytes);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECEIVED, bytes + PACKET_HEADER_BYTES);
    if (!conn->recvEnabled)
        return 0;
    conn->userParam = param;
    const uint8_t* src = static_cast<const uint8_t*>(data);

    // Handshake records, buffered when a receive splits one.
    while (conn->mode != MSGCONN_MODE_ENCRYPTED) {
        if (!bytes)
            return 1;
        uint8_t* rec = conn->handshake;
        // The length is in byte 1, so the two header bytes are fetched first and the rest on the
        // next pass.
        uint32_t want = conn->handshakeBytes < 2 ? 2 : rec[1];
        uint32_t take = want - conn->handshakeBytes;
        if (take > bytes)
            take = bytes;
        memcpy(rec + conn->handshakeBytes, src, take);
        conn->handshakeBytes += take;
        src += take;
        bytes -= take;
        if (conn->handshakeBytes < 2)
            return 1;
        // A length below 2 would not even cover the header, and the subtraction for take would
        // wrap on the next pass.
        if (rec[0] > MSG_HANDSHAKE_SERVER_CODE || rec[1] < 2) {
            conn->recvEnabled = 0;
            return HandshakeFail(conn, "unexpected record type or length");
        }
        if (conn->handshakeBytes < rec[1])
            continue;  // more of the record is in this receive, or in the next
        // Reset before the record runs, so that the next one starts at the front of the buffer.
        conn->handshakeBytes = 0;
        if (!HandshakeRecord(conn, rec, rec[1], param)) {
            conn->recvEnabled = 0;
            return 0;
        }
    }

    uint8_t plain[DECRYPT_CHUNK];
    while (bytes) {
        const uint32_t n = bytes < DECRYPT_CHUNK ? bytes : DECRYPT_CHUNK;
        // Decrypts into a local buffer and leaves the caller's bytes as they were. A message may
        // cross from one chunk to the next just as it may cross receives.
        CptRc4Process(&conn->recvCipher, plain, src, n);
        conn->unpack.reader.cur = plain;
        conn->unpack.reader.end = plain + n;
        if (!DispatchStream(conn)) {
            conn->recvEnabled = 0;
            return 0;
        }
        src += n;
        bytes -= n;
    }
    // plain is gone after the return, so the reader must not keep pointing into it. Bytes of a
    // split value are held in acc and survive.
    conn->unpack.reader.cur = conn->unpack.reader.end = nullptr;
    return 1;
}

void MsgConnSend(MsgConn* conn, uint32_t bytes, const void* record) {
    ASSERT_TEXT(conn, "mc");
    ASSERT_TEXT(record, "data");
    ASSERT_TEXT(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    // The message is dropped without an error; a caller that needs it sent waits for the handshake
    // callback.
    if (conn->mode != MSGCONN_MODE_ENCRYPTED || !conn->sendEnabled)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(record);
    const uint32_t messageId = MsgLoadU32(p);
    const MsgSendDef* def = MsgChannelGetSendDef(conn->channel, messageId);
    // Needed for the sizes and the position of the group. The stricter limit was already applied
    // at registration, so the larger one is enough here.
    const MsgDefLayout layout = MsgDefGetLayout(def->words, def->count, MSG_FIELD_BYTES_LARGE);
    // A record with a group always has room for the maximum count of items, even when fewer are
    // used.
    if (layout.sendRecordBytes != bytes)
        DefError(messageId);

    // Bit 15 of the id word carries an anti-tamper result on other builds;
    // this client sends it clear.
    AppendInt(conn, messageId & MSG_ID_MASK, 2);
    p += 4;
    const uint32_t* words = def->words;
    if (!layout.structField) {
        PackFields(conn, words + 1, words + def->count, &p);
    } else {
        PackFields(conn, words + 1, words + layout.structField, &p);
        const uint32_t n = MsgLoadU32(p);
        ASSERT_TEXT(n <= layout.structMaxCount, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
        // The group count is one byte on the wire and a u32 in the record.
        AppendInt(conn, n, 1);
        p += 4;
        const uint8_t* items = p;
        for (uint32_t k = 0; k < n; ++k)
            PackFields(conn, words + layout.structField + 1, words + def->count, &p);
        // Steps over the unused items as well. With 1 of 4 items of 8 bytes used, p ends 32 bytes
        // past the start of the items, which the check below expects.
        p = items + layout.structMaxCount * layout.itemBytes;
    }
    if (p != static_cast<const uint8_t*>(record) + bytes)
        DefError(messageId);
    QueueTouch(conn);
}

namespace {

// Packs the fields [from, to) from arguments; *next is the next argument.
// `cut`: a string longer than its field is cut rather than refused.
void PackArgs(MsgConn* conn, uint32_t messageId, const uint32_t* from, const uint32_t* to,
              const uintptr_t* args, unsigned count, unsigned* next, bool cut) {
    unsigned a = *next;
    auto arg = [&]() -> uintptr_t {
        // Too few arguments end the program instead of reading past the array.
        if (a >= count)
            DefError(messageId);
        return args[a++];
    };
    uint32_t varBytes = 0;
    for (const uint32_t* cmd = from; cmd < to; ++cmd) {
        const uint32_t fieldCount = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_VECTOR1:
                AppendInt(conn, uint32_t(arg()), 4);
                break;
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3:
                for (unsigned w = 0; w < MSG_FIELD_TYPE_GET(*cmd); ++w)
                    AppendInt(conn, uint32_t(arg()), 4);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                AppendInt(conn, uint32_t(arg()), fieldCount);
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                Append(conn, reinterpret_cast<const void*>(arg()), fieldCount);
                break;
            case MSG_FIELD_STRING: {
                const char16_t* str = reinterpret_cast<const char16_t*>(arg());
                ASSERT_TEXT(str, "msg");
                uint32_t strLen = 0;
                // Stops at the field's width, so a longer string is not read any further.
                while (strLen < fieldCount && str[strLen])
                    ++strLen;
                // With a field of 4 units, "abcdef" is cut to "abc". If the third unit is a high
                // surrogate, its other half was cut off, so it goes too and 2 units remain.
                if (cut && strLen == fieldCount) {
                    strLen = fieldCount - 1;
                    if (strLen && str[strLen - 1] >= 0xd800 && str[strLen - 1] < 0xdc00)
                        --strLen;
                }
                ASSERT_TEXT(strLen < fieldCount, "strLen < MSG_FIELD_COUNT_GET(*cmd)");
                AppendInt(conn, strLen, 2);
                for (uint32_t u = 0; u < strLen; ++u)
                    AppendInt(conn, str[u], 2);
                break;
            }
            case MSG_FIELD_VAR_COUNT: {
                const uintptr_t n = arg();
                // Compared at pointer width, before the value is narrowed, so a huge argument
                // cannot pass by losing its upper bits.
                ASSERT_TEXT(n <= fieldCount, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
                AppendInt(conn, uint32_t(n), 2);
                varBytes = uint32_t(n) << MSG_FIELD_INDEX_GET(*cmd);
                break;
            }
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_ALT: {
                const void* elements = reinterpret_cast<const void*>(arg());
                // An empty array may come with a null pointer; Append does not touch the source
                // when there are no bytes.
                ASSERT_TEXT(elements || !varBytes, "msg");
                Append(conn, elements, varBytes);
                break;
            }
            default:
                FATAL_SWITCH(*cmd);
        }
    }
    *next = a;
}

}  // namespace

namespace {

// Takes the id from args[0] and then lets PackArgs use up the rest. For a group of two integers
// sent with 2 items, the array is the id, 2, then two values per item, 6 arguments in all.
void SendArgs(MsgConn* conn, const uintptr_t* args, unsigned count, bool cut) {
    ASSERT_TEXT(conn, "mc");
    ASSERT_TEXT(args, "msg");
    ASSERT_TEXT(count, "count");
    if (conn->mode != MSGCONN_MODE_ENCRYPTED || !conn->sendEnabled)
        return;
    const uint32_t messageId = uint32_t(args[0]);
    const MsgSendDef* def = MsgChannelGetSendDef(conn->channel, messageId);
    const MsgDefLayout layout = MsgDefGetLayout(def->words, def->count, MSG_FIELD_BYTES_LARGE);
    AppendInt(conn, messageId & MSG_ID_MASK, 2);
    unsigned next = 1;
    const uint32_t* words = def->words;
    if (!layout.structField) {
        PackArgs(conn, messageId, words + 1, words + def->count, args, count, &next, cut);
    } else {
        PackArgs(conn, messageId, words + 1, words + layout.structField, args, count, &next, cut);
        if (next >= count)
            DefError(messageId);
        const uintptr_t n = args[next++];
        ASSERT_TEXT(n <= layout.structMaxCount, "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
        AppendInt(conn, uint32_t(n), 1);
        for (uintptr_t k = 0; k < n; ++k)
            PackArgs(conn, messageId, words + layout.structField + 1, words + def->count, args,
                     count, &next, cut);
    }
    // Arguments left over mean that the caller and the definition disagree, just as too few do.
    if (next != count)
        DefError(messageId);
    QueueTouch(conn);
}

}  // namespace

void MsgConnSendArgs(MsgConn* conn, const uintptr_t* args, unsigned count) {
    SendArgs(conn, args, count, false);
}

void MsgConnSendArgsCut(MsgConn* conn, const uintptr_t* args, unsigned count) {
    SendArgs(conn, args, count, true);
}

void MsgConnFlush(MsgConn* conn) {
    ASSERT_TEXT(conn, "mc");
    // Skips an empty buffer. Nothing is buffered during the handshake, so WriteBuffer's assert on
    // the mode holds here.
    if (conn->sendPos)
        WriteBuffer(conn);
}

// Nagle's algorithm holds back small segments to join them, so delay true turns it on. Without a
// socket the call does nothing.
void MsgConnSetDelay(MsgConn* conn, bool delay) {
    ASSERT_TEXT(conn, "mc");
    if (conn->socket)
        IoSocketSetNagle(conn->socket, delay);
}

// Takes the connection out of the old queue. It enters the new one at its next send, not here.
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue) {
    ASSERT_TEXT(conn, "mc");
    conn->queueLink.Unlink();
    conn->queue = queue;
}

uint32_t MsgConnGetError(const MsgConn* conn) {
    return conn->error;
}

uint32_t MsgConnGetMode(const MsgConn* conn) {
    return conn->mode;
}

// ---------------------------------------------------------------------------
// Send queue

MsgQueue* MsgQueueCreate(uint32_t flushMs) {
    return new MsgQueue(flushMs);
}

void MsgQueueDestroy(MsgQueue* queue) {
    if (!queue)
        return;
    while (MsgConn* conn = queue->conns.Head()) {
        conn->queueLink.Unlink();
        conn->queue = nullptr;
    }
    delete queue;
}

void MsgQueueFlush(MsgQueue* queue) {
    ASSERT_TEXT(queue, "msgQ");
    // An idle queue keeps its old flush time, so the first output after a long pause is due at
    // once.
    if (queue->conns.IsEmpty())
        return;
    queue->lastFlushMs = TimeGetMs();
    while (MsgConn* conn = queue->conns.Head()) {
        // The buffer may be empty by now, through MsgConnFlush or because a message filled it
        // exactly; the connection is then only unlinked.
        if (conn->sendPos)
            WriteBuffer(conn);
        conn->queueLink.Unlink();
    }
}

float MsgQueueGetFlushDelay(const MsgQueue* queue) {
    ASSERT_TEXT(queue, "msgQ");
    if (queue->conns.IsEmpty())
        return INFINITY;
    // Unsigned arithmetic taken as signed keeps this right when the millisecond clock wraps. With
    // an interval of 50 and a last flush at 1000, the result is 0.02 s at 1030 and -0.03 s at
    // 1080; negative means overdue.
    const int32_t ms = int32_t(queue->flushMs + queue->lastFlushMs - TimeGetMs());
    return float(ms) * 0.001f;
}

// Counts from the last flush, so output that is already waiting becomes due earlier or later as
// well.
void MsgQueueSetFlushMs(MsgQueue* queue, uint32_t flushMs) {
    ASSERT_TEXT(queue, "msgQ");
    queue->flushMs = flushMs;
}
