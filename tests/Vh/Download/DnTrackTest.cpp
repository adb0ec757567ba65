// The progress tracker on scripted file-client counters and a clock the test
// moves.
#include "Vh/Download/DnTrack.h"

#include "Vh/Download/Download.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

namespace {

// The tracker keeps its state outside the fixture, so each test starts with its own DnTrackReset
// and TearDown ends tracking. Records are built by hand and passed in, so no file client is
// needed.
class DnTrackTest : public ::testing::Test {
protected:
    void TearDown() override {
        DnTrackEnd();
        // One test switches downloading off; restoring it here also covers a test that stopped
        // early on a failure.
        DownloadSetEnabled(true);
    }
    // A record of `total` files of which `received` came and `finished`
    // were written, with bytes of data.
    static FileCliProgress Record(uint32_t total, uint32_t received, uint32_t finished,
                                  uint32_t bytes) {
        // The zeroed record leaves busy and the per-file byte counts at 0 unless a test sets them.
        FileCliProgress p{};
        p.totalFileCount = total;
        p.downloadIndex = received;
        p.bloatIndex = finished;
        p.bytesReceived = bytes;
        return p;
    }

    CTestClock m_clock{5000};
};

TEST_F(DnTrackTest, ProgressRisesWithTheBytesAndNeverGoesBack) {
    DnTrackReset(false, false, Record(0, 0, 0, 0));
    uint32_t last = 0;
    // 100 files of 20000 bytes, one every 50 ms.
    for (uint32_t n = 1; n <= 99; ++n) {
        m_clock.Advance(50);
        // Received and finished move together, so no file is waiting to be written. At n = 99 the
        // record holds 1980000 bytes and one file is still missing, which must keep the value
        // below DNTRACK_MAX.
        uint32_t value = DnTrackEstimate(Record(100, n, n, n * 20000));
        EXPECT_GE(value, last) << n;
        EXPECT_LT(value, DNTRACK_MAX) << n;
        last = value;
    }
    EXPECT_GT(last, DNTRACK_MAX / 2) << "99 of 100 files are more than half";
    m_clock.Advance(50);
    EXPECT_EQ(DnTrackEstimate(Record(100, 100, 100, 2000000)), DNTRACK_MAX);
    // Done stays done, whatever the counters say next.
    EXPECT_EQ(DnTrackEstimate(Record(101, 100, 100, 2000000)), DNTRACK_MAX);
}

TEST_F(DnTrackTest, WaitingAndBusyHoldTheValue) {
    // The first flag makes the tracker wait: counters that already show 5 of 10 files count for
    // nothing until DnTrackClearWaiting.
    DnTrackReset(true, false, Record(0, 0, 0, 0));
    m_clock.Advance(1000);
    EXPECT_EQ(DnTrackEstimate(Record(10, 5, 5, 500000)), 0u)
        << "waiting for the request that begins progress";
    DnTrackClearWaiting();
    FileCliProgress busy = Record(10, 5, 5, 500000);
    // The next two estimates differ only in this flag and the clock stands still between them, so
    // the 0 can come only from busy.
    busy.busy = 1;
    EXPECT_EQ(DnTrackEstimate(busy), 0u);
    EXPECT_GT(DnTrackEstimate(Record(10, 5, 5, 500000)), 0u);
}

TEST_F(DnTrackTest, FilesFinishingFasterThanThePacingDoNotJumpTheBar) {
    DnTrackReset(false, false, Record(0, 0, 0, 0));
    // Half the files (and half the bytes) all finish within the same 10 ms:
    // by bytes the bar could go to about half.
    m_clock.Advance(10);
    // The record claims 50 files and 5000000 bytes after 10 ms. The value must stay under a
    // twentieth of DNTRACK_MAX even so.
    uint32_t burst = DnTrackEstimate(Record(100, 50, 50, 50 * 100000));
    EXPECT_LT(burst, DNTRACK_MAX / 20)
        << "the excess files are counted as skipped, not as progress";
    // Paced finishing then moves it on.
    uint32_t last = burst;
    // Stops at 99 so that the rise comes from pacing and not from the jump to DNTRACK_MAX at
    // completion.
    for (uint32_t n = 51; n < 100; ++n) {
        m_clock.Advance(100);
        last = DnTrackEstimate(Record(100, n, n, n * 100000));
    }
    EXPECT_GT(last, burst);
}

TEST_F(DnTrackTest, CountersThatRaceAreClamped) {
    // The reset takes 5 files and 1000 bytes as the starting point for what is counted later.
    DnTrackReset(false, false, Record(10, 5, 5, 1000));
    m_clock.Advance(100);
    // Fewer bytes than at the start, more finished than received.
    FileCliProgress odd = Record(10, 4, 6, 500);
    odd.fileBytesReceived = 900;
    odd.fileBytesExpected = 100;
    uint32_t value = DnTrackEstimate(odd);
    EXPECT_LT(value, DNTRACK_MAX);
    DnTrackPollResult r = DnTrackPoll(FILECLI_STATE_CONNECTED, odd);
    // 500 bytes now less 1000 at the start would wrap to a huge unsigned number; the result has to
    // be 0 instead.
    EXPECT_EQ(r.bytes, 0u);
}

TEST_F(DnTrackTest, PollNamesTheDisplayStateAndTheFilesRemaining) {
    struct Case {
        EFileCliState state;
        FileCliProgress progress;
        uint32_t display;
        int32_t remaining;
    };
    // Files remaining is total less finished: 3 - 1 = 2 while downloading, 3 - 2 = 1 once all have
    // come but one is unwritten. While connecting or after a failure it is -1, even where the
    // record has a total of 3.
    const Case cases[] = {
        {FILECLI_STATE_RESOLVING, Record(0, 0, 0, 0), DNTRACK_DISPLAY_CONNECTING, -1},
        {FILECLI_STATE_CONNECTING, Record(3, 0, 0, 0), DNTRACK_DISPLAY_CONNECTING, -1},
        {FILECLI_STATE_CONNECTED, Record(3, 1, 1, 5000), DNTRACK_DISPLAY_DOWNLOADING, 2},
        {FILECLI_STATE_CONNECTED, Record(3, 3, 2, 9000), DNTRACK_DISPLAY_DECOMPRESSING, 1},
        {FILECLI_STATE_COMPLETE, Record(3, 3, 3, 9000), DNTRACK_DISPLAY_DONE, 0},
        {FILECLI_STATE_CONNECT_FAILURE, Record(3, 1, 1, 0), DNTRACK_DISPLAY_FAILED, -1},
    };
    for (const Case& c : cases) {
        // A fresh start for each row, because a finished download holds its value and the failure
        // row follows the complete one.
        DnTrackReset(false, false, Record(0, 0, 0, 0));
        m_clock.Advance(100);
        DnTrackPollResult r = DnTrackPoll(c.state, c.progress);
        EXPECT_EQ(r.displayState, c.display) << c.state << " " << c.progress.bloatIndex;
        EXPECT_EQ(r.filesRemaining, c.remaining) << c.state << " " << c.progress.bloatIndex;
        // The division rounds down, so 100 percent appears only at DNTRACK_MAX itself.
        EXPECT_EQ(r.percent, r.value * 100 / DNTRACK_MAX);
    }
}

TEST_F(DnTrackTest, RateFollowsTheSamplesAndFadesWhenBytesStop) {
    DnTrackReset(false, false, Record(0, 0, 0, 0));
    DnTrackPollResult r{};
    // 10000 bytes every 100 ms: 100000 bytes per second.
    for (uint32_t n = 1; n <= 10; ++n) {
        m_clock.Advance(100);
        r = DnTrackPoll(FILECLI_STATE_CONNECTED, Record(100, n, n, n * 10000));
    }
    EXPECT_EQ(r.rate, 100000u);
    EXPECT_EQ(r.bytes, 100000u);
    // Nothing for a second: the time since the last sample counts.
    m_clock.Advance(1000);
    // An average since the reset would be 100000 bytes over 2000 ms, exactly half the old rate,
    // and would fail the strict comparison. The rate has to fade faster than that.
    DnTrackPollResult later = DnTrackPoll(FILECLI_STATE_CONNECTED, Record(100, 10, 10, 100000));
    EXPECT_LT(later.rate, r.rate / 2);
    // Both polls carry the same counters, so the signature cannot depend on those alone.
    EXPECT_NE(later.signature, r.signature);
}

TEST_F(DnTrackTest, DisabledDownloadReportsDoneUnlessWaiting) {
    DownloadSetEnabled(false);
    DnTrackReset(false, false, Record(0, 0, 0, 0));
    DnTrackPollResult r = DnTrackPoll(FILECLI_STATE_RESOLVING, Record(0, 0, 0, 0));
    EXPECT_EQ(r.percent, 100u);
    EXPECT_EQ(r.displayState, DNTRACK_DISPLAY_DONE);
    // Waiting wins over the disabled download: the same poll that just gave 100 percent now gives
    // 0.
    DnTrackReset(true, true, Record(0, 0, 0, 0));
    EXPECT_TRUE(ITrackIsLoadingScreenActive());
    r = DnTrackPoll(FILECLI_STATE_RESOLVING, Record(0, 0, 0, 0));
    EXPECT_EQ(r.percent, 0u);
    EXPECT_EQ(r.value, 0u);
}

}  // namespace
