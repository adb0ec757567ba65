// The gesture trackers and the wheel accumulator.
#include "Engine/Controls/CtlGesture.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds a press may last before CtlTapTime stops counting it as a tap.
float s_tapHoldTime = 0.2f;
// Kept as a square so CtlTapMove can compare without a square root; 9 means a drag distance of 3.
float s_tapDragSquared = 9.0f;
CtlSwipeConfig s_swipeConfig = CTL_SWIPE_CONFIG_DEFAULT;
// Set once a config has been supplied, so that CtlSwipeConfigDefault leaves that config alone.
bool s_swipeConfigSet = false;

constexpr float CTL_SWIPE_DEFAULT_DPI = 96.0f;

}  // namespace

// The sign of step is dropped; direction comes only from the amounts added later.
void CtlWheelAccumInit(CtlWheelAccum* accum, float step, uint32_t flags) {
    accum->accumulated = 0;
    accum->step = std::fabs(step);
    accum->flags = flags;
}

// Returns whole steps and keeps the remainder for the next call. With step 10, adding 6 returns 0,
// adding 6 more returns 10 and keeps 2. Truncation is toward zero, so a total of -25 returns -20
// and keeps -5.
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount) {
    // Written as a negated comparison so that a NaN step is refused along with zero; a non-finite
    // amount would spoil the total for good.
    if (amount == 0 || !std::isfinite(amount) || !(accum->step > 0))
        return 0;
    accum->accumulated += amount;
    if (std::fabs(accum->accumulated) < accum->step)
        return 0;
    const float whole = std::trunc(accum->accumulated / accum->step) * accum->step;
    accum->accumulated -= whole;
    return whole;
}

void CtlSetTapParams(float holdTime, float dragDistance) {
    ASSERT_TEXT(holdTime >= 0.0f, "holdTime >= 0.0f");
    ASSERT_TEXT(dragDistance >= 0.0f, "dragDistance >= 0.0f");
    s_tapHoldTime = holdTime;
    s_tapDragSquared = dragDistance * dragDistance;
}

void CtlGetTapParams(float* holdTime, float* dragDistanceSquared) {
    *holdTime = s_tapHoldTime;
    *dragDistanceSquared = s_tapDragSquared;
}

void CtlTapStart(CtlTapTracker* tap, const void* owner, const float point[2]) {
    tap->owner = owner;
    tap->start[0] = tap->current[0] = point[0];
    tap->start[1] = tap->current[1] = point[1];
    tap->held = 0;
    tap->state = CTL_TAP_TAP;
}

void CtlTapCancel(CtlTapTracker* tap) {
    tap->state = CTL_TAP_INACTIVE;
}

// Returns true only on the call that ends the tap, so a caller can react once. The current point
// is still updated after that, and a distance equal to the limit already counts as a drag.
bool CtlTapMove(CtlTapTracker* tap, const float point[2]) {
    tap->current[0] = point[0];
    tap->current[1] = point[1];
    if (tap->state != CTL_TAP_TAP)
        return false;
    const float dx = point[0] - tap->start[0], dy = point[1] - tap->start[1];
    if (dx * dx + dy * dy < s_tapDragSquared)
        return false;
    tap->state = CTL_TAP_NOT_TAP;
    return true;
}

// Expects the time since the previous call, not a total, because it is summed into held. Like
// CtlTapMove, it reports the change once.
bool CtlTapTime(CtlTapTracker* tap, float seconds) {
    tap->held += seconds;
    if (tap->state != CTL_TAP_TAP || tap->held < s_tapHoldTime)
        return false;
    tap->state = CTL_TAP_NOT_TAP;
    return true;
}

void CtlSetSwipeConfig(const CtlSwipeConfig& config) {
    s_swipeConfig = config;
    s_swipeConfigSet = true;
}

void CtlSwipeConfigDefault() {
    if (!s_swipeConfigSet)
        s_swipeConfig = CTL_SWIPE_CONFIG_DEFAULT;
}

const CtlSwipeConfig& CtlGetSwipeConfig() {
    return s_swipeConfig;
}

// These values must match the initializers at the top; clearing the flag lets
// CtlSwipeConfigDefault take effect again.
void CtlGestureResetConfig() {
    s_tapHoldTime = 0.2f;
    s_tapDragSquared = 9.0f;
    s_swipeConfig = CTL_SWIPE_CONFIG_DEFAULT;
    s_swipeConfigSet = false;
}

// Interpolates by the shorter side. With screens 4 to 10 and units 1 to 2, a 7 by 12 screen gives
// t 0.5 and unit 1.5.
float CtlSwipeUnit(const CtlSwipeConfig& config, float width, float height) {
    const float span = config.largeScreen - config.smallScreen;
    float t = span != 0 ? (std::min(width, height) - config.smallScreen) / span : 1.0f;
    // Clamping would let NaN through, so a non-finite ratio falls back to the small unit.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    return config.smallUnit + (config.largeUnit - config.smallUnit) * t;
}

void CtlSwipeScreenInches(float inches[2]) {
    uint32_t size[2] = {0, 0}, dpi[2] = {0, 0};
    EventGetWindowSize(size);
    EventGetDpi(dpi);
    // An unreported DPI of 0 would divide by zero; with the default, 1920 pixels become 20 inches.
    for (unsigned i = 0; i < 2; ++i)
        inches[i] = float(size[i]) / (dpi[i] ? float(dpi[i]) : CTL_SWIPE_DEFAULT_DPI);
}

void CtlSwipeStart(CtlSwipeTracker* swipe, const float point[2]) {
    swipe->state = CTL_SWIPE_UNDECIDED;
    swipe->start[0] = swipe->last[0] = point[0];
    swipe->start[1] = swipe->last[1] = point[1];
    swipe->step[0] = swipe->step[1] = swipe->unitStep[0] = swipe->unitStep[1] = 0;
}

void CtlSwipeClear(CtlSwipeTracker* swipe) {
    swipe->state = CTL_SWIPE_INACTIVE;
}

bool CtlSwipeMoveOn(CtlSwipeTracker* swipe, const CtlSwipeConfig& config, const float point[2],
                    const float screenExtent[2], const float inches[2]) {
    // Steps are taken before the state test, so they stay current once the swipe has begun.
    for (unsigned i = 0; i < 2; ++i) {
        swipe->step[i] = swipe->unitStep[i] = point[i] - swipe->last[i];
        swipe->last[i] = point[i];
    }
    if (swipe->state != CTL_SWIPE_UNDECIDED)
        return false;
    float d[2] = {point[0] - swipe->start[0], point[1] - swipe->start[1]};
    if (config.physicalUnits) {
        const float unit = CtlSwipeUnit(config, inches[0], inches[1]);
        for (unsigned i = 0; i < 2; ++i) {
            // Frame units to inches through the fraction of the screen; before
            // the window has a size the distance stays in frame units (else
            // no touch would ever become a swipe).
            const bool known = screenExtent[i] > 0 && inches[i] > 0 && unit > 0;
            // With extent 1000, 10 inches and unit 0.5, a move of 50 is 0.5 inch, or 1 unit.
            const float scale = known ? inches[i] / screenExtent[i] / unit : 1.0f;
            d[i] *= scale;
            swipe->unitStep[i] *= scale;
        }
    }
    if (config.threshold * config.threshold > d[0] * d[0] + d[1] * d[1])
        return false;
    swipe->state = CTL_SWIPE_SWIPING;
    return true;
}

bool CtlSwipeMove(CtlSwipeTracker* swipe, const CtlSwipeConfig& config, const float point[2]) {
    // Placeholders that CtlSwipeMoveOn does not read unless physicalUnits is set.
    float extent[2] = {1, 1}, inches[2] = {0, 0};
    if (config.physicalUnits) {
        FrameGetScreenExtent(extent);
        CtlSwipeScreenInches(inches);
    }
    return CtlSwipeMoveOn(swipe, config, point, extent, inches);
}
