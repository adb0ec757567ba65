#include "Engine/Text/Text.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Words(const char16_t* coded) {
    std::u16string out;
    do
        out += *coded;
    while (*coded++);
    return out;
}

}  // namespace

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
        EXPECT_EQ(Words(TextEncodeId(c.id)), c.words) << c.id;
}

TEST(TextEncode, ParametersOfEachKind) {
    EXPECT_EQ(Words(TextEncodeFormat(5, {TextNum(1, 4294967295u)})),
              (std::u16string{0x105, 0x101, 0x8104, 0x8908, 0x08ff, 0}));
    EXPECT_EQ(Words(TextEncodeFormat(5, {TextStr(7, u"a[b]")})),
              (std::u16string{0x105, 0x107, u'a', u'\\', u'[', u'b', u'\\', u']', 1, 0}));
    EXPECT_EQ(Words(TextEncodeFormat(5, {TextStr(8, u"")})), (std::u16string{0x105, 0x108, 1, 0}));
    // A coded parameter nests a whole coded string.
    const char16_t* inner = TextEncodeFormat(7, {TextStr(7, u"x")});
    EXPECT_EQ(Words(TextEncodeFormat(6, {TextCoded(10, inner)})),
              (std::u16string{0x106, 0x10a, 0x107, 0x107, u'x', 1, 1, 0}));
    EXPECT_EQ(Words(TextEncodeFormat(6, {TextNum(2, 3), TextStr(9, u"\\")})),
              (std::u16string{0x106, 0x102, 0x103, 0x109, u'\\', u'\\', 1, 0}));
}

TEST(TextEncode, ScratchResultsLastUntilTheRecycle) {
    const char16_t* first = TextEncodeId(1);
    for (uint32_t i = 0; i < 100; ++i)
        (void)TextEncodeId(i);
    EXPECT_EQ(Words(first), (std::u16string{0x101, 0}));
    TextRecycleScratch();
    (void)TextEncodeId(2);
}

TEST(TextEncode, NullTextParametersAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TextEncodeFormat(1, {TextStr(7, nullptr)}), Literal("string"));
    EXPECT_DEATH(TextEncodeFormat(1, {TextCoded(10, nullptr)}), Literal("codedString"));
    EXPECT_DEATH(TextEncodeFormat(1, {TextCoded(10, u"")}), Literal("codedString[0]"));
}

TEST(TextEncode, BufferAppendJoinsSegmentsWithTheConcatMarker) {
    TextBuffer buffer;
    TextAppendIdBuf(&buffer, 5);
    EXPECT_EQ(Words(buffer.Ptr()), (std::u16string{0x105, 0})) << "an empty buffer takes no marker";
    TextAppendFormatBuf(&buffer, 6, {TextNum(1, 2)});
    EXPECT_EQ(Words(buffer.Ptr()), (std::u16string{0x105, 2, 0x106, 0x101, 0x102, 0}));
    TextBuffer other;
    TextEncodeFormatBuf(&other, 7, {TextCoded(10, buffer.Ptr())});
    EXPECT_EQ(Words(other.Ptr()),
              (std::u16string{0x107, 0x10a, 0x105, 2, 0x106, 0x101, 0x102, 1, 0}))
        << "a joined string as a coded parameter";
    TextConcatBuf(&buffer, other.Ptr());
    EXPECT_EQ(Words(buffer.Ptr()), (std::u16string{0x105, 2, 0x106, 0x101, 0x102, 2, 0x107, 0x10a,
                                                   0x105, 2, 0x106, 0x101, 0x102, 1, 0}));
    TextEncodeIdBuf(&buffer, 8);
    EXPECT_EQ(Words(buffer.Ptr()), (std::u16string{0x108, 0})) << "encode replaces the string";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TextConcatBuf(&buffer, u""), Literal("codedString[0]"));
}
