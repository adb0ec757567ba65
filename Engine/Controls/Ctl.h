// The control library's conventions and its two default procedures.
//
// A control is a frame class that names CtlDefProc as its base in
// FRAME_MSG_CLASS_CREATE and keeps its private record in its class entry's
// param word (allocated on FRAME_MSG_CREATE, freed and cleared on
// FRAME_MSG_DESTROY). CtlDefProc in turn names FrameLayerColorProc as its
// base, so an element no class above draws shows as a flat quad in its
// layer's colour; element code 0 (the whole-rectangle request of a content
// rebuild) is consumed here and draws nothing, and so is an element asked
// for while its layer is not being rebuilt: every add of the library is
// gated by the layers being rebuilt.
//
// A dialog frame that holds controls names CtlDefDlgProc as its base: it
// moves the keyboard focus to its first tab stop when it is activated,
// clicked or given the focus while the focus lies outside it, and passes its
// enabled state down to every descendant that is not a popup.
//
// Control messages are numbered per class from FRAME_MSG_EX; p1 carries the
// input, p2 the output (a caller's variable the control fills). Control
// notifications are numbered per class from FRAME_NOTIFY_EX and reach the
// parent through FrameNotifyParent.
//
// Invariants: a Tab walk never leaves the nearest enclosing dialog, goes
// round it at most once, ends at the frame it started from and touches no
// frame after it gave one the focus. The procedures keep no state of their
// own.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The one style bit every control reads alike: a left press gives the
// control the keyboard focus, and it is a stop of Tab navigation.
constexpr uint32_t CTL_STYLE_TAB_STOP = 0x1000;

// Walk flags of CtlDefWalkFocus.
constexpr uint32_t CTL_WALK_BACKWARD = 0x1;    // children last to first
constexpr uint32_t CTL_WALK_SKIP_START = 0x2;  // the start frame's subtree is not visited

uint32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The focus walk from start: children before their parent, siblings in the
// walk's direction, wrapping inside the nearest dialog and climbing out of
// containers that are not dialogs. Each candidate (a frame with CtlDefProc
// in its chain, enabled in its tree and visible) is offered to fn; a
// non-zero result ends the walk.
using CtlWalkFn = uint32_t (*)(FrameId frameId, void* data);
void CtlDefWalkFocus(FrameId start, uint32_t flags, CtlWalkFn fn, void* data);

// The walk's callback of both procedures: a tab stop takes the keyboard focus.
uint32_t CtlDefTakeFocus(FrameId frameId, void* data);

// Every descendant that is not a popup (nor inside one) gets FrameEnable,
// depth first in child order.
void CtlDefEnableChildren(FrameId frameId, bool enable);
