/*
 * Checks how the interface starts and stops, how it limits the frame rate and how its context
 * keeps the play clock. The start-up tests run on the game thread against a recording graphics
 * back end and recorded system calls, so a case sets preferences and adapter data, starts, and
 * then reads the validated modes, the calls and the log. Preferences, switches and the interface
 * are state of the whole process, so each start is enclosed by Begin and End, and the tests
 * without the fixture undo their own changes.
 */
#include "Vh/Ui/Ui.h"

#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiRoot.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Model/MdlImpostor.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// These feed Display, which is passed as a plain function and so cannot carry state of its own.
UiDisplay s_display;
bool s_hasDevice;

// The result says whether a device exists; the display is copied out in either case.
bool Display(UiDisplay* out) {
    *out = s_display;
    return s_hasDevice;
}

TEST(UiFrameLimit, RequestCapClampVerticalSyncAndSwitch) {
    ParamReset();
    CPrefFakeHost host;
    // A path that is not meant to exist keeps stored preferences from influencing the cases.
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
    // The preference caps at 400 for 0, 30 for 1, 60 for 2 and the refresh rate for 3, and a
    // request of 0 asks for the cap itself. A result of 0 means no pacing of its own: under
    // vertical sync at 144 Hz a limit of 144 gives 0, while a limit of 30 lies below the rate and
    // stays 30. In the row without a refresh rate, 400 is compared with the assumed 60 and gives 0
    // as well.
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
        // Written for every case, zero included, so that the switch of one case does not reach the
        // next.
        ParamSetValue(PARAM_VALUE_FPS, c.fps);
        EXPECT_EQ(UiFrameLimit(c.request), c.expect)
            << c.fpsLimit << " " << c.device << " " << c.display.refreshRate << " " << c.request;
    }
    // Both the display function and the preferences outlive this test, so they are put back for
    // the ones that follow.
    UiSetDisplayProc(nullptr);
    PrefReset();
    PrefSetLocalPath(nullptr);
    ParamReset();
}

TEST(UiContext, OnlyAnotherKeyRestartsThePlayClock) {
    // The clock is replaced before the context exists, so the start minute and the later one come
    // from the same controlled time.
    CTestClock clock;
    UiContextCreate();
    const uint32_t key[UI_CONTEXT_KEY_WORDS] = {1, 2, 3, 4};
    UiContextSet(key);
    const uint32_t start = UiContextGet()->playStartMinutes;
    // Five minutes in milliseconds, which is why the restarted clock reads start + 5 below.
    clock.Advance(5 * 60 * 1000);
    // A marker value: an equal key must leave it alone, another key overwrites it with the new
    // start minute.
    UiContextGet()->lastNoticeMinutes = 7;
    UiContextSet(key);
    EXPECT_EQ(UiContextGet()->playStartMinutes, start) << "an equal key keeps the play start";
    EXPECT_EQ(UiContextGet()->lastNoticeMinutes, 7u);
    // Differs in the last word alone, so a comparison that stops early would take it for the same
    // key.
    const uint32_t other[UI_CONTEXT_KEY_WORDS] = {1, 2, 3, 5};
    UiContextSet(other);
    EXPECT_EQ(UiContextGet()->playStartMinutes, start + 5);
    EXPECT_EQ(UiContextGet()->lastNoticeMinutes, start + 5);
    UiContextDestroy();
    EXPECT_FALSE(UiContextExists());
    UiContextDestroy();  // nothing left: nothing happens
}

namespace {

// The hooks are plain functions without captures, so they record into a static string.
std::string s_gameContextCalls;

}  // namespace

TEST(UiContext, TheGameContextLivesWithIt) {
    static const UiContextGameHooks hooks = {[] { s_gameContextCalls += "create "; },
                                             [] { s_gameContextCalls += "reset "; },
                                             [] { s_gameContextCalls += "destroy "; }};
    s_gameContextCalls.clear();
    UiContextSetGameHooks(&hooks);
    UiContextCreate();
    const uint32_t key[UI_CONTEXT_KEY_WORDS] = {1, 2, 3, 4};
    // The first key already counts as another key and resets once; the repeat does nothing; the
    // different key below resets the second time.
    UiContextSet(key);
    UiContextSet(key);
    const uint32_t other[UI_CONTEXT_KEY_WORDS] = {4, 3, 2, 1};
    UiContextSet(other);
    UiContextDestroy();
    UiContextDestroy();
    // The hooks are removed after the context is destroyed, since the destroy call has to be
    // recorded too.
    UiContextSetGameHooks(nullptr);
    EXPECT_EQ(s_gameContextCalls, "create reset reset destroy ")
        << "made once, reset for each other key only, destroyed once";
}

// Start-up on the recording back end inside an interactive context, with
// the preferences started and the system's alerts, window and quit recorded.
class UiStartupTest : public ::testing::Test {
protected:
    // The language host and the recorded system go in before Begin, so they are in place for any
    // start that follows.
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());
        Run([this] {
            UiLanguageSetHost(&s_quietLanguages);
            m_system.Install();
            Begin();
        });
    }
    // End comes first, while the recorded system is still installed, so whatever shutdown calls is
    // recorded and does not reach the real system.
    void TearDown() override {
        Run([this] {
            End();
            m_system.Remove();
            UiLanguageSetHost(nullptr);
        });
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // Every step runs on the game thread, where the interface lives.
    static void Run(const std::function<void()>& step) {
        ASSERT_TRUE(CGameThread::Run(step));
    }
    // One start: fresh preferences, switches and recorder state.
    void Begin() {
        // Switches and preferences are process-wide, so each start begins by clearing what the
        // last one set.
        ParamReset();
        PrefSetLocalPath(u"/nonexistent/vh-ui-test/Prefs.ini");
        PrefStartup();
        GrDeviceResetInterfaceChoice();
        recorder.ClearResults();
        recorder.Clear();
        // A refusal count left over from an earlier case would make the next start fall back.
        recorder.refuseValidates = 0;
        calls.clear();
    }
    // Has to work after a failed start and after a test's own UiShutdown as well. The interface
    // size is reset just when the framework is up, and the interface goes before the device it
    // draws on.
    void End() {
        if (FrameIsInitialized())
            FrameSetInterfaceSize(0);
        UiShutdown();
        GrDeviceShutdown();
        PrefReset();
        PrefSetLocalPath(nullptr);
        ParamReset();
    }
    // modifierReset is the setting through which a start asks for safe video.
    bool Start(bool safeVideo = false) {
        ClientSettings settings{};
        settings.modifierReset = safeVideo;
        return UiStartup(nullptr, &settings);
    }
    // The validates of a chosen mode (creation's own, before any mode, left
    // out).
    std::vector<CDdiRecorder::Validate> ModeValidates() const {
        std::vector<CDdiRecorder::Validate> out;
        for (const CDdiRecorder::Validate& v : recorder.validates) {
            if (v.mode < GR_MODES)
                out.push_back(v);
        }
        return out;
    }
    // Returns the first chosen mode that was not refused, or null. The pointer leads into the
    // recorder's list, so it must not be used after another start or Begin.
    const CDdiRecorder::Validate* Accepted() const {
        for (const CDdiRecorder::Validate& v : recorder.validates) {
            if (v.mode < GR_MODES && !v.refused)
                return &v;
        }
        return nullptr;
    }
    static std::string EmbText(uint32_t id) {
        return ConstTxtEmbGetText(id);
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    CPrefFakeHost m_prefHost;
    CUiSystemRecorder m_system;
    // Both references bind to members of m_system, so they have to stay declared after it.
    std::vector<std::string>& calls = m_system.calls;
    bool& answer = m_system.answer;  // the player's answer to a choice

private:
    // A host whose callbacks do nothing, so language changes during a start have no effect outside
    // the test.
    static constexpr UiLanguageHost s_quietLanguages = {[](uint32_t, uint32_t) {},
                                                        [](uint32_t) {},
                                                        [](int) {},
                                                        [](uint32_t) {},
                                                        [](uint32_t) {},
                                                        [](uint32_t) {},
                                                        [](uint32_t, uint32_t) {},
                                                        nullptr,
                                                        nullptr,
                                                        nullptr,
                                                        nullptr,
                                                        nullptr};
};

// The size, refresh and mode start-up gives the device for the cases of
// its rules: a mock handheld, a size listed only at other depths, a refresh
// rate not listed, safe video and the windowed preference.
TEST_F(UiStartupTest, MetricsOfTheSizeAndRefreshRules) {
    Run([&] {
        struct Case {
            const char* name;
            const char16_t* mock;
            bool safeVideo;
            bool windowed;
            std::vector<DdiFakeMode> modes;
            uint32_t refreshPref;
            // A refresh of 0 is what start-up passes on when it asks for no particular rate.
            uint32_t mode, width, height, refresh;
        };
        const std::vector<DdiFakeMode> at24 = {{1920, 1080, 24, 60}, {1920, 1080, 24, 144}};
        // The wanted size is 1920x1080 in every case. Without a 24-bit entry of that size full
        // screen drops to 800x600, and a mode of width 0 or height 99999 counts as not listed. An
        // unlisted rate of 75 keeps the size and gives refresh 0, while the listed 144 is passed
        // on. The handheld gets a 1280x800 window although full screen is preferred.
        const Case cases[] = {
            {"handheld mock", u"steamdeck", false, false, at24, 60, GR_MODE_WINDOWED, 1280, 800, 0},
            {"size not at 24 bits",
             nullptr,
             false,
             false,
             {{1920, 1080, 32, 60}, {1920, 1080, 16, 60}},
             60,
             GR_MODE_FULLSCREEN,
             800,
             600,
             0},
            {"refresh not listed", nullptr, false, false, at24, 75, GR_MODE_FULLSCREEN, 1920, 1080,
             0},
            {"refresh listed", nullptr, false, false, at24, 144, GR_MODE_FULLSCREEN, 1920, 1080,
             144},
            {"safe video", nullptr, true, false, at24, 60, GR_MODE_FULLSCREEN, 800, 600, 0},
            {"windowed preference", nullptr, false, true, at24, 60, GR_MODE_WINDOWED, 1000, 700, 0},
            {"out-of-range modes ignored",
             nullptr,
             false,
             false,
             {{0, 1080, 24, 60}, {1920, 99999, 24, 60}},
             60,
             GR_MODE_FULLSCREEN,
             800,
             600,
             0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            recorder.modes = c.modes;
            // Set just for the handheld; the reset in Begin removes it before the next case.
            if (c.mock)
                ParamSetString(PARAM_STRING_MOCK, c.mock);
            PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 1920);
            PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 1080);
            PrefSetValue(PREF_VALUE_REFRESH, c.refreshPref);
            // The window size differs from the full-screen one, so the width and height in the
            // result show which preference was used.
            PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 1000);
            PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, 700);
            PrefSetFlag(PREF_FLAG_WINDOWED, c.windowed);
            ASSERT_TRUE(Start(c.safeVideo));
            const CDdiRecorder::Validate* v = Accepted();
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->mode, c.mode);
            // Metrics 10 and 11 hold width and height, 8 the refresh rate, 0 the colour depth and
            // 16 the window style.
            EXPECT_EQ(v->metrics[10], c.width);
            EXPECT_EQ(v->metrics[11], c.height);
            if (c.mode == GR_MODE_FULLSCREEN) {
                EXPECT_EQ(v->metrics[8], c.refresh);
                EXPECT_EQ(v->metrics[0], 24u);
            } else {
                EXPECT_EQ(v->metrics[16], 2u) << "borderless from its preference";
            }
            EXPECT_EQ(FrameIsMobileUi(), c.mock != nullptr);
            if (c.mock) {
                EXPECT_EQ(FrameGetInterfaceSize(), 2);
            }
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(calls.empty()) << calls.front();
            // The pair takes down this start and sets up a fresh one; the End in TearDown closes
            // the last.
            End();
            Begin();
        }
    });
}

// Each refused validate moves start-up one step along its chain; when the
// last is refused too the player is told (text 59), the context asked to
// quit and start-up gives up.
TEST_F(UiStartupTest, FallbackChainAndItsEnd) {
    Run([&] {
        struct Attempt {
            uint32_t mode, width, height, bits;
        };
        // A depth of 0 marks the windowed step, where the depth is not compared.
        const Attempt chain[] = {
            {GR_MODE_FULLSCREEN, 800, 600, 24},  // the preference's size is not listed
            {GR_MODE_WINDOWED, 1024, 768, 0},    {GR_MODE_FULLSCREEN, 1024, 768, 32},
            {GR_MODE_FULLSCREEN, 1024, 768, 16}, {GR_MODE_FULLSCREEN, 800, 600, 32},
            {GR_MODE_FULLSCREEN, 800, 600, 16},  {GR_MODE_FULLSCREEN, 640, 480, 16},
        };
        const uint32_t steps = uint32_t(std::size(chain));
        // Counts from 0 to 7 for the 7 steps. With 2 refused, the first two entries are refused
        // and the third, full screen 1024x768 at 32 bits, is accepted; with 7 nothing is left to
        // try.
        for (uint32_t refused = 0; refused <= steps; ++refused) {
            SCOPED_TRACE(refused);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, 2);
            PrefSetFlag(PREF_FLAG_WINDOWED, 0);
            recorder.refuseValidates = refused;
            CLogCapture log;
            const bool started = Start();
            const std::vector<CDdiRecorder::Validate> tried = ModeValidates();
            ASSERT_GE(tried.size(), std::min(refused + 1, steps));
            // Compares the refused steps and the accepted one: for 2 refused that is min(3, 7) = 3
            // entries. When all 7 are refused the bound stays at 7, so the chain is not read past
            // its end.
            for (uint32_t i = 0; i < std::min(refused + 1, steps); ++i) {
                EXPECT_EQ(tried[i].refused, i < refused) << i;
                EXPECT_EQ(tried[i].mode, chain[i].mode) << i;
                EXPECT_EQ(tried[i].metrics[10], chain[i].width) << i;
                EXPECT_EQ(tried[i].metrics[11], chain[i].height) << i;
                if (chain[i].bits) {
                    EXPECT_EQ(tried[i].metrics[0], chain[i].bits) << i;
                }
                // The first two attempts still carry the multisample preference of 2; from the
                // third on it is 0.
                EXPECT_EQ(tried[i].metrics[5], i < 2 ? 2u : 0u)
                    << "multisampling off from the fallbacks";
            }
            if (refused < steps) {
                EXPECT_TRUE(started);
                EXPECT_TRUE(calls.empty());
            } else {
                EXPECT_FALSE(started);
                // The alert has to come before the quit, and nothing else may be called.
                EXPECT_EQ(calls, (std::vector<std::string>{
                                     "alert " + EmbText(59) + " url 1",
                                     "quit",
                                 }));
                bool logged = false;
                for (const std::u16string& line : log.DrainText())
                    logged |= line.find(u"UI: start-up failed") != std::u16string::npos;
                EXPECT_TRUE(logged) << "the cause stays in the log without a display";
                EXPECT_FALSE(FrameIsInitialized());
            }
            End();
            Begin();
        }
    });
}

TEST_F(UiStartupTest, NoDeviceAlertsQuitsAndLogs) {
    Run([&] {
        // With no adapter the start ends before any mode is tried. The player sees the same alert
        // as at the end of the fallback chain, but the log gives a different cause.
        recorder.adapterCount = 0;
        CLogCapture log;
        EXPECT_FALSE(Start());
        EXPECT_EQ(calls, (std::vector<std::string>{"alert " + EmbText(59) + " url 1", "quit"}));
        bool logged = false;
        for (const std::u16string& line : log.DrainText())
            logged |= line.find(u"no graphics device could be created") != std::u16string::npos;
        EXPECT_TRUE(logged);
        recorder.adapterCount = 1;
    });
}

// The always-warn rows warn at every start, the others once per device
// (kept in LastDevice before the question, so a declined warning does not
// come back); declining quits.
TEST_F(UiStartupTest, AdapterWarnings) {
    Run([&] {
        struct Case {
            uint32_t vendor, device, lastDevice;
            bool answer;
            bool warned, started;
            uint32_t lastAfter;
        };
        // In the second row LastDevice stays 0, because a declined always-warn device is not
        // stored. The third row stores 0x7125 although the player declines, and the fourth begins
        // with that value and passes without a question. The last row shows that an unlisted
        // device is stored as well.
        const Case cases[] = {
            {0x10de, 0x28, 0x28, true, true, true, 0x28},          // always, seen before too
            {0x5333, 0x8d04, 0, false, true, false, 0},            // always, declined
            {0x8086, 0x7125, 0, false, true, false, 0x7125},       // once: stored, declined
            {0x8086, 0x7125, 0x7125, false, false, true, 0x7125},  // the same device again
            {0x10de, 0x105, 5, true, true, true, 0x105},           // once, accepted
            {0x1234, 0x1, 0, false, false, true, 1},               // not listed
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device);
            recorder.adapterVendorId = c.vendor;
            recorder.adapterDeviceId = c.device;
            PrefSetValue(PREF_VALUE_LAST_DEVICE, c.lastDevice);
            answer = c.answer;
            EXPECT_EQ(Start(), c.started);
            std::vector<std::string> expect;
            // The window is minimized before the question is asked. An accepted warning restores
            // it, a declined one quits without restoring.
            if (c.warned) {
                expect = {"minimize", "choice " + EmbText(57) + " / " + EmbText(56)};
                expect.push_back(c.answer ? "restore" : "quit");
            }
            EXPECT_EQ(calls, expect);
            EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), c.lastAfter);
            EXPECT_EQ(FrameIsInitialized(), c.started);
            End();
            Begin();
        }
        recorder.adapterVendorId = recorder.adapterDeviceId = 0;
    });
}

TEST_F(UiStartupTest, DriverErrorAlertsLogsAndQuits) {
    Run([&] {
        ASSERT_TRUE(Start());
        // Captured from here on, so the lines of the start itself are not searched.
        CLogCapture log;
        // The handler is called directly, as the recorded back end raises no driver error here. It
        // uses text 58 and url 6, where a failed start uses 59 and 1.
        UiOnDriverError(nullptr, nullptr);
        EXPECT_EQ(calls, (std::vector<std::string>{"alert " + EmbText(58) + " url 6", "quit"}));
        bool logged = false;
        for (const std::u16string& line : log.DrainText())
            logged |= line == u"Driver internal error encountered.";
        EXPECT_TRUE(logged);
    });
}

// The command line's password stays out of the kept settings: the login
// screen of the game frame takes it once (it is gone for anyone after), and
// one nobody took is wiped at shutdown.
TEST_F(UiStartupTest, TheLoginPasswordIsHeldOnceForTheLoginScreen) {
    Run([&] {
        ClientSettings settings{};
        StrCopy(settings.password, u"secret", 256);
        StrCopy(settings.characterName, u"Iris Vale", 20);
        StrCopy(settings.email, u"iris@example.com", 256);
        ASSERT_TRUE(UiStartup(nullptr, &settings));
        EXPECT_EQ(UiGetClientSettings().password[0], 0) << "not in the kept settings";
        // Callbacks that do nothing stand in for the download while the game frame is up. The
        // object is static because its address is handed over.
        static const UiGameDownload quiet{[](uint32_t) {}, [] {}, [] {}};
        UiGameSetDownload(&quiet);
        UiCreateRoot();
        ASSERT_NE(FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME), 0u);
        // Starts with a character so the check below can tell that a refused take still empties
        // the buffer.
        char16_t out[256] = {u'x'};
        EXPECT_FALSE(UiTakeLoginPassword(out, 256)) << "the login screen took it";
        EXPECT_EQ(out[0], 0);
        // The frames go before the download callbacks are removed, so the game frame does not lose
        // them while it exists.
        FrameDestroy(UiGetRoot());
        UiGameSetDownload(nullptr);
        End();
        Begin();
        // Started without a root this time, so no login screen takes the password first. The
        // caller's settings still hold it, which is why they can be used for another start.
        ASSERT_TRUE(UiStartup(nullptr, &settings));
        EXPECT_TRUE(UiTakeLoginPassword(out, 256));
        EXPECT_EQ(std::u16string(out), u"secret");
        EXPECT_FALSE(UiTakeLoginPassword(out, 256)) << "once";
        End();
        Begin();
        // Nobody takes the password in this start, so wiping it is left to shutdown.
        ASSERT_TRUE(UiStartup(nullptr, &settings));
        End();
        EXPECT_FALSE(UiTakeLoginPassword(out, 256)) << "wiped at shutdown";
    });
}

// The interface's settings reach the framework and the device: the gamepad
// tables, the texture detail, the frame limit's display, and shutdown takes
// back the impostor sheets before the device goes.
TEST_F(UiStartupTest, StartupHandsOnItsSettingsAndShutdownTakesThemBack) {
    Run([&] {
        recorder.caps = 0x200000;  // render targets
        PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, 1);
        ClientSettings settings{};
        settings.textureLod = 2;
        settings.password[0] = u's';
        ASSERT_TRUE(UiStartup(nullptr, &settings));
        EXPECT_EQ(UiGetClientSettings().password[0], 0) << "the password is not kept";
        EXPECT_EQ(UiGetClientSettings().textureLod, 2u);
        EXPECT_TRUE(UiContextExists());
        HGrDevice device = FrameGetDevice();
        // The texture detail from the settings must reach metric 13 of both modes, whichever one
        // the start chose.
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, 13), 2u);
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, 13), 2u);
        EXPECT_EQ(FrameGetGamepadModifierKey(1), 307u);
        EXPECT_EQ(FrameGetGamepadModifierKey(2), 308u);
        uint32_t index = 0, button = 0, modifier = 0;
        ASSERT_TRUE(FrameEnumGamepadBindings(302, &index, &button, &modifier));
        EXPECT_EQ(button, 2u);
        EXPECT_EQ(modifier, 0u);
        // The index is the position of the enumeration and is passed by address, so it goes back
        // to 0 to search for the next key from the beginning.
        index = 0;
        ASSERT_TRUE(FrameEnumGamepadBindings(253, &index, &button, &modifier));
        EXPECT_EQ(button, 15u);
        EXPECT_EQ(modifier, 1u);
        EXPECT_TRUE(ImpostorsEnabled());

        // The frame limit reads the framework's device when no display is
        // given: its refresh rate; its vertical sync paces nothing without a
        // display (the ticks would spin on an off-screen surface).
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), 22, 144);
        // With a display given, a limit equal to the refresh rate under vertical sync results in
        // 0; here, without one, 144 is expected.
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), 15, 1);
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, 3);
        EXPECT_EQ(UiFrameLimit(0), 144u);
        // A new rate changes the next result from 144 to 75, so the limit has to read the device
        // at each call.
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), 22, 75);
        EXPECT_EQ(UiFrameLimit(0), 75u);

        // Shut down explicitly to look at what is left; the device handle must not be used after
        // this. End in TearDown then shuts down a second time with nothing started.
        UiShutdown();
        EXPECT_FALSE(UiIsStarted());
        EXPECT_FALSE(ImpostorsEnabled());
        EXPECT_FALSE(FrameIsInitialized());
        EXPECT_FALSE(UiContextExists());
        uint32_t freeSheets = 0, fullSheets = 0;
        ImpostorGetSheetCounts(&freeSheets, &fullSheets);
        // The sum covers both kinds of sheet, so one that is merely free would still count as left
        // over.
        EXPECT_EQ(freeSheets + fullSheets, 0u);
        recorder.caps = 0;
    });
}

}  // namespace
