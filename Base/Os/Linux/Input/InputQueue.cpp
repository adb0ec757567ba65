// The message queue of the game window and the translation of queued
// messages into OS input records. See Base/Os/Input.h.
//
// Queue: messages [0, count) are queued, [0, readPos) already read.
// closeIndex is the index of a queued WM_CLOSE or -1. mark[] holds the
// count at each of the two latest frame trims, so a trim can drop what was
// queued two trims ago even when it was never read.
#include "Base/Os/Linux/Input/InputInternal.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

namespace {

// Buffers window messages and turns them, one at a time, into the records the game reads.
// OsInputWindowMessage and OsInputPostMessage append, OsInputGetMsg feeds the oldest unread
// messages to OsInputTranslate until one yields a record, and OsInputEndFrame drops what was read
// or has grown old. Translation also updates the shared OsInputState (held buttons, leave
// tracking, screen size), so messages must be translated in the order they came. A payload belongs
// to the queue until its message is read.
struct Queue {
    TArray<OsQueuedMsg> msgs;
    unsigned readPos = 0;
    int closeIndex = -1;
    unsigned mark[2] = {0, 0};
    unsigned toggle = 0;
};

Queue& GetQueue() {
    static Queue s_queue;
    return s_queue;
}

OsInputState s_state = {0, false, false, 0, 0};
// Borrowed, not copied, so the layer must outlive its installation. OsInputReset leaves it in
// place.
const OsInputImeLayer* s_queueIme = nullptr;

// Frees no payloads: callers first take over or free those still queued. toggle may keep either
// value because both marks are equal afterwards.
void ResetQueue(Queue& queue) {
    queue.msgs.Trim(0);
    queue.readPos = 0;
    queue.mark[0] = queue.mark[1] = 0;
    queue.closeIndex = -1;
}

int32_t Low16(uint32_t value) {
    // Signed, because positions left of or above the window are negative: 0xFFFF is -1, not 65535.
    return static_cast<int16_t>(value & 0xFFFF);
}
int32_t High16(uint32_t value) {
    return static_cast<int16_t>(value >> 16);
}

uint32_t RepeatFlag(uint32_t lParam) {
    // Bit 30 of a key message's lParam is the previous key state, set when the key was already
    // down.
    return (lParam & (1u << 30)) ? OS_MSG_FLAG_REPEAT : 0;
}

bool IsImeMessage(uint32_t message) {
    switch (message) {
        case WM_INPUTLANGCHANGE:
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
        case WM_IME_COMPOSITION:
        case WM_IME_SETCONTEXT:
        case WM_IME_NOTIFY:
        case OS_WM_IME_NOTIFY:
            return true;
        default:
            return message >= OS_WM_IME_FIRST && message <= OS_WM_IME_LAST;
    }
}

// The button of a button message, and whether it goes down (1), up (0) or
// double-clicks (2); -1 when the message is no button message.
int ButtonOf(const OsQueuedMsg& msg, uint32_t* button) {
    switch (msg.message) {
        case WM_LBUTTONDOWN:
            *button = OS_MOUSE_LEFT;
            return 1;
        case WM_LBUTTONDBLCLK:
            *button = OS_MOUSE_LEFT;
            return 2;
        case WM_LBUTTONUP:
            *button = OS_MOUSE_LEFT;
            return 0;
        case WM_RBUTTONDOWN:
            *button = OS_MOUSE_RIGHT;
            return 1;
        case WM_RBUTTONDBLCLK:
            *button = OS_MOUSE_RIGHT;
            return 2;
        case WM_RBUTTONUP:
            *button = OS_MOUSE_RIGHT;
            return 0;
        case WM_MBUTTONDOWN:
            *button = OS_MOUSE_MIDDLE;
            return 1;
        case WM_MBUTTONDBLCLK:
            *button = OS_MOUSE_MIDDLE;
            return 2;
        case WM_MBUTTONUP:
            *button = OS_MOUSE_MIDDLE;
            return 0;
        // Both side buttons share these messages. The high half of wParam tells them apart: 1 is
        // the first, and any other value counts as the second.
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_XBUTTONUP:
            *button = (msg.wParam >> 16) == 1 ? OS_MOUSE_X1 : OS_MOUSE_X2;
            return msg.message == WM_XBUTTONUP ? 0 : msg.message == WM_XBUTTONDOWN ? 1 : 2;
        default:
            return -1;
    }
}

uint32_t TranslateButton(const OsQueuedMsg& msg, uint32_t button, int action, OsMsg* osMsg) {
    osMsg->x = Low16(msg.lParam);
    osMsg->y = Low16(msg.lParam >> 16);
    osMsg->value = button;
    const OsInputWindowOps& ops = OsInputGetWindowOps();
    if (action) {
        // Capture is taken with the first button down and kept until the last one is up, so
        // pressing and releasing a second button during a drag does not end it.
        if (!s_state.heldButtons)
            ops.setCapture(msg.hwnd);
        s_state.heldButtons |= 1u << button;
        osMsg->kind = OS_MSG_MOUSE_DOWN;
        osMsg->flags = action == 2 ? 1 : 0;
    } else {
        osMsg->kind = OS_MSG_MOUSE_UP;
        osMsg->flags = 0;
        // An up without a known down, as after a lost capture, is still reported but releases
        // nothing.
        if (s_state.heldButtons) {
            s_state.heldButtons &= ~(1u << button);
            // The bit is already cleared here, so a WM_CAPTURECHANGED caused by the release finds
            // no held button and is not reported as a lost capture.
            if (!s_state.heldButtons)
                ops.releaseCapture();
        }
    }
    return 1;
}

uint32_t TranslateKey(const OsQueuedMsg& msg, OsMsg* osMsg) {
    uint32_t key = OsInputKeyFromMessage(msg.wParam, msg.lParam);
    // Only the key-down is withheld; the matching key-up still yields a record.
    if (msg.message == WM_SYSKEYDOWN && (key == OS_KEY_ENTER || key == OS_KEY_F4))
        return 0;  // Alt+Enter and Alt+F4 stay with the system
    if (msg.wParam == VK_PROCESSKEY)
        return 0;  // the key went to the input method
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            osMsg->kind = OS_MSG_KEY_DOWN;
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            osMsg->kind = OS_MSG_KEY_UP;
            break;
        default:
            FATAL_SWITCH(input.message);
    }
    // A key without a code is reported too, as OS_KEY_UNKNOWN.
    osMsg->value = key;
    osMsg->flags = RepeatFlag(msg.lParam);
    return 1;
}

uint32_t TranslateChar(const OsQueuedMsg& msg, uint32_t kind, OsMsg* osMsg) {
    uint32_t ch = msg.wParam & 0xFFFF;
    // Control characters are no text: Enter (13), Tab (9) and Backspace (8) come through as key
    // records instead.
    if (ch < 32 || ch == 127)
        return 0;
    osMsg->kind = kind;
    osMsg->value = ch;
    osMsg->flags = RepeatFlag(msg.lParam);
    return 1;
}

void Zero(OsMsg* osMsg) {
    *osMsg = OsMsg{};
}

}  // namespace

OsInputState& OsInputGetState() {
    return s_state;
}

void OsInputSetImeLayer(const OsInputImeLayer* layer) {
    s_queueIme = layer;
}

bool OsInputHasImeLayer() {
    return s_queueIme != nullptr;
}

void OsInputImeSetText(const char16_t* text, unsigned count) {
    // The layer and this hook are both optional; without either the text is dropped silently. The
    // two setters below work alike.
    if (s_queueIme && s_queueIme->setText)
        s_queueIme->setText(text, count);
}

void OsInputImeSetCaretRect(int left, int top, int right, int bottom) {
    if (s_queueIme && s_queueIme->setCaretRect)
        s_queueIme->setCaretRect(left, top, right, bottom);
}

void OsInputImeSetSelection(unsigned caret, unsigned end, unsigned otherEnd) {
    if (s_queueIme && s_queueIme->setSelection)
        s_queueIme->setSelection(caret, end, otherEnd);
}

uint32_t OsInputTranslate(const OsQueuedMsg& msg, OsMsg* osMsg) {
    const OsInputWindowOps& ops = OsInputGetWindowOps();
    uint32_t button;
    // button is set only when the result is 0 or more, so it must not be read after -1.
    int action = ButtonOf(msg, &button);
    if (action >= 0)
        return TranslateButton(msg, button, action, osMsg);

    if (IsImeMessage(msg.message)) {
        if (s_queueIme && s_queueIme->translate)
            return s_queueIme->translate(msg, osMsg);
        MemFree(msg.payload);  // nobody to hand it to
        return 0;
    }

    // Several cases fill only the fields their kind uses and leave the rest of *osMsg as the
    // caller passed it, so a reader must look at kind before any other field.
    switch (msg.message) {
        case WM_MOVE:
            osMsg->kind = OS_MSG_WINDOW_MOVE;
            osMsg->x = Low16(msg.lParam);
            osMsg->y = High16(msg.lParam);
            return 1;
        case WM_SIZE:
            osMsg->kind = OS_MSG_WINDOW_SIZE;
            osMsg->x = Low16(msg.lParam);
            osMsg->y = High16(msg.lParam);
            return 1;
        case WM_ACTIVATE:
            osMsg->kind = OS_MSG_WINDOW_ACTIVATE;
            osMsg->value = (msg.wParam & 0xFFFF) ? 1 : 0;
            return 1;
        case WM_SETFOCUS:
            if (s_queueIme && s_queueIme->focusChanged)
                s_queueIme->focusChanged(msg.hwnd, true);
            osMsg->kind = OS_MSG_FOCUS_GAINED;
            return 1;
        case WM_KILLFOCUS:
            if (s_queueIme && s_queueIme->focusChanged)
                s_queueIme->focusChanged(msg.hwnd, false);
            osMsg->kind = OS_MSG_FOCUS_LOST;
            return 1;
        case WM_CLOSE:
            ops.destroyWindow(msg.hwnd);
            return 0;
        case WM_ACTIVATEAPP:
            osMsg->kind = OS_MSG_APP_ACTIVATE;
            osMsg->value = msg.wParam;
            return 1;
        case WM_DISPLAYCHANGE:
            // The halves are taken unsigned, unlike coordinates. The size is only remembered in
            // the shared state; no record results.
            s_state.screenWidth = msg.lParam & 0xFFFF;
            s_state.screenHeight = msg.lParam >> 16;
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            return TranslateKey(msg, osMsg);
        case WM_CHAR:
            return TranslateChar(msg, OS_MSG_CHAR, osMsg);
        case WM_TIMER:
            osMsg->kind = OS_MSG_TIMER;
            return 1;
        case WM_MOUSEMOVE:
            // In relative mode movement comes through OS_WM_MOUSE_RAW, which is ignored in the
            // other mode, so one movement is not reported twice.
            if (s_state.relative)
                return 0;
            // One request lasts until WM_MOUSELEAVE clears the flag. A refused request leaves it
            // false, so the next move asks again.
            if (!s_state.trackingLeave)
                s_state.trackingLeave = ops.trackLeave(msg.hwnd);
            osMsg->kind = OS_MSG_MOUSE_MOVE;
            osMsg->x = Low16(msg.lParam);
            osMsg->y = High16(msg.lParam);
            return 1;
        case WM_MOUSEWHEEL: {
            int32_t x = Low16(msg.lParam);
            int32_t y = High16(msg.lParam);
            // Wheel messages carry screen coordinates, unlike moves. When the window is gone they
            // cannot be converted and the message is dropped.
            if (!ops.screenToClient(msg.hwnd, &x, &y))
                return 0;
            osMsg->kind = OS_MSG_MOUSE_WHEEL;
            osMsg->x = x;
            osMsg->y = y;
            // The wheel step is signed: 0xFF88 in the high half is -120 and is stored as
            // 0xFFFFFF88, to be read back as a signed value.
            osMsg->value = static_cast<uint32_t>(High16(msg.wParam));
            return 1;
        }
        case WM_CAPTURECHANGED:
            if (!s_state.heldButtons)
                return 0;
            s_state.heldButtons = 0;
            osMsg->kind = OS_MSG_CAPTURE_LOST;
            return 1;
        case WM_DEVICECHANGE:
            if (msg.wParam != OS_DEVICE_ARRIVAL && msg.wParam != OS_DEVICE_REMOVE_COMPLETE)
                return 0;
            osMsg->kind = OS_MSG_DEVICE_CHANGE;
            osMsg->value = msg.wParam == OS_DEVICE_ARRIVAL ? 1 : 0;
            return 1;
        case WM_MOUSELEAVE:
            Zero(osMsg);
            osMsg->kind = OS_MSG_MOUSE_LEAVE;
            s_state.trackingLeave = false;
            return 1;
        case WM_DPICHANGED:
            osMsg->kind = OS_MSG_DPI_CHANGED;
            osMsg->x = Low16(msg.wParam);
            osMsg->y = High16(msg.wParam);
            return 1;
        case OS_WM_DRIVER_ERROR:
            Zero(osMsg);
            osMsg->kind = OS_MSG_DRIVER_ERROR;
            return 1;
        case OS_WM_DEVICE_RESET:
            Zero(osMsg);
            osMsg->kind = OS_MSG_DEVICE_RESET;
            return 1;
        case OS_WM_IME_CHAR:
            return TranslateChar(msg, OS_MSG_IME_CHAR, osMsg);
        case OS_WM_PREPARED_MSG:
            // The payload is a complete record made by the sender; it replaces each field of
            // *osMsg and is freed after the copy.
            if (!msg.payload)
                return 0;
            *osMsg = *static_cast<const OsMsg*>(msg.payload);
            MemFree(msg.payload);
            return 1;
        case OS_WM_MOUSE_RAW:
            if (!s_state.relative)
                return 0;
            Zero(osMsg);
            osMsg->kind = OS_MSG_MOUSE_MOVE_RAW;
            osMsg->x = Low16(msg.lParam);
            osMsg->y = High16(msg.lParam);
            return 1;
        case OS_WM_TOUCH_DOWN:
        case OS_WM_TOUCH_UP:
        case OS_WM_TOUCH_MOVE:
            Zero(osMsg);
            osMsg->kind = msg.message == OS_WM_TOUCH_DOWN ? OS_MSG_TOUCH_DOWN
                          : msg.message == OS_WM_TOUCH_UP ? OS_MSG_TOUCH_UP
                                                          : OS_MSG_TOUCH_MOVE;
            osMsg->x = Low16(msg.lParam);
            osMsg->y = High16(msg.lParam);
            osMsg->value = msg.wParam;
            return 1;
        default:
            MemFree(msg.payload);
            return 0;
    }
}

uint32_t OsInputWindowMessage(uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam) {
    uint32_t consumed = 0;
    if (s_queueIme && s_queueIme->preFilter)
        consumed = s_queueIme->preFilter(hwnd, message, wParam, lParam);
    // Queued whatever the filter answered; its answer only goes back to the caller.
    OsInputPostMessage(OsQueuedMsg{hwnd, message, wParam, lParam, nullptr});
    return consumed;
}

uint32_t OsInputPostMessage(const OsQueuedMsg& msg) {
    Queue& queue = GetQueue();
    // Taken before Add, while the count is still the index the message will get. A later WM_CLOSE
    // replaces the index of an earlier one.
    if (msg.message == WM_CLOSE)
        queue.closeIndex = static_cast<int>(queue.msgs.Count());
    queue.msgs.Add(msg);
    return 1;
}

uint32_t OsInputGetMsg(OsMsg* osMsg) {
    ASSERT_TEXT(osMsg, "osMsg");
    Queue& queue = GetQueue();
    while (queue.readPos < queue.msgs.Count()) {
        // A copy, because the reset below may empty the array before the message is translated.
        OsQueuedMsg msg = queue.msgs[queue.readPos];
        // The payload now belongs to the translation.
        queue.msgs[queue.readPos].payload = nullptr;
        ++queue.readPos;
        // Done before the translation, so a message posted from within it starts the emptied queue
        // and is not wiped with the old ones.
        if (queue.readPos == queue.msgs.Count())
            ResetQueue(queue);
        // Messages that yield no record are skipped, so a result of 0 means that nothing is left
        // to read.
        if (OsInputTranslate(msg, osMsg))
            return 1;
    }
    return 0;
}

void OsInputEndFrame(uintptr_t hwnd) {
    Queue& queue = GetQueue();
    // After the flip, mark[toggle] is the older mark, set two trims ago. With 5 messages queued
    // before the first trim, 2 more before the second and none read, the first two trims drop
    // nothing; the third finds d = 5, keeps 2 messages and turns both marks from 7 into 2.
    queue.toggle ^= 1;
    unsigned d =
        queue.readPos > queue.mark[queue.toggle] ? queue.readPos : queue.mark[queue.toggle];
    queue.mark[queue.toggle] = queue.msgs.Count();
    if (!d)
        return;
    // Keeps the unsigned subtraction for left from wrapping.
    if (d > queue.msgs.Count())
        d = queue.msgs.Count();
    // Messages dropped unread still own their payloads.
    for (unsigned i = queue.readPos; i < d; ++i)
        MemFree(queue.msgs[i].payload);
    unsigned left = queue.msgs.Count() - d;
    queue.msgs.Move(0, d, left);
    queue.msgs.Trim(left);
    bool destroy = false;
    if (queue.closeIndex >= 0) {
        // A close request that survives moves down with its message. One inside the dropped range
        // still leads to destroyWindow, so a request that nobody read is not lost.
        if (static_cast<unsigned>(queue.closeIndex) >= d) {
            queue.closeIndex -= static_cast<int>(d);
        } else {
            queue.closeIndex = -1;
            destroy = true;
        }
    }
    // d is at least the old read position, so reading goes on at index 0, the oldest message kept.
    queue.readPos = queue.readPos > d ? queue.readPos - d : 0;
    for (unsigned& mark : queue.mark)
        mark = mark > d ? mark - d : 0;
    // Last, so that the indices and marks already fit the shortened array when the window
    // operation runs.
    if (destroy)
        OsInputGetWindowOps().destroyWindow(hwnd);
}

void OsInputReset() {
    Queue& queue = GetQueue();
    // Starts at readPos because entries before it gave up their payloads when they were read.
    for (unsigned i = queue.readPos; i < queue.msgs.Count(); ++i)
        MemFree(queue.msgs[i].payload);
    ResetQueue(queue);
    queue.msgs.Destroy();
    queue.toggle = 0;
    OsInputTouchReset();
    s_state = OsInputState{0, false, false, 0, 0};
}

unsigned OsInputQueueCount() {
    return GetQueue().msgs.Count();
}

unsigned OsInputQueueReadPos() {
    return GetQueue().readPos;
}

int OsInputQueueCloseIndex() {
    return GetQueue().closeIndex;
}

const OsQueuedMsg* OsInputQueueAt(unsigned index) {
    Queue& queue = GetQueue();
    // Points into the array, so it holds only until the queue next changes.
    return index < queue.msgs.Count() ? &queue.msgs[index] : nullptr;
}
