// The test peer's wire code: tables, packer, unpacker, cipher and key
// exchange, written from the wire description. See NetPeer.h.
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <gmp.h>

#include <bit>
#include <cstring>
#include <random>
#include <sstream>

namespace {

#include "Net/Msg/MsgDhParams.inc"
#include "tests/TestUtil/NetPeer/NetPeerDhKey.inc"

// Packs, unpacks, encrypts and keys the server side of the protocol on plain byte strings, without
// a socket. Field words from the definition tables drive two matching walkers, one turning values
// into bytes and one turning bytes back into values. A session ties these to a pair of RC4
// streams: Accept derives the key value and keys both ciphers, and must come before Send, Encrypt
// and Receive. Both ciphers advance with every byte, so data must pass through each of them once
// and in wire order.
constexpr uint32_t NET_PEER_OWNER = 1;

// A field word has its type in bits 0-3, its code in bits 4-7 and its count from bit 8 up. 0x102b
// splits into type 11, code 2 and count 16: at most 16 elements of 1 << 2 = 4 bytes.
unsigned Type(uint32_t word) {
    return word & 0xf;
}
unsigned Code(uint32_t word) {
    return (word >> 4) & 0xf;
}
uint32_t Count(uint32_t word) {
    return word >> 8;
}

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Higher bytes are dropped without notice, so
// range checks are up to the caller. More than 8 bytes would shift beyond the 64-bit value.
void PutLe(std::string* out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back(char(uint8_t(value >> (8 * i))));
}

// Returns false so that packing code can fail in one statement. UnpackRange, where 0 means more
// data is needed, puts -1 after the call instead.
bool SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

bool PackRange(const uint32_t* from, const uint32_t* to, const NetPeerValues& values, size_t* vi,
               std::string* out, std::string* error) {
    // vi is one cursor shared with the nested calls for groups, so values are used up in a single
    // pass. After a failure out still holds the bytes written so far.
    for (const uint32_t* w = from; w < to; ++w) {
        if (*vi >= values.size())
            return SetError(error, "too few values");
        const NetPeerValue& v = values[(*vi)++];
        const uint32_t count = Count(*w);
        switch (Type(*w)) {
            case 0:
                if (v.kind != NetPeerValue::INT)
                    return SetError(error, "a dword takes an integer");
                PutLe(out, v.value, 4);
                break;
            case 1:
            case 2:
            case 3:
                if (v.kind != NetPeerValue::WORDS || v.words.size() != Type(*w))
                    return SetError(error, "a vector takes its number of words");
                for (uint32_t x : v.words)
                    PutLe(out, x, 4);
                break;
            case 4:
            case 8:
                // 300 in a one-byte field leaves 300 >> 8 = 1 and is refused, while 255 leaves 0.
                // The test on count comes first because shifting a 32-bit value by 32 or more is
                // undefined; from 4 bytes up any value fits and PutLe fills with zeros.
                if (v.kind != NetPeerValue::INT || (count < 4 && (v.value >> (8 * count))))
                    return SetError(error, "an integer wider than its field");
                PutLe(out, v.value, count);
                break;
            case 5:
            case 9:
                if (v.kind != NetPeerValue::BYTES || v.bytes.size() != count)
                    return SetError(error, "a byte field takes exactly its count");
                *out += v.bytes;
                break;
            case 7:
                // The length must stay below the count: a field of 16 takes at most 15 units.
                // UnpackRange applies the same limit.
                if (v.kind != NetPeerValue::TEXT || v.text.size() >= count)
                    return SetError(error, "a string longer than its field");
                PutLe(out, v.text.size(), 2);
                for (char16_t c : v.text)
                    PutLe(out, c, 2);
                break;
            case 11: {
                // The bound is checked before w[1] is read, as the count may be the last word of
                // the definition.
                if (w + 1 >= to || (Type(w[1]) != 6 && Type(w[1]) != 10))
                    return SetError(error, "a variable count without its array");
                // The wire carries the number of elements, not of bytes: 8 bytes with code 2 are
                // written as count 2. A length that leaves a remainder has no such number and is
                // refused.
                const size_t unit = size_t(1) << Code(*w);
                if (v.kind != NetPeerValue::BYTES || v.bytes.size() % unit ||
                    v.bytes.size() / unit > count)
                    return SetError(error, "an array beyond its field");
                PutLe(out, v.bytes.size() / unit, 2);
                *out += v.bytes;
                // The array word shares the value just written, so it is skipped; on its own it
                // would end in the default case.
                ++w;
                break;
            }
            case 12: {
                if (v.kind != NetPeerValue::INT || v.value > count)
                    return SetError(error, "a group count beyond its field");
                // The count takes one byte, then the remaining words are packed that many times.
                // For SAMPLE_DOWN_GROUP with two entries this gives 4 + 1 + 2 * (4 + 2) = 17 bytes
                // after the id. A count of 0 writes just its byte.
                PutLe(out, v.value, 1);
                for (uint32_t k = 0; k < v.value; ++k) {
                    if (!PackRange(w + 1, to, values, vi, out, error))
                        return false;
                }
                return true;  // the group runs to the end of the definition
            }
            default:
                return SetError(error, "a field type without a wire form");
        }
    }
    return true;
}

// Reads little-endian values from data; `more` is set when it ran out.
struct Reader {
    const std::string& data;
    // Must not exceed data.size(), or the unsigned subtraction in the length checks would wrap
    // round to a huge number.
    size_t pos;
    bool more = false;

    bool Get(unsigned bytes, uint32_t* value) {
        // When data runs short neither the position nor the output changes.
        if (data.size() - pos < bytes) {
            more = true;
            return false;
        }
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= uint32_t(uint8_t(data[pos + i])) << (8 * i);
        pos += bytes;
        *value = v;
        return true;
    }
    bool Bytes(size_t bytes, std::string* out) {
        if (data.size() - pos < bytes) {
            more = true;
            return false;
        }
        *out = data.substr(pos, bytes);
        pos += bytes;
        return true;
    }
};

// 1 done, 0 need more, -1 bad.
int UnpackRange(const uint32_t* from, const uint32_t* to, Reader* r, NetPeerValues* out,
                std::string* error) {
    // When this ends early, out and the reader have already advanced part of the way.
    // NetPeerUnpack therefore works on its own copies and drops them.
    for (const uint32_t* w = from; w < to; ++w) {
        const uint32_t count = Count(*w);
        uint32_t v = 0;
        switch (Type(*w)) {
            case 0:
                if (!r->Get(4, &v))
                    return 0;
                out->push_back(v);
                break;
            case 1:
            case 2:
            case 3: {
                std::vector<uint32_t> words;
                for (unsigned k = 0; k < Type(*w); ++k) {
                    if (!r->Get(4, &v))
                        return 0;
                    words.push_back(v);
                }
                out->push_back(std::move(words));
                break;
            }
            case 4:
            case 8:
                if (!r->Get(count, &v))
                    return 0;
                out->push_back(v);
                break;
            case 5:
            case 9: {
                std::string bytes;
                if (!r->Bytes(count, &bytes))
                    return 0;
                out->push_back(std::move(bytes));
                break;
            }
            case 7: {
                if (!r->Get(2, &v))
                    return 0;
                // Checked before the text is read, so an impossible length is reported as bad at
                // once and does not leave the caller waiting for bytes that may never come.
                if (v >= count)
                    return SetError(error, "string longer than its field"), -1;
                std::string raw;
                if (!r->Bytes(2 * size_t(v), &raw))
                    return 0;
                std::u16string text;
                // raw holds exactly 2 * v bytes, so k + 1 stays inside it.
                for (size_t k = 0; k < raw.size(); k += 2)
                    text.push_back(char16_t(uint8_t(raw[k]) | uint8_t(raw[k + 1]) << 8));
                out->push_back(std::move(text));
                break;
            }
            case 11: {
                if (!r->Get(2, &v))
                    return 0;
                if (v > count)
                    return SetError(error, "array count beyond its field"), -1;
                std::string bytes;
                // The count is in elements and the shift turns it into bytes: 3 elements with code
                // 2 are 12 bytes.
                if (!r->Bytes(size_t(v) << Code(*w), &bytes))
                    return 0;
                out->push_back(std::move(bytes));
                ++w;
                break;
            }
            case 12: {
                if (!r->Get(1, &v))
                    return 0;
                if (v > count)
                    return SetError(error, "group count beyond its field"), -1;
                // The count is stored ahead of the group's values, the same order PackRange reads,
                // so an unpacked message can be packed again.
                out->push_back(v);
                for (uint32_t k = 0; k < v; ++k) {
                    // Both short data and a bad field must stop the outer walk too, so either
                    // result is handed up unchanged.
                    int result = UnpackRange(w + 1, to, r, out, error);
                    if (result <= 0)
                        return result;
                }
                return 1;
            }
            default:
                return SetError(error, "a field type without a wire form"), -1;
        }
    }
    return 1;
}

// Least significant byte first, so the bytes 01 02 become 0x0201 = 513. The number must have been
// initialised by the caller.
void Import(mpz_t n, const std::string& le) {
    mpz_import(n, le.size(), -1, 1, 0, 0, le.data());
}

// High zero bytes are not written, so the result can be shorter than the modulus, and zero gives
// an empty string. Callers that need a fixed width must pad it.
std::string Export(const mpz_t n) {
    size_t count = 0;
    std::string out((mpz_sizeinbase(n, 2) + 7) / 8 + 1, '\0');
    mpz_export(out.data(), &count, -1, 1, 0, 0, n);
    out.resize(count);
    return out;
}

// One constant per mixing step. The round and its inverse must use the same ones at the same
// index, or they no longer cancel out.
constexpr uint32_t MIX[5] = {0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xca62c1d6u, 0x9e3779b9u};

// Reads bytes 0 to 19, so the key must have at least 20. Building the words from single bytes
// gives the same result on hosts of either byte order.
void ToWords(const std::string& key, uint32_t w[5]) {
    for (unsigned k = 0; k < 5; ++k) {
        w[k] = 0;
        for (unsigned b = 0; b < 4; ++b)
            w[k] |= uint32_t(uint8_t(key[4 * k + b])) << (8 * b);
    }
}

std::string FromWords(const uint32_t w[5]) {
    std::string out;
    for (unsigned k = 0; k < 5; ++k)
        PutLe(&out, w[k], 4);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

CNetPeerTables::CNetPeerTables(uint32_t protocolId, const MsgRecvDef* clientRecv,
                               unsigned recvCount, const MsgSendDef* clientSend,
                               unsigned sendCount) {
    for (unsigned i = 0; i < recvCount; ++i) {
        MsgDefValidate(clientRecv[i].words, clientRecv[i].count,
                       MsgChannelMaxFieldBytes(protocolId, NET_PEER_OWNER, true));
        // The client's receive table is the server's sending direction. Only a pointer to the
        // words is stored, so the caller's arrays must outlive the tables. An id that occurs twice
        // keeps the last definition.
        m_down[clientRecv[i].words[0]] = {clientRecv[i].words, clientRecv[i].count};
    }
    for (unsigned i = 0; i < sendCount; ++i) {
        MsgDefValidate(clientSend[i].words, clientSend[i].count,
                       MsgChannelMaxFieldBytes(protocolId, NET_PEER_OWNER, false));
        m_up[clientSend[i].words[0]] = {clientSend[i].words, clientSend[i].count};
    }
}

CNetPeerTables CNetPeerTables::FromWords(uint32_t protocolId, const uint32_t* downDefs,
                                         size_t downStride, const uint32_t* downCounts,
                                         unsigned downCount, const uint32_t* upDefs,
                                         size_t upStride, const uint32_t* upCounts,
                                         unsigned upCount) {
    CNetPeerTables tables;
    for (unsigned i = 0; i < downCount; ++i) {
        // The stride counts words, not bytes: with the 7-word rows of SAMPLE_DOWN_DEFS, definition
        // 2 starts at word 14. Row lengths come separately because the padding is zero, and a zero
        // word is also a valid dword field.
        const uint32_t* words = downDefs + i * downStride;
        MsgDefValidate(words, downCounts[i],
                       MsgChannelMaxFieldBytes(protocolId, NET_PEER_OWNER, true));
        tables.m_down[words[0]] = {words, downCounts[i]};
    }
    for (unsigned i = 0; i < upCount; ++i) {
        const uint32_t* words = upDefs + i * upStride;
        MsgDefValidate(words, upCounts[i],
                       MsgChannelMaxFieldBytes(protocolId, NET_PEER_OWNER, false));
        tables.m_up[words[0]] = {words, upCounts[i]};
    }
    return tables;
}

// The result points into the map, so it is good only as long as the tables are. An unknown id
// gives null, which callers must check.
const CNetPeerTables::Def* CNetPeerTables::Down(uint32_t id) const {
    auto it = m_down.find(id);
    return it == m_down.end() ? nullptr : &it->second;
}

const CNetPeerTables::Def* CNetPeerTables::Up(uint32_t id) const {
    auto it = m_up.find(id);
    return it == m_up.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Messages

std::string NetPeerDescribe(const NetPeerMsg& msg) {
    std::ostringstream s;
    s << "msg " << msg.id << " {";
    // Gives for example "msg 5 { 7 [ 1 2 ] bytes(16) }". Byte and text values show only their
    // length, so two messages that differ just in such content read the same in a failure message.
    for (const NetPeerValue& v : msg.values) {
        switch (v.kind) {
            case NetPeerValue::INT:
                s << " " << v.value;
                break;
            case NetPeerValue::WORDS:
                s << " [";
                for (uint32_t w : v.words)
                    s << " " << w;
                s << " ]";
                break;
            case NetPeerValue::BYTES:
                s << " bytes(" << v.bytes.size() << ")";
                break;
            case NetPeerValue::TEXT:
                s << " text(" << v.text.size() << ")";
                break;
        }
    }
    s << " }";
    return s.str();
}

bool NetPeerPack(const CNetPeerTables::Def& def, const NetPeerValues& values, std::string* out,
                 std::string* error) {
    // Earlier content of out is replaced. After a failure it holds an incomplete message, so it
    // may be used only when the result is true.
    out->clear();
    PutLe(out, def.words[0], 2);
    size_t vi = 0;
    if (!PackRange(def.words + 1, def.words + def.count, values, &vi, out, error))
        return false;
    // PackRange reports missing values itself, but ends normally when some are left over, so that
    // case is caught here.
    if (vi != values.size())
        return SetError(error, "too many values");
    return true;
}

ENetPeerUnpack NetPeerUnpack(const CNetPeerTables& tables, bool down, const std::string& data,
                             size_t* pos, NetPeerMsg* out, std::string* error) {
    // Reads from a copy of the position. *pos and *out change only on OK, so after MORE the caller
    // can add data and try again from the same start.
    Reader r{data, *pos};
    uint32_t id;
    if (!r.Get(2, &id))
        return NET_PEER_UNPACK_MORE;
    const CNetPeerTables::Def* def = down ? tables.Down(id) : tables.Up(id);
    if (!def) {
        SetError(error, "unknown message id " + std::to_string(id));
        return NET_PEER_UNPACK_BAD;
    }
    NetPeerMsg msg;
    msg.id = id;
    int result = UnpackRange(def->words + 1, def->words + def->count, &r, &msg.values, error);
    if (result < 0)
        return NET_PEER_UNPACK_BAD;
    if (result == 0)
        return NET_PEER_UNPACK_MORE;
    *pos = r.pos;
    *out = std::move(msg);
    return NET_PEER_UNPACK_OK;
}

// ---------------------------------------------------------------------------
// Cipher

std::string NetPeerPremix(const std::string& key20) {
    uint32_t w[5];
    ToWords(key20, w);
    // Each step changes one word using another that is not touched again before the inverse needs
    // it. The order matters: w[1] uses the new w[0], whereas w[0] used the old w[4].
    w[0] += std::rotl(w[4], 5) ^ MIX[0];
    w[1] ^= std::rotl(w[0], 7) + MIX[1];
    w[2] += std::rotl(w[1], 11) ^ MIX[2];
    w[3] ^= std::rotl(w[2], 13) + MIX[3];
    w[4] += std::rotl(w[3], 17) ^ MIX[4];
    return FromWords(w);
}

std::string NetPeerPremixInverse(const std::string& key20) {
    uint32_t w[5];
    ToWords(key20, w);
    // Undoes the steps last to first. w[4] goes first because w[3] still has the value its step
    // used, and w[0] last because it needs the restored w[4].
    w[4] -= std::rotl(w[3], 17) ^ MIX[4];
    w[3] ^= std::rotl(w[2], 13) + MIX[3];
    w[2] -= std::rotl(w[1], 11) ^ MIX[2];
    w[1] ^= std::rotl(w[0], 7) + MIX[1];
    w[0] -= std::rotl(w[4], 5) ^ MIX[0];
    return FromWords(w);
}

// The key must not be empty, since its size is the divisor in the index below. Shorter keys are
// repeated over the 256 rounds.
void CNetPeerCipher::InitRaw(const std::string& key) {
    for (unsigned i = 0; i < 256; ++i)
        m_s[i] = uint8_t(i);
    uint8_t j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = uint8_t(j + m_s[i] + uint8_t(key[i % key.size()]));
        std::swap(m_s[i], m_s[j]);
    }
    // Puts the stream back to its first byte; the peer must start at the same point.
    m_i = m_j = 0;
}

void CNetPeerCipher::Init(const std::string& sessionKey) {
    // The mixing round needs exactly 20 bytes, so a shorter key is filled with zeros and a longer
    // one is cut.
    std::string key(20, '\0');
    for (size_t i = 0; i < sessionKey.size() && i < 20; ++i)
        key[i] = sessionKey[i];
    InitRaw(NetPeerPremix(key));
}

void CNetPeerCipher::Crypt(std::string* data) {
    // XOR with the key stream, so the same call encrypts and decrypts. The position carries over
    // between calls: 3 bytes and then 5 give the same result as 8 at once, but skipping or
    // repeating a byte spoils all that follow.
    for (char& c : *data) {
        m_i = uint8_t(m_i + 1);
        m_j = uint8_t(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        c = char(uint8_t(c) ^ m_s[uint8_t(m_s[m_i] + m_s[m_j])]);
    }
}

// ---------------------------------------------------------------------------
// Key exchange

std::string NetPeerDhPrime() {
    // The length is passed explicitly because a plain C string conversion would stop at a zero
    // byte.
    return std::string(reinterpret_cast<const char*>(MSG_DH_BUILTIN_PRIME),
                       sizeof(MSG_DH_BUILTIN_PRIME));
}

uint32_t NetPeerDhGenerator() {
    return MSG_DH_BUILTIN_GENERATOR;
}

std::string NetPeerModExp(const std::string& base, const std::string& exponent,
                          const std::string& modulus) {
    mpz_t b, e, m, r;
    mpz_inits(b, e, m, r, nullptr);
    Import(b, base);
    Import(e, exponent);
    Import(m, modulus);
    // For base 5, exponent 3 and modulus 13 this is 125 mod 13 = 8, returned as the single byte
    // 08. The modulus must not be zero, as GMP divides by it.
    mpz_powm(r, b, e, m);
    std::string out = Export(r);
    mpz_clears(b, e, m, r, nullptr);
    return out;
}

std::string NetPeerDhKeyValue(const std::string& clientPublic) {
    std::string privateKey(reinterpret_cast<const char*>(NET_PEER_DH_PRIVATE),
                           sizeof(NET_PEER_DH_PRIVATE));
    std::string shared = NetPeerModExp(clientPublic, privateKey, NetPeerDhPrime());
    // In little-endian order the first 20 bytes are the low ones, so the cut keeps those. A
    // shorter result, whose high zero bytes Export left out, is padded to full width.
    shared.resize(20, '\0');
    return shared;
}

// ---------------------------------------------------------------------------
// Session

CNetPeerSession::CNetPeerSession(const CNetPeerTables& tables) : m_tables(tables) {}

bool CNetPeerSession::Accept(std::string* in, std::string* reply, const std::string& sessionKey) {
    if (in->size() < 2 || uint8_t((*in)[0]) != MSG_HANDSHAKE_CLIENT_KEY)
        return false;
    // The length byte counts the whole record with its 2 header bytes: 10 means a public value of
    // 8 bytes. Until the record is complete the input stays untouched, so the caller can append to
    // it and call again.
    const size_t length = uint8_t((*in)[1]);
    if (length < 2 || in->size() < length)
        return false;
    const std::string clientPublic = in->substr(2, length - 2);
    // Removes only this record; whatever follows it is already encrypted and is left for Receive.
    in->erase(0, length);
    std::string key = sessionKey;
    if (key.empty()) {
        std::random_device device;
        for (unsigned i = 0; i < 20; ++i)
            key.push_back(char(device() & 0xff));
    }
    const std::string keyValue = NetPeerDhKeyValue(clientPublic);
    // 22 is the 2 header bytes plus the 20 key bytes, which go out XORed with the key value that
    // both sides can compute.
    reply->assign({char(MSG_HANDSHAKE_SESSION_KEY), char(22)});
    for (unsigned i = 0; i < 20; ++i)
        reply->push_back(char(uint8_t(key[i]) ^ uint8_t(keyValue[i])));
    // Both directions start from the same key but need a cipher each, since their positions
    // advance independently.
    m_send.Init(key);
    m_recv.Init(key);
    return true;
}

std::string CNetPeerSession::Send(uint32_t id, const NetPeerValues& values) {
    const CNetPeerTables::Def* def = m_tables.Down(id);
    std::string plain;
    std::string error;
    // An unknown id or values that do not fit give an empty string before anything is encrypted,
    // so a refused message does not move the stream.
    if (!def || !NetPeerPack(*def, values, &plain, &error))
        return {};
    return Encrypt(std::move(plain));
}

// Every call advances the stream, so the returned bytes must be sent once and in the order of the
// calls.
std::string CNetPeerSession::Encrypt(std::string plain) {
    m_send.Crypt(&plain);
    return plain;
}

ENetPeerUnpack CNetPeerSession::Receive(const std::string& cipherBytes,
                                        std::vector<NetPeerMsg>* out, std::string* error) {
    std::string plain = cipherBytes;
    // Only the new bytes are decrypted; the unfinished rest of earlier calls is kept as plain
    // text, because the cipher cannot go over it again.
    m_recv.Crypt(&plain);
    m_plainIn += plain;
    size_t pos = 0;
    for (;;) {
        NetPeerMsg msg;
        ENetPeerUnpack result = NetPeerUnpack(m_tables, false, m_plainIn, &pos, &msg, error);
        if (result == NET_PEER_UNPACK_BAD)
            return result;
        // An incomplete tail is normal and still counts as OK, so success does not mean that a
        // message was added.
        if (result == NET_PEER_UNPACK_MORE)
            break;
        out->push_back(std::move(msg));
    }
    // pos stands at the start of the incomplete message. If 10 bytes hold a message of 6 and the
    // first 4 of the next, those 4 stay for the next call.
    m_plainIn.erase(0, pos);
    return NET_PEER_UNPACK_OK;
}

ENetPeerUnpack NetPeerUnpackAsRecords(const CNetPeerTables& tables, const std::string& data,
                                      std::vector<NetPeerMsg>* out) {
    size_t pos = 0;
    for (;;) {
        NetPeerMsg msg;
        const ENetPeerUnpack result = NetPeerUnpack(tables, true, data, &pos, &msg);
        if (result != NET_PEER_UNPACK_OK)
            return result;
        for (NetPeerValue& value : msg.values) {
            // Without a zero unit find gives npos and substr keeps the whole text; otherwise five
            // units "ab", zero, "cd" become "ab".
            if (value.kind == NetPeerValue::TEXT)
                value.text = value.text.substr(0, value.text.find(u'\0'));
        }
        out->push_back(std::move(msg));
    }
}
