// Write-behind of the archive: writes handed to the packing threads are
// stored in the order they were made, reads and every other call see them
// as written, a flush makes them durable or reports their failure, and the
// pending bytes stay under the limit. Most cases hold the packing threads
// (ExeArchiveHoldPacking), so that writes stay pending until a caller that
// needs them compresses them itself: the order of events is then fixed.
#include "Base/Os/Linux/Exe/Nt/NtFile.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/LogCapture.h"

#include <atomic>
#include <cerrno>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace {

// Big enough to go to the packing threads.
constexpr uint32_t kPendingBig = EXE_PACK_MIN_BYTES + 5000;

class ArchivePendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeArchiveSetPackThreads(EXE_PACK_THREADS);
        ExeArchiveSetPendingLimit(EXE_PENDING_LIMIT_BYTES);
    }
    void TearDown() override {
        ExeArchiveHoldPacking(false);
        ExeArchiveSetPackThreads(EXE_PACK_THREADS);
        ExeArchiveSetPendingLimit(EXE_PENDING_LIMIT_BYTES);
        NtFileSetFaultProc(nullptr);
        IoShutdown();
    }

    ExeArchive* Open() {
        uint32_t error = 0xdead;
        ExeArchive* archive = ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(),
                                             EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(archive) << "error " << error;
        return archive;
    }
    static void Put(ExeArchive* archive, uint32_t fileId, const TestBytes& data) {
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveFileRelease(archive, &opened);
    }
    static uint32_t PendingWrites(ExeArchive* archive) {
        uint32_t writes = 0;
        ExeArchiveGetPendingBytes(archive, &writes);
        return writes;
    }
    // Every file of want, read from a fresh open of the archive.
    void ExpectReopened(const std::map<uint32_t, TestBytes>& want) {
        ExeArchive* archive = Open();
        for (const auto& [id, data] : want)
            EXPECT_EQ(ExeTestReadStream(archive, id), data) << "file " << id;
        ExeArchiveRelease(archive);
    }

    ExeTestDir m_dir;
};

}  // namespace

// Writes stay pending while the packing threads are held; a read of one
// stores every write up to that stream's last (the later rewrite wins), an
// existence check sees a pending write, a lock of the write's own token
// gets its bytes, and the rest are stored by the flush in order.
TEST_F(ArchivePendingTest, ReadsAndChecksSeePendingWritesInTheirOrder) {
    ExeArchive* archive = Open();
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveHoldPacking(true);
    TestBytes first = TestContent(kPendingBig, 1, true);
    TestBytes rewrite = TestContent(kPendingBig + 100, 2, true);
    TestBytes other = TestContent(kPendingBig, 3, false);
    TestBytes later = TestContent(kPendingBig * 2, 4, true);
    TestBytes small = TestContent(200, 5, true);
    Put(archive, 1, first);
    Put(archive, 2, other);
    Put(archive, 1, rewrite);
    ExeStream* laterToken = nullptr;
    ExeArchiveFileWrite(archive, 3, 0, later.data(), uint32_t(later.size()), 0, &laterToken);
    Put(archive, 4, small);  // prepared here, still stored after the ones before it
    EXPECT_EQ(PendingWrites(archive), 5u);
    EXPECT_TRUE(ExeArchiveFileExists(archive, 3, 0)) << "a pending write's stream exists";
    EXPECT_FALSE(ExeArchiveFileExists(archive, 3, 1));

    EXPECT_EQ(ExeTestReadStream(archive, 1), rewrite) << "the later of two pending writes";
    EXPECT_EQ(PendingWrites(archive), 2u) << "stored up to the stream's last write, no further";
    uint32_t bytes = 0;
    const uint8_t* data = ExeArchiveFileLock(laterToken, &bytes);
    EXPECT_EQ(TestBytes(data, data + bytes), later);
    ExeFileUnlock(data);
    ExeArchiveFileRelease(archive, &laterToken);
    EXPECT_EQ(PendingWrites(archive), 0u) << "the ready small write follows at once";

    Put(archive, 5, first);
    ASSERT_TRUE(ExeArchiveFileLink(archive, 6, 5)) << "a link stores the pending write first";
    EXPECT_EQ(PendingWrites(archive), 0u);
    // Ids linked to one content share its streams: a pending write through
    // one id is what a read through the other gives (with no stream object
    // left open from the earlier writes).
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveWaitIdle();
    Put(archive, 6, later);
    EXPECT_EQ(ExeTestReadStream(archive, 5), later);
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveRelease(archive);
    ExpectReopened({{1, rewrite}, {2, other}, {3, later}, {4, small}, {5, later}, {6, later}});
}

// Closing with writes pending stores and commits them; a flush before makes
// them durable too. Held: the closing thread compresses them; free: the
// packing threads race the close.
TEST_F(ArchivePendingTest, CloseAndFlushStoreEveryPendingWrite) {
    struct Case {
        const char* name;
        bool hold;
        bool flush;
    };
    const Case cases[] = {{"held, close only", true, false},
                          {"held, flush then close", true, true},
                          {"free, close only", false, false},
                          {"free, flush then close", false, true}};
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir.Native("Vh.dat"));
        ExeArchiveHoldPacking(c.hold);
        ExeArchive* archive = Open();
        ExeArchiveSetAutoCommit(archive, false);
        std::map<uint32_t, TestBytes> want;
        for (uint32_t id = 1; id <= 12; ++id) {
            want[id] = TestContent(kPendingBig + id * 3000, ++seed, id % 3 != 0);
            Put(archive, id, want[id]);
        }
        if (c.flush) {
            EXPECT_TRUE(ExeArchiveFlush(archive));
            EXPECT_EQ(PendingWrites(archive), 0u);
            EXPECT_EQ(ExeArchiveGetCommitState(archive, nullptr), EXE_COMMIT_DONE);
        }
        ExeArchiveRelease(archive);
        ExeArchiveHoldPacking(false);
        ExpectReopened(want);
    }
}

// A store that fails (a full disk) after the write returned: the archive
// reports it no later than the flush, and the file keeps its last commit.
TEST_F(ArchivePendingTest, FailedStoreOfAPendingWriteShowsAtTheFlush) {
    CLogCapture quiet;
    TestBytes kept = TestContent(3000, 30, true);
    ExeArchive* archive = Open();
    Put(archive, 1, kept);
    ASSERT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveHoldPacking(true);
    NtFileSetFaultProc([](NtConn*, uint32_t opType, uint64_t, uint32_t bytes) {
        return opType == OP_FILE_WRITE && bytes > 4096 ? ENOSPC : 0;
    });
    Put(archive, 2, TestContent(kPendingBig * 3, 31, false));
    EXPECT_EQ(PendingWrites(archive), 1u);
    EXPECT_EQ(ExeArchiveGetCommitState(archive, nullptr), EXE_COMMIT_PENDING)
        << "a pending write is not committed";
    EXPECT_FALSE(ExeArchiveFlush(archive)) << "the failed store is reported";
    uint32_t error = 0;
    EXPECT_EQ(ExeArchiveGetCommitState(archive, &error), EXE_COMMIT_FAILED);
    EXPECT_TRUE(error == FILE_ERROR_DISK_FULL || error == 0)
        << error << ": 0 until the cause is known";
    ExeArchiveRelease(archive);
    NtFileSetFaultProc(nullptr);
    IoShutdown();

    archive = Open();
    EXPECT_EQ(ExeTestReadStream(archive, 1), kept);
    EXPECT_FALSE(ExeArchiveFileExists(archive, 2, 0));
    ExeArchiveRelease(archive);
}

// Past the limit a write first stores the oldest pending writes; one write
// larger than the limit still goes alone.
TEST_F(ArchivePendingTest, PendingBytesStayUnderTheLimit) {
    constexpr uint32_t kLimit = 200000;
    ExeArchiveSetPendingLimit(kLimit);
    ExeArchiveHoldPacking(true);
    ExeArchive* archive = Open();
    ExeArchiveSetAutoCommit(archive, false);
    std::map<uint32_t, TestBytes> want;
    uint32_t most = 0;
    for (uint32_t id = 1; id <= 30; ++id) {
        want[id] = TestContent(kPendingBig + (id * 7919) % 40000, 40 + id, id % 2 == 0);
        Put(archive, id, want[id]);
        uint32_t pending = ExeArchiveGetPendingBytes(archive, nullptr);
        EXPECT_LE(pending, kLimit) << "after file " << id;
        most = std::max(most, pending);
    }
    EXPECT_GT(most, kLimit / 2) << "writes did stay pending up to near the limit";
    want[31] = TestContent(kLimit * 2, 71, true);
    Put(archive, 31, want[31]);
    uint32_t writes = 0;
    EXPECT_EQ(ExeArchiveGetPendingBytes(archive, &writes), kLimit * 2);
    EXPECT_EQ(writes, 1u) << "the large write waited for every other";
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveRelease(archive);
    ExpectReopened(want);
}

// A thread that may not wait (an I/O worker) writes and reads among
// pending writes of another thread: its write is prepared on it and stored
// after the earlier ones, its read of a pending stream compresses that
// write itself while the packing threads are held.
TEST_F(ArchivePendingTest, WorkerThreadWritesAndReadsAmongPendingWrites) {
    ExeArchive* archive = Open();
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveHoldPacking(true);
    TestBytes pending = TestContent(kPendingBig, 80, true);
    TestBytes fromWorker = TestContent(kPendingBig, 81, true);
    Put(archive, 1, pending);
    struct Job {
        ExeArchive* archive;
        const TestBytes* fromWorker;
        std::promise<std::optional<TestBytes>> read;
    } job{archive, &fromWorker, {}};
    std::future<std::optional<TestBytes>> read = job.read.get_future();
    ASSERT_TRUE(IoPostCallback(
        [](void* param) {
            auto* j = static_cast<Job*>(param);
            Put(j->archive, 2, *j->fromWorker);
            j->read.set_value(ExeTestReadStream(j->archive, 1));
        },
        &job));
    EXPECT_EQ(read.get(), pending);
    EXPECT_EQ(ExeTestReadStream(archive, 2), fromWorker);
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveRelease(archive);
    ExpectReopened({{1, pending}, {2, fromWorker}});
}

// The packing threads free: one thread writes and rewrites while another
// reads what it last wrote; every read gives the latest bytes written
// before it, and the archive reopens with the last of each.
TEST_F(ArchivePendingTest, ReadsAfterWritesAcrossThreadsGiveTheLatestBytes) {
    ExeArchive* archive = Open();
    ExeArchiveSetAutoCommit(archive, false);
    constexpr uint32_t kIds = 8;
    constexpr uint32_t kVersions = 4;
    std::map<uint32_t, TestBytes> want;
    std::atomic<uint32_t> written[kIds + 1] = {};  // version written per id, 0 for none
    auto content = [](uint32_t id, uint32_t version) {
        return TestContent(kPendingBig + id * 1000 + version * 10, id * 100 + version, version % 2);
    };
    std::atomic<bool> done{false};
    std::atomic<unsigned> mismatches{0};
    std::thread reader([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            uint32_t id = 1 + random() % kIds;
            uint32_t version = written[id].load();
            if (!version)
                continue;
            std::optional<TestBytes> got = ExeTestReadStream(archive, id);
            // Rewrites may land between the look and the read: the bytes are
            // those of that version or a later one, never an earlier one.
            bool ok = false;
            for (uint32_t v = version; got && v <= kVersions && !ok; ++v)
                ok = *got == content(id, v);
            if (!ok)
                ++mismatches;
        }
    });
    for (uint32_t version = 1; version <= kVersions; ++version) {
        for (uint32_t id = 1; id <= kIds; ++id) {
            want[id] = content(id, version);
            Put(archive, id, want[id]);
            written[id].store(version);
        }
        EXPECT_TRUE(ExeArchiveFlush(archive));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(mismatches.load(), 0u);
    ExeArchiveRelease(archive);
    ExpectReopened(want);
}
