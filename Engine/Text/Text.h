// Coded text: language-independent text as 16-bit words that name a string
// of the string files by number and carry the values filled into it; only
// the decoder turns it into display text. This module so far builds coded
// strings (segments with typed parameters, joined) in the calling thread's
// scratch buffers or in a caller-owned growable buffer.
//
// Word format:
// - A string is one or more segments; every segment after the first is
//   introduced by TEXT_CONCAT_CODED.
// - TEXT_TERM_FINAL ends the whole string and is always its last word;
//   TEXT_TERM_INTERMEDIATE ends a literal run or a nested coded string.
// - A number is written in base 0x7F00, most significant digit first, every
//   digit but the last as 0x8100 + d and the last as 0x100 + d.
// - A segment is a string id (a number) followed by parameters: a tag word
//   0x100 + t and its value. Tags 1..6 carry numbers, 7..9 literal text
//   (each "[", "]" and "\" escaped with "\", then TEXT_TERM_INTERMEDIATE),
//   10..12 a nested coded string (its words without the final terminator,
//   then TEXT_TERM_INTERMEDIATE).
//
// Invariants:
// - A scratch result stays valid until the next TextRecycleScratch on the
//   same thread; whoever keeps it longer copies it.
// - Coded strings are plain data and may be copied between threads.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <initializer_list>

constexpr char16_t TEXT_TERM_FINAL = 0;
constexpr char16_t TEXT_TERM_INTERMEDIATE = 1;
constexpr char16_t TEXT_CONCAT_CODED = 2;
constexpr char16_t TEXT_CONCAT_LITERAL = 3;
constexpr char16_t TEXT_WORD_VALUE_BASE = 0x100;
constexpr char16_t TEXT_WORD_BIT_MORE = 0x8000;
constexpr uint32_t TEXT_NUMBER_BASE = 0x7F00;
constexpr unsigned TEXT_SCRATCH_KEEP = 16;  // free scratch buffers kept by a recycle

// Parameter tags.
constexpr unsigned TEXT_PARAM_NUM1 = 1;     // ..6
constexpr unsigned TEXT_PARAM_STR1 = 7;     // ..9, literal text
constexpr unsigned TEXT_PARAM_CODED1 = 10;  // ..12, coded text

// One (tag, value) parameter of TextEncodeFormat.
struct TextParam {
    unsigned tag;
    uint32_t number;          // tags 1..6 and 13..15
    const char16_t* text;     // tags 7..9: literal text; 10..12: coded text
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
// Moves every scratch buffer of this thread to the free list and frees all
// but TEXT_SCRATCH_KEEP of the free ones.
void TextRecycleScratch();

// The same on a caller-owned buffer, which keeps its storage between uses
// (an empty buffer holds no string). Encode replaces the buffer's string;
// Append adds a segment to it and Concat a whole coded string (non-empty).
using TextBuffer = TArray<char16_t>;
void TextEncodeIdBuf(TextBuffer* buffer, uint32_t stringId);
void TextEncodeFormatBuf(TextBuffer* buffer, uint32_t stringId,
                         std::initializer_list<TextParam> params);
void TextAppendIdBuf(TextBuffer* buffer, uint32_t stringId);
void TextAppendFormatBuf(TextBuffer* buffer, uint32_t stringId,
                         std::initializer_list<TextParam> params);
void TextConcatBuf(TextBuffer* buffer, const char16_t* coded);
