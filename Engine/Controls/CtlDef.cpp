// The two default procedures of the control library and the focus walk.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"

namespace {

// Gives controls and dialogs their shared handling of key focus, built on one walk over the frame
// tree. Tab in a control, and activation, a mouse press or focus arriving at a dialog, call
// CtlDefWalkFocus with CtlDefTakeFocus, which ends the walk at the first frame it can give the
// focus to. The walk wraps round only at a parent with CtlDefDlgProc; other containers are climbed
// through. Both procedures pass messages on to FrameDefProc, apart from the draw elements that
// CtlDefProc drops.
constexpr uint32_t CTL_KEY_TAB = 22;  // OS_KEY_TAB

// A frame that fails this test is not offered itself, but the walk still goes down into its
// children.
bool CtlDefIsCandidate(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) &&
           FrameIsVisible(frameId);
}

struct CtlWalk {
    uint32_t first;  // FRAME_RELATION_FIRST_CHILD or _LAST_CHILD
    uint32_t next;   // FRAME_RELATION_NEXT_SIBLING or _PREV_SIBLING
    CtlWalkFn fn;
    void* data;
};

// Visits the subtree of frameId, children first; true when the walk ends
// (the stop frame was reached or the callback took a frame).
bool CtlDefVisitFocus(const CtlWalk& walk, FrameId frameId, FrameId stop) {
    // Tested before the children, so reaching the stop frame ends the walk without offering it or
    // its subtree. A stop of 0 matches no frame.
    if (frameId == stop)
        return true;
    for (FrameId child = FrameGetRelative(frameId, walk.first, 0); child;) {
        // The next sibling is read before the visit: a callback that ends the
        // walk returns at once, and one that does not leaves the tree as it was.
        const FrameId following = FrameGetRelative(frameId, walk.next, child);
        if (CtlDefVisitFocus(walk, child, stop))
            return true;
        child = following;
    }
    return CtlDefIsCandidate(frameId) && walk.fn(frameId, walk.data) != 0;
}

bool CtlDefHasDialogAncestor(FrameId frameId) {
    for (FrameId up = FrameGetParent(frameId); up; up = FrameGetParent(up))
        if (FrameHasClass(up, CtlDefDlgProc))
            return true;
    return false;
}

}  // namespace

// Goes round the siblings after start, wrapping in the dialog, until fn returns non-zero or start
// comes up again. Take a dialog with children A, B and E, where B holds C and D. Forward from D
// with CTL_WALK_SKIP_START, D has no next sibling, so the walk climbs to B and offers E, wraps to
// A, then enters B, offers C and stops at D.
void CtlDefWalkFocus(FrameId start, uint32_t flags, CtlWalkFn fn, void* data) {
    if (!start)
        return;
    const bool backward = (flags & CTL_WALK_BACKWARD) != 0;
    const CtlWalk walk = {backward ? FRAME_RELATION_LAST_CHILD : FRAME_RELATION_FIRST_CHILD,
                          backward ? FRAME_RELATION_PREV_SIBLING : FRAME_RELATION_NEXT_SIBLING, fn,
                          data};
    // Start's own subtree is visited with stop 0, since passing start as the stop would end the
    // visit at once.
    if (!(flags & CTL_WALK_SKIP_START) && CtlDefVisitFocus(walk, start, 0))
        return;
    for (FrameId current = start;;) {
        const FrameId parent = FrameGetParent(current);
        if (!parent)
            return;
        FrameId sibling = FrameGetRelative(parent, walk.next, current);
        if (!sibling) {
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                current = parent;  // climb out of a container
                continue;
            }
            // Wraps to the other end of the dialog. Current is a child of this parent, so there is
            // at least one child to find.
            sibling = FrameGetRelative(parent, walk.first, 0);
            ASSERT_TEXT(sibling, "frameId");
        }
        if (sibling == start)
            return;  // a full round
        // Passing start as the stop ends the round when start lies deeper inside this sibling,
        // which the comparison above cannot see.
        for (FrameId child = FrameGetRelative(sibling, walk.first, 0); child;) {
            const FrameId following = FrameGetRelative(sibling, walk.next, child);
            if (CtlDefVisitFocus(walk, child, start))
                return;
            child = following;
        }
        if (CtlDefIsCandidate(sibling) && walk.fn(sibling, walk.data) != 0)
            return;
        current = sibling;
    }
}

// Returning 0 for a frame without the tab stop style keeps the walk going; 1 ends it.
uint32_t CtlDefTakeFocus(FrameId frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return 0;
    FrameSetKeyFocus(frameId);
    return 1;
}

void CtlDefEnableChildren(FrameId frameId, bool enable) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
        // A popup is skipped with its whole subtree. All other descendants get the same flag,
        // whatever state they had before.
        if (FrameTestStyles(child, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(child, enable);
        CtlDefEnableChildren(child, enable);
    }
}

uint32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW_ELEMENT: {
            // An element asked for outside its layer's rebuild has nowhere to go.
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element == 0 || !FrameContentIsRebuilding(hdr->frameId, element->layer))
                return 0;
            break;
        }
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = FrameLayerColorProc;
            break;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(FrameHasClass(hdr->frameId, CtlDefProc),
                        "FrameHasClass(frameId, CtlDefProc)");
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            // Modifiers must match exactly, so Tab with anything but Shift alone moves nothing.
            // Skipping the start lets the focus leave this frame; if no other frame takes it, it
            // stays here.
            if (key->key == CTL_KEY_TAB &&
                (key->modifiers == 0 || key->modifiers == FRAME_MOD_SHIFT) &&
                CtlDefHasDialogAncestor(hdr->frameId))
                CtlDefWalkFocus(
                    hdr->frameId,
                    key->modifiers ? CTL_WALK_SKIP_START | CTL_WALK_BACKWARD : CTL_WALK_SKIP_START,
                    CtlDefTakeFocus, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0 &&
                (hdr->styles & CTL_STYLE_TAB_STOP))
                FrameSetKeyFocus(hdr->frameId);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_ACTIVATE:
        case FRAME_MSG_MOUSE_DOWN:
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN || p1 != 0) {
                const FrameId focus = FrameGetKeyFocus();
                // Focus already on the dialog or inside it is left alone, so a press in the dialog
                // does not throw it back to the first control.
                if (focus != dialog && !FrameIsAncestor(dialog, focus))
                    CtlDefWalkFocus(FrameGetRelative(dialog, FRAME_RELATION_FIRST_CHILD, 0), 0,
                                    CtlDefTakeFocus, nullptr);
            }
            break;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(FrameHasClass(dialog, CtlDefDlgProc),
                        "FrameHasClass(frameId, CtlDefDlgProc)");
            break;
        case FRAME_MSG_ENABLE:
            CtlDefEnableChildren(dialog, p1 != 0);
            break;
        case FRAME_MSG_KEY_FOCUS:
            if (p1 == 1) {
                // The dialog passes the focus on to a child. If none takes it the dialog still has
                // it, and the focus is then cleared rather than left on the dialog.
                CtlDefWalkFocus(FrameGetRelative(dialog, FRAME_RELATION_FIRST_CHILD, 0), 0,
                                CtlDefTakeFocus, nullptr);
                if (FrameGetKeyFocus() == dialog)
                    FrameSetKeyFocus(0);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
