// The page-turning book (book type 0, BkBookProc) with its two spread
// frames (BkSpreadProc), and what every book body the window hosts answers
// (the journal BkJournal.h, the grid book BkGrid.h and the single-page
// book BkSinglePage.h).
//
// Owns: the turn state of the page-turning book (CBkTurn, BkTurn.h).
// Invariants:
// - Every body answers EX 86 (a book was opened: its first view), EX 87
//   (the open book changed: keep the view) and EX 88 (items changed).
// - A spread shows the contents pages (children 4, 5) for page index 0 and
//   the picture and text pages (children 0, 1) of a book page otherwise.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t BK_BODY_MSG_OPEN = FRAME_MSG_EX;         // 86
constexpr uint32_t BK_BODY_MSG_CHANGED = FRAME_MSG_EX + 1;  // 87
constexpr uint32_t BK_BODY_MSG_ITEMS = FRAME_MSG_EX + 2;    // 88
// Tests: p2 int32_t[3] {front page, target page, turned-in page}.
constexpr uint32_t BK_BOOK_MSG_GET_TURN = FRAME_MSG_EX + 20;

enum EBkBookChild : uint32_t {
    BK_BOOK_CHILD_SPREAD_A = 0,
    BK_BOOK_CHILD_SPREAD_B = 1,
    BK_BOOK_CHILD_CLOSE = 2,
    BK_BOOK_CHILD_CONTENTS = 3,
};
enum EBkSpreadChild : uint32_t {
    BK_SPREAD_CHILD_PICTURE = 0,
    BK_SPREAD_CHILD_TEXT = 1,
    BK_SPREAD_CHILD_SHADOW = 2,
    BK_SPREAD_CHILD_SHADOW_ALT = 3,
    BK_SPREAD_CHILD_TOC_LEFT = 4,
    BK_SPREAD_CHILD_TOC_RIGHT = 5,
};
constexpr uint32_t BK_SPREAD_MSG_PLACE = FRAME_MSG_EX;         // p1 const BkSpreadPlace*
constexpr uint32_t BK_SPREAD_MSG_SET_PAGE = FRAME_MSG_EX + 1;  // p1 int32_t page index

struct BkSpreadPlace {
    float fold;
    uint32_t flat;
    uint32_t direction;
};

// The shadow bands of a spread being turned in at a fold (direction 0 or
// 1): band A ends and band B starts where its two pages meet; turning back,
// the bands swap roles (A is child 3). Their opacity fades out near both
// ends of the fold's run.
struct BkSpreadShadowPlace {
    bool shown;  // the pages are wide enough to show
    float opacity;
    float a[2];  // band A's x0, x1
    float b[2];  // band B's x0, x1
    uint32_t mirror;
    bool swapped;
};
BkSpreadShadowPlace BkSpreadShadows(float fold, uint32_t direction);

// Notifications of a body to the book window.
constexpr uint32_t BK_BODY_NOTIFY_CLOSE = 7;
constexpr uint32_t BK_BODY_NOTIFY_USE = 8;
constexpr uint32_t BK_BODY_NOTIFY_TAKE_OUT = 9;  // p1 page index
constexpr uint32_t BK_BODY_NOTIFY_PUT_IN = 10;   // p1 page index

uint32_t BkBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // type 0
uint32_t BkSpreadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
