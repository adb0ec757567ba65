// Gamepads: stick normalisation, trigger and axis conversion, and pads read
// through SDL's virtual joysticks.
#include "Base/Os/Gamepad.h"

#include "tests/Base/Os/Linux/Input/InputTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The square root is the program's table-based one, which takes each root at
// the upper end of its table interval: full deflection comes out about 0.4 %
// short of 1.
constexpr float TOLERANCE = 5e-3f;

// The raw axis pair and the normalised pair expected from it.
struct StickCase {
    int16_t a, b;
    float x, y;
};

TEST(OsGamepadTest, StickNormalisation) {
    const StickCase cases[] = {
        {0, 0, 0, 0},
        {-1, -1, 0, 0},
        {7800, 0, 0, 0},      // radius 0.238: inside the dead zone
        {5000, -5000, 0, 0},  // radius 0.216
        {32767, 0, 1, 0},
        {-32768, 0, -1, 0},
        {0, 32767, 0, 1},
        {0, -32768, 0, -1},
        {20315, 0, 0.5f, 0},  // radius 0.62
        {32767, 32767, 0.70711f, 0.70711f},
    };
    for (const StickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        // Starting outside the valid range makes an output that was never written fail the checks.
        float x = 9, y = 9;
        OsGamepadNormalizeStick(c.a, c.b, &x, &y);
        // TOLERANCE would let a small drift through, so the rows inside the dead zone are also
        // compared exactly.
        if (c.x == 0 && c.y == 0 && std::abs(c.a) < 10000 && std::abs(c.b) < 10000) {
            EXPECT_EQ(x, 0.0f);  // exactly zero in the dead zone
            EXPECT_EQ(y, 0.0f);
        }
        EXPECT_NEAR(x, c.x, TOLERANCE);
        EXPECT_NEAR(y, c.y, TOLERANCE);
        // The tolerance above would accept 1.004; this bound does not.
        EXPECT_LE(std::abs(x), 1.0f);
        EXPECT_LE(std::abs(y), 1.0f);
    }
}

// Negative trigger values count as released. Flipping maps v to -1 - v, so -32768 becomes 32767,
// where plain negation would not fit in 16 bits; the price is that 0 becomes -1.
TEST(OsGamepadTest, TriggersAndAxes) {
    EXPECT_EQ(OsGamepadTriggerByte(0), 0);
    EXPECT_EQ(OsGamepadTriggerByte(-5), 0);
    EXPECT_EQ(OsGamepadTriggerByte(16384), 128);
    EXPECT_EQ(OsGamepadTriggerByte(32767), 255);
    EXPECT_EQ(OsGamepadFlipAxis(-32768), 32767);
    EXPECT_EQ(OsGamepadFlipAxis(32767), -32768);
    EXPECT_EQ(OsGamepadFlipAxis(0), -1);
}

// The slot count itself is the first index out of range.
TEST(OsGamepadDeathTest, IndexBeyondTheSlotsAsserts) {
    OsGamepadState state;
    EXPECT_DEATH(OsGamepadGetState(OS_INPUT_MAX_GAMEPADS, &state), "index < OS_INPUT_MAX_GAMEPADS");
    EXPECT_DEATH(OsGamepadGetStatus(OS_INPUT_MAX_GAMEPADS), "index < OS_INPUT_MAX_GAMEPADS");
}

class OsGamepadVirtualTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running.
    void SetUp() override {
        InputTest::SdlStart();
        ASSERT_EQ(OsGamepadGetStatus(0), 2u);
    }
    // Devices are detached and joysticks closed while SDL is still up. Each slot is then read once
    // so that it notices its pad is gone, and SDL stops last.
    void TearDown() override {
        // Highest index first: detaching moves the later devices down.
        for (auto device = m_devices.rbegin(); device != m_devices.rend(); ++device)
            SDL_JoystickDetachVirtual(*device);
        for (SDL_Joystick* joystick : m_joysticks)
            SDL_JoystickClose(joystick);
        OsGamepadState state;
        for (unsigned i = 0; i < OS_INPUT_MAX_GAMEPADS; ++i)
            OsGamepadGetState(i, &state);  // lets the pads go
        InputTest::Drain();
        InputTest::SdlStop();
    }
    // Attaches a virtual pad; returns its joystick for setting values.
    SDL_Joystick* Attach() {
        // The pad has no hats; the directional pad is set through buttons. The returned index
        // shifts when a lower device goes, while the joystick pointer stays valid until closed.
        int device =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(device, 0) << SDL_GetError();
        m_devices.push_back(device);
        SDL_Joystick* joystick = SDL_JoystickOpen(device);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        // A virtual axis starts at 0, which for a trigger would mean half pulled.
        for (int axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
            SDL_JoystickSetVirtualAxis(joystick, axis, -32768);
        m_joysticks.push_back(joystick);
        return joystick;
    }
    // Removes one pad in mid-test and keeps both lists in step, so TearDown does not detach it
    // again. With devices {0, 1}, detaching the first leaves {1}, which is lowered to {0}. A
    // joystick not in the list is ignored.
    void Detach(SDL_Joystick* joystick) {
        for (size_t i = 0; i < m_joysticks.size(); ++i) {
            if (m_joysticks[i] == joystick) {
                SDL_JoystickDetachVirtual(m_devices[i]);
                SDL_JoystickClose(joystick);
                m_devices.erase(m_devices.begin() + i);
                m_joysticks.erase(m_joysticks.begin() + i);
                // Later virtual devices move down one index.
                for (size_t j = i; j < m_devices.size(); ++j)
                    --m_devices[j];
                return;
            }
        }
    }
    // Runs parallel to m_joysticks: the same position in both lists is the same pad, in order of
    // attachment.
    std::vector<int> m_devices;
    std::vector<SDL_Joystick*> m_joysticks;
};

TEST_F(OsGamepadVirtualTest, ReadsSticksTriggersAndButtons) {
    OsGamepadState state{};
    EXPECT_EQ(OsGamepadGetState(0, &state), 0u);  // nothing attached
    SDL_Joystick* pad = Attach();
    // Full right and full up together have a radius above 1, so each comes out as 0.7071. SDL
    // counts down as positive and the state counts up as positive, so -32768 reads as up and 32767
    // on the right stick as -1.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // pulled down
    // Trigger axes of the joystick run from -32768 (rest) to 32767; the
    // controller layer halves them to 0..32767, so 1 becomes 16384: half way.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_BACK, 1);
    ASSERT_EQ(OsGamepadGetState(0, &state), 1u);
    EXPECT_NEAR(state.leftX, 0.7071f, TOLERANCE);
    EXPECT_NEAR(state.leftY, 0.7071f, TOLERANCE);
    EXPECT_NEAR(state.rightY, -1.0f, TOLERANCE);
    // The halved value 16384 becomes the byte 128, which is then divided by 255.
    EXPECT_FLOAT_EQ(state.leftTrigger, 128 / 255.0f);
    EXPECT_FLOAT_EQ(state.rightTrigger, 128 / 255.0f);
    // Triggers pulled half way also show up as button bits, next to the three buttons set above.
    EXPECT_EQ(state.buttons, OS_GAMEPAD_A | OS_GAMEPAD_PAD_LEFT | OS_GAMEPAD_BACK |
                                 OS_GAMEPAD_LEFT_TRIGGER | OS_GAMEPAD_RIGHT_TRIGGER);
    EXPECT_EQ(OsGamepadGetState(1, &state), 0u);
    Detach(pad);
    EXPECT_EQ(OsGamepadGetState(0, &state), 0u);
}

// Slots belong to pads for as long as they stay attached. The third pad fills slot 0, left by the
// first, and the second stays in slot 1 instead of moving down. Each pad holds a different button,
// so the mask tells which one a slot reads.
TEST_F(OsGamepadVirtualTest, NewPadTakesTheLowestFreeSlot) {
    OsGamepadState state{};
    SDL_Joystick* first = Attach();
    SDL_Joystick* second = Attach();
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1);
    ASSERT_EQ(OsGamepadGetState(1, &state), 1u);
    EXPECT_EQ(state.buttons, OS_GAMEPAD_B);
    Detach(first);
    // Reads the slot as empty before the third pad arrives to take it.
    EXPECT_EQ(OsGamepadGetState(0, &state), 0u);
    SDL_Joystick* third = Attach();
    SDL_JoystickSetVirtualButton(third, SDL_CONTROLLER_BUTTON_Y, 1);
    ASSERT_EQ(OsGamepadGetState(0, &state), 1u);
    EXPECT_EQ(state.buttons, OS_GAMEPAD_Y);
    ASSERT_EQ(OsGamepadGetState(1, &state), 1u);
    EXPECT_EQ(state.buttons, OS_GAMEPAD_B);
}

}  // namespace
