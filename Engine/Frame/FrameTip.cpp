// Tooltips: each frame's tip record, the tooltip wanted now (the frame under
// the pointer) and the one tip window, the root's popup child of code
// FRAME_CODE_TOOLTIP, created when no listener of FRAME_MSG_TIP_SHOW takes
// the tooltip.
//
// Invariants:
// - At most one tip window exists (s_window); it belongs to s_active, the frame whose
//   tooltip is wanted, and goes when s_active changes, its record is cleared
//   or set again, or s_active is destroyed.
// - The tip window takes no pointer input (its mouse flags are cleared), so
//   the pointer may move onto it without changing the hovered frame.
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"

#include <cstdlib>
#include <cstring>

// Keeps a tooltip record per frame and shows the one belonging to the hovered frame. FrameTipHover
// moves s_active and calls TipShow, which first offers the tooltip by broadcast and creates a
// window only if nobody handles it; Place then positions that window from the record. Changing the
// active frame's tip goes through the same steps again. Broadcasts, creation and destruction can
// run handlers that call back in, so the code tests s_active and reads the record again after
// them.
struct FrameTipRecord {
    uint32_t styles = 0;
    FrameProcFn proc = nullptr;
    const void* param = nullptr;  // into bytes when copied
    // Size of bytes, not of the current parameter: a later parameter that fits reuses the buffer
    // and leaves this unchanged.
    uint32_t capacity = 0;
    uint32_t placement = FRAME_TIP_PLACEMENT_DEFAULT;
    uint32_t alignment = FRAME_TIP_ALIGNMENT_DEFAULT;
    float offset[2] = {0, 0};
    unsigned char* bytes = nullptr;  // the copied create parameter
};

namespace {

// The hovered frame, or null; it is set whether or not that frame has a tip.
Frame* s_active;
Frame* s_window;  // the tip window this module made (cleared when it goes)

Frame* TipWindow() {
    return s_window;
}

// Leaves s_window alone: FrameTipDestroyed and FrameTipFree clear it when they are given that
// frame.
void DestroyWindow() {
    if (Frame* window = TipWindow())
        FrameDestroyRecord(window);
}

void FreeRecord(FrameTipRecord* record) {
    if (!record)
        return;
    delete[] record->bytes;
    delete record;
}

// Picks an anchor point on the owner's visible rectangle by placement, then shifts the window by
// alignment so that the chosen edge or its centre lies on that point.
void Place() {
    ASSERT_TEXT(s_active, "this == s_active");
    Frame* window = TipWindow();
    if (!s_active || !window)
        return;
    const FrameTipRecord* record = s_active->tip;
    ASSERT_TEXT(record, "m_tip");
    if (!record)
        return;
    const FrameId windowId = window->msg.m_id;
    float size[2] = {window->rect.frame[2] - window->rect.frame[0],
                     window->rect.frame[3] - window->rect.frame[1]};
    if (!(window->state & FRAME_STATE_RECTS_VALID)) {
        // Not laid out yet: its size is what it asks for.
        FrameCalcNaturalSize(windowId, size);
        // Measuring may have destroyed either frame or replaced the record, so the record pointer
        // is fetched again below.
        if (!CMsg::Validate(windowId) || !s_active || !s_active->tip)
            return;
        record = s_active->tip;
    }
    // The owner's visible rectangle: its frame within its parent's clip.
    float v[4];
    for (unsigned i = 0; i < 4; ++i)
        v[i] = s_active->rect.frame[i];
    // Popups and overlays are not cut to their parent's clip, so their whole frame counts as
    // visible.
    if (const Frame* parent = s_active->relation.m_parent;
        parent && !(s_active->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))) {
        const float* clip = parent->rect.clipPixels;
        v[0] = v[0] < clip[0] ? clip[0] : v[0];
        v[1] = v[1] < clip[1] ? clip[1] : v[1];
        v[2] = v[2] > clip[2] ? clip[2] : v[2];
        v[3] = v[3] > clip[3] ? clip[3] : v[3];
    }
    const uint32_t p = record->placement, a = record->alignment;
    float x = p & 0x2 ? v[0] : p & 0x4 ? v[2] : (v[0] + v[2]) / 2;
    float y = p & 0x1 ? v[3] : p & 0x8 ? v[1] : (v[1] + v[3]) / 2;
    // With an owner from x 100 to 200 and a tip 50 wide, placement 0x4 anchors at 200: alignment
    // 0x2 gives 200 to 250, 0x4 gives 150 to 200. With no x bits in either, the tip is centred at
    // 125 to 175.
    x -= a & 0x4 ? size[0] : a & 0x2 ? 0 : size[0] / 2;
    y -= a & 0x1 ? size[1] : a & 0x8 ? 0 : size[1] / 2;
    const float offset[2] = {x + record->offset[0], y + record->offset[1]};
    FrameSetRect(windowId, offset, size);
}

void TipShow() {
    Frame* owner = s_active;
    ASSERT_TEXT(owner, "this == s_active");
    const FrameTipRecord* record = owner ? owner->tip : nullptr;
    if (!record || !record->proc)
        return;
    const FrameId ownerId = owner->msg.m_id;
    uint32_t handled = 0;
    FrameMsgTipShow show{ownerId, reinterpret_cast<uintptr_t>(record->proc),
                         reinterpret_cast<uintptr_t>(record->param), &handled};
    FrameBroadcastInternal(FRAME_MSG_TIP_SHOW, reinterpret_cast<uintptr_t>(&show), 0);
    // The id is validated before owner is dereferenced, since a listener may have destroyed the
    // frame, moved the hover or cleared the tip.
    if (handled || !CMsg::Validate(ownerId) || s_active != owner || !owner->tip ||
        !owner->tip->proc)
        return;
    record = owner->tip;
    const FrameId window =
        FrameCreate(0, record->styles | FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP, record->proc,
                    reinterpret_cast<uintptr_t>(record->param), nullptr);
    ASSERT_TEXT(window, "frame");
    if (!CMsg::Validate(window))
        return;
    s_window = FrameGet(window);
    // The hover changed during creation, when s_window was not yet set and DestroyWindow could not
    // find this window, so it is removed here.
    if (s_active != owner) {
        DestroyWindow();
        return;
    }
    s_window->mouse.flags = 0;
    Place();
}

void ShowAgain(Frame* frame) {
    if (frame != s_active)
        return;
    DestroyWindow();
    // Destroying the window may have changed the active frame.
    if (s_active == frame)
        TipShow();
}

}  // namespace

// With createBytes the parameter is copied into the record; without, only the pointer is kept, so
// what it points to must outlive its use by the tip. A buffer that is too small means a new
// record, which takes over placement, alignment and offset.
void FrameSetTip(FrameId frameId, uint32_t tipStyles, FrameProcFn frameProc,
                 const void* createParam, uint32_t createBytes) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(frameProc, "frameProc");
    ASSERT_TEXT(!createBytes || createParam, "!createBytes || createParam");
    Frame* frame = FrameGet(frameId);
    FrameTipRecord* record = frame->tip;
    if (!record || record->capacity < createBytes) {
        auto* fresh = new FrameTipRecord;
        if (record) {
            fresh->placement = record->placement;
            fresh->alignment = record->alignment;
            fresh->offset[0] = record->offset[0];
            fresh->offset[1] = record->offset[1];
        }
        if (createBytes)
            fresh->bytes = new unsigned char[createBytes];
        fresh->capacity = createBytes;
        FreeRecord(record);
        frame->tip = record = fresh;
    }
    record->styles = tipStyles;
    record->proc = frameProc;
    if (createBytes) {
        std::memcpy(record->bytes, createParam, createBytes);
        record->param = record->bytes;
    } else {
        record->param = createParam;
    }
    ShowAgain(frame);
}

// Works before any tip is set: the record then has no proc, so nothing shows until FrameSetTip. A
// null offset means 0, 0.
void FrameSetTipPlacement(FrameId frameId, uint32_t placement, uint32_t alignment,
                          const float offset[2]) {
    Frame* frame = FrameGet(frameId);
    if (!frame->tip) {
        frame->tip = new FrameTipRecord;
        frame->tip->placement = 0;
        frame->tip->alignment = 0;
    }
    frame->tip->placement = placement;
    frame->tip->alignment = alignment;
    frame->tip->offset[0] = offset ? offset[0] : 0;
    frame->tip->offset[1] = offset ? offset[1] : 0;
    // An existing window is only moved. Without one, the tooltip is offered again, so a listener
    // that took it gets another FRAME_MSG_TIP_SHOW.
    if (frame == s_active && TipWindow())
        Place();
    else
        ShowAgain(frame);
}

// A null proc marks the tip as absent; the record stays, keeping its placement and buffer for the
// next FrameSetTip.
void FrameClearTip(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (FrameTipRecord* record = frame->tip) {
        record->styles = 0;
        record->proc = nullptr;
        record->param = nullptr;
    }
    if (frame == s_active)
        DestroyWindow();
}

bool FrameHasTip(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    return frame->tip && frame->tip->proc;
}

// Also 0 while a listener shows the tooltip itself.
FrameId FrameGetTipWindow() {
    const Frame* window = TipWindow();
    return window ? window->msg.m_id : 0;
}

void FrameTipHover(Frame* hovered) {
    if (hovered == s_active)
        return;
    if (Frame* window = TipWindow()) {
        // Hovering the tip window or a descendant keeps the current tip and its owner; a null
        // hovered skips the loop and ends the tip.
        for (const Frame* f = hovered; f; f = f->relation.m_parent)
            if (f == window)
                return;
    }
    // Set before the old window goes, so that a nested hover change or the destruction of hovered
    // shows up in the test below.
    s_active = hovered;
    DestroyWindow();
    if (s_active != hovered || !hovered)
        return;
    ASSERT_TEXT(CMsg::Validate(hovered->msg.m_id), "CMsg::Validate(id)");
    TipShow();
}

// Forgets s_window first, so that DestroyWindow cannot destroy a window already being destroyed.
void FrameTipDestroyed(Frame* frame) {
    if (frame == s_window)
        s_window = nullptr;
    if (frame != s_active)
        return;
    s_active = nullptr;
    DestroyWindow();
}

// Unlike FrameTipDestroyed, destroys no window; it drops the pointers to the frame and frees its
// record.
void FrameTipFree(Frame* frame) {
    if (frame == s_window)
        s_window = nullptr;
    if (frame == s_active)
        s_active = nullptr;
    FreeRecord(frame->tip);
    frame->tip = nullptr;
}

// Only forgets the two pointers; records and windows are left to their frames.
void FrameTipReset() {
    s_active = nullptr;
    s_window = nullptr;
}
