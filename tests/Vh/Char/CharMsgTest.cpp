// The game protocol's tables, their registration and dispatch, the
// character stubs and senders, against the scripted peer's session.
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgSend.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// Turns hex text into bytes, two digits at a time. Spaces are allowed between whole bytes but not
// inside a pair, and an odd last digit is dropped because the loop needs a full pair.
std::string Bin(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            // The loop adds 2 after the continue, so stepping back by one moves exactly past the
            // space: in "1900 0700" the space at 4 gives 3, then 5, where "07" starts.
            --i;
            continue;
        }
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xff held in a signed char would be negative, and
    // its shifted value would index in front of the digits table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The ids of one direction of every game module.
std::map<uint32_t, unsigned> IdsByModule(bool send) {
    // Maps an id to the module that owns it. Both id tests and the peer tests walk this map, so
    // they go through the ids in ascending order and not module by module.
    std::map<uint32_t, unsigned> ids;
    for (unsigned m = 0; m < CHAR_MSG_MODULES; ++m) {
        const CharMsgModuleTables& t = CHAR_MSG_MODULE_TABLES[m];
        const unsigned n = send ? t.sendCount : t.recvCount;
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t id = send ? t.send[i].words[0] : t.recv[i].words[0];
            // emplace leaves an existing entry alone and returns false, so an id claimed by two
            // modules is reported here while the first owner stays in the map.
            EXPECT_TRUE(ids.emplace(id, m).second) << "id " << id << " twice";
        }
    }
    return ids;
}

// Character messages whose stub reshapes the fields (tested one by one
// below); the others forward every field.
const std::set<uint32_t> RESHAPED = {58, 71, 73, 75, 77, 81, 83, 86, 89, 102, 103, 109, 110, 115,
                                     116, 120, 126, 131, 135, 139, 140, 141, 145, 146, 148, 155,
                                     159, 161, 162, 164, 168, 211, 218, 224, 233, 243, 246, 250,
                                     // gadget stubs with their own shapes, interface texts
                                     263, 266, 267, 268, 412, 468};

// The standard forwarding of values, as arguments.
void ExpectForwarded(const MsgRecvDef* def, const NetPeerValues& values,
                     const std::vector<RecordedArg>& args) {
    // Two cursors are needed because arguments and values do not advance together: a variable
    // array is one value but takes two arguments, its count and its pointer.
    size_t a = 0;
    size_t v = 0;
    // Word 0 of a definition is the message id, so the fields start at word 1.
    for (uint32_t i = 1; i < def->count; ++i) {
        const uint32_t word = def->words[i];
        ASSERT_LT(a, args.size());
        const RecordedArg& arg = args[a++];
        const NetPeerValue& value = values[v++];
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_VECTOR1:
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3:
                // Vectors are passed by pointer. The bytes behind it must equal the vector's words
                // as they lie in memory, which covers the float bits without any rounding.
                ASSERT_EQ(arg.kind, CharMsgArg::PTR);
                EXPECT_EQ(arg.bytes, std::string(reinterpret_cast<const char*>(value.words.data()),
                                                 4 * value.words.size()));
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                EXPECT_EQ(arg.bytes, value.bytes);
                break;
            case MSG_FIELD_STRING:
                EXPECT_EQ(arg.Text(), value.text);
                break;
            case MSG_FIELD_VAR_COUNT:
                // The value holds raw bytes while the stub passes a count of elements. The index
                // part of the word is the shift between them: 64 bytes with a shift of 2 are 16
                // elements.
                EXPECT_EQ(arg.u, value.bytes.size() >> MSG_FIELD_INDEX_GET(word));
                ASSERT_LT(a, args.size());
                EXPECT_EQ(args[a++].bytes, value.bytes);
                // The word after a variable array belongs to that array and is no field of its
                // own, so it is stepped over.
                ++i;
                break;
            case MSG_FIELD_STRUCT:
                // A group arrives as its item count followed by one pointer to the items. Only the
                // pointer's kind is checked, not the items behind it, and the early return also
                // leaves out the final check of the argument count.
                EXPECT_EQ(arg.u, value.value);
                ASSERT_LT(a, args.size());
                EXPECT_EQ(args[a].kind, CharMsgArg::PTR);
                return;
            default:
                ASSERT_EQ(arg.kind, CharMsgArg::U32) << "field " << i;
                EXPECT_EQ(arg.u, value.value) << "field " << i;
                break;
        }
    }
    // Catches a stub that passes more arguments than the definition has fields; too few are caught
    // by the bounds assertions in the loop.
    EXPECT_EQ(a, args.size());
}

// Plain bytes of the fields of a definition up to its first variable field,
// followed by a length or count one beyond that field's limit; empty when
// the definition has no variable field.
std::string OutOfRange(const MsgRecvDef* def) {
    std::string plain;
    const uint32_t id = def->words[0];
    // The id goes out as two bytes, low byte first: 330 is 0x014a and becomes 4a 01.
    plain.push_back(char(id & 0xff));
    plain.push_back(char(id >> 8));
    for (uint32_t i = 1; i < def->count; ++i) {
        const uint32_t word = def->words[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(word);
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_STRING:
                plain.push_back(char(n & 0xff));  // L = count leaves no room for the terminator
                plain.push_back(char(n >> 8));
                return plain;
            case MSG_FIELD_VAR_COUNT:
                // Counts of variable arrays take two bytes, low byte first. One above the limit is
                // enough, and no elements follow, since the count alone has to be refused.
                plain.push_back(char((n + 1) & 0xff));
                plain.push_back(char((n + 1) >> 8));
                return plain;
            case MSG_FIELD_STRUCT:
                // A group's count takes a single byte, so a limit of 64 is written as 0x41.
                plain.push_back(char(n + 1));
                return plain;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                // Fields in front of the variable one get filler of their exact wire width. A
                // wrong width would shift the bad count to another position and the test would no
                // longer reach the limit it is after.
                plain.append(n, '\x01');
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                plain.append(n, '\x02');
                break;
            default:
                // For a vector the type number equals its number of words, so three components
                // take 12 bytes. The max gives at least one word, for a type number of 0.
                plain.append(4 * std::max(1u, MSG_FIELD_TYPE_GET(word)), '\x03');
                break;
        }
    }
    return {};
}

// Gives the peer tests a suite name of their own. googletest builds a new fixture object for each
// test, so every one starts with an empty call log and a newly opened connection.
class CharMsgPeerTest : public CGameConnFixture {};

}  // namespace

// ---------------------------------------------------------------------------
// Tables

TEST(CharMsgTables, ModulesOwnTheirBlocks) {
    // The expected counts of one module and the inclusive range of its ids in each direction.
    // Where a count is 0 the range is written as 0, 0 and is not looked at, because the loops
    // below do not run.
    struct Block {
        ECharMsgModule module;
        unsigned sends, recvs;
        uint32_t sendFirst, sendLast, recvFirst, recvLast;
    };
    const Block blocks[] = {
        {CHAR_MSG_MODULE_COMMUNICATION, 1, 1, 100, 100, 262, 262},
        {CHAR_MSG_MODULE_GAME_REPORTS, 2, 0, 10, 11, 0, 0},
        {CHAR_MSG_MODULE_ACCOUNT, 0, 15, 0, 0, 15, 29},
        {CHAR_MSG_MODULE_CHARACTER, 86, 203, 14, 193, 48, 253},
        {CHAR_MSG_MODULE_CINEMATIC, 1, 8, 99, 99, 254, 261},
        {CHAR_MSG_MODULE_GADGET, 0, 15, 0, 0, 263, 277},
        {CHAR_MSG_MODULE_GUILD, 13, 31, 179, 191, 278, 308},
        {CHAR_MSG_MODULE_ITEM, 34, 56, 101, 135, 309, 365},
        {CHAR_MSG_MODULE_MISSION, 15, 68, 136, 150, 366, 433},
        {CHAR_MSG_MODULE_PARTY, 27, 52, 152, 178, 434, 486},
        {CHAR_MSG_MODULE_TRADE, 8, 10, 0, 7, 0, 9},
    };
    for (const Block& b : blocks) {
        const CharMsgModuleTables& t = CHAR_MSG_MODULE_TABLES[b.module];
        SCOPED_TRACE(t.name);
        // The counts are asserted first, so that a table with missing entries cannot pass merely
        // because the entries left are within range.
        ASSERT_EQ(t.sendCount, b.sends);
        ASSERT_EQ(t.recvCount, b.recvs);
        // The ranges only bound a module and may enclose others: the character sends span 14 to
        // 193, with the guild's 179 to 191 inside. That no id has two owners is checked by
        // IdsByModule.
        for (unsigned i = 0; i < t.sendCount; ++i) {
            EXPECT_GE(t.send[i].words[0], b.sendFirst);
            EXPECT_LE(t.send[i].words[0], b.sendLast);
        }
        for (unsigned i = 0; i < t.recvCount; ++i) {
            EXPECT_GE(t.recv[i].words[0], b.recvFirst);
            EXPECT_LE(t.recv[i].words[0], b.recvLast);
            EXPECT_EQ(t.recv[i].handler, &CharMsgDispatch) << "every receive has a slot";
        }
    }
}

TEST(CharMsgTables, WithAgentsAndConnectionTheIdsAreDense) {
    // Ids the agent module and the game connection own.
    std::set<uint32_t> send = {8, 9, 12, 13};
    std::set<uint32_t> recv = {10, 11, 12, 13, 14};
    for (uint32_t id = 30; id <= 47; ++id)
        recv.insert(id);
    // The sets start with the ids owned elsewhere, so a failed insert means a module table claims
    // one of those. Afterwards the sets hold every id in use, which the gap search below relies
    // on.
    for (const auto& [id, module] : IdsByModule(true))
        EXPECT_TRUE(send.insert(id).second)
            << "send id " << id << " is the agents' or the connection's";
    for (const auto& [id, module] : IdsByModule(false))
        EXPECT_TRUE(recv.insert(id).second)
            << "receive id " << id << " is the agents' or the connection's";
    // The gaps are collected and compared as whole lists, so the test fails both when an id goes
    // missing and when one of the known gaps is filled.
    std::vector<uint32_t> sendGaps, recvGaps;
    for (uint32_t id = 0; id <= CHAR_MSG_SEND_LAST; ++id)
        if (!send.count(id))
            sendGaps.push_back(id);
    for (uint32_t id = 0; id <= CHAR_MSG_RECV_LAST; ++id)
        if (!recv.count(id))
            recvGaps.push_back(id);
    EXPECT_EQ(CHAR_MSG_SEND_LAST, 193u);
    EXPECT_EQ(CHAR_MSG_RECV_LAST, 486u);
    // The module blocks add up to 187 sends; with the 4 ids owned elsewhere that is 191, which is
    // the 194 ids from 0 to 193 less these three gaps.
    EXPECT_EQ(sendGaps, (std::vector<uint32_t>{45, 118, 151}));
    // Likewise 459 receives in the blocks and 23 owned elsewhere make 482, the 487 ids from 0 to
    // 486 less these five.
    EXPECT_EQ(recvGaps, (std::vector<uint32_t>{79, 85, 127, 330, 474}));
}

TEST(CharMsgTables, RecordSizes) {
    // The sizes senders pass, from the definitions the channel registered.
    GameMsgRegisterOnce();
    // Filled in by the acquire call with the size of the largest received record of the protocol.
    uint32_t largest = 0;
    CMsgChannel* channel = MsgChannelAcquire(CHAR_MSG_PROTOCOL, 0, &largest);
    ASSERT_NE(channel, nullptr);
    // Record sizes count the id and each field at its full capacity. Message 16 is the id, one
    // word and two lists, each a count and up to 16 words: 4 + 4 + 68 + 68 = 144. Message 1 is the
    // id alone, 4 bytes.
    const std::pair<uint32_t, uint32_t> sizes[] = {{10, 240},  {11, 324},  {16, 144},
                                                   {77, 192},  {113, 60},  {134, 36},
                                                   {146, 120}, {190, 520}, {1, 4}};
    for (const auto& [id, bytes] : sizes) {
        const MsgSendDef* def = MsgChannelGetSendDef(channel, id);
        EXPECT_EQ(MsgDefSendRecordBytes(def->words, def->count), bytes) << "message " << id;
    }
    // The largest received record: mission 392's 1024-byte array, blob,
    // text and plane after the id.
    EXPECT_EQ(largest, 4u + 16 + 40 + 4 + 4 + 1024);
    // 330 is a gap inside the table and 487 lies one past its end; both lookups must give null and
    // not a neighbouring entry.
    EXPECT_EQ(MsgChannelFindRecvDef(channel, 330), nullptr);
    EXPECT_EQ(MsgChannelFindRecvDef(channel, 487), nullptr);
    // Gives back the reference taken by the acquire call above.
    MsgChannelRelease(channel);
}

// ---------------------------------------------------------------------------
// The scripted peer: every receive id, in range and beyond

TEST_F(CharMsgPeerTest, EveryReceiveIdReachesItsHandler) {
    const std::set<uint32_t> ignored(std::begin(CHAR_MSG_RECV_IGNORED),
                                     std::end(CHAR_MSG_RECV_IGNORED));
    for (const auto& [id, module] : IdsByModule(false)) {
        SCOPED_TRACE("message " + std::to_string(id));
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        ASSERT_NE(def, nullptr);
        // The values are the largest the definition allows, so this pass covers the upper edge of
        // each limit; the next test covers the step beyond.
        const NetPeerValues values = GameMsgValues(def->words, def->count);
        // The log keeps growing over the whole loop, so each message is judged by how much it
        // adds.
        const size_t before = m_clients.calls.size();
        ASSERT_EQ(Deliver(id, values), 1u) << "error " << MsgConnGetError(m_conn);
        // These messages are still taken and counted as delivered, but no client may see a call.
        // 267 is held to the same although it is named apart from the ignored list.
        if (ignored.count(id) || id == 267) {
            EXPECT_EQ(m_clients.calls.size(), before);
            continue;
        }
        ASSERT_EQ(m_clients.calls.size(), before + 1);
        const RecordedCall& call = m_clients.calls.back();
        EXPECT_EQ(call.msgId, id);
        // Clients that take whole records are checked by reading the record back through its
        // definition, the others by their arguments. Reshaped messages get only the call and id
        // checks here, since their arguments do not follow the definition one for one.
        if (call.client == RecordedCall::RECORD)
            EXPECT_EQ(GameMsgRecordValues(def->words, def->count, call.record), values);
        else if (!RESHAPED.count(id))
            ExpectForwarded(def, values, call.args);
    }
}

TEST_F(CharMsgPeerTest, BeyondALimitIsRefusedByTheMessageLayer) {
    unsigned refused = 0;
    for (const auto& [id, module] : IdsByModule(false)) {
        const std::string plain = OutOfRange(CharMsgFindRecvDef(id));
        // A definition without a variable field has no limit to overstep, so there is nothing to
        // send for it.
        if (plain.empty())
            continue;
        SCOPED_TRACE("message " + std::to_string(id));
        const size_t before = m_clients.calls.size();
        // Nothing delivered, the bounds error and an unchanged log are checked together: the
        // refusal has to come before the handler runs, not from within it.
        EXPECT_EQ(DeliverPlain(plain), 0u);
        EXPECT_EQ(MsgConnGetError(m_conn), uint32_t(MSGCONN_ERROR_BOUNDS));
        EXPECT_EQ(m_clients.calls.size(), before) << "nothing reached a handler";
        ++refused;
        // The refused message left the connection with an error, so the next id gets a newly
        // opened one; otherwise it could fail for the earlier reason.
        Open();
    }
    // Keeps the test from passing idly: if OutOfRange returned empty text for most definitions,
    // the loop would check next to nothing.
    EXPECT_GT(refused, 100u);
}

TEST_F(CharMsgPeerTest, UnregisteredIdsFailTheConnection) {
    // The five gaps of the receive table and the first id past its end. Only the two id bytes are
    // sent, as the lookup has to fail before any field is read.
    for (uint32_t id : {79u, 85u, 127u, 330u, 474u, 487u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(DeliverPlain(std::string{char(id & 0xff), char(id >> 8)}), 0u);
        EXPECT_EQ(MsgConnGetError(m_conn), uint32_t(MSGCONN_ERROR_UNKNOWN));
        // Opened again so that the error seen for the next id is its own and not left over from
        // this one.
        Open();
    }
}

TEST_F(CharMsgPeerTest, GroupOfSixtyFourIsDeliveredSixtyFiveRefused) {
    // Account message 25: 204 104, then up to 64 x {404}.
    NetPeerValues values = {7u, 1u, 64u};
    // Each item of the group is a single word, so the 64 items are 64 further values after the
    // count.
    for (uint32_t k = 0; k < 64; ++k)
        values.push_back(k);
    EXPECT_EQ(Deliver(25, values), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    // In the record the id, the two values and the count lie at 0, 4, 8 and 12. From 12 on there
    // must be the count and all 64 items, 65 words or 260 bytes; a shorter record would yield a
    // shorter substring.
    EXPECT_EQ(m_clients.calls[0].record.substr(12, 4 * 65).size(), 4u * 65);
    // Id 25, the two-byte value 7, the one-byte value 1, then the count 0x41, which is 65. No
    // items follow because the count itself must be refused.
    EXPECT_EQ(DeliverPlain(Bin("1900 0700 01 41")), 0u);
    EXPECT_EQ(MsgConnGetError(m_conn), uint32_t(MSGCONN_ERROR_BOUNDS));
}

TEST_F(CharMsgPeerTest, RejectedRecordFailsTheConnection) {
    // Makes the recording client turn the record down. The message is well formed, so the error
    // must be the one for rejection and not the one for bounds.
    m_clients.acceptRecords = false;
    EXPECT_EQ(Deliver(0, {5u}), 0u);
    EXPECT_EQ(MsgConnGetError(m_conn), uint32_t(MSGCONN_ERROR_REJECTED));
}

TEST_F(CharMsgPeerTest, IgnoredAndInterfaceTexts) {
    EXPECT_EQ(Deliver(317, {1u, 2u, 3u}), 1u);
    EXPECT_EQ(Deliver(397, {1u}), 1u);
    // Both messages were delivered above, yet neither may have reached a client.
    EXPECT_TRUE(m_clients.calls.empty());
    EXPECT_EQ(Deliver(412, {std::u16string(u"mission text")}), 1u);
    EXPECT_EQ(Deliver(468, {std::u16string(u"party text")}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 2u);
    // Interface texts come as three arguments: the kind of request, the text and a zero. The two
    // messages differ only in the text, so the shape is checked in one loop.
    for (const RecordedCall& call : m_clients.calls) {
        EXPECT_EQ(call.client, uint32_t(CHAR_MSG_CLIENT_INTERFACE));
        ASSERT_EQ(call.args.size(), 3u);
        EXPECT_EQ(call.args[0].u, CHAR_MSG_UI_TEXT);
        EXPECT_EQ(call.args[2].u, 0u);
    }
    EXPECT_EQ(m_clients.calls[0].args[1].Text(), u"mission text");
    EXPECT_EQ(m_clients.calls[1].args[1].Text(), u"party text");
}

// ---------------------------------------------------------------------------
// Character stubs that reshape their fields

namespace {

uint32_t FloatBits(float f) {
    uint32_t u;
    // Copying the bytes gives the float's bit pattern, which is how the peer sends it; a cast to
    // an integer would convert the value, turning 1.5 into 1.
    memcpy(&u, &f, 4);
    return u;
}

// Lays words out as they lie in memory, so the result can be compared directly with the bytes
// behind a pointer argument. An empty list gives an empty string.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// One expected argument: a value, a float, bytes behind a pointer, or none.
struct Want {
    // The kind decides which of the members below the test compares; the others keep their
    // defaults. The helpers that follow fill the members by position, so their order matters.
    enum { VALUE, FLOAT, BYTES, TEXT, NONE } kind;
    uint32_t u = 0;
    float f = 0;
    std::string bytes;
    std::u16string text;
};
Want V(uint32_t u) {
    return {Want::VALUE, u, 0, {}, {}};
}
Want F(float f) {
    return {Want::FLOAT, 0, f, {}, {}};
}
// With empty bytes this expects a pointer argument with no data behind it and says nothing about
// null.
Want B(std::string bytes) {
    return {Want::BYTES, 0, 0, std::move(bytes), {}};
}
Want T(std::u16string text) {
    return {Want::TEXT, 0, 0, {}, std::move(text)};
}
// Expects a pointer argument that is null, which is stricter than empty bytes.
Want None() {
    return {Want::NONE, 0, 0, {}, {}};
}

// One message and the arguments its stub must produce. The values are the fields after the id in
// wire order, and the name becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores.
struct StubCase {
    const char* name;
    uint32_t id;
    NetPeerValues values;
    std::vector<Want> want;
};

const float X = 1.5f;
const float Y = -2.25f;
// Three words in a row: the two floats of a vector and the 7 that the cases send as the separate
// field after it. Stubs taking a position must join the two fields behind one pointer.
const std::string POS = Words({FloatBits(X), FloatBits(Y), 7});

// Same bytes as Words; the cases use it for list fields, which the peer takes as raw bytes, and
// Words for the records they expect.
std::string Array(std::initializer_list<uint32_t> values) {
    return Words(values);
}

// The cases pin down what a stub passes as a list's length. Messages 75 and 148 pass bytes, so two
// words give 8; 58, 115, 145, 218 and 224 pass elements. Message 218 passes the count of its first
// list only, and 224 passes 1 for a flag of 2 and 0 for 3.
std::vector<StubCase> StubCases() {
    const std::vector<uint32_t> xy = {FloatBits(X), FloatBits(Y)};
    std::string fortyEight;
    // 48 words are 192 bytes. Message 58 splits them into three runs of 48 / 3 = 16 words, so the
    // runs start at byte 0, 64 and 128.
    for (uint32_t k = 0; k < 48; ++k)
        fortyEight += Words({k});
    // Messages 145 and 146 carry points as two signed 16-bit halves in one word, low half first,
    // and the stub widens each to 32 bits. 0xffff0001 becomes 1 and 0xffffffff, which is -1;
    // 0x7fff8000 becomes 0xffff8000 and 0x7fff. Without the sign extension negative coordinates
    // would turn into large positive ones.
    return {
        {"TriplesEmpty", 58, {9u, std::string()}, {V(9), V(0), B(""), B(""), B("")}},
        {"TriplesSplit",
         58,
         {9u, fortyEight},
         {V(9), V(16), B(fortyEight.substr(0, 64)), B(fortyEight.substr(64, 64)),
          B(fortyEight.substr(128))}},
        {"FloatAndPosition", 71, {1u, FloatBits(0.5f), xy, 7u}, {V(1), F(0.5f), B(POS)}},
        {"PositionAndThreeTexts",
         73,
         {1u, xy, 7u, 8u, 9u, std::u16string(u"a"), std::u16string(u"b"), std::u16string(u"c"),
          10u},
         {V(1), B(POS), V(8), V(9), T(u"a"), T(u"b"), T(u"c"), V(10)}},
        {"ByteCount", 75, {Array({5, 6})}, {V(8), B(Array({5, 6}))}},
        {"EightWordRecord",
         86,
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, std::u16string(u"name")},
         {V(1), B(Words({2, 3, 4, 5, 6, 7, 0, 8})), T(u"name")}},
        {"LookRecord",
         89,
         {1u, 2u, 0x00500000u, 4u, 5u, 6u, std::u16string(u"n")},
         {V(1), V(2), B(Words({0, 0, 0, 0x00500000u, 5, 5, 4, 0})), T(u"n")}},
        {"NineWords",
         110,
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u},
         {V(1), B(Words({2, 3, 4, 5, 6, 7, 8, 9, 10}))}},
        {"ShapeWithList",
         115,
         {1u, 2u, 3u, 4u, 5u, 6u, Array({11, 12}), 9u, 10u},
         {V(1), V(2), V(3), V(4), V(5), V(6), V(2), B(Array({11, 12})), V(9), V(10), V(0), None(),
          None(), None()}},
        {"ShapeWithNames",
         116,
         {1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u,
          11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, std::u16string(u"hero")},
         {V(1), V(2), V(3), V(4), V(5), V(6), V(0), None(), V(7), V(8), V(9),
          B(Words({10, 11, 12, 13, 14})), B(Words({15, 16, 17, 18, 19})), T(u"hero")}},
        {"HeroesNone", 120, {3u, 0u}, {V(3), V(0), B("")}},
        {"PointsSignExtended",
         145,
         {1u, 2u, Array({0xffff0001u, 0x7fff8000u})},
         {V(1), V(2), V(2), B(Words({1, 0xffffffffu, 0xffff8000u, 0x7fff}))}},
        {"Point", 146, {0xfffe0003u, 5u}, {B(Words({3, 0xfffffffeu})), V(5)}},
        {"ExtraZero", 159, {1u, 2u, 3u}, {V(1), V(2), V(0), V(3)}},
        {"ExtraZeroAndFloat", 162, {1u, 2u, FloatBits(-4.0f)}, {V(1), V(2), V(0), F(-4.0f)}},
        {"PositionFirst", 161, {xy, 7u, 3u, 4u, 5u, 6u}, {B(POS), V(3), V(4), V(5), V(6)}},
        {"PositionAndFloat",
         164,
         {1u, xy, 7u, FloatBits(2.0f), 3u, 4u, 5u},
         {V(1), B(POS), F(2.0f), V(3), V(4), V(5)}},
        {"SecondCountLeftOut",
         218,
         {1u, Array({1, 2}), Array({3}), 4u},
         {V(1), V(2), B(Array({1, 2})), B(Array({3})), V(4)}},
        {"FlagIsTwo", 224, {2u, Array({9})}, {V(1), V(1), B(Array({9}))}},
        {"FlagIsNotTwo", 224, {3u, std::string()}, {V(0), V(0), B("")}},
        {"RecordThenText",
         243,
         {1u, 2u, 3u, std::u16string(u"t")},
         {V(1), B(Words({2, 3})), T(u"t")}},
        {"FiveByteCountLists",
         148,
         {Array({1}), Array({}), Array({2, 3}), Array({}), Array({4})},
         {V(4), B(Array({1})), V(0), B(""), V(8), B(Array({2, 3})), V(0), B(""), V(4),
          B(Array({4}))}},
    };
}

// The fixture already derives from the googletest base class, so only the parameter interface is
// added; TestWithParam would bring that base in a second time.
class CharMsgStubTest : public CGameConnFixture, public ::testing::WithParamInterface<StubCase> {};

}  // namespace

TEST_P(CharMsgStubTest, ReshapesItsFields) {
    const StubCase& c = GetParam();
    ASSERT_EQ(Deliver(c.id, c.values), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    const RecordedCall& call = m_clients.calls[0];
    EXPECT_EQ(call.client, uint32_t(CHAR_MSG_CLIENT_CHARACTER));
    EXPECT_EQ(call.msgId, c.id);
    // Asserted, not just expected, because the loop indexes both lists by the same k.
    ASSERT_EQ(call.args.size(), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k) {
        SCOPED_TRACE("argument " + std::to_string(k));
        const RecordedArg& arg = call.args[k];
        const Want& want = c.want[k];
        switch (want.kind) {
            case Want::VALUE:
                EXPECT_EQ(arg.kind, CharMsgArg::U32);
                EXPECT_EQ(arg.u, want.u);
                break;
            case Want::FLOAT:
                EXPECT_EQ(arg.kind, CharMsgArg::F32);
                // An exact comparison is right here: the stub hands on the bits it received and
                // does no arithmetic on them.
                EXPECT_EQ(arg.f, want.f);
                break;
            case Want::BYTES:
                EXPECT_EQ(arg.kind, CharMsgArg::PTR);
                // Compared as hex so that a mismatch prints readable digits in place of raw bytes.
                EXPECT_EQ(Hex(arg.bytes), Hex(want.bytes));
                break;
            case Want::TEXT:
                EXPECT_EQ(arg.kind, CharMsgArg::PTR);
                EXPECT_EQ(arg.Text(), want.text);
                break;
            case Want::NONE:
                EXPECT_EQ(arg.kind, CharMsgArg::PTR);
                EXPECT_TRUE(arg.null);
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CharMsgStubTest, ::testing::ValuesIn(StubCases()),
                         [](const ::testing::TestParamInfo<StubCase>& param) {
                             // Names the instances after their cases. The message id would not do,
                             // as 58 and 224 occur twice.
                             return std::string(param.param.name);
                         });

TEST_F(CharMsgPeerTest, HeroItemsBecomeEntries) {
    // After 3 and the count 2 come two items of five values each: 1 to 5, then 6, 7, 8, 9 and 0.
    EXPECT_EQ(Deliver(120, {3u, 2u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0u}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    const auto& args = m_clients.calls[0].args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].u, 3u);
    EXPECT_EQ(args[1].u, 2u);
    // The entries lie back to back behind one pointer, so the second begins
    // CHAR_MSG_HERO_ENTRY_WORDS words in.
    ASSERT_EQ(args[2].bytes.size(), 2u * 4 * CHAR_MSG_HERO_ENTRY_WORDS);
    std::vector<uint32_t> first(CHAR_MSG_HERO_ENTRY_WORDS), second(CHAR_MSG_HERO_ENTRY_WORDS);
    for (unsigned w = 0; w < CHAR_MSG_HERO_ENTRY_WORDS; ++w) {
        first[w] = args[2].Word(w);
        second[w] = args[2].Word(CHAR_MSG_HERO_ENTRY_WORDS + w);
    }
    // The vectors start out as zeros, so each word not set below is required to be zero in the
    // entry too.
    std::vector<uint32_t> want1(CHAR_MSG_HERO_ENTRY_WORDS), want2(CHAR_MSG_HERO_ENTRY_WORDS);
    // An item's first four values land in words 0, 3, 5 and 6, and word 2 is 20 in both entries.
    // The fifth value is not copied as it stands: 5 gives 2 in word 17, while 0 gives 0.
    want1[0] = 1, want1[2] = 20, want1[3] = 2, want1[5] = 3, want1[6] = 4, want1[17] = 2;
    want2[0] = 6, want2[2] = 20, want2[3] = 7, want2[5] = 8, want2[6] = 9, want2[17] = 0;
    EXPECT_EQ(first, want1);
    EXPECT_EQ(second, want2);
}

TEST_F(CharMsgPeerTest, TextRecordsPointIntoTheMessage) {
    // 126 and 155 pass records holding a text pointer; read them during the call.
    struct Seen {
        uint32_t id = 0;
        CharMsgTextRecord rec{};
        std::u16string text;
    } seen;
    // Replaces the recording client for this test. The lambda captures nothing, so that it
    // converts to a plain function pointer, and reaches its state through the user pointer; seen
    // therefore has to outlive both deliveries.
    CharMsgSetClient(
        CHAR_MSG_CLIENT_CHARACTER,
        [](void* user, uint32_t msgId, const CharMsgArg* args, unsigned count) {
            auto* s = static_cast<Seen*>(user);
            ASSERT_EQ(count, 1u);
            s->id = msgId;
            if (msgId == 126) {
                memcpy(&s->rec, args[0].p, sizeof(s->rec));
            } else {
                CharMsgValueText vt;
                memcpy(&vt, args[0].p, sizeof(vt));
                // The record of 155 has only a value and a text, so it is put into the larger
                // shape with zeros, and the line below can serve both messages.
                s->rec = {vt.value, vt.text, 0, 0};
            }
            // Copies the characters while the call is still running, because the record only
            // points at them.
            s->text = s->rec.text;
        },
        &seen);
    ASSERT_EQ(Deliver(126, {5u, std::u16string(u"quest"), 6u, 7u}), 1u);
    EXPECT_EQ(seen.id, 126u);
    EXPECT_EQ(seen.rec.value, 5u);
    EXPECT_EQ(seen.rec.a, 6u);
    EXPECT_EQ(seen.rec.b, 7u);
    EXPECT_EQ(seen.text, u"quest");
    ASSERT_EQ(Deliver(155, {8u, std::u16string(u"npc")}), 1u);
    EXPECT_EQ(seen.rec.value, 8u);
    EXPECT_EQ(seen.text, u"npc");
}

// A count that is no multiple of three makes runs of count / 3 values; the
// values left over are not read.
TEST_F(CharMsgPeerTest, UnevenTriplesPassWholeRuns) {
    EXPECT_EQ(Deliver(58, {1u, Array({1, 2, 3, 4, 5, 6, 7})}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    const auto& args = m_clients.calls[0].args;
    ASSERT_EQ(args.size(), 5u);
    // 7 / 3 is 2, so the runs begin at words 0, 2 and 4, and the seventh word goes unread.
    EXPECT_EQ(args[1].u, 2u);
    EXPECT_EQ(args[2].bytes, Array({1, 2}));
    EXPECT_EQ(args[3].bytes, Array({3, 4}));
    EXPECT_EQ(args[4].bytes, Array({5, 6}));
}

TEST(CharData, AppearanceSlots) {
    EXPECT_EQ(CharDataAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, 0x00a00000u), 0xau);
    // Packing masks a value that is too wide and does not refuse it: 3 in a one-bit slot leaves 1.
    EXPECT_EQ(CharDataAppearancePack(CHAR_APPEARANCE_SEX, 3), 1u);
    uint32_t all = 0;
    for (uint32_t slot = 0; slot < CHAR_APPEARANCES; ++slot) {
        // Packing all ones yields the mask of the slot. Together the masks must not overlap and
        // must fill all 32 bits, so no bit of an appearance is shared or lost.
        const uint32_t bits = CharDataAppearancePack(slot, 0xffffffffu);
        EXPECT_EQ(all & bits, 0u) << "slots overlap at " << slot;
        all |= bits;
        // Unpacking gives the same result whether or not the neighbouring slots are set, so no
        // foreign bits leak in.
        EXPECT_EQ(CharDataAppearanceUnpack(slot, bits),
                  CharDataAppearanceUnpack(slot, 0xffffffffu));
    }
    EXPECT_EQ(all, 0xffffffffu);
    // In this style the death test runs the test program anew for the child process, which does
    // not depend on the threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CharDataAppearanceUnpack(8, 0), Literal("slot < arrsize(s_appearanceSlot)"));
}

// ---------------------------------------------------------------------------
// Senders and golden bytes

TEST_F(CharMsgPeerTest, GoldenBytesPerModule) {
    // Character, generated senders and those written by hand.
    CharMsgSend14(0x01020304, 0x05, 0x06);
    EXPECT_EQ(Hex(SentPlain()),
              "0e00"
              "04030201"
              "05000000"
              "06000000");
    // 1.0 is 0x3f800000 and -2.0 is 0xc0000000, so the two components appear as 0000803f and
    // 000000c0.
    const float xy[2] = {1.0f, -2.0f};
    CharMsgSend62(xy, 3);
    EXPECT_EQ(Hex(SentPlain()),
              "3e00"
              "0000803f"
              "000000c0"
              "03000000");
    // Each coordinate is narrowed to 16 bits, the reverse of the widening in the receive stubs: -1
    // goes out as ffff and -2 as feff. The point count takes two bytes ahead of them.
    const int32_t points[2][2] = {{1, -1}, {-2, 3}};
    CharMsgSend43(9, points, 2);
    EXPECT_EQ(Hex(SentPlain()),
              "2b00"
              "09000000"
              "0200"
              "0100ffff"
              "feff0300");
    // A text goes out as a two-byte length and its 16-bit characters without a terminator, so
    // "yes" is 0300 and six bytes.
    CharMsgSend192(u"yes", 1);
    EXPECT_EQ(Hex(SentPlain()),
              "c000"
              "0300"
              "790065007300"
              "01");
    CharMsgSend40();
    EXPECT_EQ(Hex(SentPlain()), "2800");
    // Trade, guild, item, mission, party, communication and cinematic records.
    CharMsgUp2 trade{2, 0x11223344, 0x1ff};
    CharMsgSendRecord(&trade, sizeof(trade));
    EXPECT_EQ(Hex(SentPlain()),
              "0200"
              "44332211"
              "ff");
    // Clearing the record first puts a terminator after the single letter, and that is where the
    // text's length of 1 comes from.
    CharMsgUp181 guild{};
    guild.id = 181;
    guild.f1 = 1;
    guild.f2[0] = u'G';
    guild.f3 = 2;
    CharMsgSendRecord(&guild, sizeof(guild));
    EXPECT_EQ(Hex(SentPlain()),
              "b500"
              "01000000"
              "0100"
              "4700"
              "02");
    CharMsgUp113 item{};
    item.id = 113;
    item.f1 = 4;
    // The count decides how many items are sent; the rest of the array stays in the record and
    // adds no bytes. Each item shrinks from two words to one byte and four.
    item.f2 = 2;
    item.items[0] = {5, 6};
    item.items[1] = {7, 8};
    CharMsgSendRecord(&item, sizeof(item));
    EXPECT_EQ(Hex(SentPlain()),
              "7100"
              "04"
              "02"
              "05"
              "06000000"
              "07"
              "08000000");
    CharMsgUp146 mission{};
    mission.id = 146;
    // The 3 is the length of the data after it, so the byte left at zero in the middle is sent as
    // well and nothing beyond the third.
    mission.f1 = 3;
    mission.f2[0] = 0xaa;
    mission.f2[2] = 0xbb;
    CharMsgSendRecord(&mission, sizeof(mission));
    EXPECT_EQ(Hex(SentPlain()),
              "9200"
              "0300"
              "aa00bb");
    CharMsgUp176 party{};
    party.id = 176;
    // A fixed array has no length in front and always goes out whole: 15 zero bytes and then the
    // 10.
    party.f1[15] = 0x10;
    party.f2 = 0x20;
    CharMsgSendRecord(&party, sizeof(party));
    EXPECT_EQ(Hex(SentPlain()),
              "b000"
              "00000000000000000000000000000010"
              "20");
    CharMsgUp100 comm{100, 1, 2};
    CharMsgSendRecord(&comm, sizeof(comm));
    EXPECT_EQ(Hex(SentPlain()),
              "6400"
              "01000000"
              "02000000");
    CharMsgUp99 cine{99};
    CharMsgSendRecord(&cine, sizeof(cine));
    EXPECT_EQ(Hex(SentPlain()), "6300");
}

TEST_F(CharMsgPeerTest, SendersClampWhereTheyMay) {
    std::vector<uint32_t> twenty(20);
    for (uint32_t k = 0; k < 20; ++k)
        twenty[k] = k;
    // Lists that are too long are cut to the room in the message without an error: 20 values
    // become 16 in both lists here, and 10 become 8, or 32 bytes, in the next call.
    CharMsgSend16(1, twenty.data(), 20, twenty.data(), 20);
    CharMsgSend93(2, twenty.data(), 10);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    const std::string sixteen = Words({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(sent[0], (NetPeerMsg{16, {1u, sixteen, sixteen}}));
    EXPECT_EQ(sent[1], (NetPeerMsg{93, {2u, sixteen.substr(0, 32)}}));
}

TEST_F(CharMsgPeerTest, TransactionQuantitiesPickTheMessage) {
    const uint32_t give[] = {10, 11};
    const uint32_t ask[] = {12};
    const uint8_t askQuantity[] = {5};
    // Without any quantities the plain message 74 is sent. As soon as one side has them the sender
    // switches to 77, where both sides need a list, so the side without quantities is filled with
    // ones.
    CharMsgSend74(1, 2, give, 2, nullptr, 3, ask, 1, nullptr);
    CharMsgSend74(1, 2, give, 2, nullptr, 3, ask, 1, askQuantity);
    CharMsgSend76(4, 9, 2, give, 2, 3, ask, 1);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (NetPeerMsg{74, {1u, 2u, Words({10, 11}), 3u, Words({12})}}));
    EXPECT_EQ(sent[1], (NetPeerMsg{77,
                                   {1u, 2u, Words({10, 11}), std::string("\x01\x01"), 3u,
                                    Words({12}), std::string("\x05")}}));
    // The second argument was 9 but arrives as 1.
    EXPECT_EQ(sent[2], (NetPeerMsg{76, {4u, 1u, 2u, Words({10, 11}), 3u, Words({12})}}));
}

TEST_F(CharMsgPeerTest, SendingWithoutAConnectionDoesNothing) {
    CharMsgSetConn(nullptr);
    CharMsgSend19();
    // The connection is put back before looking, so the check also shows that the message was not
    // kept for sending later.
    CharMsgSetConn(m_conn);
    EXPECT_TRUE(SentPlain().empty());
}

// No connection is opened here: the asserts on the caller's counts must fire regardless. Unlike
// the clamping senders, these treat a list that is too long as an error of the caller.
TEST(CharMsgSendDeathTest, BoundsOfTheCallersLists) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int32_t points[17][2] = {};
    EXPECT_DEATH(CharMsgSend43(1, points, 17), Literal("knotCount <= arrsize(message.knotData)"));
    const uint8_t data[257] = {};
    EXPECT_DEATH(CharMsgSend69(data, 257), Literal("bytes <= sizeof(message.data)"));
    const uint32_t items[17] = {};
    // Only the first list is too long. The second is empty, so the assertion matched is the one
    // for the given items.
    EXPECT_DEATH(CharMsgSend74(0, 0, items, 17, nullptr, 0, items, 0, nullptr),
                 Literal("giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT"));
}
