// Agent events, equipment, statistics and sounds: the messages through the
// scripted peer as a table of {messages, UI messages, agent-view calls},
// the statistics' delayed commit, the 3-D sounds' life, facing, and the
// refusal of values outside their tables.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"

#include "tests/TestUtil/Model/PreloadLog.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include <cmath>
#include <functional>

// Both bits print as they are stored, masked but not shifted: in the AgentKinds case a value of 3
// shows as 1 and 2, not 1 and 1.
inline std::ostream& operator<<(std::ostream& out, const CharUiAgentKind0& p) {
    return out << "{" << p.agent << ", " << p.bit0 << ", " << p.bit1 << "}";
}
// The known word comes from the bit array of message 219. With the word 0x0c, bits 2 and 3 are
// set, so skill 3 prints 1 and skill 4 prints 0.
inline std::ostream& operator<<(std::ostream& out, const CharUiSkillShown& p) {
    return out << "{" << p.agent << ", " << p.skill << ", " << p.known << "}";
}

namespace {

using Strings = std::vector<std::string>;

constexpr uint32_t A = 20;  // a character of player 8 at (100, 100)
constexpr uint32_t B = 21;  // a character of player 9 at (100, 200)

// Message 160 carries type, agent, source, value, which is not the order of the parameters:
// Event(20, 8, 3) sends {20, 20, 3, 8}, the second 20 being agent A. Swapping value and source in
// a new case still compiles, so check them against the expected call.
NetPeerMsg Event(uint32_t type, uint32_t value, uint32_t source = 0, uint32_t agent = A) {
    return {160, {type, agent, source, value}};
}
// Message 163 has the layout of message 160 with the float's bit pattern in the last word. A value
// left by event 10 goes to one float event that takes it: in FloatEffects type 52 shows 0 for it
// and leaves it pending, and the following type 56 shows the 7.
NetPeerMsg Float(uint32_t type, float value, uint32_t source = 0) {
    return {163, {type, A, source, AgentMsgBits(value)}};
}
// The type comes before the file here but after it in message 350. The file only matters to
// costume items in these tests, so it has a default.
NetPeerMsg Item(uint32_t id, uint32_t type, uint32_t file = 100) {
    return {350, {id, file, type, 1u, 0u, 0u, 0u, 0u, 0u}};
}

class CharEvent : public CCharCliItemFixture {
protected:
    // The base fixture must be set up first, since the recorders and the agents created here rest
    // on it.
    void SetUp() override {
        CCharCliItemFixture::SetUp();
        // A typed id prints its payload in braces, an id left untyped, such as 0x66, prints as
        // p1=. Id 0x6c shares the two-word shape although its first word is a mask and not an
        // agent.
        for (uint32_t n : {0x25u, 0x31u, 0x32u, 0x42u, 0x46u, 0x6cu})
            m_ui.Typed<CharUiAgentValue>(n);
        m_ui.Typed<CharUiAgentKind0>(CHAR_UI_AGENT_KIND_0);
        // The id is the base plus the kind: kind 1 arrives as 0x41 and kind 5 as 0x45, while kind
        // 6 broadcasts nothing.
        m_ui.Typed<CharUiAgent>(CHAR_UI_AGENT_KIND_0 + 1);
        m_ui.Typed<CharUiSkillShown>(CHAR_UI_SKILL_SHOWN);
        m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
        CreateChar(A, CHAR_CLASS_PLAYER_BASE + 8, TEAM, 100.0f, 100.0f);
        CreateChar(B, CHAR_CLASS_PLAYER_BASE + 9, TEAM, 100.0f, 200.0f);
        // Creating the agents makes view calls of its own. They are dropped here so that a test
        // sees just the calls its messages cause.
        m_av.Take();
    }
};

// One row of the message table: what to send and everything that must come out of it, in order. An
// empty list is an expectation too, namely that nothing is announced or called.
struct EventCase {
    const char* name;
    // Sent before the messages under test to leave state behind, such as a pending argument or a
    // pool hero. Their own output is not part of the expected lists: the hero messages in Levels
    // announce the hero, yet that row expects no UI message.
    std::vector<NetPeerMsg> setup;
    std::vector<NetPeerMsg> msgs;
    Strings ui;
    // The agent follows the call's name, or the operation for OnEvent and OnFloatEvent. That
    // operation can differ from the event type: event 57 arrives as operation 45, and events 41
    // and 42 both arrive as 41, told apart by 0 or 1.
    Strings av;
    // The empty default lets a row end after its lists and still be callable, as an empty
    // std::function would throw when called.
    std::function<void()> check = [] {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

// Several rows turn on arguments that wait for a later event and are used up by it. After event 23
// with 9, the first event 22 carries the 9 and the second carries 0. Of events 25, 26 and 27 the
// later two win over 25 and change the operation shown, as in 22/26. Event 28 sends operation 22
// with the 2 of event 24 and with 25, which is the waiting 9 plus 16, and the event 22 after it
// finds both gone.
const EventCase s_eventCases[] = {
    {"LookWord0",
     {},
     {{159, {0u, A, 77u}}},
     {},
     {"ApplyLook 20 77"},
     [] { EXPECT_EQ(CharCliAgentGetComposite(A), 77u); }},
    {"LookComponentAndColour",
     {},
     {Event(14, 99, 2), Event(15, 5, 4)},
     {},
     {"ApplyLook 20 99", "ApplyLook 20 5"},
     [] {
         // The view call shows only the new value, so the getters are what prove the index: the
         // source word of the event picks the component, 2 for the file and 4 for the colour.
         EXPECT_EQ(CharCliAgentGetComponentFileId(A, 2), 99u);
         EXPECT_EQ(CharCliAgentGetComponentColor(A, 4), 5u);
     }},
    {"AgentOnlyOperations",
     {},
     {Event(3, 1), Event(57, 1), Event(59, 1)},
     {},
     {"OnEvent 3 20 0 0 0", "OnEvent 45 20 0 0 0", "OnEvent 59 20 0 0 0"}},
    {"ValueOperations",
     {},
     {Event(11, 8), Event(66, 9)},
     {},
     {"OnEvent 11 20 8 0 0", "OnEvent 66 20 9 0 0"}},
    {"SourceOperations",
     {},
     {Event(20, 8, 3), Event(21, 8, 3), Event(38, 2, 3), Event(54, 4)},
     {},
     {"OnEvent 20 20 3 8 0", "OnEvent 20 20 20 8 0", "OnEvent 38 20 3 2 0", "OnEvent 54 20 0 4 0"}},
    {"Auras", {}, {Event(6, 5), Event(7, 5)}, {}, {"SetAura 20 5 1", "SetAura 20 5 0"}},
    {"PoolRangesShareOneOperation",
     {},
     {Event(41, 50), Event(42, 60)},
     {},
     {"OnEvent 41 20 0 50 0", "OnEvent 41 20 1 60 0"}},
    {"PendingArgument23ThenBase",
     {Event(23, 9)},
     {Event(22, 3), Event(22, 4)},
     {},
     {"OnEvent 22 20 3 0 9", "OnEvent 22 20 4 0 0"}},
    {"Pending26WinsOver25",
     {Event(25, 6), Event(26, 7), Event(24, 1)},
     {Event(22, 3)},
     {},
     {"OnEvent 22/26 20 3 7 0"}},
    {"Pending27WinsOver25",
     {Event(25, 6), Event(27, 8)},
     {Event(22, 3)},
     {},
     {"OnEvent 22/27 20 3 8 0"}},
    {"Pending25", {Event(25, 6)}, {Event(22, 3)}, {}, {"OnEvent 22/25 20 3 6 0"}},
    {"Event28MarksTheBase",
     {Event(23, 9), Event(24, 2)},
     {Event(28, 3), Event(22, 1)},
     {},
     {"OnEvent 22 20 3 2 25", "OnEvent 22 20 1 0 0"}},
    {"HealthFull", {}, {Event(32, 0)}, {}, {"SetStatRate 20 1 0", "SetStatValue 20 1 1"}},
    {"Event35", {}, {Event(35, 0)}, {}, {"OnFloatEvent 35 20 0 0.4 0 0 0"}},
    {"Levels",
     {{115, {7u, 12u, 0u, 0u, 0u, 0u, std::string(), 0u, 0u}}, {114, {7u, A, 1u, 0u}}},
     {Event(36, 12), Event(37, 13)},
     {},
     {"SetLevel 20 12", "GainLevel 20 13"},
     [] { EXPECT_EQ(CharCliHeroPoolFind(7)->level, 13u); }},
    {"Event48ToTheInterface", {}, {Event(48, 6)}, {"0x25 {20, 6}"}, {}},
    {"Event64KeepsTheAgent",
     {},
     {Event(64, 0)},
     {},
     {},
     [] { EXPECT_EQ(CharCliGetEventAgent64(), A); }},
    {"TypesPast66DoNothingMore", {}, {Event(67, 1)}, {}, {}},
    {"SyntheticClientSkipsTheView",
     {{91, {CHAR_CLIENT_FLAG_SYNTH}}},
     {{159, {0u, A, 77u}}, Float(62, 0.5f)},
     {},
     {},
     [] { EXPECT_EQ(CharCliAgentGetComposite(A), 0u); }},
    {"PendingValueGoesToOneFloatEvent",
     {Event(10, 7)},
     {Float(16, 1.5f, 3), Float(17, 1.5f)},
     {},
     {"OnFloatEvent 16 20 3 1.5 7 0 0", "OnFloatEvent 16 20 0 1.5 0 1 0"}},
    {"FloatStatistics",
     {},
     {Float(33, 0.5f), Float(44, 2.0f), Float(62, 0.25f)},
     {},
     {"SetStatValue 20 0 0.5", "SetStatRate 20 1 2", "ChangeStat 20 0 0.25"}},
    {"FloatEffects",
     {Event(10, 7)},
     {Float(52, 0.5f, 3), Float(56, 0.5f), Float(61, 2.0f), Float(63, 3.0f)},
     {},
     {"OnFloatEvent 52 20 3 0.5 0 0 0", "OnFloatEvent 52 20 0 0.5 7 1 1",
      "OnFloatEvent 61 20 0 2 0 0 0", "OnFloatEvent 35 20 0 3 0 0 0"}},
    {"AgentValuePairs",
     {},
     {{147, {A, 1u}}, {147, {A, 2u}}},
     {"0x46 {20, 1}", "0x46 {20, 2}"},
     {},
     [] { EXPECT_EQ(CharCliAgentGetValue(A), 2u); }},
    {"ViewValues",
     {},
     {{53, {A, AgentMsgBits(1.5f), 0u}},
      {72, {A, 1u}},
      {166, {A, 1u, 2u}},
      {167, {A, 1u, 2u}},
      {169, {A, 77u}},
      {190, {A}},
      {190, {0u}}},
     {},
     {"SetBaseModifier 20 1.5 0", "SetVisible 20 1", "SetPlayerInfo 20 1 2", "OnMessage167 20 1 2",
      "PlayFile 20 #77 4", "OnMessage190 20"}},
    {"PositionedViewValues",
     {},
     {{161, {AgentMsgVec(1.0f, 2.0f), 3u, A, 4u, 5u, 6u}},
      {164, {A, AgentMsgVec(1.0f, 2.0f), 3u, AgentMsgBits(0.5f), 6u, 7u, 0u}}},
     {},
     {"OnMessage161 1 2 3 20 4 5 6", "QueueAction11 20 1 2 3 0.5 6 7"}},
    {"Mannequins",
     {},
     {{135, {2u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u}},
      {137,
       {2u, std::vector<uint32_t>{AgentMsgBits(1.0f), AgentMsgBits(2.0f), AgentMsgBits(3.0f)},
        AgentMsgVec(4.0f, 5.0f)}},
      {136, {2u}}},
     {},
     {"MannequinSet 2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "MannequinPlace 2 1 2 3 4 5",
      "MannequinRemove 2"}},
    {"AgentKinds",
     {},
     {{131, {A, 0u, 3u}},
      {131, {A, 1u, 3u}},
      {131, {A, 2u, 3u}},
      {131, {A, 5u, 3u}},
      {131, {A, 6u, 3u}}},
     {"0x40 {20, 1, 2}", "0x41 {20}", "0x42 {20, 3}", "0x45"},
     {}},
    {"SkillShownWithWhetherItIsKnown",
     {{219, {NetPeerWordArray({0x0cu})}}},
     {{130, {A, 3u}}, {130, {A, 4u}}},
     {"0xa5 {20, 3, 1}", "0xa5 {20, 4, 0}"},
     {}},
    {"StatisticVisibility",
     {{239, {0xffu, 0xffu}}},
     {{239, {0x1u, 0x3u}}},
     {"0x6c {3, 253}"},
     {},
     [] {
         // Message 239 is a value and a mask, and only masked bits change. From 0xff, value 1
         // under mask 3 sets bit 0 and clears bit 1: (0xff & ~3) | 1 = 0xfd, the 253 in the UI
         // message.
         EXPECT_EQ(CharCliGetDisplayFlags(), 0xfdu);
         EXPECT_TRUE(CharCliTestStatVis(0));
         // Bit n of the flags stands for statistic n, so the cleared bit 1 hides statistic 1
         // alone.
         EXPECT_FALSE(CharCliTestStatVis(1));
     }},
};

class CharEventMessages : public CharEvent, public ::testing::WithParamInterface<EventCase> {};

TEST_P(CharEventMessages, StateAndCalls) {
    const EventCase& c = GetParam();
    // The state check comes after the run because it reads what the whole message list has left
    // behind.
    RunCase(c.setup, c.msgs, c.ui, &c.av);
    c.check();
}

// GoogleTest requires the generated test suffixes to be unique and made of letters, digits and
// underscores, so a new row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Messages, CharEventMessages, ::testing::ValuesIn(s_eventCases),
                         CharCaseName());

// Messages 109, 110 and 111 write two, nine or one equipment property, and each property is mapped
// to a display slot before the view hears of it.
TEST_F(CharEvent, EquipmentGoesToDisplaySlots) {
    Send(Item(40, CHAR_ITEM_TYPE_HELD));
    Send(Item(41, CHAR_ITEM_TYPE_HELD));
    Send(Item(42, 2));
    // Discards what the item messages may have announced, leaving only the equipment's own
    // messages for the next check.
    m_ui.TakeText();
    // The nine words after the agent are properties 0 to 8. Property 3 goes to display slot 5, 4
    // to 3, 5 to 6 and 6 to 4, the others keep their number, and a zero clears the slot. Items 43
    // and 44 were never described to the client, and their ids are still passed on.
    Send({110, {A, 40u, 0u, 0u, 43u, 44u, 0u, 0u, 0u, 0u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x31 {20, 40}"});
    EXPECT_EQ(m_av.Take(),
              (Strings{"SetEquipment 20 0 40", "ClearEquipment 20 1", "ClearEquipment 20 2",
                       "SetEquipment 20 5 43", "SetEquipment 20 3 44", "ClearEquipment 20 6",
                       "ClearEquipment 20 4", "ClearEquipment 20 7", "ClearEquipment 20 8"}));
    // The getter takes the display slot, not the property: 43 came in as property 3 and is read
    // back from slot 5.
    EXPECT_EQ(CharCliAgentGetEquipment(A, 5), 43u);

    // A held item replaced by another announces only the new one; by an
    // item of another type, the loss.
    Send({111, {A, 0u, 41u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x31 {20, 41}"});
    Send({109, {A, 42u, 7u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x32 {20, 0}"});
    Send({111, {A, 0u, 0u}});
    // Slot 0 held item 42, which is not of the held type. Its loss had been announced when it
    // replaced item 41, so emptying the slot says nothing more.
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(m_av.Take(), (Strings{"SetEquipment 20 0 41", "SetEquipment 20 0 42",
                                    "SetEquipment 20 1 7", "ClearEquipment 20 0"}));
}

TEST_F(CharEvent, CostumeAurasFollowTheCostumeSlots) {
    uint32_t set = 0;
    // The set is searched for in the costume table instead of being fixed, so the test follows
    // changes in that data. The loop stops at the first hat with an aura.
    for (uint32_t s = 1; s <= COSTUME_HAT_COUNT && !set; ++s)
        if (ConstCostumeGetHatAura(s) != COSTUME_NO_AURA)
            set = s;
    if (!set)
        GTEST_SKIP() << "the hat costumes carry no aura";
    const uint32_t aura = ConstCostumeGetHatAura(set);
    CModelPreloadLog preloads;
    // For a costume item the file word is the costume set number, which is how the aura is looked
    // up.
    Send(Item(50, 0, set));
    Send(Item(51, 0, set));
    Send({111, {A, 8u, 50u}});
    Send({111, {A, 8u, 51u}});
    Send({111, {A, 8u, 0u}});
    const std::string on = "SetAura 20 " + std::to_string(aura) + " 1";
    const std::string off = "SetAura 20 " + std::to_string(aura) + " 0";
    // The aura is switched before the equipment call. Replacing one costume by another of the same
    // set still turns the aura off and on again, and taking it off ends with the aura off.
    EXPECT_EQ(m_av.Take(), (Strings{on, "SetEquipment 20 8 50", off, on, "SetEquipment 20 8 51",
                                    off, "ClearEquipment 20 8"}));
    EXPECT_EQ(preloads.Take().size(), 2u);
}

// Message 233 carries the whole table, so missing statistics are filled with zeros. The position
// in the list is the statistic's number.
NetPeerMsg Stats(std::vector<uint32_t> values) {
    values.resize(CHAR_STATS);
    return {233, NetPeerValues(values.begin(), values.end())};
}

TEST_F(CharEvent, StatisticsCommitOnceTheViewIsIdle) {
    CreateControlled();
    // The first report is taken silently; later ones announce what changed.
    Send(Stats({1, 2, 0, 4}));
    EXPECT_TRUE(m_ui.TakeText().empty());
    // Against the first report, statistic 1 goes from 2 to 5 and is announced, statistic 2 goes
    // from 0 to 6, and statistics 0 and 3 are unchanged.
    Send(Stats({1, 5, 6, 4}));
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x66 p1=1"}) << "statistic 2 was 0: stored silently";
    EXPECT_EQ(CharCliGetStat(2), 6u);
    // Statistic 3 is 4 and statistic 1 is 5 here. Compare the end of the test, where both are 0
    // and the result is 4.
    EXPECT_EQ(CharCliCompareStat3To1(), 0u);

    // From here the view keeps the idle callback until RunIdle, which opens the gap between a
    // change and its commit.
    m_av.SetDeferIdle(true);
    Send({238, {2u, 3u}});
    // The step is unsigned, and minus one works by wrapping around: 3 and -1 add up to 2, which
    // takes statistic 2 from 6 to 8.
    Send({238, {2u, uint32_t(-1)}});
    Send({238, {5u, 4u}});
    Send({238, {0u, 2u}});
    // Four changes ask for a single idle callback. The gains shown at once are those of statistics
    // 5 and 0, on agent 5, the controlled character.
    EXPECT_EQ(m_av.Take(), (Strings{"CallWhenIdle", "ShowStatGainKind 5 3 4", "ShowStatGain 5 2"}));
    EXPECT_EQ(CharCliGetStat(2), 6u) << "shown only at the commit";
    EXPECT_EQ(m_av.RunIdle(), 1u);
    // The commit announces in order of statistic, 0, 2, 5, not in order of arrival, and names
    // statistic 2 once for its two changes.
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x66", "0x66 p1=2", "0x66 p1=5"}));
    EXPECT_EQ(CharCliGetStat(2), 8u);

    // Statistic 9 is also shown on the chat channel with its step.
    Send({238, {9u, 12u}});
    m_av.RunIdle();
    const std::string text = CodedToText(TextEncodeFormat(84410, {TextNum(1, 12), TextNum(2, 10)}));
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x66 p1=9", "0x7f {10, " + text + "}"}));

    // A reset while a commit waits: the commit finds nothing to do.
    Send({238, {3u, 1u}});
    CharCliContextReset();
    // The callback still runs after the reset, so it has to cope with an emptied list of changes.
    EXPECT_EQ(m_av.RunIdle(), 1u);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(CharCliGetStat(3), 0u);
    EXPECT_EQ(CharCliCompareStat3To1(), 4u);
}

TEST_F(CharEvent, SoundsPlayUntilTheyEndOrTheReset) {
    CSndCallLog sounds;
    Send({168, {AgentMsgVec(1.0f, 2.0f), 0u, 77u}});
    Send({168, {AgentMsgVec(3.0f, 4.0f), 1u, 78u}});
    EXPECT_EQ(sounds.Take(), (Strings{"Play3d #77 1 2 0 flags 1 last 0 -> 1",
                                      "Play3d #78 3 4 0 flags 1 last 0 -> 2"}));
    // Finishing a sound does not close its handle. That happens when the next sound is started,
    // which is why Close 1 comes just before the third Play3d, and the count stays at 2.
    sounds.Finish(1);
    Send({168, {AgentMsgVec(5.0f, 6.0f), 0u, 79u}});
    EXPECT_EQ(sounds.Take(), (Strings{"Close 1", "Play3d #79 5 6 0 flags 1 last 0 -> 3"}));
    EXPECT_EQ(CharCliGetSoundCount(), 2u);
    CharCliContextReset();
    EXPECT_EQ(sounds.Take(), (Strings{"Stop 2 500", "Close 2", "Stop 3 500", "Close 3"}));
    EXPECT_EQ(CharCliGetSoundCount(), 0u);

    for (uint32_t n = 0; n < CHAR_SOUND_LIMIT; ++n)
        Send({168, {AgentMsgVec(1.0f, 2.0f), 0u, 77u}});
    sounds.Take();
    // Capturing starts after the limit is filled, so the one line counted belongs to the sound
    // that was turned away.
    CLogCapture log;
    Send({168, {AgentMsgVec(1.0f, 2.0f), 0u, 77u}});
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_TRUE(sounds.Take().empty()) << "no sound past the limit";
}

TEST_F(CharEvent, AgentValueReportsKeepOnePairPerAgent) {
    // Repeated reports for one agent never fill the table against others.
    for (uint32_t n = 0; n <= CHAR_AGENT_VALUE_LIMIT; ++n)
        Send({147, {A, n}});
    Send({147, {B, 7u}});
    EXPECT_EQ(CharCliAgentGetValue(A), CHAR_AGENT_VALUE_LIMIT);
    EXPECT_EQ(CharCliAgentGetValue(B), 7u);
    // That is limit + 1 reports for A and one for B.
    EXPECT_EQ(m_ui.TakeIds().size(), CHAR_AGENT_VALUE_LIMIT + 2) << "every report is announced";
}

TEST_F(CharEvent, ControlledCharacterFacesTheSourceAndRemembersIt) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    m_mission.playerId = 7;
    Send({89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Me")}});
    m_av.Take();
    EXPECT_FALSE(CharCliPlayerRecentEvent());
    EXPECT_EQ(CharCliPlayerTestMoveFlag(), 0u);
    Send({92, {5u, B, 9u}});
    // A is not the controlled character, so this one makes no view call, unlike the same message
    // for agent 5 above.
    Send({92, {A, B, 9u}});
    Send({190, {5u}});
    EXPECT_EQ(m_av.Take(), (Strings{"OnControlledValue 21 9", "OnMessage190 5"}));
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7 p1=5"});

    // Agent 5 stands at (100, 100) facing +x; B is at (100, 200).
    Send(Event(4, 0, B, 5));
    EXPECT_TRUE(CharCliPlayerRecentEvent());
    Run(1000);
    float x = 0.0f, y = 0.0f;
    AgentGetFacing(&x, &y, 5);
    // From (100, 100) to (100, 200) the direction is straight along +y, an angle of half pi.
    EXPECT_NEAR(std::atan2(y, x), 1.5707964f, 1e-3f);
    Run(CHAR_RECENT_EVENT_MS);
    EXPECT_FALSE(CharCliPlayerRecentEvent());
    Send(Event(8, 1, 0, 5));
    EXPECT_EQ(CharCliPlayerTestMoveFlag(), 1u);
}

// Values outside their tables: one Error line each, nothing changed, no
// view call, the connection kept.
TEST_F(CharEvent, RefusesValuesOutsideTheirTables) {
    struct Case {
        NetPeerMsg msg;
        const char16_t* reason;
    };
    // Each index is the first one past its table or well beyond it, and agent 999 was never
    // created. For message 53 the first factor must be above zero, while the second may be zero,
    // as ViewValues shows, but not negative. The word 0x7fc00000 is the bit pattern of a quiet
    // NaN.
    const Case cases[] = {
        {Event(14, 1, CHAR_LOOK_COMPONENTS), u"look component index out of range"},
        {Event(15, 1, 9), u"look component index out of range"},
        {{238, {CHAR_STATS, 1u}}, u"statistic out of range"},
        {{111, {A, CHAR_EQUIP_PROPS, 1u}}, u"equipment property out of range"},
        {{111, {999u, 0u, 1u}}, u"not a character agent"},
        {{110, {999u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}}, u"not a character agent"},
        {{53, {A, AgentMsgBits(0.0f), 0u}}, u"factor not positive"},
        {{53, {A, AgentMsgBits(1.0f), AgentMsgBits(-1.0f)}}, u"factor not positive"},
        {{53, {999u, AgentMsgBits(1.0f), 0u}}, u"not a character agent"},
        {{164, {999u, AgentMsgVec(1.0f, 2.0f), 0u, 0u, 0u, 0u, 0u}},
         u"neither a character nor a gadget"},
        {{164, {A, AgentMsgVec(NAN, 2.0f), 0u, 0u, 0u, 0u, 0u}}, u"not a number"},
        {{167, {999u, 1u, 2u}}, u"neither a character nor a gadget"},
        {{168, {AgentMsgVec(1.0f, 2.0f), 0u, 0u}}, u"file id out of range"},
        {{168, {AgentMsgVec(INFINITY, 2.0f), 0u, 7u}}, u"not a number"},
        {{169, {A, 0u}}, u"file id out of range"},
        {{137, {1u, std::vector<uint32_t>{0x7fc00000u, 0u, 0u}, AgentMsgVec(1.0f, 2.0f)}},
         u"not a number"},
        {{147, {0u, 1u}}, u"agent id out of range"},
        {{166, {0u, 1u, 2u}}, u"agent id out of range"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.msg, c.reason);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_TRUE(m_av.Take().empty());
    // Component 0 is still empty, so a refused index did not wrap round to the start of the table.
    EXPECT_EQ(CharCliAgentGetComponentFileId(A, 0), 0u);
    EXPECT_EQ(CharCliGetStat(0), 0u);
}

}  // namespace
