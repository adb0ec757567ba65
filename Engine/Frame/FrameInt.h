// Inside the frame framework: the frame record, its message sub-object and
// the steps one part of the framework takes for another. Not for code
// outside Engine/Frame (the UI test harness excepted).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Gr/Fnt/GrFont.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

struct EventInfo;
struct Frame;
struct FrameRegistration;
struct FrameTipRecord;
struct FrameCursorArt;
struct FramePendingDecode;

// The entries of a frame's class chain, base first. An entry never moves
// while the chain holds it: a procedure's header points at the entry's param
// word, and the procedure may push classes during its own call. The first
// FRAME_CLASS_BLOCK entries live in the record itself, later ones in blocks
// of that size that stay put until the chain is destroyed.
class CFrameClassChain {
public:
    static constexpr unsigned FRAME_CLASS_BLOCK = 8;

    CFrameClassChain() = default;
    ~CFrameClassChain() {
        Destroy();
    }
    CFrameClassChain(const CFrameClassChain&) = delete;
    CFrameClassChain& operator=(const CFrameClassChain&) = delete;

    unsigned Count() const {
        return m_count;
    }
    FrameClass& operator[](unsigned index) {
        return index < FRAME_CLASS_BLOCK
                   ? m_first[index]
                   : m_more[index / FRAME_CLASS_BLOCK - 1][index % FRAME_CLASS_BLOCK];
    }
    const FrameClass& operator[](unsigned index) const {
        return const_cast<CFrameClassChain*>(this)->operator[](index);
    }
    // Appends an entry on top; its index.
    unsigned Add(const FrameClass& entry) {
        if (m_count >= FRAME_CLASS_BLOCK && m_count % FRAME_CLASS_BLOCK == 0 &&
            m_count / FRAME_CLASS_BLOCK > m_more.Count())
            m_more.Add(new FrameClass[FRAME_CLASS_BLOCK]);
        const unsigned index = m_count++;
        (*this)[index] = entry;
        return index;
    }
    void Pop() {
        if (m_count)
            --m_count;
    }
    // No entries and no blocks.
    void Destroy() {
        for (FrameClass* block : m_more)
            delete[] block;
        m_more.Destroy();
        m_count = 0;
    }

private:
    FrameClass m_first[FRAME_CLASS_BLOCK] = {};
    TArray<FrameClass*> m_more;
    unsigned m_count = 0;
};

// The class chain, child code, id and broadcast registrations of a frame.
// Constructing it takes an id; destroying it makes the id pending and drops
// the registrations.
class CMsg {
public:
    CMsg(Frame* frame, uint32_t childCode);
    ~CMsg();
    CMsg(const CMsg&) = delete;
    CMsg& operator=(const CMsg&) = delete;

    static bool Validate(FrameId id);

    CFrameClassChain m_classes;
    uint32_t m_childCode;
    FrameId m_id;
    TList<FrameRegistration> m_registrations;
    Frame* m_frame;
};

// Sub-objects whose contents later parts of the framework own; each keeps
// its place in the record and its step in construction and destruction.
struct FrameModalBackground;
// What a layer's model was made from, so that a rebuild that asks for the
// same model again takes it back instead of making a new one. Kind 0: a
// model given from outside, never taken back.
struct FrameModelKey {
    uint32_t kind = 0;
    const void* source = nullptr;  // the material, the art's cached texture or the font
    float values[12] = {};
    uint32_t words[2] = {};
    const void* engine = nullptr;  // glyphs: the font engine
    uint32_t textStart = 0;        // glyphs: the text in the layer's text store
    uint32_t textLength = 0;
};
// A frame's content layers (FrameContent.cpp): each layer owns one handle
// of each of its models. Linked in the rebuild list while some layer waits
// for its rebuild; in the fade list (or, once a fade that destroys it ended,
// the destroy list) while it fades.
struct FrameContent {
    FrameContent();
    ~FrameContent();
    FrameContent(const FrameContent&) = delete;
    FrameContent& operator=(const FrameContent&) = delete;

    float fadeDuration = 0;
    float fadeElapsed = 0;
    uint32_t fadeFlags = 0;
    float fadeSource = 0;
    float fadeTarget = 0;
    uint32_t invalid = FRAME_LAYERS_ALL;
    FrameModalBackground* modal = nullptr;
    TArray<HGrModel> layers[FRAME_CONTENT_LAYERS];
    TArray<FrameModelKey> keys[FRAME_CONTENT_LAYERS];  // one a model of the layer
    TArray<char16_t> texts[FRAME_CONTENT_LAYERS];      // the text of the layer's glyph keys
    float opacity = 1;
    uint32_t alpha = 255;  // of the opacity along the tree, given to every model
    uint32_t rebuildTick = 0;
    uint32_t rebuilds = 0;  // in rebuildTick
    bool doomed = false;    // its fade ended: destroyed at the next tick
    TLink<Frame> fadeLink;
    TLink<Frame> rebuildLink;
};
// The frame's gamepad flags, whether it asked for the cursor, the binding
// overrides in force while it has the gamepad focus and its flick margin.
struct FrameGamepad {
    uint32_t flags = 0;
    bool cursorRequest = false;
    std::vector<FrameGamepadOverride> overrides;
    float snapMargin = 0;
};
// Counts of the frame's key registrations and of keys delivered to it and
// not yet released (FrameKey.cpp keeps the entries).
struct FrameKey {
    uint32_t regs = 0;
    uint32_t held = 0;
};
// The mouse flags, the buttons the frame holds (bit n for button n) and the
// count of its entries in the held-button list (FrameMouse.cpp).
struct FrameMouse {
    uint32_t flags = 0x11;  // left button and hover
    uint32_t buttonState = 0;
    uint32_t held = 0;
};
struct FrameNonclient {};
// A frame's one-shot timers (FrameTimer.cpp), in the order they were set;
// linked in the list of frames with timers while it holds any. A walk over
// the timers keeps its place with marker nodes (and a marker sub-object in
// the frames' list), so handlers may add and remove timers and frames.
// Keyed by its frame's id (high word) and its code, in the table of every
// timer (markers are never in it).
struct FrameTimerNode : THashKeyVal<uint64_t> {
    THashLink<FrameTimerNode> hashLink;
    uint32_t code = 0;
    float seconds = 0;
    float elapsed = 0;
    bool marker = false;
    uint32_t setInStep = 0;  // the timer step running when it was set, 0 none
    TLink<FrameTimerNode> link;
};
struct FrameTimers {
    FrameTimers() = default;
    FrameTimers(const FrameTimers&) = delete;
    FrameTimers& operator=(const FrameTimers&) = delete;
    Frame* owner = nullptr;  // null for a walk's marker
    TList<FrameTimerNode> nodes{&FrameTimerNode::link};
    TLink<FrameTimers> link;
};
// The touches the frame holds (bit n for touch n) and its touch flags.
struct FrameTouch {
    uint32_t flags = 0;
    uint32_t touchState = 0;
};

// Where a frame sits (its position record, anchored to the parent's client
// edges) and where the last layout pass put it, in screen units
// (x0, y0, x1, y1). Linked in the dirty list while it waits for the pass.
// The last two answers of FrameCalcSize that FrameCalcSizeKept kept (a
// container often measures its children at two widths, with and without a
// scroll bar): the size stamp each held for (0: none), the available size
// and the size; the newer first.
struct FrameMeasure {
    uint64_t stamp = 0;
    float available[2] = {};
    float size[2] = {};
};

struct FrameRect {
    // First what a shift of the parent's client reads and writes, together:
    // a page of thousands of items is bound by fetching these.
    TLink<Frame> dirty;
    // What the last full placement computed, so that a move of the parent's
    // client alone can shift the frame without placing it again: its place
    // before the parent's client origin and scroll were added (x, y, width,
    // height), the margins it answered (left, bottom, right, top), and
    // whether that place depends on the parent's client alone.
    float placed[4] = {};
    float margins[4] = {};
    float frame[4] = {};
    float client[4] = {};
    bool shiftable = false;
    FramePosition position{FRAME_POS_FORM, 0, 0, 0, 0};
    float clip[4] = {};
    float clipPixels[4] = {};  // clip snapped outward to whole pixels: the children's visible area
    int16_t maxSize[2] = {};
    int16_t defSize[2] = {};
    int16_t scroll[2] = {};
};

// One key of a frame in a lookup table: {parent, child code} or {parent,
// name hash}. Embedded in the relation, so entering a table allocates nothing.
struct FrameTableKey {
    const Frame* parent;
    uint32_t key;
};
struct FrameKeyEntry {
    Frame* self = nullptr;
    FrameTableKey key{};
    THashLink<FrameKeyEntry> link;
    bool KeyEquals(const FrameTableKey& other) const {
        return key.parent == other.parent && key.key == other.key;
    }
    static uint32_t GetHash(const FrameTableKey& key);
};

// Parent, children in creation order and in depth order (by layer), name,
// layer, the keys of the code and name tables and the link in the popup or
// overlay list. The root is the only frame without a parent.
struct FrameRelation {
    FrameRelation(Frame* self, Frame* parent, uint32_t childCode, const char16_t* name);
    ~FrameRelation();
    FrameRelation(const FrameRelation&) = delete;
    FrameRelation& operator=(const FrameRelation&) = delete;

    Frame* m_parent;
    char16_t* m_name;  // null when none
    int32_t m_layer = 0;
    TLink<Frame> m_sibling;
    TLink<Frame> m_depth;
    TLink<Frame> m_stack;  // the popup or the overlay list
    TList<Frame> m_children;
    TList<Frame> m_depthList;
    FrameKeyEntry m_codeKey;
    FrameKeyEntry m_nameKey;
};

// One anchor of a frame's anchored layout (FrameAnchor.cpp): the child it
// places, its ANCHOR_* flags, the child it is placed against and its value
// pairs (zero through FrameAddAnchor).
struct FrameAnchor {
    uint32_t childCode;
    uint32_t flags;
    uint32_t siblingCode;
    float a[2];
    float b[2];
    FrameId child;  // the child last found by its code (a cache; 0: none)
};

struct Frame {
    Frame(Frame* parent, uint32_t styles, uint32_t childCode, const char16_t* name);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // Records are cache-line aligned (see state below) and still come from
    // the program's heap, so the leak report sees them.
    static void* operator new(size_t bytes, std::align_val_t align);
    static void operator delete(void* block, std::align_val_t align) noexcept;

    uint32_t cache = 0;
    FrameContent content;
    FrameCursorArt* cursor = nullptr;
    FramePendingDecode* decodes = nullptr;  // the text decodes under way for it (FrameText.cpp)
    int32_t form[2] = {-1, -1};
    FrameGamepad gamepad;
    FrameKey key;
    TArray<FrameAnchor> layout{64};
    FrameMouse mouse;
    CMsg msg;
    FrameNonclient nonclient;
    // The state and styles lie beside the rectangles, from a cache line's
    // start: a shift of a page's items reads the three from two lines.
    alignas(64) uint32_t state = FRAME_STATE_CONSTRUCTED | FRAME_STATE_HIDE_WITH_INTERFACE;
    uint32_t styles;  // after a change of a created frame's: FrameStylesChanged
    FrameRect rect;
    FrameRelation relation;
    int32_t text;  // the text style
    FrameTimers timers;
    FrameTipRecord* tip = nullptr;
    FrameTouch touch;
    uintptr_t user = 0;
    bool tearing = false;  // the chain is being destroyed: a nested destroy waits for it
    // The size stamp and the last measure FrameCalcSizeKept kept (FrameAnchor.cpp).
    uint64_t sizeStamp = 0;
    FrameMeasure measures[2];
};

// Lookups: assert "frameId" and "Validate(id)".
Frame* FrameGet(FrameId frameId);
Frame* FrameRoot();  // null before FrameInitialize
// FrameIsEnabledInTree on a record: no ancestor up to the nearest popup or
// overlay is disabled.
bool FrameRecordEnabledInTree(const Frame* frame);

// Dispatch steps (FrameMsg.cpp). FrameCountChange counts a change that no
// message carries (see FrameGetChangeCount).
void FrameCountChange();
// A frame's styles changed: broadcasts take them afresh (they keep each
// registration's topmost class and styles until a chain or styles change).
void FrameStylesChanged();
uint32_t FrameSendTop(Frame* frame, uint32_t msgId, uintptr_t p1, uintptr_t p2);
uint32_t FrameNotify(Frame* frame, uint32_t notifyId, uintptr_t p1, uintptr_t p2);
// The framework's own broadcast: any id but FRAME_MSG_CREATE and FRAME_MSG_DESTROY.
void FrameBroadcastInternal(uint32_t msgId, uintptr_t p1, uintptr_t p2);
void FrameChainCreate(Frame* frame, FrameProcFn proc, uintptr_t createParam);
void FrameChainDestroy(Frame* frame);
void FrameReleasePendingIds();
// Forgets the id table, the registry and the known procedures once no frame
// is left, so a new start hands out id 1 again.
void FrameMsgReset();
// The frame tree as a plain receiver of game UI messages.
void FrameTreeReceiver(void* user, uint32_t msgId, uintptr_t p1, uintptr_t p2);

// The record (Frame.cpp). Destruction stops where a handler destroyed the
// frame itself.
void FrameDestroyRecord(Frame* frame);
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
void FrameSetRoot(Frame* root);
void FrameResetRecordState();

// The tree (FrameTree.cpp). Link enters a new frame into its parent's lists
// and the lookup tables; Register enters a popup or an overlay into its list
// and activates a popup (messages: the caller re-tests the id); Unregister
// takes it out again, activating the popup below a destroyed top one.
void FrameTreeLink(Frame* frame);
void FrameTreeRegister(Frame* frame);
void FrameTreeUnregister(Frame* frame);
void FrameTreeUnlink(Frame* frame);
// Counts every child linked into, unlinked from or moved in a parent's list
// (it wraps: compare for equality only).
uint32_t FrameTreeChildListChanges();
// The frame that carries a drag image (null: none); it stacks above popups.
void FrameTreeSetDragFrame(Frame* frame);
// Popups bottom to top, overlays in creation order.
const TList<Frame>& FrameTreePopups();
const TList<Frame>& FrameTreeOverlays();
Frame* FrameTreeFindByName(Frame* parent, const char16_t* name);
Frame* FrameTreeFindByHash(Frame* parent, uint32_t nameHash);
Frame* FrameTreeFindByCode(Frame* parent, uint32_t childCode);

// Layout (FrameLayout.cpp): links the frame at the tail of the dirty list
// (moving it there when linked); the pass places every dirty frame.
void FrameLayoutMarkDirty(Frame* frame);
void FrameLayoutPass();
void FrameLayoutApplyScreen(uint32_t width, uint32_t height, float scale);
void FrameLayoutResetAllRects();
void FrameLayoutReset();
// Anchors a child LEFT and BOTTOM at offset with size, marking it dirty only
// when its position record changes.
void FrameLayoutPlaceChild(Frame* child, const float offset[2], const float size[2]);

// The hit test within a radius (FrameLayout.cpp): the point is clamped into
// the visible area (beyond radiusSq of it: 0), then into the frame
// rectangle; the squared distance to that point goes to distSq (may be
// null), the result is 1 within radiusSq and the frame's hit-test messages
// may change it. The visible rectangle: the frame rectangle clipped by
// what the frame may show in.
uint32_t FrameHitTestRadius(Frame* frame, const float point[2], float radiusSq, float* distSq);
// FrameHitTest on a record.
uint32_t FrameHitTestRecord(Frame* frame, const float point[2]);
void FrameVisibleRect(const Frame* frame, float r[4]);
// Hit search (FrameFind.cpp) on records, for the routers.
Frame* FrameFindRecordAt(const float point[2], uint32_t mouseMask, uint32_t* element);
Frame* FrameFindRecordNearest(const float point[2], float radius, uint32_t mouseMask,
                              uint32_t* element);
// The screen metrics again with the current window size and DPI scale
// (FrameMain.cpp), after an interface setting changed.
void FrameMainReapplyScreen();

// Forms (FrameForm.cpp): the control entry's size within a reference extent
// and its position in top-down units (false: the frame has no entry), its
// default size, and the design size of the form applied to a frame. The
// checks and reset serve the tests and the fuzz target.
bool FrameFormControlSize(const Frame* frame, uint32_t rW, uint32_t rH, uint32_t size[2]);
bool FrameFormControlPosition(const Frame* frame, const int32_t parentTopLeft[2], uint32_t rW,
                              uint32_t rH, const uint32_t size[2], int32_t pos[2]);
bool FrameFormControlScreen(const Frame* frame);
void FrameFormControlDefSize(const Frame* frame, uint32_t size[2]);
void FrameFormDefSize(const Frame* frame, uint32_t size[2]);
bool FrameFormsCheck();
uint32_t FrameFormCount();
void FrameFormsReset();
// Anchored layout (FrameAnchor.cpp), applied by the layout pass with the
// frame's client extent; false when the frame was destroyed.
bool FrameAnchorsApply(Frame* frame);
// Size stamps (FrameAnchor.cpp), what FrameCalcSizeKept compares: the frame
// and every frame above it may measure anew (a layout request, a child
// linked, unlinked, moved or shown, a default size, a form or a text
// style), or every frame may (fonts, text styles, forms, the screen).
void FrameSizeChanged(Frame* frame);
void FrameSizeChangedAll();
// A frame created or destroyed: with FRAME_STYLE_RESIZE_PARENT its parent
// asks for a new size, with FRAME_STYLE_RELAYOUT_PARENT its parent's layout
// is invalidated.
void FrameLayoutParentNotice(Frame* frame);
void FrameAnchorsReset();

// Cursors (FrameCursor.cpp): started on the framework's device (asking it
// for a hardware cursor) and stopped at shutdown; a frame's art freed with
// it; the mouse focus frame as the owner (null: none); the non-client
// layer's request; every pointer move (normalised, y up); the upload before
// the 2-D pass and the software cursor after it.
void FrameCursorStart(HGrDevice device);
void FrameCursorStop();
void FrameCursorFree(Frame* frame);
void FrameCursorSetOwner(Frame* frame);
// The material of the frame's own cursor art (borrowed, made on demand);
// null when it has none.
HGrMaterial FrameCursorArtMaterial(const Frame* frame);
void FrameCursorNonclient(uint32_t cursor);
void FrameCursorPointer(float x, float y);
void FrameCursorScreenChanged();
void FrameCursorUpdate();
void FrameCursorRender();

// Non-client elements (FrameNonclient.cpp), driven by the mouse router
// with the frame under the pointer (enter and leave; its element, or 0 over
// another frame) and the left button's press and release (positions
// normalised, y up); a destroyed frame's texts and decodes dropped.
void FrameNonclientEnter(Frame* frame);
void FrameNonclientLeave();
Frame* FrameNonclientFocus();
void FrameNonclientPress(uint32_t buttons, uint32_t eventFlags, float x, float y, uint32_t element);
void FrameNonclientMove(uint32_t eventFlags, float x, float y, uint32_t element);
void FrameNonclientRelease(uint32_t eventFlags, uint32_t element);
void FrameNonclientDestroyed(Frame* frame);
void FrameNonclientReset();

// Tooltips (FrameTip.cpp): the frame under the pointer (null: none) from
// the mouse router; a frame being destroyed (the tip window it owns goes)
// and its record freed; the reset at shutdown.
void FrameTipHover(Frame* hovered);
void FrameTipDestroyed(Frame* frame);
void FrameTipFree(Frame* frame);
void FrameTipReset();

// Records the framework makes and drops at the pace of messages (timer
// nodes, pending decodes): a dropped one is kept, up to KEEP of them, for
// the next instead of going back to the heap. Release hands them back.
template <class T, unsigned KEEP>
class TFrameRecycled {
public:
    TFrameRecycled() = default;
    TFrameRecycled(const TFrameRecycled&) = delete;
    TFrameRecycled& operator=(const TFrameRecycled&) = delete;
    ~TFrameRecycled() {
        Release();
    }
    T* Make() {
        return m_count ? new (m_kept[--m_count]) T : new T;
    }
    void Drop(T* record) {
        record->~T();
        if (m_count < KEEP)
            m_kept[m_count++] = record;
        else
            ::operator delete(record);
    }
    void Release() {
        while (m_count)
            ::operator delete(m_kept[--m_count]);
    }

private:
    void* m_kept[KEEP] = {};
    unsigned m_count = 0;
};

// Timers (FrameTimer.cpp): a destroyed frame's timers are freed; the kept
// timer records go at shutdown.
void FrameTimersDestroy(Frame* frame);
void FrameTimersStep(float rawElapsed);
void FrameTimersRelease();

// Frame text (FrameText.cpp): a destroyed frame's pending decodes are
// cancelled; the tick steps this thread's string cache; the kept decode
// records go at shutdown.
void FrameTextDestroy(Frame* frame);
void FrameTextStep(uint32_t ms);
void FrameTextRelease();

// Content layers (FrameContent.cpp). Created: all layers invalid and a
// modal frame's background; destroyed: the layers emptied. Placed: what the
// layout changed (FRAME_PLACED_*). A visibility change invalidates the
// frame's subtree; a focus change shows or hides the focus layer.
constexpr uint32_t FRAME_PLACED_CLIENT_EXTENT = 0;
constexpr uint32_t FRAME_PLACED_CLIENT_MOVED = 1;
constexpr uint32_t FRAME_PLACED_FRAME_EXTENT = 2;
constexpr uint32_t FRAME_PLACED_FRAME_MOVED = 3;
constexpr uint32_t FRAME_PLACED_EXPLICIT = 4;
constexpr uint32_t FRAME_STATE_VISIBILITY = 0x20202;  // off screen, hidden, transparent
void FrameContentCreate(Frame* frame);
void FrameContentDestroy(Frame* frame);
void FrameContentPlaced(Frame* frame, uint32_t element, uint32_t layers);
void FrameContentVisibilityChanged(Frame* frame);
void FrameContentFocusChanged(Frame* frame, bool gained);
void FrameContentStep(float elapsed);
void FrameContentReset();
bool FrameContentIsEmpty(const Frame* frame);  // no layer holds a model (nor a modal background)
// The modal background's model, or null.
HGrModel FrameContentModalModel(const Frame* frame);

// Draw order and the render cache (FrameCache.cpp).
void FrameCacheCreate(Frame* frame);
void FrameCacheDestroy(Frame* frame);
void FrameCacheInvalidateDrawList();
// A frame's visibility changed: the draw list follows it in place where it
// can, else it is invalidated.
void FrameCacheVisibilityChanged(Frame* frame);
void FrameCacheResetOperations();
// The draw list (built first when invalid), bottom to top.
Frame* const* FrameCacheDrawList(uint32_t* count);
void FrameCacheRender(float elapsed);
// The models of draw operation op (false for other kinds), for the
// benchmarks' peer that issues the same calls.
uint32_t FrameCacheOperationCount();
bool FrameCacheGetDraw(uint32_t op, const HGrModel** models, uint32_t* count);
HGrDevice FrameMainDevice();
// The device of a framework run without an event context (benchmarks).
void FrameMainSetDevice(HGrDevice device);

// Steps of the per-frame pass and the input handlers that later parts of
// the framework fill (FrameSteps.cpp); each does nothing so far.
void FrameStepTimers(float rawElapsed);
void FrameStepLayout();
void FrameStepMouse();
void FrameStepGamepadRepeat(uint32_t frameTime);
void FrameStepContent(float elapsed);
void FrameStepText(uint32_t ms);
void FrameStepCursorUpdate();
void FrameStepRender(float elapsed);
void FrameStepCursorRender(float elapsed);
void FrameStepScreen(uint32_t width, uint32_t height, float scale);
void FrameInputEvent(uint32_t eventId, const void* payload, uint32_t bytes);

// Key routing (FrameKey.cpp). The mouse and gamepad routers inject keys
// through FrameKeyDown and FrameKeyUp. The hooks: a frame created (a modal
// frame opens the modal stack), destroyed (before its sub-objects go) and
// its state changed (before: the old state word). Input returns false for
// events that are not key events.
void FrameKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrameKeyUp(uint32_t key, uint32_t modifiers);
bool FrameKeyInput(uint32_t eventId, const void* payload, uint32_t bytes);
void FrameKeyCreated(Frame* frame);
void FrameKeyDestroyed(Frame* frame);
void FrameKeyStateChanged(Frame* frame, uint32_t before);
void FrameKeyReset();
// Mouse routing (FrameMouse.cpp), with the same hooks. Escape: true when
// it cancelled a drag or closed the ephemeral frame (the key then goes
// nowhere). Refocus: the frame under the still pointer is looked for again
// at the next tick (the draw list changed).
bool FrameMouseInput(uint32_t eventId, const void* payload, uint32_t bytes);
bool FrameMouseEscape();
void FrameMouseCreated(Frame* frame);
void FrameMouseDestroyed(Frame* frame);
void FrameMouseStateChanged(Frame* frame, uint32_t before);
void FrameMouseRefocus();
void FrameMouseStep();
void FrameMouseReset();
// The gamepad's cursor or the primary touch as the left button: a move,
// press (FRAME_MSG_MOUSE_DOWN) or release (FRAME_MSG_MOUSE_UP) at a window
// position. The cursor and a touch press switch the input mode to theirs
// (releasing what the other device held); a touch's move and release go
// nowhere once another device took over.
void FrameMousePointer(uint32_t mode, uint32_t msgId, float x, float y, bool doubleClick);
// A captured touch's motion in window units, as the locked mouse's.
void FrameMousePointerRelative(uint32_t mode, float dx, float dy);
// The left button let go without a drop (holders get it outside; a drag
// ends with result 0), when that device drives the pointer.
void FrameMouseCancelLeft(uint32_t mode);
// Stamps the time of the pad's last input: a mouse event within 1,000 ms
// of it leaves the gamepad cursor in charge.
void FrameMouseGamepadInput();
// The input clock, advanced by the ticks' milliseconds (double taps and the
// gamepad rule are measured on it).
void FrameMouseAdvance(uint32_t ms);
uint32_t FrameMouseNow();

// Gamepad input (FrameGamepad.cpp). Input returns false for events that
// are not gamepad button or stick events. Key: called first for every key
// down and up (true: a modifier key, consumed). The mouse router tells when
// the mouse took the pointer back. Step: the per-tick cursor work, on the
// input clock. The hooks as the key router's.
bool FrameGamepadInput(uint32_t eventId, const void* payload, uint32_t bytes);
void FrameGamepadConnection(uint32_t pad, bool connected);
bool FrameGamepadKey(uint32_t key, bool down);
void FrameGamepadMouseTookOver();
void FrameGamepadStep();
void FrameGamepadCreated(Frame* frame);
void FrameGamepadDestroyed(Frame* frame);
void FrameGamepadStateChanged(Frame* frame, uint32_t before);
void FrameGamepadReset();
// The pointer's owner changed: the cursor frame's overlay shows the art the
// frame under the cursor asks for.
void FrameGamepadOverlayChanged();
// The pointer pipeline's side (FrameMouse.cpp): milliseconds since the last
// real mouse event (a large value when none came), hiding the OS cursor
// until the next real mouse event, hover suppressed while the mouse drives
// the pointer (a press allows it again), back to mouse mode from the
// gamepad cursor, and the right stick's two-axis scroll.
uint32_t FrameMouseSinceMouse();
void FrameMouseHideCursor();
void FrameMouseSuppressHover(bool suppress);
bool FrameMouseIsHoverSuppressed();
void FrameMouseLeaveGamepad();
void FrameMouseGamepadScroll(float dx, float dy);

// Touch routing (FrameTouch.cpp).
bool FrameTouchInput(uint32_t eventId, const void* payload, uint32_t bytes);
void FrameTouchDestroyed(Frame* frame);
void FrameTouchReset();
// FrameCaptureMouseButton in touch mode: the primary touch's motion then
// reaches the pointer as relative motion.
void FrameTouchCapture(uint32_t index);

// The handlers of EVENT_TIME and EVENT_FRAME (FrameMain.cpp); the UI test
// harness calls them with the times its script gives.
void FrameOnTime(const EventInfo* info, const void* payload);
void FrameOnFrame(const EventInfo* info, const void* payload);

// A test seam: called with the name of each step of the per-frame pass as it
// runs (null: none).
using FrameTraceProc = void (*)(const char* step);
void FrameSetTraceProc(FrameTraceProc proc);
void FrameTrace(const char* step);

// Counts the releases of the font cache: what FrameFontGet gave stays valid
// while the count is the same.
uint32_t FrameFontGeneration();

struct FrameFontEngine;
// Glyph models of the layer being rebuilt: the model its last rebuild made
// from the same text, font, origin, colour and effect when nobody else holds
// it, else one of its glyph models of the same font drawn again with this
// text when the engine can (FrameFontEngine::rebuild), else a new one from
// the engine; added to the layer, which owns it. A
// model to be handed out (reusable false) is never taken back later. Null
// when the engine builds nothing.
HGrModel FrameContentAddGlyphs(FrameId frameId, uint32_t layer, const FrameFontEngine* engine,
                               HGrFont font, const char16_t* text, uint32_t length, float height,
                               const Coord3f& origin, uint32_t color, uint32_t effect,
                               bool reusable);
