// Replays the seed corpus of the compression fuzz targets without libFuzzer.
#include "fuzz/CmpFuzz.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> Corpus(const char* target) {
    // The repository root is two levels above tests/data.
    std::filesystem::path root = std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    std::error_code error;
    std::vector<std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(root / "fuzz" / "corpus" / target, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

}  // namespace

TEST(CmpFuzzCorpus, DecompressSeedsRunClean) {
    LogQueue* quiet = LogQueueCreate(0);
    auto files = Corpus("CmpDecompressFuzz");
    EXPECT_FALSE(files.empty());
    for (const auto& f : files)
        CmpFuzz::DecompressOne(f.data(), f.size());
    LogQueueFree(quiet);
}

TEST(CmpFuzzCorpus, RoundTripSeedsRoundTrip) {
    auto files = Corpus("CmpRoundTripFuzz");
    EXPECT_FALSE(files.empty());
    for (const auto& f : files)
        EXPECT_TRUE(CmpFuzz::RoundTripOne(f.data(), f.size()));
}
