// Professions and attributes: the server's messages as a table of
// {messages, expected state, UI messages}, the player's raises and lowers
// with answers in and out of order, the list of shown attributes by
// profession, and the refusal of server values that break the rules.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSkill.h"

#include <algorithm>
#include <functional>

// The deep copy of CharUiAttrib, printed as {agent, id, base, value, refund, next}.
struct UiAttrib {
    uint32_t agent;
    CharAttrib attrib;
    // The message carries only a pointer to the attribute, so its fields are copied while the
    // message is being recorded. A later raise or answer then cannot change text already
    // collected. The pointer must not be null.
    explicit UiAttrib(const CharUiAttrib& p) : agent(p.agent), attrib(*p.attrib) {}
};
inline std::ostream& operator<<(std::ostream& out, const UiAttrib& p) {
    const CharAttrib& a = p.attrib;
    // The cost of the next step is printed signed, and Attrib() below casts the same way, so
    // CHAR_ATTRIB_NO_STEP reads the same in expected and recorded text.
    return out << "{" << p.agent << ", " << a.id << ", " << a.baseValue << ", " << a.value << ", "
               << a.pointsRefund << ", " << int32_t(a.pointsNext) << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiProfessions& p) {
    return out << "{" << p.agent << ", " << p.primary << ", " << p.secondary << "}";
}

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

constexpr uint32_t AGENT = 5;
constexpr uint32_t PRIMARY = 1;
constexpr uint32_t SECONDARY = 2;

// The attributes of a profession in the tables' order, primary or not.
Ids AttribsOf(uint32_t profession, bool primary) {
    Ids out;
    unsigned cursor = 0;
    // The cursor holds the place in the profession's attributes and must start at 0. An id of
    // CHAR_ATTRIBS or more ends the walk.
    for (uint32_t id; (id = ConstAttribGetNext(profession, &cursor)) < CHAR_ATTRIBS;)
        if (ConstAttribIsPrimary(id) == primary)
            out.push_back(id);
    return out;
}
// A plain attribute of the primary profession, and the secondary's primary one.
uint32_t Plain() {
    // at() throws when the profession has no such attribute, so a change in the tables ends the
    // test instead of reading past an empty list.
    return AttribsOf(PRIMARY, false).at(0);
}
uint32_t SecondaryPrimary() {
    return AttribsOf(SECONDARY, true).at(0);
}
// An attribute of no profession.
uint32_t Unowned() {
    // Both 0 and CHAR_PROFESSIONS count as no profession. If the search finds nothing it returns
    // 0, which looks the same as attribute 0.
    for (uint32_t id = 0; id < CHAR_ATTRIBS; ++id)
        if (ConstAttribGetProfession(id) == CHAR_PROFESSIONS || ConstAttribGetProfession(id) == 0)
            return id;
    return 0;
}
// The ids listed for the agent, in order.
Ids Listed(uint32_t agent) {
    Ids out;
    uint32_t index = 0;
    // The call moves the index on by itself, and null marks the end of the list. The order is the
    // client's own and is not sorted here, so comparisons with it also check the order.
    while (const CharAttrib* a = CharCliAgentEnumListedAttribs(agent, &index))
        out.push_back(a->id);
    return out;
}
std::string S(uint32_t v) {
    return std::to_string(v);
}
// Builds the text expected for one attribute announcement; the leading 5 is AGENT. The refund is
// worked out from the base rank, while the cost of the next step is passed in because it also
// depends on the agent's professions.
std::string Attrib(uint32_t id, uint32_t base, uint32_t value, uint32_t next) {
    return "0x30 {5, " + S(id) + ", " + S(base) + ", " + S(value) + ", " +
           S(CharDataAttribGetRefund(base)) + ", " + std::to_string(int32_t(next)) + "}";
}

class CharAttribs : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        // Naming a second type makes the recorder print the deep copy. The payloads below hold
        // plain values and need none.
        m_ui.Typed<CharUiAttrib, UiAttrib>(CHAR_UI_ATTRIB);
        for (uint32_t n : {CHAR_UI_ATTRIB_UNLISTED, CHAR_UI_ATTRIB_POINTS_AVAIL,
                           CHAR_UI_ATTRIB_POINTS_TOTAL, CHAR_UI_PROFESSION_BITS})
            m_ui.Typed<CharUiAgentValue>(n);
        m_ui.Typed<CharUiProfessions>(CHAR_UI_PROFESSIONS);
    }
    // An agent with 20 of 30 points, professions 1 and 2, the plain
    // attribute at `rank`.
    void Ready(uint32_t rank = 7) {
        // The order matters: 55 creates the attribute state, 183 sets the professions that make
        // the attribute raisable, and 59 gives it a rank. The announcements are then thrown away
        // so that a test sees only its own.
        ASSERT_EQ(Deliver(55, {AGENT, 20u, 30u}), 1u);
        ASSERT_EQ(Deliver(183, {AGENT, PRIMARY, SECONDARY, 0u}), 1u);
        ASSERT_EQ(Deliver(59, {AGENT, Plain(), rank, rank}), 1u);
        m_ui.TakeText();
    }
    uint32_t Base(uint32_t attrib) {
        // There is no null check, so the agent must have its attribute state before this is
        // called.
        return CharCliAgentGetAttrib(AGENT, attrib)->baseValue;
    }
};

// One row of the message table. The last three members are functions, so ids such as Plain() are
// looked up when the test runs; the setup messages are built together with the table.
struct AttribHandlerCase {
    const char* name;
    std::vector<NetPeerMsg> setup;
    std::function<NetPeerMsg()> msg;
    std::function<void()> check;
    std::function<Strings()> ui;
};
// Found by the test library through the argument's namespace; failures then show the case name
// instead of raw bytes.
void PrintTo(const AttribHandlerCase& c, std::ostream* out) {
    *out << c.name;
}

const AttribHandlerCase s_attribCases[] = {
    {"StateCreatedQuietly",
     {},
     [] {
         return NetPeerMsg{55, {AGENT, 20u, 30u}};
     },
     [] {
         EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 20u);
         EXPECT_EQ(CharCliAgentGetAttribPointsTotal(AGENT), 30u);
         EXPECT_TRUE(Listed(AGENT).empty());
     },
     [] { return Strings{}; }},
    {"ProfessionsListTheirAttributes",
     {{55, {AGENT, 20u, 30u}}},
     [] {
         // The fields are agent, primary, secondary and flags. The 4 comes back unchanged from
         // CharCliAgentGetProfessionFlags.
         return NetPeerMsg{183, {AGENT, PRIMARY, SECONDARY, 4u}};
     },
     [] {
         EXPECT_EQ(CharCliAgentGetPrimaryProfession(AGENT), PRIMARY);
         EXPECT_EQ(CharCliAgentGetProfessionFlags(AGENT), 4u);
         Ids want = AttribsOf(PRIMARY, true);
         for (uint32_t id : AttribsOf(PRIMARY, false))
             want.push_back(id);
         for (uint32_t id : AttribsOf(SECONDARY, false))
             want.push_back(id);
         // The list is kept in ascending id order, whereas the announcements follow the tables'
         // order, so only this expectation is sorted.
         std::sort(want.begin(), want.end());
         EXPECT_EQ(Listed(AGENT), want) << "not the secondary profession's primary attribute";
     },
     [] {
         // The professions are announced before the attributes they bring in. Each new attribute
         // starts at rank 0, and its first step costs 1 point.
         Strings ui{"0x4e {5, 1, 2}"};
         // In the tables' order of each profession.
         unsigned cursor = 0;
         for (uint32_t id; (id = ConstAttribGetNext(PRIMARY, &cursor)) < CHAR_ATTRIBS;)
             ui.push_back(Attrib(id, 0, 0, 1));
         // The cursor still stands at the end of the primary profession and has to go back to 0
         // before another one is walked.
         cursor = 0;
         for (uint32_t id; (id = ConstAttribGetNext(SECONDARY, &cursor)) < CHAR_ATTRIBS;)
             if (!ConstAttribIsPrimary(id))
                 ui.push_back(Attrib(id, 0, 0, 1));
         return ui;
     }},
    {"SecondaryBits",
     {{183, {AGENT, PRIMARY, 0u, 0u}}},
     [] {
         return NetPeerMsg{182, {AGENT, 0x6u}};
     },
     [] { EXPECT_EQ(CharCliAgentGetSecondaryProfessionBits(AGENT), 6u); },
     [] { return Strings{"0x4d {5, 6}"}; }},
    {"PointsAvailAndTotal",
     {{55, {AGENT, 20u, 30u}}, {56, {AGENT, 9u}}},
     [] {
         // The setup lowers the available points from 20 to 9, then this message raises the total
         // from 30 to 40. Neither may touch the other number, and only the tested message's
         // announcement is expected.
         return NetPeerMsg{57, {AGENT, 40u}};
     },
     [] {
         EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 9u);
         EXPECT_EQ(CharCliAgentGetAttribPointsTotal(AGENT), 40u);
     },
     [] { return Strings{"0x2f {5, 40}"}; }},
    {"UpdateListsAnAttributeWithARank",
     {{55, {AGENT, 20u, 30u}}},
     [] {
         // The agent has no professions yet, so the rank alone puts the attribute on the list. Its
         // base is 3 and its value 4, and it offers no next step.
         return NetPeerMsg{59, {AGENT, Unowned(), 3u, 4u}};
     },
     [] { EXPECT_EQ(Listed(AGENT), Ids{Unowned()}); },
     [] { return Strings{Attrib(Unowned(), 3, 4, CHAR_ATTRIB_NO_STEP)}; }},
    {"UnfitAttributeWithoutARankLeavesTheList",
     {{55, {AGENT, 20u, 30u}}, {59, {AGENT, Unowned(), 3u, 4u}}},
     [] {
         return NetPeerMsg{59, {AGENT, Unowned(), 0u, 0u}};
     },
     [] { EXPECT_TRUE(Listed(AGENT).empty()); },
     [] {
         // The new values are announced first and the removal second, so the interface still knows
         // the attribute when its values arrive.
         return Strings{Attrib(Unowned(), 0, 0, CHAR_ATTRIB_NO_STEP),
                        "0x2d {5, " + S(Unowned()) + "}"};
     }},
    {"SetAllReplacesTheList",
     {{55, {AGENT, 20u, 30u}}, {59, {AGENT, Unowned(), 3u, 4u}}},
     [] {
         // The array is three columns of equal length: ids, then base ranks, then values. Six
         // words therefore mean two attributes, Plain() with base 2 and value 5, and Unowned()
         // with 0 and 0.
         return NetPeerMsg{58, {AGENT, NetPeerWordArray({Plain(), Unowned(), 2u, 0u, 5u, 0u})}};
     },
     [] {
         EXPECT_EQ(Listed(AGENT), Ids{Plain()});
         EXPECT_EQ(CharCliAgentGetAttrib(AGENT, Plain())->value, 5u);
     },
     [] {
         // Plain() offers no next step here because no message has given the agent a profession.
         // Unowned() is announced with its zeros before it leaves the list.
         return Strings{Attrib(Plain(), 2, 5, CHAR_ATTRIB_NO_STEP),
                        Attrib(Unowned(), 0, 0, CHAR_ATTRIB_NO_STEP),
                        "0x2d {5, " + S(Unowned()) + "}"};
     }},
};

class CharAttribHandlers : public CharAttribs,
                           public ::testing::WithParamInterface<AttribHandlerCase> {};

TEST_P(CharAttribHandlers, StateAndAnnouncements) {
    const AttribHandlerCase& c = GetParam();
    // The capture starts before the setup is delivered, so a log line from any setup message fails
    // the case as well.
    CLogCapture log;
    DeliverAfter(c.setup, c.msg());
    c.check();
    EXPECT_EQ(m_ui.TakeText(), c.ui());
    EXPECT_TRUE(log.Drain().empty());
}

INSTANTIATE_TEST_SUITE_P(Messages, CharAttribHandlers, ::testing::ValuesIn(s_attribCases),
                         [](const ::testing::TestParamInfo<AttribHandlerCase>& param) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST_F(CharAttribs, RaisesAreShownAtOnceAndSettledByTheAnswers) {
    Ready(7);
    const uint32_t id = Plain();
    // The client applies the raise before the server answers: 20 points less the cost of 9 leave
    // 11. The next step costs 11 and leaves 0.
    CharCliAgentIncreaseAttrib(AGENT, id);
    EXPECT_EQ(Base(id), 8u);
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, id)->pointsRefund, 9u) << "rank 7 to 8 costs 9";
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 11u);
    CharCliAgentIncreaseAttrib(AGENT, id);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 0u);
    CharCliAgentIncreaseAttrib(AGENT, id);  // 13 points: not affordable
    // Each raise announces the points first and then the attribute with the cost of its next step,
    // 11 and then 13. The third call adds nothing here and sends nothing.
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0x2e {5, 11}", Attrib(id, 8, 8, 11), "0x2e {5, 0}", Attrib(id, 9, 9, 13)}));
    // The fields sent are agent, sequence and attribute. Sequences 0 and 1 are what the answers
    // below must name.
    EXPECT_EQ(SentText(),
              (Strings{"msg 15 { 5 0 " + S(id) + " }", "msg 15 { 5 1 " + S(id) + " }"}));

    // The server's values already hold both raises.
    ASSERT_EQ(Deliver(59, {AGENT, id, 9u, 9u}), 1u);
    // The pending costs are taken from the server's 0 points too, but the result stops at 0.
    ASSERT_EQ(Deliver(56, {AGENT, 0u}), 1u);
    // Values from the server replace the confirmed rank, and the pending changes are put on top
    // again. Until the answers arrive both raises count twice: 9 + 1 + 1 = 11.
    EXPECT_EQ(Base(id), 11u) << "the server's rank plus the two pending raises";
    {
        CLogCapture log;
        // Sequence 0 is the oldest one pending, so an answer to 1 is logged and leaves the pending
        // raises as they were.
        ASSERT_EQ(Deliver(54, {AGENT, 1u}), 1u);
        ASSERT_EQ(log.Drain().size(), 1u) << "an answer out of order";
        EXPECT_EQ(Base(id), 11u);
    }
    // Each answer takes one pending raise away, 11 to 10 to 9, which leaves just what the server
    // sent.
    ASSERT_EQ(Deliver(54, {AGENT, 0u}), 1u);
    ASSERT_EQ(Deliver(54, {AGENT, 1u}), 1u);
    EXPECT_EQ(Base(id), 9u);
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, id)->value, 9u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 0u) << "exactly the server's values";

    // The last sequence given back is the next one used; a lowering refunds.
    Sent();
    // Both sequences are free again and 1 was given back last, so this lowering uses 1. Going from
    // rank 9 to 8 refunds the 11 points that step cost.
    CharCliAgentDecreaseAttrib(AGENT, id);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 11u);
    EXPECT_EQ(SentText(), Strings{"msg 14 { 5 1 " + S(id) + " }"});
    // A refused lowering: the answer comes without new values.
    ASSERT_EQ(Deliver(54, {AGENT, 1u}), 1u);
    EXPECT_EQ(Base(id), 9u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 0u);
}

TEST_F(CharAttribs, PointsFromTheServerAreNeverOverspent) {
    Ready(7);
    const uint32_t id = Plain();
    ASSERT_EQ(Deliver(56, {AGENT, 9u}), 1u);
    CharCliAgentIncreaseAttrib(AGENT, id);  // cost 9
    // The raise had already taken the 9 points down to 0. Against the new 3, the pending change
    // shrinks from 9 points to 3, so the answer gives back 3 and not 9.
    ASSERT_EQ(Deliver(56, {AGENT, 3u}), 1u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 0u) << "3 less 9 is not below 0";
    ASSERT_EQ(Deliver(54, {AGENT, 0u}), 1u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 3u)
        << "the clamped change is what is undone";
    EXPECT_EQ(Base(id), 7u);

    // The top rank cannot be raised; a rank the server lowers under a
    // pending lowering stays at 0.
    ASSERT_EQ(Deliver(59, {AGENT, id, 12u, 12u}), 1u);
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, id)->pointsNext, CHAR_ATTRIB_NO_STEP);
    Sent();
    // Rank 12 is the top, so the call sends nothing and takes no sequence. The lowering further
    // down can therefore use 0 again.
    CharCliAgentIncreaseAttrib(AGENT, id);
    EXPECT_TRUE(SentText().empty());
    ASSERT_EQ(Deliver(59, {AGENT, id, 1u, 1u}), 1u);
    CharCliAgentDecreaseAttrib(AGENT, id);
    // The pending lowering has nothing left to take from rank 0 and becomes a change of 0. Undoing
    // it must leave 0, not 1.
    ASSERT_EQ(Deliver(59, {AGENT, id, 0u, 0u}), 1u);
    EXPECT_EQ(Base(id), 0u);
    ASSERT_EQ(Deliver(54, {AGENT, 0u}), 1u);
    EXPECT_EQ(Base(id), 0u);
}

TEST_F(CharAttribs, SecondaryPrimaryAttributeStaysOnlyWithARank) {
    Ready();
    const uint32_t id = SecondaryPrimary();
    const auto listed = [&] {
        const Ids ids = Listed(AGENT);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_FALSE(listed());
    ASSERT_EQ(Deliver(59, {AGENT, id, 2u, 2u}), 1u);
    EXPECT_TRUE(listed());
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, id)->pointsNext, CHAR_ATTRIB_NO_STEP);
    // Sending the same professions again makes the client go over the list once more, which must
    // not drop an attribute that still has a rank.
    ASSERT_EQ(Deliver(183, {AGENT, PRIMARY, SECONDARY, 0u}), 1u);
    EXPECT_TRUE(listed()) << "kept while it has a rank";
    ASSERT_EQ(Deliver(59, {AGENT, id, 0u, 0u}), 1u);
    EXPECT_FALSE(listed());

    // An unknown agent gives CHAR_PROFESSIONS, one past the valid professions, and a null
    // attribute, so callers have to test for both.
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(99), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliAgentGetSecondaryProfession(99), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliAgentGetAttrib(99, 0), nullptr);
}

TEST_F(CharAttribs, ForgottenAgentLeavesEveryTable) {
    Ready();
    // These two messages give the agent entries outside the attribute tables, so the checks after
    // message 248 cover the skill bar and the effects too.
    ASSERT_EQ(Deliver(218, {AGENT, NetPeerWordArray({1u}), NetPeerWordArray({0u}), 1u}), 1u);
    ASSERT_EQ(Deliver(65, {AGENT, 9u, 1u, 0u, 44u}), 1u);
    ASSERT_EQ(Deliver(248, {AGENT}), 1u);
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, Plain()), nullptr);
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(AGENT), CHAR_PROFESSIONS);
    // The outputs start at 9 so that a skill of 0 shows the call wrote it.
    uint32_t skill = 9, copy = 9, index = 0;
    CharCliSkillBarGetSkill(AGENT, 0, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(CharCliAgentEnumEffectTargets(AGENT, &index), nullptr);
}

// Server values that break the rules: one Error line each, nothing changed.
TEST_F(CharAttribs, RefusesWhatBreaksTheRules) {
    Ready(7);
    const uint32_t id = Plain();
    // Leaves one raise pending under sequence 0, with base 8 and 11 points. Every refusal below
    // must leave this state alone.
    CharCliAgentIncreaseAttrib(AGENT, id);
    m_ui.TakeText();
    struct Case {
        NetPeerMsg msg;
        const char16_t* reason;
    };
    // The out-of-range values sit just past the limits where they can: CHAR_ATTRIBS as an id, 13
    // against a top rank of 12. The array for 58 starts with a valid id, so applying it before
    // meeting the bad one would show as a changed base rank.
    const Case cases[] = {
        {{54, {AGENT, 3u}}, u"answer out of order"},
        {{55, {AGENT, 1u, 1u}}, u"has attributes already"},
        {{56, {6u, 1u}}, u"no attributes for the agent"},
        {{57, {6u, 1u}}, u"no attributes for the agent"},
        {{59, {6u, 1u, 1u, 1u}}, u"no attributes for the agent"},
        {{59, {AGENT, CHAR_ATTRIBS, 1u, 1u}}, u"attribute id out of range"},
        {{59, {AGENT, id, 13u, 13u}}, u"attribute rank above the top"},
        {{58, {AGENT, NetPeerWordArray({id, 60u, 1u, 1u, 1u, 1u})}}, u"attribute id out of range"},
        {{183, {AGENT, CHAR_PROFESSIONS, 1u, 0u}}, u"profession out of range"},
        {{182, {6u, 1u}},
         u"OnProfessionSecondaryBits (agent 6, secondaryBits 1): Agent not found in sort array"},
        {{54, {AGENT_MAX_ID, 0u}}, u"agent id out of range"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.msg, c.reason);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(Base(id), 8u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), 11u);
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(AGENT), PRIMARY);
    ASSERT_EQ(Deliver(54, {AGENT, 0u}), 1u) << "the pending raise is still answerable";
    // Undoing the raise brings back rank 7, which shows that no refused message replaced the
    // confirmed rank.
    EXPECT_EQ(Base(id), 7u);
}

}  // namespace
