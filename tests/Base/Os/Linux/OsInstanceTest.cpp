/*
 * Checks that one copy of a program per title runs at a time, using a lock file in a folder and
 * real child processes as the other copies. The fixture makes a temporary folder and installs
 * hooks that redirect the lock there, count wait steps instead of sleeping, and keep the notices.
 * A test then holds the lock in this process or in a child and looks at the result, the failed
 * flag, the waits and the notices. The last tests cover how the folder itself is chosen and which
 * folders are refused.
 */
#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char TITLE[] = "Verdanthold Ascendant";

unsigned s_waits;
// Returns at once, so a test that runs through every wait step takes no real time.
void CountWait(unsigned ms) {
    EXPECT_EQ(ms, OS_INSTANCE_WAIT_STEP_MS);
    ++s_waits;
}
std::vector<std::string> s_notices;
void KeepNotice(const char* line) {
    s_notices.push_back(line);
}

// A private folder of the test's own, so the checks never meet a real copy
// of the game.
class OsInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vh-instance-test-XXXXXX";
        // mkdtemp writes the final name into pattern and creates the folder with access for its
        // owner alone.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        s_waits = 0;
        s_notices.clear();
        SetHooks(nullptr);
    }
    void TearDown() override {
        // The lock and the hooks are process-wide, so both are dropped here before the folder
        // goes; otherwise the next test would start with this one's.
        OsInstanceRelease();
        OsInstanceSetHooks(nullptr);
        fs::remove_all(m_folder);
    }

    void SetHooks(bool (*bringForward)(const char*)) {
        // The hooks carry a pointer into m_folder, so that string must not change while they are
        // installed.
        OsInstanceHooks hooks = {bringForward, CountWait, m_folder.c_str(), KeepNotice};
        OsInstanceSetHooks(&hooks);
    }

    // Another copy: a child process that takes the lock and holds it until
    // the pipe to it is closed.
    struct Holder {
        // -1 means there is no child to stop; StopHolder sets it again after the child has ended.
        pid_t pid = -1;
        int quitFd = -1;
    };
    // Forks a child that takes the lock, reports one byte through the ready pipe and then blocks
    // on the quit pipe. The parent returns only after that byte has arrived, so the lock is
    // already held when the test goes on.
    Holder StartHolder() {
        int ready[2], quit[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(quit), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The child must close its own copy of the write end, or its read below would never
            // see end of file.
            close(quit[1]);
            unsigned failed = 9;
            char result = OsCheckSingleInstance(TITLE, &failed) == 0 && failed == 0 ? 'y' : 'n';
            (void)!write(ready[1], &result, 1);
            char c;
            (void)!read(quit[0], &c, 1);  // end of file when the parent closes
            // _exit skips destructors and exit handlers, so the child neither removes the parent's
            // folder nor runs on into the remaining tests.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies early makes the read return 0
        // instead of blocking for good.
        close(ready[1]);
        close(quit[0]);
        char result = 0;
        EXPECT_EQ(read(ready[0], &result, 1), 1);
        EXPECT_EQ(result, 'y');
        close(ready[0]);
        return {pid, quit[1]};
    }
    static void StopHolder(Holder* holder) {
        if (holder->pid < 0)
            return;
        // Closing the pipe wakes the child, and waitpid returns once it has exited, so its lock is
        // free when this function returns.
        close(holder->quitFd);
        int status = 0;
        waitpid(holder->pid, &status, 0);
        holder->pid = -1;
    }

    // Runs a check in a child process; its result and failed flag.
    static std::pair<unsigned, unsigned> CheckInChild() {
        pid_t pid = fork();
        if (pid == 0) {
            // This must not free the parent's lock: the first test runs it while the parent holds
            // one and still expects the child to be refused.
            OsInstanceRelease();  // the child's copy of an inherited descriptor
            unsigned failed = 9;
            unsigned result = OsCheckSingleInstance(TITLE, &failed);
            // Both values are packed into the one exit byte: result 1 with failed 1 leaves as 11
            // and is split again by / 10 and % 10. A flag that was never written would show as 9.
            _exit(static_cast<int>(result * 10 + failed));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        return {static_cast<unsigned>(code / 10), static_cast<unsigned>(code % 10)};
    }

    std::string LockPath(const std::string& title = TITLE) const {
        return m_folder + "/CV-Mutex-Window-" + title;
    }

    std::string m_folder;
    // Static, because the hook that stops this child is a plain function pointer and cannot
    // capture a local.
    static Holder s_holder;
};

OsInstanceTest::Holder OsInstanceTest::s_holder;

bool s_bringForwardCalled;
// Returning true says a window was found, which ends the check without a wait.
bool BringForwardFound(const char* title) {
    EXPECT_STREQ(title, TITLE);
    s_bringForwardCalled = true;
    return true;
}

}  // namespace

TEST_F(OsInstanceTest, FirstCopyTakesAPrivateLock) {
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 0u);
    EXPECT_EQ(failed, 0u);
    struct stat st;
    ASSERT_EQ(stat(LockPath().c_str(), &st), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Asking again in the same process is fine.
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 0u);

    // Another process finds the lock held and, with no window to bring
    // forward, gives up after every pass.
    EXPECT_EQ(CheckInChild(), std::make_pair(1u, 1u));

    // Released, the next copy takes it.
    OsInstanceRelease();
    EXPECT_EQ(CheckInChild(), std::make_pair(0u, 0u));
}

TEST_F(OsInstanceTest, SecondCopyBringsTheFirstForward) {
    SetHooks(BringForwardFound);
    s_bringForwardCalled = false;
    Holder holder = StartHolder();
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    // Bringing the first copy forward counts as a normal end: the result says not to run, but
    // failed stays 0.
    EXPECT_EQ(failed, 0u);
    EXPECT_TRUE(s_bringForwardCalled);
    EXPECT_EQ(s_waits, 0u);
    EXPECT_TRUE(s_notices.empty()) << "nothing to wait for";
    StopHolder(&holder);
}

// It says once, before it waits, whom it waits for and how long.
TEST_F(OsInstanceTest, SecondCopyWaitsOutAFirstWithoutWindow) {
    Holder holder = StartHolder();
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    EXPECT_EQ(failed, 1u);
    // One wait step for each pass, and the failed flag is set once they are used up.
    EXPECT_EQ(s_waits, OS_INSTANCE_WAIT_PASSES);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_NE(s_notices[0].find("another copy (process " + std::to_string(holder.pid) + ")"),
              std::string::npos)
        << s_notices[0];
    EXPECT_NE(s_notices[0].find(LockPath()), std::string::npos) << s_notices[0];
    EXPECT_NE(s_notices[0].find("waiting up to 60 s"), std::string::npos) << s_notices[0];
    StopHolder(&holder);
}

// A quit request (SIGINT, SIGTERM) ends the wait at the next step, with
// nothing to report.
TEST_F(OsInstanceTest, SecondCopyStopsWaitingWhenAskedToQuit) {
    Holder holder = StartHolder();
    OsInstanceHooks hooks = {nullptr,
                             [](unsigned) {
                                 // The third wait step raises the quit request, so the check must
                                 // stop at three waits rather than run through all passes.
                                 if (++s_waits == 3)
                                     OsSetQuitRequested(true);
                             },
                             m_folder.c_str(), KeepNotice};
    OsInstanceSetHooks(&hooks);
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    // The request is a process-wide flag; left set, it would cut short the waits of later tests.
    OsSetQuitRequested(false);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(s_waits, 3u);
    EXPECT_EQ(s_notices.size(), 1u);
    StopHolder(&holder);
}

TEST_F(OsInstanceTest, SecondCopyTakesOverWhenTheFirstEnds) {
    // The first look for a window ends the first copy instead.
    SetHooks([](const char*) {
        // The holder has ended when this returns false, so the check waits one step and takes the
        // lock on its next pass. The child of CheckInChild below runs this hook too, where pid is
        // already -1 and StopHolder does nothing.
        StopHolder(&s_holder);
        return false;
    });
    s_holder = StartHolder();
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 0u);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(s_waits, 1u);
    // A fresh child is refused, which shows that this process really holds the lock it took over.
    EXPECT_EQ(CheckInChild(), std::make_pair(1u, 1u));
}

TEST_F(OsInstanceTest, TitleStaysOneNameInTheFolder) {
    unsigned failed = 9;
    EXPECT_EQ(OsCheckSingleInstance("a/../../b", &failed), 0u);
    // Slashes become underscores while dots stay, so the title cannot lead out of the folder.
    EXPECT_TRUE(fs::is_regular_file(LockPath("a_.._.._b")));
    OsInstanceRelease();

    std::string longTitle(400, 'x');
    EXPECT_EQ(OsCheckSingleInstance(longTitle.c_str(), &failed), 0u);
    std::string name = "CV-Mutex-Window-" + longTitle;
    // The 16-character prefix and 400 letters make 416, cut to 255, the longest file name common
    // Linux file systems take.
    name.resize(255);
    EXPECT_TRUE(fs::is_regular_file(m_folder + "/" + name));
}

TEST_F(OsInstanceTest, UnusableFolderFails) {
    ASSERT_EQ(chmod(m_folder.c_str(), 0500), 0);  // no writing: the file cannot be made
    unsigned failed = 9;
    // Root is not bound by the folder's mode bits, so this half would not fail for it.
    if (geteuid() != 0) {
        EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
        EXPECT_EQ(failed, 1u);
    }
    OsInstanceHooks hooks = {nullptr, CountWait, "/nonexistent-vh-folder", KeepNotice};
    OsInstanceSetHooks(&hooks);
    EXPECT_EQ(OsCheckSingleInstance(TITLE, &failed), 1u);
    EXPECT_EQ(failed, 1u);
    chmod(m_folder.c_str(), 0700);
}

TEST_F(OsInstanceTest, FolderMustBePrivate) {
    std::string base = m_folder + "/";
    ASSERT_EQ(mkdir((base + "private").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "shared").c_str(), 0700), 0);
    // Set by chmod because the umask can strip bits from the mode given to mkdir.
    chmod((base + "shared").c_str(), 0755);
    ASSERT_EQ(mkdir((base + "group").c_str(), 0700), 0);
    chmod((base + "group").c_str(), 0770);
    ASSERT_EQ(symlink((base + "private").c_str(), (base + "link").c_str()), 0);
    {
        FILE* f = fopen((base + "file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    struct Case {
        const char* name;
        bool create;
        bool ok;
    };
    // The refused entries that exist have create set, to show that it does not make an unfit
    // folder acceptable. Without create, a missing folder is refused; with it, one is made.
    const Case cases[] = {
        {"private", false, true}, {"shared", true, false}, {"group", true, false},
        {"link", true, false},    {"file", true, false},   {"missing", false, false},
        {"made", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OsInstanceCheckFolder((base + c.name).c_str(), c.create), c.ok);
    }
    struct stat st;
    ASSERT_EQ(stat((base + "made").c_str(), &st), 0);
    // No access bits at all for group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A folder of another user is refused (only root can make one here).
    if (geteuid() == 0) {
        ASSERT_EQ(chown((base + "private").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(OsInstanceCheckFolder((base + "private").c_str(), false));
    }
}

TEST_F(OsInstanceTest, LocksGoInTheHooksFolderSoTestsMissARunningClient) {
    // The update lock uses this folder too: with the default one, a test
    // would wait for as long as the user's own client runs.
    char folder[4096], runtime[4096];
    ASSERT_TRUE(OsInstanceGetLockFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), m_folder);
    // Without hooks the lock folder is the same one that OsInstanceGetFolder picks.
    OsInstanceSetHooks(nullptr);
    ASSERT_TRUE(OsInstanceGetLockFolder(folder, sizeof(folder)));
    ASSERT_TRUE(OsInstanceGetFolder(runtime, sizeof(runtime)));
    EXPECT_EQ(std::string(folder), std::string(runtime));
}

TEST_F(OsInstanceTest, RuntimeFolderOrPrivateTmpFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because setenv may invalidate the pointer from getenv; later saved serves
    // only as a null test.
    std::string savedValue = saved ? saved : "";
    char folder[4096];

    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    ASSERT_TRUE(OsInstanceGetFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), m_folder);

    std::string fallback = "/tmp/vh-" + std::to_string(geteuid());
    bool fallbackExisted = fs::exists(fallback);
    // Open to everyone, the runtime folder no longer counts as private, so the folder under /tmp
    // named after the user id is taken instead.
    chmod(m_folder.c_str(), 0777);
    ASSERT_TRUE(OsInstanceGetFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), fallback);
    chmod(m_folder.c_str(), 0700);

    // A relative path is passed over in the same way.
    setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    ASSERT_TRUE(OsInstanceGetFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), fallback);

    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // Removed only if this test caused it to be made; rmdir also leaves a folder that is not
    // empty.
    if (!fallbackExisted)
        rmdir(fallback.c_str());
}
