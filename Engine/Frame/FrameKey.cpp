// Keyboard focus and key routing. See Engine/Frame/FrameKey.h.
//
// Registrations and held keys are few (tens), so they sit in plain arrays in
// registration and press order and are searched linearly; each frame counts
// its own entries so that destroying or disabling a frame without any costs
// nothing. Deliveries detach their entries before sending, and re-test frame
// ids after every call out: a handler may destroy frames or move the focus
// from inside any message.
#include "Engine/Frame/FrameKey.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameInt.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Key codes that get special treatment below. KEY_F1 to KEY_F12 is an inclusive range, 32 to 43,
// tested with two comparisons in Beats, so the twelve codes must stay contiguous.
constexpr uint32_t KEY_ALT = 0;
constexpr uint32_t KEY_CTRL = 1;
constexpr uint32_t KEY_SHIFT = 2;
constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t KEY_F1 = 32;
constexpr uint32_t KEY_F12 = 43;

// Serves both registration lists. Entries in the key list always carry FRAME_KEY_REGISTERED in
// flags, while character entries keep the caller's flags unchanged and use FRAME_KEY_CHAR as their
// key.
struct Reg {
    uint32_t key;
    uint32_t flags;
    Frame* frame;
};

// One key-down that was delivered and still owes its receiver a key-up. osKey is the key that was
// pressed and finds the entry on release; code is what the receiver was told, which differs when a
// remapped binding won.
struct Held {
    uint32_t osKey;
    uint32_t code;
    uint32_t flags;
    Frame* frame;
    FrameId id;  // outlives a frame that an earlier message destroys
};

// A possible receiver while a key is being routed. A null frame means none yet, and the focus
// enters the contest with flags 0, so it never counts as registered.
struct Candidate {
    Frame* frame;
    uint32_t flags;
};

// modal and modalFocus are parallel: entry i of one belongs to entry i of the other, so both must
// be pushed and erased together. A frame's key.regs equals its entries in keys plus chars, and its
// key.held equals its entries in dispatch.
struct State {
    Frame* focus = nullptr;
    std::vector<Frame*> modal;       // oldest first
    std::vector<Frame*> modalFocus;  // the focus when each modal frame opened
    std::vector<Reg> keys;           // in registration order
    std::vector<Reg> chars;          // at most one per frame
    std::vector<uint32_t> down;      // OS keys held
    std::vector<Held> dispatch;      // deliveries not yet released, in press order
    // Indexed by the OS key and holding the key code it also acts as. The identity table means no
    // remapping.
    uint32_t remap[FRAME_KEYS];
    uint32_t modifiers = 0;
    bool badPayloadLogged = false;
    State() {
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            remap[k] = k;
    }
};
State s_key;

// The FRAME_STATE_VISIBILITY bit means hidden when set. One hidden ancestor hides the whole
// branch, so the walk goes up to the root.
bool IsVisible(const Frame* frame) {
    for (; frame; frame = frame->relation.m_parent)
        if (frame->state & FRAME_STATE_VISIBILITY)
            return false;
    return true;
}

// With a modal frame open, only the newest one and its descendants may receive registered keys.
// The focused frame is exempt, so it can take input even when it lies outside that branch.
bool InsideTopModal(const Frame* frame) {
    if (s_key.modal.empty() || frame == s_key.focus)
        return true;
    for (const Frame* f = frame; f; f = f->relation.m_parent)
        if (f == s_key.modal.back())
            return true;
    return false;
}

bool Usable(const Frame* frame) {
    return frame && IsVisible(frame) && FrameRecordEnabledInTree(frame) && InsideTopModal(frame);
}

uint32_t DrawKey(Frame* frame) {
    uint32_t count;
    FrameCacheDrawList(&count);
    return frame->cache;
}

// Whether candidate c beats the current receiver b for key k.
bool Beats(uint32_t k, const Candidate& b, const Candidate& c) {
    // These two tests are ordered: an unusable challenger loses even against nothing, and a usable
    // one beats a null or unusable receiver. That is how the first usable registration replaces
    // the empty starting candidate.
    if (!Usable(c.frame))
        return false;
    if (!Usable(b.frame))
        return true;
    // The rules below run from strongest to weakest and the first that tells the two apart
    // decides. A flag held by both or by neither cancels out in the XOR and leaves the choice to
    // the next rule.
    const uint32_t differ = b.flags ^ c.flags;
    // For function keys a registration beats the focus outright. With key 32, a focus with flags 0
    // loses to a registered frame, whereas for key 31 the same pair falls through to the override
    // and focus rules.
    if (k >= KEY_F1 && k <= KEY_F12 && (differ & FRAME_KEY_REGISTERED))
        return c.flags & FRAME_KEY_REGISTERED;
    if (differ & FRAME_KEY_OVERRIDE_FOCUS)
        return c.flags & FRAME_KEY_OVERRIDE_FOCUS;
    if (b.frame == s_key.focus)
        return false;
    if (c.frame == s_key.focus)
        return true;
    // A registration for an exact modifier combination is more specific than one that accepts any,
    // so it wins whatever the drawing order.
    if (differ & FRAME_KEY_ANY_MODIFIERS)
        return !(c.flags & FRAME_KEY_ANY_MODIFIERS);
    // The comparison is strict, so on equal values the current receiver stays. Since lookups scan
    // in registration order, the earlier registration wins a tie.
    return DrawKey(c.frame) > DrawKey(b.frame);
}

// The best registration of key k under modifiers m, or none.
Candidate KeyLookup(uint32_t k, uint32_t m) {
    Candidate best{nullptr, 0};
    for (const Reg& reg : s_key.keys) {
        if (reg.key != k)
            continue;
        // The match is on the whole modifier set, not a subset: a registration with only
        // FRAME_KEY_CTRL fires for Ctrl alone and not for Ctrl with Shift. FRAME_KEY_ANY_MODIFIERS
        // skips the test.
        if (!(reg.flags & FRAME_KEY_ANY_MODIFIERS)) {
            // A modifier key registered alone counts itself as held.
            const uint32_t want =
                ((reg.flags & FRAME_KEY_ALT) || k == KEY_ALT ? FRAME_MOD_ALT : 0) |
                ((reg.flags & FRAME_KEY_CTRL) || k == KEY_CTRL ? FRAME_MOD_CTRL : 0) |
                ((reg.flags & FRAME_KEY_SHIFT) || k == KEY_SHIFT ? FRAME_MOD_SHIFT : 0);
            if (m != want)
                continue;
        }
        const Candidate c{reg.frame, reg.flags};
        if (Beats(k, best, c))
            best = c;
    }
    return best;
}

void KeySend(Frame* frame, uint32_t msgId, uint32_t code, uint32_t word, uint32_t modifiers) {
    // The record lives on this stack frame, so its address is good only until the send returns.
    FrameMsgKey record{code, word, modifiers};
    FrameSendTop(frame, msgId, reinterpret_cast<uintptr_t>(&record), 0);
}

// Takes the focus from its frame (no frame gets it).
void DropFocus() {
    Frame* old = s_key.focus;
    if (!old)
        return;
    // The focus is cleared before anything is called, so a handler that asks for the focus sees
    // none and may set a new one without it being overwritten here.
    s_key.focus = nullptr;
    FrameStateChange(old, 0, FRAME_STATE_KEY_FOCUS, 0);
    FrameSendTop(old, FRAME_MSG_KEY_FOCUS, 0, 0);
}

void KeySetFocus(Frame* frame) {
    if (frame == s_key.focus || (frame && !IsVisible(frame)))
        return;
    // The id is taken while the frame is known to exist. DropFocus sends a message whose handler
    // may destroy the frame, after which only the id can be tested.
    const FrameId id = frame ? frame->msg.m_id : 0;
    DropFocus();
    if (frame && (s_key.focus || !CMsg::Validate(id)))
        return;  // a handler of the lost focus moved it on, or destroyed the new frame
    s_key.focus = frame;
    if (!frame)
        return;
    FrameStateChange(frame, FRAME_STATE_KEY_FOCUS, 0, 0);
    FrameSendTop(frame, FRAME_MSG_KEY_FOCUS, 1, 0);
}

// Detaches the frame's deliveries, then tells it each one is withdrawn.
void KeyWithdraw(Frame* frame) {
    if (!frame->key.held)
        return;
    // The entries move to a local list first, because a handler run by the sends below may change
    // s_key.dispatch and invalidate an iterator into it.
    std::vector<Held> mine;
    for (auto it = s_key.dispatch.begin(); it != s_key.dispatch.end();) {
        if (it->frame == frame) {
            mine.push_back(*it);
            it = s_key.dispatch.erase(it);
        } else {
            ++it;
        }
    }
    frame->key.held = 0;
    const FrameId id = frame->msg.m_id;
    for (const Held& held : mine) {
        if (!CMsg::Validate(id))
            return;
        // The word 0 marks a withdrawn key; a real release in FrameKeyUp sends 1. The OS key stays
        // in s_key.down, so its later release finds no delivery left and sends nothing more.
        KeySend(frame, FRAME_MSG_KEY_UP, held.code, 0, 0);
    }
}

// Removes the frame's entries that match accepts, keeping the order of the rest, on which ties in
// Beats depend. The predicate also lowers key.regs, so the count follows each removal and callers
// must not adjust it themselves.
void RemoveRegs(std::vector<Reg>* list, Frame* frame, bool (*match)(const Reg&, uint32_t, uint32_t),
                uint32_t key, uint32_t flags) {
    auto end = std::remove_if(list->begin(), list->end(), [&](const Reg& reg) {
        if (reg.frame != frame || !match(reg, key, flags))
            return false;
        --frame->key.regs;
        return true;
    });
    list->erase(end, list->end());
}

bool MatchAll(const Reg&, uint32_t, uint32_t) {
    return true;
}

bool MatchExact(const Reg& reg, uint32_t key, uint32_t flags) {
    return reg.key == key && (reg.flags & ~FRAME_KEY_REGISTERED) == flags;
}

bool MatchKey(const Reg& reg, uint32_t key, uint32_t) {
    return reg.key == key;
}

void Character(uint32_t ch, uint32_t repeat, uint32_t modifiers, bool fromInputMethod) {
    if (!fromInputMethod) {
        Candidate best{nullptr, 0};
        for (const Reg& reg : s_key.chars) {
            const Candidate c{reg.frame, reg.flags};
            if (Beats(FRAME_KEY_CHAR, best, c))
                best = c;
        }
        // A registered character receiver consumes the character even if it did not ask for
        // repeats: the repeat is dropped rather than passed on to the focus.
        if (best.frame) {
            if (!repeat || (best.flags & FRAME_KEY_REPEAT))
                KeySend(best.frame, FRAME_MSG_CHAR, ch, repeat, modifiers);
            return;
        }
    }
    Frame* focus = s_key.focus;
    if (!focus || !IsVisible(focus) || !FrameRecordEnabledInTree(focus))
        return;
    // A character whose key went elsewhere (a hot key) is not typed here.
    if (!fromInputMethod && !focus->key.held)
        return;
    KeySend(focus, FRAME_MSG_CHAR, ch, repeat, modifiers);
}

}  // namespace

void FrameKeyDown(uint32_t k, uint32_t repeat, uint32_t modifiers) {
    if (!repeat && FrameGamepadKey(k, true))
        return;
    if (k == KEY_ESCAPE && FrameMouseEscape())
        return;
    if (!repeat) {
        if (std::find(s_key.down.begin(), s_key.down.end(), k) != s_key.down.end())
            return;  // its release was lost; the next key up releases the first delivery
        s_key.down.push_back(k);
    }
    // The focus is the receiver to beat. A registration by the focused frame itself usually does
    // not replace it, so the flags stay 0 and repeats reach it without FRAME_KEY_REPEAT.
    Candidate receiver{s_key.focus, 0};
    Candidate reg = KeyLookup(k, modifiers);
    uint32_t code = k;
    if (reg.frame && Beats(k, receiver, reg))
        receiver = reg;
    // The key's own code is tried first, then its remapped one, which must beat the winner so far.
    // With remap[5] = 12, pressing 5 can reach a frame registered for 12; that frame is sent code
    // 12, while the delivery is filed under OS key 5.
    if (k < FRAME_KEYS && s_key.remap[k] != k) {
        reg = KeyLookup(s_key.remap[k], modifiers);
        if (reg.frame && Beats(k, receiver, reg)) {
            receiver = reg;
            code = s_key.remap[k];
        }
    }
    // The focus may have got here without passing through Usable, because Beats runs only when a
    // registration was found. A hidden or disabled focus therefore has to be rejected here.
    if (!receiver.frame || (receiver.frame == s_key.focus && !IsVisible(s_key.focus)) ||
        (receiver.frame == s_key.focus && !FrameRecordEnabledInTree(s_key.focus)))
        return;
    if (repeat && receiver.frame != s_key.focus && !(receiver.flags & FRAME_KEY_REPEAT))
        return;
    // The delivery is recorded before the message goes out. If the handler destroys or disables
    // the receiver, KeyWithdraw must already find the entry and the count. Repeats add nothing, as
    // one release ends the whole press.
    if (!repeat) {
        s_key.dispatch.push_back(
            {k, code, receiver.flags, receiver.frame, receiver.frame->msg.m_id});
        ++receiver.frame->key.held;
    }
    KeySend(receiver.frame, FRAME_MSG_KEY_DOWN, code, repeat, modifiers);
}

void FrameKeyUp(uint32_t k, uint32_t modifiers) {
    if (FrameGamepadKey(k, false))
        return;
    auto entry = std::find(s_key.down.begin(), s_key.down.end(), k);
    if (entry == s_key.down.end())
        return;
    s_key.down.erase(entry);
    // Entries leave the dispatch list and the counts before any message is sent, so a handler that
    // triggers KeyWithdraw cannot cause a second key-up for the same press.
    std::vector<Held> released;
    for (auto it = s_key.dispatch.begin(); it != s_key.dispatch.end();) {
        if (it->osKey == k) {
            released.push_back(*it);
            --it->frame->key.held;
            it = s_key.dispatch.erase(it);
        } else {
            ++it;
        }
    }
    for (const Held& held : released)
        if (CMsg::Validate(held.id))
            KeySend(held.frame, FRAME_MSG_KEY_UP, held.code, 1, modifiers);
}

namespace {

uint32_t PayloadWord(const void* payload, uint32_t index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(payload) + 4 * index, sizeof(word));
    return word;
}

// The strings after a header: the payload is copied by the event queue with
// no alignment promised for UTF-16, so they are read in place only when
// aligned, else from a copy.
const char16_t* PayloadText(const void* payload, uint32_t headerBytes, uint32_t bytes,
                            std::vector<char16_t>* copy, uint32_t* units) {
    *units = (bytes - headerBytes) / 2;
    // The unit count rounds down: with a 32-byte header and 45 bytes in all, 13 bytes remain,
    // giving 6 units and ignoring the odd byte.
    const uint8_t* at = static_cast<const uint8_t*>(payload) + headerBytes;
    if (reinterpret_cast<uintptr_t>(at) % alignof(char16_t) == 0)
        return reinterpret_cast<const char16_t*>(at);
    // The extra unit is zeroed by resize and terminates the copy. Text read in place gets no such
    // terminator, so readers must go by the unit count.
    copy->resize(*units + 1);
    std::memcpy(copy->data(), at, *units * 2);
    return copy->data();
}

// Input-method events go to the keyboard focus as its messages 24 to 31.
// Payloads are outside data: a short one is dropped, and every pointer
// handed on stays inside the payload.
bool ImeInput(uint32_t eventId, const void* payload, uint32_t bytes) {
    Frame* focus = s_key.focus;
    const bool deliver = focus && IsVisible(focus) && FrameRecordEnabledInTree(focus);
    // Must outlive the sends below, since a record's text pointer may point into it. Handlers can
    // use those pointers only during the message.
    std::vector<char16_t> copy;
    // Returning true means the event is an input-method one and is finished with, even when it was
    // dropped for lack of a usable focus or enough bytes. Only an unknown event returns false and
    // goes on to key handling.
    switch (eventId) {
        case EVENT_IME_CANDIDATE_CHANGE:
        case EVENT_IME_CANDIDATE_OPEN: {
            FrameMsgImeCandidate record{};
            if (!deliver || !payload || bytes < sizeof(record.words))
                return true;
            for (uint32_t i = 0; i < 8; ++i)
                record.words[i] = PayloadWord(payload, i);
            record.strings =
                PayloadText(payload, sizeof(record.words), bytes, &copy, &record.stringUnits);
            FrameSendTop(focus,
                         eventId == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN
                                                             : FRAME_MSG_IME_CANDIDATE_CHANGE,
                         reinterpret_cast<uintptr_t>(&record), 0);
            return true;
        }
        case EVENT_IME_CANDIDATE_CLOSE:
            if (deliver)
                FrameSendTop(focus, FRAME_MSG_IME_CANDIDATE_CLOSE, 0, 0);
            return true;
        case EVENT_IME_STATE: {
            if (!deliver || !payload || bytes < 12)
                return true;
            // The first word is skipped, yet 12 bytes are required because the third word is read.
            const uint32_t words[2] = {PayloadWord(payload, 1), PayloadWord(payload, 2)};
            FrameSendTop(focus, FRAME_MSG_INPUT_LANGUAGE, reinterpret_cast<uintptr_t>(words), 0);
            return true;
        }
        case EVENT_IME_PRIVATE: {
            FrameMsgImeReading record{};
            if (!deliver || !payload || bytes < sizeof(record.words))
                return true;
            for (uint32_t i = 0; i < 4; ++i)
                record.words[i] = PayloadWord(payload, i);
            // A zero second word means there is no reading to show, so the focus gets the same
            // close message as at the end of a composition.
            if (!record.words[1]) {
                FrameSendTop(focus, FRAME_MSG_IME_READING_CLOSE, 0, 0);
                return true;
            }
            record.strings =
                PayloadText(payload, sizeof(record.words), bytes, &copy, &record.stringUnits);
            FrameSendTop(focus, FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&record), 0);
            return true;
        }
        case EVENT_IME_COMPOSITION_END:
            if (deliver)
                FrameSendTop(focus, FRAME_MSG_IME_READING_CLOSE, 0, 0);
            return true;
        case EVENT_IME_COMPOSITION_START: {
            if (!deliver || !payload || bytes < 12)
                return true;
            const uint32_t words[3] = {PayloadWord(payload, 0), PayloadWord(payload, 1),
                                       PayloadWord(payload, 2)};
            FrameSendTop(focus, FRAME_MSG_IME_COMPOSITION_CURSOR,
                         reinterpret_cast<uintptr_t>(words), 0);
            return true;
        }
        case EVENT_IME_COMPOSITION: {
            // The input-method layer's block: {start, end, cursor, composing,
            // interim, clause count, text bytes, clause bytes}, the text with
            // its terminator, then the clauses.
            constexpr uint32_t HEADER = 32;
            if (!deliver || !payload || bytes < HEADER)
                return true;
            const uint32_t clauseCount = PayloadWord(payload, 5);
            const uint32_t textBytes = PayloadWord(payload, 6);
            const uint32_t clauseBytes = PayloadWord(payload, 7);
            // The sizes must add up exactly, and the sums are done in 64 bits so that huge values
            // cannot wrap and pass. For example, 10 text bytes and 2 clauses need 24 clause bytes
            // and a payload of 32 + 10 + 24 = 66.
            if (uint64_t(HEADER) + textBytes + clauseBytes != bytes || textBytes % 2 ||
                uint64_t(clauseCount) * 12 != clauseBytes)
                return true;
            FrameMsgImeComposition record{};
            record.caret = PayloadWord(payload, 0);
            record.anchor = PayloadWord(payload, 1);
            record.word2 = PayloadWord(payload, 2);
            record.composing = PayloadWord(payload, 3);
            record.target = PayloadWord(payload, 4);
            uint32_t units = 0;
            // The total passed ends at the text, so the clauses are not counted as characters. 10
            // text bytes give 5 units, and trimming the terminator leaves a length of 4.
            record.text = PayloadText(payload, HEADER, HEADER + textBytes, &copy, &units);
            while (units && record.text[units - 1] == 0)
                --units;
            record.textLength = units;
            // The clauses are copied because they follow text of any even length and may not be
            // aligned for 32-bit reads: after 10 text bytes they start at offset 42. With no
            // clauses, record.clauses keeps its null value.
            std::vector<uint32_t> clauses(size_t(clauseCount) * 3);
            if (clauseCount) {
                std::memcpy(clauses.data(),
                            static_cast<const uint8_t*>(payload) + HEADER + textBytes, clauseBytes);
                record.clauses = clauses.data();
            }
            record.clauseCount = clauseCount;
            FrameSendTop(focus, FRAME_MSG_IME_COMPOSITION, reinterpret_cast<uintptr_t>(&record), 0);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// Returns whether the event was one of the keyboard's, not whether a frame received it. Malformed
// events also return true, and one shared flag limits the log to the first of them.
bool FrameKeyInput(uint32_t eventId, const void* payload, uint32_t bytes) {
    if (ImeInput(eventId, payload, bytes))
        return true;
    if (eventId != EVENT_KEY_DOWN && eventId != EVENT_KEY_UP && eventId != EVENT_CHAR &&
        eventId != EVENT_IME_CHAR)
        return false;
    EventKeyPayload key{};
    const bool isKey = eventId == EVENT_KEY_DOWN || eventId == EVENT_KEY_UP;
    if (!payload || bytes < sizeof(key)) {
        if (!s_key.badPayloadLogged)
            LogMsg(LOG_ERROR, "Frame: key event %u with a short payload (%u bytes) ignored",
                   eventId, bytes);
        s_key.badPayloadLogged = true;
        return true;
    }
    std::memcpy(&key, payload, sizeof(key));
    // Only real key events are bounded by FRAME_KEYS, since character events carry a character in
    // the same field.
    if (isKey && key.code >= FRAME_KEYS) {
        if (!s_key.badPayloadLogged)
            LogMsg(LOG_ERROR, "Frame: key event with key code %u out of range ignored", key.code);
        s_key.badPayloadLogged = true;
        return true;
    }
    // Input-method characters leave the stored modifiers alone, so FrameGetKeyModifiers keeps
    // reporting those of the last valid key or ordinary character event.
    if (eventId != EVENT_IME_CHAR)
        s_key.modifiers = key.modifiers;
    switch (eventId) {
        case EVENT_KEY_DOWN:
            FrameKeyDown(key.code, key.repeat, key.modifiers);
            break;
        case EVENT_KEY_UP:
            FrameKeyUp(key.code, key.modifiers);
            break;
        default:
            Character(key.code & 0xffff, key.repeat, key.modifiers, eventId == EVENT_IME_CHAR);
            break;
    }
    return true;
}

void FrameKeyCreated(Frame* frame) {
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    // The current focus is saved before it is dropped, so that destroying this modal frame can
    // give it back. The two pushes keep the lists parallel.
    s_key.modal.push_back(frame);
    s_key.modalFocus.push_back(s_key.focus);
    DropFocus();
}

void FrameKeyDestroyed(Frame* frame) {
    const FrameId id = frame->msg.m_id;
    // The search runs from the newest modal frame. The reverse iterator becomes a forward index:
    // with three entries and a match on the last, rend() - modal is 3 and the index is 2.
    auto modal = std::find(s_key.modal.rbegin(), s_key.modal.rend(), frame);
    if (modal != s_key.modal.rend()) {
        const size_t index = size_t(s_key.modal.rend() - modal) - 1;
        Frame* saved = s_key.modalFocus[index];
        // Both entries are erased before the focus moves, so handlers called by KeySetFocus
        // already see the next older modal frame as the top one.
        s_key.modal.erase(s_key.modal.begin() + ptrdiff_t(index));
        s_key.modalFocus.erase(s_key.modalFocus.begin() + ptrdiff_t(index));
        KeySetFocus(saved);
        if (saved == nullptr && s_key.focus == frame)
            DropFocus();
    } else if (s_key.focus == frame) {
        DropFocus();
    }
    // The focus messages above may have led to the frame's destruction. Once its id is gone,
    // nothing of it may be touched.
    if (!CMsg::Validate(id))
        return;
    if (s_key.focus == frame)
        DropFocus();  // a handler gave the dying frame the focus again
    // An open modal frame may have saved this frame as the focus to restore. Clearing it means
    // that modal frame will restore no focus instead of using a dangling pointer.
    for (Frame*& saved : s_key.modalFocus)
        if (saved == frame)
            saved = nullptr;
    if (frame->key.regs) {
        RemoveRegs(&s_key.keys, frame, MatchAll, 0, 0);
        RemoveRegs(&s_key.chars, frame, MatchAll, 0, 0);
    }
    KeyWithdraw(frame);
}

void FrameKeyStateChanged(Frame* frame, uint32_t before) {
    const uint32_t changed = before ^ frame->state;
    const FrameId id = frame->msg.m_id;
    // The focus itself is tested rather than the changed frame, because hiding an ancestor hides
    // the focus too.
    if ((changed & FRAME_STATE_VISIBILITY) && s_key.focus && !IsVisible(s_key.focus))
        DropFocus();
    // Passes only when the disabled bit has just been set, not when it was cleared or was set
    // before. The id is tested first because DropFocus may have run a handler that destroyed the
    // frame.
    if (CMsg::Validate(id) && (frame->state & changed & FRAME_STATE_DISABLED))
        KeyWithdraw(frame);
}

uint32_t FrameKeyCount(const Frame* frame) {
    // Covers key and character registrations and undelivered releases. Holding the focus or being
    // modal is not counted.
    return frame->key.regs + frame->key.held;
}

// The bindings stay: the preferences hand them over once, maybe before the start.
void FrameKeyReset() {
    ASSERT_TEXT(s_key.keys.empty() && s_key.chars.empty() && s_key.dispatch.empty() && !s_key.focus,
                "every frame dropped its keys");
    // Assigning a fresh State would put the identity table back, so the bindings are carried
    // across in a local copy.
    uint32_t remap[FRAME_KEYS];
    std::memcpy(remap, s_key.remap, sizeof(remap));
    s_key = State{};
    std::memcpy(s_key.remap, remap, sizeof(remap));
}

void FrameSetKeyFocus(FrameId frameId) {
    KeySetFocus(frameId ? FrameGet(frameId) : nullptr);
}

FrameId FrameGetKeyFocus() {
    return s_key.focus ? s_key.focus->msg.m_id : 0;
}

void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    ASSERT_TEXT(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    // An identical registration is not added twice, and one that accepts any modifiers already
    // covers every narrower request for that key, even if the new flags differ otherwise.
    for (const Reg& reg : s_key.keys)
        if (reg.frame == frame && reg.key == key &&
            (reg.flags == (flags | FRAME_KEY_REGISTERED) || (reg.flags & FRAME_KEY_ANY_MODIFIERS)))
            return;
    // A registration for any modifiers replaces the frame's narrower ones for the same key, so one
    // press does not match several entries of the same frame.
    if (flags & FRAME_KEY_ANY_MODIFIERS)
        RemoveRegs(&s_key.keys, frame, MatchKey, key, 0);
    s_key.keys.push_back({key, flags | FRAME_KEY_REGISTERED, frame});
    ++frame->key.regs;
}

void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    ASSERT_TEXT(frameId, "frameId");
    // The flags must equal those given at registration. FRAME_KEY_REGISTERED is masked out on both
    // sides because it was added internally.
    RemoveRegs(&s_key.keys, FrameGet(frameId), MatchExact, key, flags & ~FRAME_KEY_REGISTERED);
}

void FrameRegisterCharInput(FrameId frameId, uint32_t flags) {
    ASSERT_TEXT(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    // Removing first keeps the list at one entry per frame. Registering again therefore updates
    // the flags but moves the frame to the end of the order.
    RemoveRegs(&s_key.chars, frame, MatchAll, 0, 0);
    s_key.chars.push_back({FRAME_KEY_CHAR, flags, frame});
    ++frame->key.regs;
}

void FrameUnregisterCharInput(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    RemoveRegs(&s_key.chars, FrameGet(frameId), MatchAll, 0, 0);
}

void FrameUnregisterAllKeys(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    // Deliveries in progress are left alone, so a key the frame already received still sends its
    // key-up on release.
    RemoveRegs(&s_key.keys, frame, MatchAll, 0, 0);
    RemoveRegs(&s_key.chars, frame, MatchAll, 0, 0);
}

void FrameSetKeyRemap(uint32_t count, const uint32_t* table) {
    ASSERT_TEXT(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    // Copies the full table whatever count says, so table must hold FRAME_KEYS entries. It is
    // stored before the broadcast so that handlers read the new bindings.
    std::memcpy(s_key.remap, table, sizeof(s_key.remap));
    if (FrameRoot())  // the preferences may hand the bindings over before the start
        FrameBroadcastInternal(FRAME_MSG_KEY_BINDINGS, 0, 0);
}

void FrameApplyKeyBindings(const uint32_t* keys, uint32_t count) {
    if (!keys || count != FRAME_KEYS) {
        LogMsg(LOG_ERROR, "Frame: key bindings of %u entries ignored (want %u)", count, FRAME_KEYS);
        return;
    }
    FrameSetKeyRemap(count, keys);
}

void FrameGetKeyRemap(uint32_t count, uint32_t* table) {
    ASSERT_TEXT(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    std::memcpy(table, s_key.remap, sizeof(s_key.remap));
}

bool FrameEnumOsKey(uint32_t key, uint32_t* enumIndex, uint32_t* osKey) {
    ASSERT_TEXT(enumIndex, "enumIndex");
    ASSERT_TEXT(osKey, "osKey");
    // Start with *enumIndex at 0 and call until false. If keys 5 and 12 both map to 12, asking for
    // 12 gives 5 and index 6, then 12 and index 13, then false with both outputs unchanged.
    for (uint32_t k = *enumIndex; k < FRAME_KEYS; ++k) {
        if (s_key.remap[k] == key) {
            *osKey = k;
            *enumIndex = k + 1;
            return true;
        }
    }
    return false;
}

uint32_t FrameGetKeyModifiers() {
    return s_key.modifiers;
}
