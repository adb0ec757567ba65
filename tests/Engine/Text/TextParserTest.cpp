/*
 * Checks the parser of coded strings, which are 16-bit words holding segments (an id, an optional
 * key and tagged parameters) and literal parts, closed by a zero word. The tests follow such a
 * string through its life: it is encoded, validated, searched for ids whose text can be fetched,
 * and rewritten by substituting templates until only a literal is left. The helpers treat the
 * final zero as part of the range, so a successful walk ends just past it. Malformed, truncated
 * and too deeply nested input must be refused without reading beyond the given end.
 */
#include "Engine/Text/TextParser.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using Text::CParser;

namespace {

// A string nested `levels` coded parameters deep.
std::u16string Nested(unsigned levels) {
    // Built from the inside out: each round makes the string so far parameter 10 of a new segment
    // with id 2. With levels 0 the result is just id 1 and its terminator.
    CCodedBuilder inner;
    inner.Id(1);
    for (unsigned i = 0; i < levels; ++i) {
        CCodedBuilder outer;
        outer.Id(2).Coded(10, inner);
        inner = outer;
    }
    return inner.Final();
}

// The words include their own terminator as the last element, so this points one past it, which is
// where a complete parse stops.
const char16_t* End(const std::u16string& words) {
    return words.data() + words.size();
}

// CollectIds returns the place where it stopped, so comparing it with the end shows that the whole
// string was walked and not just that some ids were found.
std::vector<uint32_t> Collect(const std::u16string& words) {
    TArray<uint32_t> ids;
    EXPECT_EQ(CParser::CollectIds(words.data(), End(words), &ids), End(words));
    return std::vector<uint32_t>(ids.begin(), ids.end());
}

// The result of one step, copied out of the parser's containers: words keeps the terminator, and
// ids lists the segments that can be fetched next.
struct Substituted {
    std::u16string words;
    std::vector<uint32_t> ids;
};

Substituted Substitute(const std::u16string& source, uint32_t stringId, const char16_t* pattern) {
    TextBuffer dest;
    TArray<uint32_t> ids;
    EXPECT_TRUE(CParser::Substitute(source.data(), End(source), stringId, pattern, &dest, &ids));
    // Each result is validated again, so every test that substitutes also checks that the output
    // is well formed up to its last word.
    EXPECT_EQ(CParser::Validate(dest.Ptr(), dest.Ptr() + dest.Count(), false),
              dest.Ptr() + dest.Count());
    return {std::u16string(dest.Ptr(), dest.Count()),
            std::vector<uint32_t>(ids.begin(), ids.end())};
}

}  // namespace

TEST(TextParser, ChecksTheFormat) {
    // end: where lenient validation stops (words past the start), -1 for
    // null; coded: what TextValidateCoded says of the whole string.
    struct Case {
        const char* name;
        std::u16string words;
        int end;
        bool coded;
    } cases[] = {
        {"id 0", {0x100, 0}, 2, true},
        {"empty part list", {0}, 1, false},
        {"intermediate closes the list early", {0x100, 1, 0}, 2, false},
        {"leading segment marker", {2, 0x100, 0}, 3, false},
        {"leading literal part", {3, u'a', 1, 0}, 4, false},
        {"two-word id and three-word key", CCodedBuilder().Id(40000).Key(4294967296u).Final(), 6,
         true},
        {"bare segment after a literal part",
         CCodedBuilder().Id(5).Literal(u"a").Raw(u"\x0106").Final(), 6, true},
        {"largest numbers",
         CCodedBuilder().Id(4294967295u).Key(~uint64_t(0)).Num(1, 4294967295u).Final(), 13, true},
        {"deepest nesting", Nested(TEXT_MAX_NESTING), int(Nested(TEXT_MAX_NESTING).size()), true},
        {"word 5", {0x105, 5, 0}, -1, false},
        {"character below 10 in a literal", {0x105, 0x107, u'a', 9, 1, 0}, -1, false},
        {"tag above 15", {0x105, 0x110, 0x100, 0}, -1, false},
        {"character after a segment", {0x105, u'a', 0}, -1, false},
        {"non-digit inside a number", {0x8105, 0x50, 0}, -1, false},
        {"segment marker before a terminator", {0x105, 2, 0}, -1, false},
        {"numeric parameter without its number", {0x105, 0x101, 0}, -1, false},
        {"id above 32 bits", CCodedBuilder().Id(4294967296u).Final(), -1, false},
        {"number above 32 bits", CCodedBuilder().Id(1).Num(2, 4294967296u).Final(), -1, false},
        {"key above 64 bits", {0x105, 0xffff, 0xffff, 0xffff, 0xffff, 0x7fff, 0}, -1, false},
        {"nesting too deep", Nested(TEXT_MAX_NESTING + 1), -1, false},
        {"nested string closed by the final terminator", {0x105, 0x10a, 0x106, 0}, -1, false},
        {"final terminator before the end", {0x105, 0, 0x106, 0}, -1, true},
    };
    // Validate returns the place after the terminator that closed the list, so {0x100, 1, 0} gives
    // 2: it stopped at the 1, before the final zero. TextValidateCoded also insists on a proper
    // start and end and refuses that string. Without a length it reads up to the first zero, which
    // is why {0x105, 0, 0x106, 0} passes there but fails against the full range.
    for (const Case& c : cases) {
        const char16_t* start = c.words.data();
        const char16_t* end = CParser::Validate(start, End(c.words), false);
        EXPECT_EQ(end ? int(end - start) : -1, c.end) << c.name;
        EXPECT_EQ(TextValidateCoded(start), c.coded) << c.name;
    }
}

TEST(TextParser, NeverReadsPastTheRange) {
    // Each string is cut short; the copy on the heap lets ASan see a read
    // past its end.
    const std::u16string whole = CCodedBuilder()
                                     .Id(40000)
                                     .Key(1u << 31)
                                     .Num(1, 70000)
                                     .Str(7, u"a[b")
                                     .Coded(10, CCodedBuilder().Id(3).Literal(u"x"))
                                     .Id(4)
                                     .Final();
    ASSERT_TRUE(TextValidateCoded(whole.c_str()));
    // Each proper prefix, the empty one included, lacks the final terminator and must be refused
    // by both checks.
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<char16_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
        // Spare capacity would hide a read just past the end from ASan, so the allocation is cut
        // to the exact length.
        cut.shrink_to_fit();
        // An empty vector may have a null data pointer; the other buffer keeps the start non-null,
        // so length 0 is tested as an empty range and not as a null string.
        const char16_t* start = cut.data() ? cut.data() : whole.data();
        EXPECT_EQ(CParser::Validate(start, start + length, false), nullptr) << length;
        EXPECT_FALSE(TextValidateCoded(start, length)) << length;
    }
    EXPECT_TRUE(TextValidateCoded(whole.c_str(), whole.size()));
    EXPECT_FALSE(TextValidateCoded(nullptr));
}

// The terminator search reads words in aligned groups: the terminator at
// every place within a group, with more words after it, and limits that end
// before, at and after it.
TEST(TextParser, TheTerminatorIsFoundAtEveryAlignment) {
    const std::u16string whole = CCodedBuilder().Id(7).Str(7, u"Verdanthold").Num(1, 5).Final();
    ASSERT_TRUE(TextValidateCoded(whole.c_str()));
    // Aligned to 8 bytes, which is four words, so the offset alone decides where in a group the
    // text starts; offsets 0 to 7 cover each place twice.
    alignas(8) char16_t buffer[64];
    for (size_t offset = 0; offset < 8; ++offset) {
        // The filler is not zero, so the only terminators in the buffer are the ones placed on
        // purpose.
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        std::copy(whole.begin(), whole.end(), buffer + offset);
        buffer[offset + whole.size()] = 0;  // a second terminator after the first
        const char16_t* start = buffer + offset;
        EXPECT_TRUE(TextValidateCoded(start)) << offset;
        EXPECT_TRUE(TextValidateCoded(start, whole.size())) << offset;
        // One word less leaves the terminator outside the limit. It is still there in memory, so
        // accepting the text would mean the limit was ignored.
        EXPECT_FALSE(TextValidateCoded(start, whole.size() - 1)) << offset;
        // Without its terminator the text runs into the second one: refused.
        buffer[offset + whole.size() - 1] = u'x';
        EXPECT_FALSE(TextValidateCoded(start)) << offset;
    }
}

TEST(TextParser, EncodedStringsParseBack) {
    struct Case {
        const char* name;
        // A function, so that each string is encoded when its turn comes in the loop and not while
        // the table is being built.
        std::function<const char16_t*()> encode;
        const char* expected;
    } cases[] = {
        {"id", [] { return TextEncodeId(32512); }, "32512"},
        {"numbers",
         [] {
             // 32511 is the largest number that fits one word, since 32511 + 0x100 is 0x7fff; the
             // 32512 in the row above is the first to need two.
             return TextEncodeFormat(9,
                                     {TextNum(1, 0), TextNum(6, 4294967295u), TextNum(15, 32511)});
         },
         "9(1=0,6=4294967295,15=32511)"},
        {"literal with escapes", [] { return TextEncodeFormat(9, {TextStr(9, u"[a]\\b")}); },
         "9(9=\"[a]\\b\")"},
        {"nested three deep",
         [] {
             return TextEncodeFormat(
                 1, {TextCoded(10, TextEncodeFormat(
                                       2, {TextCoded(12, TextEncodeFormat(3, {TextNum(2, 8)}))}))});
         },
         "1(10=[2(12=[3(2=8)])])"},
        {"nested string of several parts",
         [] {
             return TextEncodeFormat(
                 1, {TextCoded(11, TextAppendId(TextEncodeId(2), 3)), TextNum(1, 4)});
         },
         "1(11=[2 + 3],1=4)"},
    };
    for (const Case& c : cases) {
        const char16_t* coded = c.encode();
        // The word count includes the terminator, so term is also the end that the strict check
        // must return.
        const char16_t* term = coded + CodedWords(coded).size();
        EXPECT_TRUE(TextValidateCoded(coded)) << c.name;
        EXPECT_EQ(CParser::Validate(coded, term, true), term) << c.name;
        EXPECT_EQ(CodedToText(coded), c.expected) << c.name;
    }
    // Numbers of every width, from a fixed seed.
    std::mt19937 random(35);
    for (int i = 0; i < 200; ++i) {
        // Shifting by 0 to 31 bits spreads the values over all lengths; unshifted random numbers
        // would nearly all be large and rarely fit one word.
        const uint32_t id = random() >> (random() % 32);
        const uint32_t value = random() >> (random() % 32);
        const char16_t* coded = TextEncodeFormat(id, {TextNum(3, value)});
        ASSERT_TRUE(TextValidateCoded(coded)) << id << " " << value;
        EXPECT_EQ(CodedToText(coded), std::to_string(id) + "(3=" + std::to_string(value) + ")");
    }
}

TEST(TextParser, StrictCheckLogsTheStringAndAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 0x105 opens a segment with id 5, and the word 5 after it can't start a parameter. Lenient
    // validation answers null for the same words; the strict one ends the process.
    const std::u16string words = {0x105, 5, 0};
    EXPECT_DEATH(CParser::Validate(words.data(), End(words), true),
                 "Text parser data string:.*0105 0005 0000 .*" + Literal("IsParam(data)"));
}

TEST(TextParser, CollectsFetchableIdsInnermostFirst) {
    // Id 10 holds 20, which holds 30. Only 30 waits for nothing, so it alone can be fetched at
    // first.
    const CCodedBuilder c = CCodedBuilder().Id(30);
    const CCodedBuilder b = CCodedBuilder().Id(20).Coded(10, c);
    const std::u16string abc = CCodedBuilder().Id(10).Coded(10, b).Final();
    EXPECT_EQ(Collect(abc), (std::vector<uint32_t>{30}));
    // Id 2 is missing because its parameter still holds id 3. That 3 is listed in its place, and
    // the last segment adds a second 3: duplicates are kept.
    EXPECT_EQ(Collect(CCodedBuilder().Id(1).Id(2).Coded(11, CCodedBuilder().Id(3)).Id(3).Final()),
              (std::vector<uint32_t>{1, 3, 3}));
    // A coded parameter of literal parts only leaves its segment fetchable.
    EXPECT_EQ(
        Collect(
            CCodedBuilder().Literal(u"x").Id(4).Coded(10, CCodedBuilder().Literal(u"y")).Final()),
        (std::vector<uint32_t>{4}));

    // Each substitution makes the enclosing segment fetchable in turn.
    Substituted step = Substitute(abc, 30, u"C");
    EXPECT_EQ(CodedToText(step.words.c_str()), "10(10=[20(10=['C'])])");
    EXPECT_EQ(step.ids, (std::vector<uint32_t>{20}));
    // %str1% reads parameter 10, by now the literal "C", and joins it to the template's own text
    // in a single literal part.
    step = Substitute(step.words, 20, u"B%str1%");
    EXPECT_EQ(CodedToText(step.words.c_str()), "10(10=['BC'])");
    EXPECT_EQ(step.ids, (std::vector<uint32_t>{10}));
    step = Substitute(step.words, 10, u"A%str1%");
    // The 3 opens a literal, the 1 closes it and the 0 ends the string; with no segment left there
    // is nothing more to fetch.
    EXPECT_EQ(step.words, (std::u16string{3, u'A', u'B', u'C', 1, 0}));
    EXPECT_TRUE(step.ids.empty());
}

TEST(TextParser, SubstitutesOnlyResolvedSegments) {
    // Every resolved segment with the id goes, its marker with it; others stay.
    Substituted step = Substitute(CCodedBuilder().Id(1).Id(2).Id(1).Final(), 1, u"X");
    // The first segment becomes a literal, the 2 and 0x102 are the untouched segment with its
    // marker, and the last segment's marker is gone because a literal part brings its own opening
    // word.
    EXPECT_EQ(step.words, (std::u16string{3, u'X', 1, 2, 0x102, 3, u'X', 1, 0}));
    EXPECT_TRUE(step.ids.empty());
    // A segment whose parameter still holds a segment is not resolved.
    const std::u16string waiting = CCodedBuilder().Id(5).Coded(10, CCodedBuilder().Id(6)).Final();
    // Waiting is not an error: the call succeeds and copies the words unchanged.
    EXPECT_EQ(Substitute(waiting, 5, u"X").words, waiting);

    const std::u16string broken = {0x105, 5, 0};
    TextBuffer dest;
    TArray<uint32_t> ids;
    EXPECT_FALSE(CParser::Substitute(broken.data(), End(broken), 5, u"X", &dest, &ids));
    // A refused source leaves nothing half written in the destination.
    EXPECT_EQ(dest.Count(), 0u);
}

// A number is grouped by [sep] after every third digit from the right and followed by [sing] for
// 1, otherwise by [plur], so 0 is plural. Of two parameters with the same tag the first counts,
// giving 100 and not 5. Names match in either case, and a missing parameter, an unknown name or a
// placeholder without its closing % writes nothing.
TEST(TextParser, ExpandsTemplatesWithTheSegmentsParameters) {
    struct Case {
        const char16_t* pattern;
        // %str1% is served by literal tag 7 or coded tag 10, %str2% by coded tag 11 and %str3% by
        // 12. Brackets in a literal parameter are escaped, so a player's text can't act as a tag.
        CCodedBuilder params;
        std::u16string expected;
    } cases[] = {
        {u"You have %num1% item[s].", CCodedBuilder().Num(1, 3), u"You have 3[plur] item[s]."},
        {u"a%num2%b", CCodedBuilder().Num(1, 3), u"ab"},
        {u"100%%", CCodedBuilder(), u"100%"},
        {u"x %num1", CCodedBuilder().Num(1, 3), u"x "},
        {u"%num1%", CCodedBuilder().Num(1, 1234567), u"1[sep]234[sep]567[plur]"},
        {u"%num1% %num2%", CCodedBuilder().Num(1, 1).Num(2, 0), u"1[sing] 0[plur]"},
        {u"%num6%", CCodedBuilder().Num(6, 4294967295u), u"4[sep]294[sep]967[sep]295[plur]"},
        {u"%NUM1%|%Str1%", CCodedBuilder().Num(1, 100).Num(1, 5).Str(7, u"a[b"),
         u"100[plur]|a\\[b"},
        {u"%str2%", CCodedBuilder().Coded(11, CCodedBuilder().Literal(u"p").Literal(u"q")), u"pq"},
        {u"%str3%", CCodedBuilder().Coded(12, CCodedBuilder()), u""},
        {u"%foo1%x%ab%c", CCodedBuilder(), u"xc"},
    };
    for (const Case& c : cases) {
        // The parameters' words with their terminator close the segment.
        const std::u16string source = CCodedBuilder().Id(77).Raw(c.params.Final()).Final();
        // Both builders add a terminator, so the outer one is cut off. An empty expansion still
        // gives a literal part with nothing between 3 and 1.
        EXPECT_EQ(Substitute(source.substr(0, source.size() - 1), 77, c.pattern).words,
                  u'\x0003' + c.expected + u"\x0001" + char16_t(0))
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST(TextParser, FindsTheKeyOfTheLastSegmentWithTheId) {
    // Id 40000 occurs twice, the second time inside a parameter of id 7; the nested one comes
    // later, so its key is the answer.
    const std::u16string words = CCodedBuilder()
                                     .Id(40000)
                                     .Key(4294967296u)
                                     .Id(7)
                                     .Coded(10, CCodedBuilder().Id(40000).Key(123456789))
                                     .Id(8)
                                     .Final();
    struct Case {
        uint32_t id;
        uint64_t key;
    } cases[] = {{40000, 123456789}, {7, 0}, {9, 0}};
    for (const Case& c : cases) {
        // Starts at 1 so that the expected 0 for a segment without a key, or for an absent id,
        // proves that the call wrote it.
        uint64_t key = 1;
        EXPECT_TRUE(CParser::FindKey(words.data(), End(words), c.id, &key));
        EXPECT_EQ(key, c.key) << c.id;
    }
    const std::u16string first = CCodedBuilder().Id(40000).Key(4294967296u).Final();
    uint64_t key = 0;
    EXPECT_TRUE(CParser::FindKey(first.data(), End(first), 40000, &key));
    EXPECT_EQ(key, 4294967296u);
    // Leaving out the terminator makes the string malformed, which is reported as false, unlike an
    // id that is merely absent.
    EXPECT_FALSE(CParser::FindKey(first.data(), End(first) - 1, 40000, &key));
}

TEST(TextParser, ResolvesNumberedTexts) {
    // Static, so the lambda can use it without a capture and the pointers it returns stay valid
    // after each call.
    static const std::map<uint32_t, std::u16string> names = {
        {1, CCodedBuilder().Id(500).Final()},
        {2, CCodedBuilder().Id(501).Str(7, u"Ann").Final()},
        {3, {0x105, 5, 0}},  // malformed
    };
    const TextResolveProc resolve = [](uint32_t value, void*) -> const char16_t* {
        auto found = names.find(value);
        return found == names.end() ? nullptr : found->second.c_str();
    };
    // A resolved number moves to the tag three below, 13 to 10 and 15 to 12; an unresolved one
    // becomes an empty literal six below, 14 to 8. Tags outside 13 to 15 are left alone, and
    // malformed input or a malformed result turns the whole string into id 0.
    struct Case {
        const char* name;
        std::u16string input;
        const char* expected;
    } cases[] = {
        {"each tag to its coded tag", CCodedBuilder().Id(9).Num(13, 1).Num(15, 2).Num(1, 1).Final(),
         "9(10=[500],12=[501(7=\"Ann\")],1=1)"},
        {"unknown number to an empty literal", CCodedBuilder().Id(9).Num(14, 77).Final(),
         "9(8=\"\")"},
        {"nested and further parts",
         CCodedBuilder()
             .Id(9)
             .Coded(10, CCodedBuilder().Id(8).Num(13, 1))
             .Literal(u"l")
             .Id(7)
             .Num(13, 99)
             .Final(),
         "9(10=[8(10=[500])]) + 'l' + 7(7=\"\")"},
        {"malformed result", CCodedBuilder().Id(9).Num(13, 3).Final(), "0"},
        {"malformed input", {0x109, 0x10d, 0}, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedToText(TextResolveParamIds(c.input.c_str(), 13, 15, resolve, nullptr)),
                  c.expected)
            << c.name;
    // The user word reaches the procedure.
    int calls = 0;
    const std::u16string one = CCodedBuilder().Id(9).Num(13, 1).Final();
    TextResolveParamIds(
        one.c_str(), 13, 13,
        [](uint32_t, void* user) -> const char16_t* {
            ++*static_cast<int*>(user);
            return nullptr;
        },
        &calls);
    EXPECT_EQ(calls, 1);
}
