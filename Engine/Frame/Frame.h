// The frame framework: every element of the interface is a frame in one
// tree under the root frame, driven by its chain of frame procedures
// (Engine/Frame/FrameMsg.h for ids, procedures and delivery). This header
// holds the frame as a whole: creation, closing and destruction, the style
// and state words, enable, show, user data, child code, the interface-hide
// counter; the tree (child and depth order, lookups, popups); rectangles,
// coordinates and the layout pass; and the framework's start on a graphics
// device, its event handlers and its per-tick pass. Drawing (quad models,
// content layers, draw order and the render cache) is Engine/Frame/FrameDraw.h,
// image lists Engine/Frame/FrameImageList.h, fonts and text Engine/Frame/FrameText.h;
// input routing is Engine/Frame/FrameKey.h, FrameMouse.h, FrameTouch.h and
// FrameGamepad.h (bindings, the virtual cursor and flicks);
// forms, size negotiation, margins and anchors Engine/Frame/FrameForm.h,
// non-client elements and titles FrameNonclient.h, cursors FrameCursor.h.
// Hit search in drawing order, the interface settings, timers and tooltips
// are below.
//
// Invariants:
// - The framework runs only inside the handlers it registers with the
//   interface's event context (FrameInitialize) and in the frame functions
//   called from that context's thread. It has no thread, lock or loop.
// - Every function that takes a FrameId asserts "frameId" and "Validate(id)"
//   (a stale id is a fault of the caller), except FrameDestroy and
//   FrameDestroyChildren, which ignore an id that is no longer valid.
// - A frame is destroyed after its children (last created first), each
//   subtree before its parent; every step re-tests the ids after a call out.
// - The smoothed tick time reported by FRAME_MSG_TICK follows the real time:
//   the raw times of all ticks minus the reported ones is the carry.
// - After FrameShutdown the framework's process-wide state is as before
//   FrameInitialize: the next start hands out id 1 to the root again.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

HANDLE_DECLARE(HGrDevice);

// State bits.
constexpr uint32_t FRAME_STATE_HIDDEN_OTHER = 0x2;  // counts as hidden for FrameIsVisible
constexpr uint32_t FRAME_STATE_CREATED = 0x4;
constexpr uint32_t FRAME_STATE_DESTROYING = 0x8;
constexpr uint32_t FRAME_STATE_DISABLED = 0x10;
constexpr uint32_t FRAME_STATE_KEY_FOCUS = 0x20;
constexpr uint32_t FRAME_STATE_MOUSE_FOCUS = 0x40;
constexpr uint32_t FRAME_STATE_DRAG_TARGET = 0x80;
constexpr uint32_t FRAME_STATE_CONSTRUCTED = 0x100;  // every frame from construction on
constexpr uint32_t FRAME_STATE_HIDDEN = 0x200;
constexpr uint32_t FRAME_STATE_CUSTOM_OPACITY = 0x400;
constexpr uint32_t FRAME_STATE_NO_RENDER_3D = 0x1000;
constexpr uint32_t FRAME_STATE_LAYOUT_DIRTY = 0x2000;
constexpr uint32_t FRAME_STATE_HIDE_WITH_INTERFACE = 0x4000;
constexpr uint32_t FRAME_STATE_MOVING = 0x8000;
constexpr uint32_t FRAME_STATE_RESIZING = 0x10000;
constexpr uint32_t FRAME_STATE_TRANSPARENT = 0x20000;  // opacity reached 0

// Style bits the core reads; the others belong to the sub-objects and controls.
constexpr uint32_t FRAME_STYLE_HIDDEN = 0x1;    // created hidden
constexpr uint32_t FRAME_STYLE_DISABLED = 0x2;  // created disabled
constexpr uint32_t FRAME_STYLE_EPHEMERAL = 0x8;
constexpr uint32_t FRAME_STYLE_MODAL = 0x10;
constexpr uint32_t FRAME_STYLE_POPUP = 0x20;
constexpr uint32_t FRAME_STYLE_VIEWPORT = 0x40;
constexpr uint32_t FRAME_STYLE_FILL_PARENT = 0x80;
constexpr uint32_t FRAME_STYLE_RELAYOUT_PARENT = 0x100;
constexpr uint32_t FRAME_STYLE_RESIZE_PARENT = 0x200;
constexpr uint32_t FRAME_STYLE_OVERLAY = 0x400;

// parentFrameId 0: the root. name may be null. A handler may destroy the new
// frame before this returns: callers that let handlers run test the id.
FrameId FrameCreate(FrameId parentFrameId, uint32_t styles, uint32_t childCode,
                    FrameProcFn frameProc, uintptr_t createParam, const char16_t* name);
void FrameDestroy(FrameId frameId);
void FrameDestroyChildren(FrameId frameId);
// FRAME_MSG_CLOSE, then FRAME_NOTIFY_CLOSE; destroys the frame unless a
// handler set the handled word.
void FrameClose(FrameId frameId);
bool FrameIsDestroying(FrameId frameId);
uint32_t FrameEnable(FrameId frameId, bool enable);
bool FrameIsEnabled(FrameId frameId);
bool FrameIsEnabledInTree(FrameId frameId);
void FrameShow(FrameId frameId, bool show);
void FrameShowOptional(FrameId frameId, bool show);  // nothing for 0
bool FrameIsShown(FrameId frameId);
bool FrameIsVisible(FrameId frameId);
bool FrameHasKeyFocus(FrameId frameId);
bool FrameHasMouseFocus(FrameId frameId);
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask);
uint32_t FrameGetState(FrameId frameId);
uint32_t FrameGetChildCode(FrameId frameId);
uintptr_t FrameGetUserData(FrameId frameId);
void FrameSetUserData(FrameId frameId, uintptr_t value);
void FrameSetHideWithInterface(FrameId frameId, bool flag);
void FrameShowInterface(bool show);
bool FrameIsInterfaceShown();
void FrameEnableRender3d(FrameId frameId, bool enable);
void FrameSetCustomOpacity(FrameId frameId, bool flag);
// ---------------------------------------------------------------------------
// The tree
//
// Each frame sits in its parent's child list (creation order, changed only
// by FrameReorder) and depth list (by layer ascending, equal layers in the
// order they entered: the drawing order). Popups stack in one list, the last
// being the active one; the tooltip frame (the root's child of code
// FRAME_CODE_TOOLTIP) and the drag frame stay above ordinary popups.

constexpr uint32_t FRAME_CODE_TOOLTIP = 0xffffffff;

enum FrameRelationKind : uint32_t {
    FRAME_RELATION_DEPTH_FIRST = 0,
    FRAME_RELATION_FIRST_CHILD = 1,
    FRAME_RELATION_DEPTH_NEXT = 2,  // needs a reference child
    FRAME_RELATION_LAST_CHILD = 3,
    FRAME_RELATION_DEPTH_PREV = 4,    // needs a reference child
    FRAME_RELATION_NEXT_SIBLING = 5,  // needs a reference child
    FRAME_RELATION_PREV_SIBLING = 6,  // needs a reference child
    FRAME_RELATION_DEPTH_LAST = 7,
};

FrameId FrameGetParent(FrameId frameId);  // 0 for the root
FrameId FrameGetFirstChild(FrameId frameId);
FrameId FrameGetNextSibling(FrameId frameId);
const char16_t* FrameGetName(FrameId frameId);  // null when none
// frameId 0: the root. The first child created with the code, or 0.
FrameId FrameGetChild(FrameId frameId, uint32_t childCode);
// The first child that took the name (a later sibling of the same name,
// case folded, is not found), or 0.
FrameId FrameGetChildByName(FrameId frameId, const char16_t* name);
// relation is a FrameRelationKind; refFrameId is a child of frameId.
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId refFrameId);
// otherFrameId is frameId or lies below it; false for 0.
bool FrameIsAncestor(FrameId frameId, FrameId otherFrameId);
constexpr uint32_t FRAME_REORDER_AFTER = 0;   // sibling 0: to the head
constexpr uint32_t FRAME_REORDER_BEFORE = 1;  // sibling 0: to the tail
// Moves the frame in its parent's child list; the depth list stays.
void FrameReorder(FrameId frameId, uint32_t where, FrameId siblingFrameId);
// A count of the changes to child lists anywhere: every child linked,
// unlinked or moved by FrameReorder. A copy of a child list taken while it
// stays the same still holds (it wraps: compare for equality only).
uint32_t FrameGetChildListChangeCount();
void FrameSetLayer(FrameId frameId, int32_t layer);
int32_t FrameGetLayer(FrameId frameId);
// Activates the popup that holds the frame (nothing moves for the main tree).
void FrameActivate(FrameId frameId);
// The active popup (last of the stacking list), or 0.
FrameId FrameGetActivePopup();
// Calls proc for each child in the order of relation (a start relation:
// DEPTH_FIRST, FIRST_CHILD, LAST_CHILD or DEPTH_LAST). proc may create,
// destroy and reorder frames; a destroyed current child is followed by the
// child that came after it. Stops when proc returns false or the parent goes.
using FrameWalkProc = bool (*)(void* user, FrameId child);
void FrameWalkChildren(FrameId frameId, uint32_t relation, FrameWalkProc proc, void* user);

// ---------------------------------------------------------------------------
// Rectangles and coordinates
//
// Frame units, origin at the bottom-left of the screen, y up. One pixel is
// FrameGetPixelSize() units. A frame's local coordinates start at the
// bottom-left of its client rectangle. Setters only record the position and
// mark the frame dirty; the layout pass of the next tick places it (sending
// FRAME_MSG_GET_MARGINS, FRAME_MSG_LAYOUT and FRAME_MSG_PLACED), so the
// rectangles read back are those of the last pass.

constexpr uint32_t FRAME_STATE_SCROLLED = 0x1;  // clips its children to its client area
constexpr uint32_t FRAME_STATE_RECTS_VALID = 0x800;

// Position flags: which parent edges the x and y values measure from.
constexpr uint32_t FRAME_POS_FORM = 0x1;
constexpr uint32_t FRAME_POS_LEFT = 0x2;
constexpr uint32_t FRAME_POS_BOTTOM = 0x4;
constexpr uint32_t FRAME_POS_RIGHT = 0x8;
constexpr uint32_t FRAME_POS_TOP = 0x10;
constexpr uint32_t FRAME_POS_KEEP = 0x20;

// On each axis: both edges: x0, x1 are margins from the near and far edge;
// near only: x0, x1 are the edges from the near one; far only: distances of
// both edges from the far one; neither: x0, x1 extend left and right of the
// centre (both 0: the measured size centred on it).
struct FramePosition {
    uint32_t flags;
    float x0;
    float y0;
    float x1;
    float y1;
};

void FrameSetRect(FrameId frameId, const float offset[2], const float size[2]);
void FrameSetRectAnchored(FrameId frameId, const float offset[2], const float size[2],
                          uint32_t flags);
void FrameMove(FrameId frameId, const float offset[2]);
// FrameSetRect for a frame that a stack of them moves (a list's items): a
// frame the pass has placed and not queued since, whose parent is placed
// too, that keeps its extent and only moves within its parent's client, is
// moved at once instead of being placed again: its rectangles follow (as a
// pass would set them), its children shift with it, its content (where it
// shows) takes the new transforms and it gets FRAME_MSG_PLACED; margins are
// not asked again and nothing is measured. One that stays where it is is
// left alone. Any other (a new extent, a size of 0 to be measured, a frame
// that clips, is anchored, placed by a form or standing alone, or whose
// visibility in its parent's clip flips) is queued as FrameSetRect queues
// it. True when the frame is in its place on return.
bool FrameShiftTo(FrameId frameId, const float offset[2], const float size[2]);
void FrameGetPosition(FrameId frameId, FramePosition* position);
void FrameSetPosition(FrameId frameId, const FramePosition* position);
void FrameSetSize(FrameId frameId, const float size[2]);
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetMaxSize(FrameId frameId, const uint32_t size[2]);
void FrameSetDefSize(FrameId frameId, const uint32_t size[2]);
void FrameGetDefSize(FrameId frameId, uint32_t size[2]);
// Rounded to whole units; added to the positions of all children. The first
// call makes the frame clip its children to its client rectangle.
void FrameSetRenderOffset(FrameId frameId, const float offset[2]);
// frameId 0: the root. Any output may be null.
void FrameGetPlacement(FrameId frameId, float offset[2], float size[2], float extent[2],
                       uint32_t* flags);
// The frame's rectangles (x0, y0, x1, y1) as the layout left them; a null
// pointer skips that rectangle.
void FrameGetRects(FrameId frameId, float frame[4], float client[4], float clip[4]);
void FrameGetClipRect(FrameId frameId, float clip[4]);
// The screen in frame units (at least 792 x 536 units' worth of layout).
void FrameGetScreenExtent(float size[2]);
float FrameGetPixelSize();
// Rounded up to whole pixels, with a hundredth of a pixel of tolerance.
float FrameSnapToPixel(float length);
void FrameSnapPoint(float point[2]);
// Each coordinate through FrameSnapToPixel.
void FrameSnapRect(float rect[4]);
// Source local to destination local; 0 is the root. Equal ids assert.
void FrameMapPoint(FrameId srcFrameId, float point[2], FrameId dstFrameId);
void FrameNormalizedToClient(FrameId frameId, float point[2]);
void FrameClientToNormalized(FrameId frameId, float point[2]);
void FrameScreenToUnit(float point[2]);
// A screen point against the frame, half-open (x0 <= x < x1): 0 outside
// the visible area, else what FRAME_MSG_HIT_TEST and FRAME_MSG_HIT_TEST_CLIENT
// leave of 1 (inside the frame rectangle) or 0.
uint32_t FrameHitTest(FrameId frameId, const float point[2]);
// The projection maps the frame's clip rectangle (snapped outward) onto
// [-1, 1]; the view moves the origin to the client rectangle's bottom-left
// on a whole pixel. The frame transforms do the same with the parent's clip
// (the screen for the root, popups and overlays).
// A perspective projection over the frame's clip (nothing when it is
// empty); fov of type 0 at 4:3 converted to type (0, 1 or 2).
void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t type);
void FrameSetClientTransforms(FrameId frameId);
void FrameSetFrameTransforms(FrameId frameId);

// ---------------------------------------------------------------------------
// Hit search and interface settings
//
// The searches walk the drawing list from the frame drawn last (topmost)
// down and never look below a frame with FRAME_STYLE_MODAL. A frame is
// tried when its mouse flags (touch flags for the touch mask) hold the whole
// mask; element receives the hit test's element code (0 when nothing hit).

FrameId FrameFindAt(const float point[2], uint32_t mouseMask, uint32_t* element);
// The frame nearest the point within radius (screen units). Of two at equal
// distance the one drawn later wins; a frame that encloses the best
// candidate and is drawn below it is passed over.
FrameId FrameFindNearest(const float point[2], float radius, uint32_t mouseMask, uint32_t* element);
// Each frame is tried with mouseMask first (0: not at all), then touchMask.
FrameId FrameFindTouchAt(const float point[2], uint32_t touchMask, uint32_t mouseMask,
                         uint32_t* element);

// Flag bit 0: keep the fonts and the layout (only the broadcast and the
// titles follow); bit 1 goes out as the second word of FRAME_MSG_LANGUAGE.
constexpr uint32_t FRAME_LANGUAGE_KEEP_FONTS = 0x1;
constexpr uint32_t FRAME_LANGUAGE_NOTICE = 0x2;
void FrameSetLanguage(uint32_t language, uint32_t flags);
uint32_t FrameGetLanguage();
void FrameSetInterfaceSize(int32_t step);
int32_t FrameGetInterfaceSize();
bool FrameIsAutoInterfaceSize();  // always false
void FrameSetTextSize(int32_t step);
int32_t FrameGetTextSize();

// ---------------------------------------------------------------------------
// Start-up and the per-tick pass

// Starts the framework on a graphics device (the framework keeps a handle
// of its own until FrameShutdown) and registers its event handlers with the
// active event context; call on that context's thread. Each frame event on
// that thread starts by handing the text module's scratch buffers back
// (TextRecycleScratch): a coded string built there in scratch lasts until
// the next frame, and whoever keeps one longer copies it.
void FrameInitialize(HGrDevice device);
// Destroys every frame and unregisters the handlers; nothing when not started.
void FrameShutdown();
bool FrameIsInitialized();
// The device the framework draws on (null before FrameInitialize); controls
// send their window commands (input-method operations) to it.
HGrDevice FrameGetDevice();

// The screen the frames are laid out on: 1024 x 768 at scale 1.0 until the
// window reports a usable size.
void FrameGetScreenSize(uint32_t* width, uint32_t* height);
float FrameGetScale();
bool FrameIsScreenValid();
void FrameSetDpiScaling(bool enable, uint32_t forcedDpi);
// The interface laid out for a handheld screen (windows read it when they
// choose their forms); off again after FrameShutdown.
void FrameSetMobileUi(bool mobile);
bool FrameIsMobileUi();
// The tick times of the last time event (seconds).
float FrameGetTickElapsed();
float FrameGetTickCarry();

// The cursor show counter: shown while it is at least 0.
void FrameShowCursor(bool show);
bool FrameIsCursorShown();

// ---------------------------------------------------------------------------
// Timers: one-shot, by code, counted from the time event's raw elapsed time;
// FRAME_MSG_TIMER {code, accumulated seconds} when one expires. Several
// timers of one code may run at once. A handler that wants a periodic timer
// sets it again.

// seconds: finite and not negative (asserted).
void FrameSetTimer(FrameId frameId, uint32_t code, float seconds);
// Removes every timer of the code.
void FrameKillTimer(FrameId frameId, uint32_t code);

// ---------------------------------------------------------------------------
// Tooltips: a frame's tip window description. When the pointer comes to the
// frame, FRAME_MSG_TIP_SHOW is broadcast first; unless a listener takes the
// tooltip, the framework creates the tip window as a popup (the root's child
// FRAME_CODE_TOOLTIP) beside the frame. At most one tip window exists.

// Placement: the point of the frame's visible rectangle the window goes to
// (x: 0x2 left, 0x4 right, else centre; y: 0x1 top, 0x8 bottom, else
// centre). Alignment: the point of the window put there (x: 0x2 its left,
// 0x4 its right, else its centre; y: 0x1 its top, 0x8 its bottom, else its
// centre). Defaults 12 and 3: the window's top-left on the frame's
// bottom-right.
constexpr uint32_t FRAME_TIP_PLACEMENT_DEFAULT = 12;
constexpr uint32_t FRAME_TIP_ALIGNMENT_DEFAULT = 3;

// createBytes 0: createParam is kept as a pointer and must stay valid;
// else its bytes are copied.
void FrameSetTip(FrameId frameId, uint32_t tipStyles, FrameProcFn frameProc,
                 const void* createParam, uint32_t createBytes);
void FrameSetTipPlacement(FrameId frameId, uint32_t placement, uint32_t alignment,
                          const float offset[2]);
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);
// The tip window, or 0.
FrameId FrameGetTipWindow();
