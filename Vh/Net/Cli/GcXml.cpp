// The portal's XML reader and writer. See GcXml.h.
#include "Vh/Net/Cli/GcXml.h"

#include <cstring>

namespace {

// Finds tags in a byte range, pairs them into elements, and turns raw spans into plain text or
// plain text into escaped text. GcXmlNextElement does the pairing: it jumps from '<' to '<', has
// ScanTag classify each one, and GcXmlFirstElement and GcXmlFindChild build on it. The spans it
// fills stay raw and point into the caller's buffer, so that buffer must outlive them; references
// are resolved only when GcXmlText copies a span out. No state is kept between calls, since the
// position lives in the caller's cursor.
enum ETagKind { TAG_TEXT, TAG_OPEN, TAG_EMPTY, TAG_CLOSE, TAG_OTHER };

// One scanned tag. For TAG_TEXT and TAG_OTHER the two spans stay empty, and only kind and after
// (where scanning resumes) carry meaning.
struct Tag {
    ETagKind kind;
    GcXmlSpan name;
    GcXmlSpan attributes;
    const char* after;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '/' is here so that "<br/>" yields the name "br".
bool EndsName(char c) {
    return IsSpace(c) || c == '/' || c == '>' || c == '<' || c == '=';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The length test comes before memcmp because an empty span holds a null pointer. ScanTag never
// gives an element tag an empty name, so a skipped comment cannot match one.
bool SameName(const GcXmlSpan& a, const GcXmlSpan& b) {
    return a.bytes == b.bytes && (!a.bytes || !std::memcmp(a.text, b.text, a.bytes));
}

// The first occurrence of `what` in [p, end), or null.
const char* XmlFind(const char* p, const char* end, const char* what) {
    const size_t n = std::strlen(what);
    for (; p && size_t(end - p) >= n; ++p) {
        p = static_cast<const char*>(std::memchr(p, what[0], size_t(end - p)));
        // The jump to the next first byte may leave fewer than n bytes, and memcmp must not read
        // past end.
        if (!p || size_t(end - p) < n)
            return nullptr;
        if (!std::memcmp(p, what, n))
            return p;
    }
    return nullptr;
}

// Reads the tag at p (which holds '<'). False when the tag never ends.
bool ScanTag(const char* p, const char* end, Tag* tag) {
    const char* q = p + 1;
    if (q >= end)
        return false;
    if (*q == '!' || *q == '?') {
        const bool comment = *q == '!' && end - q >= 3 && q[1] == '-' && q[2] == '-';
        const char* terminator = comment ? "-->" : *q == '?' ? "?>" : ">";
        // A comment's search starts after "!--", so its opening dashes cannot count as part of the
        // "-->" that ends it.
        const char* close = XmlFind(comment ? q + 3 : q, end, terminator);
        if (!close)
            return false;
        tag->kind = TAG_OTHER;
        tag->after = close + std::strlen(terminator);
        return true;
    }
    const bool closing = *q == '/';
    if (closing)
        ++q;
    if (q >= end || EndsName(*q)) {
        tag->kind = TAG_TEXT;  // a lone '<' in text
        tag->after = p + 1;
        return true;
    }
    const char* name = q;
    while (q < end && !EndsName(*q))
        ++q;
    tag->name = {name, uint32_t(q - name)};
    const char* attributes = q;
    // A '>' between double quotes belongs to the value, so <a t="x>y"> is one tag. Single quotes
    // have no such effect.
    bool quoted = false;
    char last = 0;
    for (; q < end; ++q) {
        if (*q == '"')
            quoted = !quoted;
        else if (!quoted && *q == '>')
            break;
        if (!IsSpace(*q))
            last = *q;
    }
    if (q >= end)
        return false;
    tag->after = q + 1;
    // The last character that is not whitespace decides this. In <a x="1"/> the raw range after
    // the name has 7 bytes; dropping the '/' leaves the 6 bytes of the attribute with its leading
    // blank.
    const bool empty = !closing && last == '/';
    tag->attributes = {attributes, uint32_t(q - attributes - (empty ? 1 : 0))};
    tag->kind = closing ? TAG_CLOSE : empty ? TAG_EMPTY : TAG_OPEN;
    return true;
}

}  // namespace

bool GcXmlNameIs(const GcXmlSpan& span, const char* name, bool ignoreCase) {
    const size_t n = std::strlen(name);
    if (span.bytes != n)
        return false;
    // Equal lengths were checked above, so both sides can be indexed up to n. Case folding covers
    // A to Z only.
    for (size_t i = 0; i < n; ++i)
        if (ignoreCase ? Lower(span.text[i]) != Lower(name[i]) : span.text[i] != name[i])
            return false;
    return true;
}

// On false the cursor stands at end, so a further call also returns false. *out may then be partly
// filled and is meaningful only after true.
bool GcXmlNextElement(const char** cursor, const char* end, GcXmlElement* out) {
    const char* p = *cursor;
    while (p && p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        Tag tag;
        if (!ScanTag(p, end, &tag))
            break;
        // A close tag without an open one is passed over here too, like comments and lone '<'
        // characters.
        if (tag.kind != TAG_OPEN && tag.kind != TAG_EMPTY) {
            p = tag.after;
            continue;
        }
        out->name = tag.name;
        out->attributes = tag.attributes;
        out->content = {tag.after, 0};
        out->end = tag.after;
        if (tag.kind == TAG_EMPTY) {
            *cursor = out->end;
            return true;
        }
        // The content runs to the matching close tag of the same name.
        unsigned depth = 0;
        // With <a><a></a></a> the inner open tag raises depth to 1, the first close tag lowers it
        // to 0 and the second ends the element, whose content is the 7 bytes in between. Tags of
        // other names are not checked for balance, and an empty <a/> does not count.
        for (const char* q = tag.after; q < end;) {
            q = static_cast<const char*>(std::memchr(q, '<', size_t(end - q)));
            if (!q)
                break;
            Tag inner;
            if (!ScanTag(q, end, &inner))
                break;
            if (SameName(inner.name, tag.name) && inner.kind == TAG_OPEN) {
                ++depth;
            } else if (SameName(inner.name, tag.name) && inner.kind == TAG_CLOSE) {
                if (!depth) {
                    out->content.bytes = uint32_t(q - tag.after);
                    out->end = inner.after;
                    *cursor = out->end;
                    return true;
                }
                --depth;
            }
            q = inner.after;
        }
        // Without a close tag the rest of the range is given up; the elements inside the unclosed
        // one are not offered instead.
        break;
    }
    *cursor = end;
    return false;
}

bool GcXmlFirstElement(const char* text, uint32_t bytes, GcXmlElement* out) {
    const char* cursor = text;
    return text && GcXmlNextElement(&cursor, text + bytes, out);
}

// Looks at direct children only, because each GcXmlNextElement call steps over a whole element
// with everything in it. *out is written only on a match.
bool GcXmlFindChild(const GcXmlElement& parent, const char* name, bool ignoreCase,
                    GcXmlElement* out) {
    const char* cursor = parent.content.text;
    const char* end = cursor + parent.content.bytes;
    GcXmlElement child;
    while (cursor && GcXmlNextElement(&cursor, end, &child))
        if (GcXmlNameIs(child.name, name, ignoreCase)) {
            *out = child;
            return true;
        }
    return false;
}

bool GcXmlAttribute(const GcXmlElement& element, const char* name, GcXmlSpan* value) {
    const char* p = element.attributes.text;
    const char* end = p + element.attributes.bytes;
    while (p && p < end) {
        while (p < end && IsSpace(*p))
            ++p;
        const char* start = p;
        while (p < end && !IsSpace(*p) && *p != '=')
            ++p;
        const GcXmlSpan attrName{start, uint32_t(p - start)};
        while (p < end && IsSpace(*p))
            ++p;
        // A name without '=' carries no value and is skipped; the loop goes on with the next name.
        if (p >= end || *p != '=') {
            if (p == start)
                ++p;  // a stray character
            continue;
        }
        ++p;
        while (p < end && IsSpace(*p))
            ++p;
        GcXmlSpan attrValue;
        if (p < end && *p == '"') {
            const char* close =
                static_cast<const char*>(std::memchr(p + 1, '"', size_t(end - p - 1)));
            if (!close)
                return false;
            attrValue = {p + 1, uint32_t(close - p - 1)};
            p = close + 1;
        } else {
            const char* valueStart = p;
            while (p < end && !IsSpace(*p))
                ++p;
            attrValue = {valueStart, uint32_t(p - valueStart)};
        }
        // The name is compared only after the value has been consumed, so text inside a value is
        // never taken for an attribute: in a="b=1" b=2 a search for b yields 2.
        if (GcXmlNameIs(attrName, name, false)) {
            *value = attrValue;
            return true;
        }
    }
    return false;
}

namespace {

// The character a reference names ("amp", "#65", "#x41"), or 0.
uint32_t Reference(const char* p, uint32_t n) {
    const GcXmlSpan name{p, n};
    static const struct {
        const char* name;
        char ch;
    } NAMED[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : NAMED)
        if (GcXmlNameIs(name, named.name, false))
            return uint32_t(uint8_t(named.ch));
    if (n < 2 || p[0] != '#')
        return 0;
    // Only a lower-case 'x' marks a hexadecimal reference; the digits themselves may be of either
    // case. "#x41" gives 4 * 16 + 1 = 65, 'A'.
    const bool hex = p[1] == 'x';
    uint32_t i = hex ? 2 : 1, value = 0;
    if (i >= n)
        return 0;
    for (; i < n; ++i) {
        const char c = Lower(p[i]);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        // Checking after every digit keeps value small enough that the next multiplication cannot
        // overflow 32 bits.
        if (value > 0x10FFFF)
            return 0;
    }
    // Surrogate halves are not characters, and encoding them would produce invalid UTF-8.
    if (value >= 0xD800 && value <= 0xDFFF)
        return 0;
    return value;
}

}  // namespace

bool GcXmlText(const GcXmlSpan& span, char* dst, uint32_t dstBytes) {
    if (!dstBytes)
        return false;
    const char* p = span.text;
    const char* end = p + span.bytes;
    // Trimming works on the raw text, before references are resolved, so a blank written as
    // "&#32;" at either end is kept.
    while (p < end && IsSpace(*p))
        ++p;
    while (end > p && IsSpace(end[-1]))
        --end;
    uint32_t out = 0;
    auto put = [&](uint32_t byte) {
        // Keeps one byte free for the terminator.
        if (out + 1 >= dstBytes)
            return false;
        dst[out++] = char(byte);
        return true;
    };
    bool ok = true;
    while (ok && p < end) {
        if (*p != '&') {
            ok = put(uint8_t(*p++));
            continue;
        }
        // The ';' must lie within the 12 bytes after '&'. A bare '&' therefore fails the call
        // instead of pairing with some distant ';'.
        const char* semi = static_cast<const char*>(
            std::memchr(p + 1, ';', size_t(end - p - 1 < 12 ? end - p - 1 : 12)));
        const uint32_t ch = semi ? Reference(p + 1, uint32_t(semi - p - 1)) : 0;
        if (!ch) {
            ok = false;
            break;
        }
        p = semi + 1;
        // Encodes the character as one to four UTF-8 bytes. "&#233;" is 0xE9 and becomes 0xC3
        // 0xA9.
        if (ch < 0x80) {
            ok = put(ch);
        } else if (ch < 0x800) {
            ok = put(0xC0 | ch >> 6) && put(0x80 | (ch & 0x3F));
        } else if (ch < 0x10000) {
            ok = put(0xE0 | ch >> 12) && put(0x80 | (ch >> 6 & 0x3F)) && put(0x80 | (ch & 0x3F));
        } else {
            ok = put(0xF0 | ch >> 18) && put(0x80 | (ch >> 12 & 0x3F)) &&
                 put(0x80 | (ch >> 6 & 0x3F)) && put(0x80 | (ch & 0x3F));
        }
    }
    // A failure leaves dst as an empty string, even when part of the text had already been copied.
    dst[ok ? out : 0] = 0;
    return ok;
}

int32_t GcXmlEscape(const char* text, char* dst, uint32_t dstBytes) {
    if (!dstBytes)
        return -1;
    uint32_t out = 0;
    for (const char* p = text; *p; ++p) {
        const char* piece = nullptr;
        char one[2] = {*p, 0};
        switch (*p) {
            case '&':
                piece = "&amp;";
                break;
            case '<':
                piece = "&lt;";
                break;
            case '>':
                piece = "&gt;";
                break;
            case '"':
                piece = "&quot;";
                break;
            case '\'':
                piece = "&apos;";
                break;
            default:
                // The cast makes bytes from 0x80 up compare as large values, so UTF-8 sequences
                // pass through unchanged.
                if (uint8_t(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                    continue;
                piece = one;
                break;
        }
        const size_t n = std::strlen(piece);
        // Counts the terminator with each piece: "a&b" needs 1 + 5 + 1 + 1 = 8 bytes and returns
        // 7.
        if (out + n + 1 > dstBytes) {
            dst[0] = 0;
            return -1;
        }
        std::memcpy(dst + out, piece, n);
        out += uint32_t(n);
    }
    dst[out] = 0;
    return int32_t(out);
}
