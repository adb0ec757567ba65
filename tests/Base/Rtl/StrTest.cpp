/*
 * Checks the string library: formatter, bounded writes, comparison and search, number parsing, hex
 * and GUID text, tokenizer and UTF-8 conversion. Expected results come from the C library, from
 * iconv or from tables written out by hand. The small helpers at the top run a formatter into a
 * fixed buffer, or a converter over raw bytes, and return a string, so that a test can compare
 * both sides in one expression. The calls that take a buffer size share one table of cases, which
 * a single loop runs at every size from zero to just beyond a full fit.
 */
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Formats through the tested formatter in its narrow form. The result is cut at 1023 bytes, the
// same limit as in the reference helper C, and the longest text here, 1e300 under %f with about
// 308 characters, stays well below it.
std::string N(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// The wide counterpart. The size passed on is 1024 units, not the 2048 bytes of the buffer,
// because the formatter counts characters.
std::u16string W(const char16_t* format, ...) {
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, 1024, format, args);
    va_end(args);
    return buffer;
}

// The reference side: the same format and arguments through the C library's vsnprintf. Formats
// with prefixes that the C library does not know, such as I64, must be given here in their
// standard spelling.
std::string C(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Widens byte by byte, which is right for ASCII only: a byte from 0x80 up would not become the
// character it encodes, and is sign-extended where char is signed.
std::u16string StrU16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// iconv as the reference converter.
std::string IconvBytes(const char* to, const char* from, const void* data, size_t bytes,
                       bool* ok = nullptr) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    // Four output bytes for each input byte are enough for the conversions used here: a UTF-16
    // unit of two bytes grows to three at most, and a UTF-32 unit of four bytes never grows.
    std::string out(bytes * 4 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    size_t inLeft = bytes;
    char* dst = out.data();
    size_t outLeft = out.size();
    // iconv moves dst forward and lowers outLeft as it writes, and returns (size_t)-1 when the
    // input is invalid or incomplete.
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (ok)
        *ok = r != (size_t)-1;
    // outLeft is the room not used, so this trims the string to what was written. After a failure
    // that is the part converted before the bad input, which is why callers that care must look at
    // ok.
    out.resize(out.size() - outLeft);
    return out;
}

// The size is given in bytes, two for each unit. Naming the byte order in the encoding keeps iconv
// from looking for or writing a byte order mark.
std::string IconvUtf16ToUtf8(const std::u16string& text, bool* ok = nullptr) {
    return IconvBytes("UTF-8", "UTF-16LE", text.data(), text.size() * 2, ok);
}

}  // namespace

// ---------------------------------------------------------------------------
// Formatter

TEST(StrPrintf, IntegerConversionsMatchTheCLibrary) {
    // The list mixes flags that cancel or extend each other. For the value 0, %.0d prints nothing
    // at all while %#.0o still prints one 0, and a precision of 30 asks for more digits than an
    // int has, so the rest must be filled with zeros.
    const char* formats[] = {"%d",   "%5d",     "%-5d|",  "%05d",  "%+d",     "% d",       "%.3d",
                             "%.0d", "%8.3d",   "%-+8d|", "%+05d", "%x",      "%#x",       "%X",
                             "%#X",  "%o",      "%#o",    "%#.0o", "%.0x",    "%u",        "%08.3x",
                             "%i",   "%-#10x|", "%3u",    "%.30d", "%40.30x", "%-#40.30o|"};
    // INT_MIN is the awkward value: its magnitude does not fit in an int, so it cannot simply be
    // negated before its digits are written.
    const int values[] = {0, 1, -1, 7, 42, -42, 0x7f, 0xbeef, INT_MIN, INT_MAX};
    for (const char* format : formats) {
        for (int value : values)
            EXPECT_EQ(N(format, value), C(format, value)) << format << " " << value;
    }
    // 64-bit values through the 64-bit prefixes, against glibc's ll.
    const long long wide[] = {0, -1, 1LL << 40, LLONG_MIN, LLONG_MAX};
    for (long long value : wide) {
        EXPECT_EQ(N("%I64d", value), C("%lld", value));
        EXPECT_EQ(N("%I64u", value), C("%llu", value));
        EXPECT_EQ(N("%#I64x", value), C("%#llx", value));
        EXPECT_EQ(N("%lld|%llX", value, value), C("%lld|%llX", value, value));
        EXPECT_EQ(N("%20zu|%-20jd|", size_t(value), intmax_t(value)),
                  C("%20zu|%-20jd|", size_t(value), intmax_t(value)));
    }
}

TEST(StrPrintf, FloatConversionsMatchTheCLibrary) {
    const char* formats[] = {"%f",     "%.2f", "%10.3f", "%-10.3e|", "%+g",   "%012.4f",
                             "%a",     "%G",   "%e",     "% .3f",    "%#.0f", "%-+12.5g|",
                             "%08.2f", "%E",   "%.10g",  "%+015.3e"};
    // Negative zero must keep its sign. Infinities and NaN have no digits, so the 0 flag of
    // %012.4f must pad them with spaces rather than zeros.
    const double values[] = {0.0,        -0.0,  1.5,      -2.25,     1e10, 1e-5,
                             123456.789, 1e300, INFINITY, -INFINITY, NAN};
    for (const char* format : formats) {
        for (double value : values)
            EXPECT_EQ(N(format, value), C(format, value)) << format << " " << value;
    }
    // The L prefix means a long double argument, which has to be taken from the argument list as
    // that type and not as a double.
    EXPECT_EQ(N("%Lf", 2.5L), "2.500000");
    EXPECT_EQ(W(u"%8.2f|%-8.1e|", 3.14159, -1.0), u"    3.14|-1.0e+00|");
}

TEST(StrPrintf, ExpectedTexts) {
    // Passed to %n below and compared at the end, so a write through the pointer would show.
    int count = 5;
    // Some entries by their numbers. In a narrow format width and precision count bytes: the two
    // characters of %.4S need 2 + 3 = 5 bytes, so only the first is kept, and %6S puts four spaces
    // before a two-byte character. %hd keeps 16 bits, 70000 - 65536 = 4464, and %hhd keeps 8 bits,
    // 300 - 256 = 44. A negative width given through * means left alignment, so -4 prints "2   ".
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        // The width rule: %s is the format's own width, %S the other one.
        {N("%s|%S", "ab", u"\u00e9\u20ac"), "ab|\xc3\xa9\xe2\x82\xac"},
        {N("%hs|%ls|%ws|%hS", "n", u"w", u"v", "m"), "n|w|v|m"},
        {N("%.4S|", u"\u00e9\u20ac"), "\xc3\xa9|"},  // precision counts bytes, never splits
        {N("%6S|%-6S|", u"\u00e9", u"\u00e9"), "    \xc3\xa9|\xc3\xa9    |"},
        {N("%c%C%lc%hc", 'a', u'\u00e9', u'b', 'c'),
         "a\xc3\xa9"
         "bc"},
        {N("[%5c][%-3c]", 'x', 'y'), "[    x][y  ]"},
        {N("%s|%S", (const char*)nullptr, (const char16_t*)nullptr), "(null)|(null)"},
        {N("%.3s|%-6.2s|%*s|%-*s|%.*s", "abcdef", "abc", 4, "ab", 3, "c", 2, "xyz"),
         "abc|ab    |  ab|c  |xy"},
        // Sizes: l and I32 are 32 bits, ll, I64, I, z are 64 bits.
        {N("%I64u", 18446744073709551615ull), "18446744073709551615"},
        {N("%I64d|%I64X", -5ll, 0xABCDEF0123ll), "-5|ABCDEF0123"},
        {N("%Iu|%zu", size_t(1) << 40, size_t(3)), "1099511627776|3"},
        {N("%lu|%ld|%I32u", 4294967295u, -7, 12u), "4294967295|-7|12"},
        {N("%hd|%hu|%hhd|%hhu", 70000, 70000, 300, 300), "4464|4464|44|44"},
        {N("%p", (void*)0x12ab), "00000000000012AB"},
        {N("%20p|", (void*)0x1), "    0000000000000001|"},
        {N("%-*d|%*d|", 4, 1, -4, 2), "1   |2   |"},
        // %n never writes; unknown conversions are copied; %% is a percent sign.
        {N("a%nb", &count), "ab"},
        {N("%y|%5k|%%|%5%"), "%y|%5k|%|%"},
        {N("tail%"), "tail%"},
        {N("tail%-08"), "tail%-08"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(count, 5);
}

TEST(StrPrintf, WideExpectedTexts) {
    // Here width and precision count UTF-16 units after the conversion: %.2S keeps two of the
    // three euro signs although each has three bytes, and %4S puts three spaces before a character
    // that takes two bytes but one unit.
    struct Case {
        std::u16string got;
        std::u16string expected;
    } cases[] = {
        // In a wide format %s is wide and %S narrow (UTF-8).
        {W(u"%s|%S", u"\u00e9\u4e2d", "\xc3\xa9\xe4\xb8\xad"), u"\u00e9\u4e2d|\u00e9\u4e2d"},
        {W(u"%hs|%ls|%ws|%lS", "n", u"w", u"v", u"m"), u"n|w|v|m"},
        {W(u"%.2S|%4S|", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\xc3\xa9"),
         u"\u20ac\u20ac|   \u00e9|"},
        {W(u"%c%C%hc%lc", u'\u4e2d', 'a', 'b', u'\u00e9'), u"\u4e2dab\u00e9"},
        {W(u"%C", 0xe9), u"\u00e9"},  // a lone narrow byte is taken as its value
        {W(u"%d|%05x|%I64u|%p", -12, 0xab, 1ull << 33, (void*)0xff),
         u"-12|000ab|8589934592|00000000000000FF"},
        {W(u"%s", (const char16_t*)nullptr), u"(null)"},
        {W(u"%y%%"), u"%y%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(StrPrintf, CutsAndTerminates) {
    char narrow[4];
    // The result is the number of characters written without the terminator. It is 3 here, where
    // snprintf would report the 6 that the full text needs.
    EXPECT_EQ(StrPrintf(narrow, 4, "%s", "abcdef"), 3);
    EXPECT_STREQ(narrow, "abc");
    char fit[7];
    // Seven is the exact fit, six characters and the terminator, so nothing is cut.
    EXPECT_EQ(StrPrintf(fit, 7, "%s", "abcdef"), 6);
    EXPECT_STREQ(fit, "abcdef");
    char16_t wide[3];
    EXPECT_EQ(StrPrintf(wide, 3, u"%d", 12345), 2);
    EXPECT_EQ(std::u16string(wide), u"12");
    // A huge width is counted, not written: the call stays cheap and bounded.
    char big[8];
    EXPECT_EQ(StrPrintf(big, 8, "%1000000000d", 5), 7);
    EXPECT_STREQ(big, "       ");
    // Text longer than an int can report fails; the buffer is still terminated.
    EXPECT_EQ(StrPrintf(big, 8, "%2000000000d%2000000000d", 1, 2), 7);
    // The two widths add up to 4,000,000,000, which is above INT_MAX, yet the call still reports
    // the 7 characters it stored.
    EXPECT_EQ(big[7], 0);
    // This width does not fit in 32 bits by itself, so reading the number in the format must not
    // overflow either.
    EXPECT_EQ(StrPrintf(big, 8, "%99999999999d", 1), 7);
    EXPECT_EQ(big[7], 0);
}

TEST(StrPrintfAppend, AppendsAndKeepsOneTerminator) {
    TArray<char> text;
    StrPrintfAppend(&text, "%s", "a");
    StrPrintfAppend(&text, "%c", 'b');
    // The count includes the terminator. The second call writes over the terminator of the first,
    // so the array holds a, b and one zero.
    EXPECT_EQ(text.Count(), 3u);
    EXPECT_STREQ(text.Ptr(), "ab");

    // Longer than the first attempt's room, wide, appended to existing text.
    TArray<char16_t> wide;
    StrPrintfAppend(&wide, u"x");
    // A thousand characters, so the whole text has 1 + 1000 + 2 characters and the count must be
    // 1004 with the terminator.
    std::string long1(1000, 'q');
    StrPrintfAppend(&wide, u"%S-%d", long1.c_str(), 7);
    std::u16string expected = u"x" + StrU16(long1) + u"-7";
    EXPECT_EQ(wide.Count(), expected.size() + 1);
    EXPECT_EQ(std::u16string(wide.Ptr()), expected);

    // An array of plain characters without a terminator is taken as text.
    TArray<char> raw;
    raw.Add('h');
    raw.Add('i');
    StrPrintfAppend(&raw, "%d", 5);
    // Both characters that were added without a terminator are kept: h, i, 5 and the new
    // terminator make 4.
    EXPECT_EQ(raw.Count(), 4u);
    EXPECT_STREQ(raw.Ptr(), "hi5");

    TArray<char> empty;
    StrPrintfAppend(&empty, "%s", "");
    // Appending nothing to an empty array still leaves a terminator, so the array can be read as a
    // string afterwards.
    EXPECT_EQ(empty.Count(), 1u);
    EXPECT_EQ(empty[0], 0);
}

// ---------------------------------------------------------------------------
// Every bounded call: never writes past its size, always terminates, keeps
// the longest prefix that fits (on unit boundaries for UTF-8), and writes
// nothing for size 0.

namespace {

// One bounded call with the text it would write given enough room. The test loop works on raw
// bytes, so narrow and wide calls share the same checks and charBytes turns characters into bytes.
struct BoundedCase {
    const char* name;
    unsigned charBytes;                // 1 narrow, 2 wide
    std::string full;                  // the complete output, in the buffer's own bytes
    // Must be in ascending order, because the loop takes the last entry that fits.
    std::vector<unsigned> boundaries;  // allowed cut lengths; empty: every length
    bool returnsLength;                // the call's result is the characters written
    // The size is passed in characters, not bytes. Calls that return no length give -1 here, which
    // is ignored because returnsLength is false.
    std::function<long long(void* buffer, unsigned chars)> call;
};

// Gives the units as they lie in memory, without the terminator, so that they can be compared with
// an output buffer by memcmp.
std::string Utf16Bytes(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

}  // namespace

TEST(StrBounded, EveryCallTruncatesAndTerminates) {
    const char16_t* tokenText = u"  \"x y\" z";
    // The expected text shows the layout: the first three fields are printed as numbers, the eight
    // bytes of Data4 in the order in which they are stored.
    GUID guid{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    const char* guidText = "00112233-4455-6677-8899-AABBCCDDEEFF";
    const BoundedCase cases[] = {
        {"StrCopy narrow",
         1,
         "abcdef",
         {},
         false,
         [](void* b, unsigned n) {
             StrCopy((char*)b, "abcdef", n);
             return -1LL;
         }},
        {"StrCopy wide",
         2,
         Utf16Bytes(u"abc\u00e9"),
         {},
         false,
         [](void* b, unsigned n) {
             StrCopy((char16_t*)b, u"abc\u00e9", n);
             return -1LL;
         }},
        {"StrCopyCount",
         2,
         Utf16Bytes(u"hello"),
         {},
         true,
         [](void* b, unsigned n) { return (long long)StrCopyCount((char16_t*)b, u"hello", n); }},
        {"StrCopyLower",
         2,
         Utf16Bytes(u"abcd\u00c9"),
         {},
         false,
         [](void* b, unsigned n) {
             // Only A to Z are lowered here. The accented capital at the end stays as it is,
             // although CharToLower does map it.
             StrCopyLower((char16_t*)b, u"AbCd\u00c9", n);
             return -1LL;
         }},
        {"StrCat",
         1,
         "abcdef",
         {},
         false,
         [](void* b, unsigned n) {
             // StrCat needs a terminated string to append to, and a buffer of size 0 cannot hold
             // one. The size given to both calls is that of the whole buffer, not the room left:
             // with size 4, "ab" is followed by just "c".
             if (n)
                 StrCopy((char*)b, "ab", n);
             StrCat((char*)b, "cdef", n);
             return -1LL;
         }},
        {"StrCat wide",
         2,
         Utf16Bytes(u"abcdef"),
         {},
         false,
         [](void* b, unsigned n) {
             if (n)
                 StrCopy((char16_t*)b, u"abc", n);
             StrCat((char16_t*)b, u"def", n);
             return -1LL;
         }},
        {"StrPrintf narrow",
         1,
         "v=42 \xe2\x82\xac",
         {},
         true,
         [](void* b, unsigned n) {
             // No cut lengths are listed, so the cut may fall inside the euro sign: at size 7 six
             // bytes are expected, the five of "v=42 " and the first byte of the sign. StrToUtf8
             // below has its boundaries listed because it keeps characters whole.
             return (long long)StrPrintf((char*)b, n, "v=%d %S", 42, u"\u20ac");
         }},
        {"StrPrintf wide",
         2,
         Utf16Bytes(u"v=42 \u20ac"),
         {},
         true,
         [](void* b, unsigned n) {
             return (long long)StrPrintf((char16_t*)b, n, u"v=%d %S", 42, "\xe2\x82\xac");
         }},
        {"StrFromUnsigned64",
         1,
         "18446744073709551615",
         {},
         true,
         [](void* b, unsigned n) { return (long long)StrFromUnsigned64((char*)b, n, UINT64_MAX); }},
        {"StrFromUnsigned64 wide",
         2,
         Utf16Bytes(u"1024"),
         {},
         true,
         [](void* b, unsigned n) { return (long long)StrFromUnsigned64((char16_t*)b, n, 1024); }},
        {"GuidToString",
         2,
         Utf16Bytes(StrU16(guidText)),
         {},
         true,
         [&](void* b, unsigned n) { return (long long)GuidToString(guid, (char16_t*)b, n); }},
        {"StrToUtf8",
         1,
         "a\xc3\xa9\xe2\x82\xac"
         "b",
         {0, 1, 3, 6, 7},
         true,
         [](void* b, unsigned n) { return (long long)StrToUtf8((char*)b, u"a\u00e9\u20acb", n); }},
        {"Utf8ToStr",
         2,
         Utf16Bytes(u"a\u00e9\u20acb"),
         {},
         true,
         [](void* b, unsigned n) {
             return (long long)Utf8ToStr((char16_t*)b,
                                         "a\xc3\xa9\xe2\x82\xac"
                                         "b",
                                         n);
         }},
        {"Utf8ToStrN",
         2,
         Utf16Bytes(u"a\u00e9\u20ac"),
         {},
         true,
         [](void* b, unsigned n) {
             // The source is limited to 6 bytes, 1 + 2 + 3 for the first three characters, so the
             // b behind them must not appear.
             return (long long)Utf8ToStrN((char16_t*)b,
                                          "a\xc3\xa9\xe2\x82\xac"
                                          "b",
                                          n, 6);
         }},
        {"StrTokenize",
         2,
         Utf16Bytes(u"x y"),
         {},
         false,
         [&](void* b, unsigned n) {
             if (!n)
                 return -1LL;  // size 0 is a contract violation (see the death test)
             const char16_t* cursor = tokenText;
             EXPECT_TRUE(StrTokenize(cursor, (char16_t*)b, n, u" \""));
             EXPECT_EQ(std::u16string(cursor), u" z");  // the rest of the token is skipped
             return -1LL;
         }},
    };
    // Characters added behind the stated size. They are filled with 0xAA like the rest of the
    // buffer, so a write beyond the size changes one of them.
    constexpr unsigned GUARD = 8;
    for (const BoundedCase& c : cases) {
        unsigned length = unsigned(c.full.size() / c.charBytes);
        // Covers size 0, room for the terminator alone, each possible cut, the exact fit at length
        // + 1 and one size with room to spare.
        for (unsigned chars = 0; chars <= length + 2; ++chars) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(chars));
            std::vector<unsigned char> buffer((chars + GUARD) * c.charBytes, 0xAA);
            long long result = c.call(buffer.data(), chars);
            // Handled apart because a buffer of size 0 has no place for a terminator, and chars -
            // 1 below would wrap around.
            if (chars == 0) {
                for (unsigned char b : buffer)
                    ASSERT_EQ(b, 0xAA) << "size 0 wrote";
                if (c.returnsLength) {
                    EXPECT_EQ(result, 0);
                }
                continue;
            }
            // One character is set aside for the terminator.
            unsigned expect = std::min(length, chars - 1);
            if (!c.boundaries.empty()) {
                unsigned best = 0;
                // For StrToUtf8 at size 5 there is room for 4 bytes; of the cuts 0, 1, 3, 6 and 7
                // the largest that fits is 3, so the three-byte euro sign is left out as a whole.
                for (unsigned cut : c.boundaries) {
                    if (cut <= chars - 1)
                        best = cut;
                }
                expect = best;
            }
            EXPECT_EQ(0, std::memcmp(buffer.data(), c.full.data(), expect * c.charBytes));
            // Each byte of the terminator is checked, two for a wide call.
            for (unsigned i = 0; i < c.charBytes; ++i)
                EXPECT_EQ(buffer[expect * c.charBytes + i], 0) << "not terminated";
            // Starts at the stated size and not behind the terminator: a call may use the rest of
            // its own buffer as it likes.
            for (size_t i = size_t(chars) * c.charBytes; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 0xAA) << "wrote past the size";
            if (c.returnsLength) {
                EXPECT_EQ(result, expect);
            }
        }
    }
}

TEST(StrBounded, LowerStopsAtItsLimit) {
    char16_t text[] = u"ABCDEF";
    // The limit is a buffer size and counts the place of a terminator, so 4 lowers three
    // characters and leaves D alone.
    StrLower(text, 4);
    EXPECT_EQ(std::u16string(text), u"abcDEF");
    StrLower(text);
    EXPECT_EQ(std::u16string(text), u"abcdef");
}

TEST(StrBoundedDeathTest, TokenizeNeedsRoom) {
    const char16_t* cursor = u"a";
    char16_t dst[1];
    EXPECT_DEATH(StrTokenize(cursor, dst, 0, u" "), "offset < chars");
    // The array form requires an empty destination. One element is enough to set off its
    // assertion.
    TArray<char16_t> used;
    used.Add(u'x');
    EXPECT_DEATH(StrTokenizeArray(cursor, &used, u" "), "!destArray->Count");
}

// ---------------------------------------------------------------------------
// Lengths, comparisons, searches, case

TEST(StrCmp, SignedNarrowUnsignedWide) {
    EXPECT_EQ(StrCmp("a", "\xe9"), 1);  // 0xE9 is negative as a signed byte
    EXPECT_EQ(StrCmp(u"a", u"\u00e9"), -1);
    EXPECT_EQ(StrCmp("abc", "abd"), -1);
    EXPECT_EQ(StrCmp("abd", "abc"), 1);
    // A string that is the beginning of another sorts before it.
    EXPECT_EQ(StrCmp("ab", "abc"), -1);
    EXPECT_EQ(StrCmp("abc", "abc"), 0);
    // The difference lies just behind the three characters compared. With a count of 0, as in the
    // next line, nothing is compared and the strings are equal.
    EXPECT_EQ(StrCmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(StrCmp("x", "y", 0), 0);
    EXPECT_EQ(StrCmpI("HeLLo", "hello"), 0);
    EXPECT_EQ(StrCmpI(u"ABC", u"abd"), -1);
    EXPECT_EQ(StrCmpI(u"\u00c9", u"\u00e9"), -1);  // only A-Z fold
    // This fixes the direction of folding: if letters were raised to upper case instead, '['
    // (0x5b) would be above 'A' (0x41) and the answer would be 1.
    EXPECT_EQ(StrCmpI("[", "a"), -1);              // '[' (0x5b) stays below 'a'
}

// Natural order: each pair with its expected result, checked both ways.
TEST(StrCmpNatural, PairsBothWays) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Digit runs compare by value, and the text around them can outweigh them. In a10b against a9c
    // the number 10 is greater than 9, but b before c gives -1. Numbers of equal value count as
    // equal however they are spelled: 010 is read as octal 8, and 0x10 as 16.
    const Case cases[] = {
        {u"item2", u"item10", -1},
        {u"item10", u"item9", 1},
        {u"a10b", u"a9c", -1},  // the b and c decide before the numbers
        {u"1a2", u"2a1", -1},   // the first numbers decide at the next digits
        {u"abc", u"abc", 0},
        {u"", u"", 0},
        {u"", u"0", -1},
        {u"a", u"a1", -1},
        {u"b", u"a10", 1},
        // Digit runs saturate at 32 bits on every platform.
        {u"n4294967296", u"n4294967295", 0},
        {u"n99999999999x", u"n4294967295x", 0},
        {u"n4294967294", u"n99999999999", -1},
        // Base 0: a leading 0 is octal and stops before 8; 0x is hex.
        {u"08", u"8", 1},  // 0 is read, then '8' meets the end
        {u"08", u"09", -1},
        {u"x08y", u"x8y", -1},
        {u"010", u"8", 0},
        {u"0x10", u"16", 0},
        {u"07", u"7", 0},
        {u"0xg", u"0", 1},  // no hex digit: 0 is read, then 'x' decides
    };
    for (const Case& c : cases) {
        // The message narrows each unit to a byte, which is readable because the names in the
        // table are ASCII.
        EXPECT_EQ(StrCmpNatural(c.a, c.b), c.expected)
            << std::string(c.a, c.a + StrLen(c.a)) << " / " << std::string(c.b, c.b + StrLen(c.b));
        EXPECT_EQ(StrCmpNatural(c.b, c.a), -c.expected)
            << std::string(c.b, c.b + StrLen(c.b)) << " / " << std::string(c.a, c.a + StrLen(c.a));
    }
}

// Over seeded random names of letters, separators and numbers (leading
// zeros, hex prefixes, runs past 32 bits) the order is consistent: every
// pair answers oppositely both ways and every triple is transitive.
TEST(StrCmpNatural, RandomNamesAreOrderedConsistently) {
    // A fixed seed, so each run builds the same names and a failure can be repeated.
    uint32_t seed = 0x2545f491u;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    // The pieces are made to join into new numbers: "1" and "10" give 110, "0x" and "7f" give a
    // hex number, and "0x" followed by "Item" has no hex digit.
    static const char16_t* const PARTS[] = {u"item", u"Item", u"a",  u"b",          u"x",
                                            u"-",    u" ",    u"0x", u"0",          u"08",
                                            u"1",    u"9",    u"10", u"4294967296", u"7f"};
    // 90 names give up to 90 * 90 * 90 = 729,000 triples. A name has 0 to 4 pieces, so empty and
    // repeated names can occur too.
    std::vector<std::u16string> names(90);
    for (std::u16string& name : names)
        for (uint32_t parts = next(5); parts; --parts)
            name += PARTS[next(sizeof(PARTS) / sizeof(PARTS[0]))];
    for (const std::u16string& a : names) {
        for (const std::u16string& b : names) {
            const int ab = StrCmpNatural(a.c_str(), b.c_str());
            // For a name compared with itself this demands 0, the only value equal to its own
            // negative.
            ASSERT_EQ(ab, -StrCmpNatural(b.c_str(), a.c_str()));
            // Pairs in the wrong order can be skipped, because the loops also reach the same two
            // names the other way round.
            if (ab > 0)
                continue;
            for (const std::u16string& c : names) {
                const int bc = StrCmpNatural(b.c_str(), c.c_str());
                if (bc > 0)
                    continue;
                const int ac = StrCmpNatural(a.c_str(), c.c_str());
                ASSERT_LE(ac, 0) << "a <= b <= c but a > c";
                // If either step is strict the whole must be strict as well. Otherwise names that
                // compare equal could sort differently against a third one.
                if (ab < 0 || bc < 0) {
                    ASSERT_LT(ac, 0) << "a < c expected";
                }
            }
        }
    }
}

TEST(StrCmpNaturalDeathTest, NullStringsAssert) {
    EXPECT_DEATH(StrCmpNatural(nullptr, u"a"), "str1");
    EXPECT_DEATH(StrCmpNatural(u"a", nullptr), "str2");
}

TEST(StrChr, FindsTerminatorButRChrNever) {
    const char* text = "abcabc";
    EXPECT_EQ(StrChr(text, 'c'), text + 2);
    // The terminator counts as part of the text for StrChr, as it does for strchr, while StrRChr
    // below does not find it.
    EXPECT_EQ(StrChr(text, '\0'), text + 6);
    // A count of 2 covers a and b only; the first c is at index 2.
    EXPECT_EQ(StrChr(text, 'c', 2), nullptr);
    EXPECT_EQ(StrChr(text, 'z'), nullptr);
    EXPECT_EQ(StrRChr(text, 'b'), text + 4);
    EXPECT_EQ(StrRChr(text, '\0'), nullptr);
    EXPECT_EQ(StrRChr("", 'a'), nullptr);
    const char16_t* wide = u"x\u00e9y";
    EXPECT_EQ(StrChr(wide, u'\u00e9'), wide + 1);
    EXPECT_EQ(StrRChr(wide, u'y'), wide + 2);
    EXPECT_EQ(StrLen(wide), 3u);
    // The size in bytes includes the terminator: (3 + 1) * 2 = 8.
    EXPECT_EQ(StrBytes(wide), 8u);
    EXPECT_EQ(StrBytes("ab"), 3u);
}

TEST(StrChr, FindUnitLooksAtExactlyItsCountInEveryPlace) {
    // Counts around the eight- and 32-unit steps; the unit at each place,
    // twice (the first wins), and just past the count (not found). NULs
    // inside the range do not stop the search.
    for (size_t count = 0; count <= 75; ++count) {
        for (size_t at = 0; at <= count; ++at) {
            // One unit more than the count, so that the place just past the range exists and can
            // hold the unit that must not be found.
            std::u16string text(count + 1, u'\0');
            text[at] = u'\n';
            // The second hit is set only where it falls inside the range. Otherwise it could not
            // show that the first one wins.
            if (at + 3 < count)
                text[at + 3] = u'\n';
            const char16_t* found = StrFindUnit(text.data(), count, u'\n');
            if (at == count)
                EXPECT_EQ(found, nullptr) << count;
            else
                EXPECT_EQ(found, text.data() + at) << count << " " << at;
        }
    }
    // The first two units each share one byte with the wanted 0x0a0a, so a comparison of single
    // bytes would stop too early.
    const char16_t high[] = {0x0a00, 0x000a, 0x0a0a};
    EXPECT_EQ(StrFindUnit(high, 3, 0x0a0a), high + 2);
}

TEST(StrStr, FindsFirstOccurrence) {
    const char* text = "one Two two";
    EXPECT_EQ(StrStr(text, "two"), text + 8);
    EXPECT_EQ(StrStrI(text, "two"), text + 4);
    // An empty search text is found at the start.
    EXPECT_EQ(StrStr(text, ""), text);
    EXPECT_EQ(StrStr(text, "twox"), nullptr);
    EXPECT_EQ(StrStr("", "a"), nullptr);
    const char16_t* wide = u"aaab";
    // The search has to resume one place after a failed start: from index 0 two units match and
    // the third does not, and the match at index 1 overlaps them.
    EXPECT_EQ(StrStr(wide, u"aab"), wide + 1);
    EXPECT_EQ(StrStrI(wide, u"AB"), wide + 2);
}

TEST(StrCase, CharToLowerTable) {
    // Accented capitals are lowered by adding 0x20, as in 0xC0 to 0xE0. The units 0xD7, 0xD8 and
    // 0xDE lie between or next to them and stay unchanged, as does 0x100.
    struct {
        char16_t in, out;
    } cases[] = {{u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'@', u'@'},  {u'[', u'['},
                 {0xC0, 0xE0}, {0xC9, 0xE9}, {0xD6, 0xF6}, {0xD7, 0xD7},  {0xD8, 0xD8},
                 {0xD9, 0xF9}, {0xDD, 0xFD}, {0xDE, 0xDE}, {0x100, 0x100}};
    for (auto c : cases)
        EXPECT_EQ(CharToLower(c.in), c.out) << unsigned(c.in);
    EXPECT_EQ(StrHexDigit(10), 'A');
    // Only the low four bits choose the digit, so 0x13 gives the digit for 3.
    EXPECT_EQ(StrHexDigit(0x13), '3');
}

TEST(StrDup, CopiesToTheHeap) {
    char16_t* copy = StrDup(u"dup\u00e9");
    EXPECT_EQ(std::u16string(copy), u"dup\u00e9");
    // Four characters and the terminator take 5 * 2 = 10 bytes. The block may be larger, hence the
    // comparison with "at least".
    EXPECT_GE(MemSize(copy), 10u);
    MemFree(copy);
    // Even an empty string gets a block of its own, which the caller must free.
    char* narrow = StrDup("");
    EXPECT_STREQ(narrow, "");
    MemFree(narrow);
}

// ---------------------------------------------------------------------------
// Number parsing

TEST(StrToInt, ClampsTo32Bits) {
    // The signed form clamps to its range. The unsigned form accepts a minus sign and wraps:
    // -2147483649 gives 4294967296 - 2147483649 = 2147483647. Once the magnitude itself exceeds 32
    // bits it gives 4294967295 whatever the sign, as for -4294967296.
    struct Case {
        const char* text;
        int base;
        int32_t asInt;
        uint32_t asUnsigned;
        // Counts leading blanks, the sign and the prefix: "  \t+12abc" ends at 3 + 1 + 2 = 6. A
        // prefix with no hex digit behind it counts as the digit 0 alone, so "0xg" ends at 1.
        // Without any digit, or with base 1 or 37, the end is the start of the text.
        int end;  // characters consumed
    } cases[] = {
        {"2147483647", 10, INT32_MAX, 2147483647u, 10},
        {"2147483648", 10, INT32_MAX, 2147483648u, 10},
        {"-2147483648", 10, INT32_MIN, 2147483648u, 11},
        {"-2147483649", 10, INT32_MIN, 2147483647u, 11},
        {"4294967295", 10, INT32_MAX, 4294967295u, 10},
        {"4294967296", 10, INT32_MAX, 4294967295u, 10},
        {"-1", 10, -1, 4294967295u, 2},
        {"-4294967295", 10, INT32_MIN, 1u, 11},
        {"-4294967296", 10, INT32_MIN, 4294967295u, 11},
        {"99999999999999999999999", 10, INT32_MAX, 4294967295u, 23},
        {"-99999999999999999999999", 10, INT32_MIN, 4294967295u, 24},
        {"  \t+12abc", 10, 12, 12u, 6},
        {"0x1F", 0, 31, 31u, 4},
        {"0x1F", 16, 31, 31u, 4},
        {"0x", 16, 0, 0u, 1},
        {"0xg", 0, 0, 0u, 1},
        {"010", 0, 8, 8u, 3},
        {"09", 0, 0, 0u, 1},
        {"zZ", 36, 35 * 36 + 35, 35u * 36 + 35, 2},
        {"abc", 10, 0, 0u, 0},
        {"  -", 10, 0, 0u, 0},
        {"", 10, 0, 0u, 0},
        {"12", 1, 0, 0u, 0},
        {"12", 37, 0, 0u, 0},
        {"7fffffff", 16, INT32_MAX, 0x7fffffffu, 8},
        {"ffffffff", 16, INT32_MAX, 0xffffffffu, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(StrToInt(c.text, &end, c.base), c.asInt);
        EXPECT_EQ(end - c.text, c.end);
        EXPECT_EQ(StrToUnsigned(c.text, &end, c.base), c.asUnsigned);
        EXPECT_EQ(end - c.text, c.end);

        // The same cases are run through the wide form, which must agree in value and in
        // characters consumed.
        std::u16string wide = StrU16(c.text);
        const char16_t* wideEnd = nullptr;
        EXPECT_EQ(StrToInt(wide.c_str(), &wideEnd, c.base), c.asInt);
        EXPECT_EQ(wideEnd - wide.c_str(), c.end);
        EXPECT_EQ(StrToUnsigned(wide.c_str(), &wideEnd, c.base), c.asUnsigned);
        // The end pointer may be null.
        EXPECT_EQ(StrToUnsigned(wide.c_str(), nullptr, c.base), c.asUnsigned);

        // 64-bit forms against glibc's strtoll / strtoull, end included.
        if (c.base != 1 && c.base <= 36) {
            // Reached only for bases the C library accepts as well. Both sides parse the same
            // text, so the end pointers can be compared directly.
            char* cEnd = nullptr;
            errno = 0;
            long long reference = std::strtoll(c.text, &cEnd, c.base);
            EXPECT_EQ(StrToInt64(c.text, &end, c.base), reference);
            EXPECT_EQ(end, cEnd);
            unsigned long long referenceU = std::strtoull(c.text, &cEnd, c.base);
            EXPECT_EQ(StrToUnsigned64(c.text, &end, c.base), referenceU);
            EXPECT_EQ(end, cEnd);
        }
    }
    // One below the smallest 64-bit value, and in the next line one above the largest unsigned
    // value: both clamp to the limit.
    EXPECT_EQ(StrToInt64("-9223372036854775809", nullptr, 10), INT64_MIN);
    EXPECT_EQ(StrToUnsigned64(u"18446744073709551616", nullptr, 10), UINT64_MAX);
}

TEST(StrToFloat, ParsesInTheCLocale) {
    const char* end = nullptr;
    EXPECT_EQ(StrToFloat("1.5x", &end), 1.5f);
    EXPECT_EQ(*end, 'x');
    const char16_t* text = u"  -2.5e3\u00e9";
    const char16_t* wideEnd = nullptr;
    EXPECT_EQ(StrToFloat(text, &wideEnd), -2500.0f);
    // Two blanks and the six characters of -2.5e3 make 8. The accented letter behind them ends the
    // number.
    EXPECT_EQ(wideEnd, text + 8);
    EXPECT_EQ(StrToFloat(u"0.1", nullptr), 0.1f);  // rounded to float
    // 1e40 is within the range of a double but above the largest float, about 3.4e38, so the
    // result is infinite.
    EXPECT_TRUE(std::isinf(StrToFloat(u"1e40", nullptr)));
    EXPECT_EQ(StrToFloat(u"abc", &wideEnd), 0.0f);
    // A long run of digits is read whole.
    std::u16string digits = u"1." + std::u16string(300, u'0') + u"1";
    EXPECT_EQ(StrToFloat(digits.c_str(), &wideEnd), 1.0f);
    // The value alone would not show a shortened read, since 1.0 is also the result without the
    // last digit. The end pointer shows that all the digits were consumed.
    EXPECT_EQ(wideEnd, digits.c_str() + digits.size());
}

// ---------------------------------------------------------------------------
// Hex bytes and GUID text

TEST(StrHexToBytes, ReadsExactDigitsOrFailsUnmoved) {
    uint8_t bytes[4] = {};
    const char* cursor = "0XaB-c:D12rest";
    // Three bytes need exactly six digits. After the 0X prefix they are read as aB, cD and 12; a
    // separator may also stand between the two digits of one byte, as in c:D. Reading stops after
    // the sixth digit.
    EXPECT_TRUE(StrHexToBytes(cursor, 3, bytes, "-:"));
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_STREQ(cursor, "rest");

    // The text ends early: fails, cursor unchanged, nothing read after the
    // terminator (the buffer holds exactly the text).
    char* shortText = static_cast<char*>(MEM_ALLOC(4, 0));
    // Three digits and the terminator fill the block, while two bytes would need four digits.
    std::memcpy(shortText, "abc", 4);
    const char* shortCursor = shortText;
    EXPECT_FALSE(StrHexToBytes(shortCursor, 2, bytes, nullptr));
    EXPECT_EQ(shortCursor, shortText);
    MemFree(shortText);

    const char* bad = "12-34";
    EXPECT_FALSE(StrHexToBytes(bad, 2, bytes, nullptr));  // no separators allowed
    const char16_t* wide = u"0x0fF0";
    EXPECT_TRUE(StrHexToBytes(wide, 2, bytes, nullptr));
    EXPECT_EQ(bytes[0], 0x0F);
    EXPECT_EQ(bytes[1], 0xF0);
    EXPECT_EQ(*wide, 0);
    const char16_t* nonAscii = u"1\u0132";  // a unit whose low byte is '2' is no digit
    // '2' is offered as a separator too, so a unit cut down to its low byte would be caught
    // whether it passed as a digit or as a separator.
    EXPECT_FALSE(StrHexToBytes(nonAscii, 1, bytes, "2"));
}

TEST(StrGuid, RoundTripsThroughText) {
    GUID guid;
    ASSERT_TRUE(GuidFromString(&guid, "00112233-4455-6677-8899-aabbccddeeff"));
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data2, 0x4455);
    EXPECT_EQ(guid.Data3, 0x6677);
    const uint8_t data4[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(0, std::memcmp(guid.Data4, data4, 8));
    char16_t text[37];
    // 32 digits and 4 dashes make 36 characters, and 37 leaves room for the terminator.
    EXPECT_EQ(GuidToString(guid, text, 37), 36u);
    EXPECT_EQ(std::u16string(text), u"00112233-4455-6677-8899-AABBCCDDEEFF");
    GUID again;
    ASSERT_TRUE(GuidFromString(&again, text));
    // The fields take 4 + 2 + 2 + 8 bytes without gaps, so comparing the memory compares the
    // values.
    EXPECT_EQ(0, std::memcmp(&again, &guid, sizeof(GUID)));

    // In memory the words are little-endian, as the platform keeps a GUID.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&guid);
    EXPECT_EQ(raw[0], 0x33);
    EXPECT_EQ(raw[4], 0x55);

    GUID failed;
    // Filled with a non-zero pattern so that the zeros expected after the failed calls cannot be
    // left over from before.
    std::memset(&failed, 0x5a, sizeof(failed));
    EXPECT_FALSE(GuidFromString(&failed, "{00112233-4455-6677-8899-aabbccddeeff}"));
    EXPECT_FALSE(GuidFromString(&failed, "00112233-4455"));
    const GUID zero{};
    EXPECT_EQ(0, std::memcmp(&failed, &zero, sizeof(GUID)));
}

// ---------------------------------------------------------------------------
// Tokenizer

TEST(StrTokenize, QuotedAndPlainTokens) {
    const char16_t* cursor = u"  \"x y\" z";
    char16_t token[16];
    // Leading blanks are skipped. Because '"' is among the delimiters it opens a quoted token, in
    // which the blank between x and y is kept.
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u" \""));
    EXPECT_EQ(std::u16string(token), u"x y");
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u" \""));
    EXPECT_EQ(std::u16string(token), u"z");
    EXPECT_FALSE(StrTokenize(cursor, token, 16, u" \""));
    // When no token is left the buffer still becomes an empty string, so the previous token does
    // not stay in it.
    EXPECT_EQ(token[0], 0);

    // An empty quoted token counts; an unclosed quote runs to the end.
    cursor = u"\"\",a,\"b,c";
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u",\""));
    EXPECT_EQ(std::u16string(token), u"");
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u",\""));
    EXPECT_EQ(std::u16string(token), u"a");
    EXPECT_EQ(*cursor, u',');  // left on the delimiter that ended the token
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u",\""));
    EXPECT_EQ(std::u16string(token), u"b,c");
    EXPECT_EQ(*cursor, 0);

    // Without '"' among the delimiters a quote is an ordinary character.
    cursor = u"say \"hi there\"";
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u" "));
    EXPECT_TRUE(StrTokenize(cursor, token, 16, u" "));
    EXPECT_EQ(std::u16string(token), u"\"hi");

    // A token cut to the buffer is still found.
    cursor = u"abc";
    // Size 1 has room for the terminator only. The token counts as found and the cursor moves past
    // all of it.
    EXPECT_TRUE(StrTokenize(cursor, token, 1, u" "));
    EXPECT_EQ(token[0], 0);
    EXPECT_EQ(*cursor, 0);
}

TEST(StrTokenize, IntoAnArray) {
    const char16_t* cursor = u" one \"two three\"";
    TArray<char16_t> token;
    EXPECT_TRUE(StrTokenizeArray(cursor, &token, u" \""));
    EXPECT_EQ(std::u16string(token.Ptr()), u"one");
    // The count includes the terminator.
    EXPECT_EQ(token.Count(), 4u);
    // The array has to be emptied between calls, because StrTokenizeArray asserts that its
    // destination holds nothing.
    token.Destroy();
    EXPECT_TRUE(StrTokenizeArray(cursor, &token, u" \""));
    EXPECT_EQ(std::u16string(token.Ptr()), u"two three");
    token.Destroy();
    EXPECT_FALSE(StrTokenizeArray(cursor, &token, u" \""));
    // When no token is found the array holds a lone terminator, so it reads as an empty string.
    EXPECT_EQ(token.Count(), 1u);
}

// ---------------------------------------------------------------------------
// UTF-8

TEST(StrUtf8, EveryCodePointMatchesIconv) {
    // Every scalar value, U+0001 to U+10FFFF without the surrogates; the
    // UTF-16 and UTF-8 forms both come from iconv.
    std::u32string all;
    // Zero is left out because it would end the strings, and the surrogates because iconv refuses
    // them as characters.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF)
            all.push_back(cp);
    }
    bool ok = false;
    std::string wideBytes = IconvBytes("UTF-16LE", "UTF-32LE", all.data(), all.size() * 4, &ok);
    ASSERT_TRUE(ok);
    std::u16string wide(wideBytes.size() / 2, u'\0');
    // The bytes are copied into real 16-bit units, since the conversions take char16_t text.
    std::memcpy(wide.data(), wideBytes.data(), wideBytes.size());
    std::string reference = IconvBytes("UTF-8", "UTF-32LE", all.data(), all.size() * 4, &ok);
    ASSERT_TRUE(ok);

    unsigned size = Utf8Size(wide.c_str());
    // Utf8Size counts the terminator, and so its result can be used directly as the buffer size
    // below.
    EXPECT_EQ(size, reference.size() + 1);
    std::vector<char> utf8(size);
    EXPECT_EQ(StrToUtf8(utf8.data(), wide.c_str(), size), reference.size());
    // Compared as a plain condition, so that a failure does not print several megabytes of text.
    EXPECT_TRUE(std::string(utf8.data()) == reference);

    std::vector<char16_t> back(wide.size() + 1);
    EXPECT_EQ(Utf8ToStr(back.data(), reference.c_str(), unsigned(back.size())), wide.size());
    EXPECT_TRUE(std::u16string(back.data()) == wide);

    // Character by character as well, so one wrong character names itself.
    size_t w = 0, u = 0;
    for (char32_t cp : all) {
        // Characters above U+FFFF take a surrogate pair in UTF-16. With the byte length from the
        // next line, w and u step through both long strings together; U+20AC, for example, takes 1
        // unit and 3 bytes.
        unsigned units = cp > 0xFFFF ? 2 : 1;
        unsigned bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        std::u16string one = wide.substr(w, units);
        std::string expected = reference.substr(u, bytes);
        w += units;
        u += bytes;
        // The longest sequence has four bytes, plus the terminator. The buffer for the way back
        // likewise holds one pair and its terminator.
        char mine[5];
        ASSERT_EQ(std::string(mine, StrToUtf8(mine, one.c_str(), 5)), expected)
            << std::hex << unsigned(cp);
        char16_t decoded[3];
        ASSERT_EQ(Utf8ToStrN(decoded, expected.data(), 3, unsigned(expected.size())), units)
            << std::hex << unsigned(cp);
        ASSERT_TRUE(std::u16string(decoded, units) == one) << std::hex << unsigned(cp);
    }
}

TEST(StrUtf8, SurrogatePairsAreFourByteSequences) {
    // A pair is one 4-byte sequence (as iconv writes it) and decodes back to
    // the pair.
    const char16_t text[] = {u'a', 0xD83D, 0xDE00, u'b', 0};  // "a", U+1F600, "b"
    bool ok = false;
    std::string reference = IconvUtf16ToUtf8(text, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reference,
              "a\xf0\x9f\x98\x80"
              "b");
    char bytes[16];
    // 1 + 4 + 1 bytes. Utf8Size gives 7 for the same text because it adds the terminator.
    EXPECT_EQ(StrToUtf8(bytes, text, sizeof(bytes)), 6u);
    EXPECT_EQ(std::string(bytes), reference);
    EXPECT_EQ(Utf8Size(text), 7u);
    // The count of 2 ends inside the pair: 1 byte for a, 3 for the single half and 1 for the
    // terminator.
    EXPECT_EQ(Utf8Size(text, 2), 5u);  // the high half alone, as a lone surrogate
    char16_t back[8];
    EXPECT_EQ(Utf8ToStr(back, reference.c_str(), 8), 4u);
    EXPECT_TRUE(std::u16string(back) == text);

    // Never split: a pair that does not fit stops the conversion before it.
    EXPECT_EQ(StrToUtf8(bytes, text, 5), 1u);
    EXPECT_EQ(std::string(bytes), "a");
    // Size 3 leaves room for two units. After a there is one left, too few for the pair, so it
    // stays empty.
    EXPECT_EQ(Utf8ToStr(back, reference.c_str(), 3), 1u);
    EXPECT_TRUE(std::u16string(back) == u"a");

    // The formatter converts the same way in both directions.
    char narrow[16];
    StrPrintf(narrow, 16, "%S", text);
    EXPECT_EQ(std::string(narrow), reference);
    char16_t wide[16];
    StrPrintf(wide, 16, u"%S", reference.c_str());
    EXPECT_TRUE(std::u16string(wide) == text);
    // The precision of 2 units has the same effect: a takes one, and the pair would need two more.
    StrPrintf(wide, 16, u"%.2S", reference.c_str());
    EXPECT_TRUE(std::u16string(wide) == u"a");

    // A lone surrogate (which iconv refuses) keeps its own 3-byte sequence,
    // in either order and next to a pair.
    const char16_t lone[] = {u'a', 0xDC00, 0xD800, 0xD83D, 0xDE00, 0xD800, 0};
    // 1 + 3 + 3 + 4 + 3 = 14. A low half before a high half is no pair, and neither are two high
    // halves in a row, so only 0xD83D with 0xDE00 takes four bytes.
    EXPECT_EQ(StrToUtf8(bytes, lone, sizeof(bytes)), 14u);
    EXPECT_EQ(std::string(bytes), "a\xed\xb0\x80\xed\xa0\x80\xf0\x9f\x98\x80\xed\xa0\x80");
    EXPECT_EQ(Utf8ToStr(back, bytes, 8), 6u);
    EXPECT_TRUE(std::u16string(back) == lone);
    // Set to true first, so that the false expected below must come from this conversion.
    ok = true;
    IconvUtf16ToUtf8(std::u16string(lone), &ok);
    EXPECT_FALSE(ok);
}

TEST(StrUtf8, MalformedInput) {
    // Bytes that are no UTF-8 become U+FFFD, one per invalid byte or broken
    // sequence (its maximal subpart), so that characters apart stay apart.
    const std::u16string R(1, char16_t(0xFFFD));
    // How bytes are grouped into replacements: \xe2\x82 before a newline is a correct beginning
    // and gives one U+FFFD for both bytes. In \xe0\x80\xaf the second byte is not allowed after
    // \xe0, so the lead byte fails alone and the other two follow as stray bytes, three in all. A
    // correct beginning cut off by the end of the text gives nothing.
    struct Case {
        const char* bytes;
        std::u16string expected;
    } cases[] = {
        {"\xc3\xa9", u"\u00e9"},
        {"\x80", R},  // a lone continuation byte
        {"\x80\xbf"
         "a",
         R + R + u"a"},
        {"\xe2\x82", u""},  // cut by the terminator
        {"x\xe2", u"x"},
        {"\xc3"
         "Az",
         R + u"Az"},  // a broken sequence gives up its lead byte only
        {"caf\xe9\nother=1", u"caf" + R + u"\nother=1"},
        {"\xe2\x82\n\xe2\x82\xac", R + u"\n\u20ac"},
        {"\xf0\x9f\x98"
         "ab",
         R + u"ab"},
        {"a\xff"
         "b",
         u"a" + R + u"b"},
        {"\xe2\x82\xac\xe2\x82\xac", u"\u20ac\u20ac"},
        // Overlong forms never decode, however short the character.
        {"\xc0\xaf", R + R},
        {"\xc1\xbf", R + R},
        {"\xe0\x80\xaf", R + R + R},
        {"\xe0\x9f\xbf"
         "a",
         R + R + R + u"a"},
        {"\xf0\x80\x80\xaf", R + R + R + R},
        {"\xf0\x8f\xbf\xbf", R + R + R + R},
        {"a\xc0\xae\xc0\xae/b", u"a" + R + R + R + R + u"/b"},
        // Beyond U+10FFFF, and bytes no sequence starts with.
        {"\xf4\x90\x80\x80", R + R + R + R},
        {"\xf5\x80\x80\x80"
         "z",
         R + R + R + R + u"z"},
        {"\xf8\x88\x80\x80\x80z", R + R + R + R + R + u"z"},
        {"\xfe\xff", R + R},
        // The shortest forms at the edges are kept.
        {"\xc2\x80", u"\u0080"},
        {"\xe0\xa0\x80", u"\u0800"},
        {"\xf0\x90\x80\x80", u"\U00010000"},
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"\xed\xa0\x80", std::u16string(1, char16_t(0xD800))},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        // The returned length is used to build the string, so the terminator needs its own check
        // below.
        unsigned n = Utf8ToStr(out, c.bytes, 16);
        EXPECT_TRUE(std::u16string(out, n) == c.expected) << c.bytes;
        EXPECT_EQ(out[n], 0);
    }
}

TEST(StrUtf8, AnyBytesMatchIconvWhereValidAndLoseNoOtherByte) {
    // Every string of up to four bytes from the interesting ones: when iconv
    // takes it as UTF-8, the result is iconv's; whatever it is, every ASCII
    // byte comes through, and the result written back as UTF-8 (less its
    // replacement characters) is made of input bytes in order (nothing
    // decodes to a character it did not spell).
    const uint8_t alphabet[] = {0x2f, 0x41, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xaf, 0xbf, 0xc0,
                                0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    const unsigned n = sizeof(alphabet);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, (iconv_t)-1);
    unsigned checked = 0;
    // 20 bytes in strings of 1 to 4 give 20 + 400 + 8,000 + 160,000 = 168,420 inputs.
    for (unsigned length = 1; length <= 4; ++length) {
        unsigned total = 1;
        for (unsigned i = 0; i < length; ++i)
            total *= n;
        for (unsigned index = 0; index < total; ++index) {
            std::string input;
            // Reads the index as a number in base 20, lowest digit first: with length 2, index 21
            // has the digits 1 and 1 and spells two bytes 0x41.
            for (unsigned i = 0, rest = index; i < length; ++i, rest /= n)
                input.push_back(char(alphabet[rest % n]));
            char16_t mine[8];
            unsigned units = Utf8ToStr(mine, input.c_str(), 8);

            char16_t reference[8];
            char* in = input.data();
            size_t inLeft = input.size();
            char* out = reinterpret_cast<char*>(reference);
            size_t outLeft = sizeof(reference);
            // A call with null pointers puts the converter back into its initial state, so that
            // one input cannot influence the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // An input that breaks off inside a sequence also fails here, so it is checked only by
            // the two rules below.
            if (iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1) {
                ++checked;
                ASSERT_TRUE(std::u16string(mine, units) ==
                            std::u16string(reference, (sizeof(reference) - outLeft) / 2))
                    << "valid input " << index << " of length " << length;
            }
            // Written back without its replacement characters.
            std::u16string spelled;
            for (unsigned i = 0; i < units; ++i)
                if (mine[i] != 0xFFFD)
                    spelled += mine[i];
            char back[40];
            std::string written(back, StrToUtf8(back, spelled.c_str(), sizeof(back)));
            size_t at = 0;
            for (char b : written) {
                // Searches on from behind the last hit, so the bytes must occur in the same order
                // and one input byte cannot serve twice. If \xc0\xaf were decoded to '/', the byte
                // 0x2f would not be found in the input.
                at = input.find(b, at);
                ASSERT_NE(at, std::string::npos) << "input " << index << " of length " << length;
                ++at;
            }
            size_t asciiIn = 0, asciiOut = 0;
            for (char b : input)
                asciiIn += static_cast<unsigned char>(b) < 0x80;
            for (unsigned i = 0; i < units; ++i)
                asciiOut += mine[i] < 0x80;
            // Equal counts show that a broken sequence did not swallow the ASCII byte after it.
            ASSERT_EQ(asciiOut, asciiIn) << "input " << index << " of length " << length;
        }
    }
    iconv_close(cd);
    EXPECT_GT(checked, 1000u);  // the valid strings were compared, not only the broken ones
}

TEST(StrUtf8, StopsAtSourceBytesWithoutReadingFurther) {
    // Exactly sized heap blocks without terminators: reading past srcBytes
    // would be caught by the address sanitizer.
    char* src = static_cast<char*>(MEM_ALLOC(5, 0));
    std::memcpy(src, "ab\xe2\x82\xac", 5);
    char16_t out[8];
    EXPECT_EQ(Utf8ToStrN(out, src, 8, 5), 3u);
    EXPECT_EQ(std::u16string(out), u"ab\u20ac");
    EXPECT_EQ(Utf8ToStrN(out, src, 8, 4), 2u);  // the cut sequence is dropped
    EXPECT_EQ(std::u16string(out), u"ab");
    // With zero source bytes nothing is read and the result is an empty string.
    EXPECT_EQ(Utf8ToStrN(out, src, 8, 0), 0u);
    MemFree(src);

    char euro[4];
    // Size 3 leaves room for two bytes, one short of the euro sign, so the result is empty rather
    // than part of a sequence.
    EXPECT_EQ(StrToUtf8(euro, u"\u20ac", 3), 0u);
    EXPECT_EQ(euro[0], 0);
    EXPECT_EQ(StrToUtf8(euro, u"\u20ac", 4), 3u);
    EXPECT_EQ(std::string(euro), "\xe2\x82\xac");
    // A count of 0 leaves only the terminator. A count of 2 gives 1 + 2 + 1 = 4.
    EXPECT_EQ(Utf8Size(u"a\u00e9\u20ac", 0), 1u);
    EXPECT_EQ(Utf8Size(u"a\u00e9\u20ac", 2), 4u);
}
