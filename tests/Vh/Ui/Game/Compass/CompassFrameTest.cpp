// The HUD compass frame on the harness: the click timer of the flag
// commands, the north-up preference, and flag messages for heroes that are
// not active.
#include "Vh/Ui/Game/Compass/Compass.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Compass/CompassAIControl.h"
#include "Vh/Ui/Game/Compass/CompassCanvas.h"
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/CompassSourcesFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class CompassFrame : public CFrameHarness {
protected:
    static inline CompassFrame* s_test = nullptr;
    static CompassVec ViewDir() {
        return s_test->m_viewDir;
    }
    static void DrawSend(uint32_t, unsigned, const int32_t (*)[2]) {}
    static void FlagSend(uint32_t agent, float x, float y, uint32_t) {
        s_test->m_flagSends.push_back(std::isinf(x) ? ~agent : agent);
        s_test->m_flagPoints.push_back(CompassVec{x, y});
    }
    static unsigned HeroSlot(uint32_t agent) {
        return agent > 500 && agent - 500 <= s_test->m_heroCount ? agent - 500 : 0;
    }
    static uint32_t HeroAgent(unsigned slot) {
        return slot <= s_test->m_heroCount ? 500 + slot : 0;
    }
    static void WorldFlag(unsigned flag, bool shown, float x, float, uint32_t) {
        s_test->m_worldFlags.push_back(std::to_string(flag) + (shown ? " at " : " off") +
                                       (shown ? std::to_string(int(x)) : ""));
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
    static bool HenchmenOption() {
        return s_test->m_henchmenOption;
    }
    static const char16_t* HeroName(unsigned nth) {
        return nth <= s_test->m_heroCount ? s_test->m_heroName.Ptr() : nullptr;
    }

    void SetUp() override {
        s_test = this;
        TextEncodeIdBuf(&m_heroName, 777);
        CFrameHarness::SetUp();
        m_oldViewDir = CompassSetViewDir(ViewDir);
        m_oldSeams = CompassCanvasSetSeams(&m_seams);
        m_oldAi = CompassAISetSources(&m_ai);
        m_oldWorldFlag = CompassCanvasSetWorldFlag(WorldFlag);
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
        CompassCanvasSetWorldFlag(m_oldWorldFlag);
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
    CompassAISources m_ai{HasMap, Heroes, Henchmen, HenchmenOption, HeroName};
    bool m_henchmenOption = false;
    TextBuffer m_heroName;
    const CompassAISources* m_oldAi = nullptr;
    std::vector<uint32_t> m_flagSends;
    std::vector<CompassVec> m_flagPoints;
    std::vector<std::string> m_worldFlags;
    CompassWorldFlagFn m_oldWorldFlag = nullptr;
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

// A point on the flag buttons' ring (the compass is 200 wide, 220 high, in
// frame coordinates running upwards; the ring's square is the top 200 x 200)
// whose sine from straight up is q: buttons 0..3 at -0.4, -0.1, 0.2, 0.5;
// clear at 0.7.
CompassVec CompassFrameRing(float q) {
    return CompassVec{(0.5f + 0.42f * q) * 200, 220 - (0.5f - 0.42f * std::sqrt(1 - q * q)) * 200};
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

// A drop on a marker places the armed flag at the marker; a drop with the
// clearing event flag clears the flag of the button under it, or all flags.
TEST_F(CompassFrame, DropsOnAMarkerAndClearingDrops) {
    m_heroCount = 1;
    m_fake.AddMarker(3, 1000, 500, COMPASS_MARKER_FLAG_SHOWN | COMPASS_MARKER_FLAG_ANYWHERE);
    Run([this] { FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MARKER, 3, 0); });
    Tick(16);
    CompassVec at{};
    Run([&] {
        const CCompassMarkers::Entry* entry = CompassGet(m_frame)->Markers()->GetEntry(3);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->visible);
        at = CompassVec{entry->discX, entry->discY};
    });
    Command(0);
    Tick(300);
    ASSERT_EQ(Armed(), 0u);
    Run([&] { CompassGet(m_frame)->Drop(at); });
    ASSERT_EQ(m_flagSends, std::vector<uint32_t>{0u}) << "the henchmen flag placed";
    EXPECT_FLOAT_EQ(m_flagPoints[0].x, 1000) << "at the marker";
    EXPECT_FLOAT_EQ(m_flagPoints[0].y, 500);
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE);

    Run([this] {
        CharUiHeroPoint flag{};
        flag.agent = 501;
        flag.point.x = 5;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_HERO_FLAG_POINT, uintptr_t(&flag), 0);
    });
    PlaceHenchmenFlag();
    m_flagSends.clear();
    Command(0);
    Tick(300);
    Run([this] { CompassGet(m_frame)->Drop(CompassFrameRing(-0.1f), COMPASS_DROP_CLEARS); });
    EXPECT_EQ(m_flagSends, std::vector<uint32_t>{~501u}) << "the flag of the button under it";
    EXPECT_EQ(Armed(), COMPASS_FLAG_NONE);
    m_flagSends.clear();
    Command(0);
    Tick(300);
    Run([this] { CompassGet(m_frame)->Drop(CompassVec{100, 60}, COMPASS_DROP_CLEARS); });
    EXPECT_NE(std::find(m_flagSends.begin(), m_flagSends.end(), ~0u), m_flagSends.end())
        << "no button under it: every flag";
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
        EXPECT_NEAR(compass->Rect().y0, 0.0f, 0.01f) << "the disc square sits at the bottom";
        EXPECT_NEAR(compass->Rect().y1, 200.0f, 0.01f);
        EXPECT_TRUE(compass->Hits(CompassVec{100, 80}));
        EXPECT_TRUE(compass->Hits(CompassVec{100, 215})) << "the flag buttons' ring above it";
        EXPECT_FALSE(compass->Hits(CompassVec{2, 2})) << "a corner lets the pointer through";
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

// The quest messages reach the agent layer: a new marker with its appearing
// effect, another quest's marker ignored while one is active, removal of
// the shown quest, +infinity clears, and "no active quest" clears.
TEST_F(CompassFrame, QuestMessagesSetAndClearTheQuestMarker) {
    const auto send = [this](uint32_t msg, uint32_t id, float x, float y) {
        Run([&] {
            CharUiQuest quest{};
            quest.id = id;
            quest.point.x = x;
            quest.point.y = y;
            FrameSendMsg(m_frame, FRAME_MSG_GAME + msg, uintptr_t(&quest), 0);
        });
    };
    const auto shown = [this](FrameId* effect = nullptr) {
        int32_t quest = -2;
        Run([&] {
            quest = CompassGet(m_frame)->Targets()->GetQuest();
            if (effect)
                *effect = FrameGetChild(m_frame, COMPASS_EFFECT_CHILD);
        });
        return quest;
    };
    FrameId effect = 0;
    send(CHAR_UI_QUEST_MARKER, 4, 100, 200);
    EXPECT_EQ(shown(&effect), 4);
    EXPECT_NE(effect, 0u) << "with the appearing effect";
    m_fake.quest = 9;  // another quest is the active one
    send(CHAR_UI_QUEST_ADDED, 5, 300, 300);
    EXPECT_EQ(shown(), 4) << "not the active quest: ignored";
    send(CHAR_UI_QUEST_ACTIVE, 9, INFINITY, INFINITY);
    EXPECT_EQ(shown(), -1) << "+infinity clears";
    send(CHAR_UI_QUEST_ACTIVE_MARKER, 9, 10, 20);
    EXPECT_EQ(shown(), 9);
    Run([this] {
        const uint32_t other = 4, same = 9;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_QUEST_REMOVED, uintptr_t(&other), 0);
        EXPECT_EQ(CompassGet(m_frame)->Targets()->GetQuest(), 9) << "another quest removed";
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_QUEST_REMOVED, uintptr_t(&same), 0);
    });
    EXPECT_EQ(shown(), -1);
    send(CHAR_UI_QUEST_MARKER, 9, 10, 20);
    Run([this] { FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_QUEST_ACTIVE_NONE, 0, 0); });
    EXPECT_EQ(shown(), -1);
}

// A marker the character client announces joins the marker layer.
TEST_F(CompassFrame, AnnouncedMarkerJoinsTheMarkers) {
    m_fake.AddMarker(3, 50, 60, COMPASS_MARKER_FLAG_SHOWN | COMPASS_MARKER_FLAG_ANYWHERE);
    Run([this] {
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MARKER, 3, 0);
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MAP_EXPLORED, 0, 0);
    });
    Tick(16);
    Run([this] {
        const CCompassMarkers* markers = CompassGet(m_frame)->Markers();
        ASSERT_NE(markers, nullptr);
        EXPECT_NE(markers->GetEntry(3), nullptr);
    });
}

// The disc centres on the followed agent, on the watched marker once the
// agent is gone, and stays where it was when neither is there.
TEST_F(CompassFrame, CentresOnTheAgentThenOnTheWatchedMarker) {
    m_fake.followed = 5;
    m_fake.positions[5] = CompassVec{1000, 2000};
    m_fake.AddMarker(8, -300, 400, 1);
    m_fake.selectedMarker = 8;
    const auto centre = [this] {
        CompassVec c{};
        Tick(16);
        Run([&] { c = CompassGet(m_frame)->Centre(); });
        return c;
    };
    CompassVec c = centre();
    EXPECT_FLOAT_EQ(c.x, 1000);
    EXPECT_FLOAT_EQ(c.y, 2000);
    m_fake.positions.erase(5);
    c = centre();
    EXPECT_FLOAT_EQ(c.x, -300) << "the agent is gone: the marker";
    EXPECT_FLOAT_EQ(c.y, 400);
    m_fake.selectedMarker = 0;
    c = centre();
    EXPECT_FLOAT_EQ(c.x, -300) << "neither: where it was";
}

// A flag the server reports placed shows in the 3-D world as well; one it
// reports taken away (an infinite position) leaves it.
TEST_F(CompassFrame, ReportedFlagsShowInTheWorld) {
    m_heroCount = 1;
    PlaceHenchmenFlag();
    Run([this] {
        CharUiHeroPoint flag{};
        flag.agent = 501;
        flag.point.x = 70;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_HERO_FLAG_POINT, uintptr_t(&flag), 0);
        flag.point.x = INFINITY;
        flag.point.y = INFINITY;
        FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_HERO_FLAG_POINT, uintptr_t(&flag), 0);
    });
    EXPECT_EQ(m_worldFlags, (std::vector<std::string>{"0 at 100", "1 at 70", "1 off"}));
}

// While the compass drags a flag the cursor shows that flag's art, or the
// refusal's over a target that does not take it; the drag's end clears it.
TEST_F(CompassFrame, DragCursorFollowsTheArmedFlagAndTheTarget) {
    m_heroCount = 3;
    const auto feedback = [this](bool accepted) {
        uint32_t art = 0;
        Run([&] {
            CompassGet(m_frame)->DragFeedback(accepted);
            art = CompassGet(m_frame)->CursorArt();
        });
        return art;
    };
    struct Case {
        uint32_t flag;
        uint32_t art;
    };
    for (const Case& c : {Case{0, 265536}, Case{1, 265538}, Case{2, 265540}, Case{3, 265542}}) {
        Command(c.flag);
        Tick(300);
        ASSERT_EQ(Armed(), c.flag);
        EXPECT_EQ(feedback(true), c.art) << c.flag;
        EXPECT_EQ(feedback(false), COMPASS_CURSOR_REFUSED) << c.flag;
        Run([this] {
            CompassGet(m_frame)->DragEnded(true);
            EXPECT_EQ(CompassGet(m_frame)->CursorArt(), 0u) << "cleared";
        });
        Command(COMPASS_FLAG_NONE);
    }
}

// Dragging a flag over a named marker shows the marker's name as the
// compass's tooltip; off the marker, or once the drag ends, it goes.
TEST_F(CompassFrame, DraggingOverAMarkerShowsItsName) {
    m_fake.AddMarker(3, 1000, 500, COMPASS_MARKER_FLAG_SHOWN | COMPASS_MARKER_FLAG_ANYWHERE);
    m_fake.markers[3].name = u"Camp";
    Run([this] { FrameSendMsg(m_frame, FRAME_MSG_GAME + CHAR_UI_MARKER, 3, 0); });
    Tick(16);
    Run([&] {
        CCompass* compass = CompassGet(m_frame);
        const CCompassMarkers::Entry* entry = compass->Markers()->GetEntry(3);
        ASSERT_NE(entry, nullptr);
        compass->DragOver(CompassVec{entry->discX, entry->discY});
        EXPECT_EQ(compass->TipMarker(), 3u);
        EXPECT_TRUE(FrameHasTip(m_frame));
        FrameContentClear(m_frame);  // drawn again
    });
    Tick(16);
    Run([&] {
        CCompass* compass = CompassGet(m_frame);
        const CCompassMarkers::Entry* entry = compass->Markers()->GetEntry(3);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(FrameHasTip(m_frame)) << "the flag buttons' tooltip leaves the marker's";
        compass->DragOver(CompassVec{100, 30});
        EXPECT_EQ(compass->TipMarker(), 0u);
        EXPECT_FALSE(FrameHasTip(m_frame)) << "off the marker";
        compass->DragOver(CompassVec{entry->discX, entry->discY});
        compass->DragEnded(true);
        EXPECT_EQ(compass->TipMarker(), 0u);
        EXPECT_FALSE(FrameHasTip(m_frame)) << "the drag ended";
    });
}

// The tooltip follows the hovered button: the henchmen text (the party's
// variant with its option), a hero's text with the hero's name, the placed
// flag's and the clear button's; off the buttons it goes.
TEST_F(CompassFrame, TheHoveredButtonSetsTheTooltip) {
    m_heroCount = 2;
    PlaceHenchmenFlag();
    TextBuffer hero;
    Run([&] {
        TextEncodeFormatBuf(&hero, 50496, {TextCoded(TEXT_PARAM_CODED1, m_heroName.Ptr())});
    });
    struct Case {
        float q;
        bool option;
        uint32_t state;
        const char16_t* text;  // null: only the state is checked
    };
    const Case cases[] = {
        {-0.1f, false, COMPASS_AI_TIP_HERO_1, hero.Ptr()},
        {0.2f, false, COMPASS_AI_TIP_HERO_1 + 1, hero.Ptr()},
        {-0.4f, false, COMPASS_AI_TIP_PLACED, nullptr},  // the henchmen flag is placed
        {0.7f, false, COMPASS_AI_TIP_CLEAR, nullptr},
    };
    for (const Case& c : cases) {
        m_henchmenOption = c.option;
        Run([&] { CompassGet(m_frame)->MouseMove(CompassFrameRing(c.q)); });
        Tick(16);
        Run([&] {
            const CCompassAIControl* ai = CompassGet(m_frame)->AIControl();
            ASSERT_NE(ai, nullptr);
            EXPECT_EQ(ai->TipState(), c.state) << c.q;
            EXPECT_TRUE(FrameHasTip(m_frame)) << c.q;
            TextBuffer text;
            ASSERT_TRUE(CCompassAIControl::TipText(c.state, &text));
            if (c.text) {
                EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(c.text)) << c.q;
            }
        });
    }
    Run([&] { CompassGet(m_frame)->MouseMove(CompassVec{100, 100}); });
    Tick(16);
    Run([&] {
        EXPECT_FALSE(FrameHasTip(m_frame)) << "off the buttons";
        EXPECT_EQ(CompassGet(m_frame)->AIControl()->TipState(), COMPASS_AI_TIP_CLEAR) << "kept";
    });
}

// The henchmen button's text names the party's henchmen while the party's
// option is set; a hero gone from the party leaves no text.
TEST_F(CompassFrame, TooltipTextsOfTheButtons) {
    m_heroCount = 1;
    Run([] {
        TextBuffer text;
        const uint32_t plain[] = {COMPASS_AI_TIP_CLEAR, COMPASS_AI_TIP_PLACED,
                                  COMPASS_AI_TIP_HENCHMEN, COMPASS_AI_TIP_PARTY};
        const uint32_t ids[] = {24, 51741, 50495, 51766};
        for (size_t i = 0; i < std::size(plain); ++i) {
            ASSERT_TRUE(CCompassAIControl::TipText(plain[i], &text));
            EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(ids[i]))) << ids[i];
        }
        EXPECT_TRUE(CCompassAIControl::TipText(COMPASS_AI_TIP_HERO_1, &text));
        EXPECT_FALSE(CCompassAIControl::TipText(COMPASS_AI_TIP_HERO_1 + 1, &text)) << "one hero";
        EXPECT_FALSE(CCompassAIControl::TipText(COMPASS_AI_TIP_NONE, &text));
    });

    m_henchmenOption = true;
    Run([&] { CompassGet(m_frame)->MouseMove(CompassFrameRing(-0.4f)); });
    Tick(16);
    Run([&] {
        EXPECT_EQ(CompassGet(m_frame)->AIControl()->TipState(), COMPASS_AI_TIP_PARTY);
        EXPECT_TRUE(FrameHasTip(m_frame));
    });
    m_henchmenOption = false;
    Run([&] {
        // Focus lost and back over the same button: the text is set again.
        FrameClearTip(m_frame);
        CompassGet(m_frame)->AIControl()->ResetHover();
        CompassGet(m_frame)->MouseMove(CompassFrameRing(-0.4f));
    });
    Tick(16);
    Run([&] {
        EXPECT_EQ(CompassGet(m_frame)->AIControl()->TipState(), COMPASS_AI_TIP_HENCHMEN);
        EXPECT_TRUE(FrameHasTip(m_frame));
    });
}

// The ring under the buttons: one square model of the compass's sort group,
// its image flipped upright, over the buttons' square at the frame's top.
TEST_F(CompassFrame, TheRingModelCoversTheButtonsSquare) {
    Run([&] {
        const CCompassAIControl* ai = CompassGet(m_frame)->AIControl();
        ASSERT_NE(ai, nullptr);
        ASSERT_NE(ai->RingModel(), nullptr);
        const CIGrModel* model = IGrModelFromHandle(ai->RingModel());
        EXPECT_EQ(model->m_sortGroup, COMPASS_SORT_GROUP);
        const GrMatrix& t = model->m_texture[0];
        EXPECT_LT(t.m[0][0] * t.m[1][1] - t.m[0][1] * t.m[1][0], 0) << "flipped";
    });
}

}  // namespace
