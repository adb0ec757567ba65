// Tabbed pages: several pages, each a child frame of the owner's procedure,
// and one tab button per page; exactly one page is shown at a time and its
// tab is checked. Tabs sit in a row along the top edge, shrinking to fit or
// wrapping into several rows; pages fill the rest.
//
// Codes: the page with child code c (0 or more) has its tab at child code ~c
// (always negative), so a code tells the two apart. A skin answers
// CTL_PAGE_MSG_GET_METRICS with the row's metrics and the skin classes to
// push on every page and tab; each pushed class index is the frame's user
// word.
//
// Invariants: the first page added becomes the current one without a
// notification; selecting the current page changes nothing; the shrinking
// row's layout ends after at most one pass per tab and one more, also when
// there is no room at all (the tabs then get their minimum width).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000;  // no tab row below two tabs
constexpr uint32_t CTL_PAGE_STYLE_HEIGHT_OF_PAGE = 0x8000;   // height follows the current page
constexpr uint32_t CTL_PAGE_STYLE_WIDTH_OF_PAGE = 0x10000;   // width follows the current page
constexpr uint32_t CTL_PAGE_STYLE_WRAP_TABS = 0x20000;       // rows instead of shrinking

enum CtlPageMsg : uint32_t {
    CTL_PAGE_MSG_ADD_PAGE = 86,         // p1 const CtlPageItem*, p2 FrameId* page or null
    CTL_PAGE_MSG_DISABLE_PAGE = 87,     // p1 page code: disables its tab
    CTL_PAGE_MSG_ENABLE_PAGE = 88,      // p1 page code
    CTL_PAGE_MSG_GET_CURRENT = 89,      // p2 uint32_t* page code (-1: none)
    CTL_PAGE_MSG_GET_PAGE_FRAME = 90,   // p1 page code, p2 FrameId*
    CTL_PAGE_MSG_GET_PAGE_CODE = 91,    // p1 tab code, p2 uint32_t* page code
    CTL_PAGE_MSG_IS_PAGE_ENABLED = 92,  // p1 page code, p2 uint32_t*
    CTL_PAGE_MSG_SELECT = 93,           // p1 page code; no notification
    CTL_PAGE_MSG_GET_METRICS = 94,      // hook, p1 tab row hidden, p2 CtlPageMetrics*
};
enum CtlPageNotify : uint32_t {
    CTL_PAGE_NOTIFY_SELECTED = 7,     // p1 the page code, selected by its tab
    CTL_PAGE_NOTIFY_PAGE_NOTIFY = 8,  // p1 const CtlPageNotifyRecord*
};

// p1 of CTL_PAGE_MSG_ADD_PAGE.
struct CtlPageItem {
    uintptr_t tabCreateParam;  // the tab button's create parameter (its caption)
    uint32_t pageStyles;
    uint32_t code;  // 0 or more
    FrameProcFn pageProc;
    uintptr_t pageCreateParam;
};

// The answer of CTL_PAGE_MSG_GET_METRICS.
struct CtlPageMetrics {
    FrameProcFn pageSkin;  // pushed on every page (null: an empty entry)
    FrameProcFn tabSkin;   // pushed on every tab
    float inset;           // left of the first tab
    float gap;             // between tabs
    float rowGap;          // between the tab row and the pages
    float tabHeight;
    float minTabWidth;
};

// p1 of CTL_PAGE_NOTIFY_PAGE_NOTIFY.
struct CtlPageNotifyRecord {
    uint32_t pageCode;
    uint32_t notifyId;
    uintptr_t p1;
};

inline bool CtlPageIsTabCode(uint32_t code) {
    return int32_t(code) < 0;
}

uint32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem& item);
FrameId CtlPageGetPageFrame(FrameId frameId, uint32_t pageCode);
uint32_t CtlPageGetPageCode(FrameId frameId, uint32_t tabCode);
bool CtlPageIsPageEnabled(FrameId frameId, uint32_t pageCode);
uint32_t CtlPageGetCurrent(FrameId frameId);
void CtlPageSelect(FrameId frameId, uint32_t pageCode);
