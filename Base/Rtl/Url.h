// Web addresses of the game's sites by URL id, the host names of the game's
// servers, and base64 text.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Url: the address of a page of the game's sites in the player's language.

constexpr unsigned URL_ID_NONE = 0;   // never valid
constexpr unsigned URL_IDS = 52;      // ids 1 .. 51
constexpr unsigned URL_ID_WIKI = 20;  // the wiki's start page; searches go here
constexpr int LANGUAGE_INVALID = -1;
constexpr unsigned URL_LANGUAGES = 11;
constexpr unsigned URL_OPEN_CHARS = 256;  // room UrlOpen builds addresses in

// Sets the language of the addresses; an index outside 0 to 10 becomes 0.
// Until it is set, UrlGetLanguage answers LANGUAGE_INVALID and the
// addresses are those of language 0.
void UrlSetLanguage(int language);
int UrlGetLanguage();

// Writes the address of urlId (cut to chars - 1 characters, terminated).
// pageName is the wiki page of wiki ids (ignored or required empty by the
// others).
void UrlGetPage(unsigned urlId, const char* pageName, unsigned chars, char* dst);
void UrlGet(unsigned urlId, unsigned chars, char* dst);
// The wiki address searching for the (UTF-8 encoded, escaped) text.
void UrlGetSearch(const char16_t* searchText, unsigned chars, char* dst);

// Copies src escaping it: letters, digits and '_' stay, a blank becomes '+',
// every other byte '%' and two upper-case hexadecimal digits. An escape that
// would not fit is left out whole; dst is always terminated.
void UrlEscape(char* dst, const char* src, unsigned chars);
// Room enough for any escaping of src, terminator included.
unsigned UrlEscapeSize(const char* src);

// Open the address in the user's browser; false when it was refused (only
// http and https addresses are opened) or could not be started.
bool UrlOpen(unsigned urlId);
bool UrlOpenString(const char* url);
bool UrlOpenStringW(const char16_t* url);

// What starts the browser: a seam the OS layer fills at start-up
// (OsRtlInstall, Base/Os/OsRtl.h). Without one no browser is started: the
// open is logged and fails.
using UrlOpenProc = bool (*)(const char* url);
void UrlSetOpenProc(UrlOpenProc proc);  // null: none

// ---------------------------------------------------------------------------
// DnsName: host names of the game's servers.

constexpr unsigned DNS_BASE_GAME = 0;           // the game's own servers
constexpr unsigned DNS_BASE_PLATFORM = 1;       // the publisher's platform servers
constexpr uint32_t DNS_NAME_FLAG_ROOTED = 1;    // a final "."
constexpr uint32_t DNS_NAME_FLAG_INSTANCE = 2;  // the instance even when it is 1

// prefix + number [+ "." + instance] + "." + base domain [+ "."]; returns the
// characters written (without the terminator).
int DnsNameBuild(unsigned dnsBase, const char16_t* prefix, uint32_t number, int instance,
                 unsigned chars, char16_t* dst, uint32_t flags);
const char* DnsNameGetBase(unsigned dnsBase);

// ---------------------------------------------------------------------------
// Base64: the standard alphabet of RFC 4648, "=" padding, no line breaks.

inline uint32_t Base64EncodeSize(uint32_t srcBytes) {
    return uint32_t(uint64_t(srcBytes) * 4 / 3 + 4);
}
inline uint32_t Base64DecodeSize(uint32_t srcChars) {
    return uint32_t(uint64_t(srcChars) * 3 / 4 + 3);
}
// Returns the characters written including the terminating 0.
uint32_t Base64Encode(uint32_t srcBytes, const void* srcData, uint32_t dstChars, char* dstData);
// Decodes groups of four characters while four remain; '-' counts as '/'; a
// third or fourth character outside the alphabet (such as '=') ends the
// text after the bytes it completes; fewer than four trailing characters
// are ignored. Returns the bytes written.
uint32_t Base64Decode(uint32_t srcChars, const char* srcData, uint32_t dstChars, void* dstData);
// One character of the standard alphabet: the character of a 6-bit value,
// and the value of a character (-1 for anything outside the 64, '-', '='
// and every non-ASCII code included).
char Base64CharOf(unsigned value);
int Base64ValueOf(uint32_t ch);
