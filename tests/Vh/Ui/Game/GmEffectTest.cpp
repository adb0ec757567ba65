// The effects monitor and its icons, fed by the character client through a
// scripted game connection: effect records arrive as server messages, the
// icons follow them, time runs on the harness clock, and what a click sends
// is read back from the peer.
#include "Vh/Ui/Game/GmEffect.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmEffectFloater.h"
#include "Vh/Ui/Game/GmEffectIcon.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the effects monitor from both ends of a scripted connection: numbered server messages
// change the character client's effect lists, the monitor adds, moves or drops child icons in
// answer, and the tests read those icons back by child code. A skill's icon has the code
// GM_EFFECT_SKILL_FIRST plus the skill, an upkeep icon GM_EFFECT_UPKEEP_FIRST plus the buff id.
// The fixture holds one monitor, which Make must build before an icon is asked for. Frame work
// runs inside InWorld, and SentText hands over what was sent since its last call, so earlier
// traffic has to be drained before a click is checked.
constexpr uint32_t EFFECT_TEST_AGENT = 5;  // the controlled character
constexpr uint32_t EFFECT_TEST_CASTER = 30;
constexpr uint32_t EFFECT_TEST_OTHER_CASTER = 31;

// Walks the skill table upwards and returns the first id above `after` whose row has the type.
// Feeding one result back in as `after` gives the next skill of that type, so the tests get two or
// three distinct icons without fixed skill ids.
uint32_t EffectTestSkillOfType(uint32_t type, uint32_t after = 0) {
    for (uint32_t id = after + 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        // A row counts only when it carries its own id. The mission progress skill is left out
        // whatever its type, so no test takes it for an ordinary effect.
        if (row && row->id == id && row->type == type && id != EFFECT_SKILL_MISSION_PROGRESS)
            return id;
    }
    // The failure is recorded but does not stop the test, so an id is still needed; 1 only keeps
    // the caller going.
    ADD_FAILURE() << "no skill of type " << type;
    return 1;
}

// Adds to the agent world what the monitor needs around it: model files, preferences and the help
// guide's context. The helpers wrap single server messages or frame queries in InWorld, so a test
// body can call them directly.
class GmEffectFrame : public CGmAgentWorld {
protected:
    // The base world comes first because InWorld needs it. The preference path is set before
    // PrefStartup, which would otherwise start with whatever path was current.
    void SetUp() override {
        CGmAgentWorld::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        InWorld([] {
            // A path that does not exist keeps a preference file on the test machine from taking
            // part.
            PrefSetLocalPath(u"/nonexistent/vh-gm-effect-test/Prefs.ini");
            PrefStartup();
            HelpGuideContextCreate();
        });
        // Throws away what the client sent while the world was being set up, so the first check of
        // sent messages starts from nothing.
        SentText();
    }
    // The monitor goes first, while the help guide, the preferences and the client are still
    // there. The model archive is let go last, after the base has torn down the world, although it
    // was made after the world was.
    void TearDown() override {
        InWorld([this] {
            // A test may have destroyed the monitor itself, so the id is checked for validity as
            // well as for zero.
            if (m_monitor && FrameIsValid(m_monitor))
                FrameDestroy(m_monitor);
            HelpGuideContextDestroy();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmAgentWorld::TearDown();
        m_archive.reset();
    }

    // Creates the monitor, gives it its rectangle and only then names the agent, which is the
    // message that makes it build icons from the client's lists. The layout pass comes last so
    // that it covers those icons too. A second call overwrites m_monitor, so the earlier monitor
    // has to be destroyed first.
    void Make(uint32_t styles, const float offset[2], const float size[2]) {
        InWorld([&] {
            m_monitor = FrameCreate(FrameRootId(), styles, 77, GmEffectProc, 0, u"Effects");
            FrameSetRect(m_monitor, offset, size);
            FrameSendMsg(m_monitor, GM_EFFECT_MSG_SET_AGENT, EFFECT_TEST_AGENT, 0);
            FrameLayoutPass();
        });
    }
    void MakeDefault(uint32_t styles = 0) {
        const float offset[2] = {600, 600}, size[2] = {400, 104};
        Make(styles, offset, size);
    }
    // Delivers one server message to the client. The values are the message's fields in wire
    // order, and that order differs between messages: 66 has the skill right after the agent,
    // while 65 has the caster in between.
    void Server(uint32_t id, const NetPeerValues& values) {
        InWorld([&] { m_world->Send({id, values}); });
    }
    // Message 66 adds an effect with a duration. The seconds travel as the bit pattern of the
    // float in an integer field, hence AgentMsgBits and not a cast, which would turn 0.5 into 0.
    void Timed(uint32_t skill, uint32_t rank, uint32_t buff, float seconds,
               uint32_t agent = EFFECT_TEST_AGENT) {
        Server(66, {agent, skill, rank, buff, AgentMsgBits(seconds)});
    }
    // Message 65 adds an effect that names its caster and has no duration. The buff id is what a
    // later removal (68) or renewal (67) refers to, so ids in use at one time must differ.
    void Maintained(uint32_t skill, uint32_t rank, uint32_t buff, uint32_t caster) {
        Server(65, {EFFECT_TEST_AGENT, caster, skill, rank, buff});
    }
    // The codes of the monitor's icons in child order.
    std::vector<uint32_t> Codes() {
        // Child order is the order the monitor sorted its icons into, so comparing the whole list
        // checks presence, absence and sorting at once.
        std::vector<uint32_t> out;
        InWorld([&] {
            for (FrameId c = FrameGetFirstChild(m_monitor); c; c = FrameGetNextSibling(c))
                out.push_back(FrameGetChildCode(c));
        });
        return out;
    }
    // Gives 0 when the monitor has no child with that code.
    FrameId Icon(uint32_t code) {
        FrameId id = 0;
        InWorld([&] { id = FrameGetChild(m_monitor, code); });
        return id;
    }
    // Reads the state of a skill's icon. The state starts zeroed and a failed read is a non-fatal
    // failure, so a test goes on with zeros when the icon is missing.
    EffectSkillIconState State(uint32_t skill) {
        EffectSkillIconState state{};
        InWorld([&] {
            EXPECT_TRUE(GmEffectSkillIconGetState(
                FrameGetChild(m_monitor, GM_EFFECT_SKILL_FIRST + skill), &state));
        });
        return state;
    }
    // The picture's blink or dim; its frame draws it unless an arrival veils it.
    float PictureOpacity(uint32_t skill) {
        // Returns the opacity the icon's timer asks for, and on the way checks what the picture
        // frame really shows. While the arrival floater veils the picture, its content alpha must
        // be 0 or 1; otherwise the frame's opacity must equal the icon's. A test can therefore
        // follow the blink even while nothing of it can be seen.
        const EffectSkillIconState state = State(skill);
        uint32_t alpha = 0;
        float drawn = -1;
        InWorld([&] {
            const FrameId icon = FrameGetChild(m_monitor, GM_EFFECT_SKILL_FIRST + skill);
            const FrameId picture = FrameGetChild(icon, EFFECT_ICON_CHILD_SKILL_PICTURE);
            drawn = FrameGetOpacity(picture);
            alpha = FrameGet(picture)->content.alpha;
        });
        if (state.veiled)
            EXPECT_LE(alpha, 1u) << "nothing to see under the arrival floater";
        else
            EXPECT_FLOAT_EQ(drawn, state.opacity);
        return state.opacity;
    }
    // Sends a mouse-down straight to the icon's frame, with no hit test by screen position. Flags
    // 0 is the plain click; flags 1 is the alternative one, which drops an upkept effect or
    // reports EFFECT_PICK_ALT.
    void Press(FrameId icon, uint32_t flags) {
        InWorld([&] {
            FrameMsgMouse mouse{0, flags, 4, 4, 1, 1, 0};
            FrameSendTop(FrameGet(icon), FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse),
                         0);
        });
    }

    FrameId m_monitor = 0;
    std::unique_ptr<CUiModelArchive> m_archive;
};

// ---------------------------------------------------------------------------
// The arithmetic

TEST(GmEffectIconMath, BlinkStartsAndSteps) {
    // The blink lead grows with the duration but not in proportion: 10 s blinks for its last 2, 15
    // s for its last 3 and 30 s for its last 4. An effect of 1 s blinks for its whole life, so its
    // start is 0 and not negative.
    struct Case {
        float duration, blinkStart;
    };
    for (const Case& c : {Case{10, 8}, Case{30, 26}, Case{1, 0}, Case{15, 12}}) {
        EXPECT_FLOAT_EQ(GmEffectBlinkStart(c.duration), c.blinkStart) << c.duration;
    }
    // The second argument is the time elapsed. The steps shorten as the end comes near: 0.333 with
    // 4 s left, 0.25 with 2 s left and 0.0625 with 0.01 s left.
    EXPECT_FLOAT_EQ(GmEffectBlinkStep(10, 8), 0.25f);
    EXPECT_FLOAT_EQ(GmEffectBlinkStep(30, 26), 0.333f);
    EXPECT_FLOAT_EQ(GmEffectBlinkStep(1, 0.99f), 0.0625f);
}

TEST(GmEffectIconMath, MoraleTextAndTipPlacement) {
    struct Case {
        int32_t morale;
        std::u16string text;
    };
    // The text is the distance from 100 with its sign: 110 gives +10% and 85 gives -15%.
    for (const Case& c : {Case{110, u"+10%"}, Case{85, u"-15%"}, Case{40, u"-60%"}}) {
        // Four characters and the terminator take five of the six places.
        char16_t out[6];
        GmEffectMoraleText(c.morale, out);
        EXPECT_EQ(std::u16string(out), c.text);
    }
    uint32_t placement = 0, alignment = 0;
    GmEffectTipPlacement(EFFECT_ORIENT_RIGHT, &placement, &alignment);
    EXPECT_EQ(placement, 2u | 1u);
    EXPECT_EQ(alignment, 2u | 8u);
    GmEffectTipPlacement(EFFECT_ORIENT_LOWER | EFFECT_ORIENT_VERTICAL, &placement, &alignment);
    EXPECT_EQ(placement, 4u | 8u);
    EXPECT_EQ(alignment, 2u | 8u);
}

TEST(GmEffectMath, SortGroupsSizeAndOrientation) {
    // The lower group stands first. Mission, morale and tally are told by their codes and upkeep
    // icons by their code range; for a skill icon the second argument, the skill's type, decides.
    // Type 30 has no group at all.
    EXPECT_EQ(GmEffectSortGroup(GM_EFFECT_CODE_MISSION, 0), 0u);
    EXPECT_EQ(GmEffectSortGroup(GM_EFFECT_CODE_MORALE, 0), 1u);
    EXPECT_EQ(GmEffectSortGroup(GM_EFFECT_CODE_TALLY, 0), 2u);
    EXPECT_EQ(GmEffectSortGroup(GM_EFFECT_UPKEEP_FIRST + 5, 0), 3u);
    EXPECT_EQ(GmEffectSortGroup(10, 8), 4u);
    EXPECT_EQ(GmEffectSortGroup(10, 3), 9u);
    EXPECT_EQ(GmEffectSortGroup(10, 29), 13u);
    EXPECT_EQ(GmEffectSortGroup(10, 30), GM_EFFECT_GROUP_NONE);

    // Cells are 52 wide and high. The height 104 gives 104 / 52 = 2 lines, so five icons need
    // three columns, 3 * 52 = 156. The height 60 holds one full line, so all five stand in it: 5 *
    // 52 = 260 wide and 52 high.
    struct SizeCase {
        uint32_t styles, icons;
        float w, h, outW, outH;
    };
    const SizeCase sizes[] = {
        {0, 5, 500, 104, 156, 104},  // two rows of 52
        {0, 5, 500, 60, 260, 52},    // one line: all in it
        {0, 0, 500, 104, 0, 0},
        {0, 3, 104, 500, 104, 104},  // vertical: columns of 52, one row of 2 then 1
        {0, 3, 0.5f, 0.5f, 0, 0},    // no line fits
        {GM_EFFECT_STYLE_FILL, 3, 320, 40, 320, 40},
    };
    for (const SizeCase& c : sizes) {
        // Seeded with -1 so that the expected zeros, for no icons or no room for a line, must
        // really be written.
        float out[2] = {-1, -1};
        GmEffectCalcSize(c.styles, 52, c.icons, c.w, c.h, out);
        EXPECT_FLOAT_EQ(out[0], c.outW) << c.icons << " in " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(out[1], c.outH) << c.icons << " in " << c.w << "x" << c.h;
    }

    // The orientation comes from the monitor's place on the screen, its shape and an override. For
    // the wide monitor, override 2 gives RIGHT even at the left edge and override 1 takes RIGHT
    // away at the right edge, while LOWER still follows the height. The tall one near the lower
    // left corner gets only VERTICAL under override 1.
    const float screen[2] = {1000, 800};
    const float wide[2] = {300, 60}, tall[2] = {60, 300};
    const float upperRight[2] = {800, 700}, lowerLeft[2] = {100, 100};
    EXPECT_EQ(GmEffectOrientation(upperRight, wide, screen, 0), EFFECT_ORIENT_RIGHT);
    EXPECT_EQ(GmEffectOrientation(lowerLeft, wide, screen, 2),
              EFFECT_ORIENT_RIGHT | EFFECT_ORIENT_LOWER);
    EXPECT_EQ(GmEffectOrientation(upperRight, wide, screen, 1), 0u);
    EXPECT_EQ(GmEffectOrientation(lowerLeft, tall, screen, 1), EFFECT_ORIENT_VERTICAL);
}

// ---------------------------------------------------------------------------
// Icons through the character client

TEST_F(GmEffectFrame, TimedEffectsBlinkBeforeTheyEnd) {
    // Three skills of one type fall into one sort group, so their icons keep the order of arrival.
    const uint32_t a = EffectTestSkillOfType(3);
    const uint32_t b = EffectTestSkillOfType(3, a);
    const uint32_t c = EffectTestSkillOfType(3, b);
    MakeDefault();
    Timed(a, 5, 100, 10);
    Timed(b, 5, 101, 30);
    Timed(c, 5, 102, 1);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{a + 4, b + 4, c + 4}));
    EXPECT_FLOAT_EQ(State(a).blinkTime, 8);
    EXPECT_FLOAT_EQ(State(b).blinkTime, 26);
    EXPECT_FLOAT_EQ(State(c).blinkTime, 0);

    // The 1-second effect has its blink start at 0, so 0.1 s is already past it.
    Tick(100);  // the 1-second effect blinks at once
    EXPECT_FLOAT_EQ(PictureOpacity(c), 0.25f);
    EXPECT_TRUE(State(c).veiled) << "the blink stays under the arrival floater";
    EXPECT_FLOAT_EQ(PictureOpacity(a), 1.0f);
    // 78 steps of 0.1 s after the first make 7.9 s, just short of the 8 s at which the 10-second
    // effect starts to blink. The 0.2 s step that follows goes over the mark without landing on
    // it.
    for (int i = 0; i < 78; ++i)
        Tick(100);
    EXPECT_FLOAT_EQ(PictureOpacity(a), 1.0f) << "7.9 s: not yet";
    Tick(200);
    EXPECT_FLOAT_EQ(PictureOpacity(a), 0.25f) << "8.1 s: blinking";
    EXPECT_FLOAT_EQ(PictureOpacity(b), 1.0f);
    EXPECT_FALSE(State(c).timing);
    EXPECT_FLOAT_EQ(PictureOpacity(c), 0.25f) << "run out";
    // Another 3 s bring the total to 11.1 s, beyond the 10-second effect's end. The client was
    // sent no removal, so the icon stays, dimmed and with its timer stopped.
    for (int i = 0; i < 30; ++i)
        Tick(100);
    EXPECT_FALSE(State(a).timing);
    EXPECT_FLOAT_EQ(PictureOpacity(a), 0.25f);
}

// An arriving effect plays its floater: the icon's picture is veiled to
// alpha 1 of 255 while an effect floater of it runs, and draws again once
// the floater reports its end (the floater is kept hidden). The picture
// stays visible to the frame system all along, keeping its drawn content.
TEST_F(GmEffectFrame, AnArrivingEffectPlaysItsFloater) {
    const uint32_t skill = EffectTestSkillOfType(3);
    MakeDefault();
    Timed(skill, 5, 100, 10);
    const FrameId icon = Icon(GM_EFFECT_SKILL_FIRST + skill);
    ASSERT_NE(icon, 0u);
    // Looks the child up anew at each call, so the comparisons with the first id show that the
    // same frame is kept and not replaced.
    auto floater = [&] {
        FrameId id = 0;
        InWorld([&] { id = FrameGetChild(icon, EFFECT_ICON_CHILD_SKILL_FLOATER); });
        return id;
    };
    auto pictureDrawn = [&] {
        bool drawn = false;
        InWorld([&] {
            const FrameId picture = FrameGetChild(icon, EFFECT_ICON_CHILD_SKILL_PICTURE);
            EXPECT_TRUE(FrameIsVisible(picture)) << "veiled, never hidden";
            // Alpha 1 counts as not drawn, since that is the veil's value; a plain test for zero
            // would take a veiled picture for a drawn one.
            drawn = FrameGet(picture)->content.alpha > 1;
        });
        return drawn;
    };
    const FrameId first = floater();
    ASSERT_NE(first, 0u) << "the arrival plays a floater";
    InWorld([&] { EXPECT_TRUE(FrameHasClass(first, GmEffectFloaterProc)); });
    EXPECT_FALSE(pictureDrawn());
    Tick(100);
    EXPECT_EQ(floater(), first) << "still running";
    EXPECT_FALSE(pictureDrawn());
    // A second of frames runs the longest track (0.35 s) out.
    for (int i = 0; i < 10; ++i)
        Tick(100);
    EXPECT_EQ(floater(), first) << "the floater ended, kept for the next arrival";
    InWorld([&] { EXPECT_FALSE(FrameIsShown(first)); });
    EXPECT_TRUE(pictureDrawn());
}

TEST_F(GmEffectFrame, CastersShareAnIconByRankAndRenewalsKeepTheLongerTime) {
    const uint32_t skill = EffectTestSkillOfType(3);
    MakeDefault();
    // Two casters of one skill give one icon with two entries. Ranks above 100 are shown without
    // the hundred, 104 as 4 and 112 as 12, and the entry of the highest rank supplies the shown
    // rank and the source.
    Maintained(skill, 104, 200, EFFECT_TEST_CASTER);
    Maintained(skill, 112, 201, EFFECT_TEST_OTHER_CASTER);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{skill + 4}));
    EXPECT_EQ(State(skill).entries, 2u);
    EXPECT_EQ(State(skill).shownRank, 12u) << "112 shows as 12";
    EXPECT_EQ(State(skill).topSource, EFFECT_TEST_OTHER_CASTER);
    // Removal goes by buff id. Once the higher entry is gone the icon falls back to the other
    // caster's rank, and only the removal of the last entry takes the icon away.
    Server(68, {EFFECT_TEST_AGENT, 201u});
    EXPECT_EQ(State(skill).shownRank, 4u);
    Server(68, {EFFECT_TEST_AGENT, 999u});  // not this icon's
    EXPECT_EQ(State(skill).entries, 1u);
    Server(68, {EFFECT_TEST_AGENT, 200u});
    EXPECT_EQ(Codes(), std::vector<uint32_t>{}) << "the last entry gone";

    Timed(skill, 5, 300, 20);
    Tick(1000);
    // After 1 s the effect has 19 s left. A renewal of 5 s is less, so duration and elapsed time
    // stand, though the rank still changes to 6. The renewal of 25 s is more, so the timer starts
    // again from 0 with the new duration.
    Server(67, {EFFECT_TEST_AGENT, 6u, 300u, AgentMsgBits(5.0f)});
    EXPECT_FLOAT_EQ(State(skill).duration, 20) << "a shorter renewal keeps the timer";
    EXPECT_EQ(State(skill).shownRank, 6u);
    Server(67, {EFFECT_TEST_AGENT, 6u, 300u, AgentMsgBits(25.0f)});
    EXPECT_FLOAT_EQ(State(skill).duration, 25);
    EXPECT_FLOAT_EQ(State(skill).elapsed, 0);
}

TEST_F(GmEffectFrame, MoraleAndTallyIcons) {
    MakeDefault();
    EXPECT_EQ(Codes(), std::vector<uint32_t>{}) << "morale 100, tally 0: nothing";
    struct Case {
        int32_t morale;
        std::u16string text;
    };
    // The second round finds the morale icon already there, so it checks that the text follows a
    // change from bonus to penalty as well as a new icon's text.
    for (const Case& c : {Case{110, u"+10%"}, Case{85, u"-15%"}}) {
        Server(156, {EFFECT_TEST_AGENT, uint32_t(c.morale)});
        const FrameId icon = Icon(GM_EFFECT_CODE_MORALE);
        ASSERT_NE(icon, 0u) << c.morale;
        std::u16string text;
        InWorld([&] { text = CtlTextGetDecodedText(FrameGetChild(icon, EFFECT_ICON_CHILD_TEXT)); });
        EXPECT_EQ(text, c.text);
    }
    Server(147, {EFFECT_TEST_AGENT, 4u});
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{GM_EFFECT_CODE_MORALE, GM_EFFECT_CODE_TALLY}));
    Server(156, {EFFECT_TEST_AGENT, 100u});
    Server(147, {EFFECT_TEST_AGENT, 0u});
    EXPECT_EQ(Codes(), std::vector<uint32_t>{}) << "morale 100 and tally 0 remove them";
}

TEST_F(GmEffectFrame, UpkeepIconsAndTheirClicks) {
    const uint32_t skill = EffectTestSkillOfType(3);
    MakeDefault(GM_EFFECT_STYLE_UPKEEP);
    // Message 63 names the target first and the upkeeping character second. The icon's code comes
    // from the buff id 700 and not from the skill, so one skill kept on two targets can have two
    // icons.
    Server(63, {40u, EFFECT_TEST_AGENT, skill, 5u, 700u});
    Timed(skill, 5, 701, 10);  // effects on the agent: not this monitor's
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{GM_EFFECT_UPKEEP_FIRST + 700}));
    const FrameId icon = Icon(GM_EFFECT_UPKEEP_FIRST + 700);
    // Drains the earlier messages, so that the empty list below speaks of the click alone.
    SentText();
    Press(icon, 0);
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "no live target: nothing";

    // With the target present the same icon takes clicks. The drop sends its request but leaves
    // the icon standing; it goes only when the server answers with message 64 further down.
    AddChar(40, 1);
    Press(icon, 1);
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 41 { 700 }"});
    InWorld([&] { EXPECT_EQ(Av().manualTarget, 0u) << "a drop picks no target"; });
    // With the callout key held, a plain click both targets the character the effect is kept on
    // and sends the callout, with the agent and the buff id.
    HoldCallout(true);
    Press(icon, 0);
    InWorld([&] { EXPECT_EQ(Av().manualTarget, 40u); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 33 { 5 700 }"});
    HoldCallout(false);

    Server(64, {EFFECT_TEST_AGENT, 700u});
    EXPECT_EQ(Codes(), std::vector<uint32_t>{});
}

TEST_F(GmEffectFrame, ClicksPickTheCasterAndCallOut) {
    const uint32_t skill = EffectTestSkillOfType(3);
    MakeDefault();
    Maintained(skill, 1, 200, EFFECT_TEST_CASTER);
    // The second caster has the higher rank and would be the icon's top source, but only the first
    // is added to the world. The click must therefore fall back to the first.
    Maintained(skill, 9, 201, EFFECT_TEST_OTHER_CASTER);
    Maintained(EFFECT_SKILL_CALLOUT_AS_KIND, 1, 202, EFFECT_TEST_CASTER);
    Server(156, {EFFECT_TEST_AGENT, 90u});
    Server(147, {EFFECT_TEST_AGENT, 3u});
    AddChar(EFFECT_TEST_CASTER, 1);  // the higher rank's caster has no view
    std::vector<std::vector<uint32_t>> picks;
    std::unique_ptr<CBroadcastRecorder> picker;
    InWorld([&] {
        picker = std::make_unique<CBroadcastRecorder>();
        // Answers are keyed without the FRAME_MSG_GAME base, hence the subtraction. The two words
        // behind p1 are copied out at once, so nothing points into the sender's message after the
        // broadcast.
        picker->Answer(EFFECT_UI_PICK - FRAME_MSG_GAME, [&](uintptr_t p1) {
            const auto* w = reinterpret_cast<const uint32_t*>(p1);
            picks.push_back({w[0], w[1]});
        });
    });
    SentText();
    Press(Icon(GM_EFFECT_SKILL_FIRST + skill), 0);
    Press(Icon(GM_EFFECT_SKILL_FIRST + skill), 1);
    EXPECT_EQ(picks, (std::vector<std::vector<uint32_t>>{{EFFECT_PICK, EFFECT_TEST_CASTER},
                                                         {EFFECT_PICK_ALT, EFFECT_TEST_CASTER}}));
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "no callout without the modifier";

    struct Case {
        uint32_t code;
        std::string sent;
    };
    // One skill is called out as message 34 with its id. The special skill, the tally and the
    // morale go as message 35, with a kind of 8, 6 or 7 in front of the agent.
    const Case cases[] = {
        {GM_EFFECT_SKILL_FIRST + skill, "msg 34 { 5 " + std::to_string(skill) + " }"},
        {GM_EFFECT_SKILL_FIRST + EFFECT_SKILL_CALLOUT_AS_KIND, "msg 35 { 8 5 }"},
        {GM_EFFECT_CODE_TALLY, "msg 35 { 6 5 }"},
        {GM_EFFECT_CODE_MORALE, "msg 35 { 7 5 }"},
    };
    HoldCallout(true);
    for (const Case& c : cases) {
        Press(Icon(c.code), 0);
        EXPECT_EQ(SentText(), std::vector<std::string>{c.sent}) << c.code;
    }
    HoldCallout(false);
    // The recorder was made inside InWorld, so it is also let go there and not by the local's
    // destructor at the end of the test.
    InWorld([&] { picker.reset(); });
}

TEST_F(GmEffectFrame, TypesSortInEitherOrderAndAgentChangeClears) {
    const uint32_t t3a = EffectTestSkillOfType(3);
    const uint32_t t3b = EffectTestSkillOfType(3, t3a);
    const uint32_t t8 = EffectTestSkillOfType(8);
    MakeDefault();
    // The type 8 effect arrives between two of type 3 and must still stand before both, as its
    // group is 4 against their 9. Within group 9 the order of arrival holds, and morale, group 1,
    // leads although it comes last.
    Timed(t3a, 1, 10, 10);
    Timed(t8, 1, 11, 10);
    Timed(t3b, 1, 12, 10);
    Server(156, {EFFECT_TEST_AGENT, 120u});
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{GM_EFFECT_CODE_MORALE, t8 + 4, t3a + 4, t3b + 4}));
    TArray<uint32_t> skills;
    InWorld([&] { HelpGuideGetSkills(&skills); });
    ASSERT_EQ(skills.Count(), 2u) << "type 8 is not told to the help guide";
    // The latest skill comes first in the help guide's list.
    EXPECT_EQ(skills[0], t3b);

    // Agent 99 has no effects, so the icons go. Naming the old agent again must bring the same
    // order back with no new server message.
    InWorld([&] { FrameSendMsg(m_monitor, GM_EFFECT_MSG_SET_AGENT, 99, 0); });
    EXPECT_EQ(Codes(), std::vector<uint32_t>{});
    InWorld([&] { FrameSendMsg(m_monitor, GM_EFFECT_MSG_SET_AGENT, EFFECT_TEST_AGENT, 0); });
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{GM_EFFECT_CODE_MORALE, t8 + 4, t3a + 4, t3b + 4}))
        << "made again from the character client's lists";
}

// Where three icons stand, by the monitor's place and shape and the
// override (positions in the monitor, y up).
TEST_F(GmEffectFrame, IconsGrowAwayFromTheNearestCorner) {
    const uint32_t a = EffectTestSkillOfType(3);
    const uint32_t b = EffectTestSkillOfType(3, a);
    const uint32_t c = EffectTestSkillOfType(3, b);
    float screen[2] = {0, 0};
    InWorld([&] { FrameGetScreenExtent(screen); });
    using At = std::vector<std::pair<float, float>>;
    struct Case {
        const char* what;
        float x, y, w, h;
        uint32_t override_;
        At at;
    };
    // Icons are 52 wide and high. In the upper right case the first stands at x = 110 - 52 = 58
    // and y = 104 - 52 = 52, the second at 58 - 52 = 6, and the third has no room on that line and
    // drops to y = 0. With a height of 60 only one line fits, so the third stands at x = 104,
    // partly beyond the width of 110.
    const Case cases[] = {
        {"upper right: leftwards, wrapping down",
         screen[0] - 110,
         screen[1] - 104,
         110,
         104,
         0,
         {{58, 52}, {6, 52}, {58, 0}}},
        {"lower left: rightwards, wrapping up", 0, 0, 110, 104, 0, {{0, 0}, {52, 0}, {0, 52}}},
        {"override 2 on the left: from the right", 0, 0, 110, 104, 2, {{58, 0}, {6, 0}, {58, 52}}},
        {"one line 60 high: on beyond the width", 0, 0, 110, 60, 0, {{0, 0}, {52, 0}, {104, 0}}},
    };
    // Each round builds a new monitor. The effects must be gone from the client by the round's
    // end, because the next monitor fills itself from the client's lists when its agent is set,
    // and the buff ids 10 to 12 are used again.
    for (const Case& k : cases) {
        const float offset[2] = {k.x, k.y}, size[2] = {k.w, k.h};
        Make(GM_EFFECT_STYLE_FILL, offset, size);
        InWorld([&] { FrameSendMsg(m_monitor, GM_EFFECT_MSG_SET_ORIENTATION, k.override_, 0); });
        Timed(a, 1, 10, 10);
        Timed(b, 1, 11, 10);
        Timed(c, 1, 12, 10);
        At at;
        InWorld([&] {
            FrameLayoutPass();
            FrameLayoutPass();
            for (uint32_t s : {a, b, c}) {
                float o[2] = {0, 0};
                FrameGetPlacement(FrameGetChild(m_monitor, s + 4), o, nullptr, nullptr, nullptr);
                at.emplace_back(o[0], o[1]);
            }
            // Destroyed before the removals below, so no monitor has to follow them; the zeroed id
            // tells TearDown there is nothing left to destroy.
            FrameDestroy(m_monitor);
            m_monitor = 0;
        });
        EXPECT_EQ(at, k.at) << k.what;
        Server(68, {EFFECT_TEST_AGENT, 10u});
        Server(68, {EFFECT_TEST_AGENT, 11u});
        Server(68, {EFFECT_TEST_AGENT, 12u});
    }
}

TEST_F(GmEffectFrame, RecordsOutsideTheRangesAreIgnored) {
    const uint32_t skill = EffectTestSkillOfType(3);
    MakeDefault(GM_EFFECT_STYLE_UPKEEP);
    CLogCapture log;
    // Upkeep icon codes are built from the buff id, so an id at the limit must give no icon. These
    // records are broadcast directly, without passing through the client's own lists.
    const CharEffectSource big{skill, 1, GM_EFFECT_ID_LIMIT, 40};
    const CharEffectSource twice{skill, 1, 5, 40};
    InWorld([&] {
        const CharUiEffectSource a{EFFECT_TEST_AGENT, &big};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_ADDED,
                          reinterpret_cast<uintptr_t>(&a), 0);
        const CharUiEffectSource b{EFFECT_TEST_AGENT, &twice};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_ADDED,
                          reinterpret_cast<uintptr_t>(&b), 0);
        // The same record a second time must not make a second icon under the same code.
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_ADDED,
                          reinterpret_cast<uintptr_t>(&b), 0);
        // SKILLS and MISSIONS are one past the last valid id, so the help guide must store
        // neither.
        HelpGuideAddSkill(SKILLS);
        HelpGuideAddMission(MISSIONS, 0);
    });
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{GM_EFFECT_UPKEEP_FIRST + 5}));
    TArray<uint32_t> skills;
    InWorld([&] { HelpGuideGetSkills(&skills); });
    EXPECT_EQ(skills.Count(), 0u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mission progress rules over the mission table and the character's bits

namespace {

// The first mission of the table whose row matches.
uint32_t EffectTestMission(bool (*match)(const ConstMission&)) {
    for (uint32_t m = 1; m < MISSIONS; ++m)
        if (const ConstMission* row = ConstMissionGetClientData(m); row && match(*row))
            return m;
    return MISSIONS;
}

// Gives SetBytes an address to go with a length of 0, the call that empties a bit set.
const uint8_t kNoBytes = 0;

// Builds an array just long enough for the mission's bit and hands it over as the set's whole
// content, so one mission at a time is set. Mission 10 needs 10 / 8 + 1 = 2 bytes, and byte 1
// becomes 1 << 2 = 4.
void EffectTestSetMissionBit(uint32_t set, uint32_t mission) {
    std::vector<uint8_t> bytes(mission / 8 + 1, 0);
    bytes[mission / 8] = uint8_t(1u << (mission % 8));
    CharClient::CharCliGetContext()->quests.missionBits[set].SetBytes(bytes.data(),
                                                                      uint32_t(bytes.size()));
}

}  // namespace

TEST_F(GmEffectFrame, MissionStateSettledAndTipFollowTheRowAndTheBits) {
    // The rows are searched by their properties, so the test does not depend on particular mission
    // ids. The bonus and the medal mission both need kind 5 or 6 and no counted flag; they differ
    // in the world, 0 against 2.
    const uint32_t plain =
        EffectTestMission([](const ConstMission& r) { return r.kind[1] != 5 && r.kind[1] != 6; });
    const uint32_t bonus = EffectTestMission([](const ConstMission& r) {
        return (r.kind[1] == 5 || r.kind[1] == 6) && r.world == 0 &&
               !(r.flags & EFFECT_MISSION_FLAG_COUNTED);
    });
    const uint32_t medals = EffectTestMission([](const ConstMission& r) {
        return (r.kind[1] == 5 || r.kind[1] == 6) && r.world == 2 &&
               !(r.flags & EFFECT_MISSION_FLAG_COUNTED);
    });
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(bonus, MISSIONS);
    ASSERT_LT(medals, MISSIONS);
    InWorld([&] {
        struct Case {
            uint32_t mission;
            std::vector<uint32_t> sets;  // the mission's bits set
            bool canBeCompleted, usesMedals, isComplete;
            const char16_t* tip;
        };
        // The cases keep pointers into these strings, so the strings must outlive the table.
        const std::u16string open(TextEncodeId(64877)), none(TextEncodeId(64878)),
            done(TextEncodeId(64875)), medal(TextEncodeId(64876));
        // World 0 missions look at the sets 2 and 3, world 2 missions at 0 and 1, and both sets
        // must have the bit before the mission is complete. An id past the table behaves like a
        // mission that cannot be completed.
        const Case cases[] = {
            {plain, {}, false, false, false, none.c_str()},
            {bonus, {}, true, false, false, open.c_str()},
            {bonus, {2}, true, false, false, open.c_str()},
            {bonus, {2, 3}, true, false, true, done.c_str()},
            {medals, {0}, true, true, false, medal.c_str()},
            {medals, {0, 1}, true, true, true, done.c_str()},
            {MISSIONS + 5, {}, false, false, false, none.c_str()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("mission " + std::to_string(c.mission));
            // Every set is emptied before each case, or bits of the case before would complete
            // this one.
            for (CBitArray& bits : CharClient::CharCliGetContext()->quests.missionBits)
                bits.SetBytes(&kNoBytes, 0);
            for (uint32_t set : c.sets)
                EffectTestSetMissionBit(set, c.mission);
            const EffectMissionState state = GmEffectMissionState(c.mission);
            EXPECT_EQ(state.canBeCompleted, c.canBeCompleted);
            EXPECT_EQ(state.usesMedals, c.usesMedals);
            EXPECT_EQ(state.isComplete, c.isComplete);
            // A mission is settled when nothing is left to win: either it cannot be completed or
            // it is complete already.
            EXPECT_EQ(GmEffectMissionSettled(c.mission, 3), !c.canBeCompleted || c.isComplete);
            EXPECT_EQ(std::u16string(GmEffectMissionTipText(c.mission, 1, 3)), c.tip);
        }
        for (CBitArray& bits : CharClient::CharCliGetContext()->quests.missionBits)
            bits.SetBytes(&kNoBytes, 0);
    });
}

// A skill icon keeps its arrival floater: a renewal that moves the icon
// plays the same floater again, and the picture comes back at its end.
TEST_F(GmEffectFrame, ARenewalReplaysTheKeptArrivalFloater) {
    const uint32_t first = EffectTestSkillOfType(3);
    const uint32_t second = EffectTestSkillOfType(3, first);
    MakeDefault();
    Timed(first, 5, 400, 30);
    Timed(second, 5, 401, 30);
    auto floater = [&](uint32_t skill) {
        FrameId id = 0;
        InWorld([&] {
            id =
                FrameGetChild(FrameGetChild(m_monitor, skill + 4), EFFECT_ICON_CHILD_SKILL_FLOATER);
        });
        return id;
    };
    auto shown = [&](FrameId frame) {
        bool on = false;
        InWorld([&] { on = frame && FrameIsShown(frame); });
        return on;
    };
    const FrameId kept = floater(first);
    // Without a floater there is no replay to check, so the test ends here as skipped and not
    // failed.
    if (!kept)
        GTEST_SKIP() << "the skill image gives no model without its art";
    EXPECT_TRUE(shown(kept));
    // One second is longer than the floater's 0.35 s, so it has ended and is hidden, yet the frame
    // stays.
    Tick(1000);
    EXPECT_EQ(floater(first), kept) << "kept after the arrival";
    EXPECT_FALSE(shown(kept));
    FrameId picture = 0;
    InWorld([&] {
        picture =
            FrameGetChild(FrameGetChild(m_monitor, first + 4), EFFECT_ICON_CHILD_SKILL_PICTURE);
    });
    auto drawn = [&](FrameId frame) {
        bool on = false;
        InWorld([&] { on = FrameIsVisible(frame) && FrameGet(frame)->content.alpha > 1; });
        return on;
    };
    // The drawn content of the picture, which a renewal must not rebuild.
    auto models = [&](FrameId frame) {
        std::vector<HGrModel> out;
        InWorld([&] {
            for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
                uint32_t count = 0;
                const HGrModel* layerModels = FrameContentGetModels(frame, layer, &count);
                out.insert(out.end(), layerModels, layerModels + count);
            }
        });
        return out;
    };
    EXPECT_TRUE(drawn(picture));
    // The model handles are kept to compare after the replay: equal handles mean that the picture
    // was only veiled and its content not built again.
    const std::vector<HGrModel> before = models(picture);

    // The first effect has 29 s left, so 40 s is a real extension: the timer restarts, the icon
    // moves behind the second one and the arrival plays again.
    Server(67, {EFFECT_TEST_AGENT, 5u, 400u, AgentMsgBits(40.0f)});
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{second + 4, first + 4})) << "to its group's end";
    EXPECT_EQ(floater(first), kept);
    EXPECT_TRUE(shown(kept)) << "played again";
    InWorld([&] { EXPECT_TRUE(FrameIsVisible(picture)) << "veiled, not hidden"; });
    EXPECT_FALSE(drawn(picture));
    InWorld([&] {
        EffectFloaterState state{};
        // This ASSERT leaves only the lambda, not the test; it keeps the two checks below from
        // reading a state that was not filled.
        ASSERT_TRUE(GmEffectFloaterGetState(kept, &state));
        EXPECT_FALSE(state.ended);
        EXPECT_FLOAT_EQ(state.elapsed, 0);
    });
    Tick(1000);
    EXPECT_FALSE(shown(kept));
    EXPECT_TRUE(drawn(picture));
    EXPECT_EQ(models(picture), before) << "the picture kept its drawn content";
}
