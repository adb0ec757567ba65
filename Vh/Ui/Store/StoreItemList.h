// Store items as tiles, and the lists of them:
// - StoreItemTileProc (create parameter the item index): the item's picture
//   (child 0, "ImgItem", the hover outline pushed on it), its list name
//   (child 1), the selection ring (child 2, while the tile's item is the one
//   whose details show) and a small icon (child 3). Style
//   STORE_TILE_STYLE_COMPACT leaves out icon and ring (the start page's
//   lists); STORE_TILE_STYLE_LARGE shows a 200-unit picture instead of 128.
//   The picture appears as soon as its file is ready (STORE_MSG_FILE_READY
//   of that file id, never another's). A left press broadcasts the item's
//   category (STORE_MSG_SET_CATEGORY) and then its details
//   (STORE_MSG_ITEM_SHOW_DETAILS), in that order, so that a list of the
//   other category slides in before the details show.
// - StoreFillStartList fills a start page list: the full list or the
//   featured set chosen by the account's promotion bits (the first bit set
//   of STORE_PROMO_SALE_49_53, _SALE_71_80_99, _SALE_19_61, 0x4000, 0x10000
//   picks the set), a compact tile per item that fits the region and is
//   offered.
// - StoreCategoryListProc: the shown category's tiles in a scrolling view
//   under the category header (StoreCategoryHeaderProc), ordered by display
//   rank. A category change slides the list up out of view on a spring
//   (0.125 s); once out it is refilled and slides back. Cart changes refill
//   it in place, keeping the scroll position.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t STORE_TILE_STYLE_COMPACT = 0x2000;
constexpr uint32_t STORE_TILE_STYLE_LARGE = 0x4000;
// Tile children.
constexpr uint32_t STORE_TILE_CHILD_PICTURE = 0;
constexpr uint32_t STORE_TILE_CHILD_NAME = 1;
constexpr uint32_t STORE_TILE_CHILD_SELECTION = 2;
constexpr uint32_t STORE_TILE_CHILD_ICON = 3;
// Tile messages: p2 a uint32_t* receiving the item; p1 the selected item.
constexpr uint32_t STORE_TILE_MSG_GET_ITEM = FRAME_MSG_EX;
constexpr uint32_t STORE_TILE_MSG_SELECT = FRAME_MSG_EX + 1;
// p2 a uint32_t* receiving the file the picture was last made of (0: none).
constexpr uint32_t STORE_TILE_MSG_GET_PICTURE = FRAME_MSG_EX + 2;
// The category header: p1 the category (0, 1) or STORE_CATEGORY_NONE.
constexpr uint32_t STORE_CATEGORY_HEADER_MSG_SET = FRAME_MSG_EX;
constexpr uint32_t STORE_CATEGORY_NONE = 2;
// The category list's child: the scrolling view.
constexpr uint32_t STORE_CATEGORY_LIST_CHILD_VIEW = 0;
// The list's slide (tests): p2 a float[2] receiving the spring's value and
// target.
constexpr uint32_t STORE_CATEGORY_LIST_MSG_GET_SLIDE = FRAME_MSG_EX;

// The start page lists.
constexpr uint32_t STORE_START_LIST_FULL = 0;
constexpr uint32_t STORE_START_LIST_FEATURED = 1;
constexpr uint32_t STORE_START_LIST_CHILD = 1;  // the section's frame list

// The store's icon art (16 x 16), the category titles.
constexpr uint32_t STORE_ICON_ART = 219520;
constexpr uint32_t STORE_TEXT_CATEGORY_0 = 32943;
constexpr uint32_t STORE_TEXT_CATEGORY_1 = 32944;
constexpr float STORE_CATEGORY_SLIDE_SECONDS = 0.125f;
constexpr float STORE_CATEGORY_TITLE_FADE_SECONDS = 0.125f;

uint32_t StoreItemTileProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreCategoryListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreCategoryHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Fills child STORE_START_LIST_CHILD (a frame list) of the section with the
// list (STORE_START_LIST_FULL or _FEATURED; another is a caller error).
void StoreFillStartList(FrameId section, uint32_t list);
// The items of a start list in order, 101 (STORE_NO_ITEM) for a skipped
// entry, for the promotion bits given; *count receives their number.
const uint32_t* StoreStartListItems(uint32_t list, uint32_t promotionBits, uint32_t* count);
// The category list's display rank of an item (99 when not listed).
uint32_t StoreCategoryRank(uint32_t item);
// The item a tile shows (STORE_NO_ITEM for another frame).
uint32_t StoreTileItem(FrameId tile);
