// The portal's small XML reader and writer: enough of XML for the portal's
// replies (elements, attributes, text with the predefined and numeric
// character references) and the escaping of text the client puts into its
// requests.
//
// The reader works on a byte range it never reads past (no terminator is
// needed) and never allocates; a span points into the caller's text.
// Nothing in a reply sizes memory: the portal's reply bodies are capped
// before they reach the reader.
//
// Syntax read: blank, tab, CR and LF are whitespace; "<?...?>", "<!...>"
// (comments, declarations) and text between elements are skipped; an
// element is "<" name, attributes name=value (value in double quotes or up
// to whitespace), then ">" or "/>" (empty); its content runs to the
// matching "</name>", counting nested elements of the same name. An element
// without its close tag is not an element.
#pragma once

#include <cstdint>

struct GcXmlSpan {
    const char* text = nullptr;
    uint32_t bytes = 0;
};

struct GcXmlElement {
    GcXmlSpan name;
    GcXmlSpan attributes;       // the raw text between the name and ">" or "/>"
    GcXmlSpan content;          // empty for an empty element
    const char* end = nullptr;  // just past the element
};

// The next element at or after *cursor (before end); *cursor moves past it.
// False when there is none (or the rest is broken).
bool GcXmlNextElement(const char** cursor, const char* end, GcXmlElement* out);
// The first element of a whole text.
bool GcXmlFirstElement(const char* text, uint32_t bytes, GcXmlElement* out);
// The first child element of `parent` named `name` (compared case-sensitively
// unless ignoreCase).
bool GcXmlFindChild(const GcXmlElement& parent, const char* name, bool ignoreCase,
                    GcXmlElement* out);
// The raw value of attribute `name` (case-sensitive).
bool GcXmlAttribute(const GcXmlElement& element, const char* name, GcXmlSpan* value);
// Whether a span equals a name (its length included).
bool GcXmlNameIs(const GcXmlSpan& span, const char* name, bool ignoreCase);

// The text of a span with its character references resolved and leading and
// trailing whitespace removed, zero-terminated, into dst (cut to dstBytes - 1
// bytes). Returns false when the text did not fit or holds a broken
// reference. A reference to character 0 is broken.
bool GcXmlText(const GcXmlSpan& span, char* dst, uint32_t dstBytes);

// Writes text (zero-terminated UTF-8) escaped for element content and
// attribute values into dst, terminated: & < > " ' become references;
// control characters other than tab, LF and CR, which XML cannot carry, are
// left out. Returns the bytes written without the terminator, or -1 when the
// text did not fit (dst then holds nothing).
int32_t GcXmlEscape(const char* text, char* dst, uint32_t dstBytes);
