// The chat filter: the player's list from "ChatFilter.ini" in a temporary
// user-data folder (with an injected clock), the archive's list behind the
// network client's download flag, and the indexed lists against the plain
// search of every entry.
#include "Vh/Chat/ChatFilter.h"

#include "Base/Os/UserData.h"
#include "Vh/Chat/ChatFilterList.h"
#include "tests/TestUtil/Chat/ChatFilterReference.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ChatFilterReference::Utf16File;

namespace fs = std::filesystem;

int32_t s_pending;
bool s_archiveReadable;
std::string s_archive;
unsigned s_archiveReads;

bool ReadArchive(TArray<uint8_t>* data) {
    ++s_archiveReads;
    data->Trim(0);
    data->Append(reinterpret_cast<const uint8_t*>(s_archive.data()), unsigned(s_archive.size()));
    return s_archiveReadable;
}

class ChatFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vhchatfilterXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        OsResetUserDataDir();
        const std::u16string wide(pattern.begin(), pattern.end());
        OsSetUserDataDir(wide.c_str());
        s_pending = -1;
        s_archiveReadable = true;
        s_archive.clear();
        s_archiveReads = 0;
        static const ChatFilterHost host{[] { return s_pending; }, ReadArchive};
        ChatFilterSetHost(&host);
        ChatFilterReset();
    }
    void TearDown() override {
        ChatFilterReset();
        ChatFilterSetHost(nullptr);
        OsResetUserDataDir();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    fs::path File() const {
        return m_folder / "ChatFilter.ini";
    }
    // Writes the file's section with lines, its change time later than any
    // written before (the file system's clock may not have moved).
    void WriteIni(const std::u16string& lines) {
        {
            std::ofstream out(File(), std::ios::binary | std::ios::trunc);
            out << Utf16File(u"[ChatFilter]\r\n" + lines + u"\r\n");
        }
        m_stamp += std::chrono::seconds(10);
        fs::last_write_time(File(), m_stamp);
    }
    static std::u16string Filter(std::u16string text, uint32_t level) {
        ChatFilterText(text.data(), level);
        return std::u16string(text.c_str());
    }

    CTestClock m_clock{5000};
    fs::path m_folder;
    fs::file_time_type m_stamp = fs::file_time_type::clock::now() + std::chrono::hours(1);
};

struct Case {
    const char16_t* lines;
    const char16_t* text;
    const char16_t* expected;
};

// Level 0: the player's list alone (no built-in table, no archive list).
TEST_F(ChatFilterTest, PlayerListCensorsAndSuppressesFirstOccurrences) {
    const Case cases[] = {
        {u"darn=Censor,Word", u"darn it", u"---- it"},
        {u"darn=Censor,Word", u"darnit", u"darnit"},
        {u"darn=Censor", u"darnit", u"----it"},
        {u"darn", u"darnit", u"----it"},  // no value: censor anywhere
        {u"darn=Censor", u"darn and darn", u"---- and darn"},
        // Only the first occurrence is weighed as a word.
        {u"darn=Censor,Word", u"darnit darn", u"darnit darn"},
        {u"DaRn=censor,WORD", u"x,DARN.", u"x,----."},
        {u"word=Suppress", u"a WORD here", u""},
        {u"word=Suppress,Word", u"swordfish", u"swordfish"},
        {u"darn=Censor\r\nword=Suppress", u"darn word", u""},
        {u"heck=Ban", u"heck", u"heck"},
        {u"=Suppress", u"any text", u"any text"},
        {u"=Suppress", u"a =Suppress b", u"a =Suppress b"},
        {u"\u00e4=Censor", u"\u00c4 \u00e4", u"\u00c4 -"},
        {u"[Other]\r\ndarn=Censor", u"darn", u"darn"},
        // Each entry sees the text as the ones before it left it: the dashes
        // make "it" a word, and make "a--d" appear.
        {u"darn=Censor\r\nit=Censor,Word", u"darnit", u"------"},
        {u"bc=Censor\r\na--d=Censor", u"abcd", u"----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines, c.lines + std::char_traits<char16_t>::length(c.lines)));
        ChatFilterReset();
        WriteIni(c.lines);
        EXPECT_EQ(Filter(c.text, 0), c.expected);
    }
}

TEST_F(ChatFilterTest, FileIsLookedAtOnceASecondAndReadWhenItsTimeAdvanced) {
    // Missing at first: the next look is a second later, not at every text.
    EXPECT_EQ(Filter(u"darn", 0), u"darn");
    WriteIni(u"darn=Censor");
    m_clock.Advance(CHAT_FILTER_CHECK_MS - 1);
    EXPECT_EQ(Filter(u"darn", 0), u"darn");
    m_clock.Advance(1);
    EXPECT_EQ(Filter(u"darn", 0), u"----");

    WriteIni(u"heck=Censor");
    m_clock.Advance(CHAT_FILTER_CHECK_MS - 1);
    EXPECT_EQ(Filter(u"darn heck", 0), u"---- heck");
    m_clock.Advance(1);
    EXPECT_EQ(Filter(u"darn heck", 0), u"darn ----");

    // A file gone, or no longer text, leaves the lists as they were.
    fs::remove(File());
    m_clock.Advance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"heck", 0), u"----");
    {
        std::ofstream out(File(), std::ios::binary);
        out.write("a\0b", 3);
    }
    m_clock.Advance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"heck", 0), u"----");
}

TEST_F(ChatFilterTest, LinkedFileIsNotFollowedAndLoggedOnce) {
    const fs::path target = m_folder / "elsewhere.ini";
    {
        std::ofstream out(target, std::ios::binary);
        out << Utf16File(u"[ChatFilter]\r\ndarn=Censor\r\n");
    }
    fs::create_symlink(target, File());
    CLogCapture log;
    EXPECT_EQ(Filter(u"darn", 0), u"darn");
    m_clock.Advance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter(u"darn", 0), u"darn");
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"is a link"), std::u16string::npos);
}

TEST_F(ChatFilterTest, ArchiveListWaitsForTheDownloadAndComesAfterThePlayers) {
    s_archive = Utf16File(u"[ChatFilter]\r\nheck=Censor\r\nbad=Suppress,Word\r\n");
    WriteIni(u"darn=Censor");

    EXPECT_EQ(Filter(u"darn heck", 1), u"---- heck");
    EXPECT_EQ(s_archiveReads, 0u);
    s_pending = 0;
    EXPECT_EQ(Filter(u"darn heck", 1), u"---- ----");
    EXPECT_EQ(Filter(u"darn heck", 0), u"---- heck");
    EXPECT_EQ(Filter(u"not bad", 2), u"");
    EXPECT_EQ(Filter(u"badge", 2), u"badge");
    EXPECT_EQ(s_archiveReads, 1u);
}

TEST_F(ChatFilterTest, ArchiveListThatCannotBeReadIsLoggedOnce) {
    s_archiveReadable = false;
    s_pending = 0;
    CLogCapture log;
    EXPECT_EQ(Filter(u"heck", 1), u"heck");
    EXPECT_EQ(Filter(u"heck", 1), u"heck");
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1u);
    EXPECT_EQ(lines[0].second, u"Failed to load message of the day file.");
    EXPECT_EQ(s_archiveReads, 1u);
}

// The index finds what the plain search of every entry finds, on patterns
// and texts of a small alphabet (so that they meet often) with capitals,
// word edges and dashes.
TEST(ChatFilterList, IndexAgreesWithThePlainSearch) {
    std::mt19937 rng(57);
    const std::u16string alphabet = u"abAB- .x\u00e4";
    auto random = [&](size_t most) {
        std::u16string s(1 + rng() % most, u'a');
        for (char16_t& ch : s)
            ch = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        CChatFilterStage stage;
        for (unsigned i = rng() % 40; i; --i) {
            CChatFilterList& list = rng() % 8 ? stage.censor : stage.suppress;
            list.Add(random(5).c_str(), rng() % 2);
        }
        for (int t = 0; t < 10; ++t) {
            std::u16string text = random(40);
            std::u16string expected = text;
            ChatFilterReference::ApplyStage(stage, expected);
            stage.Apply(text.data());
            ASSERT_EQ(std::u16string(text.c_str()), expected) << "round " << round;
        }
    }
}

// The work on one text grows with the text and the patterns' characters,
// never with their product: many long patterns that share their start with
// a long text (the places where each could stand are everywhere), the same
// with a pattern that matches everywhere and is listed many times (each
// censor overwrites the place the next one would take). A pattern that
// holds '-' is searched through the text once. The result stays the plain
// search's.
TEST(ChatFilterList, WorkPerTextGrowsWithTheTextAndThePatternsOnly) {
    struct WorkCase {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> patterns;
    };
    auto repeat = [](char16_t ch, size_t n) { return std::u16string(n, ch); };
    std::vector<WorkCase> cases;
    for (size_t scale : {1, 2}) {
        const size_t textChars = 1500 * scale, patterns = 150 * scale;
        WorkCase shared{"shared start", repeat(u'a', textChars), {}};
        WorkCase everywhere{"everywhere", repeat(u'a', textChars), {}};
        WorkCase dashes{"dashes", repeat(u'a', textChars), {}};
        for (size_t i = 0; i < patterns; ++i) {
            shared.patterns.push_back(repeat(u'a', 127) + char16_t(u'b' + i % 20));
            everywhere.patterns.push_back(repeat(u'a', 64));
            dashes.patterns.push_back(i % 2 ? repeat(u'a', 64) : repeat(u'-', 63) + u'a');
        }
        cases.push_back(std::move(shared));
        cases.push_back(std::move(everywhere));
        cases.push_back(std::move(dashes));
    }
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.name);
        CChatFilterList list;
        size_t patternChars = 0, dashed = 0;
        for (const std::u16string& pattern : c.patterns) {
            ASSERT_TRUE(list.Add(pattern.c_str(), false));
            patternChars += pattern.size();
            dashed += pattern.find(u'-') != std::u16string::npos;
        }
        std::u16string text = c.text;
        list.Apply(text.data(), unsigned(text.size()), false);
        EXPECT_LE(list.LastApplySteps(), 8 * (text.size() + patternChars) + dashed * text.size())
            << c.text.size() << " characters, " << c.patterns.size() << " patterns";
        if (c.text.size() <= 1500) {
            CChatFilterStage stage;
            for (const std::u16string& pattern : c.patterns)
                stage.censor.Add(pattern.c_str(), false);
            std::u16string expected = c.text;
            ChatFilterReference::ApplyStage(stage, expected);
            EXPECT_TRUE(std::u16string(text.c_str()) == expected);
        }
    }
}

TEST(ChatFilterList, RefusesEmptyLongAndSurplusEntries) {
    CChatFilterList list;
    EXPECT_FALSE(list.Add(u"", false));
    EXPECT_FALSE(list.Add(std::u16string(CHAT_FILTER_MAX_PATTERN + 1, u'a').c_str(), false));
    EXPECT_TRUE(list.Add(std::u16string(CHAT_FILTER_MAX_PATTERN, u'a').c_str(), false));
    for (unsigned i = 1; i < CHAT_FILTER_MAX_ENTRIES; ++i)
        ASSERT_TRUE(list.Add(u"x", false));
    EXPECT_FALSE(list.Add(u"y", false));
    EXPECT_EQ(list.Count(), CHAT_FILTER_MAX_ENTRIES);
}

}  // namespace
