// The cinematic statement table and the cinematic stubs.
#include "Vh/Cinematic/Cinematic.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Parameter ids and kinds of a statement's list, up to its end item.
std::vector<uint32_t> Items(uint32_t statement) {
    // Flattens the list into triples of slot, parameter id and value kind. A statement without a
    // list gives an empty vector.
    std::vector<uint32_t> out;
    const CineStatementParam* p = CinematicGetStatement(statement);
    for (; p && p->valueKind != CINE_VALUE_END; ++p) {
        out.push_back(p->slot);
        out.push_back(p->paramId);
        out.push_back(p->valueKind);
    }
    return out;
}

class CineMsgTest : public CGameConnFixture {};

}  // namespace

TEST(Cinematic, StatementTable) {
    unsigned withList = 0;
    for (uint32_t s = 0; s < CINE_STATEMENTS; ++s) {
        const CineStatementParam* p = CinematicGetStatement(s);
        if (!p)
            continue;
        ++withList;
        unsigned n = 0;
        // A list carries no count; its end item is what stops this walk, and that item must hold
        // 24 in both other fields.
        while (p[n].valueKind != CINE_VALUE_END) {
            EXPECT_LT(p[n].valueKind, uint32_t(CINE_VALUE_END)) << "statement " << s;
            ++n;
        }
        EXPECT_EQ(p[n].slot, 24u);
        EXPECT_EQ(p[n].paramId, 24u);
    }
    EXPECT_EQ(withList, 49u);
    // Both numbers are in range but have no list, which is null and not an assertion; 95 below is
    // the first number out of range.
    EXPECT_EQ(CinematicGetStatement(2), nullptr);
    EXPECT_EQ(CinematicGetStatement(94), nullptr);
    // The pointers are compared: the two statements share one list.
    EXPECT_EQ(CinematicGetStatement(29), CinematicGetStatement(30));
    EXPECT_EQ(Items(23), (std::vector<uint32_t>{0, 0, 0, 23, 23, 0, 1, 1, 0, 2, 2,  2,
                                                3, 7, 1, 4,  8,  1, 5, 9, 0, 6, 10, 0}));
    EXPECT_EQ(Items(9), (std::vector<uint32_t>{0, 0, 0, 3, 19, 0, 4, 20, 2, 5, 21, 2}));
    // This style runs the death test in a freshly started process, since forking is unreliable
    // once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CinematicGetStatement(95), Literal("statement < CINE_STATEMENTS"));
}

TEST_F(CineMsgTest, StubsForwardToTheCinematicClient) {
    ASSERT_EQ(Deliver(258, {1u, 2u, std::u16string(u"scene")}), 1u);
    // The length is given explicitly. The client receives these bytes as two arguments, the count
    // 3 and then the data.
    ASSERT_EQ(Deliver(260, {std::string("\x01\x02\x03", 3)}), 1u);
    ASSERT_EQ(Deliver(254, {}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 3u);
    for (const RecordedCall& call : m_clients.calls)
        EXPECT_EQ(call.client, uint32_t(CHAR_MSG_CLIENT_CINEMATIC));
    const auto& a = m_clients.calls[0].args;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].u, 1u);
    EXPECT_EQ(a[1].u, 2u);
    EXPECT_EQ(a[2].Text(), u"scene");
    const auto& b = m_clients.calls[1].args;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].u, 3u);
    EXPECT_EQ(b[1].bytes, std::string("\x01\x02\x03", 3));
    EXPECT_TRUE(m_clients.calls[2].args.empty());
}
