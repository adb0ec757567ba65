// The character view's data record and registry, its construction and
// destruction, the stat update, the status broadcast and the module's
// start with the bar and pointer art, and the guild tag in the names of
// the character client's players.
#include "Vh/AgentView/View/AvChar.h"

#include "Engine/Agent/AgentTypes.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/Agent/AgentStanding.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Mission/MissionRecord.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace IAgentView;

class AvCharTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        AvAssets = {};
        CAvWorldTest::TearDown();
    }
    static CCharView* View(uint32_t agentId) {
        return AsChar(ManagerFindAgent(agentId));
    }
};

TEST_F(AvCharTest, RecordsWithoutAViewKeepTheirStats) {
    EXPECT_EQ(AvCharDataFind(7), nullptr) << "queries create no record";
    CCharData* data = AvCharDataGet(7);
    EXPECT_EQ(data->level, 255);
    EXPECT_EQ(data->stats[AV_CHAR_STAT_HEALTH].fraction, 1.0f);
    EXPECT_EQ(AvCharDataFind(3), nullptr) << "the slots below stay empty";
    data->stats[AV_CHAR_STAT_HEALTH] = {0, -0.25f, 1, 0.5f, 480};
    data->stats[AV_CHAR_STAT_ENERGY] = {0.5f, 0, 0.25f, 1, 20};
    data->level = 12;
    AvFrameTick(1);
    EXPECT_FLOAT_EQ(data->stats[AV_CHAR_STAT_HEALTH].fraction, 0.25f);
    EXPECT_FLOAT_EQ(data->stats[AV_CHAR_STAT_ENERGY].ceiling, 0.75f);
    AvFrameTick(2);
    EXPECT_EQ(data->stats[AV_CHAR_STAT_HEALTH].fraction, 0.0f) << "clamped at 0";
    EXPECT_EQ(data->stats[AV_CHAR_STAT_ENERGY].ceiling, 1.0f) << "clamped at 1";
    EXPECT_EQ(data->level, 12);

    data->spare = 9;
    data->idleVariant = 3;
    AvCharDataReset(7);
    EXPECT_EQ(data->level, 255);
    EXPECT_EQ(data->stats[AV_CHAR_STAT_HEALTH].maxPoints, 0u);
    EXPECT_EQ(data->spare, 9);
    EXPECT_EQ(data->idleVariant, 3);
}

TEST_F(AvCharTest, ClampedAdd) {
    float applied = 0;
    EXPECT_FLOAT_EQ(AvCharClampAdd(0.5f, 0.75f, &applied), 1.0f);
    EXPECT_FLOAT_EQ(applied, 0.5f);
    EXPECT_FLOAT_EQ(AvCharClampAdd(0.5f, -0.75f, &applied), 0.0f);
    EXPECT_FLOAT_EQ(applied, -0.5f);
    EXPECT_FLOAT_EQ(AvCharClampAdd(-0.25f, -0.5f), -0.25f) << "never below a value at or under 0";
}

// The view shows the record it was made from; a view that does not count
// as an ally resets the record when it goes, an ally's record stays.
TEST_F(AvCharTest, ViewsTakeTheRecordAndResetItUnlessCounted) {
    CreateAgent(5, 0, 100);
    CreateAgent(6, 0, 200);
    AvCharDataGet(5)->level = 30;
    AvCharDataGet(5)->status = IAgentView::CHAR_STATUS_DEAD;
    AvCharDataGet(6)->level = 40;
    AvCharCreate(5, 1);
    AvCharCreate(6, 1);
    ASSERT_NE(View(5), nullptr);
    EXPECT_EQ(View(5)->m_dataVisible.level, 30);
    EXPECT_TRUE(View(5)->m_stateFlags & AV_CHAR_FLAG_DEAD);
    EXPECT_TRUE(View(5)->m_flags & AV_FLAG_GROUND_ALIGN);
    EXPECT_EQ(View(6)->m_dataVisible.level, 40);
    EXPECT_EQ(View(6)->m_data, AvCharDataGet(6));

    View(6)->m_stateFlags |= AV_CHAR_FLAG_COUNTED;
    AvAgentDestroy(5);
    AvAgentDestroy(6);
    EXPECT_EQ(AvCharDataGet(5)->level, 255);
    EXPECT_EQ(AvCharDataGet(5)->status, 0u);
    EXPECT_EQ(AvCharDataGet(6)->level, 40);
}

// The shown stats move with their rates until the character is dead; the
// bar follows the shown health.
TEST_F(AvCharTest, UpdateAdvancesTheShownStats) {
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    CCharView* view = View(5);
    view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH] = {0, -0.1f, 1, 1, 100};
    AvFrameTick(1);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fraction, 0.9f);
    EXPECT_FLOAT_EQ(view->m_barFill, 0.9f);
    view->m_stateFlags |= AV_CHAR_FLAG_DEAD;
    AvFrameTick(1);
    EXPECT_FLOAT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fraction, 0.9f);
}

// The names key's mask on a game map (0xa000693) names every character but
// the focus one: the player's own name shows there only while targeted or
// under the mouse.
TEST_F(AvCharTest, TheGameMapNamesMaskLeavesOutTheFocusCharacter) {
    constexpr uint32_t kNamesOnGameMap = 0xa000693;
    CreateAgent(5, 300, 100);
    AvCharCreate(5, 1);
    CreateAgent(6, 340, 100);
    AvCharCreate(6, 1);
    float bias = 0;
    EXPECT_EQ(View(5)->Matches(kNamesOnGameMap, &bias), 1u) << "not yet the focus";
    IAgentView::AvSetFocusAgent(5);
    EXPECT_EQ(View(5)->Matches(kNamesOnGameMap, &bias), 0u);
    EXPECT_EQ(View(6)->Matches(kNamesOnGameMap, &bias), 1u);
}

// The focus character carries the focus point; a costume ends with its emote.
TEST_F(AvCharTest, UpdateCarriesTheFocusAndEndsCostumes) {
    CreateAgent(5, 300, 100);
    AvCharCreate(5, 1);
    CCharView* view = View(5);
    IAgentView::AvSetFocusAgent(5);
    ASSERT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_PRIORITY);
    view->m_animation = 12;
    view->m_stateFlags |= AV_CHAR_FLAG_COSTUME;
    AvFrameTick(0.1f);
    EXPECT_EQ(ManagerGetFocusPoint().x, view->m_pos.x);
    EXPECT_EQ(ManagerGetFocusPoint().y, 100.0f);
    EXPECT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_COSTUME) << "the emote still shows";
    view->m_animation = 2;
    AvFrameTick(0.1f);
    EXPECT_FALSE(view->m_stateFlags & AV_CHAR_FLAG_COSTUME);
}

TEST_F(AvCharTest, StatusChangesOfTheInterfaceBitsAreBroadcast) {
    CBroadcastRecorder ui(3);
    AvCharDataSetStatus(5, IAgentView::CHAR_STATUS_DEAD | 0x1);
    AvCharDataSetStatus(5, IAgentView::CHAR_STATUS_DEAD | 0x1 | 0x2);
    AvCharDataSetStatus(5, IAgentView::CHAR_STATUS_DEAD | 0x2);  // 0x1 is no interface bit
    AvCharDataSetStatus(5, 0x80000000u);
    const uint32_t n = AV_EVENT_CHAR_STATUS - FRAME_MSG_GAME;
    const std::vector<RecordedUiMsg> expected = {
        {n, {5, 0x10, 0x10}}, {n, {5, 0x12, 0x2}}, {n, {5, 0x80000000u, 0x80000012u}}};
    EXPECT_EQ(ui.TakeLike(expected), expected);
}

// Art that does not load leaves the views without bar and pointer: one
// line, and views are still made and destroyed.
TEST_F(AvCharTest, BarArtThatDoesNotLoad) {
    EXPECT_TRUE(AvCharHasBarResources()) << "made in memory while the table names no file";
    ASSERT_NE(AvCharWorldView(), nullptr);
    EXPECT_EQ(AvCharWorldView()->m_agentId, 0u);
    EXPECT_EQ(AvCharWorldView()->m_allegiance, 1u);
    AvShutdown();
    m_log.DrainText();

    AvAssets.barTexture = 999001;
    AvInitialize();
    EXPECT_FALSE(AvCharHasBarResources());
    const auto lines = m_log.DrainText();
    unsigned found = 0;
    for (const std::u16string& line : lines)
        found += line.find(u"did not load") != std::u16string::npos;
    EXPECT_EQ(found, 1u);
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    EXPECT_NE(View(5), nullptr);
    AvFrameTick(0.5f);
    AvAgentDestroy(5);
}

// The character events reach the view's queue operations through the seam.
TEST_F(AvCharTest, EventsQueueTheViewsActions) {
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    CCharView* view = View(5);
    ::AvCharOnEvent(4, 5, 9);
    ::AvCharOnEvent(50, 5, 9, 77);
    ::AvCharOnEvent(60, 5, 9, 78);
    ::AvCharOnEvent(1, 5);
    std::vector<uint32_t> codes;
    for (ActionChar* action : view->m_actionQueue)
        codes.push_back(action->m_code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{ACTION_ATTACK, ACTION_SKILL_ATTACK,
                                            ACTION_SKILL_ACTIVATE, ACTION_WAIT_HIT}));
    EXPECT_EQ(view->m_actionQueue.Head()->m_param[0], 9u);
    EXPECT_EQ(view->m_actionQueue.Next(view->m_actionQueue.Head())->m_param[2], 77u);
    // The attack (no speed reported: its sequence's natural length of 1 s)
    // releases the hit at 0.5 s.
    for (int frame = 0; frame < 60; ++frame)
        AvFrameTick(1.0f / 60);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
}

// Without a view the data entries keep the agent's record; what the server
// may send wrong is refused with a line.
TEST_F(AvCharTest, DataEntriesWithAndWithoutAView) {
    CBroadcastRecorder ui(2);
    ::AvCharOnEvent(65, 8, 3);
    ::AvCharOnEvent(66, 8, 4);
    ::AvCharSetStatValue(8, AV_CHAR_STAT_HEALTH, 0.5f);
    ::AvCharSetStatRate(8, AV_CHAR_STAT_HEALTH, -0.25f);
    ::AvCharSetLevel(8, 20);
    const CCharData* record = AvCharDataFind(8);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->teamColor, 3);
    EXPECT_EQ(record->idleVariant, 4);
    EXPECT_EQ(record->level, 20);
    EXPECT_EQ(record->stats[AV_CHAR_STAT_HEALTH].fraction, 0.5f);
    EXPECT_EQ(record->stats[AV_CHAR_STAT_HEALTH].fractionRate, -0.25f);
    const uint32_t n = AV_EVENT_CHAR_LEVEL - FRAME_MSG_GAME;
    const std::vector<RecordedUiMsg> level = {{n, {8, 20}}};
    EXPECT_EQ(ui.TakeLike(level), level);

    AvCharStat stat{};
    EXPECT_EQ(AvCharGetHealth(8, &stat), 0u);
    EXPECT_FLOAT_EQ(stat.fill, 0.5f);
    EXPECT_FLOAT_EQ(stat.rate, -0.25f);
    EXPECT_EQ(AvCharGetEnergy(9, &stat), 0u) << "no record";
    EXPECT_EQ(stat.fill, 1.0f);

    CreateAgent(8, 0, 100);
    AvCharCreate(8, 1);
    ::AvCharSetStatValue(8, AV_CHAR_STAT_HEALTH, 0.75f);
    ::AvCharSetLevel(8, 21);
    EXPECT_EQ(View(8)->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fraction, 0.75f);
    EXPECT_EQ(View(8)->m_dataVisible.level, 21);
    EXPECT_EQ(View(8)->m_dataVisible.idleVariant, 4) << "taken from the record";
    View(8)->m_dataVisible.primaryProfession = 2;
    View(8)->m_dataVisible.secondaryProfession = 5;
    uint32_t primary = 0, secondary = 0;
    AvCharGetProfessions(8, &primary, &secondary);
    EXPECT_EQ(primary, 2u);
    EXPECT_EQ(secondary, 5u);
    EXPECT_EQ(AvCharGetHealth(8, &stat), 0u);
    EXPECT_FLOAT_EQ(stat.fill, 0.75f);
    View(8)->m_dataVisible.status = IAgentView::CHAR_STATUS_DEAD;
    EXPECT_EQ(AvCharGetHealth(8, &stat), IAgentView::CHAR_STATUS_DEAD);
    EXPECT_EQ(stat.fill, 0.0f);
    EXPECT_EQ(stat.level, 1.0f);

    m_log.DrainText();
    ::AvCharSetStatValue(0, AV_CHAR_STAT_HEALTH, 0.5f);
    ::AvCharSetStatRate(8, 2, 1.0f);
    ::AvCharSetLevel(AGENT_MAX_ID, 3);
    EXPECT_EQ(m_log.DrainText().size(), 3u);
    EXPECT_EQ(AvCharDataFind(0), nullptr);
}

// The name colour: players in an outpost by whose they are; on a game map
// of team colours the character's team colour (darker when dead) or, for
// an enemy without one, grey while two teams play; else by allegiance, grey
// when dead.
TEST_F(AvCharTest, NameColorRules) {
    CMissionFake mission;
    // Mission 5 has the team colours' flag while `teamColours` is set.
    struct TestRow {
        ~TestRow() {
            ConstMissionSetTestRow(0, nullptr);
        }
        void Set(bool teamColours) {
            ConstMission row{};
            row.flags = teamColours ? 0x40000 : 0;
            ConstMissionSetTestRow(5, &row);
        }
    } testRow;
    mission.missionId = 5;
    // Two teams of the game map in the mission client's table; player 12's
    // entry has 2 in its second word.
    MissionCliContext* context = MissionCliGetContext();
    context->map = MISSION_MAP_GAME;
    ASSERT_TRUE(MsnTeamRecv(context->teams, MissionRecord(429, {4, 100, 0, 2, 1, u"Red"}).data()));
    ASSERT_TRUE(MsnTeamRecv(context->teams, MissionRecord(429, {9, 200, 0, 3, 0, u"Blue"}).data()));
    CharClient::GrowPlayer(12).summary[0] = 2;

    const uint32_t team = ConstColorGetTeamColor(2), light = ConstColorGetTeamColorLight(2);
    uint32_t darker = light & 0xff000000;
    for (unsigned shift = 0; shift < 24; shift += 8)
        darker |= ((light >> shift & 0xff) * 3 / 4) << shift;
    constexpr uint32_t OUT = MISSION_MAP_OUTPOST, GAME = MISSION_MAP_GAME;
    struct Case {
        const char* name;
        uint32_t map;
        bool teamColours;
        uint32_t playerId;
        bool local;
        uint32_t allegiance;
        bool dead;
        uint8_t teamColor;
        bool light;
        uint32_t color;
    };
    const Case cases[] = {
        {"friend", OUT, false, 0, false, 1, false, 0, false, 0xff00ff00},
        {"hostile", GAME, false, 0, false, 3, false, 0, false, 0xffff0000},
        {"allegiance 6", OUT, false, 0, false, 6, false, 0, false, 0xffa0ff00},
        {"allegiance 4", GAME, false, 0, false, 4, false, 0, true, 0xff00ff00},
        {"dead", GAME, false, 0, false, 3, true, 0, false, 0xffa0a0a0},
        {"own player in an outpost", OUT, true, 11, true, 1, false, 2, false, 0xff40ff40},
        {"player in an outpost", OUT, false, 11, false, 3, false, 0, false, 0xff9bbeff},
        {"player of entry word 2", OUT, false, 12, false, 1, true, 0, false, 0xff6060ff},
        {"player on a game map", GAME, false, 11, false, 3, false, 0, false, 0xffff0000},
        {"team colour", GAME, true, 11, false, 3, false, 2, false, team},
        {"light team colour", GAME, true, 0, false, 1, false, 2, true, light},
        {"dead team colour", GAME, true, 0, false, 1, true, 2, true, darker},
        {"enemy of two teams", GAME, true, 0, false, 3, false, 0, false, 0xffa0a0a0},
        {"friend of two teams", GAME, true, 0, false, 1, false, 0, false, 0xff00ff00},
        {"team colour off team maps", GAME, false, 0, false, 1, false, 2, false, 0xff00ff00},
        {"team colour in an outpost", OUT, true, 0, false, 3, false, 2, false, 0xffff0000},
    };
    CreateAgent(5, 0, 100);
    AvCharCreate(5, 1);
    CCharView* view = View(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mission.map = c.map;
        testRow.Set(c.teamColours);
        view->m_playerId = c.playerId;
        view->m_allegiance = c.allegiance;
        view->m_stateFlags = (c.local ? AV_CHAR_FLAG_LOCAL : 0) | (c.dead ? AV_CHAR_FLAG_DEAD : 0);
        view->m_data->teamColor = c.teamColor;
        uint32_t got = 0;
        AvCharGetNameColor(&got, 5, c.light);
        EXPECT_EQ(got, c.color) << std::hex << got;
    }
    // With one team left an enemy keeps its red.
    MsnTeamClear(context->teams);
    ASSERT_TRUE(MsnTeamRecv(context->teams, MissionRecord(429, {4, 100, 0, 2, 1, u"Red"}).data()));
    mission.map = GAME;
    testRow.Set(true);
    view->m_playerId = 0;
    view->m_stateFlags = 0;
    view->m_allegiance = 3;
    view->m_data->teamColor = 0;
    uint32_t got = 0;
    AvCharGetNameColor(&got, 5, false);
    EXPECT_EQ(got, 0xffff0000u);
    view->m_uiMark = 2;
    EXPECT_EQ(AvCharGetDotState(5), 2u);
}

// A view of the character type that is no character view (a test double)
// is never taken for one: the queries and the shutdown pass it by.
TEST_F(AvCharTest, OnlyCharacterViewsAreTakenForThem) {
    CreateAgent(5, 0, 100);
    auto* other = new CAvTestView(5, AV_TYPE_CHAR);
    ASSERT_TRUE(ManagerRegister(other));
    EXPECT_EQ(AsChar(other), nullptr);
    EXPECT_EQ(IAgentView::AvCharGetPlayerId(5), 0u);
}

}  // namespace

namespace {

using namespace IAgentView;

// The character client's agents: its factory makes the character object,
// whose arrival creates the view; the view builds its composite from the
// object (a player's appearance word, a monster's class).
class AvCharCompositeTest : public AvCharTest {
protected:
    void SetUp() override {
        AvCharTest::SetUp();
        AgentDefine(CHAR_CLI_AGENT_DEF, &CharCliCharFactory);
    }
    void TearDown() override {
        AvCharTest::TearDown();
        CharCliContextReset();
    }
    void CreateClientAgent(uint32_t id, uint32_t classId) {
        AgentCreateInfo info = AgentStandingInfo(id, 100, 100, 20);
        info.defParam = classId;
        ASSERT_TRUE(AgentSrvCreate(info));
    }
};

// A view of the character client's agent takes the allegiance the client
// gives it: the player's team, the animals' team, another team.
TEST_F(AvCharCompositeTest, NewViewsTakeTheClientsAllegiance) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    const uint32_t PLAYER = CHAR_CLASS_PLAYER_BASE + 7;
    const uint32_t playerTeam = CharClient::CharCliGetContext()->playerTeamToken;
    const struct {
        uint32_t agent;
        uint32_t team;
        uint32_t allegiance;
    } cases[] = {
        {30, playerTeam, CHAR_ALLEGIANCE_ALLY},
        {31, CHAR_TEAM_ANIMALS, CHAR_ALLEGIANCE_NEUTRAL},
        {32, playerTeam + 1, CHAR_ALLEGIANCE_HOSTILE},
    };
    for (const auto& c : cases) {
        AgentCreateInfo info = AgentStandingInfo(c.agent, 100, 100, 20);
        info.defParam = PLAYER;
        info.teamToken = c.team;
        ASSERT_TRUE(AgentSrvCreate(info));
        CCharView* view = View(c.agent);
        ASSERT_NE(view, nullptr) << c.agent;
        EXPECT_EQ(view->m_allegiance, c.allegiance) << c.agent;
        EXPECT_EQ(IAgentView::AvCharGetAllegiance(c.agent), c.allegiance) << c.agent;
    }
}

// Whether a new character counts as an ally: in an outpost every player
// and henchman; on a game map the members of the own party (players by
// player id, henchmen and heroes by agent). A change in combat stance moves
// the alert count.
TEST_F(AvCharCompositeTest, NewViewsCountAlliesByMapAndParty) {
    CMissionFake mission;
    TArray<CharClient::MonsterClass>& monsters = CharClient::CharCliGetContext()->monsterArray;
    monsters.SetCount(4);
    for (uint32_t index = 1; index < 4; ++index) {
        monsters[index].defined = true;
        monsters[index].summary[4] = index == 1 ? 0x10 : index == 2 ? 0x20 : 0;
    }
    const uint32_t HENCHMAN = CHAR_CLASS_MONSTER_BASE + 1, HERO = CHAR_CLASS_MONSTER_BASE + 2,
                   OTHER = CHAR_CLASS_MONSTER_BASE + 3, PLAYER = CHAR_CLASS_PLAYER_BASE + 7;
    mission.memberPlayers = {7};
    mission.memberAgents = {22, 23, 24};
    struct Case {
        uint32_t map;
        uint32_t agent;
        uint32_t classId;
        uint32_t playerId;
        bool counted;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, 10, PLAYER, 8, true}, {MISSION_MAP_OUTPOST, 11, HENCHMAN, 0, true},
        {MISSION_MAP_OUTPOST, 12, HERO, 0, false},  {MISSION_MAP_OUTPOST, 13, OTHER, 0, false},
        {MISSION_MAP_GAME, 20, PLAYER, 7, true},    {MISSION_MAP_GAME, 21, PLAYER, 8, false},
        {MISSION_MAP_GAME, 22, HENCHMAN, 0, true},  {MISSION_MAP_GAME, 23, HERO, 0, true},
        {MISSION_MAP_GAME, 24, OTHER, 0, false},    {MISSION_MAP_GAME, 25, HENCHMAN, 0, false},
    };
    for (const Case& c : cases) {
        mission.map = c.map;
        CreateClientAgent(c.agent, c.classId);
        CCharView* view = View(c.agent);
        ASSERT_NE(view, nullptr) << c.agent;
        // The construction decided by the character client's player id;
        // the case's player id decides again.
        if (view->m_playerId != c.playerId) {
            view->m_playerId = c.playerId;
            view->m_stateFlags &= ~AV_CHAR_FLAG_COUNTED;
            view->UpdateCounted();
        }
        EXPECT_EQ((view->m_stateFlags & AV_CHAR_FLAG_COUNTED) != 0, c.counted) << c.agent;
    }
    // A counted player in combat stance leaves the party.
    CCharView* view = View(20);
    view->EnterCombatStance();
    EXPECT_EQ(ManagerAlertActive(), 1u);
    mission.memberPlayers.clear();
    view->UpdateCounted();
    EXPECT_FALSE(view->m_stateFlags & AV_CHAR_FLAG_COUNTED);
    EXPECT_EQ(ManagerAlertActive(), 0u);
}

TEST_F(AvCharCompositeTest, ClientCharactersGetAModelAndItsAnimationData) {
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;  // the monster class's model file
    CreateClientAgent(5, CHAR_CLASS_PLAYER_BASE + 7);
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    // A monster of a class the server never described names no model file.
    CreateClientAgent(7, CHAR_CLASS_MONSTER_BASE + 4);
    ASSERT_NE(View(7), nullptr);
    EXPECT_EQ(View(7)->m_composite, nullptr);
    EXPECT_EQ(View(7)->m_model, nullptr);
    EXPECT_TRUE(m_log.Contains(u"has no model file"));
    for (uint32_t id : {5u, 6u}) {
        CCharView* view = View(id);
        ASSERT_NE(view, nullptr) << id;
        EXPECT_NE(view->m_composite, nullptr) << id;
        EXPECT_NE(view->m_model, nullptr) << id;
        EXPECT_NE(view->m_animData, nullptr) << id;
        // The view draws its model, as references of its own.
        TArray<HGrModel> drawn;
        EXPECT_TRUE(view->CollectModels(false, 0, &drawn)) << id;
        EXPECT_TRUE(view->m_flags & AV_FLAG_MODEL_DRAWN) << id;
        for (HGrModel model : drawn)
            HandleClose(HandleFrom(model));
        EXPECT_FALSE(view->CollectModels(true, 0, &drawn)) << "culled";
    }
    // An agent the character client keeps no object of has no model.
    AgentDefine(2, [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3],
                      uint32_t[3]) { *proc = [](const AgentNotifyInfo*) {}; });
    AgentCreateInfo info = AgentStandingInfo(8, 300, 300, 20);
    info.agentDef = 2;
    ASSERT_TRUE(AgentSrvCreate(info));
    AvCharCreate(8, 1);
    ASSERT_NE(View(8), nullptr);
    EXPECT_EQ(View(8)->m_composite, nullptr);
    EXPECT_EQ(View(8)->m_model, nullptr);
}

// What the server reported of a character before its view came shows on
// the new view at once: model effect 3 (0x4), the status attachment (0x200,
// link type 6), death lying on the ground (a dead character takes no
// attachment); a character without those bits shows none of them.
TEST_F(AvCharCompositeTest, StatusReportedBeforeTheViewShowsOnIt) {
    constexpr uint32_t kAttachment = 0x5200;
    m_files.Put(kAttachment, MDL_STREAM_EXPANDED, AvViewModelFile());
    AvAssets.statusAttachment = kAttachment;
    m_files.Put(0x4321, MDL_STREAM_EXPANDED, AvViewModelFile());
    CCpsGameFake game;
    for (uint32_t id : {6u, 7u, 8u})
        CharClient::GrowLook(id).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    AvCharDataGet(6)->status = 0x4 | 0x200;
    AvCharDataGet(7)->status = 0x4 | 0x200 | IAgentView::CHAR_STATUS_DEAD;
    for (uint32_t id : {6u, 7u, 8u})
        CreateClientAgent(id, CHAR_CLASS_MONSTER_BASE + 3);
    const auto shown = [](uint32_t id) {
        const CCharView* view = View(id);
        if (!view || !view->m_model)
            return std::string("no view or model");
        std::string out;
        if (const CModel* model = MdlModelFromHandle(view->m_model))
            for (uint8_t effect : model->m_effectIds)
                if (effect)
                    out += "effect " + std::to_string(effect) + " ";
        for (const LinkObject* object : view->m_linkObjects)
            out += "link " + std::to_string(object->type) + (object->models[0] ? "+model " : " ");
        if (view->m_stateFlags & AV_CHAR_FLAG_DEAD)
            out += "dead ";
        if (view->m_flags & AV_FLAG_GROUND_ALIGN)
            out += "lying";
        return out;
    };
    EXPECT_EQ(shown(6), "effect 3 link 6+model ");
    EXPECT_EQ(shown(7), "effect 3 dead lying");
    EXPECT_EQ(shown(8), "");
}

// Players on a map whose mission type is 3 or 19 wear the team attachment
// (link type 2), once across rebuilds, given back after a transform and a
// resurrection; monsters and other maps never; a dead player takes none.
TEST_F(AvCharCompositeTest, PlayersOnTeamMapsWearTheTeamAttachment) {
    constexpr uint32_t kTeam = 0x5300;
    m_files.Put(kTeam, MDL_STREAM_EXPANDED, AvViewModelFile());
    AvAssets.teamAttachment = kTeam;
    CMissionFake mission;
    mission.missionId = 5;
    struct TypeRow {
        ~TypeRow() {
            ConstMissionSetTestRow(0, nullptr);
        }
        void Set(uint32_t type) {
            ConstMission row{};
            row.kind[1] = type;
            ConstMissionSetTestRow(5, &row);
        }
    } typeRow;
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    const auto teamLinks = [](uint32_t id) {
        unsigned count = 0;
        for (const LinkObject* object : View(id)->m_linkObjects)
            count += object->type == 2 && object->models[0] && !object->detaching;
        return count;
    };
    uint32_t agent = 10;
    for (const auto& [type, worn] : {std::pair{3u, 1u}, {19u, 1u}, {4u, 0u}, {0u, 0u}}) {
        typeRow.Set(type);
        CreateClientAgent(agent, CHAR_CLASS_PLAYER_BASE + agent);
        CreateClientAgent(agent + 1, CHAR_CLASS_MONSTER_BASE + 3);
        ASSERT_NE(View(agent), nullptr);
        ASSERT_NE(View(agent)->m_playerId, 0u);
        EXPECT_EQ(teamLinks(agent), worn) << "type " << type;
        EXPECT_EQ(teamLinks(agent + 1), 0u) << "a monster, type " << type;
        agent += 2;
    }

    typeRow.Set(19);
    CCharView* player = View(10);
    player->RebuildComposite();
    EXPECT_EQ(teamLinks(10), 1u) << "rebuilt";
    player->Transform(CHAR_CLASS_MONSTER_BASE + 3);
    EXPECT_EQ(teamLinks(10), 0u) << "transformed";
    player->Untransform();
    EXPECT_EQ(teamLinks(10), 1u) << "back";
    player->QueueStatus(IAgentView::CHAR_STATUS_DEAD);
    player->RunEffects();
    EXPECT_EQ(teamLinks(10), 0u) << "dead";
    player->RebuildComposite();
    EXPECT_EQ(teamLinks(10), 0u) << "a dead player takes none";
    player->QueueStatus(0);
    player->RunEffects();
    EXPECT_EQ(teamLinks(10), 1u) << "resurrected";
}

// A transformed character shows a monster composite of the class with its
// own animation data, holding the hands' items; back, the character's own
// composite again. A character without a composite of its own goes back to
// no model.
TEST_F(AvCharCompositeTest, TransformIntoAClassAndBack) {
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    game.items[12] = ItemData{0, 2, 0, 0, 0, 0};
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    CCharView* view = View(6);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_composite, nullptr);
    view->Equip(0, 12);
    // The composite keeps its model: the view's handles name the same one.
    const CModel* own = MdlModelFromHandle(view->m_model);
    uint32_t models[2] = {9, 9};
    IAgentView::AvAgentGetModels(6, &models[0], &models[1]);
    EXPECT_EQ(models[0], CHAR_CLASS_MONSTER_BASE + 3);
    EXPECT_EQ(models[1], 0u);
    view->Transform(CHAR_CLASS_MONSTER_BASE + 3);
    IAgentView::AvAgentGetModels(6, &models[0], &models[1]);
    EXPECT_EQ(models[0], CHAR_CLASS_MONSTER_BASE + 3) << "the shape shown";
    EXPECT_EQ(models[1], CHAR_CLASS_MONSTER_BASE + 3) << "its own class";
    ASSERT_NE(view->m_transformComposite, nullptr);
    EXPECT_NE(MdlModelFromHandle(view->m_model), own);
    EXPECT_NE(view->m_animDataOverride, nullptr);
    EXPECT_EQ(view->AnimData(), view->m_animDataOverride);
    EXPECT_EQ(CompositeGetSlotItemId(view->m_transformComposite, 0), 12u);
    view->Untransform();
    EXPECT_EQ(view->m_transformComposite, nullptr);
    EXPECT_EQ(view->m_animDataOverride, nullptr);
    EXPECT_EQ(MdlModelFromHandle(view->m_model), own);
    EXPECT_EQ(view->m_animation, 2u);

    // A class the server never described: no composite, nothing to go back to.
    CreateClientAgent(7, CHAR_CLASS_MONSTER_BASE + 4);
    ASSERT_NE(View(7), nullptr);
    View(7)->Untransform();
    EXPECT_EQ(View(7)->m_model, nullptr);
    // Neither it nor an agent without a view has a figure to copy.
    for (uint32_t agent : {7u, 99u}) {
        models[0] = models[1] = 9;
        IAgentView::AvAgentGetModels(agent, &models[0], &models[1]);
        EXPECT_EQ(models[0], 0u) << agent;
        EXPECT_EQ(models[1], 0u) << agent;
    }
}

// A look the server describes is a player figure, even for a class that
// names no model file. A preview is a figure of its own at the origin: a
// player's with the view's item slots, a monster's of its class; an agent
// without a view or figure gives none.
TEST_F(AvCharCompositeTest, DescribedLooksAndPreviews) {
    CCpsGameFake game;
    game.items[12] = ItemData{0, 2, 0, 0, 0, 0};
    CharClient::GrowLook(7).composite = 0x10203;
    CharClient::GrowLook(7).fileId[1] = 0x10000;  // no piece in the low half: skipped
    CreateClientAgent(7, CHAR_CLASS_MONSTER_BASE + 4);
    ASSERT_NE(View(7), nullptr);
    EXPECT_NE(View(7)->m_composite, nullptr);
    EXPECT_NE(View(7)->m_model, nullptr);
    EXPECT_FALSE(m_log.Contains(u"has no model file"));

    CreateClientAgent(5, CHAR_CLASS_PLAYER_BASE + 7);
    CCharView* player = View(5);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->m_composite, nullptr);
    player->Equip(2, 12);
    HModel model = nullptr;
    float scale = 0;
    HComposite composite = nullptr;
    IAgentView::AvCharCreatePreview(5, &model, &scale, &composite);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(composite, nullptr);
    EXPECT_NE(MdlModelFromHandle(model), MdlModelFromHandle(player->m_model));
    EXPECT_GT(scale, 0.0f);
    EXPECT_EQ(CompositeGetSlotItemId(composite, 2), 12u) << "the view's items";
    HandleClose(HandleFrom(model));
    HandleClose(HandleFrom(composite));

    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    IAgentView::AvCharCreatePreview(6, &model, &scale);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(MdlModelFromHandle(model), MdlModelFromHandle(View(6)->m_model));
    HandleClose(HandleFrom(model));
    IAgentView::AvCharCreatePreview(99, &model, &scale, &composite);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(composite, nullptr);
    EXPECT_EQ(scale, 0.0f);
}

// The game's frame: the agents' tick, then the device's sub-frame with the
// agents' models collected into it. An item equipped between two frames is
// linked into the composite at the tick, so the device takes the linked
// model's materials (it refuses to validate one inside a sub-frame).
TEST_F(AvCharCompositeTest, PendingModelChangesRunAtTheTickBeforeTheSubFrame) {
    CCpsGameFake game;
    CCpsTextureFake textures;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    game.items[12] = ItemData{0x4322, 2, 0, 0, 0, 0};
    textures.existing.insert(0x4322);
    m_files.Put(0x4322, MDL_STREAM_EXPANDED, AvViewModelFile());
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    CCharView* view = View(6);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_composite, nullptr);
    AvFrameTick(0.1f);
    view->QueueEquip(0, 12);
    m_log.DrainText();

    AvFrameTick(0.1f);
    const uint32_t black = 0;
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, black);
    TArray<HGrModel> drawn;
    AvRender(0.1f, &drawn, nullptr, nullptr);
    GrDeviceEndSubFrame(nullptr);
    for (HGrModel model : drawn)
        HandleClose(HandleFrom(model));
    EXPECT_FALSE(m_log.Contains(u"Material validation refused"));
    HModel linked = CompositeGetSlotModel(view->m_composite, 0, 0);
    EXPECT_NE(linked, nullptr);
    HandleCloseSafe(HandleFrom(linked));
}

// A held-item override of the visible status (kind in bits 16..23, grip in
// 24..30) puts the asset table's models in place of the hands' items and
// chooses the weapon set; a staff keeps its own; an asset of 0 leaves the
// hand its item. The holster (0x8000) replaces the main hand's weapon by its
// class's model until the status clears.
TEST_F(AvCharCompositeTest, HeldItemsAndTheHolsterReplaceTheHandsItems) {
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    game.items[12] = ItemData{0, 2, 0, 0, 0, 0};   // a class 2 weapon
    game.items[13] = ItemData{0, 5, 0, 0, 0, 0};   // class 5
    game.items[14] = ItemData{0, 6, 0, 0, 0, 0};   // a staff
    game.items[15] = ItemData{0, 24, 0, 0, 0, 0};  // a shield
    for (uint32_t i = 0; i < AV_HELD_ITEM_MODELS; ++i)
        AvAssets.heldItem[i] = 0x5000 + i;
    for (uint32_t i = 0; i < AV_HOLSTER_MODELS; ++i)
        AvAssets.holster[i] = 0x5100 + i;
    AvAssets.heldItem[0] = 0;  // model A: none
    for (uint32_t id = 0x5000; id < 0x5110; ++id)
        m_files.Put(id, MDL_STREAM_EXPANDED, AvViewModelFile());
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    CCharView* view = View(6);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_composite, nullptr);
    const auto links = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;  // type, whether it has a model
        for (LinkObject* object : view->m_linkObjects)
            out.push_back({object->type, object->models[0] ? 1u : 0u});
        return out;
    };
    using Links = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t main, off, status;
        uint8_t set;
        Links links;
        uint32_t slot0, slot1;
    };
    const Case cases[] = {
        {12, 15, 0x00020000, 1, {{9, 1}, {10, 1}}, 0, 0},  // kind 2: B and C
        {12, 0, 0x00010000, 11, {}, 12, 0},                // kind 1: A is 0
        {13, 0, 0x00030000, 4, {}, 12, 0},                 // kind 3 needs class 2 or 27: no change
        {12, 0, 0x02040000, 9, {{9, 1}, {8, 1}}, 0, 0},    // kind 4, grip 2: D, G
        {14, 15, 0x00020000, 1, {}, 14, 15},               // a staff keeps its own
        {12, 0, 0x00008000, 2, {{9, 1}}, 0, 0},            // holstered class 2: H
        {13, 15, 0x00008000, 1, {{8, 1}}, 0, 15},          // holstered class 5: I
        {14, 0, 0x00008000, 6, {}, 14, 0},                 // a staff is never holstered
        {12, 15, 0, 1, {}, 12, 15},                        // nothing held
    };
    for (const Case& c : cases) {
        view->m_dataVisible.status = c.status;
        view->Equip(0, c.main);
        if (c.off)
            view->Equip(1, c.off);
        else
            view->Unequip(1);
        const std::string label = std::to_string(c.main) + "/" + std::to_string(c.status);
        EXPECT_EQ(view->m_weaponSet, c.set) << label;
        EXPECT_EQ(links(), c.links) << label;
        EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 0), c.slot0) << label;
        EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 1), c.slot1) << label;
        // The status clears: the hands get their items back.
        view->m_dataVisible.status = 0;
        view->HeldItemRefresh();
        view->HolsterRefresh();
        EXPECT_TRUE(links().empty()) << label;
        EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 0), c.main) << label;
        EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 1), c.off) << label;
    }
}

// On a map of team colours a character other than a player is tinted in its
// team's colour (model effect 10) from its first draw on; the tint goes with
// the colour, but not a glow's. A hidden emblem leaves the team colour.
TEST_F(AvCharCompositeTest, TeamTintsWaitForTheFirstDrawAndGlowsStay) {
    CMissionFake mission;
    mission.map = MISSION_MAP_GAME;
    mission.missionId = 5;
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    struct TintRow {
        TintRow() {
            ConstMission row{};
            row.flags = 0x40000;
            ConstMissionSetTestRow(5, &row);
        }
        ~TintRow() {
            ConstMissionSetTestRow(0, nullptr);
        }
    } tintRow;
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    CCharView* view = View(6);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_model, nullptr);
    const auto tint = [&] {
        return view->m_stateFlags & (AV_CHAR_FLAG_TINTED | AV_CHAR_FLAG_GLOW);
    };
    view->SetTeamColor(2);
    EXPECT_EQ(tint(), 0u) << "not drawn yet";
    TArray<HGrModel> drawn;
    ASSERT_TRUE(view->CollectModels(false, 0, &drawn));
    for (HGrModel model : drawn)
        HandleClose(HandleFrom(model));
    EXPECT_EQ(tint(), AV_CHAR_FLAG_TINTED);
    view->SetEmblemShown(false);
    EXPECT_TRUE(view->m_stateFlags & AV_CHAR_FLAG_HIDE_EMBLEM);
    EXPECT_EQ(tint(), AV_CHAR_FLAG_TINTED) << "the team colour shows anyway";
    view->SetTeamColor(0);
    EXPECT_EQ(tint(), 0u);
    view->SetGlow(1);
    EXPECT_EQ(tint(), AV_CHAR_FLAG_TINTED | AV_CHAR_FLAG_GLOW);
    view->SetTeamColor(3);
    view->SetTeamColor(0);
    EXPECT_EQ(tint(), AV_CHAR_FLAG_TINTED | AV_CHAR_FLAG_GLOW) << "a glow stays";
    view->SetGlow(100000);  // an index beyond the table: its empty row
    EXPECT_EQ(tint(), AV_CHAR_FLAG_TINTED | AV_CHAR_FLAG_GLOW);
}

// A player's composite takes full textures on a game map and for the own
// character, reduced ones for other players elsewhere; a rebuild keeps
// the first choice.
TEST_F(AvCharCompositeTest, CompositeQualityByMapAndOwnCharacter) {
    CMissionFake mission;
    const uint32_t PLAYER = CHAR_CLASS_PLAYER_BASE + 7;
    mission.map = MISSION_MAP_OUTPOST;
    CreateClientAgent(30, PLAYER);
    mission.map = MISSION_MAP_GAME;
    CreateClientAgent(31, PLAYER);
    ASSERT_NE(View(30), nullptr);
    ASSERT_NE(View(31), nullptr);
    ASSERT_NE(View(30)->m_playerId, 0u);
    EXPECT_EQ(View(30)->m_compositeQuality, 1);
    EXPECT_EQ(View(31)->m_compositeQuality, 0);
    View(30)->RebuildComposite();
    EXPECT_EQ(View(30)->m_compositeQuality, 1) << "decided once";
    // The own character.
    mission.map = MISSION_MAP_OUTPOST;
    mission.playerId = View(30)->m_playerId;
    CCharView own(30, PLAYER, 3, View(30)->m_playerId);
    EXPECT_TRUE(own.m_stateFlags & AV_CHAR_FLAG_LOCAL);
    EXPECT_EQ(own.m_compositeQuality, 0);
}

// The scale comes from the agent's look word and template files: one
// outside 0.05..20 is clamped, with one line per view. A rebuilt composite
// keeps the item slots and plays animation 6.
TEST_F(AvCharCompositeTest, ScaleIsClampedAndRebuildsKeepTheSlots) {
    CCpsGameFake game;
    CharClient::GrowLook(6).model = 0x01000000 | 0x4321;
    game.modelFile = 0x4321;
    game.lookWord = 1u << 24;  // 1 percent: 0.01
    game.items[12] = ItemData{0, 2, 0, 0, 0, 0};
    CreateClientAgent(6, CHAR_CLASS_MONSTER_BASE + 3);
    CCharView* view = View(6);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_composite, nullptr);
    EXPECT_FLOAT_EQ(view->m_scale, 0.05f);
    view->Equip(2, 12);
    ASSERT_EQ(CompositeGetSlotItemId(view->m_composite, 2), 12u);
    view->RebuildComposite();
    ASSERT_NE(view->m_composite, nullptr);
    EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 2), 12u);
    EXPECT_EQ(view->m_animation, 6u);
    EXPECT_FLOAT_EQ(view->m_scale, 0.05f);
    unsigned lines = 0;
    for (const std::u16string& line : m_log.DrainText())
        lines += line.find(u"composite scale") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

}  // namespace

namespace {

using namespace IAgentView;

// Heights grow downwards; the null map's water level is 0. A character
// that climbs out leaves the water.
TEST_F(AvCharTest, WaterFlagsFollowTheHeightBelowTheWaterLevel) {
    struct Case {
        uint32_t agent;
        float z;
        uint32_t flags;
    };
    const Case cases[] = {
        {5, -10, 0},
        {6, 0, 0},
        {7, 10, AV_CHAR_FLAG_IN_WATER},
        {8, 30, AV_CHAR_FLAG_IN_WATER | AV_CHAR_FLAG_DEEP_WATER},
    };
    for (const Case& c : cases) {
        CreateAgent(c.agent, 100.0f * float(c.agent), 100);
        AvCharCreate(c.agent, 1);
        ASSERT_NE(View(c.agent), nullptr);
        View(c.agent)->m_stateFlags |= AV_CHAR_FLAG_IN_WATER | AV_CHAR_FLAG_DEEP_WATER;
        View(c.agent)->m_pos.z = c.z;
    }
    AvFrameTick(0.1f);
    for (const Case& c : cases) {
        ASSERT_NE(View(c.agent), nullptr);
        EXPECT_EQ(View(c.agent)->m_stateFlags & (AV_CHAR_FLAG_IN_WATER | AV_CHAR_FLAG_DEEP_WATER),
                  c.flags)
            << c.agent;
    }
    EXPECT_EQ(AvCharWorldView()->m_stateFlags & AV_CHAR_FLAG_IN_WATER, 0u) << "no position";
}

}  // namespace

namespace {

using namespace IAgentView;

// A player character of the character client (player 7) whose guild the
// guild client describes from the game server's messages: the own guild 3,
// guild 6 allied with relation 2, guild 8 allied with relation 1, guild 9
// not allied, guild 12 not described (no tag).
class AvCharNameTest : public CAvWorldTest {
protected:
    static constexpr uint32_t kPlayer = 7;
    void SetUp() override {
        CAvWorldTest::SetUp();
        GameMsgRegisterOnce();
        m_conn.Open(GameMsgPeerTables());
        GuildCliInstall();
        GuildCliShutdown();
        AvInitialize();
        AgentDefine(CHAR_CLI_AGENT_DEF, &CharCliCharFactory);
        CharClient::SetText(CharClient::GrowPlayer(kPlayer).codedName,
                            TextEncodeFormat(2729, {TextStr(TEXT_PARAM_STR1, u"Ann")}));
        for (uint32_t guild : {3u, 6u, 8u, 9u})
            Send(288, {guild, Key(guild), std::u16string(u"Guild"), std::u16string(u"TAGSI"), 1, 1,
                       2, 3, 4, 5, 6, 7, 1, 100, 0});
        Send(280, {3, Key(3), 1});
        Send(278, {6, Key(6), 2, 2});
        Send(278, {8, Key(8), 2, 1});
        AgentCreateInfo info = AgentStandingInfo(30, 100, 100, 20);
        info.defParam = CHAR_CLASS_PLAYER_BASE + kPlayer;
        ASSERT_TRUE(AgentSrvCreate(info));
        m_view = AsChar(ManagerFindAgent(30));
        ASSERT_NE(m_view, nullptr);
        ASSERT_EQ(m_view->m_playerId, kPlayer);
        m_name = CharCliAgentGetName(30);
        m_log.DrainText();
    }
    void TearDown() override {
        GuildCliShutdown();
        GuildCliUninstall();
        m_conn.Close();
        AvShutdown();
        AvMapReset();
        CharCliContextReset();
        CAvWorldTest::TearDown();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    static std::string Key(uint32_t seed) {
        std::string key;
        for (unsigned k = 0; k < GUILD_KEY_BYTES; ++k)
            key.push_back(char(seed * 16 + k));
        return key;
    }
    // The name with the tag in the text of the id, or without (id 0).
    std::u16string Expected(uint32_t text) const {
        if (!text)
            return m_name;
        return TextEncodeFormat(text, {TextCoded(10, m_name.c_str()), TextStr(8, u"TAGS")});
    }
    CGameConn m_conn;
    CMissionFake m_mission;
    CCharView* m_view = nullptr;
    std::u16string m_name;
};

// The tag's text by map kind and relation: a game map always 2067; an
// outpost 2068 for the own guild, 32577 for an ally above relation 1, else
// 2067. The own character shows its tag like any other (the character
// client keeps no option to hide it). No tag without a described guild or
// for a character that is no player; a dead non-player is named by 2027.
TEST_F(AvCharNameTest, GuildTagTextsByMapAndAlliance) {
    struct Case {
        uint32_t map;
        uint32_t guild;
        uint32_t playerId;
        uint32_t ownPlayer;
        bool dead;
        uint32_t text;
    };
    const Case cases[] = {
        {MISSION_MAP_GAME, 3, kPlayer, 0, false, 2067},
        {MISSION_MAP_GAME, 6, kPlayer, 0, false, 2067},
        {MISSION_MAP_GAME, 9, kPlayer, 0, false, 2067},
        {MISSION_MAP_OUTPOST, 3, kPlayer, 0, false, 2068},
        {MISSION_MAP_OUTPOST, 3, kPlayer, kPlayer, false, 2068},
        {MISSION_MAP_GAME, 3, kPlayer, kPlayer, false, 2067},
        {MISSION_MAP_OUTPOST, 6, kPlayer, 0, false, 32577},
        {MISSION_MAP_OUTPOST, 8, kPlayer, 0, false, 2067},
        {MISSION_MAP_OUTPOST, 9, kPlayer, 0, false, 2067},
        {MISSION_MAP_OUTPOST, 12, kPlayer, 0, false, 0},
        {MISSION_MAP_OUTPOST, 0, kPlayer, 0, false, 0},
        {MISSION_MAP_OUTPOST, 3, 0, 0, false, 0},
        {MISSION_MAP_GAME, 3, kPlayer, 0, true, 2067},
        {MISSION_MAP_GAME, 3, 0, 0, true, 2027},
    };
    for (const Case& c : cases) {
        m_mission.map = c.map;
        m_mission.playerId = c.ownPlayer;
        m_view->m_playerId = c.playerId;
        m_view->SetGuild(c.guild);
        m_view->m_stateFlags = c.dead ? m_view->m_stateFlags | AV_CHAR_FLAG_DEAD
                                      : m_view->m_stateFlags & ~AV_CHAR_FLAG_DEAD;
        const char16_t* shown = m_view->GetDisplayName();
        ASSERT_NE(shown, nullptr);
        const std::u16string expected =
            c.text == 2027 ? TextEncodeFormat(2027, {TextCoded(10, m_name.c_str())})
                           : Expected(c.text);
        EXPECT_EQ(std::u16string(shown), expected)
            << "map " << c.map << " guild " << c.guild << " player " << c.playerId << " own "
            << c.ownPlayer << " dead " << c.dead;
    }
    m_view->m_playerId = kPlayer;
}

}  // namespace
