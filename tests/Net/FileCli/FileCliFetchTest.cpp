// vhtool fetch run as a process against a loopback file server.
#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "Net/FileCli/FileCli.h"
#include "Vh/Download/DnFileCliHost.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn below uses it to give the child this
// process's environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// Packs the words of a dependency table at four bytes each, so the 11 words in SetUp become a file
// of 44 bytes.
Bytes Words(const std::vector<uint32_t>& words) {
    Bytes out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        FcWriteU32(out.data() + i * 4, words[i]);
    return out;
}

struct RunResult {
    // Stays -1 when the child did not exit by itself, for example when a signal ended it, which
    // matches none of the exit codes the tests expect.
    int exitCode = -1;
    std::string err;
};

// Runs vhtool with the arguments; stderr is captured.
RunResult Vhtool(std::vector<std::string> args) {
    char self[PATH_MAX] = {};
    // readlink writes no terminating zero. The buffer is zeroed and one byte is held back from the
    // call, so the path ends properly even at full length.
    EXPECT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // Swaps the last path component of the running test for vhtool, so the tool has to lie in the
    // same directory as the test program.
    std::string program = std::string(self).substr(0, std::string(self).rfind('/')) + "/vhtool";
    args.insert(args.begin(), program);
    // The pointers lead into the strings of args, so the program name is inserted before they are
    // collected; changing args later could leave them dangling. posix_spawn needs the closing
    // null.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    RunResult result;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the loop below, or read would never
    // report end of file and the test would hang.
    close(err[1]);
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waitpid: a child that filled the pipe would block in its write and
    // never exit.
    while ((n = read(err[0], buffer, sizeof(buffer))) > 0)
        result.err.append(buffer, size_t(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The stall clock of FileCliWait: it stands still until the client has
// logged a problem (or for at most STILL_READINGS readings), then runs a
// second per reading, so a stall is declared only once the client has seen
// what went wrong, however slowly the machine runs.
class CStallClock {
public:
    CStallClock() {
        // Set before the clock is installed, because Now goes through s_self and may be called as
        // soon as the client knows it.
        s_self = this;
        FileCliSetWaitClock(Now);
    }
    ~CStallClock() {
        // The clock is taken out first, since Now uses both the log queue and s_self, which go
        // next.
        FileCliSetWaitClock(nullptr);
        LogQueueFree(m_log);
        s_self = nullptr;
    }
    CStallClock(const CStallClock&) = delete;
    CStallClock& operator=(const CStallClock&) = delete;

private:
    static constexpr uint32_t STILL_READINGS = 100000;
    // With nothing logged the readings are 0, 0, 0; once a record of severity LOG_PERF or above
    // turns up they go 1000, 2000, 3000. m_seen is not reset, so the clock does not stop again.
    static uint32_t Now() {
        CStallClock& self = *s_self;
        unsigned severity = 0;
        while (LogQueueRead(self.m_log, &severity))
            if (severity >= LOG_PERF && severity != LOG_QUEUE_NONE)
                self.m_seen = true;
        if (self.m_seen || ++self.m_readings > STILL_READINGS)
            self.m_ms += 1000;
        return self.m_ms;
    }
    static inline CStallClock* s_self = nullptr;
    // Created by its initializer, before the constructor body installs the clock, so it also takes
    // in what the client logs between the attach and the start of the wait.
    LogQueue* m_log = LogQueueCreate(0);
    bool m_seen = false;
    uint32_t m_readings = 0;
    uint32_t m_ms = 0;
};

class FileCliFetchTest : public ::testing::Test {
protected:
    // After a leading 0, a table record is file id, base id, the base ids it needs and a closing
    // 0: 10001, 10000, 11000, 0 says that file 10001 is the version of base 10000 and needs base
    // 11000.
    void SetUp() override {
        m_source.SetIds(8500, 5000);
        // 10000 needs 11000; 13000 is listed but the server lacks it.
        m_source.Add(5000, Words({0, 10001, 10000, 11000, 0, 11002, 11000, 0, 13000, 13000, 0}));
        m_source.Add(10001, TestNoise(40000, 1));
        m_source.Add(11002, TestNoise(3000, 2));
        ASSERT_TRUE(m_server.Start("127.0.0.2", 0));
        m_address = "127.0.0.2:" + std::to_string(m_server.Port());
        // Only the path is set here; the archive itself is left for vhtool to create.
        m_archive = m_dir.Native("Vh.dat");
    }
    ExeTestDir m_dir;
    CFsMemorySource m_source;
    CFsServer m_server{&m_source, FsOptions{}};
    std::string m_address;
    std::string m_archive;
};

// Asking for base 10000 alone must bring three files: 10001 itself, 11002 through the dependency
// on 11000, and the table 5000 that led to them.
TEST_F(FileCliFetchTest, FetchesFilesAndDependenciesIntoAVerifiedArchive) {
    RunResult run = Vhtool({"fetch", "--server", m_address, m_archive, "10000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when stderr is not a terminal";

    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(),
                                         EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    for (auto [fileId, baseId] :
         {std::pair{10001u, 10000u}, {11002u, 11000u}, {5000u, FILECLI_BASE_DEPEND}}) {
        uint32_t low = 0, high = 0;
        EXPECT_TRUE(ExeArchiveFileExists(archive, fileId, 0)) << fileId;
        ASSERT_TRUE(ExeArchiveFileQuery(archive, fileId, &low, &high)) << fileId;
        // A fetched file can be reached under its base id as well as its own id, and the query
        // returns the two as low and high. The table has a base id too, FILECLI_BASE_DEPEND.
        EXPECT_EQ(low, baseId);
        EXPECT_EQ(high, fileId);
    }
    // This process lets go of the archive before a second vhtool opens the same file.
    ExeArchiveRelease(archive);
    IoShutdown();

    RunResult verify = Vhtool({"archive", "verify", m_archive});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
}

TEST_F(FileCliFetchTest, FailsWithOneLineWhenAFileCannotBeHad) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 1 is for a fetch that was tried and failed, 2 for arguments refused beforehand.
    // 77777 is missing from the table, while 13000 is listed but not served, so only the timeout
    // ends that fetch; one second keeps it short.
    const Case cases[] = {
        {{"fetch", "--server", m_address, m_archive, "77777"}, 1, "does not list base id 77777"},
        {{"fetch", "--server", m_address, "--timeout", "1", m_archive, "13000"}, 1, "no progress"},
        {{"fetch", m_archive, "10000"}, 2, "--server is required"},
        {{"fetch", "--server", m_address, m_archive, "0"}, 2, "bad base id"},
    };
    for (const Case& c : cases) {
        RunResult run = Vhtool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A search from the back limited to position 0 succeeds only if the text starts with the
        // prefix.
        EXPECT_EQ(run.err.rfind("vhtool: ", 0), 0u) << run.err;
    }
}

TEST_F(FileCliFetchTest, AStalledDownloadNamesItsCause) {
    // Each server fault leaves the download without progress; the failure
    // says what the client last saw go wrong (the stall clock waits for it).
    struct Case {
        EFsFault fault;
        const char* cause;
    };
    const Case cases[] = {
        {FS_FAULT_BAD_CRC, "failed to decode or its check"},
        {FS_FAULT_BAD_TYPE, "bad packet type"},
        {FS_FAULT_HUGE_SIZE, "dropped"},
        {FS_FAULT_OVERSIZE, "dropped"},
    };
    for (const Case& c : cases) {
        CFsServer faulty{&m_source, FsOptions{c.fault}};
        ASSERT_TRUE(faulty.Start("127.0.0.2", 0));
        IoAddress address{};
        ASSERT_TRUE(ExeAddrFromString(&address, "127.0.0.2", faulty.Port()));
        // Each fault gets an archive of its own, so no round finds files that an earlier one
        // stored.
        std::u16string path =
            m_dir.Path((std::string("fault-") + FsFaultName(c.fault) + ".dat").c_str());
        uint32_t error = 0;
        ExeArchive* archive =
            ExeArchiveOpen(path.c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        char failure[256] = {};
        bool complete;
        {
            // Made before the attach so that it misses no early problem, and kept until the client
            // is detached.
            CStallClock clock;
            FileCliAttachDirect(archive, address, faulty.Port(), DnFileCliHost());
            uint32_t baseId = 10000;
            uint32_t sequence = FileCliRequest(&baseId, 1, 2);
            complete = FileCliWait(sequence, 1, nullptr, nullptr, failure, sizeof(failure));
            if (!complete)
                FileCliCancel(sequence);
            FileCliDetachDirect();
        }
        ExeArchiveRelease(archive);
        faulty.Stop();
        IoShutdown();
        std::string text = failure;
        EXPECT_FALSE(complete) << FsFaultName(c.fault);
        EXPECT_NE(text.find(c.cause), std::string::npos) << FsFaultName(c.fault) << ": " << text;
        // The source does hold the files asked for, so the failure must not blame a missing one.
        EXPECT_EQ(text.find("may lack a file"), std::string::npos) << text;
    }

    // A refusal logged before the wait begins (the first connection can fail
    // as soon as the client attaches) is still the cause the wait names.
    {
        CFsServer gone{&m_source, FsOptions{}};
        ASSERT_TRUE(gone.Start("127.0.0.2", 0));
        IoAddress address{};
        ASSERT_TRUE(ExeAddrFromString(&address, "127.0.0.2", gone.Port()));
        // Started only to learn a port number; once the server is stopped, connecting to that port
        // is refused.
        gone.Stop();
        uint32_t error = 0;
        ExeArchive* archive = ExeArchiveOpen(m_dir.Path("refused.dat").c_str(),
                                             EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        char failure[256] = {};
        {
            CStallClock clock;
            // A queue apart from the clock's own: reading the refusal here must not use up the
            // record that the clock still has to see.
            LogQueue* log = LogQueueCreate(0);
            FileCliAttachDirect(archive, address, gone.Port(), DnFileCliHost());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool refused = false;
            while (!refused && std::chrono::steady_clock::now() < deadline) {
                unsigned severity = 0;
                while (const char16_t* text = LogQueueRead(log, &severity))
                    refused |=
                        std::u16string(text).find(u"could not be reached") != std::u16string::npos;
                std::this_thread::yield();
            }
            LogQueueFree(log);
            ASSERT_TRUE(refused) << "the client never tried the stopped server";
            uint32_t baseId = 10000;
            // Asked for only after the refusal has been logged, which puts the cause ahead of the
            // wait.
            uint32_t sequence = FileCliRequest(&baseId, 1, 2);
            if (!FileCliWait(sequence, 1, nullptr, nullptr, failure, sizeof(failure)))
                FileCliCancel(sequence);
            FileCliDetachDirect();
        }
        ExeArchiveRelease(archive);
        IoShutdown();
        EXPECT_NE(std::string(failure).find("could not be reached"), std::string::npos) << failure;
    }

    // vhtool says it in one line and leaves no empty archive behind; nobody
    // listens on the port of a stopped server. The tool waits out its
    // timeout on the real clock and then names the last problem it saw: the
    // timeout leaves a loaded machine time to start the tool and try the
    // port (at 1 s the refused connection was sometimes not yet seen).
    CFsServer gone{&m_source, FsOptions{}};
    ASSERT_TRUE(gone.Start("127.0.0.2", 0));
    std::string port = std::to_string(gone.Port());
    gone.Stop();
    RunResult run =
        Vhtool({"fetch", "--server", "127.0.0.2:" + port, "--timeout", "4", m_archive, "10000"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("vhtool: fetch failed: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("could not be reached"), std::string::npos) << run.err;
    // The rounds above used archives with other names, so if this one exists, the vhtool run just
    // made it.
    EXPECT_NE(access(m_archive.c_str(), F_OK), 0) << "an empty archive was left behind";
}

}  // namespace
