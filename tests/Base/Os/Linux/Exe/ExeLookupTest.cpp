/*
 * Checks asynchronous name lookups and the conversion and comparison of IPv4 addresses. Lookup
 * tests pass an index as user data; RecordLookup() runs on the lookup thread and stores its answer
 * in that slot of the fixture's log, while the test thread waits for the slot through the shared
 * CTestState. Cancel tests hold the first answer on a gate, so the later requests are still queued
 * when they are cancelled. Tear-down shuts the I/O layer down before the log goes away and checks
 * that no lookup is left pending. The address tests are synchronous and need none of this.
 */
#include "Base/Os/Lookup.h"

#include "Base/Os/Thread.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The answered flag is separate because an empty address list is a proper answer, given for bad
// ports and cancelled lookups.
struct LookupAnswer {
    bool answered = false;
    std::string name;
    std::vector<IoAddress> addresses;
    bool onLookupThread = false;
};

struct LookupLog {
    CTestState state;
    std::vector<LookupAnswer> answers;  // indexed by the user data
    CTestGate* holdFirst = nullptr;     // the first answer waits on this gate
};
// Reached through a global because the user data is already taken by the slot index. Must stay set
// until IoShutdown() has returned.
LookupLog* s_log = nullptr;

void RecordLookup(uintptr_t userData, const char16_t* name, unsigned count,
                  const IoAddress* addresses) {
    // Blocks the lookup thread inside its first callback, so nothing behind it in the queue can be
    // answered yet.
    if (userData == 0 && s_log->holdFirst) {
        EXPECT_TRUE(s_log->holdFirst->Wait());
    }
    LookupAnswer answer;
    answer.answered = true;
    answer.name = Narrow(name);
    // Copied, so the test can look at the addresses after this procedure has returned.
    answer.addresses.assign(addresses, addresses + count);
    answer.onLookupThread = Narrow(ThreadGetCurrentName()) == "ExeLookup";
    // Stored within Change(), the counterpart of the WaitUntil() in WaitAnswered(), so the waiting
    // test sees a complete answer.
    s_log->state.Change([&] { s_log->answers[userData] = answer; });
}

class ExeLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sized once before any lookup starts: user data must be below 8, and the vector never
        // moves while the lookup thread writes to it.
        m_log.answers.resize(8);
        s_log = &m_log;
        // Compared against in TearDown(), so a count left by earlier tests does not matter.
        m_pending = IoGetPerfCounter(IOPERF_LOOKUPS_PENDING);
    }
    void TearDown() override {
        // Shutdown comes first, since a late answer would still go through s_log.
        IoShutdown();
        EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_PENDING), m_pending);
        s_log = nullptr;
    }
    bool WaitAnswered(size_t index) {
        return m_log.state.WaitUntil([&] { return m_log.answers[index].answered; });
    }
    LookupLog m_log;
    int32_t m_pending = 0;
};

TEST_F(ExeLookupTest, NamesResolveToIPv4AddressesWithThePort) {
    struct Case {
        const char16_t* name;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {u"localhost", 0x7f000001, 6112},
        {u"localhost:8080", 0x7f000001, 8080},
        {u"127.0.0.5:0", 0x7f000005, 6112},
        {u"127.0.0.9:0x50", 0x7f000009, 80},
    };
    uint32_t lastId = 0;
    for (uintptr_t i = 0; i < std::size(cases); ++i) {
        uint32_t id = 0;
        ExeAddrLookup(&id, RecordLookup, cases[i].name, 6112, i);
        // Ids are odd and go up by 2, so a real id is never 0, the value that means "all" when
        // cancelling.
        EXPECT_TRUE(id & 1);
        if (lastId) {
            EXPECT_EQ(id, lastId + 2);
        }
        lastId = id;
    }
    for (uintptr_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(WaitAnswered(i));
        const LookupAnswer& answer = m_log.answers[i];
        // The answer carries the name as it was asked for, port included.
        EXPECT_EQ(answer.name, Narrow(cases[i].name));
        EXPECT_TRUE(answer.onLookupThread);
        ASSERT_EQ(answer.addresses.size(), 1u) << answer.name;
        const IoAddress& addr = answer.addresses[0];
        EXPECT_EQ(addr.family, AF_INET);
        EXPECT_EQ(ntohl(addr.address), cases[i].address);
        EXPECT_EQ(ExeAddrGetPort(&addr), cases[i].port);
    }
}

TEST_F(ExeLookupTest, AnOutOfRangePortAnswersWithNoAddresses) {
    uint32_t id;
    // 70000 does not fit in 16 bits. The request is still answered, with an empty list, so a
    // caller waiting for it is not left hanging.
    ExeAddrLookup(&id, RecordLookup, u"localhost:70000", 1, 0);
    ASSERT_TRUE(WaitAnswered(0));
    EXPECT_TRUE(m_log.answers[0].addresses.empty());
}

TEST_F(ExeLookupTest, CancelledLookupsAnswerWithNoAddresses) {
    CTestGate gate;
    m_log.holdFirst = &gate;
    uint32_t ids[4];
    ExeAddrLookup(&ids[0], RecordLookup, u"localhost", 1, 0);  // holds the thread in its answer
    ExeAddrLookup(&ids[1], RecordLookup, u"localhost", 1, 1);
    ExeAddrLookup(&ids[2], RecordLookup, u"127.0.0.1", 1, 2);
    ExeAddrLookup(&ids[3], RecordLookup, u"127.0.0.1", 1, 3);
    // Cancelling does not silence a request: lookups 1 and 2 must still be answered, without
    // addresses, and lookup 3 behind them must be unharmed.
    ExeAddrLookupCancel(RecordLookup, ids[1]);
    ExeAddrLookupCancel(RecordLookup, ids[2]);
    gate.Open();
    for (size_t i = 0; i < 4; ++i)
        ASSERT_TRUE(WaitAnswered(i));
    EXPECT_EQ(m_log.answers[0].addresses.size(), 1u);
    EXPECT_TRUE(m_log.answers[1].addresses.empty());
    EXPECT_TRUE(m_log.answers[2].addresses.empty());
    EXPECT_EQ(m_log.answers[3].addresses.size(), 1u);
}

TEST_F(ExeLookupTest, CancelWithIdZeroCancelsEveryLookupOfTheProcedure) {
    CTestGate gate;
    m_log.holdFirst = &gate;
    uint32_t id;
    ExeAddrLookup(&id, RecordLookup, u"localhost", 1, 0);
    ExeAddrLookup(&id, RecordLookup, u"localhost", 1, 1);
    ExeAddrLookup(&id, RecordLookup, u"localhost", 1, 2);
    ExeAddrLookupCancel(RecordLookup, 0);
    gate.Open();
    // Starts at 1 because lookup 0 may already have its addresses while it waits at the gate.
    for (size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE(WaitAnswered(i));
        EXPECT_TRUE(m_log.answers[i].addresses.empty());
    }
}

// ---------------------------------------------------------------------------
// Addresses

TEST(ExeAddrTest, FromStringFollowsTheDottedRules) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {" 192.168.0.1:6112", true, 0xc0a80001, 6112},
        {"10.0.0.1", true, 0x0a000001, 99},
        {"\t10.1", true, 0x0a010000, 99},     // missing parts are 0
        {"010.0.0.1", true, 0x08000001, 99},  // octal
        {"0x7f.1", true, 0x7f010000, 99},     // hexadecimal
        {"1.2.3.4:0x10", true, 0x01020304, 16},
        {"1.2.3.4 trailing", true, 0x01020304, 99},
        {"0.0.0.0", false, 0, 0},
        {"256.1.1.1", false, 0, 0},
        {"1.2.3.4.5", false, 0, 0},
        {"1.2.3.4:70000", false, 0, 0},
        {"1.2.3.4:0", false, 0, 0},
        {"1.2.3.4:", false, 0, 0},
        {"host.example", false, 0, 0},
        {"+1.2.3.4", false, 0, 0},
        {"1..2", false, 0, 0},
        {"1.2,3", false, 0, 0},
        {"09.1.1.1", false, 0, 0},  // 9 is no octal digit
        {"99999999999999999999.1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        IoAddress addr;
        // Filled with a pattern so that any byte the parser leaves unwritten shows up in the
        // comparison of the whole structure.
        std::memset(&addr, 0xee, sizeof(addr));
        bool ok = ExeAddrFromString(&addr, c.text, 99);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Stays all zero for a refused text: a failed parse must clear the address, not leave old
        // contents.
        IoAddress expected{};
        if (c.ok) {
            expected.family = AF_INET;
            expected.port = htons(c.port);
            expected.address = htonl(c.address);
        }
        EXPECT_EQ(std::memcmp(&addr, &expected, sizeof(addr)), 0) << c.text;

        // The cases are plain ASCII, so widening each character is enough to run the wide overload
        // against the same expectations.
        std::u16string wide(c.text, c.text + std::strlen(c.text));
        IoAddress wideAddr;
        EXPECT_EQ(ExeAddrFromString(&wideAddr, wide.c_str(), 99), c.ok) << c.text;
        EXPECT_EQ(std::memcmp(&wideAddr, &expected, sizeof(addr)), 0) << c.text;
    }
}

TEST(ExeAddrTest, ToStringCompareAndPorts) {
    IoAddress a, b;
    ASSERT_TRUE(ExeAddrFromString(&a, "10.0.0.1:6112", 0));
    char16_t text[32];
    ExeAddrToString(&a, text, 32, EXE_ADDR_FORMAT_PORT);
    EXPECT_EQ(Narrow(text), "10.0.0.1:6112");
    ExeAddrToString(&a, text, 32, EXE_ADDR_FORMAT_ADDRESS);
    EXPECT_EQ(Narrow(text), "10.0.0.1");
    // The size counts the terminator: 5 leaves room for the four characters "10.0", and the rest
    // is cut off.
    ExeAddrToString(&a, text, 5, EXE_ADDR_FORMAT_ADDRESS);
    EXPECT_EQ(Narrow(text), "10.0");

    b = a;
    EXPECT_EQ(ExeAddrCompare(&a, &b), 0);
    EXPECT_EQ(ExeAddrSetPort(80, &b), 80u);
    EXPECT_EQ(ExeAddrGetPort(&b), 80u);
    // Equality looks at the address only and ignores the port, while the comparison takes the port
    // into account.
    EXPECT_TRUE(ExeAddrEqual(&a, &b));
    EXPECT_NE(ExeAddrCompare(&a, &b), 0);
    EXPECT_EQ(ExeAddrCompare(&a, &b), -ExeAddrCompare(&b, &a));

    // The address word is compared as stored (network order read as a number).
    IoAddress c;
    ASSERT_TRUE(ExeAddrFromString(&c, "9.0.0.2:6112", 0));
    EXPECT_FALSE(ExeAddrEqual(&a, &c));
    int expected = a.address < c.address ? -1 : 1;
    EXPECT_EQ(ExeAddrCompare(&a, &c), expected);
}

TEST(ExeAddrDeathTest, AnUnknownFormatAsserts) {
    // Runs the child as a new process of the test program instead of a bare fork, which is
    // unreliable if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IoAddress a{};
    char16_t text[32];
    // 2 is not one of the known formats, and the assertion must stop it before it is used as an
    // array index.
    EXPECT_DEATH(ExeAddrToString(&a, text, 32, 2), "format < arrsize");
}

}  // namespace
