// Agent name labels in the agent texts' harness: the lines and their sizes,
// the two backgrounds, the hit test of two-line labels and the click, the
// distance opacity and preference flag 60, and the messages, which a label
// ignores when they name another agent or player.
#include "tests/Vh/Ui/Game/AgentText/AtHarness.h"

#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The agent's and the player's numbers differ on purpose of the checks below: badge messages are
// matched by player, name and flag messages by agent, and a label comparing the wrong one would
// fail.
constexpr uint32_t kAtNameAgent = 4;
constexpr uint32_t kAtNamePlayer = 9;
// The badge child does not exist until the label's own player gets badges, so looking it up gives
// 0 before that.
constexpr uint32_t kAtNameBadgeChild = 7;
constexpr uint32_t kAtNameString = 401;  // "%str1%"

// Each test makes labels for agent 4, which stands at the view's centre unless the test moves it.
// The helpers wrap single frame calls in Run and hand the result out, so the test bodies can
// compare plain values.
class AtNameTest : public CAtHarness {
protected:
    void SetUp() override {
        CAtHarness::SetUp();
        StringFiles().PutStrings({{kAtNameString, u"%str1%"}});
        // The eye is read back after the camera's reset because the opacity test places the agent
        // relative to it. The character record ties agent 4 to player 9; without it a badge
        // message for player 9 would have no label to match.
        Run([this] {
            GmCamReset();
            Coord3f target{};
            float fov = 0;
            GmCamGetView(&m_eye, &target, &fov);
            m_av->characters[kAtNameAgent] = {kAtNamePlayer, 0};
        });
        Place(kAtNameAgent, 0, 0);
    }
    // The plain text as a coded text.
    std::u16string Coded(const char16_t* plain) {
        std::u16string coded;
        Run([&] { coded = TextEncodeFormat(kAtNameString, {TextStr(7, plain)}); });
        return coded;
    }
    // Creates a label from an AvLabelMsg and runs it until its texts are decoded, so the caller
    // can measure it at once. A null desc gives a one-line label. Labels that live side by side
    // are given different codes.
    FrameId Name(const char16_t* name, const char16_t* desc, uint32_t selectable = 1,
                 uint32_t agent = kAtNameAgent, uint32_t code = 1) {
        // The message holds bare pointers into these two strings. They stay alive in this scope
        // until after both updates, beyond the creation and the decoding.
        const std::u16string codedName = Coded(name);
        const std::u16string codedDesc = desc ? Coded(desc) : std::u16string();
        AvLabelMsg msg{agent,
                       1,
                       selectable,
                       codedName.c_str(),
                       0,
                       0xffffffff,
                       0,
                       0,
                       desc ? codedDesc.c_str() : nullptr,
                       0,
                       0};
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(m_view, FRAME_STYLE_RELAYOUT_PARENT, code, AtNameProc,
                             reinterpret_cast<uintptr_t>(&msg), nullptr);
        });
        // The texts decode on a later tick.
        Update();
        Update();
        return id;
    }
    // Delivers to this one frame only. The name texts are sent with FrameBroadcastMsg instead,
    // which reaches the other labels as well.
    void Send(FrameId frame, uint32_t msgId, const void* p1) {
        Run([&] { FrameSendTop(FrameGet(frame), msgId, reinterpret_cast<uintptr_t>(p1), 0); });
    }
    void Size(FrameId frame, float out[2]) {
        Run([&] {
            const float none[2] = {0, 0};
            FrameCalcSize(frame, none, out);
        });
    }
    float Opacity(FrameId frame) {
        float opacity = 0;
        Run([&] { opacity = FrameGetOpacity(frame); });
        return opacity;
    }
    // The point is given from the lower left corner of the frame's second rectangle, with y
    // running upwards, so a large y lies on the name line. The result starts at 7, which is
    // neither of the answers 0 and 1 the tests expect, so a hit test that did not run would show.
    uint32_t Hit(FrameId frame, float x, float y) {
        uint32_t result = 7;
        Run([&] {
            float rects[3][4] = {};
            FrameGetRects(frame, rects[0], rects[1], rects[2]);
            const float point[2] = {rects[1][0] + x, rects[1][1] + y};
            result = FrameHitTest(frame, point);
        });
        return result;
    }
    FrameId Child(FrameId frame, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    // Frame 0 counts as not shown, so a child that was not created and one that is hidden give the
    // same answer.
    bool Shown(FrameId frame) {
        bool shown = false;
        Run([&] { shown = frame && FrameIsShown(frame); });
        return shown;
    }

    // The camera's position after its reset; the opacity test measures its distances from here.
    Coord3f m_eye{};
};

// Child 0 is the name and child 1 the description, which stays hidden without a text. The label is
// its name plus 2 in width and plus 1 in height, and the box in the agent text list is another 2
// higher, which makes the name's height plus 3.
TEST_F(AtNameTest, OneLineLabel) {
    const FrameId label = Name(u"Mira Vale", nullptr);
    EXPECT_TRUE(Text(label)->m_flags & AT_FLAG_NO_DESC);
    EXPECT_FALSE(Shown(Child(label, 1)));
    EXPECT_TRUE(Shown(label)) << "shown once laid out";
    float whole[2] = {}, name[2] = {};
    Size(label, whole);
    Size(Child(label, 0), name);
    EXPECT_GT(name[1], 0);
    EXPECT_FLOAT_EQ(whole[1], name[1] + 1);
    EXPECT_FLOAT_EQ(whole[0], name[0] + 2);
    // The plain quad: one model in the background layer, no art.
    uint32_t count = 0, arts = 0;
    Run([&] {
        FrameContentGetModels(label, 0, &count);
        arts = FrameArtCacheCount();
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(arts, 0u);
    // The box is centred on the anchor and the frame follows it.
    const CAtListed* text = Text(label);
    EXPECT_NEAR((text->m_box[0] + text->m_box[2]) / 2, ViewX(0), 0.01f);
    EXPECT_NEAR(text->m_box[3] - text->m_box[1], name[1] + 3, 0.01f);
}

TEST_F(AtNameTest, TwoLineLabelHitsOnTheNameOnly) {
    uint32_t arts = 0;
    // The art cache is counted before the label exists, so the later difference shows what this
    // label alone loaded.
    Run([&] { arts = FrameArtCacheCount(); });
    const FrameId label = Name(u"Mira", u"Captain of the long watch");
    EXPECT_FALSE(Text(label)->m_flags & AT_FLAG_NO_DESC);
    EXPECT_TRUE(Shown(Child(label, 1)));
    float whole[2] = {}, name[2] = {}, desc[2] = {};
    Size(label, whole);
    Size(Child(label, 0), name);
    Size(Child(label, 1), desc);
    // The label's height is the two lines, 5 between them and the 1 a one-line label has as well.
    EXPECT_FLOAT_EQ(whole[1], desc[1] + name[1] + 5 + 1);
    EXPECT_FLOAT_EQ(whole[0], desc[0] + 2) << "the longer line decides the width";
    // The sliced art in the background layer instead of the plain quad.
    uint32_t count = 0;
    Run([&] {
        FrameContentGetModels(label, 0, &count);
        arts = FrameArtCacheCount() - arts;
    });
    EXPECT_GE(count, 1u);
    EXPECT_EQ(arts, 1u);
    // The description hangs below the box of the name line.
    const CAtListed* text = Text(label);
    // m_box[1] is the box's lower edge. It lies above the frame's position by what the label has
    // beyond its name line, that is the description's height plus 6.
    EXPECT_NEAR(text->m_box[1] - text->m_position[1], whole[1] - name[1], 0.01f);

    // One unit below the label's upper edge, which is on the name line since y runs upwards. A
    // point at y 2 falls on the description instead, and 12 beyond the name's width is still at
    // the name's height but off its text.
    const float top = whole[1] - 1;
    EXPECT_EQ(Hit(label, 2, top), 1u) << "on the name";
    EXPECT_EQ(Hit(label, 2, 2), 0u) << "on the description";
    EXPECT_EQ(Hit(label, name[0] + 12, top), 0u) << "right of the name";

    std::unique_ptr<CBroadcastRecorder> selects;
    // The recorder is made and released inside Run, like the frames it listens to, and only just
    // before the clicks, so nothing sent while the label was created is recorded.
    Run([&] { selects = std::make_unique<CBroadcastRecorder>(2); });
    // One press, a double press and a press of button 1 follow. The first two give the message
    // with 2 and 3 as its first word; the last, although it still carries the double flag, must
    // add no third entry.
    FrameMsgMouse mouse{0, 0, 2, top, 1, 1, 0};
    Send(label, FRAME_MSG_MOUSE_DOWN, &mouse);
    mouse.flags = FRAME_MOUSE_DOUBLE;
    Send(label, FRAME_MSG_MOUSE_DOWN, &mouse);
    mouse.button = 1;
    Send(label, FRAME_MSG_MOUSE_DOWN, &mouse);
    const std::vector<RecordedUiMsg> want = {{0xb3, {2, kAtNameAgent}}, {0xb3, {3, kAtNameAgent}}};
    std::vector<RecordedUiMsg> got;
    Run([&] {
        got = selects->TakeLike(want);
        selects.reset();
    });
    EXPECT_EQ(got, want);
}

// The point lies inside the label, whose selectable word is 0, so the hit test has to refuse it
// whatever the position.
TEST_F(AtNameTest, AnUnselectableLabelIsNeverHit) {
    const FrameId label = Name(u"Mira", nullptr, 0);
    EXPECT_EQ(Hit(label, 2, 2), 0u);
}

TEST_F(AtNameTest, DistanceOpacityAndThePreference) {
    // The agent differs from the eye along one axis only, so the distance is exactly 2000. The
    // value expected is 1 - 0.375 x 0.45 = 0.83125, between the near end 1.0 and the far end 0.55
    // that are checked further down.
    Run([&] { m_av->agents[kAtNameAgent].position = AvVec3{m_eye.x + 2000, m_eye.y, m_eye.z}; });
    const FrameId label = Name(u"Mira", nullptr);
    EXPECT_NEAR(Opacity(label), 0.83125f, 1e-5f);

    // No tick runs between setting the flag and reading the opacity, so the label has to react to
    // the change of the preference itself. The tick afterwards shows that the distance no longer
    // overwrites the value.
    Run([] { PrefSetFlag(AT_NAME_PREF_OPAQUE, 1); });
    EXPECT_FLOAT_EQ(Opacity(label), 1.0f) << "at once";
    Tick(16);
    EXPECT_FLOAT_EQ(Opacity(label), 1.0f) << "no longer following the distance";
    Run([] { PrefSetFlag(AT_NAME_PREF_OPAQUE, 0); });
    EXPECT_NEAR(Opacity(label), 0.83125f, 1e-5f) << "at once";

    // Near and far ends, followed every tick.
    Run([&] { m_av->agents[kAtNameAgent].position = AvVec3{m_eye.x, m_eye.y + 900, m_eye.z}; });
    Tick(16);
    EXPECT_FLOAT_EQ(Opacity(label), 1.0f);
    Run([&] { m_av->agents[kAtNameAgent].position = AvVec3{m_eye.x, m_eye.y + 5000, m_eye.z}; });
    Tick(16);
    EXPECT_NEAR(Opacity(label), 0.55f, 1e-5f);

    // A label made while names are kept opaque starts opaque.
    Run([] { PrefSetFlag(AT_NAME_PREF_OPAQUE, 1); });
    // The old label is removed first, so the new one has to take its opacity from the preference
    // while it is created, not from a change it hears about.
    Run([&] { FrameDestroy(label); });
    EXPECT_FLOAT_EQ(Opacity(Name(u"Mira", nullptr)), 1.0f);
}

// For each kind of message a foreign one is sent first and must leave the label as it was. The
// label's own follows, to prove that the message does have an effect when the number matches.
TEST_F(AtNameTest, MessagesForAnotherAgentOrPlayerAreIgnored) {
    const FrameId label = Name(u"Mira", nullptr);
    // Badges.
    const CharUiPlayerFlags other{kAtNamePlayer + 1, ~0u, 0x5};
    Send(label, AT_UI_PLAYER_BADGES, &other);
    EXPECT_EQ(Child(label, kAtNameBadgeChild), 0u);
    const CharUiPlayerFlags own{kAtNamePlayer, ~0u, 0x5};
    Send(label, AT_UI_PLAYER_BADGES, &own);
    EXPECT_TRUE(Shown(Child(label, kAtNameBadgeChild)));
    const CharUiPlayerFlags none{kAtNamePlayer, ~0u, 0};
    Send(label, AT_UI_PLAYER_BADGES, &none);
    EXPECT_FALSE(Shown(Child(label, kAtNameBadgeChild)));

    // Marker flag.
    for (uint32_t agent : {kAtNameAgent + 1, kAtNameAgent}) {
        // The first word names the agent and the second carries the flag. The foreign agent comes
        // first in the loop, because once the label is marked a wrongly accepted message could no
        // longer be told apart.
        const uint32_t words[2] = {agent, 0x80000000u};
        Send(label, AT_UI_AGENT_NAME_FLAG, words);
        EXPECT_EQ((Text(label)->m_flags & AT_FLAG_MARKED) != 0, agent == kAtNameAgent) << agent;
    }

    // Texts, as the broadcast reaches every label.
    const std::u16string theirs = Coded(u"Other"), line = Coded(u"A line");
    // Taken by mistake, this message would be seen twice over: its description would show child 1,
    // and its zero third word would clear the selectable flag.
    AvLabelMsg another{kAtNameAgent + 1, 0, 0, theirs.c_str(), 0, 0, 0, 0, line.c_str(), 0, 0};
    Run([&] { FrameBroadcastMsg(AT_UI_AGENT_NAME_SET, reinterpret_cast<uintptr_t>(&another), 0); });
    EXPECT_FALSE(Shown(Child(label, 1)));
    EXPECT_TRUE(Text(label)->m_flags & AT_FLAG_SELECTABLE);
    const std::u16string mine = Coded(u"Mira");
    // A name message replaces the label's state as a whole. The zero second and third words, both
    // 1 when the label was created, clear the background and selectable flags, and the description
    // clears AT_FLAG_NO_DESC. No update runs in between, so this happens on the message itself.
    AvLabelMsg update{kAtNameAgent, 0, 0, mine.c_str(), 0, 0, 0, 0, line.c_str(), 0, 0};
    Run([&] { FrameBroadcastMsg(AT_UI_AGENT_NAME_SET, reinterpret_cast<uintptr_t>(&update), 0); });
    EXPECT_TRUE(Shown(Child(label, 1)));
    EXPECT_EQ(Text(label)->m_flags & (AT_FLAG_SELECTABLE | AT_FLAG_BACKGROUND | AT_FLAG_NO_DESC),
              0u);
}

// Both agents stand at the same point, so the boxes would coincide. The overlap pass sets the
// second box's lower edge exactly on the first one's upper edge, and the frames must follow, not
// just the listed boxes.
TEST_F(AtNameTest, OverlappingNamesArePushedApart) {
    Place(kAtNameAgent + 1, 0, 0);
    const FrameId first = Name(u"Mira", nullptr);
    const FrameId second = Name(u"Tomas", nullptr, 1, kAtNameAgent + 1, 2);
    EXPECT_FLOAT_EQ(Text(second)->m_box[1], Text(first)->m_box[3]);
    float a[2] = {}, b[2] = {};
    Placed(first, a);
    Placed(second, b);
    EXPECT_GT(b[1], a[1]);
}

}  // namespace

// A name that measures nothing (never given, or not decoded yet) draws no
// speck of background and pushes no other name aside; it shows as soon as
// its agent's name arrives.
TEST_F(AtNameTest, ANameThatMeasuresNothingStaysHiddenUntilItHasText) {
    Place(kAtNameAgent + 1, 0, 0);
    const FrameId named = Name(u"Mira", nullptr);
    // The four numbers are copied out because Text gives a pointer to the live entry, which would
    // show the later values and make the comparison below meaningless.
    const float alone[4] = {Text(named)->m_box[0], Text(named)->m_box[1], Text(named)->m_box[2],
                            Text(named)->m_box[3]};
    // An empty text rather than a missing one. The two updates after the creation give the label
    // the same time to decode as Name does, so it stays hidden for want of a size and not because
    // it is early.
    AvLabelMsg empty{kAtNameAgent + 1, 1, 1, u"", 0, 0xffffffff, 0, 0, nullptr, 0, 0};
    FrameId blank = 0;
    Run([&] {
        blank = FrameCreate(m_view, FRAME_STYLE_RELAYOUT_PARENT, 2, AtNameProc,
                            reinterpret_cast<uintptr_t>(&empty), nullptr);
    });
    Update();
    Update();
    EXPECT_FALSE(Shown(blank));
    // A label without a size must not enter the overlap pass's registry, for its margins alone
    // would make a small box there that pushes others. Sorting makes the check independent of the
    // order of entry.
    EXPECT_EQ(Sorted(AtAvoidRegistry()), std::vector<FrameId>{named});
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Text(named)->m_box[i], alone[i]) << "not pushed by the empty one, " << i;

    const std::u16string tomas = Coded(u"Tomas");
    AvLabelMsg update{kAtNameAgent + 1, 1, 1, tomas.c_str(), 0, 0xffffffff, 0, 0, nullptr, 0, 0};
    // The text arrives by message, but decoding and layout need the two updates that follow before
    // the label is shown and takes its place in the registry.
    Run([&] { FrameBroadcastMsg(AT_UI_AGENT_NAME_SET, reinterpret_cast<uintptr_t>(&update), 0); });
    Update();
    Update();
    EXPECT_TRUE(Shown(blank));
    EXPECT_EQ(Sorted(AtAvoidRegistry()).size(), 2u);
    // Wider than the margins alone could make it, so the width has to come from the decoded name.
    EXPECT_GT(Text(blank)->m_box[2] - Text(blank)->m_box[0], 10.0f) << "measured by its text";
}
