// Message connections without a socket: the peer's session speaks the
// server side on plain bytes, so every split, fault and edge of the stream
// can be fed exactly.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgProp.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Rtl/Prop.h"
#include "tests/Net/Msg/MsgTestUtil.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Twenty bytes, the length of the session key in the handshake record.
const std::string SESSION_KEY = "0123456789abcdefghij";

// Stands in for the socket: what the connection writes is collected here for the peer session or
// for a direct comparison.
struct Capture {
    std::string bytes;
    // Counts the write calls apart from the bytes, so the buffer tests can tell one large write
    // from several small ones.
    unsigned writes = 0;
};

// The write callback of MsgConnOutput; param is the Capture given beside it. Successive writes are
// joined, as they would be in a stream.
void CaptureWrite(void* param, const void* data, uint32_t bytes) {
    auto* capture = static_cast<Capture*>(param);
    capture->bytes.append(static_cast<const char*>(data), bytes);
    ++capture->writes;
}

// Turns each pair of hex digits into one byte, so "0102" gives the bytes 1 and 2. An odd digit at
// the end is dropped.
std::string Bin(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Joins a client connection to a peer session in memory. The connection writes into m_capture, the
// session takes the bytes from there, and its answers go back through Receive, whose handlers fill
// m_collector. Both ends run stream ciphers, so bytes must be passed on once and in the order in
// which they were enciphered.
class MsgConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The protocol has to be registered before a connection is created, since creation fails
        // for an unknown one.
        SampleRegister();
        // The output points at the member itself. Reset assigns to m_capture in place, so this
        // pointer stays good for the next connection.
        m_output = {CaptureWrite, &m_capture};
    }
    void TearDown() override {
        // m_conn may be null here, after a test that created no connection or destroyed its own.
        MsgConnDestroy(m_conn, false, 0);
    }
    // Back to no connection, a fresh peer session and empty captures.
    void Reset() {
        MsgConnDestroy(m_conn, false, 0);
        m_conn = nullptr;
        m_capture = {};
        m_collector = {};
        // The session must be renewed together with the connection, or its cipher would go on from
        // the old position while the new connection starts at the beginning.
        m_session = std::make_unique<CNetPeerSession>(SampleTables());
    }

    // A connection whose opening record the peer has taken.
    void Create(const std::string& key = {}, uint32_t protocol = SAMPLE_PROTOCOL) {
        // An empty key makes the connection draw its own key value. On return m_reply holds the
        // session key record but has not been received, so a test can split it, replace it or hold
        // it back.
        uint32_t bytes = 0;
        const MsgDhParams* params = MsgDhGetParams(&bytes);
        m_conn = MsgConnCreateOutput(&m_output, protocol, SampleHandshake, bytes, params,
                                     uint32_t(key.size()), key.data());
        ASSERT_NE(m_conn, nullptr);
        // Takes the opening record off the capture and writes the answer to m_reply; the check
        // below shows that the connection sent nothing more.
        ASSERT_TRUE(m_session->Accept(&m_capture.bytes, &m_reply, SESSION_KEY));
        EXPECT_TRUE(m_capture.bytes.empty());
    }
    // Created and keyed.
    void Open() {
        Create();
        ASSERT_EQ(Receive(m_reply), 1u);
        ASSERT_EQ(MsgConnGetMode(m_conn), MSGCONN_MODE_ENCRYPTED);
        // The handshake handler has recorded its code by now; clearing it leaves only what the
        // test itself causes.
        m_collector.codes.clear();
    }
    // Returns 1 while the connection is good, also when the bytes end in the middle of a message,
    // and 0 once it has failed. The collector is the param that the handlers get.
    uint32_t Receive(const std::string& bytes) {
        return MsgConnReceive(m_conn, bytes.data(), uint32_t(bytes.size()), &m_collector);
    }
    // Packs and enciphers one message. Each call moves the session's cipher on, so the results
    // must reach Receive in the order of the calls.
    std::string Down(uint32_t id, const NetPeerValues& values) {
        return m_session->Send(id, values);
    }
    // The client's sent bytes as the peer reads them.
    std::vector<NetPeerMsg> PeerReceived() {
        std::vector<NetPeerMsg> out;
        std::string error;
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(m_session->Receive(m_capture.bytes, &out, &error), NET_PEER_UNPACK_OK) << error;
        // The session has deciphered these bytes; reading them a second time would put its cipher
        // out of step.
        m_capture.bytes.clear();
        return out;
    }

    Capture m_capture;
    MsgConnOutput m_output{};
    MsgConn* m_conn = nullptr;
    std::unique_ptr<CNetPeerSession> m_session = std::make_unique<CNetPeerSession>(SampleTables());
    // The session key record from the last Create, still to be given to Receive.
    std::string m_reply;
    MsgCollector m_collector;
};

// The order counts: the split test joins the files in this order and then looks at message 9 by
// its position.
const char* const DOWN_GOLDEN[] = {"down0_empty", "down1_ints",  "down2_words", "down3_blobs",
                                   "down4_text",  "down5_array", "down6_group", "down7_kb",
                                   "down8_mixed", "down9_roster"};

}  // namespace

// ---------------------------------------------------------------------------
// Key exchange

TEST(MsgDhTest, GeneratedNumbersHoldAgainstGmp) {
    const std::string prime = NetPeerDhPrime();
    mpz_t p, q;
    mpz_inits(p, q, nullptr);
    // The order -1 with words of one byte reads the prime with its lowest byte first, the layout
    // used for all numbers in this exchange.
    mpz_import(p, prime.size(), -1, 1, 0, 0, prime.data());
    EXPECT_EQ(mpz_sizeinbase(p, 2), 512u);
    EXPECT_NE(mpz_probab_prime_p(p, 30), 0);
    // q = (p - 1) / 2. With p and q both prime, the multiplicative group has no small subgroups
    // beyond order 2.
    mpz_sub_ui(q, p, 1);
    mpz_fdiv_q_2exp(q, q, 1);
    EXPECT_NE(mpz_probab_prime_p(q, 30), 0) << "a safe prime";
    mpz_clears(p, q, nullptr);

    // The peer's private exponent matches the client's server value.
    uint32_t bytes = 0;
    const MsgDhParams* params = MsgDhGetParams(&bytes);
    EXPECT_EQ(bytes, MSG_DH_PARAMS_BYTES);
    EXPECT_EQ(params->version, MSG_DH_VERSION);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(params->prime), 64), prime);
    // The big-number library against GMP on the generated numbers, with
    // exponents drawn as the connections draw them. (That the server value
    // is g to the peer's private exponent shows in every handshake: the two
    // shared values agree only then.)
    const std::string serverPublic(reinterpret_cast<const char*>(params->serverPublic), 64);
    BigNum modulus(64, params->prime);
    BigNum y(64, params->serverPublic);
    BigNum g(params->generator);
    // Eight different seeds, each one letter repeated 20 times, give eight exponents that are the
    // same in every run.
    for (int round = 0; round < 8; ++round) {
        const std::string keyValue(20, char('a' + round));
        BigNum seed(20, keyValue.data());
        BigNum x;
        x.Random(512, &seed);
        unsigned xBytes = 0;
        const Val* xWords = x.GetData(&xBytes);
        const std::string exponent(reinterpret_cast<const char*>(xWords), xBytes);
        // The connection needs both powers: g to the exponent is what it sends, and the server
        // value to the exponent is the shared value.
        for (const BigNum* base : {&y, &g}) {
            BigNum r;
            r.ModExp(*base, x, modulus);
            unsigned rBytes = 0;
            const Val* rWords = r.GetData(&rBytes);
            std::string ours(reinterpret_cast<const char*>(rWords), rBytes);
            unsigned baseBytes = 0;
            const Val* baseWords = base->GetData(&baseBytes);
            std::string gmp = NetPeerModExp(
                std::string(reinterpret_cast<const char*>(baseWords), baseBytes), exponent, prime);
            // GetData returns whole words, while the other result can be shorter when its high
            // bytes are zero. The lowest byte comes first, so the zeros belong at the end.
            gmp.resize(ours.size(), '\0');
            EXPECT_EQ(ours, gmp) << round;
        }
    }
}

TEST_F(MsgConnTest, OpeningRecordCarriesGToTheExpandedKeyValue) {
    const std::string key = "key value of twenty!";
    uint32_t bytes = 0;
    const MsgDhParams* params = MsgDhGetParams(&bytes);
    // With a fixed key value of 20 bytes the opening record is the same in every run and can be
    // predicted.
    m_conn = MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, SampleHandshake, bytes, params, 20,
                                 key.data());
    ASSERT_NE(m_conn, nullptr);
    // The exponent is the key value through the seeded generator; GMP gives
    // the public value it must produce.
    BigNum seed(20, key.data());
    BigNum exponent;
    exponent.Random(512, &seed);
    unsigned expBytes = 0;
    const Val* words = exponent.GetData(&expBytes);
    const std::string x(reinterpret_cast<const char*>(words), expBytes);
    std::string a = NetPeerModExp(std::string(1, char(NetPeerDhGenerator())), x, NetPeerDhPrime());
    // Rounds up to whole words of 4 bytes: 61 to 63 bytes become 64, and 64 stays as it is.
    a.resize((a.size() + 3) & ~size_t(3), '\0');
    ASSERT_GE(m_capture.bytes.size(), 2u);
    EXPECT_EQ(uint8_t(m_capture.bytes[0]), 0);
    // The length byte counts the two header bytes too, so a public value of 64 bytes gives 66.
    EXPECT_EQ(uint8_t(m_capture.bytes[1]), a.size() + 2);
    EXPECT_EQ(m_capture.bytes.substr(2), a);
    // The peer's shared value (GMP, private exponent) keys the same stream.
    ASSERT_TRUE(m_session->Accept(&m_capture.bytes, &m_reply, SESSION_KEY));
    ASSERT_EQ(Receive(m_reply), 1u);
    // Readable values here prove that both ends derived the same shared value, since the session
    // key was recovered with it.
    ASSERT_EQ(Receive(Down(SAMPLE_DOWN_INTS, {7u, 8u, 9u})), 1u);
    ASSERT_EQ(m_collector.messages.size(), 1u);
    EXPECT_EQ(m_collector.messages[0], (NetPeerMsg{SAMPLE_DOWN_INTS, {7u, 8u, 9u}}));
}

TEST_F(MsgConnTest, KeyValuesFromThePoolDiffer) {
    uint32_t bytes = 0;
    const MsgDhParams* params = MsgDhGetParams(&bytes);
    Capture other;
    MsgConnOutput otherOutput{CaptureWrite, &other};
    // No handshake handler, and a key length of 0, so each connection draws its own key value.
    m_conn = MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, nullptr, bytes, params, 0, nullptr);
    MsgConn* second =
        MsgConnCreateOutput(&otherOutput, SAMPLE_PROTOCOL, nullptr, bytes, params, 0, nullptr);
    // The opening record depends on the key value alone here, so different bytes mean different
    // exponents.
    EXPECT_NE(m_capture.bytes, other.bytes);
    // The fixture knows only m_conn, and this connection refers to a local output, so it must go
    // before the test ends.
    MsgConnDestroy(second, false, 0);
}

TEST_F(MsgConnTest, BadParameterBlockOrProtocolRefusesTheConnection) {
    CLogCapture log;
    uint32_t bytes = 0;
    // A copy that can be altered; each case below spoils one thing and leaves the rest good.
    MsgDhParams params = *MsgDhGetParams(&bytes);
    EXPECT_EQ(MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, nullptr, 135, &params, 0, nullptr),
              nullptr);
    params.version = 2;
    EXPECT_EQ(MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, nullptr, bytes, &params, 0, nullptr),
              nullptr);
    // Restores the version, so that the zero prime is the only reason left to refuse.
    params = *MsgDhGetParams(&bytes);
    memset(params.prime, 0, sizeof(params.prime));
    EXPECT_EQ(MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, nullptr, bytes, &params, 0, nullptr),
              nullptr);
    EXPECT_TRUE(m_capture.bytes.empty()) << "nothing is sent with a zero key";
    // One line for each of the three refused blocks. The log is read before the unknown protocol
    // is tried, so that case does not count.
    EXPECT_EQ(log.DrainText().size(), 3u);
    EXPECT_EQ(
        MsgConnCreateOutput(&m_output, 0x7777, nullptr, bytes, MsgDhGetParams(nullptr), 0, nullptr),
        nullptr);
}

TEST_F(MsgConnTest, ParameterSettingReplacesTheBuiltInBlock) {
    MsgDhParams custom = *MsgDhGetParams(nullptr);
    custom.generator = 5;
    MsgDhSetParams(&custom);
    EXPECT_EQ(MsgDhGetParams(nullptr)->generator, 5u);
    // Null brings the built-in block back. Without this the tests that follow would open their
    // connections with generator 5.
    MsgDhSetParams(nullptr);
    EXPECT_EQ(MsgDhGetParams(nullptr)->generator, NetPeerDhGenerator());
}

// ---------------------------------------------------------------------------
// Handshake records

TEST_F(MsgConnTest, SessionKeyRecordSplitAtEveryByteIsBuffered) {
    // The record is 2 header bytes and the key, so the cuts run from after the first byte to just
    // before the last.
    for (size_t cut = 1; cut < 2u + MSG_KEY_BYTES; ++cut) {
        SCOPED_TRACE(cut);
        Reset();
        Create();
        // The record in two receives, then a message in the second.
        const std::string stream = m_reply + Down(SAMPLE_DOWN_EMPTY, {});
        // An incomplete record is no error: the receive succeeds and waits for the rest.
        ASSERT_EQ(Receive(stream.substr(0, cut)), 1u);
        ASSERT_EQ(Receive(stream.substr(cut)), 1u);
        EXPECT_EQ(MsgConnGetMode(m_conn), MSGCONN_MODE_ENCRYPTED);
        // A single code 0 shows that the handler was called once, for the complete record and not
        // for its first part.
        EXPECT_EQ(m_collector.codes, std::vector<uint32_t>{0});
        EXPECT_EQ(m_collector.messages.size(), 1u)
            << "bytes after the record are dispatched at once";
    }
}

TEST_F(MsgConnTest, HandshakeFaultsFailTheReceive) {
    struct Case {
        const char* name;
        std::string record;
        // The codes that the handshake handler must have seen by the time the receive fails.
        std::vector<uint32_t> codes;
    };
    const std::string key20(20, 'k');
    // A record is a type byte, a length that includes both header bytes, and the data. A 20-byte
    // key therefore needs the length 0x16 = 22, and 0x15 and 0x17 are one off on either side. The
    // server code is stored low byte first: 39 30 00 00 is 0x3039 = 12345. The strings are built
    // with explicit lengths because they contain zero bytes.
    const Case cases[] = {
        {"session key of 21", std::string("\x01\x15", 2) + key20.substr(0, 19), {}},
        {"session key of 23", std::string("\x01\x17", 2) + key20 + "x", {}},
        {"server code", std::string("\x02\x06\x39\x30\x00\x00", 6), {12345}},
        {"short server code", std::string("\x02\x05\x39\x30\x00", 5), {}},
        {"client record from the server", std::string("\x00\x04\x01\x02", 4), {}},
        {"type 3", std::string("\x03\x02", 2), {}},
        {"length 0", std::string("\x01\x00", 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Create();
        EXPECT_EQ(Receive(c.record), 0u);
        // A complete server code reaches the handler although the receive fails; the malformed
        // records do not.
        EXPECT_EQ(m_collector.codes, c.codes);
        EXPECT_EQ(Receive(m_reply), 0u) << "a failed connection refuses every later receive";
    }
}

TEST_F(MsgConnTest, OwnerRefusingTheKeyFailsTheReceive) {
    Create();
    // Makes the collector's handlers refuse, which applies to the handshake as well as to
    // messages.
    m_collector.accept = false;
    EXPECT_EQ(Receive(m_reply), 0u);
    EXPECT_EQ(m_collector.handshakeCalls, 1u);
}

// ---------------------------------------------------------------------------
// Receiving

TEST_F(MsgConnTest, GoldenMessagesUnpackAsThePeerReadsThem) {
    Open();
    for (const char* name : DOWN_GOLDEN) {
        SCOPED_TRACE(name);
        const std::string golden = ReadGolden(name);
        ASSERT_FALSE(golden.empty());
        size_t pos = 0;
        NetPeerMsg expected;
        std::string error;
        ASSERT_EQ(NetPeerUnpack(SampleTables(), true, golden, &pos, &expected, &error),
                  NET_PEER_UNPACK_OK)
            << error;
        // The whole file was used, so each golden file is exactly one message.
        EXPECT_EQ(pos, golden.size());
        // The peer's packer gives the golden bytes back.
        std::string packed;
        ASSERT_TRUE(
            NetPeerPack(*SampleTables().Down(expected.id), expected.values, &packed, &error))
            << error;
        EXPECT_EQ(packed, golden);
        m_collector.messages.clear();
        // All files go through the same connection, so a message that left the reader or the
        // cipher out of place would spoil the next one.
        ASSERT_EQ(Receive(m_session->Encrypt(golden)), 1u);
        ASSERT_EQ(m_collector.messages.size(), 1u);
        EXPECT_EQ(m_collector.messages[0], expected) << NetPeerDescribe(m_collector.messages[0]);
    }
}

TEST_F(MsgConnTest, StreamSplitAnywhereYieldsTheSameMessages) {
    std::string plain;
    for (const char* name : DOWN_GOLDEN)
        plain += ReadGolden(name);
    // Read whole, the stream gives the golden messages (checked above).
    Open();
    // The receive without a split gives the reference for all the cuts below.
    ASSERT_EQ(Receive(m_session->Encrypt(plain)), 1u);
    const std::vector<NetPeerMsg> whole = m_collector.messages;
    ASSERT_EQ(whole.size(), std::size(DOWN_GOLDEN));
    // Cuts 0 to 64 go byte by byte, then follow 161, 258 and so on; the odd step lets the later
    // cuts fall on even and odd offsets. Cut 0 also covers a receive of no bytes.
    for (size_t cut = 0; cut <= plain.size(); cut += (cut < 64 ? 1 : 97)) {
        SCOPED_TRACE(cut);
        Reset();
        Open();
        const std::string cipher = m_session->Encrypt(plain);
        ASSERT_EQ(Receive(cipher.substr(0, cut)), 1u);
        ASSERT_EQ(Receive(cipher.substr(cut)), 1u);
        EXPECT_EQ(m_collector.messages, whole);
    }
    // One byte per receive.
    Reset();
    Open();
    const std::string cipher = m_session->Encrypt(plain);
    for (char c : cipher)
        ASSERT_EQ(Receive(std::string(1, c)), 1u);
    EXPECT_EQ(m_collector.messages, whole);
    // A string inside a group, checked by value so that the test does not rest on the comparison
    // with the first reading alone.
    EXPECT_EQ(m_collector.messages[9].values[1], NetPeerValue(u"ab"));
}

// Integer fields are read in runs that go on through a group's items; each
// value lands in its own field whatever the receive boundaries and the
// decipher step of 4 KB cut.
TEST_F(MsgConnTest, IntegerRunsKeepTheirValuesAcrossEveryBoundary) {
    Open();
    std::vector<NetPeerMsg> sent;
    std::string plain;
    // Adds one message to the plain stream and to the expected list together, so the two cannot
    // drift apart.
    auto add = [&](uint32_t id, const NetPeerValues& values) {
        std::string packed, error;
        ASSERT_TRUE(NetPeerPack(*SampleTables().Down(id), values, &packed, &error)) << error;
        plain += packed;
        sent.push_back(NetPeerMsg{id, values});
    };
    for (uint32_t i = 0; i < 24; ++i) {
        // The values differ in their bytes and have the top bit of their 4, 2 and 1 bytes set, so
        // a swapped byte or a sign carried into the upper bits would show.
        add(SAMPLE_DOWN_INTS, {0xa1b2c3d4u ^ i, 0xbe00u | i, 0x80u | i});
        // The group gets i % 5 items, 0 to 4 of them. For i = 7 the count is 2 and four values
        // follow, two for each item.
        NetPeerValues group{0x01020304u * (i + 1), i % 5};
        for (uint32_t k = 0; k < i % 5; ++k) {
            group.push_back(0xf0e0d0c0u + 16 * i + k);
            group.push_back(0x7700u + 16 * i + k);
        }
        add(SAMPLE_DOWN_GROUP, group);
        add(SAMPLE_DOWN_EMPTY, {});
    }
    // Pieces of 1 to 13 bytes: every value is cut at every place.
    const std::string cipher = m_session->Encrypt(plain);
    size_t step = 1;
    // The offset moves on by the old step before the step changes, so the pieces are 1, 2, up to
    // 13 bytes and then 1 again. The last piece is simply shorter.
    for (size_t at = 0; at < cipher.size(); at += step, step = step % 13 + 1)
        ASSERT_EQ(Receive(cipher.substr(at, step)), 1u);
    EXPECT_EQ(m_collector.messages, sent);
    // The same messages many times over in one receive of several decipher
    // steps.
    m_collector.messages.clear();
    std::string many;
    std::vector<NetPeerMsg> manySent;
    // Ends above 12288 bytes, so more than three decipher steps of 4096 are needed for the one
    // receive.
    while (many.size() <= 3 * 4096) {
        many += plain;
        manySent.insert(manySent.end(), sent.begin(), sent.end());
    }
    ASSERT_EQ(Receive(m_session->Encrypt(many)), 1u);
    EXPECT_EQ(m_collector.messages, manySent);
}

TEST_F(MsgConnTest, StringOverThreeReceivesArrivesOnceTerminated) {
    Open();
    const std::string cipher = Down(SAMPLE_DOWN_TEXT, {std::u16string(u"split text")});
    // The id and the length take 4 bytes, so the first cut falls inside the first character and
    // the second, at 12, after four whole ones.
    ASSERT_EQ(Receive(cipher.substr(0, 5)), 1u);
    ASSERT_EQ(Receive(cipher.substr(5, 7)), 1u);
    EXPECT_TRUE(m_collector.messages.empty());
    ASSERT_EQ(Receive(cipher.substr(12)), 1u);
    ASSERT_EQ(m_collector.messages.size(), 1u);
    EXPECT_EQ(m_collector.messages[0].values[0], NetPeerValue(u"split text"));
}

TEST_F(MsgConnTest, GroupOfNoItemsEndsAfterItsCount) {
    Open();
    // The group count 0 is followed directly by the next message.
    const std::string cipher =
        m_session->Encrypt(std::string("\x06\x00\x07\x00\x00\x00\x00\x00\x00", 9));
    // The bytes are the id 6, the integer 7 in four bytes, the count 0 in one byte, and then the
    // id 0 of the next message.
    ASSERT_EQ(Receive(cipher), 1u);
    ASSERT_EQ(m_collector.messages.size(), 2u);
    EXPECT_EQ(m_collector.messages[0], (NetPeerMsg{SAMPLE_DOWN_GROUP, {7u, 0u}}));
    EXPECT_EQ(m_collector.messages[1].id, SAMPLE_DOWN_EMPTY);
}

TEST_F(MsgConnTest, MaximalFieldsFitTheRecord) {
    Open();
    // The slot holds 32 characters with the terminator, so 31 is the longest text; a length of 32
    // is refused in the test of bad messages.
    const std::u16string text(31, u'w');
    std::string kb(1024, 'k');
    // The first value belongs to the message and the second is the item count, here the maximum of
    // 64.
    NetPeerValues group{9u, 64u};
    for (uint32_t k = 0; k < 64; ++k) {
        group.push_back(k);
        group.push_back(k + 1);
    }
    // The three are enciphered in the order in which they are joined and received below.
    const std::string t = Down(SAMPLE_DOWN_TEXT, {text});
    const std::string k = Down(SAMPLE_DOWN_KB, {kb});
    const std::string g = Down(SAMPLE_DOWN_GROUP, group);
    ASSERT_FALSE(t.empty() || k.empty() || g.empty())
        << t.size() << " " << k.size() << " " << g.size();
    ASSERT_EQ(Receive(t + k + g), 1u);
    ASSERT_EQ(m_collector.messages.size(), 3u);
    EXPECT_EQ(m_collector.messages[0].values[0], NetPeerValue(text));
    EXPECT_EQ(m_collector.messages[1].values[0], NetPeerValue(kb));
    EXPECT_EQ(m_collector.messages[2].values, group);
}

TEST_F(MsgConnTest, BadMessagesFailWithOneLoggedLine) {
    struct Case {
        const char* name;
        std::string plain;
        uint32_t error;
    };
    // Most cases stop at a count just over its limit: 0x20 = 32 characters leave no room for the
    // terminator, 0x11 = 17 elements exceed 16, 0x0401 = 1025 bytes exceed 1024, and 0x41 = 65
    // items exceed 64. The data after the count is left out, since the count alone must cause the
    // failure.
    const Case cases[] = {
        {"unknown id", std::string("\x0a\x00", 2), MSGCONN_ERROR_UNKNOWN},
        {"id with bit 15", std::string("\x01\x80", 2), MSGCONN_ERROR_UNKNOWN},
        {"string of its whole slot", std::string("\x04\x00\x20\x00", 4), MSGCONN_ERROR_BOUNDS},
        {"array beyond its count", std::string("\x05\x00\x11\x00", 4), MSGCONN_ERROR_BOUNDS},
        {"kilobyte array too long", std::string("\x07\x00\x01\x04", 4), MSGCONN_ERROR_BOUNDS},
        {"group beyond its count", std::string("\x06\x00\x01\x00\x00\x00\x41", 7),
         MSGCONN_ERROR_BOUNDS},
        {"string in a group too long",
         std::string("\x09\x00\x01\x00\x00\x00\x00\x00\x01\x08\x00", 11), MSGCONN_ERROR_BOUNDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Open();
        // Started after the handshake, so the line counted below comes from the bad message.
        CLogCapture log;
        // A good message first: it is delivered, the bad one is not.
        EXPECT_EQ(Receive(m_session->Encrypt(ReadGolden("down1_ints") + c.plain +
                                             ReadGolden("down0_empty"))),
                  0u);
        // Only the good message before the fault arrives; the one after it is discarded with the
        // rest of the receive.
        EXPECT_EQ(m_collector.messages.size(), 1u);
        EXPECT_EQ(MsgConnGetError(m_conn), c.error);
        EXPECT_EQ(log.DrainText().size(), 1u);
        // The failure lasts: a valid message is refused afterwards.
        EXPECT_EQ(Receive(Down(SAMPLE_DOWN_EMPTY, {})), 0u);
    }
}

// The connection reads a message's definition from the channel's table: an
// id in a gap of the table or past its end is refused as one never
// registered, after the messages before it were delivered.
TEST_F(MsgConnTest, IdsInAGapOrPastTheReceiveTableAreRefused) {
    constexpr uint32_t GAP_PROTOCOL = 0x6a;
    static const uint32_t recv1[] = {1, MSG_FIELD_U16};
    static const uint32_t recv4[] = {4};
    // Ids 1 and 4 leave gaps at 0, 2 and 3. The array and its words are static because the channel
    // outlives a single run of this test.
    static const MsgRecvDef recv[] = {
        {recv1, 2,
         [](const void* record, void* param) -> uint32_t {
             // The record starts with the id in 4 bytes, so the first field is at offset 4, low
             // byte first.
             const uint8_t* p = static_cast<const uint8_t*>(record);
             static_cast<MsgCollector*>(param)->messages.push_back(
                 NetPeerMsg{p[0], {uint32_t(p[4] | p[5] << 8)}});
             return 1;
         }},
        {recv4, 1,
         [](const void*, void* param) -> uint32_t {
             static_cast<MsgCollector*>(param)->messages.push_back(NetPeerMsg{4, {}});
             return 1;
         }},
    };
    // Registers once per process. A second registration of the same ids would meet filled slots
    // and assert if the test were repeated.
    static const bool registered = (MsgChannelRegister(GAP_PROTOCOL, 0, nullptr, 0, recv, 2), true);
    (void)registered;
    // Message 1 with the value 0x1234, followed by message 4, which has no fields.
    const std::string good("\x01\x00\x34\x12\x04\x00", 6);
    for (uint32_t id : {0u, 2u, 3u, 5u, 0x7fffu}) {
        SCOPED_TRACE(id);
        Reset();
        // Open does not take a protocol, so the two halves of the handshake are done here.
        Create({}, GAP_PROTOCOL);
        ASSERT_EQ(Receive(m_reply), 1u);
        CLogCapture log;
        const std::string bad{char(id & 0xff), char(id >> 8)};
        EXPECT_EQ(Receive(m_session->Encrypt(good + bad + good)), 0u);
        // One pair and not two: the good messages behind the bad id are not delivered.
        EXPECT_EQ(m_collector.messages, (std::vector<NetPeerMsg>{{1, {0x1234u}}, {4, {}}}));
        EXPECT_EQ(MsgConnGetError(m_conn), MSGCONN_ERROR_UNKNOWN);
        EXPECT_EQ(log.DrainText().size(), 1u);
    }
}

TEST_F(MsgConnTest, RejectedMessageFailsAndIsLogged) {
    Open();
    CLogCapture log;
    // Set after Open, since the same flag would have made the handshake handler refuse the key.
    m_collector.accept = false;
    EXPECT_EQ(Receive(Down(SAMPLE_DOWN_INTS, {1u, 2u, 3u})), 0u);
    EXPECT_EQ(MsgConnGetError(m_conn), MSGCONN_ERROR_REJECTED);
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"DispatchStream - msgId = {1}");
}

// ---------------------------------------------------------------------------
// Cipher

TEST(MsgRc4Test, PremixRoundIsTheKeyScheduleInput) {
    // A raw RFC 6229 key repeated to 20 bytes keys the same schedule; the
    // session key that mixes into it comes from the peer's inverse round.
    const std::string raw = Bin("0102030405");
    const std::string mixed = raw + raw + raw + raw;
    const std::string session = NetPeerPremixInverse(mixed);
    // The premix changes its buffer in place, so it works on a copy and the session key stays
    // intact for MsgRc4Init.
    uint8_t check[20];
    memcpy(check, session.data(), 20);
    MsgRc4Premix(check);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(check), 20), mixed);

    CptRc4State state;
    // Init applies the premix itself, so it is given the session key and not the mixed one.
    MsgRc4Init(&state, session.data(), 20);
    // Enciphering zeros leaves the bare keystream, which can be compared with the published bytes.
    std::string stream(16, '\0');
    MsgRc4Crypt(&state, stream.data(), stream.size());
    EXPECT_EQ(stream, Bin("b2396305f03dc027ccc3524a0a1118a8"));
}

TEST_F(MsgConnTest, BothDirectionsRunTheRfc6229StreamFromItsStart) {
    const std::string raw = Bin("0102030405");
    const std::string session = NetPeerPremixInverse(raw + raw + raw + raw);
    const std::string keystream = Bin("b2396305f03dc027ccc3524a0a1118a8");
    m_conn = MsgConnCreateOutput(&m_output, SAMPLE_PROTOCOL, SampleHandshake, MSG_DH_PARAMS_BYTES,
                                 MsgDhGetParams(nullptr), 0, nullptr);
    // The peer hands out a session key chosen so that the premix turns it into the RFC key; this
    // is why the test does not use Create.
    ASSERT_TRUE(m_session->Accept(&m_capture.bytes, &m_reply, session));
    ASSERT_EQ(Receive(m_reply), 1u);

    // Received: a 16-byte message enciphered with the RFC keystream.
    std::string plain = ReadGolden("down4_text").substr(0, 2) + std::string("\x06\x00", 2) +
                        std::string(reinterpret_cast<const char*>(u"RC4abc"), 12);
    // Two bytes of id, two of length and six characters of 2 bytes: exactly as long as the known
    // keystream.
    ASSERT_EQ(plain.size(), 16u);
    std::string cipher = plain;
    for (size_t i = 0; i < 16; ++i)
        cipher[i] = char(cipher[i] ^ keystream[i]);
    // Enciphered by hand and not by the session, so a mistake shared by the connection and the
    // peer would not stay hidden.
    ASSERT_EQ(Receive(cipher), 1u);
    ASSERT_EQ(m_collector.messages.size(), 1u);
    EXPECT_EQ(m_collector.messages[0].values[0], NetPeerValue(u"RC4abc"));

    // Sent: the send state is a copy of the receive state at the start.
    const std::string token(16, '\x55');
    std::string record = ValuesToRecord(SAMPLE_UP_TOKEN, {token});
    MsgConnSend(m_conn, uint32_t(record.size()), record.data());
    MsgConnFlush(m_conn);
    // Two bytes of id and 16 of token. Only the first 16 can be checked, because the known
    // keystream ends there.
    ASSERT_EQ(m_capture.bytes.size(), 18u);
    const std::string sentPlain = std::string("\x03\x00", 2) + token;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(uint8_t(m_capture.bytes[i] ^ sentPlain[i]), uint8_t(keystream[i])) << i;
}

// ---------------------------------------------------------------------------
// Sending

TEST_F(MsgConnTest, SentRecordsMatchTheGoldenBytes) {
    Open();
    struct Case {
        const char* golden;
        uint32_t id;
        NetPeerValues values;
    };
    // Groups are written flat: the count first, here 2, then the fields of each item in turn.
    const Case cases[] = {
        {"up0_hello", SAMPLE_UP_HELLO, {42u, std::u16string(u"hi")}},
        {"up2_pairs", SAMPLE_UP_PAIRS, {2u, 1u, 0x100u, 2u, 0x200u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string record = ValuesToRecord(c.id, c.values);
        // The record in memory has a fixed size with room for the longest text and the full group,
        // while the bytes sent hold only what is used.
        EXPECT_EQ(record.size(),
                  MsgDefSendRecordBytes(SAMPLE_UP_DEFS[c.id], SAMPLE_UP_WORD_COUNTS[c.id]));
        MsgConnSend(m_conn, uint32_t(record.size()), record.data());
        MsgConnFlush(m_conn);
        const auto got = PeerReceived();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (NetPeerMsg{c.id, c.values}));
        std::string packed;
        ASSERT_TRUE(NetPeerPack(*SampleTables().Up(c.id), c.values, &packed));
        // The peer has read back the same values, and its packer must turn them into the golden
        // bytes.
        EXPECT_EQ(packed, ReadGolden(c.golden));
    }
}

TEST_F(MsgConnTest, SendArgsPacksTheSameBytesAsARecord) {
    Open();
    const char16_t* hello = u"args";
    // The arguments are the id and then one entry per value, with text passed as a pointer. The
    // number given to the call includes the id.
    const uintptr_t helloArgs[] = {SAMPLE_UP_HELLO, 7, reinterpret_cast<uintptr_t>(hello)};
    MsgConnSendArgs(m_conn, helloArgs, 3);
    const uint8_t blob[3] = {1, 2, 3};
    // Data of variable length takes two entries, its size and then its address.
    const uintptr_t blobArgs[] = {SAMPLE_UP_BLOB, 3, reinterpret_cast<uintptr_t>(blob)};
    MsgConnSendArgs(m_conn, blobArgs, 3);
    // A group takes its count and then the item fields one after another, so two pairs and the id
    // make six entries.
    const uintptr_t pairArgs[] = {SAMPLE_UP_PAIRS, 2, 5, 6, 7, 8};
    MsgConnSendArgs(m_conn, pairArgs, 6);
    MsgConnFlush(m_conn);
    const auto got = PeerReceived();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (NetPeerMsg{SAMPLE_UP_HELLO, {7u, std::u16string(u"args")}}));
    EXPECT_EQ(got[1], (NetPeerMsg{SAMPLE_UP_BLOB, {std::string("\x01\x02\x03", 3)}}));
    EXPECT_EQ(got[2], (NetPeerMsg{SAMPLE_UP_PAIRS, {2u, 5u, 6u, 7u, 8u}}));
}

// Text from outside is cut to its field (16 units: 15 and the terminator),
// never leaving half of a surrogate pair; text that fits is sent whole.
TEST_F(MsgConnTest, SendArgsCutCutsOutsideTextToItsField) {
    Open();
    struct Case {
        std::u16string text;
        std::u16string sent;
    };
    const std::u16string fifteen(15, u'n');
    // U+1F600 takes two units. After 14 letters it would end at unit 16, one too many, so the text
    // stops at 14; after 13 letters it ends at 15 and is sent whole.
    const Case cases[] = {
        {fifteen, fifteen},
        {fifteen + u"x", fifteen},
        {std::u16string(44, u'h'), std::u16string(15, u'h')},
        {std::u16string(14, u'n') + u"\U0001F600", std::u16string(14, u'n')},
        {std::u16string(13, u'n') + u"\U0001F600", std::u16string(13, u'n') + u"\U0001F600"},
    };
    for (const Case& c : cases) {
        const uintptr_t args[] = {SAMPLE_UP_HELLO, 7, reinterpret_cast<uintptr_t>(c.text.c_str())};
        MsgConnSendArgsCut(m_conn, args, 3);
    }
    MsgConnFlush(m_conn);
    const auto got = PeerReceived();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], (NetPeerMsg{SAMPLE_UP_HELLO, {7u, cases[i].sent}})) << i;
}

TEST_F(MsgConnTest, SendBeforeTheKeyExchangeIsDropped) {
    // The reply is not received here, so the connection has no session key yet.
    Create();
    const std::string record = ValuesToRecord(SAMPLE_UP_TOKEN, {std::string(16, 't')});
    MsgConnSend(m_conn, uint32_t(record.size()), record.data());
    MsgConnFlush(m_conn);
    // The flush writes nothing, so the record is not waiting in the send buffer either.
    EXPECT_TRUE(m_capture.bytes.empty());
}

TEST_F(MsgConnTest, SendBufferWritesWholeSegments) {
    Open();
    // 18-byte messages: 81 of them are 1458 bytes, one more crosses 1460.
    const std::string record = ValuesToRecord(SAMPLE_UP_TOKEN, {std::string(16, 't')});
    m_capture.writes = 0;  // the opening record
    for (int i = 0; i < 81; ++i)
        MsgConnSend(m_conn, uint32_t(record.size()), record.data());
    // 81 * 18 = 1458 bytes still fit, so nothing is written without a flush.
    EXPECT_EQ(m_capture.writes, 0u);
    const std::string blob =
        ValuesToRecord(SAMPLE_UP_BLOB, {std::string("")});  // 4 bytes on the wire
    // 1458 + 4 = 1462: the first two bytes of this message fill the buffer, which is written, and
    // the other two begin the next one. Messages may thus be split between writes.
    MsgConnSend(m_conn, uint32_t(blob.size()), blob.data());
    EXPECT_EQ(m_capture.writes, 1u);
    EXPECT_EQ(m_capture.bytes.size(), MSG_SEND_BUFFER_BYTES);
    MsgConnFlush(m_conn);
    EXPECT_EQ(m_capture.writes, 2u);
    EXPECT_EQ(m_capture.bytes.size(), MSG_SEND_BUFFER_BYTES + 2);
    // The 81 tokens and the blob arrive whole, which shows that the split did not disturb the
    // stream.
    EXPECT_EQ(PeerReceived().size(), 82u);
}

TEST_F(MsgConnTest, SendQueueFlushesQueuedConnections) {
    Open();
    MsgQueue* queue = MsgQueueCreate(16);
    // An infinite delay means that no connection is waiting in the queue.
    EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));
    MsgConnSetQueue(m_conn, queue);
    m_capture.writes = 0;  // the opening record
    const std::string record = ValuesToRecord(SAMPLE_UP_TOKEN, {std::string(16, 'q')});
    MsgConnSend(m_conn, uint32_t(record.size()), record.data());
    EXPECT_LE(MsgQueueGetFlushDelay(queue), 0.0f) << "a new queue is due at once";
    // Asking for the delay does not flush, even when the queue is due.
    EXPECT_EQ(m_capture.writes, 0u);
    MsgQueueFlush(queue);
    EXPECT_EQ(m_capture.writes, 1u);
    EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));
    MsgQueueSetFlushMs(queue, 100000);
    MsgConnSend(m_conn, uint32_t(record.size()), record.data());
    // The delay is in seconds, so 100000 ms is about 100. The bound of 50 leaves room for a slow
    // run.
    EXPECT_GT(MsgQueueGetFlushDelay(queue), 50.0f);
    // The connection still has an unsent record at this point. Destroying the queue detaches the
    // connection and loses nothing, as the count of three below shows.
    MsgQueueDestroy(queue);
    MsgConnSend(m_conn, uint32_t(record.size()), record.data());  // no queue any more
    MsgConnFlush(m_conn);
    EXPECT_EQ(PeerReceived().size(), 3u);
}

TEST_F(MsgConnTest, DestroyClearsThePlayersSlot) {
    Open();
    PropContext* context = PropContextCreate(0);
    PropContext* saved = PropContextGet();
    // The message context belongs to the current property context, so this must come before
    // MsgContextGet.
    PropContextSet(context);
    MsgContext* msg = MsgContextGet();
    msg->msgConns.SetCount(4);
    for (unsigned i = 0; i < 4; ++i)
        msg->msgConns[i] = nullptr;
    msg->msgConns[3] = m_conn;
    // The last argument is the index of the slot to clear; the other slots are null already.
    MsgConnDestroy(m_conn, false, 3);
    // Keeps TearDown from destroying the connection a second time.
    m_conn = nullptr;
    EXPECT_EQ(msg->msgConns[3], nullptr);
    // The old context must be current again before this one is destroyed, or the current context
    // would be one that no longer exists.
    PropContextSet(saved);
    PropContextDestroy(context);
}

using MsgConnDeathTest = MsgConnTest;

TEST_F(MsgConnDeathTest, RecordOfTheWrongSizeIsAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Open();
    // One byte more than the definition of the message allows. The fault names the message id,
    // here 3.
    const std::string record = ValuesToRecord(SAMPLE_UP_TOKEN, {std::string(16, 't')}) + "x";
    EXPECT_DEATH(MsgConnSend(m_conn, uint32_t(record.size()), record.data()), "MsgDefErr: 3");
    // The id and the number are there but the text pointer is missing, so two entries are too few
    // for message 0.
    const uintptr_t args[] = {SAMPLE_UP_HELLO, 7};
    EXPECT_DEATH(MsgConnSendArgs(m_conn, args, 2), "MsgDefErr: 0");
}

// ---------------------------------------------------------------------------
// Traffic counters

TEST(MsgPerfTest, RatesOverTheLastBuckets) {
    // The test clock makes the bucket times exact; the reset after it drops what earlier traffic
    // left in the shared counters.
    CTestClock clock(0x10000);
    MsgPerfReset();
    MsgPerfAdd(MSG_PERF_SENT, 1000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 0u) << "only the current bucket";
    // The rate is what came after the oldest bucket in the window, over the
    // time since that bucket started.
    clock.Advance(512);
    MsgPerfAdd(MSG_PERF_SENT, 512);
    // The 1000 bytes of the oldest bucket do not count, only the 512 after it, which gives 1000
    // bytes a second.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 512u * 1000 / 512);
    clock.Advance(512);
    // The same 512 bytes are now spread over 1024 ms, so the rate halves to 500.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 512u * 1000 / 1024);
    // Large totals do not overflow the rate.
    MsgPerfAdd(MSG_PERF_SENT, 40000000);
    clock.Advance(512);
    // The product 40000512 * 1000 does not fit in 32 bits; worked out in 64, the rate is 26042000.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), uint32_t(40000512ull * 1000 / 1536));
    // Buckets older than four seconds fall out.
    clock.Advance(10000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 0u);
    // The two directions are counted apart, and nothing was added to this one.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECEIVED), 0u);
    MsgPerfReset();
}
