// OS input records to events (see EvtOs.h).
#include "Engine/Event/EvtOs.h"

#include "Engine/Event/EvtQueue.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Gamepad.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Mem.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Record kinds the platform's enumeration does not name (text comes from
// on-screen keyboards). The input-method layer (Base/Os/Ime.h) makes the
// state and composition records; the candidate, reading and selection kinds
// are those of input methods that hand their windows to the game, which the
// input method of this platform never does.
enum : uint32_t {
    KIND_IME_CANDIDATE_CHANGE = 5,
    KIND_IME_CANDIDATE_OPEN = 6,
    KIND_IME_CANDIDATE_CLOSE = 7,
    KIND_IME_PRIVATE = 10,
    KIND_IME_COMPOSITION_END = 11,
    KIND_IME_COMPOSITION_START = 12,
    KIND_TEXT_INPUT = 25,
    KIND_TOUCH_RESET = 32,
};

// One bit per key, rounded up to whole words so that the last key still has a word.
constexpr unsigned KEY_WORDS = (EVENT_KEYS + 31) / 32;

// A bit per key: key 37 is bit 5 of words[1]. Has answers false for a key out of range, but Set
// and Clear index without a check, so their callers must compare the key with EVENT_KEYS first.
struct KeySet {
    uint32_t words[KEY_WORDS];
    bool Has(uint32_t key) const {
        return key < EVENT_KEYS && (words[key / 32] >> (key % 32)) & 1;
    }
    void Set(uint32_t key) {
        words[key / 32] |= 1u << (key % 32);
    }
    void Clear(uint32_t key) {
        words[key / 32] &= ~(1u << (key % 32));
    }
};

// All zeros is the rest state. A newly connected pad starts from it, and a pad that does not
// answer is compared against it.
struct PadState {
    float axis[6];  // left x, y, right x, y, left trigger, right trigger
    uint32_t buttons;
};

// Follows the OS records.
struct TranslationState {
    KeySet keys;
    uint32_t modifiers;
    uint32_t buttons;
    // x is set to infinity by a button press that arrives while the mouse is locked, and stays so
    // until a record with a usable position replaces it.
    float x, y;         // last pointer position (window units)
    // The base from which moves under the mouse lock are measured.
    int32_t px, py;     // last pointer position (pixels)
    // Nonzero means the mouse is locked. A bit is set only for a button that is also set in
    // buttons.
    uint32_t lockMask;  // buttons that hold the mouse lock
    // One bit per touch id, which limits ids to 0 through 31.
    uint32_t touches;
    uint32_t width, height;
    PadState pads[EVENT_PADS];
    bool padConnected[EVENT_PADS];
};

// Follows the processed events.
struct AsyncState {
    KeySet keys;
    uint32_t modifiers;
    float x, y;
    // One bit per button, replaced whole by the held mask of each processed mouse event that
    // carries a position.
    uint32_t buttonState;
    uint32_t dpi[2];
    uint32_t size[2];
    uint32_t imeOpen;
    uint32_t imeMode;
};

// Two views of the same input: s_state is already changed when a record is translated,
// s_asyncState mostly when the resulting event is processed. Between the two, a button can be up
// in the first and still down in the second.
TranslationState s_state;
AsyncState s_asyncState;

uint32_t PlatformPadState(unsigned pad, OsGamepadState* state) {
    return OsGamepadGetState(pad, state);
}
uint32_t PlatformMouseLock() {
    return OsInputBeginRelative();
}
// Asks for the toggle state, not for whether the key is held. The wrapper fixes the key, since the
// source's entry takes no argument.
bool PlatformCapsLock() {
    return OsInputIsKeyToggled(OS_KEY_CAPS_LOCK);
}

// Filled by position, so the entries must stay in the order in which EventOsSource declares its
// members.
const EventOsSource s_platform = {OsInputPump,       OsInputGetMsg,      PlatformPadState,
                                  PlatformMouseLock, OsInputEndRelative, PlatformCapsLock};
const EventOsSource* s_source = &s_platform;

// Window fraction from the left edge: pixel 400 of 800 gives 0.5. Before a window size is known
// the result is 0, which avoids a division by zero.
float UnitX(int32_t px) {
    return s_state.width ? float(px) / float(s_state.width) : 0.0f;
}
// The y axis is flipped to point up. With a height of 600, the bottom row 599 gives 1 - 600/600 =
// 0 and the top row 0 gives 1 - 1/600, so 1 itself is not reached inside the window.
float UnitY(int32_t py) {
    return s_state.height ? 1.0f - float(py + 1) / float(s_state.height) : 0.0f;
}

// Relies on the modifier keys having the lowest codes, up to and including OS_KEY_SHIFT; the code
// is the bit number. Other keys give 0, so callers can apply the result without testing the key.
uint32_t ModifierBit(uint32_t key) {
    return key <= OS_KEY_SHIFT ? 1u << key : 0;
}

// Takes the data before the byte count, the reverse of CEvtQueue::Post.
void Post(CEvtQueue* queue, uint32_t id, const void* data, uint32_t bytes) {
    queue->Post(id, bytes, data);
}

// The modifiers come from s_state, but the held mask is passed in, because a capture loss reports
// 0 while s_state.buttons still has bits set.
void PostMouse(CEvtQueue* queue, uint32_t id, uint32_t button, uint32_t click, float x, float y,
               uint32_t held) {
    EventMousePayload payload{button, click, x, y, held, s_state.modifiers};
    Post(queue, id, &payload, sizeof(payload));
}

void PostKey(CEvtQueue* queue, uint32_t id, uint32_t key, uint32_t repeat, uint32_t modifiers) {
    EventKeyPayload payload{key, repeat, modifiers};
    Post(queue, id, &payload, sizeof(payload));
}

// Signed values travel as their bit patterns, so a reader has to cast them back.
void PostWords(CEvtQueue* queue, uint32_t id, uint32_t a, uint32_t b) {
    uint32_t words[2] = {a, b};
    Post(queue, id, words, sizeof(words));
}

// The payload carries s_state.touches as it is now, so callers update the mask before they call.
void PostTouch(CEvtQueue* queue, uint32_t id, uint32_t touch, float x, float y, uint32_t osWord) {
    EventTouchPayload payload{touch, x, y, osWord, s_state.touches};
    Post(queue, id, &payload, sizeof(payload));
}

// Releases the mouse lock of every button (capture lost).
void UnlockAll(CEvtQueue* queue) {
    // Without a lock there is nothing to give back, and no EVENT_MOUSE_LOCK is posted.
    if (!s_state.lockMask)
        return;
    s_state.lockMask = 0;
    s_source->mouseUnlock();
    // 1 says the lock is released; EventOsMouseLockButton posts 0 when it is taken.
    uint32_t released = 1;
    Post(queue, EVENT_MOUSE_LOCK, &released, sizeof(released));
}

// A record whose payload is a block of `value` bytes: header then data.
void PostBlock(const OsMsg* record, CEvtQueue* queue, uint32_t id, uint32_t headerBytes) {
    // A block without data, shorter than its fixed header or larger than one message is dropped
    // without an event. The payload stays with the caller, which frees it.
    if (record->payload && record->value >= headerBytes && record->value <= EVT_MAX_PAYLOAD)
        Post(queue, id, record->payload, record->value);
}

// A composition block is its header, then exactly the text and the clauses
// the header counts; anything else would send its readers past the end.
bool CompositionBlockFits(const OsMsg* record) {
    // The size is tested before the header is copied, so the copy cannot read past a short block.
    if (!record->payload || record->value < sizeof(ImeCompositionHeader))
        return false;
    ImeCompositionHeader header;
    std::memcpy(&header, record->payload, sizeof(header));
    // Summed in 64 bits, so that huge counts cannot wrap around to a total that happens to match
    // the record.
    const uint64_t bytes = uint64_t(sizeof(header)) + header.textBytes + header.clauseBytes;
    // Three agreements are needed: the parts fill the block exactly, the clause count matches the
    // clause bytes, and the text is a whole number of 16-bit units.
    return bytes == record->value &&
           uint64_t(header.clauseCount) * sizeof(ImeClause) == header.clauseBytes &&
           header.textBytes % 2 == 0;
}

}  // namespace

// Null goes back to the platform. The tracked state is left alone; EventOsReset clears that
// separately.
void EventOsSetSource(const EventOsSource* source) {
    s_source = source ? source : &s_platform;
}

// Only forgets the state: it posts no release events, does not unlock the mouse and keeps the
// current source.
void EventOsReset() {
    s_state = TranslationState{};
    s_asyncState = AsyncState{};
}

// Turns one OS record into zero or more queued events and updates s_state on the way. It takes
// over record->payload and frees it at the end, so the caller must not use or free the payload
// afterwards, even when the record was ignored.
void EventOsTranslate(const OsMsg* record, CEvtQueue* queue) {
    ASSERT_TEXT(record && queue, "record");
    const uint32_t repeat = (record->flags & OS_MSG_FLAG_REPEAT) ? 1 : 0;
    // Read once before the switch: the cases below see the lock as it was when the record arrived.
    const bool locked = s_state.lockMask != 0;
    switch (record->kind) {
        case OS_MSG_CHAR:
        case OS_MSG_IME_CHAR:
            PostKey(queue, record->kind == OS_MSG_CHAR ? EVENT_CHAR : EVENT_IME_CHAR,
                    record->value & 0xffff, repeat, s_state.modifiers);
            break;
        case OS_MSG_DRIVER_ERROR:
            Post(queue, EVENT_DRIVER_ERROR, nullptr, 0);
            break;
        case OS_MSG_DEVICE_RESET:
            Post(queue, EVENT_DEVICE_RESET, nullptr, 0);
            break;
        case OS_MSG_DPI_CHANGED:
            PostWords(queue, EVENT_DPI_CHANGED, uint32_t(record->x), uint32_t(record->y));
            break;
        case KIND_IME_CANDIDATE_CHANGE:
            PostBlock(record, queue, EVENT_IME_CANDIDATE_CHANGE, 32);
            break;
        case KIND_IME_CANDIDATE_OPEN:
            PostBlock(record, queue, EVENT_IME_CANDIDATE_OPEN, 32);
            break;
        case KIND_IME_CANDIDATE_CLOSE:
            Post(queue, EVENT_IME_CANDIDATE_CLOSE, nullptr, 0);
            break;
        case OS_MSG_IME_STATE: {
            // {source, open word, language}, as the input-method layer fills it.
            uint32_t words[3] = {uint32_t(record->x), record->value, record->flags};
            // Stored at translation, ahead of the event being processed, unlike the keys and the
            // pointer, which wait for EventInputUpdate.
            s_asyncState.imeOpen = words[1];
            s_asyncState.imeMode = words[2];
            Post(queue, EVENT_IME_STATE, words, sizeof(words));
            break;
        }
        case KIND_IME_PRIVATE:
            PostBlock(record, queue, EVENT_IME_PRIVATE, 16);
            break;
        case KIND_IME_COMPOSITION_END:
            Post(queue, EVENT_IME_COMPOSITION_END, nullptr, 0);
            break;
        case KIND_IME_COMPOSITION_START: {
            uint32_t words[3] = {uint32_t(record->x), uint32_t(record->y), record->value};
            Post(queue, EVENT_IME_COMPOSITION_START, words, sizeof(words));
            break;
        }
        case OS_MSG_IME_COMPOSITION:
            // The exact size check comes first; PostBlock then adds the upper limit of one
            // message.
            if (CompositionBlockFits(record))
                PostBlock(record, queue, EVENT_IME_COMPOSITION, sizeof(ImeCompositionHeader));
            break;
        case OS_MSG_KEY_DOWN: {
            uint32_t key = record->value;
            if (key >= EVENT_KEYS)
                break;
            // A repeated press is not filtered out: it sets the same bit again and is posted with
            // repeat set to 1.
            s_state.keys.Set(key);
            // Updated before the post, so the press of a modifier key already reports its own bit.
            // The release below clears the bit first, and so reports it gone.
            s_state.modifiers |= ModifierBit(key);
            PostKey(queue, EVENT_KEY_DOWN, key, repeat, s_state.modifiers);
            break;
        }
        case OS_MSG_KEY_UP: {
            uint32_t key = record->value;
            if (key >= EVENT_KEYS)
                break;
            // A release without a known press is dropped, for example when losing the window's
            // activation has already released the key.
            if (!s_state.keys.Has(key)) {
                // This key comes only as a release: give it its press first.
                if (key != EVENT_KEY_RELEASE_ONLY)
                    break;
                PostKey(queue, EVENT_KEY_DOWN, key, 0, s_state.modifiers);
            }
            s_state.keys.Clear(key);
            s_state.modifiers &= ~ModifierBit(key);
            PostKey(queue, EVENT_KEY_UP, key, repeat, s_state.modifiers);
            break;
        }
        case OS_MSG_FOCUS_LOST:
            Post(queue, EVENT_FOCUS_LOST, nullptr, 0);
            break;
        case OS_MSG_MOUSE_MOVE_RAW: {
            // A relative move is a fraction of the window, without the one-pixel offset of UnitY;
            // the minus sign makes upward motion positive.
            float dx = s_state.width ? float(record->x) / float(s_state.width) : 0.0f;
            float dy = s_state.height ? -float(record->y) / float(s_state.height) : 0.0f;
            PostMouse(queue, EVENT_MOUSE_MOVE_RAW, EVENT_BUTTON_NONE, 0, dx, dy, s_state.buttons);
            break;
        }
        case OS_MSG_MOUSE_DOWN: {
            uint32_t button = record->value;
            // A second press of a button already held is ignored, which keeps presses and releases
            // paired.
            if (button >= EVENT_BUTTONS || (s_state.buttons & (1u << button)))
                break;
            if (locked) {
                // Under the lock the pointer has no position, and the infinite x marks that. It
                // also differs from any real position, so the first move after the lock is posted.
                // px and py stay, as the next locked move is measured from them.
                s_state.x = std::numeric_limits<float>::infinity();
            } else {
                s_state.px = record->x;
                s_state.py = record->y;
                s_state.x = UnitX(record->x);
                s_state.y = UnitY(record->y);
            }
            s_state.buttons |= 1u << button;
            PostMouse(queue, EVENT_MOUSE_DOWN, button, record->flags, s_state.x, s_state.y,
                      s_state.buttons);
            break;
        }
        case OS_MSG_MOUSE_LEAVE:
            Post(queue, EVENT_MOUSE_LEAVE, nullptr, 0);
            break;
        case OS_MSG_MOUSE_MOVE:
            // Under the lock absolute positions become deltas. With a width of 800, going from
            // pixel 400 to 440 posts dx 0.05; with a height of 600, going 30 pixels down posts dy
            // -0.05. s_state.x and y are not touched.
            if (locked) {
                float dx =
                    s_state.width ? float(record->x - s_state.px) / float(s_state.width) : 0.0f;
                float dy =
                    s_state.height ? -float(record->y - s_state.py) / float(s_state.height) : 0.0f;
                s_state.px = record->x;
                s_state.py = record->y;
                PostMouse(queue, EVENT_MOUSE_MOVE_RAW, EVENT_BUTTON_NONE, 0, dx, dy,
                          s_state.buttons);
            } else {
                float x = UnitX(record->x), y = UnitY(record->y);
                // A move that ends where the pointer already is posts nothing. After a reset, and
                // until a window size is known, each position comes out as 0, 0 and is dropped
                // here too.
                if (x == s_state.x && y == s_state.y)
                    break;
                s_state.px = record->x;
                s_state.py = record->y;
                s_state.x = x;
                s_state.y = y;
                PostMouse(queue, EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 0, x, y, s_state.buttons);
            }
            break;
        case OS_MSG_MOUSE_UP: {
            uint32_t button = record->value;
            if (button >= EVENT_BUTTONS || !(s_state.buttons & (1u << button)))
                break;
            // The release of a button that holds the lock keeps the stored position instead of
            // taking the record's. The mouse itself is freed only when the last holding button
            // goes up.
            if (s_state.lockMask & (1u << button)) {
                s_state.lockMask &= ~(1u << button);
                if (!s_state.lockMask)
                    s_source->mouseUnlock();
                uint32_t released = 1;
                Post(queue, EVENT_MOUSE_LOCK, &released, sizeof(released));
            } else {
                s_state.px = record->x;
                s_state.py = record->y;
                s_state.x = UnitX(record->x);
                s_state.y = UnitY(record->y);
            }
            // Cleared before the post, so the held mask excludes this button: with buttons 0 and 1
            // down (3), releasing button 0 reports 2.
            s_state.buttons &= ~(1u << button);
            PostMouse(queue, EVENT_MOUSE_UP, button, 0, s_state.x, s_state.y, s_state.buttons);
            break;
        }
        case OS_MSG_CAPTURE_LOST:
            // The lock is given up before the releases are posted. Each release reports a held
            // mask of 0, the state after all of them. The buttons are cleared only after the loop
            // that reads them, and a later OS release of one is then ignored.
            UnlockAll(queue);
            for (uint32_t button = 0; button < EVENT_BUTTONS; ++button)
                if (s_state.buttons & (1u << button))
                    PostMouse(queue, EVENT_MOUSE_UP, button, 0, s_state.x, s_state.y, 0);
            s_state.buttons = 0;
            break;
        case OS_MSG_MOUSE_WHEEL: {
            if (locked)
                break;
            s_state.px = record->x;
            s_state.py = record->y;
            s_state.x = UnitX(record->x);
            s_state.y = UnitY(record->y);
            // The wheel amount is signed and travels as the bits of a float in the button field:
            // 0xffffff88 is -120 and is posted as 0xc2f00000. A reader must copy the bits back
            // into a float.
            float delta = float(int32_t(record->value));
            uint32_t bits;
            std::memcpy(&bits, &delta, sizeof(bits));
            PostMouse(queue, EVENT_MOUSE_WHEEL, bits, 0, s_state.x, s_state.y, s_state.buttons);
            break;
        }
        case OS_MSG_WINDOW_MOVE:
            // A window left of or above the origin has negative coordinates: -8 is carried as
            // 0xfffffff8.
            PostWords(queue, EVENT_WINDOW_MOVE, uint32_t(record->x), uint32_t(record->y));
            break;
        case KIND_TEXT_INPUT: {
            const auto* text = static_cast<const char16_t*>(record->payload);
            if (!text)
                break;
            // The cap leaves room for the 4-byte id and the 2-byte terminator, so the message is
            // at most EVT_MAX_PAYLOAD - 2 bytes. Longer text is cut off.
            uint32_t length = 0;
            while (text[length] && length < (EVT_MAX_PAYLOAD - 8) / 2)
                ++length;
            uint32_t id = record->value;
            char16_t terminator = 0;
            // The terminator is written as a piece of its own, so text that was cut off still ends
            // in zero.
            EvtPiece pieces[3] = {{&id, 4}, {text, length * 2}, {&terminator, 2}};
            queue->Write(EVENT_TEXT_INPUT, pieces, 3, true);
            break;
        }
        case OS_MSG_OSK_DONE: {
            uint32_t value = record->value;
            PostWords(queue, EVENT_KEYBOARD_DISMISSED, value, 0);
            break;
        }
        case OS_MSG_APP_ACTIVATE: {
            uint32_t active = record->value ? 1 : 0;
            Post(queue, EVENT_APP_ACTIVATE, &active, sizeof(active));
            break;
        }
        case OS_MSG_WINDOW_ACTIVATE:
            // Only deactivation matters here. The keys still down are released, as their real
            // releases may go to another window; if one does arrive later, the key-up case drops
            // it. Mouse buttons are left to the capture-lost record.
            if (record->value)
                break;
            for (uint32_t key = 0; key < EVENT_KEYS; ++key)
                if (s_state.keys.Has(key))
                    PostKey(queue, EVENT_KEY_UP, key, 0, 0);
            s_state.keys = KeySet{};
            s_state.modifiers = 0;
            break;
        case OS_MSG_FOCUS_GAINED:
            Post(queue, EVENT_FOCUS_GAINED, nullptr, 0);
            break;
        case OS_MSG_WINDOW_SIZE:
            // Negative sizes become 0, which UnitX and UnitY treat as unknown.
            s_state.width = uint32_t(record->x > 0 ? record->x : 0);
            s_state.height = uint32_t(record->y > 0 ? record->y : 0);
            PostWords(queue, EVENT_WINDOW_SIZE, s_state.width, s_state.height);
            break;
        case KIND_TOUCH_RESET:
            for (uint32_t touch = 0; touch < 32; ++touch) {
                if (s_state.touches & (1u << touch)) {
                    s_state.touches &= ~(1u << touch);
                    // Touch positions are not tracked, so the pointer's last position stands in.
                    // The touch mask is 0 in each of these events, the state after the whole
                    // reset.
                    EventTouchPayload payload{touch, s_state.x, s_state.y, 0, 0};
                    Post(queue, EVENT_TOUCH_UP, &payload, sizeof(payload));
                }
            }
            break;
        case OS_MSG_TOUCH_DOWN:
        case OS_MSG_TOUCH_MOVE:
        case OS_MSG_TOUCH_UP: {
            uint32_t touch = record->value;
            // The id becomes a bit number in a 32-bit mask; a shift by 32 or more would be
            // undefined.
            if (touch >= 32)
                break;
            uint32_t bit = 1u << touch;
            float x = UnitX(record->x), y = UnitY(record->y);
            if (record->kind == OS_MSG_TOUCH_DOWN) {
                if (s_state.touches & bit)
                    break;
                s_state.touches |= bit;
                PostTouch(queue, EVENT_TOUCH_DOWN, touch, x, y, record->flags);
            } else if (record->kind == OS_MSG_TOUCH_MOVE) {
                PostTouch(queue, EVENT_TOUCH_MOVE, touch, x, y, 0);
            } else {
                if (!(s_state.touches & bit))
                    break;
                s_state.touches &= ~bit;
                PostTouch(queue, EVENT_TOUCH_UP, touch, x, y, 0);
            }
            break;
        }
        default:
            break;
    }
    // The cases leave the switch by break so that they arrive here; a return inside the switch
    // would leak the payload.
    if (record->payload)
        MemFree(record->payload);
}

// Posts the differences between the stored and the new state of one pad, then stores the new one.
// The values are compared exactly, with no dead zone, so the smallest change of an axis posts an
// event.
static void ComparePad(CEvtQueue* queue, uint32_t pad, const PadState& now) {
    PadState& old = s_state.pads[pad];
    for (uint32_t pair = 0; pair < 4; ++pair) {
        // Pairs 0 and 1 are the sticks, at axis 0, 1 and 2, 3. Pairs 2 and 3 are the triggers, at
        // axis 4 and 5, with y fixed at 0.
        float x = now.axis[pair < 2 ? pair * 2 : pair + 2];
        float y = pair < 2 ? now.axis[pair * 2 + 1] : 0.0f;
        float ox = old.axis[pair < 2 ? pair * 2 : pair + 2];
        float oy = pair < 2 ? old.axis[pair * 2 + 1] : 0.0f;
        if (x != ox || y != oy) {
            EventPadStickPayload payload{pad, pair, x, y};
            Post(queue, EVENT_GAMEPAD_STICK, &payload, sizeof(payload));
        }
    }
    // Only changed bits post: from 6 to 3 the difference is 5, so bit 0 goes down and bit 2 goes
    // up.
    uint32_t changed = now.buttons ^ old.buttons;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (changed & (1u << bit))
            PostWords(
                queue,
                (now.buttons & (1u << bit)) ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP,
                pad, bit);
    }
    old = now;
}

void EventOsPollGamepads(CEvtQueue* queue) {
    for (uint32_t pad = 0; pad < EVENT_PADS; ++pad) {
        OsGamepadState state;
        PadState now{};
        if (s_source->padState(pad, &state)) {
            if (!s_state.padConnected[pad]) {
                s_state.padConnected[pad] = true;
                s_state.pads[pad] = PadState{};
                // Posted before the comparison, so handlers hear of the pad before its first
                // sticks and buttons.
                Post(queue, EVENT_GAMEPAD_CONNECT, &pad, sizeof(pad));
            }
            now = PadState{{state.leftX, state.leftY, state.rightX, state.rightY, state.leftTrigger,
                            state.rightTrigger},
                           state.buttons};
            ComparePad(queue, pad, now);
        } else {
            // Compared with the rest state before the disconnect is posted, so held buttons are
            // released and sticks centred first. For a pad that was not connected both states are
            // zero and nothing is posted.
            ComparePad(queue, pad, now);
            if (s_state.padConnected[pad]) {
                s_state.padConnected[pad] = false;
                Post(queue, EVENT_GAMEPAD_DISCONNECT, &pad, sizeof(pad));
            }
        }
    }
}

namespace {
// Lets the listener poll hand its records to the same translation, with the queue passed through
// the untyped argument. The translation frees their payloads as well.
void DeliverRecord(const OsMsg* record, void* queue) {
    EventOsTranslate(record, static_cast<CEvtQueue*>(queue));
}
}  // namespace

void EventOsPoll(CEvtQueue* queue) {
    // Without the platform's input layer (no window yet) there is nothing
    // to read, and the pads are not opened behind its back.
    if (s_source == &s_platform && !OsInputIsStarted())
        return;
    uint32_t quit = 0;
    // Pumps until nothing is left or a quit is seen; records already gathered are still translated
    // after a quit.
    while (!quit && s_source->pump(&quit)) {
    }
    // The platform's translation writes only the fields a record uses: each
    // record starts clean, so none inherits the payload freed before it.
    OsMsg record{};
    while (s_source->getRecord(&record)) {
        EventOsTranslate(&record, queue);
        record = OsMsg{};
    }
    EventOsPollGamepads(queue);
    if (s_source == &s_platform)
        OsInputPollListeners(DeliverRecord, queue);
    // Posted last, because a context refuses further messages once EVENT_QUIT is queued; the input
    // of this poll would be lost behind it.
    if (quit)
        queue->Post(EVENT_QUIT, 0, nullptr);
}

// Makes a held button hold the mouse lock until it is released or the capture is lost. At least
// one button must be down according to the processed events.
void EventOsMouseLockButton(uint32_t button, CEvtQueue* queue) {
    ASSERT_TEXT(s_asyncState.buttonState, "s_asyncState.buttonState");
    // The event being handled may be older than the OS state: if the button has already gone up,
    // no lock is taken, since no release would follow to end it.
    if (button >= EVENT_BUTTONS || !(s_state.buttons & (1u << button)))
        return;
    if (s_state.lockMask & (1u << button))
        return;
    // Only the first holding button takes the lock and posts the event; further ones just add
    // their bit. If the source refuses, nothing has changed.
    if (!s_state.lockMask) {
        if (!s_source->mouseLock())
            return;
        uint32_t locked = 0;
        Post(queue, EVENT_MOUSE_LOCK, &locked, sizeof(locked));
    }
    s_state.lockMask |= 1u << button;
}

// Brings s_asyncState up to a processed event. For the ids handled here the payload must be
// present and complete. EVENT_MOUSE_MOVE_RAW is left out on purpose of its content: its x and y
// are deltas and would overwrite the pointer position.
void EventInputUpdate(uint32_t id, const void* payload) {
    switch (id) {
        case EVENT_DPI_CHANGED:
            std::memcpy(s_asyncState.dpi, payload, sizeof(s_asyncState.dpi));
            break;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            EventKeyPayload key;
            std::memcpy(&key, payload, sizeof(key));
            // Set and Clear do not check the range themselves.
            if (key.code < EVENT_KEYS) {
                if (id == EVENT_KEY_DOWN)
                    s_asyncState.keys.Set(key.code);
                else
                    s_asyncState.keys.Clear(key.code);
            }
            // Taken over as the event recorded them rather than derived from the keys, so both
            // views follow the same rule.
            s_asyncState.modifiers = key.modifiers;
            break;
        }
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL: {
            EventMousePayload mouse;
            std::memcpy(&mouse, payload, sizeof(mouse));
            s_asyncState.x = mouse.x;
            s_asyncState.y = mouse.y;
            s_asyncState.buttonState = mouse.held;
            break;
        }
        case EVENT_WINDOW_SIZE:
            std::memcpy(s_asyncState.size, payload, sizeof(s_asyncState.size));
            break;
        default:
            break;
    }
}

// Answers for the events processed so far, not for the keyboard at this moment.
bool EventIsKeyDown(uint32_t key) {
    ASSERT_TEXT(key < EVENT_KEYS, "key < KEYS");
    return s_asyncState.keys.Has(key);
}

bool EventIsButtonDown(uint32_t button) {
    ASSERT_TEXT(button < EVENT_BUTTONS, "button < BUTTONS");
    return (s_asyncState.buttonState >> button) & 1;
}

uint32_t EventGetModifiers() {
    return s_asyncState.modifiers;
}

// x is infinite after a processed press that came while the mouse was locked, so callers must be
// ready for a value outside the window.
void EventGetPointer(float out[2]) {
    out[0] = s_asyncState.x;
    out[1] = s_asyncState.y;
}

// Both values are 0 until an EVENT_DPI_CHANGED has been processed.
void EventGetDpi(uint32_t out[2]) {
    out[0] = s_asyncState.dpi[0];
    out[1] = s_asyncState.dpi[1];
}

void EventGetWindowSize(uint32_t out[2]) {
    out[0] = s_asyncState.size[0];
    out[1] = s_asyncState.size[1];
}

// May be ahead of the processed events, since translating a state record already sets it.
uint32_t EventGetImeOpen() {
    return s_asyncState.imeOpen;
}

uint32_t EventGetImeMode() {
    return s_asyncState.imeMode;
}

// Takes the same three words as the EVENT_IME_STATE payload; the first one is not kept.
void EventSetImeState(const uint32_t record[3]) {
    ASSERT_TEXT(record, "record");
    s_asyncState.imeOpen = record[1];
    s_asyncState.imeMode = record[2];
}

// Asks the source directly instead of the tracked state. Caps lock is the one key it answers for;
// other keys end in FATAL_SWITCH.
bool EventGetKeyAsyncState(uint32_t key) {
    ASSERT_TEXT(key < EVENT_KEYS, "key < KEYS");
    if (key != OS_KEY_CAPS_LOCK)
        FATAL_SWITCH(key);
    return s_source->capsLock();
}
