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

uint32_t BkTocEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
