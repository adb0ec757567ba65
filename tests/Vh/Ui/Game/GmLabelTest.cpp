// Title labels on the frame harness: the timeline of a label's fades on the
// test clock, a new label fading the live ones out, the mission title's
// choice of missions and subtitles.
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmLabel.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks when title labels appear, fade and go away, using the fixture's test clock. Calls into
// the frame code go through Run, and the tests then step time with Tick or Pass and read opacity,
// style or rectangles. Mission titles take their inputs from two places that a test sets before
// calling Title: the map and mission id in s_mission, and the area kind in the test row. SetUp
// resets s_mission and TearDown clears the row, so neither carries over to the next test.
constexpr uint32_t kTitleMission = 101, kMainText = 61201, kSubText = 61202, kNameText = 61203;

struct MissionAnswers {
    uint32_t map = MISSION_MAP_OUTPOST;
    uint32_t mission = kTitleMission;
};
// File-level rather than a fixture member because the SERVICES callbacks are captureless lambdas
// and cannot reach the fixture object.
MissionAnswers s_mission;

class GmLabel : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{kMainText, u"Main"}, {kSubText, u"Sub"}, {kNameText, u"Ascalon Town"}});
        s_mission = {};
        Run([] { MissionCliSetServices(&SERVICES); });
    }
    // The labels, services and test row are released before the base TearDown, while Run can still
    // be used.
    void TearDown() override {
        Run([] {
            GmLabelFadeAll();
            MissionCliSetServices(nullptr);
            ConstMissionSetTestRow(kTitleMission, nullptr);
        });
        CGmNoticeFixture::TearDown();
    }

    // Both text buffers live inside the lambda because the request only points at them, so
    // GmLabelShow has to run there too. With sub false the request carries a null sub text.
    FrameId Show(float hold, bool emphasis = false, bool sub = true) {
        FrameId label = 0;
        Run([&] {
            TextBuffer main, subText;
            TextEncodeIdBuf(&main, kMainText);
            TextEncodeIdBuf(&subText, kSubText);
            const GmLabelRequest request{main.Ptr(), sub ? subText.Ptr() : nullptr,
                                         emphasis ? 1u : 0u, hold, 0xffffffff};
            label = GmLabelShow(m_hud, 0, &request);
        });
        return label;
    }
    void MissionRow(uint32_t areaKind) {
        Run([&] {
            ConstMission row{};
            row.kind[1] = areaKind;
            row.nameTextId = kNameText;
            ConstMissionSetTestRow(kTitleMission, &row);
        });
    }
    FrameId Title() {
        FrameId label = 0;
        Run([&] { label = GmLabelShowMissionTitle(m_hud); });
        return label;
    }
    FrameId Child(FrameId label, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(label, code); });
        return child;
    }
    int32_t SubStyle(FrameId label) {
        int32_t style = -1;
        Run([&] { style = FrameGetTextStyle(FrameGetChild(label, GM_LABEL_CHILD_SUB_TEXT)); });
        return style;
    }
    // The vector starts with eight entries to give GmLabelGetLive room to write, then shrinks to
    // the count it returns.
    std::vector<FrameId> Live() {
        std::vector<FrameId> live(8);
        Run([&] { live.resize(GmLabelGetLive(live.data(), 8)); });
        return live;
    }

    // The callbacks read s_mission at call time, so a test may change it after SetUp has installed
    // the services.
    static inline const MissionCliServices SERVICES = {nullptr, [](void*) { return s_mission.map; },
                                                       [](void*) { return s_mission.mission; },
                                                       nullptr, nullptr};
};

TEST_F(GmLabel, RequestTimelineAndDefaultHold) {
    struct Case {
        float hold;
        uint32_t outMs;  // when the label starts to fade out
    };
    // A zero or negative hold falls back to 4 s, while a positive one is used as given.
    for (const Case c : {Case{0.0f, 4000}, Case{-3.0f, 4000}, Case{3.0f, 3000}}) {
        const FrameId label = Show(c.hold);
        const FrameId main = Child(label, GM_LABEL_CHILD_TEXT);
        const FrameId sub = Child(label, GM_LABEL_CHILD_SUB_TEXT);
        Tick(16);
        EXPECT_LT(Opacity(main), 1.0f) << c.hold;
        EXPECT_FLOAT_EQ(Opacity(sub), 0.0f) << c.hold;
        // The main text fades in over 2 s, the sub text a second later.
        Pass(1100);
        EXPECT_GT(Opacity(sub), 0.0f) << c.hold;
        // Stops about 200 ms before the fade out: for 4000 that is 1100 + 2700 = 3800 ms. The 400
        // ms that follow cross the boundary to about 4200 ms.
        Pass(c.outMs - 1100 - 200);
        EXPECT_FLOAT_EQ(Opacity(label), 1.0f) << c.hold;
        Pass(400);
        EXPECT_LT(Opacity(label), 1.0f) << c.hold;
        Pass(2000);
        EXPECT_FALSE(Valid(label)) << c.hold;
        EXPECT_TRUE(Live().empty());
    }
}

TEST_F(GmLabel, SecondLabelFadesTheFirstOutInOneSecond) {
    // A 10 s hold outlasts the 4.2 s this test runs, so only the second label can make the first
    // one fade.
    const FrameId first = Show(10.0f);
    Pass(3000);
    ASSERT_FLOAT_EQ(Opacity(first), 1.0f);
    const FrameId second = Show(10.0f);
    // The first label leaves the live list at once, although its frame stays valid until the fade
    // ends.
    EXPECT_EQ(Live(), std::vector<FrameId>{second});
    Pass(500);
    EXPECT_GT(Opacity(first), 0.2f);
    EXPECT_LT(Opacity(first), 0.8f);
    Pass(700);
    EXPECT_FALSE(Valid(first));
    EXPECT_TRUE(Valid(second));
}

TEST_F(GmLabel, FadeTimesAreWholeSeconds) {
    Run([&] {
        const GmLabelRecord record{u"", nullptr, GM_LABEL_TEXT_STYLE_SUB, 0, 0.0f, 1.0f, 2.4f};
        // Creates the label straight from a record, without GmLabelShow, to set the fade length
        // itself. The record is a local passed by address, so it must exist throughout this call.
        FrameCreate(m_hud, 0, 3, GmLabelProc, reinterpret_cast<uintptr_t>(&record), nullptr);
    });
    const FrameId label = Child(m_hud, 3);
    // The fade out starts a second after the fade in did.
    Pass(2600);
    // At 2.6 s the fade has run 1.6 of its 2 s, so something is still visible. At 3.0 s it is
    // over.
    EXPECT_GT(Opacity(label), 0.0f);
    // 2.4 s runs 2 s: gone while a 2.4 s fade would still show a quarter.
    Pass(400);
    EXPECT_FALSE(Valid(label));
}

TEST_F(GmLabel, SubTextStyleByEmphasis) {
    EXPECT_EQ(SubStyle(Show(1.0f, true)), GM_LABEL_TEXT_STYLE_SUB_EMPHASIS);
    EXPECT_EQ(SubStyle(Show(1.0f, false)), GM_LABEL_TEXT_STYLE_SUB);
    // Emphasis without a sub text keeps the plain style.
    EXPECT_EQ(SubStyle(Show(1.0f, true, false)), GM_LABEL_TEXT_STYLE_SUB);
}

TEST_F(GmLabel, LayoutCentresTheBlockWithTheSubTextBelow) {
    const FrameId label = Show(5.0f);
    Tick(16);
    float main[4] = {}, sub[4] = {}, frame[4] = {}, client[4] = {}, clip[4] = {};
    Run([&] {
        // The rectangles are read only after a layout pass has placed the children.
        FrameLayoutPass();
        FrameGetRects(label, frame, client, clip);
        FrameGetRects(FrameGetChild(label, GM_LABEL_CHILD_TEXT), main, client, clip);
        FrameGetRects(FrameGetChild(label, GM_LABEL_CHILD_SUB_TEXT), sub, client, clip);
    });
    // Rectangles are left, bottom, right, top with y pointing up, so this is the gap between the
    // main text's bottom and the sub text's top.
    EXPECT_NEAR(main[1] - sub[3], 12.0f, 0.01f);
    EXPECT_NEAR((main[0] + main[2]) / 2, (frame[0] + frame[2]) / 2, 0.5f);
    EXPECT_NEAR((sub[0] + sub[2]) / 2, (frame[0] + frame[2]) / 2, 0.5f);
    // Equal space below the sub text and above the main text means the two are centred as one
    // block.
    EXPECT_NEAR(sub[1] - frame[1], frame[3] - main[3], 0.5f);
}

TEST_F(GmLabel, MissionTitleTimeline) {
    MissionRow(2);
    s_mission.map = MISSION_MAP_GAME;
    const FrameId label = Title();
    ASSERT_TRUE(label);
    const FrameId main = Child(label, GM_LABEL_CHILD_TEXT);
    const FrameId sub = Child(label, GM_LABEL_CHILD_SUB_TEXT);
    Pass(2900);
    // The checks bracket each start: the name between 2.9 and 3.9 s, the subtitle between 3.9 and
    // 4.9 s, the fade out between 8.9 and 9.2 s.
    EXPECT_FLOAT_EQ(Opacity(main), 0.0f);
    Pass(1000);  // 3.9 s: the name fades in, the subtitle waits
    EXPECT_GT(Opacity(main), 0.0f);
    EXPECT_FLOAT_EQ(Opacity(sub), 0.0f);
    Pass(1000);  // 4.9 s
    EXPECT_GT(Opacity(sub), 0.0f);
    Pass(4000);  // 8.9 s
    EXPECT_FLOAT_EQ(Opacity(label), 1.0f);
    Pass(300);
    EXPECT_LT(Opacity(label), 1.0f);
    Pass(2000);
    EXPECT_FALSE(Valid(label));
}

TEST_F(GmLabel, MissionTitleOnlyForTitledAreasAndOutposts) {
    struct Case {
        uint32_t mission;
        uint32_t areaKind;
        uint32_t map;
        bool shown;
    };
    // Kinds 2, 14 and 18 get a title on a game map, kind 7 only in an outpost. The excluded
    // mission id gets none even there.
    for (const Case c : {Case{kTitleMission, 2, MISSION_MAP_GAME, true},
                         Case{kTitleMission, 14, MISSION_MAP_GAME, true},
                         Case{kTitleMission, 18, MISSION_MAP_GAME, true},
                         Case{kTitleMission, 7, MISSION_MAP_GAME, false},
                         Case{kTitleMission, 7, MISSION_MAP_OUTPOST, true},
                         Case{GM_LABEL_NO_TITLE_MISSION, 2, MISSION_MAP_OUTPOST, false}}) {
        MissionRow(c.areaKind);
        // MissionAnswers takes the map first, the reverse of the order in Case.
        s_mission = {c.map, c.mission};
        const FrameId label = Title();
        EXPECT_EQ(label != 0, c.shown) << c.mission << " " << c.areaKind;
        // Fading out and waiting past the one second fade removes this label before the next case.
        Run([] { GmLabelFadeAll(); });
        Pass(1100);
    }
}

TEST_F(GmLabel, SubtitleByAreaKind) {
    // Indexed by area kind; 0 means no subtitle, as for kinds 3, 16 and 17.
    const uint32_t expected[20] = {819,   23682, 23681, 0,     GM_LABEL_SUBTITLE_GUILD,
                                   31435, 31435, 818,   1213,  820,
                                   32240, 31434, 23682, 32241, 23681,
                                   23682, 0,     0,     71287, 77605};
    for (uint32_t kind = 0; kind < 20; ++kind)
        EXPECT_EQ(GmLabelGetAreaSubtitle(kind), expected[kind]) << kind;
    // 20 is the first kind past the table, and the largest value must give 0 as well.
    EXPECT_EQ(GmLabelGetAreaSubtitle(20), 0u);
    EXPECT_EQ(GmLabelGetAreaSubtitle(0xffffffff), 0u);

    // An outpost of kind 7 shows text 818 in the plain style.
    Strings({{818, u"Outpost"}});
    // The map is still the outpost set by SetUp, which kind 7 needs to get a title.
    MissionRow(7);
    const FrameId label = Title();
    EXPECT_EQ(SubStyle(label), GM_LABEL_TEXT_STYLE_SUB);
    // Six seconds falls after the subtitle starts to appear and before the label fades out.
    Pass(6000);
    std::u16string sub;
    Run([&] { sub = CtlTextGetDecodedText(FrameGetChild(label, GM_LABEL_CHILD_SUB_TEXT)); });
    EXPECT_EQ(sub, u"Outpost");
}

TEST_F(GmLabel, NullRequestShowsNothing) {
    // Starts at 1 so that the 0 checked below can only come from the call.
    FrameId label = 1;
    Run([&] { label = GmLabelShow(m_hud, 0, nullptr); });
    EXPECT_EQ(label, 0u);
    EXPECT_TRUE(Live().empty());
}

}  // namespace
