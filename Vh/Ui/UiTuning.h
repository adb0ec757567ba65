// The interface's tuning values: gamepad cursor, flick, touch, tap and swipe
// settings read from the tuning file of the archive (a profile file, every
// key in the unnamed section), and the conversions of the cursor-speed
// preference.
//
// The file is outside data: a missing or malformed file logs one line and
// leaves every value at zero; a key whose count of values is wrong, or one
// whose float is not finite, keeps its default (logged once per key).
#pragma once

#include <cstdint>

#include "Base/Rtl/Profile.h"

// The archive's tuning file.
constexpr uint32_t UI_TUNING_FILE_ID = 382125;

struct UiTuning {
    float autorunCancelCos;  // cosine of "GamepadAutorunCancelAngle"
    float cursorAccelerationTime;
    float cursorMaxSnapArea;
    uint32_t cursorDiameter;
    uint32_t cursorOverlaySize;
    float cursorSpeeds[3];  // slow, normal, fast
    float deadZoneX;
    float deadZoneY;
    float flickThreshold;
    float flickTimeout;
    float touchMouseDeltaScale;
    float missionStartGlowSpeed;
    float missionStartGlowMin;
    float missionStartGlowMax;
    float tapHoldTime;
    float tapDragDistance;
    float swipeZoneUnits[5];  // "GameViewSwipeZoneUnitConfig" in key order
};
static_assert(sizeof(UiTuning) == 23 * 4, "23 words");

// Five values a, b, c, d, e of a key become {e, a, b, c, d, valid 1}: the
// threshold, the small and large screen sizes with their units.
struct UiSwipeUnitConfig {
    float threshold;
    float smallScreen;
    float smallUnit;
    float largeScreen;
    float largeUnit;
    uint32_t valid;
};
void UiMakeSwipeUnitConfig(const float values[5], UiSwipeUnitConfig* out);
// True only when the key holds exactly five finite values.
bool UiReadUnitConfig(HProfile profile, const char16_t* section, const char16_t* key, float out[5]);

// Reads the tuning file (a path, or an archive id name) and hands the values
// to the frame framework and the controls; false (logged) when the file does
// not load, every value then zero.
bool UiLoadTuning(const char16_t* fileName);
const UiTuning& UiGetTuning();
// The view swipe units of "CtlViewSwipeUnitConfig" (valid 0 when absent).
const UiSwipeUnitConfig& UiGetViewSwipeUnitConfig();
void UiResetTuning();

// The cursor speed the last UiLoadTuning handed to the frame framework: the
// preference's when it is set, else the tuning default.
float UiGetGamepadCursorSpeed();
// Makes speed the cursor's and hands it to the frame framework with the
// tuning's acceleration.
void UiSetGamepadCursorSpeed(float speed);
// The second of "GamepadCursorSpeeds".
float UiGetDefaultGamepadCursorSpeed();
// The cursor-speed preference (0: the tuning default applies) and back.
float UiGamepadCursorSpeedFromPref(uint32_t value);
uint32_t UiGamepadCursorSpeedToPref(float speed);
