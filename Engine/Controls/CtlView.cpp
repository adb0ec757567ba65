// The scrolling view.
#include "Engine/Controls/CtlView.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameTouch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps rounding noise from raising a bar: in 100 units of free height a page of 100.05 still
// fits, one of 100.2 gets a bar.
constexpr float CTL_VIEW_FIT_MARGIN = 0.1f;
// The largest page extent the view works with: whole units stay exact in
// floats up to here, so positions and rectangles keep their order.
constexpr float CTL_VIEW_MAX_EXTENT = 16777216.0f;
// Taken off the free rectangle on the bar's side, so the page area does not touch the bar.
constexpr float CTL_VIEW_BAR_GAP = 4;
constexpr float CTL_VIEW_WHEEL_STEP = 120;
constexpr float CTL_VIEW_SWIPE_AXIS = 0.7f;
// Added to whatever styles the caller gives for a page or a header; the clip and the bars are
// created without them.
constexpr uint32_t CTL_VIEW_CHILD_STYLES = 0x300;
constexpr uint32_t CTL_VIEW_MARGINS_HEADER = 304;
constexpr uint32_t CTL_VIEW_MARGINS_CLIP = 96;

// One per view, allocated on FRAME_MSG_CREATE, kept in the frame's param and deleted on
// FRAME_MSG_DESTROY. A message, notification or child creation can end the view, and the record
// with it, so the code checks FrameIsValid before it goes on after such calls.
struct CtlViewRecord {
    // In scroll position units. It is the distance of a wheel or line step, and also what a page
    // step falls short of a full page.
    int32_t step = 32;
    FrameId frameId = 0;
    // Read only by the layout, which shows or hides the bars by it; a hidden bar still exists and
    // keeps its range and position.
    uint32_t barsShown = 1;
    uint32_t overlay = 0;
    CtlWheelAccum wheel = {};
    // Meaningful only while touchId names a touch; both are reset together.
    CtlSwipeTracker swipe = {};
    // Index of the one touch being followed, -1 for none. Moves and releases of other touches are
    // ignored.
    int32_t touchId = -1;
    float pageSize[2] = {-1, -1};  // as of the last layout
};

FrameId CtlViewClip(FrameId frameId) {
    return FrameGetChild(frameId, CTL_VIEW_CHILD_CLIP);
}

// The page is whichever frame holds child code 0 of the clip, looked up each time, so no stored id
// can go stale when the page is replaced. Gives 0 while there is no clip or no page.
FrameId CtlViewPage(FrameId frameId) {
    const FrameId clip = CtlViewClip(frameId);
    return clip ? FrameGetChild(clip, 0) : 0;
}

// The state is zeroed before the bar is looked at, so callers may pass the 0 that FrameGetChild
// gives for an absent bar.
void CtlViewReadBar(FrameId bar, CtlViewScrollState* state) {
    *state = {0, 0, 0, 0};
    if (!bar)
        return;
    CtlScrollRange range = {0, 0};
    CtlScrollGetRange(&range, bar);
    state->page = CtlScrollGetPage(bar);
    state->min = range.min;
    state->max = range.max;
    state->pos = CtlScrollGetPos(bar);
}

// Moves the drawn page to match the bars, and must follow each change of a bar's position. With
// positions 30 across and 50 down the offset is {-30, 50}: the content shifts left and up, as y
// grows upwards. An axis without a bar is at 0.
void CtlViewApplyOffset(FrameId frameId) {
    const FrameId clip = CtlViewClip(frameId);
    if (!clip)
        return;
    const FrameId horz = FrameGetChild(frameId, CTL_VIEW_CHILD_HORZ_BAR);
    const FrameId vert = FrameGetChild(frameId, CTL_VIEW_CHILD_VERT_BAR);
    const float offset[2] = {horz ? -float(CtlScrollGetPos(horz)) : 0.0f,
                             vert ? float(CtlScrollGetPos(vert)) : 0.0f};
    FrameSetRenderOffset(clip, offset);
}

// Outside content may measure anything: NaN and negative sizes are 0, huge
// ones the largest extent.
float CtlViewSaneExtent(float extent) {
    // The negated test also catches NaN, for which every comparison is false; testing extent <= 0
    // would let it through.
    if (!(extent > 0))
        return 0;
    return std::min(extent, CTL_VIEW_MAX_EXTENT);
}

// The page's size within the free rectangle, unlimited along the scrolling axes.
void CtlViewAskPage(FrameId page, const float free[4], bool horz, bool vert, float size[2]) {
    size[0] = size[1] = 0;
    if (!page)
        return;
    // A 0 here means no limit. A view of 200 by 100 that scrolls only vertically asks with {200,
    // 0}, so the page can wrap to the width and report its full height.
    const float available[2] = {horz ? 0.0f : free[2] - free[0], vert ? 0.0f : free[3] - free[1]};
    FrameCalcSize(page, available, size);
    for (unsigned i = 0; i < 2; ++i)
        size[i] = CtlViewSaneExtent(size[i]);
}

// Returns the existing bar if there is one, so its position survives a new layout. Otherwise it
// asks the view itself for a skin, which a class pushed above may supply, and pushes that over
// CtlScrollProc. Gives 0 when the view or the bar did not survive.
FrameId CtlViewMakeBar(FrameId frameId, uint32_t code, uint32_t styles) {
    FrameId bar = FrameGetChild(frameId, code);
    if (bar)
        return bar;
    FrameProcFn skin = nullptr;
    FrameSendMsg(frameId, CTL_VIEW_MSG_QUERY_BAR_PROC, 0, reinterpret_cast<uintptr_t>(&skin));
    // The query may run foreign code that destroys the view, and a bar must not be created under a
    // dead parent.
    if (!FrameIsValid(frameId))
        return 0;
    bar = FrameCreate(frameId, styles, code, CtlScrollProc, 0, nullptr);
    if (bar && FrameIsValid(bar) && skin)
        FramePushClass(bar, skin, 0);
    return FrameIsValid(bar) ? bar : 0;
}

// Destroys any direct child by its code, if present; the header is removed through it as well.
void CtlViewDropBar(FrameId frameId, uint32_t code) {
    if (const FrameId bar = FrameGetChild(frameId, code))
        FrameDestroy(bar);
}

void CtlViewPlace(FrameId frameId, uint32_t flags, float margins[4]) {
    FrameMarginsParams params = {};
    FrameMarginsPlace(frameId, flags, margins, &params);
}

// Bit for bit: a rectangle given again with the same bits is unchanged, a
// NaN one too (a value compare would call it changed every time).
bool CtlViewSameRect(const float a[4], const float b[4]) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return std::memcmp(a, b, sizeof(float) * 4) == 0;
}

// The page length is the visible extent rounded to whole units and at least 1, also for a zero,
// negative or NaN extent: 100.4 gives 100, 0.3 gives 1. The range is rounded up instead, so the
// last fraction of the page can still be reached.
void CtlViewSetBar(FrameId bar, float extent, float pageExtent) {
    const float rounded = std::round(extent);
    const uint32_t page = rounded >= 1 ? uint32_t(std::min(rounded, float(INT32_MAX / 2))) : 1u;
    CtlScrollSetPage(bar, page);
    CtlScrollSetRange(bar, 0, CtlViewRangeEnd(pageExtent));
}

// Hands out the client area in order: header, vertical bar, horizontal bar, then the clip with
// what is left. The page is measured before the bars, to decide whether they are needed, and again
// if they took room. Only then are ranges, page rectangle and render offset set, as all of them
// depend on the final size.
void CtlViewLayout(const FrameMsgHdr* hdr, CtlViewRecord* record, const FrameMsgLayout* layout) {
    const FrameId frameId = hdr->frameId;
    const uint32_t styles = hdr->styles;
    float free[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    // A hidden header is not placed, so the page gets its room.
    const FrameId header = FrameGetChild(frameId, CTL_VIEW_CHILD_HEADER);
    if (header && FrameIsShown(header))
        CtlViewPlace(header, CTL_VIEW_MARGINS_HEADER, free);
    const bool horz = (styles & (CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP));
    const bool vert = (styles & (CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT));
    const bool always = (styles & CTL_VIEW_STYLE_ALWAYS_SHOW_BARS) != 0;
    const FrameId clip = CtlViewClip(frameId);
    const FrameId page = CtlViewPage(frameId);
    float size[2];
    CtlViewAskPage(page, free, horz, vert, size);
    // The free rectangle before the bars, kept to tell later whether they changed it.
    float before[4];
    std::memcpy(before, free, sizeof(before));

    FrameId vbar = 0, hbar = 0;
    // Settled before the horizontal bar, whose own test therefore sees the width that remains
    // beside this one.
    if (vert && (always || size[1] > free[3] - free[1] + CTL_VIEW_FIT_MARGIN)) {
        vbar = CtlViewMakeBar(frameId, CTL_VIEW_CHILD_VERT_BAR, FRAME_STYLE_RELAYOUT_PARENT);
        // Creating the bar may have destroyed the view; the record is then gone and must not be
        // read.
        if (!FrameIsValid(frameId))
            return;
        if (vbar) {
            const bool left = (styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) != 0;
            FrameShow(vbar, record->barsShown != 0);
            const uint32_t edge = left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT;
            CtlViewPlace(vbar, (record->overlay ? 0x40u : 0xC0u) | edge, free);
            FrameMarginsInset(CTL_VIEW_BAR_GAP, edge, free);
        }
    } else {
        // The bar's position goes with it, so this axis counts as 0 when the offset is applied
        // below.
        CtlViewDropBar(frameId, CTL_VIEW_CHILD_VERT_BAR);
    }
    if (horz && (always || size[0] > free[2] - free[0] + CTL_VIEW_FIT_MARGIN)) {
        hbar = CtlViewMakeBar(frameId, CTL_VIEW_CHILD_HORZ_BAR,
                              CTL_SCROLL_STYLE_HORIZONTAL | FRAME_STYLE_RELAYOUT_PARENT);
        if (!FrameIsValid(frameId))
            return;
        if (hbar) {
            const bool bottom = (styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) != 0;
            FrameShow(hbar, record->barsShown != 0);
            const uint32_t edge = bottom ? FRAME_MARGINS_BOTTOM : FRAME_MARGINS_TOP;
            CtlViewPlace(hbar, (record->overlay ? 0x20u : 0x120u) | edge, free);
            FrameMarginsInset(CTL_VIEW_BAR_GAP, edge, free);
        }
    } else {
        CtlViewDropBar(frameId, CTL_VIEW_CHILD_HORZ_BAR);
    }
    // A page that wraps may grow taller once a bar narrows it: if 180 of 200 units are left, it is
    // asked again for 180. Without this the range would be too short for the final text.
    if (!CtlViewSameRect(before, free))
        CtlViewAskPage(page, free, horz, vert, size);
    // Read before the clip is placed, because that call is handed the same rectangle to work on.
    const float width = free[2] - free[0], height = free[3] - free[1];
    if (vbar)
        CtlViewSetBar(vbar, height, size[1]);
    if (hbar)
        CtlViewSetBar(hbar, width, size[0]);

    if (clip) {
        CtlViewPlace(clip, CTL_VIEW_MARGINS_CLIP, free);
        if (page) {
            // A page narrower than the clip sits at the left, or at the right with the align
            // style: a page of 150 in a width of 200 gets x 50.
            const float x =
                ((styles & CTL_VIEW_STYLE_ALIGN_RIGHT) && width > size[0]) ? width - size[0] : 0.0f;
            // The page's top is put at the clip's top, so vertical position 0 shows its start. In
            // a height of 100, a page of 250 gets y -150 and one of 60 gets y 40, or 0 when
            // aligned to the bottom.
            const float y = ((styles & CTL_VIEW_STYLE_ALIGN_BOTTOM) && size[1] < height)
                                ? 0.0f
                                : height - size[1];
            const float offset[2] = {x, y};
            FrameSetRect(page, offset, size);
        }
        // Bars may have been created, dropped or given new ranges above, so the offset is taken
        // from them anew.
        CtlViewApplyOffset(frameId);
    }
    // With no visible bar the view gives up wheel and touch input. Hiding the bars with
    // CTL_VIEW_MSG_SHOW_BARS therefore stops both, while positions set by message still work.
    const bool shown = (vbar && FrameIsShown(vbar)) || (hbar && FrameIsShown(hbar));
    FrameSetMouseFlags(frameId, shown ? FRAME_MOUSE_WHEEL : 0, shown ? 0 : FRAME_MOUSE_WHEEL);
    FrameSetTouchFlags(frameId, shown ? FRAME_TOUCH_ENABLE : 0, shown ? 0 : FRAME_TOUCH_ENABLE);

    // The stored size starts at -1, which no measured size can equal, so the first layout notifies
    // too. A NaN would differ from itself at every layout, but the sizes were cleaned when
    // measured.
    if (size[0] != record->pageSize[0] || size[1] != record->pageSize[1]) {
        // Stored before notifying, since the parent may destroy the view in its handler; nothing
        // below the notification uses the record.
        record->pageSize[0] = size[0];
        record->pageSize[1] = size[1];
        CtlViewContentSize content = {size[0], size[1], {}, {}};
        CtlViewReadBar(hbar, &content.horz);
        CtlViewReadBar(vbar, &content.vert);
        FrameNotifyParent(frameId, CTL_VIEW_NOTIFY_CONTENT_SIZE,
                          reinterpret_cast<uintptr_t>(&content), 0);
    }
}

// The bar that wheel and gamepad act on: the vertical one, and the horizontal one only when there
// is no vertical.
FrameId CtlViewScrollBar(FrameId frameId) {
    const FrameId vert = FrameGetChild(frameId, CTL_VIEW_CHILD_VERT_BAR);
    return vert ? vert : FrameGetChild(frameId, CTL_VIEW_CHILD_HORZ_BAR);
}

void CtlViewWheel(FrameId frameId, CtlViewRecord* record, const FrameMsgMouse* mouse) {
    float amount;
    // The wheel amount travels as the bits of a float in the integer button field, so it is copied
    // out rather than converted.
    std::memcpy(&amount, &mouse->button, sizeof(amount));
    const float steps = CtlWheelAccumAdd(&record->wheel, amount);
    if (steps == 0)
        return;
    // Only the sign of the steps is used, so a fast turn of several notches in one event still
    // glides one step. A positive amount goes back towards the start.
    if (const FrameId bar = CtlViewScrollBar(frameId))
        CtlScrollGlide(bar, steps > 0 ? -record->step : record->step);
}

void CtlViewBarNotify(FrameId frameId, const CtlViewRecord* record, const FrameMsgNotify* notify) {
    const FrameId bar = notify->childFrameId;
    // A page step leaves one line step of the old content in sight: a page of 300 with a step of
    // 32 moves 268. The subtraction is done in 64 bits because the page is unsigned and would
    // wrap.
    const int32_t pageStep =
        int32_t(std::min<int64_t>(INT32_MAX, int64_t(CtlScrollGetPage(bar)) - record->step));
    switch (notify->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            CtlScrollGlide(bar, record->step);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            CtlScrollGlide(bar, -record->step);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            CtlScrollGlide(bar, pageStep);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            CtlScrollGlide(bar, -pageStep);
            break;
        // The one bar notification here that moves the clip; the others only ask the bar to glide.
        // The position is a signed value carried in the low 32 bits of the data.
        case CTL_SCROLL_NOTIFY_POSITION:
            CtlScrollSetPos(bar, int32_t(uint32_t(notify->notifyData)));
            CtlViewApplyOffset(frameId);
            break;
        default:
            break;
    }
}

// Jumps without gliding and does nothing when the axis has no bar. The offset is read back from
// the bar, so the page follows the position the bar holds, not the one requested.
void CtlViewSetPos(FrameId frameId, uint32_t code, int32_t pos) {
    const FrameId bar = FrameGetChild(frameId, code);
    if (!bar || CtlScrollGetPos(bar) == pos)
        return;
    CtlScrollSetPos(bar, pos);
    CtlViewApplyOffset(frameId);
}

// Clamps before converting, since casting a double outside the int32_t range is undefined
// behaviour; NaN becomes 0.
int32_t CtlViewToPos(double value) {
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// Widens the rectangle outwards to whole units, so no partly covered unit is lost, and lets each
// existing bar bring its span into view.
void CtlViewShowRectIn(FrameId frameId, const float* rect) {
    ASSERT_TEXT(rect, "data");
    for (unsigned i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i])) {
            LOG_THROTTLED(LOG_ERROR, "CtlView: a rectangle to show is not finite; ignored");
            return;
        }
    ASSERT_TEXT(rect[2] >= rect[0] && rect[3] >= rect[1], "MathRectIsValid(data)");
    if (const FrameId horz = FrameGetChild(frameId, CTL_VIEW_CHILD_HORZ_BAR))
        CtlScrollShowRange(horz, CtlViewToPos(std::floor(double(rect[0]))),
                           CtlViewToPos(std::ceil(double(rect[2]))));
    // Scrolling the horizontal bar may have ended the view, so the vertical bar is looked up only
    // after this check.
    if (!FrameIsValid(frameId))
        return;
    if (const FrameId vert = FrameGetChild(frameId, CTL_VIEW_CHILD_VERT_BAR)) {
        CtlScrollRange range = {0, 0};
        CtlScrollGetRange(&range, vert);
        // Vertical positions count from the page's top.
        const double max = range.max;
        // The rectangle counts upwards from the page's bottom, so both ends are flipped and change
        // places. With a maximum of 250, a bottom of 100.2 and a top of 119.5 become the span 130
        // to 150.
        CtlScrollShowRange(vert, CtlViewToPos(max - std::ceil(double(rect[3]))),
                           CtlViewToPos(max - std::floor(double(rect[1]))));
    }
}

// Follows the tracked touch. At the moment the tracker reports a swipe, its direction decides
// whether the view takes it; from then on each move glides the bars by the latest step.
void CtlViewSwipe(FrameId frameId, CtlViewRecord* record, const FrameMsgTouch* touch) {
    if (record->touchId < 0 || uint32_t(record->touchId) != touch->index)
        return;
    const float point[2] = {touch->x, touch->y};
    const bool began = CtlSwipeMove(&record->swipe, CtlGetSwipeConfig(), point);
    const FrameId horz = FrameGetChild(frameId, CTL_VIEW_CHILD_HORZ_BAR);
    const FrameId vert = FrameGetChild(frameId, CTL_VIEW_CHILD_VERT_BAR);
    if (began) {
        float dx = record->swipe.last[0] - record->swipe.start[0];
        float dy = record->swipe.last[1] - record->swipe.start[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        // Without any distance dx and dy stay 0, fail the axis test below and the swipe is
        // dropped.
        if (length > 0) {
            dx /= length;
            dy /= length;
        }
        // The swipe must run mostly along an axis that has a bar. A move of {3, 4} becomes {0.6,
        // 0.8}, which only a vertical bar accepts. A rejected touch is forgotten, and its later
        // moves do nothing.
        if (!((std::fabs(dy) > CTL_VIEW_SWIPE_AXIS && vert) ||
              (std::fabs(dx) > CTL_VIEW_SWIPE_AXIS && horz))) {
            record->touchId = -1;
            CtlSwipeClear(&record->swipe);
            return;
        }
        // Reached only by an accepted swipe; a rejected one leaves the touch's button alone.
        FrameCancelTouchButton(touch->index);
    }
    if (record->swipe.state != CTL_SWIPE_SWIPING)
        return;
    // The signs mirror CtlViewApplyOffset so the content follows the finger: a step of {5, 8}
    // lowers the horizontal position by 5 and raises the vertical by 8. Both bars move, even if
    // the swipe was accepted for one axis.
    if (horz)
        CtlScrollGlide(horz, -CtlViewToPos(std::round(double(record->swipe.step[0]))));
    if (FrameIsValid(frameId) && vert)
        CtlScrollGlide(vert, CtlViewToPos(std::round(double(record->swipe.step[1]))));
}

// A null child or a null proc creates nothing, which is how a view starts without a page and how a
// page or header is removed without a successor.
FrameId CtlViewCreateChild(FrameId parent, uint32_t code, const CtlViewChild* child) {
    if (!child || !child->proc)
        return 0;
    return FrameCreate(parent, child->styles | CTL_VIEW_CHILD_STYLES, code, child->proc,
                       child->createParam, nullptr);
}

void CtlViewState(FrameId frameId, uint32_t code, uintptr_t p2) {
    ASSERT_TEXT(p2, "scrollData");
    CtlViewReadBar(FrameGetChild(frameId, code), reinterpret_cast<CtlViewScrollState*>(p2));
}

}  // namespace

int32_t CtlViewRangeEnd(float extent) {
    // Negated so that NaN ends here as well.
    if (!(extent > 0))
        return 0;
    // Computed in double: a float cannot hold INT32_MAX - 1 and would round it up to 2^31, which
    // overflows the cast. An extent of 100.2 gives 101.
    return int32_t(std::min(std::ceil(double(extent)), double(INT32_MAX - 1)));
}

// The first of two hops for the page's notifications: the clip passes them to the view, and
// CtlViewProc passes them on to the view's parent. Lower ids stay with the default handling.
uint32_t CtlViewClipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            return FrameNotifyParent(hdr->frameId, notify->notifyId, notify->notifyData,
                                     notify->notifyParam);
    }
    return FrameDefProc(hdr, p1, p2);
}

// Cases that break go on to FrameDefProc after their own work; those that return 0 keep the
// message from it.
uint32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlViewRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_PROC_INITIALIZE) {
        CtlSwipeConfigDefault();
        return FrameDefProc(hdr, p1, p2);
    }
    // Before creation and after destruction there is no record, and the cases below use it
    // unchecked.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!((hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
                          (hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                        "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
                        "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
            ASSERT_TEXT(!((hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
                          (hdr->styles & CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                        "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && "
                        "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP))");
            // Stored in the param before any child is created, because creating children can
            // already send messages to this view.
            record = new CtlViewRecord;
            record->frameId = frameId;
            record->overlay = hdr->classFlags & CTL_VIEW_CLASS_OVERLAY_BARS;
            CtlWheelAccumInit(&record->wheel, CTL_VIEW_WHEEL_STEP, 1);
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // p1 points to the create parameter, which is itself a pointer to the child
            // description or null.
            const auto* child =
                reinterpret_cast<const CtlViewChild*>(*reinterpret_cast<const uintptr_t*>(p1));
            const FrameId clip =
                FrameCreate(frameId, FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT,
                            CTL_VIEW_CHILD_CLIP, CtlViewClipProc, 0, nullptr);
            if (!FrameIsValid(frameId) || !FrameIsValid(clip))
                return 0;
            FrameSetMouseFlags(clip, 0, 0xffffffff);
            // Matches what CtlViewApplyOffset gives while no bar exists.
            const float zero[2] = {0, 0};
            FrameSetRenderOffset(clip, zero);
            CtlViewCreateChild(clip, 0, child);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        // When asked as an ancestor and a bar exists, the view claims the target and names that
        // bar. Otherwise it redirects to its page, or to 0 if it has none.
        case FRAME_MSG_GAMEPAD_TARGET:
            if (p2) {
                auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
                const FrameId bar = CtlViewScrollBar(frameId);
                if ((target->askedAsAncestor & 1) && bar) {
                    target->redirect = bar;
                    target->claimFlags |= 1;
                } else {
                    target->redirect = CtlViewPage(frameId);
                }
            }
            return 0;
        // The view passes focus it gains on to its page; losing focus is left to the default
        // handling.
        case FRAME_MSG_KEY_FOCUS:
            if (p1)
                if (const FrameId page = CtlViewPage(frameId))
                    FrameSetKeyFocus(page);
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            CtlViewWheel(frameId, record, reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The second hop: what the clip raised for the page leaves the view under the view's
            // own id.
            if (notify->childCode == CTL_VIEW_CHILD_CLIP && notify->notifyId >= FRAME_NOTIFY_EX)
                return FrameNotifyParent(frameId, notify->notifyId, notify->notifyData,
                                         notify->notifyParam);
            // The class is checked as well as the child code, since the handler calls scroll bar
            // functions on the frame. These notifications end here and do not reach the view's
            // parent.
            if ((notify->childCode == CTL_VIEW_CHILD_HORZ_BAR ||
                 notify->childCode == CTL_VIEW_CHILD_VERT_BAR) &&
                FrameHasClass(notify->childFrameId, CtlScrollProc)) {
                CtlViewBarNotify(frameId, record, notify);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            CtlViewLayout(hdr, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        // The view wants its page's size, cut to the available size on each limited axis: a page
        // of 300 by 900 with {200, 0} available gives 200 by 900. Without a page the output is
        // left as it was.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const FrameId page = CtlViewPage(frameId);
            if (page) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                float size[2] = {0, 0};
                FrameCalcSize(page, available, size);
                for (unsigned i = 0; i < 2; ++i) {
                    size[i] = CtlViewSaneExtent(size[i]);
                    calc->outSize[i] = available[i] > 0 ? std::min(size[i], available[i]) : size[i];
                }
            }
            return 0;
        }
        // Only the end of the tracked touch frees the slot for another one.
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_UP:
            if (record->touchId >= 0 &&
                uint32_t(record->touchId) == reinterpret_cast<const FrameMsgTouch*>(p1)->index) {
                record->touchId = -1;
                CtlSwipeClear(&record->swipe);
            }
            break;
        // A second finger is ignored until the first is released. A touch passed up from elsewhere
        // is tracked too, but only one that was not passed up is answered through p2.
        case FRAME_MSG_TOUCH_DOWN: {
            const auto* touch = reinterpret_cast<const FrameMsgTouch*>(p1);
            if (record->touchId < 0 && touch->inside) {
                record->touchId = int32_t(touch->index);
                const float point[2] = {touch->x, touch->y};
                CtlSwipeStart(&record->swipe, point);
                if (p2 && !touch->passedUp)
                    *reinterpret_cast<uint32_t*>(p2) = 1;
            }
            break;
        }
        case FRAME_MSG_TOUCH_MOVE:
            CtlViewSwipe(frameId, record, reinterpret_cast<const FrameMsgTouch*>(p1));
            return 0;
        case CTL_VIEW_MSG_SHOW_HEADER: {
            const FrameId header = FrameGetChild(frameId, CTL_VIEW_CHILD_HEADER);
            ASSERT_TEXT(header, "headerId");
            FrameShow(header, p1 != 0);
            // The layout gives room to a shown header only, so it has to run again.
            FrameInvalidateLayout(frameId);
            return 0;
        }
        case CTL_VIEW_MSG_SET_VERT_POS:
            CtlViewSetPos(frameId, CTL_VIEW_CHILD_VERT_BAR, int32_t(uint32_t(p1)));
            return 0;
        case CTL_VIEW_MSG_SET_HORZ_POS:
            CtlViewSetPos(frameId, CTL_VIEW_CHILD_HORZ_BAR, int32_t(uint32_t(p1)));
            return 0;
        // The old page goes first, freeing child code 0 for the new one. Destroying it may take
        // the clip or the view along, hence the checks between the steps. The bars are adjusted by
        // the layout that follows.
        case CTL_VIEW_MSG_SET_PAGE: {
            const FrameId clip = CtlViewClip(frameId);
            if (const FrameId page = CtlViewPage(frameId))
                FrameDestroy(page);
            if (clip && FrameIsValid(clip))
                CtlViewCreateChild(clip, 0, reinterpret_cast<const CtlViewChild*>(p1));
            if (FrameIsValid(frameId))
                FrameInvalidateLayout(frameId);
            return 0;
        }
        case CTL_VIEW_MSG_SET_STEP:
            record->step = int32_t(uint32_t(p1));
            return 0;
        case CTL_VIEW_MSG_SET_HEADER:
            CtlViewDropBar(frameId, CTL_VIEW_CHILD_HEADER);
            CtlViewCreateChild(frameId, CTL_VIEW_CHILD_HEADER,
                               reinterpret_cast<const CtlViewChild*>(p1));
            if (FrameIsValid(frameId))
                FrameInvalidateLayout(frameId);
            return 0;
        case CTL_VIEW_MSG_SHOW_RECT:
            CtlViewShowRectIn(frameId, reinterpret_cast<const float*>(p1));
            return 0;
        case CTL_VIEW_MSG_SHOW_BARS:
            record->barsShown = p1 ? 1 : 0;
            FrameInvalidateLayout(frameId);
            return 0;
        case CTL_VIEW_MSG_GET_VERT_SCROLL:
            CtlViewState(frameId, CTL_VIEW_CHILD_VERT_BAR, p2);
            return 0;
        case CTL_VIEW_MSG_GET_HORZ_SCROLL:
            CtlViewState(frameId, CTL_VIEW_CHILD_HORZ_BAR, p2);
            return 0;
        case CTL_VIEW_MSG_GET_PAGE: {
            ASSERT_TEXT(p2, "pageId");
            *reinterpret_cast<FrameId*>(p2) = CtlViewPage(frameId);
            return 0;
        }
        case CTL_VIEW_MSG_GET_HEADER:
            ASSERT_TEXT(p2, "headerId");
            *reinterpret_cast<FrameId*>(p2) = FrameGetChild(frameId, CTL_VIEW_CHILD_HEADER);
            return 0;
        // Ended here so that it does not go on to the default case, which hands unknown class
        // messages to the page.
        case CTL_VIEW_MSG_QUERY_BAR_PROC:
            return 0;  // a skin's to answer
        default:
            // Messages the view does not know are offered to the page, so callers can address the
            // view as if it were the page. Answers written through p2 come back, but the page's
            // return value is used only if the view did not survive the call.
            if (hdr->msgId >= FRAME_MSG_EX) {
                if (const FrameId page = CtlViewPage(frameId)) {
                    const uint32_t result = FrameSendMsg(page, hdr->msgId, p1, p2);
                    if (!FrameIsValid(frameId))
                        return result;
                }
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlViewGetHorzScroll(FrameId frameId, CtlViewScrollState* state) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HORZ_SCROLL, 0, reinterpret_cast<uintptr_t>(state));
}

void CtlViewGetVertScroll(FrameId frameId, CtlViewScrollState* state) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_VERT_SCROLL, 0, reinterpret_cast<uintptr_t>(state));
}

// Starts at 0, so the caller gets 0 if nothing answers the message.
FrameId CtlViewGetHeader(FrameId frameId) {
    FrameId header = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HEADER, 0, reinterpret_cast<uintptr_t>(&header));
    return header;
}

FrameId CtlViewGetPage(FrameId frameId) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

void CtlViewShowScrollBars(FrameId frameId, bool show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_BARS, show ? 1 : 0, 0);
}

void CtlViewShowRect(FrameId frameId, const float rect[4]) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_RECT, reinterpret_cast<uintptr_t>(rect), 0);
}

// A negative position survives the trip through the unsigned parameter: -5 is sent as 4294967291
// and cast back to -5 by the handler.
void CtlViewSetHorzScrollPos(FrameId frameId, int32_t pos) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HORZ_POS, uint32_t(pos), 0);
}

void CtlViewSetVertScrollPos(FrameId frameId, int32_t pos) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_VERT_POS, uint32_t(pos), 0);
}

// The description is read while the message is handled and no pointer to it is kept, so a
// temporary will do. A null proc just removes the current header.
void CtlViewSetHeader(FrameId frameId, const CtlViewChild& header) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HEADER, reinterpret_cast<uintptr_t>(&header), 0);
}

// Replaces and destroys the current page, so ids obtained earlier from CtlViewGetPage are no
// longer valid.
void CtlViewSetPage(FrameId frameId, const CtlViewChild& page) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_PAGE, reinterpret_cast<uintptr_t>(&page), 0);
}

void CtlViewSetScrollStep(FrameId frameId, int32_t step) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_STEP, uint32_t(step), 0);
}

void CtlViewShowHeader(FrameId frameId, bool show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_HEADER, show ? 1 : 0, 0);
}
