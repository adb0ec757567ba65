// The gadget stubs: long texts collected over 267 and handed out by 268,
// the record of 263, and 266 for the character client.
#include "Vh/Gadget/Gadget.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Delivers server messages and checks the calls that reach the registered clients, which m_clients
// records in order. A 267 makes no call and only adds to a buffer; a 268 turns the buffer into one
// call and empties it, so the order of deliveries decides the expected text. Switching the
// connection through null empties the buffer too. The last test puts its own handler in for the
// character client to read a record while the call is still running.
class GadgetMsgTest : public CGameConnFixture {
protected:
    // The text the 268 call passed (nullopt-like: `none` when it had none).
    void ExpectText(size_t call, uint32_t value, const std::u16string& text, bool none = false) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // line.
        ASSERT_LT(call, m_clients.calls.size());
        const RecordedCall& c = m_clients.calls[call];
        EXPECT_EQ(c.msgId, 268u);
        ASSERT_EQ(c.args.size(), 2u);
        EXPECT_EQ(c.args[0].u, value);
        EXPECT_EQ(c.args[1].null, none);
        EXPECT_EQ(c.args[1].Text(), text);
    }
};

}  // namespace

TEST_F(GadgetMsgTest, LongTextCollectedAndHandedOut) {
    for (const char16_t* part : {u"ab", u"cd", u"ef"})
        ASSERT_EQ(Deliver(267, {std::u16string(part)}), 1u);
    EXPECT_TRUE(m_clients.calls.empty());
    ASSERT_EQ(Deliver(268, {5u}), 1u);
    ExpectText(0, 5, u"abcdef");
    // The buffer is empty afterwards.
    ASSERT_EQ(Deliver(268, {6u}), 1u);
    ExpectText(1, 6, u"", true);
    // Seven char16_t of two bytes each: (6 + 1) * 2 = 14.
    EXPECT_EQ(m_clients.calls[0].args[1].bytes.size(), 14u) << "six units and the terminator";
}

// A text cut by the end of its connection is not handed out with the next
// connection's 268, nor joined to its text.
TEST_F(GadgetMsgTest, TextOfAClosedConnectionIsDropped) {
    ASSERT_EQ(Deliver(267, {std::u16string(u"old")}), 1u);
    MsgConn* conn = CharMsgGetConn();
    // The same connection goes back in, so the drop has to come from the switch through null and
    // not from a changed pointer.
    CharMsgSetConn(nullptr);
    CharMsgSetConn(conn);
    ASSERT_EQ(Deliver(268, {1u}), 1u);
    ExpectText(0, 1, u"", true);
    // This time text arrives on both sides of the switch, so a buffer that survived would hand out
    // "oldnew".
    ASSERT_EQ(Deliver(267, {std::u16string(u"old")}), 1u);
    CharMsgSetConn(nullptr);
    CharMsgSetConn(conn);
    ASSERT_EQ(Deliver(267, {std::u16string(u"new")}), 1u);
    ASSERT_EQ(Deliver(268, {2u}), 1u);
    ExpectText(1, 2, u"new");
}

TEST_F(GadgetMsgTest, OverlongTextIsCutAndLogged) {
    CLogCapture log;
    const std::u16string part(121, u'x');
    // The division rounds down, so two extra parts are needed to pass the limit for certain. If
    // the limit were 1000, this would give 8 + 2 = 10 parts, or 1210 units.
    const unsigned parts = GADGET_TEXT_MAX_UNITS / 121 + 2;
    for (unsigned k = 0; k < parts; ++k)
        ASSERT_EQ(Deliver(267, {part}), 1u);
    ASSERT_EQ(Deliver(268, {1u}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    const std::u16string text = m_clients.calls[0].args[1].Text();
    EXPECT_LT(text.size(), GADGET_TEXT_MAX_UNITS);
    EXPECT_EQ(text.size() % 121, 0u) << "whole parts only";
    bool logged = false;
    for (const auto& line : log.DrainText())
        logged = logged || line.find(u"Gadget text longer") != std::u16string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(GadgetMsgTest, RecordsOfTheirOwnShape) {
    ASSERT_EQ(Deliver(263, {1u, 2u, 3u, 0xffu, std::u16string(u"lever")}), 1u);
    ASSERT_EQ(m_clients.calls.size(), 1u);
    const auto& a = m_clients.calls[0].args;
    EXPECT_EQ(m_clients.calls[0].client, uint32_t(CHAR_MSG_CLIENT_GADGET));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].u, 1u);
    GadgetMsgRecord rec;
    // The size is asserted first because the memcpy below reads sizeof(rec) bytes from the
    // recorded copy.
    ASSERT_EQ(a[1].bytes.size(), sizeof(rec));
    memcpy(&rec, a[1].bytes.data(), sizeof(rec));
    EXPECT_EQ(rec.a, 2u);
    EXPECT_EQ(rec.b, 3u);
    EXPECT_EQ(rec.c, 0xffu);
    EXPECT_EQ(a[2].Text(), u"lever");

    // 266 goes to the character client as one record read during the call.
    struct Seen {
        CharMsgTextRecord rec{};
        std::u16string text;
        uint32_t client = 0;
    } seen;
    CharMsgSetClient(
        CHAR_MSG_CLIENT_CHARACTER,
        [](void* user, uint32_t, const CharMsgArg* args, unsigned) {
            auto* s = static_cast<Seen*>(user);
            memcpy(&s->rec, args[0].p, sizeof(s->rec));
            // The memcpy keeps just the address of the text, so the characters are copied before
            // the call returns.
            s->text = s->rec.text;
            // Marks that the handler ran; it is not a client id.
            s->client = 1;
        },
        &seen);
    ASSERT_EQ(Deliver(266, {4u, std::u16string(u"hint"), 5u, 6u}), 1u);
    EXPECT_EQ(seen.client, 1u);
    EXPECT_EQ(seen.rec.value, 4u);
    EXPECT_EQ(seen.text, u"hint");
    EXPECT_EQ(seen.rec.a, 5u);
    EXPECT_EQ(seen.rec.b, 6u);
}
