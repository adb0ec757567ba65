// Test helpers: bytes as lower-case hex text and back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Converts bytes to hex text at two digits each and parses such text back two characters at a
// time.
inline std::string Hex(const uint8_t* bytes, size_t count) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof(buf), "%02x", bytes[i]);
        s += buf;
    }
    return s;
}

// An odd last character is dropped, so "0a1" gives the single byte 0x0a.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
