// Test helpers for coded strings (Engine/Text/Text.h), built and read by
// structure so that fixtures need not spell out words:
// - CodedToText writes a coded string out readably, so tests compare whole
//   results: "1631(10=[62000],2=13,4=2026)" is string 1631 with a coded
//   parameter 10 (string 62000), number 2 = 13 and number 4 = 2026; literal
//   parameters are quoted: 7="05"; a key follows the id after "#"; further
//   parts follow " + ", a literal part in single quotes. Malformed input
//   gives "?".
// - CodedToTextEscaped and CodedFromText are a codec between coded strings
//   and that text: literal texts escape '"', '\'' and '\\' with a backslash
//   and write characters from 0x80 up as \uXXXX, so any string survives the
//   round trip; CodedFromText reads the text back into words (empty for text
//   it cannot read).
// - CCodedBuilder writes words directly, including what the encoder never
//   writes (keys, literal parts, broken strings).
#pragma once

#include <cstdint>
#include <string>

namespace coded_detail {

inline bool Number(const char16_t*& p, uint64_t* value) {
    *value = 0;
    for (;;) {
        const char16_t word = *p++;
        if ((word & 0x7fff) < 0x100)
            return false;
        *value = *value * 0x7f00 + ((word & 0x7fff) - 0x100);
        if (!(word & 0x8000))
            return true;
    }
}

inline bool Chars(const char16_t*& p, std::string* out, bool escape) {
    for (; *p != 1; ++p) {
        if (*p < 10)
            return false;
        if (*p == u'\\')
            ++p;
        if (!escape) {
            *out += *p < 0x80 ? char(*p) : '?';
        } else if (*p == u'"' || *p == u'\'' || *p == u'\\') {
            *out += '\\';
            *out += char(*p);
        } else if (*p >= 0x80) {
            static const char hex[] = "0123456789abcdef";
            *out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                *out += hex[(*p >> shift) & 0xf];
        } else {
            *out += char(*p);
        }
    }
    ++p;
    return true;
}

inline bool List(const char16_t*& p, std::string* out, bool escape);

// One segment, up to the word after its parameters.
inline bool Segment(const char16_t*& p, std::string* out, bool escape) {
    uint64_t id;
    if (!Number(p, &id))
        return false;
    *out += std::to_string(id);
    if (*p & 0x8000) {
        uint64_t key;
        if (!Number(p, &key))
            return false;
        *out += "#" + std::to_string(key);
    }
    bool first = true;
    while (*p > 0x100 && *p <= 0x10f) {
        const unsigned tag = *p++ - 0x100;
        *out += first ? "(" : ",";
        first = false;
        *out += std::to_string(tag) + "=";
        if (tag >= 7 && tag <= 9) {
            *out += '"';
            if (!Chars(p, out, escape))
                return false;
            *out += '"';
        } else if (tag >= 10 && tag <= 12) {
            *out += "[";
            if (!List(p, out, escape) || p[-1] != 1)
                return false;
            *out += "]";
        } else {
            uint64_t value;
            if (!Number(p, &value))
                return false;
            *out += std::to_string(value);
        }
    }
    if (!first)
        *out += ")";
    return true;
}

// A part list, up to and past its terminator.
inline bool List(const char16_t*& p, std::string* out, bool escape) {
    for (bool first = true;; first = false) {
        if (*p <= 1) {
            ++p;
            return true;
        }
        if (!first)
            *out += " + ";
        if (*p == 3) {
            *out += "'";
            ++p;
            if (!Chars(p, out, escape))
                return false;
            *out += "'";
            continue;
        }
        if (*p == 2)
            ++p;
        if (!Segment(p, out, escape))
            return false;
    }
}

}  // namespace coded_detail

inline std::string CodedToText(const char16_t* coded, bool escape = false) {
    if (!coded)
        return "null";
    std::string out;
    const char16_t* p = coded;
    if (!coded_detail::List(p, &out, escape) || p[-1] != 0)
        return "?";
    return out;
}
inline std::string CodedToTextEscaped(const char16_t* coded) {
    return CodedToText(coded, true);
}

// The words of a coded string, its final terminator included.
inline std::u16string CodedWords(const char16_t* coded) {
    std::u16string out;
    do
        out += *coded;
    while (*coded++);
    return out;
}

class CCodedBuilder {
public:
    // A number's digit words.
    static std::u16string Number(uint64_t value) {
        std::u16string digits(1, char16_t(0x100 + value % 0x7f00));
        for (value /= 0x7f00; value; value /= 0x7f00)
            digits.insert(digits.begin(), char16_t(0x8100 + value % 0x7f00));
        return digits;
    }

    // A segment's id; every segment but a leading one gets the marker.
    CCodedBuilder& Id(uint64_t id) {
        if (!m_words.empty())
            m_words += char16_t(2);
        m_words += Number(id);
        return *this;
    }
    CCodedBuilder& Key(uint64_t key) {
        m_words += Number(key);
        return *this;
    }
    CCodedBuilder& Num(unsigned tag, uint64_t value) {
        m_words += char16_t(0x100 + tag);
        m_words += Number(value);
        return *this;
    }
    // A literal parameter, escaped as the encoder does.
    CCodedBuilder& Str(unsigned tag, const std::u16string& text) {
        m_words += char16_t(0x100 + tag);
        AddEscaped(text);
        return *this;
    }
    // A coded parameter holding the parts of another builder.
    CCodedBuilder& Coded(unsigned tag, const CCodedBuilder& nested) {
        m_words += char16_t(0x100 + tag);
        m_words += nested.m_words;
        m_words += char16_t(1);
        return *this;
    }
    // A literal part.
    CCodedBuilder& Literal(const std::u16string& text) {
        m_words += char16_t(3);
        AddEscaped(text);
        return *this;
    }
    // Any words, as they stand.
    CCodedBuilder& Raw(const std::u16string& words) {
        m_words += words;
        return *this;
    }

    // The whole string, with its final terminator.
    std::u16string Final() const {
        return m_words + char16_t(0);
    }

private:
    void AddEscaped(const std::u16string& text) {
        for (char16_t ch : text) {
            if (ch == u'[' || ch == u']' || ch == u'\\')
                m_words += u'\\';
            m_words += ch;
        }
        m_words += char16_t(1);
    }

    std::u16string m_words;
};

namespace coded_detail {

// The reader of CodedToTextEscaped's text.
class CTextReader {
public:
    explicit CTextReader(const std::string& text) : m_text(text) {}

    bool ReadList(CCodedBuilder* out, char end) {
        for (bool first = true;; first = false) {
            if (!first && !Take(" + "))
                return At() == end;
            if (At() == '\'') {
                ++m_at;
                std::u16string literal;
                if (!Literal('\'', &literal))
                    return false;
                out->Literal(literal);
            } else if (!Segment(out)) {
                return false;
            }
        }
    }
    bool Done() const {
        return m_at == m_text.size();
    }

private:
    char At() const {
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }
    bool Take(const char* word) {
        const size_t n = std::char_traits<char>::length(word);
        if (m_text.compare(m_at, n, word) != 0)
            return false;
        m_at += n;
        return true;
    }
    bool Number(uint64_t* value) {
        const size_t start = m_at;
        *value = 0;
        while (At() >= '0' && At() <= '9')
            *value = *value * 10 + uint64_t(m_text[m_at++] - '0');
        return m_at > start;
    }
    bool Literal(char quote, std::u16string* out) {
        for (;;) {
            const char c = At();
            if (!c)
                return false;
            ++m_at;
            if (c == quote)
                return true;
            if (c != '\\') {
                *out += char16_t(uint8_t(c));
                continue;
            }
            if (At() == 'u') {
                ++m_at;
                unsigned value = 0;
                for (int i = 0; i < 4; ++i, ++m_at) {
                    const char h = At();
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                             : -1;
                    if (digit < 0)
                        return false;
                    value = value * 16 + unsigned(digit);
                }
                *out += char16_t(value);
            } else if (At()) {
                *out += char16_t(uint8_t(m_text[m_at++]));
            }
        }
    }
    bool Segment(CCodedBuilder* out) {
        uint64_t id;
        if (!Number(&id))
            return false;
        out->Id(id);
        if (Take("#")) {
            uint64_t key;
            if (!Number(&key))
                return false;
            out->Key(key);
        }
        if (!Take("("))
            return true;
        do {
            uint64_t tag;
            if (!Number(&tag) || !Take("="))
                return false;
            if (Take("\"")) {
                std::u16string literal;
                if (!Literal('"', &literal))
                    return false;
                out->Str(unsigned(tag), literal);
            } else if (Take("[")) {
                CCodedBuilder nested;
                if (!ReadList(&nested, ']') || !Take("]"))
                    return false;
                out->Coded(unsigned(tag), nested);
            } else {
                uint64_t value;
                if (!Number(&value))
                    return false;
                out->Num(unsigned(tag), value);
            }
        } while (Take(","));
        return Take(")");
    }

    const std::string& m_text;
    size_t m_at = 0;
};

}  // namespace coded_detail

// The words of the coded string CodedToTextEscaped wrote (final terminator
// included); empty for text it cannot read.
inline std::u16string CodedFromText(const std::string& text) {
    if (text.empty())
        return std::u16string(1, u'\0');
    CCodedBuilder out;
    coded_detail::CTextReader reader(text);
    if (!reader.ReadList(&out, '\0') || !reader.Done())
        return {};
    return out.Final();
}
