// I/O fault loop of the archive file layer: a workload of writes, an
// overwrite, a delete and commits runs on a real archive file while every
// Nth read, write or flush fails (N = 1, 2, ... until the workload no longer
// reaches the Nth). Afterwards, with the disk sound again, the archive must
// open with everything that was committed before the faults, everything
// whose commit was reported done, and nothing read during the faults may
// have come back as other bytes than were stored. A stream rewritten while
// writes fail reads back, in the same process, as its old bytes or its new
// ones, never as damaged.
#include "Base/Rtl/Exe/ExeArchive.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/IoFault.h"
#include "tests/TestUtil/LogCapture.h"

#include <map>
#include <optional>

namespace {

constexpr uint32_t KEPT_A = 8192, KEPT_B = 8193, REWRITTEN = 8194, DELETED = 8195, ADDED = 8196;

struct Outcome {
    bool opened = false;
    bool firstCommit = false;   // the commit of the rewrite and the addition
    bool secondCommit = false;  // the commit of the delete
};

class ArchiveFaultTest : public ::testing::TestWithParam<EIoFaultKind> {
protected:
    void TearDown() override {
        IoShutdown();
    }

    ExeArchive* Open(uint32_t* error) {
        return ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, error,
                              nullptr);
    }
    static void Put(ExeArchive* archive, uint32_t fileId, const TestBytes& data) {
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
        ExeArchiveFileRelease(archive, &opened);
    }

    // The archive before the faults: committed while the disk was sound.
    void Prepare() {
        std::filesystem::remove(m_dir.Native("Vh.dat"));
        uint32_t error = 0;
        ExeArchive* archive = Open(&error);
        ASSERT_TRUE(archive) << error;
        for (auto& [id, data] : m_before)
            Put(archive, id, data);
        ASSERT_TRUE(ExeArchiveFlush(archive));
        ExeArchiveRelease(archive);
        ExeArchiveWaitIdle();
    }

    // The workload under faults. Reads during it must give the stored bytes
    // or report the stream as damaged, never other bytes.
    Outcome Workload() {
        Outcome outcome;
        uint32_t error = 0;
        ExeArchive* archive = Open(&error);
        outcome.opened = archive != nullptr;
        if (!archive)
            return outcome;
        for (auto& [id, data] : m_before) {
            bool corrupt = false;
            std::optional<TestBytes> got = ExeTestReadStream(archive, id, &corrupt);
            EXPECT_TRUE(got) << id;
            if (got && !corrupt) {
                EXPECT_EQ(*got, data)
                    << id << ": a read under faults gave other bytes without a report";
            }
        }
        ExeArchiveSetAutoCommit(archive, false);
        Put(archive, REWRITTEN, m_rewrite);
        Put(archive, ADDED, m_added);
        outcome.firstCommit = ExeArchiveFlush(archive);
        ExeArchiveFileDelete(archive, DELETED);
        outcome.secondCommit = ExeArchiveFlush(archive);
        EXPECT_FALSE(outcome.secondCommit && !outcome.firstCommit) << "a commit after a failed one";
        if (GetParam() != EIoFaultKind::Read) {
            // The rewritten stream is read from the disk again (its writes
            // completed and nothing holds it): the old bytes or the new.
            bool corrupt = false;
            std::optional<TestBytes> got = ExeTestReadStream(archive, REWRITTEN, &corrupt);
            EXPECT_FALSE(corrupt) << "a rewrite whose commit failed reads as damaged";
            EXPECT_TRUE(got == m_before[REWRITTEN] || got == m_rewrite);
        }
        ExeArchiveRelease(archive);
        ExeArchiveWaitIdle();
        return outcome;
    }

    // With the disk sound again: what was committed is there.
    void Check(const Outcome& outcome) {
        uint32_t error = 0;
        ExeArchive* archive = Open(&error);
        ASSERT_TRUE(archive) << "the archive no longer opens (error " << error << ")";
        for (uint32_t id : {KEPT_A, KEPT_B})
            EXPECT_EQ(ExeTestReadStream(archive, id), m_before[id])
                << id << " was committed before the faults";
        std::optional<TestBytes> rewritten = ExeTestReadStream(archive, REWRITTEN);
        std::optional<TestBytes> added = ExeTestReadStream(archive, ADDED);
        std::optional<TestBytes> deleted = ExeTestReadStream(archive, DELETED);
        if (outcome.firstCommit) {
            EXPECT_EQ(rewritten, m_rewrite) << "a rewrite reported committed is lost";
            EXPECT_EQ(added, m_added) << "an addition reported committed is lost";
        } else {
            EXPECT_TRUE(rewritten == m_before[REWRITTEN] || rewritten == m_rewrite);
            EXPECT_TRUE(!added || added == m_added);
        }
        if (outcome.secondCommit)
            EXPECT_FALSE(deleted) << "a delete reported committed came back";
        else
            EXPECT_TRUE(!deleted || deleted == m_before[DELETED]);
        ExeArchiveRelease(archive);
    }

    ExeTestDir m_dir;
    std::map<uint32_t, TestBytes> m_before = {{KEPT_A, TestContent(5000, 1, true)},
                                              {KEPT_B, TestContent(70000, 2, false)},
                                              {REWRITTEN, TestContent(3000, 3, false)},
                                              {DELETED, TestContent(9000, 4, true)}};
    TestBytes m_rewrite = TestContent(4000, 5, false);
    TestBytes m_added = TestContent(20000, 6, true);
};

}  // namespace

TEST_P(ArchiveFaultTest, CommittedDataSurvivesEveryNthFailure) {
    CLogCapture quiet;
    RunIoFaultLoop(
        GetParam(), [&] { Prepare(); }, [&] { return Workload(); },
        [&](const Outcome& outcome) { Check(outcome); });
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveFaultTest, IoFaultKinds(), IoFaultCaseName);
