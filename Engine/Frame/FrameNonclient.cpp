// Non-client elements: the frame under the pointer (from the mouse router),
// the element pressed and the element hovered, caption moves and handle
// resizes with their threshold, the close, toggle and button states, the
// resize cursors; titles and hotkey labels by frame. See
// Engine/Frame/FrameNonclient.h.
//
// Invariants:
// - s.focus is null or a live frame: the router clears it before the frame
//   goes (leave), and destruction cancels the frame's decodes and drops its
//   texts.
// - A move or resize lasts from the press to the release; its state bit
//   (FRAME_STATE_MOVING, FRAME_STATE_RESIZING) is set only once the drag
//   passed the threshold, and FRAME_MSG_*_END is sent only then.
#include "Engine/Frame/FrameNonclient.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

#include <map>
#include <string>

namespace {

// Turns normalised pointer positions and element ids from the caller into state messages, cursor
// requests and position changes for one focused frame. Enter sets the focus, Press records the
// starting geometry, Move computes each new placement from that record, Release finishes the
// action, and Leave reports the cleared state before dropping the focus. All of them share
// s_nonclient, so Press, Move and Release do nothing until Enter has run. A second, independent
// part keeps coded and decoded strings per frame in s_texts, filled through asynchronous decode
// callbacks.
constexpr float kDragThreshold2 = FRAME_NONCLIENT_DRAG_THRESHOLD * FRAME_NONCLIENT_DRAG_THRESHOLD;

// The coded form is kept after decoding so that it can be decoded again; done tells a text still
// awaited from one that has arrived.
struct Texts {
    std::u16string coded[2];  // title, hotkey
    std::u16string decoded[2];
    bool done[2] = {false, false};
};

struct NonclientState {
    // Enter replaces this and restarts click, track and moved, so those three describe this frame
    // and no earlier one.
    Frame* focus = nullptr;
    uint32_t click = 0;
    uint32_t track = 0;
    // Screen fractions from 0 to 1, not units; Motion converts the difference to units.
    float pressAt[2] = {0, 0};
    // Taken at the press and left alone during the drag, as is size. Each move is computed from
    // these values, so rounding and clamping never add up from one move to the next.
    float offset[2] = {0, 0};  // from the parent's top-left, y down
    float size[2] = {0, 0};
    // True once the drag has passed the threshold; from then on the threshold is no longer tested,
    // so dragging back to the start still moves the frame.
    bool moved = false;
    // The cursor last asked for, kept to avoid repeating the same request.
    uint32_t cursor = FRAME_CURSOR_ARROW;
};
NonclientState s_nonclient;
// SetText creates the entries, so a frame that was never given a title or hotkey label has none
// and lookups must allow for that.
std::map<Frame*, Texts> s_texts;

// Relies on the handle ids being consecutive, 4 to 11.
bool IsHandle(uint32_t e) {
    return e >= FRAME_ELEMENT_SIZE_TOPLEFT && e <= FRAME_ELEMENT_SIZE_LEFT;
}
bool IsButton(uint32_t e) {
    return e >= FRAME_ELEMENT_BUTTON && e < FRAME_ELEMENT_BUTTON + FRAME_ELEMENT_BUTTONS;
}
// Ids of 32 and above give no bit, since shifting a 32-bit value that far is undefined. Id 0 does
// have a bit, so going from no element to the caption reports 0x1001.
uint32_t Bit(uint32_t e) {
    return e < 32 ? 1u << e : 0;
}

// Stores the new pair and tells the focused frame, but only when the pair differs; a change of
// eventFlags alone sends nothing. The changed mask holds both the old and the new element, so
// moving the hover from 2 to 12 gives 0x1004 and the frame can redraw both.
void SetState(uint32_t click, uint32_t track, uint32_t eventFlags) {
    if (click == s_nonclient.click && track == s_nonclient.track)
        return;
    uint32_t changed = 0;
    if (click != s_nonclient.click)
        changed |= Bit(click) | Bit(s_nonclient.click);
    if (track != s_nonclient.track)
        changed |= Bit(track) | Bit(s_nonclient.track);
    // Stored before the message goes out, so a handler that calls FrameNonclientGetElements reads
    // the new pair.
    s_nonclient.click = click;
    s_nonclient.track = track;
    if (Frame* frame = s_nonclient.focus) {
        FrameMsgNonclientState msg{eventFlags, changed, click, track};
        FrameSendTop(frame, FRAME_MSG_NONCLIENT_STATE, reinterpret_cast<uintptr_t>(&msg), 0);
    }
}

// Opposite handles share a shape because they resize along the same line; an element that is no
// handle gets the arrow.
void RequestCursor(uint32_t e) {
    uint32_t cursor = FRAME_CURSOR_ARROW;
    switch (e) {
        case FRAME_ELEMENT_SIZE_TOPLEFT:
        case FRAME_ELEMENT_SIZE_BOTTOMRIGHT:
            cursor = FRAME_CURSOR_SIZE_NWSE;
            break;
        case FRAME_ELEMENT_SIZE_TOPRIGHT:
        case FRAME_ELEMENT_SIZE_BOTTOMLEFT:
            cursor = FRAME_CURSOR_SIZE_NESW;
            break;
        case FRAME_ELEMENT_SIZE_RIGHT:
        case FRAME_ELEMENT_SIZE_LEFT:
            cursor = FRAME_CURSOR_SIZE_WE;
            break;
        case FRAME_ELEMENT_SIZE_TOP:
        case FRAME_ELEMENT_SIZE_BOTTOM:
            cursor = FRAME_CURSOR_SIZE_NS;
            break;
        default:
            break;
    }
    if (cursor == s_nonclient.cursor)
        return;
    s_nonclient.cursor = cursor;
    FrameCursorNonclient(cursor);
}

// The frame's offset from its parent's client top-left (y down).
void OffsetFromTop(const Frame* frame, float out[2]) {
    // Rects run left, bottom, right, top with y up, so the vertical offset is the parent's top
    // minus the frame's top: 600 and 550 give 50. Without a parent the offset is (0, 0).
    const Frame* parent = frame->relation.m_parent;
    if (!parent) {
        out[0] = out[1] = 0;
        return;
    }
    out[0] = frame->rect.frame[0] - parent->rect.client[0];
    out[1] = parent->rect.client[3] - frame->rect.frame[3];
}

// Anchors the frame LEFT and TOP at the offset, keeping or setting its size.
void SetTopLeft(Frame* frame, const float offset[2], const float size[2]) {
    // Works on a copy, so fields not set here keep their values. The offsets run downwards, which
    // makes y0, the bottom, the larger one: offset (130, 40) with size (170, 90) gives x0 130, x1
    // 300, y1 40, y0 130.
    FramePosition pos = frame->rect.position;
    pos.flags = FRAME_POS_LEFT | FRAME_POS_TOP | (pos.flags & FRAME_POS_KEEP);
    pos.x0 = offset[0];
    pos.x1 = offset[0] + size[0];
    pos.y1 = offset[1];
    pos.y0 = offset[1] + size[1];
    FrameSetPosition(frame->msg.m_id, &pos);
}

void Clamp01(float* v) {
    *v = *v < 0 ? 0 : *v > 1 ? 1 : *v;
}

void Motion(float x, float y, float out[2]) {
    float extent[2];
    FrameGetScreenExtent(extent);
    out[0] = (x - s_nonclient.pressAt[0]) * extent[0];
    out[1] = (y - s_nonclient.pressAt[1]) * extent[1];
}

// The pointer leads into the stored string, so it is good only until that text is set or decoded
// again or the frame is destroyed.
const char16_t* Decoded(FrameId frameId, unsigned which) {
    auto it = s_texts.find(FrameGet(frameId));
    if (it == s_texts.end() || !it->second.done[which])
        return u"";
    return it->second.decoded[which].c_str();
}

// Runs when a decode finishes. The text is stored and marked done before the content is asked to
// rebuild, so that the rebuild finds it; a null result counts as an arrived empty text.
void Arrived(Frame* frame, unsigned which, const char16_t* text) {
    auto it = s_texts.find(frame);
    if (it == s_texts.end())
        return;
    it->second.decoded[which] = text ? text : u"";
    it->second.done[which] = true;
    FrameContentPlaced(frame, FRAME_PLACED_EXPLICIT, FRAME_LAYERS_ALL);
}

void TitleArrived(void* param, const char16_t* text) {
    Arrived(static_cast<Frame*>(param), 0, text);
}
void HotkeyArrived(void* param, const char16_t* text) {
    Arrived(static_cast<Frame*>(param), 1, text);
}
// Indexed like the Texts arrays. Cancelling names a callback and a frame, so separate callbacks
// let one text be cancelled while the other stays pending.
constexpr TextDecodeResultProc ARRIVED[2] = {TitleArrived, HotkeyArrived};

void SetText(FrameId frameId, unsigned which, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    Frame* frame = FrameGet(frameId);
    if (!text)
        return;
    // The reference stays valid if other frames add texts, because map nodes do not move.
    Texts& texts = s_texts[frame];
    // Cancelled first, so a late result for the old text cannot overwrite the new one.
    TextDecodeCancel(ARRIVED[which], frame);
    texts.coded[which] = text;
    texts.decoded[which].clear();
    texts.done[which] = false;
    // Started last, after done was cleared; a result delivered during this call would otherwise be
    // marked as not arrived.
    TextDecode(texts.coded[which].c_str(), ARRIVED[which], frame);
}

}  // namespace

void FrameNonclientEnter(Frame* frame) {
    s_nonclient.focus = frame;
    s_nonclient.click = s_nonclient.track = 0;
    s_nonclient.moved = false;
}

void FrameNonclientLeave() {
    ASSERT_TEXT(s_nonclient.focus, "this == s_focus");
    // Sent while the focus is still set, since SetState has no frame to tell afterwards.
    SetState(0, 0, 0);
    s_nonclient.focus = nullptr;
}

Frame* FrameNonclientFocus() {
    return s_nonclient.focus;
}

void FrameNonclientPress(uint32_t buttons, uint32_t eventFlags, float x, float y, uint32_t e) {
    Frame* frame = s_nonclient.focus;
    // The mask must equal 1, so a press with further buttons held starts nothing.
    if (!frame || buttons != 1)
        return;
    s_nonclient.pressAt[0] = x;
    s_nonclient.pressAt[1] = y;
    Clamp01(&s_nonclient.pressAt[0]);
    Clamp01(&s_nonclient.pressAt[1]);
    s_nonclient.moved = false;
    if (IsHandle(e)) {
        OffsetFromTop(frame, s_nonclient.offset);
        s_nonclient.size[0] = frame->rect.frame[2] - frame->rect.frame[0];
        s_nonclient.size[1] = frame->rect.frame[3] - frame->rect.frame[1];
        const FramePosition& pos = frame->rect.position;
        if ((e == FRAME_ELEMENT_SIZE_TOP || e == FRAME_ELEMENT_SIZE_BOTTOM) && pos.x0 == pos.x1)
            s_nonclient.size[0] = 0;
        if ((e == FRAME_ELEMENT_SIZE_RIGHT || e == FRAME_ELEMENT_SIZE_LEFT) && pos.y0 == pos.y1)
            s_nonclient.size[1] = 0;
    } else if (e == FRAME_ELEMENT_CAPTION) {
        OffsetFromTop(frame, s_nonclient.offset);
    } else if (e != FRAME_ELEMENT_CLOSE && e != FRAME_ELEMENT_TOGGLE && !IsButton(e)) {
        // Elements without a press action, such as the client area, leave the pressed element as
        // it was.
        return;
    }
    RequestCursor(e);
    SetState(e, e, eventFlags);
}

void FrameNonclientMove(uint32_t eventFlags, float x, float y, uint32_t e) {
    Frame* frame = s_nonclient.focus;
    if (!frame)
        return;
    // The id is kept because handlers called below may destroy the frame; it can then be checked
    // without touching the pointer.
    const FrameId id = frame->msg.m_id;
    Clamp01(&x);
    Clamp01(&y);
    const uint32_t c = s_nonclient.click;
    if (IsHandle(c)) {
        float d[2];
        Motion(x, y, d);
        // Squares are compared, which avoids a root. With a threshold of 4, a drag of (4, 0) gives
        // 16 and does not count yet, while (3, 3) gives 18 and does.
        if (!s_nonclient.moved && d[0] * d[0] + d[1] * d[1] <= kDragThreshold2)
            return;
        float w = s_nonclient.size[0], h = s_nonclient.size[1];
        // Left handles (4, 7, 11) grow the frame when the pointer goes left, right handles (5, 6,
        // 9) when it goes right. An edge handle leaves the other axis at its pressed size.
        if (c == 4 || c == 7 || c == 11)
            w = s_nonclient.size[0] - d[0];
        else if (c == 5 || c == 6 || c == 9)
            w = s_nonclient.size[0] + d[0];
        // With y up, bottom handles (6, 7, 10) grow the frame on downward motion and top handles
        // (4, 5, 8) on upward motion.
        if (c == 6 || c == 7 || c == 10)
            h = s_nonclient.size[1] - d[1];
        else if (c == 4 || c == 5 || c == 8)
            h = s_nonclient.size[1] + d[1];
        w = w < FRAME_NONCLIENT_MIN_EXTENT ? FRAME_NONCLIENT_MIN_EXTENT : w;
        h = h < FRAME_NONCLIENT_MIN_EXTENT ? FRAME_NONCLIENT_MIN_EXTENT : h;
        uint32_t minSize[2];
        FrameGetDefSize(id, minSize);
        const int16_t* maxSize = frame->rect.maxSize;
        w = w < float(minSize[0]) ? float(minSize[0]) : w;
        h = h < float(minSize[1]) ? float(minSize[1]) : h;
        // The maximum is applied last, so it wins over a larger minimum; zero or less means no
        // limit.
        if (maxSize[0] > 0 && w > float(maxSize[0]))
            w = float(maxSize[0]);
        if (maxSize[1] > 0 && h > float(maxSize[1]))
            h = float(maxSize[1]);
        // The edge opposite the handle must stay put, so the offset follows the clamped size, not
        // the pointer. A left handle on offset 100 and width 200, dragged 30 to the right, gives
        // width 170 and offset 130; the right edge stays at 300.
        float offset[2] = {s_nonclient.offset[0], s_nonclient.offset[1]};
        if (c == 4 || c == 7 || c == 11)
            offset[0] = s_nonclient.offset[0] - (w - s_nonclient.size[0]);
        if (c == 4 || c == 5 || c == 8)
            offset[1] = s_nonclient.offset[1] + s_nonclient.size[1] - h;
        if (!s_nonclient.moved) {
            s_nonclient.moved = true;
            FrameStateChange(frame, FRAME_STATE_RESIZING, 0, 0);
            FrameSendTop(frame, FRAME_MSG_RESIZE_BEGIN, 0, 0);
            // The begin message runs frame code that may destroy the frame or shift the focus, so
            // both are checked before the frame is touched again.
            if (!CMsg::Validate(id) || s_nonclient.focus != frame)
                return;
        }
        const float size[2] = {w, h};
        SetTopLeft(frame, offset, size);
        SetState(c, c, eventFlags);
        return;
    }
    if (IsButton(e) || c == FRAME_ELEMENT_CLOSE) {
        // The pressed element stays while the hovered one follows the pointer, so a frame can draw
        // its pressed close button differently once the pointer slides off.
        SetState(c, e, eventFlags);
        return;
    }
    if (c == FRAME_ELEMENT_CAPTION) {
        float d[2];
        Motion(x, y, d);
        if (!s_nonclient.moved && d[0] * d[0] + d[1] * d[1] <= kDragThreshold2) {
            SetState(c, FRAME_ELEMENT_CAPTION, eventFlags);
            return;
        }
        if (!s_nonclient.moved) {
            s_nonclient.moved = true;
            FrameStateChange(frame, FRAME_STATE_MOVING, 0, 0);
            FrameSendTop(frame, FRAME_MSG_MOVE_BEGIN, 0, 0);
            if (!CMsg::Validate(id) || s_nonclient.focus != frame)
                return;
        }
        // The sign differs on y because the motion runs up and the offset runs down.
        const float offset[2] = {s_nonclient.offset[0] + d[0], s_nonclient.offset[1] - d[1]};
        // The size is read afresh, since a caption press does not record it.
        const float size[2] = {frame->rect.frame[2] - frame->rect.frame[0],
                               frame->rect.frame[3] - frame->rect.frame[1]};
        SetTopLeft(frame, offset, size);
        SetState(FRAME_ELEMENT_CAPTION, FRAME_ELEMENT_CAPTION, eventFlags);
        return;
    }
    // Reached only outside drags, so a running resize keeps its handle's cursor whatever the
    // pointer passes over.
    RequestCursor(e);
    SetState(c, e, eventFlags);
}

void FrameNonclientRelease(uint32_t eventFlags, uint32_t e) {
    Frame* frame = s_nonclient.focus;
    if (!frame)
        return;
    const FrameId id = frame->msg.m_id;
    const uint32_t c = s_nonclient.click;
    if (IsHandle(c)) {
        if (s_nonclient.moved) {
            FrameStateChange(frame, 0, FRAME_STATE_RESIZING, 0);
            FrameSendTop(frame, FRAME_MSG_RESIZE_END, 0, 0);
        }
    } else if (IsButton(e)) {
        FrameSendTop(frame, FRAME_MSG_MOVE_END, 0, 0);
    } else if (c == FRAME_ELEMENT_CLOSE) {
        // Closing needs the release on the close element too; sliding off before letting go
        // cancels it.
        if (e == FRAME_ELEMENT_CLOSE) {
            FrameClose(id);
            // The close may have been refused, begun or completed. Unless the frame is still live,
            // not being destroyed and in focus, its state is left alone.
            if (!CMsg::Validate(id) || FrameIsDestroying(id) || s_nonclient.focus != frame)
                return;
        }
    } else if (c == FRAME_ELEMENT_CAPTION) {
        if (s_nonclient.moved) {
            FrameStateChange(frame, 0, FRAME_STATE_MOVING, 0);
            FrameSendTop(frame, FRAME_MSG_MOVE_END, 0, 0);
        }
    } else if (c == FRAME_ELEMENT_TOGGLE) {
        FramePosition pos = frame->rect.position;
        // Flips one bit and keeps the rest: flags 0x06 become 0x26 and report state 1, the next
        // toggle restores 0x06 and reports 0.
        pos.flags ^= FRAME_POS_TOGGLED;
        FrameSetPosition(id, &pos);
        FrameMsgNonclientToggle msg{id, (pos.flags & FRAME_POS_TOGGLED) ? 1u : 0u};
        FrameSendTop(frame, FRAME_MSG_NONCLIENT_TOGGLE, reinterpret_cast<uintptr_t>(&msg), 0);
    }
    s_nonclient.moved = false;
    if (!CMsg::Validate(id) || s_nonclient.focus != frame)
        return;
    RequestCursor(e);
    // Only the press ends; the element under the pointer stays hovered.
    SetState(0, e, eventFlags);
}

void FrameNonclientDestroyed(Frame* frame) {
    // Cleared directly, without SetState, so no state message reaches a frame that is being
    // destroyed.
    if (frame == s_nonclient.focus)
        s_nonclient.focus = nullptr;
    auto it = s_texts.find(frame);
    if (it == s_texts.end())
        return;
    // Cancelled before the entry goes: the callbacks hold the bare frame pointer, and a new frame
    // could later have the same address.
    TextDecodeCancel(TitleArrived, frame);
    TextDecodeCancel(HotkeyArrived, frame);
    s_texts.erase(it);
}

void FrameNonclientReset() {
    s_nonclient = NonclientState{};
    s_texts.clear();
}

void FrameNonclientGetElements(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERT_TEXT(clickElement, "clickElement");
    ASSERT_TEXT(trackElement, "trackElement");
    const Frame* frame = FrameGet(frameId);
    *clickElement = frame == s_nonclient.focus ? s_nonclient.click : 0;
    *trackElement = frame == s_nonclient.focus ? s_nonclient.track : 0;
}

void FrameSetTitle(FrameId frameId, const char16_t* text) {
    SetText(frameId, 0, text);
}

void FrameSetHotkeyText(FrameId frameId, const char16_t* text) {
    SetText(frameId, 1, text);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    return Decoded(frameId, 0);
}

const char16_t* FrameGetHotkeyText(FrameId frameId) {
    return Decoded(frameId, 1);
}

void FrameTitlesLanguageChanged() {
    for (auto& [frame, texts] : s_texts) {
        // A frame with only a hotkey label also has an entry but no title to decode.
        if (texts.coded[0].empty())
            continue;
        TextDecodeCancel(TitleArrived, frame);
        texts.decoded[0].clear();
        texts.done[0] = false;
        TextDecode(texts.coded[0].c_str(), TitleArrived, frame);
    }
}
