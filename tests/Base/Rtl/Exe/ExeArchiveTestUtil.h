// Shared helpers of the archive file layer tests: a fresh folder per test,
// paths in the layer's form, and deterministic contents.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using TestBytes = std::vector<uint8_t>;

// A stream's bytes as the layer hands them out; nullopt when it is missing.
// *corrupt (when given): the bytes failed their check (none are handed out).
inline std::optional<TestBytes> ExeTestReadStream(ExeArchive* archive, uint32_t fileId,
                                                  bool* corrupt = nullptr) {
    ExeStream* opened = nullptr;
    if (!ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened))
        return std::nullopt;
    uint32_t bytes = 0;
    const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
    TestBytes result(data, data + bytes);
    if (corrupt)
        *corrupt = ExeArchiveFileIsCorrupt(opened);
    ExeFileUnlock(data);
    ExeArchiveFileRelease(archive, &opened);
    return result;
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
    std::string Native(const char* name) const {
        return m_native + "/" + name;
    }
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
