// Coded text for marked-up display: literal text that came from players or
// servers (names, chat, server literals) is wrapped so that the marked-up
// text control shows it as written. Each literal parameter and literal part
// is preceded by "<quote=N>", N its display length; the control shows the
// next N characters as plain text, tags included.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"

namespace {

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
        if (shown) {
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
