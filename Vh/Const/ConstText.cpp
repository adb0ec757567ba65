/*
 * Holds the constant tables of the text system, such as languages, fonts, glyph ranges, styles and
 * embedded texts, and hands out pointers into them. Only the embedded texts involve a choice: the
 * system's codeset class and the user's language select a column, and column 0 stands in when that
 * column cannot be shown or has no text. Table indices are asserted, not corrected.
 */
#include "Vh/Const/ConstText.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/SysInfo.h"

// Needed only while the generated data is read; undefining it afterwards keeps so short a macro
// name out of the code below.
#define N(id) ConstMakeArchiveName(id)
#include "Vh/Const/Gen/ConstTextData.inc"
#undef N

static_assert(arrsize(s_fileId) == CONST_TEXT_LANGUAGES && arrsize(s_txtEmb) == TEXTEMBS &&
                  arrsize(s_font) == CONST_FONTS,
              "text table counts");

// A position in this list is not a language id: position 8 holds language 17.
static constexpr uint32_t s_registeredLanguages[CONST_TEXT_REGISTERED] = {0, 1, 2,  3, 4, 5,
                                                                          6, 8, 17, 7, 9, 10};

// Bits 115, 371, 372 and 398..407.
static constexpr uint32_t s_defaultSet[CONST_DEFAULT_SET_WORDS] = {
    0,
    0,
    0,
    1u << (115 - 96),
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    (1u << (371 - 352)) | (1u << (372 - 352)),
    0x3ffu << (398 - 384),
    0,
    0,
    0,
};

// The ranges are not in ascending order (0xac00 comes before 0x4e00), so a search has to try them
// one by one.
static constexpr ConstGlyphRange s_glyphRanges[CONST_GLYPH_RANGES] = {
    {0x21, 0x7f},     {0xa1, 0xff},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266b},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312a}, {0x3131, 0x318f}, {0xac00, 0xd7a4},
    {0x4e00, 0x9fa6}, {0xf900, 0xfa6b}, {0xff01, 0xffe7},
};

// The first number of each row repeats its index. Styles are fetched by index, so moving a row
// changes what existing indices mean.
static constexpr ConstTextStyle s_textStyle[CONST_TEXT_STYLES] = {
    {0, 0, 0, 240, 240, 240, "Body"},
    {1, 1, 0, 255, 255, 255, "Emphasis"},
    {2, 0, 0, 180, 180, 180, "Deemphasis"},
    {3, 0, 0x42, 255, 234, 184, ""},
    {4, 0, 0x42, 160, 160, 160, ""},
    {5, 0, 0x42, 255, 245, 223, ""},
    {6, 2, 0x40, 255, 241, 215, ""},
    {7, 3, 0x40, 255, 245, 223, "Header1"},
    {8, 4, 0x40, 255, 234, 184, "Header2"},
    {9, 6, 0x10, 235, 215, 160, "BannerSub"},
    {10, 7, 0x10, 255, 235, 180, ""},
    {11, 5, 0x40, 240, 240, 240, ""},
    {12, 0, 0, 15, 15, 15, ""},
    {13, 3, 0, 0, 10, 32, ""},
    {14, 4, 0, 0, 21, 71, ""},
};

const ConstArchiveName* ConstTextGetFileIds(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_fileId), "index < arrsize(s_fileId)");
    return s_fileId[index];
}

const uint32_t* ConstTextGetRegisteredLanguages(uint32_t* count) {
    ASSERT_TEXT(count, "count");
    *count = CONST_TEXT_REGISTERED;
    return s_registeredLanguages;
}

const uint32_t* ConstTextGetDefaultSet() {
    return s_defaultSet;
}

unsigned ConstTxtEmbGetColumn(unsigned codePageClass, unsigned language) {
    // Must come before s_needs is indexed, which has an entry only for languages that have a
    // column.
    if (language >= CONST_TXTEMB_COLUMNS)
        return 0;
    // The class each language's own column needs.
    static constexpr unsigned s_needs[CONST_TXTEMB_COLUMNS] = {
        CONST_CODEPAGE_OTHER,
        CONST_CODEPAGE_KOREAN,
        CONST_CODEPAGE_WESTERN,
        CONST_CODEPAGE_WESTERN,
        CONST_CODEPAGE_WESTERN,
        CONST_CODEPAGE_WESTERN,
        CONST_CODEPAGE_TRADITIONAL_CHINESE,
        CONST_CODEPAGE_SIMPLIFIED_CHINESE,
        CONST_CODEPAGE_JAPANESE,
        CONST_CODEPAGE_CENTRAL_EUROPEAN,
        CONST_CODEPAGE_CYRILLIC,
    };
    // A Unicode codeset can show every language; any other only those of its own class. On a
    // Western codeset, language 3 keeps column 3, while language 1, which needs Korean, falls back
    // to column 0.
    if (codePageClass == CONST_CODEPAGE_UNICODE || codePageClass == s_needs[language])
        return language;
    return 0;
}

const char* ConstTxtEmbGetTextInColumn(uint32_t textEmb, unsigned column) {
    ASSERT_TEXT(textEmb < TEXTEMBS, "textEmb < TEXTEMBS");
    // A column out of range is treated like a missing translation, whereas a bad text id asserts.
    const char* text = column < CONST_TXTEMB_COLUMNS ? s_txtEmb[textEmb].text[column] : nullptr;
    return text ? text : s_txtEmb[textEmb].text[0];
}

// The codeset class is passed on unconverted, so OsGetCodesetClass has to use the CONST_CODEPAGE_*
// numbering.
const char* ConstTxtEmbGetText(uint32_t textEmb) {
    return ConstTxtEmbGetTextInColumn(
        textEmb, ConstTxtEmbGetColumn(OsGetCodesetClass(), OsGetUserLanguage()));
}

const ConstFont* ConstFontGetData(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_font), "index < arrsize(s_font)");
    return &s_font[index];
}

const ConstGlyphRange* ConstFontGetGlyphRanges(uint32_t* count) {
    ASSERT_TEXT(count, "count");
    *count = CONST_GLYPH_RANGES;
    return s_glyphRanges;
}

const ConstTextStyle* ConstTxtStyleGetData(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_textStyle), "index < arrsize(s_textStyle)");
    return &s_textStyle[index];
}

// Alpha is fixed at 0xff, fully opaque. Style 7 with 255, 245, 223 gives 0xfffff5df.
uint32_t ConstTxtStyleGetArgb(const ConstTextStyle& style) {
    return 0xff000000u | (style.red << 16) | (style.green << 8) | style.blue;
}
