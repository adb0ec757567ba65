// The download front end end to end: the headless path against loopback
// file servers into a real archive, and the request API on top of it.
#include "Vh/Download/Download.h"

#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Patch.h"
#include "Base/Os/Registry.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliWatch.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnApiInt.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/DnSplash.h"
#include "Vh/Download/DnTrack.h"
#include "Vh/Param/Param.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/FcTestLookups.h"
#include "tests/TestUtil/IoFault.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/TestData.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::vector<std::string> s_spawned;
bool TestSpawn(const char* path, const char* const*) {
    s_spawned.push_back(path);
    return true;
}

uint64_t Plenty(const char16_t*) {
    return 100000000000ull;
}

unsigned s_callbackCalls = 0;
void CountCallback() {
    ++s_callbackCalls;
}

// The base files the servers list: the first few ids of the base manifest
// that are game files (the others are not listed and are dropped).
std::vector<uint32_t> ServedManifestIds(unsigned wanted) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(0, &count);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count && out.size() < wanted; ++i)
        if (ids[i] >= FS_SPECIAL_FILE_IDS)
            out.push_back(ids[i]);
    return out;
}

// What the servers offer as the new executable.
enum EProgram {
    PROGRAM_SIGNED,
    PROGRAM_TAMPERED,
    PROGRAM_EMPTY,
    PROGRAM_CUT,
    PROGRAM_UNSIGNED,
    PROGRAM_OTHER_KEY,
    PROGRAM_SIGNED_EMPTY
};

class DnApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        mkdir(m_dir.Native("run").c_str(), 0700);
        m_lockFolder = m_dir.Native("run");
        m_hooks = OsInstanceHooks{nullptr, nullptr, m_lockFolder.c_str(), nullptr};
        OsInstanceSetHooks(&m_hooks);
        DnArchiveSetFolder(m_dir.Path("").c_str());
        DownloadSetEnabled(true);
        {
            std::lock_guard<std::mutex> lock(s_lookupLock);
            s_lookups.clear();
        }
        m_files = ServedManifestIds(3);
        ASSERT_EQ(m_files.size(), 3u);
        for (size_t i = 0; i < m_files.size(); ++i)
            m_source.Add(m_files[i], TestNoise(3000 + 5000 * uint32_t(i), uint32_t(i + 1)));
        // Files the tests ask for after the start-up download; the table the
        // client loads at connect must list them.
        m_source.Add(20000, TestNoise(700, 9));
        m_source.Add(20001, TestNoise(900, 10));
        // Large enough that a pause comes long before it could arrive.
        m_source.Add(30000, TestNoise(200000, 12));
        m_source.SetIds(CONST_PROGRAM_FILE_ID, FS_DEPEND_FILE_ID);
        m_source.GenerateDependTable();
        s_callbackCalls = 0;
    }
    void TearDown() override {
        Shutdown();
        FileCliSetSeams(nullptr);
        m_servers.clear();
        OsInstanceRelease();
        OsInstanceSetHooks(nullptr);
        DnArchiveSetFolder(nullptr);
        DownloadSetEnabled(true);
        DownloadSetServer(nullptr, 0);
        OsPatchSetStartedTag(nullptr);
        OsPatchSetSpawnProc(nullptr);
        OsPatchSetPublicKey(nullptr);
        DownloadSetPatchTarget(nullptr);
        IoShutdown();
        ParamReset();
    }
    void Serve(const char* address, const FsOptions& options = {}) {
        m_servers.push_back(std::make_unique<CFsServer>(&m_source, options));
        ASSERT_TRUE(m_servers.back()->Start(address, m_port)) << address;
        m_port = m_servers.back()->Port();
    }
    // Start-up on this thread, then an interactive context the rest runs on
    // (without an event context: nothing to be expanded on the client thread).
    void Startup() {
        ASSERT_TRUE(DownloadStartup());
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_NO_OBJECTS);
        PropContextSet(m_context);
    }
    void Shutdown() {
        if (!m_context)
            return;
        PropContextSet(nullptr);
        DownloadShutdown();
        PropContextDestroy(m_context);
        m_context = nullptr;
    }
    void StartHeadless() {
        m_seams =
            FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                       {m_port, m_port}, true};
        FileCliSetSeams(&m_seams);
        DownloadStartHeadless(false, 0);
        DownloadBeginProgress(false, false);
    }
    void Answer(unsigned dnsIndex, const char* address) {
        ASSERT_TRUE(TestAnswerLookup(dnsIndex, address));
    }
    // Start-up and the headless download from the server at address.
    void StartFrom(const char* address) {
        Startup();
        StartHeadless();
        Answer(0, address);
    }
    // Steps the headless download until it ends; the phases it went through.
    std::vector<int32_t> RunHeadless() {
        // The start leaves the run connecting; the first step may already
        // find the connection made (the I/O workers are quicker than this
        // thread on a loaded machine) and go on, so the start's phase is
        // taken as the first.
        std::vector<int32_t> phases{DOWNLOAD_HEADLESS_CONNECTING};
        int32_t phase = DOWNLOAD_HEADLESS_CONNECTING;
        EXPECT_TRUE(WaitFor([&] {
            int32_t now = DownloadHeadlessStep();
            if (now != phase)
                phases.push_back(phase = now);
            uint32_t signature, percent, display, bytes, rate;
            int32_t remaining;
            DownloadPollProgress(&signature, &percent, &display, &bytes, &rate, &remaining);
            if (m_displays.empty() || m_displays.back() != display)
                m_displays.push_back(display);
            return phase >= DOWNLOAD_HEADLESS_PATCHED;
        }));
        return phases;
    }
    // The splash run from the server at address, stepped until it ends
    // (under SDL's dummy video driver); the phases it went through.
    std::vector<int32_t> RunSplash(const char* address, bool image, int32_t* result,
                                   bool installMode = false,
                                   const std::function<void()>& eachStep = {}) {
        std::vector<int32_t> phases;
        std::string why;
        if (!m_video.Start(&why)) {
            ADD_FAILURE() << "no dummy video: " << why;
            return phases;
        }
        Startup();
        m_seams =
            FcSrvSeams{TestNow,          TestLookup, TestLookupCancel, TestPortLoad, TestPortSave,
                       {m_port, m_port}, true};
        FileCliSetSeams(&m_seams);
        DnApiAttach(0);
        Answer(0, address);
        CDnSplashRun run(installMode, image, false, 0);
        phases.push_back(run.GetPhase());
        EXPECT_TRUE(WaitFor([&] {
            *result = run.Step();
            if (eachStep)
                eachStep();
            if (phases.back() != run.GetPhase())
                phases.push_back(run.GetPhase());
            return *result >= 0;
        }));
        return phases;
    }
    // A newer program file on the servers, signed for the self-update unless
    // asked otherwise, and a file of the test's in place of the executable it
    // replaces; returns the image the update must write.
    TestBytes ServeNewProgram(EProgram kind = PROGRAM_SIGNED) {
        constexpr uint32_t NEW_PROGRAM = 9999;
        uint8_t publicKey[OS_PATCH_KEY_BYTES], secretKey[OS_PATCH_SECRET_KEY_BYTES];
        uint8_t otherPublic[OS_PATCH_KEY_BYTES], otherSecret[OS_PATCH_SECRET_KEY_BYTES];
        EXPECT_TRUE(OsPatchKeyPair(publicKey, secretKey));
        EXPECT_TRUE(OsPatchKeyPair(otherPublic, otherSecret));
        TestBytes image = kind == PROGRAM_SIGNED_EMPTY ? TestBytes() : TestNoise(30000, 21);
        TArray<uint8_t> signedImage;
        EXPECT_TRUE(OsPatchSign(image.data(), image.size(),
                                kind == PROGRAM_OTHER_KEY ? otherSecret : secretKey, &signedImage));
        TestBytes served(signedImage.Ptr(), signedImage.Ptr() + signedImage.Count());
        if (kind == PROGRAM_TAMPERED)
            served[100] ^= 1;
        else if (kind == PROGRAM_EMPTY)
            served.clear();
        else if (kind == PROGRAM_CUT)
            served.resize(served.size() / 2);
        else if (kind == PROGRAM_UNSIGNED)
            served = image;
        m_source.Add(NEW_PROGRAM, served);
        m_source.SetIds(NEW_PROGRAM, FS_DEPEND_FILE_ID);
        m_dir.Put("vh", "old executable");
        DownloadSetPatchTarget(m_dir.Path("vh").c_str());
        OsPatchSetPublicKey(publicKey);
        OsPatchSetSpawnProc(TestSpawn);
        s_spawned.clear();
        return image;
    }
    void ExpectPatched(const TestBytes& image) {
        std::string written = m_dir.Get("vh");
        EXPECT_EQ(TestBytes(written.begin(), written.end()), image)
            << "the image without its signature";
        ASSERT_EQ(s_spawned.size(), 1u);
        EXPECT_EQ(s_spawned[0], m_dir.Native("vh"));
        for (uint32_t id : m_files)
            EXPECT_FALSE(Stored(id)) << "the base files wait for the new executable";
    }
    // The served executable is refused: the download fails, nothing is
    // written over the old executable and no process starts.
    void ExpectRefusedAndNothingStarted() {
        StartFrom("127.0.0.2");
        CLogCapture log;
        std::vector<int32_t> phases = RunHeadless();
        ASSERT_FALSE(phases.empty());
        EXPECT_EQ(phases.back(), DOWNLOAD_HEADLESS_FAILED);
        EXPECT_EQ(s_spawned.size(), 0u);
        EXPECT_EQ(m_dir.Get("vh"), "old executable");
    }
    bool Stored(uint32_t fileId) {
        return ExeArchiveFileExists(DnArchiveGet(), fileId, 0);
    }
    // One server, and the start-up download done: the state the game's own
    // requests start from.
    void DownloadBaseFiles() {
        Serve("127.0.0.2");
        StartFrom("127.0.0.2");
        ASSERT_EQ(RunHeadless().back(), DOWNLOAD_HEADLESS_DONE);
        ASSERT_TRUE(WaitIdle());
    }
    // Polls progress (which runs the callbacks) until nothing is active.
    bool WaitIdle() {
        return WaitFor([] {
            uint32_t bytes = 0;
            DownloadGetProgress(&bytes);
            return !DownloadIsActive();
        });
    }

    ExeTestDir m_dir;
    std::string m_lockFolder;
    OsInstanceHooks m_hooks{};
    CFsMemorySource m_source;
    std::vector<std::unique_ptr<CFsServer>> m_servers;
    std::vector<uint32_t> m_files;
    std::vector<uint32_t> m_displays;
    uint16_t m_port = 0;
    FcSrvSeams m_seams{};
    PropContext* m_context = nullptr;
    CDlgDummyVideo m_video;
};

TEST_F(DnApiTest, HeadlessDownloadFetchesTheBaseFilesIntoTheArchive) {
    Serve("127.0.0.2");
    StartFrom("127.0.0.2");
    std::vector<int32_t> phases = RunHeadless();
    EXPECT_EQ(phases, (std::vector<int32_t>{DOWNLOAD_HEADLESS_CONNECTING,
                                            DOWNLOAD_HEADLESS_MANIFEST, DOWNLOAD_HEADLESS_DONE}));
    for (uint32_t id : m_files)
        EXPECT_TRUE(Stored(id)) << id;
    // The display never showed a failure and ends done. Each file set (the
    // manifest, then the files) runs downloading to done, and a quick machine
    // may show the manifest's done at the very first step, so the samples
    // hold no fixed first value or order.
    ASSERT_FALSE(m_displays.empty());
    EXPECT_EQ(std::count(m_displays.begin(), m_displays.end(), DNTRACK_DISPLAY_FAILED), 0)
        << ::testing::PrintToString(m_displays);
    EXPECT_TRUE(WaitFor([&] {
        uint32_t signature, percent, display, bytes, rate;
        int32_t remaining;
        DownloadPollProgress(&signature, &percent, &display, &bytes, &rate, &remaining);
        return display == DNTRACK_DISPLAY_DONE && percent == 100 && remaining == 0;
    }));
    // The files stay after the archive is closed and opened again.
    Shutdown();
    Startup();
    for (uint32_t id : m_files)
        EXPECT_TRUE(Stored(id)) << id;
}

TEST_F(DnApiTest, AnotherServerFinishesWhenTheFirstIsLost) {
    FsOptions bad;
    bad.fault = FS_FAULT_DISCONNECT;
    m_servers.push_back(std::make_unique<CFsServer>(&m_source, bad));
    ASSERT_TRUE(m_servers.back()->Start("127.0.0.2", 0));
    m_port = m_servers.back()->Port();
    Serve("127.0.0.3");
    StartFrom("127.0.0.2");
    ASSERT_TRUE(WaitFor([] {
        DownloadHeadlessStep();
        return FileCliGetServerLosses() >= 1;
    }));
    Answer(1, "127.0.0.3");
    std::vector<int32_t> phases = RunHeadless();
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), DOWNLOAD_HEADLESS_DONE);
    for (uint32_t id : m_files)
        EXPECT_TRUE(Stored(id)) << id;
}

TEST_F(DnApiTest, NoServerAnsweringEndsTheHeadlessDownloadAsFailed) {
    Startup();
    StartHeadless();
    TestLookupCancel();  // every name fails to resolve
    CLogCapture log;
    std::vector<int32_t> phases = RunHeadless();
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), DOWNLOAD_HEADLESS_FAILED);
}

// With "localservers" the file client still sees the snapshot archive: a
// file current there is not fetched into the archive.
TEST_F(DnApiTest, TheSnapshotArchiveReachesTheClientOfOneServer) {
    uint32_t error = 0;
    ExeArchive* snapshot = ExeArchiveOpen(m_dir.Path("Vh.snapshot").c_str(),
                                          EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(snapshot) << error;
    std::vector<uint8_t> content;
    ASSERT_TRUE(m_source.Read(m_files[0], &content));
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(snapshot, m_files[0], 0, content.data(), uint32_t(content.size()), 0,
                        &opened);
    ExeArchiveFileRelease(snapshot, &opened);
    ASSERT_TRUE(ExeArchiveFlush(snapshot));
    ExeArchiveRelease(snapshot);

    Serve("127.0.0.2");
    Startup();
    DownloadSetServer("127.0.0.2", m_port);
    DownloadStartHeadless(false, 0);
    DownloadBeginProgress(false, false);
    EXPECT_EQ(RunHeadless().back(), DOWNLOAD_HEADLESS_DONE);
    EXPECT_FALSE(Stored(m_files[0])) << "current in the snapshot";
    EXPECT_TRUE(Stored(m_files[1]));
    EXPECT_TRUE(Stored(m_files[2]));
}

// A server that stops answering, or never sends the executable it announces,
// fails the headless download after the stall limit of the download's clock
// (stepped here; 100 ms of it per step while the phase stalls).
class DnApiStallTest : public DnApiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DnApiStallTest, EndsTheHeadlessDownloadWithItsCause) {
    bool silent = GetParam();
    if (silent) {
        FsOptions options;
        options.fault = FS_FAULT_SILENT;
        Serve("127.0.0.2", options);
    } else {
        m_source.SetIds(9999, FS_DEPEND_FILE_ID);  // and no file 9999
        Serve("127.0.0.2");
    }
    CTestClock clock;
    OsPatchSetSpawnProc(TestSpawn);
    s_spawned.clear();
    StartFrom("127.0.0.2");
    CLogCapture log;
    int32_t stalled = silent ? DOWNLOAD_HEADLESS_CONNECTING : DOWNLOAD_HEADLESS_EXECUTABLE;
    int32_t phase = -1;
    uint32_t stalledMs = 0;
    EXPECT_TRUE(WaitFor([&] {
        phase = DownloadHeadlessStep();
        if (phase == stalled) {
            clock.Advance(100);
            stalledMs += 100;
        }
        return phase >= DOWNLOAD_HEADLESS_PATCHED;
    }));
    EXPECT_EQ(phase, DOWNLOAD_HEADLESS_FAILED);
    EXPECT_GE(stalledMs, FILECLI_WATCH_STALL_MS);
    EXPECT_LE(stalledMs, FILECLI_WATCH_STALL_MS + 1000);
    EXPECT_NE(std::string(DownloadGetHeadlessFailure()), "");
    EXPECT_TRUE(s_spawned.empty());
    OsPatchSetSpawnProc(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, DnApiStallTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Silent" : "LacksTheAnnouncedExecutable";
                         });

// A server whose data is bad stalls the headless download as well: its end
// names that fault, not the stall it led to.
struct DnDataFault {
    const char* name;
    EFsFault fault;
    const char* cause;
};
class DnApiDataFaultTest : public DnApiTest, public ::testing::WithParamInterface<DnDataFault> {};

TEST_P(DnApiDataFaultTest, EndsTheHeadlessDownloadNamingTheFault) {
    FsOptions options;
    options.fault = GetParam().fault;
    Serve("127.0.0.2", options);
    CTestClock clock;
    StartFrom("127.0.0.2");
    CLogCapture log;
    // The test clock moves only once the bad data has arrived: moved from the
    // start, it could run out the watch before the server's first packet.
    int32_t phase = -1;
    EXPECT_TRUE(WaitFor([&] {
        phase = DownloadHeadlessStep();
        return phase >= DOWNLOAD_HEADLESS_PATCHED || FileCliGetDataFaults(nullptr, 0) > 0;
    }));
    EXPECT_TRUE(WaitFor([&] {
        phase = DownloadHeadlessStep();
        clock.Advance(100);
        return phase >= DOWNLOAD_HEADLESS_PATCHED;
    }));
    EXPECT_EQ(phase, DOWNLOAD_HEADLESS_FAILED);
    const std::string why = DownloadGetHeadlessFailure();
    EXPECT_NE(why.find(GetParam().cause), std::string::npos) << why;
    EXPECT_EQ(why.find("no progress"), std::string::npos) << why;
    EXPECT_EQ(why.find("too slow"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DnApiDataFaultTest,
    ::testing::Values(DnDataFault{"BadCheck", FS_FAULT_BAD_CRC, "failed to decode or its check"},
                      DnDataFault{"CutFileHeader", FS_FAULT_TRUNCATED,
                                  "127.0.0.2 dropped: bad file header"}),
    [](const ::testing::TestParamInfo<DnDataFault>& param) { return param.param.name; });

// A disk that fills during the download: the files are not all stored, so
// the download fails naming the cause instead of ending as done (which
// starts the game), and what the archive held before stays.
TEST_F(DnApiTest, AFullDiskFailsTheHeadlessDownloadNamingTheCause) {
    Serve("127.0.0.2");
    StartFrom("127.0.0.2");
    CLogCapture log;
    std::vector<int32_t> phases;
    {
        CIoFaultPlan full(EIoFaultKind::Write, 2, ENOSPC);
        phases = RunHeadless();
        ASSERT_GT(full.Failed(), 0u);
    }
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), DOWNLOAD_HEADLESS_FAILED);
    std::string why = DownloadGetHeadlessFailure();
    EXPECT_NE(why.find("no space left on the disk"), std::string::npos) << why;
    EXPECT_NE(why.find(m_dir.Native("Vh.dat")), std::string::npos) << why;
    EXPECT_EQ(why.find('\\'), std::string::npos) << why;
    // The archive still opens afterwards.
    Shutdown();
    Startup();
}

TEST_F(DnApiTest, WithDownloadDisabledTheFirstStepIsDone) {
    DownloadSetEnabled(false);
    Startup();
    DownloadStartHeadless(false, 0);
    EXPECT_EQ(DownloadHeadlessStep(), DOWNLOAD_HEADLESS_DONE);
    // Requests are ignored and callbacks run at once.
    uint32_t id = m_files[0];
    DownloadRequest(1, &id, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_FALSE(DownloadIsActive());
    DownloadAddCallback(CountCallback, true);
    EXPECT_EQ(s_callbackCalls, 1u);
}

// The request seam takes every request, the owner's tag with it, and the
// file client sees none until it is removed.
TEST_F(DnApiTest, TheRequestSeamTakesTheRequestsInPlaceOfTheFileClient) {
    ASSERT_NO_FATAL_FAILURE(DownloadBaseFiles());
    static std::vector<uint32_t> s_seen;
    s_seen.clear();
    DownloadSetRequestProc([](unsigned count, const uint32_t* ids, uint32_t flags, uint32_t owner) {
        s_seen.insert(s_seen.end(), ids, ids + count);
        s_seen.push_back(flags);
        s_seen.push_back(owner);
    });
    const uint32_t ids[] = {20000, 20001};
    DownloadRequestOwned(2, ids, DOWNLOAD_FLAG_HIGH_PRIORITY, 7);
    DownloadRequest(0, ids, DOWNLOAD_FLAG_HIGH_PRIORITY);  // nothing asked: nothing seen
    DownloadSetRequestProc(nullptr);
    EXPECT_EQ(s_seen, (std::vector<uint32_t>{20000, 20001, DOWNLOAD_FLAG_HIGH_PRIORITY, 7}));
    EXPECT_FALSE(Stored(20000));
    DownloadRequest(1, ids, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_TRUE(WaitFor([&] {
        DownloadPump();
        return Stored(20000);
    }));
}

TEST_F(DnApiTest, BatchedRequestsAreIssuedWhenTheirFlagsChangeOrAPublicCallComes) {
    ASSERT_NO_FATAL_FAILURE(DownloadBaseFiles());

    DownloadSetMode(1);
    uint32_t first = 20000, second = 20001;
    unsigned cancelable = 0, extra = 0;
    DownloadRequest(1, &first, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_FALSE(DownloadIsActive()) << "batched, not issued";
    DownloadRequest(1, &second, DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_TRUE(DownloadIsActive()) << "the first batch went out when the flags changed";
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 0u) << "the cancelable request is still batched";
    DownloadAddCallback(CountCallback, false);  // a public call: flushes
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 1u);
    EXPECT_EQ(s_callbackCalls, 0u);
    DownloadSetMode(0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_callbackCalls, 1u) << "called once when everything arrived";
    // Arrived files are written into the archive soon after.
    EXPECT_TRUE(WaitFor([&] {
        DownloadPump();
        return Stored(20000) && Stored(20001);
    }));
}

TEST_F(DnApiTest, PauseCancelsCancelableRequestsAndResumeIssuesThemAgain) {
    ASSERT_NO_FATAL_FAILURE(DownloadBaseFiles());

    uint32_t id = 30000;
    DownloadRequest(1, &id, DOWNLOAD_FLAG_CANCELABLE);
    unsigned cancelable = 0, extra = 0;
    DownloadGetWaiterCounts(&cancelable, &extra);
    ASSERT_EQ(cancelable, 1u);
    DownloadSetPaused(true);
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 1u) << "a cancelled request waits for the resume";
    // A cancelable request while paused is kept, not issued.
    DownloadRequest(1, &id, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(extra, 1u);

    DownloadSetPaused(false);
    ASSERT_TRUE(WaitFor([&] {
        uint32_t bytes = 0;
        DownloadGetProgress(&bytes);
        return Stored(30000) && !DownloadIsActive();
    }));
    ASSERT_TRUE(WaitFor([&] {
        uint32_t bytes = 0;
        DownloadGetProgress(&bytes);
        DownloadGetWaiterCounts(&cancelable, &extra);
        return cancelable == 0 && extra == 0;
    })) << "waiters are freed once the file client reports everything complete";
}

// A module's cancel reaches its own cancelable requests only: another
// owner's and the untagged ones stay and still arrive.
TEST_F(DnApiTest, CancellingAnOwnersRequestsLeavesEveryoneElses) {
    ASSERT_NO_FATAL_FAILURE(DownloadBaseFiles());

    uint32_t big = 30000, first = 20000, second = 20001;
    DownloadRequestOwned(1, &big, DOWNLOAD_FLAG_CANCELABLE, 17);
    DownloadRequestOwned(1, &first, DOWNLOAD_FLAG_CANCELABLE, 9);
    DownloadRequest(1, &second, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    unsigned cancelable = 0, extra = 0;
    DownloadGetWaiterCounts(&cancelable, &extra);
    ASSERT_EQ(cancelable, 2u);
    ASSERT_EQ(extra, 1u);

    DownloadCancelOwner(17);
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 1u) << "owner 9's request stays";
    EXPECT_EQ(extra, 1u) << "the untagged request stays";
    ASSERT_TRUE(WaitFor([&] {
        uint32_t bytes = 0;
        DownloadGetProgress(&bytes);
        return Stored(20000) && Stored(20001) && !DownloadIsActive();
    }));
    EXPECT_FALSE(Stored(30000)) << "the cancelled file was not fetched";

    // Batched requests of two owners stay apart.
    DownloadSetMode(1);
    DownloadRequestOwned(1, &big, DOWNLOAD_FLAG_CANCELABLE, 17);
    DownloadRequestOwned(1, &first, DOWNLOAD_FLAG_CANCELABLE, 9);
    DownloadCancelOwner(9);
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 1u) << "owner 17's batch went out on its own";
    DownloadCancelOwner(17);
    DownloadGetWaiterCounts(&cancelable, &extra);
    EXPECT_EQ(cancelable, 0u);
    DownloadSetMode(0);
}

TEST_F(DnApiTest, AnOutdatedExecutableIsFetchedAndHandedToTheSelfUpdate) {
    TestBytes image = ServeNewProgram();
    Serve("127.0.0.2");
    StartFrom("127.0.0.2");
    std::vector<int32_t> phases = RunHeadless();
    EXPECT_EQ(phases,
              (std::vector<int32_t>{DOWNLOAD_HEADLESS_CONNECTING, DOWNLOAD_HEADLESS_EXECUTABLE,
                                    DOWNLOAD_HEADLESS_PATCHED}));
    ExpectPatched(image);
}

// A bad executable from the server is refused and nothing is started: an
// empty one once made the client start itself again and again.
class DnApiBadProgramTest : public DnApiTest, public ::testing::WithParamInterface<EProgram> {};

TEST_P(DnApiBadProgramTest, IsRefusedAndNothingStarts) {
    ServeNewProgram(GetParam());
    Serve("127.0.0.2");
    ExpectRefusedAndNothingStarted();
}

std::string ProgramName(const ::testing::TestParamInfo<EProgram>& param) {
    static const char* const NAMES[] = {"Signed",   "Tampered", "Empty",      "Cut",
                                        "Unsigned", "OtherKey", "SignedEmpty"};
    return NAMES[param.param];
}

INSTANTIATE_TEST_SUITE_P(Programs, DnApiBadProgramTest,
                         ::testing::Values(PROGRAM_EMPTY, PROGRAM_CUT, PROGRAM_UNSIGNED,
                                           PROGRAM_OTHER_KEY, PROGRAM_TAMPERED,
                                           PROGRAM_SIGNED_EMPTY),
                         ProgramName);

// The copy the update started is offered the same update again: it neither
// writes nor starts anything, so one update starts one process.
TEST_F(DnApiTest, TheCopyAnUpdateStartedDoesNotStartAgainForTheSameUpdate) {
    ServeNewProgram();
    TestBytes served;
    ASSERT_TRUE(m_source.Read(9999, &served));
    char tag[OS_PATCH_TAG_CHARS + 1];
    OsPatchTag(served.data(), served.size(), tag);
    OsPatchSetStartedTag(tag);
    Serve("127.0.0.2");
    ExpectRefusedAndNothingStarted();
}

TEST_F(DnApiTest, SplashRunFetchesTheBaseFilesBehindThePicturePage) {
    struct Case {
        bool image;
        int32_t result;  // an image run only fills the archive, then quits
    };
    for (Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.image);
        if (m_servers.empty())
            Serve("127.0.0.2");
        int32_t result = -1;
        std::vector<int32_t> phases = RunSplash("127.0.0.2", c.image, &result);
        EXPECT_EQ(phases, (std::vector<int32_t>{DN_SPLASH_PHASE_CONNECTING,
                                                DN_SPLASH_PHASE_MANIFEST, DN_SPLASH_PHASE_READY}));
        EXPECT_EQ(result, c.result);
        for (uint32_t id : m_files)
            EXPECT_TRUE(Stored(id)) << id;
        if (c.result) {
            // The page stays, showing the end, until the game starts.
            CDnSplash* splash = DnSplashGet();
            ASSERT_NE(splash, nullptr);
            EXPECT_STREQ(splash->GetControl(DN_SPLASH_ID_STATUS)->GetText(), "Loading");
            DownloadCloseSplash();
        }
        EXPECT_EQ(DnSplashGet(), nullptr);
        Shutdown();
        FileCliSetSeams(nullptr);
    }
}

TEST_F(DnApiTest, SplashRunHandsAnOutdatedExecutableToTheSelfUpdate) {
    TestBytes image = ServeNewProgram();
    Serve("127.0.0.2");
    int32_t result = -1;
    std::vector<int32_t> phases = RunSplash("127.0.0.2", false, &result);
    EXPECT_EQ(phases, (std::vector<int32_t>{DN_SPLASH_PHASE_CONNECTING, DN_SPLASH_PHASE_EXECUTABLE,
                                            DN_SPLASH_PHASE_PATCH}));
    EXPECT_EQ(result, 0) << "the new executable takes over";
    EXPECT_EQ(DnSplashGet(), nullptr);
    ExpectPatched(image);
}

// The splash run in install mode with a registered installation in a
// throw-away home: the installer goes there without asking for a folder.
class DnApiInstallTest : public DnApiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DnApiInstallTest, SplashRunInInstallModeInstallsOnlyASignedExecutable) {
    bool tampered = GetParam();
    {
        COsTempHome home;
        InstallReset();
        InstallInit(nullptr, GUID{});
        InstallSetMenuFolders(home.Path("menu").c_str(), home.Path("user-menu").c_str());
        InFolderSetFreeSpaceProc(Plenty);
        std::filesystem::create_directories(home.Path("games/Verdanthold"));
        std::u16string exe = home.Program("games/Verdanthold/vh");
        OsRegKey key =
            OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Corvantis\\Verdanthold", KEY_WRITE);
        OsRegWriteString(key, u"Path", exe.c_str());
        OsRegClose(key);
        CTestClock clock;
        DnDlgSetPumpWaits(false);

        TestBytes image = ServeNewProgram(tampered ? PROGRAM_TAMPERED : PROGRAM_SIGNED);
        Serve("127.0.0.2");
        int32_t result = -1;
        std::vector<int32_t> stages;
        std::vector<int32_t> phases = RunSplash("127.0.0.2", false, &result, true, [&] {
            clock.Advance(100);  // the connecting animation's time passes
            CDnSplash* splash = DnSplashGet();
            if (!splash)
                return;
            if (stages.empty() || stages.back() != splash->GetStage())
                stages.push_back(splash->GetStage());
            if (splash->GetStage() == DN_INSTALL_STAGE_UNABLE)
                DlgClick(*splash, 428, 270);  // the failure page's "OK"
        });
        EXPECT_EQ(result, 0) << "installed and started, or given up";
        EXPECT_EQ(DnSplashGet(), nullptr);
        std::string installed;
        if (std::ifstream in{home.Path("games/Verdanthold/vh"), std::ios::binary})
            installed.assign(std::istreambuf_iterator<char>(in), {});
        if (!tampered) {
            EXPECT_EQ(phases,
                      (std::vector<int32_t>{DN_SPLASH_PHASE_CONNECTING, DN_SPLASH_PHASE_EXECUTABLE,
                                            DN_SPLASH_PHASE_PATCH}));
            // Installing (stage 4) and the installation come in one pass.
            EXPECT_EQ(stages,
                      (std::vector<int32_t>{DN_INSTALL_STAGE_CONNECTING, DN_INSTALL_STAGE_CHECK}));
            EXPECT_EQ(TestBytes(installed.begin(), installed.end()), image);
            ASSERT_EQ(s_spawned.size(), 1u);
            EXPECT_EQ(s_spawned[0], home.Path("games/Verdanthold/vh").string());
        } else {
            EXPECT_EQ(phases.back(), DN_SPLASH_PHASE_FAILED);
            EXPECT_EQ(stages,
                      (std::vector<int32_t>{DN_INSTALL_STAGE_CONNECTING, DN_INSTALL_STAGE_CHECK,
                                            DN_INSTALL_STAGE_UNABLE}));
            EXPECT_TRUE(installed.empty()) << "nothing unsigned is installed";
            EXPECT_TRUE(s_spawned.empty());
        }
        OsPatchSetSpawnProc(nullptr);
        OsPatchSetPublicKey(nullptr);
        DownloadSetPatchTarget(nullptr);
        Shutdown();
        FileCliSetSeams(nullptr);
        DnDlgSetPumpWaits(true);
        InFolderSetFreeSpaceProc(nullptr);
        InstallSetMenuFolders(nullptr, nullptr);
        InstallReset();
    }
}

INSTANTIATE_TEST_SUITE_P(Signature, DnApiInstallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Tampered" : "Signed";
                         });

}  // namespace
