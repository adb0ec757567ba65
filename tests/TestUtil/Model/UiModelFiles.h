// Test helper: model files with interface images, written by our own code
// (chunked containers with an image chunk {u32 1, u32, u32 1, u32 offset}
// and a TGA image), and a data archive in a temporary folder, made the
// default archive, whose streams a test fills.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Riff.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/TextureFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The image chunk: the header, zeros up to `offset`, then the image.
inline std::vector<uint8_t> UiImageChunk(const std::vector<uint8_t>& image, uint32_t offset = 16,
                                         uint32_t version = 1) {
    std::vector<uint8_t> out;
    for (uint32_t word : {version, 0xDEADBEEFu, 1u, offset})
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(word >> (8 * b)));
    if (offset > out.size())
        out.resize(offset);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A chunked container of the type with the chunks in order.
inline std::vector<uint8_t> ModelFile(
    unsigned type, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* buffer = RiffLockChunkWrite(riff, id);
        for (uint8_t b : bytes)
            buffer->Add(b);
        RiffUnlockChunkWrite(riff, id);
    }
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    RiffClose(riff);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// A writable data archive in a temporary folder, the default while it lives.
// It ends the I/O layer with it unless told to leave it up (a harness whose
// event context runs on it ends it itself); one that ends it first stops a
// frame harness's game thread left by an earlier suite, whose context runs
// on that layer.
class CUiModelArchive {
public:
    enum EIo { IO_SHUTDOWN, IO_KEEP };
    explicit CUiModelArchive(EIo io = IO_SHUTDOWN) : m_io(io) {
        if (io == IO_SHUTDOWN)
            CGameThread::Stop();
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_dir.Path("data.dat").c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_archive) << error;
        if (m_archive)
            FileArchiveSetDefault(m_archive);
    }
    ~CUiModelArchive() {
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
        if (m_io == IO_SHUTDOWN)
            IoShutdown();
    }
    CUiModelArchive(const CUiModelArchive&) = delete;
    CUiModelArchive& operator=(const CUiModelArchive&) = delete;

    void Put(uint32_t fileId, uint8_t stream, const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleFrom(file));
    }
    // The stream's bytes; empty when it does not exist.
    std::vector<uint8_t> Get(uint32_t fileId, uint8_t stream) {
        if (!FileExists(m_archive, fileId, stream))
            return {};
        uint32_t error = 0;
        HFile file = FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_READ, &error);
        std::vector<uint8_t> out;
        uint32_t bytes = 0;
        if (const uint8_t* data = file ? FileLock(file, &bytes) : nullptr) {
            out.assign(data, data + bytes);
            FileUnlock(file, data);
        }
        if (file)
            HandleClose(HandleFrom(file));
        return out;
    }
    const CTextureDir& Dir() const {
        return m_dir;
    }
    // Closes the archive and moves its file to a
    // native path, e.g. beside a program that opens it as its own.
    bool MoveTo(const std::string& nativePath) {
        if (!m_archive)
            return false;
        HandleClose(HandleFrom(m_archive));
        m_archive = nullptr;
        return std::rename((m_dir.Native() + "/data.dat").c_str(), nativePath.c_str()) == 0;
    }

private:
    CTextureDir m_dir;
    HArchive m_archive = nullptr;
    EIo m_io;
};
