// The body of the UTF-8 fuzz target, shared by the libFuzzer program (built
// with clang by `make fuzz`) and the replay of its seed corpus in the unit
// tests (built with g++ by `make test`).
#pragma once

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace StrFuzz {

// Decodes arbitrary bytes as UTF-8 (from an exactly sized heap block, so the
// sanitizers see a read past srcBytes) and checks what comes out: every
// ASCII byte before the first 0 byte survives and no other byte becomes
// ASCII (nothing decodes to a character it did not spell), the result
// encodes to no more UTF-8 than the input (a pair of 3-byte surrogates
// becomes one 4-byte sequence), and that UTF-8 decodes back to the same
// units. False when a check fails.
inline bool Utf8One(const uint8_t* data, size_t size) {
    if (size > 4096)
        return true;
    unsigned bytes = unsigned(size);
    char* src = static_cast<char*>(MEM_ALLOC(bytes ? bytes : 1, 0));
    if (bytes)
        std::memcpy(src, data, bytes);
    // Every byte gives at most one unit.
    char16_t* wide = static_cast<char16_t*>(MEM_ALLOC((bytes + 1) * sizeof(char16_t), 0));
    unsigned units = Utf8ToStrN(wide, src, bytes + 1, bytes);
    bool ok = wide[units] == 0;

    unsigned asciiIn = 0, asciiOut = 0;
    for (unsigned i = 0; i < bytes && src[i]; ++i)
        asciiIn += static_cast<unsigned char>(src[i]) < 0x80;
    for (unsigned i = 0; i < units; ++i)
        asciiOut += wide[i] < 0x80;
    ok = ok && asciiIn == asciiOut;

    unsigned narrowBytes = Utf8Size(wide);
    char* narrow = static_cast<char*>(MEM_ALLOC(narrowBytes, 0));
    // A byte that is no UTF-8 becomes U+FFFD, three bytes when written back.
    ok = ok && StrToUtf8(narrow, wide, narrowBytes) == narrowBytes - 1 &&
         narrowBytes - 1 <= 3 * bytes;
    char16_t* back = static_cast<char16_t*>(MEM_ALLOC((units + 1) * sizeof(char16_t), 0));
    ok = ok && Utf8ToStr(back, narrow, units + 1) == units &&
         !std::memcmp(back, wide, units * sizeof(char16_t));

    MemFree(back);
    MemFree(narrow);
    MemFree(wide);
    MemFree(src);
    return ok;
}

}  // namespace StrFuzz
