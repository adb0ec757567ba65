// What the book bodies share of drag and drop: the drag kinds the book
// takes and gives (a page of a book, an item of the inventory), the answer
// to an item dragged over a book, the source's cursor while its drag is
// over a target, and the drag of a page picture or page item away from the
// book.
//
// Owns: nothing; the pages come from the book context.
// Invariants: a drop is answered "accept" only for an item that fills a
// page of the open book that the book is missing; the item's id comes from
// the drag's data, which is checked before it is read.
#pragma once

#include "Engine/Frame/FrameMouse.h"

#include <cstdint>

// Drag kinds (the drag's value) and answers, as the inventory's slots use
// them.
constexpr uint32_t BK_DRAG_BOOK_PAGE = 1;  // data {book item id, page number}
constexpr uint32_t BK_DRAG_ITEM = 5;       // data {item id}
constexpr uint32_t BK_DROP_REFUSE = 0;
constexpr uint32_t BK_DROP_ACCEPT = 3;
constexpr uint32_t BK_CURSOR_ACCEPT = 9075;
constexpr uint32_t BK_CURSOR_REFUSE = 8957;
constexpr uint32_t BK_CURSOR_REFUSE_IMAGE = 89820;
// How far the mouse moves from the press before a drag begins (squared).
constexpr float BK_DRAG_START_DISTANCE_SQ = 9.0f;

// The item of an item drag (kind 5); 0 for any other drag.
uint32_t BkDragItem(const FrameMsgDrag& drag);
// The page index of a missing page of the open book that the item fills;
// -1 when the item fills none or that page is in.
int32_t BkDragMissingPage(uint32_t item);
// The drop answer of a book to a drag: an item of one of its missing pages.
uint32_t BkDragQuery(const FrameMsgDrag& drag);
// The drag source's cursor for the target's answer (FRAME_MSG_DRAG_MOVE).
void BkDragFeedback(FrameId source, uintptr_t effect);
// Whether the mouse moved far enough from the press to begin a drag.
bool BkDragMovedFar(const float press[2], float x, float y);
