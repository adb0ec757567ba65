// Effects on agents: the six effect messages as a table of {messages,
// expected lists, UI messages}, timed effects on the context's clock, and
// the logged refusal of reports that contradict the lists.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Time.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Const/Const.h"

#include <functional>

// Deep copies of the payloads that point into the lists.
struct UiEffectSource {
    uint32_t agent;
    CharEffectSource source;
    // Copies the record while the broadcast is running, because the payload only points into the
    // agent's list and a later removal could leave that pointer stale. The payload must carry a
    // record.
    explicit UiEffectSource(const CharUiEffectSource& p) : agent(p.agent), source(*p.source) {}
};
struct UiEffectTarget {
    uint32_t agent;
    CharEffectTarget target;
    explicit UiEffectTarget(const CharUiEffectTarget& p) : agent(p.agent), target(*p.target) {}
};
// The printers stay outside the unnamed namespace, beside their types, so that the recorder's
// templates can find them by argument lookup.
inline std::ostream& operator<<(std::ostream& out, const UiEffectSource& p) {
    const CharEffectSource& s = p.source;
    // The text order differs from the message order. Message 63 with {7, 3, 12, 40, 900} prints as
    // {3, 12, 40, 900, 7}: the maintainer first and the target last.
    return out << "{" << p.agent << ", " << s.skill << ", " << s.value << ", " << s.buffId << ", "
               << s.targetAgent << "}";
}
inline std::ostream& operator<<(std::ostream& out, const UiEffectTarget& p) {
    const CharEffectTarget& t = p.target;
    // Duration and start time come last, and both print as 0 for a maintained effect.
    return out << "{" << p.agent << ", " << t.skill << ", " << t.value << ", " << t.buffId << ", "
               << t.sourceAgent << ", " << t.duration << ", " << t.startMs << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiEffectExtended& p) {
    return out << "{" << p.buffId << ", " << p.value << ", " << p.duration << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiEffectRemoved& p) {
    return out << "{" << p.agent << ", " << p.buffId << "}";
}

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

// Shows up in the expected texts as the start time of a timed effect, so the table's 50000 must
// change along with it.
constexpr uint32_t START_MS = 50000;

// The buffIds of one of the agent's lists, by its enumeration.
template <class T>
Ids BuffIds(const T* (*enumerate)(uint32_t, uint32_t*), uint32_t agent) {
    Ids out;
    uint32_t index = 0;
    // The enumeration moves the index on by itself and returns null at the end of the list.
    while (const T* record = enumerate(agent, &index))
        out.push_back(record->buffId);
    return out;
}
Ids SourceIds(uint32_t agent) {
    return BuffIds(&CharCliAgentEnumEffectSources, agent);
}
Ids TargetIds(uint32_t agent) {
    return BuffIds(&CharCliAgentEnumEffectTargets, agent);
}
// Returns null when the agent doesn't carry the effect. Tests that read through the result must
// have added the effect first.
const CharEffectTarget* Target(uint32_t agent, uint32_t buffId) {
    uint32_t index = 0;
    while (const CharEffectTarget* t = CharCliAgentEnumEffectTargets(agent, &index))
        if (t->buffId == buffId)
            return t;
    return nullptr;
}

class CharEffects : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        // Moves time onto the context's own clock, which stands still until TimeAdvance, so
        // remaining times can be compared exactly. It follows the base set-up, and TearDown undoes
        // the two in reverse order.
        TimeUseContextClock(true);
        TimeStart(TIME_2001, START_MS);
        // The two added messages carry pointers and need the deep copies, while the other two hold
        // plain values. Message 0x57 has no type registered, which is why its row expects the raw
        // form "p1=900".
        m_ui.Typed<CharUiEffectSource, UiEffectSource>(CHAR_UI_EFFECT_SOURCE_ADDED);
        m_ui.Typed<CharUiEffectTarget, UiEffectTarget>(CHAR_UI_EFFECT_TARGET_ADDED);
        m_ui.Typed<CharUiEffectExtended>(CHAR_UI_EFFECT_TARGET_EXTENDED);
        m_ui.Typed<CharUiEffectRemoved>(CHAR_UI_EFFECT_SOURCE_REMOVED);
    }
    void TearDown() override {
        TimeUseContextClock(false);
        CCharCliFixture::TearDown();
    }
};

struct EffectHandlerCase {
    const char* name;
    std::vector<NetPeerMsg> setup;
    NetPeerMsg msg;
    std::function<void()> check;
    Strings ui;
};
void PrintTo(const EffectHandlerCase& c, std::ostream* out) {
    *out << c.name;
}

// Messages carry floats as their 32-bit patterns, so durations are converted before they go into a
// row.
const uint32_t TEN_S = AgentMsgBits(10.0f);

const EffectHandlerCase s_effectCases[] = {
    {"MaintainerListsTheSource",
     {},
     {63, {7u, 3u, 12u, 40u, 900u}},
     [] { EXPECT_EQ(SourceIds(3), Ids{900}); },
     {"0x62 {3, 12, 40, 900, 7}"}},
    {"SourceRemoved",
     {{63, {7u, 3u, 12u, 40u, 900u}}},
     {64, {3u, 900u}},
     [] { EXPECT_TRUE(SourceIds(3).empty()); },
     {"0x63 {3, 900}"}},
    {"MaintainedTargetHasNoClock",
     {},
     {65, {7u, 3u, 12u, 40u, 900u}},
     [] { EXPECT_EQ(CharCliEffectGetRemainingMs(Target(7, 900)), 0u); },
     {"0x55 {7, 12, 40, 900, 3, 0, 0}"}},
    {"TimedTargetStartsNow",
     {},
     {66, {7u, 12u, 40u, 901u, TEN_S}},
     [] { EXPECT_EQ(CharCliEffectGetRemainingMs(Target(7, 901)), 10000u); },
     {"0x55 {7, 12, 40, 901, 0, 10, 50000}"}},
    {"TimedTargetExtended",
     {{66, {7u, 12u, 40u, 901u, TEN_S}}},
     {67, {7u, 41u, 901u, AgentMsgBits(2.5f)}},
     [] { EXPECT_EQ(Target(7, 901)->duration, 2.5f); },
     {"0x56 {901, 41, 2.5}"}},
    {"TargetRemovedLeavesAnEmptyList",
     {{65, {7u, 3u, 12u, 40u, 900u}}},
     {68, {7u, 900u}},
     [] { EXPECT_TRUE(TargetIds(7).empty()); },
     {"0x57 p1=900"}},
};

class CharEffectHandlers : public CharEffects,
                           public ::testing::WithParamInterface<EffectHandlerCase> {};

// The log capture opens before the setup is delivered, so the setup messages must be accepted
// without a log line as well.
TEST_P(CharEffectHandlers, ListsAndAnnouncements) {
    const EffectHandlerCase& c = GetParam();
    CLogCapture log;
    DeliverAfter(c.setup, c.msg);
    c.check();
    EXPECT_EQ(m_ui.TakeText(), c.ui);
    EXPECT_TRUE(log.Drain().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, CharEffectHandlers, ::testing::ValuesIn(s_effectCases),
                         [](const ::testing::TestParamInfo<EffectHandlerCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(CharEffects, ListsStaySortedAndTimedEffectsRunOnTheClock) {
    // Added as 30, 10, 20 and listed as 10, 20, 30: the order comes from the buffId, not from
    // arrival.
    for (uint32_t buffId : {30u, 10u, 20u})
        ASSERT_EQ(Deliver(66, {7u, 12u, 0u, buffId, TEN_S}), 1u);
    EXPECT_EQ(TargetIds(7), (Ids{10, 20, 30}));

    TimeAdvance(4000);
    // 4000 of the 10000 ms have passed, which leaves 6000.
    EXPECT_EQ(CharCliEffectGetRemainingMs(Target(7, 20)), 6000u);
    ASSERT_EQ(Deliver(67, {7u, 0u, 20u, AgentMsgBits(3.0f)}), 1u);
    // The new duration of 3 s replaces the old one and counts from now. The result is 3000, not
    // the remaining 6000 plus 3000.
    EXPECT_EQ(CharCliEffectGetRemainingMs(Target(7, 20)), 3000u)
        << "an extension restarts the clock";
    TimeAdvance(7000);
    // Effect 10 was never extended, so 11000 ms have passed against its 10000, and the remainder
    // stops at 0 instead of wrapping. The effect stays listed until the server removes it.
    EXPECT_EQ(CharCliEffectGetRemainingMs(Target(7, 10)), 0u) << "run out";

    // One effect: on its maintainer's sources and its carrier's targets.
    ASSERT_EQ(Deliver(63, {7u, 3u, 12u, 0u, 10u}), 1u);
    // Effect 10 is already among agent 7's targets, yet it is accepted as a source of agent 3,
    // because the two lists are kept apart.
    EXPECT_EQ(SourceIds(3), Ids{10});
    EXPECT_TRUE(SourceIds(7).empty());
    EXPECT_TRUE(TargetIds(3).empty());
}

// Reports that contradict the lists: one Error line each, nothing changed.
TEST_F(CharEffects, RefusesReportsThatContradictTheLists) {
    // Starting state for all rows: agent 3 maintains 900, and agent 7 carries 900 as maintained
    // and 901 as timed. Agent 4 has no effects, which is reported differently from an unknown
    // buffId.
    ASSERT_EQ(Deliver(63, {7u, 3u, 12u, 0u, 900u}), 1u);
    ASSERT_EQ(Deliver(65, {7u, 3u, 12u, 0u, 900u}), 1u);
    ASSERT_EQ(Deliver(66, {7u, 12u, 0u, 901u, TEN_S}), 1u);
    m_ui.TakeText();
    struct Case {
        NetPeerMsg msg;
        const char16_t* log;
    };
    // A buffId must be unique within a list whatever else differs: 900 is refused for agent 3 even
    // with another target and skill. Maintained and timed targets share one list, so 901 can't be
    // added as maintained nor 900 as timed.
    const Case cases[] = {
        {{63, {8u, 3u, 13u, 0u, 900u}},
         u"BuffSourceAdd (agent 3, skill 13): BuffId exists on agent already"},
        {{64, {4u, 900u}},
         u"BuffSourceRemove (agent 4, buffId 900): No BuffState exists for agent"},
        {{64, {3u, 901u}}, u"BuffSourceRemove (agent 3, buffId 901): BuffId is not on agent"},
        {{65, {7u, 3u, 13u, 0u, 901u}},
         u"BuffTargetAdd (agent 7, skill 13, buffId 901): BuffId exists on agent already"},
        {{66, {7u, 13u, 0u, 900u, TEN_S}},
         u"BuffTargetAdd (agent 7, skill 13, buffId 900): BuffId exists on agent already"},
        {{67, {4u, 0u, 901u, TEN_S}},
         u"BuffTargetExtendTimed (agent 4, buffId 901): No BuffState exists for agent"},
        {{67, {7u, 0u, 902u, TEN_S}},
         u"BuffTargetExtendTimed (agent 7, buffId 902): BuffId not found for agent"},
        {{67, {7u, 0u, 900u, TEN_S}}, u"the effect is maintained, not timed"},
        {{68, {4u, 900u}},
         u"BuffTargetRemove (agent 4, buffId 900): No BuffState exists for agent"},
        {{68, {7u, 902u}}, u"BuffTargetRemove (agent 7, buffId 902): BuffId is not on agent"},
        {{66, {7u, 12u, 0u, 903u, 0x7fc00000u}},
         u"effect duration negative, too long or not a number"},
        {{67, {7u, 0u, 901u, AgentMsgBits(-1.0f)}},
         u"effect duration negative, too long or not a number"},
        {{65, {7u, AGENT_MAX_ID, 12u, 0u, 904u}}, u"agent id out of range"},
        {{66, {7u, SKILLS, 0u, 904u, TEN_S}}, u"skill id out of range"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.msg, c.log);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(SourceIds(3), Ids{900});
    EXPECT_EQ(TargetIds(7), (Ids{900, 901}));
    EXPECT_EQ(Target(7, 901)->duration, 10.0f);
    // The refused duplicates carried skill 13, so a 12 here shows that the old record was not
    // overwritten.
    EXPECT_EQ(Target(7, 900)->skill, 12u);
}

}  // namespace
