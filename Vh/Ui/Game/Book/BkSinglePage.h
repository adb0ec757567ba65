// The single-page book (book type 3, BkSinglePageBookProc): one page of
// marked-up text on the book's own art (BkSinglePageProc), 400 x 500, with
// a close button.
//
// Owns: the page's page index.
// Invariants: the book always shows page 1, the only page it has; a book
// without page definitions shows an empty page.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr float BK_SINGLE_WIDTH = 400.0f;
constexpr float BK_SINGLE_HEIGHT = 500.0f;
constexpr uint32_t BK_SINGLE_ART = 7;
constexpr uint32_t BK_SINGLE_CHILD_CLOSE = 0;
constexpr uint32_t BK_SINGLE_CHILD_PAGE = 1;
constexpr uint32_t BK_SINGLE_PAGE_CHILD_VIEW = 1;
constexpr uint32_t BK_SINGLE_PAGE_MSG_SET_PAGE = FRAME_MSG_EX + 2;   // EX 88, p1 page index
constexpr uint32_t BK_SINGLE_PAGE_MSG_GET_PAGE = FRAME_MSG_EX + 20;  // p2 int32_t*

uint32_t BkSinglePageBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // type 3
uint32_t BkSinglePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
