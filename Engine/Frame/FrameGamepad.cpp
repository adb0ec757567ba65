// Gamepad input, the virtual cursor and flick navigation. See
// Engine/Frame/FrameGamepad.h.
//
// Frames are kept by id in every list here (registered frames, cursor
// users, focus requests, the modal stack), so a frame destroyed by any
// message leaves nothing dangling: ids are tested before use and the
// destroy hook removes them. Deliveries re-test ids after each call out.
#include "Engine/Frame/FrameGamepad.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Indexed by button id. A zero entry means the button has no navigation action, so ButtonDown goes
// straight on to the button offers and the key bindings.
constexpr uint32_t ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {0,
                                                           FRAME_GAMEPAD_ACTION_ACTIVATE,
                                                           FRAME_GAMEPAD_ACTION_BACK,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           0,
                                                           FRAME_GAMEPAD_ACTION_DOWN,
                                                           FRAME_GAMEPAD_ACTION_LEFT,
                                                           FRAME_GAMEPAD_ACTION_UP,
                                                           FRAME_GAMEPAD_ACTION_RIGHT,
                                                           0,
                                                           0,
                                                           0,
                                                           0};
// One unit step per flick direction, with y growing upwards: 0 is left, 1 right, 2 up and 3 down.
// The switch in ScoreCandidate, the choice of direction in FrameGamepadStep and the action codes
// from FRAME_GAMEPAD_ACTION_LEFT on all rely on this order.
constexpr float FLICK_DIRS[FLICK_DIR_COUNT][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
constexpr uint32_t KEY_IDLE_MS = 2000;    // gamepad silence before a key makes it inactive
constexpr uint32_t MOUSE_IDLE_MS = 2000;  // mouse silence before the pad takes the cursor
static_assert(FRAME_GAMEPAD_UNBOUND.key == FRAME_KEY_NONE &&
              FRAME_GAMEPAD_UNBOUND.tapKey == FRAME_KEY_NONE &&
              FRAME_GAMEPAD_UNBOUND.holdKey == FRAME_KEY_NONE);
constexpr uint32_t CONSUMED = 0xffffffff;  // never a bound key (FRAME_KEY_CHAR)
// AskTarget presets the answer to this point. A coordinate still at or beyond it means the frame
// named no point of its own, and the centre of its visible part is used.
constexpr float FAR_POINT = 100000.0f;
constexpr float SNAP_RADIUS = 20.0f;
constexpr float SCROLL_FACTOR = 1.2f;
// The share of the remaining difference taken per second. A step of 1/55 s (about 18 ms) or longer
// reaches the raw stick length at once, because DetectFlick caps the share at 1.
constexpr float FLICK_SMOOTHING = 55.0f;
// Below this smoothed length the stick counts as at rest, which is what ends a gesture.
constexpr float FLICK_MOVING = 0.01f;
constexpr float FLICK_SIZE_SLACK = 0.085f;
constexpr uint32_t MOUSE_TAKES = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
constexpr uint32_t REDIRECTS_MAX = 8;  // a chain of target redirects longer than this stops
constexpr uint32_t OVERLAY_LAYER = 1;  // the cursor frame's and its overlay's content

// A press on a button with a tap or hold key, not yet decided. ButtonUp turns it into a tap;
// FrameGamepadStep adds to elapsed and turns it into a hold once the time is reached. Whichever
// comes first removes the entry, so one press can't give both.
struct TapHold {
    uint32_t button;
    uint32_t holdKey;
    uint32_t tapKey;
    uint32_t elapsed;
};

struct ModalEntry {
    FrameId frame;
    // The gamepad focus from before the modal frame was created, given back when that frame is
    // destroyed. Zero if there was none or if that frame has gone since.
    FrameId savedFocus;
};

struct GamepadState {
    // Every key slot starts without a key.
    GamepadState() {
        // pendingKey has no initialiser of its own, so its slots hold garbage without this fill,
        // and ButtonUp would send a key up for a key that was never pressed.
        std::fill(std::begin(pendingKey), std::end(pendingKey), FRAME_KEY_NONE);
        for (uint32_t m = 0; m < FRAME_GAMEPAD_MODIFIER_COUNT; ++m) {
            std::fill(std::begin(defaults[m]), std::end(defaults[m]), FRAME_GAMEPAD_UNBOUND);
            std::fill(std::begin(current[m]), std::end(current[m]), FRAME_GAMEPAD_UNBOUND);
        }
    }
    bool enabled = false;
    bool active = false;
    int32_t pad = -1;
    // The pad's claim on the cursor. Activation sets it, as does pad input after the mouse has
    // been idle; the mouse taking over clears it. It is only one of the conditions Evaluate tests.
    bool cursorWanted = false;
    // Changed by Evaluate alone, which also does everything that goes with entering or leaving the
    // mode. Setting it elsewhere would leave the OS cursor and the hover state out of step.
    bool cursorMode = false;
    // Stands in for a cursor user, so that cursor mode is possible with no frame asking for it.
    bool forced = false;
    bool sticky = false;
    bool used = false;  // a frame asked for the gamepad focus
    // Holds the frames whose gamepad.cursorRequest is set. The flag and the list change together,
    // and the flag is what keeps an id from being listed twice.
    std::vector<FrameId> cursorUsers;
    std::vector<FrameId> pendingFocus;
    std::vector<FrameId> registered;  // registration order
    std::vector<ModalEntry> modal;
    FrameId focus = 0;
    // A frame the cursor should move onto once its rectangles are valid. FrameGamepadStateChanged
    // finishes the move.
    FrameId waitingSnap = 0;
    FrameId cursorFrame = 0;
    FrameId overlay = 0;
    std::u16string art;
    float artSize[2] = {};
    // What is added to pos to place the cursor frame so that the hot spot of the art lies on pos.
    float hotOffset[2] = {};
    float hitRadius = 0;
    float pos[2] = {};
    float left[2] = {};
    float right[2] = {};
    // Screen units per millisecond, since GamepadMotion multiplies it by the step's milliseconds.
    float speed = 0;
    float speedFactor = 1.0f;
    // Speed gained per second while speeding up. Zero means the target speed is taken at once.
    float acceleration = 0;
    float deadZone[2] = {0.1f, 0.1f};
    float flickThreshold = 0.6f;
    float flickLongest = 0.2f;
    float maxSnapArea = 40000.0f;
    uint32_t lastPadTime = 0;
    uint32_t lastTick = 0;
    bool aHeld = false;
    bool clickPending = false;
    uint32_t lastAPress = 0;
    // The key sent down for each held button, so the release sends up that same key even if the
    // bindings, the focus or the modifier changed in between. CONSUMED marks a press that a
    // navigation action used up.
    uint32_t pendingKey[GAMEPAD_BUTTON_COUNT];
    std::vector<TapHold> taps;
    FrameGamepadBinding defaults[FRAME_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT];
    // The table in force, derived from defaults and the overrides of the focus frame. Change those
    // and call RebuildBindings rather than writing here, as the next rebuild overwrites it.
    FrameGamepadBinding current[FRAME_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT];
    uint32_t axisCodes[FRAME_GAMEPAD_MODIFIER_COUNT][GAMEPAD_AXIS_COUNT] = {};
    bool overridesInForce = false;
    uint32_t modifierKeys[FRAME_GAMEPAD_MODIFIER_COUNT] = {FRAME_KEY_NONE, FRAME_KEY_NONE,
                                                           FRAME_KEY_NONE};
    // The held modifiers, newest last. The 0 at the bottom is never removed, so back() is valid at
    // all times and gives 0 when nothing is held.
    std::vector<uint32_t> modifiers{0};
    // Asks the next step in cursor mode to send a pointer move even though the stick is at rest,
    // for instance after a snap or when a frame was shown or hidden under the cursor.
    bool moveRequested = false;
    bool moveAfterRelease = false;
    // The flick detector.
    uint32_t flickState = 0;
    float smoothed = 0;
    float gestureTime = 0;
    FrameId gestureFrame = 0;
    // The stick as last seen while past the threshold. By the time a flick is recognised the stick
    // is back near the centre, so its direction has to come from here.
    float recorded[2] = {};
    // Set when a gesture ended over another frame than it began on. The next step then tries to
    // snap the cursor onto the frame it has reached.
    bool refocus = false;
    bool badLogged = false;
};
GamepadState s_gamepad;

// Turns a stored id into a frame, or null for 0 and for ids that are no longer valid. Use it again
// after anything that sends a message, since a handler may destroy frames.
Frame* Live(FrameId id) {
    return id && CMsg::Validate(id) ? FrameGet(id) : nullptr;
}

// All malformed input shares one flag, so a device that keeps sending bad events gives a single
// log line until FrameGamepadReset.
void LogOnce(const char* text, uint32_t a, uint32_t b) {
    if (!s_gamepad.badLogged)
        LogMsg(LOG_ERROR, text, a, b);
    s_gamepad.badLogged = true;
}

void Erase(std::vector<FrameId>* list, FrameId id) {
    list->erase(std::remove(list->begin(), list->end(), id), list->end());
}

// A frame counts as inside itself. A null ancestor contains nothing.
bool IsInside(const Frame* frame, const Frame* ancestor) {
    for (; frame; frame = frame->relation.m_parent)
        if (frame == ancestor)
            return true;
    return false;
}

// The newest modal frame still alive, or the root when there is none, so callers can use the
// result as a search limit without a special case.
Frame* TopModal() {
    for (size_t i = s_gamepad.modal.size(); i-- > 0;)
        if (Frame* frame = Live(s_gamepad.modal[i].frame))
            return frame;
    return FrameRoot();
}

uint32_t Now() {
    return FrameMouseNow();
}

// Never gives a zero or negative side, because the callers divide the cursor position by it.
void Extent(float extent[2]) {
    FrameGetScreenExtent(extent);
    extent[0] = extent[0] > 0 ? extent[0] : 1;
    extent[1] = extent[1] > 0 ? extent[1] : 1;
}

// ---------------------------------------------------------------------------
// Bindings and modifiers

uint32_t TopModifier() {
    return s_gamepad.modifiers.back();
}

void BroadcastModifier(uint32_t modifier, bool held) {
    FrameMsgPair change{modifier, held ? 1u : 0u};
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_MODIFIER, reinterpret_cast<uintptr_t>(&change), 0);
}

void ResetModifiers() {
    const uint32_t top = TopModifier();
    // The stack is emptied before the message goes out, so a handler that asks for the current
    // modifier already gets none.
    s_gamepad.modifiers.assign(1, 0);
    if (top)
        BroadcastModifier(top, false);
}

// Only the top modifier is in force, so listeners get the old one as released before the new one
// as held. A modifier already lower in the stack is moved rather than doubled: {0, 1, 2} with 1
// pushed becomes {0, 2, 1}.
void PushModifier(uint32_t modifier) {
    if (TopModifier() == modifier)
        return;
    const uint32_t old = TopModifier();
    s_gamepad.modifiers.erase(
        std::remove(s_gamepad.modifiers.begin() + 1, s_gamepad.modifiers.end(), modifier),
        s_gamepad.modifiers.end());
    if (old)
        BroadcastModifier(old, false);
    s_gamepad.modifiers.push_back(modifier);
    BroadcastModifier(modifier, true);
}

// Removing a modifier that isn't on top sends nothing, since it wasn't in force. Removing the top
// one brings back the one beneath: {0, 1, 2} without 2 reports 2 as released and then 1 as held.
void PopModifier(uint32_t modifier) {
    const bool wasTop = TopModifier() == modifier;
    s_gamepad.modifiers.erase(
        std::remove(s_gamepad.modifiers.begin() + 1, s_gamepad.modifiers.end(), modifier),
        s_gamepad.modifiers.end());
    if (!wasTop)
        return;
    BroadcastModifier(modifier, false);
    if (TopModifier())
        BroadcastModifier(TopModifier(), true);
}

// The current table: the defaults with the focus frame's overrides.
void RebuildBindings() {
    // Starting from the defaults each time drops whatever the previous focus frame had overridden.
    std::memcpy(s_gamepad.current, s_gamepad.defaults, sizeof(s_gamepad.current));
    bool overrides = false;
    if (Frame* focus = Live(s_gamepad.focus)) {
        for (const FrameGamepadOverride& entry : focus->gamepad.overrides) {
            if (entry.button >= GAMEPAD_BUTTON_COUNT)
                continue;
            // Overrides apply only to the table without a modifier, and the tap and hold keys of
            // that button go with the old entry.
            s_gamepad.current[0][entry.button] = {entry.key, FRAME_KEY_NONE, FRAME_KEY_NONE};
            overrides = true;
        }
    }
    const bool changed = overrides != s_gamepad.overridesInForce;
    s_gamepad.overridesInForce = overrides;
    // Sent only when overrides come into force or cease to be. FrameSetGamepadBindings relies on
    // this to send exactly one message of its own.
    if (changed)
        FrameBroadcastInternal(FRAME_MSG_GAMEPAD_BINDINGS, 0, 0);
}

// The one way to change the focus, 0 for none, because the key bindings depend on the focus
// frame's overrides.
void SetFocus(FrameId id) {
    s_gamepad.focus = id;
    RebuildBindings();
}

void KeyDown(uint32_t key) {
    FrameKeyDown(key, 0, FrameGetKeyModifiers());
}

void KeyUp(uint32_t key) {
    FrameKeyUp(key, FrameGetKeyModifiers());
}

// ---------------------------------------------------------------------------
// Offers

// The registered frames with all of flags inside the top gamepad-modal
// frame, highest layer first, within a layer the last registered first.
std::vector<FrameId> Receivers(uint32_t flags) {
    Frame* top = TopModal();
    std::vector<FrameId> out;
    for (size_t i = s_gamepad.registered.size(); i-- > 0;) {
        Frame* frame = Live(s_gamepad.registered[i]);
        if (frame && (frame->gamepad.flags & flags) == flags && IsInside(frame, top))
            out.push_back(s_gamepad.registered[i]);
    }
    // The list is built from the last registered to the first, and a stable sort keeps that order
    // within a layer. No message goes out before this point, so the ids tested above can be used
    // directly.
    std::stable_sort(out.begin(), out.end(), [](FrameId a, FrameId b) {
        return FrameGet(a)->relation.m_layer > FrameGet(b)->relation.m_layer;
    });
    return out;
}

// Sends to the receivers in turn until one sets handled. The list is a copy of ids, so a handler
// may destroy or register frames; those gone are skipped and new ones are not asked this time.
bool Offer(uint32_t flags, uint32_t msgId, uintptr_t p1) {
    for (FrameId id : Receivers(flags)) {
        Frame* frame = Live(id);
        if (!frame)
            continue;
        uint32_t handled = 0;
        FrameSendTop(frame, msgId, p1, reinterpret_cast<uintptr_t>(&handled));
        if (handled)
            return true;
    }
    return false;
}

bool SendAction(Frame* frame, FrameMsgGamepadAction* action) {
    uint32_t handled = 0;
    FrameSendTop(frame, FRAME_MSG_GAMEPAD_ACTION, reinterpret_cast<uintptr_t>(action),
                 reinterpret_cast<uintptr_t>(&handled));
    return handled != 0;
}

// The frame and its descendants with FRAME_GAMEPAD_ACTIONS, the frame
// before its children, depth first.
bool OfferTree(FrameId id, FrameMsgGamepadAction* action) {
    Frame* frame = Live(id);
    if (!frame)
        return false;
    if ((frame->gamepad.flags & FRAME_GAMEPAD_ACTIONS) && SendAction(frame, action))
        return true;
    // The children's ids are copied before any of them is called, because a handler may destroy
    // siblings and a walk along the live list would then follow a dead link. The frame itself is
    // looked up again for the same reason.
    std::vector<FrameId> children;
    frame = Live(id);
    if (!frame)
        return false;
    for (Frame* child = frame->relation.m_children.Head(); child;
         child = frame->relation.m_children.Next(child))
        children.push_back(child->msg.m_id);
    for (FrameId child : children)
        if (OfferTree(child, action))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The cursor

void PointerMove() {
    float extent[2];
    Extent(extent);
    // The pointer pipeline takes positions as a share of the screen: x 960 on a screen 1920 wide
    // goes in as 0.5.
    FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_MOVE,
                      s_gamepad.pos[0] / extent[0], s_gamepad.pos[1] / extent[1], false);
}

void PlaceCursorFrame() {
    if (!Live(s_gamepad.cursorFrame))
        return;
    const float offset[2] = {s_gamepad.pos[0] + s_gamepad.hotOffset[0],
                             s_gamepad.pos[1] + s_gamepad.hotOffset[1]};
    FrameMove(s_gamepad.cursorFrame, offset);
}

// Keeps the cursor on the screen and moves its frame at once, but leaves the pointer message to
// the next step through moveRequested. Several moves within one step thus give one message.
void SetPos(const float at[2]) {
    float extent[2];
    Extent(extent);
    s_gamepad.pos[0] = std::clamp(at[0], 0.0f, extent[0]);
    s_gamepad.pos[1] = std::clamp(at[1], 0.0f, extent[1]);
    PlaceCursorFrame();
    s_gamepad.moveRequested = true;
}

void CentreOf(const Frame* frame, float at[2]) {
    float r[4];
    FrameVisibleRect(frame, r);
    at[0] = (r[0] + r[2]) / 2;
    at[1] = (r[1] + r[3]) / 2;
}

// Rectangles are left, bottom, right, top, and a point on an edge counts as inside.
bool InsideRect(const float r[4], const float at[2]) {
    return at[0] >= r[0] && at[0] <= r[2] && at[1] >= r[1] && at[1] <= r[3];
}

// Asks frame for its target point (screen units into *at). 1: an answer
// (at set), 0: none, -1: handled (stop).
int AskTarget(Frame* frame, bool asAncestor, float at[2], FrameId* redirect) {
    // The id is taken before sending, because the handler may destroy the frame and the pointer
    // can't be used to find that out.
    const FrameId id = frame->msg.m_id;
    float local[2] = {s_gamepad.pos[0], s_gamepad.pos[1]};
    FrameMapPoint(0, local, id);
    FrameMsgGamepadTarget answer{0, FAR_POINT, FAR_POINT, 0, asAncestor ? 1u : 0u, 0};
    FrameSendTop(frame, FRAME_MSG_GAMEPAD_TARGET, reinterpret_cast<uintptr_t>(local),
                 reinterpret_cast<uintptr_t>(&answer));
    if (!CMsg::Validate(id) || answer.handled)
        return -1;
    *redirect = answer.redirect;
    // An ancestor is asked about a point for a frame below it, so its answer counts only if it
    // sets the claim bit. The frame asked for itself needs no claim.
    if (asAncestor && !(answer.claimFlags & 1))
        return 0;
    if (answer.x >= FAR_POINT || answer.y >= FAR_POINT || !std::isfinite(answer.x) ||
        !std::isfinite(answer.y)) {
        CentreOf(frame, at);
    } else {
        at[0] = answer.x;
        at[1] = answer.y;
        FrameMapPoint(id, at, 0);
    }
    return 1;
}

// Moves the cursor onto the frame; false when nothing moved.
bool MoveOnto(FrameId id) {
    Frame* frame = Live(id);
    if (!s_gamepad.cursorMode || !frame)
        return false;
    // Without valid rectangles there is no place to move to. The id is kept, and
    // FrameGamepadStateChanged calls here again when the rectangles become valid.
    if (!(frame->state & FRAME_STATE_RECTS_VALID)) {
        s_gamepad.waitingSnap = id;  // placed by the next layout pass
        return false;
    }
    s_gamepad.waitingSnap = 0;
    float at[2];
    FrameId redirect = 0;
    Frame* final = frame;
    int got = AskTarget(frame, false, at, &redirect);
    // Follows redirects from frame to frame. The test below ends a frame that redirects to itself;
    // two frames that name each other are ended by REDIRECTS_MAX.
    for (uint32_t hop = 0; got == 1 && redirect && hop < REDIRECTS_MAX; ++hop) {
        Frame* next = Live(redirect);
        // The redirect must lead inside the asked frame (its ancestor here).
        // NOLINTNEXTLINE(readability-suspicious-call-argument)
        if (!next || next == final || !IsInside(next, frame))
            break;
        final = next;
        redirect = 0;
        got = AskTarget(final, false, at, &redirect);
    }
    if (got < 0 || !Live(id))
        return false;
    // A point outside the client area, say in a part scrolled out of view, is put to the ancestors
    // from the nearest outwards, until one claims it or handles the whole move.
    if (!InsideRect(final->rect.client, at)) {
        got = 0;
        for (Frame* up = Live(id)->relation.m_parent; up && got == 0;
             up = up ? up->relation.m_parent : nullptr) {
            const FrameId upId = up->msg.m_id;
            redirect = 0;
            got = AskTarget(up, true, at, &redirect);
            if (got < 0 || !Live(id) || !Live(upId))
                return false;
            Frame* target = Live(redirect);
            // An ancestor's redirect is followed only if it leads to a frame that doesn't contain
            // the wanted one. Its own further redirect is ignored, so this goes one step deep.
            if (got == 1 && target && !IsInside(Live(id), target)) {
                FrameId ignored = 0;
                got = AskTarget(target, false, at, &ignored);
                if (got < 0)
                    return false;
            }
        }
        Frame* self = Live(id);
        if (!self)
            return false;
        // No ancestor claimed the point, so the cursor goes to the nearest point of the client
        // area. From (50, 300) onto an area of 100 to 200 by 250 to 280 this gives (100, 280).
        if (got == 0) {
            const float* c = self->rect.client;
            at[0] = std::clamp(s_gamepad.pos[0], c[0], c[2]);
            at[1] = std::clamp(s_gamepad.pos[1], c[1], c[3]);
        }
    }
    SetPos(at);
    return true;
}

bool AutoSnap(FrameId id, bool forced) {
    Frame* frame = Live(id);
    if (!s_gamepad.cursorMode || !frame)
        return false;
    if (forced)
        return MoveOnto(id);
    // An unforced snap needs a visible frame that opted in and takes the mouse.
    if (!FrameIsVisible(id) || !(frame->gamepad.flags & FRAME_GAMEPAD_AUTO_SNAP) ||
        !(frame->mouse.flags & MOUSE_TAKES))
        return false;
    float r[4];
    FrameVisibleRect(frame, r);
    // Large frames don't pull the cursor, as a jump to the middle of a panel would feel like a
    // loss of control. With the default of 40000, a visible part of 200 by 200 still snaps and one
    // of 250 by 200 doesn't.
    if ((r[2] - r[0]) * (r[3] - r[1]) > s_gamepad.maxSnapArea)
        return false;
    return MoveOnto(id);
}

bool Focusable(const Frame* frame) {
    return (frame->gamepad.flags & FRAME_GAMEPAD_FOCUSABLE) != 0;
}

// The focusable descendant nearest the top-left of the screen.
void NearestFocusable(Frame* frame, float height, Frame** best, float* bestScore) {
    for (Frame* child = frame->relation.m_children.Head(); child;
         child = frame->relation.m_children.Next(child)) {
        // The search goes below frames that aren't focusable but stops at one that is, so a
        // focusable child is chosen before anything inside it.
        if (!Focusable(child)) {
            NearestFocusable(child, height, best, bestScore);
            continue;
        }
        float r[4];
        FrameVisibleRect(child, r);
        // Squared distance of the frame's left and bottom edges from the top-left corner, where y
        // is height. On a screen 1080 high, left 30 and bottom 1040 give 900 + 1600 = 2500. Equal
        // scores keep the frame found first.
        const float score = r[0] * r[0] + (height - r[1]) * (height - r[1]);
        if (!*best || score < *bestScore) {
            *best = child;
            *bestScore = score;
        }
    }
}

// Only the newest request is served and the older ones are dropped. A request made outside cursor
// mode stays in the list until Evaluate enters the mode.
void ServeFocusRequest() {
    if (s_gamepad.pendingFocus.empty())
        return;
    const FrameId id = s_gamepad.pendingFocus.back();
    s_gamepad.pendingFocus.clear();
    Frame* frame = Live(id);
    if (!frame)
        return;
    if (Focusable(frame)) {
        SetFocus(id);
    } else {
        float extent[2];
        Extent(extent);
        Frame* best = nullptr;
        float score = 0;
        NearestFocusable(frame, extent[1], &best, &score);
        if (!best)
            return;
        SetFocus(best->msg.m_id);
    }
    // The cursor goes to the frame that asked, even where the focus went to a focusable
    // descendant.
    MoveOnto(id);
}

void ShowCursorFrame(bool show) {
    if (Live(s_gamepad.cursorFrame))
        FrameShow(s_gamepad.cursorFrame, show);
}

// The single place that decides on cursor mode. Call it after changing anything it reads: the
// cursor frame, the claim, the active state, the users or the forced switch. It does nothing when
// the result is the same, so extra calls are harmless.
void Evaluate() {
    const bool want = Live(s_gamepad.cursorFrame) && s_gamepad.cursorWanted && s_gamepad.active &&
                      (!s_gamepad.cursorUsers.empty() || s_gamepad.forced);
    if (want == s_gamepad.cursorMode)
        return;
    // Set before the side effects, since handlers of the messages below may come back here. They
    // then find the mode already reached instead of entering or leaving it twice.
    s_gamepad.cursorMode = want;
    if (want) {
        ShowCursorFrame(true);
        FrameShowCursor(false);  // the OS cursor, given back on leaving
        FrameMouseSuppressHover(true);
        PlaceCursorFrame();
        PointerMove();  // the pointer pipeline follows the pad from here
        FrameBroadcastInternal(FRAME_MSG_GAMEPAD_CURSOR_MODE, 1, 0);
        ServeFocusRequest();
        return;
    }
    SetFocus(0);
    // Stick values are stored only in cursor mode, so a stick let go after leaving would not be
    // noticed. Without this the cursor would drift on the next entry.
    s_gamepad.left[0] = s_gamepad.left[1] = s_gamepad.right[0] = s_gamepad.right[1] = 0;
    s_gamepad.moveRequested = s_gamepad.moveAfterRelease = false;
    s_gamepad.aHeld = false;
    s_gamepad.speed = 0;
    s_gamepad.flickState = 0;
    ShowCursorFrame(false);
    FrameShowCursor(true);
    FrameMouseLeaveGamepad();
    FrameMouseSuppressHover(false);
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_CURSOR_MODE, 0, 0);
}

// Stores the state and tells the frames, but doesn't touch cursor mode, so each caller follows it
// with Evaluate. A second pad taking over counts as a change as well.
void SetActive(bool active, int32_t pad) {
    const bool changed = active != s_gamepad.active || pad != s_gamepad.pad;
    s_gamepad.active = active;
    s_gamepad.pad = pad;
    if (!changed)
        return;
    FrameMsgGamepadMode mode{pad, active ? 1u : 0u};
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_MODE, reinterpret_cast<uintptr_t>(&mode), 0);
    if (active) {
        FrameTipHover(nullptr);
        s_gamepad.cursorWanted = true;
    }
}

// Runs first for every accepted press, release and stick event, so that the handling after it
// already sees the right cursor mode.
void Activity(uint32_t pad) {
    SetActive(true, int32_t(pad));
    s_gamepad.lastPadTime = Now();
    FrameMouseGamepadInput();
    // While the mouse is in use, input from a pad that is already active leaves the cursor to the
    // mouse. Only after 2000 ms without the mouse does the pad claim it.
    if (FrameMouseSinceMouse() > MOUSE_IDLE_MS) {
        FrameMouseHideCursor();
        s_gamepad.cursorWanted = true;
    }
    Evaluate();
}

// ---------------------------------------------------------------------------
// Flick navigation

Frame* CurrentFrame() {
    // During a drag the drop target plays the part of the frame under the cursor.
    if (FrameIsDragging())
        return Live(FrameGetDropTarget());
    return Live(FrameGetMouseFocus());
}

void CursorRect(float r[4]) {
    if (Frame* cursor = Live(s_gamepad.cursorFrame)) {
        std::memcpy(r, cursor->rect.frame, 4 * sizeof(float));
        return;
    }
    // Without a cursor frame the rectangle shrinks to the cursor point, with no width or height.
    r[0] = r[2] = s_gamepad.pos[0];
    r[1] = r[3] = s_gamepad.pos[1];
}

struct FlickScore {
    Frame* best = nullptr;
    float gap = 0;
    float overlap = 0;
};

// Rates one frame as the goal of a flick and keeps it if it beats the best so far. The gap is the
// distance along the flick from source to frame; the overlap is how much of the source's side
// faces the frame.
void ScoreCandidate(Frame* frame, uint32_t dir, const float source[4], const float second[4],
                    FlickScore* score) {
    float c[4];
    FrameVisibleRect(frame, c);
    const float* src = source;
    // A frame that wholly contains the source is no goal, as the cursor is already in it. One that
    // handles flicks itself stays in the running.
    if (src[0] >= c[0] && src[1] >= c[1] && src[2] <= c[2] && src[3] <= c[3] &&
        !(frame->gamepad.flags & FRAME_GAMEPAD_FLICK_SELF))
        return;
    // For a frame strictly inside the source, the source's edges say nothing about direction, so
    // the cursor's own rectangle is used instead.
    if (c[0] > src[0] && c[1] > src[1] && c[2] < src[2] && c[3] < src[3])
        src = second;
    const bool horizontal = dir < 2;
    const unsigned along = horizontal ? 0 : 1, across = horizontal ? 1 : 0;
    float gap;
    switch (dir) {
        case 0:
            gap = src[0] - c[2];
            break;
        case 1:
            gap = c[0] - src[2];
            break;
        case 2:
            gap = c[1] - src[3];
            break;
        default:
            gap = src[1] - c[3];
            break;
    }
    const float margin = frame->gamepad.snapMargin;
    // The snap margin makes a frame count as larger. For a flick to the right from an edge at 200
    // to a frame starting at 230, a margin of 10 brings the gap down to 20.
    gap -= margin;
    if (gap < 0) {
        const float size = c[along + 2] - c[along];
        const float extent = src[along + 2] - src[along];
        if (size > FLICK_SIZE_SLACK * extent)
            return;
        gap = 0;
    }
    const float span = src[across + 2] - src[across];
    // For a source from 100 to 140 across the flick and a frame from 120 to 200, the overlap is
    // min(100, 20) = 20 with no margin. It can't exceed the source's own span. Zero or less means
    // the frame lies off to the side and is left out.
    const float overlap =
        std::min(span, margin + std::min(c[across + 2] - src[across], src[across + 2] - c[across]));
    if (!(overlap > 0))
        return;
    // Ten units more overlap make up for one unit of gap. Against a best of gap 20 and overlap 10,
    // a frame with gap 22 and overlap 40 wins, as 22 < 20 + 30 / 10. Ties stay with the earlier
    // candidate.
    if (!score->best || gap < score->gap + (overlap - score->overlap) / 10) {
        score->best = frame;
        score->gap = gap;
        score->overlap = overlap;
    }
}

void Candidates(Frame* root, const Frame* current, std::vector<Frame*>* out) {
    for (Frame* child = root->relation.m_children.Head(); child;
         child = root->relation.m_children.Next(child)) {
        // Descends before testing the child, so targets inside a frame that is no target itself
        // are still found, and inner frames come before the ones around them.
        Candidates(child, current, out);
        if (child == current || !FrameIsVisible(child->msg.m_id) ||
            !(child->gamepad.flags & FRAME_GAMEPAD_FLICK_TARGET) ||
            !(child->mouse.flags & MOUSE_TAKES))
            continue;
        float v[4];
        FrameVisibleRect(child, v);
        const float* f = child->rect.frame;
        const float centre[2] = {(f[0] + f[2]) / 2, (f[1] + f[3]) / 2};
        // The centre of the full frame has to lie in its visible part, which leaves out frames
        // that are mostly clipped, and the visible part must not be empty.
        if (InsideRect(v, centre) && v[0] < v[2] && v[1] < v[3])
            out->push_back(child);
    }
}

// The place in the draw list counted from 1, so that 0 can mean the frame isn't drawn. Higher
// means drawn later, that is, further on top.
uint32_t DrawIndex(const Frame* frame) {
    uint32_t count;
    Frame* const* list = FrameCacheDrawList(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == frame)
            return i + 1;
    return 0;
}

// Picks the frame whose descendants a flick may reach. The nearest ancestor that asked for the
// cursor or marks a flick scope wins; the climb ends at a modal frame, which may itself be the
// scope.
Frame* SearchRoot(Frame* current) {
    if (current) {
        for (Frame* up = current->relation.m_parent; up; up = up->relation.m_parent) {
            if (up->gamepad.cursorRequest || (up->gamepad.flags & FRAME_GAMEPAD_FLICK_SCOPE))
                return up;
            if (up->styles & FRAME_STYLE_MODAL)
                break;
        }
    }
    // With no scope above, the choice falls on the cursor user under the cursor that is drawn
    // last, within the top modal frame.
    Frame* top = TopModal();
    Frame* best = nullptr;
    uint32_t bestIndex = 0;
    for (FrameId id : s_gamepad.cursorUsers) {
        Frame* frame = Live(id);
        if (!frame || !IsInside(frame, top))
            continue;
        float v[4];
        FrameVisibleRect(frame, v);
        const uint32_t index = DrawIndex(frame);
        if (InsideRect(v, s_gamepad.pos) && index && index > bestIndex) {
            best = frame;
            bestIndex = index;
        }
    }
    return best;
}

bool Flick(uint32_t dir) {
    ASSERT_TEXT(dir < FLICK_DIR_COUNT, "flickDir < FLICK_DIR_COUNT");
    if (!s_gamepad.cursorMode)
        return false;
    Frame* current = CurrentFrame();
    // A frame that handles flicks itself is asked first, with the cursor in its own coordinates.
    // If it declines, the search goes on as for any other frame.
    if (current && (current->gamepad.flags & FRAME_GAMEPAD_FLICK_SELF)) {
        const FrameId id = current->msg.m_id;
        float local[2] = {s_gamepad.pos[0], s_gamepad.pos[1]};
        FrameMapPoint(0, local, id);
        FrameMsgGamepadFlick flick{local[0], local[1], FLICK_DIRS[dir][0], FLICK_DIRS[dir][1]};
        uint32_t handled = 0;
        FrameSendTop(current, FRAME_MSG_GAMEPAD_FLICK, reinterpret_cast<uintptr_t>(&flick),
                     reinterpret_cast<uintptr_t>(&handled));
        if (handled)
            return true;
        // The handler may have destroyed the frame. The search then goes on without a current one.
        current = Live(id);
    }
    Frame* root = SearchRoot(current);
    if (!root)
        return false;
    float source[4], second[4];
    CursorRect(second);
    if (current && (current->mouse.flags & MOUSE_TAKES) &&
        (current->gamepad.flags & FRAME_GAMEPAD_FLICK_TARGET))
        FrameVisibleRect(current, source);
    else
        std::memcpy(source, second, sizeof(source));
    // Raw pointers are fine here because no message is sent between collecting the candidates and
    // choosing among them. MoveOnto takes the id.
    std::vector<Frame*> candidates;
    Candidates(root, current, &candidates);
    FlickScore score;
    for (Frame* frame : candidates)
        ScoreCandidate(frame, dir, source, second, &score);
    if (score.best)
        MoveOnto(score.best->msg.m_id);
    // True means there was somewhere to search, not that the cursor moved. FrameGamepadStep
    // compares positions for that.
    return true;
}

// The flick detector: true when a gesture ended as a flick.
bool DetectFlick(float seconds) {
    const float length =
        std::sqrt(s_gamepad.left[0] * s_gamepad.left[0] + s_gamepad.left[1] * s_gamepad.left[1]);
    // Follows the stick length with a lag, which evens out jitter. With steps of 10 ms the share
    // is 0.55, so after a release from 1.0 the value runs 0.45, 0.20, 0.09 and falls below
    // FLICK_MOVING on the sixth step. This tail is part of the gesture time.
    s_gamepad.smoothed += (length - s_gamepad.smoothed) * std::min(seconds * FLICK_SMOOTHING, 1.0f);
    const bool moving = s_gamepad.smoothed >= FLICK_MOVING;
    const bool past = s_gamepad.smoothed >= s_gamepad.flickThreshold;
    Frame* currentFrame = CurrentFrame();
    const FrameId current = currentFrame ? currentFrame->msg.m_id : 0;
    auto end = [&] {
        s_gamepad.flickState = 1;
        if (current != s_gamepad.gestureFrame)
            s_gamepad.refocus = true;
    };
    switch (s_gamepad.flickState) {
        case 0:
            s_gamepad.flickState = 1;
            break;
        case 1:
            if (moving) {
                s_gamepad.gestureTime = 0;
                s_gamepad.gestureFrame = current;
                s_gamepad.flickState = 2;
            }
            break;
        case 2:
            // Came to rest without passing the threshold: not a flick, but a slow move that may
            // still call for a snap.
            if (!moving) {
                end();
                break;
            }
            s_gamepad.gestureTime += seconds;
            if (past) {
                s_gamepad.recorded[0] = s_gamepad.left[0];
                s_gamepad.recorded[1] = s_gamepad.left[1];
                s_gamepad.flickState = 3;
            }
            break;
        default:
            if (moving) {
                s_gamepad.gestureTime += seconds;
                if (past) {
                    s_gamepad.recorded[0] = s_gamepad.left[0];
                    s_gamepad.recorded[1] = s_gamepad.left[1];
                }
                break;
            }
            // A flick has to be short and must not have carried the cursor onto another frame;
            // otherwise it was a steered move. A gesture that began over no frame passes the
            // second test.
            end();
            return s_gamepad.gestureTime <= s_gamepad.flickLongest &&
                   (!s_gamepad.gestureFrame || current == s_gamepad.gestureFrame);
    }
    return false;
}

void GamepadMotion(uint32_t ms) {
    float v[2];
    for (unsigned axis = 0; axis < 2; ++axis) {
        const float d = s_gamepad.deadZone[axis];
        const float raw = s_gamepad.left[axis];
        // Rescales what lies beyond the dead zone to start from 0, so the cursor doesn't jump at
        // the edge. With a dead zone of 0.1, a raw 0.55 becomes 0.45 / 0.9 = 0.5. The test for d
        // >= 1 keeps the division from reaching zero.
        v[axis] =
            std::fabs(raw) < d || d >= 1 ? 0 : std::copysign((std::fabs(raw) - d) / (1 - d), raw);
    }
    const float m2 = v[0] * v[0] + v[1] * v[1];
    const float m = m2 <= 0.0001f ? 0 : std::sqrt(m2);
    // The cube gives fine control near the centre: half deflection yields 0.125 of the speed
    // factor and full deflection all of it.
    const float target = m * m * m * s_gamepad.speedFactor;
    if (!(target > 0)) {
        s_gamepad.speed = 0;
        return;
    }
    // Acceleration limits only the way up; slowing down and stopping take effect at once. With an
    // acceleration of 2, a step of 16 ms adds at most 0.032.
    if (target > s_gamepad.speed && s_gamepad.acceleration > 0)
        s_gamepad.speed =
            std::min(target, s_gamepad.speed + s_gamepad.acceleration * float(ms) / 1000);
    else
        s_gamepad.speed = target;
    const float at[2] = {s_gamepad.pos[0] + v[0] / m * s_gamepad.speed * float(ms),
                         s_gamepad.pos[1] + v[1] / m * s_gamepad.speed * float(ms)};
    SetPos(at);
    PointerMove();
    // SetPos asked for a pointer move that has just been sent. Left set, the flag would make the
    // step send a second one.
    s_gamepad.moveRequested = false;
}

// Lets the gamepad focus follow the cursor: the nearest hoverable frame within SNAP_RADIUS, or its
// closest focusable ancestor up to and including a modal frame. If there is none, the focus is
// cleared.
void FocusSnap() {
    uint32_t element;
    Frame* near = FrameFindRecordNearest(s_gamepad.pos, SNAP_RADIUS, FRAME_MOUSE_HOVER, &element);
    Frame* candidate = nullptr;
    if (near) {
        if (Focusable(near)) {
            candidate = near;
        } else {
            for (Frame* up = near->relation.m_parent; up; up = up->relation.m_parent) {
                if (Focusable(up)) {
                    candidate = up;
                    break;
                }
                if (up->styles & FRAME_STYLE_MODAL)
                    break;
            }
        }
    }
    const FrameId id = candidate ? candidate->msg.m_id : 0;
    // SetFocus rebuilds the bindings, and this runs on each step in cursor mode, so an unchanged
    // focus is left alone.
    if (id != s_gamepad.focus)
        SetFocus(id);
}

// ---------------------------------------------------------------------------
// Buttons and sticks

void ButtonDown(uint32_t pad, uint32_t button) {
    Activity(pad);
    if (s_gamepad.cursorMode && button == FRAME_PAD_A) {
        // A second press before the release, possibly from another pad, would give two mouse downs
        // for one up.
        if (s_gamepad.aHeld)
            return;
        const uint32_t now = Now();
        // The flag is dropped after a double click, so three quick presses give a single, a double
        // and again a single click. The unsigned difference stays right when the clock wraps.
        const bool doubleClick =
            s_gamepad.clickPending && now - s_gamepad.lastAPress < FRAME_GAMEPAD_DOUBLE_CLICK_MS;
        s_gamepad.clickPending = !doubleClick;
        s_gamepad.aHeld = true;
        s_gamepad.lastAPress = now;
        float extent[2];
        Extent(extent);
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_DOWN,
                          s_gamepad.pos[0] / extent[0], s_gamepad.pos[1] / extent[1], doubleClick);
        return;
    }
    const uint32_t action = ACTION_MAPPING[button];
    // Navigation is for bare buttons; with a modifier held, the press goes on to the offers and
    // bindings. The order of offers is the escape handling for back, the frame with the key focus,
    // the gamepad focus and its descendants, then a flick.
    if (action && TopModifier() == FRAME_GAMEPAD_MODIFIER_NONE) {
        bool consumed = action == FRAME_GAMEPAD_ACTION_BACK && FrameMouseEscape();
        FrameMsgGamepadAction msg{pad, action, 0};
        if (!consumed) {
            Frame* keyFocus = Live(FrameGetKeyFocus());
            if (keyFocus && (keyFocus->gamepad.flags & FRAME_GAMEPAD_ACTIONS))
                consumed = SendAction(keyFocus, &msg);
        }
        if (!consumed && s_gamepad.focus)
            consumed = OfferTree(s_gamepad.focus, &msg);
        if (!consumed && s_gamepad.cursorMode && !s_gamepad.cursorUsers.empty() &&
            action >= FRAME_GAMEPAD_ACTION_LEFT) {
            // The four direction actions are numbered in the order of FLICK_DIRS, so the
            // difference is the flick direction. The press counts as used even if the flick found
            // no goal.
            Flick(action - FRAME_GAMEPAD_ACTION_LEFT);
            consumed = true;
        }
        if (consumed) {
            // Makes ButtonUp swallow the release, so no frame sees a button go up that it never
            // saw go down.
            s_gamepad.pendingKey[button] = CONSUMED;
            return;
        }
    }
    FrameMsgGamepadButton msg{pad, button};
    Offer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_DOWN, reinterpret_cast<uintptr_t>(&msg));
    if (!s_gamepad.enabled)
        return;  // a handler switched the pad off
    // Modifier keys are looked up in the table without a modifier, whichever is held, so a button
    // bound to one keeps working while another is in force.
    const uint32_t key0 = s_gamepad.current[0][button].key;
    if (key0 != FRAME_KEY_NONE &&
        (key0 == s_gamepad.modifierKeys[1] || key0 == s_gamepad.modifierKeys[2])) {
        s_gamepad.pendingKey[button] = key0;
        KeyDown(key0);
        return;
    }
    const FrameGamepadBinding entry = s_gamepad.current[TopModifier()][button];
    // Which key to send isn't known yet, so nothing goes out now. An older entry for the same
    // button is removed first, so each button has one at most.
    if (entry.tapKey != FRAME_KEY_NONE || entry.holdKey != FRAME_KEY_NONE) {
        s_gamepad.taps.erase(std::remove_if(s_gamepad.taps.begin(), s_gamepad.taps.end(),
                                            [&](const TapHold& t) { return t.button == button; }),
                             s_gamepad.taps.end());
        s_gamepad.taps.push_back({button, entry.holdKey, entry.tapKey, 0});
    } else if (entry.key != FRAME_KEY_NONE) {
        s_gamepad.pendingKey[button] = entry.key;
        KeyDown(entry.key);
    }
}

void ButtonUp(uint32_t pad, uint32_t button) {
    Activity(pad);
    if (button == FRAME_PAD_A && s_gamepad.aHeld) {
        s_gamepad.aHeld = false;
        if (s_gamepad.cursorMode) {
            float extent[2];
            Extent(extent);
            FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_UP,
                              s_gamepad.pos[0] / extent[0], s_gamepad.pos[1] / extent[1], false);
            if (s_gamepad.moveAfterRelease) {
                s_gamepad.moveAfterRelease = false;
                s_gamepad.moveRequested = true;
            }
        }
        return;
    }
    if (s_gamepad.pendingKey[button] == CONSUMED) {
        s_gamepad.pendingKey[button] = FRAME_KEY_NONE;
        return;
    }
    FrameMsgGamepadButton msg{pad, button};
    Offer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_UP, reinterpret_cast<uintptr_t>(&msg));
    for (auto it = s_gamepad.taps.begin(); it != s_gamepad.taps.end(); ++it) {
        if (it->button != button)
            continue;
        // Copied and erased before the keys are sent, because their handlers may change the list.
        // For the same reason the loop isn't resumed afterwards.
        const TapHold tap = *it;
        s_gamepad.taps.erase(it);
        if (tap.elapsed <= FRAME_GAMEPAD_TAP_HOLD_MS && tap.tapKey != FRAME_KEY_NONE) {
            KeyDown(tap.tapKey);
            KeyUp(tap.tapKey);
        }
        return;
    }
    // Also releases a hold key, which FrameGamepadStep left here when the press turned into a
    // hold. The slot is cleared first, so that a handler of the key finds it empty.
    if (const uint32_t key = s_gamepad.pendingKey[button]; key != FRAME_KEY_NONE) {
        s_gamepad.pendingKey[button] = FRAME_KEY_NONE;
        KeyUp(key);
    }
}

float GamepadHeld(float v, float lo) {
    return v == v ? std::clamp(v, lo, 1.0f) : 0.0f;  // NaN to 0
}

void Stick(const EventPadStickPayload& in) {
    Activity(in.pad);
    // Pairs 0 and 1 are two-axis sticks running from -1 to 1. The others have one axis from 0 to
    // 1, and their y is set to 0.
    const float lo = in.pair < 2 ? -1.0f : 0.0f;
    const float x = GamepadHeld(in.x, lo), y = in.pair < 2 ? GamepadHeld(in.y, lo) : 0.0f;
    // In cursor mode the two sticks are only stored: the left one drives motion and flicks, the
    // right one scrolling, both on the next step.
    if (s_gamepad.cursorMode && in.pair < 2) {
        float* store = in.pair == 0 ? s_gamepad.left : s_gamepad.right;
        store[0] = x;
        store[1] = y;
        return;
    }
    const uint32_t code = s_gamepad.axisCodes[TopModifier()][in.pair];
    if (!code)
        return;
    FrameMsgGamepadStick msg{in.pad, code, x, y};
    Offer(FRAME_GAMEPAD_AXES, FRAME_MSG_GAMEPAD_STICK, reinterpret_cast<uintptr_t>(&msg));
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks

bool FrameGamepadInput(uint32_t eventId, const void* payload, uint32_t bytes) {
    if (eventId != EVENT_GAMEPAD_STICK && eventId != EVENT_GAMEPAD_BUTTON_DOWN &&
        eventId != EVENT_GAMEPAD_BUTTON_UP)
        return false;
    // True means the event was a gamepad event, not that it had an effect. Events that come in
    // while disabled or with bad data are taken as well.
    if (!s_gamepad.enabled)
        return true;
    if (eventId == EVENT_GAMEPAD_STICK) {
        EventPadStickPayload stick{};
        if (!payload || bytes < sizeof(stick)) {
            LogOnce("Frame: gamepad stick event with a short payload (%u bytes, %u) ignored", bytes,
                    0);
            return true;
        }
        std::memcpy(&stick, payload, sizeof(stick));
        if (stick.pad >= EVENT_PADS || stick.pair >= 4) {
            LogOnce("Frame: gamepad stick of pad %u axis %u out of range ignored", stick.pad,
                    stick.pair);
            return true;
        }
        Stick(stick);
        return true;
    }
    uint32_t words[2] = {};
    if (!payload || bytes < sizeof(words)) {
        LogOnce("Frame: gamepad button event with a short payload (%u bytes, %u) ignored", bytes,
                0);
        return true;
    }
    std::memcpy(words, payload, sizeof(words));
    // The button indexes several tables, so it is checked here once for all the code behind.
    // Button 0 is not a real button.
    if (words[0] >= EVENT_PADS || words[1] >= GAMEPAD_BUTTON_COUNT || !words[1] ||
        words[1] > FRAME_PAD_RIGHT) {
        LogOnce("Frame: gamepad pad %u button %u out of range ignored", words[0], words[1]);
        return true;
    }
    if (eventId == EVENT_GAMEPAD_BUTTON_DOWN)
        ButtonDown(words[0], words[1]);
    else
        ButtonUp(words[0], words[1]);
    return true;
}

void FrameGamepadConnection(uint32_t pad, bool connected) {
    if (!s_gamepad.enabled || connected || int32_t(pad) != s_gamepad.pad || !s_gamepad.active)
        return;
    SetActive(false, -1);
    Evaluate();
}

bool FrameGamepadKey(uint32_t key, bool down) {
    if (!s_gamepad.enabled)
        return false;
    // A key while the pad has been silent for KEY_IDLE_MS means the user has moved to the
    // keyboard. This happens whether or not the key is a modifier.
    if (s_gamepad.active && Now() - s_gamepad.lastPadTime >= KEY_IDLE_MS) {
        SetActive(false, -1);
        Evaluate();
    }
    uint32_t modifier = 0;
    for (uint32_t i = 1; i < FRAME_GAMEPAD_MODIFIER_COUNT; ++i)
        if (key != FRAME_KEY_NONE && key == s_gamepad.modifierKeys[i])
            modifier = i;
    if (!modifier)
        return false;
    if (down) {
        // With sticky modifiers a press switches: the same key again turns the modifier off,
        // another key replaces it, and releases are ignored.
        if (s_gamepad.sticky) {
            const bool wasTop = TopModifier() == modifier;
            ResetModifiers();
            if (wasTop)
                return true;
        }
        PushModifier(modifier);
    } else if (!s_gamepad.sticky) {
        PopModifier(modifier);
    }
    return true;
}

void FrameGamepadMouseTookOver() {
    if (!s_gamepad.enabled)
        return;
    s_gamepad.cursorWanted = false;
    Evaluate();
}

void FrameGamepadStep() {
    const uint32_t now = Now();
    const uint32_t ms = now - s_gamepad.lastTick;
    // Kept up to date while disabled too, so the first step after enabling doesn't count all the
    // time before as one long step.
    s_gamepad.lastTick = now;
    if (!s_gamepad.enabled)
        return;
    // Goes by index because KeyDown may lead to changes in the list. After an erase the index
    // stays, since the next entry has moved into its place.
    for (size_t i = 0; i < s_gamepad.taps.size();) {
        s_gamepad.taps[i].elapsed += ms;
        if (s_gamepad.taps[i].elapsed < FRAME_GAMEPAD_TAP_HOLD_MS) {
            ++i;
            continue;
        }
        const TapHold tap = s_gamepad.taps[i];
        s_gamepad.taps.erase(s_gamepad.taps.begin() + long(i));
        if (tap.holdKey != FRAME_KEY_NONE) {
            s_gamepad.pendingKey[tap.button] = tap.holdKey;
            KeyDown(tap.holdKey);
        }
    }
    if (!s_gamepad.cursorMode)
        return;
    if (DetectFlick(float(ms) / 1000)) {
        // The longer axis decides, with horizontal on a tie. (0.8, -0.3) gives 1 for right and
        // (0.2, -0.9) gives 3 for down.
        const bool horizontal =
            std::fabs(s_gamepad.recorded[0]) >= std::fabs(s_gamepad.recorded[1]);
        const uint32_t dir = horizontal ? (s_gamepad.recorded[0] >= 0 ? 1u : 0u)
                                        : (s_gamepad.recorded[1] < 0 ? 3u : 2u);
        const float before[2] = {s_gamepad.pos[0], s_gamepad.pos[1]};
        // A flick that moved the cursor ends the step, so the rest of the stick's travel can't
        // push it off its goal. The pointer move it asked for goes out on the next step.
        if (Flick(dir) && (before[0] != s_gamepad.pos[0] || before[1] != s_gamepad.pos[1]))
            return;
    }
    // Handlers called during the flick may have ended cursor mode.
    if (!s_gamepad.cursorMode)
        return;
    if (s_gamepad.refocus) {
        s_gamepad.refocus = false;
        Frame* current = CurrentFrame();
        if (current && AutoSnap(current->msg.m_id, false))
            return;
    }
    GamepadMotion(ms);
    if (s_gamepad.moveRequested) {
        s_gamepad.moveRequested = false;
        PointerMove();
    }
    if (s_gamepad.right[0] != 0 || s_gamepad.right[1] != 0)
        FrameMouseGamepadScroll(s_gamepad.right[0] * float(ms) * SCROLL_FACTOR,
                                s_gamepad.right[1] * float(ms) * SCROLL_FACTOR);
    if (s_gamepad.cursorMode)
        FocusSnap();
}

void FrameGamepadCreated(Frame* frame) {
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    // Saved even while the gamepad is disabled, so that the modal list matches the frames that
    // exist. The focus is then cleared, as the frame holding it may now lie beneath the modal one.
    s_gamepad.modal.push_back({frame->msg.m_id, s_gamepad.focus});
    if (s_gamepad.focus)
        SetFocus(0);
}

void FrameGamepadDestroyed(Frame* frame) {
    const FrameId id = frame->msg.m_id;
    // Runs backwards because it erases on the way. It also clears the id wherever another modal
    // frame had saved it, so the focus isn't given back to a dead frame.
    for (size_t i = s_gamepad.modal.size(); i-- > 0;) {
        if (s_gamepad.modal[i].frame == id) {
            const FrameId saved = s_gamepad.modal[i].savedFocus;
            s_gamepad.modal.erase(s_gamepad.modal.begin() + long(i));
            if (Live(saved) && saved != id)
                SetFocus(saved);
        } else if (s_gamepad.modal[i].savedFocus == id) {
            s_gamepad.modal[i].savedFocus = 0;
        }
    }
    if (s_gamepad.focus == id)
        SetFocus(0);
    if (s_gamepad.waitingSnap == id)
        s_gamepad.waitingSnap = 0;
    // The flag tells whether the frame is in the lists, and Evaluate must run only after it has
    // left them, since the last user going ends cursor mode.
    if (frame->gamepad.cursorRequest) {
        frame->gamepad.cursorRequest = false;
        Erase(&s_gamepad.cursorUsers, id);
        Erase(&s_gamepad.pendingFocus, id);
        Evaluate();
    }
    Erase(&s_gamepad.registered, id);
    if (id == s_gamepad.overlay)
        s_gamepad.overlay = 0;
    if (id == s_gamepad.cursorFrame) {
        s_gamepad.cursorFrame = 0;
        Evaluate();
    }
}

void FrameGamepadStateChanged(Frame* frame, uint32_t before) {
    if (!s_gamepad.enabled)
        return;
    const uint32_t changed = before ^ frame->state;
    // Showing or hiding a frame can change what lies under a cursor that hasn't moved, so a
    // pointer move is asked for to bring the hover up to date.
    if (changed & FRAME_STATE_VISIBILITY)
        s_gamepad.moveRequested = s_gamepad.moveRequested || s_gamepad.cursorMode;
    // Holds only when the rectangles have just become valid, not when they are lost. The focus
    // frame takes the cursor along after a new layout, and a waiting snap is completed.
    if ((frame->state & changed & FRAME_STATE_RECTS_VALID) &&
        (frame->msg.m_id == s_gamepad.focus || frame->msg.m_id == s_gamepad.waitingSnap))
        MoveOnto(frame->msg.m_id);
}

void FrameGamepadOverlayChanged() {
    if (s_gamepad.enabled && Live(s_gamepad.overlay))
        FrameContentClearLayers(s_gamepad.overlay, 1u << OVERLAY_LAYER);
}

void FrameGamepadReset() {
    s_gamepad = GamepadState{};
}

// ---------------------------------------------------------------------------
// The API

void FrameEnableGamepad(bool enable) {
    if (enable == s_gamepad.enabled)
        return;
    if (!enable) {
        // The modifiers, the active state and cursor mode are wound down before the flag drops, so
        // handlers of the messages sent here still find the gamepad enabled.
        ResetModifiers();
        SetActive(false, -1);
        Evaluate();
    }
    s_gamepad.enabled = enable;
}

bool FrameIsGamepadEnabled() {
    return s_gamepad.enabled;
}

bool FrameGamepadIsActive() {
    return s_gamepad.active;
}

int32_t FrameGamepadGetActivePad() {
    return s_gamepad.pad;
}

void FrameSetGamepadActive(bool active, int32_t pad) {
    if (!s_gamepad.enabled)
        return;
    if (active && (pad < 0 || uint32_t(pad) >= EVENT_PADS))
        return;
    SetActive(active, active ? pad : -1);
    if (active)
        s_gamepad.lastPadTime = Now();
    Evaluate();
}

bool FrameGamepadWasUsed() {
    return s_gamepad.used;
}

bool FrameGamepadIsCursorMode() {
    return s_gamepad.cursorMode;
}

void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame = FrameGet(frameId);
    // Clears first and then sets, so a bit in both masks ends up set. Flags 6 with set 1 and clear
    // 3 give 5.
    if (s_gamepad.enabled)
        frame->gamepad.flags = set | (frame->gamepad.flags & ~clear);
}

uint32_t FrameGetGamepadFlags(FrameId frameId) {
    return FrameGet(frameId)->gamepad.flags;
}

void FrameGamepadRequestFocus(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (!s_gamepad.enabled)
        return;
    s_gamepad.used = true;
    if (!frame->gamepad.cursorRequest) {
        frame->gamepad.cursorRequest = true;
        s_gamepad.cursorUsers.push_back(frameId);
        s_gamepad.pendingFocus.push_back(frameId);
    }
    // If this enters cursor mode, it serves the request itself and the call below finds the list
    // empty. The call is needed when the mode was already on.
    Evaluate();
    if (s_gamepad.cursorMode)
        ServeFocusRequest();
}

void FrameGamepadReleaseFocus(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (!s_gamepad.enabled || !frame->gamepad.cursorRequest)
        return;
    frame->gamepad.cursorRequest = false;
    Erase(&s_gamepad.cursorUsers, frameId);
    Erase(&s_gamepad.pendingFocus, frameId);
    Evaluate();
}

FrameId FrameGetGamepadFocus() {
    return Live(s_gamepad.focus) ? s_gamepad.focus : 0;
}

void FrameSetGamepadOverrides(FrameId frameId, uint32_t count,
                              const FrameGamepadOverride* entries) {
    Frame* frame = FrameGet(frameId);
    if (!s_gamepad.enabled)
        return;
    // A null pointer empties the list whatever the count says. The frame keeps its own copy.
    frame->gamepad.overrides.assign(entries, entries + (entries ? count : 0));
    if (frameId == s_gamepad.focus)
        RebuildBindings();
}

void FrameSetGamepadSnapMargin(FrameId frameId, float margin) {
    Frame* frame = FrameGet(frameId);
    if (s_gamepad.enabled)
        frame->gamepad.snapMargin = std::isfinite(margin) ? margin : 0;
}

void FrameGamepadRegister(FrameId frameId) {
    FrameGet(frameId);
    if (!s_gamepad.enabled)
        return;
    // Registering again moves the frame to the end, which makes it the first to be asked within
    // its layer.
    Erase(&s_gamepad.registered, frameId);
    s_gamepad.registered.push_back(frameId);
}

void FrameSetGamepadBindings(uint32_t modifier, uint32_t buttonCount,
                             const FrameGamepadBinding* buttons, uint32_t axisCount,
                             const uint32_t* axisCodes) {
    if (!s_gamepad.enabled)
        return;
    if (modifier >= FRAME_GAMEPAD_MODIFIER_COUNT || buttonCount != GAMEPAD_BUTTON_COUNT ||
        axisCount != GAMEPAD_AXIS_COUNT || !buttons || !axisCodes) {
        LogMsg(LOG_ERROR,
               "Frame: gamepad bindings of modifier %u with %u buttons and %u axes ignored",
               modifier, buttonCount, axisCount);
        return;
    }
    std::memcpy(s_gamepad.defaults[modifier], buttons, sizeof(s_gamepad.defaults[modifier]));
    std::memcpy(s_gamepad.axisCodes[modifier], axisCodes, sizeof(s_gamepad.axisCodes[modifier]));
    const bool had = s_gamepad.overridesInForce;
    RebuildBindings();
    // RebuildBindings sends the message only when the overrides' presence changes. Otherwise the
    // new defaults have to be announced here.
    if (had == s_gamepad.overridesInForce)
        FrameBroadcastInternal(FRAME_MSG_GAMEPAD_BINDINGS, 0, 0);
}

void FrameSetGamepadModifierKeys(uint32_t count, const uint32_t* keys) {
    if (!s_gamepad.enabled)
        return;
    if (count != FRAME_GAMEPAD_MODIFIER_COUNT || !keys) {
        LogMsg(LOG_ERROR, "Frame: %u gamepad modifier keys ignored", count);
        return;
    }
    // Entry 0 of the caller's array is not used, since index 0 stands for no modifier.
    s_gamepad.modifierKeys[1] = keys[1];
    s_gamepad.modifierKeys[2] = keys[2];
}

uint32_t FrameGetGamepadModifierKey(uint32_t modifier) {
    ASSERT_TEXT(modifier > 0 && modifier < FRAME_GAMEPAD_MODIFIER_COUNT,
                "modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return s_gamepad.modifierKeys[modifier];
}

bool FrameGamepadIsModifierCurrent(uint32_t modifier) {
    // Asking for no modifier gives true even while one is held, so this can't be used to test for
    // a bare state.
    return modifier == FRAME_GAMEPAD_MODIFIER_NONE || TopModifier() == modifier;
}

void FrameSetGamepadStickyModifiers(bool sticky) {
    if (!s_gamepad.enabled)
        return;
    s_gamepad.sticky = sticky;
    // Releases were ignored while sticky, so a modifier switched on then would stay in force for
    // good.
    if (!sticky)
        ResetModifiers();
}

void FrameToggleGamepadForcedCursor() {
    if (!s_gamepad.enabled)
        return;
    s_gamepad.forced = !s_gamepad.forced;
    Evaluate();
}

bool FrameEnumGamepadBindings(uint32_t key, uint32_t* index, uint32_t* button, uint32_t* modifier,
                              uint32_t* slot) {
    ASSERT_TEXT(index && button && modifier, "bindingDesc");
    constexpr uint32_t SLOTS = 3;
    constexpr uint32_t END = FRAME_GAMEPAD_MODIFIER_COUNT * GAMEPAD_BUTTON_COUNT * SLOTS;
    // The index packs modifier, button and slot, the slot running fastest: 7 is slot 1 (the tap
    // key) of button 2 without a modifier. Callers start at 0 and pass the same index again; it is
    // moved past each hit so that the next call goes on from there.
    for (; *index < END; ++*index) {
        const uint32_t m = *index / (GAMEPAD_BUTTON_COUNT * SLOTS);
        const uint32_t b = *index / SLOTS % GAMEPAD_BUTTON_COUNT;
        const FrameGamepadBinding& entry = s_gamepad.current[m][b];
        const uint32_t slots[SLOTS] = {entry.key, entry.tapKey, entry.holdKey};
        if (key != FRAME_KEY_NONE && slots[*index % SLOTS] == key) {
            *button = b;
            *modifier = m;
            if (slot)
                *slot = *index % SLOTS;
            ++*index;
            return true;
        }
    }
    return false;
}

namespace {

uint32_t CursorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW && !s_gamepad.art.empty() &&
        hdr->frameId == s_gamepad.cursorFrame) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & (1u << OVERLAY_LAYER)) {
            const float rect[4] = {0, 0, s_gamepad.artSize[0], s_gamepad.artSize[1]};
            const float dims[2] = {s_gamepad.artSize[0] / FrameGetPixelSize(),
                                   s_gamepad.artSize[1] / FrameGetPixelSize()};
            const float texPos[2] = {0, 0};
            FrameContentAddArt(hdr->frameId, rect, s_gamepad.art.c_str(), dims, texPos, dims, 0, 0,
                               OVERLAY_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// The overlay child: the cursor art of the frame under the cursor.
uint32_t OverlayProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW && hdr->frameId == s_gamepad.overlay && s_gamepad.cursorMode) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        Frame* owner = Live(FrameGetMouseFocus());
        HGrMaterial material = FrameCursorArtMaterial(owner);
        if (material && (draw->invalidLayers & (1u << OVERLAY_LAYER))) {
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            FrameContentAddMaterialQuad(hdr->frameId, draw->frame, material, texPos, texDims,
                                        OVERLAY_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

bool PowerOfTwo(uint32_t v) {
    // Clearing the lowest set bit leaves nothing only if there was just one: 64 & 63 is 0, but 96
    // & 95 is 64. Zero is ruled out separately.
    return v && !(v & (v - 1));
}

}  // namespace

// Replaces the cursor as a whole. The old frame goes first, and a call without art, dimensions or
// hot spot leaves none, which rules out cursor mode.
void FrameSetGamepadCursor(const char16_t* artFile, const uint32_t artDims[2],
                           const uint32_t hotSpot[2], float overlaySize) {
    ASSERT_TEXT(overlaySize > 0, "overlaySize > 0");
    if (!s_gamepad.enabled)
        return;
    if (Live(s_gamepad.cursorFrame))
        FrameDestroy(s_gamepad.cursorFrame);
    s_gamepad.cursorFrame = s_gamepad.overlay = 0;
    s_gamepad.art.clear();
    s_gamepad.hotOffset[0] = s_gamepad.hotOffset[1] = 0;
    if (artFile && artDims && hotSpot) {
        // Both sides have to be powers of two and the art at least as wide as high: 64 x 32
        // passes, 32 x 64 doesn't.
        if (!PowerOfTwo(artDims[0]) || !PowerOfTwo(artDims[1]) || artDims[0] < artDims[1]) {
            LogMsg(LOG_ERROR, "Frame: gamepad cursor art of %u x %u ignored", artDims[0],
                   artDims[1]);
            Evaluate();
            return;
        }
        const float pixel = FrameGetPixelSize();
        s_gamepad.art = artFile;
        s_gamepad.artSize[0] = float(artDims[0]) * pixel;
        s_gamepad.artSize[1] = float(artDims[1]) * pixel;
        s_gamepad.hitRadius = std::min(s_gamepad.artSize[0], s_gamepad.artSize[1]) / 2;
        s_gamepad.hotOffset[0] = -float(hotSpot[0]) * pixel;
        // The hot spot counts down from the top of the art, while the screen counts up from the
        // bottom. For art of 32 x 32 with its hot spot at (4, 6) and a pixel size of 1, the offset
        // is (-4, -26).
        s_gamepad.hotOffset[1] = -float(artDims[1] - std::min(hotSpot[1], artDims[1])) * pixel;
        const FrameId id =
            FrameCreate(0, FRAME_STYLE_OVERLAY | FRAME_STYLE_HIDDEN, 0, CursorProc, 0, nullptr);
        if (!Live(id))
            return;
        // With all mouse flags cleared the cursor can't become the frame under itself. The overlay
        // gets the same treatment below.
        FrameSetMouseFlags(id, 0, 0xffffffff);
        FrameSetLayer(id, 0x7fffffff);
        const float zero[2] = {0, 0};
        FrameSetRect(id, zero, s_gamepad.artSize);
        const FrameId overlay = FrameCreate(id, 0, 0, OverlayProc, 0, nullptr);
        ASSERT_TEXT(Live(overlay), "overlayId");
        FrameSetMouseFlags(overlay, 0, 0xffffffff);
        const float size[2] = {overlaySize, overlaySize};
        FrameSetRect(overlay, zero, size);
        s_gamepad.cursorFrame = id;
        s_gamepad.overlay = overlay;
        PlaceCursorFrame();
        if (s_gamepad.cursorMode)
            ShowCursorFrame(true);
    }
    Evaluate();
}

FrameId FrameGetGamepadCursorFrame() {
    return Live(s_gamepad.cursorFrame) ? s_gamepad.cursorFrame : 0;
}

void FrameSetGamepadFlickParams(float threshold, float longestSeconds, float maxSnapArea) {
    // Zero, negative, infinite and NaN values all become 0. A snap area of 0 stops automatic
    // snapping for any frame with a visible area.
    auto held = [](float v) { return v > 0 && std::isfinite(v) ? v : 0.0f; };
    s_gamepad.flickThreshold = held(threshold);
    s_gamepad.flickLongest = held(longestSeconds);
    s_gamepad.maxSnapArea = held(maxSnapArea);
}

void FrameSetGamepadCursorSpeed(float factor, float acceleration) {
    auto held = [](float v) { return v > 0 && std::isfinite(v) ? v : 0.0f; };
    // A factor of 0 holds the cursor still, as the target speed is then never above zero.
    s_gamepad.speedFactor = held(factor);
    s_gamepad.acceleration = held(acceleration);
}

void FrameSetGamepadDeadZones(float x, float y) {
    // The cap at 0.99 keeps the stick from being cut off entirely and the divisor in GamepadMotion
    // above zero.
    auto held = [](float v) { return v > 0 && std::isfinite(v) ? std::min(v, 0.99f) : 0.0f; };
    s_gamepad.deadZone[0] = held(x);
    s_gamepad.deadZone[1] = held(y);
}

void FrameSetGamepadCursorPos(const float pos[2]) {
    // The clamp in SetPos doesn't remove a NaN, which would then stay in the position for every
    // later move.
    if (!s_gamepad.enabled || !std::isfinite(pos[0]) || !std::isfinite(pos[1]))
        return;
    SetPos(pos);
}

void FrameGetGamepadCursorPos(float pos[2]) {
    pos[0] = s_gamepad.pos[0];
    pos[1] = s_gamepad.pos[1];
}
