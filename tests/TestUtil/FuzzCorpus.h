// Test helper: the seed corpus of a fuzz target (fuzz/corpus/<target>/),
// which the unit tests replay without libFuzzer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<std::vector<uint8_t>> FuzzCorpus(const char* target) {
    // The repository root is two levels above tests/data.
    std::filesystem::path root =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    std::error_code error;
    std::vector<std::vector<uint8_t>> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "fuzz" / "corpus" / target, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}
