// Replays the seed corpus of the compression fuzz targets without libFuzzer.
#include "fuzz/CmpFuzz.h"

#include "Base/Rtl/Log.h"
#include "tests/TestUtil/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(CmpFuzzCorpus, DecompressSeedsRunClean) {
    LogQueue* quiet = LogQueueCreate(0);
    auto files = FuzzCorpus("CmpDecompressFuzz");
    // An empty corpus would skip the loop and pass without testing anything, so it counts as a
    // failure. EXPECT, unlike ASSERT, lets the test go on to LogQueueFree.
    EXPECT_FALSE(files.empty());
    for (const auto& f : files)
        EXPECT_TRUE(CmpFuzz::DecompressOne(f.data(), f.size()));
    LogQueueFree(quiet);
}

TEST(CmpFuzzCorpus, RoundTripSeedsRoundTrip) {
    auto files = FuzzCorpus("CmpRoundTripFuzz");
    // Without this check a corpus that yields no files would pass unnoticed.
    EXPECT_FALSE(files.empty());
    for (const auto& f : files)
        EXPECT_TRUE(CmpFuzz::RoundTripOne(f.data(), f.size()));
}
