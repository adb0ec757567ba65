// The scroll bar: a position within a range of integer positions, a page
// size, two arrows, a track and a thumb, horizontal or vertical.
//
// The bar never moves itself on user input: arrows, the track, the thumb,
// keys and glides become notifications to the parent (line or page forward
// or back, a new position), and the parent sets the position. A held arrow
// or track repeats on frame timer 0 (after 0.5 s, then every 0.1 s) while
// the pointer stays over it; a glide moves toward its target with a
// critically damped spring on FRAME_MSG_TICK.
//
// Along the axis the bar measures from its start: the left of a horizontal
// bar, the top of a vertical one (positions grow downward, toward y = 0).
//
// Invariants: the page is at least 1; the position always lies within
// min .. max - page + 1 when the page is smaller than the range's count, and
// is min otherwise; max >= min. Geometry is pure (CtlScrollMeasure) and
// stays finite for any range: counts are taken in 64 bits.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_SCROLL_STYLE_HORIZONTAL = 0x2000;
constexpr uint32_t CTL_SCROLL_STYLE_REVERSED = 0x4000;
constexpr uint32_t CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000;

enum CtlScrollMsg : uint32_t {
    CTL_SCROLL_MSG_QUERY_SIZES = 86,  // hook, p1 CtlScrollSizes* (zeroed): 0 means the default
    CTL_SCROLL_MSG_GET_ELEMENT = 87,  // p2 uint32_t*
    CTL_SCROLL_MSG_GET_PAGE = 88,     // p2 uint32_t*
    CTL_SCROLL_MSG_GET_POS = 89,      // p2 int32_t*
    CTL_SCROLL_MSG_GET_RANGE = 90,    // p2 CtlScrollRange*
    CTL_SCROLL_MSG_GLIDE = 91,        // p1 signed number of positions
    CTL_SCROLL_MSG_SHOW_RANGE = 92,   // p1 const CtlScrollRange* {first, end}, end exclusive
    CTL_SCROLL_MSG_SET_PAGE = 93,     // p1 page size (below 1 becomes 1)
    CTL_SCROLL_MSG_SET_POS = 94,      // p1 position (clamped)
    CTL_SCROLL_MSG_SET_RANGE = 95,    // p1 const CtlScrollRange*
};
enum CtlScrollNotify : uint32_t {
    CTL_SCROLL_NOTIFY_LINE_FORWARD = 7,
    CTL_SCROLL_NOTIFY_LINE_BACK = 8,
    CTL_SCROLL_NOTIFY_PAGE_FORWARD = 9,
    CTL_SCROLL_NOTIFY_PAGE_BACK = 10,
    CTL_SCROLL_NOTIFY_POSITION = 11,  // p1 the position asked for
};
// Elements: hit-test codes.
enum CtlScrollElement : uint32_t {
    CTL_SCROLL_ELEMENT_NONE = 0,
    CTL_SCROLL_ELEMENT_FORWARD = 1,  // bottom or right arrow
    CTL_SCROLL_ELEMENT_BACK = 2,     // top or left arrow
    CTL_SCROLL_ELEMENT_PAGE_FORWARD = 3,
    CTL_SCROLL_ELEMENT_PAGE_BACK = 4,
    CTL_SCROLL_ELEMENT_THUMB = 5,
};
// Draw elements.
constexpr uint32_t CTL_SCROLL_DRAW_FORWARD = 1;
constexpr uint32_t CTL_SCROLL_DRAW_BACK = 2;
constexpr uint32_t CTL_SCROLL_DRAW_TRACK = 3;
constexpr uint32_t CTL_SCROLL_DRAW_THUMB = 4;
constexpr uint32_t CTL_SCROLL_TIMER_REPEAT = 0;

struct CtlScrollRange {
    int32_t min;
    int32_t max;
};
static_assert(sizeof(CtlScrollRange) == 8);
struct CtlScrollSizes {
    float thickness;    // across the axis (12 when 0)
    float arrowLength;  // along it (the thickness when 0; negative: no arrows)
};

// The bar's state and the geometry it gives along the axis.
struct CtlScrollState {
    uint32_t page;
    int32_t pos;
    int32_t min;
    int32_t max;
    bool reversed;
};
struct CtlScrollGeometry {
    float length;      // L
    float arrow;       // each arrow's length
    float trackStart;  // = arrow
    float trackEnd;    // L - arrow
    float thumb;       // thumb length
    float step;        // per position; 0 when the thumb fills the track
    float thumbLead;   // the thumb's edge toward the start
};
CtlScrollGeometry CtlScrollMeasure(const CtlScrollState& state, float length, float thickness,
                                   float askedArrow);
// The position clamped to the range and page.
int32_t CtlScrollClamp(const CtlScrollState& state, int64_t pos);
// The position that shows {first, end} (end exclusive) in the page; false
// when nothing is to move.
bool CtlScrollShowRangePos(const CtlScrollState& state, int32_t first, int32_t end, int32_t* pos);

// The glide's critically damped spring.
struct CtlScrollGlideState {
    float smoothing;  // seconds
    float current;
    float target;
    float velocity;
};
void CtlScrollGlideStep(CtlScrollGlideState* glide, float dt);

// Create parameter: none.
uint32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlScrollSetRange(FrameId frameId, int32_t min, int32_t max);
void CtlScrollGetRange(CtlScrollRange* range, FrameId frameId);
void CtlScrollSetPage(FrameId frameId, uint32_t page);
uint32_t CtlScrollGetPage(FrameId frameId);
void CtlScrollSetPos(FrameId frameId, int32_t pos);
int32_t CtlScrollGetPos(FrameId frameId);
uint32_t CtlScrollGetElement(FrameId frameId);
void CtlScrollGlide(FrameId frameId, int32_t amount);
void CtlScrollShowRange(FrameId frameId, int32_t first, int32_t end);
// The page is below the range's count.
bool CtlScrollIsNeeded(FrameId frameId);
