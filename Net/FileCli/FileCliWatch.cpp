// The download watch (see FileCliWatch.h).
#include "Net/FileCli/FileCliWatch.h"

#include <cstdio>

namespace {

uint32_t Finished(const FileCliProgress& progress) {
    return progress.bloatIndex + progress.downloadIndex;
}

// The three values form one baseline and must move together, or bytes and time would be measured
// over different spans.
void NewWindow(FileCliWatch* watch, uint32_t nowMs, const FileCliProgress& progress) {
    watch->windowStartMs = nowMs;
    watch->windowBytes = progress.bytesReceived;
    watch->finished = Finished(progress);
}

}  // namespace

void FileCliWatchStart(FileCliWatch* watch, uint32_t nowMs, const FileCliProgress& progress,
                       uint32_t serverLosses) {
    NewWindow(watch, nowMs, progress);
    watch->firstLosses = serverLosses;
    watch->lastWindowBytes = 0;
}

EFileCliWatch FileCliWatchCheck(FileCliWatch* watch, uint32_t nowMs,
                                const FileCliProgress& progress, uint32_t serverLosses) {
    // Tested before progress, so finished files do not hide drops. The starting count stays put
    // when a window restarts, so losses add up over the whole watch.
    if (serverLosses - watch->firstLosses >= watch->maxServerLosses)
        return FILECLI_WATCH_SERVER_DROPPED;
    // A finished file restarts the window early; speed is judged only over a full window in which
    // none finished.
    if (Finished(progress) != watch->finished) {
        NewWindow(watch, nowMs, progress);
        return FILECLI_WATCH_GOING;
    }
    // The unsigned difference stays right when the millisecond clock wraps.
    if (nowMs - watch->windowStartMs < watch->timeoutMs)
        return FILECLI_WATCH_GOING;
    uint32_t bytes = progress.bytesReceived - watch->windowBytes;
    // Kept for FileCliWatchDescribe, which runs after the verdict.
    watch->lastWindowBytes = bytes;
    if (!bytes)
        return FILECLI_WATCH_NO_PROGRESS;
    // With a minimum of 4000 bytes/s, 30000 bytes in 10000 ms compare as 30000000 < 40000000: too
    // slow. The products need 64 bits.
    if (uint64_t(bytes) * 1000 <
        uint64_t(watch->minBytesPerSecond) * (nowMs - watch->windowStartMs))
        return FILECLI_WATCH_TOO_SLOW;
    // Starting afresh keeps an early burst from covering a later stall.
    NewWindow(watch, nowMs, progress);
    return FILECLI_WATCH_GOING;
}

void FileCliWatchDescribe(const FileCliWatch& watch, EFileCliWatch result, char* text,
                          unsigned chars) {
    unsigned seconds = watch.timeoutMs / 1000;
    switch (result) {
        case FILECLI_WATCH_NO_PROGRESS:
            snprintf(text, chars, "no progress for %u s; the server may lack a file", seconds);
            break;
        case FILECLI_WATCH_TOO_SLOW:
            snprintf(text, chars, "too slow: %u bytes in %u s, below the minimum of %u bytes/s",
                     watch.lastWindowBytes, seconds, watch.minBytesPerSecond);
            break;
        case FILECLI_WATCH_SERVER_DROPPED:
            snprintf(text, chars, "the server was dropped %u times for misbehaving",
                     watch.maxServerLosses);
            break;
        default:
            snprintf(text, chars, "going");
            break;
    }
}
