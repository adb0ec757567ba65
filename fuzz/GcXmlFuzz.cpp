// libFuzzer target: the web portal's XML reader on reply bodies, and the
// reply check that reads an <Error> element. Every span the reader hands out
// lies inside the input; text comes out terminated within its buffer; escaped
// text carries none of the characters it escapes.
#include "fuzz/FuzzUtil.h"

#include "Vh/Net/Cli/GcPortal.h"
#include "Vh/Net/Cli/GcWeb.h"
#include "Vh/Net/Cli/GcXml.h"

#include <cstring>
#include <vector>

namespace {

const char* s_begin;
const char* s_end;

void CheckSpan(const GcXmlSpan& span) {
    if (span.bytes && (span.text < s_begin || span.text + span.bytes > s_end))
        FuzzUtil::Fail("a span lies outside the input");
}

void CheckElement(const GcXmlElement& e) {
    CheckSpan(e.name);
    CheckSpan(e.attributes);
    CheckSpan(e.content);
    if (e.end < s_begin || e.end > s_end || !e.name.bytes)
        FuzzUtil::Fail("an element ends outside the input or has no name");
    for (const char* name : {"code", "line", "server", "module"}) {
        GcXmlSpan value;
        if (GcXmlAttribute(e, name, &value))
            CheckSpan(value);
    }
    char text[64];
    std::memset(text, 'z', sizeof(text));
    GcXmlText(e.content, text, sizeof(text));
    if (!std::memchr(text, 0, sizeof(text)))
        FuzzUtil::Fail("text is not terminated in its buffer");
}

// Children two levels down, as the game-accounts reply is read.
void Walk(const GcXmlElement& parent, int depth) {
    const char* cursor = parent.content.text;
    const char* end = cursor + parent.content.bytes;
    GcXmlElement child;
    while (cursor && GcXmlNextElement(&cursor, end, &child)) {
        CheckElement(child);
        if (child.end > end)
            FuzzUtil::Fail("a child ends after its parent");
        if (depth < 2)
            Walk(child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > GC_WEB_MAX_BODY)
        return 0;
    std::vector<char> body(data, data + size);  // exactly the bytes: no terminator to lean on
    s_begin = body.data();
    s_end = body.data() + body.size();
    GcXmlElement root;
    if (GcXmlFirstElement(body.data(), uint32_t(body.size()), &root)) {
        CheckElement(root);
        Walk(root, 0);
        GcXmlElement child;
        if (GcXmlFindChild(root, "Session", false, &child))
            CheckElement(child);
    }
    GcPortalErrors error;
    if (GcPortalCheckReply(GC_WEB_DONE, 403, body.data(), uint32_t(body.size()), &error) ||
        !error.code)
        FuzzUtil::Fail("a 403 reply is an error with a code");

    // The input as text to escape.
    std::vector<char> text(body.begin(), body.begin() + (size < 4096 ? size : 4096));
    text.push_back(0);
    std::vector<char> escaped(6 * text.size() + 1);
    const int32_t n = GcXmlEscape(text.data(), escaped.data(), uint32_t(escaped.size()));
    if (n < 0 || escaped[size_t(n)] != 0)
        FuzzUtil::Fail("escaped text does not fit six bytes per byte");
    for (int32_t i = 0; i < n; ++i)
        if (std::strchr("<>\"'", escaped[size_t(i)]) ||
            (uint8_t(escaped[size_t(i)]) < 0x20 && !std::strchr("\t\r\n", escaped[size_t(i)])))
            FuzzUtil::Fail("escaped text holds a character it should escape");
    FuzzUtil::DrainLog();
    return 0;
}
