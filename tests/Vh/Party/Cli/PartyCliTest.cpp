// The party client fed through the scripted game server's session: the
// result rule of the battle and travel requests, the build and commit of a
// party with its member view (a golden trace), battle selection from the
// request to the server's answer, the match state's membership lock, the
// value order, the seam of the modules below, and the refused server data
// (unknown parties and players, out-of-order builds, repeated links, slots
// and indices beyond their ranges).
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Party/PartyCli.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A null text gets a printable form of its own, so a message without text can be told apart from
// one with an empty text.
std::string Coded(const char16_t* text) {
    return text ? CodedToText(text) : "(null)";
}

// Typed copies of the payloads that carry pointers.
struct UiResult {
    uint32_t code;
    std::string text;
    // The text is decoded while the payload is at hand. The record then owns its string and does
    // not depend on the sender's pointer when a test looks at it later.
    explicit UiResult(const PartyUiResult& p) : code(p.code), text(Coded(p.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiResult& p) {
    return out << "{" << p.code << ", " << p.text << "}";
}
struct UiIndexResult {
    uint32_t code, index;
    std::string text;
    explicit UiIndexResult(const PartyUiIndexResult& p)
        : code(p.code), index(p.index), text(Coded(p.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiIndexResult& p) {
    return out << "{" << p.code << ", " << p.index << ", " << p.text << "}";
}
struct UiIndexText {
    uint32_t index;
    std::string text;
    explicit UiIndexText(const PartyUiIndexText& p) : index(p.index), text(Coded(p.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiIndexText& p) {
    return out << "{" << p.index << ", " << p.text << "}";
}
struct UiPlayer {
    uint32_t partyId, playerId, flags;
    // The flags are read through the player pointer when the copy is made. A run of flag messages
    // about one player therefore prints the value at each step, not the final value five times.
    explicit UiPlayer(const PartyUiPlayer& p)
        : partyId(p.partyId), playerId(p.player->playerId), flags(p.player->flags) {}
};
std::ostream& operator<<(std::ostream& out, const UiPlayer& p) {
    return out << "{" << p.partyId << ", player " << p.playerId << " flags " << p.flags << "}";
}
struct UiHenchman {
    uint32_t partyId, agentId;
    std::string name;
    explicit UiHenchman(const PartyUiHenchman& p)
        : partyId(p.partyId), agentId(p.henchman->agentId), name(Narrow(p.henchman->name)) {}
};
std::ostream& operator<<(std::ostream& out, const UiHenchman& p) {
    return out << "{" << p.partyId << ", henchman " << p.agentId << " " << p.name << "}";
}
struct UiHero {
    uint32_t partyId, agentId, owner, heroId;
    explicit UiHero(const PartyUiHero& p)
        : partyId(p.partyId),
          agentId(p.hero->agentId),
          owner(p.hero->ownerPlayerId),
          heroId(p.hero->heroId) {}
};
std::ostream& operator<<(std::ostream& out, const UiHero& p) {
    return out << "{" << p.partyId << ", hero " << p.agentId << " of " << p.owner << " id "
               << p.heroId << "}";
}
struct UiMinion {
    uint32_t partyId, agentId;
    // The payload holds a pointer to the agent id, so the id itself has to be read out here.
    explicit UiMinion(const PartyUiMinion& p) : partyId(p.partyId), agentId(*p.agentId) {}
};
std::ostream& operator<<(std::ostream& out, const UiMinion& p) {
    return out << "{" << p.partyId << ", minion " << p.agentId << "}";
}
struct UiMatch {
    uint32_t on, flag;
    std::string text;
    explicit UiMatch(const PartyUiMatch& p) : on(p.on), flag(p.flag), text(Narrow(p.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiMatch& p) {
    return out << "{" << p.on << ", " << p.flag << ", " << p.text << "}";
}
struct UiOffer {
    std::string text;
    uint32_t flag, value;
    explicit UiOffer(const PartyUiOffer& p) : text(Narrow(p.text)), flag(p.flag), value(p.value) {}
};
std::ostream& operator<<(std::ostream& out, const UiOffer& p) {
    return out << "{" << p.text << ", " << p.flag << ", " << p.value << "}";
}
struct UiSearchEntry {
    uint32_t searchId, f6, f7;
    std::string name;
    explicit UiSearchEntry(const PartySearchEntry& p)
        : searchId(p.searchId), f6(p.f6), f7(p.f7), name(Narrow(p.name)) {}
};
std::ostream& operator<<(std::ostream& out, const UiSearchEntry& p) {
    return out << "{search " << p.searchId << " " << p.name << " " << p.f6 << " " << p.f7 << "}";
}
struct UiSearchChange {
    UiSearchEntry entry;
    uint32_t mask;
    // The entry is copied in full along with the mask. Two changes to one entry in a row each keep
    // the name and values they were made from.
    explicit UiSearchChange(const PartyUiSearchChange& p) : entry(*p.entry), mask(p.mask) {}
};
std::ostream& operator<<(std::ostream& out, const UiSearchChange& p) {
    return out << "{" << p.entry << ", " << p.mask << "}";
}
struct UiTables {
    std::vector<uint32_t> ids, rows;
    // Each row contributes three words to one flat list, so two rows print as six numbers. The ids
    // are copied by count, which lets 65535 appear as an ordinary id in the output.
    explicit UiTables(const PartyCliTables& p) : ids(p.ids, p.ids + p.idCount) {
        for (uint32_t k = 0; k < p.rowCount; ++k)
            rows.insert(rows.end(), p.rows[k].v, p.rows[k].v + 3);
    }
};
std::ostream& operator<<(std::ostream& out, const UiTables& p) {
    out << "{ids";
    for (uint32_t id : p.ids)
        out << " " << id;
    out << "; rows";
    for (uint32_t v : p.rows)
        out << " " << v;
    return out << "}";
}

// Packs the values low byte first, the form in which message 471 takes its ids: 5 becomes 05 00
// and 0xffff becomes ff ff.
std::string U16Bytes(const std::vector<uint16_t>& values) {
    std::string bytes;
    for (uint16_t v : values) {
        bytes.push_back(char(v & 0xff));
        bytes.push_back(char(v >> 8));
    }
    return bytes;
}

// Joins the scripted connection with recorders for interface messages, agent view calls and log
// lines. A test sends server messages or calls the client, then takes what was recorded. Taking
// empties a recorder, so each check covers only the steps since the last take.
class PartyCliTest : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        // The context is replaced before the install, so the client starts with no flags, match
        // state or lock count left by an earlier test.
        FreshContext();
        PartyCliInstall();
        // Drops whatever was recorded during setup, so that a test's first take begins with its
        // own messages.
        m_ui.TakeIds();
        // Each registration ties a message number to its payload type and to the copy that is
        // recorded for it. The Payload calls in the tests and the text from UiText rely on these
        // pairs; a message without one is shown as plain words.
        m_ui.Typed<PartyUiResult, UiResult>(PARTY_UI_RESULT);
        m_ui.Typed<PartyUiResult, UiResult>(PARTY_UI_BATTLE_RESULT);
        m_ui.Typed<PartyUiResult, UiResult>(PARTY_UI_163_RESULT);
        m_ui.Typed<PartyUiIndexResult, UiIndexResult>(PARTY_UI_TRAVEL_RESULT);
        m_ui.Typed<PartyUiIndexText, UiIndexText>(PARTY_UI_INDEX_TEXT);
        m_ui.Typed<PartyUiPlayer, UiPlayer>(PARTY_UI_PLAYER_ADDED);
        // These five flag messages share the payload of the player-added message, so one copy type
        // serves them all.
        for (uint32_t n :
             {PARTY_UI_PLAYER_BIT0_SET, PARTY_UI_PLAYER_BIT0_CLEARED, PARTY_UI_PLAYER_BIT2_SET,
              PARTY_UI_PLAYER_BIT2_CLEARED, PARTY_UI_PLAYER_BIT1})
            m_ui.Typed<PartyUiPlayer, UiPlayer>(n);
        m_ui.Typed<PartyUiHenchman, UiHenchman>(PARTY_UI_HENCHMAN_ADDED);
        m_ui.Typed<PartyUiHero, UiHero>(PARTY_UI_HERO_ADDED);
        m_ui.Typed<PartyUiMinion, UiMinion>(PARTY_UI_MINION_ADDED);
        m_ui.Typed<PartyUiMatch, UiMatch>(PARTY_UI_MATCH);
        m_ui.Typed<PartyUiOffer, UiOffer>(PARTY_UI_OFFER);
        m_ui.Typed<PartySearchEntry, UiSearchEntry>(PARTY_UI_SEARCH_ADDED);
        m_ui.Typed<PartyUiSearchChange, UiSearchChange>(PARTY_UI_SEARCH_CHANGED);
        m_ui.Typed<PartyCliTables, UiTables>(PARTY_UI_TABLES);
        m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    }
    void TearDown() override {
        // The client is uninstalled before its context goes away, and the connection underneath is
        // taken down last, the reverse of the setup.
        PartyCliUninstall();
        FreshContext();
        CGameConnFixture::TearDown();
    }
    // A new context: the state word, match state and lock count survive a
    // game reset, so tests start from none.
    static void FreshContext() {
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        // Emptying the slot after the destruction keeps the destroyed context from being found
        // through it.
        PropSet(PROP_SLOT_PARTY, nullptr);
    }
    static PartyClient::Context* Ctx() {
        return PartyClient::GetContext();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        // The count of one says that the message was delivered, not that its content was accepted:
        // refused messages pass here as well. A failed assertion leaves only this helper, and the
        // calling test runs on.
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // Party id built from players, then made the own party.
    void BuildOwn(uint32_t partyId, const std::vector<uint32_t>& players, bool leader = true) {
        // The order matters. 466 opens a build, 459 adds to it and 467 commits it; only then can
        // 434 name the party as the own one, since 434 for an unknown party is refused. The leader
        // argument sets or clears flag 0x80.
        Send(466, {partyId});
        for (uint32_t player : players)
            Send(459, {partyId, player, 0});
        Send(467, {partyId});
        Send(434, {partyId, leader ? 1u : 0u});
    }
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        // Sent hands over the messages and empties the list, which is why tests also call it alone
        // to drop earlier traffic.
        for (const NetPeerMsg& msg : Sent())
            out.push_back(NetPeerDescribe(msg));
        return out;
    }
    // The interface's messages since the last take: a typed payload as its
    // copy prints, word payloads as their words up to the last non-zero one.
    std::vector<std::string> UiText() {
        // The calls are copied before TakeLike, because the take empties the recorder. Both lists
        // come from the same recording, so index i names the same message in each.
        const std::vector<RecordedUiCall> calls = m_ui.Calls();
        const std::vector<RecordedUiMsg> msgs = m_ui.TakeLike({});
        std::vector<std::string> out;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].payload.has_value() || !calls[i].p1) {
                out.push_back(calls[i].text);
                continue;
            }
            std::vector<uint32_t> words = msgs[i].words;
            // Trailing zeros cannot be told from unused words, so they are dropped. A lock message
            // with 0 therefore prints as 0x12a {}, while zeros before a non-zero word stay.
            while (!words.empty() && !words.back())
                words.pop_back();
            std::ostringstream line;
            line << "0x" << std::hex << calls[i].n << std::dec << " {";
            for (size_t k = 0; k < words.size(); ++k)
                line << (k ? " " : "") << words[k];
            out.push_back(line.str() + "}");
        }
        return out;
    }
    size_t Errors() {
        // Draining means that each call counts only the error lines since the previous call.
        return m_log.Drain().size();
    }
    // The member view of a party as text.
    static std::string View(uint32_t partyId) {
        // Writes one line per member with position, kind and id, such as "0 player 100". Comparing
        // two such texts finds a change in order as well as in membership.
        std::ostringstream out;
        const uint32_t count = PartyCliGetMemberCount(partyId);
        for (uint32_t n = 0; n < count; ++n) {
            const PartyMember* m = PartyCliGetMember(partyId, n);
            out << m->position << (m->kind == PARTY_MEMBER_PLAYER ? " player " : " agent ") << m->id
                << "\n";
        }
        return out.str();
    }

    CAvCallLog m_av;
    CBroadcastRecorder m_ui{4};
    CLogCapture m_log;
};

// ---------------------------------------------------------------------------
// The result rule

struct RuleCase {
    const char* name;
    uint32_t flags;
    uint32_t matchState;
    // A plain function pointer, so the small wrappers below fix the arguments. The test also
    // compares it with Enter and Leave to know which kind of refusal notice to expect.
    uint32_t (*request)();
    uint32_t code;
    uint32_t sent;  // the message sent, 0 for none
    uint32_t flagsAfter;
};

uint32_t Enter() {
    return PartyCliBattleEnter();
}
uint32_t Leave() {
    return PartyCliBattleLeave();
}
// Slot 2 is the one the rule test fills before each case; slot 5 stays empty, so the same request
// fails there for lack of a battle.
uint32_t ChooseSlot2() {
    return PartyCliBattleChoose(2, u"go");
}
uint32_t ChooseEmptySlot() {
    return PartyCliBattleChoose(5, u"go");
}
// PARTY_NO_MISSION selects message 165, and a real mission such as 120 selects 166. The rule in
// front of both is the same.
uint32_t TravelHome() {
    return PartyCliTravel(PARTY_NO_MISSION, 9, 3);
}
uint32_t TravelTo() {
    return PartyCliTravel(120, 9, 3);
}

// Flags: 0x80 leader, 0x40 selection, and 0x01, 0x02 and 0x04 for a pending battle, 163 or travel
// request. Results: 81 sent, 2 pending, 43 wrong state, 56 not the leader. Pending is tested
// first: 0x42 lacks the lead and is in selection, yet gives 2. A refused choice with 0xc4 also
// drops the travel bit and leaves 0xc0, while a refused enter with 0x84 keeps it.
const RuleCase RULE_CASES[] = {
    {"EnterLeader", 0x80, 0, Enter, 81, 152, 0x81},
    {"EnterBattlePending", 0x81, 0, Enter, 2, 0, 0x81},
    {"EnterTravelPending", 0x84, 0, Enter, 2, 0, 0x84},
    {"EnterInSelection", 0xc0, 0, Enter, 43, 0, 0xc0},
    {"EnterNotLeader", 0x00, 0, Enter, 56, 0, 0x00},
    {"PendingBeforeNotAllowed", 0x42, 0, Enter, 2, 0, 0x42},
    {"LeaveInSelection", 0xc0, 0, Leave, 81, 153, 0xc1},
    {"LeaveOutsideSelection", 0x80, 0, Leave, 43, 0, 0x80},
    {"LeaveNotLeader", 0x40, 0, Leave, 56, 0, 0x40},
    {"ChooseBattle", 0xc0, 0, ChooseSlot2, 81, 164, 0xc4},
    {"ChooseNoBattle", 0xc0, 0, ChooseEmptySlot, 43, 0, 0xc0},
    {"ChooseNotLeader", 0x40, 0, ChooseSlot2, 56, 0, 0x40},
    {"ChooseWhilePendingClearsTravelBit", 0xc4, 0, ChooseSlot2, 2, 0, 0xc0},
    {"TravelNoMission", 0x80, 0, TravelHome, 81, 165, 0x84},
    {"TravelToMission", 0x80, 0, TravelTo, 81, 166, 0x84},
    {"TravelInMatch", 0x80, 2, TravelTo, 43, 0, 0x80},
    {"TravelNotLeader", 0x00, 0, TravelTo, 56, 0, 0x00},
    {"TravelWhile163Pending", 0x82, 0, TravelTo, 2, 0, 0x82},
};

class PartyCliRuleTest : public PartyCliTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(PartyCliRuleTest, ResultCodeAndSend) {
    const RuleCase& c = GetParam();
    // Puts a battle into slot 2 for the choose cases. Its announcement is taken off the recorder
    // next, so that only the request's own messages are judged.
    Send(435, {2, 1, u"Arena"s, 0, 0, 0});
    m_ui.TakeIds();
    // The state is written straight into the context, so a row can set combinations without the
    // messages that would lead to them.
    Ctx()->flags = c.flags;
    Ctx()->matchState = c.matchState;
    EXPECT_EQ(c.request(), c.code);
    const std::vector<NetPeerMsg> sent = Sent();
    if (c.sent) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, c.sent);
    } else {
        EXPECT_TRUE(sent.empty()) << NetPeerDescribe(sent[0]);
    }
    EXPECT_EQ(PartyCliGetFlags(), c.flagsAfter);
    // A refusal is told: 152/153 in the chat and as a result, 164-166 as a
    // travel result without a chat line.
    const std::vector<RecordedUiCall> calls = m_ui.Calls();
    if (c.code == PARTY_RESULT_OK) {
        // A request that goes out tells the interface nothing; a notice comes only with a refusal
        // here or with the server's later answer.
        EXPECT_TRUE(calls.empty());
    } else if (c.request == Enter || c.request == Leave) {
        ASSERT_EQ(calls.size(), 2u);
        // The chat line comes first and the result second; the payload indices depend on that
        // order.
        EXPECT_EQ(m_ui.Payload<UiCommText>(0).channel, PARTY_CHAT_CHANNEL);
        EXPECT_EQ(m_ui.Payload<UiCommText>(0).text, Coded(PartyCliResultText(c.code)));
        EXPECT_EQ(m_ui.Payload<UiResult>(1).code, c.code);
    } else {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(m_ui.Payload<UiIndexResult>(0).code, c.code);
        // Index 8 is the first one past the index texts, so it stands for no entry, and the result
        // code alone tells what happened.
        EXPECT_EQ(m_ui.Payload<UiIndexResult>(0).index, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rule, PartyCliRuleTest, ::testing::ValuesIn(RULE_CASES),
                         [](const ::testing::TestParamInfo<RuleCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(PartyCliTest, RequestsOnTheWire) {
    // Party 7 is built with one player and then invites the own party through 453. It is thus in
    // the incoming list only, which is what lets the two answers go out and the cancel fail.
    Send(466, {7});
    Send(459, {7, 40, 0});
    Send(467, {7});
    Send(453, {7});
    BuildOwn(3, {11, 12});
    Sent();
    // The requests below need the lead, and 167 also needs its allowance. Both are set directly
    // instead of through 458 and 472.
    Ctx()->flags = PARTY_FLAG_LEADER | PARTY_FLAG_167_ALLOWED;
    PartyCliInviteInAnswerA(7);
    PartyCliInviteInAnswerB(7);
    EXPECT_FALSE(PartyCliInviteOutCancel(7)) << "7 invited us; we did not invite it";
    PartyCliInviteName(u"Someone");
    // A kick only asks the server. Player 12 stays in the party until a removal arrives, so
    // request 162 further down still finds the two members it needs.
    PartyCliKickPlayer(12);
    PartyCliSearchAdvertise(2, u"Come along", 99);
    PartyCliRequest162();
    EXPECT_TRUE(PartyCliRequest167());
    PartyCliSetFlag4(1);
    PartyCliRequestTables();
    const uint8_t data[16] = {1, 2, 3};
    // The second value is cut to a byte, 0x1ff to 0xff, and in the next call the first value is
    // cut to 16 bits, 0x12345 to 0x2345.
    PartyCliSend176(data, 0x1ff);
    PartyCliSend177(0x12345, 2, 3, 4, 5);
    EXPECT_EQ(
        SentText(),
        (std::vector<std::string>{
            NetPeerDescribe({156, {7}}), NetPeerDescribe({158, {7}}),
            NetPeerDescribe({161, {u"Someone"s}}), NetPeerDescribe({169, {12}}),
            NetPeerDescribe({170, {2, u"Come along"s, 0}}), NetPeerDescribe({162, {}}),
            NetPeerDescribe({167, {}}), NetPeerDescribe({155, {1}}), NetPeerDescribe({154, {}}),
            NetPeerDescribe({176, {std::string("\1\2\3\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0xff}}),
            NetPeerDescribe({177, {0x2345, 2, 3, 4, 5}})}));
    // The flag is set by the request itself; no answer from the server has been delivered.
    EXPECT_TRUE(PartyCliIsFlag4Set());

    // Not the leader: the leader-only requests send nothing.
    Ctx()->flags = 0;
    PartyCliInviteInAnswerA(7);
    PartyCliInvitePlayer(5);
    PartyCliHenchmanToggle(5);
    PartyCliSearchWithdraw();
    EXPECT_FALSE(PartyCliRequest167()) << "167 needs the leader and its allowance";
    EXPECT_TRUE(Sent().empty());
}

// The mission status panel's enter button: the allowance from 472 is the
// state it tests, and entering is request 167 under its rule.
TEST_F(PartyCliTest, EnteringTheMissionNeedsTheAllowanceAndTheLead) {
    BuildOwn(2, {1}, false);
    Sent();
    EXPECT_FALSE(PartyCliHasState());
    EXPECT_FALSE(PartyCliRequestEnter());
    // Message 472 grants the allowance whoever leads the party, so the state shows before the
    // player may act on it.
    Send(472, {});
    EXPECT_TRUE(PartyCliHasState());
    EXPECT_FALSE(PartyCliRequestEnter()) << "only the leader enters";
    // 458 hands over the lead without a new 434, and the allowance received earlier still holds.
    Send(458, {1});
    EXPECT_TRUE(PartyCliRequestEnter());
    EXPECT_FALSE(PartyCliRequestEnter()) << "one request at a time";
    EXPECT_EQ(SentText(), std::vector<std::string>{NetPeerDescribe({167, {}})});
}

TEST_F(PartyCliTest, Request162NeedsTwoMembersAnd163OnePending) {
    // Called with no own party at all, then with a party of one. Neither may send.
    PartyCliRequest162();
    BuildOwn(3, {11});
    PartyCliRequest162();
    EXPECT_TRUE(Sent().empty()) << "fewer than two members";
    // A henchman counts as a member here, so one player and one henchman reach the two that
    // request 162 needs.
    Send(447, {3, 900, u"Hench"s, 1, 2});
    PartyCliRequest162();
    EXPECT_EQ(Sent().size(), 1u);

    m_ui.TakeIds();
    EXPECT_EQ(PartyCliRequest163(), PARTY_RESULT_OK);
    // The repeated 163 is answered with not allowed, where the battle and travel requests answer
    // pending. The refusal is told in the chat and as a result.
    EXPECT_EQ(PartyCliRequest163(), PARTY_RESULT_NOT_ALLOWED);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(m_ui.TakeIds(), (std::vector<uint32_t>{COMM_UI_CHANNEL_TEXT, PARTY_UI_RESULT}));
    // The server's answer clears the pending bit and brings its own code, 12, whose text goes to
    // the chat and the result.
    Send(470, {12});
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_163_PENDING, 0u);
    ASSERT_EQ(m_ui.Calls().size(), 2u);
    EXPECT_EQ(m_ui.Payload<UiResult>(1).code, 12u);
    EXPECT_EQ(m_ui.Payload<UiResult>(1).text, Coded(TextEncodeId(2588)));
}

TEST_F(PartyCliTest, ResultTexts) {
    EXPECT_EQ(PartyCliResultStringId(0), 59896u);
    EXPECT_EQ(PartyCliResultStringId(80), 89156u);
    EXPECT_EQ(PartyCliResultStringId(81), 100298u);
    // No text of its own, and codes past the table: the generic text.
    for (uint32_t code : {2u, 6u, 34u, 41u, 42u, 81u, 200u, 0xffffffffu})
        EXPECT_EQ(Coded(PartyCliResultText(code)), Coded(TextEncodeId(2599))) << code;
    // Code 71 has a text with a parameter, and that parameter is itself a coded text, so the
    // expected value is nested in the same way.
    EXPECT_EQ(Coded(PartyCliResultText(71)),
              Coded(TextEncodeFormat(82876, {TextCoded(TEXT_PARAM_CODED1, TextEncodeId(82779))})));
    EXPECT_NE(Coded(PartyCliResultText(47)).find("1="), std::string::npos)
        << "numbers of the mission row";
    EXPECT_EQ(Coded(PartyCliIndexText(0)), Coded(TextEncodeId(33746)));
    EXPECT_EQ(Coded(PartyCliIndexText(7)), Coded(TextEncodeId(51804)));
    // Unlike the result texts, an index past the last entry, 7, gives null and no generic text.
    EXPECT_EQ(PartyCliIndexText(8), nullptr);
}

// ---------------------------------------------------------------------------
// Build and commit, member view

TEST_F(PartyCliTest, BuildCommitAndMemberViewGolden) {
    std::ostringstream trace;
    // Each call takes everything recorded since the last one and writes it under the given title.
    // It has to follow directly after the messages it describes, or their effects would appear
    // under the next step.
    auto step = [&](const std::string& what) {
        trace << "== " << what << "\n";
        for (const std::string& line : UiText())
            trace << "ui " << line << "\n";
        for (const std::string& line : m_av.Take())
            trace << "av " << line << "\n";
    };
    Send(466, {5});
    Send(459, {5, 100, 1});
    Send(459, {5, 101, 6});
    // The heroes arrive in the opposite order of their owners, so the view shows whether they are
    // placed by owner or by arrival.
    Send(450, {5, 101, 901, 0, 1});
    Send(450, {5, 100, 900, 3, 7});
    Send(450, {5, 999, 902, 4, 0});  // its owner is not in the party
    Send(447, {5, 800, u"Bram"s, 1, 2});
    step("466, players, heroes, henchman: nothing told while building");
    EXPECT_EQ(PartyCliGetPlayerCount(5), 0u) << "not committed yet";
    Send(467, {5});
    step("467 commits");
    Send(434, {5, 1});
    step("434 names it the own party, leader");
    // The minion and the players' values come from client calls and not from server messages. They
    // act on the committed party and would have had nothing to act on before 467.
    PartyCliAddMinion(5, 700);
    PartyCliSetPlayerValue(100, 5000);
    PartyCliSetPlayerValue(101, 5001);
    step("a minion, the players' agents");
    trace << "view of 0:\n" << View(0);
    EXPECT_EQ(View(0), View(5)) << "party id 0 and the own id address one record";

    // Rebuilt onto the existing id: players, heroes and henchmen are
    // replaced, the minion stays, and player 101 keeps its value.
    Send(466, {5});
    Send(459, {5, 101, 0});
    Send(459, {5, 102, 0});
    Send(450, {5, 102, 903, 2, 0});
    Send(467, {5});
    step("466/467 again onto the own party");
    trace << "view of 0:\n" << View(0);
    trace << "value player 0: "
          << (PartyCliGetValuePlayer(0) ? PartyCliGetValuePlayer(0)->playerId : 0)
          << ", 1: " << (PartyCliGetValuePlayer(1) ? PartyCliGetValuePlayer(1)->playerId : 0)
          << "\n";
    const PartyMember* hero = PartyCliFindMemberByAgent(0, 903);
    ASSERT_NE(hero, nullptr);
    // The order is 101 at 0, 102 at 1, and then hero 903, whose owner is 102.
    EXPECT_EQ(hero->position, 2u) << "after its owner, the second player";
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 900), nullptr) << "the old hero is gone";
    EXPECT_EQ(PartyCliFindMemberByPlayer(0, 102)->position, 1u);
    // The hero whose owner was absent does not cause an error line either.
    EXPECT_EQ(Errors(), 0u);
    GoldenCompare(GoldenPath("tests/Vh/Party/Cli/Golden", "BuildAndCommit"), trace.str());
}

TEST_F(PartyCliTest, ValueOrderFollowsPlayerIdsThroughRemovals) {
    BuildOwn(4, {10, 11, 12});
    // The values are set in the order 10, 12, 11. The rank follows the most recent setting, so 11
    // comes first, then 12, then 10.
    PartyCliSetPlayerValue(10, 500);
    PartyCliSetPlayerValue(12, 502);
    PartyCliSetPlayerValue(11, 501);
    m_ui.TakeIds();
    // 464 shifts the list: the order must still name the right players.
    Send(464, {4, 10});
    ASSERT_NE(PartyCliGetValuePlayer(0), nullptr);
    EXPECT_EQ(PartyCliGetValuePlayer(0)->playerId, 11u);
    EXPECT_EQ(PartyCliGetValuePlayer(1)->playerId, 12u);
    EXPECT_EQ(PartyCliGetValuePlayer(2), nullptr);
    m_ui.TakeIds();
    // Clearing the most recent names the next one; clearing another names
    // none.
    PartyCliSetPlayerValue(11, 0);
    PartyCliSetPlayerValue(20, 7);  // not in the own party: nothing
    // Outside a build, 459 adds the player to the committed party at once, so player 13 can take a
    // value on the next line.
    Send(459, {4, 13, 0});
    PartyCliSetPlayerValue(13, 503);
    PartyCliSetPlayerValue(12, 0);
    // The empty words for the added player leave that payload uncompared. In the last message 12
    // was not the most recent, since 13 was, so no successor is named and the first two words are
    // 0.
    EXPECT_EQ(m_ui.TakeLike({{PARTY_UI_VALUE, {12, 502, 11}},
                             {PARTY_UI_PLAYER_ADDED, {}},
                             {PARTY_UI_VALUE, {13, 503, 0}},
                             {PARTY_UI_VALUE, {0, 0, 12}}}),
              (std::vector<RecordedUiMsg>{{PARTY_UI_VALUE, {12, 502, 11}},
                                          {PARTY_UI_PLAYER_ADDED, {}},
                                          {PARTY_UI_VALUE, {13, 503, 0}},
                                          {PARTY_UI_VALUE, {0, 0, 12}}}));
    EXPECT_EQ(PartyCliGetValuePlayer(0)->playerId, 13u);
    EXPECT_EQ(PartyCliGetValuePlayer(1), nullptr);
}

// ---------------------------------------------------------------------------
// Battles and the state word against the server

TEST_F(PartyCliTest, BattleEnterAnsweredBy440ThenSelection) {
    BuildOwn(2, {1});
    m_ui.TakeIds();
    m_av.Take();
    EXPECT_EQ(PartyCliBattleEnter(), PARTY_RESULT_OK);
    EXPECT_EQ(SentText(), std::vector<std::string>{NetPeerDescribe({152, {}})});
    EXPECT_EQ(PartyCliBattleEnter(), PARTY_RESULT_PENDING) << "one request at a time";
    EXPECT_TRUE(Sent().empty());
    m_ui.TakeIds();
    // The answer clears the pending bit and carries code 9. The interface gets the matching text
    // in the chat and then the result, the same pair as for a local refusal.
    Send(440, {9});
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_BATTLE_PENDING, 0u);
    ASSERT_EQ(m_ui.Calls().size(), 2u);
    EXPECT_EQ(m_ui.Payload<UiCommText>(0).text, Coded(TextEncodeId(55091)));
    EXPECT_EQ(m_ui.Payload<UiResult>(1).code, 9u);
    m_ui.TakeIds();

    // Selection: the lock, the battles, one chosen, the server's answer.
    Send(441, {});
    EXPECT_TRUE(PartyCliIsFlag6Set());
    EXPECT_TRUE(PartyCliHasPendingRecord());
    Send(435, {0, 1, u"Hill"s, 10, 1, 0});
    Send(437, {3, 2, u"Quiet"s, 11, 2, 0});
    Send(435, {1, 6, u"Cup"s, 12, 3, 0});
    EXPECT_EQ(
        m_ui.TakeLike({{PARTY_UI_LOCK, {1}}, {PARTY_UI_SELECTION, {1}}, {PARTY_UI_BATTLES, {}}}),
        (std::vector<RecordedUiMsg>{
            {PARTY_UI_LOCK, {1}}, {PARTY_UI_SELECTION, {1}}, {PARTY_UI_BATTLES, {}}}))
        << "437 and a type-6 battle are not announced";
    // The cursor starts at zero and is moved on by each call. The walk passes over the empty slot
    // 2 and the hidden battle in slot 1, so a slot number has to be taken from the battle and not
    // counted.
    uint32_t cursor = 0;
    std::vector<uint32_t> visible;
    while (const PartyBattle* battle = PartyCliBattleEnum(&cursor))
        visible.push_back(battle->slot);
    EXPECT_EQ(visible, (std::vector<uint32_t>{0, 3})) << "type 6 needs its tournament";
    EXPECT_EQ(Narrow(PartyCliBattleGet(3)->name), "Quiet");
    EXPECT_EQ(PartyCliBattleChoose(3, u"now"), PARTY_RESULT_OK);
    EXPECT_EQ(SentText(), std::vector<std::string>{NetPeerDescribe({164, {3, u"now"s}})});
    // 483 answers the choice and clears the travel bit, which choosing a battle shares with the
    // travel requests.
    Send(483, {44});
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_TRAVEL_PENDING, 0u);
    Send(439, {0});
    EXPECT_EQ(PartyCliBattleGet(0), nullptr);
    // Ending the selection empties the remaining slots and gives back the lock, so slot 3 is gone
    // without a 439 of its own.
    Send(442, {});
    EXPECT_FALSE(PartyCliIsFlag6Set());
    EXPECT_FALSE(PartyCliHasPendingRecord());
    EXPECT_EQ(PartyCliBattleGet(3), nullptr);
    const std::vector<uint32_t> ids = m_ui.TakeIds();
    // By message: 483 gives the travel result, 439 the first battles message, and 442 the last
    // three. The lock is released at the end.
    EXPECT_EQ(ids, (std::vector<uint32_t>{PARTY_UI_TRAVEL_RESULT, PARTY_UI_BATTLES,
                                          PARTY_UI_BATTLES, PARTY_UI_SELECTION, PARTY_UI_LOCK}));
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(PartyCliTest, MatchStateAndSelectionShareTheLock) {
    Send(441, {});
    // Match state 2 takes the lock a second time and sets the offer flag with the same text. The
    // mask 0xe keeps bits 1 to 3, of which only the offer bit may be on.
    Send(473, {2, 1, u"Fight!"s});
    EXPECT_TRUE(PartyCliIsMatchActive());
    EXPECT_EQ(PartyCliGetFlags() & 0xe, PARTY_FLAG_OFFER);
    EXPECT_EQ(Ctx()->lockCount, 2u);
    // The lock message appears once although the count is 2: only the change from free to held is
    // told.
    EXPECT_EQ(UiText(), (std::vector<std::string>{"0x12a {1}", "0x118 {1}", "0x130 {1, 1, Fight!}",
                                                  "0x12d {Fight!, 1, 0}"}));
    Send(473, {3, 0, u""s});  // another non-zero state: stored, no lock
    EXPECT_TRUE(PartyCliIsBusy()) << "match state 3 keeps the party busy";
    // The count goes from 2 to 1 here, so nothing is unlocked yet. State 0 below gives back the
    // match's share, and only then does the lock message with 0 follow, as the last line.
    Send(442, {});
    EXPECT_TRUE(PartyCliHasPendingRecord()) << "the match still holds the lock";
    Send(473, {0, 0, u""s});
    EXPECT_FALSE(PartyCliHasPendingRecord());
    EXPECT_FALSE(PartyCliIsBusy());
    const std::vector<std::string> text = UiText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), "0x12a {}");
    Send(445, {1});
    EXPECT_TRUE(PartyCliIsBusy()) << "bit 0 of the value setting";
}

TEST_F(PartyCliTest, StateWordMessages) {
    BuildOwn(2, {1}, false);
    EXPECT_FALSE(PartyCliIsFlag7Set());
    // The lead was refused in the build above, so this 458 alone sets flag 0x80.
    Send(458, {1});
    EXPECT_TRUE(PartyCliIsFlag7Set());
    Send(443, {77, 1, u"Offer"s});
    Send(446, {1});
    Send(469, {});
    Send(472, {});
    // The bits add up to 0x1b8. Comparing the whole word also shows that none of the messages
    // touched a bit of another.
    EXPECT_EQ(PartyCliGetFlags(), 0x80u | 0x8 | 0x10 | 0x100 | 0x20);
    Send(443, {77, 0, u""s});
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_OFFER, 0u);
    Send(475, {2, 9});
    // Party id 0 stands for the own party, so this reads the 9 just stored for party 2.
    EXPECT_EQ(PartyCliGetSortValue(0), 9u);
    m_ui.TakeIds();
    Send(475, {3, 9});  // unknown party: refused
    EXPECT_TRUE(m_ui.TakeIds().empty());
    // After the packed ids comes the row count, 2, and then three values for each row.
    Send(471, {U16Bytes({5, 6, 0xffff}), 2, 1, 2, 3, 4, 5, 6});
    ASSERT_NE(PartyCliGetTables(), nullptr);
    EXPECT_EQ(UiText(), std::vector<std::string>{"0x12e {ids 5 6 65535; rows 1 2 3 4 5 6}"});
    PartyCliRequestTables();
    EXPECT_TRUE(Sent().empty()) << "tables held: answered from the cache";
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{PARTY_UI_TABLES});
    Send(485, {3});
    Send(486, {7});
    Send(484, {u"Server says"s});
    // 485 and 486 take an index into the index texts. 484 brings its own text, so its index is 8,
    // past the table, and the text prints as a question mark.
    EXPECT_EQ(UiText(), (std::vector<std::string>{
                            "0x13a {81, 3, " + Coded(TextEncodeId(2622)) + "}",
                            "0x13e {7, " + Coded(TextEncodeId(51804)) + "}", "0x13a {81, 8, ?}"}));
}

// ---------------------------------------------------------------------------
// Members and invitations

TEST_F(PartyCliTest, PlayersHenchmenHeroesAndMinions) {
    BuildOwn(2, {1, 2});
    // Party 9 is built empty and is not the own party, so its messages below carry its id, while
    // those of party 2 carry 0.
    Send(466, {9});
    Send(467, {9});
    m_ui.TakeIds();
    m_av.Take();
    // Each message changes one bit of player 1: set 1, set 4 to make 5, set 2 to make 7, clear 4
    // to leave 3, clear 1 to leave 2.
    Send(462, {2, 1});
    Send(461, {2, 1});
    Send(465, {2, 1, 1});
    Send(460, {2, 1});
    Send(463, {2, 1});
    EXPECT_EQ(UiText(), (std::vector<std::string>{
                            "0x124 {0, player 1 flags 1}", "0x127 {0, player 1 flags 5}",
                            "0x129 {0, player 1 flags 7}", "0x125 {0, player 1 flags 3}",
                            "0x126 {0, player 1 flags 2}"}));
    EXPECT_TRUE(PartyCliGetPlayerFlag1(0, 1));
    // An unknown party counts as having the flag, so a caller cannot take true as proof that the
    // player exists.
    EXPECT_TRUE(PartyCliGetPlayerFlag1(55, 1)) << "no such party";

    Send(447, {9, 300, u"Ansel"s, 1, 2});
    Send(447, {9, 300, u"Ansel"s, 1, 2});  // already there: refused
    EXPECT_EQ(Errors(), 1u);
    // Hero 301 has hero id 0, so its removal refreshes the agent but sends no interface message;
    // hero 302 with id 5 gets both.
    Send(450, {9, 1, 301, 0, 4});
    Send(451, {9, 1, 301});  // hero id 0: refreshed, not announced
    Send(450, {9, 1, 302, 5, 4});
    Send(451, {9, 1, 302});
    Send(448, {9, 300});
    Send(449, {9});
    EXPECT_EQ(UiText(), (std::vector<std::string>{
                            "0x11b {9, henchman 300 Ansel}", "0x11e {9, hero 301 of 1 id 0}",
                            "0x11e {9, hero 302 of 1 id 5}", "0x11f {9 302 1 5}", "0x11c {9 300}",
                            "0x11d {9}"}));
    // Adding and removing each refresh the agent concerned, and the end of a party refreshes all.
    // The refused second henchman adds no call.
    EXPECT_EQ(m_av.Take(),
              (std::vector<std::string>{"Refresh 300", "Refresh 301", "Refresh 301", "Refresh 302",
                                        "Refresh 302", "Refresh 300", "RefreshAll"}));

    PartyCliAddMinion(9, 400);
    PartyCliAddMinion(9, 400);  // already there: refused
    EXPECT_EQ(Errors(), 1u);
    // Adding a minion creates the record for party 12 by itself, so a minion may come before its
    // party's build.
    PartyCliAddMinion(12, 401);  // a party the server did not describe yet
    EXPECT_EQ(PartyCliGetMinionCount(9), 1u);
    EXPECT_EQ(PartyCliGetMinionCount(12), 1u);
    PartyCliRemoveMinion(9, 400);
    // Removing a minion that is already gone is silent: no message, and no error line in the count
    // at the end.
    PartyCliRemoveMinion(9, 400);
    EXPECT_EQ(UiText(), (std::vector<std::string>{"0x13b {9, minion 400}", "0x13b {12, minion 401}",
                                                  "0x13c {9 400}"}));
    Send(464, {2, 2});
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(PartyCliTest, InvitationListsKeepTheirCounts) {
    for (uint32_t id : {7u, 8u, 9u}) {
        Send(466, {id});
        // Each party gets a henchman numbered 600 plus its id, so 608 can only be found through
        // party 8.
        Send(447, {id, 600 + id, u"H"s, 0, 0});
        Send(467, {id});
    }
    m_ui.TakeIds();
    Send(453, {7});
    Send(452, {8});
    Send(452, {9});
    EXPECT_EQ(PartyCliGetInviteInCount(), 1u);
    EXPECT_EQ(PartyCliGetInviteOutCount(), 2u);
    TArray<uint32_t> ids;
    // The list starts with an entry of its own to show that the call adds to it and does not clear
    // it.
    ids.Add(1);
    PartyCliGetInviteOut(&ids);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{1, 8, 9}))
        << "appended";
    EXPECT_TRUE(PartyCliIsInviteOutHenchman(608));
    EXPECT_FALSE(PartyCliIsInviteOutHenchman(607));

    // Each ending names the list it ends; one for the other list is refused.
    Send(455, {8});
    Send(454, {7});
    Send(452, {7});
    Send(453, {8});
    EXPECT_EQ(Errors(), 4u);
    EXPECT_EQ(PartyCliGetInviteInCount(), 1u);
    EXPECT_EQ(PartyCliGetInviteOutCount(), 2u);
    // 456 ends an incoming invitation, 457 and 454 an outgoing one. The second word of the ended
    // message tells them apart: 2, 3 and 1 in this order.
    Send(456, {7});
    Send(457, {9});
    Send(454, {8});
    EXPECT_EQ(PartyCliGetInviteInCount(), 0u);
    EXPECT_EQ(PartyCliGetInviteOutCount(), 0u);
    EXPECT_EQ(m_ui.TakeLike({{PARTY_UI_INVITE_IN, {7}},
                             {PARTY_UI_INVITE_OUT, {8}},
                             {PARTY_UI_INVITE_OUT, {9}},
                             {PARTY_UI_INVITE_ENDED, {7, 2}},
                             {PARTY_UI_INVITE_ENDED, {9, 3}},
                             {PARTY_UI_INVITE_ENDED, {8, 1}}}),
              (std::vector<RecordedUiMsg>{{PARTY_UI_INVITE_IN, {7}},
                                          {PARTY_UI_INVITE_OUT, {8}},
                                          {PARTY_UI_INVITE_OUT, {9}},
                                          {PARTY_UI_INVITE_ENDED, {7, 2}},
                                          {PARTY_UI_INVITE_ENDED, {9, 3}},
                                          {PARTY_UI_INVITE_ENDED, {8, 1}}}));
}

// ---------------------------------------------------------------------------
// Refused server data

struct HostileCase {
    const char* name;
    std::vector<std::pair<uint32_t, NetPeerValues>> messages;
    // May be smaller than the number of messages, since some rows mix accepted messages with
    // refused ones.
    size_t errors;
    std::vector<std::string> av = {};  // agent view calls of a build that does commit
};

class PartyCliHostileTest : public PartyCliTest,
                            public ::testing::WithParamInterface<HostileCase> {};

// Each case runs on an own party 2 {1, 2} with battle slot 0 and search
// entry 5; what the server sends is refused with one error line each and
// changes nothing the getters show.
TEST_P(PartyCliHostileTest, RefusedWithoutChange) {
    BuildOwn(2, {1, 2});
    Send(435, {0, 1, u"B"s, 0, 0, 0});
    Send(478, {5, 0, 0, 0, 0, 0, 0, u"Ad"s, u"t"s, 0, 0, 0, 0});
    // Clears what the preparation recorded, so that the empty checks at the end speak only of the
    // messages under test.
    m_ui.TakeIds();
    m_av.Take();
    const std::string before = View(0);
    const uint32_t flags = PartyCliGetFlags();
    for (const auto& [id, values] : GetParam().messages)
        Send(id, values);
    EXPECT_EQ(Errors(), GetParam().errors);
    EXPECT_EQ(View(0), before);
    EXPECT_EQ(PartyCliGetFlags(), flags);
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 2u);
    // A selection end without a start must not lower the count, and a refused build must leave no
    // open one behind.
    EXPECT_EQ(Ctx()->lockCount, 0u);
    EXPECT_EQ(Ctx()->building, nullptr);
    EXPECT_NE(PartyCliBattleGet(0), nullptr);
    EXPECT_NE(PartyCliSearchGetParty(5), nullptr);
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_EQ(m_av.Take(), GetParam().av);
}

// In CommitOfAnotherBuild, 466 opens 8, the commit of 9 is refused, and 8 can still be filled and
// committed: one error and one refresh. In BuildTwice the second 466 is refused and the first
// build survives, so the commit of 8 works and that of 9 is the second error.
const HostileCase HOSTILE_CASES[] = {
    {"OwnPartyUnknown", {{434, {3, 1}}}, 1},
    {"BattleSlotBeyondCount", {{439, {4}}}, 1},
    {"BattleSlotBeyondCap", {{435, {20, 1, u"x"s, 0, 0, 0}}, {437, {255, 1, u"x"s, 0, 0, 0}}}, 2},
    {"UnknownPlayer",
     {{460, {2, 9}}, {461, {2, 9}}, {462, {2, 9}}, {463, {2, 9}}, {464, {2, 9}}, {465, {2, 9, 1}}},
     6},
    {"PlayerTwice", {{459, {2, 1, 0}}}, 1},
    {"PlayerOfUnknownParty", {{459, {3, 1, 0}}, {462, {3, 1}}}, 2},
    {"CommitWithoutBuild", {{467, {2}}}, 1},
    {"CommitOfAnotherBuild",
     {{466, {8}}, {467, {9}}, {459, {8, 5, 0}}, {467, {8}}},
     1,
     {"RefreshAll"}},
    {"BuildTwice", {{466, {8}}, {466, {9}}, {467, {8}}, {467, {9}}}, 2, {"RefreshAll"}},
    {"BuildIdOutOfRange", {{466, {0}}, {466, {PARTY_ID_LIMIT}}}, 2},
    {"EndWithoutSelection", {{442, {}}}, 1},
    {"LinkOfUnknownParty", {{452, {3}}, {455, {3}}}, 2},
    {"EndOfAnUnlistedParty", {{454, {2}}, {455, {2}}, {456, {2}}, {457, {2}}}, 4},
    {"TextIndexBeyondTable", {{485, {8}}, {486, {255}}}, 2},
    {"MissingSearchEntry",
     {{480, {6}},
      {478, {0, 0, 0, 0, 0, 0, 0, u""s, u""s, 0, 0, 0, 0}},
      {478, {PARTY_SEARCH_ID_LIMIT, 0, 0, 0, 0, 0, 0, u""s, u""s, 0, 0, 0, 0}}},
     3},
    {"UnknownHenchmanOrParty",
     {{448, {2, 77}}, {447, {3, 1, u"x"s, 0, 0}}, {450, {3, 1, 2, 3, 4}}},
     3},
};

INSTANTIATE_TEST_SUITE_P(Hostile, PartyCliHostileTest, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const ::testing::TestParamInfo<HostileCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(PartyCliTest, ListsStopAtTheirCaps) {
    BuildOwn(2, {});
    for (uint32_t k = 0; k < PARTY_PLAYERS_MAX + 3; ++k)
        Send(459, {2, 1000 + k, 0});
    for (uint32_t k = 0; k < PARTY_HEROES_MAX + 3; ++k)
        Send(450, {2, 1000, 5000 + k, 1, 0});
    // Hero 5000 is already in the full list, so this adds one more error line and leaves the count
    // alone.
    Send(450, {2, 1000, 5000, 1, 0});  // a duplicate is not appended
    for (uint32_t k = 0; k < PARTY_BATTLE_SLOTS + 2; ++k)
        Send(437, {k, 1, u"b"s, 0, 0, 0});
    EXPECT_EQ(PartyCliGetPlayerCount(0), PARTY_PLAYERS_MAX);
    EXPECT_EQ(PartyCliGetHeroCount(0), PARTY_HEROES_MAX);
    EXPECT_EQ(Ctx()->battles.Count(), PARTY_BATTLE_SLOTS);
    // Three players, three heroes, the repeated hero, and two battle slots past the last one: nine
    // lines.
    EXPECT_EQ(Errors(), 3u + 3u + 1u + 2u);
    for (uint32_t k = 0; k < PARTY_MINIONS_MAX + 1; ++k)
        PartyCliAddMinion(2, 7000 + k);
    PartyCliAddMinion(PARTY_ID_LIMIT, 1);
    EXPECT_EQ(PartyCliGetMinionCount(0), PARTY_MINIONS_MAX);
    // One for the minion past the cap and one for the party id at the limit.
    EXPECT_EQ(Errors(), 2u);
    // The table is indexed by party id, so the own party 2 needs entries 0 to 2. Growing it for
    // the refused id would show here.
    EXPECT_EQ(Ctx()->parties.Count(), 3u) << "no table grown for a refused id";
}

// ---------------------------------------------------------------------------
// Seam, install and reset

TEST_F(PartyCliTest, SeamAnswersForTheModulesBelow) {
    // The install hands its reset function to the mission module, which calls it without knowing
    // the party client. The uninstall at the end must take it back.
    EXPECT_EQ(MissionCliGetResetStep(MISSION_RESET_PARTY), &PartyCliReset);
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 0u);
    BuildOwn(6, {21, 22});
    Send(462, {6, 22});
    Send(447, {6, 310, u"H"s, 0, 0});
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 6u);
    EXPECT_TRUE(PartyCliIsFlag7Set());
    EXPECT_TRUE(PartyCliFindMemberPlayer(22));
    EXPECT_FALSE(PartyCliFindMemberPlayer(23));
    EXPECT_TRUE(PartyCliFindMemberAgent(310));
    PartyCliAddAgent(6, 320);
    EXPECT_TRUE(PartyCliFindMemberAgent(320));
    PartyCliRemoveAgent(6, 320);
    EXPECT_FALSE(PartyCliFindMemberAgent(320));
    // Setting a member's agent is the same as setting the player's value, so player 21 becomes the
    // first in the value order.
    PartyCliSetMemberAgent(21, 900);
    EXPECT_EQ(PartyCliGetValuePlayer(0)->value, 900u);
    EXPECT_EQ(PartyCliGetOwnPlayerCount(), 2u);
    uint32_t player = 0, flags = 0;
    EXPECT_TRUE(PartyCliGetOwnPlayer(1, &player, &flags));
    EXPECT_EQ(player, 22u);
    EXPECT_EQ(flags, 1u);
    EXPECT_FALSE(PartyCliGetOwnPlayer(2, &player, &flags));

    // The game reset frees the parties, keeps the state word.
    Send(441, {});
    MissionCliGetResetStep(MISSION_RESET_PARTY)();
    EXPECT_EQ(PartyCliGetPlayerPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(6), 0u);
    EXPECT_TRUE(PartyCliIsFlag6Set());
    EXPECT_TRUE(PartyCliHasPendingRecord());
    Send(442, {});
    EXPECT_FALSE(PartyCliHasPendingRecord());

    PartyCliUninstall();
    EXPECT_EQ(PartyCliGetOwnPlayerCount(), 0u) << "uninstalled: the seam answers nothing";
    EXPECT_EQ(MissionCliGetResetStep(MISSION_RESET_PARTY), nullptr);
    // TearDown uninstalls once more, so the client is installed again before the test ends.
    PartyCliInstall();
}

// ---------------------------------------------------------------------------
// Party search

TEST_F(PartyCliTest, SearchList) {
    // Fills 478 with values that name their fields, so a swapped field shows at once; only the id,
    // the name and f6 vary between calls.
    auto describe = [this](uint32_t id, const std::u16string& name, uint32_t f6) {
        Send(478, {id, 2, 3, 4, 5, f6, 7, name, u"txt"s, 10, 11, 12, 13});
    };
    describe(3, u"Alpha", 6);
    describe(8, u"Beta", 6);
    // A known id updates its entry and is told as a change with mask 0, not as a second entry.
    describe(3, u"Alpha2", 6);
    EXPECT_EQ(UiText(),
              (std::vector<std::string>{"0x133 {search 3 Alpha 6 7}", "0x133 {search 8 Beta 6 7}",
                                        "0x136 {{search 3 Alpha2 6 7}, 0}"}));
    const PartySearchEntry* entry = PartyCliSearchGetParty(3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(
        std::vector<uint32_t>({entry->f2, entry->f3, entry->f4, entry->f5, entry->f10, entry->f13}),
        std::vector<uint32_t>({2, 3, 4, 5, 10, 13}));

    // No own advertisement: requests between others change nothing.
    Send(476, {3, 8});
    Send(477, {3, 8});
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_FALSE(PartyCliSearchSend174(1));

    // 479 makes 3 the own advertisement. From here a 476 from 3 counts as sent and one to 3 as
    // received.
    Send(479, {3});
    Send(476, {3, 8});  // we asked 8
    Send(476, {8, 3});  // 8 asked us
    Send(476, {3, 9});  // no entry 9: nothing
    EXPECT_TRUE(PartyCliSearchHasSent(8));
    EXPECT_TRUE(PartyCliSearchHasReceived(8));
    EXPECT_FALSE(PartyCliSearchHasSent(9));
    // An id far past the stored bits must read as not sent, without growing the storage or reading
    // beyond it.
    EXPECT_FALSE(PartyCliSearchHasSent(100000)) << "beyond the stored words";
    Send(482, {8, 6, 7});  // the same values: nothing
    // f6 goes from 6 to 1, told with mask 4. The line before repeats the stored values and is
    // dropped; 481 after it is told with mask 1.
    Send(482, {8, 1, 7});
    Send(481, {8, 4, 5});
    Send(481, {9, 4, 5});  // missing: nothing
    EXPECT_EQ(UiText(), (std::vector<std::string>{"0x134 {3}", "0x139 {8 8}", "0x137 {8 3}",
                                                  "0x136 {{search 8 Beta 1 7}, 4}",
                                                  "0x136 {{search 8 Beta 1 7}, 1}"}));

    EXPECT_TRUE(PartyCliSearchRequest(8));
    EXPECT_FALSE(PartyCliSearchRequest(9));
    EXPECT_TRUE(PartyCliSearchCancel(8));
    EXPECT_FALSE(PartyCliSearchCancel(4));
    // The value is cut to a byte: 0x102 goes out as 2.
    EXPECT_TRUE(PartyCliSearchSend174(0x102));
    EXPECT_EQ(SentText(),
              (std::vector<std::string>{NetPeerDescribe({172, {8}}), NetPeerDescribe({173, {8}}),
                                        NetPeerDescribe({174, {2}})}));

    // 480 ends its requests, then the entry; a new own id forgets requests.
    Send(480, {8});
    EXPECT_FALSE(PartyCliSearchHasSent(8));
    EXPECT_FALSE(PartyCliSearchHasReceived(8));
    EXPECT_EQ(PartyCliSearchGetParty(8), nullptr);
    // The request is ended before its entry is removed, so the interface can still look the entry
    // up at the first message.
    EXPECT_EQ(m_ui.TakeLike({{PARTY_UI_SEARCH_REQUEST_ENDED, {8}}, {PARTY_UI_SEARCH_REMOVED, {8}}}),
              (std::vector<RecordedUiMsg>{{PARTY_UI_SEARCH_REQUEST_ENDED, {8}},
                                          {PARTY_UI_SEARCH_REMOVED, {8}}}));
    describe(8, u"Beta", 6);
    Send(476, {3, 8});
    // The requests belonged to advertisement 3. With 8 as the own one they would name the wrong
    // side, so the stored bits are emptied.
    Send(479, {8});
    EXPECT_FALSE(PartyCliSearchHasSent(8));
    EXPECT_TRUE(Ctx()->search.requestsSent.Count() == 0);
    uint32_t cursor = 0;
    std::vector<uint32_t> ids;
    while (const PartySearchEntry* e = PartyCliSearchEnum(&cursor))
        ids.push_back(e->searchId);
    // The walk goes up by id and skips the gaps between 3 and 8.
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 8}));
    PartyCliReset();
    cursor = 0;
    EXPECT_EQ(PartyCliSearchEnum(&cursor), nullptr);
    // Requests and changes for the missing entry 9 are ignored without an error line, unlike a 480
    // for a missing entry.
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
