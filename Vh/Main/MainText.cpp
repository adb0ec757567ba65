// The text of the game data: the string files of every language the
// interface registers (UiLanguageRegisterFiles), and the frame fonts and
// text styles for the frame text.
#include "Engine/Frame/FrameText.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Main/MainInt.h"
#include "Vh/Ui/UiLanguage.h"

#include <string>

namespace {

// The frame text's tables, made once from the game data.
FrameFontRecord s_fonts[CONST_FONTS];
// Each font's record points at its own row here and at the shared s_fontRanges, so both arrays
// must outlive s_fonts.
const char16_t* s_fontFiles[CONST_FONTS][CONST_FONT_COLUMNS];
uint32_t s_fontRanges[CONST_GLYPH_RANGES][2];
FrameTextStyle s_styles[CONST_TEXT_STYLES];
// Owns the widened tag text that s_styles points into; changing a string after its style is built
// can leave that pointer dangling.
std::u16string s_styleTags[CONST_TEXT_STYLES];
FrameTextTables s_tables;

void InstallFrameTextTables() {
    uint32_t rangeCount = 0;
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges(&rangeCount);
    // Ranges beyond CONST_GLYPH_RANGES are dropped; with fewer, the rows never filled stay {0, 0}
    // from static initialisation.
    for (uint32_t r = 0; r < rangeCount && r < CONST_GLYPH_RANGES; ++r) {
        s_fontRanges[r][0] = ranges[r].first;
        s_fontRanges[r][1] = ranges[r].end;
    }
    for (uint32_t i = 0; i < CONST_FONTS; ++i) {
        const ConstFont& font = *ConstFontGetData(i);
        for (uint32_t f = 0; f < CONST_FONT_COLUMNS; ++f)
            s_fontFiles[i][f] = font.files[f].chars;
        s_fonts[i] = FrameFontRecord{font.family,
                                     font.style,
                                     font.index,
                                     font.flag,
                                     {font.size, uint32_t(font.secondSize)},
                                     CONST_FONT_COLUMNS,
                                     s_fontFiles[i],
                                     s_fontRanges,
                                     int32_t(font.option)};
    }
    for (uint32_t i = 0; i < CONST_TEXT_STYLES; ++i) {
        const ConstTextStyle& style = *ConstTxtStyleGetData(i);
        // Widens one char to one char16_t with no decoding, which preserves ASCII tags only. The
        // tag must be non-null and terminated, since its length is measured here.
        s_styleTags[i].assign(style.tag, style.tag + std::char_traits<char>::length(style.tag));
        // An empty tag becomes null, not a pointer to an empty string.
        s_styles[i] = FrameTextStyle{style.font, style.flags, ConstTxtStyleGetArgb(style),
                                     s_styleTags[i].empty() ? nullptr : s_styleTags[i].c_str()};
    }
    s_tables = FrameTextTables{s_fonts, CONST_FONTS, s_styles, CONST_TEXT_STYLES};
    // Runs last, once every row is filled; it passes the address of s_tables, not a copy.
    FrameSetTextTables(&s_tables);
}

}  // namespace

void MainTextInstall() {
    UiLanguageRegisterFiles();
    InstallFrameTextTables();
}
