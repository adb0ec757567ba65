// Name, tag, e-mail and chat-text rules: tables of cases per script, with
// the copy each check writes ('#' where a character was refused).
#include "Net/GameLib/NameRules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::u16string;

// Runs a check into a destination of dstChars characters filled with '?',
// and returns the terminated copy it wrote.
template <class F>
u16string CopyOf(unsigned dstChars, F check) {
    // The buffer has exactly dstChars characters, the size the check is told. The copy is read up
    // to the first zero, so the check must terminate it, and a character it skipped would show as
    // '?'.
    std::vector<char16_t> dst(dstChars, u'?');
    check(dst.data());
    return u16string(dst.data());
}

enum class Kind { Name, LongName, Tag };

// The rows fill these fields by position, so a new field belongs at the end with a default, as
// dstChars has. dst is the expected copy, failed the expected rule flags, and vacant the room left
// up to the maximum. dstChars includes the terminator.
struct NameCase {
    const char* what;
    Kind kind;
    unsigned mode;
    u16string src;
    u16string dst;
    uint32_t failed;
    unsigned vacant;
    unsigned dstChars = 64;
};

// gtest finds this by its name and prints the case's description in a failure instead of the raw
// bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.what;
}

class NameRulesTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRulesTable, CopyFlagsAndRoomLeft) {
    const NameCase& c = GetParam();
    // Neither start value is an expected result, so a check that leaves an output unwritten fails
    // the test.
    uint32_t failed = 0xdead;
    unsigned vacant = 0xdead;
    const auto check = c.kind == Kind::Name       ? ValidateName
                       : c.kind == Kind::LongName ? ValidateLongName
                                                  : ValidateTag;
    EXPECT_EQ(CopyOf(c.dstChars,
                     [&](char16_t* dst) {
                         check(dst, c.src.c_str(), c.dstChars, c.mode, &failed, &vacant);
                     }),
              c.dst);
    EXPECT_EQ(failed, c.failed) << std::hex << failed;
    // Room is counted in units, not characters. "Abc Def" uses 7 of 19 and leaves 12; two
    // ideographs in a Chinese name count two each, 4 of 16, and also leave 12. Hangul in a Korean
    // name counts one, and so does an ideograph in a tag. Refused characters use room too: "Ab#c
    // Def" leaves 19 - 8 = 11. Over the maximum the room is 0.
    EXPECT_EQ(vacant, c.vacant);
}

constexpr unsigned ENG = NAME_MODE_ENG, CHS = NAME_MODE_CHS, CHT = NAME_MODE_CHT,
                   JPN = NAME_MODE_JPN, KOR = NAME_MODE_KOR;
// The flags are combined when several rules fail. "Ab" in English is under the minimum of 3 units
// and isn't two words, so it gives SHORT | WORDS.
constexpr uint32_t LONG = NAME_RULE_FLAG_MAXIMUM_CHARS, SHORT = NAME_RULE_FLAG_MINIMUM_CHARS,
                   NATIVE = NAME_RULE_FLAG_NATIVE_REQUIRED, WORDS = NAME_RULE_FLAG_TWO_WORDS,
                   FOREIGN = NAME_RULE_FLAG_NO_FOREIGN_CHARS, DIGIT = NAME_RULE_FLAG_NO_NUMBERS,
                   SPACE = NAME_RULE_FLAG_NO_SPACES;

// U+4E2D and U+56FD are in both Chinese sets and the Japanese one; U+570B
// is traditional only; U+4E02 is in neither Chinese nor Japanese set.
const NameCase s_nameCases[] = {
    {"english two words", Kind::Name, ENG, u"Abc Def", u"Abc Def", 0, 12},
    {"english lower-case word starts", Kind::Name, ENG, u"abc def", u"#bc #ef", FOREIGN, 12},
    {"english one word", Kind::Name, ENG, u"Abc", u"Abc", WORDS, 16},
    {"english two letters", Kind::Name, ENG, u"Ab", u"Ab", SHORT | WORDS, 17},
    {"english empty", Kind::Name, ENG, u"", u"", SHORT | WORDS, 19},
    {"english digit", Kind::Name, ENG, u"Ab1c Def", u"Ab#c Def", DIGIT, 11},
    {"english capital inside a word", Kind::Name, ENG, u"AbC Def", u"Ab# Def", FOREIGN, 12},
    {"english two blanks", Kind::Name, ENG, u"Abc  Def", u"Abc #Def", FOREIGN, 11},
    {"english leading blank", Kind::Name, ENG, u" Abc Def", u"#Abc Def", FOREIGN, 11},
    {"english trailing blank", Kind::Name, ENG, u"Abc Def ", u"Abc Def#", FOREIGN, 11},
    {"english with ideographs", Kind::Name, ENG, u"Abc \u4E2D\u56FD", u"Abc ##", FOREIGN, 13},
    {"english at the maximum", Kind::Name, ENG, u"Abcdefghi Jklmnopqr", u"Abcdefghi Jklmnopqr", 0,
     0},
    {"english one over", Kind::Name, ENG, u"Abcdefghij Klmnopqrs", u"Abcdefghij Klmnopqr#", LONG,
     0},
    {"english at the minimum", Kind::Name, ENG, u"A Bc", u"A Bc", 0, 15},
    {"english long name", Kind::LongName, ENG, u"Abcdefghijklmno Pqrstuvwxyzabcd",
     u"Abcdefghijklmno Pqrstuvwxyzabcd", 0, 0},
    {"english long name one over", Kind::LongName, ENG, u"Abcdefghijklmno Pqrstuvwxyzabcde",
     u"Abcdefghijklmno Pqrstuvwxyzabcd#", LONG, 0},
    {"english tag in capitals", Kind::Tag, ENG, u"ABC", u"ABC", 0, 1},
    {"english tag in lower case", Kind::Tag, ENG, u"abcd", u"abcd", 0, 0},
    {"english tag with a blank", Kind::Tag, ENG, u"A B", u"A#B", SPACE, 1},
    {"english tag too long", Kind::Tag, ENG, u"ABCDE", u"ABCD#", LONG, 0},
    {"english tag too short", Kind::Tag, ENG, u"A", u"A", SHORT, 3},
    {"english tag with a digit", Kind::Tag, ENG, u"AB1", u"AB#", DIGIT, 1},

    {"simplified two ideographs", Kind::Name, CHS, u"\u4E2D\u56FD", u"\u4E2D\u56FD", 0, 12},
    {"simplified traditional-only ideograph", Kind::Name, CHS, u"\u4E2D\u570B", u"\u4E2D#",
     SHORT | FOREIGN, 13},
    {"traditional accepts it", Kind::Name, CHT, u"\u4E2D\u570B", u"\u4E2D\u570B", 0, 12},
    {"simplified outside every set", Kind::Name, CHS, u"\u4E02\u4E2D", u"#\u4E2D", SHORT | FOREIGN,
     13},
    {"simplified latin only", Kind::Name, CHS, u"Abcd", u"Abcd", NATIVE, 12},
    {"simplified lower-case start", Kind::Name, CHS, u"abcd", u"#bcd", NATIVE | FOREIGN, 12},
    {"simplified ideographs then latin", Kind::Name, CHS, u"\u4E2D\u56FDab", u"\u4E2D\u56FDab", 0,
     10},
    {"simplified blank", Kind::Name, CHS, u"\u4E2D \u56FD", u"\u4E2D#\u56FD", SPACE, 11},
    {"simplified digit", Kind::Name, CHS, u"\u4E2D\u56FD1", u"\u4E2D\u56FD#", DIGIT, 11},
    {"simplified at the maximum", Kind::Name, CHS,
     u"\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD",
     u"\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD", 0, 0},
    {"simplified an ideograph over", Kind::Name, CHS,
     u"\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD\u4E2D",
     u"\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD\u4E2D\u56FD#", LONG, 0},
    {"simplified tag counts ideographs once", Kind::Tag, CHS, u"\u4E2D\u56FD\u4E2D\u56FD",
     u"\u4E2D\u56FD\u4E2D\u56FD", 0, 0},

    {"japanese kana", Kind::Name, JPN, u"\u3084\u307E\u3060", u"\u3084\u307E\u3060", 0, 10},
    {"japanese katakana with a middle dot", Kind::Name, JPN, u"\u30E4\u30FB\u30DE",
     u"\u30E4\u30FB\u30DE", 0, 10},
    {"japanese trailing middle dot", Kind::Name, JPN, u"\u30E4\u30DE\u30C0\u30FB",
     u"\u30E4\u30DE\u30C0#", FOREIGN, 8},
    {"japanese prolonged mark after a letter", Kind::Name, JPN, u"A\u30FC", u"A#",
     SHORT | NATIVE | FOREIGN, 13},
    {"japanese prolonged mark after kana", Kind::Name, JPN, u"\u30E9\u30FC", u"\u30E9\u30FC", 0,
     12},
    {"japanese with hangul", Kind::Name, JPN, u"\u5C71\u7530\uD55C", u"\u5C71\u7530#", FOREIGN, 11},

    {"korean hangul", Kind::Name, KOR, u"\uD64D\uAE38\uB3D9", u"\uD64D\uAE38\uB3D9", 0, 16},
    {"korean digits allowed", Kind::Name, KOR, u"\uD64D\uAE38\uB3D91", u"\uD64D\uAE38\uB3D91", 0,
     15},
    {"korean blank between words", Kind::Name, KOR, u"\uD64D \uAE38\uB3D9", u"\uD64D \uAE38\uB3D9",
     0, 15},
    {"korean trailing blank", Kind::Name, KOR, u"\uD64D\uAE38\uB3D9 ", u"\uD64D\uAE38\uB3D9#",
     FOREIGN, 15},
    {"korean latin only", Kind::Name, KOR, u"Abc", u"Abc", NATIVE, 16},
    {"korean with an ideograph", Kind::Name, KOR, u"\uD64D\u4E2D\uB3D9", u"\uD64D#\uB3D9", FOREIGN,
     16},
    {"korean tag refuses digits", Kind::Tag, KOR, u"\uD64D1", u"\uD64D#", DIGIT, 2},
};

INSTANTIATE_TEST_SUITE_P(Scripts, NameRulesTable, ::testing::ValuesIn(s_nameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                             // gtest allows only letters, digits and underscores in a test name,
                             // so "english two words" becomes english_two_words. The names must
                             // also be unique, so two descriptions may not differ in punctuation
                             // alone. The cast matters because isalnum is undefined for negative
                             // values.
                             std::string name;
                             for (const char* p = param.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(NameRules, SourceLongerThanTheDestinationIsCutAndMarked) {
    // 40 characters into a destination of 33: 32 are copied and everything
    // past the 19 units of a name shows as '#'.
    u16string src = u"A" + u16string(19, u'b') + u" C" + u16string(18, u'd');
    ASSERT_EQ(src.size(), 40u);
    char16_t dst[33];
    uint32_t failed = 0;
    unsigned vacant = 0;
    ValidateName(dst, src.c_str(), 33, ENG, &failed, &vacant);
    EXPECT_EQ(failed, LONG);
    EXPECT_EQ(vacant, 0u);
    // 19 characters are kept and 13 marked, which makes 32; the terminator fills the 33rd place.
    EXPECT_EQ(u16string(dst), src.substr(0, 19) + u16string(13, u'#'));
}

TEST(NameRules, CheckInPlace) {
    // Seven letters and blanks plus the terminator make the 8 passed below. Source and destination
    // are the same buffer, so marking a refused character must not change how the next ones are
    // judged; the result matches the table row for the same text.
    char16_t text[] = u"abc def";
    uint32_t failed = 0;
    unsigned vacant = 0;
    ValidateName(text, text, 8, ENG, &failed, &vacant);
    EXPECT_EQ(u16string(text), u"#bc #ef");
    EXPECT_EQ(failed, FOREIGN);
}

TEST(NameRules, ModesRulesAndLimits) {
    // The index is the territory and each list gives its name modes in order, so the order is
    // checked as well as the content.
    const std::vector<std::vector<unsigned>> modes = {{2},    {4, 2}, {2},    {1, 2},
                                                      {3, 2}, {0, 2}, {0, 2}, {2}};
    for (unsigned territory = 0; territory < modes.size(); ++territory) {
        unsigned count = 0;
        const unsigned* list = NameGetModes(territory, &count);
        EXPECT_EQ(std::vector<unsigned>(list, list + count), modes[territory]) << territory;
        const unsigned* tag = NameGetTagModes(territory, &count);
        // A tag has a single mode per territory, the first of the name modes.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(tag[0], modes[territory][0]) << territory;
    }
    const uint32_t rules[] = {0x77, 0x77, 0x3b, 0x77, 0x17, 0};
    // Each row holds minimum and maximum for a name, a long name and a tag, in the order in which
    // got is filled below.
    const unsigned limits[][6] = {{4, 16, 4, 16, 2, 4}, {3, 16, 3, 16, 2, 4}, {3, 19, 3, 31, 2, 4},
                                  {4, 16, 4, 16, 2, 4}, {3, 19, 3, 31, 2, 4}, {0, 0, 0, 0, 0, 0}};
    // Runs one past the last mode on purpose: a mode that doesn't exist has no rules and limits of
    // 0. The tag rules don't depend on the mode and are 0x73 even there.
    for (unsigned mode = 0; mode <= NAME_MODES; ++mode) {
        EXPECT_EQ(NameGetModeRules(mode), rules[mode]);
        EXPECT_EQ(NameGetTagRules(mode), 0x73u);
        unsigned got[6];
        NameGetLimits(mode, &got[0], &got[1]);
        NameGetLongLimits(mode, &got[2], &got[3]);
        NameGetTagLimits(mode, &got[4], &got[5]);
        EXPECT_EQ(std::vector<unsigned>(got, got + 6),
                  std::vector<unsigned>(limits[mode], limits[mode] + 6))
            << mode;
    }
}

TEST(NameRules, Normalize) {
    // Blanks, tabs and line breaks are dropped at both ends and become one blank between words.
    // Each word gets a capital and the rest goes to lower case, but U+00E9 stays as it is. One
    // letter or nothing is incomplete, while "A B" passes.
    struct {
        u16string in, out;
        uint32_t result;
    } cases[] = {
        {u"  john\t \r\nSMITH  ", u"John Smith", 0},
        {u"mcDONALD", u"Mcdonald", 0},
        {u"\u00e9mile zola", u"\u00e9mile Zola", 0},
        {u"a", u"A", NAME_RESULT_INCOMPLETE},
        {u"  a  ", u"A", NAME_RESULT_INCOMPLETE},
        {u" \t ", u"", NAME_RESULT_INCOMPLETE},
        {u"a b", u"A B", 0},
    };
    for (auto& c : cases) {
        // The text is rewritten in place, so each case works on a copy. A shorter result doesn't
        // change the string's size, which is why the comparison goes through c_str() and stops at
        // the new terminator.
        u16string text = c.in;
        EXPECT_EQ(NameNormalize(text.data()), c.result);
        EXPECT_EQ(u16string(text.c_str()), c.out);
    }
}

struct EmailCase {
    u16string src;
    uint32_t options;
    uint32_t result;
    u16string dst;
    unsigned dstChars = 64;
};

TEST(NameRulesEmail, Table) {
    // The result is one code, not a set of flags. Capitals are refused, not lowered. Of two dots
    // in a row only the second is marked, and a dot right after the '@' is marked too. A '+'
    // passes before the '@' but not after it. With the extended option a name with a backslash
    // needs no '@'. A destination of 5 holds "abcd" whole, so that row is incomplete but not too
    // long.
    const EmailCase cases[] = {
        {u"name@example.com", 0, 0, u"name@example.com"},
        {u"first.last_1-x@mail.example.org", 0, 0, u"first.last_1-x@mail.example.org"},
        {u"name@example", 0, NAME_RESULT_INCOMPLETE, u"name@example"},
        {u"name@example", EMAIL_OPTION_NO_DOT, 0, u"name@example"},
        {u"name", 0, NAME_RESULT_INCOMPLETE, u"name"},
        {u"", 0, NAME_RESULT_INCOMPLETE, u""},
        {u"@example.com", 0, NAME_RESULT_INCOMPLETE, u"@example.com"},
        {u"Name@example.com", 0, NAME_RESULT_BAD_CHAR, u"#ame@example.com"},
        {u"na..me@example.com", 0, NAME_RESULT_BAD_CHAR, u"na.#me@example.com"},
        {u"name@.example.com", 0, NAME_RESULT_BAD_CHAR, u"name@#example.com"},
        {u"a+tag@example.com", 0, 0, u"a+tag@example.com"},
        {u"a@ex+ample.com", 0, NAME_RESULT_BAD_CHAR, u"a@ex#ample.com"},
        {u"a@example.com.", 0, NAME_RESULT_BAD_CHAR, u"a@example.com#"},
        {u"a@example.co_", 0, NAME_RESULT_BAD_CHAR, u"a@example.co#"},
        {u"a@b@c.d", 0, NAME_RESULT_BAD_CHAR, u"a@b#c.d"},
        {u"na me@example.com", 0, NAME_RESULT_BAD_CHAR, u"na#me@example.com"},
        {u"n\u00e4me@example.com", 0, NAME_RESULT_BAD_CHAR, u"n#me@example.com"},
        {u"dom\\user.name", 0, NAME_RESULT_INCOMPLETE, u"dom#user.name"},
        {u"dom\\user.name", EMAIL_OPTION_EXTENDED, 0, u"dom\\user.name"},
        {u"a;b@example.com", EMAIL_OPTION_EXTENDED, 0, u"a;b@example.com"},
        {u"abcdefgh@x.y", 0, NAME_RESULT_TOO_LONG, u"abcd", 5},
        {u"abcd", EMAIL_OPTION_NO_DOT, NAME_RESULT_INCOMPLETE, u"abcd", 5},
    };
    for (const EmailCase& c : cases) {
        uint32_t result = 0xdead;
        EXPECT_EQ(CopyOf(c.dstChars,
                         [&](char16_t* dst) {
                             // The result is stored while CopyOf runs, so the comparison of the
                             // copy has to come before the check of the result.
                             result = ValidateEmail(dst, c.src.c_str(), c.dstChars, c.options);
                         }),
                  c.dst)
            << std::string(c.src.begin(), c.src.end());
        // The conversion to std::string narrows each character and serves only the failure
        // message; characters above U+00FF come out changed there.
        EXPECT_EQ(result, c.result) << std::string(c.src.begin(), c.src.end());
    }
}

TEST(NameRulesEmail, Characters) {
    // Goes through all codes below 0x100, including 0, which is refused. Dot and '@' pass here
    // wherever they stand; their places are checked by ValidateEmail alone.
    for (char16_t ch = 0; ch < 0x100; ++ch) {
        const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'+' ||
                           ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_';
        EXPECT_EQ(ValidateEmailChar(ch, 0), plain) << unsigned(ch);
        EXPECT_EQ(ValidateEmailChar(ch, EMAIL_OPTION_EXTENDED), plain || ch == u';' || ch == u'\\')
            << unsigned(ch);
    }
    // U+FF41 is the full-width form of 'a' and must not be taken for the plain letter.
    EXPECT_FALSE(ValidateEmailChar(0xFF41, EMAIL_OPTION_EXTENDED));
}

// unrestricted lifts the script rule only: Hangul then passes in territory 0, but a control
// character is still refused.
struct ChatCase {
    unsigned territory;
    bool unrestricted;
    u16string src;
    u16string dst;
    uint32_t failed;
    unsigned dstChars = 64;
};

TEST(NameRulesChat, TerritoryScripts) {
    // One text can pass in one territory and fail in another: Cyrillic passes in 0 but not in 5,
    // and U+4E02 passes in 5 but not in 1 or 3. Territory 9 still refuses Hangul. A destination of
    // 4 takes 3 characters and the terminator, so "abc" fits and "abcdef" is cut; the row with
    // Hangul in front shows that the cut and the script failure are both reported.
    const ChatCase cases[] = {
        {5, false, u"Hello, world!", u"Hello, world!", 0},
        {0, false, u"\uC548\uB155", u"##", CHAT_TEXT_FAIL_SCRIPT},
        {1, false, u"\uC548\uB155 hi", u"\uC548\uB155 hi", 0},
        {0, false, u"a\u0001b", u"a#b", CHAT_TEXT_FAIL_CONTROL},
        {0, false, u"a\u0080b", u"a#b", CHAT_TEXT_FAIL_CONTROL},
        {0, false, u"\u00e9t\u00e9 \u0416", u"\u00e9t\u00e9 \u0416", 0},
        {5, false, u"\u0416", u"#", CHAT_TEXT_FAIL_SCRIPT},
        // Ideographs pass by the territory's repertoire.
        {1, false, u"\u4E2D\u570B\u4E02", u"\u4E2D\u570B#", CHAT_TEXT_FAIL_SCRIPT},
        {5, false, u"\u4E2D\u4E02", u"\u4E2D\u4E02", 0},
        {3, false, u"\u570B\u4E02", u"\u570B#", CHAT_TEXT_FAIL_SCRIPT},
        {4, false, u"\u3072\u30E9\u4E2D\uFF71", u"\u3072\u30E9\u4E2D\uFF71", 0},
        {0, false, u"\u4E2D", u"#", CHAT_TEXT_FAIL_SCRIPT},
        {7, false, u"\u4E02\uC548\u3105", u"\u4E02\uC548\u3105", 0},
        {9, false, u"\uC548", u"#", CHAT_TEXT_FAIL_SCRIPT},
        {0, true, u"\uC548\u4E02\u0001", u"\uC548\u4E02#", CHAT_TEXT_FAIL_CONTROL},
        {0, false, u"abcdef", u"abc", CHAT_TEXT_FAIL_TOO_LONG, 4},
        {0, false, u"\uC548bcdef", u"#bc", CHAT_TEXT_FAIL_TOO_LONG | CHAT_TEXT_FAIL_SCRIPT, 4},
        {0, false, u"abc", u"abc", 0, 4},
    };
    for (const ChatCase& c : cases) {
        uint32_t failed = 0xdead, result = 0xdead;
        EXPECT_EQ(CopyOf(c.dstChars,
                         [&](char16_t* dst) {
                             result = ValidateChatText(dst, c.src.c_str(), c.dstChars, c.territory,
                                                       c.unrestricted, &failed);
                         }),
                  c.dst)
            << c.territory;
        EXPECT_EQ(failed, c.failed)
            << c.territory << " " << std::string(c.src.begin(), c.src.end());
        // The return value says only whether the text was refused, with the same code for each
        // reason; the reasons are in failed.
        EXPECT_EQ(result, c.failed ? CHAT_TEXT_RESULT_REFUSED : 0u);
    }
}

// The script lookup is cached per thread: threads checking different
// scripts at once never see each other's answer.
TEST(NameRulesChat, ThreadsDoNotShareTheCache) {
    // Counted atomically, since four threads may add to it at the same time.
    std::atomic<unsigned> wrong{0};
    auto work = [&](char16_t ch, uint32_t expected) {
        // The character stands twice, so the second lookup can be answered from what the first one
        // left in the cache.
        const char16_t src[] = {ch, ch, 0};
        // Many rounds make it likely that the threads really run at the same time and in between
        // each other's lookups.
        for (int i = 0; i < 20000; ++i) {
            char16_t dst[3];
            uint32_t failed = 0;
            ValidateChatText(dst, src, 3, 0, false, &failed);
            if (failed != expected)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    // Odd threads check 'a', which passes in territory 0, and even ones U+C548, which fails there.
    // An answer leaking from one kind of thread to the other would therefore show as a wrong flag.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t % 2 ? u'a' : char16_t(0xC548),
                             t % 2 ? 0u : CHAT_TEXT_FAIL_SCRIPT);
    // The threads count through a reference to wrong, so they must all have ended before it is
    // read and goes out of scope. A thread object destroyed without a join would also end the
    // program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
