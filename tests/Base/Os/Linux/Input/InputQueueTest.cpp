// Translation of neutral window messages into input records, mouse capture,
// and the queue's read and frame-trim rules. No SDL involved.
#include "tests/Base/Os/Linux/Input/InputTestUtil.h"

#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

using InputTest::FakeWindow;
using InputTest::Pack;

namespace {

// Drives the input module with hand-made window messages and checks the records, the calls on a
// fake window and the queue. The table test and the capture tests call the translation directly,
// one message at a time. The queue tests post messages, read them with OsInputGetMsg and trim them
// with OsInputEndFrame, which also decides when a pending close destroys the window. Module state
// and fake window counters are shared by the whole process, so the fixture resets both before each
// test.
constexpr uint32_t S = 0x5A5A5A5A;  // what a translation must leave alone
constexpr int32_t SI = static_cast<int32_t>(S);
constexpr uint32_t NONE = 0xFFFFFFFF;  // expected: no record

// Builds the lParam of a key message: repeat count 1 in the low bits, scan code from bit 16,
// extended flag in bit 24, previous state in bit 30 and release in bit 31. A release sets bit 30
// as well, as Windows does, which is why the key-up rows expect OS_MSG_FLAG_REPEAT. For example,
// Key(0x1E, false, false, true) gives 0xC01E0001.
uint32_t Key(uint32_t scan, bool extended = false, bool repeat = false, bool up = false) {
    return 1 | scan << 16 | (extended ? 1u << 24 : 0) | (repeat || up ? 1u << 30 : 0) |
           (up ? 1u << 31 : 0);
}

// One row: the message to translate, then the record expected from it. S or SI in an expected
// field means the translation must not write that field, while 0 means it must write a zero.
struct Case {
    const char* name;
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
    uint32_t kind;  // NONE: no record
    int32_t x;
    int32_t y;
    uint32_t value;
    uint32_t flags;
};

// Rows don't depend on each other. In the wheel row, -240 shifted up by 16 gives 0xFF100000, whose
// high half is read back as a signed -240, and the screen position 110, 230 comes out as 10, 30
// relative to the window. In the activate rows only the low half of wParam counts: 2 becomes 1,
// and 0x10000 becomes 0.
const Case s_cases[] = {
    {"move", WM_MOVE, 0, Pack(-5, 300), OS_MSG_WINDOW_MOVE, -5, 300, S, S},
    {"size", WM_SIZE, 0, Pack(800, 600), OS_MSG_WINDOW_SIZE, 800, 600, S, S},
    {"activate", WM_ACTIVATE, 2, 0, OS_MSG_WINDOW_ACTIVATE, SI, SI, 1, S},
    {"activate high half only", WM_ACTIVATE, 0x10000, 0, OS_MSG_WINDOW_ACTIVATE, SI, SI, 0, S},
    {"set focus", WM_SETFOCUS, 0, 0, OS_MSG_FOCUS_GAINED, SI, SI, S, S},
    {"kill focus", WM_KILLFOCUS, 0, 0, OS_MSG_FOCUS_LOST, SI, SI, S, S},
    {"activate app", WM_ACTIVATEAPP, 1, 0, OS_MSG_APP_ACTIVATE, SI, SI, 1, S},
    {"display change", WM_DISPLAYCHANGE, 32, Pack(1920, 1080), NONE, 0, 0, 0, 0},
    {"timer", WM_TIMER, 1, 0, OS_MSG_TIMER, SI, SI, S, S},
    // Keys: scan code through the US layout, extended flag, repeat.
    {"semicolon", WM_KEYDOWN, 0xBA, Key(0x27), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_SEMICOLON, 0},
    {"key repeat", WM_KEYDOWN, 0x41, Key(0x1E, false, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_A,
     OS_MSG_FLAG_REPEAT},
    {"key up", WM_KEYUP, 0x41, Key(0x1E, false, false, true), OS_MSG_KEY_UP, SI, SI, OS_KEY_A,
     OS_MSG_FLAG_REPEAT},
    {"left ctrl", WM_KEYDOWN, 0x11, Key(0x1D), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_CTRL, 0},
    {"right ctrl", WM_KEYDOWN, 0x11, Key(0x1D, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_RIGHT_CTRL,
     0},
    {"right shift", WM_KEYDOWN, 0x10, Key(0x36), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_SHIFT, 0},
    {"right alt", WM_SYSKEYDOWN, 0x12, Key(0x38, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_RIGHT_ALT,
     0},
    {"keypad enter", WM_KEYDOWN, 0x0D, Key(0x1C, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_PAD_ENTER,
     0},
    {"num lock", WM_KEYDOWN, 0x90, Key(0x45, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_NUM_LOCK, 0},
    {"pause is unknown", WM_KEYDOWN, 0x13, Key(0x45), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_UNKNOWN, 0},
    {"keypad 7, either Num Lock", WM_KEYDOWN, 0x24, Key(0x47), OS_MSG_KEY_DOWN, SI, SI, 102, 0},
    {"home", WM_KEYDOWN, 0x24, Key(0x47, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_HOME, 0},
    {"keypad decimal", WM_KEYDOWN, 0x2E, Key(0x53), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_PAD_DECIMAL, 0},
    {"delete", WM_KEYDOWN, 0x2E, Key(0x53, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_DELETE, 0},
    {"slash", WM_KEYDOWN, 0xBF, Key(0x35), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_SLASH, 0},
    {"keypad divide", WM_KEYDOWN, 0xBF, Key(0x35, true), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_PAD_DIVIDE,
     0},
    {"keypad multiply", WM_KEYDOWN, 0x6A, Key(0x37), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_PAD_MULTIPLY,
     0},
    {"print screen", WM_KEYUP, 0x2C, Key(0x37, true, false, true), OS_MSG_KEY_UP, SI, SI,
     OS_KEY_PRINT_SCREEN, OS_MSG_FLAG_REPEAT},
    {"F12", WM_KEYDOWN, 0x7B, Key(0x58), OS_MSG_KEY_DOWN, SI, SI, 43, 0},
    {"windows key is unknown", WM_KEYDOWN, 0x5B, Key(0x5B, true), OS_MSG_KEY_DOWN, SI, SI,
     OS_KEY_UNKNOWN, 0},
    {"no scan code", WM_KEYDOWN, 0, Key(0), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_UNKNOWN, 0},
    {"hangul", WM_KEYDOWN, 0x15, Key(0x72), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_KANA, 0},
    {"Alt+Enter", WM_SYSKEYDOWN, 0x0D, Key(0x1C), NONE, 0, 0, 0, 0},
    {"Alt+F4", WM_SYSKEYDOWN, 0x73, Key(0x3E), NONE, 0, 0, 0, 0},
    {"Alt+Enter up", WM_SYSKEYUP, 0x0D, Key(0x1C, false, false, true), OS_MSG_KEY_UP, SI, SI,
     OS_KEY_ENTER, OS_MSG_FLAG_REPEAT},
    {"Alt+A", WM_SYSKEYDOWN, 0x41, Key(0x1E), OS_MSG_KEY_DOWN, SI, SI, OS_KEY_A, 0},
    {"key for the input method", WM_KEYDOWN, 229, Key(0x1E), NONE, 0, 0, 0, 0},
    // Characters.
    {"char", WM_CHAR, 'a', Key(0x1E), OS_MSG_CHAR, SI, SI, 'a', 0},
    {"char repeated", WM_CHAR, 0x4E2D, Key(0, false, true), OS_MSG_CHAR, SI, SI, 0x4E2D,
     OS_MSG_FLAG_REPEAT},
    {"control char", WM_CHAR, 0x0D, Key(0x1C), NONE, 0, 0, 0, 0},
    {"delete char", WM_CHAR, 127, 1, NONE, 0, 0, 0, 0},
    {"input-method char", OS_WM_IME_CHAR, 'x', 1, OS_MSG_IME_CHAR, SI, SI, 'x', 0},
    // Mouse.
    {"mouse move", WM_MOUSEMOVE, 0, Pack(10, -20), OS_MSG_MOUSE_MOVE, 10, -20, S, S},
    {"left down", WM_LBUTTONDOWN, 0, Pack(1, 2), OS_MSG_MOUSE_DOWN, 1, 2, OS_MOUSE_LEFT, 0},
    {"right double click", WM_RBUTTONDBLCLK, 0, Pack(1, 2), OS_MSG_MOUSE_DOWN, 1, 2, OS_MOUSE_RIGHT,
     1},
    {"middle up", WM_MBUTTONUP, 0, Pack(-1, 2), OS_MSG_MOUSE_UP, -1, 2, OS_MOUSE_MIDDLE, 0},
    {"x1 down", WM_XBUTTONDOWN, 1u << 16, Pack(3, 4), OS_MSG_MOUSE_DOWN, 3, 4, OS_MOUSE_X1, 0},
    {"x2 double click", WM_XBUTTONDBLCLK, 2u << 16, Pack(3, 4), OS_MSG_MOUSE_DOWN, 3, 4,
     OS_MOUSE_X2, 1},
    {"x2 up", WM_XBUTTONUP, 2u << 16, Pack(3, 4), OS_MSG_MOUSE_UP, 3, 4, OS_MOUSE_X2, 0},
    {"wheel", WM_MOUSEWHEEL, static_cast<uint32_t>(-240) << 16, Pack(110, 230), OS_MSG_MOUSE_WHEEL,
     10, 30, static_cast<uint32_t>(-240), S},
    {"leave", WM_MOUSELEAVE, 0, 0, OS_MSG_MOUSE_LEAVE, 0, 0, 0, 0},
    {"capture changed, nothing held", WM_CAPTURECHANGED, 0, 0, NONE, 0, 0, 0, 0},
    {"raw motion, relative off", OS_WM_MOUSE_RAW, 0, Pack(-3, 4), NONE, 0, 0, 0, 0},
    // Devices, DPI, driver.
    {"device arrival", WM_DEVICECHANGE, OS_DEVICE_ARRIVAL, 0, OS_MSG_DEVICE_CHANGE, SI, SI, 1, S},
    {"device removal", WM_DEVICECHANGE, OS_DEVICE_REMOVE_COMPLETE, 0, OS_MSG_DEVICE_CHANGE, SI, SI,
     0, S},
    {"other device change", WM_DEVICECHANGE, 7, 0, NONE, 0, 0, 0, 0},
    {"dpi", WM_DPICHANGED, Pack(120, 144), 0, OS_MSG_DPI_CHANGED, 120, 144, S, S},
    {"driver error", OS_WM_DRIVER_ERROR, 0, 0, OS_MSG_DRIVER_ERROR, 0, 0, 0, 0},
    {"device reset", OS_WM_DEVICE_RESET, 0, 0, OS_MSG_DEVICE_RESET, 0, 0, 0, 0},
    // Touch.
    {"touch down", OS_WM_TOUCH_DOWN, 2, Pack(5, -6), OS_MSG_TOUCH_DOWN, 5, -6, 2, 0},
    {"touch up", OS_WM_TOUCH_UP, 1, Pack(5, 6), OS_MSG_TOUCH_UP, 5, 6, 1, 0},
    {"touch move", OS_WM_TOUCH_MOVE, 0, Pack(5, 6), OS_MSG_TOUCH_MOVE, 5, 6, 0, 0},
    {"input-method message without a layer", WM_IME_STARTCOMPOSITION, 0, 0, NONE, 0, 0, 0, 0},
    {"unknown", 0x0001, 0, 0, NONE, 0, 0, 0, 0},
};

// Holds the setup shared with the queue tests, which derive from it.
class OsInputTranslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputReset();
        FakeWindow::Reset();
        // Lets the tests count capture, tracking and destroy calls without a real window.
        OsInputSetWindowOps(FakeWindow::Ops());
    }
    void TearDown() override {
        OsInputReset();
        // Takes the fake operations away again, so that tests running later in this process don't
        // reach them.
        OsInputSetWindowOps(nullptr);
    }

    // Goes round the queue, so the queue's read position and close index play no part. Window 1 is
    // the default; a test passes another handle only when the window matters.
    static uint32_t Translate(uint32_t message, uint32_t wParam, uint32_t lParam, OsMsg* record,
                              uintptr_t hwnd = 1) {
        return OsInputTranslate(OsQueuedMsg{hwnd, message, wParam, lParam, nullptr}, record);
    }
};

TEST_F(OsInputTranslateTest, EachMessageFamily) {
    for (const Case& c : s_cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a row would inherit buttons held by an earlier one. After "left
        // down", for instance, the "capture changed, nothing held" row would produce a record.
        OsInputReset();
        // Every field but the payload starts with the marker value, so an untouched field can be
        // told from one set to zero.
        OsMsg record{S, SI, SI, S, S, nullptr};
        uint32_t made = Translate(c.message, c.wParam, c.lParam, &record);
        if (c.kind == NONE) {
            EXPECT_EQ(made, 0u);
            // The remaining fields of a row without a record are placeholders and are not
            // compared.
            continue;
        }
        // A failure here ends the whole test, so later rows are not tried.
        ASSERT_EQ(made, 1u);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.x, c.x);
        EXPECT_EQ(record.y, c.y);
        EXPECT_EQ(record.value, c.value);
        EXPECT_EQ(record.flags, c.flags);
    }
}

TEST_F(OsInputTranslateTest, WheelOutsideAnyWindowIsDropped) {
    OsMsg record{};
    // Same kind of message as the wheel row in the table, but for window 99 instead of 1: without
    // a usable window there is no record.
    EXPECT_EQ(Translate(WM_MOUSEWHEEL, 120u << 16, Pack(0, 0), &record, 99), 0u);
}

TEST_F(OsInputTranslateTest, DisplayChangeSetsScreenSize) {
    OsMsg record{};
    // The result is ignored because the table already expects no record; what counts here is the
    // side effect on the module state.
    Translate(WM_DISPLAYCHANGE, 32, Pack(2560, 1440), &record);
    EXPECT_EQ(OsInputGetState().screenWidth, 2560);
    EXPECT_EQ(OsInputGetState().screenHeight, 1440);
}

TEST_F(OsInputTranslateTest, RelativeMotionReplacesMouseMoves) {
    // Set directly, so that the test needs no focused window. From here absolute moves yield
    // nothing and the raw deltas take their place.
    OsInputGetState().relative = true;
    OsMsg record{S, SI, SI, S, S, nullptr};
    EXPECT_EQ(Translate(WM_MOUSEMOVE, 0, Pack(10, 20), &record), 0u);
    ASSERT_EQ(Translate(OS_WM_MOUSE_RAW, 0, Pack(-3, 4), &record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_MOUSE_MOVE_RAW);
    EXPECT_EQ(record.x, -3);
    EXPECT_EQ(record.y, 4);
    EXPECT_EQ(record.value, 0u);
    EXPECT_EQ(record.flags, 0u);
}

TEST_F(OsInputTranslateTest, LeaveIsRequestedOnceUntilTheMouseLeaves) {
    OsMsg record{};
    Translate(WM_MOUSEMOVE, 0, 0, &record);
    // The request from the first move is still pending, so this one must not ask again.
    Translate(WM_MOUSEMOVE, 0, 0, &record);
    EXPECT_EQ(FakeWindow::trackCount, 1);
    // The leave uses up the request, as it does on Windows, so the next move has to make a new
    // one.
    Translate(WM_MOUSELEAVE, 0, 0, &record);
    Translate(WM_MOUSEMOVE, 0, 0, &record);
    EXPECT_EQ(FakeWindow::trackCount, 2);
}

TEST_F(OsInputTranslateTest, CaptureIsHeldUntilTheLastButtonIsReleased) {
    OsMsg record{};
    Translate(WM_LBUTTONDOWN, 0, 0, &record);
    // The capture is already held for the left button, so the second press only adds to the held
    // set.
    Translate(WM_RBUTTONDOWN, 0, 0, &record);
    EXPECT_EQ(FakeWindow::captureCount, 1);
    // The right button is still down, so the capture stays.
    Translate(WM_LBUTTONUP, 0, 0, &record);
    EXPECT_EQ(FakeWindow::releaseCount, 0);
    Translate(WM_RBUTTONUP, 0, 0, &record);
    EXPECT_EQ(FakeWindow::releaseCount, 1);
    EXPECT_EQ(OsInputGetState().heldButtons, 0u);
    // A double click is a press too.
    Translate(WM_LBUTTONDBLCLK, 0, 0, &record);
    // The counter is never reset within the test: one capture for the first press and one for this
    // double click.
    EXPECT_EQ(FakeWindow::captureCount, 2);
}

TEST_F(OsInputTranslateTest, CaptureLossWhileHeldYieldsOneRecord) {
    OsMsg record{};
    Translate(WM_LBUTTONDOWN, 0, 0, &record);
    Translate(WM_XBUTTONDOWN, 1u << 16, 0, &record);
    // Two buttons are held, but the loss is reported once and clears both of them.
    ASSERT_EQ(Translate(WM_CAPTURECHANGED, 0, 0, &record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_CAPTURE_LOST);
    EXPECT_EQ(OsInputGetState().heldButtons, 0u);
    // Nothing is held any more, so a repeated notice is silent.
    EXPECT_EQ(Translate(WM_CAPTURECHANGED, 0, 0, &record), 0u);
    // The later release still yields its record but releases nothing more.
    ASSERT_EQ(Translate(WM_LBUTTONUP, 0, 0, &record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_MOUSE_UP);
    // The capture was already gone, so the window must not be asked to release it.
    EXPECT_EQ(FakeWindow::releaseCount, 0);
}

TEST_F(OsInputTranslateTest, PreparedRecordIsCopiedOut) {
    auto* prepared = static_cast<OsMsg*>(MEM_ALLOC(sizeof(OsMsg), MEM_FLAG_ZERO));
    *prepared = OsMsg{9, 1, 2, 3, 4, nullptr};
    // The queue takes over the heap record, so the test doesn't free it.
    OsInputPostMessage(OsQueuedMsg{1, OS_WM_PREPARED_MSG, 0, 0, prepared});
    OsMsg record{};
    ASSERT_EQ(OsInputGetMsg(&record), 1u);
    // The values are arbitrary and must come through unchanged.
    EXPECT_EQ(record.kind, 9u);
    EXPECT_EQ(record.value, 3u);
}

// The device notices carry nothing: the record is whole, with no payload
// for the event layer to free.
TEST_F(OsInputTranslateTest, DeviceNoticesAreWholeRecords) {
    for (auto [message, kind] : {std::pair{OS_WM_DRIVER_ERROR, uint32_t(OS_MSG_DRIVER_ERROR)},
                                 std::pair{OS_WM_DEVICE_RESET, uint32_t(OS_MSG_DEVICE_RESET)}}) {
        OsInputPostMessage(OsQueuedMsg{1, message, 0, 0, nullptr});
        int stale = 0;
        // Starts with a payload that isn't null, to prove that the translation clears the pointer
        // instead of leaving the old one.
        OsMsg record{77, 5, 6, 7, 8, &stale};
        ASSERT_EQ(OsInputGetMsg(&record), 1u);
        EXPECT_EQ(record.kind, kind);
        EXPECT_EQ(record.payload, nullptr);
        EXPECT_EQ(record.value, 0u);
    }
}

// Adds posting through the window message entry point to the translation fixture, so messages take
// the same route into the queue as the window's own.
class OsInputQueueTest : public OsInputTranslateTest {
protected:
    static void Post(uint32_t message, uint32_t wParam = 0) {
        OsInputWindowMessage(1, message, wParam, 0);
    }
};

TEST_F(OsInputQueueTest, ReadsInOrderAndResetsWhenReadToTheEnd) {
    Post(WM_SETFOCUS);
    Post(WM_CLOSE);
    Post(WM_TIMER);
    // The close index is the position in the queue: focus is 0, close is 1 and timer is 2.
    EXPECT_EQ(OsInputQueueCloseIndex(), 1);
    OsMsg record{};
    ASSERT_EQ(OsInputGetMsg(&record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_FOCUS_GAINED);
    EXPECT_EQ(OsInputQueueReadPos(), 1u);
    // The close yields no record (the window goes), the timer does.
    ASSERT_EQ(OsInputGetMsg(&record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_TIMER);
    EXPECT_EQ(FakeWindow::destroyCount, 1);
    // Reading the last message empties the queue, so count and read position go back to 0 and the
    // close index to -1, without waiting for a trim.
    EXPECT_EQ(OsInputQueueCount(), 0u);
    EXPECT_EQ(OsInputQueueReadPos(), 0u);
    EXPECT_EQ(OsInputQueueCloseIndex(), -1);
    EXPECT_EQ(OsInputGetMsg(&record), 0u);
}

// A trim drops what was queued at the trim two calls before it (or read).
TEST_F(OsInputQueueTest, UnreadMessageIsDroppedTwoTrimsLater) {
    Post(WM_TIMER);
    // Notes that one message is queued; nothing is old enough to drop yet.
    OsInputEndFrame(1);
    Post(WM_SETFOCUS);
    OsInputEndFrame(1);
    EXPECT_EQ(OsInputQueueCount(), 2u);
    // Drops the one message present at the first trim. The focus message was first seen by the
    // second trim, so it lasts until the fourth.
    OsInputEndFrame(1);
    ASSERT_EQ(OsInputQueueCount(), 1u);
    EXPECT_EQ(OsInputQueueAt(0)->message, WM_SETFOCUS);
    OsInputEndFrame(1);
    EXPECT_EQ(OsInputQueueCount(), 0u);
}

TEST_F(OsInputQueueTest, ReadMessagesGoAtTheNextTrim) {
    Post(WM_TIMER);
    Post(WM_SETFOCUS);
    OsMsg record{};
    ASSERT_EQ(OsInputGetMsg(&record), 1u);
    // A message already read needs no waiting time. The read position goes from 1 to 0 because the
    // remaining message moves to the front.
    OsInputEndFrame(1);
    EXPECT_EQ(OsInputQueueCount(), 1u);
    EXPECT_EQ(OsInputQueueReadPos(), 0u);
    ASSERT_EQ(OsInputGetMsg(&record), 1u);
    EXPECT_EQ(record.kind, OS_MSG_FOCUS_GAINED);
}

TEST_F(OsInputQueueTest, CloseDroppedUnreadStillDestroysTheWindow) {
    Post(WM_TIMER);
    Post(WM_CLOSE);
    // Window 7 differs from the window 1 used by Post, so the check on destroyed shows that the
    // handle given to the trim is the one used.
    OsInputEndFrame(7);
    Post(WM_TIMER);
    OsInputEndFrame(7);
    EXPECT_EQ(FakeWindow::destroyCount, 0);
    // The first trim saw two messages, timer and close, and both go now. The close was never read,
    // so the trim has to destroy the window itself or the request would be lost. The timer posted
    // later stays.
    OsInputEndFrame(7);
    EXPECT_EQ(FakeWindow::destroyCount, 1);
    EXPECT_EQ(FakeWindow::destroyed, 7u);
    EXPECT_EQ(OsInputQueueCloseIndex(), -1);
    EXPECT_EQ(OsInputQueueCount(), 1u);
}

TEST_F(OsInputQueueTest, CloseReadBeforeTheTrimIsForgotten) {
    Post(WM_CLOSE);
    Post(WM_TIMER);
    Post(WM_SETFOCUS);
    OsMsg record{};
    ASSERT_EQ(OsInputGetMsg(&record), 1u);  // the close, then the timer
    EXPECT_EQ(FakeWindow::destroyCount, 1);
    // The read position is 2 of 3, so close and timer are dropped and only the focus message
    // remains.
    OsInputEndFrame(1);
    // The close was read: the trim destroys again (as the system would, to
    // no effect) and forgets it.
    EXPECT_EQ(FakeWindow::destroyCount, 2);
    EXPECT_EQ(OsInputQueueCloseIndex(), -1);
    EXPECT_EQ(OsInputQueueCount(), 1u);
}

TEST_F(OsInputQueueTest, CloseBeyondTheTrimMovesDown) {
    Post(WM_TIMER);
    OsInputEndFrame(1);
    OsInputEndFrame(1);
    Post(WM_TIMER);
    Post(WM_CLOSE);
    // Before this trim the queue holds timer, timer and close, with the close at index 2. One
    // message goes, so the index must drop to 1 to keep pointing at the close, and the window is
    // left alone.
    OsInputEndFrame(1);  // drops the first timer only
    EXPECT_EQ(OsInputQueueCloseIndex(), 1);
    EXPECT_EQ(FakeWindow::destroyCount, 0);
}

TEST_F(OsInputQueueTest, PayloadOfADroppedMessageIsFreed) {
    // Leak detection of the sanitizer build catches a payload left behind.
    auto* prepared = static_cast<OsMsg*>(MEM_ALLOC(sizeof(OsMsg), MEM_FLAG_ZERO));
    OsInputPostMessage(OsQueuedMsg{1, OS_WM_PREPARED_MSG, 0, 0, prepared});
    // Three trims are needed: the first one sees the message and the third one drops it unread.
    OsInputEndFrame(1);
    OsInputEndFrame(1);
    OsInputEndFrame(1);
    EXPECT_EQ(OsInputQueueCount(), 0u);
}

TEST_F(OsInputQueueTest, NullRecordAsserts) {
    // The statement runs in a child process, and its error output must contain the parameter's
    // name.
    EXPECT_DEATH(OsInputGetMsg(nullptr), "osMsg");
}

}  // namespace
