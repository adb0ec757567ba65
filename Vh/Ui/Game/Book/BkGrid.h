// The grid book (book type 2, BkGridBookProc): a game dialog of 256 x 256
// whose grid (BkGridProc) shows one cell (BkGridCellProc) per page, three
// per row. A page item dropped on the dialog is put in; a present page that
// may be taken out is dragged from its cell to the inventory.
//
// Owns: each cell's page index and its press.
// Invariants:
// - The grid holds one cell per page the book defines; a book without page
//   definitions shows an empty grid in its 256 x 256 dialog.
// - A missing page's picture is greyed and half transparent, and its tip is
//   the tip of the carried item that would fill it (none without one).
// - Only a present page whose definition allows it (flag 0x4) can be
//   dragged out.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr float BK_GRID_BOOK_SIZE = 256.0f;
constexpr float BK_GRID_CELL_SIZE = 64.0f;
constexpr uint32_t BK_GRID_COLUMNS = 3;
constexpr uint32_t BK_GRID_BOOK_CHILD_BACKGROUND = 0;
constexpr uint32_t BK_GRID_BOOK_CHILD_GRID = 1;
constexpr uint32_t BK_GRID_CHILD_LIST = 0;
constexpr uint32_t BK_GRID_CELL_CHILD_BACKGROUND = 0;
constexpr uint32_t BK_GRID_CELL_CHILD_PICTURE = 3;
constexpr uint32_t BK_GRID_MSG_FILL = FRAME_MSG_EX;           // EX 86 to the grid
constexpr uint32_t BK_GRID_CELL_MSG_SET_PAGE = FRAME_MSG_EX;  // p1 page index
// Page flags: the picture is a composite's, the page can be taken out.
constexpr uint32_t BK_PAGE_FLAG_COMPOSITE = 0x1;
constexpr uint32_t BK_PAGE_FLAG_TAKE_OUT = 0x4;

// Where the grid puts the cell at `index` (0-based, page order) of `count`
// cells of `cell` size: rows of three from the top of a list `height` high.
void BkGridCellOffset(uint32_t index, const float cell[2], float height, float out[2]);
// The grid's size for `count` cells.
void BkGridSize(uint32_t count, const float cell[2], float out[2]);

uint32_t BkGridBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // book type 2
uint32_t BkGridProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkGridCellProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
