// Replays the seed corpus of the UTF-8 fuzz target without libFuzzer.
#include "fuzz/StrFuzz.h"
#include "tests/TestUtil/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(StrFuzzCorpus, Utf8SeedsKeepTheirChecks) {
    auto files = FuzzCorpus("StrUtf8Fuzz");
    EXPECT_FALSE(files.empty());
    for (const auto& f : files)
        EXPECT_TRUE(StrFuzz::Utf8One(f.data(), f.size()));
}
