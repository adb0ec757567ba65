/*
 * Checks the coded strings the encoder writes, either word by word through CodedWords or as
 * readable text through CodedToText. The cases build up from bare numbers to parameters, joined
 * segments and nested strings, made both as scratch results and in a caller's TextBuffer. Scratch
 * results stay readable until TextRecycleScratch, so a test can pass one encode's result straight
 * into the next. The set of encrypted ids belongs to a thread, so the test that installs one does
 * it on a thread of its own. Calls that break the encoder's preconditions are run as death tests.
 */
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

// A number is written in base 0x7F00, highest digit first. Each digit has 0x100 added, which keeps
// it clear of the control words 0, 1 and 2, and 0x8000 is set on all but the last. For 100297 the
// digits are 3 and 2761 (0xAC9), giving 0x8103, 0x0BC9. 32511 is the largest value that fits one
// word.
TEST(TextEncode, NumbersUseBase7F00WithContinuationBits) {
    struct Case {
        uint32_t id;
        std::u16string words;
    } cases[] = {
        {0, {0x100, 0}},
        {32511, {0x7fff, 0}},
        {32512, {0x8101, 0x100, 0}},
        {100297, {0x8103, 0x0bc9, 0}},
        {32512 + 256, {0x8101, 0x200, 0}},
        {4294967295u, {0x8104, 0x8908, 0x08ff, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodedWords(TextEncodeId(c.id)), c.words) << c.id;
}

// A parameter is its number's word followed by its value. A numeric value ends at the first word
// without the continuation bit and needs no terminator, while literal and coded values run up to a
// closing word 1.
TEST(TextEncode, ParametersOfEachKind) {
    EXPECT_EQ(CodedWords(TextEncodeFormat(5, {TextNum(1, 4294967295u)})),
              (std::u16string{0x105, 0x101, 0x8104, 0x8908, 0x08ff, 0}));
    // Brackets and backslashes in a literal get a backslash before them.
    EXPECT_EQ(CodedWords(TextEncodeFormat(5, {TextStr(7, u"a[b]")})),
              (std::u16string{0x105, 0x107, u'a', u'\\', u'[', u'b', u'\\', u']', 1, 0}));
    EXPECT_EQ(CodedWords(TextEncodeFormat(5, {TextStr(8, u"")})),
              (std::u16string{0x105, 0x108, 1, 0}));
    // A coded parameter nests a whole coded string.
    const char16_t* inner = TextEncodeFormat(7, {TextStr(7, u"x")});
    // The first 1 closes the literal inside the inner string, the second closes parameter 10.
    EXPECT_EQ(CodedWords(TextEncodeFormat(6, {TextCoded(10, inner)})),
              (std::u16string{0x106, 0x10a, 0x107, 0x107, u'x', 1, 1, 0}));
    EXPECT_EQ(CodedWords(TextEncodeFormat(6, {TextNum(2, 3), TextStr(9, u"\\")})),
              (std::u16string{0x106, 0x102, 0x103, 0x109, u'\\', u'\\', 1, 0}));
    EXPECT_EQ(CodedWords(TextEncodeFormat(6, {TextNum(13, 70000)})),
              (std::u16string{0x106, 0x10d, 0x8102, 0x1470, 0}));
    // Control characters cannot stand in a literal run: they become blanks.
    EXPECT_EQ(CodedWords(TextEncodeFormat(6, {TextStr(7, u"a\tb\x01")})),
              (std::u16string{0x106, 0x107, u'a', u' ', u'b', u' ', 1, 0}));
}

TEST(TextEncode, FurtherPartsJoinTheString) {
    // A server string may begin with a literal part; the encoder never
    // writes one.
    const std::u16string literalFirst = CCodedBuilder().Literal(u"hi").Raw(u"\x0107").Final();
    struct Case {
        const char* name;
        // A std::function, not a plain function pointer, because the last two cases capture
        // literalFirst.
        std::function<const char16_t*()> encode;
        const char* expected;
    } cases[] = {
        {"append id to one segment",
         [] {
             // Static because the returned pointer is read after the lambda has ended. No emptying
             // is needed here, since the encode replaces what the buffer held.
             static TextBuffer buffer;
             TextEncodeIdBuf(&buffer, 1);
             return TextAppendIdBuf(&buffer, 2);
         },
         "1 + 2"},
        {"append to an empty buffer",
         [] {
             // Static (the result points into it): emptied for every run.
             static TextBuffer buffer;
             buffer.SetCount(0);
             return TextAppendFormatBuf(&buffer, 2, {TextNum(1, 3)});
         },
         "2(1=3)"},
        {"encode replaces the buffer",
         [] {
             static TextBuffer buffer;
             TextEncodeIdBuf(&buffer, 1);
             TextAppendIdBuf(&buffer, 2);
             return TextEncodeFormatBuf(&buffer, 3, {TextStr(7, u"x")});
         },
         "3(7=\"x\")"},
        {"append to an existing string",
         [] { return TextAppendFormat(TextEncodeId(5), 6, {TextNum(2, 9)}); }, "5 + 6(2=9)"},
        {"append to only the final terminator", [] { return TextAppendId(u"", 8); }, "8"},
        {"concat keeps every part",
         [] { return TextConcat(TextEncodeId(1), TextAppendId(TextEncodeId(2), 3)); }, "1 + 2 + 3"},
        {"concat to only the final terminator", [] { return TextConcat(u"", TextEncodeId(4)); },
         "4"},
        {"concat a string that begins with a literal part",
         [&] { return TextConcat(TextEncodeId(1), literalFirst.c_str()); }, "1 + 'hi' + 7"},
        {"append to a string that begins with a literal part",
         [&] { return TextAppendId(literalFirst.c_str(), 9); }, "'hi' + 7 + 9"},
    };
    for (const Case& c : cases) {
        const char16_t* coded = c.encode();
        EXPECT_EQ(CodedToText(coded), c.expected) << c.name;
    }
    // The terminator of the first string gives way to the joining word 2, and a single 0 ends the
    // result.
    EXPECT_EQ(CodedWords(TextAppendId(TextEncodeId(1), 2)), (std::u16string{0x101, 2, 0x102, 0}));
}

// Only the first segment's id and key survive: its own parameter 1=3 and the joined segment 9 are
// both gone, and the new parameters take their place. The key is above 32 bits, so a narrowed key
// would show.
TEST(TextEncode, FormatCodedKeepsIdAndKeyAndDropsTheRest) {
    const std::u16string keyed =
        CCodedBuilder().Id(100297).Key(5000000000u).Num(1, 3).Id(9).Final();
    EXPECT_EQ(CodedToText(TextEncodeFormatCoded(keyed.c_str(), {TextNum(2, 7)})),
              "100297#5000000000(2=7)");
    EXPECT_EQ(CodedToText(TextEncodeFormatCoded(TextEncodeFormat(4, {TextNum(1, 1)}), {})), "4");
}

TEST(TextEncode, EncipheredIdsAreLoggedAndWrittenAsIdZero) {
    // The set belongs to the calling thread: install it on one of our own.
    std::thread([] {
        CLogCapture log;
        uint8_t bits[13] = {};
        // One bit per string id, lowest bit first: id 42 is bit 2 of byte 5. Thirteen bytes hold
        // the 100 bits announced below.
        bits[42 / 8] |= 1 << (42 % 8);
        TextSetEncryptedStrings(100, bits);
        TextSetEncryptedStrings(100, bits);  // the same count again is fine
        // Only the id is replaced by 0; the parameters are still written.
        EXPECT_EQ(CodedToText(TextEncodeFormat(42, {TextNum(1, 1)})), "0(1=1)");
        EXPECT_EQ(
            log.DrainText(),
            std::vector<std::u16string>{
                u"Text: Encoding encrypted string (42). Check this string's security field."});
        // 41 has a clear bit and 1000 lies past the set's 100 entries, so both are written as they
        // are and nothing is logged.
        EXPECT_EQ(CodedToText(TextAppendId(TextEncodeId(41), 1000)), "41 + 1000");
        EXPECT_TRUE(log.DrainText().empty());
    }).join();
    // This thread has no set installed, so the same id encodes normally.
    EXPECT_EQ(CodedToText(TextEncodeId(42)), "42");
}

TEST(TextEncode, ScratchResultsLastUntilTheRecycle) {
    // Releases results still held from earlier tests, so the recycle further down gives back only
    // those made here.
    TextRecycleScratch();
    std::set<const char16_t*> handedOut;
    const char16_t* first = TextEncodeId(1);
    for (uint32_t i = 0; i < 100; ++i)
        handedOut.insert(TextEncodeId(i));
    // The first result is still intact after a hundred more encodes.
    EXPECT_EQ(CodedWords(first), (std::u16string{0x101, 0}));
    TextRecycleScratch();
    // From here the old pointers serve only as addresses to compare; their text is no longer
    // valid.
    handedOut.insert(first);
    EXPECT_TRUE(handedOut.count(TextEncodeId(2)));
}

TEST(TextEncode, MisuseAsserts) {
    // The threadsafe style starts the test program afresh for each death check, which matters as
    // other tests start threads. googletest restores its flags after each test, so the later test
    // sets this again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TextEncodeFormat(1, {TextStr(7, nullptr)}), Literal("string"));
    EXPECT_DEATH(TextEncodeFormat(1, {TextCoded(10, nullptr)}), Literal("codedString"));
    EXPECT_DEATH(TextEncodeFormat(1, {TextCoded(10, u"")}), Literal("codedString[0]"));
    // Only the added string must be non-empty; an empty first string is accepted, as the joining
    // cases above show.
    EXPECT_DEATH(TextConcat(TextEncodeId(1), u""), Literal("codedString[0]"));
    // Word 3 is below 0x100 and so cannot begin an id.
    EXPECT_DEATH(TextEncodeFormatCoded(u"\x0003", {}),
                 Literal("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"));
    EXPECT_DEATH(TextEncodeFormat(1, {TextNum(16, 0)}), Literal("IsParam(data)"));
    // The buffer holds an id without its final 0, and appending needs that terminator to find
    // where the string ends.
    EXPECT_DEATH(
        {
            TextBuffer buffer;
            buffer.Add(0x101);
            TextAppendIdBuf(&buffer, 2);
        },
        Literal("data < term"));
    // A thread's set cannot be replaced by one of another size. The statement runs in the child
    // process, so no set remains installed in this one.
    EXPECT_DEATH(
        {
            uint8_t bits[2] = {};
            TextSetEncryptedStrings(8, bits);
            TextSetEncryptedStrings(16, bits);
        },
        Literal("!context->strCount || (context->strCount == count)"));
    // Nesting beyond the parser's bound is the program's own fault here.
    EXPECT_DEATH(
        {
            const char16_t* coded = TextEncodeId(1);
            for (unsigned i = 0; i <= TEXT_MAX_NESTING; ++i)
                coded = TextEncodeFormat(1, {TextCoded(10, coded)});
        },
        "Text parser data string:.*" + Literal("depth < TEXT_MAX_NESTING"));
}

// Follows one buffer through append, nesting, concat and replacement, so each step depends on the
// words left by the one before.
TEST(TextEncode, BufferAppendJoinsSegmentsWithTheConcatMarker) {
    TextBuffer buffer;
    TextAppendIdBuf(&buffer, 5);
    EXPECT_EQ(CodedWords(buffer.Ptr()), (std::u16string{0x105, 0}))
        << "an empty buffer takes no marker";
    TextAppendFormatBuf(&buffer, 6, {TextNum(1, 2)});
    EXPECT_EQ(CodedWords(buffer.Ptr()), (std::u16string{0x105, 2, 0x106, 0x101, 0x102, 0}));
    TextBuffer other;
    TextEncodeFormatBuf(&other, 7, {TextCoded(10, buffer.Ptr())});
    EXPECT_EQ(CodedWords(other.Ptr()),
              (std::u16string{0x107, 0x10a, 0x105, 2, 0x106, 0x101, 0x102, 1, 0}))
        << "a joined string as a coded parameter";
    // Of the three 2s in the result, the first two join top-level segments; the last lies inside
    // parameter 10 and joins only the nested string's parts.
    TextConcatBuf(&buffer, other.Ptr());
    EXPECT_EQ(CodedWords(buffer.Ptr()),
              (std::u16string{0x105, 2, 0x106, 0x101, 0x102, 2, 0x107, 0x10a, 0x105, 2, 0x106,
                              0x101, 0x102, 1, 0}));
    TextEncodeIdBuf(&buffer, 8);
    EXPECT_EQ(CodedWords(buffer.Ptr()), (std::u16string{0x108, 0})) << "encode replaces the string";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TextConcatBuf(&buffer, u""), Literal("codedString[0]"));
}
