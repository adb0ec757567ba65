// Shared helpers of the archive file layer tests: a fresh folder per test,
// paths in the layer's form, and deterministic contents.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using TestBytes = std::vector<uint8_t>;

// Contents of a test file: compressible (text-like) or random.
inline TestBytes TestContent(uint32_t bytes, uint32_t seed, bool compressible) {
    TestBytes data(bytes);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = compressible ? uint8_t('a' + (x >> 28) % 4) : uint8_t(x >> 24);
    }
    return data;
}

class ExeTestDir {
public:
    ExeTestDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vharchXXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_native = pattern;
    }
    ~ExeTestDir() {
        if (!m_native.empty())
            std::filesystem::remove_all(m_native);
    }
    std::string Native(const char* name) const { return m_native + "/" + name; }
    std::u16string Path(const char* name) const {
        char16_t out[4096];
        EXPECT_TRUE(OsPathFromNative(out, Native(name).c_str(), 4096));
        return out;
    }
    std::string Get(const char* name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const char* name, const std::string& bytes) const {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    void Patch(const char* name, uint64_t offset, uint8_t x) const {
        std::fstream f(Native(name), std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(std::streamoff(offset));
        char c = 0;
        f.read(&c, 1);
        f.seekp(std::streamoff(offset));
        c = char(c ^ x);
        f.write(&c, 1);
    }

private:
    std::string m_native;
};
