// The string cache and its decodes, scripted against in-memory string files:
// when a decode answers, what the files are asked for and when, how records
// become templates, and what outside data that breaks the rules gives.
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t FILE_EN = 500;  // language 0: files 500, 501
constexpr uint32_t FILE_FR = 600;  // language 2: file 600

class TextCache : public ::testing::Test {
protected:
    CTextFiles files;
    std::vector<std::u16string> results;

    TextCache() {
        files.SetLanguage(0, FILE_EN, 2);
        files.SetLanguage(2, FILE_FR, 1);
        files.Put(FILE_EN, TextStringFile({
                               {1, TextRecordPlain(u"sword")},
                               {2, TextRecordPlain(u"<%str1%>")},
                               {3, TextRecordRaw(0, 16, {})},
                               {4, TextRecordPacked(0xAC00, 6, {35, 1, 0, 36})},  // 0 ends the text
                               {5, TextRecordEncipher(TextRecordPlain(u"secret"), 0x1234567890)},
                               {6, TextRecordPlain(u"bad\x0b")},
                               {7, TextRecordPlain(u"[an] %str1%")},
                               {8, TextRecordPlain(u"Hi %str1%, %str2%!")},
                           }));
        files.Put(FILE_EN + 1, TextStringFile({{0, TextRecordPlain(u"second file")}}), false);
        files.Put(FILE_FR, TextStringFile({{1, TextRecordPlain(u"\u00e9p\u00e9e")}}), false);
    }
    ~TextCache() override {
        TextRecycleScratch();
    }

    static void Collect(void* param, const char16_t* text) {
        static_cast<TextCache*>(param)->results.push_back(text ? text : u"(null)");
    }
    void Decode(const std::u16string& coded) {
        TextDecode(coded.c_str(), Collect, this);
    }
    void Decode(const char16_t* coded) {
        TextDecode(coded, Collect, this);
    }
    using Texts = std::vector<std::u16string>;
};

TEST_F(TextCache, CachedStringsAnswerInsideTheDecode) {
    Decode(TextEncodeId(1));  // reads the file, present at once
    EXPECT_EQ(results, Texts{u"sword"});
    Decode(TextEncodeFormat(2, {TextCoded(10, TextEncodeId(1))}));
    Decode(TextConcat(TextEncodeId(1), TextEncodeId(1)));  // the same string twice
    Decode(TextEncodeId(3));                               // a 6-byte record
    Decode(TextEncodeId(4));                               // packed, base 0xAC00
    Decode(CCodedBuilder().Id(5).Key(0x1234567890).Final());
    Decode(TextEncodeFormat(7, {TextStr(7, u"apple")}));  // fix-ups run last
    EXPECT_EQ(results, (Texts{u"sword", u"<sword>", u"swordsword", u"", u"\uAC030", u"secret",
                              u"an apple"}));
    // A 6-byte record is not cached: asking for it reads its file again.
    EXPECT_EQ(files.reads, (std::vector<uint32_t>{FILE_EN, FILE_EN}));
    EXPECT_EQ(files.requested, std::vector<uint32_t>{FILE_EN});
}

TEST_F(TextCache, KeyedRecordReadWithoutItsKeyIsNotTheText) {
    Decode(TextEncodeId(5));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0], u"secret");
}

TEST_F(TextCache, MissingFileIsAskedForOnceAndPolledOnTheThrottle) {
    // Polls: at the decode, at the first step (the accumulator was 0), at
    // each 32 ms boundary up to 256 ms, then at 128 ms boundaries.
    Decode(TextEncodeId(1024));
    const std::vector<std::pair<uint32_t, bool>> steps = {
        {31, true},  {1, true},  {31, false},  {1, true},
        {192, true}, {1, false}, {126, false}, {1, true},
    };
    size_t polls = 1;
    EXPECT_EQ(files.polls, polls);
    for (const auto& [ms, polled] : steps) {
        TextUpdate(ms);
        polls += polled;
        EXPECT_EQ(files.polls, polls) << "after " << ms;
    }
    EXPECT_TRUE(results.empty());
    files.SetPresent(FILE_EN + 1, true);
    TextUpdate(127);
    EXPECT_TRUE(results.empty());
    TextUpdate(1);
    EXPECT_EQ(results, Texts{u"second file"});
    EXPECT_EQ(files.requested, std::vector<uint32_t>{FILE_EN + 1});
}

TEST_F(TextCache, NestedSegmentsResolveInnermostFirst) {
    files.SetPresent(FILE_EN, false);
    Decode(TextEncodeFormat(
        2, {TextCoded(10, TextEncodeFormat(2, {TextCoded(10, TextEncodeId(1024))}))}));
    files.SetPresent(FILE_EN, true);
    TextUpdate(32);
    EXPECT_TRUE(files.reads.empty());  // only the innermost string is asked for
    files.SetPresent(FILE_EN + 1, true);
    TextUpdate(32);
    EXPECT_EQ(files.reads, std::vector<uint32_t>{FILE_EN + 1});
    EXPECT_TRUE(results.empty());  // the outer strings' file is read at the next step
    TextUpdate(0);
    EXPECT_EQ(results, Texts{u"<<second file>>"});
}

TEST_F(TextCache, StringsExpireAMinuteAfterTheirLastUse) {
    Decode(TextEncodeId(1));
    TextUpdate(60000);
    Decode(TextEncodeId(1));
    EXPECT_EQ(files.reads.size(), 1u);  // kept at 60,000 ms
    TextUpdate(60001);
    Decode(TextEncodeId(1));
    EXPECT_EQ(files.reads.size(), 2u);  // freed at 60,001 ms and read again
    EXPECT_EQ(results, (Texts{u"sword", u"sword", u"sword"}));
}

TEST_F(TextCache, CancelledDecodeNeverAnswersAndItsRequestIsReused) {
    Decode(TextEncodeId(1024));
    Decode(TextEncodeId(1024));
    TextDecodeCancel(Collect, this);
    files.SetPresent(FILE_EN + 1, true);
    TextUpdate(32);
    EXPECT_TRUE(results.empty());
    Decode(TextEncodeId(1024));
    EXPECT_EQ(results, Texts{u"second file"});
}

// The cache is per thread: a decode on a thread that runs no updates, which
// would wait for a file, is refused at once instead of never answering; one
// the thread's own cache can answer at once still is.
TEST_F(TextCache, ADecodeThatWouldWaitOnAThreadWithoutUpdatesIsRefused) {
    TextUpdate(0);  // this thread runs the updates
    CLogCapture log;
    Texts worker;
    std::thread([&] {
        const auto collect = [](void* param, const char16_t* text) {
            static_cast<Texts*>(param)->push_back(text ? text : u"(null)");
        };
        TextDecode(TextEncodeId(1024), collect, &worker);
        TextDecode(TextEncodeId(1), collect, &worker);
        TextRecycleScratch();
    }).join();
    EXPECT_EQ(worker, (Texts{u"(null)", u"sword"}));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"refused"), std::u16string::npos);
    // This thread's own decodes wait and answer as before.
    Decode(TextEncodeId(1024));
    files.SetPresent(FILE_EN + 1, true);
    TextUpdate(32);
    EXPECT_EQ(results, Texts{u"second file"});
}

// Cancelling finds the decodes of its (result, param) among many others.
TEST_F(TextCache, CancelTakesOnlyTheDecodesOfItsResultAndParam) {
    std::vector<Texts> others(50);
    const auto collect = [](void* param, const char16_t* text) {
        static_cast<Texts*>(param)->push_back(text ? text : u"(null)");
    };
    for (Texts& other : others)
        TextDecode(TextEncodeId(1024), collect, &other);
    TextDecode(TextEncodeId(1024), collect, &others[3]);  // a second one
    Decode(TextEncodeId(1024));
    TextDecodeCancel(Collect, this);
    TextDecodeCancel(collect, &others[7]);
    TextDecodeCancel(Collect, &others[3]);  // same param, another result: none
    files.SetPresent(FILE_EN + 1, true);
    TextUpdate(32);
    EXPECT_TRUE(results.empty());
    for (size_t i = 0; i < others.size(); ++i) {
        const Texts expected = i == 7   ? Texts{}
                               : i == 3 ? Texts{u"second file", u"second file"}
                                        : Texts{u"second file"};
        EXPECT_EQ(others[i], expected) << i;
    }
}

TEST_F(TextCache, LanguageIsFixedWhenTheDecodeStarts) {
    TextSetLanguage(2);
    Decode(TextEncodeId(1));
    TextSetLanguage(0);
    files.SetPresent(FILE_FR, true);
    TextUpdate(32);
    TextSetLanguage(2);
    Decode(TextEncodeId(1));
    TextSetLanguage(0);
    EXPECT_EQ(results, (Texts{u"\u00e9p\u00e9e", u"\u00e9p\u00e9e"}));
}

TEST_F(TextCache, BadDataGivesTheEmptyTextAndALogLine) {
    struct Case {
        const char* name;
        std::u16string coded;
    };
    const std::u16string longName(2000, u'x');
    std::u16string many;
    for (int i = 0; i < 100; ++i)
        many += u"%str1%";
    files.Put(FILE_EN + 1, TextStringFile({{0, TextRecordPlain(many)}}));
    const Case cases[] = {
        {"id past the last file", TextEncodeId(2 * TEXT_STRINGS_PER_FILE)},
        {"language without files", TextEncodeId(1)},
        {"control character in the template", TextEncodeId(6)},
        {"text past the cap", TextEncodeFormat(1024, {TextStr(7, longName.c_str())})},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        results.clear();
        TextSetLanguage(c.coded == cases[1].coded ? 5 : 0);
        Decode(c.coded);
        TextSetLanguage(0);
        EXPECT_EQ(results, Texts{u""}) << c.name;
        EXPECT_FALSE(log.Drain().empty()) << c.name;
    }
}

TEST_F(TextCache, MalformedFileIsLoggedOnceAndItsWaitingDecodesFinish) {
    const std::vector<TextBytes> broken = {
        TextRecordRaw(0, 16, {}, 4),          // length below the header: would stall
        TextRecordRaw(0, 0, {1, 2}),          // no bits per character
        TextRecordRaw(0, 17, {1, 2}),         // wider than a code unit
        TextRecordRaw(0, 16, {1, 2}, 60000),  // past the end of the file
    };
    for (const TextBytes& record : broken) {
        TextCacheReset();
        results.clear();
        TextBytes file = TextStringFile({{0, TextRecordPlain(u"ok")}, {1, record}});
        files.Put(FILE_EN + 1, file, false);
        Decode(TextEncodeId(1024));
        Decode(TextEncodeId(1025));
        CLogCapture log;
        files.SetPresent(FILE_EN + 1, true);
        TextUpdate(32);
        Decode(TextEncodeId(1026));  // not read again
        EXPECT_EQ(results, (Texts{u"ok", u"", u""}));
        EXPECT_EQ(log.Drain().size(), 1u);
    }
}

TEST_F(TextCache, MarkupDecodeQuotesLiteralText) {
    // A name that carries a link and brackets, a second one
    // empty, and a server literal part: each shows as written.
    const std::u16string coded =
        CCodedBuilder().Id(8).Str(7, u"<a=1>[x]").Str(8, u"").Literal(u"<img=2>").Final();
    TextDecodeMarkup(coded.c_str(), Collect, this);
    TextDecodeMarkup(u"\x0002", Collect, this);
    EXPECT_EQ(results, (Texts{u"Hi <quote=8><a=1>[x], !<quote=7><img=2>", u"(null)"}));
}

// The program colours what it builds with literals of style tags alone; those
// act as tags. A number can be a tag's value and stays bare too. A literal
// with anything else in it is quoted whole.
TEST_F(TextCache, MarkupDecodeLeavesStyleTagsAndNumbersBare) {
    struct Case {
        const char16_t* literal;
        bool bare;
    };
    const Case cases[] = {
        {u"<c=#B0B0B0>", true},
        {u"</c>", true},
        {u"<C=@Warning><b></B></c>", true},
        {u"<font=$Heading><u><s></s></u></font>", true},
        {u"<c=0xFF102030>", true},
        {u"<c=#B0B0B0>Empty slot</c>", false},
        {u" <b>", false},
        {u"<a=1>", false},
        {u"<img=2 size=(9,9)>", false},
        {u"<quote=3>", false},
        {u"<br>", false},
        {u"<bx>", false},
        {u"<b=1>", false},
        {u"</c=1>", false},
        {u"<c=>", false},
        {u"<c=#B0 B0B0>", false},
        {u"<c=#B0B0B0", false},
        {u"<c=1,000>", false},
        {u"<c=[sep]>", false},
        {u"3372220415", true},
        {u"12 34", false},
        {u"-5", false},
    };
    for (const Case& c : cases) {
        results.clear();
        const std::u16string literal = c.literal;
        TextDecodeMarkup(CCodedBuilder().Id(8).Str(7, literal).Final().c_str(), Collect, this);
        const std::string count = std::to_string(literal.size());
        const std::u16string quote =
            c.bare ? u"" : u"<quote=" + std::u16string(count.begin(), count.end()) + u">";
        EXPECT_EQ(results, Texts{u"Hi " + quote + literal + u", !"}) << Narrow(literal);
    }
}

}  // namespace
