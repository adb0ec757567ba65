// Replays the seed corpus of the event-record fuzz target without libFuzzer.
#include "fuzz/EvtRecFuzz.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(EvtRecFuzzCorpus, SeedsAreCheckedCleanly) {
    LogQueue* quiet = LogQueueCreate(0);
    std::filesystem::path root =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    std::error_code error;
    unsigned files = 0;
    // With the error_code overload, a missing or unreadable corpus folder gives an iteration with
    // no entries instead of an exception, so no seed is checked.
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "fuzz" / "corpus" / "EvtRecFuzz", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
        EXPECT_TRUE(EvtRecFuzz::CheckOne(bytes.data(), bytes.size())) << entry.path();
        ++files;
    }
    // A folder that could not be opened leaves the count at zero, and without this check the test
    // would pass having replayed nothing.
    EXPECT_GT(files, 0u);
    LogQueueFree(quiet);
}
