// libFuzzer target: the portal's reading of a GUID from a reply. Any text is
// taken exactly when it is 32 hexadecimal digits with hyphens anywhere and
// nothing else, and then into the 16 bytes a plain reading gives (the first
// three groups little-endian); a refused text leaves the output alone; a GUID
// written in its usual form reads back.
//
// Input: the text (up to its first 0 byte, as a C string reaches the parser).
#include "fuzz/FuzzUtil.h"

#include "Vh/Net/Cli/GcPortal.h"

#include <algorithm>
#include <string>

namespace {

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

bool Expected(const std::string& text, uint8_t out[16]) {
    std::string digits;
    for (char ch : text) {
        if (HexValue(ch) >= 0)
            digits += ch;
        else if (ch != '-')
            return false;
    }
    if (digits.size() != 32)
        return false;
    uint8_t b[16];
    for (unsigned i = 0; i < 16; ++i)
        b[i] = uint8_t(HexValue(digits[2 * i]) << 4 | HexValue(digits[2 * i + 1]));
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (unsigned i = 0; i < 16; ++i)
        out[i] = b[order[i]];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();

    uint8_t got[16];
    std::memset(got, 0xa5, sizeof(got));
    uint8_t want[16];
    bool ok = GcPortalParseGuid(text.c_str(), got);
    FUZZ_CHECK(ok == Expected(text, want));
    if (ok) {
        FUZZ_CHECK(!std::memcmp(got, want, sizeof(got)));
    } else {
        for (uint8_t byte : got)
            FUZZ_CHECK(byte == 0xa5);
    }

    // The input's first 16 bytes as a GUID in its usual form read back.
    uint8_t guid[16] = {};
    if (size)
        std::memcpy(guid, data, std::min<size_t>(size, sizeof(guid)));
    char form[37];
    std::snprintf(form, sizeof(form),
                  "%02x%02x%02x%02x-%02X%02X-%02x%02x-%02x%02x-%02X%02x%02x%02x%02x%02x", guid[3],
                  guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9],
                  guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
    uint8_t back[16];
    FUZZ_CHECK(GcPortalParseGuid(form, back) && !std::memcmp(back, guid, sizeof(guid)));
    FUZZ_CHECK(!GcPortalParseGuid(nullptr, back));
    FuzzUtil::DrainLog();
    return 0;
}
