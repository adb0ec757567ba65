// The damage monitor on the frame harness: the agent view's damage reports
// add up per skill, a full monitor replaces its oldest row, rows age and
// fade on the test clock except while the pointer rests on the icon or the
// own character lies dead, and a smaller monitor destroys the rows that no
// longer fit.
#include "Engine/Controls/CtlFrameList.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmDmgMonitor.h"
#include "Vh/Ui/Game/GmEffectFloater.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSkillA = 1, kSkillB = 2, kSkillC = 3, kSkillD = 4;
bool s_dead = false;

class GmDmgMonitor : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{GM_DMG_TEXT_HITS, u"hits"}});
        s_dead = false;
        Run([this] {
            // The skill tooltip reads preferences.
            PrefSetLocalPath(u"/nonexistent/vh-gm-dmg-monitor/Prefs.ini");
            PrefStartup();
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(7, 5);
            m_av = {};
            m_av.charGetStat = [](void*, uint32_t agent, uint32_t, AvStat* out) {
                out->flags = agent == 5 && s_dead ? 0x10 : 0;
                return true;
            };
            AvSetServices(&m_av);
            HelpGuideContextCreate();
            m_monitor = FrameCreate(m_hud, 0, 15, GmDmgMonitorProc, 0, u"DamageMonitor");
            m_rowHeight = GmDmgMonitorRowHeight(m_monitor);
        });
        Place(3);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_monitor);
            HelpGuideContextDestroy();
            AvSetServices(nullptr);
            m_player.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmNoticeFixture::TearDown();
    }
    // The monitor as high as `rows` rows, at the screen's left.
    void Place(unsigned rows) {
        Run([&] {
            const float offset[2] = {10, 100}, size[2] = {300, float(rows) * m_rowHeight + 1};
            FrameSetRect(m_monitor, offset, size);
            FrameLayoutPass();
        });
        Tick(16);
    }
    void Hit(uint32_t skill, uint32_t damage) {
        Run([&] {
            const GmDmgReport report{damage, skill};
            FrameBroadcastMsg(GM_DMG_MONITOR_UI_DAMAGE, reinterpret_cast<uintptr_t>(&report), 0);
            FrameLayoutPass();
        });
    }
    std::vector<FrameId> Rows() {
        FrameId list = 0;
        Run([&] { list = FrameGetChild(m_monitor, GM_DMG_MONITOR_CHILD_LIST); });
        return Items(list);
    }
    GmDmgRowState Row(FrameId row) {
        GmDmgRowState state{};
        Run([&] { EXPECT_TRUE(GmDmgMonitorGetRow(row, &state)); });
        return state;
    }
    FrameId RowOf(uint32_t skill) {
        for (const FrameId row : Rows())
            if (Row(row).skillId == skill)
                return row;
        return 0;
    }
    FrameId Count(FrameId row) {
        FrameId count = 0;
        Run([&] { count = FrameGetChild(row, GM_DMG_ROW_CHILD_COUNT); });
        return count;
    }
    // The pointer over a row's icon, or away from the monitor.
    void PointAt(FrameId row) {
        float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
        uint32_t width = 0, height = 0;
        Run([&] {
            FrameLayoutPass();
            if (row)
                FrameGetRects(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON), rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        const float at[2] = {row ? (rect[0] + rect[2]) / 2 : extent[0] - 5,
                             row ? (rect[1] + rect[3]) / 2 : extent[1] - 5};
        Move(int32_t(at[0] * float(width) / extent[0]),
             int32_t(float(height) - at[1] * float(height) / extent[1]));
        Tick(16);
    }

    std::unique_ptr<CGmPlayerFake> m_player;
    AvServices m_av{};
    FrameId m_monitor = 0;
    float m_rowHeight = 0;
};

TEST_F(GmDmgMonitor, HitsOfOneSkillAddUpInOneRow) {
    Hit(kSkillA, 20);
    const FrameId row = RowOf(kSkillA);
    ASSERT_NE(row, 0u);
    EXPECT_FALSE(Shown(Count(row)));
    Hit(kSkillA, 30);
    EXPECT_TRUE(Shown(Count(row)));
    Hit(kSkillA, 10);
    EXPECT_EQ(Rows().size(), 1u);
    const GmDmgRowState state = Row(row);
    EXPECT_EQ(state.damage, 60u);
    EXPECT_EQ(state.hits, 3u);
    // Each hit plays the icon's hit animation again: it grows to 48 and
    // settles at 32 at its centre within its 0.45 s.
    EffectFloaterState floater{};
    Run([&] {
        EXPECT_TRUE(GmEffectFloaterGetState(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON), &floater));
    });
    EXPECT_NEAR(floater.total, 0.45f, 0.001f);
    Pass(500);
    Run([&] {
        EXPECT_TRUE(GmEffectFloaterGetState(FrameGetChild(row, GM_DMG_ROW_CHILD_ICON), &floater));
    });
    EXPECT_FLOAT_EQ(floater.scale, 32.0f);
    EXPECT_FLOAT_EQ(floater.offset[0], 16.0f);
    EXPECT_FLOAT_EQ(floater.offset[1], 16.0f);

    // No skill, or one outside the game's table, adds nothing; the help
    // guide learnt the skill.
    Hit(0, 50);
    Hit(100000, 50);
    EXPECT_EQ(Rows().size(), 1u);
    TArray<uint32_t> skills;
    Run([&] { HelpGuideGetSkills(&skills); });
    ASSERT_EQ(skills.Count(), 1u);
    EXPECT_EQ(skills[0], kSkillA);
}

TEST_F(GmDmgMonitor, NewSkillWhenFullReplacesTheOldestRow) {
    Hit(kSkillA, 1);
    Pass(1000);
    Hit(kSkillB, 1);
    Pass(1000);
    Hit(kSkillC, 1);
    Pass(500);
    Hit(kSkillA, 1);  // A is the newest now, B the oldest
    const std::vector<FrameId> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    Hit(kSkillD, 7);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Row(rows[1]).skillId, kSkillD);
    EXPECT_EQ(Row(rows[1]).damage, 7u);
    EXPECT_EQ(Row(rows[1]).hits, 1u);
    EXPECT_EQ(RowOf(kSkillB), 0u);
}

TEST_F(GmDmgMonitor, RowsFadeAfterTheirTimeAndAreReused) {
    Hit(kSkillA, 5);
    const FrameId row = RowOf(kSkillA);
    Pass(4600);
    EXPECT_FLOAT_EQ(Opacity(row), 1.0f);
    Pass(600);
    EXPECT_LT(Opacity(row), 0.5f);
    Pass(300);
    EXPECT_EQ(Row(row).skillId, 0u);
    // The free row takes the next skill before a row is added.
    Hit(kSkillB, 9);
    EXPECT_EQ(Rows(), std::vector<FrameId>{row});
    EXPECT_EQ(Row(row).skillId, kSkillB);
    Tick(16);
    EXPECT_FLOAT_EQ(Opacity(row), 1.0f);
}

TEST_F(GmDmgMonitor, NoFadeWhilePointedAtOrDead) {
    Hit(kSkillA, 5);
    const FrameId row = RowOf(kSkillA);
    PointAt(row);
    Pass(6000);
    EXPECT_FLOAT_EQ(Opacity(row), 1.0f);
    // It fades 0.25 s after the pointer leaves.
    PointAt(0);
    Pass(400);
    EXPECT_EQ(Row(row).skillId, 0u);

    Hit(kSkillB, 5);
    s_dead = true;
    Pass(6000);
    EXPECT_FLOAT_EQ(Opacity(row), 1.0f);
    // An observer's rows fade although the own character lies dead.
    Run([&] { m_player->SetObserving(true); });
    Pass(400);
    EXPECT_EQ(Row(row).skillId, 0u);
}

TEST_F(GmDmgMonitor, ShrinkingDestroysTheRowsThatNoLongerFit) {
    Hit(kSkillA, 1);
    Hit(kSkillB, 1);
    Hit(kSkillC, 1);
    const std::vector<FrameId> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    Place(2);
    EXPECT_EQ(Rows(), (std::vector<FrameId>{rows[0], rows[1]}));
    EXPECT_FALSE(Valid(rows[2]));
    // A monitor of two rows adds no third: the oldest takes the new skill.
    Hit(kSkillD, 1);
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
