// The book's contents: a contents entry (BkTocEntryProc) is one line of the
// table of contents for a page index, with the page's state button, its
// title, dot leaders and page number.
//
// Owns: the entry's page index.
// Invariants:
// - A present page shows the fixed present look; a missing page whose item
//   the player carries offers to put it in (row 2 in the journal, else 4,
//   following the mouse); a missing page without its item shows nothing and
//   takes no mouse input.
// - The journal (book type 1) shows neither page numbers nor leaders; the
//   leaders show only while more than two font heights of width are left
//   beside the title.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EBkTocEntryChild : uint32_t {
    BK_TOC_ENTRY_CHILD_STATE = 0,
    BK_TOC_ENTRY_CHILD_TITLE = 1,
    BK_TOC_ENTRY_CHILD_LEADERS = 2,
    BK_TOC_ENTRY_CHILD_NUMBER = 3,
};
constexpr uint32_t BK_TOC_ENTRY_MSG_SET_PAGE = FRAME_MSG_EX;  // p1 page index
constexpr uint32_t BK_TOC_NOTIFY_STATE = 7;                   // put the page in
constexpr uint32_t BK_TOC_NOTIFY_TITLE = 8;                   // open the page

// The contents page (BkTocPageProc) over the book's paper: a range of
// contents entries, or, for an empty range, the book's picture and title.
enum EBkTocPageChild : uint32_t {
    BK_TOC_PAGE_CHILD_DIVIDER = 0,
    BK_TOC_PAGE_CHILD_PICTURE = 1,
    BK_TOC_PAGE_CHILD_VIEW = 2,
    BK_TOC_PAGE_CHILD_TITLE = 3,
    BK_TOC_PAGE_CHILD_HEADER = 4,
};
struct BkTocRange {
    uint32_t min;  // the first page index
    uint32_t max;  // past the last; min = max: empty
    uint32_t side;
};
constexpr uint32_t BK_TOC_PAGE_MSG_SET_RANGE = FRAME_MSG_EX + 2;  // p1 const BkTocRange*
// The contents ranges for the book context's page count (page definitions
// + 1, the contents counted): left pages 1 to 9,
// right pages 10 to 18.
BkTocRange BkTocLeftRange(uint32_t pageCount);
BkTocRange BkTocRightRange(uint32_t pageCount);

uint32_t BkTocPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkTocEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
