// The progress tracker: estimator, byte rate and display state.
#include "Vh/Download/DnTrack.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/Download.h"

namespace {

constexpr uint32_t RATE_SAMPLES = 8;
constexpr uint32_t PRIOR_FILE_BYTES = 15360;
constexpr uint32_t PRIOR_FILES = 32;
// Added once while whole files remain, not once per file.
constexpr uint32_t FILE_OVERHEAD_BYTES = 131072;
constexpr uint32_t COMMIT_INTERVAL_MS = 5000;
constexpr uint32_t PACE_MS = 10;  // files finish no faster than one per 10 ms in the estimate

struct RateSample {
    uint32_t bytes;
    uint32_t ms;
};

struct Track {
    uint32_t marks = 0;
    FileCliProgress snapshot{};
    uint32_t lastBloatIndex = 0;
    uint32_t lastTime = 0;
    uint32_t skipped = 0;
    // Received bytes already spent on steps of value; the surplus waits for a later step.
    uint32_t consumed = 0;
    uint32_t value = 0;
    uint32_t lastCommit = 0;
    RateSample samples[RATE_SAMPLES] = {};
    // Newest sample; tail, always the slot after it, is overwritten next.
    uint32_t head = RATE_SAMPLES - 1;
    uint32_t tail = 0;
};

Track s_track;
uint32_t Now() {
    return TimeGetRealMs();
}

// a - b, or 0 when the counters raced and b is ahead.
uint32_t Sub(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

// Does nothing while no archive is open, so tracking also works without one.
void SetAutoCommit(bool on) {
    if (DnArchiveIsOpen())
        DnArchiveSetAutoCommit(on);
}

}  // namespace

uint32_t DnTrackNow() {
    return Now();
}

// The fresh Track also empties the rate ring. Taking lastBloatIndex from the snapshot keeps files
// finished earlier from counting against the pacing.
void DnTrackReset(bool waiting, bool loadingScreen, const FileCliProgress& snapshot) {
    s_track = Track{};
    s_track.marks = (waiting ? DNTRACK_WAITING : 0) | (loadingScreen ? DNTRACK_LOADING_SCREEN : 0);
    s_track.snapshot = snapshot;
    s_track.lastBloatIndex = snapshot.bloatIndex;
    s_track.lastTime = Now();
    s_track.lastCommit = s_track.lastTime;
}

// The poll comes before the read, so what it brings in belongs to the starting point and not to
// the progress.
void DnTrackBegin(bool waiting, bool loadingScreen) {
    SetAutoCommit(false);
    FileCliPoll();
    FileCliProgress progress{};
    FileCliGetProgress(&progress);
    DnTrackReset(waiting, loadingScreen, progress);
}

void DnTrackEnd() {
    SetAutoCommit(true);
    s_track.marks = 0;
}

void DnTrackClearWaiting() {
    s_track.marks &= ~DNTRACK_WAITING;
}

bool ITrackIsLoadingScreenActive() {
    return (s_track.marks & DNTRACK_LOADING_SCREEN) != 0;
}

// The value last stored by DnTrackEstimate; the fixed result DnTrackPoll gives while download is
// disabled is not stored here.
uint32_t DnTrackGetValue() {
    return s_track.value;
}

uint32_t DnTrackBytes(EFileCliState state, const FileCliProgress& progress) {
    if (state != FILECLI_STATE_CONNECTED && state != FILECLI_STATE_COMPLETE)
        return 0;
    return Sub(progress.bytesReceived, s_track.snapshot.bytesReceived);
}

uint32_t DnTrackEstimate(const FileCliProgress& progress) {
    Track& t = s_track;
    if ((t.marks & DNTRACK_WAITING) || progress.busy)
        return t.value;
    // Only this sets the full value; the loop below stops at 4095. Once full, the value stays so
    // until the next reset, even if the file count grows.
    if (progress.bloatIndex >= progress.totalFileCount)
        t.value = DNTRACK_MAX;
    if (t.value == DNTRACK_MAX)
        return t.value;

    // Average file size so far, blended with a prior while few files came.
    uint32_t n = Sub(Sub(progress.downloadIndex, progress.skippedCount),
                     Sub(t.snapshot.downloadIndex, t.snapshot.skippedCount));
    uint64_t received = Sub(progress.bytesReceived, t.snapshot.bytesReceived);
    uint64_t average = PRIOR_FILE_BYTES;
    if (n) {
        average = Sub(uint32_t(received), progress.fileBytesReceived) / n;
        // With 8 files averaging 40000 bytes this gives (40000 * 8 + 15360 * 24) / 32 = 21520;
        // from 32 files on the measured average stands alone.
        if (n < PRIOR_FILES)
            average = (average * n + uint64_t(PRIOR_FILE_BYTES) * (PRIOR_FILES - n)) / PRIOR_FILES;
    }

    // Bytes still to come: the files not yet received, and the rest of the
    // one in flight.
    uint32_t inFlight =
        progress.downloadIndex != progress.totalFileCount && progress.fileBytesExpected ? 1 : 0;
    uint32_t remainingFiles = Sub(progress.totalFileCount, progress.downloadIndex + inFlight);
    uint64_t remaining = remainingFiles * average + (remainingFiles ? FILE_OVERHEAD_BYTES : 0) +
                         Sub(progress.fileBytesExpected, progress.fileBytesReceived);

    // Files that finish faster than the pacing allows leave the ceiling
    // instead of making the bar jump.
    uint32_t now = Now();
    // 25 ms allow 2 files; if 5 finished, 3 go to skipped. The signed difference survives a wrap
    // of the clock.
    uint32_t ticks = uint32_t(int32_t(now - t.lastTime) > 0 ? (now - t.lastTime) / PACE_MS : 0);
    uint32_t finished = Sub(progress.bloatIndex, t.lastBloatIndex);
    if (finished > ticks)
        t.skipped += finished - ticks;
    t.lastBloatIndex = progress.bloatIndex;
    t.lastTime = now;

    uint64_t end = DNTRACK_MAX;
    uint32_t w = Sub(Sub(progress.totalFileCount, t.skipped), t.snapshot.bloatIndex);
    if (w) {
        // The extra 1 lets the bar move through the file now being worked on: with 4 of 10 files
        // finished and none skipped, end is (5 * 4096 + 5) / 10 = 2048.
        uint64_t done =
            uint64_t(Sub(Sub(progress.bloatIndex, t.skipped), t.snapshot.bloatIndex)) + 1;
        end = (done * DNTRACK_MAX + w / 2) / w;
    }

    while (t.value < DNTRACK_MAX - 1) {
        uint64_t available = received > t.consumed ? received - t.consumed : 0;
        uint64_t steps = DNTRACK_MAX - 1 - t.value;
        // Spreads all unspent and expected bytes evenly over the steps left, rounded up: 4095000
        // bytes over 4095 steps cost 1000 each. When both are 0 a step is free, and the value
        // climbs to end or 4095.
        uint64_t step = (available + remaining + steps - 1) / steps;
        if (available < step || t.value >= end)
            break;
        t.consumed += uint32_t(step);
        ++t.value;
    }
    return t.value;
}

DnTrackPollResult DnTrackPoll(EFileCliState state, const FileCliProgress& progress) {
    Track& t = s_track;
    DnTrackPollResult r{};
    r.filesRemaining = -1;
    bool waiting = (t.marks & DNTRACK_WAITING) != 0;
    if (!DownloadIsEnabled()) {
        r.percent = waiting ? 0 : 100;
        r.value = waiting ? 0 : DNTRACK_MAX;
        r.displayState = DNTRACK_DISPLAY_DONE;
        r.signature = r.percent;
        return r;
    }
    uint32_t now = Now();
    if (int32_t(now - t.lastCommit) >= int32_t(COMMIT_INTERVAL_MS)) {
        SetAutoCommit(false);  // commits what is pending
        t.lastCommit = now;
    }
    r.value = DnTrackEstimate(progress);
    // Rounds down, so 100 appears only at the full value; 4095 still gives 99.
    r.percent = r.value * 100 / DNTRACK_MAX;

    // Rate ring: a new sample whenever more bytes arrived.
    uint32_t bytes = Sub(progress.bytesReceived, t.snapshot.bytesReceived);
    if (bytes > t.samples[t.head].bytes) {
        t.head = t.tail;
        t.samples[t.head] = RateSample{bytes, now};
        t.tail = (t.tail + 1) % RATE_SAMPLES;
    }
    uint64_t byteSum = 0, timeSum = 0;
    uint32_t count = 0;
    // Walks neighbouring samples from oldest to newest, at most seven intervals. A stored sample
    // has more than 0 bytes, so 0 marks an unused slot; a rate needs two samples.
    for (uint32_t i = t.tail; i != t.head; i = (i + 1) % RATE_SAMPLES) {
        const RateSample& a = t.samples[i];
        const RateSample& b = t.samples[(i + 1) % RATE_SAMPLES];
        if (!a.bytes)
            continue;
        byteSum += Sub(b.bytes, a.bytes);
        timeSum += uint32_t(b.ms - a.ms);
        ++count;
    }
    uint32_t rate = 0;
    if (count) {
        uint64_t since = uint32_t(now - t.samples[t.head].ms);
        uint64_t twice = 2 * timeSum / count;
        // Lets the rate sink during a stall: three 1000 ms intervals with 300000 bytes give 100000
        // per second, but 5000 ms after the last sample timeSum grows by 3000 and the rate halves.
        if (since > twice)
            timeSum += since - twice;
        rate = timeSum ? uint32_t((byteSum * 1000 + timeSum / 2) / timeSum) : 0;
    }

    switch (state) {
        case FILECLI_STATE_RESOLVING:
        case FILECLI_STATE_CONNECTING:
            r.displayState = DNTRACK_DISPLAY_CONNECTING;
            break;
        case FILECLI_STATE_CONNECTED:
        case FILECLI_STATE_COMPLETE:
            r.bytes = bytes;
            r.rate = rate;
            // Files are received first and finished after that. With both complete, the value can
            // still be short of full because waiting or busy froze it, which shows as connecting.
            if (progress.downloadIndex != progress.totalFileCount)
                r.displayState = DNTRACK_DISPLAY_DOWNLOADING;
            else if (progress.bloatIndex != progress.totalFileCount)
                r.displayState = DNTRACK_DISPLAY_DECOMPRESSING;
            else
                r.displayState =
                    r.value == DNTRACK_MAX ? DNTRACK_DISPLAY_DONE : DNTRACK_DISPLAY_CONNECTING;
            if (!waiting && !progress.busy)
                r.filesRemaining = int32_t(Sub(progress.totalFileCount, progress.bloatIndex));
            break;
        case FILECLI_STATE_CONNECT_FAILURE:
            r.displayState = DNTRACK_DISPLAY_FAILED;
            break;
        default:
            FATAL_SWITCH(state);
    }
    // The factor puts the percentage into the top seven bits: 2048 * 819200 is 50 << 25. The
    // display state sits below it from bit 22, and the other terms are added on.
    r.signature = (r.displayState << 22) + ((r.value * 819200u) & 0xFE000000u) + r.bytes + r.rate +
                  uint32_t(r.filesRemaining);
    return r;
}
