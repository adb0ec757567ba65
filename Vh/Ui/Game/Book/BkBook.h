// A book page's spread: the picture page on the left (the page's picture,
// the buttons to take the page out and to use the book) and the text page
// on the right (title, body and number of a present page; for a missing
// page the art, what it takes and the button to put it in). Both are pages
// over the book's paper (BkPageProc, BkPage.h).
//
// Owns: each page's page index; the text page's last shown page (its body
// scrolls back to the top only for another page).
// Invariants:
// - The text page of the book's last page draws no turning corner; every
//   other text page and the picture page draw theirs.
// - What a page shows comes from the book context's page lookups alone, so
//   a page without a definition shows nothing rather than asserting.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t BK_TEXT_PAGE_MSG_SET_MISSING = FRAME_MSG_EX;   // p1 missing flag
constexpr uint32_t BK_BOOK_PAGE_MSG_SET_PAGE = FRAME_MSG_EX + 2;  // p1 page index
// Whether the page draws its turning corner (tests): p2 uint32_t*.
constexpr uint32_t BK_BOOK_PAGE_MSG_GET_CORNER = FRAME_MSG_EX + 20;

enum EBkTextPageChild : uint32_t {
    BK_TEXT_PAGE_CHILD_STATE = 0,
    BK_TEXT_PAGE_CHILD_DIVIDER = 1,
    BK_TEXT_PAGE_CHILD_ART = 2,
    BK_TEXT_PAGE_CHILD_BODY = 3,
    BK_TEXT_PAGE_CHILD_PUT_IN = 4,
    BK_TEXT_PAGE_CHILD_TITLE = 5,
    BK_TEXT_PAGE_CHILD_MISSING = 6,
    BK_TEXT_PAGE_CHILD_NUMBER = 7,
};
constexpr uint32_t BK_TEXT_MISSING = 69949;
constexpr uint32_t BK_TEXT_PUT_IN = 69948;
constexpr uint32_t BK_BOOK_NOTIFY_PUT_IN = 7;  // p1 page index

enum EBkPicturePageChild : uint32_t {
    BK_PICTURE_PAGE_CHILD_TAKE_OUT = 0,
    BK_PICTURE_PAGE_CHILD_USE = 1,
    BK_PICTURE_PAGE_CHILD_DIVIDER = 2,
    BK_PICTURE_PAGE_CHILD_PICTURE = 3,
    BK_PICTURE_PAGE_CHILD_HEADER = 4,
};

uint32_t BkPicturePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkTextPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
