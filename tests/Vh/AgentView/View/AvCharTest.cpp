// The character view's data record and registry, its construction and
// destruction, the stat update, the status broadcast and the module's
// start with the bar and pointer art.
#include "Vh/AgentView/View/AvChar.h"

#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"

#include <gtest/gtest.h>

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
        AvAssets = {0, 0, 0, 0};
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
    AvCharDataGet(5)->status = CHAR_STATUS_DEAD;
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

TEST_F(AvCharTest, StatusChangesOfTheInterfaceBitsAreBroadcast) {
    CBroadcastRecorder ui(3);
    AvCharDataSetStatus(5, CHAR_STATUS_DEAD | 0x1);
    AvCharDataSetStatus(5, CHAR_STATUS_DEAD | 0x1 | 0x2);
    AvCharDataSetStatus(5, CHAR_STATUS_DEAD | 0x2);  // 0x1 is no interface bit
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

}  // namespace
