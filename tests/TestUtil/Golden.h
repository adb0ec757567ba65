// Test helper: compares a text trace with its golden file under the source
// tree, line by line; with VH_UPDATE_GOLDEN set in the environment it
// writes the file instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The golden file `name`.txt in `folder` (relative to the source root).
inline std::string GoldenPath(const char* folder, const char* name) {
    std::filesystem::path root =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path();
    return (root / folder / (std::string(name) + ".txt")).string();
}

inline void GoldenCompare(const std::string& path, const std::string& trace) {
    if (std::getenv("VH_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out << trace;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden trace " << path;
    std::stringstream want;
    want << in.rdbuf();
    std::istringstream a(want.str()), b(trace);
    std::string lineA, lineB;
    for (unsigned line = 1;; ++line) {
        bool moreA = bool(std::getline(a, lineA));
        bool moreB = bool(std::getline(b, lineB));
        ASSERT_EQ(moreA, moreB) << path << ": traces differ in length at line " << line;
        if (!moreA)
            break;
        ASSERT_EQ(lineA, lineB) << path << ": line " << line;
    }
}
