// The chat filter's lists applied the plain way: every entry in list order
// searched through the whole text. The tests and the fuzz target hold the
// indexed lists to it; the tests and the benchmark write their lists with
// Utf16File.
#pragma once

#include "Vh/Chat/ChatFilterList.h"

#include <string>
#include <string_view>

namespace ChatFilterReference {

inline char16_t Fold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}

inline bool IsEdge(char16_t ch) {
    return std::u16string_view(u" \",-.:;<>").find(ch) != std::u16string_view::npos;
}

// text holds no terminator; an emptied text becomes "".
inline bool ApplyList(const CChatFilterList& list, std::u16string& text, bool suppress) {
    bool acted = false;
    for (unsigned i = 0; i < list.Count(); ++i) {
        unsigned length = 0;
        bool wholeWord = false;
        const char16_t* pattern = list.Pattern(i, &length, &wholeWord);
        size_t at = std::u16string::npos;
        for (size_t p = 0; p + length <= text.size() && at == std::u16string::npos; ++p) {
            size_t j = 0;
            while (j < length && Fold(text[p + j]) == pattern[j])
                ++j;
            if (j == length)
                at = p;
        }
        if (at == std::u16string::npos)
            continue;
        if (wholeWord && ((at > 0 && !IsEdge(text[at - 1])) ||
                          (at + length < text.size() && !IsEdge(text[at + length]))))
            continue;
        if (suppress) {
            text.clear();
            return true;
        }
        text.replace(at, length, length, u'-');
        acted = true;
    }
    return acted;
}

inline void ApplyStage(const CChatFilterStage& stage, std::u16string& text) {
    if (!ApplyList(stage.suppress, text, true))
        ApplyList(stage.censor, text, false);
}

// A profile file's bytes: UTF-16 little-endian with its byte-order mark.
inline std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xff\xfe";
    for (char16_t ch : text) {
        bytes += char(ch & 0xff);
        bytes += char(ch >> 8);
    }
    return bytes;
}

}  // namespace ChatFilterReference
