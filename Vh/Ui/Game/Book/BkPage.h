// The paper under every page of a book (BkPageProc, the base of the page
// kinds) and the page holder that hosts one page (BkPageHolderProc). A page
// is 256 x 450; its side (0 left, 1 right) and whether the left paper is the
// plain one choose the art, and its side and the book's type its margins.
//
// Owns: the page's side and plain flag.
// Invariants: a page whose side is not set (2) draws nothing; the paper and
// the holder take no mouse input.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr float BK_PAGE_WIDTH = 256.0f;
constexpr float BK_PAGE_HEIGHT = 450.0f;
constexpr uint32_t BK_PAGE_SIDE_NONE = 2;
constexpr uint32_t BK_PAGE_MSG_SET_PLAIN = FRAME_MSG_EX;     // p1 plain flag
constexpr uint32_t BK_PAGE_MSG_SET_SIDE = FRAME_MSG_EX + 1;  // p1 side
// p2 int32_t* (tests); clear of the page kinds' own EX 88.
constexpr uint32_t BK_PAGE_MSG_GET_ART = FRAME_MSG_EX + 21;
// The holder's message that replaces its page: p1 const BkPageHolderPage*.
constexpr uint32_t BK_PAGE_HOLDER_MSG_SET_PAGE = 0x7fffffff;

struct BkPageHolderPage {
    uint32_t styles;
    FrameProcFn proc;
    uintptr_t createParam;
};

// The paper's art for a book type, side and plain flag (-1: none).
int32_t BkPageArt(uint32_t bookType, uint32_t side, bool plain);
// The page's margins {x0, y0, x1, y1} for a book type and side.
void BkPageMargins(uint32_t bookType, uint32_t side, float margins[4]);

uint32_t BkPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkPageHolderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
