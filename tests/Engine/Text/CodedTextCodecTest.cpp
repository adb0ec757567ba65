// The tests' coded-text codec (tests/TestUtil/Coded.h) against the encoder:
// what the encoder writes, literals with quotes, backslashes, brackets and
// characters beyond ASCII included, reads back word for word from its
// escaped text; text the codec cannot read gives no words.
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextCodedCodec, EncoderOutputRoundTripsThroughEscapedText) {
    TextBuffer buffer(64);
    TextEncodeFormatBuf(&buffer, 1631,
                        {TextStr(7, u"say \"hi\" [a]\\b 'x'"), TextNum(2, 4294967295u),
                         TextCoded(10, TextEncodeFormat(62000, {TextStr(8, u"\u00e9\u4e2d")}))});
    TextAppendIdBuf(&buffer, 9);
    const char16_t* coded = TextConcatBuf(&buffer, TextEncodeId(32511));
    const std::string text = CodedToTextEscaped(coded);
    EXPECT_EQ(text,
              "1631(7=\"say \\\"hi\\\" [a]\\\\b \\'x\\'\",2=4294967295,10=[62000(8=\"\\u00e9\\u4e2d\")])"
              " + 9 + 32511");
    EXPECT_EQ(CodedFromText(text), CodedWords(coded));
    EXPECT_EQ(CodedToText(coded).substr(0, 24), "1631(7=\"say \"hi\" [a]\\b '") << "the plain form as before";
}

TEST(TextCodedCodec, LiteralPartsKeysAndEmptyStrings) {
    const std::u16string built =
        CCodedBuilder().Id(5).Key(4294967296u).Num(1, 3).Literal(u"it's").Id(6).Final();
    const std::string text = CodedToTextEscaped(built.c_str());
    EXPECT_EQ(text, "5#4294967296(1=3) + 'it\\'s' + 6");
    EXPECT_EQ(CodedFromText(text), built);
    EXPECT_EQ(CodedFromText(""), std::u16string(1, u'\0'));
    for (const char* bad : {"5(", "5(7=\"open", "x", "5 + ", "5(10=[6)", "5(7=\"\\u00g1\")"})
        EXPECT_EQ(CodedFromText(bad), std::u16string()) << bad;
}

}  // namespace
