// The URL table of the game's sites, server host names and base64.
//
// Every URL id has a kind that says how its address is built from the site
// addresses below, the entry's data and the current language. The site
// addresses and server domains are configuration of this program; only the
// table's shape and the building rules are fixed.
#include "Base/Rtl/Url.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <atomic>

// Builds web addresses from a table of ids, host names of servers, and Base64 text. UrlGetPage is
// the core of the first part: the kind of the id's entry picks how a site address, the entry's
// data and the language code are joined, and UrlGet, UrlGetSearch and UrlOpen all go through it.
// The open functions end in OpenWebAddress, which hands the finished text to the installed
// procedure. That procedure and the language are the only state that changes, and both are atomic.
// The Base64 encoder and decoder table come from one alphabet.
#define URL_PRODUCT_SITE "https://www.verdanthold.com"
#define URL_ACCOUNT_SITE "https://account.verdanthold.com"
#define URL_HELP_CENTRE "https://help.verdanthold.com"
#define URL_WIKI "https://wiki.verdanthold.com"
#define URL_SUPPORT_SITE "https://support.verdanthold.com"
#define URL_WEB_STORE "https://store.verdanthold.com"
#define URL_SIBLING_SITE "https://www.corvantis.com"

namespace {

// The two news kinds build the same address; they differ only in that URL_TYPE_NEWS asserts an
// empty page name while URL_TYPE_NEWS_ANY_PAGE ignores whatever is passed.
enum EUrlType : uint8_t {
    URL_TYPE_PRODUCT = 0,
    URL_TYPE_ACCOUNT = 1,
    URL_TYPE_NEWS = 2,
    URL_TYPE_FIXED = 3,
    URL_TYPE_HELP = 4,
    URL_TYPE_WIKI = 5,
    URL_TYPE_SUPPORT = 6,
    URL_TYPE_NEWS_ANY_PAGE = 7,
};

// What data means depends on type: the whole address for fixed entries, a path for product,
// account and help, the id parameter for news, and the default page for wiki. Support entries do
// not use it.
struct UrlData {
    EUrlType type;
    const char* data;
};

// The site names are macros so that a path can be joined to them as adjacent string literals at
// compile time.
constexpr const char* ACCOUNT_HOME = URL_ACCOUNT_SITE "/";

// The position of an entry is its URL id, so inserting or removing one renumbers all that follow.
// An entry missing at the end would still compile, but as type 0 with a null data pointer, which
// UrlGetPage would read through.
const UrlData s_urls[URL_IDS] = {
    {URL_TYPE_FIXED, ""},  // URL_ID_NONE
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_WIKI, "List_of_fansites"},
    {URL_TYPE_PRODUCT, ""},
    {URL_TYPE_WIKI, "Category:Guides"},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, ACCOUNT_HOME},  // 10
    {URL_TYPE_ACCOUNT, "password-reset"},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, URL_HELP_CENTRE "/hc/en-us/articles/360001804087"},
    {URL_TYPE_HELP, ""},
    {URL_TYPE_FIXED, URL_HELP_CENTRE "/hc"},
    {URL_TYPE_SUPPORT, ""},
    {URL_TYPE_WIKI, "Game_updates"},
    {URL_TYPE_WIKI, ""},  // 20: URL_ID_WIKI
    {URL_TYPE_NEWS, "2"},
    {URL_TYPE_NEWS, "4"},
    {URL_TYPE_NEWS, "5"},
    {URL_TYPE_NEWS, "1"},
    {URL_TYPE_NEWS, "3"},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},  // 30
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, ACCOUNT_HOME},
    {URL_TYPE_FIXED, URL_SIBLING_SITE "/"},
    {URL_TYPE_HELP, "articles/115015910888-Error-Code-45"},
    {URL_TYPE_NEWS_ANY_PAGE, "11"},  // 40
    {URL_TYPE_NEWS_ANY_PAGE, "12"},
    {URL_TYPE_NEWS_ANY_PAGE, "13"},
    {URL_TYPE_NEWS_ANY_PAGE, "14"},
    {URL_TYPE_NEWS_ANY_PAGE, "15"},
    {URL_TYPE_NEWS_ANY_PAGE, "16"},
    {URL_TYPE_NEWS_ANY_PAGE, "17"},
    {URL_TYPE_NEWS_ANY_PAGE, "18"},
    {URL_TYPE_FIXED, URL_WEB_STORE "/"},
    {URL_TYPE_NEWS_ANY_PAGE, "20"},
    {URL_TYPE_NEWS_ANY_PAGE, "21"},  // 50
    {URL_TYPE_NEWS_ANY_PAGE, "23"},
};

// Indexed by language. Languages without a code of their own here share "en", so the code cannot
// be turned back into a language index.
const char* const s_languageAbbrev[URL_LANGUAGES] = {"en", "en", "fr", "de", "en", "es",
                                                     "en", "en", "en", "en", "en"};

// The publisher's FAQ pages: own ones for French, German, a second English
// market and Spanish; a regional portal's password recovery for language 8.
constexpr const char* SUPPORT_FAQ_DEFAULT = URL_SUPPORT_SITE "/faq";
// Chosen by language index rather than by LanguageCode, because language 4 has the code "en" but a
// page of its own. A new language page has to be added here as well as in the code table.
const char* SupportPage(int language) {
    switch (language) {
        case 2:
            return URL_SUPPORT_SITE "/fr/faq";
        case 3:
            return URL_SUPPORT_SITE "/de/faq";
        case 4:
            return URL_SUPPORT_SITE "/en-gb/faq";
        case 5:
            return URL_SUPPORT_SITE "/es/faq";
        case 8:
            return URL_SUPPORT_SITE "/portal/password-recovery";
        default:
            return SUPPORT_FAQ_DEFAULT;
    }
}

// Indexed by DNS_BASE_GAME and DNS_BASE_PLATFORM, so the order must match those constants.
const char* const s_dnsBaseNames[] = {"verdanthold.net", "platform.verdanthold.net"};

std::atomic<int> s_language{LANGUAGE_INVALID};

// The language of the addresses: before start-up has set one (an early
// alert's help link), the first.
int Language() {
    int language = s_language.load();
    // The unsigned cast lets one comparison reject both ends: LANGUAGE_INVALID (-1) becomes
    // 4294967295, which is not below 11, and so answers 0.
    return unsigned(language) < URL_LANGUAGES ? language : 0;
}

const char* LanguageCode() {
    return s_languageAbbrev[Language()];
}

}  // namespace

void UrlSetLanguage(int language) {
    // Passing LANGUAGE_INVALID stores 0 and does not return to the unset state, so after the first
    // call the stored value is always a valid index.
    if (language < 0 || language >= int(URL_LANGUAGES))
        language = 0;
    s_language.store(language);
}

int UrlGetLanguage() {
    // Returns the stored value without the fallback of Language(), so a caller can tell an unset
    // language from language 0.
    return s_language.load();
}

void UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* dst) {
    ASSERT_TEXT(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERT_TEXT(urlId < URL_IDS, "urlId < arrsize(s_urls)");
    ASSERT_TEXT(pageName, "pageName");
    ASSERT_TEXT(chars > 0, "chars > 0");
    ASSERT_TEXT(dst, "buffer");
    const UrlData& url = s_urls[urlId];
    switch (url.type) {
        case URL_TYPE_PRODUCT:
            // Empty data gets a format of its own, since the first one would leave two slashes in
            // a row before the language code.
            if (url.data[0])
                StrPrintf(dst, chars, "%s/%s/%s", URL_PRODUCT_SITE, url.data, LanguageCode());
            else
                StrPrintf(dst, chars, "%s/%s", URL_PRODUCT_SITE, LanguageCode());
            break;
        case URL_TYPE_ACCOUNT:
            StrPrintf(dst, chars, "%s/%s", URL_ACCOUNT_SITE, url.data);
            break;
        case URL_TYPE_NEWS:
            ASSERT_TEXT(!pageName[0], "!pageName[0]");
            [[fallthrough]];
        case URL_TYPE_NEWS_ANY_PAGE:
            StrPrintf(dst, chars, "%s/herald/default.php?id=%s&lang=%s", URL_PRODUCT_SITE, url.data,
                      LanguageCode());
            break;
        case URL_TYPE_FIXED:
            ASSERT_TEXT(!pageName[0], "!pageName[0]");
            StrCopy(dst, url.data, chars);
            break;
        case URL_TYPE_HELP: {
            ASSERT_TEXT(!pageName[0], "!pageName[0]");
            // The help site takes "en-us" for language 0 only; other languages that share the code
            // "en" get plain "en" in the path. Empty data leaves the address ending in a slash,
            // which is the start page of that language.
            const char* code = Language() == 0 ? "en-us" : LanguageCode();
            StrPrintf(dst, chars, "%s/hc/%s/%s", URL_HELP_CENTRE, code, url.data);
            break;
        }
        case URL_TYPE_WIKI: {
            // The caller's page wins over the entry's own, and "Main_Page" is the last resort.
            // URL_ID_WIKI has empty data, so UrlGet on it gives the main page, while UrlGetSearch
            // passes its query here as the page.
            const char* page = pageName[0] ? pageName : url.data[0] ? url.data : "Main_Page";
            StrPrintf(dst, chars, "%s/wiki/%s", URL_WIKI, page);
            break;
        }
        case URL_TYPE_SUPPORT:
            StrCopy(dst, SupportPage(Language()), chars);
            break;
        default:
            FATAL_SWITCH(url.type);
    }
}

void UrlGet(unsigned urlId, unsigned chars, char* dst) {
    UrlGetPage(urlId, "", chars, dst);
}

void UrlEscape(char* dst, const char* src, unsigned chars) {
    ASSERT_TEXT(chars, "chars");
    unsigned used = 0;
    for (; *src; ++src) {
        // Plain char may be signed; as unsigned, byte 0xC3 splits into 12 and 3 and becomes "%C3"
        // instead of giving a negative value to the shift.
        unsigned char ch = static_cast<unsigned char>(*src);
        char out[3];
        unsigned size = 1;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
            ch == '_') {
            out[0] = char(ch);
        } else if (ch == ' ') {
            out[0] = '+';
        } else {
            out[0] = '%';
            out[1] = StrHexDigit(ch >> 4);
            out[2] = StrHexDigit(ch & 15);
            size = 3;
        }
        // Using >= keeps one place for the terminator. The first character that does not fit ends
        // the copy, even if a later one would: "a&b" with chars 4 gives "a", because 1 + 3 reaches
        // 4.
        if (used + size >= chars)
            break;
        for (unsigned i = 0; i < size; ++i)
            dst[used++] = out[i];
    }
    dst[used] = 0;
}

unsigned UrlEscapeSize(const char* src) {
    // The worst case is three characters for every byte, plus the terminator, so "a&" asks for 7
    // and UrlEscape never stops early in a buffer of this size.
    return 3 * StrLen(src) + 1;
}

// Converts to UTF-8 first because the escaping works byte by byte: é becomes the bytes C3 A9 and
// then "%C3%A9". The "?search=" prefix is added after escaping, so its own '?' and '=' stay as
// they are.
void UrlGetSearch(const char16_t* searchText, unsigned chars, char* dst) {
    ASSERT_TEXT(searchText && searchText[0], "searchText[0]");
    TArray<char> utf8;
    utf8.SetCount(Utf8Size(searchText));
    StrToUtf8(utf8.Ptr(), searchText, utf8.Count());
    TArray<char> escaped;
    escaped.SetCount(UrlEscapeSize(utf8.Ptr()));
    UrlEscape(escaped.Ptr(), utf8.Ptr(), escaped.Count());
    char pageName[256];
    StrPrintf(pageName, sizeof(pageName), "?search=%s", escaped.Ptr());
    UrlGetPage(URL_ID_WIKI, pageName, chars, dst);
}

static std::atomic<UrlOpenProc> s_openProc{nullptr};

void UrlSetOpenProc(UrlOpenProc proc) {
    s_openProc.store(proc);
}

static bool OpenWebAddress(const char* url) {
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // UrlSetOpenProc runs in between.
    UrlOpenProc proc = s_openProc.load();
    if (!proc) {
        LogMsg(LOG_ERROR, "No browser to open a web address with");
        return false;
    }
    return proc(url);
}

bool UrlOpen(unsigned urlId) {
    char url[URL_OPEN_CHARS];
    UrlGet(urlId, URL_OPEN_CHARS, url);
    ASSERT_TEXT(url[0], "url[0]");
    // The text lives in this function's stack buffer, so the procedure must copy whatever it needs
    // after it returns. The same holds for the temporary array in UrlOpenStringW.
    return OpenWebAddress(url);
}

bool UrlOpenString(const char* url) {
    ASSERT_TEXT(url && url[0], "url[0]");
    return OpenWebAddress(url);
}

bool UrlOpenStringW(const char16_t* url) {
    ASSERT_TEXT(url && url[0], "url[0]");
    TArray<char> utf8;
    utf8.SetCount(Utf8Size(url));
    StrToUtf8(utf8.Ptr(), url, utf8.Count());
    return OpenWebAddress(utf8.Ptr());
}

// ---------------------------------------------------------------------------
// DnsName

int DnsNameBuild(unsigned dnsBase, const char16_t* prefix, uint32_t number, int instance,
                 unsigned chars, char16_t* dst, uint32_t flags) {
    ASSERT_TEXT(dnsBase < sizeof(s_dnsBaseNames) / sizeof(s_dnsBaseNames[0]),
                "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    // Zero-filled, so the format below inserts nothing when the instance is left out. Prefix
    // "File" with number 3 gives "File3." and the base name for instance 1, and "File3.2." and the
    // base name for instance 2.
    char16_t instanceText[4] = {};
    if (instance != 1 || (flags & DNS_NAME_FLAG_INSTANCE))
        StrPrintf(instanceText, 4, u".%d", instance);
    // The format is wide but the base names are narrow strings, hence %S for that one argument.
    return StrPrintf(dst, chars, u"%s%u%s.%S%s", prefix, number, instanceText,
                     s_dnsBaseNames[dnsBase], (flags & DNS_NAME_FLAG_ROOTED) ? u"." : u"");
}

const char* DnsNameGetBase(unsigned dnsBase) {
    ASSERT_TEXT(dnsBase < sizeof(s_dnsBaseNames) / sizeof(s_dnsBaseNames[0]),
                "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    return s_dnsBaseNames[dnsBase];
}

// ---------------------------------------------------------------------------
// Base64

static constexpr char s_base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the values 0 to 63, so it cannot be mistaken for a decoded character.
constexpr uint8_t BASE64_MARK = 127;

// 128 entries: the alphabet to 0-63, '-' also to 63, everything else the mark.
static constexpr struct Base64Table {
    uint8_t value[128];
    // The table is filled at compile time. The marks must go in first, since the alphabet and '-'
    // then overwrite their own entries.
    constexpr Base64Table() : value() {
        for (uint8_t& v : value)
            v = BASE64_MARK;
        for (unsigned i = 0; i < 64; ++i)
            value[uint8_t(s_base64Alphabet[i])] = uint8_t(i);
        value[uint8_t('-')] = 63;
    }
} s_base64Table;

uint32_t Base64Encode(uint32_t srcBytes, const void* srcData, uint32_t dstChars, char* dstData) {
    ASSERT_TEXT(srcData || !srcBytes, "srcData");
    ASSERT_TEXT(dstData, "dstData");
    ASSERT_TEXT(dstChars >= Base64EncodeSize(srcBytes), "dstChars >= Base64EncodeSize(srcChars)");
    const uint8_t* src = static_cast<const uint8_t*>(srcData);
    char* out = dstData;
    uint32_t i = 0;
    for (; i + 3 <= srcBytes; i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes from the top: "Man" is 0x4D616E,
        // which gives 19, 22, 5 and 46, or "TWFu".
        uint32_t group = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8 | src[i + 2];
        *out++ = s_base64Alphabet[group >> 18];
        *out++ = s_base64Alphabet[(group >> 12) & 63];
        *out++ = s_base64Alphabet[(group >> 6) & 63];
        *out++ = s_base64Alphabet[group & 63];
    }
    uint32_t left = srcBytes - i;
    if (left) {
        // The second byte is read only when it exists, and the missing bits count as zero. "M"
        // becomes "TQ==" and "Ma" becomes "TWE=".
        uint32_t group = uint32_t(src[i]) << 16 | (left == 2 ? uint32_t(src[i + 1]) << 8 : 0);
        *out++ = s_base64Alphabet[group >> 18];
        *out++ = s_base64Alphabet[(group >> 12) & 63];
        *out++ = left == 2 ? s_base64Alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out++ = 0;
    // The terminator is counted, so "Man" returns 5 and empty input returns 1.
    return uint32_t(out - dstData);
}

char Base64CharOf(unsigned value) {
    ASSERT_TEXT(value < 64, "value < 64");
    return s_base64Alphabet[value];
}

int Base64ValueOf(uint32_t ch) {
    // Stricter than Base64Decode: the table maps '-' to 63, so it has to be turned away here. The
    // range test must come before the lookup, as the table has 128 entries.
    if (ch >= 128 || ch == '-')
        return -1;
    uint8_t value = s_base64Table.value[ch];
    return value == BASE64_MARK ? -1 : value;
}

static uint8_t Base64Value(char ch) {
    // Without the cast, a byte above 127 could be negative where char is signed; it would pass the
    // range test and index before the table.
    unsigned char byte = static_cast<unsigned char>(ch);
    return byte < 128 ? s_base64Table.value[byte] : BASE64_MARK;
}

uint32_t Base64Decode(uint32_t srcChars, const char* srcData, uint32_t dstChars, void* dstData) {
    ASSERT_TEXT(srcData || !srcChars, "srcData");
    ASSERT_TEXT(dstData, "dstData");
    ASSERT_TEXT(dstChars >= Base64DecodeSize(srcChars), "dstChars >= Base64DecodeSize(srcChars)");
    uint8_t* out = static_cast<uint8_t*>(dstData);
    uint32_t written = 0;
    // i never exceeds srcChars, so the subtraction cannot wrap, whereas i + 4 could for a length
    // near the 32-bit limit. Fewer than four characters write nothing.
    for (uint32_t i = 0; srcChars - i >= 4; i += 4) {
        // The first two characters are taken as they come, marks included.
        uint8_t v0 = Base64Value(srcData[i]);
        uint8_t v1 = Base64Value(srcData[i + 1]);
        uint8_t v2 = Base64Value(srcData[i + 2]);
        uint8_t v3 = Base64Value(srcData[i + 3]);
        // Each output byte joins the low bits of one value to the high bits of the next, and the
        // cast drops the excess. For "TWFu", 19 << 2 | 22 >> 4 is 77, the letter 'M'.
        out[written++] = uint8_t(v0 << 2 | v1 >> 4);
        // Stops the whole decode, not just this group, so nothing after the padding is read.
        // "TQ==" yields one byte here, and "TWE=" yields two at the next check.
        if (v2 == BASE64_MARK)
            break;
        out[written++] = uint8_t(v1 << 4 | v2 >> 2);
        if (v3 == BASE64_MARK)
            break;
        out[written++] = uint8_t(v2 << 6 | v3);
    }
    return written;
}
