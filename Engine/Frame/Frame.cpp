// The frame record: creation, closing, destruction and the general state.
// See Engine/Frame/Frame.h.
#include "Engine/Frame/Frame.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// FrameCreate falls back on this frame for parent id 0. It is null until FrameSetRoot is called,
// and again once that frame has been destroyed.
Frame* s_root;
int32_t s_interfaceHide;  // shown while at least 0

}  // namespace

// The members are built in their order of declaration, the message
// sub-object taking the id; the relation enters the frame into the tree.
Frame::Frame(Frame* parent, uint32_t styleWord, uint32_t childCode, const char16_t* name)
    : msg(this, childCode),
      styles(styleWord),
      relation(this, parent, childCode, name),
      text(parent ? parent->text : 0) {
    FrameTreeLink(this);
    FrameLayoutMarkDirty(this);
    FrameContentCreate(this);
    FrameCacheCreate(this);
}

// The cache goes before the content, the reverse of the constructor, which creates the content
// first.
Frame::~Frame() {
    FrameNonclientDestroyed(this);
    FrameCursorFree(this);
    FrameTipFree(this);
    FrameTimersDestroy(this);
    FrameTextDestroy(this);
    FrameCacheDestroy(this);
    FrameContentDestroy(this);
}

Frame* FrameRoot() {
    return s_root;
}

void FrameSetRoot(Frame* root) {
    s_root = root;
}

// Only forgets the root, without destroying it. A counter of 0 means that the interface is shown.
void FrameResetRecordState() {
    s_root = nullptr;
    FrameLayoutReset();
    s_interfaceHide = 0;
}

// Clears first, then sets, then toggles, so a bit in both set and clear ends up set. Example:
// state 0x214 with set 0x8, clear 0x4 and toggle 0x10 becomes 0x218, then 0x208; changed is 0x1c.
// The hooks run after the new state is stored and get the old word where they need to compare.
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    const uint32_t before = frame->state;
    frame->state = (set | (frame->state & ~clear)) ^ toggle;
    const uint32_t changed = before ^ frame->state;
    if (changed)
        FrameCountChange();
    if (changed & FRAME_STATE_VISIBILITY)
        FrameContentVisibilityChanged(frame);
    if (changed & FRAME_STATE_KEY_FOCUS)
        FrameContentFocusChanged(frame, (frame->state & FRAME_STATE_KEY_FOCUS) != 0);
    if (changed & (FRAME_STATE_VISIBILITY | FRAME_STATE_DISABLED)) {
        // Copied beforehand, because the key hook may end in the frame's destruction and the id
        // must then be tested without reading the record.
        const FrameId id = frame->msg.m_id;
        FrameKeyStateChanged(frame, before);
        if (CMsg::Validate(id))
            FrameMouseStateChanged(frame, before);
    }
    if ((changed & (FRAME_STATE_VISIBILITY | FRAME_STATE_RECTS_VALID)) &&
        CMsg::Validate(frame->msg.m_id))
        FrameGamepadStateChanged(frame, before);
}

// Needs FRAME_STATE_CREATED, which FrameCreate sets only after the procedure chain is built.
// Handlers run at many of these steps and may destroy the same frame, hence the test of the copied
// id after each one: once it fails, the record must not be touched again.
void FrameDestroyRecord(Frame* frame) {
    ASSERT_TEXT(frame, "frame");
    ASSERT_TEXT(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    // An outer call has reached FrameChainDestroy and will delete the record itself, so a nested
    // call must leave it alone.
    if (frame->tearing)
        return;
    const FrameId id = frame->msg.m_id;
    // A handler of the destroy notification may destroy the frame again. That nested call finds
    // the bit set, skips a second notification and carries the teardown through; the outer call
    // then sees an invalid id and returns.
    const bool already = (frame->state & FRAME_STATE_DESTROYING) != 0;
    FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!already)
        FrameNotify(frame, FRAME_NOTIFY_DESTROY, 0, 0);
    if (!CMsg::Validate(id))
        return;
    // The tail is read anew on each pass because handlers can add, remove or reorder children. The
    // loop ends only because each destroyed child leaves this list.
    while (Frame* child = frame->relation.m_children.Tail()) {
        FrameDestroyRecord(child);
        if (!CMsg::Validate(id))
            return;
    }
    FrameKeyDestroyed(frame);
    if (!CMsg::Validate(id))
        return;
    FrameMouseDestroyed(frame);
    if (!CMsg::Validate(id))
        return;
    FrameTouchDestroyed(frame);
    if (!CMsg::Validate(id))
        return;
    FrameGamepadDestroyed(frame);
    if (!CMsg::Validate(id))
        return;
    FrameTipDestroyed(frame);
    if (!CMsg::Validate(id))
        return;
    FrameLayoutParentNotice(frame);
    if (!CMsg::Validate(id))
        return;
    FrameTreeUnregister(frame);
    if (!CMsg::Validate(id))
        return;
    // Unlinked before tearing is set: a tearing child still in its parent's list would be returned
    // at once by the nested call, and the parent's loop would never end.
    FrameTreeUnlink(frame);
    frame->tearing = true;
    FrameChainDestroy(frame);
    if (!CMsg::Validate(id))
        return;
    // Cleared before the delete so that a later FrameCreate with parent id 0 does not link to a
    // freed record.
    if (frame == s_root)
        s_root = nullptr;
    delete frame;
}

void* Frame::operator new(size_t bytes, std::align_val_t align) {
    // The heap's blocks are 16-byte aligned: room for the alignment and, just
    // below the record, the block's own address for the delete.
    const uintptr_t step = uintptr_t(align);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(bytes + step + sizeof(void*), 0));
    // Leaves room for the pointer, then rounds up to the alignment, a power of two. With 8-byte
    // pointers, a step of 64 and a block at 0x1010, 0x1010 + 8 + 63 = 0x1057 is masked to 0x1040,
    // and the block's address is stored at 0x1038.
    const uintptr_t at =
        (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + step - 1) & ~(step - 1);
    reinterpret_cast<void**>(at)[-1] = block;
    return reinterpret_cast<void*>(at);
}

// Accepts only addresses from the operator new above, since the heap needs the block's start and
// not the aligned address.
void Frame::operator delete(void* block, std::align_val_t) noexcept {
    if (block)
        MemFree(static_cast<void**>(block)[-1]);
}

FrameId FrameCreate(FrameId parentFrameId, uint32_t styles, uint32_t childCode,
                    FrameProcFn frameProc, uintptr_t createParam, const char16_t* name) {
    Frame* parent = parentFrameId ? FrameGet(parentFrameId) : s_root;
    ASSERT_TEXT(parent, "the framework is started");
    auto* frame = new Frame(parent, styles, childCode, name);
    // Kept apart from the record, which the calls below may delete. The id is returned even then,
    // so it can already be stale.
    const FrameId id = frame->msg.m_id;
    FrameKeyCreated(frame);
    if (CMsg::Validate(id))
        FrameMouseCreated(frame);
    if (CMsg::Validate(id))
        FrameGamepadCreated(frame);
    if (!CMsg::Validate(id))
        return id;
    FrameChainCreate(frame, frameProc, createParam);
    if (!CMsg::Validate(id))
        return id;
    FrameLayoutParentNotice(frame);
    if (!CMsg::Validate(id))
        return id;
    // From here on FrameDestroyRecord accepts the frame; the create notification and the
    // post-create message follow.
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    FrameNotify(frame, FRAME_NOTIFY_CREATE, 0, 0);
    if (CMsg::Validate(id))
        FrameSendTop(frame, FRAME_MSG_POST_CREATE, 0, 0);
    return id;
}

void FrameDestroy(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    if (CMsg::Validate(frameId))
        FrameDestroyRecord(FrameGet(frameId));
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    if (!CMsg::Validate(frameId))
        return;
    while (Frame* child = FrameGet(frameId)->relation.m_children.Tail()) {
        FrameDestroyRecord(child);
        if (!CMsg::Validate(frameId))
            return;
    }
}

void FrameClose(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    // Handlers get the address of this local word, so they must write it before they return and
    // must not keep the pointer.
    uint32_t handled = 0;
    FrameSendTop(FrameGet(frameId), FRAME_MSG_CLOSE, 0, reinterpret_cast<uintptr_t>(&handled));
    if (!CMsg::Validate(frameId) || handled)
        return;
    FrameNotify(FrameGet(frameId), FRAME_NOTIFY_CLOSE, 0, reinterpret_cast<uintptr_t>(&handled));
    if (!CMsg::Validate(frameId) || handled)
        return;
    FrameDestroyRecord(FrameGet(frameId));
}

bool FrameIsDestroying(FrameId frameId) {
    return FrameGet(frameId)->state & FRAME_STATE_DESTROYING;
}

uint32_t FrameEnable(FrameId frameId, bool enable) {
    Frame* frame = FrameGet(frameId);
    // The left side is the present enabled state; when it already matches, no message goes out. A
    // result of 0 can therefore also mean no change, or a frame destroyed on the way.
    if (!(frame->state & FRAME_STATE_DISABLED) == enable)
        return 0;
    const FrameId id = frame->msg.m_id;
    // Toggling is enough, as the test above proved that the bit has to flip.
    FrameStateChange(frame, 0, 0, FRAME_STATE_DISABLED);
    if (!CMsg::Validate(id))
        return 0;
    return FrameSendTop(frame, FRAME_MSG_ENABLE, enable ? 1 : 0, 0);
}

bool FrameIsEnabled(FrameId frameId) {
    return !(FrameGet(frameId)->state & FRAME_STATE_DISABLED);
}

// A popup's or overlay's own flag is tested before the walk stops there. An enabled popup under a
// disabled parent counts as enabled, while a child of a disabled popup does not.
bool FrameRecordEnabledInTree(const Frame* frame) {
    for (; frame; frame = frame->relation.m_parent) {
        if (frame->state & FRAME_STATE_DISABLED)
            return false;
        if (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return true;
}

bool FrameIsEnabledInTree(FrameId frameId) {
    return FrameRecordEnabledInTree(FrameGet(frameId));
}

void FrameShow(FrameId frameId, bool show) {
    Frame* frame = FrameGet(frameId);
    // Repeated calls do not add up, unlike those of FrameShowInterface: one show undoes any number
    // of hides.
    if (!(frame->state & FRAME_STATE_HIDDEN) == show)
        return;
    FrameSizeChanged(frame->relation.m_parent);
    FrameStateChange(frame, 0, 0, FRAME_STATE_HIDDEN);
    if (!CMsg::Validate(frameId))
        return;
    FrameSendTop(frame, FRAME_MSG_SHOW, show ? 1 : 0, 0);
}

void FrameShowOptional(FrameId frameId, bool show) {
    if (frameId)
        FrameShow(frameId, show);
}

bool FrameIsShown(FrameId frameId) {
    return !(FrameGet(frameId)->state & FRAME_STATE_HIDDEN);
}

// Walks up to the root without stopping at popups, so a hidden ancestor hides them too. The
// interface-hide counter is not consulted.
bool FrameIsVisible(FrameId frameId) {
    constexpr uint32_t HIDING =
        FRAME_STATE_HIDDEN_OTHER | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT;
    for (Frame* frame = FrameGet(frameId); frame; frame = frame->relation.m_parent)
        if (frame->state & HIDING)
            return false;
    return true;
}

bool FrameHasKeyFocus(FrameId frameId) {
    return FrameGet(frameId)->state & FRAME_STATE_KEY_FOCUS;
}

bool FrameHasMouseFocus(FrameId frameId) {
    return FrameGet(frameId)->state & FRAME_STATE_MOUSE_FOCUS;
}

// Returns the matching bits themselves: with several bits in the mask, nonzero means at least one
// is present.
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask) {
    return FrameGet(frameId)->styles & mask;
}

uint32_t FrameGetState(FrameId frameId) {
    return FrameGet(frameId)->state;
}

uint32_t FrameGetChildCode(FrameId frameId) {
    return FrameGet(frameId)->msg.m_childCode;
}

uintptr_t FrameGetUserData(FrameId frameId) {
    return FrameGet(frameId)->user;
}

void FrameSetUserData(FrameId frameId, uintptr_t value) {
    FrameGet(frameId)->user = value;
}

void FrameSetHideWithInterface(FrameId frameId, bool flag) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, flag ? FRAME_STATE_HIDE_WITH_INTERFACE : 0,
                     flag ? 0 : FRAME_STATE_HIDE_WITH_INTERFACE, 0);
}

// Calls nest: after two hides from 0 the counter is -2 and two shows are needed. Surplus shows
// count as well, so from 1 a single hide leaves the interface shown. The draw list is invalidated
// only on a crossing between 0 and -1.
void FrameShowInterface(bool show) {
    const bool before = s_interfaceHide >= 0;
    s_interfaceHide += show ? 1 : -1;
    if (before != (s_interfaceHide >= 0))
        FrameCacheInvalidateDrawList();
}

bool FrameIsInterfaceShown() {
    return s_interfaceHide >= 0;
}

void FrameEnableRender3d(FrameId frameId, bool enable) {
    Frame* frame = FrameGet(frameId);
    // The state bit has the opposite sense, so enabling clears it. Asking for the present setting
    // changes no bit and calls no hook.
    FrameStateChange(frame, enable ? 0 : FRAME_STATE_NO_RENDER_3D,
                     enable ? FRAME_STATE_NO_RENDER_3D : 0, 0);
}

void FrameSetCustomOpacity(FrameId frameId, bool flag) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, flag ? FRAME_STATE_CUSTOM_OPACITY : 0,
                     flag ? 0 : FRAME_STATE_CUSTOM_OPACITY, 0);
}
