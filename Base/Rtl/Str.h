// Strings and text conversion: bounded string helpers with a narrow (char)
// and a wide (char16_t, UTF-16) overload of one name, the program's own
// printf-style formatter, number parsing, GUID text, tokenising and
// conversion between UTF-16 and UTF-8.
//
// Invariants:
// - Buffer sizes count characters of the buffer's own width, terminator
//   included. Every call that writes into a buffer truncates to fit and
//   always terminates it; a size of 0 writes nothing.
// - Wide text is handled as 16-bit code units; only the UTF-8 conversion
//   pairs surrogates. A high surrogate followed by a low one is one 4-byte
//   sequence, and a 4-byte sequence decodes to a surrogate pair; a lone
//   surrogate unit is its own 3-byte sequence (and decodes back to itself),
//   so any wide text round-trips unit for unit through UTF-8.
// - UTF-8 input is read strictly: an overlong form, a code point above
//   U+10FFFF or any other invalid byte never decodes to a character. Such a
//   byte is dropped by itself; the bytes after it are decoded as usual.
// - Narrow text inside the program is UTF-8 (the system's code page); the
//   formatter converts between the widths by the UTF-8 rules of this module.
//
// Formatter rules (StrPrintf and friends):
// - %s and %c take a string / character of the format's own width, %S and %C
//   one of the other width; the h prefix forces narrow, l and w force wide.
// - Integer sizes: none, h, hh and l are 32 bits or less (the program's
//   formats are written for 32-bit long), ll, L, I64, I, z, t and j are
//   64 bits; I32 is 32 bits.
// - %p prints the pointer as 16 upper-case hex digits without a prefix.
// - Floating conversions (e E f F g G a A) follow the C library; %n writes
//   nothing; an unknown conversion is copied to the output as written.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

template <class T>
class TArray;

constexpr unsigned STR_NO_LIMIT = unsigned(-1);

// A GUID as the platform keeps it in memory (little-endian words).
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

// Lengths, searches and comparisons.
unsigned StrLen(const char* str);
unsigned StrLen(const char16_t* str);
unsigned StrBytes(const char* str);      // length + 1
unsigned StrBytes(const char16_t* str);  // 2 * length + 2

// First position within maxChars holding ch; the terminator can be found.
const char* StrChr(const char* str, char ch, unsigned maxChars = STR_NO_LIMIT);
const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned maxChars = STR_NO_LIMIT);
char* StrChr(char* str, char ch, unsigned maxChars = STR_NO_LIMIT);
char16_t* StrChr(char16_t* str, char16_t ch, unsigned maxChars = STR_NO_LIMIT);
// Last position holding ch; the terminator is never found.
// The first `unit` among exactly `count` units (a NUL does not end the
// search); null when there is none. Several 8-unit blocks a step where the machine can.
const char16_t* StrFindUnit(const char16_t* text, size_t count, char16_t unit);

const char* StrRChr(const char* str, char ch);
const char16_t* StrRChr(const char16_t* str, char16_t ch);
char* StrRChr(char* str, char ch);
char16_t* StrRChr(char16_t* str, char16_t ch);

// -1, 0 or 1. Narrow characters compare as signed bytes, wide ones unsigned.
int StrCmp(const char* a, const char* b, unsigned maxChars = STR_NO_LIMIT);
int StrCmp(const char16_t* a, const char16_t* b, unsigned maxChars = STR_NO_LIMIT);
// As StrCmp with only 'A'-'Z' folded to lower case.
int StrCmpI(const char* a, const char* b, unsigned maxChars = STR_NO_LIMIT);
int StrCmpI(const char16_t* a, const char16_t* b, unsigned maxChars = STR_NO_LIMIT);
// Natural order, -1, 0 or 1, by code unit. Where both strings have an ASCII
// digit, both runs are read as numbers by StrToUnsigned's base-0 rule
// ("0x" hex, a leading 0 octal; saturated at 0xffffffff) and the walks go on
// after them. The numbers read last decide at the next place where both have
// digits again or where both strings end; a differing character before that
// decides first ("a10b" < "a9c"). Not shown to be a strict weak order: sort
// with it only through a merge sort (one that needs no more than a
// consistent answer per pair).
int StrCmpNatural(const char16_t* a, const char16_t* b);

// First occurrence of pattern; an empty pattern gives text.
const char* StrStr(const char* text, const char* pattern);
const char16_t* StrStr(const char16_t* text, const char16_t* pattern);
const char* StrStrI(const char* text, const char* pattern);
const char16_t* StrStrI(const char16_t* text, const char16_t* pattern);

// Copies and case.
void StrCopy(char* dst, const char* src, unsigned dstChars);
void StrCopy(char16_t* dst, const char16_t* src, unsigned dstChars);
unsigned StrCopyCount(char* dst, const char* src, unsigned dstChars);  // characters copied
unsigned StrCopyCount(char16_t* dst, const char16_t* src, unsigned dstChars);
void StrCopyLower(char16_t* dst, const char16_t* src, unsigned dstChars);
void StrCat(char* dst, const char* src, unsigned dstChars);
void StrCat(char16_t* dst, const char16_t* src, unsigned dstChars);
// A heap copy; the caller frees it with MemFree.
char* StrDup(const char* src);
char16_t* StrDup(const char16_t* src);
// Folds 'A'-'Z' in place over at most maxChars - 1 characters.
void StrLower(char16_t* str, unsigned maxChars = STR_NO_LIMIT);
// 'A'-'Z', 0xC0-0xD6 and 0xD9-0xDD to lower case; everything else unchanged.
char16_t CharToLower(char16_t ch);
// "0123456789ABCDEF"[value & 15]
char StrHexDigit(unsigned value);

// Formatting. Returns the characters written without the terminator;
// dstChars - 1 when the text was cut to fit; 0 for dstChars 0.
int StrPrintf(char* dst, unsigned dstChars, const char* format, ...);
int StrPrintf(char16_t* dst, unsigned dstChars, const char16_t* format, ...);
int StrPrintfV(char* dst, unsigned dstChars, const char* format, va_list args);
int StrPrintfV(char16_t* dst, unsigned dstChars, const char16_t* format, va_list args);

// Appends formatted text to a character array whose count includes its
// terminator (an array without one is taken as plain text). Afterwards the
// count includes the one terminator.
void StrPrintfAppend(TArray<char>* dest, const char* format, ...);
void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* format, ...);
void StrPrintfAppendV(TArray<char>* dest, const char* format, va_list args);
void StrPrintfAppendV(TArray<char16_t>* dest, const char16_t* format, va_list args);

// Decimal digits of value, cut to dstChars - 1; returns characters written.
unsigned StrFromUnsigned64(char* dst, unsigned dstChars, uint64_t value);
unsigned StrFromUnsigned64(char16_t* dst, unsigned dstChars, uint64_t value);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case; returns characters written.
unsigned GuidToString(const GUID& guid, char16_t* dst, unsigned dstChars);
unsigned GuidToString(const GUID& guid, char* dst, unsigned dstChars);
// Reads 32 hex digits, '-' ignored between them; on failure zeroes guid.
bool GuidFromString(GUID* guid, const char* text);
bool GuidFromString(GUID* guid, const char16_t* text);

// Number parsing with the C library's strtol family rules (leading blanks,
// sign, base 0 = by prefix, base 16 takes "0x"), results clamped to 32 bits:
// StrToInt to INT32_MIN..INT32_MAX, StrToUnsigned to 0xffffffff, where a
// negative text gives the negated value modulo 2^32. end (may be null)
// receives the position after the number, or str when there is none.
int32_t StrToInt(const char* str, const char** end, int base);
int32_t StrToInt(const char16_t* str, const char16_t** end, int base);
uint32_t StrToUnsigned(const char* str, const char** end, int base);
uint32_t StrToUnsigned(const char16_t* str, const char16_t** end, int base);
int64_t StrToInt64(const char* str, const char** end, int base);
int64_t StrToInt64(const char16_t* str, const char16_t** end, int base);
uint64_t StrToUnsigned64(const char* str, const char** end, int base);
uint64_t StrToUnsigned64(const char16_t* str, const char16_t** end, int base);
// The C library's strtod (in the "C" locale), rounded to float.
float StrToFloat(const char* str, const char** end);
float StrToFloat(const char16_t* str, const char16_t** end);

// Skips a leading "0x"/"0X", then reads exactly 2 * byteCount hex digits
// (high nibble first) into dst, skipping characters of separators (none when
// null). Any other character, the terminator included, fails with cursor
// unchanged; on success cursor moves past the last digit.
bool StrHexToBytes(const char*& cursor, unsigned byteCount, uint8_t* dst, const char* separators);
bool StrHexToBytes(const char16_t*& cursor, unsigned byteCount, uint8_t* dst,
                   const char* separators);

// Next token at cursor. Delimiters are skipped first; when a skipped
// delimiter is '"' the token is quoted and ends only at the next '"' (which is
// consumed). The cursor is left on the character that ended the token. The
// token is cut to dstChars - 1 characters. True when a token was found (an
// empty quoted token counts).
bool StrTokenize(const char16_t*& cursor, char16_t* dst, unsigned dstChars,
                 const char16_t* delimiters);
// The same into an empty array, which receives the token and a terminator.
bool StrTokenizeArray(const char16_t*& cursor, TArray<char16_t>* dest, const char16_t* delimiters);

// UTF-16 to UTF-8: 1, 2 or 3 bytes per unit, 4 per surrogate pair; stops
// before a unit (or pair) that would not fit with the terminator; returns
// bytes written without the terminator.
unsigned StrToUtf8(char* dst, const char16_t* src, unsigned dstBytes);
// Bytes StrToUtf8 needs for at most maxChars units, terminator included.
unsigned Utf8Size(const char16_t* src, unsigned maxChars = STR_NO_LIMIT);
// UTF-8 to UTF-16: 1-, 2- and 3-byte sequences give one unit, 4-byte ones a
// surrogate pair (never split by the end of dst); an invalid byte, or a
// sequence that breaks off, becomes U+FFFD. A 0 byte ends the text anywhere,
// and a sequence cut by it (or by srcBytes) is dropped. Returns units
// written without the terminator.
unsigned Utf8ToStr(char16_t* dst, const char* src, unsigned dstChars);
unsigned Utf8ToStrN(char16_t* dst, const char* src, unsigned dstChars, unsigned srcBytes);
