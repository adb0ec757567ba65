// End to end: SDL events on a window of SDL's dummy video driver, through
// the OS input layer's pump and records, the event system and the
// framework, to frame messages. One key, one click and one touch.
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameTouch.h"

#include "Base/Os/Input.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Frame/SdlInputWindow.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The tests push hand-filled SDL events into SDL's own queue, each event marked with the id of the
// window that SetUp opened. Deliver then pumps them into OsMsg records, queues those for the frame
// context and gives back the logged lines. The window opens after the harness is up and closes
// before the harness goes down, and frame A, placed in SetUp, is the one target for key, click and
// touch.
class FrameOsInput : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // A fatal failure in the base SetUp ends only that function, so it has to be tested for
        // here before the harness is used.
        if (HasFatalFailure())
            return;
        std::string why;
        // Where no dummy window can be opened the test counts as skipped, not failed, and the
        // message carries the reason from Open.
        if (!m_input.Open("Frames", &why))
            GTEST_SKIP() << "no dummy video window: " << why;
        Run([&] {
            a = Place(u"A", CFrameLog::ClassA(), 100, 100, 200, 200);
            FrameSetTouchFlags(a, FRAME_TOUCH_ENABLE, 0);
            FrameRegisterKey(a, OS_KEY_A, 0);
        });
        Tick(16);
        // Drops what creation and the first tick logged, so that Deliver sees only what the pushed
        // events cause.
        CFrameLog::Take();
    }
    void TearDown() override {
        m_input.Close();
        CFrameHarness::TearDown();
    }
    static FrameId Place(const char16_t* name, FrameProcFn proc, float x, float y, float w,
                         float h) {
        const FrameId id = FrameCreate(0, 0, 0, proc, 0, name);
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, offset, size);
        return id;
    }
    uint32_t WindowId() const {
        return m_input.Id();
    }
    // Pumps the waiting SDL events as the event loop's ticks do and hands
    // the input layer's records to the context; then the lines of the
    // messages asked for, without frame ids.
    Lines Deliver(std::initializer_list<uint32_t> messages) {
        m_input.Pump([this](const OsMsg& record) { Queue(record); }, 2);
        Settle();
        Lines lines = CFrameLog::Take(messages);
        // Cuts up to and including the first space, where the id stands: "2 A KEY_UP 65 1 0"
        // becomes "A KEY_UP 65 1 0". On a line without a space npos + 1 wraps to 0 and nothing is
        // erased.
        for (std::string& line : lines)
            line.erase(0, line.find(' ') + 1);
        return lines;
    }
    CSdlInputWindow m_input;
    FrameId a = 0;
};

TEST_F(FrameOsInput, AKeyPressReachesTheRegisteredFrame) {
    for (bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.type = event.type;
        event.key.windowID = WindowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_SCANCODE_A;
        event.key.keysym.sym = SDLK_a;
        // SDL copies the event into its queue, so the local may go out of scope while the event
        // still waits for the pump.
        SDL_PushEvent(&event);
    }
    EXPECT_EQ(Deliver({FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP}),
              (Lines{"A KEY_DOWN 65 0 0", "A KEY_UP 65 1 0"}));
}

TEST_F(FrameOsInput, AMouseClickReachesTheFrameUnderThePointer) {
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"A", &x, &y));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = WindowId();
    motion.motion.x = x;
    motion.motion.y = y;
    // The motion is queued ahead of the buttons, so the pointer is already over A when the press
    // is handled.
    SDL_PushEvent(&motion);
    for (bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.type = event.type;
        event.button.windowID = WindowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
    EXPECT_EQ(
        Deliver({FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP}),
        (Lines{"A MOUSE_DOWN button=0 inside=1 held=1", "A MOUSE_UP button=0 inside=1 held=0"}));
}

TEST_F(FrameOsInput, ATouchReachesTheFrameWhereItBegan) {
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"A", &x, &y));
    for (uint32_t type : {uint32_t(SDL_FINGERDOWN), uint32_t(SDL_FINGERUP)}) {
        SDL_Event event{};
        event.type = type;
        event.tfinger.type = type;
        event.tfinger.touchId = 1;
        event.tfinger.fingerId = 7;
        event.tfinger.windowID = WindowId();
        // SDL gives finger positions as fractions of the window, so the pixel is divided by 1024
        // and by 768. The added half aims at the middle of the pixel: x = 200 becomes 200.5 /
        // 1024, which scales back to about 200.5 and still truncates to 200 after a small rounding
        // error.
        event.tfinger.x = (float(x) + 0.5f) / 1024.0f;
        event.tfinger.y = (float(y) + 0.5f) / 768.0f;
        event.tfinger.pressure = 1.0f;
        SDL_PushEvent(&event);
    }
    // The finger lifts where it went down, yet its release is expected with inside=0, whereas the
    // mouse release above expects inside=1.
    EXPECT_EQ(Deliver({FRAME_MSG_TOUCH_DOWN, FRAME_MSG_TOUCH_UP}),
              (Lines{"A TOUCH_DOWN index=0 inside=1 up=0 held=1",
                     "A TOUCH_UP index=0 inside=0 up=0 held=0"}));
}

}  // namespace
