// The portal's XML reader and writer, the reply check and the GUID text:
// elements with nesting, attributes and skipped parts, broken documents,
// text with references, escaping; the HTTP statuses and <Error> replies.
#include "Vh/Net/Cli/GcXml.h"

#include "Vh/Net/Cli/GcPortal.h"
#include "Vh/Net/Cli/GcWeb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The copy goes by the span's byte count and not by a terminator, so text that follows the span in
// the document stays out of the result.
std::string Str(const GcXmlSpan& span) {
    return std::string(span.text, span.bytes);
}

// The text of the first element and of its child `name`, or "<none>".
std::string Child(const std::string& doc, const char* name) {
    GcXmlElement root, child;
    if (!GcXmlFirstElement(doc.data(), uint32_t(doc.size()), &root))
        return "<no root>";
    // The false asks for an exact-case name, which is why the row with an A element finds no child
    // a.
    if (!GcXmlFindChild(root, name, false, &child))
        return "<none>";
    return Str(child.content);
}

TEST(GcXml, ElementsAndTheirContent) {
    struct Case {
        const char* doc;
        const char* child;
        const char* content;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><!-- <a> --><Reply><a>1</a><a>2</a></Reply>", "a", "1"},
        {"<Reply><b><a>in b</a></b><a>top</a></Reply>", "a", "top"},
        {"<Reply><a><a>x</a></a>tail</a></Reply>", "a", "<a>x</a>"},  // nesting counted
        {"<Reply><a/><a>second</a></Reply>", "a", ""},                // the first, empty
        {"<Reply><a x=\"1>2\">q</a></Reply>", "a", "q"},              // '>' inside quotes
        {"<Reply><A>case</A></Reply>", "a", "<none>"},
        {"<Reply><a>unclosed</Reply>", "a", "<none>"},
        {"<Reply>< a>x</a></Reply>", "a", "<none>"},  // a lone '<' is text
        {"<Reply><a>1</a>", "a", "<no root>"},
        {"", "a", "<no root>"},
        {"<!-- never ends <Reply><a>1</a></Reply>", "a", "<no root>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Child(c.doc, c.child), c.content) << c.doc;
}

TEST(GcXml, AttributesQuotedUnquotedAndMissing) {
    // One tag mixes the accepted forms: quoted, unquoted, separated by a tab, and with spaces
    // around the equals sign. The word stray has no value; it must not keep the attribute line
    // after it from being found.
    const std::string doc = "<Error code=\"0x2A\" server=3\tmodule = \"7\" stray line=\"-1\"/>";
    GcXmlElement e;
    ASSERT_TRUE(GcXmlFirstElement(doc.data(), uint32_t(doc.size()), &e));
    // The third argument of true ignores case. Attribute names have no such switch, so Code below
    // does not find code.
    EXPECT_TRUE(GcXmlNameIs(e.name, "error", true));
    EXPECT_FALSE(GcXmlNameIs(e.name, "error", false));
    GcXmlSpan v;
    ASSERT_TRUE(GcXmlAttribute(e, "code", &v));
    EXPECT_EQ(Str(v), "0x2A");
    ASSERT_TRUE(GcXmlAttribute(e, "server", &v));
    EXPECT_EQ(Str(v), "3");
    ASSERT_TRUE(GcXmlAttribute(e, "module", &v));
    EXPECT_EQ(Str(v), "7");
    ASSERT_TRUE(GcXmlAttribute(e, "line", &v));
    EXPECT_EQ(Str(v), "-1");
    EXPECT_FALSE(GcXmlAttribute(e, "Code", &v));
    EXPECT_FALSE(GcXmlAttribute(e, "stray", &v));
}

TEST(GcXml, TextResolvesReferencesAndTrims) {
    struct Case {
        const char* raw;
        bool ok;
        const char* text;
    };
    // The 16-byte limit applies to the resolved text, not to the raw input: the first row has 34
    // raw bytes but resolves to 10. The last row has 16 characters and would need 17 bytes.
    const Case cases[] = {
        {"  a &amp; b &lt;&gt;&quot;&apos; \n", true, "a & b <>\"'"},
        {"&#65;&#x42;&#xe9;&#x1F600;", true, "AB\xc3\xa9\xf0\x9f\x98\x80"},
        {"&#0;", false, ""},
        {"&#xD800;", false, ""},
        {"&#x110000;", false, ""},
        {"&nbsp;", false, ""},
        {"&amp", false, ""},
        {"0123456789abcdef", false, ""},  // does not fit 16 bytes with its terminator
    };
    for (const Case& c : cases) {
        char out[16];
        const GcXmlSpan span{c.raw, uint32_t(std::char_traits<char>::length(c.raw))};
        EXPECT_EQ(GcXmlText(span, out, sizeof(out)), c.ok) << c.raw;
        // The buffer starts uninitialised, so this also checks that a failed read leaves an empty
        // string behind.
        EXPECT_STREQ(out, c.text) << c.raw;
    }
}

TEST(GcXml, EscapeMakesTextThatReadsBack) {
    const char* text = "a</b>&'\"\x01\tz";
    char out[64];
    // The return value is the length without the terminator: 12 bytes for a, /, b, > as four and <
    // as four, then 5 for &, 6 for each quote, 1 for the tab and 1 for z make 30.
    ASSERT_EQ(GcXmlEscape(text, out, sizeof(out)), 30);
    EXPECT_STREQ(out, "a&lt;/b&gt;&amp;&apos;&quot;\tz");
    char back[64];
    ASSERT_TRUE(
        GcXmlText({out, uint32_t(std::char_traits<char>::length(out))}, back, sizeof(back)));
    EXPECT_STREQ(back, "a</b>&'\"\tz") << "all but the control character";
    // Four times the four characters of &lt; make 16, which leaves no room for the terminator.
    EXPECT_EQ(GcXmlEscape("<<<<", out, 16), -1);
    EXPECT_STREQ(out, "");
}

TEST(GcPortalReply, StatusesAndErrorElements) {
    struct Case {
        uint32_t web;
        uint32_t status;
        const char* body;
        bool ok;
        GcPortalErrors error;
    };
    // The expected words are code, server, module and line. Numbers follow C prefixes, so 017 is
    // 15 and 0x10 is 16, and are cut to 16 bits, so 70000 becomes 4464. The 404 and 500 rows carry
    // an Error element too, but the status alone decides their code.
    const Case cases[] = {
        {GC_WEB_DONE, 200, "", true, {}},
        {GC_WEB_DONE, 204, "", true, {}},
        {GC_WEB_FAILED, 0, "", false, {58, 0, 0, 0}},
        {7, 0, "", false, {48, 0, 0, 0}},
        {GC_WEB_DONE, 404, "<Error code=\"1\"/>", false, {52, 0, 0, 0}},
        {GC_WEB_DONE,
         400,
         "<Error code=\"017\" server=\"0x10\" module=\"2\" line=\"12\"/>",
         false,
         {15, 16, 2, 12}},
        {GC_WEB_DONE, 400, "<Error code=\"-1\" server=\"-1\"/>", false, {0xffff, 0xffff, 0, 0}},
        {GC_WEB_DONE, 409, "<Other code=\"5\"/>", false, {243, 0, 0, 0}},
        {GC_WEB_DONE, 409, "<Error code=\"\" line=\"9x\"/>", false, {243, 0, 0, 0}},
        // An error reply is never success (code 0), not even when a wider
        // number cuts to 0; the other words are cut as they come.
        {GC_WEB_DONE, 403, "<Error code=0/>", false, {243, 0, 0, 0}},
        {GC_WEB_DONE, 403, "<Error code=\"0\" line=\"4\"/>", false, {243, 0, 0, 4}},
        {GC_WEB_DONE, 403, "<Error code=\"65536\"/>", false, {243, 0, 0, 0}},
        {GC_WEB_DONE, 403, "<Error code=\"-65536\" server=\"70000\"/>", false, {243, 4464, 0, 0}},
        {GC_WEB_DONE,
         403,
         "<Error code=\"65535\" server=\"0xffff\"/>",
         false,
         {0xffff, 0xffff, 0, 0}},
        {GC_WEB_DONE, 500, "<Error code=\"5\"/>", false, {48, 0, 0, 0}},
        {GC_WEB_DONE, 100, "", false, {243, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting from nines shows any word the check leaves unwritten; a success must set all
        // four to zero.
        GcPortalErrors error{9, 9, 9, 9};
        EXPECT_EQ(GcPortalCheckReply(c.web, c.status, c.body,
                                     uint32_t(std::char_traits<char>::length(c.body)), &error),
                  c.ok)
            << c.status << " " << c.body;
        EXPECT_EQ(std::memcmp(&error, &c.error, sizeof(error)), 0) << c.status << " " << c.body;
    }
}

TEST(GcPortalReply, GuidTextIsReadWholeWithLittleEndianGroups) {
    uint8_t out[16];
    ASSERT_TRUE(GcPortalParseGuid("00112233-4455-6677-8899-AABBCCDDEEFF", out));
    // The first three groups are stored with their bytes reversed, so 00112233 becomes 33 22 11
    // 00. The last eight bytes keep the order of the text.
    const uint8_t expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    // The dashes may be left out, but extra digits, braces, a 0x prefix or a short text are
    // refused.
    EXPECT_TRUE(GcPortalParseGuid("00112233445566778899aabbccddeeff", out));
    EXPECT_FALSE(GcPortalParseGuid("00112233-4455-6677-8899-AABBCCDDEEFF00", out));
    EXPECT_FALSE(GcPortalParseGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}", out));
    EXPECT_FALSE(GcPortalParseGuid("0x00112233445566778899aabbccddeeff", out));
    EXPECT_FALSE(GcPortalParseGuid("0011", out));
}

}  // namespace
