/*
 * Checks how UI tuning values get from a profile file into the running program: what a missing
 * file, a missing key or a malformed value leaves behind, and how the results reach the gesture
 * controls and the gamepad cursor speed. The fixture writes a small file, UiLoadTuning reads it,
 * and the tests look at the outcome through getters. Loaded values live in state shared by the
 * whole process, so the fixture clears tuning, gesture settings and preferences after each test.
 */
#include "Vh/Ui/UiTuning.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlGesture.h"
#include "Vh/Pref/Pref.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// A tuning file made with the profile writer: every key in the unnamed
// section, values by position.
class UiTuningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before PrefStartup, and naming a folder that should not exist, so that no saved
        // preference can override the tuning values under test.
        PrefSetLocalPath(u"/nonexistent/vh-ui-tuning-test/Prefs.ini");
        PrefStartup();
    }
    void TearDown() override {
        // Loading also hands swipe and tap values to the gesture controls, so both sides are
        // reset; otherwise the next test would start with this one's numbers.
        UiResetTuning();
        CtlGestureResetConfig();
        PrefReset();
        PrefSetLocalPath(nullptr);
    }
    std::u16string Write(
        const std::vector<std::pair<const char16_t*, std::vector<const char16_t*>>>& keys) {
        HProfile profile = ProfileCreate();
        for (const auto& key : keys) {
            for (unsigned i = 0; i < key.second.size(); ++i)
                EXPECT_TRUE(ProfileSetString(profile, u"", key.first, key.second[i], i));
        }
        // The name is fixed, so a second call in one test replaces the first file. Load each file
        // before writing the next.
        const std::u16string path = m_dir.Path("UiTuning.ini");
        EXPECT_TRUE(ProfileSave(profile, path.c_str()));
        ProfileClose(profile);
        return path;
    }

    // Members are destroyed only after TearDown has run, so the fake host still exists while
    // PrefReset is called.
    CPrefFakeHost m_prefHost;
    CScratchDir m_dir;
};

TEST_F(UiTuningTest, MissingFileLogsItsIdAndLeavesZeros) {
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_TUNING_FILE_ID, name);
    CLogCapture log;
    EXPECT_FALSE(UiLoadTuning(name));
    const std::vector<std::u16string> lines = log.DrainText();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"UI: failed to load tuning file 0x05d4ad"),
              lines.end());
    // A failed load does not fall back to the defaults: the diameter is 0 here, while a file that
    // loads but lacks the key gives 40.
    const UiTuning& t = UiGetTuning();
    EXPECT_EQ(t.cursorDiameter, 0u);
    EXPECT_EQ(t.cursorSpeeds[1], 0.0f);
    EXPECT_EQ(t.swipeZoneUnits[0], 0.0f);
    EXPECT_EQ(UiGetViewSwipeUnitConfig().valid, 0u);
}

TEST_F(UiTuningTest, EveryKeyAndItsDefault) {
    // An empty file: every default.
    ASSERT_TRUE(UiLoadTuning(Write({{u"Other", {u"1"}}}).c_str()));
    // This refers to the shared tuning itself, so the checks after the second load see the new
    // values without fetching it again.
    const UiTuning& t = UiGetTuning();
    // The file holds an angle in degrees but the tuning keeps its cosine; the default of 45
    // degrees becomes about 0.707.
    EXPECT_FLOAT_EQ(t.autorunCancelCos, std::cos(45.0f * 3.14159265f / 180.0f));
    EXPECT_EQ(t.cursorAccelerationTime, 0.5f);
    EXPECT_EQ(t.cursorMaxSnapArea, 10000.0f);
    EXPECT_EQ(t.cursorDiameter, 40u);
    EXPECT_EQ(t.cursorOverlaySize, 14u);
    EXPECT_EQ(t.cursorSpeeds[0], 1.0f);
    EXPECT_EQ(t.deadZoneY, 0.05f);
    EXPECT_EQ(t.flickThreshold, 0.8f);
    EXPECT_EQ(t.flickTimeout, 0.3f);
    EXPECT_EQ(t.touchMouseDeltaScale, 1.0f);
    EXPECT_EQ(t.missionStartGlowSpeed, 0.3f);
    EXPECT_EQ(t.missionStartGlowMax, 0.8f);
    EXPECT_EQ(t.tapHoldTime, 0.2f);
    EXPECT_EQ(t.tapDragDistance, 3.0f);
    const float zone[5] = {3, 0.75f, 6, 1.25f, 1};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(t.swipeZoneUnits[i], zone[i]) << i;
    EXPECT_EQ(UiGetViewSwipeUnitConfig().valid, 0u) << "absent: not applied";

    // Every key given.
    ASSERT_TRUE(
        UiLoadTuning(Write({
                               {u"GamepadAutorunCancelAngle", {u"60"}},
                               {u"GamepadCursorAccelerationTime", {u"0.25"}},
                               {u"GamepadCursorDiameter", {u"48"}},
                               {u"GamepadCursorMaxSnapArea", {u"500"}},
                               {u"GamepadCursorOverlaySize", {u"20"}},
                               {u"GamepadCursorSpeeds", {u"0.5", u"2", u"4"}},
                               {u"GamepadCursorXDeadzone", {u"0.1"}},
                               {u"GamepadCursorYDeadzone", {u"0.2"}},
                               {u"GamepadFlickThreshold", {u"0.7"}},
                               {u"GamepadFlickTimeout", {u"0.4"}},
                               {u"TouchSynthMouseDeltaScale", {u"1.5"}},
                               {u"CtlViewSwipeUnitConfig", {u"2", u"0.5", u"7", u"1", u"1.5"}},
                               {u"GameViewMissionStartGlowSpeed", {u"0.6"}},
                               {u"GameViewMissionStartGlowIntensityMin", {u"0.1"}},
                               {u"GameViewMissionStartGlowIntensityMax", {u"0.9"}},
                               {u"GameViewTapHoldTime", {u"0.35"}},
                               {u"GameViewTapDragDistance", {u"5"}},
                               {u"GameViewSwipeZoneUnitConfig", {u"4", u"1", u"8", u"2", u"3"}},
                           })
                         .c_str()));
    // The cosine of 60 degrees, compared with a tolerance because of rounding in the conversion.
    EXPECT_NEAR(t.autorunCancelCos, 0.5f, 1e-6f);
    EXPECT_EQ(t.cursorAccelerationTime, 0.25f);
    EXPECT_EQ(t.cursorDiameter, 48u);
    EXPECT_EQ(t.cursorMaxSnapArea, 500.0f);
    EXPECT_EQ(t.cursorOverlaySize, 20u);
    EXPECT_EQ(t.cursorSpeeds[2], 4.0f);
    EXPECT_EQ(t.deadZoneX, 0.1f);
    EXPECT_EQ(t.deadZoneY, 0.2f);
    EXPECT_EQ(t.flickTimeout, 0.4f);
    EXPECT_EQ(t.touchMouseDeltaScale, 1.5f);
    EXPECT_EQ(t.missionStartGlowMin, 0.1f);
    EXPECT_EQ(t.tapDragDistance, 5.0f);
    // Zone values keep their file order, so the fifth stays at index 4, unlike the view's swipe
    // settings below, which are spread over named fields.
    EXPECT_EQ(t.swipeZoneUnits[4], 3.0f);
    const UiSwipeUnitConfig& view = UiGetViewSwipeUnitConfig();
    EXPECT_EQ(view.valid, 1u);
    EXPECT_EQ(view.threshold, 1.5f) << "the fifth value first";
    EXPECT_EQ(view.smallScreen, 2.0f);
    EXPECT_EQ(view.largeUnit, 1.0f);
    EXPECT_EQ(CtlGetSwipeConfig().threshold, 1.5f) << "handed to the scrolling view";
    float hold = 0, dragSquared = 0;
    CtlGetTapParams(&hold, &dragSquared);
    EXPECT_EQ(hold, 0.35f);
    // The distance is handed over squared: 5 in the file becomes 25.
    EXPECT_EQ(dragSquared, 25.0f);
    EXPECT_EQ(UiGetGamepadCursorSpeed(), 2.0f) << "no preference: the second speed";
}

// A five-value key with four or six values keeps its default, as does a
// float that is not finite; the other keys still load.
TEST_F(UiTuningTest, WrongCountsAndNonFiniteValuesKeepTheirDefaults) {
    // Each list goes into both five-value keys. The last one has the right count, so only its bad
    // third value can cause the refusal.
    const std::pair<std::vector<const char16_t*>, const char*> zones[] = {
        {{u"4", u"1", u"8", u"2"}, "four"},
        {{u"4", u"1", u"8", u"2", u"3", u"9"}, "six"},
        {{u"4", u"1", u"nan", u"2", u"3"}, "nan"},
    };
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.second);
        CLogCapture log;
        ASSERT_TRUE(UiLoadTuning(Write({{u"GameViewSwipeZoneUnitConfig", zone.first},
                                        {u"CtlViewSwipeUnitConfig", zone.first},
                                        {u"GamepadCursorSpeeds", {u"2", u"3"}},
                                        {u"GamepadFlickTimeout", {u"inf"}},
                                        {u"GamepadCursorDiameter", {u"30"}}})
                                     .c_str()));
        const UiTuning& t = UiGetTuning();
        // A list is refused as a whole: the first value stays 3 although the file offers a valid
        // 4.
        EXPECT_EQ(t.swipeZoneUnits[0], 3.0f);
        EXPECT_EQ(t.swipeZoneUnits[4], 1.0f);
        EXPECT_EQ(UiGetViewSwipeUnitConfig().valid, 0u);
        // Two speeds are too few for this key, so the second stays at 1 instead of becoming 3.
        EXPECT_EQ(t.cursorSpeeds[1], 1.0f);
        EXPECT_EQ(t.flickTimeout, 0.3f);
        EXPECT_EQ(t.cursorDiameter, 30u);
        EXPECT_FALSE(log.DrainText().empty()) << "each refusal is logged";
    }
}

TEST_F(UiTuningTest, CursorSpeedPreferenceOverTheTuningDefault) {
    const std::u16string path = Write({{u"GamepadCursorSpeeds", {u"0.5", u"2", u"4"}}});
    struct Case {
        uint32_t pref;
        float speed;
    };
    // A stored preference is the speed in hundredths plus one, which leaves 0 to mean "not set".
    // So 0 gives the file's second speed, 151 gives 150 / 100 = 1.5, and 1 is a real speed of
    // zero.
    const Case cases[] = {{0, 2.0f}, {151, 1.5f}, {1, 0.0f}};
    for (const Case& c : cases) {
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, c.pref);
        ASSERT_TRUE(UiLoadTuning(path.c_str()));
        EXPECT_FLOAT_EQ(UiGetGamepadCursorSpeed(), c.speed) << c.pref;
    }
    EXPECT_EQ(UiGamepadCursorSpeedToPref(1.5f), 151u);
    // Hundredths are rounded to the nearest: 0.4 goes to 0 and is stored as 1, while 0.6 below
    // goes to 1 and is stored as 2.
    EXPECT_EQ(UiGamepadCursorSpeedToPref(0.004f), 1u);
    EXPECT_EQ(UiGamepadCursorSpeedToPref(0.006f), 2u);
    EXPECT_FLOAT_EQ(UiGamepadCursorSpeedFromPref(UiGamepadCursorSpeedToPref(2.37f)), 2.37f);
    // The last pass left a preference for speed zero, yet the default still comes from the tuning
    // file.
    EXPECT_EQ(UiGetDefaultGamepadCursorSpeed(), 2.0f);
}

TEST(UiTuning, SwipeUnitConfigFromFiveValues) {
    // Five different values, so that any two fields swapped in the mapping would show.
    const float values[5] = {1, 2, 3, 4, 5};
    UiSwipeUnitConfig config{};
    UiMakeSwipeUnitConfig(values, &config);
    EXPECT_EQ(config.threshold, 5.0f);
    EXPECT_EQ(config.smallScreen, 1.0f);
    EXPECT_EQ(config.smallUnit, 2.0f);
    EXPECT_EQ(config.largeScreen, 3.0f);
    EXPECT_EQ(config.largeUnit, 4.0f);
    EXPECT_EQ(config.valid, 1u);
}

}  // namespace
