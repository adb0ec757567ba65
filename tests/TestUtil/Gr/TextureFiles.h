// Test helper: image files for the texture loaders, written by our own
// code (uncompressed 32-bit TGA, rows from the top; DDS cube maps) into a temporary folder
// that goes with the helper.
#pragma once

#include "Base/Os/OsPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A TGA file of w x h ARGB 8888 pixels (row-major from the top).
inline std::vector<uint8_t> TgaFile(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(h));
    out.push_back(uint8_t(h >> 8));
    out.push_back(32);
    out.push_back(0x28);  // eight alpha bits, top-left origin
    for (uint32_t p : argb)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(p >> (8 * b)));
    return out;
}

// A DDS cube map of six w x w ARGB 8888 faces, one level each; argb holds
// the faces one after the other, each row-major from the top.
inline std::vector<uint8_t> DdsCubeFile(uint32_t w, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> out(128, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out[at + b] = uint8_t(v >> (8 * b));
    };
    put(0, 0x20534444);  // "DDS "
    put(4, 124);
    put(8, 0x100f);  // caps, height, width, pitch, pixel format
    put(12, w);
    put(16, w);
    put(20, 4 * w);
    put(76, 32);
    put(80, 0x41);  // colour with alpha
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000);
    put(108, 0x1008);
    put(112, 0xFE00);  // a cube with all six faces
    for (uint32_t p : argb)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(p >> (8 * b)));
    return out;
}

// w x h pixels whose every value is distinct and opaque.
inline std::vector<uint32_t> TgaPattern(uint32_t w, uint32_t h, uint32_t seed = 0) {
    std::vector<uint32_t> out(size_t(w) * h);
    for (uint32_t i = 0; i < out.size(); ++i)
        out[i] = 0xFF000000 | (i * 2654435761u + seed) >> 8;
    return out;
}

class CTextureDir {
public:
    CTextureDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vhtexXXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_native = pattern;
    }
    ~CTextureDir() {
        if (!m_native.empty())
            std::filesystem::remove_all(m_native);
    }
    CTextureDir(const CTextureDir&) = delete;
    CTextureDir& operator=(const CTextureDir&) = delete;

    const std::string& Native() const {
        return m_native;
    }
    std::u16string Path(const char* name) const {
        char16_t out[4096];
        EXPECT_TRUE(OsPathFromNative(out, (m_native + "/" + name).c_str(), 4096));
        return out;
    }
    std::u16string Put(const char* name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(m_native + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return Path(name);
    }

private:
    std::string m_native;
};
