// Notices, titles and server values: the handlers as a table of {messages,
// UI messages}, the title tracks and names with their rank texts, content
// file requests, the character's preference blob and the sealed-deck start
// through the preferences, what a reset keeps, and the refusal of what
// breaks a limit or carries a bad coded text.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <cstdlib>
#include <filesystem>

// Deep copies of the payloads, as the recorder prints them.
inline std::ostream& operator<<(std::ostream& out, const CharUiValueFraction& p) {
    return out << "{" << p.value << ", " << p.fraction << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiValuePair& p) {
    return out << "{" << p.a << ", " << p.b << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiFloats& p) {
    return out << "{" << p.a << ", " << p.b << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiFloatsAgent& p) {
    return out << "{" << p.a << ", " << p.b << ", " << p.agent << "}";
}
// The reserved word is printed as well, so the expected text also pins it to 0.
inline std::ostream& operator<<(std::ostream& out, const CharUiFloatsPoint& p) {
    return out << "{" << p.a << ", " << p.b << ", " << p.x << ", " << p.y << ", " << p.plane << ", "
               << p.reserved << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiMinimapPing& p) {
    return out << "{" << p.x << ", " << p.y << ", " << p.value << "}";
}

namespace {

using Strings = std::vector<std::string>;

// Payload of the ids that point at a bare number. The wrapper copies it and prints it in braces
// like the structs.
struct UiWord {
    uint32_t value;
    explicit UiWord(const uint32_t& p) : value(p) {}
};
std::ostream& operator<<(std::ostream& out, const UiWord& p) {
    return out << "{" << p.value << "}";
}

// The payload only points at its entries, so they are copied while the broadcast is running and
// can be compared later.
struct UiNotice {
    std::vector<CharNoticeEntry> entries;
    uint32_t reserved, flags[2];
    explicit UiNotice(const CharUiNotice& p)
        : entries(p.entries, p.entries + p.count),
          reserved(p.reserved),
          flags{p.flags[0], p.flags[1]} {
        // Checked here because the copy keeps the entries but not the pointer: null must go with a
        // count of 0, and only with that.
        EXPECT_EQ(p.entries == nullptr, p.count == 0) << "no entry, no pointer";
    }
};
std::ostream& operator<<(std::ostream& out, const UiNotice& p) {
    out << "{" << p.reserved << ",";
    for (const CharNoticeEntry& e : p.entries)
        out << " [" << e.kind << " " << e.value[0] << " " << e.value[1] << " " << e.value[2] << "]";
    return out << " | " << p.flags[0] << " " << p.flags[1] << "}";
}

struct UiDrawing {
    uint32_t a, value;
    std::vector<std::pair<int32_t, int32_t>> points;
    // Copies the points as signed pairs, which keeps negative coordinates readable: a packed (-2,
    // 5) must not show up as 65534.
    explicit UiDrawing(const CharUiMinimapDrawing& p) : a(p.a), value(p.value) {
        for (uint32_t k = 0; k < p.count; ++k)
            points.emplace_back(p.points[k][0], p.points[k][1]);
    }
};
std::ostream& operator<<(std::ostream& out, const UiDrawing& p) {
    out << "{" << p.a << ", " << p.value << ",";
    for (const auto& [x, y] : p.points)
        out << " (" << x << " " << y << ")";
    return out << "}";
}

// Text and records are both behind pointers in the payload, so both are copied when the message
// arrives.
struct UiReport {
    std::u16string text;
    std::vector<CharReportRecord> records;
    uint32_t value;
    explicit UiReport(const CharUiReport& p)
        : text(p.text), records(p.records, p.records + p.count), value(p.value) {}
};
// With an empty text and no records the two commas meet, which gives the "{,, 3}" of the report
// case.
std::ostream& operator<<(std::ostream& out, const UiReport& p) {
    out << "{" << CodedToText(p.text.c_str()) << ",";
    for (const CharReportRecord& r : p.records) {
        out << " [";
        // A record has eight words of which message 152 fills four, so the last four print as
        // zeros.
        for (uint32_t k = 0; k < 8; ++k)
            out << (k ? " " : "") << r.value[k];
        out << "]";
    }
    return out << ", " << p.value << "}";
}

uint32_t Bits(float v) {
    return AgentMsgBits(v);
}

// Kept at file level because the request callback is a plain function with no context argument. It
// outlives a test and has to be emptied by the fixture.
std::vector<uint32_t> s_fileRequests;
// The flags are checked on each request and the ids appended in order, so a test compares one flat
// list however the requests were grouped.
void RecordFileRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
    EXPECT_EQ(flags, CHAR_FILE_REQUEST_FLAGS);
    s_fileRequests.insert(s_fileRequests.end(), ids, ids + count);
}

class CharNotice : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        m_ui.Typed<CharUiValueFraction>(CHAR_UI_VALUE_107);
        m_ui.Typed<uint32_t, UiWord>(CHAR_UI_VALUE_112);
        m_ui.Typed<uint32_t, UiWord>(CHAR_UI_SKILL_BAR);
        m_ui.Typed<CharUiValuePair>(CHAR_UI_PAIR_252);
        m_ui.Typed<CharUiFloats>(CHAR_UI_FLOATS_69);
        m_ui.Typed<CharUiFloatsAgent>(CHAR_UI_FLOATS_AGENT_70);
        m_ui.Typed<CharUiFloatsPoint>(CHAR_UI_FLOATS_POINT_71);
        m_ui.Typed<CharUiMinimapDrawing, UiDrawing>(CHAR_UI_MINIMAP_DRAWING);
        m_ui.Typed<CharUiMinimapPing>(CHAR_UI_MINIMAP_PING);
        for (uint32_t n :
             {CHAR_UI_NOTICE_78, CHAR_UI_NOTICE_108, CHAR_UI_NOTICE_150, CHAR_UI_NOTICE_LOCATION})
            m_ui.Typed<CharUiNotice, UiNotice>(n);
        m_ui.Typed<CharUiReport, UiReport>(CHAR_UI_REPORT);
        // Emptied before the callback is installed, so no test sees the requests of the one before
        // it.
        s_fileRequests.clear();
        CharCliSetFileRequestProc(RecordFileRequest);
    }
    void TearDown() override {
        // The callback is a global setting. It is taken out again so that later tests do not
        // record into this list.
        CharCliSetFileRequestProc(nullptr);
        CCharCliFixture::TearDown();
    }
    // A title track: value v in word 1, word k + 2 = k, names of the ids
    // (0: empty).
    NetPeerMsg Track(uint32_t index, uint32_t value, uint32_t name, uint32_t name2) {
        // Word 0 is 1, word 1 the value, and the loop fills words 2 to 8 with their own index,
        // nine words in all. The distinct numbers show a shifted word at once: a reader checks
        // word 8 for 8.
        NetPeerValues values{index, 1u, value};
        for (uint32_t k = 0; k < 7; ++k)
            values.push_back(k + 2);
        // A missing name is still sent, as an empty string, because the message has a fixed number
        // of fields.
        values.push_back(name ? CodedName(name) : std::u16string());
        values.push_back(name2 ? CodedName(name2) : std::u16string());
        return {246, values};
    }
    // A handler call with the argument list the stub would make.
    static void Recv(uint32_t msgId, std::vector<CharMsgArg> args) {
        // Goes straight to the handler and past the scripted peer. The argument list is held by
        // value, so the pointer stays good for the whole call.
        CharCliRecv(nullptr, msgId, args.data(), unsigned(args.size()));
    }
};

// One row with neither setup nor state check, since these handlers are judged by their broadcasts
// alone.
struct NoticeCase {
    std::string name;
    std::vector<NetPeerMsg> msgs;
    Strings ui;
    friend void PrintTo(const NoticeCase& c, std::ostream* out) {
        *out << c.name;
    }
};

class CharNoticeCases : public CharNotice, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(CharNoticeCases, Broadcasts) {
    RunCase({}, GetParam().msgs, GetParam().ui, nullptr);
}

// The three notice words p, q, r come out as p, r, q behind a kind of 4: {1, 2, 3} prints as [4 1
// 3 2]. Message 150 drops the entry when p and r are both 0, even with q at 9. Its flags are the
// low two bits of the first two words, swapped: 5 and 6 give 2 and 1. In ValueFraction107 the
// second word is shown first and 12 becomes 2.4, a fifth. A report takes the gathered records with
// it, so the second one in the last row has none.
INSTANTIATE_TEST_SUITE_P(
    Handlers, CharNoticeCases,
    ::testing::Values(
        NoticeCase{"Floats69", {{69, {Bits(1.5f), Bits(-2.0f)}}}, {"0x71 {1.5, -2}"}},
        NoticeCase{"FloatsAgent70", {{70, {Bits(1.5f), Bits(-2.0f), 9u}}}, {"0x73 {1.5, -2, 9}"}},
        NoticeCase{"FloatsPoint71",
                   {{71, {Bits(0.25f), Bits(4.0f), AgentMsgVec(30.0f, -40.0f), 3u}}},
                   {"0x74 {0.25, 4, 30, -40, 3, 0}"}},
        NoticeCase{"NoticeAllZeroHasNoEntry", {{78, {0u, 0u, 0u}}}, {"0x155 {0, | 0 0}"}},
        NoticeCase{
            "NoticeEntryTakesPThenRThenQ", {{78, {0u, 0u, 5u}}}, {"0x155 {0, [4 0 5 0] | 0 0}"}},
        NoticeCase{"Notice108", {{108, {1u, 2u, 3u}}}, {"0x156 {0, [4 1 3 2] | 0 0}"}},
        NoticeCase{
            "Notice150WithoutPOrRHasNoEntry", {{150, {5u, 6u, 0u, 9u, 0u}}}, {"0x158 {0, | 2 1}"}},
        NoticeCase{"Notice150", {{150, {0xffu, 0x7u, 1u, 2u, 3u}}}, {"0x158 {0, [4 1 3 2] | 3 3}"}},
        NoticeCase{"ValueFraction107", {{107, {12u, 7u}}}, {"0x34 {7, 2.4}"}},
        NoticeCase{"Value112", {{112, {9u}}}, {"0x35 {9}"}},
        NoticeCase{"Values124And125AreSilent", {{124, {1u}}, {125, {2u}}}, {}},
        NoticeCase{
            "MinimapDrawingSignedPoints",
            {{145,
              {3u, 4u,
               NetPeerWordArray({CharMsgPackPoint(-2, 5), CharMsgPackPoint(32767, -32768)})}}},
            {"0x9e {3, 4, (-2 5) (32767 -32768)}"}},
        NoticeCase{"MinimapDrawingWithoutPoints",
                   {{145, {3u, 4u, NetPeerWordArray({})}}},
                   {"0x9e {3, 4,}"}},
        NoticeCase{"MinimapPing", {{146, {CharMsgPackPoint(-3, 4), 6u}}}, {"0x9f {-3, 4, 6}"}},
        NoticeCase{"Factions",
                   {{234, {1u}}, {235, {2u}}, {236, {3u}}, {237, {4u}}},
                   {"0x68", "0x69", "0x6a", "0x6b"}},
        NoticeCase{"Pair252", {{252, {1u, 2u}}}, {"0x6d {1, 2}"}},
        NoticeCase{"ReportShowsTheRecordsGathered",
                   {{152, {1u, 2u, 3u, 4u}},
                    {152, {5u, 6u, 7u, 8u}},
                    {151, {9u, CodedName(600)}},
                    {151, {3u, std::u16string()}}},
                   {"0x157 {600, [1 2 3 4 0 0 0 0] [5 6 7 8 0 0 0 0], 9}", "0x157 {,, 3}"}}),
    CharCaseName());

TEST_F(CharNotice, ValuesReadBackAndAResetClearsThem) {
    Send({112, {9u}});
    Send({124, {10u}});
    Send({125, {11u}});
    Send({236, {12u}});
    Send({252, {13u, 14u}});
    EXPECT_EQ(CharCliGetServerValue112(), 9u);
    EXPECT_EQ(CharCliGetServerValue124(), 10u);
    EXPECT_EQ(CharCliGetServerValue125(), 11u);
    // The faction index is the message number less 234, so message 236 lands at 2. Index 0, for
    // which nothing was sent, must stay 0.
    EXPECT_EQ(CharCliGetFactionValue(2), 12u);
    EXPECT_EQ(CharCliGetFactionValue(0), 0u);
    EXPECT_EQ(CharCliGetServerPair252(0), 13u);
    EXPECT_EQ(CharCliGetServerPair252(1), 14u);
    CharCliReset();
    EXPECT_EQ(CharCliGetServerValue112() + CharCliGetServerValue124() + CharCliGetServerValue125(),
              0u);
    EXPECT_EQ(CharCliGetFactionValue(2), 0u);
    EXPECT_EQ(CharCliGetServerPair252(0), 0u);
}

TEST_F(CharNotice, TitleTracksTheirValueAndEnumeration) {
    // Three tracks that differ in what matters below: 2 has a value and both names, 4 has no value
    // and no second name, 5 has a value and no name at all.
    Send(Track(2, 50, 500, 501));
    Send(Track(4, 0, 502, 0));
    Send(Track(5, 7, 0, 0));
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x65 p1=2", "0x65 p1=4", "0x65 p1=5"}));
    EXPECT_EQ(CharCliTitleCount(), 6u) << "the table grows to the index";
    EXPECT_EQ(CharCliTitleGetValue(3), 0u) << "a track between is empty";
    EXPECT_EQ(CodedToText(CharCliTitleGet(3).name), "") << "with empty names";
    const CharTitle title = CharCliTitleGet(2);
    EXPECT_EQ(title.value[1], 50u);
    EXPECT_EQ(title.value[8], 8u);
    EXPECT_EQ(CodedToText(CharCliTitleGetName(2)), "500");
    EXPECT_EQ(CodedToText(CharCliTitleGetName2(2)), "501");

    // The track's value follows only a track whose second name is set.
    Send({245, {2u, 60u}});
    // Track 4 exists but has no second name, so the message is accepted without storing 61 or
    // announcing anything.
    Send({245, {4u, 61u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x65 p1=2"});
    EXPECT_EQ(CharCliTitleGetValue(2), 60u);
    EXPECT_EQ(CharCliTitleGetValue(4), 0u);
    EXPECT_EQ(CharCliTitleGetValue(99), 0u) << "beyond the table";
    // Reading past the table quietly gives 0, whereas a value sent for a track past it is refused.
    // Index 6 is the first such track.
    ExpectRefused({245, {6u, 1u}}, u"no such title track");

    // The tracks with a value, in order.
    std::vector<uint32_t> found;
    uint32_t index = 0;
    // The cursor moves on inside the call until CHAR_TITLE_NONE comes back. Tracks 0, 1, 3 and 4
    // are passed over for their value of 0. Track 5 is listed although it has no name, so the
    // value alone decides.
    for (uint32_t at; (at = CharCliTitleEnum(&index)) != CHAR_TITLE_NONE;)
        found.push_back(at);
    EXPECT_EQ(found, (std::vector<uint32_t>{2, 5}));

    CharCliReset();
    EXPECT_EQ(CharCliTitleCount(), 0u);
    // The cursor is set back to the start, as one left at the end would find nothing even in a
    // full table.
    index = 0;
    EXPECT_EQ(CharCliTitleEnum(&index), CHAR_TITLE_NONE);
}

TEST_F(CharNotice, TitleNamesFormatWithTheirRank) {
    Send({243, {1u, 1u, 25u, CodedName(700)}});
    Send({243, {3u, 0u, 7u, CodedName(701)}});
    Send({243, {4u, 0u, 7u, std::u16string()}});
    // Unlike the tracks of message 246, title names are stored without an announcement.
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(CharCliTitleNameCount(), 5u);
    EXPECT_EQ(CharCliTitleNameGet(1).rank, 25u);
    // The first argument picks the format. With 1 the rank is split into whole and tenth, 25
    // giving 2 and 5; with 0 it goes in unsplit.
    EXPECT_EQ(CodedToText(CharCliFormatRank(1, 25)), "33145(1=2,2=5)") << "tenths";
    EXPECT_EQ(CodedToText(CharCliFormatRank(0, 25)), "4(1=25)");
    EXPECT_EQ(CodedToText(CharCliTitleNameFormat(1, true, false)), "700");
    // The last argument adds the rank behind the name. The one before it chooses the leading text,
    // 10 when true and 11 when false, as the next check shows.
    EXPECT_EQ(CodedToText(CharCliTitleNameFormat(1, true, true)),
              "10 + 33146(10=[700],11=[33145(1=2,2=5)])");
    EXPECT_EQ(CodedToText(CharCliTitleNameFormat(3, false, true)),
              "11 + 33146(10=[701],11=[4(1=7)])");
    EXPECT_EQ(CodedToText(CharCliTitleNameFormat(4, false, true)), "")
        << "no name, nothing to show";

    CharCliReset();
    EXPECT_EQ(CharCliTitleNameCount(), 5u) << "title names belong to the character";
}

TEST_F(CharNotice, TitlesOutsideTheirLimitsAreRefused) {
    ExpectRefused(Track(CHAR_TITLE_INDEX_LIMIT, 1, 500, 501), u"title index out of range");
    ExpectRefused({243, {CHAR_TITLE_INDEX_LIMIT, 0u, 0u, CodedName(5)}},
                  u"title index out of range");
    // The plain text "abc" is not a valid coded string. In this message it stands where the first
    // name belongs, with the index and words in range, so the text alone causes the refusal.
    ExpectRefused(
        {246, {1u, 1u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, std::u16string(u"abc"), std::u16string()}},
        u"Invalid coded string received from server");
    ExpectRefused({243, {1u, 0u, 0u, std::u16string(u"abc")}},
                  u"Invalid coded string received from server");
    // The bad names came with the valid index 1, and the tables are still empty, so neither grows
    // before its text has been checked.
    EXPECT_EQ(CharCliTitleCount(), 0u);
    EXPECT_EQ(CharCliTitleNameCount(), 0u);
    EXPECT_TRUE(m_ui.TakeText().empty());
    ExpectRefused({151, {1u, std::u16string(u"abc")}},
                  u"Invalid coded string received from server");
}

TEST_F(CharNotice, ContentFilesAreRequestedOncePerWorld) {
    Send({106, {0x1234u}});
    Send({106, {0x1234u}});
    Send({106, {0x99u}});
    // Three messages, two requests: the repeated id is recognised and not passed on.
    EXPECT_EQ(s_fileRequests, (std::vector<uint32_t>{0x1234, 0x99}));
    EXPECT_TRUE(CharCliFileRequested(0x99));
    ExpectRefused({106, {0u}}, u"file id 0");
    CharCliReset();
    EXPECT_FALSE(CharCliFileRequested(0x99));
    Send({106, {0x1234u}});
    EXPECT_EQ(s_fileRequests.size(), 3u) << "asked again in the next world";
    EXPECT_TRUE(m_ui.TakeText().empty());
}

TEST_F(CharNotice, ListsFromTheServerStayWithinTheirLimits) {
    // The ids are all different because a repeated one would not take up a place in the list. They
    // start at 1, as 0 is refused.
    for (uint32_t id = 1; id <= CHAR_REQUESTED_FILE_LIMIT; ++id)
        Recv(106, {CharMsgArg::Value(id)});
    ExpectRefused({106, {CHAR_REQUESTED_FILE_LIMIT + 1}}, u"too many content files");
    EXPECT_FALSE(CharCliFileRequested(CHAR_REQUESTED_FILE_LIMIT + 1));
    EXPECT_TRUE(CharCliFileRequested(CHAR_REQUESTED_FILE_LIMIT));
    // The id that was refused for lack of room was not requested either.
    EXPECT_EQ(s_fileRequests.size(), CHAR_REQUESTED_FILE_LIMIT);

    // Builds the four arguments of message 152 with only the first one varying, for calling the
    // handler directly.
    const auto record = [](uint32_t v) {
        return std::vector<CharMsgArg>{CharMsgArg::Value(v), CharMsgArg::Value(0),
                                       CharMsgArg::Value(0), CharMsgArg::Value(0)};
    };
    // Fills the record list exactly to its limit, so the next record is the first that does not
    // fit.
    for (uint32_t k = 0; k < CHAR_ACCUM_RECORD_LIMIT; ++k)
        Recv(152, record(k));
    ExpectRefused({152, {1u, 2u, 3u, 4u}}, u"too many report records");
    // The refused record also empties the list. The report below then shows this record alone and
    // not the limit's worth sent before.
    Send({152, {5u, 6u, 7u, 8u}});
    Send({151, {1u, std::u16string()}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x157 {, [5 6 7 8 0 0 0 0], 1}"})
        << "the overflow started afresh";
}

TEST_F(CharNotice, PartyMembersGetTheirAgents) {
    Send({52, {3u, 20u}});
    // Agent 0 is passed on like any other, while AGENT_MAX_ID is already out of range.
    Send({52, {3u, 0u}});
    ExpectRefused({52, {4u, AGENT_MAX_ID}}, u"agent id out of range");
    EXPECT_EQ(m_mission.TakePartyCalls(), (Strings{"SetMemberAgent 3 20", "SetMemberAgent 3 0"}));
}

// The preferences started on a local file of the test's own, with the
// servers' side of the blobs recorded.
class CharNoticePrefs : public CharNotice {
protected:
    // The folder comes first, then the path is set. The preferences themselves are left stopped,
    // because both tests begin with what happens before they are started.
    void SetUp() override {
        CharNotice::SetUp();
        // mkdtemp writes the real name over the X characters, so this must be a modifiable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vhcharprefXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        const std::u16string path = (m_folder / "Prefs.ini").u16string();
        PrefSetLocalPath(path.c_str());
    }
    void TearDown() override {
        // The preferences are shut down while their path and folder still exist. Removing the
        // folder first would pull the file away from under them.
        PrefReset();
        PrefSetLocalPath(nullptr);
        // With an error code the removal reports a failure instead of throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        CharNotice::TearDown();
    }
    std::filesystem::path m_folder;
    // As members, the fakes exist before SetUp and until after TearDown, so they cover both the
    // start and the reset of the preferences.
    CPrefFakeHost m_host;
    CPrefFakeRemote m_remote;
};

TEST_F(CharNoticePrefs, TheCharacterBlobReplacesTheCharacterPreferences) {
    ExpectRefused({181, {std::string("x")}}, u"the preferences are not loaded yet");
    PrefStartup();
    // A blob the client itself made: flag 11 lives in the character blob.
    const uint32_t defaultValue = PrefGetFlag(11);
    PrefSetFlag(11, !defaultValue);
    PrefFlush();
    ASSERT_EQ(m_remote.character.size(), 1u);
    const std::vector<uint8_t> blob = m_remote.character[0];
    PrefReset();
    PrefStartup();
    // After the restart the flag is back at its default, so the local file did not carry the
    // change over and the message below has to bring it.
    ASSERT_EQ(PrefGetFlag(11), defaultValue);

    // The string is built from the byte range and not from a pointer, so zero bytes inside the
    // blob do not cut it short.
    Send({181, {std::string(blob.begin(), blob.end())}});
    EXPECT_EQ(PrefGetFlag(11), uint32_t(!defaultValue));
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_CHAR)) << "what came from the server is not sent back";

    CLogCapture log;
    // The hex escape ends before the g, which is not a hex digit, so the blob is a byte 5 followed
    // by text.
    ASSERT_EQ(Deliver(181, {std::string("\x05garbage")}), 1u)
        << "a bad blob does not end the connection";
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(PrefGetFlag(11), uint32_t(!defaultValue)) << "and changes nothing";
}

TEST_F(CharNoticePrefs, SealedDeckStartSetsItsPreferences) {
    ExpectRefused({223, {5u, 77u}}, u"the preferences are not loaded yet");
    PrefStartup();
    // Starting the preferences can announce things of its own, which are dropped here.
    m_ui.TakeText();
    Send({223, {5u, 0xabcdefu}});
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_SEED), 0xabcdefu);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_COUNT), CHAR_SEALED_DECK_COUNT);
    // Walks from the first flag to the last by number, so it counts on the ids between them being
    // deck flags as well.
    for (uint32_t flag = PREF_FLAG_SEALED_C0; flag <= PREF_FLAG_SEALED_C4; ++flag)
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    Strings ui;
    // A search from position 0 backwards only matches at the start of the line, which drops each
    // id beginning with 0x14.
    for (const std::string& line : m_ui.TakeText())
        if (line.rfind("0x14", 0) != 0)  // the preferences' own messages
            ui.push_back(line);
    // The seed 0xabcdef is 11259375 in decimal, and the second message carries the agent from the
    // first word.
    EXPECT_EQ(ui, (Strings{"0x61 p1=11259375", "0x5e {5}"}));
    ExpectRefused({223, {0u, 1u}}, u"agent id out of range");
}

}  // namespace
