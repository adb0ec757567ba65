// I/O fault loop of the file client: files are fetched from a loopback file
// server into an archive that already holds committed files, while every
// Nth read, write or flush of the archive fails (N = 1, 2, ... until the
// fetch no longer reaches the Nth). With the disk sound again, the files
// committed before are intact, a fetch reported complete and committed
// left every file in place, and no stored file holds other bytes than the
// server sent.
#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Net/FileCli/FileCli.h"
#include "Vh/Download/DnFileCliHost.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/IoFault.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestData.h"

#include <map>
#include <optional>

namespace {

// The limit Fetch hands to FileCliWait: a fetch that a failed write has brought to a standstill
// ends there as not complete, and the fault loop can go on to the next N.
constexpr uint32_t STALL_SECONDS = 3;

// What a faulted fetch claims about itself; Check holds the archive to these claims. The flags
// start false, so a fetch that ended early claims nothing.
struct FetchOutcome {
    bool opened = false;
    bool complete = false;
    bool committed = false;
    std::string failure;
};

class FileCliFaultTest : public ::testing::TestWithParam<EIoFaultKind> {
protected:
    void SetUp() override {
        m_source.SetIds(8500, FS_DEPEND_FILE_ID);
        for (auto& [id, data] : m_served)
            m_source.Add(id, data);
        m_source.GenerateDependTable();
        // Port 0 lets the system pick a free port, so the address is built after Start, when
        // Port() can name the real one.
        ASSERT_TRUE(m_server.Start("127.0.0.1", 0));
        ASSERT_TRUE(ExeAddrFromString(&m_address, "127.0.0.1", m_server.Port()));
    }
    void TearDown() override {
        m_server.Stop();
        IoShutdown();
    }

    // Returns null when the open fails and drops the error code. Prepare and Check assert on null;
    // Fetch records it, since a fault may hit the open itself.
    ExeArchive* Open() {
        uint32_t error = 0;
        return ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, &error,
                              nullptr);
    }

    // Starts from a deleted archive, so files fetched in an earlier round cannot spare this one
    // its downloads. The asserted flush is what makes the m_before files count as committed.
    void Prepare() {
        std::filesystem::remove(m_dir.Native("Vh.dat"));
        ExeArchive* archive = Open();
        ASSERT_TRUE(archive);
        for (auto& [id, data] : m_before) {
            ExeStream* opened = nullptr;
            ExeArchiveFileWrite(archive, id, 0, data.data(), uint32_t(data.size()), 0, &opened);
            ExeArchiveFileRelease(archive, &opened);
        }
        ASSERT_TRUE(ExeArchiveFlush(archive));
        ExeArchiveRelease(archive);
        ExeArchiveWaitIdle();
    }

    FetchOutcome Fetch() {
        FetchOutcome outcome;
        ExeArchive* archive = Open();
        outcome.opened = archive != nullptr;
        // A failed open is an allowed outcome. Check still demands the m_before files afterwards.
        if (!archive)
            return outcome;
        FileCliAttachDirect(archive, m_address, m_server.Port(), DnFileCliHost());
        std::vector<uint32_t> baseIds;
        for (auto& [id, data] : m_served)
            baseIds.push_back(id);
        uint32_t sequence = FileCliRequest(baseIds.data(), unsigned(baseIds.size()), 2);
        char failure[256] = {};
        outcome.complete =
            FileCliWait(sequence, STALL_SECONDS, nullptr, nullptr, failure, sizeof(failure));
        outcome.failure = failure;
        if (!outcome.complete)
            FileCliCancel(sequence);
        // The client was attached to this archive, so it is detached before the flush is judged
        // and the archive released.
        FileCliDetachDirect();
        outcome.committed = ExeArchiveFlush(archive);
        ExeArchiveRelease(archive);
        ExeArchiveWaitIdle();
        return outcome;
    }

    // How much is demanded depends on the outcome. If complete is true but the flush failed, 10001
    // may be missing or flagged corrupt, yet if it reads as sound it must hold the 50000 bytes
    // that were served.
    void Check(const FetchOutcome& outcome) {
        ExeArchive* archive = Open();
        ASSERT_TRUE(archive) << "the archive no longer opens";
        for (auto& [id, data] : m_before) {
            bool corrupt = false;
            // A missing stream comes back as an empty optional, which equals no data, so loss and
            // altered bytes both fail here.
            EXPECT_EQ(ExeTestReadStream(archive, id, &corrupt), data)
                << id << " was committed before the faults";
        }
        for (auto& [id, data] : m_served) {
            bool corrupt = false;
            std::optional<TestBytes> got = ExeTestReadStream(archive, id, &corrupt);
            if (outcome.complete && outcome.committed) {
                EXPECT_EQ(got, data) << id << ": the fetch was reported complete and committed";
            } else if (got && !corrupt) {
                EXPECT_EQ(*got, data) << id << ": stored with other bytes than were sent";
            }
        }
        ExeArchiveRelease(archive);
    }

    ExeTestDir m_dir;
    // These ids lie apart from the served 10000 to 10002, so no served file replaces them and a
    // difference can only be damage.
    std::map<uint32_t, TestBytes> m_before = {{20000, TestContent(6000, 11, true)},
                                              {20001, TestContent(40000, 12, false)}};
    std::map<uint32_t, TestBytes> m_served = {{10000, TestNoise(30000, 1)},
                                              {10001, TestContent(50000, 2, true)},
                                              {10002, TestNoise(700, 3)}};
    CFsMemorySource m_source;
    // Declared after m_source, whose address it takes: members are destroyed in reverse order, so
    // the server goes first.
    CFsServer m_server{&m_source, FsOptions{}};
    IoAddress m_address{};
};

}  // namespace

TEST_P(FileCliFaultTest, NothingCommittedIsLostAndNoFailureReportsSuccess) {
    CLogCapture quiet;
    // The steps are passed separately because Prepare and Check assert that the archive works; the
    // faults belong to Fetch alone.
    RunIoFaultLoop(
        GetParam(), [&] { Prepare(); }, [&] { return Fetch(); },
        [&](const FetchOutcome& outcome) { Check(outcome); });
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileCliFaultTest, IoFaultKinds(), IoFaultCaseName);
