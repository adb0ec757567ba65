// Kill test of the archive file layer: a child process (this test binary,
// running ArchiveKillChild) writes batches of files and commits each batch,
// reporting every commit it saw complete; the parent kills it with SIGKILL
// at seeded random points of that stream of reports. After every kill the
// archive must open without repair, and every file of every acknowledged
// commit must read back byte for byte.
#include "Base/Rtl/Exe/ExeArchive.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

extern char** environ;

namespace {

constexpr const char* CHILD_PATH_VARIABLE = "VH_ARCHIVE_KILL_PATH";
constexpr const char* CHILD_BATCH_VARIABLE = "VH_ARCHIVE_KILL_BATCH";
constexpr uint32_t FILES_PER_BATCH = 4;
// Bounds a child that is never killed; the parent then sees it end by itself and fails the round.
constexpr uint32_t MAX_BATCHES = 100000;
constexpr unsigned ROUNDS = 8;

// Batch 0 gets ids 1 to 4 and batch 1 gets 5 to 8, so batches never share a file and id 0 is not
// used.
uint32_t FileIdOf(uint32_t batch, uint32_t file) {
    return 1 + batch * FILES_PER_BATCH + file;
}

// Content depends on the id alone, so the parent can rebuild what the child wrote without any data
// passing between them. Sizes run from 1 to 60000: id 8 gives 63352 % 60000 + 1 = 3353 bytes.
TestBytes ContentOf(uint32_t fileId) {
    uint32_t size = (fileId * 7919u) % 60000u + 1;
    return TestContent(size, fileId, fileId & 1);
}

// Uses write directly because text held in a stdio buffer would be lost with the killed process,
// or arrive long after the step it reports.
void Report(const char* text) {
    ssize_t written = write(1, text, strlen(text));
    (void)written;
}

// The child: runs only when the parent started it.
TEST(ArchiveKillChild, WritesAndCommitsUntilKilled) {
    const char* native = getenv(CHILD_PATH_VARIABLE);
    const char* start = getenv(CHILD_BATCH_VARIABLE);
    // In an ordinary run of the whole binary the variables are unset, and the test must not start
    // its long write loop.
    if (!native || !start)
        GTEST_SKIP() << "started by ArchiveKillTest only";
    char16_t path[4096];
    ASSERT_TRUE(OsPathFromNative(path, native, 4096));
    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(path, EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    for (uint32_t batch = uint32_t(atoi(start)); batch < MAX_BATCHES; ++batch) {
        for (uint32_t file = 0; file < FILES_PER_BATCH; ++file) {
            uint32_t fileId = FileIdOf(batch, file);
            TestBytes data = ContentOf(fileId);
            ExeStream* opened = nullptr;
            ExeArchiveFileWrite(archive, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
            ExeArchiveFileRelease(archive, &opened);
            // Marks a file as written but not committed. The parent counts it towards the kill
            // point and expects nothing of the file yet.
            Report("@w\n");
        }
        // The report must follow a successful flush. Sent earlier, it would make the parent demand
        // files whose commit was still under way.
        ASSERT_TRUE(ExeArchiveFlush(archive));
        char line[32];
        snprintf(line, sizeof(line), "@a %u\n", batch);
        Report(line);
    }
    ExeArchiveRelease(archive);
}

TEST(ArchiveKillTest, AcknowledgedCommitsSurviveSigkill) {
    ExeTestDir dir;
    std::mt19937 random(20261213);
    // Grows over all rounds, so each check also covers batches committed before earlier kills.
    std::set<uint32_t> acknowledged;
    // One past the last acknowledged batch. A batch cut off by the kill is written again by the
    // next child with the same ids and the same content, whether or not its commit had gone
    // through.
    uint32_t nextBatch = 0;
    for (unsigned round = 0; round < ROUNDS; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes the child's stdout before both original descriptors are
        // closed; the duplicate stays open.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string pathVariable = std::string(CHILD_PATH_VARIABLE) + "=" + dir.Native("Vh.dat");
        std::string batchVariable =
            std::string(CHILD_BATCH_VARIABLE) + "=" + std::to_string(nextBatch);
        // Holds bare pointers into environ and the two strings above, which therefore have to live
        // until the spawn call returns. The list must end with a null pointer.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(pathVariable.data());
        env.push_back(batchVariable.data());
        env.push_back(nullptr);
        // Without the filter the child would run the whole binary, this test included, and start
        // children of its own.
        std::string filter = "--gtest_filter=ArchiveKillChild.WritesAndCommitsUntilKilled";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own copy of the write end, or read would never report end of
        // file after the child dies and the loop below would hang.
        close(fds[1]);

        // Kill after a random number of reports (files written or commits
        // acknowledged), so kills land in every phase of a batch.
        unsigned killAfter = random() % 14 + 1;
        unsigned seen = 0;
        bool killed = false;
        std::string pending;
        char buffer[4096];
        // Reading goes on after the kill until end of file, so commits reported before the child
        // died but still in the pipe are counted as acknowledged too.
        for (;;) {
            ssize_t got = read(fds[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            pending.append(buffer, size_t(got));
            size_t newline;
            // A read may end in the middle of a line, so only complete lines are taken and the
            // rest waits in pending. Output of the test framework shares this pipe and is passed
            // over, as it lacks the @ prefix.
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                if (line.rfind("@a ", 0) == 0) {
                    uint32_t batch = uint32_t(std::stoul(line.substr(3)));
                    acknowledged.insert(batch);
                    nextBatch = batch + 1;
                }
                // A batch makes five reports, four writes and one commit. With killAfter 7 the
                // signal is sent on seeing the second file of the second batch; the child keeps
                // running meanwhile, so it may have got further.
                if (line.rfind("@", 0) == 0 && ++seen == killAfter && !killed) {
                    kill(pid, SIGKILL);
                    killed = true;
                }
            }
        }
        close(fds[0]);
        int status = 0;
        // Reaping the child makes sure it is gone, with its descriptors closed, before the archive
        // is opened here.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(killed) << "the child ended by itself in round " << round << " status "
                            << status;

        ArchiveOpenReport report;
        uint32_t error = 0;
        ExeArchive* archive =
            ExeArchiveOpenEx(dir.Path("Vh.dat").c_str(), EXE_OPEN_READ, &error, nullptr, &report);
        ASSERT_TRUE(archive) << "round " << round << " error " << error;
        EXPECT_FALSE(report.repaired) << "round " << round;
        for (uint32_t batch : acknowledged) {
            for (uint32_t file = 0; file < FILES_PER_BATCH; ++file) {
                uint32_t fileId = FileIdOf(batch, file);
                ExeStream* opened = nullptr;
                ASSERT_TRUE(ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened))
                    << "round " << round << " file " << fileId;
                uint32_t bytes = 0;
                const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
                // The bytes are copied and compared while the lock is held, as the pointer is
                // given back right after.
                EXPECT_EQ(TestBytes(data, data + bytes), ContentOf(fileId))
                    << "round " << round << " file " << fileId;
                ExeFileUnlock(data);
                ExeArchiveFileRelease(archive, &opened);
            }
        }
        ExeArchiveRelease(archive);
    }
    // If no round had acknowledged a commit, the loops above would have compared nothing and the
    // test would pass without proof.
    EXPECT_FALSE(acknowledged.empty());
    IoShutdown();
}

}  // namespace
