/*
 * Runs a table of byte sequences through FileTextFromBytes and checks that each accepted one comes
 * out as UTF-16 with a leading mark and a closing zero, whatever encoding it arrived in, and that
 * the rejected one leaves the array empty.
 */
#include "Base/Rtl/FileText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
    std::vector<uint8_t> bytes;
    bool ok;
    std::u16string text;  // without the leading mark
};

}  // namespace

TEST(FileText, DecodesEveryEncodingToMarkedText) {
    const TextCase cases[] = {
        {{}, true, u""},
        {{0xff, 0xfe}, true, u""},
        {{0xff, 0xfe, 'a', 0, 0x2d, 0x4e}, true, u"a\u4e2d"},
        {{0xff, 0xfe, 'a', 0, 'b'}, true, u"a"},  // an odd last byte is dropped
        {{0xfe, 0xff, 0, 'a', 0x4e, 0x2d}, true, u"a\u4e2d"},
        {{'a', 'b', 'c'}, true, u"abc"},
        {{0xef, 0xbb, 0xbf, 'x', 0xc3, 0xa9}, true, u"x\u00e9"},
        {{0xe4, 0xb8, 0xad}, true, u"\u4e2d"},
        {{'a', 0, 'b', 0}, false, u""},  // UTF-16 without its mark
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        TArray<char16_t> text;
        text.Add(u'?');  // replaced, not appended to
        ASSERT_EQ(FileTextFromBytes(c.bytes.data(), c.bytes.size(), &text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(text.Count(), 0u);
            continue;
        }
        // The two extra units are the mark in front and the zero at the end, so empty input still
        // gives a count of 2.
        ASSERT_EQ(text.Count(), c.text.size() + 2);
        EXPECT_EQ(text[0], UNICODE_BOM);
        EXPECT_EQ(std::u16string(text.Ptr() + 1), c.text);
        EXPECT_EQ(text[text.Count() - 1], 0);
    }
}
