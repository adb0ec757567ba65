// Combat music: the threat of the enemies near the camera against the
// allies in combat, measured once a second, and the music mode that follows
// it into combat and back; the track's callback and the moods.
#include "Vh/AgentView/View/AvModules.h"

#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kMusicCallback = 0x4f262824;
constexpr uint32_t kAlly = 1;   // filter bit 0x1
constexpr uint32_t kEnemy = 3;  // filter bit 0x8

using Lines = std::vector<std::string>;

class AvMusicTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_mission.getMap = [](void*) { return MISSION_MAP_GAME; };
        MissionCliSetServices(&m_mission);
        AvInitialize();
        AvSetCameraEye({0, 0, 0});
    }
    void TearDown() override {
        AvShutdown();
        MissionCliSetServices(nullptr);
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    CCharView* Char(uint32_t agentId, uint32_t allegiance, uint32_t level, float x) {
        CreateAgent(agentId, x, 0);
        AvCharCreate(agentId, 1);
        CCharView* view = AsChar(ManagerFindAgent(agentId));
        EXPECT_NE(view, nullptr);
        view->m_allegiance = allegiance;
        view->m_data->level = uint8_t(level);
        view->m_pos = {x, 0, 0};
        return view;
    }
    // An ally in combat: the alert count follows its stance.
    void Alert(CCharView* view, bool on) {
        if (on == bool(view->m_stateFlags & AV_CHAR_FLAG_COMBAT))
            return;
        view->m_stateFlags ^= AV_CHAR_FLAG_COMBAT;
        on ? ManagerAlertAdd() : ManagerAlertRemove();
    }
    void Seconds(float seconds, float step = 0.5f) {
        for (float t = 0; t < seconds; t += step)
            AvMusicUpdate(step);
    }

    MissionCliServices m_mission{};
    CSndCallLog m_sounds;
};

TEST_F(AvMusicTest, NoAlertedAllyNoCombatWhateverTheThreat) {
    Char(5, kAlly, 10, 0);
    Char(6, kEnemy, 20, 300);
    m_sounds.Take();
    AvMusicCombatEvent();
    Seconds(3);
    EXPECT_FLOAT_EQ(AvMusicGetThreat(), 20.0f) << "no ally in combat counts as 1";
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0);
}

// Bosses count four times, enemies past 1200 a third, past 2400 not at all;
// the allies in combat share the weight.
TEST_F(AvMusicTest, ThreatWithBossesAndDistanceTurnsTheMusicToCombat) {
    CCharView* ally = Char(5, kAlly, 6, 0);
    Char(7, kAlly, 4, 50);  // not in combat: not counted
    Char(10, kEnemy, 6, 500);
    Char(11, kEnemy, 3, 1500)->m_stateFlags |= AV_CHAR_FLAG_GLOW;
    Char(12, kEnemy, 9, 3000);
    Alert(ally, true);
    m_sounds.Take();
    AvMusicCombatEvent();
    AvMusicUpdate(0.5f);
    EXPECT_EQ(AvMusicGetThreat(), 0.0f) << "measured once a second";
    AvMusicUpdate(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetThreat(), (6 + 3 * 4 / 3) / 6.0f);
    EXPECT_TRUE(AvMusicIsCombat());
    EXPECT_EQ(m_sounds.Take(), (Lines{"Var 0xccbdd8bd 0", "Var 0x44f40ce5 0", "Var 0x4dd95b92 2",
                                      "Var 0x9735747c 0", "Var 0x8f249bb0 1"}));
    AvMusicUpdate(0.5f);
    EXPECT_TRUE(m_sounds.Take().empty()) << "nothing changed";
}

// Combat ends 30 s after the last blow once no ally is in combat, or 5 s
// after it at a threat of 0.1 or less.
TEST_F(AvMusicTest, CombatEndsWithoutAlertOrWithoutThreat) {
    CCharView* ally = Char(5, kAlly, 2, 0);
    CCharView* enemy = Char(10, kEnemy, 4, 800);
    Alert(ally, true);
    AvMusicCombatEvent();
    Seconds(1);
    ASSERT_TRUE(AvMusicIsCombat());
    Alert(ally, false);
    Seconds(28);
    EXPECT_TRUE(AvMusicIsCombat()) << "within 30 s of the blow";
    m_sounds.Take();
    Seconds(1.5f);
    EXPECT_FALSE(AvMusicIsCombat());
    const Lines calm = m_sounds.Take();
    ASSERT_EQ(calm.size(), 5u);
    EXPECT_EQ(calm[1], "Var 0x44f40ce5 1") << "threat 4 / 2 is high";
    EXPECT_EQ(calm[2], "Var 0x4dd95b92 0");
    EXPECT_EQ(calm[4], "Var 0x8f249bb0 0");

    Alert(ally, true);
    AvMusicCombatEvent();
    Seconds(1);
    ASSERT_TRUE(AvMusicIsCombat());
    enemy->m_pos = {5000, 0, 0};
    Seconds(3);
    EXPECT_EQ(AvMusicGetThreat(), 0.0f);
    EXPECT_TRUE(AvMusicIsCombat()) << "quiet, but within 5 s of the blow";
    Seconds(1.5f);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0);
}

// The combat track's callback ends combat at a threat of 0.2 or less.
TEST_F(AvMusicTest, TheTracksCallbackEndsCombatWhenQuiet) {
    CCharView* ally = Char(5, kAlly, 10, 0);
    CCharView* enemy = Char(10, kEnemy, 10, 800);
    Alert(ally, true);
    AvMusicCombatEvent();
    Seconds(1);
    ASSERT_TRUE(AvMusicIsCombat());
    ASSERT_TRUE(m_sounds.Fire(kMusicCallback));
    EXPECT_TRUE(AvMusicIsCombat()) << "threat 1";
    enemy->m_data->level = 2;
    Seconds(1);
    ASSERT_TRUE(AvMusicIsCombat());
    ASSERT_TRUE(m_sounds.Fire(kMusicCallback));
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicMode(), 0);

    AvShutdown();
    EXPECT_FALSE(m_sounds.Fire(kMusicCallback)) << "unregistered";
    AvInitialize();
}

TEST_F(AvMusicTest, MoodsPickTheirThemes) {
    m_sounds.Take();
    AvMusicSetMood(0);
    AvMusicSetMood(22);
    EXPECT_EQ(m_sounds.Take(), (Lines{"Var 0x4dd95b92 4", "Var 0x9735747c 811640621",
                                      "Var 0x4dd95b92 0", "Var 0x9735747c 805308235"}));
    m_log.DrainText();
    AvMusicSetMood(23);
    AvMusicSetMood(5);
    EXPECT_TRUE(m_sounds.Take().empty());
    EXPECT_EQ(m_log.DrainText().size(), 2u) << "one line each";
}

// An outpost measures nothing.
TEST_F(AvMusicTest, NoThreatOnAnOutpost) {
    AvShutdown();
    m_mission.getMap = [](void*) { return MISSION_MAP_OUTPOST; };
    AvMapReset();
    AvInitialize();
    CCharView* ally = Char(5, kAlly, 1, 0);
    Char(10, kEnemy, 30, 100);
    Alert(ally, true);
    AvMusicCombatEvent();
    Seconds(2);
    EXPECT_EQ(AvMusicGetThreat(), 0.0f);
    EXPECT_FALSE(AvMusicIsCombat());
}

}  // namespace
