// Test helper for death tests: a regular expression that matches the given
// assertion text literally.
#pragma once

#include <string>

inline std::string Literal(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (std::string("\\^$.|?*+()[]{}").find(*p) != std::string::npos)
            out += '\\';
        out += *p;
    }
    return out;
}
