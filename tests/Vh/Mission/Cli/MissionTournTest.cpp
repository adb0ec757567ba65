// The observable games and the tournaments: publication, batches, team
// entries, bracket rounds and the next-tournament notice.
#include "tests/Vh/Mission/Cli/MissionTestUtil.h"

#include "tests/TestUtil/Mission/MissionFake.h"

namespace {

// Feeds hand-built server records to the observable-game table and to the tournament block, then
// checks the getters, the UI messages and the log lines that result. Each fixture owns its state,
// so a test starts from an empty table or block, and its Recv helper packs a list of values into a
// record for the receive function. Records come in two steps, queued or batched first and made
// visible by a closing record, so the tests look both before and after that step. UI messages and
// log lines are drained when read; leftovers of the setup must be taken first or they show up in
// the next check.
class MissionCliObserve : public CMissionStateTest {
protected:
    // True is expected even for records that are refused, such as a game past the cap, so a
    // refusal shows in the log lines and not in this result.
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnObserveRecv(&m_table, MissionRecord(id, values).data()));
    }
    // Builds record 413: the key, five filler numbers, the team count, then ten values for each
    // team.
    void Game(uint32_t key, uint32_t teams = 0) {
        std::vector<MissionRecVal> values{key, 1, 2, 3, 4, 5, teams};
        for (uint32_t t = 0; t < teams; ++t) {
            // 0x3 sets both team flags. The seven numbers after 10 + t fill values[0] to
            // values[6], so 600 lands in values[5], and the names run TeamA, TeamB and so on.
            const std::vector<MissionRecVal> item{
                0x3, 10 + t, 1,   2, 3,
                4,   5,      600, 7, u"Team" + std::u16string(1, char16_t(u'A' + t))};
            values.insert(values.end(), item.begin(), item.end());
        }
        Recv(413, values);
    }
    uint32_t Count() {
        return m_table.games.Count();
    }

    MsnObserveTable m_table;
};

// Record 413 only queues a game. Record 414 makes the queue the whole visible list and posts
// 0x10f, once for both games here.
TEST_F(MissionCliObserve, GamesShowOnlyOncePublished) {
    Game(70, 2);
    Game(71, 1);
    EXPECT_EQ(Count(), 0u) << "received games wait for the publication";
    EXPECT_EQ(MsnObserveFindGame(&m_table, 70), nullptr);
    Recv(414, {});
    ExpectUi({{0x10f, {}}});
    ASSERT_EQ(Count(), 2u);
    const MissionCliObservable* game = MsnObserveGetGame(&m_table, 0);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->gameKey, 70u);
    EXPECT_EQ(game->teamCount, 2u);
    // The second team has t = 1, so its value is 10 + 1.
    EXPECT_EQ(game->teams[1].value, 11u);
    EXPECT_EQ(game->teams[1].flag0, 1u);
    EXPECT_EQ(game->teams[1].flag1, 1u);
    EXPECT_EQ(game->teams[1].values[5], 600u);
    EXPECT_EQ(std::u16string(game->teams[0].name), u"TeamA");
    EXPECT_EQ(std::u16string(game->teams[1].name), u"TeamB");
    const MissionCliObservable* one = MsnObserveFindGame(&m_table, 71);
    ASSERT_TRUE(one);
    EXPECT_EQ(std::u16string(one->teams[1].name), u"") << "an unused team slot is empty";
    EXPECT_EQ(one->teams[1].value, 0u);
    EXPECT_EQ(MsnObserveGetGame(&m_table, 2), nullptr);

    // With nothing queued since the last publication, the new list is empty: 414 replaces the list
    // and does not add to it.
    Recv(414, {});
    EXPECT_EQ(Count(), 0u) << "a publication without new games empties the list";
    EXPECT_EQ(MsnObserveFindGame(&m_table, 70), nullptr);
}

TEST_F(MissionCliObserve, PendingGamesAreCapped) {
    for (uint32_t key = 0; key < MSN_OBSERVE_MAX_GAMES; ++key)
        Game(key);
    EXPECT_EQ(LogLines(), 0u);
    // One game past the cap is dropped with a single log line, and the games already queued stay.
    Game(99999);
    EXPECT_EQ(LogLines(), 1u);
    Recv(414, {});
    EXPECT_EQ(Count(), MSN_OBSERVE_MAX_GAMES);
    EXPECT_EQ(MsnObserveFindGame(&m_table, 99999), nullptr);
    // The cap counts waiting games only: the visible list is full at this point, and key 5 is even
    // in it, yet the game is queued without a log line.
    Game(5);
    EXPECT_EQ(LogLines(), 0u) << "a publication makes room";
}

// A refresh that comes too early posts 0x10f at once and leaves refreshMs alone; one that is due
// posts nothing here and stores the time. With the clock at 100000 the first call is due and
// stores 100000, the one at 114999 is early by 1 ms, and the one at 115000 is due again.
TEST_F(MissionCliObserve, RefreshAtMostEveryFifteenSeconds) {
    uint32_t refreshMs = 0;
    MsnObserveRefresh(&refreshMs);
    ExpectUi({});
    TimeAdvance(14999);
    MsnObserveRefresh(&refreshMs);
    ExpectUi({{0x10f, {}}});
    TimeAdvance(1);
    MsnObserveRefresh(&refreshMs);
    ExpectUi({});
    EXPECT_EQ(refreshMs, TimeGetMs());
}

// ---------------------------------------------------------------------------

struct UiNotice {
    std::string text;
    uint32_t severity;
    uint32_t tournament;
    uint32_t remaining;
    // Makes the raw message comparable and printable. A null text becomes "none", so a notice that
    // is taken back reads {none, 0, 0, 0}.
    explicit UiNotice(const MissionUiTournNotice& ui)
        : text(ui.text ? CodedToText(ui.text) : "none"),
          severity(ui.severity),
          tournament(ui.tournament),
          remaining(ui.remainingSeconds) {}
};
// The expected strings in NextTournamentNotice depend on this exact layout: text, severity,
// tournament, remaining seconds.
std::ostream& operator<<(std::ostream& out, const UiNotice& ui) {
    return out << "{" << ui.text << ", " << ui.severity << ", " << ui.tournament << ", "
               << ui.remaining << "}";
}

// The view goes in with each record because the notice depends on the map the player is in; a test
// changes m_view.missionType to move between maps.
class MissionCliTourn : public CMissionStateTest {
protected:
    // The base must run first, as it sets up the context and the clock. The notice is then
    // registered by its number past FRAME_MSG_GAME, the same numbering the recorder reports, so
    // that it is recorded through UiNotice.
    void SetUp() override {
        CMissionStateTest::SetUp();
        m_ui.Typed<MissionUiTournNotice, UiNotice>(MISSION_UI_TOURN_NOTICE - FRAME_MSG_GAME);
    }
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnTournRecv(&m_block, m_view, MissionRecord(id, values).data()));
    }
    // A tournament starting `inSeconds` from now by a server whose clock is
    // 1000 s behind ours.
    void Tourn(uint32_t index, uint32_t kind = 2, int32_t inSeconds = 600, uint32_t missionKind = 1,
               uint32_t msgId = 369) {
        // The record carries the server's present time and the start on the same clock, so only
        // their difference counts. For 600 the start is our time minus 400, which would look past
        // if it were read as local time. A negative inSeconds works through unsigned wraparound.
        const uint32_t server = TimeGetSeconds() - 1000;
        Recv(msgId, {index,
                     missionKind,
                     90000 + index,
                     3,
                     server,
                     5,
                     6,
                     server + uint32_t(inSeconds),
                     1,
                     2,
                     30,
                     2,
                     40,
                     11,
                     12,
                     13,
                     14,
                     15,
                     16,
                     17,
                     18,
                     19,
                     kind});
    }
    // Walks the set from cursor 0 and checks that the walk and the count agree, so each use tests
    // both getters.
    std::vector<uint32_t> Indices() {
        std::vector<uint32_t> out;
        uint32_t cursor = 0;
        while (const MissionCliTournament* t = MsnTournNext(&m_block, &cursor))
            out.push_back(t->index);
        EXPECT_EQ(out.size(), MsnTournCount(&m_block));
        return out;
    }

    MsnInstanceView m_view{MISSION_MAP_OUTPOST, 4, false, 0};
    MsnTournBlock m_block;
};

TEST_F(MissionCliTourn, RecordFieldsAndStartInLocalSeconds) {
    Tourn(3, 2, 600);
    const MissionCliTournament* t = MsnTournGet(&m_block, 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->missionKind, 1u);
    EXPECT_EQ(t->nameTextId, 90003u);
    EXPECT_EQ(t->value3, 3u);
    // The values in Tourn differ so that a field read from the wrong place shows: the server time
    // between 3 and 5 is not kept here, 30 is the third of five bytes, 40 the fifth, and 15 the
    // fifth word.
    EXPECT_EQ(t->values[0], 5u);
    EXPECT_EQ(t->bytes[2], 30u);
    EXPECT_EQ(t->bytes[4], 40u);
    EXPECT_EQ(t->words[4], 15u);
    EXPECT_EQ(t->valueC, 16u);
    EXPECT_EQ(t->bytesB[0], 18u) << "the two bytes are kept in reverse order";
    EXPECT_EQ(t->bytesB[1], 17u);
    EXPECT_EQ(t->valueD, 19u);
    // startSeconds is relative to baseSeconds. Their sum is in local seconds, and the 1000 s
    // between the clocks is gone.
    EXPECT_EQ(t->baseSeconds + t->startSeconds - TimeGetSeconds(), 600u);
    ExpectUi({{0x160, {}}});
}

// 367 opens a batch that collects a new set, and 368 puts it in place of the old one.
TEST_F(MissionCliTourn, BatchKeepsTheOldSetUntilItEnds) {
    Tourn(1);
    Tourn(4);
    Recv(373, {4, 9, 4, u"Team Nine"});
    m_ui.TakeText();
    Recv(367, {});
    Tourn(2);
    Tourn(4);
    // Takes 4 out of the new set only, which leaves {2} there while the old set still lists 4.
    Recv(370, {4});
    EXPECT_EQ(Indices(), (std::vector<uint32_t>{1, 4})) << "the getters read the old set";
    EXPECT_EQ(MsnTournGetTeam(&m_block, 4), 0u) << "a batch drops the team entries";
    ExpectUi({});
    Recv(368, {});
    EXPECT_EQ(Indices(), (std::vector<uint32_t>{2}));
    // The whole batch is announced once, at its end. The zeros in 0x13d take back the notice that
    // team 9's entry in tournament 4 had brought up.
    ExpectUi({{0x116, {}}, {0x160, {}}, {0x13d, {0, 0}}});
}

TEST_F(MissionCliTourn, RefusesBrokenMessages) {
    Tourn(1);
    m_ui.TakeText();
    struct Case {
        uint32_t id;
        std::vector<MissionRecVal> values;
    };
    // MSN_TOURN_MAX_INDEX is itself the first index refused.
    const std::vector<MissionRecVal> farTourn{
        MSN_TOURN_MAX_INDEX, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Index 7 is in range but not in the set, so 372 is refused for the missing tournament and not
    // for its index.
    std::vector<MissionRecVal> replaceMissing = farTourn;
    replaceMissing[0] = 7u;
    const Case cases[] = {
        {369, farTourn},        // index out of range
        {372, replaceMissing},  // replaces nothing
        {370, {7}},
        {371, {7}},
        {368, {}},  // closes no batch
    };
    for (const Case& c : cases) {
        Recv(c.id, c.values);
        EXPECT_EQ(LogLines(), 1u) << c.id;
    }
    // The second 367 is refused, but the first batch stays open, so the 368 below still closes it
    // and tournament 1 goes.
    Recv(367, {});
    Recv(367, {});
    EXPECT_EQ(LogLines(), 1u) << "batches do not nest";
    Recv(368, {});
    EXPECT_EQ(Indices(), std::vector<uint32_t>{}) << "the batch replaced the set with an empty one";
}

TEST_F(MissionCliTourn, TeamEntries) {
    Tourn(1);
    Recv(373, {1, 5, 4, u"Five"});
    Recv(373, {1, 6, 4, u"Six"});
    Recv(373, {2, 7, 4, std::u16string(63, u'n')});
    EXPECT_EQ(MsnTournGetTeam(&m_block, 1), 5u);
    Recv(374, {1, 0});
    EXPECT_EQ(MsnTournGetTeam(&m_block, 1), 6u) << "team 0 removes only the first entry";
    // Team 8 had no entry: 375 puts it in the place of tournament 1's entry for team 6 and does
    // not need the team numbers to match.
    Recv(375, {1, 8, 1, u"Eight"});
    EXPECT_EQ(MsnTournGetTeam(&m_block, 1), 8u);
    Recv(374, {1, 9});
    EXPECT_EQ(MsnTournGetTeam(&m_block, 1), 8u) << "no entry of team 9";
    EXPECT_EQ(std::u16string(m_block.teamEntries[0]->name), std::u16string(32, u'n'))
        << "the last entry took the removed one's place; names keep 32 characters";
    // Repeated records for the same tournament and team each add an entry; the loop ends only
    // because duplicates are not merged.
    while (m_block.teamEntries.Count() < MSN_TOURN_MAX_TEAMS)
        Recv(373, {3, 1, 1, u""});
    EXPECT_EQ(LogLines(), 0u);
    Recv(373, {3, 1, 1, u""});
    EXPECT_EQ(LogLines(), 1u);
}

// 376 queues bracket entries without naming a tournament, and 377 moves the whole queue to the
// tournament and round it names.
TEST_F(MissionCliTourn, BracketRounds) {
    Tourn(1);
    for (uint32_t first : {10u, 11u, 12u})
        Recv(376, {first, u"Name", u"TAG", first == 11 ? 0xffffu : 9u,
                   1,     2,       3,      4,
                   50,    51,      5,      6,
                   7,     8,       52,     53,
                   60,    61,      62,     70});
    Recv(377, {1, 2, 33});
    ExpectUi({{0x160, {}}, {0x161, {1, 2}}});
    ASSERT_EQ(MsnTournGetBracketCount(&m_block, 1, 2), 3u);
    const MissionCliBracket* second = MsnTournGetBracket(&m_block, 1, 2, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, 11u);
    EXPECT_EQ(second->sequence, 2u);
    // The 0xffff sent for entry 11 comes out with all 32 bits set, while an ordinary 9 would stay
    // 9.
    EXPECT_EQ(second->value, 0xffffffffu);
    EXPECT_EQ(second->wordsA[0], 51u) << "kept in reverse order";
    EXPECT_EQ(second->wordsB[1], 52u);
    EXPECT_EQ(second->values[2], 62u);
    EXPECT_EQ(second->last, 70u);
    EXPECT_EQ(std::u16string(second->tag), u"TAG");
    EXPECT_EQ(MsnTournGetBracket(&m_block, 1, 2, 3), nullptr);
    EXPECT_EQ(MsnTournGetBracketCount(&m_block, 1, 1), 0u);

    Recv(376, {1, u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Tournament 5 does not exist. The next commit names a valid round, so it would show the entry
    // if the queue had survived.
    Recv(377, {5, 0, 0});
    Recv(377, {1, 0, 0});
    EXPECT_EQ(MsnTournGetBracketCount(&m_block, 1, 0), 0u)
        << "a commit to no tournament drops the queue";
    Recv(376, {1, u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Recv(377, {1, MSN_TOURN_MAX_ROUNDS, 0});
    // This is the first count in the test, so it covers the commit to tournament 5 as well: the
    // two refused commits leave one line between them. The round out of range also empties the
    // queue, as the next commit shows.
    EXPECT_EQ(LogLines(), 1u);
    Recv(377, {1, 0, 0});
    EXPECT_EQ(MsnTournGetBracketCount(&m_block, 1, 0), 0u);
    Recv(371, {1});
    EXPECT_EQ(MsnTournGetBracketCount(&m_block, 1, 2), 0u) << "371 drops the rounds";
    EXPECT_TRUE(MsnTournGet(&m_block, 1));

    while (m_block.bracketQueue.Count() < MSN_TOURN_MAX_BRACKET)
        Recv(376, {1, u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m_log.Drain();
    Recv(376, {1, u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(LogLines(), 1u);
}

// The notice: kinds, states and times choose the text; a tournament whose
// start is past counts with 0 seconds left.
TEST_F(MissionCliTourn, NextTournamentNotice) {
    CMissionFake party;
    Tourn(1, 2, 600);
    Tourn(2, 1, -100);
    Tourn(3, 3, 300, 0);  // held in maps of type 15 only
    m_ui.TakeText();
    // Only tournaments with a team entry count, so tournament 1 is chosen although 2 and 3 start
    // earlier.
    Recv(373, {1, 5, 4, u"Blue"});
    const std::string nameText = "10=[90001],7=\"Blue\",11=[73500(1=30,2=40)]";
    EXPECT_EQ(m_ui.TakeText(), (std::vector<std::string>{"0x116", "0x13d {61782(1=30,2=40," +
                                                                      nameText + "), 5, 1, 600}"}));
    Recv(373, {2, 6, 1, u"Red"});
    EXPECT_EQ(m_ui.TakeText(),
              (std::vector<std::string>{"0x116", "0x13d {59884(10=[90002]), 4, 2, 0}"}))
        << "a start 100 s ago leaves 0 and wins";
    Recv(374, {2, 0});
    EXPECT_EQ(m_ui.TakeText()[1], "0x13d {61782(1=30,2=40," + nameText + "), 5, 1, 600}");

    // No record arrives when the party's state changes, so the notice is updated by a direct call,
    // which posts no 0x116.
    party.partyBusy = true;
    MsnTournUpdateNotice(&m_block, m_view);
    EXPECT_EQ(m_ui.TakeText(),
              std::vector<std::string>{"0x13d {59885(1=30,2=40," + nameText + "), 4, 1, 600}"});
    party.matchActive = party.partyLeader = true;
    MsnTournUpdateNotice(&m_block, m_view);
    EXPECT_EQ(m_ui.TakeText(),
              std::vector<std::string>{"0x13d {59885(1=30,2=40," + nameText + "), 6, 1, 600}"});
    // State 1 picks its own text and severity 4, even with the party flags still set.
    Recv(375, {1, 5, 1, u"Blue"});
    EXPECT_EQ(m_ui.TakeText()[1], "0x13d {63053(1=30,2=40," + nameText + "), 4, 1, 600}");

    Recv(375, {1, 5, 2, u"Blue"});
    EXPECT_EQ(m_ui.TakeText(), (std::vector<std::string>{"0x116", "0x13d {none, 0, 0, 0}"}))
        << "state 2 takes no part; the shown notice goes";
    Recv(375, {1, 5, 3, u"Blue"});
    EXPECT_EQ(m_ui.TakeText(), std::vector<std::string>{"0x116"})
        << "nothing shown, nothing to take back";

    // Tournament 3 starts in 300 s, before tournament 1, but becomes a candidate only now that the
    // map type is 15.
    m_view.missionType = 15;
    Recv(373, {3, 7, 4, u"Green"});
    EXPECT_EQ(m_ui.TakeText()[1],
              "0x13d {59901(10=[90003],11=[73500(1=30,2=40)],1=30,2=40), 4, 3, 300}");
    m_view.missionType = 5;
    Recv(375, {3, 7, 6, u"Green"});
    EXPECT_EQ(m_ui.TakeText(), std::vector<std::string>{"0x116"}) << "other maps show no notice";
}

}  // namespace
