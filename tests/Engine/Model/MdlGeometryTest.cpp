// Geometry chunk expansion: the writer's geometry round trip, the short and
// header-only chunks, the framed blocks with their header counts, and
// one-field corruptions that fail the chunk.
#include "Engine/Model/MdlGeometry.h"

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace MdlWriter;

// Two triangles sharing the edge 1-2, with four vertices in one group tied to one transform. All
// the counts agree, so a test that alters one of them knows what caused the failure.
Geoset Quad() {
    Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.normals.assign(4, {0, 0, 1});
    s.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    s.groupLengths = {4};
    s.groupTransformCounts = {1};
    s.transformIds = {2};
    return s;
}

// Copies the result out whether or not the expansion succeeded, so callers can also check what a
// failure leaves behind.
bool Expand(const Bytes& chunk, Bytes* out, uint32_t* classFlags = nullptr) {
    TArray<uint8_t> result;
    uint32_t flags = 0;
    bool ok = ModelExpandGeometry(chunk.data(), uint32_t(chunk.size()), &result, &flags);
    if (classFlags)
        *classFlags = flags;
    out->assign(result.begin(), result.end());
    return ok;
}

TEST(MdlGeometry, RoundTripAndShortChunks) {
    Geometry g;
    g.classFlags = 0x1000;
    // With two geosets, the second is found only if the first was consumed to its exact end.
    g.geosets = {Quad(), Quad()};
    g.collisionLayers = {{{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    Bytes out;
    uint32_t classFlags = 0;
    ASSERT_TRUE(Expand(CompressedGeometry(g), &out, &classFlags));
    EXPECT_EQ(out, ExpandedGeometry(g));
    EXPECT_EQ(classFlags, 0x1000u);

    // The header alone becomes the 84-byte header; 4 bytes become nothing.
    Geometry empty;
    ASSERT_TRUE(Expand(CompressedGeometry(empty), &out));
    EXPECT_EQ(out.size(), 84u);
    EXPECT_EQ(out, ExpandedGeometry(empty));
    // Success with no output, unlike the corrupt chunks below, which also give no output but
    // return false.
    ASSERT_TRUE(Expand({1, 0, 0, 0}, &out));
    EXPECT_TRUE(out.empty());
}

// A header with content flags, then raw block bytes.
Bytes Chunk(uint32_t contentFlags, const Bytes& blocks, uint8_t layered = 0) {
    // Starts from a valid header with nothing in it and patches single bytes. Only the low 16 bits
    // of the flags are written, and the layered material count sits in byte 24 with no flag of its
    // own.
    Bytes out = CompressedGeometry(Geometry{});
    out[8] = uint8_t(contentFlags);
    out[9] = uint8_t(contentFlags >> 8);
    out[24] = layered;
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}
Bytes Words(std::initializer_list<uint32_t> words, size_t zeros = 0) {
    Bytes out;
    for (uint32_t w : words)
        Put32(out, w);
    // The zeros are added after the words, so the argument is the payload size in bytes, not the
    // total.
    out.resize(out.size() + zeros, 0);
    return out;
}

TEST(MdlGeometry, FramedBlocksAndTheirCounts) {
    // Blocks must be appended in the order the expander reads them, which is not the order of the
    // flag bits: the clouds, flag 0x4, come last.
    Bytes blocks = Words({2}, 2 * 28);                 // lights
    PutBytes(blocks, Bytes(8, 0));                     // one layered material of no layers
    PutBytes(blocks, Words({1, 1, 1}, 48 + 24 + 16));  // lightnings
    PutBytes(blocks, Words({3, 2}, 3 * 16 + 2 * 84));  // streaks
    PutBytes(blocks, Words({1, 2}, 16));               // visibility: one track of 2 pairs
    // The first word is the payload size, 192, and leaves out the four words themselves.
    PutBytes(blocks, Words({88 + 80 + 24, 1, 1, 1}, 88 + 80 + 24));  // particle clouds
    Bytes out;
    ASSERT_TRUE(Expand(Chunk(0x2 | 0x80 | 0x200 | 0x100 | 0x4, blocks, 1), &out));
    // Counts that led the blocks now sit in single bytes of the 84-byte header.
    EXPECT_EQ(out[48], 2u);
    EXPECT_EQ(out[49], 3u);
    EXPECT_EQ(out[50], 2u);
    EXPECT_EQ(out[56], 1u);
    EXPECT_EQ(out[72], 1u);
    EXPECT_EQ(out[82], 1u);
    // Comes to 664 bytes. The leading count words are gone from the blocks, except for one 4-byte
    // word kept with the visibility track.
    EXPECT_EQ(out.size(), 84 + 2 * 28 + 8 + 48 + 24 + 16 + 3 * 16 + 2 * 84 + 4 + 16 + 192u);
}

TEST(MdlGeometry, CorruptChunksFail) {
    struct Case {
        const char* name;
        std::function<Bytes()> chunk;
    };
    // The change is made before compression, so the writer encodes the bad value; cases that
    // damage the bytes do so on the returned chunk.
    auto withGeosets = [](std::function<void(Geometry&)> change) {
        Geometry g;
        g.geosets = {Quad()};
        change(g);
        return CompressedGeometry(g);
    };
    const Case cases[] = {
        {"layered material count 255", [] { return Chunk(0, {}, 255); }},
        {"five lights", [] { return Chunk(0x2, Words({5}, 5 * 28)); }},
        {"lightning count 0",
         [] {
             // 64 is 48 + 16, the right payload for a middle count of 0, so the count itself is
             // what gets refused.
             return Chunk(0x80, Words({1, 0, 1}, 64));
         }},
        {"streak points past 32",
         [] {
             // The payload matches 33 points and one streak, leaving the limit of 32 as the only
             // fault.
             return Chunk(0x200, Words({33, 1}, 33 * 16 + 84));
         }},
        {"cloud size mismatch",
         [] {
             // The payload has the 100 bytes announced, but the counts call for 88 + 80 = 168.
             return Chunk(0x4, Words({100, 1, 1, 0}, 100));
         }},
        {"empty collision layer",
         [] {
             return Chunk(0x10, Words({1, 0, 3}, 36));
         }},
        {"byte after the last block", [] { return Chunk(0, {0}); }},
        {"geoset past the chunk",
         [&] {
             Bytes b = withGeosets([](Geometry&) {});
             b.pop_back();
             return b;
         }},
        {"255 geosets",
         [&] {
             Bytes b = withGeosets([](Geometry&) {});
             // The count rises from 1 to 255 while the data of one geoset follows.
             b[48] = 255;
             return b;
         }},
        {"blend runs past the vertices",
         [&] { return withGeosets([](Geometry& g) {
                   // 2 + 3 makes 5 vertices where the quad has 4.
                   g.geosets[0].groupLengths = {2, 3};
               }); }},
        {"cloth count 0",
         [] {
             return Chunk(0x20, Words({0, 0}));
         }},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        // Starts with one byte in it, so the empty check below can't pass merely because the
        // vector was new.
        Bytes out{1};
        EXPECT_FALSE(Expand(c.chunk(), &out)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        // A new capture per case makes this exact: one failed chunk logs one line.
        EXPECT_EQ(log.Drain().size(), 1u) << c.name;
    }
}

}  // namespace
