// The item picture: one item drawn as a square picture, a background cell
// tinted by the item's rarity, the item's icon, an overlay cell, up to two
// markers, a corner glyph and the stack count in digits, with the item's
// tooltip (GmTipItem.h) on the frame. It shows an item of the item client
// (type 0), a PvP item of the constant tables (1) or a PvP unlock (2).
// While the icon's file is not in the archive, a loader child (child 0)
// shows a placeholder and polls every 0.1 s; when the file arrives it fades
// out and the picture redraws.
//
// Every piece is a quad in unit coordinates scaled by 10/9 of the drawn
// height, its art cell chosen from the art's grid (cells numbered row by
// row; the frame and glyph cells inset by half a texel); content layers: 1
// background, 2 icon, 4 overlay, 5 markers and glyph, 6 digits.
//
// Invariants:
// - m_itemId 0 means no item: only the overlay (and the background) draw
//   and the tooltip is cleared. A PvP item whose row names no icon file
//   becomes no item when set; so does an item the item client does not
//   know, at the next draw.
// - The stack count comes from the server: a count above 9999 shows as
//   9999 (logged once per picture and item). The override of EX 88 is our
//   callers' (at most ITEM_STACK_SIZE_MAX or -1, asserted), as are item
//   id 0 and a type of GM_CTL_ITEM_TYPES or more when asking for the
//   icon's file.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_CTL_ITEM_TYPES = 3;
constexpr uint32_t ITEM_STACK_SIZE_MAX = 250;
constexpr uint32_t GM_CTL_ITEM_COUNT_SHOWN_MAX = 9999;
constexpr uint32_t GM_CTL_ITEM_RARITY_PREF = 88;

enum EGmCtlItemType : uint32_t {
    GM_CTL_ITEM_TYPE_ITEM = 0,
    GM_CTL_ITEM_TYPE_PVP_ITEM = 1,
    GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2,
};

// Display flags.
constexpr uint32_t GM_CTL_ITEM_FLAG_NO_BACKGROUND = 0x3;
constexpr uint32_t GM_CTL_ITEM_FLAG_CELL_3 = 0x4;
constexpr uint32_t GM_CTL_ITEM_FLAG_FADED = 0x8;
constexpr uint32_t GM_CTL_ITEM_FLAG_COUNT = 0x20;
constexpr uint32_t GM_CTL_ITEM_FLAG_MARKER_A = 0x40;
constexpr uint32_t GM_CTL_ITEM_FLAG_MARKER_B = 0x80;
constexpr uint32_t GM_CTL_ITEM_FLAG_TIP_ABOVE = 0x100;
constexpr uint32_t GM_CTL_ITEM_FLAG_BLANK = 0x200;
constexpr uint32_t GM_CTL_ITEM_FLAG_KEEP_TIP = 0x400;
constexpr uint32_t GM_CTL_ITEM_FLAG_OVERLAY_1 = 0x800;
constexpr uint32_t GM_CTL_ITEM_FLAG_CELL_2 = 0x1000;

enum EGmItemImageMsg : uint32_t {
    GM_ITEM_IMAGE_MSG_GET_ITEM = FRAME_MSG_EX,       // p2 uint32_t* out
    GM_ITEM_IMAGE_MSG_GET_COUNT = FRAME_MSG_EX + 1,  // p2 uint32_t* out
    GM_ITEM_IMAGE_MSG_SET_COUNT = FRAME_MSG_EX + 2,  // p1 override or (uint32_t)-1
    GM_ITEM_IMAGE_MSG_SET_FLAGS = FRAME_MSG_EX + 3,  // p1 display flags
    GM_ITEM_IMAGE_MSG_SET_GLYPH = FRAME_MSG_EX + 4,  // p1 character code
    GM_ITEM_IMAGE_MSG_SET_ITEM = FRAME_MSG_EX + 5,   // p1 const GmCtlItemImageSetItem*
    GM_ITEM_IMAGE_MSG_SET_SIZE = FRAME_MSG_EX + 6,   // p1 const float[2]
    GM_ITEM_IMAGE_MSG_GET_LOOK = FRAME_MSG_EX + 7,   // p2 GmCtlItemImageLook* (tests)
};

// Create record (null: no flags, no item).
struct GmCtlItemImageCreate {
    uint32_t displayFlags;
    uint32_t variant;
    uint32_t itemId;
    uint32_t type;
};
struct GmCtlItemImageSetItem {
    uint32_t variant;
    uint32_t itemId;
    uint32_t type;
};

// What one draw shows.
struct GmCtlItemImageLook {
    bool background;
    uint32_t backgroundCell;
    uint32_t backgroundColor;
    uint32_t overlayCell;
    bool icon;
    uint32_t iconAlpha;
    uint32_t marker;    // 0 none, 1 A, 2 B
    int32_t glyphCell;  // -1 none
    uint32_t digitCount;
    uint32_t digits[4];  // most significant first
};

// The art files (archive content) and their grids.
constexpr uint32_t GM_CTL_ITEM_ART_FRAME = 265601;
constexpr uint32_t GM_CTL_ITEM_ART_GLYPHS = 265602;
constexpr uint32_t GM_CTL_ITEM_ART_OVERLAY = 265603;
constexpr uint32_t GM_CTL_ITEM_ART_DIGITS = 265604;
constexpr uint32_t GM_CTL_ITEM_ART_MARKER = 265605;
constexpr uint32_t GM_CTL_ITEM_ART_BLANK = 265606;
constexpr uint32_t GM_CTL_ITEM_ART_PLACEHOLDER = 265607;

constexpr uint32_t GM_CTL_ITEM_LAYER_BACKGROUND = 1;
constexpr uint32_t GM_CTL_ITEM_LAYER_ICON = 2;
constexpr uint32_t GM_CTL_ITEM_LAYER_OVERLAY = 4;
constexpr uint32_t GM_CTL_ITEM_LAYER_MARKS = 5;
constexpr uint32_t GM_CTL_ITEM_LAYER_DIGITS = 6;
constexpr uint32_t GM_CTL_ITEM_CHILD_LOADER = 0;

uint32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The loader child; create record GmCtlItemLoaderCreate.
struct GmCtlItemLoaderCreate {
    uint32_t itemId;
    uint32_t type;
};
uint32_t GmCtlItemLoaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The cell of a corner glyph's character code, -1 for none.
int32_t GmCtlItemImageGlyphCell(uint32_t code);
// The background colour of an item's flags.
uint32_t GmCtlItemImageRarityColor(uint32_t itemFlags);
// The look of a draw: hasItem and the item's flags, whether rarity colours
// are on (preference 88) and the count shown (already clamped).
GmCtlItemImageLook GmCtlItemImageGetLook(uint32_t displayFlags, uint32_t glyph, bool hasItem,
                                         uint32_t itemFlags, bool rarity, uint32_t count);
// Whether the icon's file is in the archive (asserts an item id and a type).
bool GmCtlItemImageIconAvailable(uint32_t itemId, uint32_t type);
