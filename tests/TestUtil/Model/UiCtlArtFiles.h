// Test helper: the art of the game's controls (Vh/Ui/Controls), written
// into the test archive of UiModelFiles.h under the archive file ids the
// controls load, each of its listed size. Every art is cut into cells (the
// images of an image list, or the thirds of a nine-sliced or stretched art)
// and every cell is one flat, opaque colour of its own, so that a pixel test
// can tell which art, and which cell of it, shows where.
#pragma once

#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlEditBox.h"
#include "Vh/Ui/Game/CharCreate/CrChapter.h"
#include "Vh/Ui/Game/CharCreate/CrProfession.h"
#include "Vh/Ui/Game/CharCreate/CrSex.h"
#include "Vh/Ui/Game/CharCreate/CrState.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <cstdint>
#include <vector>

// One art file: its size and its cells (cell size 0: thirds of the art). A
// hollow art (the frames drawn around a colour of the program's choosing)
// has a transparent middle cell; a ring art is transparent beyond its ring
// of that many pixels at the edges (a border whose thirds do not fall on
// whole pixels, so that the stretched middle shows nothing of its sides).
// A cell-ring art is transparent inside each cell beyond a ring of that
// many pixels at the cell's edges (frames laid over a picture).
struct UiCtlArtFile {
    uint32_t fileId;
    uint32_t width, height;
    uint32_t cellWidth, cellHeight;
    bool hollow = false;
    uint32_t ring = 0;
    uint32_t cellRing = 0;
};

inline const std::vector<UiCtlArtFile>& UiCtlArtFiles() {
    static const std::vector<UiCtlArtFile> files = {
        // The floating dialog.
        {UI_CTL_DLG_ART_PLAIN, 128, 128, 0, 0},
        {UI_CTL_DLG_ART_TITLE, 128, 32, 0, 0},
        {UI_CTL_DLG_ART_BODY, 128, 128, 0, 0},
        {UI_CTL_DLG_ART_BODY_FILLED, 128, 128, 0, 0, true},
        {UI_CTL_DLG_ART_BODY_RESIZE_X, 128, 128, 0, 0},
        {UI_CTL_DLG_ART_BODY_RESIZE_Y, 128, 128, 0, 0},
        {UI_CTL_DLG_ART_BODY_RESIZE, 128, 128, 0, 0},
        {UI_CTL_DLG_ART_BUTTONS, 128, 16, 16, 16},
        // The standard backgrounds, the stat background and the divider.
        {UI_CTL_BACKGROUND_ART, 32, 32, 0, 0},
        {UI_CTL_BACKGROUND_ART_2, 32, 32, 0, 0},
        {UI_CTL_BACKGROUND_ART_3, 32, 32, 0, 0},
        {UI_CTL_BACKGROUND_ART_4, 32, 32, 0, 0},
        {UI_CTL_BACKGROUND_ART_INSET, 32, 32, 0, 0},
        {UI_CTL_BACKGROUND_ART_OVERLAY, 32, 32, 0, 0},
        {UI_CTL_DIVIDER_ART, 32, 4, 0, 0},
        {UI_CTL_DIVIDER_ART_ALT, 32, 4, 0, 0},
        {UI_CTL_DIVIDER_ART_GAP, 32, 16, 0, 0},
        // Buttons and the banner label.
        {UI_CTL_BTN_ART_UP, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_DOWN, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_DISABLED, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_FIRST_UP, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_FIRST_DOWN, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_SECOND_UP, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_SECOND_DOWN, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_SMALL_UP, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_SMALL_DOWN, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_SMALL_DISABLED, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_HIGHLIGHT, 32, 32, 0, 0},
        {UI_CTL_BTN_ART_CHECK, 128, 32, 21, 21},
        {UI_CTL_BANNER_ART, 512, 32, 0, 0},
        {UI_CTL_BTN_EXPAND_ART, 32, 32, 16, 16},
        {UI_CTL_ARROW_BTN_ART_PRESSED, 32, 32, 0, 0},
        {UI_CTL_ARROW_BTN_ART_HOVER, 32, 32, 0, 0},
        {UI_CTL_ARROW_BTN_ART_CHECK, 64, 64, 32, 32},
        // The tabbed pages: the page and its tabs.
        {UI_CTL_PAGE_ART_PAGE, 32, 32, 0, 0},
        {UI_CTL_PAGE_ART_TAB, 32, 32, 0, 0},
        {UI_CTL_PAGE_ART_TAB_CHECKED, 32, 32, 0, 0},
        // The drop list, scroll bar and slider skins.
        {UI_CTL_DROPLIST_ART_BOX, 128, 32, 0, 0},
        {UI_CTL_DROPLIST_ART_OPEN, 128, 32, 0, 0},
        {UI_CTL_DROPLIST_ART_DISABLED, 128, 32, 0, 0},
        {UI_CTL_DROPLIST_ART_GLOW, 32, 32, 0, 0},
        {UI_CTL_DROPLIST_ART_POPUP, 32, 32, 0, 0},
        {UI_CTL_SCROLL_ART_ARROWS, 64, 16, 16, 16},
        {UI_CTL_SCROLL_ART_ARROWS_H, 64, 16, 16, 16},
        {UI_CTL_SCROLL_ART_TRACK, 16, 16, 0, 0},
        {UI_CTL_SCROLL_ART_TRACK_H, 16, 16, 0, 0},
        {UI_CTL_SCROLL_ART_THUMB, 16, 16, 0, 0},
        {UI_CTL_SCROLL_ART_THUMB_H, 16, 16, 0, 0},
        {UI_CTL_SCROLL_ART_THIN_TRACK, 8, 8, 0, 0},
        {UI_CTL_SCROLL_ART_THIN_TRACK_H, 8, 8, 0, 0},
        {UI_CTL_SCROLL_ART_THIN_THUMB, 8, 8, 0, 0},
        {UI_CTL_SCROLL_ART_THIN_THUMB_H, 8, 8, 0, 0},
        {UI_CTL_SLIDER_ART_TRACK, 32, 16, 0, 0},
        {UI_CTL_SLIDER_ART_TRACK_DISABLED, 32, 16, 0, 0},
        {UI_CTL_SLIDER_ART_THUMB, 32, 32, 0, 0},
        {UI_CTL_SLIDER_ART_THUMB_DISABLED, 32, 32, 0, 0},
        // The edit box's field looks and input-method indicators, the
        // bullet's two images, the auto-complete list.
        {UI_CTL_EDIT_BOX_ART_IDLE, 32, 16, 0, 0},
        {UI_CTL_EDIT_BOX_ART_FOCUSED, 32, 16, 0, 0},
        {UI_CTL_EDIT_BOX_ART_IME, 128, 128, 17, 17},
        {UI_CTL_BULLET_ART, 32, 16, 13, 13},
        {UI_CTL_AUTO_COMPLETE_ART_LIST, 32, 32, 0, 0},
        // The tooltip frame and the hint bubble.
        {UI_CTL_TIP_ART_CLOSE, 128, 16, 16, 16},
        {UI_CTL_TIP_ART_BORDER, 32, 32, 0, 0},
        {UI_CTL_TIP_ART_BORDER_FILLED, 32, 32, 0, 0, true},
        {UI_CTL_HINT_ART_STANDARD, 32, 32, 0, 0},
        {UI_CTL_HINT_ART_WARNING, 32, 32, 0, 0},
        {UI_CTL_HINT_ART_THIRD, 32, 32, 0, 0},
        {UI_CTL_HINT_ART_CLOSE, 32, 16, 16, 16},
        {UI_CTL_HINT_ART_CLOSE_WARNING, 32, 16, 16, 16},
        // The value bars: fills with the filled look left of the head and the
        // empty look right of it, borders, flashes and overlays as rings of
        // 2 pixels, the rate arrows (left, right).
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 0, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 1, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 2, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 3, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 4, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 5, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 6, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_FIRST + 7, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_SKIN_7, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_SKIN_8, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_FILL_TEAM, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_BORDER, 16, 16, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_BORDER_THIN, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_BORDER_THIN_RIGHT, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_BORDER_THIN_LEFT, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_OVERLAY_0, 16, 16, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_OVERLAY_1, 16, 16, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_OVERLAY_BOTH, 16, 16, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_RATE_ARROWS, 32, 16, 10, 16},
        {UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST + 0, 256, 16, 183, 16},
        {UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST + 1, 256, 16, 183, 16},
        {UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST + 2, 256, 16, 183, 16},
        {UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST + 3, 256, 16, 183, 16},
        {UI_CTL_PROGRESS_ART_ACTION_BORDER, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_ACTION_FLASH, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_ACTION_FLASH_2, 32, 32, 0, 0, false, 2},
        {UI_CTL_PROGRESS_ART_MARKER_BASE, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_MARKER_HEAD, 16, 16, 8, 16},
        {UI_CTL_PROGRESS_ART_MARKER_BORDER, 16, 16, 0, 0, false, 2},
        // The skill image: the frames sheet (cells laid over the icon), the
        // empty skill's icon and the effects; the animated ones are one
        // colour throughout (their first image is chosen at random).
        {GM_CTL_SK_IMAGE_FRAMES_ART, 256, 256, 56, 56, false, 0, 6},
        {GM_CTL_SK_IMAGE_EMPTY_ICON, 64, 64, 32, 32},
        {GM_CTL_SK_ART_STATES, 64, 64, 32, 32, false, 0, 4},
        {GM_CTL_SK_ART_MARK, 64, 64, 56, 56, false, 0, 4},
        {GM_CTL_SK_ART_HIGHLIGHT, 64, 64, 64, 64, false, 0, 4},
        {GM_CTL_SK_ART_USABLE, 64, 64, 64, 64, false, 0, 4},
        {GM_CTL_SK_ART_DROP_HIGHLIGHT, 64, 64, 56, 56, false, 0, 4},
        {GM_CTL_SK_ART_NOT_ALLOWED, 64, 64, 64, 64},
        {GM_CTL_SK_ART_ADRENALINE, 256, 256, 256, 256},
        {GM_CTL_SK_ART_DOWNLOAD, 64, 64, 56, 56, false, 0, 4},
        {GM_CTL_SK_ART_PENDING, 256, 256, 256, 256, false, 0, 4},
        {GM_CTL_SK_ART_PROVIDED_LINK, 128, 64, 32, 32},
        {GM_CTL_SK_ART_REQUIRED_LINK, 128, 64, 32, 32},
        {GM_CTL_SK_ART_WEAPON, 128, 128, 21, 64},
        {GM_CTL_SK_ART_FAILED, 64, 64, 56, 56, false, 0, 4},
        // Character creation: the step cells, the campaign and profession
        // cards, the fixed pictures of the sex cards.
        {CR_STATE_STEP_ART, 64, 64, 32, 32},
        {CR_CHAPTER_ART[0], 128, 128, 128, 128},
        {CR_CHAPTER_ART[1], 128, 128, 128, 128},
        {CR_CHAPTER_ART[2], 128, 128, 128, 128},
        {CR_PROFESSION_ART_BASE + 1, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 2, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 3, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 4, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 5, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 6, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 7, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 8, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 9, 64, 128, 64, 128},
        {CR_PROFESSION_ART_BASE + 10, 64, 128, 64, 128},
        {CR_SEX_ART[0], 64, 128, 64, 128},
        {CR_SEX_ART[1], 64, 128, 64, 128},
    };
    return files;
}

// The cell of pixel (x, y) (from the top-left), row by row from the top-left.
inline uint32_t UiCtlArtCellAt(const UiCtlArtFile& art, uint32_t x, uint32_t y) {
    if (!art.cellWidth)
        return (y * 3 / art.height) * 3 + x * 3 / art.width;
    const uint32_t columns = (art.width + art.cellWidth - 1) / art.cellWidth;
    return (y / art.cellHeight) * columns + x / art.cellWidth;
}

// The cell's colour: opaque, from a mix of the file id and the cell, each
// channel within 0x20..0xdf so that neither clipping nor the clear colour
// hides a cell.
inline uint32_t UiCtlArtCellColor(uint32_t fileId, uint32_t cell) {
    uint64_t z = (uint64_t(fileId) << 8 | cell) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    uint32_t argb = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8)
        argb |= uint32_t(0x20 + (z >> (shift + 8)) % 0xc0) << shift;
    return argb;
}

inline std::vector<uint32_t> UiCtlArtPixels(const UiCtlArtFile& art) {
    std::vector<uint32_t> argb(size_t(art.width) * art.height);
    for (uint32_t y = 0; y < art.height; ++y)
        for (uint32_t x = 0; x < art.width; ++x) {
            const uint32_t cell = UiCtlArtCellAt(art, x, y);
            bool inside = art.ring && x >= art.ring && y >= art.ring && x + art.ring < art.width &&
                          y + art.ring < art.height;
            if (art.cellRing && art.cellWidth) {
                const uint32_t cx = x % art.cellWidth, cy = y % art.cellHeight;
                inside = cx >= art.cellRing && cy >= art.cellRing &&
                         cx + art.cellRing < art.cellWidth && cy + art.cellRing < art.cellHeight;
            }
            argb[size_t(y) * art.width + x] =
                (art.hollow && cell == 4) || inside ? 0 : UiCtlArtCellColor(art.fileId, cell);
        }
    return argb;
}

// Every art of the controls into the archive, as TGA files.
inline void UiCtlArtWrite(CUiModelArchive* archive) {
    for (const UiCtlArtFile& art : UiCtlArtFiles())
        archive->Put(art.fileId, 0, TgaFile(art.width, art.height, UiCtlArtPixels(art)));
}
