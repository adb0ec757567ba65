#include "Vh/Main/Main.h"

#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/Download.h"
#include "Vh/Param/Param.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/TestData.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// test serves files.
class MainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        EventSetTickRate(0);
        char pattern[] = "/tmp/vhmainXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        char16_t folder[4096];
        ASSERT_TRUE(OsPathFromNative(folder, m_folder.c_str(), 4096));
        DnArchiveSetFolder(folder);
        m_hooks = OsInstanceHooks{nullptr, nullptr, m_folder.c_str()};
        OsInstanceSetHooks(&m_hooks);
        ParamSetFlag(PARAM_FLAG_NO_DOWNLOAD, 1);
    }
    void TearDown() override {
        IoShutdown();
        OsInstanceRelease();
        OsInstanceSetHooks(nullptr);
        DnArchiveSetFolder(nullptr);
        DownloadSetServer(nullptr, 0);
        ParamReset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string m_folder;
    OsInstanceHooks m_hooks{};
};

TEST_F(MainTest, TheExitSwitchEndsTheRunRightAfterStartup) {
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    MainStartup();
    EXPECT_EQ(EventContextCount(), 0u);
    IoWaitForExit();  // returns at once
    MainShutdown();
}

TEST_F(MainTest, TheInstallersMessagesBecomeAlertsWhileTheClientRuns) {
    if (OsWindowVideoIsStarted())
        GTEST_SKIP() << "a display is open: the alert would wait for a player";
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        unsetenv(name);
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
    // Without a display the alert logs what it would have shown.
    EXPECT_NE(refusal().find("Alert without a window: Invalid folder name "), std::string::npos);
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
    EParamParse Parse() { return ParamParseArgs(int(argv.size()), argv.data()); }
};

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    EParamParse result;
    std::vector<uint32_t> flags;                              // ids that are 1; every other flag 0
    std::vector<std::pair<uint32_t, std::u16string>> strings;  // others empty
    std::vector<std::pair<uint32_t, uint32_t>> values;         // others 0
};

// Test lists show the case by its name, not its bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class MainParamTest : public ::testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override { ParamReset(); }
    void TearDown() override { ParamReset(); }
};

TEST_P(MainParamTest, SwitchLinesSetFlagsStringsAndValues) {
    const SwitchCase& c = GetParam();
    Args args(c.args);
    EXPECT_EQ(args.Parse(), c.result) << ParamGetError();
    if (c.result == PARAM_PARSE_ERROR) {
        EXPECT_STRNE(ParamGetError(), "");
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
        SwitchCase{"FlagsWithEitherPrefixAndAnyCase", {"-EXIT", "/log", "-windowed"}, PARAM_PARSE_OK,
                   {PARAM_FLAG_EXIT, PARAM_FLAG_LOG, PARAM_FLAG_WINDOWED}, {}, {}},
        SwitchCase{"StringAfterEqualsColonOrNextArgument",
                   {"-authsrv=10.0.0.1:6112", "/email:a@b.example", "-character", "H\xc3\xa9ro"},
                   PARAM_PARSE_OK, {},
                   {{PARAM_STRING_AUTHSRV, u"10.0.0.1:6112"},
                    {PARAM_STRING_EMAIL, u"a@b.example"},
                    {PARAM_STRING_CHARACTER, u"H\u00e9ro"}},
                   {}},
        SwitchCase{"ValuesDecimalAndHex", {"-fps=30", "-stress=0x10", "-sai:7"}, PARAM_PARSE_OK, {}, {},
                   {{PARAM_VALUE_FPS, 30}, {PARAM_VALUE_STRESS, 16}, {PARAM_VALUE_SAI, 7}}},
        // "port" and "portal" share a prefix: each name finds its own entry.
        SwitchCase{"PrefixSharingNames", {"-port=5", "-portal=p.example", "-portaldll=x", "-portalport=8080"},
                   PARAM_PARSE_OK, {},
                   {{PARAM_STRING_PORTAL, u"p.example"}, {PARAM_STRING_PORTALDLL, u"x"}},
                   {{PARAM_VALUE_PORT, 5}, {PARAM_VALUE_PORTAL_PORT, 8080}}},
        SwitchCase{"OurSwitchesReachCodeOnlyIds",
                   {"-localservers", "-nodownload", "-record=run.rtve", "-playback", "old.rtve"}, PARAM_PARSE_OK,
                   {PARAM_FLAG_LOCAL_SERVERS, PARAM_FLAG_NO_DOWNLOAD},
                   {{PARAM_STRING_RECORD_FILE, u"run.rtve"}, {PARAM_STRING_PLAYBACK_FILE, u"old.rtve"}}, {}},
        SwitchCase{"LongTextIsCutTo259", {"-email=" + std::string(300, 'x')}, PARAM_PARSE_OK, {},
                   {{PARAM_STRING_EMAIL, LONG_TEXT}}, {}},
        SwitchCase{"UnknownSwitchIsAnError", {"-mute", "-frobnicate"}, PARAM_PARSE_ERROR, {PARAM_FLAG_MUTE}, {}, {}},
        SwitchCase{"StrayWordIsAnError", {"plain"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"BadNumberIsAnError", {"-fps=fast"}, PARAM_PARSE_ERROR, {}, {}, {}},
        SwitchCase{"HelpWins", {"--help", "-frobnicate"}, PARAM_PARSE_HELP, {}, {}, {}}),
    [](const ::testing::TestParamInfo<SwitchCase>& caseInfo) { return std::string(caseInfo.param.name); });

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
    EXPECT_NE(all.find("e@x.example"), std::string::npos) << all;
    EXPECT_NE(all.find("-mute"), std::string::npos) << all;
    // A code-set value survives a later ParamParse.
    ParamSetFlag(PARAM_FLAG_MULTI_CLIENT, 1);
    ParamParse();
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MULTI_CLIENT), 1u);
    ParamReset();
}

TEST(MainParamArgsTest, UsageListsEverySwitchOnItsOwnLine) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ParamPrintUsage(out);
    std::fclose(out);
    std::string usage(text, size);
    std::free(text);
    for (const char* name : {"-authsrv=TEXT", "-fps=N", "-windowed", "-passwordstdin", "-record=TEXT", "-help"})
        EXPECT_NE(usage.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 2 + 48);
}

TEST(MainParamDeathTest, IdsOutsideTheirRangeAssert) {
    EXPECT_DEATH(ParamGetFlag(PARAM_STRING_FIRST), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(PARAM_FLAG_EXIT), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(PARAM_IDS), "value - PARAM_VALUE_FIRST");
}

}  // namespace
