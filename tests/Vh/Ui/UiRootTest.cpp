#include "Vh/Ui/UiRoot.h"

#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiScreen.h"

#include "Base/Os/Input.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Download/Download.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/UiLanguageQuietHost.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The root on the frame harness, with the preferences started and the
// system's window, browser and quit recorded with the broadcasts of web
// pages and chat texts.
class UiRootTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_self = this;
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-ui-root-test/Prefs.ini");
            PrefStartup();
            m_system.Install();
            FrameBroadcastRegister(Broadcast, this);
            UiCreateRoot();
            m_root = UiGetRoot();
        });
        ASSERT_NE(m_root, 0u);
    }
    void TearDown() override {
        Run([this] {
            if (UiHasRoot())
                FrameDestroy(UiGetRoot());
            // The game frame asked the download system for the manifest.
            DownloadCancelAll();
            FrameSetInterfaceSize(0);
            FrameBroadcastUnregister(Broadcast, this);
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
            UiSetMockDevice(nullptr);
            m_system.Remove();
            if (UiContextExists())
                UiContextDestroy();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        s_self = nullptr;
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // A new root after a change of mode or mock device, laid out.
    void Recreate() {
        Run([this] {
            FrameDestroy(m_root);
            UiCreateRoot();
            m_root = UiGetRoot();
        });
        Tick(16);
    }
    void SetMode(uint32_t mode, uint32_t borderless) {
        Run([this, mode, borderless] {
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, UI_METRIC_BORDERLESS, borderless);
            GrDeviceSetMode(m_device, mode);
        });
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(UiGetRoot(), code); });
        return child;
    }

    CUiSystemRecorder m_system;
    std::vector<std::string>& calls = m_system.calls;
    FrameId m_root = 0;

private:
    static void Broadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (!s_self)
            return;
        if (msgId == UI_MSG_URL_OPENED || msgId == UI_MSG_URL_LAUNCH_DECLINED)
            s_self->calls.push_back(
                std::string(msgId == UI_MSG_URL_OPENED ? "opened " : "declined ") +
                reinterpret_cast<const char*>(p1));
        if (msgId == FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT) {
            const auto* text = reinterpret_cast<const CommUiChannelText*>(p1);
            s_self->calls.push_back("chat " + std::to_string(text->channel) + " " +
                                    CodedToText(text->text));
        }
    }
    static inline UiRootTest* s_self = nullptr;
};

TEST_F(UiRootTest, TheRootAndItsChildren) {
    Run([this] {
        EXPECT_TRUE(UiHasRoot());
        EXPECT_EQ(std::u16string(FrameGetName(m_root)), u"Root");
        const std::pair<uint32_t, const char16_t*> children[] = {
            {UI_ROOT_CHILD_BTN_EXIT, u"BtnExit"},
            {UI_ROOT_CHILD_BTN_RESTORE, u"BtnRestore"},
            {UI_ROOT_CHILD_BTN_MIN, u"BtnMin"},
            {UI_ROOT_CHILD_GAME, u"Game"},
        };
        for (const auto& child : children) {
            const FrameId id = FrameGetChild(m_root, child.first);
            ASSERT_NE(id, 0u) << child.first;
            EXPECT_EQ(std::u16string(FrameGetName(id)), child.second);
        }
        EXPECT_EQ(FrameGetLayer(FrameGetChild(m_root, UI_ROOT_CHILD_GAME)), -1);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_MOCK_DEVICE), 0u) << "no mock device";
    });
}

// With the warnings off a page opens at once (a fullscreen game is
// minimised first); the check box turns off the warning of its URL's kind
// only; declining opens nothing; an address that is not a web page is
// never opened.
TEST_F(UiRootTest, LaunchingWebPages) {
    char product[URL_OPEN_CHARS];
    UrlGet(4, sizeof(product), product);
    const std::string page = "https://www.example.com/page";
    const std::string wiki = "https://wiki.verdanthold.com/wiki/Guides";

    Run([this] {
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 0);
        GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
        UiLaunchUrlId(4);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"minimize", std::string("open ") + product,
                                               std::string("opened ") + product}));
    calls.clear();

    // Both warnings on: the dialog first; ticking its box and going on
    // turns off the generic warning only.
    Run([&] {
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
        PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
        UiLaunchUrl(page.c_str());
        const FrameId dialog = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(DlgMsgGetChecked(dialog));
        DlgMsgSetChecked(dialog, true);
        CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_5));
    });
    Tick(16);
    EXPECT_EQ(calls, (std::vector<std::string>{"open " + page, "opened " + page}));
    calls.clear();
    Run([&] {
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 1u);
        // The wiki still warns; declining broadcasts and opens nothing.
        UiLaunchUrlW(std::u16string(wiki.begin(), wiki.end()).c_str());
        const FrameId dialog = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
        ASSERT_NE(dialog, 0u);
        CtlBtnPress(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_2));
    });
    Tick(16);
    EXPECT_EQ(calls, (std::vector<std::string>{"declined " + wiki}));
    calls.clear();
    Run([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 1u);
        // The generic warning is off now: a page opens at once, but only a
        // web page.
        CLogCapture log;
        UiLaunchUrl("file:///etc/passwd");
        UiLaunchUrl(page.c_str());
        bool refused = false;
        for (const std::u16string& line : log.DrainText())
            refused |= line.find(u"not a web address") != std::u16string::npos;
        EXPECT_TRUE(refused);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"open " + page, "opened " + page}));
}

// The main window's buttons show in fullscreen and in a borderless window,
// not in a plain window and never on a handheld.
TEST_F(UiRootTest, WindowButtonsFollowTheMode) {
    struct Case {
        uint32_t mode, borderless;
        bool deck;
        bool shown;
    };
    const Case cases[] = {
        {GR_MODE_WINDOWED, 0, false, false},
        {GR_MODE_WINDOWED, 2, false, true},
        {GR_MODE_FULLSCREEN, 0, false, true},
        {GR_MODE_FULLSCREEN, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.borderless + (c.deck ? 100 : 0));
        SetMode(c.mode, c.borderless);
        Run([&] { UiSetMockDevice(c.deck ? UiFindMockDevice(u"SteamDeck") : nullptr); });
        Recreate();
        for (uint32_t code :
             {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN}) {
            const FrameId button = Child(code);
            bool shown = false;
            Run([&] { shown = FrameIsShown(button); });
            EXPECT_EQ(shown, c.shown) << code;
        }
        EXPECT_EQ(Child(UI_ROOT_CHILD_MOCK_DEVICE) != 0, c.deck);
    }
}

TEST_F(UiRootTest, SmallScreenGetsTheSmallestScale) {
    struct Case {
        uint32_t width, height;
        int32_t scale;
    };
    const Case cases[] = {{800, 600, -1}, {1280, 600, -1}, {1280, 1024, 2}, {801, 601, 2}};
    Run([] { PrefSetEnum(PREF_ENUM_UI_SCALE, 2); });
    for (const Case& c : cases) {
        Run([&] {
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, UI_METRIC_WIDTH, c.width);
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, UI_METRIC_HEIGHT, c.height);
        });
        // The window's new size reaches the framework, which tells the root.
        Resize(int32_t(c.width), int32_t(c.height));
        Tick(16);
        Run([&] { EXPECT_EQ(FrameGetInterfaceSize(), c.scale) << c.width << " x " << c.height; });
    }
}

// Checked every five minutes of a game session, the notice shows at most
// once an hour, in its long form past two hours of play.
TEST_F(UiRootTest, PlayTimeNoticeOncePerHour) {
    Run([] {
        UiContextCreate();
        const uint32_t words[2] = {1, 0};
        FrameBroadcastMsg(UI_MSG_GAME_SESSION, reinterpret_cast<uintptr_t>(words), 0);
    });
    struct Step {
        uint32_t sinceNotice, played;  // minutes before now
        const char* text;              // the notice's text id, null: none
    };
    const Step steps[] = {
        {30, 90, nullptr},    // less than an hour since the last one
        {61, 100, "31476("},  // an hour: the notice
        {0, 100, nullptr},    // just shown: not again at the next check
        {60, 130, "31477("},  // past two hours: the long form
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sinceNotice);
        if (step.sinceNotice) {
            Run([&] {
                UiContext* context = UiContextGet();
                const uint32_t now = TimeGetMinutes();
                context->lastNoticeMinutes = now - step.sinceNotice;
                context->playStartMinutes = now - step.played;
            });
        }
        calls.clear();
        Tick(300 * 1000);
        if (!step.text) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind(std::string("chat 2 ") + step.text, 0), 0u) << calls[0];
    }
    // The session's end stops the checks.
    Run([] {
        const uint32_t words[2] = {0, 0};
        FrameBroadcastMsg(UI_MSG_GAME_SESSION, reinterpret_cast<uintptr_t>(words), 0);
        UiContextGet()->lastNoticeMinutes = TimeGetMinutes() - 90;
    });
    calls.clear();
    Tick(300 * 1000);
    EXPECT_TRUE(calls.empty());
}

// The language key held while playing in German shows English; released,
// German again (the remap table gives the key its code, 187).
TEST_F(UiRootTest, LanguageKeyHoldsEnglishWhileDown) {
    constexpr uint32_t kRootLanguageOsKey = 100;
    uint32_t remap[FRAME_KEYS];
    Run([&] {
        UiLanguageSetHost(UiLanguageQuietHost<UI_STATE_GAME, 2>());
        UiLanguageStore(3, UI_LANGUAGE_TEXT);
        FrameGetKeyRemap(FRAME_KEYS, remap);
        uint32_t bound[FRAME_KEYS];
        std::copy(remap, remap + FRAME_KEYS, bound);
        bound[kRootLanguageOsKey] = UI_LANGUAGE_KEY;
        FrameSetKeyRemap(FRAME_KEYS, bound);
    });
    auto text = [this] {
        uint32_t language = 99;
        Run([&] { language = UiLanguageGet(UI_LANGUAGE_TEXT); });
        return language;
    };
    KeyDown(kRootLanguageOsKey);
    Tick(16);
    EXPECT_EQ(text(), 0u) << "held: English";
    KeyUp(kRootLanguageOsKey);
    Tick(16);
    EXPECT_EQ(text(), 3u) << "released: German";
    Run([&] {
        FrameSetKeyRemap(FRAME_KEYS, remap);
        UiLanguageReset();
        UiLanguageSetHost(nullptr);
    });
}

// Shift with its key makes the network graphs once; they stay while the
// overlay is toggled and close with the root.
TEST_F(UiRootTest, NetworkGraphsLiveFromTheToggleToTheRootsEnd) {
    auto toggle = [this] {
        KeyDown(OS_KEY_SHIFT);
        Key(41);
        KeyUp(OS_KEY_SHIFT);
        Tick(16);
    };
    Run([] { EXPECT_EQ(UiRootGetNetGraph(0), 0u); });
    Key(41);  // without Shift: nothing
    Tick(16);
    Run([] { EXPECT_EQ(UiRootGetNetGraph(0), 0u); });
    // The server context's graph is for accounts of kind 1.
    const uint32_t kind = GcSession().loginKind;
    GcSession().loginKind = 1;
    toggle();
    uintptr_t graph = 0;
    Run([&] {
        graph = UiRootGetNetGraph(0);
        EXPECT_NE(graph, 0u);
        EXPECT_EQ(UiRootGetNetGraph(1), 0u) << "the ping graph is for game masters";
        EXPECT_NE(UiRootGetNetGraph(2), 0u);
        EXPECT_EQ(GrDeviceGetDebugMode(FrameGetDevice()), 1u) << "the overlay shows";
    });
    GcSession().loginKind = kind;
    toggle();
    Run([] { EXPECT_EQ(GrDeviceGetDebugMode(FrameGetDevice()), 0u) << "and hides"; });
    toggle();
    Run([&] {
        EXPECT_EQ(UiRootGetNetGraph(0), graph) << "made once";
        FrameDestroy(m_root);
        EXPECT_EQ(UiRootGetNetGraph(0), 0u);
        EXPECT_FALSE(UiHasRoot());
    });
}

// The screenshot key asks for a shot (with Shift, without the interface)
// that is taken once the frame has been rendered; a second press before
// then does nothing.
TEST_F(UiRootTest, ScreenshotKeyTakesOneShotAfterTheFrame) {
    namespace fs = std::filesystem;
    char folder[] = "/tmp/vhuirootshotXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::vector<uint32_t> screen(size_t(1024) * 768, 0xFF336699);
    recorder.readBits = screen.data();
    recorder.readFormat = GR_FORMAT_ARGB8888;
    recorder.readWidth = 1024;
    recorder.readHeight = 768;
    recorder.readPitch = 1024 * 4;
    Run([&] {
        OsResetUserDataDir();
        OsSetUserDataDir((fs::path(folder) / "data").u16string().c_str());
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 10, 1024);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 11, 768);
    });
    // The remap table gives an OS key the screenshot key's code.
    constexpr uint32_t kRootShotOsKey = 101;
    uint32_t remap[FRAME_KEYS];
    Run([&] {
        FrameGetKeyRemap(FRAME_KEYS, remap);
        uint32_t bound[FRAME_KEYS];
        std::copy(remap, remap + FRAME_KEYS, bound);
        bound[kRootShotOsKey] = 174;
        FrameSetKeyRemap(FRAME_KEYS, bound);
    });
    calls.clear();
    KeyDown(OS_KEY_SHIFT);
    Key(kRootShotOsKey);
    KeyUp(OS_KEY_SHIFT);
    Key(kRootShotOsKey);
    Tick(16);
    Run([&] {
        EXPECT_FALSE(UiScreenIsPending());
        EXPECT_TRUE(FrameIsInterfaceShown());
        FrameSetKeyRemap(FRAME_KEYS, remap);
    });
    const fs::path shot = fs::path(folder) / "data" / "Screens" / "vh001.jpg";
    EXPECT_EQ(calls, std::vector<std::string>{"chat 10 1862(7=\"" + shot.string() + "\")"});
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(shot, ec));
    EXPECT_FALSE(fs::exists(shot.parent_path() / "vh002.jpg", ec));
    Tick(16);
    EXPECT_EQ(calls.size(), 1u) << "one shot per press";
    Run([] { OsResetUserDataDir(); });
    recorder.readBits = nullptr;
    fs::remove_all(folder, ec);
}

TEST_F(UiRootTest, ExitButtonQuits) {
    SetMode(GR_MODE_FULLSCREEN, 0);
    Recreate();
    const FrameId exit = Child(UI_ROOT_CHILD_BTN_EXIT);
    Run([&] { CtlBtnPress(exit); });
    EXPECT_EQ(calls, std::vector<std::string>{"exit"});
}

}  // namespace
