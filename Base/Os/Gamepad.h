// Gamepads: up to four pads read through SDL's game-controller layer, with
// circular dead-zone stick normalisation and the program's own button bits.
//
// Pads fill the four slots in the order SDL reports them; a slot is freed
// when its pad is detached, and a new pad takes the lowest free slot. The
// controller subsystem is started on the first pad query and stopped at
// exit. Sticks follow the program's sign: y grows upwards. Everything runs
// on the game window's thread.
#pragma once

#include <cstdint>

constexpr unsigned OS_INPUT_MAX_GAMEPADS = 4;

struct OsGamepadState {
    float leftX;
    float leftY;
    float rightX;
    float rightY;
    float leftTrigger;  // 0..1 (byte / 255)
    float rightTrigger;
    uint32_t buttons;  // EOsGamepadButton bits
};

enum EOsGamepadButton : uint32_t {
    OS_GAMEPAD_A = 1u << 1,
    OS_GAMEPAD_B = 1u << 2,
    OS_GAMEPAD_X = 1u << 3,
    OS_GAMEPAD_Y = 1u << 4,
    OS_GAMEPAD_START = 1u << 5,
    OS_GAMEPAD_BACK = 1u << 6,
    OS_GAMEPAD_LEFT_SHOULDER = 1u << 7,
    OS_GAMEPAD_RIGHT_SHOULDER = 1u << 8,
    OS_GAMEPAD_LEFT_TRIGGER = 1u << 9,
    OS_GAMEPAD_RIGHT_TRIGGER = 1u << 10,
    OS_GAMEPAD_LEFT_STICK = 1u << 11,
    OS_GAMEPAD_RIGHT_STICK = 1u << 12,
    OS_GAMEPAD_PAD_DOWN = 1u << 13,
    OS_GAMEPAD_PAD_LEFT = 1u << 14,
    OS_GAMEPAD_PAD_UP = 1u << 15,
    OS_GAMEPAD_PAD_RIGHT = 1u << 16,
};

// 2 when pads can be read, 1 when the controller layer is unavailable.
uint32_t OsGamepadGetStatus(unsigned index);
// 1 with the state of a connected pad, else 0.
uint32_t OsGamepadGetState(unsigned index, OsGamepadState* state);

// Stick normalisation of two signed 16-bit axis values (y up): dead zone of
// radius 0.24, magnitude rising to 1 at full deflection, each axis -1..1.
void OsGamepadNormalizeStick(int16_t a, int16_t b, float* x, float* y);
// A trigger value of the controller layer (0..32767) as a byte (0..255).
uint8_t OsGamepadTriggerByte(int16_t value);
// A y axis of the controller layer (down positive) with the program's sign.
int16_t OsGamepadFlipAxis(int16_t value);

// Closes the pads and stops the controller layer (also run at exit).
void OsGamepadShutdown();
