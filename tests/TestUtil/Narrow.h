// Test helper: a char16_t text as std::string, one char per unit (low byte
// only, so meant for ASCII names); null reads as empty.
#pragma once

#include <string>

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

inline std::string Narrow(const std::u16string& text) {
    return Narrow(text.c_str());
}
