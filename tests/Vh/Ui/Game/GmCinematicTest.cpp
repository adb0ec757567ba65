// The cinematic letterbox on the frame harness: bars, skip button and
// count, subtitles, captions and fades as the cinematic client's UI
// messages drive them; and end to end, the scripted game peer's cinematic
// through the product's cinematic client to the letterbox and the skip
// vote back to the peer.
#include "tests/TestUtil/Ui/GmCharWorldHarness.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Text/Text.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmCinematic.h"
#include "Vh/Ui/Game/GmLabel.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kCineUi = FRAME_MSG_GAME;

TEST(GmCinematicBar, SizeByScreen) {
    struct Case {
        float w, h, bar;
    };
    for (const Case c : {Case{1920, 1080, 67.5f},     // raised to h / 8
                         Case{1024, 1280, 320.0f},    // cut to h / 2
                         Case{1024, 768, 107.2432f},  // (768 - 1024 / 1.85) / 2
                         Case{800, 600, 83.78378f}})
        EXPECT_NEAR(GmCinematicBarSize(c.w, c.h), c.bar, 0.001f) << c.w << "x" << c.h;
}

class GmCinematic : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{GM_CINEMATIC_TEXT_SKIP, u"Skip"},
                 {GM_CINEMATIC_TEXT_SKIP_COUNT, u"Votes"},
                 {GM_CINEMATIC_TEXT_CAPTION, u"Caption"},
                 {GM_CINEMATIC_TEXT_CAPTION_SUB, u"Below"},
                 {61301, u"Line"}});
        Run([this] {
            m_box = FrameCreate(m_hud, FRAME_STYLE_FILL_PARENT, GM_VIEW_CINEMATIC_CODE,
                                GmCinematicEffectsProc, 0, nullptr);
            FrameSetLayer(m_box, 5);
        });
    }
    void TearDown() override {
        Run([] { GmLabelFadeAll(); });
        CGmNoticeFixture::TearDown();
    }
    void Ui(uint32_t n, uintptr_t p1 = 0) {
        Run([&] { FrameBroadcastMsg(kCineUi + n, p1, 0); });
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_box, code); });
        return child;
    }
    unsigned Count(uint32_t code) {
        unsigned count = 0;
        Run([&] {
            for (FrameId c = FrameGetFirstChild(m_box); c; c = FrameGetNextSibling(c))
                count += FrameGetChildCode(c) == code;
        });
        return count;
    }
    void Rect(FrameId frame, float rect[4]) {
        float client[4] = {}, clip[4] = {};
        Run([&] {
            FrameLayoutPass();
            FrameGetRects(frame, rect, client, clip);
        });
    }
    void Subtitle(uint32_t ms) {
        Run([&] {
            const CineUiLine line{TextEncodeId(61301), ms};
            FrameBroadcastMsg(kCineUi + CINE_UI_LINE, reinterpret_cast<uintptr_t>(&line), 0);
        });
    }
    void FadeOut(float seconds, uint32_t argb, uint32_t kind) {
        Run([&] {
            const CineUiFadeOut fade{seconds, argb, kind};
            FrameBroadcastMsg(kCineUi + CINE_UI_SCREEN_FADE_OUT, reinterpret_cast<uintptr_t>(&fade),
                              0);
        });
    }

    static constexpr uint32_t GM_VIEW_CINEMATIC_CODE = 1;
    FrameId m_box = 0;
};

TEST_F(GmCinematic, StartFromBlackShowsBarsButtonCaptionAndEndRemovesAll) {
    CLogCapture log;
    Ui(CINE_UI_STARTED, 0);
    Tick(16);
    // The log tells a tester where the skip button is: at the right.
    int skipX = -1, skipY = -1;
    for (const std::u16string& line : log.DrainText()) {
        const std::string text(line.begin(), line.end());
        const size_t at = text.rfind("skip at ");
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at + 8, "%d,%d", &skipX, &skipY);
    }
    EXPECT_GT(skipX, 1024 * 3 / 4);
    EXPECT_GT(skipY, 768 * 3 / 4);
    for (const uint32_t code :
         {GM_CINEMATIC_CHILD_BUTTON_SKIP, GM_CINEMATIC_CHILD_BAR_BOTTOM, GM_CINEMATIC_CHILD_BAR_TOP,
          GM_CINEMATIC_CHILD_FADE, GM_CINEMATIC_CHILD_CAPTION, GM_CINEMATIC_CHILD_SKIP_COUNT})
        EXPECT_NE(Child(code), 0u) << code;
    EXPECT_FLOAT_EQ(Opacity(Child(GM_CINEMATIC_CHILD_FADE)), 1.0f);
    EXPECT_FALSE(Shown(Child(GM_CINEMATIC_CHILD_SKIP_COUNT)));
    // The caption is a title label with the standard texts.
    const FrameId caption = Child(GM_CINEMATIC_CHILD_CAPTION);
    Pass(2500);
    std::u16string main, sub;
    Run([&] {
        main = CtlTextGetDecodedText(FrameGetChild(caption, GM_LABEL_CHILD_TEXT));
        sub = CtlTextGetDecodedText(FrameGetChild(caption, GM_LABEL_CHILD_SUB_TEXT));
    });
    EXPECT_EQ(main, u"Caption");
    EXPECT_EQ(sub, u"Below");

    // Bars at the bottom and the top, as high as the screen asks; the skip
    // button in the bottom bar's right corner.
    float extent[2] = {}, bottom[4] = {}, top[4] = {}, box[4] = {}, skip[4] = {};
    Run([&] { FrameGetScreenExtent(extent); });
    const float bar = GmCinematicBarSize(extent[0], extent[1]);
    Rect(m_box, box);
    Rect(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM), bottom);
    Rect(Child(GM_CINEMATIC_CHILD_BAR_TOP), top);
    Rect(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), skip);
    EXPECT_NEAR(bottom[1], box[1], 0.01f);
    EXPECT_NEAR(bottom[3] - bottom[1], bar, 0.01f);
    EXPECT_NEAR(top[3], box[3], 0.01f);
    EXPECT_NEAR(top[3] - top[1], bar, 0.01f);
    EXPECT_NEAR(skip[2], box[2], 0.01f);
    EXPECT_NEAR(skip[1], box[1], 0.01f);
    float margins[4] = {};
    Run([&] { GmCinematicGetLetterboxMargins(margins); });
    EXPECT_EQ(margins[1], bar);
    EXPECT_EQ(margins[3], bar);

    // Votes show from the first one on.
    const CineUiServerValues none{0, 4}, two{2, 4};
    Ui(CINE_UI_SERVER_VALUES, reinterpret_cast<uintptr_t>(&none));
    EXPECT_FALSE(Shown(Child(GM_CINEMATIC_CHILD_SKIP_COUNT)));
    Ui(CINE_UI_SERVER_VALUES, reinterpret_cast<uintptr_t>(&two));
    EXPECT_TRUE(Shown(Child(GM_CINEMATIC_CHILD_SKIP_COUNT)));

    Subtitle(10000);
    const FrameId fade = Child(GM_CINEMATIC_CHILD_FADE);
    Ui(CINE_UI_ENDED);
    for (const uint32_t code :
         {GM_CINEMATIC_CHILD_BUTTON_SKIP, GM_CINEMATIC_CHILD_BAR_BOTTOM, GM_CINEMATIC_CHILD_BAR_TOP,
          GM_CINEMATIC_CHILD_CAPTION, GM_CINEMATIC_CHILD_SKIP_COUNT, GM_CINEMATIC_CHILD_SUBTITLE})
        EXPECT_EQ(Child(code), 0u) << code;
    // The colour image fades away in 0.5 s.
    Pass(300);
    EXPECT_GT(Opacity(fade), 0.0f);
    EXPECT_LT(Opacity(fade), 1.0f);
    Pass(400);
    EXPECT_FALSE(Valid(fade));
}

TEST_F(GmCinematic, StartWithoutBlackKeepsThePictureAndCaptionStays) {
    Ui(CINE_UI_STARTED, 1);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_FADE), 0u);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_CAPTION), 0u);
    // A caption of the script's own: its hold in whole seconds of its
    // milliseconds; the end of a start of mode 1 leaves it to fade itself.
    Run([&] {
        TextBuffer a, b;
        TextEncodeIdBuf(&a, 61301);
        TextEncodeIdBuf(&b, 61301);
        const CineUiTextPair pair{a.Ptr(), b.Ptr(), 3999};
        FrameBroadcastMsg(kCineUi + CINE_UI_TEXT_PAIR, reinterpret_cast<uintptr_t>(&pair), 0);
    });
    const FrameId caption = Child(GM_CINEMATIC_CHILD_CAPTION);
    ASSERT_NE(caption, 0u);
    Ui(CINE_UI_ENDED);
    EXPECT_TRUE(Valid(caption));
    Pass(2500);  // fully in after 2 s; the hold of 3 s runs from the start
    EXPECT_FLOAT_EQ(Opacity(caption), 1.0f);
    Pass(3000);
    EXPECT_FALSE(Valid(caption));
}

// The server may begin a second cinematic before ending the first, and
// switch the bars off twice: neither stops the client.
TEST_F(GmCinematic, SecondStartAndBarsOffTwiceAreMended) {
    Ui(CINE_UI_STARTED, 1);
    const CineUiServerValues two{2, 4};
    Ui(CINE_UI_SERVER_VALUES, reinterpret_cast<uintptr_t>(&two));
    const FrameId firstSkip = Child(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    Ui(CINE_UI_STARTED, 1);
    EXPECT_EQ(Count(GM_CINEMATIC_CHILD_BUTTON_SKIP), 1u);
    EXPECT_EQ(Count(GM_CINEMATIC_CHILD_SKIP_COUNT), 1u);
    EXPECT_FALSE(Valid(firstSkip));
    EXPECT_FALSE(Shown(Child(GM_CINEMATIC_CHILD_SKIP_COUNT)));
    EXPECT_EQ(Count(GM_CINEMATIC_CHILD_BAR_TOP), 1u);

    // Bars off with the top bar gone, then again.
    Run([&] { FrameDestroy(FrameGetChild(m_box, GM_CINEMATIC_CHILD_BAR_TOP)); });
    Ui(0x79, 0);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM), 0u);
    Ui(0x79, 0);
    Ui(0x79, 1);
    Ui(0x79, 1);
    EXPECT_EQ(Count(GM_CINEMATIC_CHILD_BAR_BOTTOM), 1u);
    EXPECT_EQ(Count(GM_CINEMATIC_CHILD_BAR_TOP), 1u);
}

TEST_F(GmCinematic, SubtitleReplacesTheLastAndGoesAfterItsTime) {
    Ui(CINE_UI_STARTED, 1);
    Subtitle(5000);
    const FrameId first = Child(GM_CINEMATIC_CHILD_SUBTITLE);
    Pass(1000);
    Subtitle(1500);
    EXPECT_FALSE(Valid(first));
    const FrameId second = Child(GM_CINEMATIC_CHILD_SUBTITLE);
    ASSERT_NE(second, 0u);
    // In the bottom bar, centred.
    float box[4] = {}, rect[4] = {};
    Rect(m_box, box);
    Rect(second, rect);
    float extent[2] = {};
    Run([&] { FrameGetScreenExtent(extent); });
    const float bar = GmCinematicBarSize(extent[0], extent[1]);
    EXPECT_NEAR((rect[1] + rect[3]) / 2, box[1] + bar / 2, 0.5f);
    EXPECT_NEAR((rect[0] + rect[2]) / 2, (box[0] + box[2]) / 2, 0.5f);
    Pass(1400);
    EXPECT_TRUE(Valid(second));
    Pass(200);
    EXPECT_FALSE(Valid(second));
}

TEST_F(GmCinematic, FadesToColourAndBack) {
    // Over a second to the colour, then back in half a second.
    FadeOut(1.0f, 0xff102030, GR_TEXOP_BLEND_ALPHA);
    const FrameId fade = Child(GM_CINEMATIC_CHILD_FADE);
    ASSERT_NE(fade, 0u);
    Pass(500);
    EXPECT_GT(Opacity(fade), 0.2f);
    EXPECT_LT(Opacity(fade), 0.8f);
    Pass(700);
    EXPECT_FLOAT_EQ(Opacity(fade), 1.0f);
    Run([&] {
        const CineUiFadeIn in{0.5f};
        FrameBroadcastMsg(kCineUi + CINE_UI_SCREEN_FADE_IN, reinterpret_cast<uintptr_t>(&in), 0);
    });
    Pass(600);
    EXPECT_FALSE(Valid(fade));

    // The server's bad values: no time, an unknown texture operation.
    for (const float seconds :
         {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        FadeOut(seconds, 0xff000000, 99);
        EXPECT_FLOAT_EQ(Opacity(Child(GM_CINEMATIC_CHILD_FADE)), 1.0f) << seconds;
        Run([&] {
            const CineUiFadeIn in{seconds};
            FrameBroadcastMsg(kCineUi + CINE_UI_SCREEN_FADE_IN, reinterpret_cast<uintptr_t>(&in),
                              0);
        });
        Pass(200);
        EXPECT_EQ(Child(GM_CINEMATIC_CHILD_FADE), 0u) << seconds;
    }
}

// Ctrl+Shift+B toggles the bars for a privileged player only; the key is
// registered again when the player's mission flags change.
TEST_F(GmCinematic, PrivilegedKeyTogglesTheBars) {
    auto chord = [&] {
        KeyDown(OS_KEY_CTRL);
        KeyDown(OS_KEY_SHIFT);
        KeyDown(GM_CINEMATIC_KEY_BARS);
        KeyUp(GM_CINEMATIC_KEY_BARS);
        KeyUp(OS_KEY_SHIFT);
        KeyUp(OS_KEY_CTRL);
        Settle();
    };
    uint32_t flagsBefore = 0;
    Run([&] { flagsBefore = MissionCliGetContext()->playerFlags; });
    chord();
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BAR_TOP), 0u);
    Run([&] {
        MissionCliGetContext()->playerFlags |= 0x4;
        FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_UI_PLAYER_FLAGS, 0, 0);
    });
    chord();
    EXPECT_NE(Child(GM_CINEMATIC_CHILD_BAR_TOP), 0u);
    chord();
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BAR_TOP), 0u);
    Run([&] { MissionCliGetContext()->playerFlags = flagsBefore; });
}

// ---------------------------------------------------------------------------
// End to end with the scripted game peer.

class GmCinematicConn : public CGmCharWorldHarness<> {
protected:
    GmCinematicConn() : CGmCharWorldHarness(u"/nonexistent/vh-gm-cinematic-conn/Prefs.ini") {}
    void BeforeWorld() override {
        TestFont();
        StringFiles().PutStrings(
            {{GM_CINEMATIC_TEXT_SKIP, u"Skip"}, {GM_CINEMATIC_TEXT_SKIP_COUNT, u"Votes"}});
    }
    void EnterWorld() override {
        m_world->Mission().playerId = 7;
        CinematicCliInstall();
        m_box = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, GmCinematicEffectsProc, 0, u"Letterbox");
        EXPECT_NE(m_world->CreateControlled(), nullptr);
    }
    void LeaveWorld() override {
        FrameDestroy(m_box);
        CinematicCliUninstall();
    }
    size_t SkipRequests() {
        size_t count = 0;
        InWorld([&] { count = m_world->SentOf(CINE_MSG_SKIP_REQUEST).size(); });
        return count;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_box, code); });
        return child;
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] {
            shown = FrameGetChild(m_box, code) && FrameIsShown(FrameGetChild(m_box, code));
        });
        return shown;
    }
    bool Enabled(uint32_t code) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_box, code)); });
        return enabled;
    }

    FrameId m_box = 0;
};

TEST_F(GmCinematicConn, SkipVoteGoesToTheServerOnceAndCountsStillUpdate) {
    Send({257, {0u}});
    ASSERT_TRUE(Enabled(GM_CINEMATIC_CHILD_BUTTON_SKIP));
    ASSERT_NE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    ASSERT_NE(Child(GM_CINEMATIC_CHILD_BAR_TOP), 0u);
    Tick(16);
    // The click in the game client's context (the harness's input runs in
    // a context of its own).
    InWorld([&] {
        FrameSendMsg(FrameGetChild(m_box, GM_CINEMATIC_CHILD_BUTTON_SKIP), CTLBTN_MSG_PRESS, 0, 0);
    });
    EXPECT_EQ(SkipRequests(), 1u);
    EXPECT_FALSE(Enabled(GM_CINEMATIC_CHILD_BUTTON_SKIP));
    // A second click of the disabled button sends nothing.
    Click(u"CinematicSkip");
    Settle();
    EXPECT_EQ(SkipRequests(), 0u);

    // The party's votes keep arriving.
    Send({255, {1u, 3u}});
    EXPECT_TRUE(Shown(GM_CINEMATIC_CHILD_SKIP_COUNT));
    Send({255, {2u, 3u}});
    EXPECT_TRUE(Shown(GM_CINEMATIC_CHILD_SKIP_COUNT));

    // The end takes the letterbox down.
    Send({261, {}});
    InWorld([] {
        CinematicCamera camera{};
        for (int i = 0; i < 4; ++i)
            CinematicCliUpdate(0.25f, &camera);
    });
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_EQ(Child(GM_CINEMATIC_CHILD_BAR_BOTTOM), 0u);
}

// An empty cinematic with the server's flag: its skip button is disabled.
TEST_F(GmCinematicConn, UnskippableCinematicDisablesTheButton) {
    Send({257, {1u}});
    ASSERT_NE(Child(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_FALSE(Enabled(GM_CINEMATIC_CHILD_BUTTON_SKIP));
}

}  // namespace
