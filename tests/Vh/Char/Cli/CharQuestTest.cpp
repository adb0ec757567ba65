// The quest log, task lines, markers, progress bits, the map point and the
// explored map: handler cases, the run-length decoder on good and bad
// bands, the refusals of messages that break the rules, and the bytes of
// the quest requests.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharQuest.h"

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Hex.h"

#include <cmath>

// The printers stand in the global namespace, not the unnamed one, so that argument-dependent
// lookup from the fixture's templates can find them. An invalid point prints as one word, which
// keeps its leftover coordinates out of the comparisons.
inline std::ostream& operator<<(std::ostream& out, const AgentPoint& p) {
    if (!AgentPointIsValid(p))
        return out << "none";
    return out << p.x << " " << p.y << " " << p.plane;
}
// Numbers print in decimal, so flags sent as 0x30 appear as 48 in the expected strings.
inline std::ostream& operator<<(std::ostream& out, const CharUiQuest& p) {
    return out << "{" << p.id << ", " << p.point << ", " << p.mapId << ", " << p.flags << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiIdValue& p) {
    return out << "{" << p.id << ", " << p.value << "}";
}
// Owning copy of a task notice. The text is copied into a string, so it can be printed and
// compared without relying on the sender's storage.
struct UiTask {
    uint32_t id;
    std::u16string text;
    uint32_t value;
    explicit UiTask(const CharUiTask& p) : id(p.id), text(p.text), value(p.value) {}
};
inline std::ostream& operator<<(std::ostream& out, const UiTask& p) {
    // The text is decoded before printing, so an expected line shows the text id, such as 621,
    // instead of coded characters.
    return out << "{" << p.id << ", " << CodedToText(p.text.c_str()) << ", " << p.value << "}";
}
// Flattens the notice to two head words and then four words per entry. One entry of kind 4 with
// values 11, 0 and 12 prints as {0 1 4 11 0 12}.
struct UiLocationNotice {
    std::vector<uint32_t> words;
    explicit UiLocationNotice(const CharUiLocationNotice& p) {
        words = {p.zero, p.count};
        for (uint32_t i = 0; i < p.count; ++i)
            words.insert(words.end(), {p.entries[i].kind, p.entries[i].values[0],
                                       p.entries[i].values[1], p.entries[i].values[2]});
    }
};
inline std::ostream& operator<<(std::ostream& out, const UiLocationNotice& p) {
    out << "{";
    for (size_t i = 0; i < p.words.size(); ++i)
        out << (i ? " " : "") << p.words[i];
    return out << "}";
}

namespace {

using Strings = std::vector<std::string>;

// Quest and task texts are coded texts; the server's plain ones are refused.
std::u16string QuestText(uint32_t id) {
    return TextEncodeId(id);
}

// The plane is fixed at 2, the default map is 7 and the last value is 9. Expected strings and
// getter checks spell these numbers out, so a change here must be carried into them.
NetPeerMsg Quest73(uint32_t id, float x, float y, uint32_t flags, uint32_t map = 7) {
    return {73,
            {id, AgentMsgVec(x, y), 2u, map, flags, QuestText(601), QuestText(602), QuestText(603),
             9u}};
}
// Carries neither point nor map. A quest that arrives this way shows its point as none and its map
// as 883.
NetPeerMsg Quest80(uint32_t id, uint32_t flags) {
    return {80, {id, flags, QuestText(601), QuestText(602), QuestText(603), 9u}};
}
// Builds messages 77, 81 and 83, which share one layout. Plane 3 and map 8 differ from the 2 and 7
// of Quest73, so a test can tell whether the point was replaced.
NetPeerMsg QuestPoint(uint32_t msgId, uint32_t id, float x, float y, uint32_t map = 8) {
    return {msgId, {id, AgentMsgVec(x, y), 3u, map}};
}
// The numbers 5, 6 and 7 are distinct so that a later read shows which field each landed in;
// messages 143 and 144 overwrite the 5 and the 7.
NetPeerMsg Marker141(uint32_t id, const char16_t* name = u"m") {
    return {141, {id, AgentMsgVec(10.0f, 20.0f), 1u, 5u, 6u, 7u, std::u16string(name)}};
}
std::string Bits(const CBitArray& bits) {
    std::string out;
    // Count() is in 32-bit words, hence the factor. The words 0x5 and 0x1 give "0 2 32".
    for (unsigned i = 0; i < 32 * bits.Count(); ++i)
        if (bits.BitTest(i))
            out += (out.empty() ? "" : " ") + std::to_string(i);
    return out;
}

class CharQuest : public CCharCliFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first because the registrations below go into its m_ui.
        CCharCliFixture::SetUp();
        // Registering a payload type makes the recorder print the payload's content. An id left
        // out falls back to a raw form, as in "0x91 p1=3".
        for (uint32_t n : {CHAR_UI_QUEST_ADDED, CHAR_UI_QUEST_DESC, CHAR_UI_QUEST_ACTIVE_MARKER,
                           CHAR_UI_QUEST_ACTIVE, CHAR_UI_QUEST_MARKER})
            m_ui.Typed<CharUiQuest>(n);
        m_ui.Typed<uint32_t>(CHAR_UI_QUEST_REMOVED);
        m_ui.Typed<uint32_t>(CHAR_UI_TASK_DONE);
        m_ui.Typed<uint32_t>(CHAR_UI_TASK_TEXT);
        // The second type is the one that gets stored and printed. It is built from the payload
        // through its explicit constructor.
        m_ui.Typed<CharUiTask, UiTask>(CHAR_UI_TASK_ADDED);
        m_ui.Typed<CharUiIdValue>(CHAR_UI_MISSION_BIT4);
        m_ui.Typed<AgentPoint>(CHAR_UI_MAP_POINT);
        m_ui.Typed<CharUiLocationNotice, UiLocationNotice>(CHAR_UI_LOCATION_NOTICE);
    }
    // Walks the log with the caller-held cursor until the end value, keeping the order of
    // enumeration so that tests can check the sorting.
    std::vector<uint32_t> Log() {
        std::vector<uint32_t> ids;
        uint32_t index = 0;
        for (uint32_t id; (id = CharCliQuestEnum(&index)) != CHAR_QUEST_ENUM_END;)
            ids.push_back(id);
        return ids;
    }
    std::string Active() {
        // The outputs start at 1, so the expected "0 0 none 883" also proves that the getter
        // overwrites them when no quest is active.
        uint32_t id = 1, map = 1;
        AgentPoint point{};
        const bool found = CharCliQuestGetActive(&id, &point, &map);
        std::ostringstream out;
        out << found << " " << id << " " << point << " " << map;
        return out.str();
    }
    // One bit per cell, so a 64 x 32 map has 64 words. An empty result means that there is no
    // complete map, which differs from a map whose words are all zero.
    std::vector<uint32_t> MapWords() {
        uint32_t dims[2];
        CharCliGetMapDims(dims);
        const uint32_t* words = CharCliGetMapBits();
        return words ? std::vector<uint32_t>(words, words + dims[0] * dims[1] / 32)
                     : std::vector<uint32_t>{};
    }
    // Takes the bytes sent since the last call, so each request can be checked by itself right
    // after it is made.
    std::string SentHex() {
        const std::string plain = SentPlain();
        return Hex(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    }
};

// ---------------------------------------------------------------------------
// Handler cases

struct QuestCase {
    // The ui lines cover only msgs. Notices raised by setup are not listed, so a case states just
    // what its own messages cause.
    std::string name;
    std::vector<NetPeerMsg> setup;
    std::vector<NetPeerMsg> msgs;
    Strings ui;
    std::string active;  // CharQuest::Active() afterwards
    std::vector<uint32_t> log;
};

class CharQuestCases : public CharQuest, public ::testing::WithParamInterface<QuestCase> {};

TEST_P(CharQuestCases, Handler) {
    const QuestCase& c = GetParam();
    RunCase(c.setup, c.msgs, c.ui, nullptr);
    // The state is checked after the notices because some cases expect no notice at all and would
    // otherwise prove little.
    EXPECT_EQ(Active(), c.active);
    EXPECT_EQ(Log(), c.log);
}

// Message 73 activates its quest and 80 does not, so logs built from 80 alone show "0 0 none 883".
// Messages 82 and 74 both take a quest out and announce 0x152, with 82 doing so even for an absent
// one. Message 77 raises the flags from 0 to 2, and 76 raises them from 0 to 1. Message 81 is
// announced only for the active quest, while 83 makes its quest active. Message 84 is announced
// only once 76 has delivered a description.
INSTANTIATE_TEST_SUITE_P(Quests, CharQuestCases,
                         ::testing::Values(QuestCase{"AddActivates",
                                                     {},
                                                     {Quest73(5, 1.0f, 2.0f, 0x30)},
                                                     {"0x14e {5, 1 2 2, 7, 48}"},
                                                     "1 5 1 2 2 7",
                                                     {5}},
                                           QuestCase{"AddKeepsTheFlagsOfAKnownQuest",
                                                     {Quest73(5, 1.0f, 2.0f, 0x30)},
                                                     {Quest73(5, 3.0f, 4.0f, 0x4, 9)},
                                                     {"0x14e {5, 3 4 2, 9, 4}"},
                                                     "1 5 3 4 2 9",
                                                     {5}},
                                           QuestCase{"InsertKeepsTheLogSorted",
                                                     {Quest80(9, 0), Quest80(2, 0)},
                                                     {Quest80(5, 0)},
                                                     {"0x14e {5, none, 883, 0}"},
                                                     "0 0 none 883",
                                                     {2, 5, 9}},
                                           QuestCase{"Quest80ClearsThePoint",
                                                     {Quest73(5, 1.0f, 2.0f, 0)},
                                                     {Quest80(5, 0x2)},
                                                     {"0x14e {5, none, 883, 2}"},
                                                     "1 5 none 883",
                                                     {5}},
                                           QuestCase{"RemoveActiveAbsentStillAnnounced",
                                                     {Quest73(5, 1.0f, 2.0f, 0), {82, {5u}}},
                                                     {{82, {5u}}},
                                                     {"0x152 5"},
                                                     "0 0 none 883",
                                                     {}},
                                           QuestCase{"RemoveOther",
                                                     {Quest73(5, 1.0f, 2.0f, 0), Quest80(6, 0)},
                                                     {{82, {6u}}},
                                                     {"0x152 6"},
                                                     "1 5 1 2 2 7",
                                                     {5}},
                                           QuestCase{"CompletedLeavesTheLog",
                                                     {Quest73(5, 1.0f, 2.0f, 0)},
                                                     {{74, {5u}}},
                                                     {"0x152 5"},
                                                     "0 0 none 883",
                                                     {}},
                                           QuestCase{"MarkerUpdateSetsBit1",
                                                     {Quest80(5, 0)},
                                                     {QuestPoint(77, 5, 6.0f, 7.0f)},
                                                     {"0x154 {5, 6 7 3, 8, 2}"},
                                                     "0 0 none 883",
                                                     {5}},
                                           QuestCase{"PointOfInactiveQuestIsQuiet",
                                                     {Quest73(5, 1.0f, 2.0f, 0), Quest80(6, 0)},
                                                     {QuestPoint(81, 6, 6.0f, 7.0f)},
                                                     {},
                                                     "1 5 1 2 2 7",
                                                     {5, 6}},
                                           QuestCase{"PointOfActiveQuest",
                                                     {Quest73(5, 1.0f, 2.0f, 0)},
                                                     {QuestPoint(81, 5, 6.0f, 7.0f)},
                                                     {"0x151 {5, 6 7 3, 8, 0}"},
                                                     "1 5 6 7 3 8",
                                                     {5}},
                                           QuestCase{"PointActivates",
                                                     {Quest73(5, 1.0f, 2.0f, 0), Quest80(6, 0)},
                                                     {QuestPoint(83, 6, 6.0f, 7.0f)},
                                                     {"0x153 {6, 6 7 3, 8, 0}"},
                                                     "1 6 6 7 3 8",
                                                     {5, 6}},
                                           QuestCase{"DescriptionThenSecondText",
                                                     {Quest80(5, 0)},
                                                     {{76, {5u, QuestText(611), QuestText(612)}},
                                                      {84, {5u, QuestText(613)}}},
                                                     {"0x14f {5, none, 883, 1}",
                                                      "0x14f {5, none, 883, 1}"},
                                                     "0 0 none 883",
                                                     {5}},
                                           QuestCase{"SecondTextBeforeDescriptionIsQuiet",
                                                     {Quest80(5, 0)},
                                                     {{84, {5u, QuestText(613)}}},
                                                     {},
                                                     "0 0 none 883",
                                                     {5}}),
                         CharCaseName());

TEST_F(CharQuest, GettersReadTheRecord) {
    Send(Quest73(5, 1.0f, 2.0f, 0x30));
    const CharQuestInfo info = CharCliQuestGetInfo(5);
    EXPECT_EQ(std::u16string(info.name), QuestText(601));
    EXPECT_EQ(std::u16string(info.text2), QuestText(602));
    EXPECT_EQ(info.flags, 0x30u);
    CharQuestDesc desc{};
    // A quest can be in the log without a description. The getter reports false until message 76
    // has arrived.
    EXPECT_FALSE(CharCliQuestGetDesc(5, &desc));
    // The second text is left empty on purpose: it must be accepted, although a plain text is
    // refused, and must read back as a real empty string, since building a string from a null
    // pointer is undefined.
    Send({76, {5u, QuestText(611), std::u16string()}});
    ASSERT_TRUE(CharCliQuestGetDesc(5, &desc));
    EXPECT_EQ(std::u16string(desc.desc1), QuestText(611));
    EXPECT_EQ(std::u16string(desc.desc2), u"") << "an empty text reads as the empty text";
    // The third text and the value come from the message that added the quest, so the description
    // view joins fields of two messages.
    EXPECT_EQ(std::u16string(desc.text3), QuestText(603));
    EXPECT_EQ(desc.value, 9u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Asking for a quest outside the log is a caller error that asserts. Callers must take ids
    // from the enumeration or know that the quest is there.
    EXPECT_DEATH(CharCliQuestGetInfo(6), Literal("ptr"));
}

// ---------------------------------------------------------------------------
// Requests: the exact bytes on the connection

TEST_F(CharQuest, RequestsSendTheirRecords) {
    Send(Quest73(5, 1.0f, 2.0f, 0));
    // The mask brings the id below the limit and needs that limit to be a power of two. What
    // remains is 0x304, whose two differing bytes show the byte order on the wire as 04 03 00 00.
    Send(Quest80(0x01020304 & (CHAR_QUEST_ID_LIMIT - 1), 0));
    m_ui.TakeText();
    // Drops the bytes sent so far, so the first check sees only its own request.
    SentPlain();

    // Each request starts with a 16-bit message number, low byte first, followed by the 32-bit
    // quest id.
    CharCliQuestCommand(5);
    EXPECT_EQ(SentHex(),
              "1100"
              "05000000");
    CharCliQuestRequestInfo(5);
    EXPECT_EQ(SentHex(),
              "1200"
              "05000000");
    // The trailing byte is 0 when the quest has a point and 1 when it has none. The client picks
    // it from its own record, so the quest must be in the log with its point up to date.
    CharCliQuestSetActive(5);
    EXPECT_EQ(SentHex(),
              "1400"
              "05000000"
              "00")
        << "a quest with a marker point";
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x151 {5, 1 2 2, 7, 0}"});
    // Without a point no notice is raised, yet the quest becomes active at once; 772 is 0x304 in
    // decimal.
    CharCliQuestSetActive(0x304);
    EXPECT_EQ(SentHex(),
              "1400"
              "04030000"
              "01")
        << "a quest without one";
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(Active(), "1 772 none 883");
    // Clearing the active quest sends a bare message number with no id and resets the local state
    // without waiting for a reply.
    CharCliQuestSetActiveNone();
    EXPECT_EQ(SentHex(), "1300");
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x150"});
    EXPECT_EQ(Active(), "0 0 none 883");

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Like the info getter, a command for a quest that is not in the log asserts instead of
    // sending anything.
    EXPECT_DEATH(CharCliQuestCommand(6), Literal("challengeSortArray.Find"));
}

// ---------------------------------------------------------------------------
// Task lines

TEST_F(CharQuest, TaskLines) {
    Send({187, {9u, 4u, QuestText(621)}});
    Send({187, {3u, 1u, QuestText(622)}});
    // A second add for task 9 raises no notice. The messages for task 4 are quiet as well, because
    // that task was never added, so seven messages give four lines.
    Send({187, {9u, 0u, QuestText(623)}});
    Send({188, {3u}});
    Send({188, {4u}});
    Send({189, {9u, QuestText(624)}});
    Send({189, {4u, QuestText(625)}});
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0x15a {9, 621, 4}", "0x15a {3, 622, 1}", "0x15b 3", "0x15c 9"}));
    uint32_t index = 0;
    // Task 3 comes first although it arrived after 9: the enumeration goes by id, not by arrival.
    EXPECT_EQ(CharCliTaskEnum(&index), 3u);
    EXPECT_EQ(CharCliTaskEnum(&index), 9u);
    EXPECT_EQ(CharCliTaskEnum(&index), CHAR_QUEST_ENUM_END);
    // Task 3 was added with 1, and message 188 set the bit of value 2, giving 3.
    EXPECT_EQ(CharCliTaskGet(3).flags, 3u);
    EXPECT_EQ(std::u16string(CharCliTaskGet(9).text), QuestText(624));

    Send({171, {}});
    // The cursor must be reset. An old one would already stand at the end and hide tasks that
    // survived the clearing.
    index = 0;
    EXPECT_EQ(CharCliTaskEnum(&index), CHAR_QUEST_ENUM_END);
}

// ---------------------------------------------------------------------------
// Markers

TEST_F(CharQuest, MarkersBySlot) {
    Send(Marker141(3, u"three"));
    Send(Marker141(1));
    // Message 143 replaces value8, and 144 replaces the second of the two values. Each raises the
    // same notice as an added marker.
    Send({143, {3u, 44u}});
    Send({144, {3u, 55u}});
    Send({143, {2u, 1u}});   // an empty slot: ignored
    Send({144, {99u, 1u}});  // beyond the table: ignored
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x91 p1=3", "0x91 p1=1", "0x91 p1=3", "0x91 p1=3"}));

    CharMarkerView view{};
    ASSERT_TRUE(CharCliMarkerGet(3, &view));
    EXPECT_EQ(view.id, 3u);
    EXPECT_EQ(view.point.x, 10.0f);
    EXPECT_EQ(view.point.plane, 1u);
    EXPECT_EQ(view.value8, 44u);
    EXPECT_EQ(view.values[0], 6u);
    EXPECT_EQ(view.values[1], 55u);
    EXPECT_EQ(std::u16string(view.name), u"three");
    // A failed lookup also clears the view: its id was 3 from the call above and is now 0. Do not
    // count on the earlier content after a false result.
    EXPECT_FALSE(CharCliMarkerGet(2, &view));
    EXPECT_EQ(view.id, 0u);
    // An index past the table is a plain false and not an assertion, unlike an unknown quest.
    EXPECT_FALSE(CharCliMarkerGet(400, &view));

    Send({142, {1u}});
    Send({142, {1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x91 p1=1"}) << "a second removal finds nothing";
    uint32_t index = 0;
    std::vector<uint32_t> ids;
    // Enumeration steps over empty slots, so slots 0 to 2 yield nothing and only marker 3 is
    // listed.
    while (CharCliMarkerEnum(&index, &view))
        ids.push_back(view.id);
    EXPECT_EQ(ids, std::vector<uint32_t>{3});

    // The observer ranks around a marker it knows.
    Send({89, {1u, 21u, 0u, 0u, 0u, 0u, std::u16string(u"P")}});
    CreateChar(21, CHAR_CLASS_PLAYER_BASE + 1, 0xa, 10.0f, 20.0f);
    m_ui.TakeText();
    // Started after the character is created, so only the log lines of message 173 are captured.
    // An empty capture shows that the marker was found.
    CLogCapture log;
    Send({173, {3u, 0u}});
    EXPECT_TRUE(log.Drain().empty());
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{0x10e});

    // Markers belong to the world and go with the context, unlike the progress bits and the
    // explored map.
    CharCliContextReset();
    EXPECT_FALSE(CharCliMarkerGet(3, &view));
}

// ---------------------------------------------------------------------------
// Bits and the map point

TEST_F(CharQuest, ProgressBits) {
    // Bits count up through the words: 0x5 gives 0 and 2, and the lowest bit of the second word is
    // 32. Completing quest 40 then adds its own bit to the same set.
    Send({75, {NetPeerWordArray({0x5, 0x1})}});
    Send(Quest80(40, 0));
    Send({74, {40u}});
    EXPECT_EQ(Bits(CharCliQuestGetCompleteBits()), "0 2 32 40");

    // The first two arrays form one pair and the next two the alternate pair. In a test result the
    // first of a pair counts 2 and the second 1, so mission 0 gives 2 and mission 1, bit 1 of 0x2,
    // gives 1. The fifth array is set 4, where 0x80 is bit 7.
    Send({148,
          {NetPeerWordArray({0x1}), NetPeerWordArray({0x2}), NetPeerWordArray({}),
           NetPeerWordArray({0x1}), NetPeerWordArray({0x80})}});
    EXPECT_EQ(CharCliMissionTestBits(0), 2u);
    EXPECT_EQ(CharCliMissionTestBits(1), 1u);
    EXPECT_EQ(CharCliMissionTestBitsAlt(0), 1u);
    // In 0x5 the 4 selects the alternate pair, the 1 sets its first bit and the missing 2 clears
    // its second, so the result goes from 1 to 2.
    Send({149, {0u, 0x5u}});  // alternate pair: set the first, clear the second
    EXPECT_EQ(CharCliMissionTestBitsAlt(0), 2u);
    // Mission 700 lies far beyond the single words received above, so the sets must grow. Without
    // the 4, the value 0x3 sets both bits of the normal pair.
    Send({149, {700u, 0x3u}});
    EXPECT_EQ(CharCliMissionTestBits(700), 3u);
    Send({153, {9u, 4u}});
    EXPECT_EQ(Bits(CharCliGetMissionBits(4)), "7 9");
    EXPECT_EQ(Bits(CharCliGetMissionUnlockBits()), "7 9") << "the travel set is set 4";

    Send({250, {NetPeerWordArray({0x6})}});
    // The first number is the location bit to set, and the other two end up in the notice as 11
    // and 12. Bit 40 again lies past the one word received.
    Send({251, {40u, 11u, 12u}});
    EXPECT_EQ(Bits(CharCliGetLocationBits()), "1 2 40");
    // The three 0xc7 lines come from message 148 and the two 149s. The whole arrays of 75 and 250
    // raise no notice.
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x14e {40, none, 883, 0}", "0x152 40", "0xc7", "0xc7",
                                        "0xc7", "0xc2 {9, 4}", "0x159 {0 1 4 11 0 12}"}));

    Send({103, {AgentMsgVec(1.5f, 2.5f), 4u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0xa1 1.5 2.5 4"});
    EXPECT_EQ(CharCliGetMapPoint().plane, 4u);

    // The character's progress outlives the world; the map point does not.
    CharCliContextReset();
    EXPECT_EQ(Bits(CharCliQuestGetCompleteBits()), "0 2 32 40");
    EXPECT_EQ(CharCliMissionTestBits(700), 3u);
    EXPECT_EQ(Bits(CharCliGetLocationBits()), "1 2 40");
    EXPECT_FALSE(AgentPointIsValid(CharCliGetMapPoint()));
}

// ---------------------------------------------------------------------------
// The explored map

struct DecodeCase {
    // The bands field is the decoder's return value, so a case can tell a map that decoded to
    // nothing from one that was never decoded.
    std::string name;
    uint32_t x, y;
    std::vector<uint8_t> data;
    std::vector<uint32_t> words;  // the first words of the map (the rest zero)
    uint32_t bands;
};

class CharQuestDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CharQuestDecode, Bands) {
    const DecodeCase& c = GetParam();
    std::vector<uint32_t> words(c.x * c.y / 32 + 1, 0xdeadbeef);  // one guard word
    // The fill stops one short of the end and so leaves the guard word intact.
    std::fill(words.begin(), words.end() - 1, 0u);
    const uint32_t bands =
        CharCliExploredMapDecode(c.data.data(), uint32_t(c.data.size()), c.x, c.y, words.data());
    EXPECT_EQ(bands, c.bands);
    EXPECT_EQ(words.back(), 0xdeadbeefu) << "nothing written past the map";
    std::vector<uint32_t> expected = c.words;
    // Cases list only the leading words. Padding with zeros to the map size makes the comparison
    // cover the rest too.
    expected.resize(words.size() - 1, 0u);
    words.pop_back();
    EXPECT_EQ(words, expected);
}

constexpr uint32_t ALL = 0xffffffffu;

// A band is 16 rows. It opens with a two-byte head whose first byte holds the number of run bytes
// here, and then clear and set runs alternate, starting with clear. The first run is taken as it
// stands and later ones are one longer, while a byte of 255 carries on into the next. In
// RunsFillTheBand this gives 0 clear and 255 + 255 + 1 + 1 = 512 set, which is 32 * 16. At width
// 64 a band takes 32 words, so the second starts at word 32.
INSTANTIATE_TEST_SUITE_P(
    ExploredMap, CharQuestDecode,
    ::testing::Values(
        // 3 clear, 255 + 1 + 1 = 257 set, 0 + 1 = 1 clear: words 0..7 whole,
        // word 8 never completes and is not stored.
        DecodeCase{"ContinuedRun",
                   32,
                   16,
                   {4, 0, 3, 255, 1, 0},
                   {0xfffffff8, ALL, ALL, ALL, ALL, ALL, ALL, ALL},
                   1},
        DecodeCase{
            "RunsFillTheBand", 32, 16, {4, 0, 0, 255, 255, 1}, std::vector<uint32_t>(16, ALL), 1},
        DecodeCase{"SecondBandStartsAtItsWords",
                   64,
                   32,
                   {1, 0, 255, 2, 0, 0, 31},
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ALL},
                   2},
        DecodeCase{"RunsPastTheBandDropped",
                   32,
                   16,
                   {4, 0, 0, 255, 255, 255},
                   std::vector<uint32_t>(16, ALL),
                   1},
        DecodeCase{"CountPastTheDataIsCut", 32, 16, {200, 0, 0, 63}, {ALL, ALL}, 1},
        DecodeCase{"OneByteLeftEndsDecoding", 32, 32, {1, 0, 32, 7}, {}, 1},
        DecodeCase{"NoBandBeyondTheRows", 32, 16, {1, 0, 32, 2, 0, 0, 64}, {}, 1},
        DecodeCase{"RowsBelowABandAreNotRead", 32, 8, {2, 0, 0, 31}, {}, 0},
        DecodeCase{"Empty", 32, 16, {}, {}, 0}),
    CharCaseName());

TEST_F(CharQuest, ExploredMapArrivesInPiecesAndIsMarked) {
    // A 64 x 32 map: two bands, the second all set.
    const std::vector<uint8_t> data = {1, 0, 255, 7, 0, 0, 255, 255, 255, 255, 255, 255};
    // The message carries whole words, so the 12 bytes travel as 8 and 4. The vectors start
    // zeroed, which makes the unused tail of the second piece zero.
    std::vector<uint32_t> first(2), second(2);
    memcpy(first.data(), data.data(), 8);
    memcpy(second.data(), data.data() + 8, 4);
    // The third number announces the byte total. The map stays unavailable until that many bytes
    // have arrived.
    Send({139, {64u, 32u, uint32_t(data.size())}});
    EXPECT_TRUE(MapWords().empty());
    Send({138, {NetPeerWordArray(first)}});
    EXPECT_TRUE(MapWords().empty()) << "not before the last byte";
    Send({138, {NetPeerWordArray(second)}});  // 8 bytes offered, 4 missing
    std::vector<uint32_t> expected(64, 0);
    // A row is two words and a band 16 rows, so the second band begins at word 32.
    std::fill(expected.begin() + 32, expected.end(), ALL);
    EXPECT_EQ(MapWords(), expected);

    // Cell (0, 0): cells 0 and 1 of rows 0 and 1.
    Send({140, {0u, 0u}});
    // The mark covers the cell and its neighbours, cut off at the map's edge. Row 1 starts at word
    // 2 because each row takes two words.
    expected[0] = 0x3;
    expected[2] = 0x3;
    // Cell (63, 15): the row's last two cells in rows 14 to 16.
    Send({140, {63u, 15u}});
    // Row r ends in word 2 * r + 1, so rows 14 and 15 change words 29 and 31. Row 16 would change
    // word 33, but that is in the second band and already full, so no third line is needed.
    expected[29] |= 0xc0000000;
    expected[31] |= 0xc0000000;
    EXPECT_EQ(MapWords(), expected);
    // Only the two marked cells are announced; the arrival of the map itself raised no notice in
    // this test.
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x90", "0x90"}));

    // The explored map stays with the character; a new one with no data is
    // all unexplored.
    CharCliContextReset();
    EXPECT_EQ(MapWords(), expected);
    // With zero bytes announced there is nothing to wait for, so the map is ready at once with 32
    // * 16 / 32 = 16 zero words.
    Send({139, {32u, 16u, 0u}});
    EXPECT_EQ(MapWords(), std::vector<uint32_t>(16, 0));
}

// ---------------------------------------------------------------------------
// Refusals: one Error line, nothing changed

struct RefusedCase {
    std::string name;
    NetPeerMsg msg;
    // A part of the expected error line, enough to tell which rule refused the message.
    std::u16string text;
};

class CharQuestRefused : public CharQuest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CharQuestRefused, OneLineAndNoChange) {
    // The quest and the map give every refusal something it could damage. The map is also needed
    // so that the cell cases fail on its bounds and not because there is none.
    Send(Quest73(5, 1.0f, 2.0f, 0));
    Send({139, {32u, 16u, 0u}});
    m_ui.TakeText();
    ExpectRefused(GetParam().msg, GetParam().text.c_str());
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(Log(), std::vector<uint32_t>{5});
    EXPECT_EQ(Active(), "1 5 1 2 2 7");
    EXPECT_EQ(MapWords(), std::vector<uint32_t>(16, 0));
    // Slot 0 is checked because one case sends a marker with id 0, which must not be stored.
    CharMarkerView view{};
    EXPECT_FALSE(CharCliMarkerGet(0, &view));
}

// The limit cases use the first value that is out of range, such as column 32 or row 16 of the 32
// x 16 map. Both size cases have widths that are multiples of 32, and their products, 2^32 and
// 2^62, are 0 in 32 bits, so the size check must not rest on a 32-bit product. The plain
// objectives text goes to quest 5, which is in the log, so that the text rule is what refuses it.
INSTANTIATE_TEST_SUITE_P(
    Quests, CharQuestRefused,
    ::testing::Values(
        RefusedCase{"QuestIdBeyondItsLimit", Quest73(CHAR_QUEST_ID_LIMIT, 0.0f, 0.0f, 0),
                    u"quest id"},
        RefusedCase{"CompletedIdBeyondItsLimit", {74, {0x80000000u}}, u"quest id"},
        RefusedCase{
            "DescOfUnknownQuest", {76, {6u, QuestText(631), QuestText(632)}}, u"not in the log"},
        RefusedCase{"MarkerOfUnknownQuest", QuestPoint(77, 6, 0.0f, 0.0f), u"not in the log"},
        RefusedCase{"PointOfUnknownQuest", QuestPoint(81, 6, 0.0f, 0.0f), u"not in the log"},
        RefusedCase{"ActivateUnknownQuest", QuestPoint(83, 6, 0.0f, 0.0f), u"not in the log"},
        RefusedCase{"TextOfUnknownQuest", {84, {6u, QuestText(631)}}, u"not in the log"},
        RefusedCase{"MapWidthNotWholeWords", {139, {48u, 16u, 4u}}, u"multiple of 32"},
        RefusedCase{"MapTooLarge", {139, {0x10000u, 0x10000u, 4u}}, u"too large"},
        RefusedCase{"MapProductOverflows", {139, {0x80000000u, 0x80000000u, 4u}}, u"too large"},
        RefusedCase{
            "MapDataTooLarge", {139, {32u, 16u, CHAR_MAP_MAX_BYTES + 1}}, u"data too large"},
        RefusedCase{"MapDataUnasked", {138, {NetPeerWordArray({1, 2})}}, u"without a map"},
        RefusedCase{"CellBeyondTheWidth", {140, {32u, 0u}}, u"outside the map"},
        RefusedCase{"CellBeyondTheHeight", {140, {0u, 16u}}, u"outside the map"},
        RefusedCase{"QuestNameNotCoded",
                    {80, {6u, 0u, std::u16string(u"plain"), QuestText(602), std::u16string(), 9u}},
                    u"not a coded text"},
        RefusedCase{"QuestObjectivesNotCoded",
                    {76, {5u, QuestText(611), std::u16string(u"plain")}},
                    u"not a coded text"},
        RefusedCase{
            "TaskTextNotCoded", {187, {3u, 0u, std::u16string(u"plain")}}, u"not a coded text"},
        RefusedCase{"MarkerIdZero", Marker141(0), u"marker id"},
        RefusedCase{"MarkerIdBeyondItsLimit", Marker141(CHAR_MARKER_LIMIT), u"marker id"}),
    CharCaseName());

TEST_F(CharQuest, FullLogRefusesNewQuests) {
    // Ids 0 up to the limit fill the log exactly, so the next id is both new and one too many.
    for (uint32_t id = 0; id < CHAR_QUEST_LOG_LIMIT; ++id)
        Send(Quest80(id, 0));
    ExpectRefused(Quest80(CHAR_QUEST_LOG_LIMIT, 0), u"quest log full");
    Send(Quest80(3, 1));  // a known quest is still updated
    // The flags were 0 when the log was filled, so reading 1 shows that the update took effect in
    // the full log.
    EXPECT_EQ(CharCliQuestGetInfo(3).flags, 1u);
}

}  // namespace
