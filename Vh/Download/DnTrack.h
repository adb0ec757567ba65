// The download's progress tracker: turns the file client's counters into a
// smooth progress value 0..4096, a byte rate, a display state and a count of
// files remaining, for the splash, the headless log lines, the loading
// screen and the store.
//
// Invariants:
// - The value never moves backwards between DnTrackBegin calls, and never
//   moves while the waiting mark is set or the file client is busy.
// - The file client's counters are read without a common lock, so they may
//   race one another (a file counted as finished before it is counted as
//   received): such differences are clamped, never asserted.
// - While tracking, the archive commits at most every 5 s instead of after
//   every change.
#pragma once

#include "Net/FileCli/FileCli.h"

#include <cstdint>

constexpr uint32_t DNTRACK_MAX = 4096;

// Marks.
constexpr uint32_t DNTRACK_WAITING = 0x1;         // progress starts with a request that begins it
constexpr uint32_t DNTRACK_LOADING_SCREEN = 0x2;  // the loading screen shows the progress

// Display states of DnTrackPoll.
enum EDnTrackDisplay : uint32_t {
    DNTRACK_DISPLAY_CONNECTING = 0,
    DNTRACK_DISPLAY_DOWNLOADING = 2,
    DNTRACK_DISPLAY_DECOMPRESSING = 3,
    DNTRACK_DISPLAY_DONE = 4,
    DNTRACK_DISPLAY_FAILED = 5,
};

struct DnTrackPollResult {
    uint32_t signature;  // changes whenever anything shown changes
    uint32_t percent;    // 0..100
    uint32_t value;      // 0..4096
    uint32_t displayState;
    uint32_t bytes;          // received since DnTrackBegin
    uint32_t rate;           // bytes per second
    int32_t filesRemaining;  // -1: unknown
};

// Restarts tracking: automatic commits off (pending changes committed once),
// the marks set, the file client polled and its progress taken as the start.
void DnTrackBegin(bool waiting, bool loadingScreen);
// As DnTrackBegin, from the given progress record, touching neither the
// archive nor the file client.
void DnTrackReset(bool waiting, bool loadingScreen, const FileCliProgress& snapshot);
// Automatic commits on again, marks cleared.
void DnTrackEnd();
void DnTrackClearWaiting();
bool ITrackIsLoadingScreenActive();
uint32_t DnTrackGetValue();
// Bytes received since DnTrackBegin for states 2 and 3, else 0.
uint32_t DnTrackBytes(EFileCliState state, const FileCliProgress& progress);
// The next progress value for the file client's record.
uint32_t DnTrackEstimate(const FileCliProgress& progress);
DnTrackPollResult DnTrackPoll(EFileCliState state, const FileCliProgress& progress);

// The tracker's millisecond clock, the process clock (TimeGetRealMs); the
// download windows' animations and pacing read it too.
uint32_t DnTrackNow();
