// File signatures: the leading 4 bytes that name a file format, compared as
// one little-endian word (so "CTEX" in file order is 0x58455443).
#pragma once

#include "Base/Rtl/Assert.h"

#include <cstdint>
#include <cstring>

// True when data holds at least 4 bytes and starts with signature.
inline bool SignatureMatches(uint32_t size, const void* data, uint32_t signature) {
    ASSERT_TEXT(data || !size, "data");
    if (size < 4)
        return false;
    uint8_t sig[4];
    std::memcpy(sig, data, 4);
    return (uint32_t(sig[0]) | uint32_t(sig[1]) << 8 | uint32_t(sig[2]) << 16 |
            uint32_t(sig[3]) << 24) == signature;
}
