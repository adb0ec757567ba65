// The character client's context, players, classes, looks and displays:
// receive handlers fed through the scripted peer as tables of {messages,
// expected state, expected UI messages and agent-view calls}, the lookups on
// top of them, and the refusal of server values that break the client's
// limits.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Engine/Text/Text.h"

#include <functional>

namespace {

using Strings = std::vector<std::string>;

// Gives the plain tests and the table-driven handler suite one shared fixture type. Each test gets
// a newly set-up world, so no players, classes or agents carry over from another test.
class CharCli : public CCharCliFixture {};

// One row of the handler table. The three string lists are compared whole and in order, so an
// empty list means the message must cause no call of that kind.
struct HandlerCase {
    const char* name;
    std::vector<NetPeerMsg> setup;  // delivered first, their effects dropped
    NetPeerMsg msg;
    // Runs after `msg` and before the recordings are compared. A failed ASSERT inside it leaves
    // only the lambda, so the comparisons still run.
    std::function<void()> check;
    Strings ui;
    Strings av;
    Strings party;
};

// GoogleTest finds this through the type's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const HandlerCase& c, std::ostream* out) {
    *out << c.name;
}

// The agent view prints this class id as 0x20000001: the monster base plus class index 1.
const uint32_t MONSTER_1 = CHAR_CLASS_MONSTER_BASE + 1;

const HandlerCase s_handlerCases[] = {
    {"ClientFlagsAndTeamToken",
     {{91, {2u}}},
     {242, {0x616e696du}},
     [] {
         EXPECT_EQ(CharCliGetClientFlags(), CHAR_CLIENT_FLAG_SYNTH);
         EXPECT_EQ(CharCliGetPlayerTeamToken(), 0x616e696du);
     },
     {},
     {},
     {}},
    {"PlayerFlagsUnderMask",
     {{60, {5u, 0xffu, 0xffu}}},
     {60, {5u, 0x5u, 0x7u}},
     [] {
         // Message 60 carries the player, the new bits and the mask. Only masked bits change:
         // (0xff & ~0x7) | (0x5 & 0x7) = 0xfd, and the interface gets the mask 7 with the full
         // result 253.
         EXPECT_EQ(CharCliPlayerGetFlags(5), 0xfdu);
         // These two results fit a bit number that wraps at 32, not a mask. Number 32 reads bit 0,
         // which is set in 0xfd, and number 1 reads bit 1, which is clear.
         EXPECT_TRUE(CharCliPlayerTestFlag(5, 32));
         EXPECT_FALSE(CharCliPlayerTestFlag(5, 1));
     },
     {"0x67 {5, 7, 253}"},
     {},
     {}},
    {"FlaggedAgentAddedOnce",
     {{113, {9u}}},
     {113, {9u}},
     [] {
         // The index is the enumeration's cursor and must start at 0. A returned 0 marks the end,
         // so the second call proves that the repeated message added no second entry.
         uint32_t index = 0;
         EXPECT_EQ(CharCliFlaggedAgentEnum(&index), 9u);
         EXPECT_EQ(CharCliFlaggedAgentEnum(&index), 0u);
     },
     {},
     {},
     {}},
    {"FlaggedAgentLeaves",
     {{113, {12u}}, {113, {9u}}, {154, {9u, 0x01000003u}}},
     {62, {9u}},
     [] {
         // Agent 9 was added last and has left, so the list closes down to agent 12 alone.
         uint32_t index = 0;
         EXPECT_EQ(CharCliFlaggedAgentEnum(&index), 12u);
         EXPECT_EQ(CharCliFlaggedAgentEnum(&index), 0u);
     },
     {"0x37 {9}"},
     {"ResetPending 9"},
     {}},
    {"UnlistedAgentLeavesQuietly", {}, {62, {9u}}, [] {}, {}, {"ResetPending 9"}, {}},
    {"NameOfDisplayedAgent",
     {{170, {20u, 0x99u, MONSTER_1}}},
     {155, {20u, CodedName(7001)}},
     [] {},
     {"0x1e {20, 7001}"},
     {},
     {}},
    {"SameNameTwiceAnnouncedOnce",
     {{170, {20u, 0x99u, MONSTER_1}}, {155, {20u, CodedName(7001)}}},
     {155, {20u, CodedName(7001)}},
     [] {},
     {},
     {},
     {}},
    {"NameOfUndisplayedAgentKeptQuietly", {}, {155, {21u, CodedName(7002)}}, [] {}, {}, {}, {}},
    {"DisplayOnGameMapJoinsTeamParties",
     {},
     {170, {20u, 0x99u, MONSTER_1}},
     [] { EXPECT_TRUE(CharCliAgentIsDisplayed(20)); },
     {},
     {},
     {"AddAgent 3 20", "AddAgent 4 20"}},
    {"DisplayedAgentLeavesItsParties",
     {{170, {20u, 0x99u, MONSTER_1}}},
     {62, {20u}},
     [] { EXPECT_FALSE(CharCliAgentIsDisplayed(20)); },
     {},
     {"ResetPending 20"},
     {"RemoveAgent 3 20", "RemoveAgent 4 20"}},
    {"PlayerNamed",
     {{89, {3u, 44u, 0x00a00001u, 6u, 0x800u, 0u, std::u16string(u"Old")}}},
     {88, {3u, std::u16string(u"Ann")}},
     [] {
         EXPECT_EQ(CharCliPlayerGetPlainName(3), std::u16string(u"Ann"));
         // The coded name is not the plain text but format string 2729 with the plain name as its
         // first string parameter.
         EXPECT_EQ(std::u16string(CharCliPlayerGetCodedName(3)),
                   TextEncodeFormat(2729, {TextStr(TEXT_PARAM_STR1, u"Ann")}));
         // Message 88 sets a name and wipes the rest of the entry. Agent 44 and the 0x800 flag
         // word from the earlier definition must both read 0 afterwards.
         EXPECT_EQ(CharCliPlayerGetAgent(3), 0u) << "the entry is cleared";
         EXPECT_EQ(CharCliPlayerGetCharData(3)[4], 0u);
         EXPECT_EQ(CharCliPlayerFindByName(u"Ann"), 3u);
     },
     {},
     {},
     {}},
    {"PlayerDefined",
     {},
     {89, {3u, 44u, 0x00a00001u, 6u, 0x800u, 0xdeadu, std::u16string(u"Bo")}},
     [] {
         // The summary is built from the message, not copied. Word 4 is the sent 0x800 with 8
         // added, word 5 is 0x00a00001 >> 20 = 10, and word 6 is the sent 6. The 0xdead value
         // appears nowhere in it.
         const uint32_t* summary = CharCliPlayerGetCharData(3);
         const std::vector<uint32_t> words(summary, summary + CHAR_SUMMARY_WORDS);
         EXPECT_EQ(words, (std::vector<uint32_t>{0, 0, 0, 0x00a00001u, 0x808u, 10, 6, 0}));
         EXPECT_EQ(CharCliPlayerGetAgent(3), 44u);
         EXPECT_EQ(CharCliPlayerFindByName(u"Bo"), 3u);
     },
     {},
     {"SetPlayerInfo 44 10 6"},
     {}},
    {"PlayerRemovedKeepsNames",
     {{89, {3u, 44u, 0u, 0u, 0u, 0u, std::u16string(u"Bo")}}, {113, {44u}}},
     {90, {3u}},
     [] {
         // Removal clears the agent and the summary but keeps the name, so texts about a player
         // who left still resolve. Agent 44 also goes through the leaving path, which takes it off
         // the flagged list and resets its pending state.
         EXPECT_EQ(CharCliPlayerGetAgent(3), 0u);
         EXPECT_EQ(CharCliPlayerGetPlainName(3), std::u16string(u"Bo"));
         EXPECT_EQ(CharCliPlayerGetCharData(3)[4], 0u);
     },
     {"0x37 {44}"},
     {"ResetPending 44"},
     {}},
    {"LinkToAnotherPlayer",
     {{177, {2u, 5u}}, {177, {3u, 5u}}},
     {177, {2u, 6u}},
     [] {
         uint32_t value = 1, count = 0;
         const uint32_t* linked = nullptr;
         // A link's list of players includes the one asked about. After player 2 moves from link 5
         // to link 6, player 3 is alone on the old link and player 2 alone on the new one.
         ASSERT_TRUE(CharCliPlayerGetLink(3, &value, &linked, &count));
         EXPECT_EQ(std::vector<uint32_t>(linked, linked + count), std::vector<uint32_t>{3});
         ASSERT_TRUE(CharCliPlayerGetLink(2, &value, &linked, &count));
         EXPECT_EQ(std::vector<uint32_t>(linked, linked + count), std::vector<uint32_t>{2});
     },
     {"0x48 {2}"},
     {},
     {}},
    {"UnlinkMovesTheLastLinkerIntoThePlace",
     {{177, {4u, 5u}}, {177, {7u, 5u}}, {177, {9u, 5u}}},
     {177, {4u, 6u}},
     [] {
         uint32_t value = 0, count = 0;
         const uint32_t* linked = nullptr;
         ASSERT_TRUE(CharCliPlayerGetLink(7, &value, &linked, &count));
         // Link 5 held {4, 7, 9}. Taking out 4 moves the last entry, 9, into its place, which
         // gives {9, 7}, so callers can't rely on the order of joining.
         EXPECT_EQ(std::vector<uint32_t>(linked, linked + count), (std::vector<uint32_t>{9, 7}));
     },
     {"0x48 {4}"},
     {},
     {}},
    {"SameLinkAgainIsQuiet", {{177, {2u, 5u}}}, {177, {2u, 5u}}, [] {}, {}, {}, {}},
    {"LinkValueAnnouncedToEveryLinker",
     {{177, {2u, 5u}}, {177, {3u, 5u}}},
     {176, {5u, 9u}},
     [] {
         uint32_t value = 0, count = 0;
         const uint32_t* linked = nullptr;
         ASSERT_TRUE(CharCliPlayerGetLink(2, &value, &linked, &count));
         // The value belongs to the link, not to the player. One message for link 5 changes what
         // both linkers read and announces each of them in list order.
         EXPECT_EQ(value, 9u);
     },
     {"0x48 {2}", "0x48 {3}"},
     {},
     {}},
    {"PlayerValue",
     {},
     {244, {4u, 77u}},
     [] { EXPECT_EQ(CharCliPlayerGetValue(4), 77u); },
     {"0x64 {4, 77}"},
     {},
     {}},
};

// Adds the table row as a parameter to the fixture, so each row runs as its own test in its own
// world.
class CharCliHandlers : public CharCli, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(CharCliHandlers, StateAndAnnouncements) {
    const HandlerCase& c = GetParam();
    // The map kind and the parties must be in place before the setup messages, because displaying
    // an agent on a game map joins it to its team's parties at once. Team 0x99 is the one the
    // display rows use.
    m_mission.map = MISSION_MAP_GAME;
    m_mission.teamParties[0x99] = {3, 4};
    for (const NetPeerMsg& msg : c.setup)
        ASSERT_EQ(Deliver(msg.id, msg.values), 1u) << msg.id;
    // Empties all three recorders, so what is compared below comes from the tested message alone.
    m_ui.TakeText();
    m_av.Take();
    m_mission.TakePartyCalls();
    ASSERT_EQ(Deliver(c.msg.id, c.msg.values), 1u);
    c.check();
    // The state check comes first, so anything the lookups in it announced would show up here as
    // an unexpected entry.
    EXPECT_EQ(m_ui.TakeText(), c.ui);
    EXPECT_EQ(m_av.Take(), c.av);
    EXPECT_EQ(m_mission.TakePartyCalls(), c.party);
}

INSTANTIATE_TEST_SUITE_P(Messages, CharCliHandlers, ::testing::ValuesIn(s_handlerCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs unique names, so a new row's name must keep to that.
                             return std::string(param.param.name);
                         });

// Server values that break the client's limits or rules: refused with one
// Error line, nothing changed, the connection kept.
TEST_F(CharCli, RefusesValuesOutsideItsRules) {
    struct Case {
        NetPeerMsg msg;
        const char16_t* reason;
    };
    // The rows share one world and run in order. Class 2 stays undefined because no row defines
    // it. Rows that break two rules, such as an agent id and a name that are both bad, expect the
    // reason that is checked first. 0x7fc00000 is the bit pattern of a NaN.
    const Case cases[] = {
        {{88, {0x10000u, std::u16string(u"X")}}, u"player id out of range"},
        {{89, {0x10000u, 1u, 0u, 0u, 0u, 0u, std::u16string(u"X")}}, u"player id out of range"},
        {{89, {1u, AGENT_MAX_ID, 0u, 0u, 0u, 0u, std::u16string(u"X")}}, u"agent id out of range"},
        {{86, {0x8000u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, std::u16string(u"X")}},
         u"monster class index out of range"},
        {{87, {2u, std::string(12, '\1')}}, u"monster class not defined"},
        {{170, {20u, 0x99u, CHAR_CLASS_PLAYER_BASE + 1}}, u"not a monster class"},
        {{62, {AGENT_MAX_ID}}, u"agent id out of range"},
        {{154, {0xffffffffu, 1u}}, u"agent id out of range"},
        {{155, {AGENT_MAX_ID, std::u16string(u"X")}}, u"agent id out of range"},
        {{174, {77u, 1u}}, u"not a character agent"},
        {{157, {3u, AgentMsgBits(1.5f), 0u}}, u"pool fraction above 1"},
        {{162, {33u, 3u, AgentMsgBits(2.0f)}}, u"pool fraction above 1"},
        {{163, {34u, 3u, 0u, 0x7fc00000u}}, u"not a number"},
        {{159, {41u, 3u, 0u}}, u"pool range 0"},
        {{160, {42u, 3u, 4u, 0u}}, u"pool range 0"},
        {{240, {0u, 0x10u}}, u"agent id out of range"},
        {{155, {20u, std::u16string(u"Orc")}}, u"Invalid coded string received from server"},
        {{86, {3u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, std::u16string(u"X")}},
         u"Invalid coded string received from server"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps the count of one line tied to that message.
        CLogCapture log;
        // Deliver still returns 1 for a refused message: refusal drops the values, not the
        // connection.
        ASSERT_EQ(Deliver(c.msg.id, c.msg.values), 1u)
            << "the connection goes on after " << c.msg.id;
        const auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 1u) << c.msg.id;
        EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
        // Looks for the reason as a part of the line, so the log may put other text around it.
        EXPECT_NE(lines[0].second.find(c.reason), std::u16string::npos) << c.msg.id;
    }
    // Checked once after all rows, so a single refused value that got through anywhere would show
    // here. Player 1 and agents 20 and 3 are the ids that the refused rows tried to touch.
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(CharCliPlayerGetPlainName(1), nullptr);
    EXPECT_FALSE(CharCliAgentIsDisplayed(20));
    EXPECT_EQ(CharAgentStateFind(3), nullptr) << "no refused value reached a pool";
}

TEST_F(CharCli, ControlledAgentGrowsThePlayerTableOnly) {
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(CharCliPlayerGetPlainName(0), nullptr) << "no player id leaves the table alone";
    // With a player id set, asking for the controlled agent makes room for that id in the table,
    // although no agent is known yet. The two reads that follow rely on this growth.
    m_mission.playerId = 7;
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(CharCliPlayerGetFlags(7), 0u);
    EXPECT_EQ(CharCliPlayerGetPlainName(7), std::u16string(u""))
        << "inside the table: the empty text";
    EXPECT_EQ(CharCliPlayerGetPlainName(600), nullptr) << "reads beyond the table do not grow it";
    // Defining player 7 with agent 5 is what links the player id to a controlled agent.
    ASSERT_EQ(Deliver(89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Me")}), 1u);
    EXPECT_EQ(CharCliAgentGetControlled(), 5u);
}

TEST_F(CharCli, MonsterClassLookups) {
    ASSERT_EQ(Deliver(242, {TEAM}), 1u);
    ASSERT_EQ(Deliver(86, {1u, 11u, 12u, 13u, 14u, 0x4100u, 3u, 20u, CodedName(7001)}), 1u);
    // The payload is three little-endian words: 10, 11 and 12. The explicit length is needed
    // because the string holds zero bytes and would otherwise end after the first one.
    ASSERT_EQ(Deliver(87, {1u, std::string("\x0a\0\0\0\x0b\0\0\0\x0c\0\0\0", 12)}), 1u);
    CreateChar(20, MONSTER_1, TEAM);
    CreateChar(21, MONSTER_1, CHAR_TEAM_NONCOMBAT);
    EXPECT_EQ(m_av.Take(), (Strings{"CreateMonster 20 0x20000001", "CreateMonster 21 0x20000001"}));

    const uint32_t* summary = CharCliAgentGetClassData(20);
    ASSERT_NE(summary, nullptr);
    // The class message's first six numbers fill words 0 to 5. Its last, the level 20, goes to
    // word 7, and word 6 stays 0.
    EXPECT_EQ(std::vector<uint32_t>(summary, summary + CHAR_SUMMARY_WORDS),
              (std::vector<uint32_t>{11, 12, 13, 14, 0x4100, 3, 0, 20}));
    EXPECT_EQ(CharCliAgentGetLevel(20), 20u);
    EXPECT_EQ(CharCliAgentGetModel(20), 13u);
    EXPECT_EQ(CharCliAgentGetLookWord(20), 14u) << "the class's look word";
    // Gives the agent a model of its own, which from here on wins over the class's 13.
    ASSERT_EQ(Deliver(154, {20u, 0x01000077u}), 1u);
    EXPECT_EQ(CharCliAgentGetModel(20), 0x01000077u);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(20)), CodedName(7001));

    // Look mask bit 1 hides the second composite.
    ASSERT_EQ(Deliver(160, {13u, 20u, 0u, 2u}), 1u);
    std::vector<uint32_t> composites;
    uint32_t index = 0, id = 0;
    // The enumeration steps over a hidden composite instead of stopping there: of 10, 11 and 12,
    // index 1 is masked out and 12 is still reached.
    while (CharCliCharacterEnumCompositeData(20, &index, &id))
        composites.push_back(id);
    EXPECT_EQ(composites, (std::vector<uint32_t>{10, 12}));

    // The override takes the class lookups, the class id the name.
    ASSERT_EQ(Deliver(86, {2u, 0u, 0u, 99u, 0u, 0u, 0u, 30u, CodedName(7003)}), 1u);
    // Class 2 has model 99 and level 30. Only the level shows through, because the agent's own
    // model outranks the override too, while the base class data and the name stay with class 1.
    ASSERT_EQ(Deliver(174, {20u, 2u}), 1u);
    EXPECT_EQ(CharCliAgentGetModel(20), 0x01000077u);
    EXPECT_EQ(CharCliAgentGetLevel(20), 30u);
    EXPECT_EQ(CharCliAgentGetBaseClassData(20)[7], 20u);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(20)), CodedName(7001));
    // Class index 0 ends the override, and the level falls back from 30 to 20.
    ASSERT_EQ(Deliver(174, {20u, 0u}), 1u);
    EXPECT_EQ(CharCliAgentGetLevel(20), 20u);
    EXPECT_EQ(m_av.Take(), (Strings{"OnEvent 13 20 0 0 0", "SetClassOverride 20 0x20000002",
                                    "ClearClassOverride 20"}));

    // Allegiance: same team, by class flags; the world's own teams.
    EXPECT_EQ(CharCliAgentGetAllegiance(20), uint32_t(CHAR_ALLEGIANCE_MINION));
    EXPECT_EQ(CharCliAgentGetAllegiance(21), uint32_t(CHAR_ALLEGIANCE_NONCOMBATANT));
    // Message 47 changes an agent's team while it stands in the world, and the view must be told
    // the new allegiance each time.
    ASSERT_EQ(Deliver(47, {21u, CHAR_TEAM_ANIMALS}), 1u);
    EXPECT_EQ(m_av.Take(), Strings{"SetAllegiance 21 2"});
    ASSERT_EQ(Deliver(47, {21u, 0x51u}), 1u);
    EXPECT_EQ(m_av.Take(), Strings{"SetAllegiance 21 3"});

    // An agent's own look takes the place of its class's.
    ASSERT_EQ(Deliver(160, {0u, 21u, 0u, 0x50000003u}), 1u);
    m_av.Take();
    // Agents 20 and 21 share a class, so reading both shows that the new look stayed with agent 21
    // and did not reach the class.
    EXPECT_EQ(CharCliAgentGetLookWord(21), 0x50000003u);
    EXPECT_EQ(CharCliAgentGetLookWord(20), 14u);
}

TEST_F(CharCli, TargetTypes) {
    ASSERT_EQ(Deliver(86, {1u, 0u, 0u, 0u, 0u, 0x4308u, 0u, 0u, CodedName(7001)}), 1u);
    // Makes agent 5 the controlled character and TEAM the client's own team. Target types are
    // judged relative to that agent.
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    CreateChar(20, MONSTER_1, TEAM);   // friendly minion, flags 0x4308
    CreateChar(21, MONSTER_1, 0x51u);  // hostile
    CreateChar(22, CHAR_CLASS_PLAYER_BASE + 8, TEAM);
    // Player 8 is the player behind agent 22, so this makes agent 22 a party member.
    m_mission.memberPlayers.insert(8);
    struct Case {
        uint32_t type;
        uint32_t agent;
        bool valid;
    };
    // Each row is a target type, an agent and the answer while all are alive. Type 3 takes the
    // friendly minion 20 but not the hostile 21, and type 12 takes party member 22. Types 6, 11
    // and 15 refuse living agents here.
    const Case alive[] = {
        {0, 5, true},   {0, 20, false},  {1, 21, true},   {2, 5, false},   {3, 20, true},
        {3, 21, false}, {4, 5, false},   {5, 21, true},   {16, 20, false}, {6, 22, false},
        {8, 5, false},  {9, 20, true},   {9, 21, true},   {11, 20, false}, {12, 22, true},
        {13, 5, false}, {14, 20, true},  {14, 21, false}, {15, 22, false}, {18, 20, true},
        {19, 21, true}, {10, 20, false},
    };
    for (const Case& c : alive)
        EXPECT_EQ(CharCliAgentIsValidTarget(c.type, c.agent), c.valid)
            << "type " << c.type << " agent " << c.agent;
    ASSERT_EQ(Deliver(240, {22u, CHAR_STATUS_DEAD}), 1u);
    ASSERT_EQ(Deliver(240, {20u, CHAR_STATUS_DEAD}), 1u);
    // With 20 and 22 dead, the types that refused them alive now accept them: 11 takes the minion,
    // 6 and 15 the player. Agent 21 was left alive and is still refused by 15.
    const Case dead[] = {
        {1, 22, false}, {6, 22, true}, {15, 22, true}, {11, 20, true}, {15, 21, false}};
    for (const Case& c : dead)
        EXPECT_EQ(CharCliAgentIsValidTarget(c.type, c.agent), c.valid)
            << "type " << c.type << " agent " << c.agent;
    EXPECT_FALSE(CharCliAgentIsValidTarget(1, 999)) << "a missing target";
}

TEST_F(CharCli, EquipmentSlotsAndResetKeepsNothingOfTheWorld) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    // Property n holds 100 + n, so each value read back tells which property it came from.
    for (uint32_t prop = 0; prop < CHAR_EQUIP_PROPS; ++prop)
        self->SetEquipProperty(prop, 100 + prop);
    EXPECT_EQ(CharCliAgentGetEquipment(5, 3), 104u) << "display slot 3 is property 4";
    // Slot 5 reads property 3, so display slots and property numbers are different orders and
    // can't be swapped.
    EXPECT_EQ(CharCliAgentGetEquipment(5, 5), 103u);
    EXPECT_EQ(CharCliAgentGetHeldItem(5), 0u) << "item 100 is not known to the item client";

    ASSERT_EQ(Deliver(89, {7u, 5u, 0u, 0u, CHAR_SUMMARY_FLAG_PVP, 0u, std::u16string(u"Me")}), 1u);
    EXPECT_TRUE(CharCliIsPvpCharacter());
    CharCliContextReset();
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(CharCliGetPlayerId(), 0u);
    // A null name, not the empty text, shows that the player table itself is gone and not just its
    // entries.
    EXPECT_EQ(CharCliPlayerGetPlainName(7), nullptr);
    EXPECT_FALSE(AgentPointIsValid(CharCliGetLastSentPosition()));
}

}  // namespace
