// The team table and its getters, the mission event texts, the score timers
// and the game-type rules.
#include "tests/Vh/Mission/Cli/MissionTestUtil.h"

#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/Mission/MissionFake.h"

namespace {

// Feeds hand-built records to the team, event and score receivers and checks the outcome through
// getters, recorded interface lines and the log. The event tests fill the team table first,
// because an event carries a team token and the receiver finds ownership, colour and name through
// the parties. Score timers are read against a clock the test advances. The game-type lookup is a
// plain function of mission and flag and needs no fixture.
constexpr uint32_t GAME = MISSION_MAP_GAME;

class MissionCliTeam : public CMissionStateTest {
protected:
    // True means the message was recognised, not that it was accepted: refused records also pass
    // here and show up in the log instead.
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnTeamRecv(&m_team, MissionRecord(id, values).data()));
    }
    // The text is validated before it is made readable. In the result 2656(7="Red Two"), 2656 is
    // the text id and 7 the parameter holding the literal name.
    std::string Name(uint32_t party, uint32_t map = GAME) {
        const char16_t* name = MsnTeamGetPartyName(&m_team, map, party);
        EXPECT_TRUE(TextValidateCoded(name));
        return CodedToText(name);
    }

    MsnTeam m_team;
};

TEST_F(MissionCliTeam, PartiesTeamsAndDetails) {
    // The fields are party id, team token, flags, colour, kind and name. Parties 4 and 2 share
    // token 100, which makes them one team.
    Recv(429, {4, 100, TEAM_PARTY_FLAG_ACCOUNT, 2, 1, u"Red Four"});
    Recv(429, {9, 200, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 3, 0, u"Blue Nine"});
    Recv(429, {2, 100, 0, 2, 5, u"Red Two"});
    Recv(428, {4, 11, 12, u"Acct"});
    Recv(430, {9, 1, 2, 3, 4, 5, 600, 7, 21, 22, u"Guild", u"GLD"});
    EXPECT_EQ(LogLines(), 0u);

    EXPECT_EQ(MsnTeamGetPartyCount(&m_team, GAME), 3u);
    // The index counts within the team in order of arrival, so party 4 comes before party 2; an
    // index past the end gives 0.
    EXPECT_EQ(MsnTeamGetTeamPartyId(&m_team, GAME, 100, 0), 4u);
    EXPECT_EQ(MsnTeamGetTeamPartyId(&m_team, GAME, 100, 1), 2u);
    EXPECT_EQ(MsnTeamGetTeamPartyId(&m_team, GAME, 100, 2), 0u);
    EXPECT_EQ(MsnTeamGetTeamPartyId(&m_team, GAME, 200, 0), 9u);
    TArray<uint32_t> tokens;
    // The token list has an entry per party, repeats included, while the team count below takes
    // token 100 once.
    MsnTeamGetTokens(&m_team, GAME, &tokens);
    EXPECT_EQ(std::vector<uint32_t>(tokens.begin(), tokens.end()),
              (std::vector<uint32_t>{100, 200, 100}));
    EXPECT_EQ(MsnTeamGetTeamCount(&m_team, GAME), 2u);
    EXPECT_TRUE(MsnTeamValidate(&m_team, 200));
    EXPECT_FALSE(MsnTeamValidate(&m_team, 300));

    // Details replace the name from message 429: party 4 shows Acct, not Red Four, and party 9 its
    // guild name and tag. Party 2 has no details and keeps its own name; party 3 does not exist
    // and gets text 3.
    EXPECT_EQ(Name(4), "8(7=\"Acct\")");
    EXPECT_EQ(Name(9), "2654(7=\"Guild\",8=\"GLD\")");
    EXPECT_EQ(Name(2), "2656(7=\"Red Two\")");
    EXPECT_EQ(Name(3), "3");
    EXPECT_EQ(MsnTeamGetPartyStatA(&m_team, GAME, 4), 11u);
    EXPECT_EQ(MsnTeamGetPartyStatB(&m_team, GAME, 9), 22u);
    EXPECT_EQ(MsnTeamGetPartyStatA(&m_team, GAME, 2), 0u);
    const uint32_t* emblem = MsnTeamGetPartyEmblem(&m_team, GAME, 9);
    ASSERT_TRUE(emblem);
    // The seven numbers after the party id in message 430 are the emblem, in order; 21 and 22
    // after them are the two stats.
    EXPECT_EQ(std::vector<uint32_t>(emblem, emblem + 7),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 600, 7}));
    EXPECT_EQ(MsnTeamGetPartyEmblem(&m_team, GAME, 4), nullptr);
    EXPECT_EQ(MsnTeamGetPartyColor(&m_team, GAME, 9), 3u);
    EXPECT_EQ(MsnTeamGetPartyKind(&m_team, GAME, 2), 5u);
    // An unknown party needs a kind of its own, because 0 is a kind a real party can have, as
    // party 9 does.
    EXPECT_EQ(MsnTeamGetPartyKind(&m_team, GAME, 3), MSN_TEAM_KIND_UNKNOWN);

    MsnTeamClear(&m_team);
    EXPECT_EQ(MsnTeamGetPartyCount(&m_team, GAME), 0u);
    EXPECT_EQ(Name(4), "3");
}

// A name is one literal parameter whatever it holds: it cannot close its
// run and add parameters or player ids of its own.
TEST_F(MissionCliTeam, NamesStayLiteral) {
    Recv(429, {1, 5, 0, 1, 0, u"x]\\\x01\x02[y"});
    // The control characters 1 and 2 come out as a space each, while the brackets and the
    // backslash stay as they are.
    EXPECT_EQ(Name(1), "2656(7=\"x]\\  [y\")");
}

// The flags announce details, but messages 428 and 430 have not come yet. Until they do, the names
// fall back to the one in message 429, the stats are 0 and the emblem is null.
TEST_F(MissionCliTeam, FlaggedPartyWithoutDetails) {
    Recv(429, {1, 5, TEAM_PARTY_FLAG_ACCOUNT, 1, 0, u"Solo"});
    Recv(429, {2, 6, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 2, 0, u"Hall"});
    EXPECT_EQ(MsnTeamGetPartyStatA(&m_team, GAME, 1), 0u);
    EXPECT_EQ(MsnTeamGetPartyStatB(&m_team, GAME, 2), 0u);
    EXPECT_EQ(MsnTeamGetPartyEmblem(&m_team, GAME, 2), nullptr);
    EXPECT_EQ(Name(1), "2656(7=\"Solo\")");
    EXPECT_EQ(Name(2), "2656(7=\"Hall\")");
}

// Each broken team message is logged once and changes nothing; the getters
// off a game map log and answer as for an unknown party.
TEST_F(MissionCliTeam, RefusesBrokenMessagesAndOffMapReads) {
    Recv(429, {1, 5, TEAM_PARTY_FLAG_ACCOUNT, 9, 0, u"First"});
    EXPECT_EQ(MsnTeamGetPartyColor(&m_team, GAME, 1), MSN_TEAM_MAX_COLOUR)
        << "colours above 7 are 7";
    struct Case {
        uint32_t id;
        std::vector<MissionRecVal> values;
    };
    // Party 1 exists but is flagged as an account, so the guild message is refused by its flags;
    // parties 2 and 3 are refused because they are not in the table.
    const Case cases[] = {
        {429, {1, 6, 0, 1, 0, u"Again"}},                   // the id twice
        {428, {2, 1, 2, u"Nobody"}},                        // no such party
        {430, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, u"G", u"T"}},  // not a guild's
        {430, {3, 1, 2, 3, 4, 5, 6, 7, 8, 9, u"G", u"T"}},
    };
    for (const Case& c : cases) {
        Recv(c.id, c.values);
        // LogLines counts what was logged since the last call, so 1 here means one line for this
        // case.
        EXPECT_EQ(LogLines(), 1u) << c.id;
    }
    EXPECT_EQ(Name(1), "2656(7=\"First\")");
    EXPECT_EQ(MsnTeamGetPartyCount(&m_team, GAME), 1u);

    m_log.Drain();
    // Party 1 is still in the table, yet off a game map it reads like a party that does not exist.
    EXPECT_EQ(Name(1, MISSION_MAP_OUTPOST), "3");
    EXPECT_EQ(MsnTeamGetPartyColor(&m_team, MISSION_MAP_OUTPOST, 1), 0u);
    EXPECT_EQ(MsnTeamGetPartyKind(&m_team, 2, 1), MSN_TEAM_KIND_UNKNOWN);
    EXPECT_EQ(MsnTeamGetPartyCount(&m_team, MISSION_MAP_OUTPOST), 0u);
    EXPECT_EQ(MsnTeamGetTeamPartyId(&m_team, MISSION_MAP_OUTPOST, 5, 0), 0u);
    EXPECT_GE(LogLines(), 1u);

    // Party 1 is already there, so ids 2 to MSN_TEAM_MAX_PARTIES fill the table exactly. The id
    // 65535 after them is new, so the duplicate rule is not what refuses it.
    for (uint32_t party = 2; party <= MSN_TEAM_MAX_PARTIES; ++party)
        Recv(429, {party, 7, 0, 1, 0, u""});
    EXPECT_EQ(LogLines(), 0u);
    Recv(429, {65535, 7, 0, 1, 0, u""});
    EXPECT_EQ(LogLines(), 1u);
    EXPECT_EQ(MsnTeamGetPartyCount(&m_team, GAME), MSN_TEAM_MAX_PARTIES);
}

// ---------------------------------------------------------------------------
// Mission event texts: event x own x observing -> text and colour.

struct UiLine {
    std::string text;
    std::string second;
    uint32_t colour;
    // Turns the texts into strings while the message is at hand, so the kept line does not lean on
    // its pointers. The two fixed fields are checked here because the case table does not list
    // them.
    explicit UiLine(const MissionUiMessageLine& ui)
        : text(CodedToText(ui.text)),
          second(ui.secondText ? CodedToText(ui.secondText) : ""),
          colour(ui.colour) {
        EXPECT_EQ(ui.zero, 0u);
        EXPECT_EQ(ui.seconds, -1.0f);
    }
};
// Gives the form used in the case table: text, an optional second text after a slash, then the
// colour in hex.
std::ostream& operator<<(std::ostream& out, const UiLine& ui) {
    out << ui.text;
    if (!ui.second.empty())
        out << " / " << ui.second;
    return out << " " << std::hex << ui.colour;
}

struct EventCase {
    uint32_t event;
    bool own;  // the team given is the player's own
    bool observing;
    const char* shown;  // "" for nothing
};

std::string Hex(uint32_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

class MissionCliEvent : public CMissionStateTest, public ::testing::WithParamInterface<EventCase> {
protected:
    void SetUp() override {
        CMissionStateTest::SetUp();
        // The recorder takes the message number relative to FRAME_MSG_GAME; the expected lines
        // start with that number, 0x29.
        m_ui.Typed<MissionUiMessageLine, UiLine>(MISSION_UI_EVENT_TEXT - FRAME_MSG_GAME);
        Recv(429, {1, OWN, 0, 2, 0, u"Own"});
        Recv(429, {2, OTHER, 0, 3, 0, u"Other"});
        // Party 1 holds token OWN, which makes that team the player's own, with colour 2; the
        // other team has colour 3.
        m_fake.playerPartyId = 1;
    }
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnTeamRecv(&m_team, MissionRecord(id, values).data()));
    }
    std::vector<std::string> Event(uint32_t event, uint32_t token, bool observer,
                                   uint32_t missionType = 5) {
        // The 42 comes back as parameter 1 of the second text, as in 2652(1=42). The default
        // mission type 5 is one that shows second texts.
        const MsnInstanceView view{GAME, missionType, observer, 42};
        EXPECT_TRUE(MsnTeamEventRecv(&m_team, view, MissionRecord(400, {event, token}).data()));
        return m_ui.TakeText();
    }

    static constexpr uint32_t OWN = 100;
    static constexpr uint32_t OTHER = 200;
    CMissionFake m_fake;
    MsnTeam m_team;
};

TEST_P(MissionCliEvent, TextAndColour) {
    const EventCase& c = GetParam();
    const uint32_t otherLight = ConstColorGetTeamColorLight(3);
    const uint32_t ownLight = ConstColorGetTeamColorLight(2);
    std::string expected = c.shown;
    // Placeholders for the colours the const tables give.
    auto replace = [&expected](const std::string& what, const std::string& with) {
        // Replaces until none is left, which ends because the hex and decimal replacements cannot
        // contain the placeholder words.
        for (size_t at; (at = expected.find(what)) != std::string::npos;)
            expected.replace(at, what.size(), with);
    };
    replace("LIGHT", Hex(c.own ? ownLight : otherLight));
    replace("TEAM", std::to_string(ConstColorGetTeamNameTextId(c.own ? 2 : 3)));
    const std::vector<std::string> shown = Event(c.event, c.own ? OWN : OTHER, c.observing);
    if (expected.empty())
        EXPECT_TRUE(shown.empty());
    else
        EXPECT_EQ(shown, std::vector<std::string>{"0x29 " + expected});
}

// Observing overrides ownership in the choice of text: event 3 for the own team gives 37712 to a
// player but 54520 to an observer. Ownership can still decide the colour, as in event 11, where an
// observer sees ffff0000 for the own team and ffffffff for the other.
const EventCase s_eventCases[] = {
    {0, true, false, "2628 ffff0000"},
    {0, false, false, ""},
    {0, true, true, ""},
    {1, true, false, "2629 ffff0000"},
    {2, true, false, "2630 ff00ff00"},
    {2, false, false, "2631 ffff0000"},
    {2, false, true, "2632(10=[TEAM]) LIGHT"},
    {3, true, false, "37712 ff00ff00"},
    {3, false, false, "54519 ffff0000"},
    {3, true, true, "54520(10=[TEAM]) LIGHT"},
    {4, true, false, "2636 ff00ff00"},
    {4, false, false, "2638(10=[TEAM]) ffff0000"},
    {5, false, true, "2635(10=[TEAM]) LIGHT"},
    {5, true, false, "2633 ff00ff00"},
    {6, false, false, ""},
    {6, true, false, "2639 ffff0000"},
    {6, false, true, "2640(10=[TEAM]) LIGHT"},
    {7, false, true, "2641 ffffffff"},
    {8, true, false, "2642 ffffffff"},
    {9, false, false, "2644 ffff0000"},
    {9, true, true, "2645(10=[TEAM]) LIGHT"},
    {10, false, false, "28139 ffff0000"},
    {11, true, false, "54746 ffff0000"},
    {11, false, false, "54745 ff00ff00"},
    {11, true, true, "54747(10=[TEAM]) ffff0000"},
    {11, false, true, "54747(10=[TEAM]) ffffffff"},
    {12, true, false, "58608 ffff0000"},
    {12, false, false, "58608 ff00ff00"},
    {12, false, true, "58608 ffffffff"},
    {13, true, false, ""},
    {14, false, false, "2646 / 2653 ffffffff"},
    {15, true, true, "2647 ffffffff"},
    {16, true, false, "2648 / 2652(1=42) ff00ff00"},
    {16, false, false, ""},
    {16, false, true, "2649(10=[TEAM]) LIGHT"},
    {17, true, false, "2650 / 2652(1=42) ff00ff00"},
    {17, false, true, "2651(10=[TEAM]) LIGHT"},
    {18, true, false, ""},
    {255, true, true, ""},
};
INSTANTIATE_TEST_SUITE_P(Events, MissionCliEvent, ::testing::ValuesIn(s_eventCases),
                         [](const ::testing::TestParamInfo<EventCase>& param) {
                             const EventCase& c = param.param;
                             // Test names must be unique and alphanumeric, so a combination of
                             // event, own and observing may stand in the table once.
                             return "E" + std::to_string(c.event) + (c.own ? "Own" : "Other") +
                                    (c.observing ? "Observing" : "Playing");
                         });

TEST_F(MissionCliEvent, WithoutATeamAndUnknownTeams) {
    EXPECT_EQ(Event(2, 0, false), std::vector<std::string>{"0x29 2631 ffff0000"})
        << "no team: nobody's own";
    // With token 0 there is no party to take a name or a light colour from, so the name is text 3
    // and the colour a fixed one.
    EXPECT_EQ(Event(2, 0, true), std::vector<std::string>{"0x29 2632(10=[3]) ff00ff00"});
    EXPECT_TRUE(Event(2, 999, false).empty()) << "an unknown team shows nothing";
    EXPECT_EQ(Event(17, OWN, false, 3), std::vector<std::string>{"0x29 2650 ff00ff00"})
        << "missions of type 0, 3 and 16 have no second text";
    // Without a party the event for OWN takes the row of another team: 2638 with the name for
    // colour 2, instead of 2636.
    m_fake.playerPartyId = 0;
    EXPECT_EQ(
        Event(4, OWN, false),
        std::vector<std::string>{"0x29 2638(10=[" + std::to_string(ConstColorGetTeamNameTextId(2)) +
                                 "]) ffff0000"})
        << "without a party of its own the player owns no team";
    // The unknown team 999 was dropped without a log line, unlike a broken team message.
    EXPECT_EQ(LogLines(), 0u);
}

// ---------------------------------------------------------------------------
// Score timers

class MissionCliScore : public CMissionStateTest {
protected:
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnScoreRecv(&m_score, MissionRecord(id, values).data()));
    }
    uint32_t Shown(uint32_t index) {
        return MsnScoreGetTimer(&m_score, index);
    }

    MsnScore m_score;
};

struct UiScore {
    uint32_t index;
    MissionUiScoreFields fields;
    std::string text;
    std::string text2;
    // Copies the fields and converts both texts at once; the printing below uses these strings,
    // not the text pointers inside the copied fields.
    explicit UiScore(const MissionUiScoreTimer& ui)
        : index(ui.index),
          fields(*ui.fields),
          text(CodedToText(ui.fields->text)),
          text2(CodedToText(ui.fields->text2)) {}
};
std::ostream& operator<<(std::ostream& out, const UiScore& ui) {
    return out << "{" << ui.index << ", " << std::hex << ui.fields.flags << std::dec << ", "
               << ui.fields.limit << ", " << ui.text << ", " << ui.fields.value2 << ", " << ui.text2
               << ", " << ui.fields.value3 << ", " << ui.fields.byteA << ", " << ui.fields.byteB
               << "}";
}

TEST_F(MissionCliScore, CountdownStoppedAndRunAgain) {
    m_ui.Typed<MissionUiScoreTimer, UiScore>(MISSION_UI_SCORE_ADDED - FRAME_MSG_GAME);
    Recv(422, {7, MSN_SCORE_TIMER, 90000, Coded(40), 2, u"", 3, 4, 5});
    EXPECT_EQ(m_ui.TakeText(), std::vector<std::string>{"0xb1 {7, a, 90000, 40, 2, null, 3, 4, 5}"})
        << "a timer runs from its arrival";
    TimeAdvance(30000);
    EXPECT_EQ(Shown(7), 60000u);
    // The second value is the time run so far: 90000 - 30000 leaves 60000, and the 10000 ms that
    // follow do not count.
    Recv(425, {7, 30000});
    TimeAdvance(10000);
    EXPECT_EQ(Shown(7), 60000u) << "stopped, it keeps the value it was stopped at";
    // If this second stop were taken, the timer would show 90000 - 1 = 89999.
    Recv(425, {7, 1});
    EXPECT_EQ(Shown(7), 60000u) << "a stopped timer is not stopped again";
    // Runs on from the stopped value, so 20000 ms later 60000 - 20000 = 40000 is shown.
    Recv(424, {7, 0});
    TimeAdvance(20000);
    EXPECT_EQ(Shown(7), 40000u);
    Recv(424, {7, 0});
    EXPECT_EQ(Shown(7), 40000u) << "a running timer is not restarted";
    // This goes 10000 ms past the end; the unsigned result stays at 0 and does not wrap.
    TimeAdvance(50000);
    EXPECT_EQ(Shown(7), 0u);
    Recv(423, {7});
    // Index 8 was never added, yet its removal is passed on to the interface like that of 7.
    Recv(423, {8});
    ExpectUi({{0xb2, {7}}, {0xb2, {8}}});
    EXPECT_EQ(Shown(7), 0u);
}

TEST_F(MissionCliScore, CountsUpAndIgnoresEntriesThatAreNoTimers) {
    Recv(422, {0, 0, 0, u"", 0, u"", 0, 0, 0});
    // With a limit of 0 the timer counts up from its arrival, so after 1500 ms it shows 1500.
    Recv(422, {255, MSN_SCORE_TIMER, 0, u"", 0, Coded(41), 0, 0, 0});
    TimeAdvance(1500);
    EXPECT_EQ(Shown(0), 0u) << "an entry without the timer bit shows nothing";
    Recv(424, {0, 0});
    EXPECT_EQ(Shown(0), 0u);
    EXPECT_EQ(Shown(255), 1500u);
    // Reuses index 255 with a text that is refused. No time has passed since the last read, so a
    // replaced entry would start over and show 0 instead of 1500.
    Recv(422,
         {255, MSN_SCORE_TIMER, 0, CCodedBuilder().Id(1).Raw(u"\x0101").Final(), 0, u"", 0, 0, 0});
    EXPECT_EQ(LogLines(), 1u);
    EXPECT_EQ(Shown(255), 1500u) << "a refused timer leaves the old one";
}

// ---------------------------------------------------------------------------
// Game types

uint32_t MissionOfType(uint32_t type) {
    // Takes the first mission of the type; MISSIONS means none, which the caller must rule out
    // before using the result.
    for (uint32_t m = 0; m < MISSIONS; ++m)
        if (MsnMissionType(m) == type)
            return m;
    return MISSIONS;
}

TEST(MissionCliRules, GameTypeByMissionTypeAndKind) {
    struct Case {
        uint32_t missionType;
        uint32_t kindFlag;
        uint32_t gameType;
    };
    // The flag is part of the match: type 1 gives 5 or 6 by the flag, while type 2 has a game type
    // with flag 1 alone. MISSION_GAME_TYPES stands for no match.
    const Case cases[] = {
        {13, 0, 0},  // the first matching row wins
        {2, 1, 1},   {2, 0, MISSION_GAME_TYPES},
        {1, 0, 5},   {1, 1, 6},
        {19, 0, 15}, {20, 1, 16},
        {12, 0, 7},  {12, 1, 8},
        {3, 1, 10},  {17, 0, MISSION_GAME_TYPES},
    };
    for (const Case& c : cases) {
        const uint32_t mission = MissionOfType(c.missionType);
        ASSERT_LT(mission, MISSIONS) << "the tables hold a mission of type " << c.missionType;
        EXPECT_EQ(MsnGetGameType(mission, c.kindFlag), c.gameType)
            << "type " << c.missionType << " flag " << c.kindFlag;
    }
    // MISSIONS is the first index past the last mission, so this checks the edge of the range and
    // the next line its far end.
    EXPECT_EQ(MsnGetGameType(MISSIONS, 0), MISSION_GAME_TYPES) << "no mission reaches the table";
    EXPECT_EQ(MsnGetGameType(0xffffffff, 1), MISSION_GAME_TYPES);
}

}  // namespace
