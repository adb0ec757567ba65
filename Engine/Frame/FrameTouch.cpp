// Touch input. See Engine/Frame/FrameTouch.h.
#include "Engine/Frame/FrameTouch.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"

#include <cmath>
#include <cstring>

namespace {

// Send shifts 1u by the touch index to get the frame's touchState bit, so a limit above 32 would
// make that shift undefined.
constexpr uint32_t TOUCHES = 32;
constexpr uint32_t DOUBLE_TAP_MS = 500;
constexpr float MIN_RELATIVE_SCALE = 0.01f;

// A null frame means nobody holds the touch. passedUp is kept from the press so that the later
// moves and the end carry the same flag.
struct TouchHeld {
    Frame* frame = nullptr;
    uint32_t passedUp = 0;
};

// Holding and pointer driving are separate: a touch may have an entry in held, be the primary one,
// be both or be neither. Code that ends a touch has to look at each.
struct TouchState {
    TouchHeld held[TOUCHES];
    int32_t primary = -1;
    // Position of the primary touch as screen fractions. Relative motion is measured from it, and
    // cancels and destroyed frames report it as their position.
    float last[2] = {0, 0};
    bool captured = false;  // the primary touch moves the pointer relatively
    // Not tied to a touch: it stays in force when the primary touch ends, until it is set again or
    // the state is reset.
    float relativeScale = 1;
    int32_t previous = -1;  // the index and start of the previous primary touch
    uint32_t previousTime = 0;
    bool badLogged = false;
};
TouchState s_touch;

// Updates the held entry and the touchState bit before sending, so the message's touches word
// already counts this event. The position comes as 0 to 1 fractions: 0.5 on a screen 800 wide
// becomes 400, then FrameMapPoint turns it into frame coordinates. The handler may destroy the
// frame, so callers must not use the pointer afterwards without validating its id.
void Send(Frame* frame, uint32_t msgId, uint32_t index, const float at[2], bool inside,
          uint32_t passedUp, uint32_t* handled) {
    const uint32_t bit = 1u << index;
    if (msgId == FRAME_MSG_TOUCH_DOWN) {
        s_touch.held[index] = {frame, passedUp};
        frame->touch.touchState |= bit;
    } else if (msgId == FRAME_MSG_TOUCH_UP || msgId == FRAME_MSG_TOUCH_CANCEL) {
        ASSERT_TEXT(frame->touch.touchState & bit, "m_touchState & (1 << evt.index)");
        frame->touch.touchState &= ~bit;
    }
    float extent[2];
    FrameGetScreenExtent(extent);
    float point[2] = {at[0] * extent[0], at[1] * extent[1]};
    FrameMapPoint(0, point, frame->msg.m_id);
    FrameMsgTouch msg{
        index, 0, point[0], point[1], inside ? 1u : 0u, passedUp, frame->touch.touchState};
    // Copied before the send, since the frame can't be asked for its id once a handler has
    // destroyed it.
    const FrameId id = frame->msg.m_id;
    FrameSendTop(frame, msgId, reinterpret_cast<uintptr_t>(&msg),
                 reinterpret_cast<uintptr_t>(handled));
    if (msgId == FRAME_MSG_TOUCH_DOWN && CMsg::Validate(id))
        FrameNotify(frame, FRAME_NOTIFY_TOUCH_DOWN, reinterpret_cast<uintptr_t>(&msg),
                    reinterpret_cast<uintptr_t>(handled));
}

// Without FRAME_TOUCH_MULTI a frame takes a touch only while its touchState is zero, that is, one
// finger at a time.
bool Takes(const Frame* frame) {
    return (frame->touch.flags & FRAME_TOUCH_ENABLE) &&
           (!frame->touch.touchState || (frame->touch.flags & FRAME_TOUCH_MULTI));
}

// The shared search takes the drawing list again after each hit test,
// which may destroy frames.
Frame* TouchHitTest(const float at[2]) {
    float extent[2];
    FrameGetScreenExtent(extent);
    const float point[2] = {at[0] * extent[0], at[1] * extent[1]};
    uint32_t element;
    // While there is no primary touch this one may become the pointer, so the search is also given
    // the left button; further touches search for touch frames alone.
    const FrameId id = FrameFindTouchAt(point, FRAME_TOUCH_ENABLE,
                                        s_touch.primary < 0 ? FRAME_MOUSE_LEFT : 0, &element);
    return id ? FrameGet(id) : nullptr;
}

// The order matters: activate, offer the touch to the frame hit, then make it the primary touch
// unless the press was handled, and only then look for an ancestor to hold it.
void Down(uint32_t index, const float at[2]) {
    Frame* under = TouchHitTest(at);
    if (under && (under->touch.flags & FRAME_TOUCH_ENABLE) && !Takes(under))
        under = nullptr;  // a second finger on a frame that takes one
    if (under)
        FrameActivate(under->msg.m_id);
    bool delivered = false;
    if (under && (under->touch.flags & FRAME_TOUCH_ENABLE) && FrameRecordEnabledInTree(under)) {
        uint32_t handled = 0;
        const FrameId id = under->msg.m_id;
        Send(under, FRAME_MSG_TOUCH_DOWN, index, at, true, 0, &handled);
        // The frame still holds the touch, but primary stays unset for it, so its moves and its
        // end don't reach the pointer either.
        if (handled)
            return;  // no click
        delivered = true;
        // The handler may have destroyed the frame. delivered stays true, so no ancestor is
        // offered the same press.
        if (!CMsg::Validate(id))
            under = nullptr;
    }
    const FrameId underId = under ? under->msg.m_id : 0;
    if (s_touch.primary < 0) {
        const uint32_t now = FrameMouseNow();
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 100 gives 116
        // ms, still a double tap. A third quick tap counts as double again, because each primary
        // press renews previousTime.
        const bool doubleTap =
            s_touch.previous == int32_t(index) && now - s_touch.previousTime < DOUBLE_TAP_MS;
        // Set before the pointer message goes out, so that a press handler calling
        // FrameTouchCapture or FrameCancelTouchButton finds this touch as the primary one.
        s_touch.primary = s_touch.previous = int32_t(index);
        s_touch.previousTime = now;
        s_touch.last[0] = at[0];
        s_touch.last[1] = at[1];
        FrameMousePointer(FRAME_INPUT_TOUCH, FRAME_MSG_MOUSE_DOWN, at[0], at[1], doubleTap);
    }
    // The pointer press above may have destroyed the frame, so its id is checked again before its
    // parents are read.
    if (delivered || !underId || !CMsg::Validate(underId))
        return;
    // The nearest ancestor that can take the touch gets it with passedUp set to 1. A disabled
    // ancestor ends the search, and so does a modal one, though the modal frame itself may still
    // take it. The handled word is ignored, as the pointer has had its press by now.
    for (Frame* up = FrameGet(underId)->relation.m_parent; up; up = up->relation.m_parent) {
        if (!FrameRecordEnabledInTree(up))
            return;
        if (Takes(up)) {
            uint32_t handled = 0;
            Send(up, FRAME_MSG_TOUCH_DOWN, index, at, true, 1, &handled);
            return;
        }
        if (up->styles & FRAME_STYLE_MODAL)
            return;
    }
}

void TouchMove(uint32_t index, const float at[2]) {
    // The holder gets the move wherever the finger is now; the new hit test only decides the
    // inside flag.
    if (Frame* frame = s_touch.held[index].frame) {
        Frame* under = TouchHitTest(at);
        Send(frame, FRAME_MSG_TOUCH_MOVE, index, at, under == frame, s_touch.held[index].passedUp,
             nullptr);
    }
    if (s_touch.primary == int32_t(index)) {
        // Captured motion sends scaled differences: from 0.50 to 0.60 at a scale of 0.5 moves the
        // pointer by 0.05 of the screen.
        if (s_touch.captured)
            FrameMousePointerRelative(FRAME_INPUT_TOUCH,
                                      (at[0] - s_touch.last[0]) * s_touch.relativeScale,
                                      (at[1] - s_touch.last[1]) * s_touch.relativeScale);
        else
            FrameMousePointer(FRAME_INPUT_TOUCH, FRAME_MSG_MOUSE_MOVE, at[0], at[1], false);
        s_touch.last[0] = at[0];
        s_touch.last[1] = at[1];
    }
}

void End(uint32_t index, const float at[2], uint32_t msgId) {
    if (Frame* frame = s_touch.held[index].frame) {
        const uint32_t passedUp = s_touch.held[index].passedUp;
        // Cleared before the send: if the handler destroys the frame, FrameTouchDestroyed no
        // longer finds this touch and can't end it a second time.
        s_touch.held[index] = TouchHeld{};
        Send(frame, msgId, index, at, false, passedUp, nullptr);
    }
    if (s_touch.primary == int32_t(index)) {
        // Also cleared before the pointer call, so a handler that cancels the touch button during
        // the release finds nothing to cancel.
        s_touch.primary = -1;
        s_touch.captured = false;
        if (msgId == FRAME_MSG_TOUCH_CANCEL)
            FrameMouseCancelLeft(FRAME_INPUT_TOUCH);
        else
            FrameMousePointer(FRAME_INPUT_TOUCH, FRAME_MSG_MOUSE_UP, at[0], at[1], false);
    }
}

}  // namespace

// Returns true for every touch event, even one it ignores, and false only for other events. The
// range test needs the cancel id to be the lowest and the up id the highest of the touch events.
bool FrameTouchInput(uint32_t eventId, const void* payload, uint32_t bytes) {
    if (eventId < EVENT_TOUCH_CANCEL || eventId > EVENT_TOUCH_UP)
        return false;
    EventTouchPayload touch{};
    if (!payload || bytes < sizeof(touch)) {
        if (!s_touch.badLogged)
            LogMsg(LOG_ERROR, "Frame: touch event %u with a short payload ignored", eventId);
        s_touch.badLogged = true;
        return true;
    }
    // Copied out because a void pointer promises no alignment for the structure.
    std::memcpy(&touch, payload, sizeof(touch));
    if (touch.id >= TOUCHES) {
        if (!s_touch.badLogged)
            LogMsg(LOG_ERROR, "Frame: touch index %u out of range ignored", touch.id);
        s_touch.badLogged = true;
        return true;
    }
    auto clamp = [](float v) { return v >= 0 ? (v <= 1 ? v : 1) : 0; };  // NaN goes to 0
    const float at[2] = {clamp(touch.x), clamp(touch.y)};
    switch (eventId) {
        case EVENT_TOUCH_DOWN:
            // A repeated press of a touch that is still held or still primary is dropped;
            // otherwise its holder would get two downs for one end.
            if (!s_touch.held[touch.id].frame && s_touch.primary != int32_t(touch.id))
                Down(touch.id, at);
            break;
        case EVENT_TOUCH_MOVE:
            TouchMove(touch.id, at);
            break;
        case EVENT_TOUCH_UP:
            End(touch.id, at, FRAME_MSG_TOUCH_UP);
            break;
        default:
            // The position in a cancel event is not used; the last primary position takes its
            // place.
            End(touch.id, s_touch.last, FRAME_MSG_TOUCH_CANCEL);
            break;
    }
    return true;
}

// Ends the touches the frame still holds, each with an up marked as outside. The loop stops early
// once touchState is empty. Each up handler may destroy the frame, hence the check after every
// send.
void FrameTouchDestroyed(Frame* frame) {
    const FrameId id = frame->msg.m_id;
    for (uint32_t index = 0; index < TOUCHES && frame->touch.touchState; ++index) {
        if (s_touch.held[index].frame != frame)
            continue;
        const uint32_t passedUp = s_touch.held[index].passedUp;
        s_touch.held[index] = TouchHeld{};
        Send(frame, FRAME_MSG_TOUCH_UP, index, s_touch.last, false, passedUp, nullptr);
        if (!CMsg::Validate(id))
            return;
    }
}

// Sends no messages to holders. It also restores the relative scale to 1 and lets the next bad
// event be logged again.
void FrameTouchReset() {
    s_touch = TouchState{};
}

// Ignored unless the index is the primary touch. The capture lasts until that touch ends or its
// button is cancelled.
void FrameTouchCapture(uint32_t index) {
    if (s_touch.primary >= 0 && uint32_t(s_touch.primary) == index)
        s_touch.captured = true;
}

void FrameCancelTouchButton(uint32_t index) {
    if (s_touch.primary < 0 || uint32_t(s_touch.primary) != index)
        return;
    // With primary cleared, the later end of this touch sends no second release to the pointer.
    s_touch.primary = -1;
    s_touch.captured = false;
    FrameMouseCancelLeft(FRAME_INPUT_TOUCH);
}

void FrameSetTouchRelativeScale(float factor) {
    s_touch.relativeScale = factor >= MIN_RELATIVE_SCALE ? factor : MIN_RELATIVE_SCALE;  // NaN too
}

// Bits in both masks end up set, because set is applied last: flags 2 with set 1 and clear 3 give
// 1.
void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame = FrameGet(frameId);
    frame->touch.flags = set | (frame->touch.flags & ~clear);
}
