/*
 * Tests a logger that passes messages to open files and to queue readers, and sends errors and
 * fatals to stderr when no such sink is installed. Sinks are shared by the whole process, so the
 * tests close their files and free their readers; a leftover would shift handles or swallow the
 * stderr output of a later test. File tests compare bytes on disk, while queue tests create a
 * reader, log, and then drain it. The throttle tests also read through a queue but move time with
 * a test clock.
 */
#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogThrottle.h"

#include "Base/Rtl/Str.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends and UTF-8 bytes as they were written, so the comparisons are
    // exact.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Widens byte by byte without decoding, so the input has to be ASCII.
std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Reads everything the reader has waiting.
std::vector<std::pair<unsigned, std::u16string>> Drain(LogQueue* reader) {
    std::vector<std::pair<unsigned, std::u16string>> messages;
    unsigned severity;
    while (const char16_t* text = LogQueueRead(reader, &severity))
        messages.emplace_back(severity, text);
    // The read that returns null and ends the loop must also report LOG_QUEUE_NONE.
    EXPECT_EQ(severity, LOG_QUEUE_NONE);
    return messages;
}

// Gives each test a directory of its own, named after the process id and the test so that parallel
// runs do not collide. TearDown deletes it with everything in it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("VhLogTest-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
    }
    std::u16string WidePath(const char* name) const {
        return U16((m_dir / name).string());
    }

    std::filesystem::path m_dir;
};

}  // namespace

TEST_F(LogFileTest, OneFlushedLinePerMessage) {
    unsigned handle = LogOpenFile(WidePath("a.log").c_str());
    // Handles count from 1, which leaves 0 to report a failed open.
    ASSERT_EQ(handle, 1u);
    LogMsg(LOG_ERROR, "abc");
    // Flushed: readable while the file is still open.
    EXPECT_EQ(ReadFile(m_dir / "a.log"), "Error: abc\n");
    // %s takes text of the format's own width and %S the other one: UTF-16 for %s in this wide
    // format, but for %S in the narrow format below. The file receives UTF-8, so the two
    // characters here become two and three bytes.
    LogMsg(LOG_DEBUG, u"wide %s %d%%", u"\u00e9\u20ac", 5);
    LogMsg(LOG_PERF, "narrow %S", u"\u4e2d");
    // An empty text still has to produce a line with its prefix.
    LogMsg(LOG_FATAL, "%s", "");
    LogCloseFile(handle);
    EXPECT_EQ(ReadFile(m_dir / "a.log"),
              "Error: abc\n"
              "Debug: wide \xc3\xa9\xe2\x82\xac 5%\n"
              "Perf: narrow \xe4\xb8\xad\n"
              "Fatal: \n");
    LogMsg(LOG_ERROR, "after close");  // goes to stderr only
    EXPECT_EQ(ReadFile(m_dir / "a.log").find("after close"), std::string::npos);
}

// A handle is a position among the open files and not a lasting identity. Closing one file can
// therefore change the handle of another: b is opened as 2 but has to be closed as 1.
TEST_F(LogFileTest, CloseMovesTheLastFileIntoItsPlace) {
    unsigned a = LogOpenFile(WidePath("a.log").c_str());
    unsigned b = LogOpenFile(WidePath("b.log").c_str());
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    LogMsg(LOG_ERROR, "both");
    LogCloseFile(0);  // outside 1..count: ignored
    LogCloseFile(3);
    LogMsg(LOG_ERROR, "still both");
    LogCloseFile(1);  // closes a; b becomes handle 1
    LogMsg(LOG_ERROR, "only b");
    LogCloseFile(2);  // no longer valid
    LogMsg(LOG_ERROR, "b again");
    LogCloseFile(1);
    LogMsg(LOG_ERROR, "nobody");
    EXPECT_EQ(ReadFile(m_dir / "a.log"), "Error: both\nError: still both\n");
    EXPECT_EQ(ReadFile(m_dir / "b.log"),
              "Error: both\nError: still both\nError: only b\nError: b again\n");
}

TEST_F(LogFileTest, OpenReplacesAndFailsCleanly) {
    {
        // The enclosing scope closes this stream, so the old contents are on disk before the log
        // opens the same path.
        std::ofstream old(m_dir / "r.log");
        old << "old contents\n";
    }
    // A program path with backslashes reaches the system with slashes.
    std::u16string path = U16(m_dir.string()) + u"\\r.log";
    unsigned handle = LogOpenFile(path.c_str());
    ASSERT_EQ(handle, 1u);
    LogMsg(LOG_PERF, "new");
    LogCloseFile(handle);
    EXPECT_EQ(ReadFile(m_dir / "r.log"), "Perf: new\n");

    // The missing directory is not created, so the open answers 0. The overlong path below gets
    // the same answer.
    EXPECT_EQ(LogOpenFile(WidePath("missing/x.log").c_str()), 0u);
    std::u16string tooLong(5000, u'a');
    EXPECT_EQ(LogOpenFile(tooLong.c_str()), 0u);
    // Failed opens installed nothing: the next file is handle 1 again.
    handle = LogOpenFile(WidePath("s.log").c_str());
    EXPECT_EQ(handle, 1u);
    LogCloseFile(handle);
}

TEST(LogQueue, ReaderAtTailReadsLaterMessagesInOrder) {
    // A reader created with 0 starts behind whatever is queued, so its first read finds nothing.
    LogQueue* reader = LogQueueCreate(0);
    unsigned severity = 0;
    EXPECT_EQ(LogQueueRead(reader, &severity), nullptr);
    EXPECT_EQ(severity, LOG_QUEUE_NONE);
    LogMsg(LOG_DEBUG, "one %d", 1);
    LogMsg(LOG_ERROR, u"two %S", "2");
    auto messages = Drain(reader);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::make_pair(unsigned(LOG_DEBUG), std::u16string(u"one 1")));
    EXPECT_EQ(messages[1], std::make_pair(unsigned(LOG_ERROR), std::u16string(u"two 2")));
    // A drained reader stays usable and simply finds nothing until the next message.
    EXPECT_TRUE(Drain(reader).empty());
    EXPECT_EQ(LogQueueDropped(reader), 0u);
    LogQueueFree(reader);
}

TEST(LogQueue, MessagesAreKeptUntilEveryReaderPassedThem) {
    LogMsg(LOG_DEBUG, "before any reader");  // no reader: not held
    LogQueue* first = LogQueueCreate(0);
    LogQueue* second = LogQueueCreate(0);
    LogMsg(LOG_DEBUG, "m1");
    LogMsg(LOG_DEBUG, "m2");
    unsigned severity;
    // Each reader has its own position: first now stands at m2, while second still has m1 ahead of
    // it.
    EXPECT_EQ(std::u16string(LogQueueRead(first, &severity)), u"m1");

    // second has not read m1 yet: a reader from the head still finds it.
    LogQueue* fromHead = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    auto held = Drain(fromHead);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].second, u"m1");
    LogQueueFree(fromHead);

    // Once both passed m1 it is gone; m2 is still needed by first.
    EXPECT_EQ(std::u16string(LogQueueRead(second, &severity)), u"m1");
    fromHead = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    held = Drain(fromHead);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].second, u"m2");
    LogQueueFree(fromHead);

    // A reader created at the tail sees only what comes after it.
    LogQueue* late = LogQueueCreate(0);
    LogMsg(LOG_FATAL, "m3");
    auto lateMessages = Drain(late);
    ASSERT_EQ(lateMessages.size(), 1u);
    EXPECT_EQ(lateMessages[0].second, u"m3");
    // Both readers stopped after m1, so m2 and m3 are waiting for each of them; late's reads did
    // not take m3 away.
    EXPECT_EQ(Drain(first).size(), 2u);
    EXPECT_EQ(Drain(second).size(), 2u);
    LogQueueFree(late);
    LogQueueFree(second);
    LogQueueFree(first);

    // With the last reader gone nothing is held any more.
    LogQueue* fresh = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    EXPECT_TRUE(Drain(fresh).empty());
    LogQueueFree(fresh);
}

TEST(LogQueue, BoundedHistoryCountsDroppedMessages) {
    LogQueue* idle = LogQueueCreate(0);  // never reads, like the start-up reader
    LogQueue* busy = LogQueueCreate(0);  // keeps up
    // Five messages more than the queue holds, so a reader that never reads must lose exactly
    // five.
    const unsigned total = LOG_QUEUE_MAX_MESSAGES + 5;
    unsigned busyRead = 0;
    unsigned severity;
    for (unsigned i = 0; i < total; ++i) {
        LogMsg(LOG_DEBUG, "m%u", i);
        // Reading after each message keeps busy's backlog at one at the most, so the bound never
        // reaches it.
        if (LogQueueRead(busy, &severity))
            ++busyRead;
    }
    EXPECT_EQ(busyRead, total);
    EXPECT_EQ(LogQueueDropped(busy), 0u);

    const char16_t* text = LogQueueRead(idle, &severity);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"m5");  // the five oldest were dropped
    EXPECT_EQ(LogQueueDropped(idle), 5u);
    std::u16string kept = text;

    // The text handed out stays valid while the queue moves on.
    for (unsigned i = 0; i < 2 * LOG_QUEUE_MAX_MESSAGES; ++i)
        LogMsg(LOG_DEBUG, "flood");
    EXPECT_EQ(std::u16string(text), kept);

    auto rest = Drain(idle);
    EXPECT_EQ(rest.size(), LOG_QUEUE_MAX_MESSAGES);
    // After m5 was read, LOG_QUEUE_MAX_MESSAGES - 1 messages were still unread. The flood adds
    // twice the bound and the queue keeps one bound, so 2 x bound - 1 more are lost on top of the
    // first five.
    EXPECT_EQ(LogQueueDropped(idle), 5u + 2 * LOG_QUEUE_MAX_MESSAGES - 1);
    LogQueueFree(busy);
    LogQueueFree(idle);
}

TEST(LogQueue, LongMessagesAreCut) {
    LogQueue* reader = LogQueueCreate(0);
    std::string longText(3000, 'x');
    LogMsg(LOG_DEBUG, "%s", longText.c_str());
    std::u16string wideLong(3000, u'y');
    LogMsg(LOG_DEBUG, u"%s", wideLong.c_str());
    // Narrow text is formatted with room for LOG_MAX_CHARS characters of
    // any UTF-8 length.
    std::string accents;
    // 1500 characters of two bytes each. A limit counted in bytes would cut this text to about
    // half the characters expected below.
    for (int i = 0; i < 1500; ++i)
        accents += "\xc3\xa9";
    LogMsg(LOG_DEBUG, "%s", accents.c_str());
    auto messages = Drain(reader);
    ASSERT_EQ(messages.size(), 3u);
    // The longest message is one character short of LOG_MAX_CHARS, for narrow and wide formats
    // alike.
    EXPECT_EQ(messages[0].second, std::u16string(LOG_MAX_CHARS - 1, u'x'));
    EXPECT_EQ(messages[1].second, std::u16string(LOG_MAX_CHARS - 1, u'y'));
    EXPECT_EQ(messages[2].second, std::u16string(LOG_MAX_CHARS - 1, u'\u00e9'));
    LogQueueFree(reader);
}

TEST(LogQueue, ManyThreadsKeepTheirOrder) {
    LogQueue* reader = LogQueueCreate(0);
    constexpr int THREADS = 4;
    constexpr int EACH = 200;  // together below the queue's bound
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([t] {
            for (int i = 0; i < EACH; ++i)
                LogMsg(LOG_DEBUG, "%d %d", t, i);
        });
    }
    // Joining first makes the message count final; draining earlier could miss messages still to
    // be logged.
    for (std::thread& thread : threads)
        thread.join();
    auto messages = Drain(reader);
    ASSERT_EQ(messages.size(), size_t(THREADS * EACH));
    // next[t] is the counter expected from thread t. Threads may interleave in any way, but the
    // messages of one thread must arrive as 0, 1, 2 and so on without a gap.
    int next[THREADS] = {};
    for (const auto& message : messages) {
        const char16_t* end = nullptr;
        // The first call leaves end behind the thread number, and the second call reads the
        // counter from there.
        int t = StrToInt(message.second.c_str(), &end, 10);
        int i = StrToInt(end, nullptr, 10);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        EXPECT_EQ(i, next[t]++);
    }
    LogQueueFree(reader);
}

// ---------------------------------------------------------------------------
// Throttle

namespace {

class LogThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the throttle remembers outlives a test, so it is cleared here and again in
        // TearDown; otherwise an earlier message could suppress one of this test.
        LogThrottleClear();
        m_reader = LogQueueCreate(0);
    }
    void TearDown() override {
        LogQueueFree(m_reader);
        LogThrottleClear();
    }
    std::vector<std::pair<unsigned, std::u16string>> Logged() {
        return Drain(m_reader);
    }

    LogQueue* m_reader = nullptr;
    // The start is 4096 ms before the wrap, so a window of 10000 ms crosses it. Elapsed time has
    // to be taken modulo 2^32, or the window would end at the wrong moment.
    CTestClock m_clock{0xfffff000};  // close to the wrap of the 32-bit clock
};

// Two named arrays have different addresses even with equal text, which lets a test show that
// paths are compared by pointer. Two equal literals might share one address.
const char s_siteA[] = "Site/A.cpp";
const char s_siteACopy[] = "Site/A.cpp";

}  // namespace

TEST_F(LogThrottleTest, RepeatWithinTenSecondsIsDropped) {
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, "lost %d", 1);
    m_clock.Advance(LOG_THROTTLE_MS - 1);
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, "lost %d", 1);      // repeat: dropped
    LogMsgThrottled(LOG_ERROR, s_siteA, 11, "lost %d", 1);      // other line
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, "lost %d", 2);      // other text
    LogMsgThrottled(LOG_ERROR, s_siteACopy, 10, "lost %d", 1);  // other path (by address)
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, u"lost %d", 1);     // wide form, same text: repeat
    auto logged = Logged();
    // The first message and the three that differ in line, text or path address remain; the two
    // repeats are gone.
    ASSERT_EQ(logged.size(), 4u);
    for (const auto& message : logged)
        EXPECT_EQ(message.first, unsigned(LOG_PERF));  // throttled messages log at Perf

    m_clock.Advance(1);  // 10000 ms after the first: logs again, and the window restarts
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, "lost %d", 1);
    // The window runs from the message just logged, so a repeat 9999 ms later is still dropped.
    m_clock.Advance(LOG_THROTTLE_MS - 1);
    LogMsgThrottled(LOG_ERROR, s_siteA, 10, "lost %d", 1);
    logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, u"lost 1");
}

TEST_F(LogThrottleTest, TextIsNeverReusedAsAFormat) {
    // The finished text contains conversions of its own. If it were formatted a second time, %d
    // and %s would look for arguments that do not exist.
    LogMsgThrottled(LOG_DEBUG, s_siteA, 20, "%s", "100%d %s");
    LogMsgThrottled(LOG_DEBUG, s_siteA, 20, "%s", "100%d %s");
    auto logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].second, u"100%d %s");
}

TEST_F(LogThrottleTest, ClearForgetsWhatWasLogged) {
    LogMsgThrottled(LOG_ERROR, s_siteA, 30, "gone");
    LogMsgThrottled(LOG_ERROR, s_siteA, 31, "gone");
    LogThrottleClear();
    LogMsgThrottled(LOG_ERROR, s_siteA, 30, "gone");  // at once, in the window
    LogMsgThrottled(LOG_ERROR, s_siteA, 31, "gone");
    LogMsgThrottled(LOG_ERROR, s_siteA, 31, "gone");  // the rule holds again
    EXPECT_EQ(Logged().size(), 4u);
}

TEST_F(LogThrottleTest, LOG_THROTTLED_NamesTheCallSite) {
    // One call site in a loop gives the same path, line and text three times, so a single message
    // gets through.
    for (int i = 0; i < 3; ++i)
        LOG_THROTTLED(LOG_PERF, "slow frame");
    EXPECT_EQ(Logged().size(), 1u);
}

// ---------------------------------------------------------------------------
// Without sinks, and contract violations

TEST(LogStderr, ErrorsReachStderrWhenNoSinkIsInstalled) {
    ::testing::internal::CaptureStderr();
    LogMsg(LOG_ERROR, "boom %d", 7);
    LogMsg(LOG_FATAL, u"fatal %s", u"\u00e9");
    // Debug and Perf messages leave no trace on stderr, even with no other sink.
    LogMsg(LOG_DEBUG, "quiet");
    LogMsg(LOG_PERF, "quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: boom 7\nFatal: fatal \xc3\xa9\n");

    // A queue reader counts as a sink, so the same kind of error is now held for it and stderr
    // stays empty.
    LogQueue* reader = LogQueueCreate(0);
    ::testing::internal::CaptureStderr();
    LogMsg(LOG_ERROR, "held");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    LogQueueFree(reader);
}

TEST(LogDeathTest, ContractViolationsAssert) {
    // The upper bound is exclusive, so the number of types is itself the smallest value refused.
    EXPECT_DEATH(LogMsg(LOG_NUM_LOGTYPES, "x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    // The cast selects the narrow form; a bare nullptr would fit the wide one equally well.
    EXPECT_DEATH(LogMsg(LOG_ERROR, (const char*)nullptr), "format");
    EXPECT_DEATH(LogMsgThrottled(7, "p", 1, u"x"), "severity >= 0");
    unsigned severity;
    EXPECT_DEATH(LogQueueRead(nullptr, &severity), "node");
    EXPECT_DEATH(LogQueueFree(nullptr), "logQ");
}
