// Test helper: the seed corpus of a fuzz target (fuzz/corpus/<target>/),
// which the unit tests replay without libFuzzer, and the check that holds a
// corpus made by a test's own writer to that writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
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

// Checks that fuzz/corpus/<target>/ holds exactly the named seeds, byte for
// byte; with VH_UPDATE_GOLDEN=1 in the environment writes them instead.
inline void FuzzCorpusCheckSeeds(const char* target,
                                 const std::map<std::string, std::vector<uint8_t>>& seeds) {
    const std::filesystem::path folder =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path() / "fuzz" / "corpus" /
        target;
    if (std::getenv("VH_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds) {
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ASSERT_TRUE(out.good()) << name;
        }
        return;
    }
    for (const auto& [name, bytes] : seeds) {
        std::ifstream in(folder / name, std::ios::binary);
        ASSERT_TRUE(in) << "no seed " << name << " (VH_UPDATE_GOLDEN=1 writes them)";
        std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << name << " (VH_UPDATE_GOLDEN=1 writes the seeds)";
    }
    EXPECT_EQ(FuzzCorpus(target).size(), seeds.size()) << "seeds in fuzz/corpus/" << target;
}
