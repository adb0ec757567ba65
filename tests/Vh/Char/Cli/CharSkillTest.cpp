// Skill bars and the skill inventory: the server's updates as a table of
// {messages, expected state, UI messages, agent-view calls}, the player's
// bar edits and their game messages, adrenaline and recharge on the
// context's clock, and the refusal of server values the client cannot use.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/MdlPreload.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstSkill.h"

#include <functional>

// The payloads as the recorder prints them (found by argument lookup).
inline std::ostream& operator<<(std::ostream& out, const CharUiSkillCopy& p) {
    return out << "{" << p.skill << ", " << p.copy << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiSkillCopyAdded& p) {
    // Only the third field is hexadecimal, and the stream returns to decimal afterwards, since
    // std::hex would otherwise stick and change the numbers printed later. A value with all bits
    // set shows as ffffffff.
    return out << "{" << p.skill << ", " << p.copy << ", " << std::hex << p.none << std::dec << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiAdrenalineGained& p) {
    return out << "{" << p.agent << ", " << p.strike << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiHotKeyFlag& p) {
    return out << "{" << p.agent << ", " << p.hotKey << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiSkillCopyState& p) {
    return out << "{" << p.agent << ", " << p.skill << ", " << p.copy << ", " << p.on << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiSkillRecharge& p) {
    // An endless recharge prints as "inf" for both times, and 1.5 seconds of 20 prints as "1.5,
    // 20".
    return out << "{" << p.agent << ", " << p.skill << ", " << p.copy << ", " << p.seconds << ", "
               << p.total << "}";
}

namespace {

using Strings = std::vector<std::string>;

// Skills of the constant tables picked by what the tests need of them.
uint32_t AdrenalineSkill() {
    // The search runs on the first call only, so setup, message and expectation agree on one id. A
    // requirement of at least 100 leaves room for the amounts used below, such as 30 or 60,
    // without reaching the cap.
    static const uint32_t id =
        FindSkill([](const ConstSkill& s) { return (s.adrenaline & 0xffff) >= 100; });
    return id;
}
uint32_t PlainSkill() {
    // A skill with no requirement takes no part in adrenaline gains, which is what
    // AdrenalineWithoutTakersIsQuiet depends on.
    static const uint32_t id =
        FindSkill([](const ConstSkill& s) { return (s.adrenaline & 0xffff) == 0; });
    return id;
}

constexpr uint32_t SKILL_AGENT = 5;  // the controlled character
// An agent other than the controlled one. Server messages about pending skills take effect on it,
// whereas they are ignored for SKILL_AGENT.
constexpr uint32_t HERO = 40;
constexpr uint32_t SKILL_START_MS = 100000;

// Puts time under the test's control, registers how each skill payload is printed, and makes
// SKILL_AGENT the controlled agent. HERO starts without a skill bar, so a test has to send one
// with the reset flag first.
class CharSkill : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        // TearDown switches this back, so the setting does not outlast the test.
        TimeUseContextClock(true);
        TimeStart(TIME_2001, SKILL_START_MS);
        // The registered type decides how the recorder prints a message. One without a type shows
        // its raw argument, as "0x54 p1=..." does in the conversion test.
        m_ui.Typed<CharUiAgent>(CHAR_UI_SKILL_BAR);
        m_ui.Typed<CharUiAgent>(CHAR_UI_ADRENALINE);
        m_ui.Typed<CharUiSkillCopy>(CHAR_UI_SKILL_COPY_GONE);
        m_ui.Typed<CharUiSkillCopyAdded>(CHAR_UI_SKILL_COPY_ADDED);
        m_ui.Typed<CharUiAdrenalineGained>(CHAR_UI_ADRENALINE_GAINED);
        m_ui.Typed<CharUiHotKeyFlag>(CHAR_UI_HOTKEY_FLAG);
        m_ui.Typed<CharUiSkillCopyState>(CHAR_UI_SKILL_PENDING);
        m_ui.Typed<CharUiSkillCopyState>(CHAR_UI_SKILL_ACTIVE);
        m_ui.Typed<CharUiSkillRecharge>(CHAR_UI_SKILL_RECHARGE);
        // Message 89 ties player 7 to SKILL_AGENT, and with the mission's player id also 7 that
        // agent becomes the controlled one.
        m_mission.playerId = 7;
        ASSERT_EQ(Deliver(89, {7u, SKILL_AGENT, 0u, 0u, 0u, 0u, std::u16string(u"Me")}), 1u);
    }
    void TearDown() override {
        TimeUseContextClock(false);
        CCharCliFixture::TearDown();
    }
    // The server sends a bar with the reset flag.
    void Bar(uint32_t agent, std::vector<uint32_t> skills, std::vector<uint32_t> copies,
             uint32_t reset = 1) {
        // A failed ASSERT returns from this helper only, so the calling test carries on after it.
        ASSERT_EQ(Deliver(218, {agent, NetPeerWordArray(skills), NetPeerWordArray(copies), reset}),
                  1u);
    }
    // Packs each hot key into one number, skill * 10 + copy, so a whole bar compares as one
    // vector: skill 12 copy 1 gives 121 and an empty hot key gives 0. Copy numbers must stay below
    // 10 for this to be unambiguous.
    std::vector<uint32_t> Skills(uint32_t agent) {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            uint32_t skill = 0, copy = 0;
            CharCliSkillBarGetSkill(agent, k, &skill, &copy);
            out.push_back(skill * 10 + copy);
        }
        return out;
    }
    std::vector<uint32_t> Adrenaline(uint32_t agent) {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
            out.push_back(CharCliSkillBarGetAdrenaline(agent, k));
        return out;
    }
};

// Skills 1..3 by name in the cases: A needs adrenaline, P does not.
struct SkillHandlerCase {
    // Becomes the test's name suffix, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::function<std::vector<NetPeerMsg>()> setup;  // delivered first, effects dropped
    // These are functions because the skill ids come from a search of the constant tables. The
    // calls wait until the test runs instead of happening while the static table is initialised.
    std::function<NetPeerMsg()> msg;
    std::function<void()> check;
    std::function<Strings()> ui;
    Strings av;
};
// Found by googletest through argument lookup. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const SkillHandlerCase& c, std::ostream* out) {
    *out << c.name;
}

// Gives decimal text, matching the payload printers above, which write skill ids in decimal.
std::string SkillHex(uint32_t v) {
    return std::to_string(v);
}
// The same message as the fixture's Bar, but as a value, so that a case can place it in its setup
// list or use it as the message under test.
NetPeerMsg BarMsg(uint32_t agent, std::vector<uint32_t> skills, std::vector<uint32_t> copies,
                  uint32_t reset = 1) {
    return {218, {agent, NetPeerWordArray(skills), NetPeerWordArray(copies), reset}};
}
// Hero bar: A 0, P 0, A 1.
std::vector<NetPeerMsg> HeroBar() {
    // Two copies of one skill sit on hot keys 0 and 2 with another skill between them, so a lookup
    // by skill id alone would find the wrong hot key for copy 1. Hot keys 3 to 7 are empty.
    return {BarMsg(HERO, {AdrenalineSkill(), PlainSkill(), AdrenalineSkill()}, {0, 0, 1})};
}

// Each expected UI string starts with the message id in hexadecimal, followed by the payload. The
// server's messages name a skill and copy, while the queries take a hot key, so the checks also
// cover the mapping between the two.
const SkillHandlerCase s_skillCases[] = {
    {"BarWithResetCreatesTheState",
     [] { return std::vector<NetPeerMsg>{}; },
     [] { return HeroBar()[0]; },
     [] {
         uint32_t skill = 0, copy = 0;
         CharCliSkillBarGetSkill(HERO, 2, &skill, &copy);
         EXPECT_EQ(skill, AdrenalineSkill());
         EXPECT_EQ(copy, 1u);
         EXPECT_FALSE(CharCliSkillBarIsActive(HERO, 8 - 1));
     },
     [] { return Strings{"0x5e {40}"}; },
     {}},
    {"BarWithoutResetNeedsAState",
     [] { return std::vector<NetPeerMsg>{}; },
     [] { return BarMsg(HERO, {PlainSkill()}, {0}, 0); },
     [] {
         // Both start at 9 so that a getter which left its outputs untouched would fail: an agent
         // without a bar must read as skill 0.
         uint32_t skill = 9, copy = 9;
         CharCliSkillBarGetSkill(HERO, 0, &skill, &copy);
         EXPECT_EQ(skill, 0u);
     },
     [] { return Strings{}; },
     {}},
    {"ServerSetsOneHotKey",
     HeroBar,
     [] {
         // Copy 3 is accepted although copies 1 and 2 are not on the bar, so copy numbers need not
         // be contiguous.
         return NetPeerMsg{217, {HERO, 5u, PlainSkill(), 3u}};
     },
     [] {
         uint32_t skill = 0, copy = 0;
         CharCliSkillBarGetSkill(HERO, 5, &skill, &copy);
         EXPECT_EQ(skill * 10 + copy, PlainSkill() * 10 + 3);
     },
     [] { return Strings{"0x5e {40}"}; },
     {}},
    {"FlagBit",
     HeroBar,
     [] {
         return NetPeerMsg{100, {HERO, 3u, 1u}};
     },
     [] {
         EXPECT_TRUE(CharCliSkillBarGetHotKeyFlag(HERO, 3));
         EXPECT_FALSE(CharCliSkillBarGetHotKeyFlag(HERO, 2));
     },
     [] { return Strings{"0x5a {40, 3, 1}"}; },
     {}},
    {"FlagMaskAnnouncesEachChange",
     [] {
         auto m = HeroBar();
         m.push_back({100, {HERO, 0u, 1u}});
         return m;
     },
     [] {
         // The mask replaces all flags at once. Before it only bit 0 is set, and 0x82 has bits 1
         // and 7, so 0x01 ^ 0x82 = 0x83: hot keys 0, 1 and 7 change and are announced in ascending
         // order with their new values.
         return NetPeerMsg{101, {HERO, 0x82u}};
     },
     [] { EXPECT_TRUE(CharCliSkillBarGetHotKeyFlag(HERO, 7)); },
     [] {
         return Strings{"0x5a {40, 0, 0}", "0x5a {40, 1, 1}", "0x5a {40, 7, 1}"};
     },
     {}},
    {"ActiveMovesFromTheOldHotKey",
     [] {
         auto m = HeroBar();
         m.push_back({104, {HERO, PlainSkill(), 0u}});
         return m;
     },
     [] {
         return NetPeerMsg{104, {HERO, AdrenalineSkill(), 1u}};
     },
     [] {
         EXPECT_TRUE(CharCliSkillBarIsActive(HERO, 2));
         EXPECT_FALSE(CharCliSkillBarIsActive(HERO, 1));
     },
     [] {
         // The old hot key is announced as off before the new one is announced as on, so a
         // listener does not see two active skills at once.
         return Strings{"0x5c {40, " + SkillHex(PlainSkill()) + ", 0, 0}",
                        "0x5c {40, " + SkillHex(AdrenalineSkill()) + ", 1, 1}"};
     },
     {}},
    {"SameActiveAgainIsQuiet",
     [] {
         auto m = HeroBar();
         m.push_back({104, {HERO, PlainSkill(), 0u}});
         return m;
     },
     [] {
         // Naming the hot key that is already active changes nothing, so nothing is announced.
         return NetPeerMsg{104, {HERO, PlainSkill(), 0u}};
     },
     [] { EXPECT_TRUE(CharCliSkillBarIsActive(HERO, 1)); },
     [] { return Strings{}; },
     {}},
    {"ActiveCleared",
     [] {
         auto m = HeroBar();
         m.push_back({104, {HERO, PlainSkill(), 0u}});
         return m;
     },
     [] {
         // The message carries only the agent. The skill and copy in the announcement come from
         // the hot key that was active.
         return NetPeerMsg{105, {HERO}};
     },
     [] { EXPECT_FALSE(CharCliSkillBarIsActive(HERO, 1)); },
     [] { return Strings{"0x5c {40, " + SkillHex(PlainSkill()) + ", 0, 0}"}; },
     {}},
    {"PendingCountsRequests",
     [] {
         auto m = HeroBar();
         m.push_back({228, {HERO, PlainSkill(), 0u}});
         m.push_back({228, {HERO, PlainSkill(), 0u}});
         return m;
     },
     [] {
         // Two requests raised the count to 2 and this answer lowers it to 1. The pending state is
         // announced only when it changes, so the UI hears nothing yet.
         return NetPeerMsg{226, {HERO, PlainSkill(), 0u}};
     },
     [] { EXPECT_TRUE(CharCliSkillBarIsPending(HERO, 1)) << "one request still in flight"; },
     [] { return Strings{}; },
     {}},
    {"PendingAnsweredLast",
     [] {
         auto m = HeroBar();
         m.push_back({228, {HERO, PlainSkill(), 0u}});
         return m;
     },
     [] {
         // Answers the only request: the count goes from 1 to 0 and the hot key is announced as no
         // longer pending.
         return NetPeerMsg{227, {HERO, PlainSkill(), 0u}};
     },
     [] { EXPECT_FALSE(CharCliSkillBarIsPending(HERO, 1)); },
     [] { return Strings{"0x5b {40, " + SkillHex(PlainSkill()) + ", 0, 0}"}; },
     {}},
    {"PendingOfTheControlledAgentIsTheClients",
     [] { return std::vector<NetPeerMsg>{BarMsg(SKILL_AGENT, {PlainSkill()}, {0})}; },
     [] {
         // For the controlled agent the server's message leaves the pending state alone, and it is
         // dropped without a log line.
         return NetPeerMsg{228, {SKILL_AGENT, PlainSkill(), 0u}};
     },
     [] { EXPECT_FALSE(CharCliSkillBarIsPending(SKILL_AGENT, 0)); },
     [] { return Strings{}; },
     {}},
    {"AdrenalineGainedThenCommitted",
     HeroBar,
     [] {
         return NetPeerMsg{207, {HERO, 30u}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 0), 30u); },
     [] {
         // The gain is announced with a strike of 25 although 30 points are stored. The second
         // message comes from the commit passed to CallWhenIdle, which runs at once here because
         // the view is not deferring.
         return Strings{"0x58 {40, 25}", "0x59 {40}"};
     },
     {"CallWhenIdle"}},
    {"AdrenalineWithoutTakersIsQuiet",
     [] { return std::vector<NetPeerMsg>{BarMsg(HERO, {PlainSkill()}, {0})}; },
     [] {
         // No skill on the bar can take adrenaline, so there is neither a gain message nor a
         // commit queued with the view.
         return NetPeerMsg{207, {HERO, 30u}};
     },
     [] {},
     [] { return Strings{}; },
     {}},
    {"AdrenalineSpent",
     [] {
         auto m = HeroBar();
         // Resent without the reset flag to add a third copy on hot key 3. The three copies then
         // get 30, 25 and 60.
         m.push_back(BarMsg(HERO,
                            {AdrenalineSkill(), PlainSkill(), AdrenalineSkill(), AdrenalineSkill()},
                            {0, 0, 1, 2}, 0));
         m.push_back({209, {HERO, AdrenalineSkill(), 0u, 30u}});
         m.push_back({209, {HERO, AdrenalineSkill(), 1u, 25u}});
         m.push_back({209, {HERO, AdrenalineSkill(), 2u, 60u}});
         return m;
     },
     [] {
         return NetPeerMsg{210, {HERO, AdrenalineSkill(), 1u}};
     },
     [] {
         // Spending copy 1 empties it and takes 25 from each other copy: 30 becomes 5 and 60
         // becomes 35. One announcement covers the whole bar.
         EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 0), 5u);
         EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 2), 0u);
         EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 3), 35u);
     },
     [] { return Strings{"0x59 {40}"}; },
     {}},
    {"AdrenalineCleared",
     [] {
         auto m = HeroBar();
         m.push_back({209, {HERO, AdrenalineSkill(), 0u, 30u}});
         return m;
     },
     [] {
         return NetPeerMsg{208, {HERO}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 0), 0u); },
     [] { return Strings{"0x59 {40}"}; },
     {}},
    {"RechargeStartedDropsAdrenaline",
     [] {
         auto m = HeroBar();
         m.push_back({209, {HERO, AdrenalineSkill(), 0u, 30u}});
         return m;
     },
     [] {
         return NetPeerMsg{229, {HERO, AdrenalineSkill(), 0u, 12u}};
     },
     [] {
         // Starting a recharge drops the adrenaline of that copy, and the adrenaline message
         // precedes the recharge message. The clock stands still during the case, so all 12
         // seconds remain as 12000 ms.
         EXPECT_EQ(CharCliSkillBarGetAdrenaline(HERO, 0), 0u);
         EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 12000u);
     },
     [] {
         return Strings{"0x59 {40}", "0x5d {40, " + SkillHex(AdrenalineSkill()) + ", 0, 12, 12}"};
     },
     {}},
    {"RechargeDisabled",
     HeroBar,
     [] {
         return NetPeerMsg{231, {HERO, PlainSkill(), 0u}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 1), CHAR_SKILL_RECHARGE_ENDLESS); },
     [] { return Strings{"0x5d {40, " + SkillHex(PlainSkill()) + ", 0, inf, inf}"}; },
     {}},
    {"RechargeSetInFractions",
     HeroBar,
     [] {
         // The total comes first as whole seconds, then the remaining time as the bits of a float.
         // 1.5 seconds becomes 1500 ms, while the total of 20 is only passed on to the UI.
         return NetPeerMsg{232, {HERO, PlainSkill(), 0u, 20u, AgentMsgBits(1.5f)}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 1), 1500u); },
     [] { return Strings{"0x5d {40, " + SkillHex(PlainSkill()) + ", 0, 1.5, 20}"}; },
     {}},
    {"RechargeClearedSilently",
     [] {
         auto m = HeroBar();
         m.push_back({229, {HERO, PlainSkill(), 0u, 12u}});
         return m;
     },
     [] {
         // Readiness is stored without telling the UI, unlike the start of a recharge.
         return NetPeerMsg{230, {HERO, PlainSkill(), 0u}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 1), 0u); },
     [] { return Strings{}; },
     {}},
    {"CopyOnNoHotKeyIsIgnored",
     HeroBar,
     [] {
         // Copy 4 is not on the bar. A recharge for such a copy is ignored without a log line,
         // whereas message 104 for a missing copy is refused with an error.
         return NetPeerMsg{229, {HERO, PlainSkill(), 4u, 12u}};
     },
     [] { EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 1), 0u); },
     [] { return Strings{}; },
     {}},
    {"KnownSkillsReplaced",
     [] {
         return std::vector<NetPeerMsg>{{220, {9u, 2u}}};
     },
     [] {
         // The known skills arrive as a bit set of 32-bit words: 0x0c in word 0 is skills 2 and 3,
         // and bit 0 of word 1 is skill 32. Skill 9 is not in the set, so it is forgotten.
         return NetPeerMsg{219, {NetPeerWordArray({0x0cu, 0x1u})}};
     },
     [] {
         EXPECT_EQ(CharCliSkillGetCopies(2), 1u);
         EXPECT_EQ(CharCliSkillGetCopies(32), 1u);
         EXPECT_EQ(CharCliSkillGetCopies(9), 0u) << "its count went with it";
     },
     [] { return Strings{"0x5f"}; },
     {}},
    {"CopiesAdded",
     [] { return std::vector<NetPeerMsg>{}; },
     [] {
         return NetPeerMsg{220, {9u, 3u}};
     },
     [] { EXPECT_EQ(CharCliSkillGetCopies(9), 3u); },
     [] { return Strings{"0x51 {9, 2, ffffffff}"}; },
     {}},
    {"CopiesSetToOneDropsTheCount",
     [] {
         return std::vector<NetPeerMsg>{{220, {9u, 3u}}};
     },
     [] {
         // Setting a count is silent, unlike adding copies with message 220. One copy still leaves
         // the skill known.
         return NetPeerMsg{221, {9u, 1u}};
     },
     [] { EXPECT_EQ(CharCliSkillGetCopies(9), 1u); },
     [] { return Strings{}; },
     {}},
    {"CopiesSetToZeroForgets",
     [] {
         return std::vector<NetPeerMsg>{{220, {9u, 3u}}};
     },
     [] {
         // A count of 0 removes the skill from the known set without the per-copy messages that
         // message 222 produces.
         return NetPeerMsg{221, {9u, 0u}};
     },
     [] { EXPECT_FALSE(CharCliSkillIsKnown(9)); },
     [] { return Strings{}; },
     {}},
    {"ForgetAnnouncesCopiesHighestFirst",
     [] {
         return std::vector<NetPeerMsg>{{220, {9u, 3u}}};
     },
     [] {
         return NetPeerMsg{222, {9u}};
     },
     [] { EXPECT_EQ(CharCliSkillGetCopies(9), 0u); },
     [] {
         return Strings{"0x60 {9, 2}", "0x60 {9, 1}", "0x60 {9, 0}"};
     },
     {}},
};

class CharSkillHandlers : public CharSkill,
                          public ::testing::WithParamInterface<SkillHandlerCase> {};

// Delivers the setup, drops its effects, then delivers the one message under test and compares
// state, UI messages and agent-view calls. Because the log has to be empty, a case that expects no
// change also proves that the message was ignored without an error.
TEST_P(CharSkillHandlers, StateAndAnnouncements) {
    const SkillHandlerCase& c = GetParam();
    // Opened before the setup is delivered, so an error caused by a setup message fails the case
    // too.
    CLogCapture log;
    DeliverAfter(c.setup(), c.msg());
    c.check();
    EXPECT_EQ(m_ui.TakeText(), c.ui());
    EXPECT_EQ(m_av.Take(), c.av);
    EXPECT_TRUE(log.Drain().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, CharSkillHandlers, ::testing::ValuesIn(s_skillCases),
                         [](const ::testing::TestParamInfo<SkillHandlerCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CharSkill, ResentBarKeepsTheStateOfCopiesThatStay) {
    const uint32_t a = AdrenalineSkill(), p = PlainSkill();
    Bar(HERO, {a, p, a}, {0, 0, 1});
    // One piece of each kind of state is set: adrenaline on hot key 2, a recharge on hot key 1, a
    // flag on hot key 0 and the active hot key. The resent bar then shows which kinds survive.
    ASSERT_EQ(Deliver(209, {HERO, a, 1u, 40u}), 1u);
    ASSERT_EQ(Deliver(229, {HERO, p, 0u, 5u}), 1u);
    ASSERT_EQ(Deliver(100, {HERO, 0u, 1u}), 1u);
    ASSERT_EQ(Deliver(104, {HERO, p, 0u}), 1u);

    // Copy 1 of a moves to hot key 0, p to hot key 4, copy 0 of a leaves.
    Bar(HERO, {a, 0, 0, 0, p}, {1, 0, 0, 0, 0}, 0);
    EXPECT_EQ(Skills(HERO), (std::vector<uint32_t>{a * 10 + 1, 0, 0, 0, p * 10, 0, 0, 0}));
    // State follows the pair of skill and copy, not the position: the 40 points move from hot key
    // 2 to hot key 0 with copy 1. The recharge goes along to hot key 4 in the same way.
    EXPECT_EQ(Adrenaline(HERO), (std::vector<uint32_t>{40, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 4), 5000u);
    EXPECT_FALSE(CharCliSkillBarGetHotKeyFlag(HERO, 0))
        << "flags and the active hot key start over";
    EXPECT_FALSE(CharCliSkillBarIsActive(HERO, 4));

    // With the reset flag nothing is kept.
    Bar(HERO, {a}, {1});
    // Hot key 0 holds the same skill and copy as before, so only the reset flag can explain the
    // loss of its 40 points.
    EXPECT_EQ(Adrenaline(HERO)[0], 0u);
}

TEST_F(CharSkill, RechargeRunsOnTheContextClock) {
    const uint32_t p = PlainSkill();
    Bar(HERO, {p}, {0});
    ASSERT_EQ(Deliver(229, {HERO, p, 0u, 10u}), 1u);
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 10000u);
    TimeAdvance(4000);
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 6000u);
    TimeAdvance(7000);
    // 11000 ms have passed on a 10000 ms recharge. The result stays at 1 instead of reaching 0 or
    // wrapping below it, because only the server's message 230 makes the skill ready.
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 1u)
        << "recharging until the server says ready";
    ASSERT_EQ(Deliver(230, {HERO, p, 0u}), 1u);
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 0u);

    // An end that would fall on 0 moves one millisecond on.
    TimeAdvance(0u - 10000u - TimeGetMs());
    // The clock now reads 2^32 - 10000, so adding 10000 ms wraps to exactly 0 in 32 bits. The end
    // is stored as 1 instead, which leaves 10001 ms.
    ASSERT_EQ(Deliver(229, {HERO, p, 0u, 10u}), 1u);
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 10001u);
    ASSERT_EQ(Deliver(232, {HERO, p, 0u, 0u, AgentMsgBits(0.0f)}), 1u);
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 0), 0u) << "0 seconds: ready";
}

TEST_F(CharSkill, AdrenalineShowsWhenTheViewHasCaughtUp) {
    const uint32_t a = AdrenalineSkill(), p = PlainSkill();
    // The requirement is the low 16 bits of the field, as in the skill searches above.
    const uint32_t required = ConstSkillGetData(a)->adrenaline & 0xffff;
    Bar(HERO, {a, p, a}, {0, 0, 1});
    // The second copy is recharging while the gains arrive, so it must stay at 0 when they are
    // committed.
    ASSERT_EQ(Deliver(229, {HERO, a, 1u, 10u}), 1u);
    // From here the view holds its idle callbacks until RunIdle, which returns how many it ran.
    m_av.SetDeferIdle(true);
    m_ui.TakeText();
    ASSERT_EQ(Deliver(207, {HERO, 30u}), 1u);
    // Added to the earlier 30 in 32 bits this would wrap to 14. The expected result is the full
    // requirement, so the cap has to hold against overflow as well.
    ASSERT_EQ(Deliver(207, {HERO, 0xfffffff0u}), 1u);
    EXPECT_EQ(Adrenaline(HERO)[0], 0u) << "not shown before the view's queued actions";
    EXPECT_EQ(m_av.RunIdle(), 2u);
    EXPECT_EQ(Adrenaline(HERO), (std::vector<uint32_t>{required, 0, 0, 0, 0, 0, 0, 0}))
        << "capped at the requirement; the recharging copy gains nothing";
    // Both gains are announced on delivery, ahead of both adrenaline updates, which come only when
    // the queued commits run.
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0x58 {40, 25}", "0x58 {40, 25}", "0x59 {40}", "0x59 {40}"}));

    // A commit that comes after the world was left finds nothing to show.
    ASSERT_EQ(Deliver(207, {SKILL_AGENT, 1u}), 1u);
    // The gain delivered just above met no bar and queued nothing. Only the gain after this line
    // is waiting when the context is reset, hence the single callback below.
    Bar(SKILL_AGENT, {a}, {0});
    ASSERT_EQ(Deliver(207, {SKILL_AGENT, 1u}), 1u);
    CharCliContextReset();
    EXPECT_EQ(m_av.RunIdle(), 1u);
    m_av.SetDeferIdle(false);
}

TEST_F(CharSkill, PlayerEditsTheBarInAnOutpost) {
    const uint32_t a = AdrenalineSkill(), p = PlainSkill();
    Bar(SKILL_AGENT, {a}, {0});
    // Discards what has been sent so far, so that the later count covers the player's edits alone.
    Sent();
    m_ui.TakeText();

    // The caller gives skill ids only. Copies are numbered per skill from left to right, so the
    // three entries of p become copies 0, 1 and 2 and a stays copy 0.
    const uint32_t skills[] = {p, a, p, p};
    CharCliSkillBarSet(SKILL_AGENT, 4, skills);
    EXPECT_EQ(Skills(SKILL_AGENT),
              (std::vector<uint32_t>{p * 10, a * 10, p * 10 + 1, p * 10 + 2, 0, 0, 0, 0}));
    ASSERT_EQ(Deliver(100, {SKILL_AGENT, 6u, 1u}), 1u);
    CharCliSkillBarSetHotKey(SKILL_AGENT, 6, a, 1);
    EXPECT_FALSE(CharCliSkillBarGetHotKeyFlag(SKILL_AGENT, 6)) << "a new skill clears the flag";
    ASSERT_EQ(Deliver(100, {SKILL_AGENT, 6u, 1u}), 1u);
    // The three swaps cover the three situations: two filled hot keys send message 94 naming both
    // skills, one filled and one empty send message 95 with the skill and its new hot key, and two
    // empty ones send nothing.
    CharCliSkillBarSwap(SKILL_AGENT, 0, 1);
    CharCliSkillBarSwap(SKILL_AGENT, 6, 7);
    CharCliSkillBarSwap(SKILL_AGENT, 4, 5);
    EXPECT_TRUE(CharCliSkillBarGetHotKeyFlag(SKILL_AGENT, 7)) << "the flag went along";
    EXPECT_EQ(Skills(SKILL_AGENT),
              (std::vector<uint32_t>{a * 10, p * 10, p * 10 + 1, p * 10 + 2, 0, 0, 0, a * 10 + 1}));
    const std::string sa = SkillHex(a), sp = SkillHex(p);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    // The whole-bar message carries no copy numbers, unlike the messages for single hot keys.
    EXPECT_EQ(sent[0], (NetPeerMsg{93, {5u, NetPeerWordArray({p, a, p, p})}}));
    EXPECT_EQ(NetPeerDescribe(sent[1]), "msg 92 { 5 6 " + sa + " 1 }");
    EXPECT_EQ(NetPeerDescribe(sent[2]), "msg 94 { 5 " + sp + " 0 " + sa + " 0 }");
    EXPECT_EQ(NetPeerDescribe(sent[3]), "msg 95 { 5 " + sa + " 1 7 }");
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x5e {5}", "0x5a {5, 6, 1}", "0x5e {5}", "0x5a {5, 6, 1}",
                                        "0x5e {5}", "0x5e {5}", "0x5e {5}"}))
        << "a swap of two empty hot keys still announces the bar";

    // Uses go out only on a game map, and never for an empty hot key.
    CharCliSkillBarUse(SKILL_AGENT, 0, 77);
    // The map is still an outpost, so the use is dropped even though hot key 0 is filled.
    EXPECT_TRUE(SentText().empty());
    m_mission.map = MISSION_MAP_GAME;
    CharCliSkillBarUse(SKILL_AGENT, 0, 77);
    CharCliSkillBarUseAgain(SKILL_AGENT, 7);
    CharCliSkillBarUse(SKILL_AGENT, 4, 77);
    // After the swaps hot key 0 holds copy 0 and hot key 7 copy 1 of the same skill, and the
    // messages name skill and copy instead of the hot key. The use of empty hot key 4 leaves no
    // trace.
    EXPECT_EQ(SentText(), (Strings{"msg 28 { 5 " + sa + " 0 77 }", "msg 29 { 5 " + sa + " 1 }"}));

    // Edits are the outpost's, unless the client is a synthetic one.
    CharCliSkillBarSetHotKey(SKILL_AGENT, 4, p, 0);
    CharCliSkillBarSet(SKILL_AGENT, 1, skills);
    EXPECT_TRUE(SentText().empty());
    // A refused edit changes neither the server nor the local bar.
    EXPECT_EQ(Skills(SKILL_AGENT)[4], 0u);
    ASSERT_EQ(Deliver(91, {CHAR_CLIENT_FLAG_SYNTH}), 1u);
    CharCliSkillBarSetHotKey(SKILL_AGENT, 4, p, 0);
    EXPECT_EQ(SentText(), Strings{"msg 92 { 5 4 " + sp + " 0 }"});
}

TEST_F(CharSkill, SkillsPlacedOnAGameMapPreloadTheirEffects) {
    // Any skill with at least one effect that has a model will do. The comparison with EFFECTS
    // comes first, so a slot holding that value is not looked up in the effect table.
    const uint32_t skill = FindSkill([](const ConstSkill& s) {
        for (uint32_t effect : s.effects)
            if (effect != EFFECTS && ConstEffectGetData(effect)->modelFileId)
                return true;
        return false;
    });
    std::vector<std::u16string> want;
    for (uint32_t effect : ConstSkillGetData(skill)->effects)
        if (effect != EFFECTS && ConstEffectGetData(effect)->modelFileId) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ConstEffectGetData(effect)->modelFileId, path);
            // Built with a fixed length, as in the preload callback below, so both lists compare
            // the same characters.
            want.emplace_back(path, FILE_ID_PATH_CHARS);
        }
    std::vector<std::u16string> preloaded;
    // The callback writes into a local vector through its user pointer, so it must be removed
    // before the test returns, as the last line does.
    ModelSetPreloadProc(
        [](void* user, const char16_t* path) {
            static_cast<std::vector<std::u16string>*>(user)->emplace_back(path, FILE_ID_PATH_CHARS);
        },
        &preloaded);
    Bar(HERO, {skill}, {0});
    EXPECT_TRUE(preloaded.empty()) << "not in an outpost";
    m_mission.map = MISSION_MAP_GAME;
    // The same skill is placed again after the map changed, and its models are now requested. The
    // empty second hot key adds nothing, and the paths must come in the order of the skill's
    // effects.
    Bar(HERO, {skill, 0}, {0, 0});
    EXPECT_EQ(preloaded, want);
    ModelSetPreloadProc(nullptr, nullptr);
}

TEST_F(CharSkill, ConvertedCopyLeavesTheInventoryAndTheBar) {
    const uint32_t a = AdrenalineSkill(), p = PlainSkill();
    ASSERT_EQ(Deliver(220, {p, 3u}), 1u);
    Bar(SKILL_AGENT, {p, p, p, a}, {0, 1, 2, 0});
    // Marks the last copy of p with 7 points so that it can be recognised after its number
    // changes.
    ASSERT_EQ(Deliver(209, {SKILL_AGENT, p, 2u, 7u}), 1u);
    m_ui.TakeText();
    // Copy 1 of p turns into a copy of a. The count of p falls from 3 to 2 and a becomes known
    // with one copy.
    ASSERT_EQ(Deliver(214, {a, p, 1u}), 1u);
    EXPECT_EQ(CharCliSkillGetCopies(p), 2u);
    EXPECT_EQ(CharCliSkillGetCopies(a), 1u);
    // Hot key 1 takes over the new skill as copy 0, and copy 2 of p moves down to number 1 to
    // close the gap. Hot key 3 keeps its a.
    EXPECT_EQ(Skills(SKILL_AGENT),
              (std::vector<uint32_t>{p * 10, a * 10, p * 10 + 1, a * 10, 0, 0, 0, 0}));
    EXPECT_EQ(Adrenaline(SKILL_AGENT)[2], 7u)
        << "the later copy keeps its state under its new number";
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0x51 {" + SkillHex(a) + ", 0, ffffffff}", "0x60 {" + SkillHex(p) + ", 1}",
                       "0x5e {5}", "0x54 p1=" + SkillHex(a)}));

    std::vector<uint32_t> known;
    uint32_t cursor = 0, skill = 0, copies = 0;
    while (CharCliSkillEnumKnown(&cursor, &skill, &copies))
        known.push_back(skill * 10 + copies);
    // Known skills are enumerated in ascending id order, and which of the two is lower depends on
    // the constant tables. With a = 5 and p = 9 the list is {51, 92}.
    EXPECT_EQ(known, (std::vector<uint32_t>{std::min(a, p) * 10 + (a < p ? 1 : 2),
                                            std::max(a, p) * 10 + (a < p ? 2 : 1)}));
    // The call that ends the enumeration sets both outputs to 0.
    EXPECT_FALSE(skill || copies);
}

// Server values the skill bars and the inventory cannot use: one Error line
// each, nothing changed, nothing announced, the connection kept.
TEST_F(CharSkill, RefusesWhatItCannotUse) {
    const uint32_t a = AdrenalineSkill(), p = PlainSkill();
    Bar(HERO, {a, p}, {0, 0});
    ASSERT_EQ(Deliver(220, {p, 2u}), 1u);
    m_ui.TakeText();
    struct Case {
        NetPeerMsg msg;
        const char16_t* reason;
    };
    // The cases share one state and run in order. The known-set message has to be last: it does
    // take effect, and its only bit is skill 0, so the inventory ends up empty. Copy numbers must
    // be below CHAR_SKILL_COPY_LIMIT while a count may equal it, so message 228 is tested with the
    // limit and message 221 with one more. The second conversion fails because p has just copies 0
    // and 1.
    const Case cases[] = {
        {{104, {HERO, p, 5u}}, u"skill copy not on the agent's bar"},
        {{104, {HERO, 0u, 0u}}, u"skill 0"},
        {{209, {HERO, 0u, 0u, 5u}}, u"skill 0"},
        {{210, {HERO, 0u, 0u}}, u"skill 0"},
        {{217, {HERO, 8u, p, 0u}}, u"hot key out of range"},
        {{100, {HERO, 9u, 1u}}, u"hot key out of range"},
        {{217, {HERO, 1u, SKILLS, 0u}}, u"skill id out of range"},
        {{218, {HERO, NetPeerWordArray({p, a}), NetPeerWordArray({0}), 1u}},
         u"fewer copies than skills"},
        {{218, {HERO, NetPeerWordArray({0xffffu}), NetPeerWordArray({0}), 1u}},
         u"skill id out of range"},
        {{228, {HERO, p, CHAR_SKILL_COPY_LIMIT}}, u"skill copy out of range"},
        {{229, {HERO, p, 0u, 0xffffffffu}}, u"recharge time too long"},
        {{232, {HERO, p, 0u, 1u, 0x7fc00000u}}, u"not a number"},
        {{232, {HERO, p, 0u, 1u, AgentMsgBits(-1.0f)}}, u"negative"},
        {{232, {HERO, p, 0u, 1u, AgentMsgBits(-2.5f)}}, u"number (-2.5)"},
        {{232, {HERO, p, 0u, 1u, AgentMsgBits(1e20f)}}, u"number (1e+20)"},
        {{207, {AGENT_MAX_ID, 1u}}, u"agent id out of range"},
        {{220, {p, 0u}}, u"copy count 0"},
        {{220, {0u, 1u}}, u"skill 0"},
        {{221, {p, CHAR_SKILL_COPY_LIMIT + 1}}, u"copy count out of range"},
        {{222, {0u}}, u"skill 0"},
        {{214, {p, p, 0u}}, u"conversion contradicts"},
        {{214, {a, p, 2u}}, u"conversion contradicts"},
        {{226, {HERO, p, 0u}}, u"Pending skill"},
        {{219, {NetPeerWordArray({0x1u})}}, u"bits outside the skill ids"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.msg, c.reason);
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x5f"}) << "only the known set, with bit 0 dropped";
    // The refused bars carried the reset flag, so an unchanged bar shows that the arrays are
    // checked before the old state is thrown away.
    EXPECT_EQ(Skills(HERO), (std::vector<uint32_t>{a * 10, p * 10, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(CharCliSkillBarGetHotKeyFlag(HERO, 1));
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(HERO, 1), 0u);
    EXPECT_EQ(CharCliSkillGetCopies(p), 0u) << "the replaced known set no longer has it";
    uint32_t cursor = 0, skill = 0, copies = 0;
    // The first call already reports the end, so the emptied set holds no skill at all, not even
    // skill 0.
    EXPECT_FALSE(CharCliSkillEnumKnown(&cursor, &skill, &copies));
}

}  // namespace
