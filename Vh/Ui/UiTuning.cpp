// The tuning file's keys with their defaults, and what start-up hands on.
#include "Vh/Ui/UiTuning.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameTouch.h"
#include "Vh/Pref/Pref.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Loads tuning values from a profile into static state and passes part of them to the frame
// framework and the controls. UiLoadTuning clears the state, reads each key over its default, and
// calls Apply last, so the receivers get one complete set. The readers write a result only when
// the whole key is good. The cursor speed is kept apart from the tuning because a preference or a
// later UiSetGamepadCursorSpeed can replace it.
UiTuning s_tuning{};
UiSwipeUnitConfig s_viewSwipe{};
float s_cursorSpeed = 0;

constexpr char16_t SECTION[] = u"";
constexpr float PI = 3.14159265358979323846f;
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// The name for the log: an archive id name as its id, else the path.
void NameForLog(const char16_t* name, char* out, size_t bytes) {
    // An id name is two characters of at least 256 and a terminator. The tests run left to right
    // and stop at the first that fails, so a shorter name is not read past its end.
    if (name && name[0] >= 256 && name[1] >= 256 && name[2] == 0) {
        // The characters act as two digits, the first counting ones and the second steps of
        // 0xff00. The pair 0x100, 0x100 gives 1, and 0x100, 0x101 gives 0xff01 = 65281.
        uint32_t id = uint32_t(name[0]) + uint32_t(name[1]) * 0xff00u - 0xff00ffu;
        std::snprintf(out, bytes, "%#08x", id);
        return;
    }
    StrToUtf8(out, name ? name : u"", unsigned(bytes));
}

// A key of `count` values: true with every value read when the key holds
// exactly that many finite values; an absent key is false silently, a
// wrong one false with one line.
bool ReadFloats(HProfile profile, const char16_t* key, unsigned count, float* out) {
    const unsigned have = ProfileGetValueCount(profile, SECTION, key);
    if (have == 0)
        return false;
    char name[64];
    StrToUtf8(name, key, sizeof(name));
    if (have != count) {
        LogMsg(LOG_ERROR, "UI: tuning key %s has %u values, not %u; default kept", name, have,
               count);
        return false;
    }
    // Room for the longest key, so count must not exceed 5.
    float values[5];
    for (unsigned i = 0; i < count; ++i) {
        // Not a number reads as the NaN default: refused with the infinities.
        values[i] = ProfileGetFloat(profile, SECTION, key, NOT_A_NUMBER, i);
        if (!std::isfinite(values[i])) {
            LogMsg(LOG_ERROR, "UI: tuning key %s holds a value that is not finite; default kept",
                   name);
            return false;
        }
    }
    // Copied only after every value has passed, so a bad third value can't leave the first two
    // changed. Callers rely on this by filling out with defaults beforehand.
    for (unsigned i = 0; i < count; ++i)
        out[i] = values[i];
    return true;
}

float ReadFloat(HProfile profile, const char16_t* key, float def) {
    // The result of ReadFloats needs no test: on failure value still holds def.
    float value = def;
    ReadFloats(profile, key, 1, &value);
    return value;
}

uint32_t ReadUnsigned(HProfile profile, const char16_t* key, uint32_t def) {
    const unsigned have = ProfileGetValueCount(profile, SECTION, key);
    if (have == 0)
        return def;
    if (have != 1) {
        char name[64];
        StrToUtf8(name, key, sizeof(name));
        LogMsg(LOG_ERROR, "UI: tuning key %s has %u values, not 1; default kept", name, have);
        return def;
    }
    return ProfileGetUnsigned(profile, SECTION, key, def);
}

void Apply() {
    FrameSetGamepadDeadZones(s_tuning.deadZoneX, s_tuning.deadZoneY);
    // A preference of 0 means none was chosen, and preferences not yet initialized are treated the
    // same. The middle tuning speed then applies.
    const uint32_t pref = PrefIsInitialized() ? PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED) : 0;
    const float speed = pref ? UiGamepadCursorSpeedFromPref(pref) : s_tuning.cursorSpeeds[1];
    s_cursorSpeed = speed;
    const float time = s_tuning.cursorAccelerationTime;
    // The acceleration is what reaches full speed in the given time: speed 1.5 over 0.5 s gives 3.
    // A time of 0 gives 0 instead of a division by zero.
    FrameSetGamepadCursorSpeed(speed, time > 0 ? speed / time : 0.0f);
    FrameSetGamepadFlickParams(s_tuning.flickThreshold, s_tuning.flickTimeout,
                               s_tuning.cursorMaxSnapArea);
    FrameSetTouchRelativeScale(s_tuning.touchMouseDeltaScale);
    CtlSetTapParams(s_tuning.tapHoldTime, s_tuning.tapDragDistance);
    // Without a valid key nothing is sent, so the controls keep the swipe settings they already
    // have.
    if (s_viewSwipe.valid) {
        const CtlSwipeConfig config = {s_viewSwipe.threshold, s_viewSwipe.smallScreen,
                                       s_viewSwipe.smallUnit, s_viewSwipe.largeScreen,
                                       s_viewSwipe.largeUnit, 1};
        CtlSetSwipeConfig(config);
    }
}

}  // namespace

// Marks the result valid without looking at the values, so the caller must have checked them, as
// ReadFloats does in UiLoadTuning.
void UiMakeSwipeUnitConfig(const float values[5], UiSwipeUnitConfig* out) {
    *out = {values[4], values[0], values[1], values[2], values[3], 1};
}

// Works for any section and key and, unlike ReadFloats, logs nothing. On false, out is untouched.
bool UiReadUnitConfig(HProfile profile, const char16_t* section, const char16_t* key,
                      float out[5]) {
    if (ProfileGetValueCount(profile, section, key) != 5)
        return false;
    float values[5];
    for (unsigned i = 0; i < 5; ++i) {
        values[i] = ProfileGetFloat(profile, section, key, NOT_A_NUMBER, i);
        if (!std::isfinite(values[i]))
            return false;
    }
    for (unsigned i = 0; i < 5; ++i)
        out[i] = values[i];
    return true;
}

bool UiLoadTuning(const char16_t* fileName) {
    HProfile profile = ProfileCreate();
    // Cleared before the file is tried, so a failed load leaves zeros and not the values of an
    // earlier one. That path returns before Apply, so the framework and controls are sent nothing.
    UiResetTuning();
    if (!ProfileAddFile(profile, fileName) || ProfileReadFailed(profile)) {
        char name[256];
        NameForLog(fileName, name, sizeof(name));
        LogMsg(LOG_ERROR, "UI: failed to load tuning file %s", name);
        ProfileClose(profile);
        return false;
    }
    UiTuning& t = s_tuning;
    const float angle = ReadFloat(profile, u"GamepadAutorunCancelAngle", 45.0f);
    // The angle is in degrees and stored as its cosine: the default 45 becomes about 0.707. A
    // larger angle gives a smaller stored value, up to 180.
    t.autorunCancelCos = std::cos(angle * PI / 180.0f);
    t.cursorAccelerationTime = ReadFloat(profile, u"GamepadCursorAccelerationTime", 0.5f);
    t.cursorDiameter = ReadUnsigned(profile, u"GamepadCursorDiameter", 40);
    t.cursorMaxSnapArea = ReadFloat(profile, u"GamepadCursorMaxSnapArea", 10000.0f);
    t.cursorOverlaySize = ReadUnsigned(profile, u"GamepadCursorOverlaySize", 14);
    // The defaults go in first because ReadFloats leaves the array alone when the key is absent or
    // wrong.
    t.cursorSpeeds[0] = t.cursorSpeeds[1] = t.cursorSpeeds[2] = 1.0f;
    ReadFloats(profile, u"GamepadCursorSpeeds", 3, t.cursorSpeeds);
    t.deadZoneX = ReadFloat(profile, u"GamepadCursorXDeadzone", 0.05f);
    t.deadZoneY = ReadFloat(profile, u"GamepadCursorYDeadzone", 0.05f);
    t.flickThreshold = ReadFloat(profile, u"GamepadFlickThreshold", 0.8f);
    t.flickTimeout = ReadFloat(profile, u"GamepadFlickTimeout", 0.3f);
    t.touchMouseDeltaScale = ReadFloat(profile, u"TouchSynthMouseDeltaScale", 1.0f);
    float viewSwipe[5];
    // If the key can't be used, the units stay as the reset left them, with valid 0, and Apply
    // skips them.
    if (ReadFloats(profile, u"CtlViewSwipeUnitConfig", 5, viewSwipe))
        UiMakeSwipeUnitConfig(viewSwipe, &s_viewSwipe);
    t.missionStartGlowSpeed = ReadFloat(profile, u"GameViewMissionStartGlowSpeed", 0.3f);
    t.missionStartGlowMin = ReadFloat(profile, u"GameViewMissionStartGlowIntensityMin", 0.0f);
    t.missionStartGlowMax = ReadFloat(profile, u"GameViewMissionStartGlowIntensityMax", 0.8f);
    t.tapHoldTime = ReadFloat(profile, u"GameViewTapHoldTime", 0.2f);
    t.tapDragDistance = ReadFloat(profile, u"GameViewTapDragDistance", 3.0f);
    const float zoneDefaults[5] = {3.0f, 0.75f, 6.0f, 1.25f, 1.0f};
    for (unsigned i = 0; i < 5; ++i)
        t.swipeZoneUnits[i] = zoneDefaults[i];
    ReadFloats(profile, u"GameViewSwipeZoneUnitConfig", 5, t.swipeZoneUnits);
    ProfileClose(profile);
    Apply();
    return true;
}

const UiTuning& UiGetTuning() {
    return s_tuning;
}

const UiSwipeUnitConfig& UiGetViewSwipeUnitConfig() {
    return s_viewSwipe;
}

// Clears this state only. What was already handed to the framework and controls stays in force
// there.
void UiResetTuning() {
    s_tuning = UiTuning{};
    s_viewSwipe = UiSwipeUnitConfig{};
    s_cursorSpeed = 0;
}

float UiGetGamepadCursorSpeed() {
    return s_cursorSpeed;
}

// Takes effect at once but is not written to the preference, so the next successful UiLoadTuning
// replaces it. Before a load the acceleration time is 0, and so is the acceleration passed on.
void UiSetGamepadCursorSpeed(float speed) {
    s_cursorSpeed = speed;
    const float time = s_tuning.cursorAccelerationTime;
    FrameSetGamepadCursorSpeed(speed, time > 0 ? speed / time : 0.0f);
}

// Reads 0 until a tuning file has loaded.
float UiGetDefaultGamepadCursorSpeed() {
    return s_tuning.cursorSpeeds[1];
}

float UiGamepadCursorSpeedFromPref(uint32_t value) {
    // The preference is hundredths plus one: 1 means 0 and 151 means 1.5. The caller must handle 0
    // first, since it would give -0.01; the 64-bit step keeps it from wrapping to a huge speed.
    return float(int64_t(value) - 1) / 100.0f;
}

uint32_t UiGamepadCursorSpeedToPref(float speed) {
    // Written as a negated test so that NaN ends here too, with zero and negative speeds. They
    // become 1, the stored form of speed 0, because 0 is kept for no preference.
    if (!(speed > 0))
        return 1;
    const float scaled = std::round(speed * 100.0f);
    // 1.5 becomes 150 and is stored as 151. The limit as a float is 2^32, and the next float below
    // it is 4294967040, so whatever passes fits 32 bits even after adding 1. Larger speeds and
    // infinity are stored as the maximum.
    return scaled >= 4294967294.0f ? 0xFFFFFFFFu : uint32_t(scaled) + 1;
}
