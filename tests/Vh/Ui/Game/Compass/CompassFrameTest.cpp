// The HUD compass frame on the harness: the click timer of the flag
// commands, the north-up preference, and flag messages for heroes that are
// not active.
#include "Vh/Ui/Game/Compass/Compass.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Ui/Game/Compass/CompassAIControl.h"
#include "Vh/Ui/Game/Compass/CompassCanvas.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/CompassSourcesFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class CompassFrame : public CFrameHarness {
protected:
    static inline CompassFrame* s_test = nullptr;
    static CompassVec ViewDir() {
        return s_test->m_viewDir;
    }
    static void DrawSend(uint32_t, unsigned, const int32_t (*)[2]) {}
    static void FlagSend(uint32_t agent, float x, float, uint32_t) {
        s_test->m_flagSends.push_back(std::isinf(x) ? ~agent : agent);
    }
    static unsigned HeroSlot(uint32_t agent) {
        return agent > 500 && agent - 500 <= s_test->m_heroCount ? agent - 500 : 0;
    }
    static uint32_t HeroAgent(unsigned slot) {
        return slot <= s_test->m_heroCount ? 500 + slot : 0;
    }
    static bool HasMap() {
        return true;
    }
    static unsigned Heroes() {
        return s_test->m_heroCount;
    }
    static bool Henchmen() {
        return true;
    }

    void SetUp() override {
        s_test = this;
        CFrameHarness::SetUp();
        m_oldViewDir = CompassSetViewDir(ViewDir);
        m_oldSeams = CompassCanvasSetSeams(&m_seams);
        m_oldAi = CompassAISetSources(&m_ai);
        Run([this] {
            m_frame = FrameCreate(0, 0, 1, CompassFrameProc, 0, u"Compass");
            const float offset[2] = {0, 0}, size[2] = {200, 220};
            FrameSetRect(m_frame, offset, size);
        });
        Tick(16);  // the first draw creates the layers
    }
    void TearDown() override {
        Run([this] {
            if (m_frame)
                FrameDestroy(m_frame);
        });
        CompassCanvasSetSeams(m_oldSeams);
        CompassAISetSources(m_oldAi);
        CompassSetViewDir(m_oldViewDir);
        CFrameHarness::TearDown();
        CGameThread::Stop();
        s_test = nullptr;
    }
    uint32_t Armed() {
        uint32_t armed = 0;
        Run([&] { FrameSendMsg(m_frame, COMPASS_MSG_GET_ARMED_FLAG, 0, uintptr_t(&armed)); });
        return armed;
    }
    void Command(uint32_t flag) {
        Run([&] { FrameSendMsg(m_frame, COMPASS_MSG_ARM_FLAG, flag, 0); });
    }
    // Places the henchmen flag as the server would report it.
    void PlaceHenchmenFlag() {
        Run([&] {
            AgentPoint point{};
            point.x = 100;
            point.y = 200;
            FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MAP_POINT, uintptr_t(&point), 0);
        });
    }

    CompassSourcesFake m_fake;
    CompassVec m_viewDir{1, 0};
    CompassViewDirFn m_oldViewDir = nullptr;
    CompassCanvasSeams m_seams{DrawSend, FlagSend, HeroSlot, HeroAgent};
    const CompassCanvasSeams* m_oldSeams = nullptr;
    // A mission map with henchmen and m_heroCount heroes.
    CompassAISources m_ai{HasMap, Heroes, Henchmen};
    const CompassAISources* m_oldAi = nullptr;
    std::vector<uint32_t> m_flagSends;
    unsigned m_heroCount = 0;
    FrameId m_frame = 0;
};

TEST_F(CompassFrame, SecondCommandWithinTheClickTimeClearsAndNeverArms) {
    PlaceHenchmenFlag();
    Command(0);
    Tick(100);
    Command(0);
    EXPECT_EQ(m_flagSends, std::vector<uint32_t>{~0u}) << "the placed flag is cleared";
    Tick(300);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "never armed";
}

TEST_F(CompassFrame, CommandAfterTheClickTimeArmsThenDisarms) {
    Command(0);
    Tick(150);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "pending";
    Tick(150);
    EXPECT_EQ(Armed(), 0u) << "armed once the timer ran out";
    Command(0);
    Tick(300);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "a second arming of the armed flag disarms";
    EXPECT_TRUE(m_flagSends.empty());
}

TEST_F(CompassFrame, CancelWithNothingArmedOnlyKillsTheTimer) {
    Command(0);
    Command(COMPASS_FLAG_NONE);
    Tick(300);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE);
    Run([this] { EXPECT_EQ(CompassGet(m_frame)->PendingFlag(), 0u) << "only the timer went"; });
    Command(0);
    Tick(300);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "the same flag again within the pending state";
    Command(1);
    Tick(300);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "no hero: flag 1 cannot be given";
}

// A point on the flag buttons' ring (the compass is 200 wide) whose sine
// from straight up is q: buttons 0..3 at -0.4, -0.1, 0.2, 0.5; clear at 0.7.
CompassVec CompassFrameRing(float q) {
    return CompassVec{(0.5f + 0.42f * q) * 200, (0.5f - 0.42f * std::sqrt(1 - q * q)) * 200};
}

TEST_F(CompassFrame, DropsOnTheButtons) {
    m_heroCount = 1;
    Command(0);
    Tick(300);
    ASSERT_EQ(Armed(), 0u);
    Run([this] { CompassGet(m_frame)->Drop(CompassFrameRing(0.2f)); });
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "over a disabled button: only disarmed";
    EXPECT_TRUE(m_flagSends.empty());

    Command(0);
    Tick(300);
    Run([this] { CompassGet(m_frame)->Drop(CompassFrameRing(-0.1f)); });
    EXPECT_EQ(Armed(), 1u) << "another available button: switched";
    Run([this] { CompassGet(m_frame)->Drop(CompassFrameRing(-0.1f)); });
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE) << "its own button: disarmed";

    PlaceHenchmenFlag();
    Run([this] {
        CharUiHeroPoint flag{};
        flag.agent = 501;
        flag.point.x = 5;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_HERO_FLAG_POINT, uintptr_t(&flag), 0);
    });
    Command(0);
    Tick(300);
    Run([this] { CompassGet(m_frame)->Drop(CompassFrameRing(0.7f)); });
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE);
    EXPECT_EQ(m_flagSends, (std::vector<uint32_t>{~0u, ~501u})) << "every placed flag cleared";

    m_flagSends.clear();
    Command(0);
    Tick(300);
    ASSERT_EQ(Armed(), 0u);
    Run([this] { CompassGet(m_frame)->Drop(CompassVec{100, 150}); });
    EXPECT_EQ(m_flagSends, std::vector<uint32_t>{0u}) << "on the disc: the armed flag placed";
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE);
}

TEST_F(CompassFrame, NorthUpPreferenceHoldsTheDisc) {
    Tick(16);
    Run([this] {
        const CCompass* compass = CompassGet(m_frame);
        ASSERT_NE(compass, nullptr);
        EXPECT_FLOAT_EQ(compass->Rotation().x, 1.0f) << "turns with the camera";
    });
    m_fake.fixed = true;
    Tick(16);
    Run([this] {
        const CCompass* compass = CompassGet(m_frame);
        EXPECT_FLOAT_EQ(compass->Rotation().x, 0.0f);
        EXPECT_FLOAT_EQ(compass->Rotation().y, 1.0f) << "north up";
        EXPECT_NEAR(compass->Rect().Width(), 200.0f, 0.01f);
        EXPECT_NEAR(compass->Rect().y0, 20.0f, 0.01f) << "the disc square sits at the bottom";
        EXPECT_TRUE(compass->Hits(CompassVec{100, 120}));
        EXPECT_FALSE(compass->Hits(CompassVec{2, 218})) << "a corner lets the pointer through";
    });
}

// A party member's ping shows as a dot and a ring, and the henchmen flag as
// its model, until the ping fades after three seconds.
TEST_F(CompassFrame, PingsAndFlagsGetModels) {
    Run([this] {
        const CharUiMinimapPing ping{3, -2, 0xff00ff00};
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MINIMAP_PING, uintptr_t(&ping), 0);
    });
    PlaceHenchmenFlag();
    Tick(16);
    Run([this] {
        const CCompassCanvas* canvas = CompassGet(m_frame)->Canvas();
        ASSERT_EQ(canvas->Pings().Count(), 1u);
        EXPECT_NE(canvas->Pings()[0].dot, nullptr);
        EXPECT_NE(canvas->Pings()[0].ring, nullptr);
        EXPECT_EQ(canvas->Pings()[0].color, 0xff00ff00u) << "the sender's colour";
        EXPECT_NE(canvas->GetFlag(0).model, nullptr);
    });
    for (int i = 0; i < 4; ++i)
        Tick(1000);
    Run([this] { EXPECT_EQ(CompassGet(m_frame)->Canvas()->Pings().Count(), 0u); });
}

TEST_F(CompassFrame, FlagOfAnInactiveHeroIsIgnored) {
    Run([this] {
        CharUiHeroPoint flag{};
        flag.agent = 777;
        flag.point.x = 10;
        flag.point.y = 10;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_HERO_FLAG_POINT, uintptr_t(&flag), 0);
        for (uint32_t f = 0; f < COMPASS_FLAGS; ++f) {
            uint32_t placed = 1;
            FrameSendMsg(m_frame, COMPASS_MSG_IS_FLAG_PLACED, f, uintptr_t(&placed));
            EXPECT_EQ(placed, 0u) << f;
        }
    });
}

}  // namespace
