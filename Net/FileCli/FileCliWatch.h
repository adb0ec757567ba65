// The download watch: decides when a download that is not finishing should
// be given up, from samples of the client's progress. It owns no clock and
// no thread: the caller passes the time of each sample.
//
// A download goes on while, in every window of the time-out, a file is
// finished or file data arrives at the minimum rate. Reconnects are no
// progress: the server may be dropped for cause only so many times.
#pragma once

#include "Net/FileCli/FileCli.h"

#include <cstdint>

enum EFileCliWatch : unsigned {
    FILECLI_WATCH_GOING = 0,
    FILECLI_WATCH_NO_PROGRESS = 1,     // nothing arrived for the time-out
    FILECLI_WATCH_TOO_SLOW = 2,        // data arrived below the minimum rate for the time-out
    FILECLI_WATCH_SERVER_DROPPED = 3,  // the server was dropped too often
};

constexpr uint32_t FILECLI_WATCH_STALL_MS = 30000;  // the time-out, unless a caller sets another
constexpr uint32_t FILECLI_WATCH_MIN_BYTES_PER_SECOND = 1024;
constexpr uint32_t FILECLI_WATCH_MAX_SERVER_LOSSES = 4;

struct FileCliWatch {
    uint32_t timeoutMs = FILECLI_WATCH_STALL_MS;
    uint32_t minBytesPerSecond = FILECLI_WATCH_MIN_BYTES_PER_SECOND;
    uint32_t maxServerLosses = FILECLI_WATCH_MAX_SERVER_LOSSES;

    // Sample state.
    uint32_t windowStartMs = 0;
    uint32_t windowBytes = 0;
    uint32_t finished = 0;  // files finished or received at the window's start
    uint32_t firstLosses = 0;
    uint32_t lastWindowBytes = 0;  // data of the window that ended the download
};

// Starts watching at nowMs.
void FileCliWatchStart(FileCliWatch* watch, uint32_t nowMs, const FileCliProgress& progress,
                       uint32_t serverLosses);
// One sample; FILECLI_WATCH_GOING or the reason to give up.
EFileCliWatch FileCliWatchCheck(FileCliWatch* watch, uint32_t nowMs,
                                const FileCliProgress& progress, uint32_t serverLosses);
// One line naming why the download was given up.
void FileCliWatchDescribe(const FileCliWatch& watch, EFileCliWatch result, char* text,
                          unsigned chars);
