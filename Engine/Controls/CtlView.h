// The scrolling view: a page frame that may be larger than the view, shown
// through a clip frame and scrolled by the clip's render offset (the page
// is not laid out again), with an optional header above it and scroll bars
// on the scrolling axes that appear when the page does not fit (0.1 units
// of margin) or always with CTL_VIEW_STYLE_ALWAYS_SHOW_BARS.
//
// Children: 0 the clip (CtlViewClipProc) holding the page as its child 0,
// 1 the header, 2 the horizontal bar, 3 the vertical bar. The view scrolls
// by wheel (whole 120-unit notches, one step per event), by its bars (with
// gliding), by touch swipes and on request (CTL_VIEW_MSG_SHOW_RECT), and
// raises the page's own notifications as its own.
//
// Invariants: the bars' ranges are {0, ceil(page extent)} with the extent
// taken as 0 .. 2^24 whatever the page measures (a page of outside content
// may measure anything, NaN included); the clip's render offset is always
// {-horizontal position, +vertical position}.
#pragma once

#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000;
constexpr uint32_t CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;
constexpr uint32_t CTL_VIEW_STYLE_ALWAYS_SHOW_BARS = 0x80000;
// Class flag of the push: the bars lie over the page instead of beside it.
constexpr uint32_t CTL_VIEW_CLASS_OVERLAY_BARS = 0x1;

constexpr uint32_t CTL_VIEW_CHILD_CLIP = 0;
constexpr uint32_t CTL_VIEW_CHILD_HEADER = 1;
constexpr uint32_t CTL_VIEW_CHILD_HORZ_BAR = 2;
constexpr uint32_t CTL_VIEW_CHILD_VERT_BAR = 3;

enum CtlViewMsg : uint32_t {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3,      // p1 flag
    CTL_VIEW_MSG_SET_VERT_POS = 0x7ffffff4,     // p1 position
    CTL_VIEW_MSG_SET_PAGE = 0x7ffffff5,         // p1 const CtlViewChild*
    CTL_VIEW_MSG_SET_STEP = 0x7ffffff6,         // p1 step
    CTL_VIEW_MSG_SET_HORZ_POS = 0x7ffffff7,     // p1 position
    CTL_VIEW_MSG_SET_HEADER = 0x7ffffff8,       // p1 const CtlViewChild*
    CTL_VIEW_MSG_SHOW_RECT = 0x7ffffff9,        // p1 const float[4] in page coordinates
    CTL_VIEW_MSG_SHOW_BARS = 0x7ffffffa,        // p1 flag
    CTL_VIEW_MSG_GET_VERT_SCROLL = 0x7ffffffb,  // p2 CtlViewScrollState*
    CTL_VIEW_MSG_GET_PAGE = 0x7ffffffc,         // p2 FrameId*
    CTL_VIEW_MSG_QUERY_BAR_PROC = 0x7ffffffd,   // hook, p2 FrameProcFn* (null: none)
    CTL_VIEW_MSG_GET_HORZ_SCROLL = 0x7ffffffe,  // p2 CtlViewScrollState*
    CTL_VIEW_MSG_GET_HEADER = 0x7fffffff,       // p2 FrameId*
};
constexpr uint32_t CTL_VIEW_NOTIFY_CONTENT_SIZE = 0x7fffffff;  // p1 const CtlViewContentSize*

// The create parameter of the view (a pointer to one, or null) and of
// CTL_VIEW_MSG_SET_PAGE and _SET_HEADER.
struct CtlViewChild {
    uint32_t styles;
    FrameProcFn proc;
    uintptr_t createParam;
};
// All zero when the bar does not exist.
struct CtlViewScrollState {
    uint32_t page;
    int32_t min;
    int32_t max;
    int32_t pos;
};
static_assert(sizeof(CtlViewScrollState) == 16);
struct CtlViewContentSize {
    float width;
    float height;
    CtlViewScrollState horz;
    CtlViewScrollState vert;
};

uint32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The clip: raises the page's notifications (ids from FRAME_NOTIFY_EX) to the view.
uint32_t CtlViewClipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlViewGetHorzScroll(FrameId frameId, CtlViewScrollState* state);
void CtlViewGetVertScroll(FrameId frameId, CtlViewScrollState* state);
FrameId CtlViewGetHeader(FrameId frameId);
FrameId CtlViewGetPage(FrameId frameId);
void CtlViewShowScrollBars(FrameId frameId, bool show);
// rect {left, bottom, right, top} in page coordinates.
void CtlViewShowRect(FrameId frameId, const float rect[4]);
void CtlViewSetHorzScrollPos(FrameId frameId, int32_t pos);
void CtlViewSetVertScrollPos(FrameId frameId, int32_t pos);
void CtlViewSetHeader(FrameId frameId, const CtlViewChild& header);
void CtlViewSetPage(FrameId frameId, const CtlViewChild& page);
void CtlViewSetScrollStep(FrameId frameId, int32_t step);
void CtlViewShowHeader(FrameId frameId, bool show);

// A page extent as a bar's range end: ceil(extent) within 0 .. INT32_MAX - 1
// (NaN gives 0).
int32_t CtlViewRangeEnd(float extent);
