#include "Vh/Main/Main.h"

#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/CmdLine.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/Input.h"
#include "Base/Os/Install.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Registry.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/Download.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Ui.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/GameMsg/ChannelCheck.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Main/ClientServicesFake.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/ScopedEnv.h"
#include "tests/TestUtil/TestData.h"
#include "tests/TestUtil/WaitFor.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The client's start-up opens the archive in a folder of the test's own and
// keeps its single-instance lock there; content download is off unless a
// test serves files. The user's home and registry are a throw-away one, and
// the services not built yet (or that would reach real servers) are the
// recording fakes.
class MainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up makes the process's event contexts itself: a frame
        // harness's game thread left by an earlier suite ends first.
        CGameThread::Stop();
        PrefReset();
        ParamReset();
        EventSetTickRate(0);
        char pattern[] = "/tmp/vhmainXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        char16_t folder[4096];
        ASSERT_TRUE(OsPathFromNative(folder, m_folder.c_str(), 4096));
        DnArchiveSetFolder(folder);
        m_hooks = OsInstanceHooks{nullptr, nullptr, m_folder.c_str(), nullptr};
        OsInstanceSetHooks(&m_hooks);
        ParamSetFlag(PARAM_FLAG_NO_DOWNLOAD, 1);
    }
    void TearDown() override {
        // Start-up installs the game's font and style tables; later suites
        // of this binary draw text with their own.
        FrameSetTextTables(nullptr);
        IoShutdown();
        // Start-up set the model system up as the product's: its services
        // record, and models and files kept past their last instance. Later
        // suites of this binary load models into a fresh one.
        MdlTestResetRealModels();
        OsInstanceRelease();
        OsInstanceSetHooks(nullptr);
        DnArchiveSetFolder(nullptr);
        DownloadSetServer(nullptr, 0);
        ParamReset();
        PrefReset();
        // The run installed the game's text tables; later tests of this
        // binary draw with the framework's defaults.
        FrameSetTextTables(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    // Runs start-up until the game has started (the root frame is made).
    void StartGame() {
        MainStartup();
        ASSERT_EQ(EventContextCount(), 1u);
        ASSERT_TRUE(WaitFor([&] { return m_services.rootCreated.load(); }));
    }
    void QuitAndWait() {
        EventQuit();
        IoWaitForExit();
        MainShutdown();
        EventSetTickRate(0);
    }
    std::string m_folder;
    OsInstanceHooks m_hooks{};
    COsTempHome m_home;
    CClientServicesFake m_services;
    CPrefFakeRemote m_remote{[this](const std::string& name) { m_services.Record(name); }};
};

TEST_F(MainTest, TheExitSwitchEndsTheRunRightAfterStartup) {
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    MainStartup();
    EXPECT_EQ(EventContextCount(), 0u);
    IoWaitForExit();  // returns at once
    MainShutdown();
}

TEST_F(MainTest, AnAuthServerThatIsNoAddressEndsTheStartup) {
    // A named server we cannot use must not quietly become the published
    // ones: start-up stops before the run begins.
    ParamSetString(PARAM_STRING_AUTHSRV, u"auth.example.net");
    MainStartup();
    EXPECT_EQ(EventContextCount(), 0u);
    IoWaitForExit();
    MainShutdown();
    for (const char16_t* good : {u"127.0.0.1", u"10.0.0.1:6113"})
        EXPECT_TRUE(GcApiSetAuthServer(good));
    EXPECT_FALSE(GcApiSetAuthServer(u"10.0.0.1:99999"));
    EXPECT_TRUE(GcApiSetAuthServer(nullptr));
}

TEST_F(MainTest, TheInstallersMessagesBecomeAlertsWhileTheClientRuns) {
    if (OsWindowVideoIsStarted())
        GTEST_SKIP() << "a display is open: the alert would wait for a player";
    CScopedEnv env;
    env.RemoveDisplay();
    auto refusal = [] {
        CLogCapture log;
        char16_t folder[8] = {};
        EXPECT_FALSE(InFolderCheck(8, folder));
        std::string text;
        for (const std::u16string& line : log.DrainText())
            text += Narrow(line.c_str()) + "\n";
        return text;
    };
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    MainStartup();
    // Without a display the alert logs what it would have shown: the
    // installer's text, whichever table an earlier start-up installed.
    const std::string shown =
        std::string("Alert without a window: ") + InstallGetString(INSTALL_STR_INVALID_FOLDER);
    EXPECT_NE(refusal().find(shown), std::string::npos);
    IoWaitForExit();
    MainShutdown();
    EXPECT_EQ(refusal().find("Alert"), std::string::npos);
}

TEST_F(MainTest, ARunEndsCleanlyOnAQuitRequest) {
    MainStartup();
    EXPECT_EQ(EventContextCount(), 1u);
    // The create handler sets the tick rate on the context's first tick.
    for (long i = 0; i < 100000000 && EventGetTickRate() != 60; ++i)
        std::this_thread::yield();
    EXPECT_EQ(EventGetTickRate(), 60u);
    // What SIGINT and SIGTERM do through the program entry.
    EventQuit();
    IoWaitForExit();
    EXPECT_EQ(EventContextCount(), 0u);
    MainShutdown();
    EventSetTickRate(0);
}

// Closing the game's window (or the desktop's quit) reaches the run as the
// input layer's quit: the layer runs while the client does.
TEST_F(MainTest, TheWindowSystemsQuitEndsTheRun) {
    MainStartup();
    EXPECT_TRUE(OsInputIsStarted());
    for (long i = 0; i < 100000000 && EventGetTickRate() != 60; ++i)
        std::this_thread::yield();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(SDL_PushEvent(&quit), 1);
    const bool ended = WaitFor([] { return EventContextCount() == 0; });
    EXPECT_TRUE(ended) << "the quit never reached the event loop";
    if (!ended)
        EventQuit();
    IoWaitForExit();
    MainShutdown();
    EXPECT_FALSE(OsInputIsStarted());
    EventSetTickRate(0);
}

bool Logged(CLogCapture* log, const char16_t* text) {
    for (const auto& line : log->DrainText())
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

TEST_F(MainTest, StartupFetchesTheBaseFilesFromALocalServerBeforeTheGameGoesOn) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(0, &count);
    std::vector<uint32_t> served;
    CFsMemorySource source;
    for (uint32_t i = 0; i < count && served.size() < 2; ++i)
        if (ids[i] >= FS_SPECIAL_FILE_IDS) {
            served.push_back(ids[i]);
            source.Add(ids[i], TestNoise(5000, i + 1));
        }
    source.SetIds(CONST_PROGRAM_FILE_ID, FS_DEPEND_FILE_ID);
    source.GenerateDependTable();
    CFsServer server(&source, FsOptions{});
    ASSERT_TRUE(server.Start("127.0.0.1", 0));

    ParamSetFlag(PARAM_FLAG_NO_DOWNLOAD, 0);
    ParamSetFlag(PARAM_FLAG_LOCAL_SERVERS, 1);
    ParamSetValue(PARAM_VALUE_PORT, server.Port());
    CLogCapture log;
    MainStartup();
    bool complete = false, failed = false;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& line : log.DrainText()) {
            complete |= line.find(u"Download complete") != std::u16string::npos;
            failed |= line.find(u"Download failed") != std::u16string::npos;
        }
        return complete || failed;
    }));
    EXPECT_TRUE(complete);
    EventQuit();
    IoWaitForExit();
    MainShutdown();
    server.Stop();

    char16_t path[4096];
    ASSERT_TRUE(OsPathFromNative(path, (m_folder + "/Vh.dat").c_str(), 4096));
    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(path, EXE_OPEN_READ | EXE_OPEN_READ_ONLY, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    for (uint32_t id : served)
        EXPECT_TRUE(ExeArchiveFileExists(archive, id, 0)) << id;
    ExeArchiveRelease(archive);
    EventSetTickRate(0);
}

TEST_F(MainTest, ALostArchiveEndsTheStartup) {
    // Another copy holds the archive: start-up says so and ends the run.
    int fd = open((m_folder + "/Vh.dat").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    DnArchiveSetSleepProc([](uint32_t) {});
    CLogCapture log;
    MainStartup();
    EXPECT_EQ(EventContextCount(), 0u);
    EXPECT_TRUE(Logged(&log, u"Unable To Open Archive File"));
    IoWaitForExit();
    MainShutdown();
    DnArchiveSetSleepProc(nullptr);
    close(fd);
}

TEST_F(MainTest, GameStartAndQuitRunInTheirOrderAndSendThePreferencesFirst) {
    // The interface changes an account and a character preference.
    m_services.onUiStartup = [] {
        PrefSetFlag(0, 1);
        PrefSetFlag(11, 0);
    };
    StartGame();
    EXPECT_TRUE(ClientGameStarted());
    EXPECT_TRUE(PrefIsInitialized());
    // The game protocol takes the server's agent messages (the first of
    // them would otherwise close the game connection).
    EXPECT_TRUE(MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, AGENT_MSG_RECV_FIRST));
    // Each tick of the running game advances the agents.
    EXPECT_TRUE(WaitFor([&] { return m_services.ticks.load() > 0; }));
    QuitAndWait();
    EXPECT_EQ(m_services.Snapshot(),
              (std::vector<std::string>{
                  "composite.startup", "net.startup", "ui.startup", "snd.startup", "ui.createRoot",
                  // quit
                  "pref.sendAccount", "pref.sendCharacter", "ui.shutdown", "agent.clearAll",
                  "net.shutdown", "composite.shutdown", "model.shutdown", "snd.shutdown"}));
    EXPECT_FALSE(ClientGameStarted());
}

TEST_F(MainTest, APreferenceChangedInARunIsInTheArchiveForTheNext) {
    m_services.onUiStartup = [] { PrefSetValue(PREF_VALUE_VOL_MUSIC, 33); };
    StartGame();
    QuitAndWait();
    // The next run starts the process's services afresh, as a new process would.
    IoShutdown();
    OsInstanceRelease();
    PrefReset();
    m_services.onUiStartup = {};
    m_services.rootCreated = false;
    StartGame();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 33u);
    QuitAndWait();

    char16_t path[4096];
    ASSERT_TRUE(OsPathFromNative(path, (m_folder + "/Vh.dat").c_str(), 4096));
    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(path, EXE_OPEN_READ | EXE_OPEN_READ_ONLY, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    EXPECT_TRUE(ExeArchiveFileExists(archive, 3, 0));
    ExeArchiveRelease(archive);
}

TEST_F(MainTest, AFailedNetworkStartEndsTheRunBeforeTheInterface) {
    m_services.netStarts = false;
    MainStartup();
    IoWaitForExit();
    MainShutdown();
    EventSetTickRate(0);
    std::vector<std::string> calls = m_services.Snapshot();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "net.startup");
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "ui.startup"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "agent.clearAll"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "net.shutdown"), calls.end());
    OsSetExitCode(0);
}

TEST_F(MainTest, CompositeDataThatCannotBeUsedEndsTheRunWithExitCode1) {
    m_services.compositeWhy = "Failed to parse composite data file 13290 (corrupt)";
    MainStartup();
    IoWaitForExit();
    MainShutdown();
    EventSetTickRate(0);
    std::vector<std::string> calls = m_services.Snapshot();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0], "composite.startup");
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "net.startup"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "ui.startup"), calls.end());
    EXPECT_EQ(OsGetExitCode(), 1);
    OsSetExitCode(0);
}

TEST_F(MainTest, SoundSwitchesChooseTheOutputFirstMatchWinning) {
    struct Case {
        std::vector<uint32_t> flags;
        uint32_t output, variable;
    };
    const Case cases[] = {
        {{}, CLIENT_SOUND_DEFAULT, 0},
        {{PARAM_FLAG_NOSOUND, PARAM_FLAG_FMOD}, CLIENT_SOUND_NONE, 0},
        {{PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND}, CLIENT_SOUND_MUTED, 0},
        {{PARAM_FLAG_SNDASIO}, CLIENT_SOUND_AUDIO_KIT, CLIENT_SOUND_VAR_ASIO},
        {{PARAM_FLAG_SNDWINMM}, CLIENT_SOUND_AUDIO_KIT, CLIENT_SOUND_VAR_WINMM},
        {{PARAM_FLAG_SNDFASTBUF}, CLIENT_SOUND_DEFAULT, CLIENT_SOUND_VAR_FASTBUF},
        {{PARAM_FLAG_FMOD}, CLIENT_SOUND_AUDIO_KIT, 0},
    };
    for (const Case& c : cases) {
        ParamReset();
        for (uint32_t flag : c.flags)
            ParamSetFlag(flag, 1);
        uint32_t variable = 99;
        EXPECT_EQ(ClientChooseSoundOutput(&variable), c.output) << c.flags.size();
        EXPECT_EQ(variable, c.variable);
    }
    // In a run: the variable first, the output kind left alone.
    ParamReset();
    ParamSetFlag(PARAM_FLAG_NO_DOWNLOAD, 1);
    ParamSetFlag(PARAM_FLAG_SNDFASTBUF, 1);
    StartGame();
    QuitAndWait();
    std::vector<std::string> calls = m_services.Snapshot();
    EXPECT_EQ(calls.at(3), "snd.variable " + std::to_string(CLIENT_SOUND_VAR_FASTBUF) + "=1");
    EXPECT_EQ(calls.at(4), "snd.startup");
}

TEST_F(MainTest, SettingsComeFromSwitchesThenPreferencesAndMayBeEmpty) {
    PrefSetLocalPath(u"/nonexistent/vh-main-test/Prefs.ini");
    CPrefFakeHost host;
    PrefStartup();
    ClientSettings settings;
    ClientSettingsFill(&settings);  // a first run: no name from either source
    EXPECT_EQ(settings.characterName[0], 0);
    EXPECT_EQ(settings.email[0], 0);
    PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"Aria");
    PrefSetString(PREF_STRING_EMAIL, u"a@example.org");
    ParamSetString(PARAM_STRING_EMAIL, u"b@example.org");
    ParamSetFlag(PARAM_FLAG_FMOD, 1);
    ClientSettingsFill(&settings);
    EXPECT_EQ(std::u16string(settings.characterName), u"Aria");
    EXPECT_EQ(std::u16string(settings.email), u"b@example.org");
    EXPECT_EQ(settings.soundSoftware3d, 0u);
    EXPECT_EQ(settings.volMaster, 100u);
    EXPECT_EQ(settings.flags & CLIENT_SETTING_PERF, 0u);
    // The performance overlay follows its command-line switch.
    char program[] = "vh";
    char perf[] = "-perf";
    char* argv[] = {program, perf};
    ASSERT_EQ(ParamParseArgs(2, argv), PARAM_PARSE_OK) << ParamGetError();
    ClientSettingsFill(&settings);
    EXPECT_NE(settings.flags & CLIENT_SETTING_PERF, 0u);
    ParamReset();
    PrefReset();
    PrefSetLocalPath(nullptr);
}

TEST_F(MainTest, FocusChangesCapTheFrameRateOnceAndNeedModeZero) {
    StartGame();
    QuitAndWait();
    m_services.Snapshot();
    EventInfo info{};
    ClientSetActive(true);
    ClientOnFocusLost(&info, nullptr);
    ClientOnFocusLost(&info, nullptr);
    uint32_t on = 1, off = 0;
    m_services.mode = 2;
    ClientOnAppActivate(&info, &on);  // ignored: not the first mode
    m_services.mode = 0;
    ClientOnAppActivate(&info, &on);
    ClientOnAppActivate(&info, &off);
    std::vector<std::string> calls = m_services.Snapshot();
    std::vector<std::string> focus(calls.end() - 3, calls.end());
    EXPECT_EQ(focus, (std::vector<std::string>{"snd.focus 0", "snd.focus 1", "snd.focus 0"}));
    std::vector<uint32_t> limits(m_services.frameLimits.end() - 3, m_services.frameLimits.end());
    EXPECT_EQ(limits, (std::vector<uint32_t>{60, 0, 60}));
    ClientSetActive(true);
}

// Without a display nothing is shown: every tick asks for the
// lowest frame limit, whatever the focus, and a later game with a window
// (here the focus changes after the run) is paced by its focus again.
TEST_F(MainTest, AGameWithoutAWindowTicksAtTheLowestFrameLimit) {
    if (OsWindowVideoIsStarted())
        GTEST_SKIP() << "the video side is started: the game would have a window";
    CScopedEnv env;
    env.RemoveDisplay();
    StartGame();
    EXPECT_TRUE(WaitFor([&] { return m_services.ticks.load() > 1; }));
    QuitAndWait();
    ASSERT_FALSE(m_services.frameLimits.empty());
    for (uint32_t limit : m_services.frameLimits)
        EXPECT_EQ(limit, 15u);
    EventInfo info{};
    ClientSetActive(true);
    ClientOnFocusLost(&info, nullptr);
    EXPECT_EQ(m_services.frameLimits.back(), 60u);
    ClientSetActive(true);
}

// The installation check, with the install record in a throw-away registry.
class MainInstTest : public MainTest {
protected:
    void Record(const std::string& native) {
        char16_t folder[512], path[4096];
        StrPrintf(folder, 512, u"Software\\Corvantis\\%s", ProgramGetName());
        OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, folder, KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(OsPathFromNative(path, native.c_str(), 4096));
        OsRegWriteString(key, u"Path", path);
        OsRegClose(key);
    }
    void Touch(const char* name) {
        std::ofstream(m_folder + "/" + name).put('x');
    }
};

TEST_F(MainInstTest, ACopyIsInstalledWhenTheRecordOrTheArchiveSaysSo) {
    EXPECT_TRUE(MainInstCheck(0));  // nothing recorded
    EXPECT_FALSE(MainInstIsInstalled());

    Record(std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_TRUE(MainInstIsInstalled());

    Record("/opt/elsewhere/vh");
    m_services.installChoice = 1;  // continue here
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_FALSE(MainInstIsInstalled());
    m_services.installChoice = 3;  // exit
    EXPECT_FALSE(MainInstCheck(0));
    EXPECT_FALSE(m_services.installSawUninstall);

    Touch("Vh.dat");
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_TRUE(MainInstIsInstalled());
    // Asked to uninstall, the archive beside it does not count.
    ParamSetFlag(PARAM_FLAG_UNINSTALL, 1);
    EXPECT_FALSE(MainInstCheck(0));
    EXPECT_TRUE(m_services.installSawUninstall);
    Touch("Vh.snapshot");
    EXPECT_TRUE(MainInstCheck(0));
    EXPECT_TRUE(MainInstIsInstalled());
}

// Parses a command line given as separate arguments (writable copies, as
// the process's argument memory is).
struct Args {
    std::vector<std::string> text;
    std::vector<char*> argv;
    explicit Args(std::vector<std::string> args) : text(std::move(args)) {
        text.insert(text.begin(), "vh");
        for (std::string& arg : text)
            argv.push_back(arg.data());
    }
    EParamParse Parse() {
        return ParamParseArgs(int(argv.size()), argv.data());
    }
};

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    EParamParse result;
    std::vector<uint32_t> flags;                               // ids that are 1; every other flag 0
    std::vector<std::pair<uint32_t, std::u16string>> strings;  // others empty
    std::vector<std::pair<uint32_t, uint32_t>> values;         // others 0
    const char* error = nullptr;                               // the refusal's line, when checked
};

// Test lists show the case by its name, not its bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class MainParamTest : public ::testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override {
        ParamReset();
    }
    void TearDown() override {
        ParamReset();
    }
};

TEST_P(MainParamTest, SwitchLinesSetFlagsStringsAndValues) {
    const SwitchCase& c = GetParam();
    Args args(c.args);
    EXPECT_EQ(args.Parse(), c.result) << ParamGetError();
    if (c.result == PARAM_PARSE_ERROR) {
        EXPECT_STRNE(ParamGetError(), "");
    }
    if (c.error) {
        EXPECT_STREQ(ParamGetError(), c.error);
    }
    for (uint32_t id = PARAM_FLAG_FIRST; id < PARAM_STRING_FIRST; ++id) {
        bool expected = std::find(c.flags.begin(), c.flags.end(), id) != c.flags.end();
        EXPECT_EQ(ParamGetFlag(id), expected ? 1u : 0u) << "flag " << id;
    }
    for (uint32_t id = PARAM_STRING_FIRST; id < PARAM_VALUE_FIRST; ++id) {
        std::u16string expected;
        for (auto& [sid, text] : c.strings)
            if (sid == id)
                expected = text;
        EXPECT_EQ(std::u16string(ParamGetString(id)), expected) << "string " << id;
    }
    for (uint32_t id = PARAM_VALUE_FIRST; id < PARAM_IDS; ++id) {
        uint32_t expected = 0;
        for (auto& [vid, value] : c.values)
            if (vid == id)
                expected = value;
        EXPECT_EQ(ParamGetValue(id), expected) << "value " << id;
    }
}

const std::u16string LONG_TEXT(259, u'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, MainParamTest,
    ::testing::Values(
        SwitchCase{"Nothing", {}, PARAM_PARSE_OK, {}, {}, {}},
        SwitchCase{"FlagsWithEitherPrefixAndAnyCase",
                   {"-EXIT", "/log", "-windowed"},
                   PARAM_PARSE_OK,
                   {PARAM_FLAG_EXIT, PARAM_FLAG_LOG, PARAM_FLAG_WINDOWED},
                   {},
                   {}},
        SwitchCase{"StringAfterEqualsColonOrNextArgument",
                   {"-authsrv=10.0.0.1:6112", "/email:a@b.example", "-character", "H\xc3\xa9ro"},
                   PARAM_PARSE_OK,
                   {},
                   {{PARAM_STRING_AUTHSRV, u"10.0.0.1:6112"},
                    {PARAM_STRING_EMAIL, u"a@b.example"},
                    {PARAM_STRING_CHARACTER, u"H\u00e9ro"}},
                   {}},
        SwitchCase{"ValuesDecimalAndHex",
                   {"-fps=30", "-stress=0x10", "-sai:7"},
                   PARAM_PARSE_OK,
                   {},
                   {},
                   {{PARAM_VALUE_FPS, 30}, {PARAM_VALUE_STRESS, 16}, {PARAM_VALUE_SAI, 7}}},
        // "port" and "portal" share a prefix: each name finds its own entry.
        SwitchCase{"PrefixSharingNames",
                   {"-port=5", "-portal=p.example", "-portaldll=x", "-portalport=8080"},
                   PARAM_PARSE_OK,
                   {},
                   {{PARAM_STRING_PORTAL, u"p.example"}, {PARAM_STRING_PORTALDLL, u"x"}},
                   {{PARAM_VALUE_PORT, 5}, {PARAM_VALUE_PORTAL_PORT, 8080}}},
        SwitchCase{
            "OurSwitchesReachCodeOnlyIds",
            {"-localservers", "-nodownload", "-record=run.rtve", "-playback", "old.rtve"},
            PARAM_PARSE_OK,
            {PARAM_FLAG_LOCAL_SERVERS, PARAM_FLAG_NO_DOWNLOAD},
            {{PARAM_STRING_RECORD_FILE, u"run.rtve"}, {PARAM_STRING_PLAYBACK_FILE, u"old.rtve"}},
            {}},
        SwitchCase{"LongTextIsCutTo259",
                   {"-email=" + std::string(300, 'x')},
                   PARAM_PARSE_OK,
                   {},
                   {{PARAM_STRING_EMAIL, LONG_TEXT}},
                   {}},
        SwitchCase{"UnknownSwitchIsAnError",
                   {"-mute", "-frobnicate"},
                   PARAM_PARSE_ERROR,
                   {PARAM_FLAG_MUTE},
                   {},
                   {}},
        SwitchCase{"StrayWordIsAnError", {"plain"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"BadNumberIsAnError", {"-fps=fast"}, PARAM_PARSE_ERROR, {}, {}, {}},
        // The parser reads "-1" as 2^32-1 and an empty value as 0: the ranges
        // refuse them like a word.
        SwitchCase{"PortAboveRange",
                   {"-port=99999"},
                   PARAM_PARSE_ERROR,
                   {},
                   {},
                   {},
                   "-port: the value must be a number from 1 to 65535"},
        // Not a number at all: worded as every other refused port.
        SwitchCase{"PortNotANumber",
                   {"-port=abc"},
                   PARAM_PARSE_ERROR,
                   {},
                   {},
                   {},
                   "-port: the value must be a number from 1 to 65535"},
        SwitchCase{"PortalPortNotANumber",
                   {"-portalport=8o"},
                   PARAM_PARSE_ERROR,
                   {},
                   {},
                   {},
                   "-portalport: the value must be a number from 1 to 65535"},
        SwitchCase{"PortNegative", {"-port=-1"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"PortZero", {"-port=0"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"PortEmpty", {"-port="}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"PortalPortAboveRange", {"-portalport=65536"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"FpsZero", {"-fps:0"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"StressNegative", {"-stress", "-1"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"SaiEmpty", {"-sai="}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{
            "RangeEndsAreTaken",
            {"-port=65535", "-portalport=1", "-fps=1000"},
            PARAM_PARSE_OK,
            {},
            {},
            {{PARAM_VALUE_PORT, 65535}, {PARAM_VALUE_PORTAL_PORT, 1}, {PARAM_VALUE_FPS, 1000}}},
        SwitchCase{"HelpWins", {"--help", "-frobnicate"}, PARAM_PARSE_HELP, {}, {}, {}}),
    [](const ::testing::TestParamInfo<SwitchCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(MainParamArgsTest, AResponseFileIsReadLikeTheCommandLine) {
    ParamReset();
    std::string path = ::testing::TempDir() + "vh-param-response.txt";
    {
        std::ofstream file(path);
        file << "-mute\n-character=Zed -fps=45\n";
    }
    Args args({"@" + path, "-log"});
    EXPECT_EQ(args.Parse(), PARAM_PARSE_OK) << ParamGetError();
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MUTE), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
    EXPECT_EQ(ParamGetString(PARAM_STRING_CHARACTER), std::u16string(u"Zed"));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 45u);
    std::remove(path.c_str());
    ParamReset();
}

TEST(MainParamArgsTest, APasswordLeavesTheArgumentMemory) {
    ParamReset();
    Args args({"-password=s3cret", "-email", "e@x.example", "-password", "hunter2", "-mute"});
    EXPECT_EQ(args.Parse(), PARAM_PARSE_OK) << ParamGetError();
    // The last one given counts; both are gone from argv.
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD), std::u16string(u"hunter2"));
    std::string all;
    for (size_t i = 1; i < args.argv.size(); ++i)
        all += std::string(args.argv[i]) + " ";
    EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << "an overridden one too: " << all;
    EXPECT_NE(all.find("e@x.example"), std::string::npos) << all;
    EXPECT_NE(all.find("-mute"), std::string::npos) << all;
    // A code-set value survives a later ParamParse.
    ParamSetFlag(PARAM_FLAG_MULTI_CLIENT, 1);
    ParamParse();
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MULTI_CLIENT), 1u);
    ParamReset();
}

// The process's own argument memory, as the C library hands it to start-up
// procedures (gtest's main does not pass it on).
int s_processArgc;
char** s_processArgv;
void SaveProcessArgs(int argc, char** argv, char**) {
    s_processArgc = argc;
    s_processArgv = argv;
}
[[gnu::section(".init_array"), gnu::used]] void (*s_saveProcessArgs)(int, char**,
                                                                     char**) = SaveProcessArgs;

// The child of the test below: parses its real command line, says whether
// the OS layer's copy still holds a password, and waits for the parent to
// read /proc/<pid>/cmdline.
TEST(MainParamArgsTest, ScrubChild) {
    const char* fds = std::getenv("VH_SCRUB_CHILD_FDS");
    if (!fds)
        GTEST_SKIP() << "runs only as the child of PasswordLeavesProcCmdlineAndTheKeptLine";
    int toParent = -1, fromParent = -1;
    ASSERT_EQ(std::sscanf(fds, "%d,%d", &toParent, &fromParent), 2);
    ParamReset();
    ASSERT_EQ(ParamParseArgs(s_processArgc, s_processArgv), PARAM_PARSE_OK) << ParamGetError();
    const std::u16string line = OsCmdGetLine();
    const bool clean = line.find(u"s3cret") == std::u16string::npos &&
                       line.find(u"hunter2") == std::u16string::npos &&
                       line.find(u"-mute") != std::u16string::npos;
    EXPECT_TRUE(clean) << Narrow(line.c_str());
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD), std::u16string(u"hunter2"));
    const char answer = clean ? '1' : '0';
    EXPECT_EQ(write(toParent, &answer, 1), 1);
    char done;
    EXPECT_EQ(read(fromParent, &done, 1), 0) << "the parent closes its end when done";
    ParamReset();
}

// A password given on the command line is gone from the process's argument
// memory (what /proc/<pid>/cmdline and ps show) and from the OS layer's copy
// of the line once the switches are parsed.
TEST(MainParamArgsTest, PasswordLeavesProcCmdlineAndTheKeptLine) {
    int up[2], down[2];
    ASSERT_EQ(pipe2(up, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(down, O_CLOEXEC), 0);
    const std::string fds = std::to_string(up[1]) + "," + std::to_string(down[0]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        fcntl(up[1], F_SETFD, 0);
        fcntl(down[0], F_SETFD, 0);
        setenv("VH_SCRUB_CHILD_FDS", fds.c_str(), 1);
        setenv("GTEST_FILTER", "MainParamArgsTest.ScrubChild", 1);
        execl("/proc/self/exe", "VhAppTests", "-password=s3cret", "-password", "hunter2", "-mute",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(up[1]);
    close(down[0]);
    char answer = 0;
    pollfd wait{up[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 120000), 1) << "the child never answered";
    ASSERT_EQ(read(up[0], &answer, 1), 1);
    EXPECT_EQ(answer, '1') << "the kept command line still holds a password";
    std::string cmdline;
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(cmdline.find("-mute"), std::string::npos);
    EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
    EXPECT_EQ(cmdline.find("hunter2"), std::string::npos);
    close(down[1]);
    close(up[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MainParamArgsTest, UsageListsEverySwitchOnItsOwnLine) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ParamPrintUsage(out);
    std::fclose(out);
    std::string usage(text, size);
    std::free(text);
    for (const char* name : {"-authsrv=TEXT", "-fps=N", "-windowed", "-passwordstdin",
                             "-record=TEXT", "-help", "-mapview=TEXT"})
        EXPECT_NE(usage.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 2 + 50);
}

TEST(MainParamDeathTest, IdsOutsideTheirRangeAssert) {
    EXPECT_DEATH(ParamGetFlag(PARAM_STRING_FIRST), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(PARAM_FLAG_EXIT), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(PARAM_IDS), "value - PARAM_VALUE_FIRST");
}

}  // namespace
