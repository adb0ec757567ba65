// Guild transactions on the guild client fed by the scripted game server:
// the client's own refusals answered inside Begin, the senders' messages,
// the texts of results (per type, generic, error 11, disbanding), the join
// sound, ids per manager and results nobody waits for.
#include "Vh/Ui/Game/Guild/GuildTransaction.h"

#include "Vh/Guild/Cli/GuildCli.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Exercises guild requests from start to answer, with a scripted server in place of the real one.
// Begin either refuses a request on the spot, returning 0 and putting up a box, or sends a message
// that carries a fresh id. Result then plays the server's answer; the guild client broadcasts it,
// the handler installed on m_ui passes it to GuildTransactionOnResult, and the outcome reaches the
// recording sinks as a box, a chat line or a sound. SetUp empties these shared lists and installs
// the sinks before it creates the manager.
std::vector<std::string> s_boxes, s_chat;
std::vector<uint32_t> s_sounds;

const GuildTransactionSinks kRecordingSinks = {
    [](const char16_t* coded) { s_boxes.push_back(CodedToText(coded)); },
    [](uint32_t channel, const char16_t* coded) {
        // The channel is put in front of the text, so "10:1841(...)" in the tests means text 1841
        // sent to channel 10.
        s_chat.push_back(std::to_string(channel) + ":" + CodedToText(coded));
    },
    [](uint32_t fileId) { s_sounds.push_back(fileId); },
};

class GuildTransaction : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        GuildCliInstall();
        GuildCliShutdown();
        s_boxes.clear();
        s_chat.clear();
        s_sounds.clear();
        GuildTransactionSetSinks(&kRecordingSinks);
        // What the guild window does with the answers.
        m_ui.Answer(GUILD_UI_RESULT, [](uintptr_t p1) {
            // The broadcast's parameter points to two words, the request's id and then the error,
            // in the order in which Result sends them.
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            GuildTransactionOnResult({words[0], words[1]});
        });
        GuildTransactionMgrCreate();
        ASSERT_EQ(Deliver(288, {3, std::string(GUILD_KEY_BYTES, 'k'), u"Hall Keepers"s, u"HK"s, 41,
                                1, 2, 3, 4, 5, 6, 7, 1, 100, 0}),
                  1u);
        // Rank 4 is enough to invite and too low for what needs the leader, so the refusal test
        // runs without changing rank; tests that need rank 5 join again.
        Join(4);
    }
    void TearDown() override {
        // The manager goes first, while its sinks and the guild client are still there.
        GuildTransactionMgrDestroy();
        GuildTransactionSetSinks(nullptr);
        GuildCliShutdown();
        GuildCliUninstall();
        CGameConnFixture::TearDown();
    }
    void Join(uint32_t rank) {
        ASSERT_EQ(Deliver(280, {3, std::string(GUILD_KEY_BYTES, 'k'), rank}), 1u);
        // Reading the sent messages also empties the record, so what joining may have sent does
        // not show up in a test's own checks.
        Sent();
    }
    // Error 0 means success. The message counts as handled even when no request has this id, so
    // ignoring such a result is left to the code behind the client.
    void Result(uint32_t id, uint32_t error) {
        ASSERT_EQ(Deliver(306, {id, error}), 1u);
    }
    static uint32_t Begin(uint32_t type, const char16_t* text, uint32_t number,
                          const char16_t* name) {
        // The operand carries what the request acts on, a text or a number such as an invitation's
        // slot, while the name is what the result texts show.
        return GuildTransactionBegin(type, GuildTransactionOperand{text, number}, name);
    }

    CBroadcastRecorder m_ui{2};
};

TEST_F(GuildTransaction, ARankRefusalAnswersInsideBegin) {
    // Inviting a guild into the alliance needs the leader (rank 5).
    EXPECT_EQ(Begin(GUILD_TRANSACTION_INVITE_GUILD, u"Others", 0, u"Others"), 0u);
    // A refusal costs neither a message nor a pending entry: the answer is given before Begin
    // returns.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(s_boxes, std::vector<std::string>{"632(7=\"Others\")"}) << "the box is up at once";
    EXPECT_EQ(GuildTransactionPendingCount(), 0u);
    // Answering an invitation that is not there: text 642 for an alliance one.
    EXPECT_EQ(Begin(GUILD_TRANSACTION_ACCEPT_ALLIANCE, nullptr, 9, u"Far Guild"), 0u);
    EXPECT_EQ(s_boxes.back(), "642(7=\"Far Guild\")");
    EXPECT_EQ(GuildTransactionPendingCount(), 0u);
}

TEST_F(GuildTransaction, EachPendingRequestGetsItsOwnMessage) {
    const uint32_t a = Begin(GUILD_TRANSACTION_INVITE_MEMBER, u"Ann", 0, u"Ann");
    const uint32_t b = Begin(GUILD_TRANSACTION_INVITE_MEMBER, u"Bob", 0, u"Bob");
    EXPECT_EQ(a, 1u) << "ids start at 1";
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{181, {1, u"Ann"s, 2}}, {181, {2, u"Bob"s, 2}}}));
    EXPECT_EQ(GuildTransactionPendingCount(), 2u);
    // The answers come in the opposite order to the requests, so the right names in the texts show
    // that a result is matched by its id and not by its position.
    Result(b, 0);
    Result(a, 14);
    // The first answer removed the entry. Were it still there, this success would add a second
    // chat line and the exact list below would differ.
    Result(a, 0);   // answered already: ignored
    Result(77, 0);  // never asked: ignored
    EXPECT_EQ(s_chat, std::vector<std::string>{"10:1841(7=\"Bob\")"});
    EXPECT_EQ(s_boxes, std::vector<std::string>{"625(7=\"Ann\")"});
    EXPECT_EQ(GuildTransactionPendingCount(), 0u);
}

TEST_F(GuildTransaction, ResultTexts) {
    struct Case {
        uint32_t type, error;
        const char16_t* name;
        std::string text;
    };
    // Disbanding is decided before the rule for error 11: the same code gives 641 there and 71292
    // for a kick. In the generic text 617, parameter 10 is the nested text for the kind of
    // request, 8 the name and 1 the code, so kicking Zed with error 40 gives 10=[606], 8="Zed",
    // 1=40.
    const Case cases[] = {
        // Disbanding always gets one of its own three texts.
        {GUILD_TRANSACTION_DISBAND, 10, u"", "1852(7=\"\")"},
        {GUILD_TRANSACTION_DISBAND, 19, u"", "643(7=\"\")"},
        {GUILD_TRANSACTION_DISBAND, 11, u"", "641(7=\"\")"},
        {GUILD_TRANSACTION_DISBAND, 99, u"", "641(7=\"\")"},
        // Error 11 without its own text: 71292.
        {GUILD_TRANSACTION_KICK, 11, u"Zed", "71292(7=\"Zed\")"},
        {GUILD_TRANSACTION_REMOVE_GUILD, 11, u"Far", "71292(7=\"Far\")"},
        // Any other unlisted code: the generic text naming the request.
        {GUILD_TRANSACTION_KICK, 40, u"Zed", "617(10=[606],8=\"Zed\",1=40)"},
        {GUILD_TRANSACTION_LEAVE_ALLIANCE, 3, u"", "617(10=[610],8=\"\",1=3)"},
        // Listed pairs, shared rows alike.
        {GUILD_TRANSACTION_DECLINE_ALLIANCE, 3, u"G", "34372(7=\"G\")"},
        {GUILD_TRANSACTION_DEMOTE, 26, u"Zed", "635(7=\"Zed\")"},
        {GUILD_TRANSACTION_CANCEL_MEMBER, 25, u"Zed", "27929(7=\"Zed\")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedToText(GuildTransactionErrorText(c.type, c.error, c.name)), c.text)
            << c.type << "/" << c.error;
    EXPECT_EQ(CodedToText(GuildTransactionSuccessText(GUILD_TRANSACTION_LEAVE, u"")), "27937")
        << "no name, no parameter 7";
    EXPECT_EQ(CodedToText(GuildTransactionSuccessText(GUILD_TRANSACTION_KICK, u"Zed")),
              "1851(7=\"Zed\")");
}

TEST_F(GuildTransaction, JoiningPlaysItsSoundAndOperandlessSendersCarryTheId) {
    EXPECT_EQ(Begin(GUILD_TRANSACTION_ACCEPT_MEMBER, nullptr, 0, u"Far"), 0u)
        << "no invitation in slot 0 yet";
    ASSERT_EQ(Deliver(291, {std::string(GUILD_KEY_BYTES, 'f'), u"Far"s, u"FAR"s, u"Ann"s, 1, 2, 2}),
              1u);
    const uint32_t join = Begin(GUILD_TRANSACTION_ACCEPT_MEMBER, nullptr, 0, u"Far");
    ASSERT_NE(join, 0u);
    // This reading also clears the record, so the comparison after leaving sees message 187 alone.
    EXPECT_EQ(Sent().size(), 1u);
    Result(join, 0);
    EXPECT_EQ(s_chat, std::vector<std::string>{"10:1845(7=\"Far\")"});
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{GUILD_TRANSACTION_JOIN_SOUND});
    const uint32_t leave = Begin(GUILD_TRANSACTION_LEAVE, nullptr, 0, nullptr);
    ASSERT_NE(leave, 0u);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{187, {leave}}}));
    Result(leave, 0);
    EXPECT_EQ(s_chat.back(), "10:27937") << "no name, no parameter 7";
    EXPECT_EQ(s_sounds.size(), 1u) << "only joining sounds";
}

TEST_F(GuildTransaction, ANewManagerStartsAtOneAndForgetsThePending) {
    Join(5);
    Begin(GUILD_TRANSACTION_KICK, u"Zed", 0, u"Zed");
    // The second id being 2 shows that the first kick, whose return value is dropped, was accepted
    // and took id 1.
    const uint32_t second = Begin(GUILD_TRANSACTION_KICK, u"Amy", 0, u"Amy");
    EXPECT_EQ(second, 2u);
    GuildTransactionMgrDestroy();
    // The handler from SetUp stays installed after the manager is gone, so a late result must pass
    // without a chat line.
    Result(second, 0);  // the window closed: nobody listens
    EXPECT_TRUE(s_chat.empty());
    // TearDown destroys this second manager.
    GuildTransactionMgrCreate();
    EXPECT_EQ(GuildTransactionPendingCount(), 0u);
    EXPECT_EQ(Begin(GUILD_TRANSACTION_KICK, u"Zed", 0, u"Zed"), 1u);
    Result(1, 0);
    EXPECT_EQ(s_chat, std::vector<std::string>{"10:1851(7=\"Zed\")"});
}

}  // namespace
