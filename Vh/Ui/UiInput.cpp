// The input glyphs. See Vh/Ui/UiInput.h.
#include "Vh/Ui/UiInput.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

// Finds the glyph that stands for a command's current input, as an image list plus an index into
// it. UiInputGetCommandArt asks UiGetGamepadFamily which device counts, looks up the first binding
// there and maps it through ButtonArt or KeyGlyphIndex. The lists sit in s_keyGlyphs and
// s_padGlyphs, are made on first use and are lent to callers until UiInputReleaseArt closes them.
constexpr uint32_t KEY_GLYPH_ART = 143032;  // 128 x 128
constexpr uint32_t KEY_GLYPH_SIZE = 24;
constexpr uint32_t KEY_GLYPH_ART_SIZE = 128;
constexpr uint32_t KEY_GLYPHS = 22;
constexpr uint32_t PAD_GLYPH_ART = 382156;  // 256 x 512
constexpr uint32_t PAD_GLYPH_SIZE = 64;

struct PadGlyphs {
    HFrameImageList list;
    uint32_t columns;
    uint32_t rows;
    uint32_t count;
};

HFrameImageList s_keyGlyphs = nullptr;
// Indexed by gamepad family. Entry 0 has no art and is not reached, as ButtonArt replaces the none
// family with the standard one. The grid agrees with the art: 4 * 64 = 256 wide, 8 * 64 = 512
// high, 32 glyphs.
PadGlyphs s_padGlyphs[GAMEPAD_FAMILY_COUNT] = {
    {nullptr, 0, 0, 0},
    {nullptr, 4, 8, 32},
    {nullptr, 4, 8, 32},
};

HFrameImageList MakeList(uint32_t art, uint32_t size, const Coord2u& artSize, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 0, 0, Coord2u{size, size}, artSize, path,
                                       count);
}

HFrameImageList KeyGlyphs() {
    if (!s_keyGlyphs)
        s_keyGlyphs = MakeList(KEY_GLYPH_ART, KEY_GLYPH_SIZE,
                               Coord2u{KEY_GLYPH_ART_SIZE, KEY_GLYPH_ART_SIZE}, KEY_GLYPHS);
    return s_keyGlyphs;
}

// The glyph of an OS key: the digits of both rows, then the function keys
// (OS codes 32..43); false for any other key.
bool KeyGlyphIndex(uint32_t osKey, uint32_t* index) {
    // Glyphs 0 to 8 are the digits 1 to 9, glyph 9 is the digit 0 and glyphs 10 to 21 are the
    // function keys. Code 49 gives 0, code 104 gives 8 and code 43 gives 43 - 22 = 21, the last of
    // the 22. The index is left untouched for other keys.
    if (osKey >= 49 && osKey <= 57)
        *index = osKey - 49;
    else if (osKey == 48 || osKey == 95)
        *index = 9;
    else if (osKey >= 96 && osKey <= 104)
        *index = osKey - 96;
    else if (osKey >= 32 && osKey <= 43)
        *index = osKey - 22;
    else
        return false;
    return true;
}

// Buttons count from 1 and glyphs from 0, so button 5 shows glyph 4. GAMEPAD_BUTTON_NONE shows the
// last glyph, 31.
void ButtonArt(uint32_t button, HFrameImageList* list, uint32_t* index) {
    ASSERT_TEXT(button < GAMEPAD_BUTTON_COUNT,
                "buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
    uint32_t family = UiGetGamepadFamily();
    // Lets UiInputGetButtonArt answer even while no pad is active.
    if (family == GAMEPAD_FAMILY_NONE)
        family = GAMEPAD_FAMILY_STANDARD;
    ASSERT_TEXT(family < GAMEPAD_FAMILY_COUNT,
                "family > GAMEPAD_FAMILY_NONE && family < GAMEPAD_FAMILY_COUNT");
    PadGlyphs& glyphs = s_padGlyphs[family];
    if (!glyphs.list)
        glyphs.list = MakeList(
            PAD_GLYPH_ART, PAD_GLYPH_SIZE,
            Coord2u{glyphs.columns * PAD_GLYPH_SIZE, glyphs.rows * PAD_GLYPH_SIZE}, glyphs.count);
    *list = glyphs.list;
    *index = button == GAMEPAD_BUTTON_NONE ? glyphs.count - 1 : button - 1;
}

}  // namespace

uint32_t UiGetGamepadFamily() {
    // No alternate input layer exists here: every pad is a standard one.
    return FrameGamepadGetActivePad() < 0 ? GAMEPAD_FAMILY_NONE : GAMEPAD_FAMILY_STANDARD;
}

// The outputs are reset before the search, so a failed call leaves no stale values behind.
bool UiInputGetCommandArt(uint32_t key, HFrameImageList* list, uint32_t* index, uint32_t* osKey,
                          UiInputBinding* binding, uint8_t* kind) {
    ASSERT_TEXT(list, "imageList");
    ASSERT_TEXT(index, "imageIndex");
    if (osKey)
        *osKey = 0;
    if (binding)
        std::memset(binding, 0, sizeof(*binding));
    *list = nullptr;
    *index = 0;
    uint8_t found = UI_INPUT_KIND_NONE;
    // With a pad active the keyboard is not tried: a command bound just to a key then has no
    // glyph.
    if (UiGetGamepadFamily() != GAMEPAD_FAMILY_NONE) {
        uint32_t at = 0;
        // Filled locally and copied out on success, so the caller's record stays zeroed when
        // nothing is bound.
        UiInputBinding pad{key, 0, 0, 0};
        if (FrameEnumGamepadBindings(key, &at, &pad.button, &pad.layer, &pad.slot)) {
            found = UI_INPUT_KIND_GAMEPAD;
            if (binding)
                *binding = pad;
            ButtonArt(pad.button, list, index);
        }
    } else {
        uint32_t at = 0;
        uint32_t bound = 0;
        if (FrameEnumOsKey(key, &at, &bound)) {
            // Set before the glyph test: a caller still learns the bound key when that key has no
            // glyph and the result is false.
            if (osKey)
                *osKey = bound;
            if (KeyGlyphIndex(bound, index)) {
                found = UI_INPUT_KIND_KEY;
                *list = KeyGlyphs();
            }
        }
    }
    if (kind)
        *kind = found;
    return found != UI_INPUT_KIND_NONE;
}

void UiInputGetButtonArt(uint32_t button, HFrameImageList* list, uint32_t* index) {
    ASSERT_TEXT(list, "imageList");
    ASSERT_TEXT(index, "imageIndex");
    ButtonArt(button, list, index);
}

// Lists handed out earlier must not be used after this. The nulls make the next request build them
// anew.
void UiInputReleaseArt() {
    if (s_keyGlyphs)
        HandleClose(HandleFrom(s_keyGlyphs));
    s_keyGlyphs = nullptr;
    for (PadGlyphs& glyphs : s_padGlyphs) {
        if (glyphs.list)
            HandleClose(HandleFrom(glyphs.list));
        glyphs.list = nullptr;
    }
}
