// The download watch on made-up progress samples: what a stalled, a
// trickling and a misbehaving server look like, and what keeps a download
// going.
#include "Net/FileCli/FileCliWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One made-up progress report: ms is the time it arrives, and bytes, finished and losses are
// running totals since the start, not amounts per step.
struct Sample {
    uint32_t ms;
    uint32_t bytes;
    uint32_t finished;
    uint32_t losses;
};

// Starts the watch at time 0 with zeroed progress and feeds it the samples in order, stopping at
// the first verdict other than GOING. That sample's time goes to endMs; if no sample ends the
// watch, endMs is 0, which is why the GOING cases expect 0.
EFileCliWatch Watch(const std::vector<Sample>& samples, uint32_t* endMs) {
    FileCliWatch watch;
    watch.timeoutMs = 10000;
    FileCliWatchStart(&watch, 0, FileCliProgress{}, 0);
    for (const Sample& s : samples) {
        FileCliProgress p{};
        p.bytesReceived = s.bytes;
        p.bloatIndex = s.finished;
        p.downloadIndex = s.finished;
        EFileCliWatch result = FileCliWatchCheck(&watch, s.ms, p, s.losses);
        if (result != FILECLI_WATCH_GOING) {
            *endMs = s.ms;
            return result;
        }
    }
    *endMs = 0;
    return FILECLI_WATCH_GOING;
}

TEST(FileCliWatch, EndsStalledTricklingAndMisbehavingDownloads) {
    struct Case {
        const char* name;
        std::vector<Sample> (*samples)();
        EFileCliWatch result;
        uint32_t endMs;
    };
    const Case cases[] = {
        {"steady data over minutes",
         [] {
             std::vector<Sample> v;
             for (uint32_t t = 0; t <= 600; ++t)
                 v.push_back({t * 1000, t * 50000, 0, 0});
             return v;
         },
         FILECLI_WATCH_GOING, 0},
        {"a file now and then",
         [] {
             std::vector<Sample> v;
             // The bytes stay at 100 while t / 9 rises every 9 s, inside the timeout of 10 s, so
             // finished files alone must keep a download going.
             for (uint32_t t = 0; t <= 100; ++t)
                 v.push_back({t * 1000, 100, t / 9, 0});
             return v;
         },
         FILECLI_WATCH_GOING, 0},
        {"nothing at all",
         [] {
             // At 9999 ms the watch still runs and at 10000 ms it ends, so the timeout counts as
             // reached when it is met exactly.
             return std::vector<Sample>{{5000, 0, 0, 0}, {9999, 0, 0, 0}, {10000, 0, 0, 0}};
         },
         FILECLI_WATCH_NO_PROGRESS, 10000},
        {"one byte every two seconds",
         [] {
             std::vector<Sample> v;
             // At 10 s only 5 bytes have come. The count does move, so this isn't a lack of
             // progress, but 1024 bytes/s would need 10240 bytes by then.
             for (uint32_t t = 0; t <= 100; t += 2)
                 v.push_back({t * 1000, t / 2, 0, 0});
             return v;
         },
         FILECLI_WATCH_TOO_SLOW, 10000},
        {"a reconnect is no progress",
         [] {
             std::vector<Sample> v;
             // The losses grow by one every 5 s and reach 4 at 20 s, where the watch ends although
             // the data never slows.
             for (uint32_t t = 0; t <= 100; ++t)
                 v.push_back({t * 1000, t * 50000, 0, t / 5});
             return v;
         },
         FILECLI_WATCH_SERVER_DROPPED, 20000},
    };
    for (const Case& c : cases) {
        uint32_t endMs = 0;
        EXPECT_EQ(Watch(c.samples(), &endMs), c.result) << c.name;
        EXPECT_EQ(endMs, c.endMs) << c.name;
    }
}

TEST(FileCliWatch, TheLineNamesWhatEndedIt) {
    FileCliWatch watch;
    watch.timeoutMs = 10000;
    watch.lastWindowBytes = 5;
    char text[200];
    FileCliWatchDescribe(watch, FILECLI_WATCH_TOO_SLOW, text, sizeof(text));
    EXPECT_EQ(std::string(text), "too slow: 5 bytes in 10 s, below the minimum of 1024 bytes/s");
    FileCliWatchDescribe(watch, FILECLI_WATCH_NO_PROGRESS, text, sizeof(text));
    EXPECT_EQ(std::string(text), "no progress for 10 s; the server may lack a file");
    FileCliWatchDescribe(watch, FILECLI_WATCH_SERVER_DROPPED, text, sizeof(text));
    EXPECT_EQ(std::string(text), "the server was dropped 4 times for misbehaving");
}

}  // namespace
