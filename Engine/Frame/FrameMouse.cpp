// Mouse routing, capture and drag and drop. See Engine/Frame/FrameMouse.h.
//
// Held buttons sit in one array in press order (a few entries); each frame
// counts its own so that destroying a frame that holds none costs nothing.
// Every delivery re-tests frame ids after calling out: handlers may destroy
// frames, move the focus or start and end drags from inside any message.
#include "Engine/Frame/FrameMouse.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t KEY_MOUSE_BUTTON_BASE = 107;  // buttons 3 and 4 are keys 110 and 111
constexpr uint32_t GAMEPAD_HOLD_MS = 1000;
// Stands for "no position yet". Infinity is what HitTest, Convert and Move test for with isinf, so
// before the first input nothing is hit, mapped or passed to the cursor.
constexpr float NOWHERE = std::numeric_limits<float>::infinity();

// One press under capture. The id is stored beside the pointer because the frame may be gone by
// the time the entry is used; once a handler has run, the id is validated before the pointer is
// followed.
struct MouseHeld {
    uint32_t button;
    Frame* frame;
    FrameId id;
};

// One input sample. For a wheel event button carries the bits of a float, and for relative motion
// x and y are a distance instead of a position.
struct Record {
    uint32_t button = 0;
    uint32_t flags = 0;
    float x = NOWHERE;  // window units 0..1, y up
    float y = NOWHERE;
    uint32_t buttons = 0;
    uint32_t modifiers = 0;
};

// The frame pointers here are borrowed. Withdraw and FrameMouseDestroyed clear them when a frame
// is disabled or destroyed, so a new role kept here must be dropped there too.
struct MouseState {
    Frame* focus = nullptr;
    Frame* ephemeral = nullptr;
    // Non-null exactly while a drag is under way; Move, Press and MouseRelease branch on it.
    Frame* source = nullptr;
    Frame* target = nullptr;
    std::vector<MouseHeld> held;  // in press order
    // A bit for each of buttons 0 to 2 that is down. Higher buttons go out as keys and set no bit
    // here. A bit stays set after Withdraw takes the capture away, until the button itself is
    // released.
    uint32_t buttons = 0;
    Record last;
    // Asks the next FrameMouseStep to repeat the last move, because the frame under a resting
    // pointer may have changed.
    bool refocus = false;
    uint32_t dragButton = 0;
    uint32_t dragFlags = 0;
    uint32_t dragValue = 0;
    const void* dragData = nullptr;
    // Owned by the drag: allocated in FrameBeginDrag and freed in EndDrag. It is null when the
    // caller keeps the data alive itself.
    void* dragCopy = nullptr;
    // Targets write here through the pointer in their drag record. It is zeroed before each
    // question, so a target that writes nothing refuses.
    uint32_t dropResult = 0;
    bool badLogged = false;
    uint32_t mode = FRAME_INPUT_MOUSE;
    uint32_t now = 0;        // the input clock: milliseconds of the ticks so far
    uint32_t padTime = 0;    // of the last gamepad input
    uint32_t mouseTime = 0;  // of the last real mouse event
    bool mouseSeen = false;
    bool hoverSuppressed = false;  // moves in mouse mode hover nothing
    bool cursorHidden = false;     // the OS cursor, until the next real mouse event
};
MouseState s_mouse;

// A frame counts as inside itself, and a null frame is inside nothing.
bool MouseIsInside(const Frame* frame, const Frame* ancestor) {
    for (; frame; frame = frame->relation.m_parent)
        if (frame == ancestor)
            return true;
    return false;
}

void ToScreen(const Record& record, float point[2]) {
    float extent[2];
    FrameGetScreenExtent(extent);
    point[0] = record.x * extent[0];
    point[1] = record.y * extent[1];
}

// The topmost frame whose mouse flags hold all of mask and whose hit test
// gives an element; a modal frame ends the search below it. The shared
// search takes the drawing list again after each hit test, which may
// destroy frames.
Frame* HitTest(const Record& record, uint32_t mask, uint32_t* element) {
    *element = 0;
    if (std::isinf(record.x) || std::isinf(record.y))
        return nullptr;
    float point[2];
    ToScreen(record, point);
    return FrameFindRecordAt(point, mask, element);
}

// Maps the position to the frame's own coordinates; an infinite one is returned unmapped.
void Convert(Frame* frame, const Record& record, float out[2]) {
    ToScreen(record, out);
    if (std::isinf(out[0]) || std::isinf(out[1]))
        return;
    FrameMapPoint(0, out, frame->msg.m_id);
}

// Sends a pointer message; a press records the capture first and raises
// FRAME_NOTIFY_MOUSE_DOWN after it.
void SendPointer(Frame* frame, uint32_t msgId, const Record& record, bool inside) {
    const uint32_t bit = 1u << record.button;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // The capture is recorded before the message goes out. If the handler disables or destroys
        // the frame, Withdraw then finds the entry and still sends the matching release.
        s_mouse.held.push_back({record.button, frame, frame->msg.m_id});
        ++frame->mouse.held;
        frame->mouse.buttonState |= bit;
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        ASSERT_TEXT(frame->mouse.buttonState & bit, "m_buttonState & (1 << evt.button)");
        frame->mouse.buttonState &= ~bit;
    }
    FrameMsgMouse msg{record.button,    record.flags & 7,         record.x,        record.y,
                      inside ? 1u : 0u, frame->mouse.buttonState, record.modifiers};
    // Relative motion is a distance, so it must not go through the position mapping.
    if (msgId != FRAME_MSG_MOUSE_MOVE_RELATIVE) {
        float point[2];
        Convert(frame, record, point);
        msg.x = point[0];
        msg.y = point[1];
    }
    // Taken before the send, since the handler may destroy the frame and its id could not be read
    // afterwards.
    const FrameId id = frame->msg.m_id;
    FrameSendTop(frame, msgId, reinterpret_cast<uintptr_t>(&msg), 0);
    if (msgId == FRAME_MSG_MOUSE_DOWN && CMsg::Validate(id))
        FrameNotify(frame, FRAME_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&msg), 0);
}

// Each frame holding one of the record's buttons gets the message once, in
// the order of its first press.
void SendToHolders(uint32_t msgId, const Record& record, const Frame* under) {
    // The receivers are gathered before the first send because handlers may change the held array,
    // which would break a loop over it. Entries held by A, A and B give the list A, B.
    FrameId ids[EVENT_BUTTONS];
    uint32_t count = 0;
    for (const MouseHeld& held : s_mouse.held) {
        if (!(record.buttons & (1u << held.button)))
            continue;
        bool seen = false;
        for (uint32_t i = 0; i < count; ++i)
            seen = seen || ids[i] == held.id;
        if (!seen && count < EVENT_BUTTONS)
            ids[count++] = held.id;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (CMsg::Validate(ids[i])) {
            Frame* frame = FrameGet(ids[i]);
            SendPointer(frame, msgId, record, under && frame == under);
        }
}

// Moves the focus in two steps, each of which calls out: the old frame is told it lost the focus,
// then the new one that it has it. Callers compare first, since setting the frame that already has
// the focus asserts; only null may be repeated.
void MouseSetFocus(Frame* next) {
    ASSERT_TEXT(next != s_mouse.focus || !next, "currFocus[0] != nextFocus");
    Frame* old = s_mouse.focus;
    const FrameId oldId = old ? old->msg.m_id : 0;
    const FrameId nextId = next ? next->msg.m_id : 0;
    // Cleared before the old frame is told, so a handler that sets a focus of its own starts from
    // none.
    s_mouse.focus = nullptr;
    if (old) {
        FrameStateChange(old, 0, FRAME_STATE_MOUSE_FOCUS, 0);
        FrameSendTop(old, FRAME_MSG_MOUSE_FOCUS, 0, 0);
    }
    // If the old frame's handler already chose another focus, that choice stands; if it destroyed
    // the next frame, nothing takes the focus.
    if (next && !s_mouse.focus && CMsg::Validate(nextId)) {
        s_mouse.focus = next;
        FrameStateChange(next, FRAME_STATE_MOUSE_FOCUS, 0, 0);
        FrameSendTop(next, FRAME_MSG_MOUSE_FOCUS, 1, 0);
    }
    // Reads the focus again instead of using next, as the handlers above may have moved it.
    FrameCursorSetOwner(s_mouse.focus);
    // The new focus, then the old one; either is 0 when there is none, and the old one also when
    // it was destroyed on the way.
    uint32_t words[2] = {s_mouse.focus ? s_mouse.focus->msg.m_id : 0,
                         CMsg::Validate(oldId) ? oldId : 0};
    FrameBroadcastInternal(FRAME_MSG_MOUSE_FOCUS_CHANGED, reinterpret_cast<uintptr_t>(words), 0);
}

// Builds the drag message for one frame. Position, modifiers and the double-click flag come from
// the last move, not from the press or release being handled, and the two leading zeros are
// replaced by the mapped point.
FrameMsgDrag DragRecord(Frame* frame, uintptr_t result) {
    FrameMsgDrag drag{0,
                      0,
                      s_mouse.dragValue,
                      s_mouse.dragData,
                      result,
                      s_mouse.last.modifiers,
                      s_mouse.last.flags & FRAME_MOUSE_DOUBLE};
    float point[2];
    Convert(frame, s_mouse.last, point);
    drag.x = point[0];
    drag.y = point[1];
    return drag;
}

void LoseTarget() {
    Frame* old = s_mouse.target;
    if (!old)
        return;
    // Cleared before the message, so a nested call from the handler finds no target and the loss
    // is reported once.
    s_mouse.target = nullptr;
    FrameStateChange(old, 0, FRAME_STATE_DRAG_TARGET, 0);
    FrameSendTop(old, FRAME_MSG_DRAG_TARGET, 0, 0);
}

// Works like MouseSetFocus: the old target leaves first, and the next one enters only if it
// survived and no handler set another target meanwhile. Null just clears the target.
void ChangeTarget(Frame* next) {
    ASSERT_TEXT(next != s_mouse.target, "currFocus[0] != nextFocus");
    const FrameId nextId = next ? next->msg.m_id : 0;
    LoseTarget();
    if (!next || s_mouse.target || !CMsg::Validate(nextId))
        return;
    s_mouse.target = next;
    FrameStateChange(next, FRAME_STATE_DRAG_TARGET, 0, 0);
    FrameSendTop(next, FRAME_MSG_DRAG_TARGET, 1, 0);
}

// The caller sets dropResult first, because the source receives it by value in the end message.
// Without a drag this does nothing.
void EndDrag() {
    Frame* source = s_mouse.source;
    if (!source)
        return;
    FrameMsgDrag drag = DragRecord(source, s_mouse.dropResult);
    s_mouse.source = nullptr;  // a handler of the end may start the next drag
    // The copy is taken out of the shared state before the message. A drag started by the handler
    // can then store its own copy, and the free below releases only the old one.
    void* copy = s_mouse.dragCopy;
    s_mouse.dragCopy = nullptr;
    FrameSendTop(source, FRAME_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&drag), 0);
    std::free(copy);
    LoseTarget();
    FrameDestroyDragFrame();  // the drag image ends with the drag
    // Hover and focus did not follow the pointer during the drag, so the next step has to find the
    // frame under it again.
    s_mouse.refocus = true;
}

// A press or release during a drag: the drop happens when the drag button's
// held state matches drag flag bit 0. True when the drag ended.
bool DragEndTest(const Record& record) {
    // With drag button 0 and flags 0, the release clears bit 0, held is false and equals the clear
    // flag, so the drag ends. With FRAME_DRAG_DROP_ON_PRESS the same release does not match, and
    // the next press does.
    const bool held = record.buttons & (1u << s_mouse.dragButton);
    if (record.button != s_mouse.dragButton ||
        held != bool(s_mouse.dragFlags & FRAME_DRAG_DROP_ON_PRESS))
        return false;
    // The target is asked once more at the moment of the drop, so an answer left over from an
    // earlier move cannot accept it.
    s_mouse.dropResult = 0;
    if (Frame* target = s_mouse.target) {
        const FrameId id = target->msg.m_id;
        FrameMsgDrag drag = DragRecord(target, reinterpret_cast<uintptr_t>(&s_mouse.dropResult));
        FrameSendTop(target, FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
        // The handler may have refused, destroyed its frame or changed the target; the drop needs
        // all three tests to hold.
        if (s_mouse.dropResult && CMsg::Validate(id) && s_mouse.target == target) {
            drag = DragRecord(target, reinterpret_cast<uintptr_t>(&s_mouse.dropResult));
            FrameSendTop(target, FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        }
    }
    EndDrag();
    return true;
}

void Move(const Record& in) {
    // Cleared first, so a handler that asks for a refocus during this move gets one at the next
    // step.
    s_mouse.refocus = false;
    // A copy is needed: FrameMouseStep and FrameBeginDrag pass s_mouse.last itself, which a nested
    // move from a handler would overwrite.
    Record record = in;
    if (!std::isinf(record.x) && !std::isinf(record.y))
        FrameCursorPointer(record.x, record.y);
    record.button = 0;
    record.buttons = s_mouse.buttons;
    s_mouse.last = record;
    uint32_t element;
    // During a drag only frames taking drops are searched, and the focus stays where it is. The
    // order is target change, drag over, then drag move, so the source hears the answer the target
    // has just given.
    if (s_mouse.source) {
        Frame* under = HitTest(record, FRAME_MOUSE_DROP, &element);
        if (under && !FrameRecordEnabledInTree(under))
            under = nullptr;
        if (under != s_mouse.target)
            ChangeTarget(under);
        s_mouse.dropResult = 0;
        if (Frame* target = s_mouse.target) {
            FrameMsgDrag drag =
                DragRecord(target, reinterpret_cast<uintptr_t>(&s_mouse.dropResult));
            FrameSendTop(target, FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
        }
        // Read again because the target's handler may have ended the drag or started another.
        if (Frame* source = s_mouse.source) {
            FrameMsgDrag drag = DragRecord(source, s_mouse.dropResult);
            FrameSendTop(source, FRAME_MSG_DRAG_MOVE, reinterpret_cast<uintptr_t>(&drag), 0);
        }
        return;
    }
    // Tested after the drag branch and after last is stored, so drags still work and the position
    // stays current while hovering is off.
    if (s_mouse.hoverSuppressed && s_mouse.mode == FRAME_INPUT_MOUSE)
        return;
    Frame* under = HitTest(record, FRAME_MOUSE_HOVER, &element);
    // The tooltip follows the frame under the pointer (showing it may
    // create and destroy frames).
    const FrameId underId = under ? under->msg.m_id : 0;
    FrameTipHover(under);
    if (under && !CMsg::Validate(underId))
        under = nullptr;
    if (under && !FrameRecordEnabledInTree(under))
        under = nullptr;  // a disabled frame takes no focus
    // The non-client layer follows the frame under a free pointer; a press
    // keeps it (a window is moved or resized past its edges).
    if (!s_mouse.buttons && under != FrameNonclientFocus()) {
        const FrameId id = under ? under->msg.m_id : 0;
        if (FrameNonclientFocus())
            FrameNonclientLeave();
        if (under && !CMsg::Validate(id))
            under = nullptr;
        if (under)
            FrameNonclientEnter(under);
    }
    if (Frame* window = FrameNonclientFocus()) {
        const FrameId id = under ? under->msg.m_id : 0;
        FrameNonclientMove(record.flags, record.x, record.y, window == under ? element : 0);
        if (under && !CMsg::Validate(id))
            under = nullptr;
    }
    // While a button is down the focus does not follow the pointer. The frames holding buttons get
    // the move, and under only decides their inside flag.
    if (s_mouse.buttons) {
        SendToHolders(FRAME_MSG_MOUSE_MOVE, record, under);
        return;
    }
    // Only element 1 of a frame takes the focus; over any other element no frame has it.
    Frame* want = element == 1 ? under : nullptr;
    if (want != s_mouse.focus)
        MouseSetFocus(want);
    if (s_mouse.focus)
        SendPointer(s_mouse.focus, FRAME_MSG_MOUSE_MOVE, record, true);
}

void Press(Record record) {
    // These buttons leave before the mask is touched, so they cause no capture, activation or drag
    // test.
    if (record.button > 2) {
        FrameKeyDown(record.button + KEY_MOUSE_BUTTON_BASE, 0, record.modifiers);
        return;
    }
    s_mouse.buttons |= 1u << record.button;
    record.buttons = s_mouse.buttons;
    // A press that ends a drag is used up by it and is not also sent as a mouse down.
    if (s_mouse.source && DragEndTest(record))
        return;
    uint32_t element;
    // The shifted bit is the frame's mouse flag for that button: button 1 gives 0x02,
    // FRAME_MOUSE_MIDDLE.
    Frame* under = HitTest(record, 1u << record.button, &element);
    if (under)
        FrameActivate(under->msg.m_id);
    // The ephemeral frame stays open for a press inside it or on its direct parent. A press that
    // hits no frame closes it.
    if (s_mouse.ephemeral && !MouseIsInside(under, s_mouse.ephemeral) &&
        !(under && under == s_mouse.ephemeral->relation.m_parent))
        FrameDestroyRecord(s_mouse.ephemeral);
    if (under && record.button == 0 && under == FrameNonclientFocus()) {
        const FrameId id = under->msg.m_id;
        FrameNonclientPress(record.buttons, record.flags, record.x, record.y, element);
        if (!CMsg::Validate(id))
            under = nullptr;
    }
    // Only the first button down picks the focus. With button 0 held, pressing button 1 makes the
    // mask 3, not 2, so the second press goes to the frame that already has the focus.
    if (s_mouse.buttons == (1u << record.button)) {
        if (under && (!CMsg::Validate(under->msg.m_id) || !FrameRecordEnabledInTree(under)))
            under = nullptr;
        Frame* want = element == 1 ? under : nullptr;
        if (want != s_mouse.focus)
            MouseSetFocus(want);
    }
    if (s_mouse.focus)
        SendPointer(s_mouse.focus, FRAME_MSG_MOUSE_DOWN, record, true);
}

// drop false: a cancel, no drop test and every holder released outside.
void MouseRelease(Record record, bool drop = true) {
    if (record.button > 2) {
        FrameKeyUp(record.button + KEY_MOUSE_BUTTON_BASE, record.modifiers);
        return;
    }
    s_mouse.buttons &= ~(1u << record.button);
    record.buttons = s_mouse.buttons;
    // Unlike in Press, the result is ignored: the frames holding the button must still get their
    // release after a drop.
    if (s_mouse.source && drop)
        DragEndTest(record);
    uint32_t element;
    Frame* under = HitTest(record, 1u << record.button, &element);
    if (record.button == 0 && FrameNonclientFocus()) {
        const FrameId id = under ? under->msg.m_id : 0;
        FrameNonclientRelease(record.flags, under == FrameNonclientFocus() ? element : 0);
        if (under && !CMsg::Validate(id))
            under = nullptr;
    }
    // Kept as an id because a release handler below may destroy the frame; the inside test then
    // compares ids without touching it.
    const FrameId underId = under ? under->msg.m_id : 0;
    // Entries and counts are removed before any handler runs. Otherwise a handler that disables
    // its own frame would have Withdraw send a second release for the same button.
    std::vector<MouseHeld> released;
    for (auto it = s_mouse.held.begin(); it != s_mouse.held.end();) {
        if (it->button == record.button) {
            released.push_back(*it);
            --it->frame->mouse.held;
            it = s_mouse.held.erase(it);
        } else {
            ++it;
        }
    }
    for (const MouseHeld& held : released)
        if (CMsg::Validate(held.id))
            SendPointer(held.frame, FRAME_MSG_MOUSE_UP, record, drop && held.id == underId);
}

// The held buttons are released at the last position, lowest first, and a
// drag ends with result 0, before another device drives the pointer.
void SetMode(uint32_t mode) {
    if (mode == s_mouse.mode)
        return;
    // A mask of 5 releases button 0, then button 2. Each release clears its bit before calling
    // out, which is what lets the loop end.
    while (s_mouse.buttons) {
        Record record = s_mouse.last;
        record.button = uint32_t(std::countr_zero(s_mouse.buttons));
        MouseRelease(record);
    }
    // A drag that ends on a press, or whose button was not among those held, outlives the releases
    // above.
    if (s_mouse.source) {
        s_mouse.dropResult = 0;
        EndDrag();
    }
    // Set last, so the handlers of the releases still see the old mode.
    s_mouse.mode = mode;
}

// Motion of a locked or captured pointer in window units.
void Relative(Record record) {
    // Motion goes only to frames holding a button, so without one there is nothing to send; NaN
    // and infinite motion is dropped.
    if (!s_mouse.buttons || !std::isfinite(record.x) || !std::isfinite(record.y))
        return;
    float extent[2];
    FrameGetScreenExtent(extent);
    // On a screen extent 1920 wide, a motion of 0.01 becomes 19.2.
    record.x *= extent[0];
    record.y *= extent[1];
    record.buttons = s_mouse.buttons;
    SendToHolders(FRAME_MSG_MOUSE_MOVE_RELATIVE, record, nullptr);
}

// Sends a wheel or horizontal-scroll amount to the frame under the pointer
// that takes the mouse mask; flagsMask keeps the record's flags the message
// carries.
void Wheel(const Record& at, float amount, uint32_t mask, uint32_t msgId, uint32_t flagsMask) {
    uint32_t element;
    Frame* under = HitTest(at, mask, &element);
    if (!under || !FrameRecordEnabledInTree(under))
        return;
    Record record = at;
    // The message's button field is an integer, so the amount travels as its bits: 1.0 arrives as
    // 0x3F800000, and the receiver must copy it back into a float.
    std::memcpy(&record.button, &amount, sizeof(amount));
    FrameMsgMouse msg{record.button,   record.flags & flagsMask, 0, 0, 1, under->mouse.buttonState,
                      record.modifiers};
    float point[2];
    Convert(under, at, point);
    msg.x = point[0];
    msg.y = point[1];
    FrameSendTop(under, msgId, reinterpret_cast<uintptr_t>(&msg), 0);
}

// Takes every mouse role from a frame being disabled or destroyed. Each step may call a handler
// that destroys the frame, so its id is tested before the frame is touched again.
void Withdraw(Frame* frame) {
    const FrameId id = frame->msg.m_id;
    if (frame == FrameNonclientFocus()) {
        FrameNonclientLeave();
        if (!CMsg::Validate(id))
            return;
    }
    // The entry is erased before its release is sent, and the search restarts after each send,
    // because the erase and the handler both invalidate the iterator.
    while (frame->mouse.held) {
        for (auto it = s_mouse.held.begin(); it != s_mouse.held.end(); ++it) {
            if (it->frame != frame)
                continue;
            Record record = s_mouse.last;
            record.button = it->button;
            s_mouse.held.erase(it);
            --frame->mouse.held;
            SendPointer(frame, FRAME_MSG_MOUSE_UP, record, false);
            break;
        }
        if (!CMsg::Validate(id))
            return;
    }
    if (frame == s_mouse.source) {
        s_mouse.dropResult = 0;
        EndDrag();
    }
    if (CMsg::Validate(id) && frame == s_mouse.target)
        LoseTarget();
    if (CMsg::Validate(id) && frame == s_mouse.focus)
        MouseSetFocus(nullptr);
}

void ShowHiddenCursor() {
    // The flag pairs each show with one earlier hide, however often either is requested.
    if (!s_mouse.cursorHidden)
        return;
    s_mouse.cursorHidden = false;
    FrameShowCursor(true);
}

// Rejects short payloads and buttons out of range. Both share one flag, so after the first bad
// event of either kind the rest are dropped silently.
bool ReadPayload(uint32_t eventId, const void* payload, uint32_t bytes, Record* record) {
    EventMousePayload mouse{};
    if (!payload || bytes < sizeof(mouse)) {
        if (!s_mouse.badLogged)
            LogMsg(LOG_ERROR, "Frame: mouse event %u with a short payload (%u bytes) ignored",
                   eventId, bytes);
        s_mouse.badLogged = true;
        return false;
    }
    std::memcpy(&mouse, payload, sizeof(mouse));
    // Only presses and releases are checked, since for the wheel the same field holds a float's
    // bits.
    if ((eventId == EVENT_MOUSE_DOWN || eventId == EVENT_MOUSE_UP) &&
        mouse.button >= EVENT_BUTTONS) {
        if (!s_mouse.badLogged)
            LogMsg(LOG_ERROR, "Frame: mouse button %u out of range ignored", mouse.button);
        s_mouse.badLogged = true;
        return false;
    }
    auto clamp = [](float v) { return v >= 0 ? (v <= 1 ? v : 1) : 0; };  // NaN goes to 0
    record->button = mouse.button;
    record->flags = mouse.click ? FRAME_MOUSE_DOUBLE : 0;
    // Raw motion is a signed distance and must keep its sign; positions are clamped, so -0.2
    // becomes 0 and 1.3 becomes 1.
    record->x = eventId == EVENT_MOUSE_MOVE_RAW ? mouse.x : clamp(mouse.x);
    record->y = eventId == EVENT_MOUSE_MOVE_RAW ? mouse.y : clamp(mouse.y);
    record->buttons = s_mouse.buttons;
    record->modifiers = FrameGetKeyModifiers();
    return true;
}

}  // namespace

// False means only that the event is not a mouse event. A rejected or ignored mouse event still
// returns true.
bool FrameMouseInput(uint32_t eventId, const void* payload, uint32_t bytes) {
    if (eventId < EVENT_MOUSE_MOVE_RAW || eventId > EVENT_MOUSE_WHEEL)
        return false;
    // Handled before the payload is read. The focus is kept while a button is down, so a captured
    // drag past the window's edge goes on.
    if (eventId == EVENT_MOUSE_LEAVE) {
        if (s_mouse.mode == FRAME_INPUT_MOUSE && s_mouse.focus && !s_mouse.buttons)
            MouseSetFocus(nullptr);
        return true;
    }
    Record record;
    if (!ReadPayload(eventId, payload, bytes, &record))
        return true;
    // The mouse takes the pointer back from the gamepad's cursor only a
    // while after the pad's last input: a bumped mouse does not steal it.
    s_mouse.mouseTime = s_mouse.now;
    s_mouse.mouseSeen = true;
    // With the pad last used at 5000, a mouse event at 5900 changes nothing and one at 6000 takes
    // over. The unsigned difference stays right when the clock wraps.
    if (s_mouse.mode == FRAME_INPUT_GAMEPAD_CURSOR &&
        s_mouse.now - s_mouse.padTime >= GAMEPAD_HOLD_MS) {
        SetMode(FRAME_INPUT_MOUSE);
        FrameGamepadMouseTookOver();
    }
    // A press always shows a hidden cursor; other events only once the
    // gamepad's cursor no longer holds the pointer.
    if (eventId == EVENT_MOUSE_DOWN || s_mouse.mode != FRAME_INPUT_GAMEPAD_CURSOR)
        ShowHiddenCursor();
    switch (eventId) {
        case EVENT_MOUSE_MOVE:
            Move(record);
            break;
        case EVENT_MOUSE_DOWN:
            if (s_mouse.mode == FRAME_INPUT_GAMEPAD_CURSOR)
                break;
            // Reached from touch mode as well: the finger's button is released before the mouse
            // press begins.
            SetMode(FRAME_INPUT_MOUSE);
            s_mouse.hoverSuppressed = false;
            Press(record);
            break;
        case EVENT_MOUSE_UP:
            s_mouse.dropResult = 0;
            // In another mode the press was either ignored or already released by SetMode.
            if (s_mouse.mode == FRAME_INPUT_MOUSE)
                MouseRelease(record);
            break;
        case EVENT_MOUSE_WHEEL: {
            float amount;
            std::memcpy(&amount, &record.button, sizeof(amount));
            if (std::isfinite(amount))
                Wheel(s_mouse.last, amount, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL, 7);
            break;
        }
        default:  // the locked pointer's motion
            Relative(record);
            break;
    }
    return true;
}

// Feeds gamepad and touch input through the same path as the mouse. The gamepad takes the pointer
// with any call, a touch only with its press.
void FrameMousePointer(uint32_t mode, uint32_t msgId, float x, float y, bool doubleClick) {
    ASSERT_TEXT(mode != FRAME_INPUT_MOUSE, "the mouse comes through its events");
    if (mode == FRAME_INPUT_GAMEPAD_CURSOR) {
        s_mouse.padTime = s_mouse.now;
        SetMode(mode);
    } else if (msgId == FRAME_MSG_MOUSE_DOWN) {
        SetMode(mode);
    } else if (s_mouse.mode != mode) {
        return;  // the mouse took over while the finger was down
    }
    Record record;
    record.button = 0;
    record.flags = (mode == FRAME_INPUT_TOUCH ? 0x4 : 0) | (doubleClick ? FRAME_MOUSE_DOUBLE : 0);
    record.x = x;
    record.y = y;
    record.buttons = s_mouse.buttons;
    record.modifiers = FrameGetKeyModifiers();
    if (msgId == FRAME_MSG_MOUSE_MOVE) {
        Move(record);
        return;
    }
    // The pointer is moved to the point first, so the focus and the drop target are up to date
    // when the press or release is handled.
    Move(record);
    if (msgId == FRAME_MSG_MOUSE_DOWN)
        Press(record);
    else if (s_mouse.buttons & 1)
        MouseRelease(record);
}

void FrameMousePointerRelative(uint32_t mode, float dx, float dy) {
    if (s_mouse.mode != mode)
        return;
    Record record = s_mouse.last;
    record.x = dx;
    record.y = dy;
    Relative(record);
}

void FrameMouseCancelLeft(uint32_t mode) {
    if (s_mouse.mode != mode || !(s_mouse.buttons & 1))
        return;
    // The drag ends with result 0 before the release, so the source learns of a refusal and no
    // target gets a drop.
    if (s_mouse.source) {
        s_mouse.dropResult = 0;
        EndDrag();
    }
    Record record = s_mouse.last;
    record.button = 0;
    MouseRelease(record, false);
}

void FrameMouseGamepadInput() {
    s_mouse.padTime = s_mouse.now;
}

uint32_t FrameMouseSinceMouse() {
    // Before the first readable mouse event this gives the largest value, which reads as "very
    // long ago".
    return s_mouse.mouseSeen ? s_mouse.now - s_mouse.mouseTime : 0xffffffff;
}

void FrameMouseHideCursor() {
    if (s_mouse.cursorHidden)
        return;
    s_mouse.cursorHidden = true;
    FrameShowCursor(false);
}

void FrameMouseSuppressHover(bool suppress) {
    s_mouse.hoverSuppressed = suppress;
}

bool FrameMouseIsHoverSuppressed() {
    return s_mouse.hoverSuppressed;
}

void FrameMouseLeaveGamepad() {
    if (s_mouse.mode == FRAME_INPUT_GAMEPAD_CURSOR)
        SetMode(FRAME_INPUT_MOUSE);
}

void FrameMouseGamepadScroll(float dx, float dy) {
    if (s_mouse.mode != FRAME_INPUT_GAMEPAD_CURSOR)
        return;
    // The two axes are hit-tested separately with different masks, so one stick movement may
    // scroll two different frames.
    if (std::isfinite(dy) && dy != 0)
        Wheel(s_mouse.last, dy, FRAME_MOUSE_WHEEL, FRAME_MSG_MOUSE_WHEEL, 7);
    if (std::isfinite(dx) && dx != 0)
        Wheel(s_mouse.last, dx, FRAME_MOUSE_SCROLL_X, FRAME_MSG_SCROLL_X, 0);
}

void FrameMouseAdvance(uint32_t ms) {
    // The clock wraps after 2^32 ms, about 49.7 days; take unsigned differences of it and do not
    // compare times directly.
    s_mouse.now += ms;
}

uint32_t FrameMouseNow() {
    return s_mouse.now;
}

uint32_t FrameGetInputMode() {
    return s_mouse.mode;
}

// Undoes one thing per call, the drag before the ephemeral frame. False tells the caller that
// there was nothing to close.
bool FrameMouseEscape() {
    if (s_mouse.source) {
        s_mouse.dropResult = 0;
        EndDrag();
        return true;
    }
    if (s_mouse.ephemeral) {
        FrameDestroyRecord(s_mouse.ephemeral);
        return true;
    }
    return false;
}

void FrameMouseCreated(Frame* frame) {
    s_mouse.refocus = true;
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    // A new ephemeral frame inside the current one leaves it open and takes its place; one created
    // elsewhere closes it.
    if (s_mouse.ephemeral && !MouseIsInside(frame, s_mouse.ephemeral))
        FrameDestroyRecord(s_mouse.ephemeral);
    s_mouse.ephemeral = frame;
}

void FrameMouseDestroyed(Frame* frame) {
    Withdraw(frame);
    if (frame == s_mouse.ephemeral) {
        // The role passes to the nearest ephemeral ancestor, so closing a nested one makes the
        // outer one current again. The parent links must still be intact here.
        Frame* next = frame->relation.m_parent;
        while (next && !(next->styles & FRAME_STYLE_EPHEMERAL))
            next = next->relation.m_parent;
        s_mouse.ephemeral = next;
    }
}

void FrameMouseStateChanged(Frame* frame, uint32_t before) {
    // The XOR leaves the bits that differ. Masked with the new state below, it selects only a
    // frame that has just become disabled, not one being enabled.
    const uint32_t changed = before ^ frame->state;
    if (changed & FRAME_STATE_VISIBILITY)
        s_mouse.refocus = true;
    if (frame->state & changed & FRAME_STATE_DISABLED)
        Withdraw(frame);
}

void FrameMouseRefocus() {
    s_mouse.refocus = true;
}

void FrameMouseStep() {
    // However many changes asked for a refocus since the last step, they cost one move.
    if (s_mouse.refocus)
        Move(s_mouse.last);
}

void FrameMouseReset() {
    ASSERT_TEXT(s_mouse.held.empty() && !s_mouse.focus && !s_mouse.source && !s_mouse.ephemeral,
                "every frame dropped its mouse roles");
    s_mouse = MouseState{};
}

void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame = FrameGet(frameId);
    // A bit in both set and clear ends up set. Flags 0x11 with set 0x20 and clear 0x10 become
    // 0x21.
    frame->mouse.flags = set | (frame->mouse.flags & ~clear);
}

uint32_t FrameGetMouseFlags(FrameId frameId) {
    return FrameGet(frameId)->mouse.flags;
}

FrameId FrameGetMouseFocus() {
    return s_mouse.focus ? s_mouse.focus->msg.m_id : 0;
}

void FrameBeginDrag(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t value,
                    const void* data, uint32_t dataBytes) {
    ASSERT_TEXT(sourceFrameId, "sourceFrameId");
    Frame* source = FrameGet(sourceFrameId);
    ASSERT_TEXT(source, "sourceFrame");
    // One drag at a time: the running one ends with result 0, and its end handler may destroy the
    // frame that was to start the new one.
    if (s_mouse.source) {
        s_mouse.dropResult = 0;
        EndDrag();
        if (!CMsg::Validate(sourceFrameId))
            return;
    }
    s_mouse.dragButton = button;
    s_mouse.dragFlags = flags;
    s_mouse.dragValue = value;
    s_mouse.dropResult = uint32_t(-1);
    if (dataBytes) {
        s_mouse.dragCopy = std::malloc(dataBytes);
        ASSERT_TEXT(s_mouse.dragCopy, "out of memory");
        std::memcpy(s_mouse.dragCopy, data, dataBytes);
        s_mouse.dragData = s_mouse.dragCopy;
    } else {
        s_mouse.dragData = data;
    }
    s_mouse.source = source;
    // The test is required, as MouseSetFocus asserts when given the current focus.
    if (s_mouse.focus != source)
        MouseSetFocus(source);
    // Finds the target under the resting pointer at once instead of waiting for the next motion.
    Move(s_mouse.last);
}

void FrameEndDrag() {
    s_mouse.dropResult = 0;
    EndDrag();
}

bool FrameIsDragging() {
    return s_mouse.source != nullptr;
}

FrameId FrameGetDropTarget() {
    return s_mouse.target ? s_mouse.target->msg.m_id : 0;
}

void FrameCaptureMouseButton(uint32_t button) {
    if (s_mouse.mode == FRAME_INPUT_TOUCH) {
        FrameTouchCapture(button);
        return;
    }
    if (button < EVENT_BUTTONS)
        EventMouseLock(button);
}

bool FrameIsMouseButtonDown(uint32_t button) {
    return button < EVENT_BUTTONS && EventIsButtonDown(button);
}

bool FrameIsKeyDown(uint32_t key) {
    return key < EVENT_KEYS && EventIsKeyDown(key);
}

bool FrameGetKeyAsyncState(uint32_t key) {
    return key < EVENT_KEYS && EventGetKeyAsyncState(key);
}
