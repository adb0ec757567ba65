/*
 * Checks the text and font tables: which column of the built-in texts a language may use, the
 * texts themselves, the string files, the fonts and the text styles. The column choice is tested
 * first with plain numbers and later through the process locale, which the lookup reads from the
 * environment. Column 0 is English and is the fallback in both paths.
 */
#include "Vh/Const/ConstText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

TEST(ConstText, BuiltInTextColumnByCodePageClassAndLanguage) {
    // A language gets its own column only if the code page can show its letters; otherwise column
    // 0 is used. Traditional Chinese shows language 6 but simplified Chinese does not, as the two
    // are separate columns. Language 11 has no column, so even Unicode gives 0.
    struct Case {
        unsigned codePageClass, language, column;
    } cases[] = {
        {CONST_CODEPAGE_WESTERN, 3, 3},   // German on a western code page
        {CONST_CODEPAGE_CYRILLIC, 3, 0},  // German on a Cyrillic one
        {CONST_CODEPAGE_WESTERN, 2, 2},
        {CONST_CODEPAGE_WESTERN, 5, 5},
        {CONST_CODEPAGE_WESTERN, 1, 0},
        {CONST_CODEPAGE_KOREAN, 1, 1},
        {CONST_CODEPAGE_TRADITIONAL_CHINESE, 6, 6},
        {CONST_CODEPAGE_SIMPLIFIED_CHINESE, 6, 0},
        {CONST_CODEPAGE_SIMPLIFIED_CHINESE, 7, 7},
        {CONST_CODEPAGE_JAPANESE, 8, 8},
        {CONST_CODEPAGE_CENTRAL_EUROPEAN, 9, 9},
        {CONST_CODEPAGE_CYRILLIC, 10, 10},
        {CONST_CODEPAGE_OTHER, 4, 0},
        {CONST_CODEPAGE_WESTERN, 0, 0},
        // A Unicode character set shows every language's own column.
        {CONST_CODEPAGE_UNICODE, 1, 1},
        {CONST_CODEPAGE_UNICODE, 3, 3},
        {CONST_CODEPAGE_UNICODE, 10, 10},
        {CONST_CODEPAGE_UNICODE, 11, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstTxtEmbGetColumn(c.codePageClass, c.language), c.column)
            << c.codePageClass << " " << c.language;
}

TEST(ConstText, BuiltInTextsAreUtf8InEveryColumn) {
    for (uint32_t text = 0; text < TEXTEMBS; ++text) {
        std::set<std::string> seen;
        for (unsigned column = 0; column < CONST_TXTEMB_COLUMNS; ++column) {
            const char* s = ConstTxtEmbGetTextInColumn(text, column);
            // This must stop the test on null, because building a std::string from a null pointer
            // is undefined.
            ASSERT_NE(s, nullptr);
            EXPECT_GT(std::string(s).size(), 0u);
            seen.insert(s);
        }
        // Some translations may be equal, but if all columns matched, the text would not have been
        // translated at all.
        EXPECT_GT(seen.size(), 1u);
        // A column past the last falls back to English.
        EXPECT_STREQ(ConstTxtEmbGetTextInColumn(text, CONST_TXTEMB_COLUMNS),
                     ConstTxtEmbGetTextInColumn(text, 0));
    }
    EXPECT_STREQ(ConstTxtEmbGetTextInColumn(5, 10), "Текст 5");
    EXPECT_NE(ConstTxtEmbGetText(0), nullptr);
}

TEST(ConstText, DefaultSetBits) {
    const uint32_t* set = ConstTextGetDefaultSet();
    std::set<unsigned> bits;
    for (unsigned bit = 0; bit < 32 * CONST_DEFAULT_SET_WORDS; ++bit)
        if (set[bit / 32] & (1u << (bit % 32)))
            bits.insert(bit);
    std::set<unsigned> expected = {115, 371, 372};
    for (unsigned bit = 398; bit <= 407; ++bit)
        expected.insert(bit);
    EXPECT_EQ(bits, expected);
}

TEST(ConstText, StringFilesOfEveryLanguage) {
    // One set is shared by all languages, so a file used by two languages fails just like one
    // repeated within a language.
    std::set<uint32_t> files;
    for (uint32_t language = 0; language < CONST_TEXT_LANGUAGES; ++language) {
        const ConstArchiveName* names = ConstTextGetFileIds(language);
        for (uint32_t i = 0; i < CONST_STRING_FILES; ++i)
            EXPECT_TRUE(files.insert(ConstArchiveNameFileId(names[i].chars)).second);
    }
    EXPECT_EQ(files.count(0), 0u);
    uint32_t count = 0;
    const uint32_t* order = ConstTextGetRegisteredLanguages(&count);
    // The order is part of the check: 17 comes before 7, so the list cannot be replaced by a
    // simple count.
    EXPECT_EQ(std::vector<uint32_t>(order, order + count),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10}));
}

TEST(ConstText, Fonts) {
    for (uint32_t font = 0; font < CONST_FONTS; ++font) {
        const ConstFont& row = *ConstFontGetData(font);
        EXPECT_LT(row.family, 9u);
        EXPECT_LT(row.style, 5u);
        EXPECT_LT(row.index, 8u);
        EXPECT_LE(row.flag, 1u);
        EXPECT_TRUE(row.size >= 12 && row.size <= 147);
        EXPECT_TRUE(row.secondSize >= 12 && row.secondSize <= 116);
        EXPECT_TRUE(row.option == 0 || row.option == 0xffffffff);
    }
    uint32_t count = 0;
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges(&count);
    ASSERT_EQ(count, CONST_GLYPH_RANGES);
    // The end is the first character not included: 0x21 to 0x7f covers the visible ASCII
    // characters up to 0x7e and leaves out the space.
    EXPECT_EQ(ranges[0].first, 0x21);
    EXPECT_EQ(ranges[0].end, 0x7f);
    EXPECT_EQ(ranges[count - 1].first, 0xff01);
    EXPECT_EQ(ranges[count - 1].end, 0xffe7);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_LT(ranges[i].first, ranges[i].end);
}

// The interface's fonts come as complete sets: every font set, size step
// and font index has one row, every row a file for each font column, no
// row forces a layout on its texts, and the sizes are those of a readable
// interface (a body font of 14 pixels at the first step; a larger step
// never gives a smaller font).
TEST(ConstText, FontsAreCompleteReadableSets) {
    std::set<uint32_t> seen;
    for (uint32_t font = 0; font < CONST_FONTS; ++font) {
        const ConstFont& row = *ConstFontGetData(font);
        EXPECT_TRUE(row.family == 0 || row.family == 1 || (row.family >= 6 && row.family <= 8))
            << "font " << font << ": set " << row.family;
        // The three numbers are packed into one key with 8 bits each for step and index. Set 6,
        // step 2, index 3 becomes 0x60203, so different rows cannot share a key while both stay
        // below 256.
        EXPECT_TRUE(seen.insert(row.family << 16 | row.style << 8 | row.index).second)
            << "font " << font << " repeats set " << row.family << " step " << row.style
            << " index " << row.index;
        EXPECT_EQ(row.flag, 0u) << "font " << font;
        EXPECT_LE(row.secondSize, 60) << "font " << font;
        for (uint32_t column = 0; column < CONST_FONT_COLUMNS; ++column)
            EXPECT_NE(ConstArchiveNameFileId(row.files[column].chars), 0u)
                << "font " << font << " column " << column;
        if (row.style > 0) {
            // Each step holds eight fonts in index order, so the same font one step smaller lies
            // eight rows back. The two assertions confirm this layout before the sizes are
            // compared.
            const ConstFont& smaller = *ConstFontGetData(font - 8);
            ASSERT_EQ(smaller.family, row.family);
            ASSERT_EQ(smaller.index, row.index);
            EXPECT_GT(row.secondSize, smaller.secondSize) << "font " << font;
        }
    }
    EXPECT_EQ(seen.size(), CONST_FONTS);
    EXPECT_EQ(ConstFontGetData(0)->secondSize, 14);
}

TEST(ConstText, TextStyles) {
    EXPECT_STREQ(ConstTxtStyleGetData(0)->tag, "Body");
    // The top byte is the opacity, and ff means fully opaque.
    EXPECT_EQ(ConstTxtStyleGetArgb(*ConstTxtStyleGetData(0)), 0xfff0f0f0u);
    EXPECT_EQ(ConstTxtStyleGetArgb(*ConstTxtStyleGetData(14)), 0xff001547u);
    EXPECT_EQ(ConstTxtStyleGetData(9)->flags, 0x10u);
    EXPECT_STREQ(ConstTxtStyleGetData(9)->tag, "BannerSub");
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        EXPECT_EQ(ConstTxtStyleGetData(style)->id, style);
        EXPECT_NE(ConstTxtStyleGetData(style)->tag, nullptr);
    }
}

TEST(ConstText, BuiltInTextColumnFollowsTheLocale) {
    struct Case {
        const char* locale;
        const char* text;
    } cases[] = {
        {"ru_RU.KOI8-R", "Текст 5"},  // a Cyrillic character set shows Russian
        {"de_DE.KOI8-R", "Text 5"},   // but not German: English instead
        {"fr_FR.UTF-8", "Texte 5"},   // UTF-8 shows every language
        {"ja_JP.UTF-8", "テキスト 5"}, {"ja_JP.ISO-8859-1", "Text 5"}, {"C", "Text 5"},
    };
    const char* saved = getenv("LC_ALL");
    // The value is copied because a later setenv may make the pointer from getenv invalid.
    const std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        // The locale changes between calls within one process, so the lookup must read it each
        // time and not keep its first answer.
        setenv("LC_ALL", c.locale, 1);
        EXPECT_STREQ(ConstTxtEmbGetText(5), c.text) << c.locale;
    }
    // A variable that was unset must be removed again, not left empty, so that later tests see the
    // environment as it was. The checks above use EXPECT, so a failed row does not skip this step.
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
