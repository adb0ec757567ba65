// Coded text for marked-up display: literal text that came from players or
// servers (names, chat, server literals) is wrapped so that the marked-up
// text control shows it as written. Each literal parameter and literal part
// is preceded by "<quote=N>", N its display length; the control shows the
// next N characters as plain text, tags included.
//
// Two kinds of literal pass unquoted. One made of nothing but style tags
// (TextIsStyleMarkup) is how the program colours or emphasises the texts it
// builds ("<c=@Warning>", a coded text, "</c>"); it shows no characters of
// its own and can neither link, show an image nor quote. One of decimal
// digits alone can neither start, end nor split a tag, and a string may put
// it inside one (a colour written as a number), where a quote would break
// the tag. A literal with anything else in it, text included, is quoted
// whole.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"

namespace {

// Style tags a program-made literal may carry, matched case-insensitively
// as the control does; only the colour and the font take a value.
struct TextStyleTag {
    const char16_t* name;
    bool value;
};
constexpr TextStyleTag TEXT_STYLE_TAGS[] = {
    {u"c", true}, {u"font", true}, {u"b", false}, {u"u", false}, {u"s", false},
};
// Longest value of a style tag: a named colour ("@" and 80 characters).
constexpr size_t TEXT_STYLE_VALUE_MAX = 81;

char16_t TextMarkupLower(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
}

bool TextMarkupValueChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
           ch == u'#' || ch == u'@' || ch == u'$' || ch == u'_';
}

// One style tag at text: its length, or 0 when text does not start with one.
size_t TextStyleTagLength(const char16_t* text, size_t count) {
    size_t at = 0;
    if (at >= count || text[at++] != u'<')
        return 0;
    const bool closing = at < count && text[at] == u'/';
    if (closing)
        ++at;
    for (const TextStyleTag& tag : TEXT_STYLE_TAGS) {
        size_t len = 0;
        while (tag.name[len] && at + len < count &&
               TextMarkupLower(text[at + len]) == tag.name[len])
            ++len;
        if (tag.name[len])
            continue;
        size_t end = at + len;
        if (end < count && text[end] == u'=' && tag.value && !closing) {
            const size_t value = ++end;
            while (end < count && TextMarkupValueChar(text[end]))
                ++end;
            if (end == value || end - value > TEXT_STYLE_VALUE_MAX)
                return 0;
        }
        return end < count && text[end] == u'>' ? end + 1 : 0;
    }
    return 0;
}

bool TextMarkupDigits(const char16_t* text, size_t count) {
    for (size_t at = 0; at < count; ++at)
        if (text[at] < u'0' || text[at] > u'9')
            return false;
    return true;
}

bool IsMoreDigit(char16_t word) {
    return (word & TEXT_WORD_BIT_MORE) != 0;
}

class CQuote {
public:
    explicit CQuote(TextBuffer* out) : m_out(out) {}

    // Copies a checked part list up to and including its terminator.
    const char16_t* List(const char16_t* data) {
        for (;;) {
            const char16_t word = *data;
            if (word == TEXT_TERM_FINAL || word == TEXT_TERM_INTERMEDIATE) {
                m_out->Add(word);
                return data + 1;
            }
            if (word == TEXT_CONCAT_LITERAL) {
                m_out->Add(word);
                data = Literal(data + 1);
                continue;
            }
            if (word == TEXT_CONCAT_CODED)
                m_out->Add(*data++);
            data = Segment(data);
        }
    }

private:
    TextBuffer* m_out;

    const char16_t* Number(const char16_t* data) {
        while (IsMoreDigit(*data))
            m_out->Add(*data++);
        m_out->Add(*data++);
        return data;
    }

    // Writes the quote, then the characters and the terminator.
    const char16_t* Literal(const char16_t* data) {
        unsigned shown = 0;
        const char16_t* end = data;
        for (; *end != TEXT_TERM_INTERMEDIATE; ++end) {
            if (*end == u'\\' && end[1] != TEXT_TERM_INTERMEDIATE)
                ++end;
            ++shown;
        }
        const size_t words = size_t(end - data);
        if (shown && !TextMarkupDigits(data, words) && !TextIsStyleMarkup(data, words)) {
            char16_t quote[24];
            StrPrintf(quote, 24, u"<quote=%u>", shown);
            for (const char16_t* q = quote; *q; ++q)
                m_out->Add(*q);
        }
        m_out->Append(data, unsigned(end + 1 - data));
        return end + 1;
    }

    const char16_t* Segment(const char16_t* data) {
        data = Number(data);
        if (IsMoreDigit(*data))
            data = Number(data);
        for (;;) {
            const char16_t word = *data;
            if (word <= TEXT_CONCAT_LITERAL)
                return data;
            const unsigned tag = word - TEXT_WORD_VALUE_BASE;
            m_out->Add(*data++);
            if (tag >= TEXT_PARAM_CODED1 && tag < TEXT_PARAM_ID1)
                data = List(data);
            else if (tag >= TEXT_PARAM_STR1 && tag < TEXT_PARAM_CODED1)
                data = Literal(data);
            else
                data = Number(data);
        }
    }
};

}  // namespace

bool TextIsStyleMarkup(const char16_t* text, size_t count) {
    if (!count)
        return false;
    for (size_t at = 0; at < count;) {
        const size_t len = TextStyleTagLength(text + at, count - at);
        if (!len)
            return false;
        at += len;
    }
    return true;
}

const char16_t* TextQuoteLiterals(const char16_t* coded) {
    if (!coded || !TextValidateCoded(coded))
        return nullptr;
    TextBuffer* out = TextTakeScratch();
    CQuote(out).List(coded);
    return TextValidateCoded(out->Ptr(), out->Count()) ? out->Ptr() : nullptr;
}

void TextDecodeMarkup(const char16_t* coded, TextDecodeResultProc result, void* param) {
    const char16_t* quoted = TextQuoteLiterals(coded);
    if (!quoted) {
        LogMsg(LOG_ERROR, "Text decode refused: the coded text is not well formed");
        result(param, nullptr);
        return;
    }
    TextDecode(quoted, result, param);
}
