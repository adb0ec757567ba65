/*
 * Checks how web addresses are built from numeric ids, how text is escaped for them and how they
 * are handed to xdg-open, along with DNS name building and Base64 coding. The address tests depend
 * on one global language, so the fixture saves it, starts from language 0 and restores it. Tests
 * of opening install RecordSpawn, which keeps the argument list in s_spawned instead of starting a
 * program. The wrappers Get, Dns, Encode and Decode turn the buffer-based calls into strings that
 * can be compared.
 */
#include "Base/Rtl/Url.h"

#include "Base/Os/Shell.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Get(unsigned urlId, const char* page = "") {
    char buffer[300];
    UrlGetPage(urlId, page, sizeof(buffer), buffer);
    return buffer;
}

class UrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = UrlGetLanguage();
        UrlSetLanguage(0);
    }
    void TearDown() override {
        UrlSetLanguage(m_saved);
        // Done here and not in the tests, so the recorder is also removed when a failed ASSERT
        // ends a test early.
        OsSetSpawnProc(nullptr);
    }
    int m_saved = 0;
};

// The id selects the host and the form of the path; the language fills in a part of some of them,
// as /de for id 4 or lang=es for id 21. A page argument replaces the default page of ids 20 and 3
// and is ignored by id 40.
TEST_F(UrlTest, AddressesFollowTheKindOfEachId) {
    struct Case {
        int language;
        unsigned id;
        const char* page;
        std::string address;
    } cases[] = {
        {0, 4, "", "https://www.verdanthold.com/en"},
        {3, 4, "", "https://www.verdanthold.com/de"},
        {2, 11, "", "https://account.verdanthold.com/password-reset"},
        {5, 21, "", "https://www.verdanthold.com/herald/default.php?id=2&lang=es"},
        {2, 40, "ignored", "https://www.verdanthold.com/herald/default.php?id=11&lang=fr"},
        {0, 10, "", "https://account.verdanthold.com/"},
        {0, 15, "", "https://help.verdanthold.com/hc/en-us/articles/360001804087"},
        {0, 1, "", "https://help.verdanthold.com/hc/en-us/"},
        {1, 1, "", "https://help.verdanthold.com/hc/en/"},
        {2, 39, "", "https://help.verdanthold.com/hc/fr/articles/115015910888-Error-Code-45"},
        {0, 20, "", "https://wiki.verdanthold.com/wiki/Main_Page"},
        {0, 20, "Elona", "https://wiki.verdanthold.com/wiki/Elona"},
        {0, 3, "", "https://wiki.verdanthold.com/wiki/List_of_fansites"},
        {0, 3, "Other", "https://wiki.verdanthold.com/wiki/Other"},
        {2, 18, "", "https://support.verdanthold.com/fr/faq"},
        {8, 18, "", "https://support.verdanthold.com/portal/password-recovery"},
        {9, 18, "", "https://support.verdanthold.com/faq"},
    };
    for (const Case& c : cases) {
        UrlSetLanguage(c.language);
        EXPECT_EQ(Get(c.id, c.page), c.address) << c.id << " " << c.language;
    }
}

TEST_F(UrlTest, EveryIdBuildsAnOpenableAddress) {
    for (int language = 0; language < int(URL_LANGUAGES); ++language) {
        UrlSetLanguage(language);
        // Ids end at URL_IDS - 1; URL_IDS itself trips an assertion, as BadIdsAssert shows.
        for (unsigned id = 1; id < URL_IDS; ++id) {
            char buffer[URL_OPEN_CHARS];
            UrlGet(id, sizeof(buffer), buffer);
            EXPECT_TRUE(OsIsWebAddress(buffer)) << id << ": " << buffer;
        }
    }
}

// An address asked for before start-up set the language (an early alert's
// help link) is the first language's. Only a fresh process shows it.
TEST(UrlDefaultTest, BeforeTheLanguageIsSetAddressesAreTheFirstLanguages) {
    if (UrlGetLanguage() != LANGUAGE_INVALID)
        GTEST_SKIP() << "an earlier test in this process set the language";
    EXPECT_EQ(Get(4), "https://www.verdanthold.com/en");
    EXPECT_EQ(Get(1), "https://help.verdanthold.com/hc/en-us/");
    EXPECT_EQ(Get(18), "https://support.verdanthold.com/faq");
    // The fallback to the first language is not stored by the calls above.
    EXPECT_EQ(UrlGetLanguage(), LANGUAGE_INVALID);
}

TEST_F(UrlTest, LanguageOutsideTheTableBecomesZero) {
    for (int language : {11, -1, -5, 1000}) {
        // Set to 3 first, so a result of 0 proves that the bad value reset the language instead of
        // being ignored.
        UrlSetLanguage(3);
        UrlSetLanguage(language);
        EXPECT_EQ(UrlGetLanguage(), 0) << language;
    }
}

TEST_F(UrlTest, AddressesAreCutToTheBuffer) {
    char buffer[12];
    UrlGet(20, sizeof(buffer), buffer);
    // The size counts the terminator, so 12 leaves room for 11 characters.
    EXPECT_STREQ(buffer, "https://wik");
}

TEST_F(UrlTest, SearchTextIsEncodedAndEscaped) {
    char buffer[300];
    // The text is escaped as UTF-8 bytes: a blank becomes '+', '&' becomes %26, and each accented
    // letter in the second search turns into two escapes, %C3%A9.
    UrlGetSearch(u"a b&c", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "https://wiki.verdanthold.com/wiki/?search=a+b%26c");
    UrlGetSearch(u"\u00e9t\u00e9_1", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "https://wiki.verdanthold.com/wiki/?search=%C3%A9t%C3%A9_1");
}

// The size counts the terminator, and an escape is written whole or not at all: a%2F needs 1 + 3 +
// 1 = 5 characters, so with 4 the output stops after the a.
TEST(UrlEscapeTest, EscapesAreNeverCut) {
    struct Case {
        const char* src;
        unsigned chars;
        const char* expected;
    } cases[] = {
        {"Az_09 ~", 100, "Az_09+%7E"},
        {"a/b", 4, "a"},  // "%2F" does not fit after "a"
        {"a/b", 5, "a%2F"},
        {"\xff", 4, "%FF"},
        {"abc", 1, ""},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        // The '#' fill keeps a leftover zero from passing for the terminator that UrlEscape must
        // write.
        std::vector<char> dst(c.chars, '#');
        UrlEscape(dst.data(), c.src, c.chars);
        EXPECT_STREQ(dst.data(), c.expected) << c.src << " " << c.chars;
    }
    // Worst case: three characters for each source byte plus the terminator, 3 * 3 + 1.
    EXPECT_EQ(UrlEscapeSize("abc"), 10u);
}

// Arguments of the latest recorded spawn. Tests clear it before checking that nothing was started.
std::vector<std::string> s_spawned;
// Walks argv up to its closing null pointer and copies each argument, so the test can compare them
// after the call has returned. The result true reports a successful start.
bool RecordSpawn(const char* const* argv) {
    s_spawned.clear();
    for (; *argv; ++argv)
        s_spawned.push_back(*argv);
    return true;
}

TEST_F(UrlTest, OpeningHandsOnlyWebAddressesToXdgOpenAsOneArgument) {
    OsSetSpawnProc(RecordSpawn);
    EXPECT_TRUE(UrlOpen(20));
    EXPECT_EQ(s_spawned, (std::vector<std::string>{"xdg-open",
                                                   "https://wiki.verdanthold.com/wiki/Main_Page"}));

    // Shell characters must arrive unchanged in a single argument, neither split nor quoted.
    const std::string tricky = "https://x.example/a;b$(c)'d";
    EXPECT_TRUE(UrlOpenString(tricky.c_str()));
    EXPECT_EQ(s_spawned, (std::vector<std::string>{"xdg-open", tricky}));

    // The scheme is accepted in upper case and passed on as written, and the UTF-16 text arrives
    // as UTF-8.
    EXPECT_TRUE(UrlOpenStringW(u"HTTP://x.example/\u00e9"));
    EXPECT_EQ(s_spawned[1], "HTTP://x.example/\xc3\xa9");

    s_spawned.clear();
    // Refused before any spawn: other schemes, text that looks like a command option, a missing
    // host, and blanks or line breaks within the address.
    for (const char* refused : {"file:///etc/passwd", "-h", "javascript:alert(1)", "http://",
                                "http://a b", "https://a\nb", "ftp://x.example/"})
        EXPECT_FALSE(UrlOpenString(refused)) << refused;
    EXPECT_TRUE(s_spawned.empty());
}

TEST_F(UrlTest, OpeningAFileHandsOnlyAnExistingRegularFileToXdgOpen) {
    OsSetSpawnProc(RecordSpawn);
    std::string dir = std::filesystem::temp_directory_path() / "vhopenfileXXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable string itself;
    // afterwards dir holds the real name.
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::string file = dir + "/report;$(x).log";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened.
    std::ofstream(file) << "text";
    // Widening byte by byte is right only while the path is ASCII.
    std::u16string wide(file.begin(), file.end());
    EXPECT_TRUE(OsOpenFile(wide.c_str()));
    EXPECT_EQ(s_spawned, (std::vector<std::string>{"xdg-open", file}));
    s_spawned.clear();
    std::u16string folder(dir.begin(), dir.end()), missing = folder + u"/missing";
    for (const std::u16string& refused : {folder, missing})
        EXPECT_FALSE(OsOpenFile(refused.c_str()));
    EXPECT_TRUE(s_spawned.empty());
    std::filesystem::remove_all(dir);
}

TEST(UrlDeathTest, BadIdsAssert) {
    // This style starts the test program anew for each death check instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char buffer[64];
    EXPECT_DEATH(UrlGet(URL_ID_NONE, sizeof(buffer), buffer), "urlId != URL_ID_NONE");
    EXPECT_DEATH(UrlGet(URL_IDS, sizeof(buffer), buffer), "urlId < arrsize");
    // Id 21 asserts on a page name, whereas id 40 ignores one.
    EXPECT_DEATH(UrlGetPage(21, "page", sizeof(buffer), buffer), "pageName");
}

// ---------------------------------------------------------------------------

std::string Dns(const char16_t* prefix, uint32_t number, int instance, uint32_t flags,
                unsigned chars = 64) {
    // A test may pass a smaller limit than 64 to see the name cut, but never a larger one than
    // this array.
    char16_t buffer[64];
    DnsNameBuild(DNS_BASE_GAME, prefix, number, instance, chars, buffer, flags);
    std::string out;
    for (const char16_t* p = buffer; *p; ++p)
        out += char(*p);
    return out;
}

// Instance 1 is left out unless DNS_NAME_FLAG_INSTANCE asks for it, while instance 2 appears
// without the flag. DNS_NAME_FLAG_ROOTED adds the closing dot.
TEST(DnsNameTest, NamesFromPrefixNumberAndInstance) {
    std::string base = DnsNameGetBase(DNS_BASE_GAME);
    EXPECT_EQ(Dns(u"Auth", 1, 1, 0), "Auth1." + base);
    EXPECT_EQ(Dns(u"Auth", 1, 2, 0), "Auth1.2." + base);
    EXPECT_EQ(Dns(u"Auth", 1, 1, DNS_NAME_FLAG_ROOTED), "Auth1." + base + ".");
    EXPECT_EQ(Dns(u"File", 12, 1, DNS_NAME_FLAG_INSTANCE), "File12.1." + base);
    // The limit of 3 includes the terminator, so two digits of 123 remain.
    EXPECT_EQ(Dns(u"File", 3, 123, 0), "File3.12." + base);  // instance cut to 3 characters
    // Six characters hold Auth1 and its terminator, leaving nothing for the base name.
    EXPECT_EQ(Dns(u"Auth", 1, 1, 0, 6), "Auth1");
}

// ---------------------------------------------------------------------------

std::string Encode(const std::string& data) {
    std::vector<char> out(Base64EncodeSize(uint32_t(data.size())));
    uint32_t written =
        Base64Encode(uint32_t(data.size()), data.data(), uint32_t(out.size()), out.data());
    // The count returned by encoding includes the terminator; the one returned by decoding does
    // not.
    EXPECT_EQ(written, std::string(out.data()).size() + 1);
    return out.data();
}

std::string Decode(const std::string& text) {
    std::vector<char> out(Base64DecodeSize(uint32_t(text.size())));
    uint32_t written =
        Base64Decode(uint32_t(text.size()), text.data(), uint32_t(out.size()), out.data());
    // Built from the count, because decoded bytes may contain zeros.
    return std::string(out.data(), written);
}

TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [data, text] : vectors) {
        EXPECT_EQ(Encode(data), text) << data;
        EXPECT_EQ(Decode(text), data) << text;
    }
    // A zero byte is data like any other: the length comes from the argument, not from a
    // terminator.
    EXPECT_EQ(Encode(std::string(1, '\0')), "AA==");
    EXPECT_EQ(Encode("abc"), "YWJj");
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // 256 = 85 * 3 + 1, so the text also ends in a padded group.
    std::string text = Encode(all);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(Decode(text), all);
}

// Text is taken in groups of four, and a group with a mark is the last one decoded. In -w== the
// characters count as 63 and 48, which gives 63 * 4 + 48 / 16 = 255.
TEST(Base64Test, DecodingRulesOfThisFormat) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"YWI", ""},                                           // fewer than four: ignored
        {"YWJjZA", "abc"},                                     // trailing pair ignored
        {"YQ==", "a"},     {"YWI=", "ab"}, {"YQ==YWJj", "a"},  // a mark ends the text
        {"YW Jj", "a"},    // a blank in the third place: one byte
        {"-w==", "\xff"},  // '-' counts as 63, like '/'
        {"/w==", "\xff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64Test, BytesAboveTheAsciiRangeNeverReadOutsideTheTable) {
    // Every byte value in every position of a group: characters above 127
    // are marks, like any other character outside the alphabet.
    for (int value = 0; value < 256; ++value) {
        for (int position = 0; position < 4; ++position) {
            // QUJD decodes to ABC, a full group without marks, so each result depends only on the
            // replaced character.
            std::string text = "QUJD";
            text[position] = char(value);
            std::string bytes = Decode(text);
            EXPECT_GE(bytes.size(), 1u);
            EXPECT_LE(bytes.size(), 3u);
            // A mark at position 2 leaves one byte and at position 3 two, hence position - 1.
            if (value >= 128 && position >= 2) {
                EXPECT_EQ(bytes.size(), size_t(position - 1)) << value << " " << position;
            }
        }
    }
    // The first two characters are taken as they come: a mark there still
    // yields bytes.
    EXPECT_EQ(Decode("\xff\xffQ="), std::string("\xff\xf4", 2));
}

// The size functions give the required minimum, not the exact need: abc encodes to 4 characters
// and a terminator, yet 7 is refused, and YWJj holds 3 bytes, yet 5 is refused.
TEST(Base64DeathTest, TooSmallBuffersAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char out[8];
    EXPECT_DEATH(Base64Encode(3, "abc", 7, out), "dstChars >= Base64EncodeSize");
    EXPECT_DEATH(Base64Decode(4, "YWJj", 5, out), "dstChars >= Base64DecodeSize");
}

}  // namespace
