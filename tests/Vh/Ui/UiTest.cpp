#include "Vh/Ui/Ui.h"

#include "Vh/Ui/UiLanguage.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Model/MdlImpostor.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

namespace {

UiDisplay s_display;
bool s_hasDevice;

bool Display(UiDisplay* out) {
    *out = s_display;
    return s_hasDevice;
}

TEST(UiFrameLimit, RequestCapClampVerticalSyncAndSwitch) {
    ParamReset();
    CPrefFakeHost host;
    PrefSetLocalPath(u"/nonexistent/vh-ui-test/Prefs.ini");
    PrefStartup();
    UiSetDisplayProc(Display);
    struct Case {
        uint32_t fpsLimit;  // preference enum value
        bool device;
        UiDisplay display;
        uint32_t fps;  // the switch
        uint32_t request, expect;
    };
    const Case cases[] = {
        {0, false, {}, 0, 0, 400},     // 0 means 400
        {0, false, {}, 0, 10, 15},     // clamped below
        {0, false, {}, 0, 1000, 400},  // and above
        {1, false, {}, 0, 0, 30},
        {2, false, {}, 0, 100, 60},
        {3, false, {}, 0, 0, 60},  // no device: 60 Hz
        {3, true, {144, false}, 0, 0, 144},
        {3, true, {144, true}, 0, 0, 0},   // vertical sync paces at the refresh rate
        {0, true, {75, true}, 0, 60, 60},  // below the refresh rate: paced
        {0, true, {0, true}, 0, 0, 0},     // no refresh rate reported: 60 Hz
        {1, true, {144, true}, 0, 0, 30},
        {2, false, {}, 90, 0, 90},  // "fps" over all
    };
    for (const Case& c : cases) {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, c.fpsLimit);
        s_hasDevice = c.device;
        s_display = c.display;
        ParamSetValue(PARAM_VALUE_FPS, c.fps);
        EXPECT_EQ(UiFrameLimit(c.request), c.expect)
            << c.fpsLimit << " " << c.device << " " << c.display.refreshRate << " " << c.request;
    }
    UiSetDisplayProc(nullptr);
    PrefReset();
    PrefSetLocalPath(nullptr);
    ParamReset();
}

TEST(UiStartup, TheRootLivesFromItsCreationToShutdown) {
    // The languages start-up stores reach no other module here.
    const UiLanguageHost quiet = {[](uint32_t, uint32_t) {}, [](uint32_t) {}, [](int) {},
                                  [](uint32_t) {}, [](uint32_t) {}};
    UiLanguageSetHost(&quiet);
    ClientSettings settings{};
    settings.password[0] = u's';
    CtlSetTapParams(1, 10);
    ASSERT_TRUE(UiStartup(nullptr, &settings));
    float holdTime = 0, dragSquared = 0;
    CtlGetTapParams(&holdTime, &dragSquared);
    EXPECT_EQ(holdTime, 0.2f) << "the tap settings' defaults handed down";
    EXPECT_EQ(dragSquared, 9.0f);
    UiCreateRoot();
    EXPECT_TRUE(UiHasRoot());
    UiShutdown();
    EXPECT_FALSE(UiIsStarted());
    EXPECT_FALSE(UiHasRoot());
    UiLanguageSetHost(nullptr);
}

// On a device with render targets the interface's start-up makes the
// impostor sheets, and its shutdown takes them away before the device goes.
class UiDeviceTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        // The frame framework registers its handlers in the event context.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        recorder.caps = 0x200000;  // render targets
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    void TearDown() override {
        CGrRecordedDeviceTest::TearDown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        // The context's event context is counted until the executive stops.
        IoShutdown();
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(UiDeviceTest, StartupMakesTheImpostorSheetsAndShutdownEndsThem) {
    const UiLanguageHost quiet = {[](uint32_t, uint32_t) {}, [](uint32_t) {}, [](int) {},
                                  [](uint32_t) {}, [](uint32_t) {}};
    UiLanguageSetHost(&quiet);
    UiSetGrDevice(m_device);
    ClientSettings settings{};
    ASSERT_TRUE(UiStartup(nullptr, &settings));
    EXPECT_TRUE(ImpostorsEnabled());
    uint32_t freeSheets = 0, fullSheets = 0;
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets, IMPOSTOR_SHEETS);
    UiShutdown();
    EXPECT_FALSE(ImpostorsEnabled());
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets + fullSheets, 0u);
    UiSetGrDevice(nullptr);
    UiLanguageSetHost(nullptr);
}

}  // namespace
