// The file client end to end: tasks against the loopback file server, the
// received files written into a real archive.
#include "Net/FileCli/FileCli.h"

#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FileCliWriter.h"
#include "Vh/Download/DnBloat.h"
#include "Vh/Download/DnFileCliHost.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/FcTestLookups.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/TestData.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t PROGRAM_ID = 8500;
constexpr uint32_t TABLE_V1 = 5000;
constexpr uint32_t TABLE_V2 = 5001;

// Spins (yielding) until pred holds; false after the safety limit.
struct TableRecord {
    uint32_t fileId;
    uint32_t baseId;
    std::vector<uint32_t> deps;
};
Bytes Table(const std::vector<TableRecord>& records) {
    std::vector<uint32_t> words{0};
    for (auto& r : records) {
        words.push_back(r.fileId);
        words.push_back(r.baseId);
        for (uint32_t d : r.deps)
            words.push_back(d);
        words.push_back(0);
    }
    Bytes out(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        FcWriteU32(out.data() + i * 4, words[i]);
    return out;
}

// Forwards to another source and counts the reads of each file id.
class CCountingSource : public IFsFileSource {
public:
    explicit CCountingSource(IFsFileSource* inner) : m_inner(inner) {}
    bool Read(uint32_t fileId, std::vector<uint8_t>* content) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_reads[fileId];
            m_order.push_back(fileId);
        }
        return m_inner->Read(fileId, content);
    }
    uint32_t DependFileId() override {
        return m_inner->DependFileId();
    }
    uint32_t ProgramFileId() override {
        return m_inner->ProgramFileId();
    }
    std::vector<uint32_t> Order() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_order;
    }
    unsigned Reads(uint32_t fileId) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reads[fileId];
    }

private:
    IFsFileSource* m_inner;
    std::mutex m_lock;
    std::map<uint32_t, unsigned> m_reads;
    std::vector<uint32_t> m_order;
};

// Lookups answered by the test, a clock that stands still: tests/TestUtil/FcTestLookups.h.

std::mutex s_writtenLock;
std::vector<uint32_t> s_written;
void OnWritten(uint32_t fileId) {
    std::lock_guard<std::mutex> lock(s_writtenLock);
    s_written.push_back(fileId);
}

// The owner event context of the completion test: attaches the client and
// asks for a file on its first tick, then records the completion event.
struct OwnerRecord {
    CTestState state;
    ExeArchive* archive = nullptr;
    uint32_t sequence = 0;
    uint32_t posted = 0;
    uint32_t postCode = 0xffffffff;
    bool attached = false;
};
OwnerRecord* s_owner;

void OnOwnerPost(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    uint32_t sequence = 0;
    if (hdr->bytes == sizeof(sequence))
        memcpy(&sequence, hdr + 1, sizeof(sequence));
    s_owner->state.Change([&] {
        s_owner->posted = sequence;
        s_owner->postCode = hdr->code;
    });
}

void OnOwnerCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_POST, OnOwnerPost, 0);
    FileCliAttach(s_owner->archive, nullptr, 0, DnFileCliHost());
    uint32_t baseId = 10000;
    uint32_t sequence = FileCliRequest(&baseId, 1, FILECLI_REQUEST_POST);
    s_owner->state.Change([&] {
        s_owner->sequence = sequence;
        s_owner->attached = true;
    });
}

class FileCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(s_writtenLock);
            s_written.clear();
        }
        FcArchiveSetWriteObserver(OnWritten);
        m_source.SetIds(PROGRAM_ID, TABLE_V1);
        m_source.Add(
            TABLE_V1,
            Table({{10001, 10000, {11000, 12000}}, {11002, 11000, {}}, {12000, 12000, {}}}));
        m_source.Add(10001, TestNoise(20000, 1));
        m_source.Add(11002, TestNoise(3000, 2));
        m_source.Add(12000, TestNoise(500, 3));
    }
    void TearDown() override {
        Stop();
        FcArchiveSetWriteObserver(nullptr);
        m_servers.clear();
        IoShutdown();
    }
    CFsServer* Serve(const char* address, const FsOptions& options = {},
                     IFsFileSource* source = nullptr) {
        m_servers.push_back(std::make_unique<CFsServer>(source ? source : &m_source, options));
        EXPECT_TRUE(m_servers.back()->Start(address, m_port)) << address;
        m_port = m_servers.back()->Port();
        return m_servers.back().get();
    }
    void OpenArchive() {
        uint32_t error = 0;
        m_archive = ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE,
                                   &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
    }
    // Starts the client over the archive and answers the first lookup with
    // the address.
    void Start(const char* address) {
        if (!m_archive)
            OpenArchive();
        {
            std::lock_guard<std::mutex> lock(s_lookupLock);
            s_lookups.clear();
        }
        m_seams =
            FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                       {m_port, m_port}, true};
        FileCliSetSeams(&m_seams);
        FileCliAttach(m_archive, m_static, 0, DnFileCliHost());
        m_started = true;
        if (address)
            Answer(0, address);
    }
    void Answer(unsigned dnsIndex, const char* address) {
        ASSERT_TRUE(TestAnswerLookup(dnsIndex, address));
    }
    void Stop() {
        if (m_started)
            FileCliShutdown();
        m_started = false;
        FileCliSetSeams(nullptr);
        if (m_archive) {
            ExeArchiveFlush(m_archive);
            ExeArchiveRelease(m_archive);
        }
        m_archive = nullptr;
    }
    bool WaitComplete(uint32_t sequence) {
        return WaitFor([&] { return FileCliGetTaskState(sequence) == FILECLI_STATE_COMPLETE; });
    }
    uint32_t Fetch(std::vector<uint32_t> baseIds, uint32_t flags = 0) {
        uint32_t sequence = FileCliRequest(baseIds.data(), unsigned(baseIds.size()), flags);
        EXPECT_NE(sequence, 0u);
        EXPECT_TRUE(WaitComplete(sequence));
        return sequence;
    }
    Bytes Stored(uint32_t fileId) {
        ExeStream* opened = nullptr;
        if (!ExeArchiveFileOpen(m_archive, fileId, 0, EXE_OPEN_READ, &opened) || !opened)
            return {};
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        Bytes out(data, data + bytes);
        ExeFileUnlock(data);
        ExeArchiveFileRelease(m_archive, &opened);
        return out;
    }
    // Present and current: stream 0 under the file id, shared by base id .. file id.
    void ExpectCurrent(uint32_t fileId, uint32_t baseId) {
        Bytes want;
        ASSERT_TRUE(m_source.Read(fileId, &want));
        EXPECT_EQ(Stored(fileId), want) << "file " << fileId;
        uint32_t low = 0, high = 0;
        ASSERT_TRUE(ExeArchiveFileQuery(m_archive, fileId, &low, &high)) << fileId;
        EXPECT_EQ(low, baseId);
        EXPECT_EQ(high, fileId);
    }
    // Reopens the archive as vhtool archive verify does: no repair, no bad stream.
    void ExpectArchiveSound() {
        Stop();
        ArchiveOpenReport report{};
        uint32_t error = 0;
        ExeArchive* archive = ExeArchiveOpenEx(
            m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr, &report);
        ASSERT_TRUE(archive) << error;
        EXPECT_FALSE(report.repaired);
        EXPECT_FALSE(report.created);
        TArray<ExeArchiveIdInfo> ids;
        ExeArchiveGetIds(archive, &ids);
        for (unsigned i = 0; i < ids.Count(); ++i) {
            ExeStream* opened = nullptr;
            if (!ExeArchiveFileOpen(archive, ids[i].fileId, ids[i].stream, EXE_OPEN_READ,
                                    &opened) ||
                !opened)
                continue;
            uint32_t bytes = 0;
            const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
            EXPECT_FALSE(ExeArchiveFileIsCorrupt(opened)) << ids[i].fileId;
            ExeFileUnlock(data);
            ExeArchiveFileRelease(archive, &opened);
        }
        ExeArchiveRelease(archive);
    }
    std::vector<uint32_t> Written() {
        std::lock_guard<std::mutex> lock(s_writtenLock);
        return s_written;
    }

    ExeTestDir m_dir;
    CFsMemorySource m_source;
    std::vector<std::unique_ptr<CFsServer>> m_servers;
    uint16_t m_port = 0;
    FcSrvSeams m_seams{};
    ExeArchive* m_archive = nullptr;
    ExeArchive* m_static = nullptr;  // the read-only snapshot archive, when a test has one
    bool m_started = false;
};

TEST_F(FileCliTest, FetchesDependenciesFirstAndLinksBaseIds) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    FileCliProgress progress{};
    FileCliGetProgress(&progress);
    uint32_t sequence = Fetch({10000});
    EXPECT_NE(sequence, 0u);

    ExpectCurrent(10001, 10000);
    ExpectCurrent(11002, 11000);
    ExpectCurrent(12000, 12000);
    ExpectCurrent(TABLE_V1, FILECLI_BASE_DEPEND);
    std::vector<uint32_t> written = Written();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], TABLE_V1);
    EXPECT_EQ(written[3], 10001u) << "the file that needs the others comes last";

    ASSERT_EQ(FileCliGetProgress(&progress), FILECLI_STATE_COMPLETE);
    EXPECT_EQ(progress.totalFileCount, 4u);
    EXPECT_EQ(progress.downloadIndex, 4u);
    EXPECT_EQ(progress.bloatIndex, 4u);
    EXPECT_EQ(progress.skippedCount, 0u);
    EXPECT_EQ(progress.busy, 0u);
    EXPECT_GE(progress.bytesReceived, 23500u);
    uint32_t programId = 0;
    EXPECT_EQ(FileCliGetState(&programId), FILECLI_STATE_COMPLETE);
    EXPECT_EQ(programId, PROGRAM_ID);

    // Asked again: everything is present, the task completes without a download.
    uint32_t again = Fetch({10000});
    EXPECT_NE(again, sequence);
    EXPECT_EQ(Written().size(), 4u);
    ExpectArchiveSound();
}

TEST_F(FileCliTest, NewVersionArrivesAsDeltaAndUnlistedFilesAreRetired) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({10000});
    Stop();

    // The next run: version 10005 of base 10000 (a small change), base 12000
    // no longer listed.
    Bytes v2 = TestNoise(20000, 1);
    v2[7000] ^= 0x5a;
    m_source.Add(10005, v2);
    m_source.Add(TABLE_V2, Table({{10005, 10000, {11000}}, {11002, 11000, {}}}));
    m_source.SetIds(PROGRAM_ID, TABLE_V2);
    Start("127.0.0.2");
    Fetch({10000});

    ExpectCurrent(10005, 10000);
    ExpectCurrent(11002, 11000);
    ExpectCurrent(TABLE_V2, FILECLI_BASE_DEPEND);
    for (uint32_t gone : {10001u, 12000u, TABLE_V1, 10001u | FILECLI_SAVED_ALIAS,
                          10000u | FILECLI_SAVED_ALIAS, 12000u | FILECLI_SAVED_ALIAS})
        EXPECT_FALSE(ExeArchiveFileExists(m_archive, gone, 0)) << std::hex << gone;
    FileCliProgress progress{};
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.totalFileCount, 2u);  // the table and the new version
    EXPECT_LT(progress.bytesReceived, 2000u) << "both came as deltas";
    ExpectArchiveSound();
}

// A server that fails while serving is left; the next one finishes the task.
TEST_F(FileCliTest, AnotherServerFinishesWhatAFailingOneLeft) {
    struct Case {
        EFsFault fault;
        bool askedAgain;  // the table, of the failing server
    };
    const Case cases[] = {
        {FS_FAULT_BAD_CRC,
         true},  // a wrong check: asked again without delta, then the server is dropped
        {FS_FAULT_DISCONNECT, false},  // lost half way through the first file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FsFaultName(c.fault));
        CLogCapture log;
        CCountingSource counting(&m_source);
        FsOptions bad;
        bad.fault = c.fault;
        Serve("127.0.0.2", bad, &counting);
        Serve("127.0.0.3");
        Start("127.0.0.2");
        uint32_t sequence = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 1);
        ASSERT_TRUE(WaitFor([] { return FileCliGetServerLosses() >= 1; }));
        EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_CONNECTING);
        Answer(1, "127.0.0.3");
        ASSERT_TRUE(WaitComplete(sequence));
        EXPECT_EQ(counting.Reads(TABLE_V1), 1u) << "the server compresses a file once";
        bool again = false;
        for (const std::u16string& text : log.DrainText())
            again |= text.find(u"failed again without delta") != std::u16string::npos;
        EXPECT_EQ(again, c.askedAgain);
        EXPECT_EQ(FileCliGetServerLosses(), 1u);
        ExpectCurrent(10001, 10000);
        ExpectCurrent(11002, 11000);
        ExpectCurrent(12000, 12000);
        ExpectArchiveSound();
        m_servers.clear();
        m_port = 0;
        std::filesystem::remove(m_dir.Native("Vh.dat"));
    }
}

TEST_F(FileCliTest, CancelledTaskLeavesNothingBehindAndALaterOneCompletes) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({11000});  // the table is loaded; the rest is still to come
    uint32_t sequence = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
    FileCliCancel(sequence);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_COMPLETE);
    FileCliCancel(sequence);  // no such task any more: nothing happens

    // Every request ends: received, or dropped by the purge.
    FileCliProgress progress{};
    ASSERT_TRUE(WaitFor([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_COMPLETE; }));
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);

    Fetch({10000});
    ExpectCurrent(10001, 10000);
    ExpectCurrent(12000, 12000);
    ExpectArchiveSound();
}

TEST_F(FileCliTest, ParkedFilesAreFinishedAfterARestartWithoutADownload) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    FileCliSetMode(2);  // files below priority 2 wait: parked as they arrive
    uint32_t sequence = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
    FileCliProgress progress{};
    ASSERT_TRUE(WaitFor([&] {
        FileCliGetProgress(&progress);
        return progress.totalFileCount == 4 && progress.downloadIndex == 4;
    }));
    EXPECT_NE(FileCliGetTaskState(sequence), FILECLI_STATE_COMPLETE);
    ASSERT_TRUE(WaitFor([&] {
        for (uint32_t id : {10001u, 11002u, 12000u})
            if (!ExeArchiveFileExists(m_archive, id, 255))
                return false;
        return true;
    }));
    for (uint32_t id : {10001u, 11002u, 12000u})
        EXPECT_FALSE(ExeArchiveFileExists(m_archive, id, 0)) << id;
    Stop();

    // The next run's server holds only the table: the files must come from
    // the parked data.
    CFsMemorySource tableOnly;
    Bytes table;
    ASSERT_TRUE(m_source.Read(TABLE_V1, &table));
    tableOnly.Add(TABLE_V1, table);
    tableOnly.SetIds(PROGRAM_ID, TABLE_V1);
    m_servers.clear();
    m_port = 0;
    Serve("127.0.0.2", {}, &tableOnly);
    Start("127.0.0.2");
    Fetch({10000});
    ExpectCurrent(10001, 10000);
    ExpectCurrent(11002, 11000);
    ExpectCurrent(12000, 12000);
    EXPECT_FALSE(ExeArchiveFileExists(m_archive, 10001, 255));
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.bytesReceived, 0u);
    EXPECT_EQ(progress.skippedCount, progress.totalFileCount);
    ExpectArchiveSound();
}

// A file current in the snapshot archive is not fetched; one the snapshot
// holds in an older version is.
TEST_F(FileCliTest, SnapshotArchiveFilesAreNotFetched) {
    uint32_t error = 0;
    m_static = ExeArchiveOpen(m_dir.Path("Snapshot.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE,
                              &error, nullptr);
    ASSERT_TRUE(m_static) << error;
    ExeStream* opened = nullptr;
    for (uint32_t id : {12000u, 11001u}) {
        Bytes content = TestNoise(300, id);
        ExeArchiveFileWrite(m_static, id, 0, content.data(), uint32_t(content.size()), 0, &opened);
        ExeArchiveFileRelease(m_static, &opened);
    }
    ASSERT_TRUE(ExeArchiveFileLink(m_static, 11000, 11001));
    ASSERT_TRUE(ExeArchiveFlush(m_static));
    CCountingSource counting(&m_source);
    Serve("127.0.0.2", {}, &counting);
    Start("127.0.0.2");
    Fetch({10000});
    EXPECT_EQ(counting.Reads(12000), 0u);
    EXPECT_FALSE(ExeArchiveFileExists(m_archive, 12000, 0));
    EXPECT_EQ(counting.Reads(11002), 1u) << "the snapshot's version is older";
    ExpectCurrent(11002, 11000);
    ExpectCurrent(10001, 10000);
    Stop();
    ExeArchiveRelease(m_static);
    m_static = nullptr;
}

// Files that wait below the priority threshold go ahead, with everything
// they depend on, when a task of higher priority asks for them.
TEST_F(FileCliTest, HigherPriorityTaskRaisesTheFilesItNeeds) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    FileCliSetMode(2);
    uint32_t low = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
    FileCliProgress progress{};
    ASSERT_TRUE(WaitFor([&] {
        FileCliGetProgress(&progress);
        return progress.totalFileCount == 4 && progress.downloadIndex == 4;
    }));
    EXPECT_FALSE(ExeArchiveFileExists(m_archive, 12000, 0)) << "parked below the threshold";
    uint32_t high = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 2);
    ASSERT_TRUE(WaitComplete(high));
    ExpectCurrent(10001, 10000);
    ExpectCurrent(11002, 11000);
    ExpectCurrent(12000, 12000);
    EXPECT_TRUE(WaitComplete(low));
    FileCliGetProgress(&progress);
    EXPECT_EQ(progress.totalFileCount, 4u) << "nothing was asked twice";
}

// A file that must be expanded on the client's thread, with no client event
// context to do it, is parked for a later run instead of expanded elsewhere.
TEST_F(FileCliTest, ClientThreadFileWithoutAClientContextIsParked) {
    Bytes map = {'f', 'f', 'v', 'c', 3, 1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    m_source.Add(12000, map);
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({10000});
    EXPECT_FALSE(ExeArchiveFileExists(m_archive, 12000, 0));
    EXPECT_TRUE(ExeArchiveFileExists(m_archive, 12000, 255));
    ExpectCurrent(10001, 10000);
}

TEST_F(FileCliTest, TasksAreServedByPriorityThenArrival) {
    CCountingSource counting(&m_source);
    Serve("127.0.0.2", {}, &counting);
    Start(nullptr);  // tasks queue while no server is known
    uint32_t a =
        FileCliRequest(std::vector<uint32_t>{11000}.data(), 1, 1 | FILECLI_REQUEST_NO_DEPENDENCIES);
    uint32_t b =
        FileCliRequest(std::vector<uint32_t>{12000}.data(), 1, 1 | FILECLI_REQUEST_NO_DEPENDENCIES);
    uint32_t c =
        FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 2 | FILECLI_REQUEST_NO_DEPENDENCIES);
    FileCliProgress progress{};
    EXPECT_EQ(FileCliGetProgress(&progress), FILECLI_STATE_RESOLVING);
    EXPECT_EQ(progress.busy, 1u);
    Answer(0, "127.0.0.2");
    for (uint32_t sequence : {a, b, c})
        ASSERT_TRUE(WaitComplete(sequence));
    EXPECT_EQ(counting.Order(), (std::vector<uint32_t>{TABLE_V1, 10001, 11002, 12000}));
    ExpectCurrent(10001, 10000);
}

TEST_F(FileCliTest, SequencesWrapAndTasksGoWithTheirOwnerContext) {
    Start(nullptr);
    PropContext* owner = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContextSet(owner);
    PropSet(PROP_SLOT_FILECLI, reinterpret_cast<void*>(uintptr_t(0xffffffffu)));
    uint32_t sequence = FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
    EXPECT_EQ(sequence, 1u);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_RESOLVING);
    PropContextSet(nullptr);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_COMPLETE)
        << "tasks are seen only by their owner";
    EXPECT_EQ(FileCliGetTaskState(0), FILECLI_STATE_RESOLVING);
    PropContextDestroy(owner);
    EXPECT_EQ(FileCliGetTaskState(0), FILECLI_STATE_COMPLETE);
}

TEST_F(FileCliTest, OwnerContextGetsTheCompletionEvent) {
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({10000});
    Stop();

    OpenArchive();
    OwnerRecord owner;
    owner.archive = m_archive;
    s_owner = &owner;
    m_seams = FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                         {m_port, m_port}, true};
    FileCliSetSeams(&m_seams);
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        s_lookups.clear();
    }
    EventContextStart(OnOwnerCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(owner.state.WaitUntil([&] { return owner.attached; }));
    m_started = true;
    Answer(0, "127.0.0.2");
    ASSERT_TRUE(owner.state.WaitUntil([&] { return owner.posted != 0; }));
    EXPECT_EQ(owner.posted, owner.sequence);
    EXPECT_EQ(owner.postCode, 0u);
    EXPECT_EQ(Written().size(), 4u) << "everything was present: nothing fetched again";
    EventQuit();
    IoWaitForExit();
    s_owner = nullptr;
}

// A file that must be expanded on the client's thread goes from the
// background writer to the client context, whose poll expands it there.
struct ClientRoute {
    CTestState state;
    ExeArchive* archive = nullptr;
    uint32_t sequence = 0;
    bool complete = false;
    void* clientContext = nullptr;
    std::atomic<void*> expandedOn{nullptr};
};
ClientRoute* s_route;

// Task sequences belong to the context that asked: only it can see the task.
void OnRouteTick(const EventInfo*, const void*) {
    FileCliPoll();
    if (s_route->sequence && FileCliGetTaskState(s_route->sequence) == FILECLI_STATE_COMPLETE)
        s_route->state.Change([&] { s_route->complete = true; });
}

void OnRouteCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_TIME, OnRouteTick, 0);
    FileCliAttach(s_route->archive, nullptr, 0, DnFileCliHost());
    uint32_t baseId = 10000;
    uint32_t sequence = FileCliRequest(&baseId, 1, 0);
    s_route->state.Change([&] {
        s_route->sequence = sequence;
        s_route->clientContext = EventContextGetActive();
    });
}

bool RouteMap(uint32_t, uint32_t, const void*) {
    s_route->expandedOn = EventContextGetActive();
    return true;
}

TEST_F(FileCliTest, ClientThreadFileIsExpandedOnTheClientContext) {
    Bytes map = {'f', 'f', 'v', 'c', 3, 1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    m_source.Add(12000, map);
    Serve("127.0.0.2");
    OpenArchive();
    ClientRoute route;
    route.archive = m_archive;
    s_route = &route;
    DnBloatProcs procs{nullptr, RouteMap, nullptr, nullptr};
    DnBloatSetProcs(&procs);
    m_seams = FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                         {m_port, m_port}, true};
    FileCliSetSeams(&m_seams);
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        s_lookups.clear();
    }
    EventContextStart(OnRouteCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(route.state.WaitUntil([&] { return route.sequence != 0; }));
    m_started = true;
    Answer(0, "127.0.0.2");
    EXPECT_TRUE(route.state.WaitUntil([&] { return route.complete; }));
    EXPECT_EQ(Stored(12000), map);
    EXPECT_NE(route.expandedOn.load(), nullptr);
    EXPECT_EQ(route.expandedOn.load(), route.clientContext);
    EventQuit();
    IoWaitForExit();
    DnBloatSetProcs(nullptr);
    s_route = nullptr;
}

// A client map from the server is bloated as it arrives: its stream 1, the
// form the map loads from, is in the archive beside the received stream 0.
TEST_F(FileCliTest, ArrivingClientMapGetsItsStreamOne) {
    MapFile::CBuilder strip;
    strip.Chunk(MapFile::HEADER, MapFile::Header(), 1)
        .Chunk(MapFile::PARAMS, MapFile::ParamsChunks(2, 2), 1)
        .Chunk(MapFile::WATER, {1, 2, 3}, 1);
    Bytes map = strip.Build();
    m_source.Add(12000, map);
    Serve("127.0.0.2");
    OpenArchive();
    // The map's bloat writes through the default archive: the same one.
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(m_dir.Path("Vh.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    FileArchiveSetDefault(archive);
    ClientRoute route;
    route.archive = m_archive;
    s_route = &route;
    DnBloatSetProcs(nullptr);
    m_seams = FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                         {m_port, m_port}, true};
    FileCliSetSeams(&m_seams);
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        s_lookups.clear();
    }
    EventContextStart(OnRouteCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(route.state.WaitUntil([&] { return route.sequence != 0; }));
    m_started = true;
    Answer(0, "127.0.0.2");
    EXPECT_TRUE(route.state.WaitUntil([&] { return route.complete; }));
    EXPECT_EQ(Stored(12000), map);
    EXPECT_TRUE(ExeArchiveFileExists(m_archive, 12000, 1));
    EventQuit();
    IoWaitForExit();
    HandleClose(HandleFrom(archive));
    s_route = nullptr;
}

}  // namespace

// --- A hostile or odd server ----------------------------------------------------

std::string Failure() {
    char text[256] = {};
    FileCliGetFailure(text, sizeof(text));
    return text;
}

// Ids with bit 31 name the client's saved versions: a server naming one is
// refused before anything is asked or stored.
TEST_F(FileCliTest, HostileServerIdsAreRefusedAtTheBoundary) {
    struct Case {
        const char* name;
        uint32_t tableId;
        Bytes table;
        bool tableRefused;  // the table arrives and fails to load; else the hello is refused
    };
    const Case cases[] = {
        {"table file id with bit 31", TABLE_V1, Table({{0x80000010, 10000, {}}}), true},
        {"table base id with bit 31", TABLE_V1, Table({{10001, 0x80002710, {}}}), true},
        {"hello names a table id with bit 31", 0x80001388, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        m_source.SetIds(PROGRAM_ID, c.tableId);
        if (!c.table.empty())
            m_source.Add(c.tableId, c.table);
        Serve("127.0.0.2");
        Start("127.0.0.2");
        FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
        if (c.tableRefused) {
            ASSERT_TRUE(WaitFor([] { return !Failure().empty(); }));
            EXPECT_NE(Failure().find("corrupt"), std::string::npos) << Failure();
            EXPECT_FALSE(ExeArchiveFileExists(m_archive, c.tableId, 0))
                << "a bad received table is not kept";
        } else {
            bool refused = false;
            ASSERT_TRUE(WaitFor([&] {
                for (const std::u16string& line : log.DrainText())
                    refused |= line.find(u"bad hello reply") != std::u16string::npos;
                return refused;
            }));
            uint32_t programId = 0;
            FileCliGetState(&programId);
            EXPECT_EQ(programId, 0u) << "nothing of the refused hello was taken";
        }
        Stop();
        m_servers.clear();
        m_port = 0;
        std::filesystem::remove(m_dir.Native("Vh.dat"));
    }
}

// A hello naming a file the archive holds (not a table) as its table: the
// table does not load, the failure is told, and the local file stays.
TEST_F(FileCliTest, ServerCannotMakeTheClientDeleteALocalFile) {
    OpenArchive();
    Bytes local = TestNoise(700, 9);
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(m_archive, 7000, 0, local.data(), uint32_t(local.size()), 0, &opened);
    ExeArchiveFileRelease(m_archive, &opened);
    m_source.SetIds(PROGRAM_ID, 7000);
    Serve("127.0.0.2");
    Start("127.0.0.2");
    FileCliRequest(std::vector<uint32_t>{10000}.data(), 1, 0);
    ASSERT_TRUE(WaitFor([] { return !Failure().empty(); }));
    EXPECT_EQ(Stored(7000), local);
    ExpectArchiveSound();
}

// A file of 0 bytes is served, fetched and stored like any other.
TEST_F(FileCliTest, EmptyFileIsFetchedAndStored) {
    m_source.Add(12000, {});
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({10000});
    EXPECT_TRUE(ExeArchiveFileExists(m_archive, 12000, 0));
    ExpectCurrent(12000, 12000);
    ExpectCurrent(10001, 10000);
    EXPECT_TRUE(Failure().empty()) << Failure();
    ExpectArchiveSound();
}

// A file whose expansion fails here is no fault of the server: reported
// once, not asked again, the server kept, the rest of the task done.
TEST_F(FileCliTest, LocalExpansionFailureIsReportedOnceAndNotAskedAgain) {
    Bytes texture = TestNoise(900, 4);
    memcpy(texture.data(), "CTEX", 4);
    m_source.Add(12000, texture);
    CCountingSource counting(&m_source);
    Serve("127.0.0.2", {}, &counting);
    Start("127.0.0.2");
    Fetch({10000});
    EXPECT_NE(Failure().find("could not be expanded"), std::string::npos) << Failure();
    EXPECT_EQ(counting.Reads(12000), 1u);
    EXPECT_EQ(FileCliGetServerLosses(), 0u);
    EXPECT_FALSE(ExeArchiveFileExists(m_archive, 12000, 0));
    ExpectCurrent(11002, 11000);
}

// An expansion of a texture that, when the writer offers a state, runs in
// three slices; whole otherwise. Both store the texture with four bytes
// added.
struct SliceLog {
    std::mutex lock;
    std::vector<int> calls;  // 0: whole; n: slice n
};
SliceLog s_slices;
bool SlicedImage(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState) {
    int slice = 0;
    if (asyncState) {
        auto* done = static_cast<int*>(*asyncState);
        slice = done ? *done + 1 : 1;
        if (slice < 3) {
            if (!done)
                *asyncState = done = new int;
            *done = slice;
        } else {
            delete done;
            *asyncState = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> lock(s_slices.lock);
        s_slices.calls.push_back(slice);
    }
    if (asyncState && *asyncState)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i)
        newData->Add(bytes[i]);
    for (uint8_t extra : {1, 2, 3, 4})
        newData->Add(extra);
    return true;
}

// While throttled the writer runs an expansion in slices, one per step, and
// carries its state from step to step; unthrottled it runs it whole.
TEST_F(FileCliTest, ThrottledExpansionRunsInSlices) {
    const struct {
        bool throttled;
        std::vector<int> calls;
    } cases[] = {{true, {1, 2, 3}}, {false, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throttled ? "throttled" : "not throttled");
        {
            std::lock_guard<std::mutex> lock(s_slices.lock);
            s_slices.calls.clear();
        }
        DnBloatProcs procs{SlicedImage, nullptr, nullptr, nullptr};
        DnBloatSetProcs(&procs);
        Bytes texture = TestNoise(900, 4);
        memcpy(texture.data(), "CTEX", 4);
        m_source.Add(12000, texture);
        m_servers.clear();
        m_port = 0;
        Serve("127.0.0.2");
        Start("127.0.0.2");
        if (c.throttled)
            FileCliSetMode(0x40000000);
        Fetch({10000});
        Bytes expected = texture;
        expected.insert(expected.end(), {1, 2, 3, 4});
        EXPECT_EQ(Stored(12000), expected);
        ExpectCurrent(10001, 10000);
        {
            std::lock_guard<std::mutex> lock(s_slices.lock);
            EXPECT_EQ(s_slices.calls, c.calls);
        }
        DnBloatSetProcs(nullptr);
        ExpectArchiveSound();
        std::filesystem::remove(m_dir.Native("Vh.dat"));
    }
}

// The program file of the self-update is fetched under the id the server
// announced and linked from its base id.
TEST_F(FileCliTest, ProgramFileIsFetchedUnderTheAnnouncedId) {
    Bytes program = TestNoise(4000, 11);
    m_source.Add(PROGRAM_ID, program);
    Serve("127.0.0.2");
    Start("127.0.0.2");
    Fetch({12000});
    uint32_t programId = 0;
    ASSERT_EQ(FileCliGetState(&programId), FILECLI_STATE_COMPLETE);
    ASSERT_EQ(programId, PROGRAM_ID);
    uint32_t sequence = FileCliRequestProgram();
    ASSERT_TRUE(WaitComplete(sequence));
    ExpectCurrent(PROGRAM_ID, FILECLI_BASE_PROGRAM);
    ExpectArchiveSound();
}
