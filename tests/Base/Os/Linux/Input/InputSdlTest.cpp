// SDL events -> window messages -> input records, under SDL's dummy video
// driver with events pushed by the test.
#include "tests/Base/Os/Linux/Input/InputTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using InputTest::Drain;
using InputTest::PumpAll;
using InputTest::ReadAll;
using InputTest::SdlStop;
using InputTest::WindowId;

namespace {

// Pushes SDL events through the whole chain and checks the input records that come out. The
// helpers build one event each for the test window; PumpAll turns the pushed events into window
// messages and reports whether the loop should end, and ReadAll then collects the records. Most
// tests follow that order: push, pump, read, compare. Key state, the layout procedure and the
// relative flag outlive a single test, so whatever a test changes has to be put back.
void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = WindowId();
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

// A click count of 2 stands for a double click. The which argument names the mouse, so a test can
// pretend that the event comes from a touch.
void PushButton(uint32_t type, uint8_t button, uint8_t clicks, int x, int y, uint32_t which = 0) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = WindowId();
    event.button.which = which;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// The meaning of the two data values depends on the event: width and height for a size change, x
// and y for a move.
void PushWindow(uint8_t which, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = WindowId();
    event.window.event = which;
    event.window.data1 = data1;
    event.window.data2 = data2;
    SDL_PushEvent(&event);
}

class OsInputSdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Drain();
    }
    void TearDown() override {
        // Leave no key held for the next test.
        for (SDL_Scancode key : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT,
                                 SDL_SCANCODE_D, SDL_SCANCODE_L})
            PushKey(SDL_KEYUP, key);
        // Pushing the releases is not enough: the synchronous key state follows only when the pump
        // takes them.
        PumpAll();
        Drain();
        // Otherwise the French layout of one test would still be in force in the next.
        OsInputSetLayoutProc(nullptr);
        SdlStop();
    }
};

TEST_F(OsInputSdlTest, KeysArePositionsWithRepeatAndRelease) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON, 0, 1);
    PushKey(SDL_KEYUP, SDL_SCANCODE_SEMICOLON);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_7);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_DIVIDE);
    PushKey(SDL_KEYUP, SDL_SCANCODE_PRINTSCREEN);
    // False means that nothing asked the loop to end.
    EXPECT_FALSE(PumpAll());
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].kind, OS_MSG_KEY_DOWN);
    EXPECT_EQ(records[0].value, OS_KEY_SEMICOLON);
    EXPECT_EQ(records[0].flags, 0u);
    // The repeat flag of the SDL event has to survive the trip through the window message.
    EXPECT_EQ(records[1].flags, OS_MSG_FLAG_REPEAT);
    EXPECT_EQ(records[2].kind, OS_MSG_KEY_UP);
    EXPECT_EQ(records[2].value, OS_KEY_SEMICOLON);
    // Keypad 7 keeps its own key code, the same 102 as in the translation table, and doesn't turn
    // into Home.
    EXPECT_EQ(records[3].value, 102u);
    EXPECT_EQ(records[4].value, OS_KEY_RIGHT_CTRL);
    EXPECT_EQ(records[5].value, OS_KEY_PAD_DIVIDE);
    EXPECT_EQ(records[6].value, OS_KEY_PRINT_SCREEN);
}

TEST_F(OsInputSdlTest, AltEnterAndAltF4StayWithTheSystem) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    PumpAll();
    auto records = ReadAll();
    // Five events give three records. The presses of Enter and F4 under Alt are held back, but the
    // release of Enter still comes through, as does the later press without Alt.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].value, OS_KEY_ALT);
    EXPECT_EQ(records[1].kind, OS_MSG_KEY_UP);
    EXPECT_EQ(records[1].value, OS_KEY_ENTER);
    EXPECT_EQ(records[2].kind, OS_MSG_KEY_DOWN);
    EXPECT_EQ(records[2].value, OS_KEY_ENTER);
}

TEST_F(OsInputSdlTest, TextBecomesUtf16Units) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    // Ten bytes of UTF-8 hold four characters but make five UTF-16 units. U+1F600 lies above
    // 0xFFFF, so it is split: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD83D and
    // whose lower ten give 0xDE00.
    std::strcpy(event.text.text, "a\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD");  // a é 😀 中
    SDL_PushEvent(&event);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 5u);
    const uint32_t units[] = {'a', 0xE9, 0xD83D, 0xDE00, 0x4E2D};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].kind, OS_MSG_CHAR);
        EXPECT_EQ(records[i].value, units[i]);
    }
}

TEST_F(OsInputSdlTest, RepeatedKeyMarksItsCharacters) {
    // An SDL text event has no repeat flag of its own, so the character must take it from the key
    // press before it.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 0, 1);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strcpy(event.text.text, "a");
    SDL_PushEvent(&event);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, OS_MSG_CHAR);
    EXPECT_EQ(records[1].flags, OS_MSG_FLAG_REPEAT);
}

TEST_F(OsInputSdlTest, ButtonsDoubleClicksAndTouchMice) {
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 10, 20);
    // The click count alone makes this a double click; it arrives as an ordinary press with flags
    // 1.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 10, 20);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 10, 20);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1, 2);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 1, 1, 2);
    // SDL makes up mouse events for touches under this id. This one must be ignored, which is why
    // seven events give six records.
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 5, 5, SDL_TOUCH_MOUSEID);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, OS_MSG_MOUSE_DOWN);
    EXPECT_EQ(records[0].x, 10);
    EXPECT_EQ(records[0].y, 20);
    EXPECT_EQ(records[0].flags, 0u);
    EXPECT_EQ(records[1].kind, OS_MSG_MOUSE_UP);
    EXPECT_EQ(records[2].flags, 1u);
    EXPECT_EQ(records[4].value, OS_MOUSE_X1);
    EXPECT_EQ(records[5].value, OS_MOUSE_X2);
}

TEST_F(OsInputSdlTest, MotionAndWheel) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = WindowId();
    event.motion.x = 30;
    event.motion.y = 40;
    // The relative values differ from the absolute position, so the checks can tell which pair was
    // used.
    event.motion.xrel = -2;
    event.motion.yrel = 3;
    SDL_PushEvent(&event);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = WindowId();
    wheel.wheel.y = -1;
    wheel.wheel.preciseY = -1.0f;
    wheel.wheel.mouseX = 50;
    wheel.wheel.mouseY = 60;
    SDL_PushEvent(&wheel);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, OS_MSG_MOUSE_MOVE);
    EXPECT_EQ(records[0].x, 30);
    EXPECT_EQ(records[1].kind, OS_MSG_MOUSE_WHEEL);
    // One step towards the user is -1 in SDL and -120 in the window message. The field is
    // unsigned, so the cast brings the sign back.
    EXPECT_EQ(static_cast<int32_t>(records[1].value), -120);
    EXPECT_EQ(records[1].x, 50);
    EXPECT_EQ(records[1].y, 60);

    OsInputGetState().relative = true;  // as OsInputBeginRelative leaves it
    // The same event as before, but now its relative part, -2 and 3, must come out instead of 30
    // and 40.
    SDL_PushEvent(&event);
    PumpAll();
    records = ReadAll();
    // Cleared before the assertion, because a failing ASSERT leaves the test at once and would
    // keep relative mode on for the next one.
    OsInputGetState().relative = false;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_MSG_MOUSE_MOVE_RAW);
    EXPECT_EQ(records[0].x, -2);
    EXPECT_EQ(records[0].y, 3);
}

TEST_F(OsInputSdlTest, WindowEvents) {
    PushWindow(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    PushWindow(SDL_WINDOWEVENT_MOVED, -10, 20);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindow(SDL_WINDOWEVENT_LEAVE);
    PumpAll();
    auto records = ReadAll();
    // Four events give six records, because gaining the focus becomes three: application active,
    // window active, focus gained.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, OS_MSG_WINDOW_SIZE);
    EXPECT_EQ(records[0].x, 800);
    EXPECT_EQ(records[0].y, 600);
    EXPECT_EQ(records[1].kind, OS_MSG_WINDOW_MOVE);
    EXPECT_EQ(records[1].x, -10);
    EXPECT_EQ(records[2].kind, OS_MSG_APP_ACTIVATE);
    EXPECT_EQ(records[2].value, 1u);
    EXPECT_EQ(records[3].kind, OS_MSG_WINDOW_ACTIVATE);
    EXPECT_EQ(records[4].kind, OS_MSG_FOCUS_GAINED);
    EXPECT_EQ(records[5].kind, OS_MSG_MOUSE_LEAVE);
}

TEST_F(OsInputSdlTest, FocusLossWhileHoldingAButtonLosesTheCapture) {
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, 1);
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 5u);
    // The capture loss comes before the activation and focus records, so a reader learns that the
    // button is no longer held before the window goes inactive.
    EXPECT_EQ(records[1].kind, OS_MSG_CAPTURE_LOST);
    EXPECT_EQ(records[2].kind, OS_MSG_WINDOW_ACTIVATE);
    EXPECT_EQ(records[2].value, 0u);
    EXPECT_EQ(records[4].kind, OS_MSG_FOCUS_LOST);
}

TEST_F(OsInputSdlTest, CloseAndQuitEndTheLoop) {
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    // The close is only queued at this point. It takes effect when the queue is read, so the order
    // of pump, read and pump matters here.
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(ReadAll().empty());  // the close goes to the window ...
    EXPECT_TRUE(PumpAll());          // ... which ends the loop
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // A quit event ends the loop in the same pump, without a read in between.
    EXPECT_TRUE(PumpAll());
}

TEST_F(OsInputSdlTest, ControllerArrivalIsADeviceChange) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERDEVICEADDED;
    SDL_PushEvent(&event);
    // The event can be reused because SDL copies it when it is pushed.
    event.type = SDL_CONTROLLERDEVICEREMOVED;
    SDL_PushEvent(&event);
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, OS_MSG_DEVICE_CHANGE);
    EXPECT_EQ(records[0].value, 1u);
    EXPECT_EQ(records[1].value, 0u);
}

TEST_F(OsInputSdlTest, LiveKeyStateAndTheWatchdogChord) {
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT));
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    // Live state changes as the event arrives; the synchronous state when
    // the pump takes it.
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_SHIFT));
    EXPECT_FALSE(OsInputIsKeyDownSync(OS_KEY_SHIFT));
    // Only now does the synchronous state catch up with the live one.
    PumpAll();
    EXPECT_TRUE(OsInputIsKeyDownSync(OS_KEY_SHIFT));

    EXPECT_FALSE(OsInputIsChordHeld());
    // Three of the chord's keys are not enough; L completes it below. Nothing is pumped in this
    // part, so the chord is read from the live state.
    for (SDL_Scancode key : {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_D})
        PushKey(SDL_KEYDOWN, key);
    EXPECT_FALSE(OsInputIsChordHeld());
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_L);
    EXPECT_TRUE(OsInputIsChordHeld());
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_CTRL));
    // Letting go of a single key breaks the chord at once.
    PushKey(SDL_KEYUP, SDL_SCANCODE_LALT);
    EXPECT_FALSE(OsInputIsChordHeld());
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_ALT));
}

TEST_F(OsInputSdlTest, UnsupportedKeyQueriesAssert) {
    // Each query accepts only certain keys. Ctrl, for example, works with the live query above but
    // asserts in the synchronous one.
    EXPECT_DEATH(OsInputIsKeyDown(OS_KEY_A), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyDownSync(OS_KEY_CTRL), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyToggled(OS_KEY_SHIFT), "No valid case for switch variable 'key'");
}

TEST_F(OsInputSdlTest, PageKeysAreSynthesised) {
    OsInputPressPageDown();
    OsInputPressPageUp();
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, OS_MSG_KEY_DOWN);
    EXPECT_EQ(records[0].value, OS_KEY_PAGE_DOWN);
    EXPECT_EQ(records[1].value, OS_KEY_PAGE_UP);
    // The calls above only press the keys, and TearDown doesn't release these two, so the test
    // does it. Its pump then takes the releases.
    PushKey(SDL_KEYUP, SDL_SCANCODE_PAGEDOWN);
    PushKey(SDL_KEYUP, SDL_SCANCODE_PAGEUP);
}

// A French keyboard: the letters A/Q, Z/W and M/; trade places.
uint32_t Azerty(int scancode) {
    // Maps a key position to the character it types, in lower case, or 0 for none.
    switch (scancode) {
        case SDL_SCANCODE_Q:
            return 'a';
        case SDL_SCANCODE_A:
            return 'q';
        case SDL_SCANCODE_W:
            return 'z';
        case SDL_SCANCODE_Z:
            return 'w';
        case SDL_SCANCODE_SEMICOLON:
            return 'm';
        case SDL_SCANCODE_M:
            return ',';
        case SDL_SCANCODE_2:
            return 0xE9;
        default:
            return 0;
    }
}

TEST_F(OsInputSdlTest, KeyToCharFollowsTheUsersLayout) {
    // SDL's default keymap is the US one.
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_SEMICOLON), u';');
    // Letters come back in upper case, whatever case the layout reports.
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_A), u'A');
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_0), u'0');
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_SPACE), u' ');
    EXPECT_EQ(OsInputKeyToChar(96), 0);  // keypad 1 has no character
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_UNKNOWN), 0);
    OsInputSetLayoutProc(Azerty);
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_SEMICOLON), u'M');
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_A), u'Q');
    // Letter codes follow each other, so this is the key at the US Q position, where a French
    // keyboard has A.
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_A + 'Q' - 'A'), u'A');
    // The accented letter stays as it is: only the basic letters are seen to change case here.
    EXPECT_EQ(OsInputKeyToChar(OS_KEY_0 + 2), u'\u00E9');
    // The key right of "L" still has its US key code.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON);
    // The layout affects the character lookup only. Key records keep describing positions, so
    // bindings don't move with the user's keyboard.
    PumpAll();
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value, OS_KEY_SEMICOLON);
    PushKey(SDL_KEYUP, SDL_SCANCODE_SEMICOLON);
}

TEST_F(OsInputSdlTest, RelativeMotionNeedsTheFocus) {
    // The hidden test window never has the keyboard focus.
    EXPECT_EQ(OsInputBeginRelative(), 0u);
    EXPECT_FALSE(OsInputIsRelative());
    // Ending a mode that never began must be harmless and leave it off.
    OsInputEndRelative();
    EXPECT_FALSE(OsInputIsRelative());
}

}  // namespace
