// The gesture trackers and the wheel accumulator: small value types that
// turn raw wheel and pointer input into decisions.
//
// - The wheel accumulator hands out whole steps (120 in every use) of the
//   amounts added to it and keeps the remainder.
// - The tap tracker keeps a press a tap until it moves the drag distance or
//   is held for the hold time (the tap configuration, CtlSetTapParams).
// - The swipe tracker turns a touch into a swipe once it has moved the
//   threshold in swipe units: physical units scaled by the screen's size in
//   inches (the swipe configuration, CtlSetSwipeConfig), or frame units.
//
// Both configurations are module-wide and set by the interface's start-up;
// the library reads no preference store. Without a swipe configuration the
// scrolling view installs CTL_SWIPE_CONFIG_DEFAULT.
#pragma once

#include <cstdint>

struct CtlWheelAccum {
    float accumulated;
    float step;      // its absolute value
    uint32_t flags;  // carried, without effect
};
static_assert(sizeof(CtlWheelAccum) == 12);
void CtlWheelAccumInit(CtlWheelAccum* accum, float step, uint32_t flags);
// The whole steps (positive or negative) completed by the amount; the
// remainder stays. Non-finite amounts are ignored.
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount);

enum CtlTapState : uint32_t {
    CTL_TAP_INACTIVE = 0,
    CTL_TAP_TAP = 1,      // still a tap
    CTL_TAP_NOT_TAP = 2,  // moved or held too long
};
struct CtlTapTracker {
    const void* owner;
    float start[2];
    float current[2];
    float held;  // seconds
    uint32_t state;
};
// holdTime seconds, dragDistance frame units; both at least 0 (asserted).
void CtlSetTapParams(float holdTime, float dragDistance);
void CtlGetTapParams(float* holdTime, float* dragDistanceSquared);
void CtlTapStart(CtlTapTracker* tap, const void* owner, const float point[2]);
void CtlTapCancel(CtlTapTracker* tap);
// True when this move ended the tap.
bool CtlTapMove(CtlTapTracker* tap, const float point[2]);
// True when this time ended the tap.
bool CtlTapTime(CtlTapTracker* tap, float seconds);

struct CtlSwipeConfig {
    float threshold;         // swipe units
    float smallScreen;       // inches
    float smallUnit;         // inches
    float largeScreen;       // inches
    float largeUnit;         // inches
    uint32_t physicalUnits;  // 0: the threshold is in frame units
};
static_assert(sizeof(CtlSwipeConfig) == 24);
constexpr CtlSwipeConfig CTL_SWIPE_CONFIG_DEFAULT = {1.0f, 3, 0.1f, 6, 0.2f, 1};
// Stores the configuration and marks it set.
void CtlSetSwipeConfig(const CtlSwipeConfig& config);
// Installs CTL_SWIPE_CONFIG_DEFAULT unless a configuration was set.
void CtlSwipeConfigDefault();
const CtlSwipeConfig& CtlGetSwipeConfig();
// Forgets the configurations (tests).
void CtlGestureResetConfig();

// The swipe unit in inches on a screen of width x height inches.
float CtlSwipeUnit(const CtlSwipeConfig& config, float width, float height);
// The screen in inches: the window's pixels over the dots per inch (96 on
// an axis the platform does not know).
void CtlSwipeScreenInches(float inches[2]);

enum CtlSwipeState : uint32_t {
    CTL_SWIPE_INACTIVE = 0,
    CTL_SWIPE_UNDECIDED = 1,
    CTL_SWIPE_SWIPING = 2,
};
struct CtlSwipeTracker {
    uint32_t state;
    float start[2];
    float last[2];
    float step[2];      // frame units
    float unitStep[2];  // swipe units
};
static_assert(sizeof(CtlSwipeTracker) == 36);
void CtlSwipeStart(CtlSwipeTracker* swipe, const float point[2]);
void CtlSwipeClear(CtlSwipeTracker* swipe);
// True when this move made the touch a swipe. screenExtent is the screen in
// frame units and inches the screen in inches (physical units only; an axis
// of unknown size, 0 inches, measures in frame units).
bool CtlSwipeMoveOn(CtlSwipeTracker* swipe, const CtlSwipeConfig& config, const float point[2],
                    const float screenExtent[2], const float inches[2]);
// The same on the current screen.
bool CtlSwipeMove(CtlSwipeTracker* swipe, const CtlSwipeConfig& config, const float point[2]);
