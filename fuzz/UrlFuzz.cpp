// libFuzzer target: the web-address checks and encoders on arbitrary text.
// Only an http or https address without blanks or control characters may
// reach the browser; escaping keeps to its alphabet and its size; base64
// gives back what it encoded.
//
// Input: [selector u8][text...]. The selector picks the language and the
// URL id the page name goes to.
#include "fuzz/FuzzUtil.h"

#include "Base/Os/Shell.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"

#include <string>

namespace {

std::string s_opened;  // the address handed to the browser last
unsigned s_opens;

bool CaptureSpawn(const char* const* argv) {
    s_opened = argv[1];
    ++s_opens;
    return true;
}

bool IsWebAddress(const std::string& url) {
    size_t prefix = 0;
    if (url.size() > 7 && StrCmpI(url.c_str(), "http://", 7) == 0)
        prefix = 7;
    else if (url.size() > 8 && StrCmpI(url.c_str(), "https://", 8) == 0)
        prefix = 8;
    if (!prefix || url.size() == prefix)
        return false;
    for (unsigned char ch : url)
        if (ch <= ' ' || ch == 0x7f)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OsSetSpawnProc(CaptureSpawn);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    uint8_t selector = input.U8();
    std::vector<uint8_t> rest = input.Rest();
    std::string text(rest.begin(), rest.end());
    text = text.c_str();  // up to the first 0, as a C string reaches the code

    // Opening: only addresses that pass the check are handed on, unchanged.
    unsigned opens = s_opens;
    if (!text.empty()) {
        bool opened = UrlOpenString(text.c_str());
        FUZZ_CHECK(opened == IsWebAddress(text));
        FUZZ_CHECK(s_opens == opens + (opened ? 1 : 0));
        if (opened)
            FUZZ_CHECK(s_opened == text);
    }

    // Escaping: letters, digits, '_', '+' and %XX only, within its size.
    unsigned room = UrlEscapeSize(text.c_str());
    std::string escaped(room, '\x7f');
    UrlEscape(escaped.data(), text.c_str(), room);
    escaped.resize(std::strlen(escaped.c_str()));
    FUZZ_CHECK(escaped.size() < room);
    for (size_t i = 0; i < escaped.size(); ++i) {
        char ch = escaped[i];
        if (ch == '%') {
            FUZZ_CHECK(i + 2 < escaped.size() && std::isxdigit((unsigned char)escaped[i + 1]) &&
                       std::isxdigit((unsigned char)escaped[i + 2]));
            i += 2;
        } else {
            FUZZ_CHECK(std::isalnum((unsigned char)ch) || ch == '_' || ch == '+');
        }
    }
    // A short room cuts whole escapes only.
    unsigned shortRoom = selector % 16 + 1;
    std::string cut(shortRoom, '\x7f');
    UrlEscape(cut.data(), text.c_str(), shortRoom);
    cut.resize(std::strlen(cut.c_str()));
    FUZZ_CHECK(cut.size() < shortRoom && escaped.compare(0, cut.size(), cut) == 0);

    // Pages and searches: the text as a wiki page name and as a search.
    UrlSetLanguage(int(selector % (URL_LANGUAGES + 2)) - 1);
    char page[URL_OPEN_CHARS];
    UrlGetPage(URL_ID_WIKI, escaped.c_str(), sizeof(page), page);
    FUZZ_CHECK(std::strlen(page) < sizeof(page));
    std::u16string wide;
    for (unsigned char ch : text)
        wide += char16_t(ch);
    if (!wide.empty()) {
        UrlGetSearch(wide.c_str(), sizeof(page), page);
        FUZZ_CHECK(std::strlen(page) < sizeof(page));
        if (page[0])
            FUZZ_CHECK(IsWebAddress(page));
    }

    // Base64: decoding anything stays within its size; encoding round-trips.
    std::vector<uint8_t> decoded(Base64DecodeSize(uint32_t(text.size())));
    uint32_t decodedBytes =
        Base64Decode(uint32_t(text.size()), text.data(), uint32_t(decoded.size()), decoded.data());
    FUZZ_CHECK(decodedBytes <= decoded.size());
    std::string encoded(Base64EncodeSize(uint32_t(rest.size())), '\0');
    uint32_t chars =
        Base64Encode(uint32_t(rest.size()), rest.data(), uint32_t(encoded.size()), encoded.data());
    FUZZ_CHECK(chars >= 1 && chars <= encoded.size());
    std::vector<uint8_t> back(Base64DecodeSize(chars - 1));
    uint32_t backBytes =
        Base64Decode(chars - 1, encoded.data(), uint32_t(back.size()), back.data());
    FUZZ_CHECK(backBytes == rest.size() && std::equal(rest.begin(), rest.end(), back.begin()));
    FuzzUtil::DrainLog();
    return 0;
}
