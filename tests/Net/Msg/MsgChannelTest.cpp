// Definition validation, record sizes and the channel registry.
#include "Net/Msg/Msg.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The registry refuses a receive definition without a handler, so this fills that place; no test
// here dispatches a message to it.
uint32_t Accept(const void*, void*) {
    return 1;
}

// One definition that must validate. The first word is the message id and the others describe its
// fields in order; size is the record in memory, where an integer field takes 4 bytes even if it
// is declared with 1.
struct SizeCase {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t maxFieldBytes;
    uint32_t size;
};

// For strings and arrays the low digit of a word selects the kind of field, the next digit the
// element width as a power of two, and the rest the count. So 0x2017 is 0x20 = 32 characters of 1
// << 1 bytes, 64 in all, and 0x102b announces up to 0x10 elements of 4 bytes, whose array follows
// as 0x6: 4 bytes for the count and 64 for the data.
const SizeCase SIZE_CASES[] = {
    {"id only", {5}, 512, 4},
    {"scalars",
     {1, 0x0, 0x10, 0x1, 0x12, 0x21, 0x3, 0x404, 0x104},
     512,
     4 + 4 + 4 + 4 + 8 + 4 + 12 + 4 + 4},
    {"blob", {1, 0x1005}, 512, 4 + 16},
    {"string of 32", {1, 0x2017}, 512, 4 + 64},
    {"string of 6", {1, 0x617}, 512, 4 + 12},
    {"receive string of 2048", {1, 0x80017}, 4096, 4 + 4096},
    {"array of 16 words", {1, 0x102b, 0x6}, 512, 4 + 4 + 64},
    {"array of 512 bytes", {1, 0x2000b, 0x6}, 512, 4 + 4 + 512},
    {"array of 4096 bytes", {1, 0x10000b, 0xa}, 4096, 4 + 4 + 4096},
    // A group counts its item once more than its maximum.
    {"group of 64", {1, 0x404, 0x400c, 0x404, 0x204}, 512, 4 + 4 + 4 + 65 * 8},
    {"group of one string", {1, 0x10c, 0x817}, 512, 4 + 4 + 2 * 16},
};

// A definition that must be refused, with the text of the assertion that has to stop it. Rewording
// an assertion in the validator means changing the text here too.
struct BadCase {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t maxFieldBytes;
    const char* assertion;
};

// Some cases sit one step past a limit, such as 0x201 = 513 array bytes against 512. The last one
// fails by its sum alone: four blobs of 16 bytes make an item of 64, and 4 + 4 + 129 * 64 = 8264
// is over 8192, though each blob and the group's 0x80 = 128 items are within their own limits.
const BadCase BAD_CASES[] = {
    {"odd string", {1, 0x717}, 512, "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},
    {"send string of 2048",
     {1, 0x80017},
     512,
     "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},
    {"string of bytes", {1, 0x207}, 512, "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
    {"array of 513",
     {1, 0x2010b, 0x6},
     512,
     "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
    {"array count wrapping",
     {1, 0xfffff2b, 0x6},
     512,
     "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
    {"integer of 5 bytes", {1, 0x504}, 512, "cmdBytes <= sizeof(dword)"},
    {"integer of 0 bytes", {1, 0x4}, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
    {"blob of 0", {1, 0x5}, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
    {"array without count",
     {1, 0x6},
     512,
     "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
    {"count without array", {1, 0x10b, 0x404}, 512, "!lastFieldMaxVarBytes"},
    {"count last", {1, 0x10b}, 512, "!lastFieldMaxVarBytes"},
    {"two counts", {1, 0x10b, 0x10b, 0x6}, 512, "!lastFieldMaxVarBytes"},
    {"two groups", {1, 0x10c, 0x404, 0x10c, 0x404}, 512, "!structCmdStartBytes"},
    {"group of 129",
     {1, 0x810c, 0x404},
     512,
     "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
    {"empty group", {1, 0x10c}, 512, "structItemBytes"},
    {"type 13", {1, 0xd}, 512, "No valid case for switch variable 'cmds[i]'"},
    {"record beyond 8192",
     {1, 0x800c, 0x1005, 0x1005, 0x1005, 0x1005},
     4096,
     "bytes <= MSG_MAX_BUFFER_SIZE"},
};

}  // namespace

TEST(MsgDefTest, RecordSizes) {
    for (const SizeCase& c : SIZE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MsgDefValidate(c.words.data(), uint32_t(c.words.size()), c.maxFieldBytes),
                  c.size);
    }
    // The same words as the group of 64 above. Receiving reserves a 65th item and sending does
    // not, so they give 532 bytes there and 524 here.
    const uint32_t group[] = {1, 0x404, 0x400c, 0x404, 0x204};
    EXPECT_EQ(MsgDefSendRecordBytes(group, 5), 4u + 4 + 4 + 64 * 8)
        << "a send record holds the maximum";
}

TEST(MsgDefTest, FieldLimitsByOwnerAndProtocol) {
    // The two owners mirror each other: the direction held to 512 bytes for owner 0 has 4096 for
    // owner 1, and the other way round.
    EXPECT_EQ(MsgChannelMaxFieldBytes(0, 0, true), 512u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(0, 0, false), 4096u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(3, 1, true), 4096u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(3, 1, false), 512u);
    // Bit 0x80 of the protocol raises the smaller direction to 4096 as well; 0x181 has that bit
    // set too.
    EXPECT_EQ(MsgChannelMaxFieldBytes(0x80, 0, true), 4096u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(0x181, 1, false), 4096u);
}

using MsgDefDeathTest = ::testing::Test;

// The validation is a pure function that dies in its assertion's print:
// each case forks this process rather than starting the program again.
TEST(MsgDefDeathTest, BadDefinitionsAreFaults) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const BadCase& c : BAD_CASES) {
        SCOPED_TRACE(c.name);
        // The expected text is matched as a pattern, and these assertions contain parentheses,
        // bars and stars, so it goes through Literal first.
        EXPECT_DEATH(MsgDefValidate(c.words.data(), uint32_t(c.words.size()), c.maxFieldBytes),
                     Literal(c.assertion));
    }
}

// Each registry test uses a protocol of its own: the registry is process-wide.
TEST(MsgChannelTest, ModulesShareAChannelAndLookupsAreBounded) {
    // The channel keeps the pointer to these words, as the comparison with send2 below shows, so
    // they must outlive it.
    static const uint32_t send0[] = {0, 0x404};
    static const uint32_t send2[] = {2};
    static const uint32_t recv1[] = {1, 0x2000b, 0x6};
    static const uint32_t recv4[] = {4, 0x4000b, 0x6};
    const MsgSendDef moduleA[] = {{send0, 2}};
    const MsgSendDef moduleB[] = {{send2, 1}};
    const MsgRecvDef recvA[] = {{recv1, 3, Accept}};
    const MsgRecvDef recvB[] = {{recv4, 3, Accept}};
    // Both calls name the same protocol and owner, so the second adds to the first one's tables.
    // The ids must not overlap, and no connection may hold the channel yet.
    MsgChannelRegister(0x61, 0, moduleA, 1, recvA, 1);
    MsgChannelRegister(0x61, 0, moduleB, 1, recvB, 1);
    uint32_t maxRecv = 0;
    CMsgChannel* channel = MsgChannelAcquire(0x61, 0, &maxRecv);
    ASSERT_NE(channel, nullptr);
    // recv1 needs 4 + 4 + 512 = 520 bytes and recv4 needs 4 + 4 + 1024 = 1032, so the second
    // module decides the size.
    EXPECT_EQ(maxRecv, 4u + 4 + 1024) << "the largest receive record of both modules";
    EXPECT_EQ(MsgChannelGetSendDef(channel, 2)->words, send2);
    EXPECT_NE(MsgChannelFindRecvDef(channel, 1), nullptr);
    EXPECT_EQ(MsgChannelFindRecvDef(channel, 2), nullptr) << "a gap in the table";
    EXPECT_EQ(MsgChannelFindRecvDef(channel, 487), nullptr) << "beyond the table";
    EXPECT_EQ(MsgChannelAcquire(0x61, 1, nullptr), nullptr) << "another owner is another channel";

    // Unregistered, the channel lives on while the connection's reference does.
    MsgChannelUnregister(0x61, 0);
    EXPECT_EQ(MsgChannelAcquire(0x61, 0, nullptr), nullptr);
    EXPECT_NE(MsgChannelFindRecvDef(channel, 4), nullptr);
    // This gives up the last reference, so the old pointer must not be used after it.
    MsgChannelRelease(channel);
    // A new registration starts a new channel.
    MsgChannelRegister(0x61, 0, moduleA, 1, nullptr, 0);
    channel = MsgChannelAcquire(0x61, 0, &maxRecv);
    // The new channel has no receive definitions; a size of 1032 here would mean that the old
    // tables had survived.
    EXPECT_EQ(maxRecv, 0u);
    MsgChannelRelease(channel);
    MsgChannelUnregister(0x61, 0);
}

using MsgChannelDeathTest = ::testing::Test;

TEST(MsgChannelDeathTest, RegistrationMisuseIsAFault) {
    // In this style the child process starts the program again, so the registrations made inside
    // the statements do not reach this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint32_t send0[] = {0, 0x404};
    static const uint32_t recv0[] = {0};
    const MsgSendDef sends[] = {{send0, 2}};
    const MsgRecvDef recvs[] = {{recv0, 1, Accept}};
    const MsgRecvDef noHandler[] = {{recv0, 1, nullptr}};
    const MsgSendDef noCount[] = {{send0, 0}};
    // The second registration finds the slot of id 0 already filled, even though the definition is
    // identical.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x62, 0, sends, 1, nullptr, 0);
            MsgChannelRegister(0x62, 0, sends, 1, nullptr, 0);
        },
        Literal("!dst->count"));
    EXPECT_DEATH(MsgChannelRegister(0x63, 0, nullptr, 0, noHandler, 1), Literal("src->dispatch"));
    EXPECT_DEATH(MsgChannelRegister(0x64, 0, noCount, 1, nullptr, 0), Literal("msgs[i].count"));
    // Tables may be extended only while the registry holds the sole reference. The acquire adds a
    // second one, so the next registration dies although its receive id is new.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x65, 0, sends, 1, nullptr, 0);
            CMsgChannel* held = MsgChannelAcquire(0x65, 0, nullptr);
            (void)held;
            MsgChannelRegister(0x65, 0, nullptr, 0, recvs, 1);
        },
        Literal("channel->GetRefCount() == 1"));
    // One send definition with id 0 makes a table of length 1, so id 1 is the first one out of
    // range. A send lookup asserts here, where a receive lookup returns null.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x66, 0, sends, 1, nullptr, 0);
            CMsgChannel* channel = MsgChannelAcquire(0x66, 0, nullptr);
            MsgChannelGetSendDef(channel, 1);
        },
        Literal("messageId < channel->m_sendMsgs.Count()"));
}
