// Model file expansion through the file layer on a temporary archive: the
// streams a model file expands into, failed chunks reported and left out
// while the others are written, the two-call form, and what is no model.
#include "Engine/Model/MdlDecompress.h"

#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlUiImage.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// The failure messages print this id as six hex digits, so the log checks below look for 0x001234.
constexpr uint32_t FILE_ID = 0x1234;

// A unit square of two triangles sharing the edge 1-2. The class flags 0x30 come back twice: in
// the second word of the collision header chunk and as "flags 30" in the failure line.
Geometry OneQuad() {
    Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.normals.assign(4, {0, 0, 1});
    s.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    Geometry g;
    g.classFlags = 0x30;
    g.geosets = {s};
    return g;
}

// A chunk of a stream's container; empty when the stream or chunk is absent.
Bytes ChunkOf(const Bytes& stream, uint32_t id) {
    if (stream.empty())
        return {};
    HRiff riff = RiffOpenData(0, uint32_t(stream.size()), stream.data());
    if (!riff)
        return {};
    uint32_t bytes = 0;
    const uint8_t* data = RiffLockChunk(riff, id, &bytes);
    // For an absent chunk data is null, and bytes must then still be 0, so that the range is
    // empty.
    Bytes out(data, data + bytes);
    if (data)
        RiffUnlockChunk(riff, id);
    // The bytes were copied into out while the chunk was locked, so the result does not depend on
    // the closed container.
    RiffClose(riff);
    return out;
}

// Puts a 32-bit version in front of a payload. Expansion checks and drops it: version 1 payloads
// come out bare, while a version 2 chunk is expected to fail.
Bytes Versioned(uint32_t version, const Bytes& payload) {
    Bytes out;
    Put32(out, version);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(MdlDecompress, ExpandsIntoStreams) {
    CUiModelArchive archive;
    Geometry g = OneQuad();
    Bytes paths = NameTable({u"a.dds"});
    Bytes collision = {2, 0, 0, 0, 1, 0, 0, 0};
    // Only the 16 added bytes become 7; the first eight stay. This chunk carries no version prefix
    // and is expected back unchanged.
    collision.resize(24, 7);
    Bytes file = Container(
        2, {{3000, CompressedGeometry(g)}, {3003, Versioned(1, paths)}, {3002, collision}});
    EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), nullptr), 1u);
    Bytes stream2 = archive.Get(FILE_ID, MDL_STREAM_EXPANDED);
    Bytes stream11 = archive.Get(FILE_ID, MDL_STREAM_COLLISION);
    EXPECT_EQ(ChunkOf(stream2, MDL_CHUNK_GEOMETRY), ExpandedGeometry(g));
    EXPECT_EQ(ChunkOf(stream2, MDL_CHUNK_TEXTURE_PATHS), paths);
    // Three little-endian words: 1, the geometry's class flags 0x30, and 0.
    EXPECT_EQ(ChunkOf(stream11, MDL_CHUNK_COLLISION_HEADER),
              Bytes({1, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ChunkOf(stream11, MDL_CHUNK_COLLISION), collision);
    EXPECT_TRUE(archive.Get(FILE_ID, MDL_STREAM_UI_IMAGE).empty());
}

TEST(MdlDecompress, FailedChunksAreReportedAndLeftOut) {
    CUiModelArchive archive;
    Bytes geometry = CompressedGeometry(OneQuad());
    geometry.push_back(0);  // a byte after the last block
    Bytes badPaths = Versioned(2, {1, 2});
    // The good chunk 3004 comes after both bad ones, so its presence in the stream shows that a
    // failure does not stop the later chunks, though the call returns 0.
    Bytes file = Container(2, {{3000, geometry}, {3003, badPaths}, {3004, Versioned(1, {9})}});
    CLogCapture log;
    EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), nullptr), 0u);
    // The lines are drained once into a local copy, since each of the three checks must search the
    // whole log.
    auto lines = log.DrainText();
    auto has = [&](const std::string& text) {
        std::u16string want(text.begin(), text.end());
        for (const auto& line : lines)
            if (line == want)
                return true;
        return false;
    };
    char checksum[32];
    // Recomputes the logged checksum over the compressed chunk, the extra byte included. Each step
    // keeps 32 bits: a first byte of 1 gives 0xA20B56F5 ^ 1 ^ 4 = 0xA20B56F0, which shifted left
    // by one is 0x4416ADE0.
    uint32_t h = 0xA20B56F5;
    for (uint8_t c : geometry)
        h = (h ^ c ^ (uint32_t(c) << 2)) << 1;
    std::snprintf(checksum, sizeof checksum, "checksum %x", h);
    EXPECT_TRUE(has("Model Decomp failed on '0x001234' chunk 3000 size " +
                    std::to_string(geometry.size()) + " flags 30"));
    EXPECT_TRUE(has(checksum));
    // Size 6 is the four version bytes plus the two payload bytes.
    EXPECT_TRUE(has("Model Decomp failed on '0x001234' chunk 3003 size 6 flags 0"));
    Bytes stream2 = archive.Get(FILE_ID, MDL_STREAM_EXPANDED);
    EXPECT_TRUE(ChunkOf(stream2, MDL_CHUNK_GEOMETRY).empty());
    EXPECT_TRUE(ChunkOf(stream2, MDL_CHUNK_TEXTURE_PATHS).empty());
    EXPECT_EQ(ChunkOf(stream2, MDL_CHUNK_SOUND_PATHS), Bytes({9}));
    // The 12-byte collision header is written even though the geometry failed and the file has no
    // collision chunk.
    EXPECT_EQ(
        ChunkOf(archive.Get(FILE_ID, MDL_STREAM_COLLISION), MDL_CHUNK_COLLISION_HEADER).size(),
        12u);
}

TEST(MdlDecompress, InterfaceImagesTakeASecondCall) {
    CUiModelArchive archive;
    Bytes picture = UiImageChunk({1, 2, 3, 4}, 16);
    Bytes file =
        Container(5, {{3000, CompressedGeometry(OneQuad())}, {MDL_CHUNK_UI_IMAGE, picture}});
    // A non-null slot after the first call means work is left: the expanded stream exists, the
    // image stream does not. The second call gets the same bytes and slot, writes the images and
    // sets the slot back to null.
    void* slot = nullptr;
    EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), &slot), 1u);
    EXPECT_NE(slot, nullptr);
    EXPECT_FALSE(archive.Get(FILE_ID, MDL_STREAM_EXPANDED).empty());
    EXPECT_TRUE(archive.Get(FILE_ID, MDL_STREAM_UI_IMAGE).empty());
    EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), &slot), 1u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(archive.Get(FILE_ID, MDL_STREAM_UI_IMAGE).empty());

    // A plain model file releases its slot in the first call.
    Bytes plain = Container(2, {{3000, CompressedGeometry(OneQuad())}});
    // The slot is null again here and can be reused. The next file id keeps this file's streams
    // apart from those already written.
    EXPECT_EQ(ModelDecompress(FILE_ID + 1, uint32_t(plain.size()), plain.data(), &slot), 1u);
    EXPECT_EQ(slot, nullptr);
}

TEST(MdlDecompress, NoModelOrNoArchiveWritesNothing) {
    {
        CUiModelArchive archive;
        // Container type 3 is not expanded even with a valid geometry chunk, yet the call returns
        // 1: nothing to do is not a failure.
        Bytes map = Container(3, {{3000, CompressedGeometry(OneQuad())}});
        EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(map.size()), map.data(), nullptr), 1u);
        EXPECT_TRUE(archive.Get(FILE_ID, MDL_STREAM_EXPANDED).empty());
    }
    // No default archive: the streams cannot be opened, and the file is not
    // expanded; a file with interface images needs no second call.
    CLogCapture log;
    const Bytes files[] = {
        Container(2, {{3000, CompressedGeometry(OneQuad())}}),
        Container(5, {{3000, CompressedGeometry(OneQuad())},
                      {MDL_CHUNK_UI_IMAGE, UiImageChunk({1, 2, 3, 4}, 16)}}),
    };
    for (const Bytes& file : files) {
        EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), nullptr), 0u);
        void* slot = nullptr;
        EXPECT_EQ(ModelDecompress(FILE_ID, uint32_t(file.size()), file.data(), &slot), 0u);
        EXPECT_EQ(slot, nullptr);
        // Draining empties the capture, so each file counts just its own two calls, one with a
        // null slot pointer and one with a slot.
        EXPECT_EQ(log.DrainText().size(), 2u) << "one line for each call";
    }
}

}  // namespace
