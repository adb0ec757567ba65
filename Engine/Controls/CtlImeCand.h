// The input-method candidate window: child 1 of the edit that owns the
// input method (a popup). It shows one page of at most ten candidates, as a
// column (with a scroll bar) or a row (with page buttons and a page
// counter), numbers them 1 to 9 and 0, highlights the input method's
// current candidate and turns clicks into input-method operations: choose
// (3) and close (2), move the page (4), or Page Up / Page Down to the
// system's keyboard input.
//
// Children by code: 0 next-page button, 1 previous-page button, 2 to 11
// the items, 13 the scroll bar, 14 the page counter. The procedures come
// from the skin record (message 87), which a class pushed above may fill.
//
// The candidate record is outside data (the input method's): a page size
// or page count above ten shows the first ten, a selection off the page
// highlights nothing, and the strings are read only inside the record.
//
// The column's scroll bar is the library's scroll bar (CtlScroll.h): range
// {0, count - 1}, the page size and the page start as its position; its
// notifications 7 to 11 move the page. A skin record may name a procedure
// derived from CtlScrollProc.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum CtlImeCandMsg : uint32_t {
    CTL_IME_CAND_MSG_UPDATE = 86,      // p1 const FrameMsgImeCandidate*
    CTL_IME_CAND_MSG_QUERY_SKIN = 87,  // hook, p2 CtlImeCandSkin*
};
constexpr uint32_t CTL_IME_CAND_CHILD_NEXT = 0;
constexpr uint32_t CTL_IME_CAND_CHILD_PREV = 1;
constexpr uint32_t CTL_IME_CAND_CHILD_FIRST = 2;  // CHILD_CANDIDATE_FIRST
constexpr uint32_t CTL_IME_CAND_CHILD_TERM = 12;  // CHILD_CANDIDATE_TERM
constexpr uint32_t CTL_IME_CAND_CHILD_SCROLL = 13;
constexpr uint32_t CTL_IME_CAND_CHILD_COUNTER = 14;
constexpr uint32_t CTL_IME_CAND_PAGE_MAX = CTL_IME_CAND_CHILD_TERM - CTL_IME_CAND_CHILD_FIRST;

struct CtlImeCandSkin {
    FrameProcFn nextPageProc;
    FrameProcFn prevPageProc;
    FrameProcFn itemProc;
    FrameProcFn scrollProc;
    FrameProcFn counterProc;
    float gapAfterPrev;      // 2
    float gapAfterScroll;    // 0
    float gapAfterCounter;   // 6
    float rowLabelWidth;     // 16
    float minColumnWidth;    // 60
    float columnLabelWidth;  // 24
};

uint32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CtlImeCandNextPageBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CtlImeCandPrevPageBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The items: a label and a literal text, selectable or not, selected or
// not; a left press on a selectable item raises CTL_IME_CAND_ITEM_NOTIFY_ACTIVATE.
enum CtlImeCandItemMsg : uint32_t {
    CTL_IME_CAND_ITEM_MSG_SET = 86,     // p1 const CtlImeCandItem*
    CTL_IME_CAND_ITEM_MSG_SELECT = 87,  // p1 flag
    CTL_IME_CAND_ITEM_MSG_GET = 88,     // p2 CtlImeCandItemState*
};
constexpr uint32_t CTL_IME_CAND_ITEM_NOTIFY_ACTIVATE = 9;
constexpr uint32_t CTL_IME_CAND_ITEM_ELEMENT_SELECTION = 1;
struct CtlImeCandItem {
    uint32_t labelNumber;
    float labelWidth;
    const char16_t* text;  // null: none
    uint32_t textLength;
    uint32_t selectable;
};
struct CtlImeCandItemState {
    uint32_t labelNumber;
    uint32_t selectable;
    uint32_t selected;
    const char16_t* text;  // the item's own, terminated
};
uint32_t CtlImeCandItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
