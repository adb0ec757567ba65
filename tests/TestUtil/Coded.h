// Test helper: a coded string (Engine/Text/Text.h) written out readably, so
// tests compare whole results: "1631(10=[62000],2=13,4=2026)" is string 1631
// with a coded parameter 10 (string 62000), number 2 = 13 and number 4 =
// 2026; literal parameters are quoted: 7="05". Joined parts are written
// with " + " between them, literal parts quoted. Malformed input gives "?".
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

inline bool Segment(const char16_t*& p, std::string* out);

// The parts of a string up to (not including) its terminator.
inline bool Parts(const char16_t*& p, std::string* out) {
    bool first = true;
    for (;;) {
        if (*p == 0 || *p == 1)
            return !first;
        if (!first)
            *out += " + ";
        if (*p == 3) {
            *out += "'";
            for (++p; *p != 1; ++p) {
                if (!*p)
                    return false;
                *out += *p < 0x80 ? char(*p) : '?';
            }
            ++p;
            *out += "'";
        } else {
            if (*p == 2) {
                if (first)
                    return false;
                ++p;
            }
            if (!Segment(p, out))
                return false;
        }
        first = false;
    }
}

// One segment: its id and parameters.
inline bool Segment(const char16_t*& p, std::string* out) {
    uint64_t id;
    if (!Number(p, &id))
        return false;
    *out += std::to_string(id);
    bool first = true;
    while (*p > 0x100 && *p <= 0x10f) {
        const unsigned tag = *p++ - 0x100;
        *out += first ? "(" : ",";
        first = false;
        *out += std::to_string(tag) + "=";
        if (tag >= 7 && tag <= 9) {
            *out += '"';
            for (; *p != 1; ++p) {
                if (!*p)
                    return false;
                if (*p == u'\\')
                    ++p;
                *out += *p < 0x80 ? char(*p) : '?';
            }
            ++p;
            *out += '"';
        } else if (tag >= 10 && tag <= 12) {
            *out += "[";
            if (!Parts(p, out) || *p++ != 1)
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

}  // namespace coded_detail

inline std::string CodedToText(const char16_t* coded) {
    if (!coded)
        return "null";
    std::string out;
    const char16_t* p = coded;
    if (!coded_detail::Parts(p, &out) || *p != 0)
        return "?";
    return out;
}
