// The agent view's map context: the map kind around its initialization and
// shutdown, the mission row's words and ground points on a scripted terrain.
#include "Vh/AgentView/View/AvView.h"

#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

namespace {

// A mission whose third and fifth words are both set.
uint32_t AvMapMissionWithWords() {
    for (uint32_t mission = 1; mission < 883; ++mission) {
        const ConstMission* row = ConstMissionGetClientData(mission);
        if (row->kind[0] && row->flags && row->kind[0] != row->flags)
            return mission;
    }
    return 0;
}

class AvMapTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_mission = AvMapMissionWithWords();
        m_services.user = this;
        m_services.getMap = [](void*) { return MISSION_MAP_GAME; };
        m_services.getMissionId = [](void* user) {
            return static_cast<AvMapTest*>(user)->m_mission;
        };
        MissionCliSetServices(&m_services);
    }
    void TearDown() override {
        MissionCliSetServices(nullptr);
        AvMapReset();
        CAvWorldTest::TearDown();
    }

    uint32_t m_mission = 0;
    MissionCliServices m_services{};
};

TEST_F(AvMapTest, KindAndMissionWordsFollowInitAndShutdown) {
    EXPECT_EQ(AvMapGetKind(), 0u);  // before the first init: an outpost's value
    EXPECT_EQ(AvMapGetMissionWord2(), 0u);
    ASSERT_NE(m_mission, 0u);
    AvMapInit();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_GAME);
    const ConstMission* row = ConstMissionGetClientData(m_mission);
    EXPECT_EQ(AvMapGetMissionWord2(), row->kind[0]);
    EXPECT_EQ(AvMapGetMissionWord4(), row->flags);
    AvMapShutdown();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAPS);  // neither an outpost nor a game map
    EXPECT_EQ(AvMapGetMissionWord2(), 0u);
    EXPECT_EQ(AvMapGetMissionWord4(), 0u);
}

TEST_F(AvMapTest, GroundPointTakesTheAltitudeOnThePointsPlane) {
    Coord3f out{};
    EXPECT_EQ(AvMapGroundPoint(&out, MapPoint{300, 40, 0, 0}), &out);
    EXPECT_EQ(out.x, 300);
    EXPECT_EQ(out.y, 40);
    EXPECT_EQ(out.z, -30);
    EXPECT_EQ(m_lastSearch, 1.0f);
}

}  // namespace
