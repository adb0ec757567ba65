// Coded text: language-independent text as 16-bit words that name a string
// of the string files by number and carry the values filled into it; only
// the decoder turns it into display text. This module owns the word format,
// the functions that build coded strings (in the calling thread's scratch
// buffers or in a caller's buffer), the check of coded strings that come
// from outside and the parser's passes (TextParser.h); the string files,
// the per-thread string cache that decodes with them (TextCache.cpp), the
// grammar fix-ups (TextFixup.cpp) and the decode for marked-up display.
//
// Word format:
// - TEXT_TERM_FINAL ends the whole string and is always its last word;
//   TEXT_TERM_INTERMEDIATE ends a literal run or a nested coded string and
//   is never the last word. Words 4..9 are never valid.
// - A number is written in base 0x7F00, most significant digit first, every
//   digit but the last as 0x8100 + d and the last as 0x100 + d. String ids
//   and numeric parameters are 32-bit, keys 64-bit.
// - A string is a list of parts: segments and literal parts. A segment is a
//   string id, an optional key (recognised by TEXT_WORD_BIT_MORE in the word
//   after the id, written only by servers) and parameters: a tag word
//   0x100 + t and its value. Tags 1..6 carry numbers, 7..9 literal text
//   (each "[", "]" and "\" escaped with "\", then TEXT_TERM_INTERMEDIATE),
//   10..12 a nested coded string (its parts, then TEXT_TERM_INTERMEDIATE),
//   13..15 a number naming another text (TextResolveParamIds).
//   Every segment but a leading one is introduced by TEXT_CONCAT_CODED; a
//   literal part is TEXT_CONCAT_LITERAL, characters (10 and up),
//   TEXT_TERM_INTERMEDIATE.
//
// Invariants:
// - Every string this module returns is well formed (checked before it is
//   returned); misuse by the program asserts, outside data never does.
// - A scratch result stays valid until the next TextRecycleScratch on the
//   same thread; whoever keeps it longer copies it.
// - Coded strings are plain data and may be copied between threads; the
//   scratch buffers and the enciphered-id set belong to the calling thread.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr char16_t TEXT_TERM_FINAL = 0;
constexpr char16_t TEXT_TERM_INTERMEDIATE = 1;
constexpr char16_t TEXT_CONCAT_CODED = 2;
constexpr char16_t TEXT_CONCAT_LITERAL = 3;
constexpr char16_t TEXT_STRING_CHAR_FIRST = 10;
constexpr char16_t TEXT_WORD_VALUE_BASE = 0x100;
constexpr char16_t TEXT_WORD_BIT_MORE = 0x8000;
constexpr uint32_t TEXT_NUMBER_BASE = 0x7F00;
constexpr unsigned TEXT_SCRATCH_KEEP = 16;     // free scratch buffers kept by a recycle
constexpr unsigned TEXT_SCRATCH_GROWTH = 128;  // growth step of a scratch buffer, in words
// Coded parameters nested deeper than this are refused (and assert when the
// program builds them): outside data never drives the recursion deeper.
constexpr unsigned TEXT_MAX_NESTING = 32;

// Parameter tags.
constexpr unsigned TEXT_PARAM_NUM1 = 1;     // ..6
constexpr unsigned TEXT_PARAM_STR1 = 7;     // ..9, literal text
constexpr unsigned TEXT_PARAM_CODED1 = 10;  // ..12, coded text
constexpr unsigned TEXT_PARAM_ID1 = 13;     // ..15, a number naming another text
constexpr unsigned TEXT_PARAM_LAST = 15;

// A caller-owned coded string under construction.
using TextBuffer = TArray<char16_t>;

// One (tag, value) parameter of the Format functions.
struct TextParam {
    unsigned tag;
    uint32_t number;       // tags 1..6 and 13..15
    const char16_t* text;  // tags 7..9: zero-terminated literal text; 10..12: coded text
};

constexpr TextParam TextNum(unsigned tag, uint32_t value) {
    return {tag, value, nullptr};
}
constexpr TextParam TextStr(unsigned tag, const char16_t* text) {
    return {tag, 0, text};
}
constexpr TextParam TextCoded(unsigned tag, const char16_t* coded) {
    return {tag, 0, coded};
}

// One segment without parameters, in a scratch buffer.
const char16_t* TextEncodeId(uint32_t stringId);
// One segment with the given parameters, in a scratch buffer.
const char16_t* TextEncodeFormat(uint32_t stringId, std::initializer_list<TextParam> params);
// One segment made of the first segment's id (and key) of coded, with new
// parameters, in a scratch buffer; coded's own parameters and further parts
// are dropped.
const char16_t* TextEncodeFormatCoded(const char16_t* coded,
                                      std::initializer_list<TextParam> params);

// The same on a caller's buffer; each returns the buffer's words. Encode
// replaces the buffer's contents; Append adds a segment to the coded string
// the buffer holds (an empty buffer gets the segment alone); Concat adds the
// parts of a whole coded string.
const char16_t* TextEncodeIdBuf(TextBuffer* buffer, uint32_t stringId);
const char16_t* TextEncodeFormatBuf(TextBuffer* buffer, uint32_t stringId,
                                    std::initializer_list<TextParam> params);
const char16_t* TextAppendIdBuf(TextBuffer* buffer, uint32_t stringId);
const char16_t* TextAppendFormatBuf(TextBuffer* buffer, uint32_t stringId,
                                    std::initializer_list<TextParam> params);
const char16_t* TextConcatBuf(TextBuffer* buffer, const char16_t* coded);

// existing followed by a further part, in a scratch buffer; an existing
// string that is only TEXT_TERM_FINAL counts as empty.
const char16_t* TextAppendId(const char16_t* existing, uint32_t stringId);
const char16_t* TextAppendFormat(const char16_t* existing, uint32_t stringId,
                                 std::initializer_list<TextParam> params);
const char16_t* TextConcat(const char16_t* existing, const char16_t* coded);

// True when coded is a well-formed whole coded string that begins with a
// segment: the check for coded strings from outside. The second form reads
// at most maxWords words (the terminator included); null is never valid.
bool TextValidateCoded(const char16_t* coded);
bool TextValidateCoded(const char16_t* coded, size_t maxWords);

// Replaces every parameter of coded whose tag lies in [firstTag, lastTag]
// (numbers naming other texts; at most three tags) by what resolve makes of
// its number: a coded string becomes coded parameter 10 + (t - firstTag),
// null an empty literal parameter 7 + (t - firstTag). The result is in a
// scratch buffer; when coded or the result is malformed it is the coded
// string of id 0.
using TextResolveProc = const char16_t* (*)(uint32_t value, void* user);
const char16_t* TextResolveParamIds(const char16_t* coded, unsigned firstTag, unsigned lastTag,
                                    TextResolveProc resolve, void* user);

// Installs the set of string ids whose records are enciphered (count bits,
// little-endian bytes; copied): the encoder never writes such an id, it logs
// and writes id 0 instead. A later call must give the same count.
void TextSetEncryptedStrings(uint32_t count, const uint8_t* bits);

// Moves every scratch buffer of this thread to the free list and frees all
// but TEXT_SCRATCH_KEEP of the free ones.
void TextRecycleScratch();

// ---------------------------------------------------------------------------
// Decoding: coded text to display text. The decoder that reads the string
// files installs itself with TextSetDecoder; it may answer later and on
// another thread, once the string files it needs are there. Without one a
// decode fails at once.

// The decoded text (read during the call only), or null when the coded text
// could not be decoded.
using TextDecodeResultProc = void (*)(void* param, const char16_t* text);
struct TextDecoder {
    void* user;
    // Reads coded during the call only (a decoder that answers later keeps
    // a copy) and calls result exactly once. Called by TextDecode alone,
    // with coded text that passed TextValidateCoded.
    void (*decode)(void* user, const char16_t* coded, TextDecodeResultProc result, void* param);
};
// The caller keeps the record alive while it is installed; null: none.
void TextSetDecoder(const TextDecoder* decoder);
// Whether a decoder is installed (callers that would only fail refuse early).
bool TextHasDecoder();
// result runs exactly once: with the display text, or with null when coded
// is not well formed or no decoder is installed.
void TextDecode(const char16_t* coded, TextDecodeResultProc result, void* param);

// ---------------------------------------------------------------------------
// String files and the string cache (TextCache.cpp): the decoder of this
// module, installed by TextSetStringHost. Every language has a list of
// string files of TEXT_STRINGS_PER_FILE records each; string id n of a
// language lives in file n / TEXT_STRINGS_PER_FILE at record
// n % TEXT_STRINGS_PER_FILE. A file is read whole and all its records are
// cached; a string is freed TEXT_CACHE_KEEP_MS after its last use. Decodes
// whose strings are all cached answer inside TextDecode; the others answer
// from a later TextUpdate on the same thread. The cache is per thread: once
// some thread runs TextUpdate, a decode that would wait on a thread that
// never ran it is refused at once (null, with a log line).
//
// String file: records back to back, each (little-endian) u16 bytes (the
// whole record, at least TEXT_RECORD_HEADER), u16 base, u8 bits per
// character (1..16), u8 unused, then the payload: UTF-16 text when base is 0,
// bits 16 and the payload even; else a bit stream of bits-wide indices (the
// first in the low bits of the first byte): 0 ends the text, 1..31 a
// character of TEXT_PACK_TABLE, 32 and up base + index - 32. Records of the
// enciphered ids carry an RC4 payload keyed by their segment's key.
//
// Outside data never asserts: a malformed file is logged and its waiting
// strings get empty templates; a decode naming a string that does not exist
// or growing past TEXT_DECODED_MAX units, or whose text holds control
// characters, answers the empty text.

constexpr unsigned TEXT_STRINGS_PER_FILE = 1024;
constexpr unsigned TEXT_LANGUAGES = 18;
constexpr unsigned TEXT_RECORD_HEADER = 6;
constexpr uint32_t TEXT_CACHE_KEEP_MS = 60000;
constexpr unsigned TEXT_CACHE_EXPIRE_PER_STEP = 128;
constexpr unsigned TEXT_DECODED_MAX = 65536;
// The characters of packed indices 1..31.
constexpr char16_t TEXT_PACK_TABLE[32] = u"0123456789 \n[]%,.:-'()aeilnorst";

// What the string cache needs from above; installed once at start-up.
struct TextStringHost {
    void* user;
    // The archive file ids of a language's string files (*count of them),
    // or null when the language has none. Asked once per language.
    const uint32_t* (*getFileIds)(void* user, uint32_t language, uint32_t* count);
    // Asks the download for a file the archive lacks (once per file).
    void (*requestFile)(void* user, uint32_t fileId);
    // Optional: the whole contents of a file, or false while it is not
    // there (the data stays valid until the next call). Null: the archive's
    // file layer.
    bool (*readFile)(void* user, uint32_t fileId, const uint8_t** data, uint32_t* bytes);
};
// Installs the host (kept alive by the caller; null: no string files, so
// every decode answers the empty text) and the string cache as the decoder.
// Call before decoding and with no decode in flight.
void TextSetStringHost(const TextStringHost* host);

// Advances this thread's cache by ms: expiry, file polls, answers.
void TextUpdate(uint32_t ms);
// Every decode of this thread started with (result, param) will not answer.
void TextDecodeCancel(TextDecodeResultProc result, void* param);
// The language and gender (1 female) of decodes started afterwards.
void TextSetLanguage(uint32_t language);
uint32_t TextGetLanguage();
void TextSetGender(uint32_t gender);
// Frees this thread's cached strings, files and requests (tests, shutdown);
// no decode of this thread may be in flight.
void TextCacheReset();

// The grammar fix-up pass over literal text (characters, with the marker
// words TEXT_TERM_INTERMEDIATE and TEXT_CONCAT_LITERAL allowed between
// them): replaces every bracketed tag by what the language's rules make of
// it and writes the zero-terminated result to out (emptied first). Control
// characters other than the marker words are dropped.
void TextFixup(const char16_t* chars, size_t count, uint32_t language, uint32_t gender,
               TextBuffer* out);

// Decoding for marked-up display: as TextDecode, but every literal parameter
// and literal part (player names, chat, server literals) reaches the text as
// "<quote=N>" followed by its N characters, which the marked-up text control
// shows as written: such text never carries a link, image or other tag.
// Left as they are: a literal that is only style tags (TextIsStyleMarkup:
// how the program colours the texts it builds), so its tags take effect, and
// one that is only decimal digits (a number such as a colour, which a string
// may place inside a tag, where a quote would break the tag).
void TextDecodeMarkup(const char16_t* coded, TextDecodeResultProc result, void* param);
// The coded text TextDecodeMarkup decodes, in a scratch buffer; null when
// coded is not a well-formed coded string.
const char16_t* TextQuoteLiterals(const char16_t* coded);
// True when the count characters of a literal are one or more style tags
// and nothing else: "<c=V>", "<font=V>", "<b>", "<u>", "<s>" and their
// closing forms, names in any case, V letters, digits, "#", "@", "$" or "_".
bool TextIsStyleMarkup(const char16_t* text, size_t count);
