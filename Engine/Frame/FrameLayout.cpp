// Frame rectangles: the screen extent and scale, position records, the dirty
// list and the per-tick layout pass, snapping, point mapping, hit tests and
// the 2-D view transforms. See Engine/Frame/Frame.h.
//
// Invariants:
// - A frame is in the dirty list at most once; the pass takes it out before
//   placing it and allocates nothing (but to grow the array of a frame's
//   many children that a shift walks, once their list changed).
// - A frame with FRAME_STATE_RECTS_VALID was placed after its parent was:
//   the pass drops a frame whose parent is not placed yet, and placing a
//   parent for the first time or changing its clip re-queues its children,
//   as a new client extent re-queues every child not already in its place.
// - After every message it sends the pass re-tests the frame's id; a frame
//   destroyed by a handler is not touched again.
// - A frame whose client only moves (same extent, same clip) shifts its
//   children's rectangles by the same amount instead of placing them again:
//   no message, no measuring. Children placed by anything but the client
//   (popups, overlays, form controls, centred modal popups) and children
//   that clip are placed by the pass; one whose visibility flips is queued
//   so that the pass changes its state.
// - A frame moved at once (FrameShiftTo) ends with the rectangles the pass
//   would give it: it is moved only while nothing the pass would ask again
//   (margins, measure, clip, anchors, visibility) can differ.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

constexpr float MIN_WIDTH = 792;
constexpr float MIN_HEIGHT = 536;
constexpr uint64_t SMALL_DIAGONAL_SQUARED = 1280ull * 1280ull;
constexpr float SMALL_SCREEN_FACTOR = 0.9f;
constexpr float TOLERANCE = 0.1f;
constexpr float SNAP_SLACK = 0.01f;

struct Screen {
    float width = 1024;
    float height = 768;
    float pixelSize = 1;
    uint32_t pixels[2] = {0, 0};  // the window size last announced
};
Screen s_screen;
TList<Frame> s_dirty{ListMemberOffset(&Frame::rect) + ListMemberOffset(&FrameRect::dirty)};

// Plain comparisons: the library's fmax and fmin are calls, and the pass
// runs them for every frame.
inline float LayoutMax(float a, float b) {
    return a < b ? b : a;
}
inline float LayoutMin(float a, float b) {
    return b < a ? b : a;
}

bool Same(const float a[4], const float b[4]) {
    for (unsigned i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) >= TOLERANCE)
            return false;
    return true;
}

bool SameExtent(const float a[4], const float b[4]) {
    return std::fabs((a[2] - a[0]) - (b[2] - b[0])) < TOLERANCE &&
           std::fabs((a[3] - a[1]) - (b[3] - b[1])) < TOLERANCE;
}

void Copy(float to[4], const float from[4]) {
    for (unsigned i = 0; i < 4; ++i)
        to[i] = from[i];
}

void Normalise(float r[4]) {
    if (r[0] > r[2])
        r[0] = r[2];
    if (r[1] > r[3])
        r[1] = r[3];
}

void Intersect(float r[4], const float with[4]) {
    r[0] = LayoutMax(r[0], with[0]);
    r[1] = LayoutMax(r[1], with[1]);
    r[2] = LayoutMin(r[2], with[2]);
    r[3] = LayoutMin(r[3], with[3]);
}

void ScreenRect(float r[4]) {
    r[0] = r[1] = 0;
    r[2] = s_screen.width;
    r[3] = s_screen.height;
}

void SnapOut(float r[4]) {
    const float p = s_screen.pixelSize;
    r[0] = std::floor(r[0] / p + SNAP_SLACK) * p;
    r[1] = std::floor(r[1] / p + SNAP_SLACK) * p;
    r[2] = std::ceil(r[2] / p - SNAP_SLACK) * p;
    r[3] = std::ceil(r[3] / p - SNAP_SLACK) * p;
}

bool StandsAlone(const Frame* frame) {
    return !frame->relation.m_parent || (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
}

// What the frame may show in: its parent's clip snapped outward, or the
// screen for the root, popups and overlays.
void VisibleArea(const Frame* frame, float r[4]) {
    if (StandsAlone(frame)) {
        ScreenRect(r);
        return;
    }
    Copy(r, frame->relation.m_parent->rect.clipPixels);
}

void ParentClient(const Frame* frame, float r[4]) {
    if (const Frame* parent = frame->relation.m_parent)
        Copy(r, parent->rect.client);
    else
        ScreenRect(r);
}

// One axis of the local rectangle: (near, far) edges from the values.
void Axis(bool nearBit, bool farBit, float v0, float v1, float extent, float* lo, float* hi) {
    if (nearBit && farBit) {
        *lo = v0;
        *hi = LayoutMax(extent - v1, v0);
    } else if (nearBit) {
        *lo = v0;
        *hi = v1;
    } else if (farBit) {
        *lo = extent - v0;
        *hi = extent - v1;
    } else {
        *lo = extent / 2 - v0;
        *hi = extent / 2 + v1;
    }
    if (*lo > *hi)
        *lo = *hi;
}

void LocalRect(const FramePosition& pos, float w, float h, float r[4]) {
    Axis(pos.flags & FRAME_POS_LEFT, pos.flags & FRAME_POS_RIGHT, pos.x0, pos.x1, w, &r[0], &r[2]);
    Axis(pos.flags & FRAME_POS_BOTTOM, pos.flags & FRAME_POS_TOP, pos.y0, pos.y1, h, &r[1], &r[3]);
}

// The effective default size: the frame's own where both components are
// set, else the zero ones from its form control entry.
void DefSizeOf(const Frame* frame, uint32_t size[2]) {
    size[0] = uint32_t(uint16_t(frame->rect.defSize[0]));
    size[1] = uint32_t(uint16_t(frame->rect.defSize[1]));
    if ((size[0] && size[1]) || frame->form[0] < 0)
        return;
    uint32_t control[2];
    FrameFormControlDefSize(frame, control);
    if (!size[0])
        size[0] = control[0];
    if (!size[1])
        size[1] = control[1];
}

// The screen rectangle of a place (x, y, width, height) from an origin.
void PlaceAt(const float placed[4], float originX, float originY, float r[4]) {
    r[0] = placed[0] + originX;
    r[1] = placed[1] + originY;
    r[2] = r[0] + placed[2];
    r[3] = r[1] + placed[3];
    if (r[0] > r[2])
        std::swap(r[0], r[2]);
    if (r[1] > r[3])
        std::swap(r[1], r[3]);
}

void ClientOf(const float r[4], const float margins[4], float client[4]) {
    client[0] = r[0] + margins[0];
    client[1] = r[1] + margins[1];
    client[2] = r[2] - margins[2];
    client[3] = r[3] - margins[3];
    Normalise(client);
}

bool Clips(const Frame* frame) {
    return (frame->styles & FRAME_STYLE_VIEWPORT) || (frame->state & FRAME_STATE_SCROLLED);
}

// False when a handler (of the size negotiation) destroyed the frame.
bool ComputeScreenRect(Frame* frame, float r[4]) {
    const Frame* parent = frame->relation.m_parent;
    frame->rect.shiftable = false;
    if (!parent) {
        ScreenRect(r);
        return true;
    }
    const float* pc = parent->rect.client;
    if (frame->styles & FRAME_STYLE_FILL_PARENT) {
        Copy(r, pc);
        return true;
    }
    const FramePosition& pos = frame->rect.position;
    const float pw = pc[2] - pc[0], ph = pc[3] - pc[1];
    float local[4];
    LocalRect(pos, pw, ph, local);
    float w = local[2] - local[0];
    float h = local[3] - local[1];
    const bool hasControl = frame->form[0] >= 0;  // placed by a form's control entry
    const bool screenControl = hasControl && FrameFormControlScreen(frame);
    const uint32_t ref[2] = {
        uint32_t(std::lround(LayoutMax(0.0f, screenControl ? s_screen.width : pw))),
        uint32_t(std::lround(LayoutMax(0.0f, screenControl ? s_screen.height : ph)))};
    uint32_t formSize[2];
    if ((w == 0 || h == 0) && hasControl && FrameFormControlSize(frame, ref[0], ref[1], formSize)) {
        if (w == 0)
            w = float(formSize[0]);
        if (h == 0)
            h = float(formSize[1]);
    }
    if (w == 0 || h == 0) {
        const FrameId id = frame->msg.m_id;
        const float available[2] = {w != 0 ? w : s_screen.width, h != 0 ? h : s_screen.height};
        float size[2];
        FrameCalcSize(id, available, size);
        if (!CMsg::Validate(id))
            return false;
        // The answer is measured from content (texts and lists of outside
        // data): a size that is no finite number counts as none.
        for (float& extent : size)
            if (!std::isfinite(extent)) {
                LOG_THROTTLED(LOG_ERROR, "Frame: a content size of %g is not a number; 0 is used",
                              double(extent));
                extent = 0;
            }
        if (w == 0)
            w = size[0];
        if (h == 0)
            h = size[1];
    }
    uint32_t def[2];
    DefSizeOf(frame, def);
    w = LayoutMax(w, float(def[0]));
    h = LayoutMax(h, float(def[1]));
    float x = 0, y = 0;
    if (!(pos.flags & FRAME_POS_FORM)) {
        x = local[0];
        y = local[1];
        if ((pos.flags & FRAME_POS_TOP) && local[3] == local[1])
            y = local[1] - h;
        // Neither edge and no extent of its own: the measured size is
        // centred on the point.
        if (!(pos.flags & (FRAME_POS_LEFT | FRAME_POS_RIGHT)) && local[2] == local[0])
            x = local[0] - w / 2;
        if (!(pos.flags & (FRAME_POS_BOTTOM | FRAME_POS_TOP)) && local[3] == local[1])
            y = local[1] - h / 2;
    } else {
        const int32_t topLeft[2] = {int32_t(std::lround(pc[0])),
                                    int32_t(std::lround(s_screen.height - pc[3]))};
        const uint32_t own[2] = {uint32_t(LayoutMax(0.0f, w)), uint32_t(LayoutMax(0.0f, h))};
        int32_t at[2];
        if (hasControl && FrameFormControlPosition(frame, topLeft, ref[0], ref[1], own, at)) {
            x = float(at[0]);
            y = ph - float(at[1]) - h;
        }
    }
    if ((frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) ==
        (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) {
        x = s_screen.width / 2 - w / 2;
        y = s_screen.height / 2 - h / 2;
        const float placed[4] = {x, y, w, h};
        PlaceAt(placed, 0, 0, r);
        return true;
    }
    FrameRect& rect = frame->rect;
    rect.placed[0] = x;
    rect.placed[1] = y;
    rect.placed[2] = w;
    rect.placed[3] = h;
    rect.shiftable = !(pos.flags & FRAME_POS_FORM) && !StandsAlone(frame);
    PlaceAt(rect.placed, pc[0] + float(parent->rect.scroll[0]),
            pc[1] + float(parent->rect.scroll[1]), r);
    return true;
}

void PushOnScreen(float r[4]) {
    const float size[2] = {s_screen.width, s_screen.height};
    for (unsigned axis = 0; axis < 2; ++axis) {
        float& lo = r[axis];
        float& hi = r[axis + 2];
        float shift = 0;
        if (lo < 0)
            shift = -lo;
        else if (hi > size[axis])
            shift = size[axis] - hi;
        lo += shift;
        hi += shift;
        lo = LayoutMax(lo, 0.0f);
        hi = LayoutMin(hi, size[axis]);
    }
}

void MarkChildrenDirty(Frame* frame) {
    const TList<Frame>& children = frame->relation.m_children;
    for (Frame* child = children.Head(); child; child = children.Next(child))
        FrameLayoutMarkDirty(child);
}

// Whether a frame at r shows nothing of itself in its parent's clip.
bool Outside(const Frame* frame, const float r[4]) {
    float visible[4], shown[4];
    VisibleArea(frame, visible);
    Copy(shown, r);
    Intersect(shown, visible);
    return shown[2] <= shown[0] || shown[3] <= shown[1];
}

// The children of the frames with many children shifted last, as arrays: a
// walk over an array fetches the records ahead of its work, while one over
// the list waits for each record to learn the next. An array holds while no
// child list changed anywhere; one being walked is not reused by a nested
// walk. Each entry also says whether the child has children of its own, so
// the walk need not fetch the record's child list to learn it.
struct ChildEntry {
    Frame* frame;
    bool parent;
};
struct ChildArray {
    const Frame* parent = nullptr;
    uint32_t listChanges = 0;
    bool walking = false;
    TArray<ChildEntry> children;
};
constexpr unsigned CHILD_ARRAYS = 4;
constexpr unsigned CHILD_ARRAY_MIN = 64;  // fewer children are walked in their list
ChildArray s_childArrays[CHILD_ARRAYS];
unsigned s_childArrayNext = 0;

ChildArray* ChildArrayOf(const Frame* frame) {
    const uint32_t changes = FrameTreeChildListChanges();
    for (ChildArray& array : s_childArrays)
        if (array.parent == frame && array.listChanges == changes && !array.walking)
            return &array;
    const TList<Frame>& children = frame->relation.m_children;
    unsigned count = 0;
    for (const Frame* child = children.Head(); child && count < CHILD_ARRAY_MIN;
         child = children.Next(child))
        ++count;
    if (count < CHILD_ARRAY_MIN)
        return nullptr;
    for (unsigned k = 0; k < CHILD_ARRAYS; ++k) {
        ChildArray& array = s_childArrays[(s_childArrayNext + k) % CHILD_ARRAYS];
        if (array.walking)
            continue;
        s_childArrayNext = (s_childArrayNext + k + 1) % CHILD_ARRAYS;
        array.parent = frame;
        array.listChanges = changes;
        array.children.Trim(0);
        for (Frame* child = children.Head(); child; child = children.Next(child))
            array.children.Add({child, child->relation.m_children.Head() != nullptr});
        return &array;
    }
    return nullptr;
}

void ShiftChildren(Frame* frame, bool shows);

// Whether a child keeps its place from its parent client's bottom-left
// corner whatever that client's extent: anchored at the left and bottom
// edges with a size of its own (not measured, no default size above it).
bool KeepsCorner(const Frame* child) {
    const FramePosition& pos = child->rect.position;
    const float* placed = child->rect.placed;
    return (pos.flags & (FRAME_POS_FORM | FRAME_POS_LEFT | FRAME_POS_RIGHT | FRAME_POS_BOTTOM |
                         FRAME_POS_TOP)) == (FRAME_POS_LEFT | FRAME_POS_BOTTOM) &&
           !(child->styles & FRAME_STYLE_FILL_PARENT) && placed[0] == pos.x0 &&
           placed[1] == pos.y0 && placed[2] > 0 && placed[3] > 0 && pos.x1 - pos.x0 == placed[2] &&
           pos.y1 - pos.y0 == placed[3];
}

// The children of a frame whose client took a new extent (but kept its
// clip), after its layout: one that keeps its corner and is exactly where
// its place says (moved there by the layout, FrameShiftTo, or at a corner
// that stayed) is in its place with everything below it; every other is
// placed by the pass, as it would have been.
void KeepOrQueueChildren(Frame* frame) {
    const TList<Frame>& children = frame->relation.m_children;
    const float originX = frame->rect.client[0] + float(frame->rect.scroll[0]);
    const float originY = frame->rect.client[1] + float(frame->rect.scroll[1]);
    for (Frame* child = children.Head(); child; child = children.Next(child)) {
        FrameRect& rect = child->rect;
        if (rect.dirty.IsLinked())
            continue;
        if ((child->state & FRAME_STATE_RECTS_VALID) && rect.shiftable && !Clips(child) &&
            KeepsCorner(child)) {
            // Within the pass's tolerance, as the pass would keep it.
            float to[4];
            PlaceAt(rect.placed, originX, originY, to);
            if (Same(to, rect.frame))
                continue;
        }
        FrameLayoutMarkDirty(child);
    }
}

// One child of a frame whose client moved by a shift alone (see below).
inline void ShiftChild(Frame* child, bool parent, float originX, float originY,
                       const float visible[4], bool shows) {
    FrameRect& rect = child->rect;
    if (rect.dirty.IsLinked())
        return;  // the pass places it after its parent anyway
    if (!(child->state & FRAME_STATE_RECTS_VALID) || !rect.shiftable || Clips(child)) {
        FrameLayoutMarkDirty(child);
        return;
    }
    float* r = rect.frame;
    PlaceAt(rect.placed, originX, originY, r);
    ClientOf(r, rect.margins, rect.client);
    const bool outside = LayoutMax(r[0], visible[0]) >= LayoutMin(r[2], visible[2]) ||
                         LayoutMax(r[1], visible[1]) >= LayoutMin(r[3], visible[3]);
    bool childShows = shows && !(child->state & FRAME_STATE_VISIBILITY);
    if (outside != ((child->state & FRAME_STATE_HIDDEN_OTHER) != 0)) {
        FrameLayoutMarkDirty(child);
        childShows = false;
    }
    if (childShows)
        FrameContentPlaced(child, FRAME_PLACED_CLIENT_MOVED, 0);
    if (parent)
        ShiftChildren(child, childShows);
}

// The children of a frame whose client moved without a new extent or clip
// keep their places relative to it: their rectangles follow the client and
// nothing is measured or told. Sends no message, so the tree cannot change
// under the walk; what needs one (a flipped visibility, a child placed by
// more than the client) goes to the pass. Content re-takes its transforms
// only where it shows: a hidden frame's layers are emptied by its rebuild
// and built again, in place, when it shows (as is a frame that flips, and
// everything below either).
void ShiftChildren(Frame* frame, bool shows) {
    const TList<Frame>& children = frame->relation.m_children;
    const float originX = frame->rect.client[0] + float(frame->rect.scroll[0]);
    const float originY = frame->rect.client[1] + float(frame->rect.scroll[1]);
    const float* visible = frame->rect.clipPixels;  // no shifted child stands alone
    if (ChildArray* array = ChildArrayOf(frame)) {
        // A page of thousands of items is bound by fetching their records:
        // those a few places ahead load while this one is worked on.
        constexpr unsigned AHEAD = 8;
        array->walking = true;
        const ChildEntry* list = array->children.Ptr();
        const unsigned count = array->children.Count();
        for (unsigned i = 0; i < count; ++i) {
            if (i + AHEAD < count) {
                const Frame* ahead = list[i + AHEAD].frame;
                __builtin_prefetch(&ahead->state);
                __builtin_prefetch(&ahead->rect.shiftable);
            }
            ShiftChild(list[i].frame, list[i].parent, originX, originY, visible, shows);
        }
        array->walking = false;
        return;
    }
    for (Frame* child = children.Head(); child; child = children.Next(child))
        ShiftChild(child, child->relation.m_children.Head() != nullptr, originX, originY, visible,
                   shows);
}

// Stores the new screen rectangle and derives the rest; false when a
// handler destroyed the frame.
bool Update(Frame* frame, float r[4]) {
    ASSERT_TEXT(r[0] <= r[2] && r[1] <= r[3], "MathRectIsValid(rect)");
    const FrameId id = frame->msg.m_id;
    FrameRect& rect = frame->rect;
    if (frame->styles & FRAME_STYLE_POPUP)
        PushOnScreen(r);
    const bool frameChanged = !Same(r, rect.frame);
    const bool frameExtentChanged = frameChanged && !SameExtent(r, rect.frame);
    if (frameChanged)
        Copy(rect.frame, r);

    if (Outside(frame, r) != ((frame->state & FRAME_STATE_HIDDEN_OTHER) != 0))
        FrameStateChange(frame, 0, 0, FRAME_STATE_HIDDEN_OTHER);

    FrameMargins margins{0, 0, 0, 0};
    FrameSendTop(frame, FRAME_MSG_GET_MARGINS, 0, reinterpret_cast<uintptr_t>(&margins));
    if (!CMsg::Validate(id))
        return false;
    rect.margins[0] = margins.left;
    rect.margins[1] = margins.bottom;
    rect.margins[2] = margins.right;
    rect.margins[3] = margins.top;
    float client[4];
    ClientOf(r, rect.margins, client);
    const bool clientChanged = !Same(client, rect.client);
    const bool clientExtentChanged = clientChanged && !SameExtent(client, rect.client);
    if (clientChanged)
        Copy(rect.client, client);

    float clip[4];
    const bool clips = Clips(frame);
    if (StandsAlone(frame) && !clips) {
        ScreenRect(clip);
    } else if (clips) {
        Copy(clip, client);
        float parentClip[4];
        if (frame->relation.m_parent)
            Copy(parentClip, frame->relation.m_parent->rect.clip);
        else
            ScreenRect(parentClip);
        Intersect(clip, parentClip);
    } else {
        Copy(clip, frame->relation.m_parent->rect.clip);
    }
    Normalise(clip);
    const bool clipChanged = !Same(clip, rect.clip);
    if (clipChanged) {
        Copy(rect.clip, clip);
        Copy(rect.clipPixels, clip);
        SnapOut(rect.clipPixels);
    }

    const bool firstPlacement = !(frame->state & FRAME_STATE_RECTS_VALID);
    if (clipChanged || firstPlacement)
        MarkChildrenDirty(frame);
    else if (clientChanged && !clientExtentChanged)
        ShiftChildren(frame, !(frame->state & FRAME_STATE_VISIBILITY));

    if (clientExtentChanged || (frame->state & FRAME_STATE_LAYOUT_DIRTY)) {
        FrameStateChange(frame, 0, FRAME_STATE_LAYOUT_DIRTY, 0);
        FrameMsgLayout layout{
            client[2] - client[0],
            client[3] - client[1],
            {r[0] - client[0], r[1] - client[1], r[2] - client[0], r[3] - client[1]}};
        FrameSendTop(frame, FRAME_MSG_LAYOUT, reinterpret_cast<uintptr_t>(&layout), 0);
        if (!CMsg::Validate(id))
            return false;
    }
    // With a new extent, the children the layout did not put in their
    // places already are placed by the pass.
    if (clientExtentChanged && !clipChanged && !firstPlacement)
        KeepOrQueueChildren(frame);
    if (const Frame* parent = frame->relation.m_parent;
        parent && (frameChanged || firstPlacement)) {
        const float* pc = parent->rect.client;
        FrameMsgPlaced placed{r[0] - pc[0], r[1] - pc[1],  r[2] - r[0],
                              r[3] - r[1],  pc[2] - pc[0], pc[3] - pc[1]};
        FrameSendTop(frame, FRAME_MSG_PLACED, reinterpret_cast<uintptr_t>(&placed), 0);
        if (!CMsg::Validate(id))
            return false;
    }
    // New extents rebuild the content; moves only re-take its transforms. A
    // new clip changes the viewports: the cached operations are built again.
    if (clipChanged)
        FrameCacheResetOperations();
    if (clientExtentChanged)
        FrameContentPlaced(frame, FRAME_PLACED_CLIENT_EXTENT, 0);
    else if (frameExtentChanged)
        FrameContentPlaced(frame, FRAME_PLACED_FRAME_EXTENT, 0);
    else if (clientChanged || clipChanged)
        FrameContentPlaced(frame, FRAME_PLACED_CLIENT_MOVED, 0);
    else
        FrameContentPlaced(frame, FRAME_PLACED_FRAME_MOVED, 0);
    return true;
}

void ResetTree(Frame* frame) {
    FrameStateChange(frame, 0, FRAME_STATE_RECTS_VALID, 0);
    for (unsigned i = 0; i < 4; ++i)
        frame->rect.frame[i] = frame->rect.client[i] = frame->rect.clip[i] =
            frame->rect.clipPixels[i] = 0;
    FrameLayoutMarkDirty(frame);
    const TList<Frame>& children = frame->relation.m_children;
    for (Frame* child = children.Head(); child; child = children.Next(child))
        ResetTree(child);
}

Frame* FrameOrRoot(FrameId frameId) {
    Frame* frame = frameId ? FrameGet(frameId) : FrameRoot();
    ASSERT_TEXT(frame, "the framework is started");
    return frame;
}

void ParentClientExtent(const Frame* frame, float* w, float* h) {
    float pc[4];
    ParentClient(frame, pc);
    *w = pc[2] - pc[0];
    *h = pc[3] - pc[1];
}

// Keeps the anchored edge of one axis while setting its extent.
void SetExtent(bool nearBit, bool farBit, float extent, float* v0, float* v1) {
    if (extent < 0)
        extent = 1;
    if (nearBit && farBit)
        return;
    if (nearBit) {
        *v1 = *v0 + extent;
    } else if (farBit) {
        *v0 = *v1 + extent;
    } else {
        const float c = (*v1 - *v0) / 2;
        *v0 = extent / 2 - c;
        *v1 = extent / 2 + c;
    }
}

void Transforms(const Frame* frame, const float area[4]) {
    float r[4];
    Copy(r, area);
    SnapOut(r);
    if (r[0] < r[2] && r[1] < r[3]) {
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        // Content lies at view depth 1 (the drawing origin's z below), where
        // the identity projection's w is 1: the plain scale maps the
        // rectangle onto [-1, 1] there. Scaled by the near plane's depth
        // (1/1024) instead, every frame would shrink to a dot at the centre
        // of a real device's screen.
        const Coord3f scale{2 / (r[2] - r[0]), 2 / (r[3] - r[1]), 1};
        const Coord3f move{-(r[0] + r[2]) / 2 * scale.x, -(r[1] + r[3]) / 2 * scale.y, 0};
        GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, scale, move);
    }
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    const float p = s_screen.pixelSize;
    const Coord3f origin{std::round(frame->rect.client[0] / p) * p,
                         std::round(frame->rect.client[1] / p) * p, 1};
    GrTransformTranslate(GR_TRANSFORM_VIEW, origin);
}

}  // namespace

void FrameLayoutMarkDirty(Frame* frame) {
    FrameCountChange();
    s_dirty.LinkTail(frame);
}

void FrameLayoutPass() {
    while (Frame* frame = s_dirty.Head()) {
        s_dirty.Unlink(frame);
        const Frame* parent = frame->relation.m_parent;
        if (parent && !(parent->state & FRAME_STATE_RECTS_VALID))
            continue;
        float r[4];
        if (!ComputeScreenRect(frame, r) || !Update(frame, r) || !FrameAnchorsApply(frame))
            continue;
        FrameStateChange(frame, FRAME_STATE_RECTS_VALID, 0, 0);
    }
}

void FrameLayoutApplyScreen(uint32_t width, uint32_t height, float scale) {
    ASSERT_TEXT(scale > 0, "an interface scale above 0");
    float w = float(width);
    float h = float(height);
    if (w < MIN_WIDTH || h < MIN_HEIGHT) {
        const float f = LayoutMin(h / MIN_HEIGHT, w / MIN_WIDTH);
        if (f > 0) {
            w /= f;
            h /= f;
        }
    } else if (uint64_t(width) * width + uint64_t(height) * height < SMALL_DIAGONAL_SQUARED) {
        scale *= SMALL_SCREEN_FACTOR;
    }
    const float pixelSize = 1 / scale;
    const bool changed = w * pixelSize != s_screen.width || h * pixelSize != s_screen.height ||
                         pixelSize != s_screen.pixelSize;
    s_screen.width = w * pixelSize;
    s_screen.height = h * pixelSize;
    s_screen.pixelSize = pixelSize;
    if (changed)
        FrameLayoutResetAllRects();
    if (width != s_screen.pixels[0] || height != s_screen.pixels[1]) {
        s_screen.pixels[0] = width;
        s_screen.pixels[1] = height;
        FrameBroadcastInternal(FRAME_MSG_SCREEN_CHANGED, 0, 0);
    }
}

void FrameLayoutResetAllRects() {
    FrameSizeChangedAll();
    if (Frame* root = FrameRoot())
        ResetTree(root);
}

void FrameLayoutReset() {
    s_dirty.UnlinkAll();
    for (ChildArray& array : s_childArrays) {
        array.parent = nullptr;
        array.children.Destroy();
    }
    s_screen = Screen{};
}

void FrameSetRect(FrameId frameId, const float offset[2], const float size[2]) {
    FrameSetRectAnchored(frameId, offset, size, FRAME_POS_LEFT | FRAME_POS_BOTTOM);
}

void FrameSetRectAnchored(FrameId frameId, const float offset[2], const float size[2],
                          uint32_t flags) {
    Frame* frame = FrameGet(frameId);
    if (!frame->relation.m_parent)
        return;
    float extent[2];
    ParentClientExtent(frame, &extent[0], &extent[1]);
    float values[2][2];
    const uint32_t nearBits[2] = {FRAME_POS_LEFT, FRAME_POS_BOTTOM};
    const uint32_t farBits[2] = {FRAME_POS_RIGHT, FRAME_POS_TOP};
    for (unsigned axis = 0; axis < 2; ++axis) {
        const float W = extent[axis], o = offset[axis], sz = size[axis];
        const bool nearBit = flags & nearBits[axis], farBit = flags & farBits[axis];
        if (nearBit && farBit) {
            values[axis][0] = o;
            values[axis][1] = W - o - sz;
        } else if (nearBit) {
            values[axis][0] = o;
            values[axis][1] = o + sz;
        } else if (farBit) {
            values[axis][0] = W - o;
            values[axis][1] = W - o - sz;
        } else {
            values[axis][0] = W / 2 - o;
            values[axis][1] = o + sz - W / 2;
        }
    }
    frame->rect.position = {flags, values[0][0], values[1][0], values[0][1], values[1][1]};
    FrameLayoutMarkDirty(frame);
}

void FrameMove(FrameId frameId, const float offset[2]) {
    Frame* frame = FrameGet(frameId);
    float extent[2];
    ParentClientExtent(frame, &extent[0], &extent[1]);
    float local[4];
    LocalRect(frame->rect.position, extent[0], extent[1], local);
    const float size[2] = {local[2] - local[0], local[3] - local[1]};
    FrameSetRect(frameId, offset, size);
}

bool FrameShiftTo(FrameId frameId, const float offset[2], const float size[2]) {
    Frame* frame = FrameGet(frameId);
    const Frame* parent = frame->relation.m_parent;
    if (!parent)
        return false;
    FrameRect& rect = frame->rect;
    // The position record FrameSetRect would store.
    const FramePosition pos{FRAME_POS_LEFT | FRAME_POS_BOTTOM, offset[0], offset[1],
                            offset[0] + size[0], offset[1] + size[1]};
    const FramePosition& was = rect.position;
    const bool same = was.flags == pos.flags && was.x0 == pos.x0 && was.y0 == pos.y0 &&
                      was.x1 == pos.x1 && was.y1 == pos.y1;
    const bool placed = (frame->state & FRAME_STATE_RECTS_VALID) && !rect.dirty.IsLinked() &&
                        !(frame->state & FRAME_STATE_LAYOUT_DIRTY) && rect.shiftable &&
                        !Clips(frame) && !frame->layout.Count() &&
                        (parent->state & FRAME_STATE_RECTS_VALID) && !parent->rect.dirty.IsLinked();
    if (same && placed)
        return true;
    rect.position = pos;
    if (!placed) {
        FrameLayoutMarkDirty(frame);
        return false;
    }
    // The place ComputeScreenRect would find: a size of its own (nothing to
    // measure, no default size above it) equal to the one it has.
    const float* pc = parent->rect.client;
    float local[4];
    LocalRect(pos, pc[2] - pc[0], pc[3] - pc[1], local);
    const float w = local[2] - local[0], h = local[3] - local[1];
    if (w == 0 || h == 0 || w != rect.placed[2] || h != rect.placed[3]) {
        FrameLayoutMarkDirty(frame);
        return false;
    }
    const float moved[4] = {local[0], local[1], w, h};
    float r[4];
    PlaceAt(moved, pc[0] + float(parent->rect.scroll[0]), pc[1] + float(parent->rect.scroll[1]), r);
    if (Outside(frame, r) != ((frame->state & FRAME_STATE_HIDDEN_OTHER) != 0)) {
        FrameLayoutMarkDirty(frame);
        return false;
    }
    Copy(rect.placed, moved);
    if (Same(r, rect.frame))
        return true;  // another record of the same place
    FrameCountChange();
    Copy(rect.frame, r);
    ClientOf(r, rect.margins, rect.client);
    // As for shifted children, content re-takes its transforms only where
    // it shows (a hidden frame's layers are built again when it shows).
    const bool shows = !(frame->state & FRAME_STATE_VISIBILITY);
    ShiftChildren(frame, shows);
    if (shows)
        FrameContentPlaced(frame, FRAME_PLACED_CLIENT_MOVED, 0);
    FrameMsgPlaced msg{r[0] - pc[0], r[1] - pc[1],  r[2] - r[0],
                       r[3] - r[1],  pc[2] - pc[0], pc[3] - pc[1]};
    FrameSendTop(frame, FRAME_MSG_PLACED, reinterpret_cast<uintptr_t>(&msg), 0);
    return CMsg::Validate(frameId);
}

void FrameGetPosition(FrameId frameId, FramePosition* position) {
    ASSERT_TEXT(position, "position");
    *position = FrameGet(frameId)->rect.position;
}

void FrameSetPosition(FrameId frameId, const FramePosition* position) {
    ASSERT_TEXT(position, "position");
    Frame* frame = FrameGet(frameId);
    frame->rect.position = *position;
    FrameLayoutMarkDirty(frame);
}

void FrameSetSize(FrameId frameId, const float size[2]) {
    Frame* frame = FrameGet(frameId);
    FramePosition& pos = frame->rect.position;
    SetExtent(pos.flags & FRAME_POS_LEFT, pos.flags & FRAME_POS_RIGHT, size[0], &pos.x0, &pos.x1);
    SetExtent(pos.flags & FRAME_POS_BOTTOM, pos.flags & FRAME_POS_TOP, size[1], &pos.y0, &pos.y1);
    FrameLayoutMarkDirty(frame);
}

void FrameSetWidth(FrameId frameId, float width) {
    Frame* frame = FrameGet(frameId);
    FramePosition& pos = frame->rect.position;
    SetExtent(pos.flags & FRAME_POS_LEFT, pos.flags & FRAME_POS_RIGHT, width, &pos.x0, &pos.x1);
    FrameLayoutMarkDirty(frame);
}

void FrameSetHeight(FrameId frameId, float height) {
    Frame* frame = FrameGet(frameId);
    FramePosition& pos = frame->rect.position;
    SetExtent(pos.flags & FRAME_POS_BOTTOM, pos.flags & FRAME_POS_TOP, height, &pos.y0, &pos.y1);
    FrameLayoutMarkDirty(frame);
}

void FrameSetMaxSize(FrameId frameId, const uint32_t size[2]) {
    Frame* frame = FrameGet(frameId);
    const int16_t value[2] = {int16_t(uint16_t(size[0])), int16_t(uint16_t(size[1]))};
    if (value[0] == frame->rect.maxSize[0] && value[1] == frame->rect.maxSize[1])
        return;
    frame->rect.maxSize[0] = value[0];
    frame->rect.maxSize[1] = value[1];
    FrameLayoutMarkDirty(frame);
}

void FrameSetDefSize(FrameId frameId, const uint32_t size[2]) {
    Frame* frame = FrameGet(frameId);
    const int16_t value[2] = {int16_t(uint16_t(size[0])), int16_t(uint16_t(size[1]))};
    if (value[0] == frame->rect.defSize[0] && value[1] == frame->rect.defSize[1])
        return;
    frame->rect.defSize[0] = value[0];
    frame->rect.defSize[1] = value[1];
    FrameSizeChanged(frame);
    FrameLayoutMarkDirty(frame);
}

void FrameGetDefSize(FrameId frameId, uint32_t size[2]) {
    DefSizeOf(FrameGet(frameId), size);
}

void FrameLayoutPlaceChild(Frame* child, const float offset[2], const float size[2]) {
    const FramePosition before = child->rect.position;
    FramePosition& pos = child->rect.position;
    pos.flags = FRAME_POS_LEFT | FRAME_POS_BOTTOM;
    pos.x0 = offset[0];
    pos.x1 = offset[0] + LayoutMax(size[0], 0.0f);
    pos.y0 = offset[1];
    pos.y1 = offset[1] + LayoutMax(size[1], 0.0f);
    if (before.flags != pos.flags || before.x0 != pos.x0 || before.x1 != pos.x1 ||
        before.y0 != pos.y0 || before.y1 != pos.y1)
        FrameLayoutMarkDirty(child);
}

void FrameSetRenderOffset(FrameId frameId, const float offset[2]) {
    Frame* frame = FrameGet(frameId);
    const bool first = !(frame->state & FRAME_STATE_SCROLLED);
    // Scroll offsets are whole units held in 16 bits; larger ones saturate.
    int16_t value[2];
    for (unsigned i = 0; i < 2; ++i)
        value[i] = int16_t(LayoutMax(-32768.0f, LayoutMin(32767.0f, std::round(offset[i]))));
    if (!first && value[0] == frame->rect.scroll[0] && value[1] == frame->rect.scroll[1])
        return;
    frame->rect.scroll[0] = value[0];
    frame->rect.scroll[1] = value[1];
    if (first)
        FrameStateChange(frame, FRAME_STATE_SCROLLED, 0, 0);
    FrameLayoutMarkDirty(frame);
    MarkChildrenDirty(frame);
}

void FrameGetPlacement(FrameId frameId, float offset[2], float size[2], float extent[2],
                       uint32_t* flags) {
    const Frame* frame = FrameOrRoot(frameId);
    float pc[4];
    ParentClient(frame, pc);
    const float* r = frame->rect.frame;
    if (offset) {
        offset[0] = frame->relation.m_parent ? r[0] - pc[0] : 0;
        offset[1] = frame->relation.m_parent ? r[1] - pc[1] : 0;
    }
    if (size) {
        size[0] = r[2] - r[0];
        size[1] = r[3] - r[1];
    }
    if (extent) {
        extent[0] = pc[2] - pc[0];
        extent[1] = pc[3] - pc[1];
    }
    if (flags)
        *flags = frame->rect.position.flags;
}

void FrameGetRects(FrameId frameId, float frame[4], float client[4], float clip[4]) {
    const FrameRect& rect = FrameGet(frameId)->rect;
    if (frame)
        Copy(frame, rect.frame);
    if (client)
        Copy(client, rect.client);
    if (clip)
        Copy(clip, rect.clip);
}

void FrameGetClipRect(FrameId frameId, float clip[4]) {
    Copy(clip, FrameGet(frameId)->rect.clip);
}

void FrameGetScreenExtent(float size[2]) {
    size[0] = s_screen.width;
    size[1] = s_screen.height;
}

float FrameGetPixelSize() {
    return s_screen.pixelSize;
}

float FrameSnapToPixel(float length) {
    const float p = s_screen.pixelSize;
    return std::ceil(length / p - SNAP_SLACK) * p;
}

void FrameSnapPoint(float point[2]) {
    const float p = s_screen.pixelSize;
    point[0] = std::round(point[0] / p) * p;
    point[1] = std::round(point[1] / p) * p;
}

void FrameSnapRect(float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = FrameSnapToPixel(rect[i]);
}

void FrameMapPoint(FrameId srcFrameId, float point[2], FrameId dstFrameId) {
    ASSERT_TEXT(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    if (srcFrameId == dstFrameId) {
        point[0] = point[1] = 0;
        return;
    }
    const float* from = FrameOrRoot(srcFrameId)->rect.client;
    const float* to = FrameOrRoot(dstFrameId)->rect.client;
    point[0] += from[0] - to[0];
    point[1] += from[1] - to[1];
}

void FrameNormalizedToClient(FrameId frameId, float point[2]) {
    const float* c = FrameGet(frameId)->rect.client;
    point[0] = (point[0] + 1) / 2 * (c[2] - c[0]);
    point[1] = (point[1] + 1) / 2 * (c[3] - c[1]);
}

void FrameClientToNormalized(FrameId frameId, float point[2]) {
    const float* c = FrameGet(frameId)->rect.client;
    const float w = c[2] - c[0], h = c[3] - c[1];
    // An empty client has no inside: every point maps to its centre.
    point[0] = w > 0 ? 2 * point[0] / w - 1 : 0;
    point[1] = h > 0 ? 2 * point[1] / h - 1 : 0;
}

void FrameScreenToUnit(float point[2]) {
    point[0] /= s_screen.width;
    point[1] /= s_screen.height;
}

uint32_t FrameHitTest(FrameId frameId, const float point[2]) {
    return FrameHitTestRecord(FrameGet(frameId), point);
}

namespace {

// Lets the frame answer for a point of its own (screen units) starting from
// the geometric answer: HIT_TEST on its rect, then, while the answer is 1
// and the frame survived, HIT_TEST_CLIENT on its client rect.
uint32_t AskHitTest(Frame* frame, const float at[2], uint32_t result) {
    const FrameId frameId = frame->msg.m_id;
    const float* r = frame->rect.frame;
    FrameMsgHitTest hit{at[0] - r[0], at[1] - r[1], r[2] - r[0], r[3] - r[1], &result};
    FrameSendTop(frame, FRAME_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&hit), 0);
    if (result != 1 || !CMsg::Validate(frameId))
        return result;
    const float* c = frame->rect.client;
    FrameMsgHitTest client{at[0] - c[0], at[1] - c[1], c[2] - c[0], c[3] - c[1], &result};
    FrameSendTop(frame, FRAME_MSG_HIT_TEST_CLIENT, reinterpret_cast<uintptr_t>(&client), 0);
    return result;
}

}  // namespace

uint32_t FrameHitTestRecord(Frame* frame, const float point[2]) {
    const float x = point[0], y = point[1];
    float visible[4];
    VisibleArea(frame, visible);
    if (!(x >= visible[0] && x < visible[2] && y >= visible[1] && y < visible[3]))
        return 0;
    const float* r = frame->rect.frame;
    return AskHitTest(frame, point, x >= r[0] && x < r[2] && y >= r[1] && y < r[3] ? 1 : 0);
}

uint32_t FrameHitTestRadius(Frame* frame, const float point[2], float radiusSq, float* distSq) {
    float visible[4];
    VisibleArea(frame, visible);
    auto clampTo = [](const float r[4], const float p[2], float out[2]) {
        out[0] = LayoutMin(LayoutMax(p[0], r[0]), r[2]);
        out[1] = LayoutMin(LayoutMax(p[1], r[1]), r[3]);
    };
    auto squared = [](const float a[2], const float b[2]) {
        const float dx = a[0] - b[0], dy = a[1] - b[1];
        return dx * dx + dy * dy;
    };
    const float* r = frame->rect.frame;
    if (LayoutMax(visible[0], r[0]) >= LayoutMin(visible[2], r[2]) ||
        LayoutMax(visible[1], r[1]) >= LayoutMin(visible[3], r[3]))
        return 0;  // clipped away entirely: nothing to come near
    float inVisible[2];
    clampTo(visible, point, inVisible);
    if (!(squared(point, inVisible) <= radiusSq))
        return 0;
    float at[2];
    clampTo(r, inVisible, at);
    const float d = squared(point, at);
    if (distSq)
        *distSq = d;
    return AskHitTest(frame, at, d <= radiusSq ? 1 : 0);
}

void FrameVisibleRect(const Frame* frame, float r[4]) {
    float area[4];
    VisibleArea(frame, area);
    const float* f = frame->rect.frame;
    r[0] = LayoutMax(area[0], f[0]);
    r[1] = LayoutMax(area[1], f[1]);
    r[2] = LayoutMin(area[2], f[2]);
    r[3] = LayoutMin(area[3], f[3]);
}

void FrameSetClientTransforms(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    Transforms(frame, frame->rect.clip);
}

void FrameSetFrameTransforms(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    float area[4];
    if (StandsAlone(frame))
        ScreenRect(area);
    else
        Copy(area, frame->relation.m_parent->rect.clip);
    Transforms(frame, area);
}

void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t type) {
    ASSERT_TEXT(fov > 0, "fov > 0");
    ASSERT_TEXT(zFar > 0, "zFar > 0");
    ASSERT_TEXT(type <= 2, "No valid case for switch variable 'EGrPerspectiveType'");
    const float* clip = FrameGet(frameId)->rect.clip;
    const float w = clip[2] - clip[0], h = clip[3] - clip[1];
    if (!(w > 0) || !(h > 0))
        return;
    GrTransformLoadIdentity(0);
    if (type != 0)
        fov = GrTransformConvertFov(fov, 4.0f / 3.0f, 0, type);
    GrTransformPerspective(0, fov, zFar, w / h, type);
}
