// The guild client fed through the scripted game server's session: guild
// descriptions and the key hash, joining and leaving, the roster with its
// staged updates, the rank-gated requests as the server reads them, the
// alliance, invitations, events and ranking list, and the refused server
// data (unknown guilds, ranks and kinds out of range, full lists).
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"

#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Feeds server messages to the guild client, then reads the outcome through its getters and
// compares what it announced to the interface (m_ui), sent to the server (Sent) and logged
// (m_log). Many tests describe a guild first, because joining it or changing its level is refused
// for an unknown id. The recorders keep collecting until they are drained, so a test empties them
// before the step it wants to look at. The client's state lives outside the fixture, which is why
// SetUp and TearDown both shut it down.
std::string Key(uint8_t seed) {
    std::string key;
    // The seed fills the high half of the first byte: seed 3 gives 0x30, 0x31, 0x32 and so on.
    // Seeds 0 to 15 therefore give different keys, while 16 would wrap around to the bytes of seed
    // 0.
    for (unsigned k = 0; k < GUILD_KEY_BYTES; ++k)
        key.push_back(char(seed * 16 + k));
    return key;
}
GuildKey KeyOf(uint8_t seed) {
    GuildKey key;
    // The temporary string lives until the end of this statement, so its data stays valid for the
    // copy.
    memcpy(key.b, Key(seed).data(), GUILD_KEY_BYTES);
    return key;
}
// Building a string from a null pointer is undefined, so a getter that finds nothing yields a
// marker text, and the comparison fails with a readable difference.
std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

// Typed copies of the payloads that carry pointers.
struct UiJoined {
    std::u16string name, tag;
    // Copied as a range, so the payload has to point at GUILD_EMBLEM_VALUES values while the
    // message is being recorded.
    std::vector<uint32_t> emblem;
    explicit UiJoined(const GuildUiJoined& p)
        : name(p.name), tag(p.tag), emblem(p.emblem, p.emblem + GUILD_EMBLEM_VALUES) {}
};
// Narrows each UTF-16 unit to one char, which is enough for the ASCII names used here but would
// garble others in a failure message.
std::ostream& operator<<(std::ostream& out, const UiJoined& p) {
    return out << "{" << std::string(p.name.begin(), p.name.end()) << "}";
}
struct UiMemberUpdate {
    std::u16string name;
    uint32_t changedAt, valueB;
    explicit UiMemberUpdate(const GuildUiMemberUpdate& p)
        : name(p.name), changedAt(p.changedAt), valueB(p.valueB) {}
};
std::ostream& operator<<(std::ostream& out, const UiMemberUpdate& p) {
    return out << "{" << p.changedAt << ", " << p.valueB << "}";
}
struct UiEntry {
    uint32_t guildId, value, rank;
    explicit UiEntry(const GuildAllianceEntry& p)
        : guildId(p.guildId), value(p.value), rank(p.rank) {}
};
std::ostream& operator<<(std::ostream& out, const UiEntry& p) {
    return out << "{" << p.guildId << ", " << p.value << ", " << p.rank << "}";
}

class GuildCliTest : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        GuildCliInstall();
        // State left by an earlier test goes first. The shutdown can itself announce messages,
        // such as GUILD_UI_LEFT, so the recorder is emptied after it and not before.
        GuildCliShutdown();
        GuildClient::RankingClear(GuildClient::GetContext());
        // An empty list marked as complete makes the first 282 of a test start a new list, just as
        // it does after a finished one.
        GuildClient::GetContext()->rankingComplete = 1;
        m_ui.TakeIds();
        m_ui.Typed<GuildUiJoined, UiJoined>(GUILD_UI_JOINED);
        m_ui.Typed<GuildUiMemberUpdate, UiMemberUpdate>(GUILD_UI_MEMBER_UPDATED);
        m_ui.Typed<GuildAllianceEntry, UiEntry>(GUILD_UI_ALLIANCE_ENTRY);
        m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    }
    // Undoes SetUp in reverse: the guild state is dropped while the client is still installed, and
    // the connection goes last.
    void TearDown() override {
        GuildCliShutdown();
        GuildCliUninstall();
        CGameConnFixture::TearDown();
    }
    // Expects one handled message even when the client refuses what it says. RefusedServerData
    // relies on this, as bad contents must not upset the connection.
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // 288 with a level and flag byte; emblem 1..7.
    void Describe(uint32_t guildId, uint8_t keySeed, const std::u16string& name, uint32_t level,
                  uint32_t flagByte = 0, uint32_t faction = 1, uint32_t points = 100) {
        // The tag has one character more than the client keeps, so a test that reads back "TAGS"
        // also checks the cut.
        Send(288, {guildId, Key(keySeed), name, u"TAGSI"s, level, 1, 2, 3, 4, 5, 6, 7, faction,
                   points, flagByte});
    }
    // Sending this again for the guild already joined sets a new rank, which
    // RequestsAreGatedByRank uses to move the player up and down.
    void Join(uint32_t guildId, uint8_t keySeed, uint32_t rank) {
        Send(280, {guildId, Key(keySeed), rank});
    }
    void Member(const std::u16string& name, uint32_t rank, const std::u16string& display = u"") {
        // The numbers differ from each other so that a mixed-up field shows. The 22 just before
        // the rank comes back as valueB in RosterWithStagedUpdates.
        Send(295, {name, display, u"other"s, u"text"s, 0, 11, 33, 22, rank});
    }
    // Reads the counters the client keeps, one per rank, with the rank as the index.
    std::vector<uint32_t> RankCounts() {
        std::vector<uint32_t> counts;
        for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank)
            counts.push_back(GuildCliGetRankCount(rank));
        return counts;
    }
    // Counts the ranks afresh by walking the roster, as a cross-check on the counters RankCounts
    // reads. The cursor has to start at 0, and a null name ends the walk. The rank is used as an
    // index without a check, which holds because the client refuses members of rank 6 and above.
    std::vector<uint32_t> RosterRankCounts() {
        std::vector<uint32_t> counts(GUILD_RANKS);
        uint32_t cursor = 0;
        while (const char16_t* name = GuildCliEnumMembers(&cursor))
            ++counts[GuildCliViewMember(GuildCliFindMember(name)).rank];
        return counts;
    }
    // Walks the hash entry by entry instead of looking up one key, so an entry left behind under
    // an old key would be counted as well.
    unsigned HashedGuilds() {
        unsigned n = 0;
        for (GuildClient::Guild* guild : GuildClient::GetContext()->guildHash) {
            (void)guild;
            ++n;
        }
        return n;
    }

    // A fixed start time lets stamps such as an invitation's receivedAt be compared exactly.
    CTestClock m_clock{5000};
    CBroadcastRecorder m_ui{2};
    CLogCapture m_log;
};

TEST_F(GuildCliTest, DescribedGuildsByIdAndKey) {
    Describe(7, 1, u"Seven Stars", 19, 0x2);
    EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_DESCRIBED, {7}}}),
              (std::vector<RecordedUiMsg>{{GUILD_UI_DESCRIBED, {7}}}));
    EXPECT_EQ(Str(GuildCliGetName(7)), u"Seven Stars");
    EXPECT_EQ(Str(GuildCliGetTag(7)), u"TAGS") << "the first four characters of the tag";
    EXPECT_EQ(GuildCliGetEmblem(7), nullptr) << "no emblem below level 20";
    EXPECT_EQ(GuildCliGetFlaggedGuildId(), 7u);
    EXPECT_EQ(GuildCliGetInfoD(7), GUILD_DEFAULT_INFO_D);
    // Starting at 0 shows that the getter writes its outputs for an unknown guild too: faction
    // changes from 0 to 4.
    uint32_t faction = 0, points = 0;
    GuildCliGetFaction(9, &faction, &points);
    EXPECT_EQ(std::vector<uint32_t>({faction, points}), std::vector<uint32_t>({4, 0})) << "unknown";

    // The emblem arrived with the 288 and was kept while hidden. Going from level 19 to 20 is
    // enough to show it, with no second description.
    Send(294, {7, 20});
    ASSERT_NE(GuildCliGetEmblem(7), nullptr);
    EXPECT_EQ(std::vector<uint32_t>(GuildCliGetEmblem(7), GuildCliGetEmblem(7) + 7),
              std::vector<uint32_t>({1, 2, 3, 4, 5, 6, 7}));

    // 289 stores everything; a 288 with another key for the same id resets
    // the values only 289 sends, and the record moves in the key hash.
    Send(289, {7, Key(1), u"Seven Stars"s, u"SEV"s, 45, 3, 1, 2, 3, 4, 5, 6, 7, 2, 500, 60, 50, 40,
               0x1});
    // The message carries these values as 60, 50, 40, and they land in C, B and A, so the getters
    // run opposite to the message order. The 3 right after the level is the one read as D.
    EXPECT_EQ(GuildCliGetInfoA(7), 40u);
    EXPECT_EQ(GuildCliGetInfoB(7), 50u);
    EXPECT_EQ(GuildCliGetInfoC(7), 60u);
    EXPECT_EQ(GuildCliGetInfoD(7), 3u);
    EXPECT_TRUE(GuildCliGetFlag2(7));
    // The first round changes the key from 1 to 2, and the other two repeat key 2. Between them
    // they cover moving a record in the hash and storing it again in place.
    for (int i = 0; i < 3; ++i)
        Describe(7, 2, u"Renamed", 45);
    EXPECT_EQ(HashedGuilds(), 1u) << "a described guild sits in the key hash once";
    EXPECT_EQ(GuildClient::FindGuildByKey(KeyOf(1)), nullptr);
    ASSERT_NE(GuildClient::FindGuildByKey(KeyOf(2)), nullptr);
    EXPECT_EQ(GuildClient::FindGuildByKey(KeyOf(2))->guildId, 7u);
    EXPECT_EQ(GuildCliGetInfoA(7), 0u);
    EXPECT_EQ(GuildCliGetInfoD(7), GUILD_DEFAULT_INFO_D);
    EXPECT_FALSE(GuildCliGetFlag2(7));
}

TEST_F(GuildCliTest, JoiningAndLeavingTheOwnGuild) {
    Describe(3, 3, u"Hall Keepers", 39);
    m_ui.TakeIds();
    Join(3, 3, 4);
    ASSERT_EQ(m_ui.Calls().size(), 1u);
    EXPECT_EQ(m_ui.Payload<UiJoined>(0).name, u"Hall Keepers");
    EXPECT_EQ(m_ui.Payload<UiJoined>(0).tag, u"TAGS");
    m_ui.TakeIds();
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 3u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 4u);
    // The hall location starts with the key bytes that came with the 280.
    EXPECT_EQ(memcmp(GuildCliGetHallLocation(), Key(3).data(), 16), 0);
    EXPECT_EQ(Str(GuildCliGetName(0)), u"Hall Keepers") << "guild id 0 is the own guild";

    Send(302, {120});
    EXPECT_EQ(GuildCliGetHallMission(), GUILD_NO_MISSION) << "no hall below level 40";
    EXPECT_EQ(GuildCliGetHallGuildId(), 0u);
    // The mission from the 302 was stored although the getter hid it. Reaching level 40 reveals
    // 120 without the server sending it again.
    Send(294, {3, 40});
    EXPECT_EQ(GuildCliGetHallMission(), 120u);
    EXPECT_EQ(GuildCliGetHallGuildId(), 3u) << "the own guild holds the hall";

    Send(285, {5});
    Send(286, {3, 9});
    Send(286, {8, 9});  // not a known guild: refused
    Send(290, {3, 2, 77});
    EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_HALL, {120}},
                             {GUILD_UI_LEVEL, {3, 40}},
                             {GUILD_UI_RANK, {5}},
                             {GUILD_UI_INFO_C, {9}},
                             {GUILD_UI_FACTION, {2, 77}}}),
              (std::vector<RecordedUiMsg>{{GUILD_UI_HALL, {120}},
                                          {GUILD_UI_LEVEL, {3, 40}},
                                          {GUILD_UI_RANK, {5}},
                                          {GUILD_UI_INFO_C, {9}},
                                          {GUILD_UI_FACTION, {2, 77}}}));
    // The line comes from the 286 for guild 8. The log has not been drained before this point, so
    // it also shows that the earlier steps logged nothing.
    EXPECT_EQ(m_log.DrainText().size(), 1u);

    Send(307, {30});
    Send(307, {10});
    EXPECT_EQ(GuildCliGetTopValue(), 30u) << "a smaller value keeps the old one";
    // Zero is a case of its own: it is smaller than 30 and is taken all the same, which makes it
    // the way to reset the value.
    Send(307, {0});
    EXPECT_EQ(GuildCliGetTopValue(), 0u);

    // The roster needs an entry before the 281, or the null member checked below would prove
    // nothing.
    Member(u"Ann", 5);
    Send(281, {});
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0u);
    EXPECT_EQ(GuildCliGetHallMission(), GUILD_NO_MISSION);
    EXPECT_EQ(GuildCliGetHallGuildId(), 0u);
    EXPECT_EQ(GuildCliGetMember(0), nullptr) << "the roster goes with the guild";
    EXPECT_EQ(Str(GuildCliGetName(3)), u"Hall Keepers") << "the guild stays described";
}

TEST_F(GuildCliTest, AnnouncementGoesToTheChat) {
    Send(303, {u"Raid at eight"s, u"Ann"s});
    ASSERT_EQ(m_ui.Calls().size(), 2u);
    EXPECT_EQ(m_ui.Payload<UiCommText>(0).channel, 10u);
    // The message sends the text first and the author second, while the coded text takes the
    // author in slot 7 and the text in slot 8. The chat line is call 0 because it is posted before
    // GUILD_UI_ANNOUNCEMENT.
    EXPECT_EQ(m_ui.Payload<UiCommText>(0).text,
              CodedToText(
                  CCodedBuilder().Id(532).Str(7, u"Ann").Str(8, u"Raid at eight").Final().c_str()));
    EXPECT_EQ(m_ui.Calls()[1].n, uint32_t(GUILD_UI_ANNOUNCEMENT));
    EXPECT_EQ(Str(GuildCliGetAnnouncementAuthor()), u"Ann");
    m_ui.TakeIds();
    Send(303, {u""s, u"Bob"s});
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{GUILD_UI_ANNOUNCEMENT})
        << "nothing in the chat";
    EXPECT_EQ(Str(GuildCliGetAnnouncementAuthor()), u"") << "no author without a text";
}

TEST_F(GuildCliTest, RosterWithStagedUpdates) {
    // This time is stamped on the members added below and returns as changedAt = 100 in the update
    // announcement.
    m_clock.SetMs(100);
    Member(u"Ann", 5, u"Annie");
    Member(u"Bob", 3);
    Member(u"Cid", 1);
    EXPECT_EQ(Str(GuildCliViewMember(GuildCliFindMember(u"Bob")).displayName), u"Bob")
        << "the display name falls back to the name";
    EXPECT_EQ(Str(GuildCliViewMember(GuildCliFindMember(u"Ann")).displayName), u"Annie");
    // Ann with rank 5 and Bob with rank 3 count, while Cid with rank 1 does not.
    EXPECT_EQ(GuildCliGetMemberCount(), 2u) << "ranks 3 to 5";
    Member(u"Bob", 4);  // replaces Bob
    // Cid is at index 1, Bob at 4 and Ann at 5. Bob's old rank 3 is back at 0, so replacing a
    // member takes the old rank out of its counter.
    EXPECT_EQ(RankCounts(), (std::vector<uint32_t>{0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Str(GuildCliGetMember(1)), u"Bob") << "the replaced member's slot is reused";
    EXPECT_EQ(GuildCliGetMember(3), nullptr);

    // Freed slots come back last-freed first.
    Send(296, {u"Cid"s});
    // Cid has left slot 2 and Ann now leaves slot 0, so Dee gets slot 0 and Eve gets slot 2.
    Send(296, {u"Ann"s});
    Member(u"Dee", 0);
    Member(u"Eve", 0);
    EXPECT_EQ(Str(GuildCliGetMember(0)), u"Dee");
    EXPECT_EQ(Str(GuildCliGetMember(2)), u"Eve");
    m_ui.TakeIds();

    // Staged parts wait for the apply of a name the roster has.
    m_clock.SetMs(900);
    Send(297, {u"Bobby"s});
    Send(299, {0, u"away"s});
    Send(300, {7, 8});
    Send(301, {2});
    // An apply for an unknown name announces nothing and keeps the staged parts, since the next
    // 298 still finds all of them for Bob.
    Send(298, {u"Nobody"s});
    EXPECT_TRUE(m_ui.TakeIds().empty());
    Send(298, {u"Bob"s});
    ASSERT_EQ(m_ui.Calls().size(), 1u);
    EXPECT_EQ(m_ui.Payload<UiMemberUpdate>(0).name, u"Bob");
    // The announcement carries the values from before the update, 100 and 22, while the roster
    // already holds 900 and 8. A listener can compare the two.
    EXPECT_EQ(m_ui.Payload<UiMemberUpdate>(0).changedAt, 100u);
    EXPECT_EQ(m_ui.Payload<UiMemberUpdate>(0).valueB, 22u);
    const GuildMemberView bob = GuildCliViewMember(GuildCliFindMember(u"Bob"));
    EXPECT_EQ(Str(bob.displayName), u"Bobby");
    EXPECT_EQ(Str(bob.text), u"away");
    EXPECT_EQ(std::vector<uint32_t>({bob.valueA, bob.valueB, bob.changedAt, bob.rank}),
              std::vector<uint32_t>({7, 8, 900, 2}));
    EXPECT_EQ(RankCounts(), RosterRankCounts());

    // A rank-only update moves the member between the counters.
    Send(301, {5});
    Send(298, {u"Bob"s});
    EXPECT_EQ(RankCounts(), RosterRankCounts());
    // Ann, the earlier member of rank 5, was removed above, so the 1 is Bob alone.
    EXPECT_EQ(GuildCliGetRankCount(5), 1u);
    EXPECT_EQ(GuildCliViewMember(GuildCliFindMember(u"Bob")).changedAt, 900u)
        << "only new values stamp the time";
}

TEST_F(GuildCliTest, RequestsAreGatedByRank) {
    struct Case {
        const char* name;
        // The lowest rank that may send the request. Zero means there is no gate, and the refusal
        // half of the loop is skipped.
        uint32_t required;
        // A plain function pointer, so the lambdas in the table must not capture anything. The
        // cookie they receive is the first value of the message, except for 187, which has none.
        void (*call)(uint32_t cookie);
        NetPeerMsg sent;
    };
    // The variants of 181 and 191 share a message id and differ in one number: 1, 0 and 2 for
    // 181A, B and C, and 2 and 0 for 191A and B. Request 185 is given 0x12345 and sends 0x2345, as
    // only the low 16 bits go out.
    const std::vector<Case> cases = {
        {"179", 5, [](uint32_t c) { GuildCliRequest179(u"Zed", c); }, {179, {1, u"Zed"s}}},
        {"180", 5, [](uint32_t c) { GuildCliRequest180(u"Zed", c); }, {180, {1, u"Zed"s}}},
        {"181A",
         4,
         [](uint32_t c) { GuildCliRequest181A(u"Others", c); },
         {181, {1, u"Others"s, 1}}},
        {"181B",
         5,
         [](uint32_t c) { GuildCliRequest181B(u"Others", c); },
         {181, {1, u"Others"s, 0}}},
        {"181C",
         4,
         [](uint32_t c) { GuildCliRequest181C(u"Others", c); },
         {181, {1, u"Others"s, 2}}},
        {"184", 4, [](uint32_t c) { GuildCliRequest184(u"Zed", c); }, {184, {1, u"Zed"s}}},
        {"185", 5, [](uint32_t c) { GuildCliRequest185(0x12345, c); }, {185, {1, 0x2345}}},
        {"186", 4, [](uint32_t c) { GuildCliRequest186(u"Zed", c); }, {186, {1, u"Zed"s}}},
        {"187", 0, [](uint32_t) { GuildCliRequest187(9); }, {187, {9}}},
        {"189", 4, [](uint32_t c) { GuildCliRequest189(u"Zed", c); }, {189, {1, u"Zed"s}}},
        {"190", 4, [](uint32_t c) { GuildCliSetAnnouncement(u"Hello", c); }, {190, {1, u"Hello"s}}},
        {"191A",
         4,
         [](uint32_t c) { GuildCliRequest191A(u"Others", c); },
         {191, {1, 2, u"Others"s}}},
        {"191B",
         4,
         [](uint32_t c) { GuildCliRequest191B(u"Others", c); },
         {191, {1, 0, u"Others"s}}},
    };
    Describe(3, 3, u"Hall Keepers", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.required) {
            // One rank below the gate, the client answers by itself: nothing is sent, and the
            // interface gets a result with the caller's cookie and GUILD_RESULT_RANK.
            Join(3, 3, c.required - 1);
            m_ui.TakeIds();
            c.call(1);
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_RESULT, {1, 25}}}),
                      (std::vector<RecordedUiMsg>{{GUILD_UI_RESULT, {1, GUILD_RESULT_RANK}}}));
        }
        // Exactly the required rank is enough. The request goes out and the interface hears
        // nothing yet, since the result is left to the server.
        Join(3, 3, c.required);
        m_ui.TakeIds();
        c.call(1);
        EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{c.sent});
        EXPECT_TRUE(m_ui.TakeIds().empty());
    }
    // The server's answer reaches the interface as the same GUILD_UI_RESULT message that a local
    // refusal uses, again with the cookie first.
    Send(306, {44, 3});
    EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_RESULT, {44, 3}}}),
              (std::vector<RecordedUiMsg>{{GUILD_UI_RESULT, {44, 3}}}));
}

// Server data the client cannot use: one Error line each, nothing changes,
// nothing is announced, the connection stays.
TEST_F(GuildCliTest, RefusedServerData) {
    Describe(3, 3, u"Hall Keepers", 1);
    Join(3, 3, 2);
    Member(u"Ann", 1);
    m_ui.TakeIds();
    // Empties the log so that each case below can expect exactly one line of its own.
    m_log.Drain();
    struct Case {
        uint32_t id;
        NetPeerValues values;
    };
    // Guild 9 is not described in this test, and ranks run from 0 to 5, so 6 is the first one out
    // of range. The order matters for 301 and 298: the refused rank 200 must not be staged, or the
    // apply for Ann, who is in the roster, would find something to do.
    const std::vector<Case> cases = {
        {280, {9, Key(9), 1}},  // unknown guild
        {280, {3, Key(3), 6}},  // rank out of range
        {285, {6}},
        {286, {9, 1}},
        {290, {9, 1, 2}},
        {293, {9, 1}},
        {294, {9, 50}},
        {304, {9, 1}},
        {295, {u"Bob"s, u""s, u""s, u""s, 0, 0, 0, 0, 6}},  // member rank
        {301, {200}},
        {298, {u"Ann"s}},                                              // nothing staged
        {291, {Key(4), u"Other"s, u"OTH"s, u"Zed"s, 1, 2, 3}},         // invitation kind
        {282, {1, 2, 2, 3, u"Other"s, u"OTH"s, 1, 2, 3, 4, 5, 6, 7}},  // ranking kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Send(c.id, c.values);
        EXPECT_EQ(m_log.DrainText().size(), 1u);
        EXPECT_TRUE(m_ui.TakeIds().empty());
    }
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 3u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 2u);
    EXPECT_EQ(GuildCliGetLevel(3), 1u);
    EXPECT_EQ(RankCounts(), (std::vector<uint32_t>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(GuildCliGetInviteCount(0) + GuildCliGetInviteCount(1) + GuildCliGetInviteCount(2),
              0u);
    EXPECT_EQ(GuildCliGetRankingCount(0) + GuildCliGetRankingCount(1), 0u);
    EXPECT_EQ(GuildCliViewMember(GuildCliFindMember(u"Ann")).rank, 1u);
}

TEST_F(GuildCliTest, ListsStopAtTheirCaps) {
    // The names must all differ, because a known name replaces its member instead of adding one.
    // The letter cycles through 26 values and the last unit goes up after each round: i = 27 gives
    // B and 0x101.
    for (unsigned i = 0; i < GUILD_ROSTER_MAX; ++i)
        Member(u"m" + std::u16string(1, char16_t(u'A' + i % 26)) +
                   std::u16string(1, char16_t(0x100 + i / 26)),
               0);
    for (unsigned i = 0; i < GUILD_EVENTS_MAX; ++i)
        Send(287, {i, u"event"s});
    // The same invitation over and over still fills the list, so equal keys are not merged.
    for (unsigned i = 0; i < GUILD_INVITES_MAX; ++i)
        Send(291, {Key(1), u"Other"s, u"OTH"s, u"Zed"s, 1, 2, 0});
    m_log.Drain();
    Member(u"one more", 0);
    Send(287, {9, u"one more"s});
    Send(291, {Key(1), u"Other"s, u"OTH"s, u"Zed"s, 1, 2, 0});
    EXPECT_EQ(m_log.DrainText().size(), 3u);
    EXPECT_EQ(GuildCliGetRankCount(0), GUILD_ROSTER_MAX);
    EXPECT_EQ(GuildCliGetEventCount(), GUILD_EVENTS_MAX);
    EXPECT_EQ(GuildCliGetInviteCount(0), GUILD_INVITES_MAX);
    // This is the name the loop built for i = 0, so the member moves from rank 0 to rank 3 without
    // needing a free slot.
    Member(u"mA" + std::u16string(1, char16_t(0x100)), 3);  // a replacement still fits
    EXPECT_EQ(GuildCliGetRankCount(3), 1u);
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(GuildCliTest, AllianceFollowsItsLeader) {
    // Each guild's points use a different decimal digit, so a sum tells which guilds were counted.
    // 10 + 100 + 1000 gives 1110, and including guild 8 would give 1115.
    Describe(3, 3, u"Own", 1, 0, 2, 10);
    Describe(5, 5, u"Lead", 1, 0, 2, 100);
    Describe(6, 6, u"Third", 1, 0, 2, 1000);
    Describe(8, 8, u"Other faction", 1, 0, 1, 5);
    Join(3, 3, 5);
    m_ui.TakeIds();

    // Only the own entry while the alliance is empty.
    const GuildAllianceEntry* first = GuildCliAllianceEnum(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->guildId, 3u);
    EXPECT_EQ(GuildCliAllianceEnum(first), nullptr);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 3u);
    EXPECT_TRUE(GuildCliIsAllianceLeader());
    uint32_t faction = 0, points = 0;
    GuildCliAllianceGetFaction(&faction, &points);
    EXPECT_EQ(std::vector<uint32_t>({faction, points}), std::vector<uint32_t>({2, 10}));
    // No message goes out while the player's own guild leads. The same call is sent further down,
    // once guild 5 has taken the lead.
    GuildCliRequest188(1);
    EXPECT_TRUE(Sent().empty()) << "the own guild leads";

    Send(278, {3, Key(3), 2, 0});
    Send(278, {6, Key(6), 2, 0});
    Send(278, {8, Key(8), 2, 0});
    Send(278, {5, Key(5), 3, 7});  // a leader goes to the head
    // GUILD_UI_ALLIANCE_REMOVED for guild 3 does not take it out of the client's list: the walk
    // below still finds it right behind guild 5.
    const std::vector<RecordedUiMsg> announced = {{GUILD_UI_ALLIANCE_ENTRY, {3, 0}},
                                                  {GUILD_UI_ALLIANCE_ENTRY, {6, 0}},
                                                  {GUILD_UI_ALLIANCE_ENTRY, {8, 0}},
                                                  {GUILD_UI_ALLIANCE_REMOVED, {3}},
                                                  {GUILD_UI_ALLIANCE_ENTRY, {5, 7}}};
    EXPECT_EQ(m_ui.TakeLike(announced), announced) << "a new leader takes the own entry's place";
    EXPECT_EQ(GuildCliGetAllianceLeader(), 5u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_TRUE(GuildCliIsAllied(6));
    EXPECT_EQ(GuildCliAllianceGetRank(5), 3u);
    EXPECT_EQ(memcmp(GuildCliAllianceGetKey(6), Key(6).data(), 16), 0);
    GuildCliAllianceGetFaction(&faction, &points);
    EXPECT_EQ(std::vector<uint32_t>({faction, points}), std::vector<uint32_t>({2, 1110}))
        << "the leader's faction; the other faction's points do not count";
    GuildCliRequest188(4);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>({{188, {4}}}));

    std::vector<uint32_t> order;
    for (const GuildAllianceEntry* e = GuildCliAllianceEnum(nullptr); e;
         e = GuildCliAllianceEnum(e))
        order.push_back(e->guildId);
    // Guild 5 arrived last but comes first as the leader. The others keep the order in which their
    // 278 messages came.
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 6, 8}));

    // A second leader becomes the head.
    Send(278, {6, Key(6), 3, 0});
    EXPECT_EQ(GuildCliGetAllianceLeader(), 6u);

    // Another guild's key removes its entry; the own guild's ends the alliance.
    Send(279, {Key(8)});
    EXPECT_FALSE(GuildCliIsAllied(8));
    m_ui.TakeIds();
    // The own entry is announced again after the clear, so an interface that empties its list on
    // the first message ends up with the own guild in it.
    Send(279, {Key(3)});
    EXPECT_EQ(m_ui.TakeIds(),
              (std::vector<uint32_t>{GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_ALLIANCE_ENTRY}));
    first = GuildCliAllianceEnum(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->guildId, 3u) << "the own entry stays";
    EXPECT_EQ(GuildCliAllianceEnum(first), nullptr);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 3u);

    // An entry for a guild the client does not know is logged and dropped.
    m_log.Drain();
    Send(278, {40, Key(9), 2, 0});
    EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{u"Guild: 40 Rank: 2"});
}

TEST_F(GuildCliTest, InvitationsReuseSlotsLastFreedFirst) {
    // The last value is the kind, and the slots fill in order: slot 0 gets kind 0, slot 1 kind 2
    // and slot 2 kind 1. Slot and kind therefore differ for the last two, which the calls below
    // depend on.
    Send(291, {Key(1), u"First"s, u"FIRST"s, u"Ann"s, 10, 20, 0});
    Send(291, {Key(2), u"Second"s, u"SEC"s, u"Bob"s, 11, 21, 2});
    Send(291, {Key(3), u"Third"s, u"THI"s, u"Cid"s, 12, 22, 1});
    EXPECT_EQ(std::vector<uint32_t>({GuildCliGetInviteCount(0), GuildCliGetInviteCount(1),
                                     GuildCliGetInviteCount(2)}),
              std::vector<uint32_t>({1, 1, 1}));
    const GuildInvite* invite = GuildCliGetInvite(0);
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(Str(invite->tag), u"FIRS");
    EXPECT_EQ(Str(invite->playerName), u"Ann");
    EXPECT_EQ(std::vector<uint32_t>({invite->offerA, invite->offerB, invite->receivedAt}),
              std::vector<uint32_t>({10, 20, m_clock.Ms()}));

    // The caller names an invitation by its slot, but the server is told its key: slot 2 goes out
    // as Key(3), with the cookie 77 in front.
    GuildCliInviteAnswer183(2, 77);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>({{183, {77, Key(3), 1}}}));
    m_ui.TakeIds();
    Send(292, {Key(3), 0});  // wrong kind: nothing
    Send(292, {Key(3), 1});
    Send(292, {Key(1), 0});
    EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_INVITE_REMOVED, {2}}, {GUILD_UI_INVITE_REMOVED, {0}}}),
              (std::vector<RecordedUiMsg>{{GUILD_UI_INVITE_REMOVED, {2}},
                                          {GUILD_UI_INVITE_REMOVED, {0}}}));
    // Slot 0 was emptied just above, so the client refuses by itself and reports the cookie 78
    // with GUILD_RESULT_NO_INVITE.
    GuildCliInviteAnswer182(0, 78);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_ui.TakeLike({{GUILD_UI_RESULT, {78, 17}}}),
              (std::vector<RecordedUiMsg>{{GUILD_UI_RESULT, {78, GUILD_RESULT_NO_INVITE}}}));

    // Slot 2 was freed first and slot 0 after it, so Fourth takes 0 and Fifth takes 2. Second
    // still holds slot 1, which leaves the new slot 3 for Sixth.
    Send(291, {Key(4), u"Fourth"s, u"FOU"s, u"Dee"s, 0, 0, 0});
    Send(291, {Key(5), u"Fifth"s, u"FIF"s, u"Eve"s, 0, 0, 0});
    Send(291, {Key(6), u"Sixth"s, u"SIX"s, u"Fay"s, 0, 0, 0});
    EXPECT_EQ(Str(GuildCliGetInvite(0)->guildName), u"Fourth") << "freed last";
    EXPECT_EQ(Str(GuildCliGetInvite(2)->guildName), u"Fifth");
    EXPECT_EQ(Str(GuildCliGetInvite(3)->guildName), u"Sixth");

    // Joining a guild drops the kind-2 invitations without a word; a rank-2
    // alliance entry drops the kind-0 ones, each announced.
    Describe(3, 3, u"Own", 1);
    Describe(5, 5, u"Ally", 1);
    m_ui.TakeIds();
    Join(3, 3, 1);
    EXPECT_EQ(GuildCliGetInviteCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvite(1), nullptr);
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{GUILD_UI_JOINED});
    Send(278, {5, Key(5), 2, 0});
    // The three removals are Fourth, Fifth and Sixth, all of kind 0, and they come before the
    // entry that caused them.
    EXPECT_EQ(m_ui.TakeIds(),
              (std::vector<uint32_t>{GUILD_UI_INVITE_REMOVED, GUILD_UI_INVITE_REMOVED,
                                     GUILD_UI_INVITE_REMOVED, GUILD_UI_ALLIANCE_ENTRY}));
    uint32_t cursor = 0;
    EXPECT_EQ(GuildCliEnumInvites(&cursor), nullptr);

    Send(291, {Key(7), u"Seventh"s, u"SEV"s, u"Gus"s, 0, 0, 1});
    Send(305, {});
    EXPECT_EQ(GuildCliGetInviteCount(1), 0u) << "305 drops every invitation";
}

TEST_F(GuildCliTest, EventsAndTheRankingList) {
    Send(287, {5, u"founded"s});
    Send(287, {6, u"grew"s});
    ASSERT_NE(GuildCliGetEvent(1), nullptr);
    EXPECT_EQ(GuildCliGetEvent(1)->position, 1u);
    EXPECT_EQ(Str(GuildCliGetEvent(1)->text), u"grew");
    EXPECT_EQ(GuildCliGetEvent(2), nullptr);

    // The first value is the key, and the keys arrive unsorted as 30, 10, 20. The third value is
    // the kind, which gives the counts of two and one checked below.
    Send(282, {30, 1, 0, 9, u"Thirty"s, u"THIRT"s, 1, 2, 3, 4, 5, 6, 7});
    Send(282, {10, 2, 1, 9, u"Ten"s, u"TEN"s, 1, 2, 3, 4, 5, 6, 7});
    Send(282, {20, 3, 0, 9, u"Twenty"s, u"TWE"s, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(GuildCliFindRanking(10), nullptr) << "not complete yet";
    m_ui.TakeIds();
    // The 283 closes the list: from here on entries can be found by key, and its two values become
    // the ranking value and the ranking byte.
    Send(283, {99, 4});
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{GUILD_UI_RANKING});
    ASSERT_NE(GuildCliFindRanking(20), nullptr);
    EXPECT_EQ(Str(GuildCliFindRanking(20)->name), u"Twenty");
    EXPECT_EQ(Str(GuildCliFindRanking(30)->tag), u"THIR");
    EXPECT_EQ(GuildCliFindRanking(25), nullptr);
    EXPECT_EQ(std::vector<uint32_t>({GuildCliGetRankingCount(0), GuildCliGetRankingCount(1),
                                     GuildCliGetRankingValue(), GuildCliGetRankingByte()}),
              std::vector<uint32_t>({2, 1, 99, 4}));
    EXPECT_EQ(GuildCliGetFrontierValue(), 99u);
    // Key 10 is the smallest, so its entry is the start of the sorted array and the next two can
    // be reached from it by index.
    const GuildRankingEntry* sorted = GuildCliFindRanking(10);
    EXPECT_TRUE(sorted[0].key < sorted[1].key && sorted[1].key < sorted[2].key);

    // The next piece after a complete list starts a new one.
    Send(282, {40, 1, 1, 9, u"Forty"s, u"FOR"s, 1, 2, 3, 4, 5, 6, 7});
    Send(283, {1, 0});
    EXPECT_EQ(GuildCliFindRanking(10), nullptr);
    EXPECT_NE(GuildCliFindRanking(40), nullptr);
    EXPECT_EQ(GuildCliGetRankingCount(0), 0u);
    EXPECT_EQ(GuildCliGetRankingCount(1), 1u);
}

TEST_F(GuildCliTest, ResetsOfTheMissionClient) {
    Describe(3, 3, u"Own", 1);
    Describe(5, 5, u"Ally", 1);
    Join(3, 3, 5);
    Send(278, {5, Key(5), 2, 0});
    Send(287, {1, u"event"s});
    Send(284, {});
    // The repeated 284 leaves the value at 1, so it is a flag and not a count.
    Send(284, {});
    EXPECT_EQ(GuildCliGetServerQueried(), 1u);

    // Three steps of growing reach follow. This one drops the own guild's id and rank,
    // GuildCliReset also drops the guild records but leaves the event and an alliance entry, and
    // GuildCliShutdown empties those too.
    GuildCliClearPlayerGuild();
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0u);
    EXPECT_NE(GuildCliGetName(5), nullptr);

    // Works without another 288, because clearing the own guild kept its record.
    Join(3, 3, 5);
    GuildCliReset();
    EXPECT_EQ(GuildCliGetName(5), nullptr) << "the guild records go";
    std::vector<uint32_t> ids;
    for (const GuildAllianceEntry* e = GuildCliAllianceEnum(nullptr); e;
         e = GuildCliAllianceEnum(e))
        ids.push_back(e->guildId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0})) << "entries stay with guild id 0";
    EXPECT_EQ(GuildCliGetEventCount(), 1u);

    m_ui.TakeIds();
    GuildCliShutdown();
    EXPECT_EQ(m_ui.TakeIds(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_LEFT}));
    EXPECT_EQ(GuildCliAllianceEnum(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetEventCount(), 0u);
    EXPECT_EQ(GuildCliGetServerQueried(), 0u);
    EXPECT_EQ(GuildCliGetHallMission(), GUILD_NO_MISSION);
}

// The mission client reaches the guild client through the seam and the reset
// step GuildCliInstall fills: the top value goes with its game connect, a
// successful connect clears the own guild, a closed connection's game reset
// drops the guild records, and the player's name comes from it.
TEST_F(GuildCliTest, TheMissionClientReachesTheGuild) {
    EXPECT_EQ(MissionCliGetResetStep(MISSION_RESET_GUILD), &GuildCliReset);
    CMissionHostFake host;
    MissionCliStart();
    ASSERT_NE(host.post, nullptr);
    MissionCliSetCharacterName(u"Iris Vale");
    Describe(3, 3, u"Own", 1);
    Join(3, 3, 5);
    EXPECT_EQ(Str(GuildCliGetPlayerName()), u"Iris Vale");
    Send(307, {30});

    // The game connect follows a map connect result, so the travel is started first and the result
    // is then posted by hand. Its value1 and value2 return as the 61 and 100 at the start of the
    // host's line.
    MissionCliTravel(0);
    GcMapConnectResult map{};
    map.value1 = 61;
    map.value2 = 100;
    NoticePost(host.post, GC_NET_MAP_CONNECT, map);
    bool sentTopValue = false;
    // The host may have noted other calls as well, so one matching line is enough. Searching from
    // position 0 with rfind tests for a prefix, and the 30 is the top value sent by the 307 above.
    for (const std::string& line : host.Take())
        sentTopValue |=
            line.rfind("gameConnect 61 100 ", 0) == 0 && line.find(" 30 0") != std::string::npos;
    EXPECT_TRUE(sentTopValue) << "the guild value of the game connect";

    NoticePost(host.post, GC_NET_GAME_CONNECT, GcGameConnectResult{});
    EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
    // A successful connect clears the membership but keeps the record of guild 3. It takes the
    // closed connection below to drop that.
    EXPECT_NE(GuildCliGetName(3), nullptr);
    const uint32_t reason = 7;
    NoticePost(host.post, GC_NET_GAME_CLOSED, reason);
    EXPECT_EQ(GuildCliGetName(3), nullptr) << "the game reset dropped the guild records";
    // TearDown in this class takes care of the guild client, so the mission client is stopped and
    // its character name emptied here.
    MissionCliStop();
    MissionCliSetCharacterName(u"");
}

}  // namespace
