/*
 * Tests the connection side of the file client against real TCP servers on loopback addresses,
 * with the clock, the name lookups and the port store replaced by functions the test controls. A
 * typical test starts servers, installs the replacements with Seams, calls FcSrvInitialize and
 * then hands in addresses with AnswerLookup. The client reports back through the Api callbacks,
 * which request the pending files, check what arrives and record it in the TestApi behind
 * s_testApi. Tests wait on that object's state, and they reach time limits by moving s_now and
 * calling FcSrvTimer rather than by sleeping.
 */
#include "Net/FileCli/FileCliConn.h"

#include "Apps/vhfileserver/FileServer.h"
#include "Base/Compress/Cmp.h"
#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Profile.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/TestData.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t OLD_ALIAS = 0x80002328;  // the saved alias of file 9000: a delta base

// Builds compressible text: a 40-character phrase repeated, its letters shifted by 0, 1 or 2
// depending on the 1009-byte block. A non-zero variant changes just the middle byte, so
// Text(30000, 0x21) differs from Text(30000, 0) at offset 15000 alone, which makes the two a good
// pair for a delta. With a variant, bytes must be at least 1.
Bytes Text(uint32_t bytes, uint32_t variant) {
    Bytes data(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = uint8_t("pack my box with five dozen liquor jugs "[i % 40] + (i / 1009) % 3);
    if (variant)
        data[bytes / 2] ^= uint8_t(variant);
    return data;
}

// The result is in network byte order, as s_addr holds it, so it compares directly with the
// address that CurrentAddress returns.
uint32_t Ipv4(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Spins (yielding) until pred holds; false after the safety limit.
// --- Seams -------------------------------------------------------------------

std::atomic<uint32_t> s_now{1000000};
// Time in milliseconds that stands still until a test adds to s_now. The value is atomic because
// the client may ask for it from a thread other than the test's.
uint32_t TestNow() {
    return s_now.load();
}

// What the lookup and port store replacements have seen, guarded by lock. An entry in ports is a
// lookup that was asked for and has not been answered or cancelled yet.
struct LookupRecord {
    std::mutex lock;
    std::map<unsigned, uint32_t> ports;  // dns index -> port of the lookup
    bool stored = false;
    uint32_t storedPort = 0;
    std::vector<uint32_t> saved;
};
LookupRecord s_lookups;

// Only notes the request. The answer comes when the test calls AnswerLookup or when the lookups
// are cancelled, so the test decides the order in which names resolve.
void TestLookup(unsigned dnsIndex, const char16_t*, uint32_t port) {
    std::lock_guard<std::mutex> lock(s_lookups.lock);
    s_lookups.ports[dnsIndex] = port;
}
// Ends each open lookup with an answer of no addresses. The indexes are copied out first and the
// lock is released before FcSrvOnLookup runs, since the mutex is not recursive and a new lookup
// asked for from inside that call would block in TestLookup.
void TestLookupCancel() {
    std::vector<unsigned> pending;
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        for (auto& p : s_lookups.ports)
            pending.push_back(p.first);
        s_lookups.ports.clear();
    }
    for (unsigned i : pending)
        FcSrvOnLookup(i, 0, nullptr);
}
// The return value tells whether a port is kept; *port is written in both cases and means nothing
// when the result is false.
bool TestPortLoad(uint32_t* port) {
    std::lock_guard<std::mutex> lock(s_lookups.lock);
    *port = s_lookups.storedPort;
    return s_lookups.stored;
}
// Appends instead of overwriting, so that a test can count the writes as well as read the value.
void TestPortSave(uint32_t port) {
    std::lock_guard<std::mutex> lock(s_lookups.lock);
    s_lookups.saved.push_back(port);
}

// Answers the lookup of dnsIndex with the addresses (with the lookup's port).
void AnswerLookup(unsigned dnsIndex, std::vector<const char*> addresses) {
    // Taken from the recorded request, so the addresses carry the port the client asked with and
    // not one chosen by the test.
    uint32_t port;
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        auto it = s_lookups.ports.find(dnsIndex);
        // An ASSERT in this helper leaves the helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_NE(it, s_lookups.ports.end()) << "no lookup of " << dnsIndex;
        port = it->second;
        // Each request can be answered once; a second answer for the same index needs a new lookup
        // first.
        s_lookups.ports.erase(it);
    }
    std::vector<IoAddress> list;
    for (const char* text : addresses) {
        IoAddress a{};
        ASSERT_TRUE(ExeAddrFromString(&a, text, port));
        list.push_back(a);
    }
    // Called after the lock is released, for the same reason as in TestLookupCancel.
    FcSrvOnLookup(dnsIndex, unsigned(list.size()), list.data());
}

// --- A file client API that asks for files and checks what comes -------------

struct TestApi {
    // Both the lock and the wake-up for the fields below: the callbacks alter them inside Change,
    // and the test sleeps in WaitUntil until its condition holds.
    CTestState state;
    // Guarded by state.
    std::map<uint32_t, uint32_t> pending;  // file id -> delta file id
    std::map<uint32_t, Bytes> expected;
    std::map<uint32_t, Bytes> received;
    std::map<uint32_t, Bytes> deltaBases;
    // One entry per call of ApiServerChanged. A programFileId of 0 means the client has lost its
    // current server.
    std::vector<FcHelloValues> changes;
    std::vector<uint32_t> purged;
    unsigned badChecks = 0;
};
// Set in SetUp and cleared at the end of TearDown. The callbacks use it without a null check, so
// the client has to be shut down before it is cleared.
TestApi* s_testApi;

// Asks a newly current server for everything still pending, so files left unfinished by a dropped
// server move on to the next one. An id of 0 reports the loss of a server and sends nothing.
void ApiServerChanged(void*, uint32_t programFileId, uint32_t dependFileId, uint32_t third) {
    std::vector<FcRequestEntry> entries;
    // The list is copied under the lock and sent after it is released, so no client function is
    // called while state is held.
    s_testApi->state.Read([&] {
        for (auto& p : s_testApi->pending)
            entries.push_back(FcRequestEntry{p.first, p.second});
        return 0;
    });
    if (programFileId && !entries.empty()) {
        FcSrvSetBusy(true);
        FcSrvSendRequests(unsigned(entries.size()), entries.data());
    }
    // Recorded after the requests were handed over. A test that wakes on the new entry can
    // therefore rely on the client being busy, as the FS_FAULT_NO_FILES round does.
    s_testApi->state.Change([&] {
        s_testApi->changes.push_back(FcHelloValues{programFileId, dependFileId, third});
    });
}

// Returns false for a file that is not pending, which covers both one never asked for and a second
// copy of one already received. Otherwise the data is unpacked, against its delta base if it has
// one, and the check value is computed over the unpacked bytes.
bool ApiFileReceived(void*, uint32_t fileId, uint32_t check, uint32_t outputBytes,
                     uint32_t compressedBytes, TArray<uint8_t>* data) {
    bool known = false, good = false, done = false;
    Bytes base;
    s_testApi->state.Read([&] {
        known = s_testApi->pending.count(fileId) != 0;
        if (known && s_testApi->pending[fileId])
            base = s_testApi->deltaBases[s_testApi->pending[fileId]];
        return 0;
    });
    if (!known)
        return false;
    Bytes out(outputBytes);
    // The byte count is compared before unpacking, so a length that does not match the data counts
    // as a bad file. An empty base is passed as null and means the file is no delta.
    if (data->Count() == compressedBytes &&
        CmpDecompress(out.data(), outputBytes, data->Ptr(), compressedBytes,
                      base.empty() ? nullptr : base.data(), uint32_t(base.size())))
        good = FcFileCheck(fileId, out.data(), outputBytes) == check;
    if (!good) {
        // What the file client does with a file that fails its check: ask
        // another server.
        s_testApi->state.Change([&] { ++s_testApi->badChecks; });
        FcSrvDropCurrent();
        // True although the data was bad: the file was asked for, and it stays in pending, so
        // ApiServerChanged requests it again from the next server.
        return true;
    }
    s_testApi->state.Change([&] {
        s_testApi->received[fileId] = out;
        s_testApi->pending.erase(fileId);
        done = s_testApi->pending.empty();
    });
    // The busy flag is dropped with the last pending file. It matters for timeouts, because a
    // silent server is given up sooner while files are awaited.
    if (done)
        FcSrvSetBusy(false);
    return true;
}

void ApiPurged(void*, uint32_t fileId) {
    s_testApi->state.Change([&] { s_testApi->purged.push_back(fileId); });
}

// --- Fixture -------------------------------------------------------------------

// A port nothing listens on while the object lives.
class CDeadPort {
public:
    // Binding to port 0 lets the kernel pick a free port. The socket is never passed to listen, so
    // a connect to that port is refused instead of accepted.
    CDeadPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(0x7f000001);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        // The chosen port has to be read back, as addr still holds 0 from the bind.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~CDeadPort() {
        close(m_fd);
    }
    uint16_t Port() const {
        return m_port;
    }

private:
    int m_fd;
    uint16_t m_port;
};

// Holds the files, the callback record and the servers of one test. SetUp installs the callbacks
// but not the seams, because the ports are known only once a test has started its servers.
class FileCliConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_now = 1000000;
        {
            std::lock_guard<std::mutex> lock(s_lookups.lock);
            s_lookups.ports.clear();
            s_lookups.stored = false;
            s_lookups.saved.clear();
        }
        // These two ids come back in the hello reply, where the tests expect them as programFileId
        // 8500 and dependFileId 4096.
        m_source.SetIds(8500, 4096);
        m_source.Add(9000, Text(3000, 0));
        // The base for file 9002, which is the same text with one byte changed.
        m_source.Add(OLD_ALIAS, Text(30000, 0));
        m_source.Add(9001, TestNoise(100000, 7));  // incompressible: many full packets
        m_source.Add(9002, Text(30000, 0x21));
        s_testApi = &m_api;
        FcSrvApi api{nullptr, ApiServerChanged, ApiFileReceived, ApiPurged};
        FcSrvSetApi(&api);
    }
    // The order matters: the client stops first, so that no callback comes while the rest is taken
    // down, and s_testApi is cleared last because the callbacks go through it.
    void TearDown() override {
        FcSrvShutdown();
        FcSrvSetApi(nullptr);
        m_servers.clear();
        IoShutdown();
        s_testApi = nullptr;
    }
    // Port0 is the port the client starts with when none is stored; port1 is the one it turns to
    // after a connect on port0 fails. Call it before FcSrvInitialize.
    void Seams(uint32_t port0, uint32_t port1) {
        FcSrvSeams seams{TestNow,        TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                         {port0, port1}, true};
        FcSrvSetSeams(&seams);
    }
    // Port 0 lets the system choose, and Port() then tells the result. Further servers are started
    // on other loopback addresses with that same port, since the client uses one port for the
    // addresses of a lookup. The fixture owns the server, so the returned pointer is good until
    // m_servers is cleared.
    CFsServer* Serve(const char* address, uint16_t port, const FsOptions& options = {}) {
        m_servers.push_back(std::make_unique<CFsServer>(&m_source, options));
        EXPECT_TRUE(m_servers.back()->Start(address, port)) << address << ":" << port;
        return m_servers.back().get();
    }
    // Asks for files 9000..9002 (9002 as a delta against the old version).
    void WantFiles() {
        // Has to run before a server becomes current, because ApiServerChanged requests what is
        // pending at that moment.
        m_api.state.Change([&] {
            for (uint32_t id : {9000u, 9001u, 9002u}) {
                m_api.pending[id] = id == 9002 ? OLD_ALIAS : 0;
                m_source.Read(id, &m_api.expected[id]);
            }
            m_source.Read(OLD_ALIAS, &m_api.deltaBases[OLD_ALIAS]);
        });
    }
    bool WaitAllReceived() {
        // Also true when nothing was ever pending, so it proves something only after files have
        // been asked for.
        return m_api.state.WaitUntil([&] { return m_api.pending.empty(); });
    }
    void ExpectReceivedIntact() {
        m_api.state.Read([&] {
            // Indexing received adds an empty entry for a file that never came, which then shows
            // up as a plain mismatch.
            for (auto& e : m_api.expected)
                EXPECT_EQ(m_api.received[e.first], e.second) << "file " << e.first;
            return 0;
        });
    }
    size_t Changes() {
        return m_api.state.Read([&] { return m_api.changes.size(); });
    }
    uint32_t CurrentAddress() {
        FcSrvServerInfo info{};
        // 0 stands for no current server and equals none of the addresses the tests use.
        return FcSrvGetCurrentInfo(&info) ? info.address.address : 0;
    }

    // Declared before m_servers, which keep a pointer to it, so it is destroyed after them.
    CFsMemorySource m_source;
    TestApi m_api;
    std::vector<std::unique_ptr<CFsServer>> m_servers;
};

TEST_F(FileCliConnTest, ServesFilesFromSeveralLoopbackServers) {
    CFsServer* first = Serve("127.0.0.2", 0);
    uint16_t port = first->Port();
    Serve("127.0.0.3", port);
    Serve("127.0.0.4", port);
    CDeadPort dead;
    Seams(port, dead.Port());
    WantFiles();

    FcSrvInitialize(0);
    // The lookups have been asked for but not answered, so the client cannot be further than this.
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_RESOLVING);
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        EXPECT_EQ(s_lookups.ports.size(), size_t(FCSRV_DNS_NAMES));
        for (auto& p : s_lookups.ports)
            EXPECT_EQ(p.second, port);
    }
    AnswerLookup(0, {"127.0.0.2"});
    AnswerLookup(1, {"127.0.0.3"});
    AnswerLookup(2, {"127.0.0.4"});
    ASSERT_TRUE(WaitAllReceived());
    ExpectReceivedIntact();

    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    uint32_t current = CurrentAddress();
    // The clock does not move during the test, so no server is measurably faster and whichever of
    // the three is taken is right.
    EXPECT_TRUE(current == Ipv4("127.0.0.2") || current == Ipv4("127.0.0.3") ||
                current == Ipv4("127.0.0.4"));
    m_api.state.Read([&] {
        // One entry means that the first server chosen delivered everything without a switch.
        EXPECT_EQ(m_api.changes.size(), 1u);
        EXPECT_EQ(m_api.changes[0].programFileId, 8500u);
        EXPECT_EQ(m_api.changes[0].dependFileId, 4096u);
        return 0;
    });
    uint32_t fileReceived, fileBytes, total;
    FcSrvGetProgress(&fileReceived, &fileBytes, &total);
    // Zero because no file is in transfer any more; the total keeps counting over all files.
    EXPECT_EQ(fileReceived, 0u);
    EXPECT_GE(total, 100000u);  // the incompressible file at least
    EXPECT_EQ(FileCliGetPort(), port);
}

TEST_F(FileCliConnTest, FourFastTurnsDoubleTheWindowOfMode1) {
    uint16_t port = Serve("127.0.0.2", 0)->Port();
    Seams(port, port);
    FcSrvSetMode(1);
    FcSrvInitialize(0);
    AnswerLookup(0, {"127.0.0.2"});
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
    FcSrvServerInfo info{};
    ASSERT_TRUE(FcSrvGetCurrentInfo(&info));
    EXPECT_EQ(info.windowSent, 512u);  // sent when the server became current
    // With the clock standing still each turn takes 0 ms and counts as fast. The window stays at
    // 512 for turns 0 to 2 and becomes 1024 with the fourth.
    for (int turn = 0; turn < 4; ++turn) {
        m_api.state.Change([&] {
            m_api.pending[9000] = 0;
            m_source.Read(9000, &m_api.expected[9000]);
        });
        FcSrvSetBusy(true);
        // The test sends the request itself: nothing was pending when the server became current,
        // so ApiServerChanged sent none.
        FcRequestEntry entry{9000, 0};
        FcSrvSendRequests(1, &entry);
        ASSERT_TRUE(WaitAllReceived());
        ASSERT_TRUE(FcSrvGetCurrentInfo(&info));
        EXPECT_EQ(info.window[1], turn < 3 ? 512u : 1024u) << turn;
    }
    EXPECT_EQ(info.windowSent, 1024u);
    // The sequence moves on by one with each of the four turns. It is a single byte, hence the
    // cast, which wraps the sum as the client's counter would.
    EXPECT_EQ(info.receiveSequence, uint8_t(FCPKT_SEQUENCE_START + 4));
}

TEST_F(FileCliConnTest, FailedPortIsFlippedAndTheWorkingPortWrittenBack) {
    uint16_t port = Serve("127.0.0.2", 0)->Port();
    CDeadPort dead;
    Seams(dead.Port(), port);  // the first port of the table answers nothing
    FcSrvInitialize(0);
    AnswerLookup(0, {"127.0.0.2"});
    FcSrvServerInfo info{};
    ASSERT_TRUE(
        WaitFor([&] { return FcSrvGetServerInfo(Ipv4("127.0.0.2"), &info) && info.flipPort; }));
    // The flip is only marked at this point. The address keeps the failed port until the next
    // attempt.
    EXPECT_EQ(ExeAddrGetPort(&info.address), dead.Port());
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);

    // Just past the 10000 ms wait before a failed server is tried again.
    s_now += 10001;
    FcSrvTimer(0);
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
    ASSERT_TRUE(FcSrvGetCurrentInfo(&info));
    EXPECT_EQ(ExeAddrGetPort(&info.address), port);
    EXPECT_EQ(FileCliGetPort(), port);
    // The write is delayed by timer ticks, not by time, as s_now stays put here: after ticks 1 to
    // 16 nothing is saved, and tick 17 saves once.
    for (int tick = 1; tick <= 17; ++tick) {
        FcSrvTimer(0);
        // Taken after FcSrvTimer and released at the end of each pass, because TestPortSave locks
        // the same mutex.
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        EXPECT_EQ(s_lookups.saved.size(), tick < 17 ? 0u : 1u) << tick;
    }
    std::lock_guard<std::mutex> lock(s_lookups.lock);
    ASSERT_EQ(s_lookups.saved.size(), 1u);
    EXPECT_EQ(s_lookups.saved[0], port);
}

// The program's own store: archive file 1 of the default archive, a profile
// holding [File] ClientPort, read at the next start.
TEST_F(FileCliConnTest, WorkingPortIsKeptInArchiveFileOne) {
    ExeTestDir dir;
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(dir.Path("Main.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    FileArchiveSetDefault(archive);
    uint16_t port = Serve("127.0.0.2", 0)->Port();
    CDeadPort dead;
    // Null for the load and save functions makes the client use its own store, the default archive
    // set above.
    FcSrvSeams seams{TestNow, TestLookup, TestLookupCancel, nullptr, nullptr, {dead.Port(), port},
                     true};
    FcSrvSetSeams(&seams);
    FcSrvInitialize(0);
    EXPECT_EQ(FileCliGetPort(), dead.Port()) << "nothing is kept yet";
    AnswerLookup(0, {"127.0.0.2"});
    FcSrvServerInfo info{};
    ASSERT_TRUE(
        WaitFor([&] { return FcSrvGetServerInfo(Ipv4("127.0.0.2"), &info) && info.flipPort; }));
    s_now += 10001;
    FcSrvTimer(0);
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    // As many ticks as the previous test needs to see the port saved.
    for (int tick = 1; tick <= 17; ++tick)
        FcSrvTimer(0);
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, path));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"File", u"ClientPort", 0), port);
    ProfileClose(profile);

    FcSrvShutdown();
    // The second start gets the same table with the dead port first, so the working port can only
    // come from the archive.
    FcSrvSetSeams(&seams);
    FcSrvInitialize(0);
    EXPECT_EQ(FileCliGetPort(), port);
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        EXPECT_EQ(s_lookups.ports[3], port);
    }
    FcSrvShutdown();
    // Closed after the client is shut down, since the archive is where the client keeps its port.
    HandleClose(HandleFrom(archive));
}

// A run without downloads never starts the file client: the game still
// connects on the kept port.
TEST_F(FileCliConnTest, StoredPortIsAnsweredWithoutAStart) {
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        s_lookups.stored = true;
        s_lookups.storedPort = 4321;
    }
    Seams(5000, 5001);
    EXPECT_EQ(FileCliGetPort(), 4321u);
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        // The value 4321 is still there and TestPortLoad still writes it, so the 5000 below shows
        // that the false result decides. It also shows that the store is asked again on each call
        // before a start.
        s_lookups.stored = false;
    }
    EXPECT_EQ(FileCliGetPort(), 5000u) << "none kept: the first port";
}

TEST_F(FileCliConnTest, StoredPortIsUsedForLookups) {
    {
        std::lock_guard<std::mutex> lock(s_lookups.lock);
        s_lookups.stored = true;
        s_lookups.storedPort = 4321;
    }
    Seams(5000, 5001);
    FcSrvInitialize(0);
    EXPECT_EQ(FileCliGetPort(), 4321u);
    std::lock_guard<std::mutex> lock(s_lookups.lock);
    // Had no such lookup been made, the index would add an entry of 0 and the comparison would
    // fail.
    EXPECT_EQ(s_lookups.ports[3], 4321u);
}

TEST_F(FileCliConnTest, SilentCurrentServerIsDroppedAfterTheIdleLimit) {
    uint16_t port = Serve("127.0.0.2", 0)->Port();
    Seams(port, port);
    FcSrvInitialize(0);
    AnswerLookup(0, {"127.0.0.2"});
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
    // The three steps add up to 300000 + 59999 + 1 = 360000 ms since the server became current. At
    // 359999 ms it is still kept, and at 360000 ms it is dropped.
    s_now += 300000;
    FcSrvTimer(0);  // a keep-alive, nothing else
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    s_now += 59999;
    FcSrvTimer(0);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    s_now += 1;
    FcSrvTimer(0);
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.changes.size() == 2; }));
    m_api.state.Read([&] {
        EXPECT_EQ(m_api.changes[1].programFileId, 0u);
        return 0;
    });
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
}

TEST_F(FileCliConnTest, PurgeReplyReachesTheApi) {
    uint16_t port = Serve("127.0.0.2", 0)->Port();
    Seams(port, port);
    FcSrvInitialize(0);
    AnswerLookup(0, {"127.0.0.2"});
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
    // Sent once a server is current, which is why the test waits for the first change before it.
    FcSrvSendPurge();
    ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.purged.empty(); }));
    m_api.state.Read([&] {
        EXPECT_EQ(m_api.purged[0], 0u);
        return 0;
    });
}

// Each misbehaving server becomes current, is dropped, and the good server
// of another data centre delivers every file intact.
TEST_F(FileCliConnTest, MisbehavingServerIsDroppedAndAnotherServes) {
    const EFsFault faults[] = {
        FS_FAULT_BAD_CRC,   FS_FAULT_TRUNCATED,         FS_FAULT_OVERSIZE,     FS_FAULT_DISCONNECT,
        FS_FAULT_SILENT,    FS_FAULT_NO_FILES,          FS_FAULT_BAD_TYPE,     FS_FAULT_UNREQUESTED,
        FS_FAULT_TWICE,     FS_FAULT_COMPRESSED_LARGER, FS_FAULT_BAD_SEQUENCE, FS_FAULT_ZERO_SIZE,
        FS_FAULT_HUGE_SIZE,
    };
    for (EFsFault fault : faults) {
        SCOPED_TRACE(FsFaultName(fault));
        FsOptions bad;
        bad.fault = fault;
        bad.dataPayload = 1000;
        uint16_t port = Serve("127.0.0.2", 0, bad)->Port();
        Serve("127.0.0.3", port);
        Seams(port, port);
        WantFiles();
        // Just name 0 is answered at first, so the faulty server is the sole candidate. The good
        // one is offered after the drop, which keeps the client from picking it straight away.
        FcSrvInitialize(0);
        AnswerLookup(0, {"127.0.0.2"});
        // The silent server never becomes current and so leaves no entry in changes; the round
        // goes directly to the second server.
        if (fault != FS_FAULT_SILENT) {
            ASSERT_TRUE(m_api.state.WaitUntil([&] { return !m_api.changes.empty(); }));
            EXPECT_EQ(m_api.state.Read([&] { return m_api.changes[0].programFileId; }), 8500u);
            if (fault == FS_FAULT_NO_FILES) {
                // The limit for a busy client is far shorter than the 360000 ms of the idle one,
                // and ApiServerChanged has marked the client busy because files are pending.
                s_now += 30000;  // busy and silent: dropped
                FcSrvTimer(0);
            }
            ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.changes.size() >= 2; }));
            EXPECT_EQ(m_api.state.Read([&] { return m_api.changes[1].programFileId; }), 0u);
        }
        AnswerLookup(1, {"127.0.0.3"});
        ASSERT_TRUE(WaitAllReceived());
        ExpectReceivedIntact();
        EXPECT_EQ(CurrentAddress(), Ipv4("127.0.0.3"));
        if (fault == FS_FAULT_BAD_CRC) {
            // The first bad file already drops the server, so no second one is counted.
            EXPECT_EQ(m_api.state.Read([&] { return m_api.badChecks; }), 1u);
        }

        // The client goes before the servers, as in TearDown. Pending is empty by now and
        // WantFiles fills it again, while s_now keeps its value because the rounds use it only in
        // relative steps.
        FcSrvShutdown();
        m_servers.clear();
        m_api.state.Change([&] {
            m_api.changes.clear();
            m_api.received.clear();
            m_api.badChecks = 0;
        });
    }
}

// A server dropped for cause is tried again after 10, 20, 40 s, then left
// alone for 30 minutes; with nothing else to try the state says so.
TEST_F(FileCliConnTest, ServerDroppedForCauseIsRetriedLessOftenThenLeftAlone) {
    FsOptions bad;
    bad.fault = FS_FAULT_BAD_TYPE;
    CFsServer* server = Serve("127.0.0.2", 0, bad);
    Seams(server->Port(), server->Port());
    WantFiles();
    FcSrvInitialize(0);
    AnswerLookup(0, {"127.0.0.2"});
    // A connect that is started shows at once; one that is not started never
    // does. A started one may already have ended when the test looks, so the
    // server's count of connections tells that it came.
    auto attempting = [] {
        FcSrvServerInfo info{};
        return FcSrvGetServerInfo(Ipv4("127.0.0.2"), &info) && (info.connecting || info.connected);
    };
    unsigned connections = 1;
    ASSERT_TRUE(WaitFor([&] { return server->Accepted() == connections; }));
    // Each wait is checked on both sides: after waitMs - 1 no attempt may start, and 1 ms later
    // one must. The connection count grows from 1 to 5 over the four waits.
    for (uint32_t waitMs : {10000u, 20000u, 40000u, 1800000u}) {
        SCOPED_TRACE(waitMs);
        ASSERT_TRUE(WaitFor([&] { return !attempting(); })) << "the server is dropped";
        s_now += waitMs - 1;
        FcSrvTimer(0);
        EXPECT_FALSE(attempting());
        if (waitMs == 1800000u) {
            // While other names are unresolved the client still has something to hope for and
            // reports CONNECTING. Ending those lookups leaves just the server it may not try yet,
            // which is the failure state.
            TestLookupCancel();  // the other names resolve to nothing
            EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECT_FAILURE);
        } else {
            EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
        }
        s_now += 1;
        FcSrvTimer(0);
        ++connections;
        EXPECT_TRUE(WaitFor([&] { return server->Accepted() == connections; })) << "tried again";
    }
    // Looks once more after the last wait, so that an extra connection made in the meantime would
    // be noticed.
    EXPECT_EQ(server->Accepted(), connections);
}

// --- A scripted server: the test writes every byte itself ------------------------

class CRawPeer {
public:
    CRawPeer(const char* address, uint16_t port) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Allows binding an address and port that still have closed connections lingering in the
        // kernel.
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        inet_pton(AF_INET, address, &addr.sin_addr);
        m_ok = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
               listen(m_listen, 4) == 0;
        socklen_t len = sizeof(addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~CRawPeer() {
        if (m_fd >= 0)
            close(m_fd);
        close(m_listen);
    }
    bool Ok() const {
        return m_ok;
    }
    uint16_t Port() const {
        return m_port;
    }
    // Accepts the client and reads its opening block.
    bool Accept() {
        // Each poll gives up after 30000 ms, so a client that never connects or stops sending
        // fails the test instead of hanging it.
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            return false;
        m_fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t open[FCPKT_OPEN_BYTES];
        size_t got = 0;
        // TCP may deliver the opening block in pieces, so reading goes on until all of it is
        // there. A result of 0 from recv means the client closed early.
        while (m_fd >= 0 && got < sizeof(open)) {
            pollfd q{m_fd, POLLIN, 0};
            if (poll(&q, 1, 30000) != 1)
                return false;
            ssize_t n = recv(m_fd, open + got, sizeof(open) - got, 0);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        uint32_t programId;
        // The descriptor is tested again because a failed accept4 skips the loop and leaves the
        // buffer unset; the test keeps it from being parsed.
        return m_fd >= 0 && FcPacketReadOpen(open, sizeof(open), &programId);
    }
    // False when the client has already closed the connection.
    bool Send(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result. Without it the
        // process would get SIGPIPE and the whole test run would end.
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void Hello() {
        Bytes p(FCPKT_HELLO_REPLY_BYTES);
        FcPacketWriteHelloReply(p.data(), FCPKT_SEQUENCE_START, FcHelloValues{8500, 4096, 0}, 0);
        EXPECT_TRUE(Send(p));
    }

private:
    int m_listen;
    int m_fd = -1;
    bool m_ok;
    uint16_t m_port;
};

// The size written into the header and the number of bytes really sent are separate, so a case can
// claim a length it does not deliver. BytesPresent must be at least 4, as the header is written
// without a check.
Bytes Packet(uint8_t sequence, uint8_t type, uint32_t size, uint32_t bytesPresent) {
    Bytes p(bytesPresent, 0);
    p[0] = sequence;
    p[1] = type;
    FcWriteU16(&p[2], size);
    return p;
}

// After the hello reply of the current server, each packet either parses
// (a purge reply sent behind it reaches the API) or drops the server.
TEST_F(FileCliConnTest, PacketParsingOnTheWire) {
    // The cases sit on both sides of each limit. Sequences 241 and 242 pass and 243 does not;
    // sizes up to 32772 pass, while 3 and 32773 are refused. The latter two send just 4 bytes, so
    // the header alone has to be enough to refuse them.
    struct Case {
        const char* name;
        Bytes bytes;
        bool dropped;
    } cases[] = {
        {"1460 bytes parsed in place", Packet(241, FCPKT_INFO, 1460, 1460), false},
        {"1461 bytes reassembled", Packet(241, FCPKT_INFO, 1461, 1461), false},
        {"largest packet", Packet(241, FCPKT_NOTICE, 32772, 32772), false},
        {"next sequence", Packet(242, FCPKT_NOTICE, 4, 4), false},
        {"sequence skipped", Packet(243, FCPKT_NOTICE, 4, 4), true},
        {"size 3", Packet(241, FCPKT_NOTICE, 3, 4), true},
        {"size 32773", Packet(241, FCPKT_NOTICE, 32773, 4), true},
        {"type 4", Packet(241, 4, 4, 4), true},
        {"type 16", Packet(241, 16, 4, 4), true},
        {"short info", Packet(241, FCPKT_INFO, 7, 7), true},
        {"data without a header", Packet(241, FCPKT_FILE_DATA, 10, 10), true},
        {"header of 0 bytes", Packet(241, FCPKT_FILE_HEADER, 20, 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRawPeer peer("127.0.0.2", 0);
        ASSERT_TRUE(peer.Ok());
        Seams(peer.Port(), peer.Port());
        FcSrvInitialize(0);
        AnswerLookup(0, {"127.0.0.2"});
        ASSERT_TRUE(peer.Accept());
        peer.Hello();
        ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.changes.size() == 1; }));
        ASSERT_TRUE(peer.Send(c.bytes));
        Bytes purge(FCPKT_PURGE_REPLY_BYTES);
        // Carries the same sequence as the packet before it, so after an accepted case the reply
        // is valid too and its arrival proves that the stream was still read at the right place.
        FcPacketWritePurgeReply(purge.data(), c.bytes[0], 4242);
        peer.Send(purge);  // the client may have closed already
        if (c.dropped) {
            ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.changes.size() == 2; }));
            // Nothing behind the refused packet may be parsed, even if it arrived in the same
            // read.
            EXPECT_EQ(m_api.state.Read([&] { return m_api.purged.size(); }), 0u);
        } else {
            ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.purged.size() == 1; }));
            EXPECT_EQ(m_api.state.Read([&] { return m_api.changes.size(); }), 1u);
            EXPECT_EQ(CurrentAddress(), Ipv4("127.0.0.2"));
        }
        FcSrvShutdown();
        m_api.state.Change([&] {
            m_api.changes.clear();
            m_api.purged.clear();
        });
    }
}

// A best server under 200 ms is taken at once; a slower one only when every
// data centre is settled (here: the other one's server failed 3001 ms ago).
TEST_F(FileCliConnTest, SlowBestServerWaitsForTheOtherDataCentres) {
    for (uint32_t latency : {150u, 250u}) {
        SCOPED_TRACE(latency);
        CRawPeer a("127.0.0.2", 0);
        ASSERT_TRUE(a.Ok());
        // On the port of the first peer, as both lookups are made with the same port.
        CRawPeer b("127.0.0.3", a.Port());
        ASSERT_TRUE(b.Ok());
        Seams(a.Port(), a.Port());
        // The second round starts from wherever the first left the clock, so all times are
        // relative to this one.
        uint32_t t0 = s_now;
        FcSrvInitialize(0);
        AnswerLookup(0, {"127.0.0.2"});
        AnswerLookup(1, {"127.0.0.3"});
        ASSERT_TRUE(a.Accept());
        ASSERT_TRUE(b.Accept());
        // Both connections were made at t0, and the clock moves before the reply is sent, so the
        // client measures exactly this latency.
        s_now = t0 + latency;
        a.Hello();
        FcSrvServerInfo info{};
        // Waiting for the answer to be registered matters for the 250 ms round: otherwise the
        // CONNECTING below could simply mean that the reply had not arrived.
        ASSERT_TRUE(
            WaitFor([&] { return FcSrvGetServerInfo(Ipv4("127.0.0.2"), &info) && info.answered; }));
        if (latency < 200) {
            ASSERT_TRUE(m_api.state.WaitUntil([&] { return m_api.changes.size() == 1; }));
        } else {
            EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
            s_now = t0 + 3000;
            FcSrvTimer(0);
            EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
            s_now = t0 + 3001;
            // The second peer never replies. At 3000 ms it still holds up the choice, and at 3001
            // ms it no longer does, so the slow server is taken.
            FcSrvTimer(0);
            EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
        }
        EXPECT_EQ(CurrentAddress(), Ipv4("127.0.0.2"));
        FcSrvShutdown();
        m_api.state.Change([&] { m_api.changes.clear(); });
    }
}

}  // namespace
