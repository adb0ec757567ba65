// The experience bar on the frame harness: the meter between the experience
// thresholds (full outside them), the level button's life with its
// preference flag (across restarts of the bar, a new level, no attribute
// points left, a press), its place above, below or on the bar, and the
// bar's own size.
#include "Vh/Ui/Game/GmLevelProgress.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> s_lpNotes;

uint32_t LpTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1 &&
        reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX)
        s_lpNotes.push_back(reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId);
    return FrameDefProc(hdr, p1, p2);
}

class GmLevelProgressFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{GM_LEVEL_PROGRESS_TEXT_BUTTON, u"Level up"}});
        s_lpNotes.clear();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-level-progress/Prefs.ini");
            PrefStartup();
            m_statsBefore[0] = CharClient::CharCliGetContext()->stat[0].shown;
            m_statsBefore[1] = CharClient::CharCliGetContext()->stat[9].shown;
            m_parent = FrameCreate(0, 0, 5, LpTestParentProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1000, 600};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            CharClient::CharCliGetContext()->stat[0].shown = m_statsBefore[0];
            CharClient::CharCliGetContext()->stat[9].shown = m_statsBefore[1];
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        Tick(0);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // (Re)creates the bar, as the game view does on entering a map.
    void Create(uint32_t styles = 0) {
        Run([&] {
            if (m_bar)
                FrameDestroy(m_bar);
            m_bar = FrameCreate(m_parent, styles, 85, GmLevelProgressProc, 0, nullptr);
        });
        Place(10, 10, 400, 12);
    }
    void Place(float x, float y, float width, float height) {
        Run([&] {
            const float offset[2] = {x, y}, size[2] = {width, height};
            FrameSetRect(m_bar, offset, size);
        });
        Tick(16);
    }
    FrameId Button() {
        FrameId button = 0;
        Run([&] { button = FrameGetChild(m_bar, GM_LEVEL_PROGRESS_CHILD_BUTTON); });
        return button;
    }
    // The button's rectangle against the bar: x, y, width, height.
    std::vector<float> ButtonRect() {
        std::vector<float> out;
        Run([&] {
            const FrameId button = FrameGetChild(m_bar, GM_LEVEL_PROGRESS_CHILD_BUTTON);
            if (!button)
                return;
            float rect[4], own[4];
            FrameGetRects(button, rect, nullptr, nullptr);
            FrameGetRects(m_bar, own, nullptr, nullptr);
            out = {rect[0] - own[0], rect[1] - own[1], rect[2] - rect[0], rect[3] - rect[1]};
        });
        return out;
    }
    void Stat(uint32_t stat, uint32_t value) {
        Run([&] {
            CharClient::CharCliGetContext()->stat[stat].shown = value;
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_STAT, stat, 0);
        });
    }
    uint32_t Pref() {
        uint32_t value = 0;
        Run([&] { value = PrefGetFlag(GM_LEVEL_PROGRESS_PREF_BUTTON); });
        return value;
    }

    FrameId m_parent = 0;
    FrameId m_bar = 0;
    uint32_t m_statsBefore[2] = {};
};

// The meter runs from the last threshold to the next; an experience outside
// them (one that wraps the curve's arithmetic) shows a full meter.
TEST_F(GmLevelProgressFrame, TheMeterRunsBetweenTheThresholds) {
    Create();
    struct Row {
        uint32_t experience;
        uint32_t max;
        uint32_t value;
    };
    const Row rows[] = {
        {0, 2000, 0}, {500, 2000, 500}, {2000, 2600, 0}, {4599, 2600, 2599}, {0xFFFFFFFFu, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.experience);
        Stat(0, row.experience);
        Run([&] {
            const FrameId meter = FrameGetChild(m_bar, GM_LEVEL_PROGRESS_CHILD_METER);
            ASSERT_TRUE(meter);
            EXPECT_EQ(CtlProgressGetMax(meter), row.max);
            EXPECT_EQ(CtlProgressGetValue(meter), row.value);
        });
    }
}

// The button follows the preference flag: it survives a restart of the bar
// until pressed (the press tells the bar's parent), comes back with a new
// level, and leaves when no attribute points are left.
TEST_F(GmLevelProgressFrame, TheButtonStaysUntilPressedOrNoPointsAreLeft) {
    Create();
    EXPECT_FALSE(Button());
    Stat(9, 3);
    EXPECT_TRUE(Button());
    EXPECT_EQ(Pref(), 1u);
    Create();
    const FrameId button = Button();
    ASSERT_TRUE(button);
    Run([&] { FrameNotifyParent(button, CTLBTN_NOTIFY_CLICKED, 0, 0); });
    EXPECT_EQ(s_lpNotes, std::vector<uint32_t>{GM_LEVEL_PROGRESS_NOTIFY_BUTTON});
    EXPECT_FALSE(Button());
    EXPECT_EQ(Pref(), 0u);
    Create();
    EXPECT_FALSE(Button());

    Stat(9, 4);
    EXPECT_TRUE(Button());
    Run([] {
        const CharUiAgentValue points{1, 2};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL,
                          reinterpret_cast<uintptr_t>(&points), 0);
    });
    EXPECT_TRUE(Button());
    Run([] {
        const CharUiAgentValue points{1, 0};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL,
                          reinterpret_cast<uintptr_t>(&points), 0);
    });
    EXPECT_FALSE(Button());
    EXPECT_EQ(Pref(), 0u);
}

// Above a horizontal bar in the lower half, as wide as the bar; below it in
// the upper half; centred across a vertical bar; centred both ways in the
// touch layout.
TEST_F(GmLevelProgressFrame, TheButtonSitsAboveBelowOrOnTheBar) {
    Create();
    Stat(9, 5);
    Tick(16);
    std::vector<float> rect = ButtonRect();
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_FLOAT_EQ(rect[0], 0);
    EXPECT_FLOAT_EQ(rect[1], 12 + 1);
    EXPECT_FLOAT_EQ(rect[2], 400);

    Place(10, 500, 400, 12);
    rect = ButtonRect();
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_FLOAT_EQ(rect[1], -1 - rect[3]);

    Place(100, 10, 12, 400);
    Tick(16);
    rect = ButtonRect();
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_FLOAT_EQ(rect[0], (12 - rect[2]) / 2);

    Create(GM_LEVEL_PROGRESS_STYLE_TOUCH);
    Tick(16);
    rect = ButtonRect();
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_FLOAT_EQ(rect[0], (400 - rect[2]) / 2);
    EXPECT_FLOAT_EQ(rect[1], (12 - rect[3]) / 2);
}

// A left click on the meter targets the player's own character.
TEST_F(GmLevelProgressFrame, AClickOnTheMeterTargetsTheOwnCharacter) {
    CAvCallLog av;
    av.agents[41] = CAvCallLog::Agent{{0, 0, 0}, 2.0f};
    std::unique_ptr<CGmPlayerFake> player;
    Run([&] {
        player = std::make_unique<CGmPlayerFake>();
        player->SetLocal(3, 41);
    });
    Create();
    av.Take();
    Move(210, 768 - 16);  // the bar's middle, in window pixels (y down)
    Down();
    Up();
    Settle();
    const std::vector<std::string> calls = av.Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SelectSetTarget 41"), calls.end());
    Run([&] { player.reset(); });
}

// The bar's thickness is 0.08 of its length, at most what is offered and at
// least 4; a square offer makes a horizontal bar.
TEST_F(GmLevelProgressFrame, TheBarIsThinAlongItsLongerSide) {
    Create();
    struct Row {
        float w, h, width, height;
    };
    const Row rows[] = {{1000, 50, 1000, 50}, {1000, 100, 1000, 80}, {100, 1000, 80, 1000},
                        {500, 500, 500, 40},  {20, 10, 20, 4},       {3, 30, 4, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        Run([&] {
            const float available[2] = {row.w, row.h};
            float size[2] = {};
            FrameCalcSize(m_bar, available, size);
            EXPECT_FLOAT_EQ(size[0], row.width);
            EXPECT_FLOAT_EQ(size[1], row.height);
        });
    }
}

}  // namespace
