// Text tables: the string files of each text language, the decoder's
// default set, the built-in texts of the native windows, the UI fonts with
// their glyph ranges, and the text styles.
//
// Invariants:
// - Built-in texts are UTF-8, one column per language 0..10; column 0
//   (English) is always present and is the fallback.
// - Every text style's id equals its index; its tag is never null (an empty
//   tag means the style has no markup tag).
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

constexpr uint32_t CONST_TEXT_LANGUAGES = 18;
constexpr uint32_t CONST_STRING_FILES = 99;     // string files of one language
constexpr uint32_t CONST_TEXT_REGISTERED = 12;  // languages registered at UI start-up
constexpr uint32_t TEXTEMBS = 72;
constexpr uint32_t CONST_TXTEMB_COLUMNS = 11;
constexpr uint32_t CONST_FONTS = 200;
constexpr uint32_t CONST_FONT_COLUMNS = 13;
constexpr uint32_t CONST_GLYPH_RANGES = 13;
constexpr uint32_t CONST_TEXT_STYLES = 15;
constexpr uint32_t CONST_DEFAULT_SET_WORDS = 16;  // a 512-bit set

// Code-page classes of the locale's character set (see ConstTxtEmbGetColumn).
constexpr unsigned CONST_CODEPAGE_OTHER = 0;
constexpr unsigned CONST_CODEPAGE_WESTERN = 1;
constexpr unsigned CONST_CODEPAGE_KOREAN = 2;
constexpr unsigned CONST_CODEPAGE_TRADITIONAL_CHINESE = 3;
constexpr unsigned CONST_CODEPAGE_SIMPLIFIED_CHINESE = 4;
constexpr unsigned CONST_CODEPAGE_JAPANESE = 5;
constexpr unsigned CONST_CODEPAGE_CENTRAL_EUROPEAN = 6;
constexpr unsigned CONST_CODEPAGE_CYRILLIC = 7;
constexpr unsigned CONST_CODEPAGE_UNICODE = 8;  // shows every column

struct ConstTxtEmb {
    uint32_t id;
    const char* text[CONST_TXTEMB_COLUMNS];  // UTF-8
};

struct ConstFont {
    uint32_t family;     // 0..8
    uint32_t style;      // 0..4
    uint32_t index;      // 0..7
    uint32_t flag;       // 0 or 1
    uint32_t size;       // 12..147
    int32_t secondSize;  // 12..116
    uint32_t option;     // 0 or 0xffffffff
    ConstArchiveName files[CONST_FONT_COLUMNS];
};

struct ConstGlyphRange {
    char16_t first;
    char16_t end;
};

struct ConstTextStyle {
    uint32_t id;
    uint32_t font;
    uint32_t flags;
    uint32_t red, green, blue;
    const char* tag;  // markup tag; "" when none
};

// The string files of a text language; each null-free.
const ConstArchiveName* ConstTextGetFileIds(uint32_t language);
// The languages whose string files UI start-up registers, in order.
const uint32_t* ConstTextGetRegisteredLanguages(uint32_t* count);
const uint32_t* ConstTextGetDefaultSet();

// The column of the built-in texts for a code-page class and a user language
// (0..10): the language's own where the class can show it, else 0.
unsigned ConstTxtEmbGetColumn(unsigned codePageClass, unsigned language);
// A built-in text in the column of this machine's locale.
const char* ConstTxtEmbGetText(uint32_t textEmb);
// A built-in text in the given column.
const char* ConstTxtEmbGetTextInColumn(uint32_t textEmb, unsigned column);

const ConstFont* ConstFontGetData(uint32_t font);
const ConstGlyphRange* ConstFontGetGlyphRanges(uint32_t* count);

const ConstTextStyle* ConstTxtStyleGetData(uint32_t style);
// The style's colour as ARGB with alpha 255.
uint32_t ConstTxtStyleGetArgb(const ConstTextStyle& style);
