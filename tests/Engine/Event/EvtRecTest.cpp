/*
 * Runs event contexts against a scripted input source, records them to files, replays those files
 * and compares what the handlers saw each time. A test points s_run at its own RecordedRun and
 * starts a context; the create handler registers the logging handlers, which fill that run until
 * the quit handler marks it ended and RunToEnd lets the test go on. The handlers are plain
 * functions, so runs, sinks and listeners report through file-level globals that have to be set
 * before the context starts. The later tests work without a live run: they build record bytes by
 * hand, damage them at known offsets and check the cause the checker reports.
 */
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Clock.h"
#include "Base/Os/Input.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Program.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Event/GameThread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The result is built from the buffer up to its terminator, so a path has to fit in 1024 units
// including that terminator.
std::u16string Wide(const std::string& text) {
    char16_t out[1024];
    OsPathFromNative(out, text.c_str(), 1024);
    return out;
}

// A file that cannot be opened reads as an empty vector, not as an error, so callers check the
// size or the content before they index into it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------------------
// A recorded run and its replay

// One processed event as the handlers saw it.
struct Seen {
    uint32_t id;
    bool copy;
    std::vector<uint8_t> payload;
    // Leaves out the copy flag on purpose: a live event and its replayed or listened-to
    // counterpart differ in it, and the tests check the flag on its own.
    bool operator==(const Seen& o) const {
        return id == o.id && payload == o.payload;
    }
};

// What the handlers of one run leave for the test. The log and the ended flag are changed through
// state.Change, which pairs with the WaitUntil in RunToEnd; the frame count is touched by the
// frame handler alone and needs no such care.
struct RecordedRun {
    CTestState state;
    std::vector<Seen> seen;
    bool ended = false;
    unsigned frames = 0;
};
// Points at a local of the running test, so it has to be set before the context starts, and the
// run has to be over before that local goes out of scope.
RecordedRun* s_run;

// OS input handed to the first poll of the live run.
std::vector<OsMsg> s_pending;
uint32_t FakePump(uint32_t*) {
    return 0;
}
// Hands out the scripted messages one per call in their order, and returns 0 once they are used
// up, which tells the caller that no input is left.
uint32_t FakeRecord(OsMsg* record) {
    if (s_pending.empty())
        return 0;
    *record = s_pending.front();
    s_pending.erase(s_pending.begin());
    return 1;
}
uint32_t NoPad(unsigned, OsGamepadState*) {
    return 0;
}
uint32_t NoLock() {
    return 0;
}
void NoUnlock() {}
bool NoCaps() {
    return false;
}
// Only FakeRecord gives a run input; the other functions answer 0 or false, so what gets recorded
// does not depend on the devices of the machine running the test.
const EventOsSource s_fakeOs = {FakePump, FakeRecord, NoPad, NoLock, NoUnlock, NoCaps};

// The number that stands for the handler Log in a record file, where a pointer would mean nothing
// to another process. SetUp registers the pair, so that a replay can turn the number back into the
// pointer.
constexpr uint32_t TARGET_ID = 0x7465737a;

// Turns an event into bytes that can be compared between two runs. A post loses its header and
// gets the low byte of its code at the end: code 1 with "hello" and its terminator is logged as
// six text bytes and then 1, and code 2 without data as the single byte 2.
void Log(const EventInfo* info, const void* payload) {
    Seen seen{info->id, (info->flags & EVENT_INFO_COPY) != 0, {}};
    auto* p = static_cast<const uint8_t*>(payload);
    if (info->id == EVENT_POST) {
        // The target is a pointer: compare what it points to, not its bits.
        EventPostHdr hdr;
        std::memcpy(&hdr, payload, sizeof(hdr));
        EXPECT_EQ(hdr.target, &Log);
        seen.payload.assign(p + sizeof(hdr), p + info->bytes);
        seen.payload.push_back(uint8_t(hdr.code));
    } else if (payload) {
        // An event without a payload keeps an empty vector; the null check matters because p would
        // be null here.
        seen.payload.assign(p, p + info->bytes);
    }
    s_run->state.Change([&] { s_run->seen.push_back(seen); });
}

// Tests for exactly four, so a frame that still arrives after the request does not ask to quit a
// second time.
void CountFrames(const EventInfo*, const void*) {
    if (++s_run->frames == 4)
        EventContextQuit();
}

void OnQuitSeen(const EventInfo*, const void*) {
    s_run->state.Change([] { s_run->ended = true; });
}

// Typed input is secret from the first mouse press on (as a click into a
// password field would make it).
bool s_evtRecSecret = false;
bool EvtRecTestSecret() {
    return s_evtRecSecret;
}
// The flag turns on only for a live press; a replayed press is a copy and leaves it as it is. Keys
// typed before the press are therefore recorded as they are, and those after it are masked.
void OnSecretPress(const EventInfo* info, const void*) {
    if (!(info->flags & EVENT_INFO_COPY))
        s_evtRecSecret = true;
}

// Create handler shared by live runs and replays, so that both log the same set of events and
// their logs can be compared entry by entry.
void OnRecCreate(const EventInfo* info, const void*) {
    for (uint32_t id : {EVENT_TIME, EVENT_POST, EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR,
                        EVENT_MOUSE_DOWN, EVENT_WINDOW_SIZE, EVENT_QUIT})
        EventRegisterHandler(id, Log, 0);
    EventRegisterHandler(EVENT_MOUSE_DOWN, OnSecretPress, 1);
    EventRegisterHandler(EVENT_FRAME, CountFrames, 0);
    EventRegisterHandler(EVENT_QUIT, OnQuitSeen, -1);
    // A replay sees the recorded posts; only the live run makes them.
    if (!(info->flags & EVENT_INFO_COPY)) {
        // The size passed on includes the terminator, so the first post carries 6 bytes. The
        // second carries none, which covers a post that is only a code.
        const char hello[] = "hello";
        EXPECT_TRUE(EventPost(EventContextGetActive(), Log, 1, hello, sizeof(hello)));
        EXPECT_TRUE(EventPost(EventContextGetActive(), Log, 2, nullptr, 0));
    }
}

class EvtRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Alone on the scheduler: a run's end quits every context.
        CGameThread::Stop();
        // The process id keeps two runs of the binary at once apart.
        m_dir = ::testing::TempDir() + "vh-evtrec-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // Has to come before a replay is started, because the posts in a record name their target
        // by this id.
        EventRegisterPostTarget(TARGET_ID, Log);
    }
    // Repeats the shutdown from RunToEnd, because a test that starts no run, or whose wait fails,
    // does not get there. It comes before the folder is deleted, so that file work is over by
    // then.
    void TearDown() override {
        EventOsSetSource(nullptr);
        IoShutdown();
        std::filesystem::remove_all(m_dir);
    }
    // Runs a context to its end (it quits after four frames, or when its
    // replay is exhausted).
    void RunToEnd(RecordedRun* run) {
        // The flag is set from inside a quit handler, while the context is still ending, so the
        // exit wait below is needed before the test reads the record file. A failed ASSERT here
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(run->state.WaitUntil([&] { return run->ended; }));
        IoWaitForExit();
        IoShutdown();
    }
    std::string m_dir;
};

// Typed input is recorded as typed, and replayed; while it is secret, its
// characters and typing keys are placeholders (Enter and the modifiers
// stay) and the secret never reaches the file.
TEST_F(EvtRecTest, ARecordedRunReplaysTheSameEventsWithItsSecretInputMasked) {
    std::string path = m_dir + "/run.rtve";
    RecordedRun live;
    s_run = &live;
    EventOsReset();
    EventOsSetSource(&s_fakeOs);
    s_evtRecSecret = false;
    EventSetSecretInputProc(EvtRecTestSecret);
    // The left press in the middle divides the input. The A key before it is expected in the
    // clear; the Q key after it (OS_KEY_A + 16) is expected as a placeholder, while Enter keeps
    // its code.
    s_pending = {
        OsMsg{OS_MSG_WINDOW_SIZE, 800, 600, 0, 0, nullptr},
        OsMsg{OS_MSG_KEY_DOWN, 0, 0, OS_KEY_A, 0, nullptr},
        OsMsg{OS_MSG_CHAR, 0, 0, u'a', 0, nullptr},
        OsMsg{OS_MSG_KEY_UP, 0, 0, OS_KEY_A, 0, nullptr},
        OsMsg{OS_MSG_MOUSE_DOWN, 400, 299, OS_MOUSE_LEFT, 0, nullptr},
        OsMsg{OS_MSG_KEY_DOWN, 0, 0, OS_KEY_A + 16, 0, nullptr},
        OsMsg{OS_MSG_CHAR, 0, 0, u'q', 0, nullptr},
        OsMsg{OS_MSG_KEY_UP, 0, 0, OS_KEY_A + 16, 0, nullptr},
        OsMsg{OS_MSG_KEY_DOWN, 0, 0, OS_KEY_ENTER, 0, nullptr},
    };
    EventContextStart(OnRecCreate, 0, nullptr, Wide(path).c_str());
    RunToEnd(&live);
    // The procedure is global to the process, so it is taken out again before the replay and the
    // tests that follow.
    EventSetSecretInputProc(nullptr);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The record can hold typed input, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GE(file.size(), EVT_REC_HEADER_BYTES);
    EXPECT_EQ(std::memcmp(file.data(), "rtve", 4), 0);
    // The header is three 32-bit words: magic, build and flags. The flags start at byte 8, and
    // their low byte comes first on a little-endian machine.
    EXPECT_EQ(file[8], EVT_REC_FLAG_SECRET_INPUT_MASKED | EVT_REC_FLAG_SECRETS_ZEROED);
    // The keys as the file holds them: code and modifiers.
    const uint8_t* cursor = file.data() + EVT_REC_HEADER_BYTES;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    // EvtRecParse moves the cursor past each record it returns. The loop stops at the first result
    // that is not a record, whether that is the end or damage; records lost to damage would show
    // up as keys missing from the comparison below.
    for (;;) {
        uint32_t id, bytes;
        bool source;
        const uint8_t* payload;
        if (EvtRecParse(&cursor, file.data() + file.size(), &id, &bytes, &source, &payload) !=
            EVT_REC_RECORD)
            break;
        if (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP || id == EVENT_CHAR) {
            ASSERT_EQ(bytes, sizeof(EventKeyPayload));
            EventKeyPayload key;
            // Copied out because a payload in the file starts at whatever byte the records before
            // it end on, which need not suit the struct's alignment.
            std::memcpy(&key, payload, sizeof(key));
            keys.push_back({id, key.code});
        }
    }
    // Letter key codes run in the order of the alphabet, so the placeholder's distance from 'a' is
    // also its key's distance from OS_KEY_A. In the same way 'q' is 16 letters after 'a' and its
    // key above is OS_KEY_A + 16.
    const uint32_t placeholderKey = OS_KEY_A + (EVENT_SECRET_PLACEHOLDER - u'a');
    const std::vector<std::pair<uint32_t, uint32_t>> wantKeys = {
        {EVENT_KEY_DOWN, OS_KEY_A},
        {EVENT_CHAR, u'a'},
        {EVENT_KEY_UP, OS_KEY_A},
        {EVENT_KEY_DOWN, placeholderKey},
        {EVENT_CHAR, EVENT_SECRET_PLACEHOLDER},
        {EVENT_KEY_UP, placeholderKey},
        {EVENT_KEY_DOWN, OS_KEY_ENTER},
    };
    // The key and character records are the only ones that carry keys (a
    // search of the whole file for the key's bytes would find them by
    // chance in the records' times).
    EXPECT_EQ(keys, wantKeys);

    RecordedRun replay;
    s_run = &replay;
    // The same handlers run again, but on a fresh RecordedRun and reset input state, so nothing
    // held down or logged by the live run carries over.
    EventOsReset();
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(OnRecCreate, Wide(path).c_str(), error, sizeof(error)))
        << error;
    RunToEnd(&replay);

    // Same sequence; the secret keys come back as their placeholders.
    ASSERT_EQ(replay.seen.size(), live.seen.size());
    // Follows the live log in step with the replay and switches over at the mouse press, as
    // OnSecretPress did during the run. From there on each key event is rewritten to its masked
    // form before it is compared.
    bool secret = false;
    for (size_t i = 0; i < live.seen.size(); ++i) {
        Seen expected = live.seen[i];
        secret = secret || expected.id == EVENT_MOUSE_DOWN;
        if (secret && (expected.id == EVENT_KEY_DOWN || expected.id == EVENT_KEY_UP ||
                       expected.id == EVENT_CHAR)) {
            EventKeyPayload key;
            std::memcpy(&key, expected.payload.data(), sizeof(key));
            // The code is replaced first and the modifiers are decided from the result: Enter
            // keeps both, while another key becomes the placeholder with its modifiers cleared,
            // since a held Shift would also tell something about the typed character.
            if (key.code != OS_KEY_ENTER)
                key.code = expected.id == EVENT_CHAR ? EVENT_SECRET_PLACEHOLDER : placeholderKey;
            key.modifiers = key.code == OS_KEY_ENTER ? key.modifiers : 0;
            std::memcpy(expected.payload.data(), &key, sizeof(key));
        }
        EXPECT_EQ(replay.seen[i], expected) << "event " << i << " id " << live.seen[i].id;
        EXPECT_FALSE(live.seen[i].copy);
        // The quit is exempt: it may come from the replaying context itself and not from the file.
        EXPECT_TRUE(replay.seen[i].copy || replay.seen[i].id == EVENT_QUIT);
    }
    std::vector<uint32_t> ids;
    for (const Seen& s : live.seen)
        ids.push_back(s.id);
    // Two logs that both lacked the press or the posts would still compare equal, so their
    // presence is checked separately.
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(EVENT_MOUSE_DOWN)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(EVENT_POST)), ids.end());
}

TEST_F(EvtRecTest, WithoutARecordFileNameNothingIsWritten) {
    RecordedRun live;
    s_run = &live;
    EventOsSetSource(&s_fakeOs);
    EventContextStart(OnRecCreate, 0, nullptr, u"");
    RunToEnd(&live);
    // SetUp created this folder anew, so anything found in it would have been written by the run.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

// A record sink is given the record file's bytes while the run goes on:
// the header, then each tick's records (here from the tick after the
// create handler that set the sink).
struct SinkLog {
    std::vector<uint8_t> bytes;
    bool attachedToActive = false;
    bool destroyed = false;
    // The number of bytes received when the second frame was handled. It shows whether data came
    // during the run or only at its end.
    size_t atSecondFrame = 0;
    unsigned frames = 0;
};
SinkLog s_sink;

class CCollectingSink final : public IEventRecordSink {
public:
    ~CCollectingSink() override {
        s_sink.destroyed = true;
    }
    void Attach(EventContext* context) override {
        s_sink.attachedToActive = context == EventContextGetActive();
    }
    // May be called many times in a run; appending the pieces in call order rebuilds one
    // continuous stream.
    void Write(const void* data, size_t bytes) override {
        const auto* p = static_cast<const uint8_t*>(data);
        s_sink.bytes.insert(s_sink.bytes.end(), p, p + bytes);
    }
};

void OnSinkFrame(const EventInfo*, const void*) {
    if (++s_sink.frames == 2)
        s_sink.atSecondFrame = s_sink.bytes.size();
}

void OnSinkCreate(const EventInfo* info, const void* payload) {
    // No delete follows, since the context takes the sink over. It is set before OnRecCreate makes
    // its posts, so their records belong to what the sink receives.
    EventContextSetRecordSink(new CCollectingSink);
    EventRegisterHandler(EVENT_FRAME, OnSinkFrame, 1);
    OnRecCreate(info, payload);
}

TEST_F(EvtRecTest, ARecordSinkGetsTheRecordWhileTheRunGoesOn) {
    std::string path = m_dir + "/sink.rtve";
    s_sink = SinkLog{};
    RecordedRun live;
    s_run = &live;
    EventOsReset();
    EventOsSetSource(&s_fakeOs);
    s_pending = {OsMsg{OS_MSG_KEY_DOWN, 0, 0, OS_KEY_A, 0, nullptr}};
    EventContextStart(OnSinkCreate, 0, nullptr, Wide(path).c_str());
    RunToEnd(&live);

    EXPECT_TRUE(s_sink.attachedToActive);
    EXPECT_TRUE(s_sink.destroyed) << "the context owns its sink";
    // By the second frame the first tick has been written, so there must be more than the header.
    // A sink served only at the end would have nothing at this point.
    EXPECT_GT(s_sink.atSecondFrame, EVT_REC_HEADER_BYTES) << "flushed after each tick";
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GT(file.size(), EVT_REC_HEADER_BYTES);
    // The file's first record is the EVENT_CREATE processed before the sink.
    const uint8_t* cursor = file.data() + EVT_REC_HEADER_BYTES;
    uint32_t id, bytes;
    bool source;
    const uint8_t* payload;
    ASSERT_EQ(EvtRecParse(&cursor, file.data() + file.size(), &id, &bytes, &source, &payload),
              EVT_REC_RECORD);
    EXPECT_EQ(id, uint32_t(EVENT_CREATE));
    std::vector<uint8_t> expected(file.begin(), file.begin() + EVT_REC_HEADER_BYTES);
    // After the parse the cursor is just past the creation record, so this joins the header to the
    // rest of the file and leaves that one record out. If it took 19 bytes, as in GoodFile, bytes
    // 0 to 11 would be followed by those from 31 on.
    expected.insert(expected.end(), file.begin() + (cursor - file.data()), file.end());
    EXPECT_EQ(s_sink.bytes, expected) << "the same bytes as the file";
}

// A listening context processes a copy of every event its source processed,
// in order, on its own property context, and ends with its source.
struct ListenerLog {
    EventContext* source = nullptr;
    EventContext* listener = nullptr;
    bool createdOnItsOwn = false;
    bool alwaysOnItsOwn = true;
    bool removedOneRan = false;
    std::vector<Seen> heard;
};
ListenerLog s_listen;

// Has to build the same bytes as Log, because the two logs are compared directly. A change to how
// Log stores a payload has to be made here too.
void Heard(const EventInfo* info, const void* payload) {
    Seen seen{info->id, (info->flags & EVENT_INFO_COPY) != 0, {}};
    const auto* p = static_cast<const uint8_t*>(payload);
    if (info->id == EVENT_POST) {
        EventPostHdr hdr;
        std::memcpy(&hdr, payload, sizeof(hdr));
        seen.payload.assign(p + sizeof(hdr), p + info->bytes);
        seen.payload.push_back(uint8_t(hdr.code));
    } else if (payload) {
        seen.payload.assign(p, p + info->bytes);
    }
    // Once false it stays false, so a single event handled on the wrong context is enough to fail
    // the test.
    s_listen.alwaysOnItsOwn &= EventContextGetActive() == s_listen.listener;
    s_listen.heard.push_back(seen);
}

void OnListenerCreate(const EventInfo*, const void*) {
    EventContext* active = EventContextGetActive();
    s_listen.createdOnItsOwn = active && active != s_listen.source;
    for (uint32_t id : {EVENT_TIME, EVENT_POST, EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR,
                        EVENT_MOUSE_DOWN, EVENT_WINDOW_SIZE, EVENT_QUIT})
        EventRegisterHandler(id, Heard, 0);
}

void OnListenedCreate(const EventInfo* info, const void* payload) {
    // Stored before the listener is added, because OnListenerCreate compares its own context with
    // this one.
    s_listen.source = EventContextGetActive();
    s_listen.listener = EventContextAddListener(OnListenerCreate);
    // One removed at once never runs.
    EventContextRemoveListener(EventContextAddListener(
        [](const EventInfo*, const void*) { s_listen.removedOneRan = true; }));
    // Makes the posts after the listener is in place, so that they are among the events it has to
    // hear.
    OnRecCreate(info, payload);
}

TEST_F(EvtRecTest, AListenerProcessesCopiesOfItsSourcesEvents) {
    s_listen = ListenerLog{};
    RecordedRun live;
    s_run = &live;
    EventOsReset();
    EventOsSetSource(&s_fakeOs);
    s_pending = {
        OsMsg{OS_MSG_KEY_DOWN, 0, 0, OS_KEY_A, 0, nullptr},
        OsMsg{OS_MSG_MOUSE_DOWN, 400, 299, OS_MOUSE_LEFT, 0, nullptr},
    };
    EventContextStart(OnListenedCreate, 0, nullptr, nullptr);
    RunToEnd(&live);

    EXPECT_TRUE(s_listen.createdOnItsOwn);
    EXPECT_TRUE(s_listen.alwaysOnItsOwn);
    EXPECT_FALSE(s_listen.removedOneRan);
    EXPECT_EQ(EventContextCount(), 0u) << "the listener ended with its source";
    // An empty log would equal another empty log, so the source must have seen something for the
    // next comparison to count.
    ASSERT_FALSE(live.seen.empty());
    EXPECT_EQ(s_listen.heard, live.seen);
    for (const Seen& seen : s_listen.heard)
        EXPECT_TRUE(seen.copy) << "event " << seen.id;
}

// A live run on a clock that passes 2^31 and then jumps an hour (a machine
// up for 25 days, then suspended): each tick's time stays a short forward
// step, and the record of the run is one a replay accepts.
std::atomic<uint32_t> s_skewMs{0};
// The sum wraps modulo 2^32 like a real 32-bit millisecond counter, so any starting point can be
// reached by adding a suitable skew.
uint32_t SkewedRawMs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           s_skewMs.load();
}
std::vector<uint32_t> s_elapsed;
// Drives the clock from inside the run. The size is at least 1 after the push, so ticks 1 to 3
// pick jumps 0 to 2; ticks 4 and 5 only log how the time settles after the hour, and tick 6 quits.
void OnSkewedTime(const EventInfo*, const void* payload) {
    uint32_t elapsed;
    std::memcpy(&elapsed, payload, sizeof(elapsed));
    s_run->state.Change([&] { s_elapsed.push_back(elapsed); });
    // Two steps of 40 s cross 2^31; then an hour passes at once.
    const uint32_t jumps[] = {40000, 40000, 3600000};
    if (s_elapsed.size() <= 3)
        s_skewMs += jumps[s_elapsed.size() - 1];
    else if (s_elapsed.size() == 6)
        EventContextQuit();
}
void OnSkewedCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_TIME, OnSkewedTime, 0);
    EventRegisterHandler(EVENT_QUIT, OnQuitSeen, -1);
}

TEST_F(EvtRecTest, ARunWhoseClockPasses2To31RecordsOnlyShortSteps) {
    static const ExeTimeSources sources = {SkewedRawMs, nullptr, nullptr, nullptr};
    // The first reading fixes the offset: a raw value with bit 7 set lands
    // within 65,536 ms below 2^31.
    s_skewMs = 0;
    // SkewedRawMs adds the current skew, so that is cleared first. The unsigned subtraction then
    // makes the raw clock read 128 at this moment. Bit 7 is set from 128 to 255, so the first
    // reading has to follow within 128 ms.
    s_skewMs = 0x80u - SkewedRawMs();
    ExeTimeSetSources(&sources);
    uint32_t start = ExeTimeGetMs();
    EXPECT_LT(start, 0x80000000u);
    // The start lies less than 65,536 ms below 2^31, so the two steps of 40,000 ms, 80,000 in
    // total, are sure to pass it.
    EXPECT_GT(start, 0x80000000u - 0x10000u);

    std::string path = m_dir + "/clock.rtve";
    RecordedRun live;
    s_run = &live;
    s_elapsed.clear();
    EventOsSetSource(&s_fakeOs);
    EventContextStart(OnSkewedCreate, 0, nullptr, Wide(path).c_str());
    RunToEnd(&live);
    // Read while the skewed source is still in place; after the next line the clock no longer
    // includes the jumps.
    uint32_t end = ExeTimeGetMs();
    ExeTimeSetSources(nullptr);

    EXPECT_GE(end, 0x80000000u) << "the clock passed 2^31";
    ASSERT_GE(s_elapsed.size(), 6u);
    // The jump of 3,600,000 ms is six times the limit of 600,000, so this holds only if the tick
    // cuts its elapsed time short.
    for (uint32_t elapsed : s_elapsed)
        EXPECT_LE(elapsed, EVENT_NO_TIMER_MS);
    std::vector<uint8_t> file = ReadFile(path);
    char error[160] = "";
    EXPECT_TRUE(EvtRecCheckFile(file.data(), file.size(), error, sizeof(error))) << error;
}

// A name taken when the run ends (a FIFO, a link, a file, a folder) is
// never written through or replaced, and the failure is kept for the program's
// exit; a name that stays free gets the record.
TEST_F(EvtRecTest, TheRecordIsMadeNewAndAFailureIsKept) {
    std::string target = m_dir + "/target";
    WriteFile(target, {'k', 'e', 'e', 'p'});
    // A way of occupying the record's name before the run, with the name also serving as the label
    // of the failing case.
    struct Taken {
        const char* name;
        std::function<void(const std::string&)> take;
    };
    std::vector<Taken> cases = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link", [&](const std::string& path) { std::filesystem::create_symlink(target, path); }},
        {"file",
         [](const std::string& path) {
             WriteFile(path, {'o', 'l', 'd'});
         }},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    // The kept error is global, so this makes sure that the loop does not start with one left over
    // from earlier.
    EXPECT_EQ(EventTakeRecordError(), 0u);
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_dir + "/" + c.name + ".rtve";
        RecordedRun live;
        s_run = &live;
        EventOsReset();
        EventOsSetSource(&s_fakeOs);
        c.take(path);
        EventContextStart(OnRecCreate, 0, nullptr, Wide(path).c_str());
        RunToEnd(&live);
        EXPECT_NE(EventTakeRecordError(), 0u);
        EXPECT_EQ(EventTakeRecordError(), 0u) << "taking the error clears it";
    }
    struct stat st;
    // lstat looks at the entry itself and does not open it. Reading the pipe as a file would wait
    // for a writer.
    ASSERT_EQ(lstat((m_dir + "/fifo.rtve").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadFile(m_dir + "/file.rtve"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(EvtRecTest, ARecordPathIsCheckedBeforeTheRun) {
    WriteFile(m_dir + "/taken.rtve", {});
    ASSERT_EQ(mkfifo((m_dir + "/fifo.rtve").c_str(), 0600), 0);
    // The link leads nowhere, so a check that followed it would take the name for free; the name
    // itself is in use.
    std::filesystem::create_symlink(m_dir + "/nowhere", m_dir + "/dangling.rtve");
    struct Case {
        std::string name;
        const char* cause;  // null: accepted
    } cases[] = {
        {"new.rtve", nullptr},
        {"taken.rtve", "is a file that exists"},
        {"fifo.rtve", "is a special file that exists"},
        {"dangling.rtve", "is a symbolic link that exists"},
        {"", "is a folder that exists"},
        {"missing/new.rtve", "the folder of"},
    };
    for (const Case& c : cases) {
        // The case without a name checks the test folder itself, which exists as a folder.
        std::string path = c.name.empty() ? m_dir : m_dir + "/" + c.name;
        char why[512] = "";
        bool ok = EvtRecCheckNewPath(Wide(path).c_str(), why, sizeof(why));
        EXPECT_EQ(ok, c.cause == nullptr) << path << ": " << why;
        if (c.cause) {
            EXPECT_NE(std::string(why).find(c.cause), std::string::npos) << why;
            EXPECT_NE(std::string(why).find(path), std::string::npos)
                << "the path as typed: " << why;
        }
    }
}

// ---------------------------------------------------------------------------
// Files that are not good records

std::vector<uint8_t> Header(uint32_t build = BuildGetId(), uint32_t flags = EVT_REC_FLAGS) {
    std::vector<uint8_t> bytes(12);
    uint32_t words[3] = {EVT_REC_MAGIC, build, flags};
    std::memcpy(bytes.data(), words, 12);
    return bytes;
}

// The smallest useful record, used as the base of the damaged files, so its byte offsets matter:
// adding or resizing a record here moves the positions those cases rely on.
std::vector<uint8_t> GoodFile() {
    CEvtRec rec;
    EventCreateHdr create{1, 1000, 0};
    rec.Append(EVENT_CREATE, sizeof(create), &create, true);
    uint32_t ms = 16;
    rec.Append(EVENT_TIME, 4, &ms, true);
    // The file form of a post: a 4-byte code (7), a 4-byte target id (0), a 4-byte data size (3),
    // then the data. The size has to agree with the bytes that follow.
    uint8_t post[12 + 3] = {7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
    rec.Append(EVENT_POST, sizeof(post), post, true);
    rec.Append(EVENT_FRAME, 4, &ms, true);
    // Bytes() counts only the records, here 47, while CopyTo also writes the header, so the buffer
    // needs 12 + 47 = 59 bytes.
    std::vector<uint8_t> bytes(EVT_REC_HEADER_BYTES + rec.Bytes());
    rec.CopyTo(bytes.data());
    return bytes;
}

// One damaged file and a part of the message it must be refused with.
struct BadFile {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
};

// The helpers take the file by value, so each case damages its own copy. A quit appended to
// GoodFile takes the single byte 59, which is why the record after it is reported at byte 60.
std::vector<uint8_t> RecAppend(std::vector<uint8_t> bytes, std::vector<uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}
// n must not exceed the size, or the subtraction wraps. Cutting 1 byte leaves the frame record at
// 54 with 4 of its 5 bytes; cutting 22 leaves 37 bytes, so the post at 36 has its id but no size
// word.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}
// Keeps the length, so the records after the changed byte stay where they are. In GoodFile the
// post's payload starts at 39 and its data size at 47: writing 4 there claims one byte more than
// the three that follow. Byte 27 is the last word of the creation payload, which starts at 15.
std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}
// Used on the times, which start one byte after their record's id: 32 for the time record at 31,
// and 55 for the frame record at 54. All bits set reads as -1 when signed, hence "backwards by 1
// ms".
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
    return bytes;
}

class EvtRecFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(EvtRecFileTest, IsRefusedWithItsCause) {
    const BadFile& c = GetParam();
    char error[160] = "";
    EXPECT_FALSE(EvtRecCheckFile(c.bytes.data(), c.bytes.size(), error, sizeof(error)));
    // Looks for a part of the message, so its wording may grow around the cause without breaking
    // the cases.
    EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
}

// GoodFile: header (12), create (1 + 2 + 16 = 19, at 12), time (5, at 31),
// post (1 + 2 + 15 = 18, at 36), frame (5, at 54); 59 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, EvtRecFileTest,
    ::testing::Values(
        BadFile{"Empty", {}, "not an event record file"},
        BadFile{"WrongMagic", With(GoodFile(), 0, 'R'), "not an event record file"},
        BadFile{"OtherBuild", Header(17), "written by build 17, this is build"},
        BadFile{"UnknownFlags", Header(BuildGetId(), 0x80), "unknown flags"},
        BadFile{"LastRecordCutOff", Cut(GoodFile(), 1), "cut off at byte 54"},
        BadFile{"SizeWordCutOff", Cut(GoodFile(), 22), "cut off at byte 36"},
        BadFile{"UnknownId", With(GoodFile(), 31, 49), "invalid record at byte 31"},
        BadFile{"PostSizeDisagrees", With(GoodFile(), 47, 4), "invalid record at byte 36"},
        BadFile{"CreateSizeDisagrees", With(GoodFile(), 27, 9), "invalid record at byte 12"},
        BadFile{"NoCreationFirst", With(GoodFile(), 12, EVENT_QUIT | 0x80), "does not start"},
        BadFile{"RecordAfterTheQuit",
                RecAppend(GoodFile(), {EVENT_QUIT | 0x80, EVENT_TIME | 0x80, 16, 0, 0, 0}),
                "a record after the quit at byte 60"},
        BadFile{"SecondQuit", RecAppend(GoodFile(), {EVENT_QUIT | 0x80, EVENT_QUIT | 0x80}),
                "a record after the quit at byte 60"},
        // Elapsed times no live tick makes (it clamps them to EVENT_NO_TIMER_MS).
        BadFile{"TimeOf2To31Ms", WithU32(GoodFile(), 32, 0x80000000u),
                "time record at byte 31: time runs backwards by 2147483648 ms"},
        BadFile{"TimeBackwards", WithU32(GoodFile(), 32, ~0u),
                "time record at byte 31: time runs backwards by 1 ms"},
        BadFile{"TimeJumpsBeyondATick", WithU32(GoodFile(), 32, EVENT_NO_TIMER_MS + 1),
                "time record at byte 31: time jumps by 600001 ms"},
        BadFile{"FrameTimeJumps", WithU32(GoodFile(), 55, 0x80000000u),
                "frame record at byte 54: time runs backwards"}),
    [](const ::testing::TestParamInfo<BadFile>& caseInfo) {
        // The name becomes part of the test's name, so it has to be unique and made of letters,
        // digits or underscores.
        return std::string(caseInfo.param.name);
    });

TEST_F(EvtRecTest, AGoodFileIsAcceptedAndABadOneStartsNothing) {
    std::vector<uint8_t> good = GoodFile();
    char error[160] = "";
    EXPECT_TRUE(EvtRecCheckFile(good.data(), good.size(), error, sizeof(error))) << error;
    // The limit itself is still valid; the case TimeJumpsBeyondATick is one millisecond above it.
    std::vector<uint8_t> longest = WithU32(good, 32, EVENT_NO_TIMER_MS);
    EXPECT_TRUE(EvtRecCheckFile(longest.data(), longest.size(), error, sizeof(error))) << error;
    // A quit is fine as the last record, and the file above shows that it may also be absent.
    std::vector<uint8_t> quitLast = RecAppend(good, {EVENT_QUIT | 0x80});
    EXPECT_TRUE(EvtRecCheckFile(quitLast.data(), quitLast.size(), error, sizeof(error))) << error;

    std::string path = m_dir + "/bad.rtve";
    // Leaves 56 bytes, so the frame record at 54 has only 2 of its 5.
    WriteFile(path, Cut(good, 3));
    EXPECT_FALSE(EventContextStartPlayback(OnRecCreate, Wide(path).c_str(), error, sizeof(error)));
    EXPECT_NE(std::string(error).find("Invalid playback file '" + path + "': cut off at byte"),
              std::string::npos)
        << error;
    // The refusal has to come before a context is made, so none may be left behind.
    EXPECT_EQ(EventContextCount(), 0u);
    EXPECT_FALSE(EventContextStartPlayback(OnRecCreate, Wide(m_dir + "/missing.rtve").c_str(),
                                           error, sizeof(error)));
    EXPECT_NE(std::string(error).find("Failed to open playback file"), std::string::npos) << error;
}

// Records go into a queue in their in-memory form: the post's target id
// becomes the registered handler again; a record cut off stays unconsumed.
// A post whose target module registers it only once the replay runs (as
// the network client does when it starts) still reaches that target: the
// whole file is queued before any module has started.
constexpr uint32_t LATE_TARGET_ID = 0x7465737b;
// Handles posts for the whole context, so it has to pass over those meant for another target. The
// header's target is compared as a pointer, which works only if the replay has turned the id from
// the file into this function.
void EvtRecLateTarget(const EventInfo* info, const void* payload) {
    EventPostHdr hdr;
    std::memcpy(&hdr, payload, sizeof(hdr));
    if (hdr.target != EvtRecLateTarget)
        return;
    const auto* data = static_cast<const uint8_t*>(payload) + sizeof(hdr);
    Seen seen{EVENT_POST, (info->flags & EVENT_INFO_COPY) != 0, {data, data + hdr.bytes}};
    seen.payload.push_back(uint8_t(hdr.code));
    s_run->state.Change([&] { s_run->seen.push_back(seen); });
}
// The registration happens here, after the playback was started, and not in SetUp as for Log; this
// timing is what the test is about.
void OnLateTargetCreate(const EventInfo*, const void*) {
    EventRegisterPostTarget(LATE_TARGET_ID, EvtRecLateTarget);
    EventRegisterHandler(EVENT_POST, EvtRecLateTarget, 0);
    EventRegisterHandler(EVENT_QUIT, OnQuitSeen, -1);
}

TEST_F(EvtRecTest, APostToATargetRegisteredDuringTheReplayReachesIt) {
    CEvtRec record;
    const EventCreateHdr create{132223104000000000ull, 1000, 0};
    record.Append(EVENT_CREATE, sizeof(create), &create, false);
    // The same layout as the post in GoodFile, with code 9 and the target id written low byte
    // first. The id has no handler yet when the file is written or opened.
    const uint8_t post[] = {9,
                            0,
                            0,
                            0,
                            uint8_t(LATE_TARGET_ID),
                            uint8_t(LATE_TARGET_ID >> 8),
                            uint8_t(LATE_TARGET_ID >> 16),
                            uint8_t(LATE_TARGET_ID >> 24),
                            3,
                            0,
                            0,
                            0,
                            'x',
                            'y',
                            'z'};
    record.Append(EVENT_POST, sizeof(post), post, true);
    const uint32_t ms = 16;
    record.Append(EVENT_TIME, sizeof(ms), &ms, true);
    // No quit is recorded and no frame counter is registered, so this run ends because its replay
    // is exhausted.
    record.Append(EVENT_FRAME, sizeof(ms), &ms, true);
    const std::string path = m_dir + "/late.rtve";
    ASSERT_TRUE(record.WriteFile(Wide(path).c_str()));

    RecordedRun replay;
    s_run = &replay;
    EventOsReset();
    char error[256] = "";
    ASSERT_TRUE(
        EventContextStartPlayback(OnLateTargetCreate, Wide(path).c_str(), error, sizeof(error)))
        << error;
    RunToEnd(&replay);
    ASSERT_EQ(replay.seen.size(), 1u);
    EXPECT_TRUE(replay.seen[0].copy);
    // The three data bytes, then the code that the handler appends.
    EXPECT_EQ(replay.seen[0].payload, (std::vector<uint8_t>{'x', 'y', 'z', 9}));
}

TEST_F(EvtRecTest, RecordsBecomeQueueMessagesWithTheirTargetsResolved) {
    std::vector<uint8_t> good = GoodFile();
    // The post starts at 36; 3 bytes of id and size word and 4 bytes of code come before its
    // target id, which therefore takes bytes 43 to 46. GoodFile leaves it 0, and here it becomes
    // the id that SetUp registered for Log.
    good[36 + 3 + 4] = uint8_t(TARGET_ID);
    good[36 + 3 + 5] = uint8_t(TARGET_ID >> 8);
    good[36 + 3 + 6] = uint8_t(TARGET_ID >> 16);
    good[36 + 3 + 7] = uint8_t(TARGET_ID >> 24);
    CEvtQueue queue;
    size_t consumed = 0;
    size_t body = good.size() - EVT_REC_HEADER_BYTES;
    EXPECT_TRUE(
        EvtRecWriteRecords(&queue, good.data() + EVT_REC_HEADER_BYTES, body - 2, &consumed));
    EXPECT_EQ(consumed, body - 5);  // the frame record is incomplete
    CEvtQueueReader reader(&queue);
    uint32_t id, bytes;
    bool source;
    std::vector<uint32_t> ids;
    while (const void* payload = reader.Next(&id, &bytes, &source)) {
        ids.push_back(id);
        EXPECT_TRUE(source);
        if (id == EVENT_POST) {
            EventPostHdr hdr;
            // In the queue the header holds a pointer in place of the 4-byte id, so the data is
            // found after sizeof(hdr) and not after the 12 bytes of the file form.
            std::memcpy(&hdr, payload, sizeof(hdr));
            EXPECT_EQ(hdr.code, 7u);
            EXPECT_EQ(hdr.target, &Log);
            ASSERT_EQ(hdr.bytes, 3u);
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(payload) + sizeof(hdr), "abc", 3), 0);
        }
    }
    // The frame is missing from the list, so a record that is cut off leaves nothing in the queue.
    EXPECT_EQ(ids, (std::vector<uint32_t>{EVENT_CREATE, EVENT_TIME, EVENT_POST}));
}

}  // namespace
