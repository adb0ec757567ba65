// The serialized material reader: the head, the bounded chunk walk, the
// header and layer chunks with their conversions, the program chunk, and
// the writer the engine's own materials use.
#include "Engine/Gr/GrMatFile.h"

#include "Engine/Gr/GrStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds serialized materials in memory, damages single bytes or words of them and checks what the
// reader returns. A file is an 8-byte head of signature and version, then chunks of a 4-byte id, a
// 4-byte size and their data, with numbers stored low byte first as this helper writes them. Most
// tests take bytes from the writer, so writer and reader are checked against each other, and the
// hard-coded offsets follow from that layout.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        out.push_back(uint8_t(v >> (8 * b)));
}

// Returns a copy, so a test can patch or cut the bytes without touching the writer.
std::vector<uint8_t> Bytes(const CGrMatFileWriter& writer) {
    return std::vector<uint8_t>(writer.Bytes(), writer.Bytes() + writer.Size());
}

// A material of one GRMT chunk and a two-layer GRSN chunk.
std::vector<uint8_t> TwoLayers() {
    CGrMatFileWriter writer;
    GrMatHeader header{};
    header.texArrayRange = 1;
    header.sortOrder = 2;
    header.textureCount = 2;
    writer.AddHeader(header, 1);
    // Layer 0 is plain. Layer 1 carries the values that change on reading: op code 12, a combine
    // bit with an argument bit, and texture array -7. It also has a transform index.
    const uint32_t ops[2] = {0, 12}, flags[2] = {0, 0x2 | 0x10},
                   transforms[2] = {GR_STAGE_NONE, 0x100}, textures[2] = {1, 0};
    const int32_t arrays[2] = {0, -7};
    writer.AddLayers(2, ops, flags, arrays, transforms, textures);
    return Bytes(writer);
}

TEST(GrMatFile, HeadReasons) {
    std::vector<uint8_t> head;
    Put32(head, GR_MATFILE_SIGNATURE);
    Put32(head, GR_MATFILE_VERSION);
    // Null means the head is good; otherwise the result is the reason, which the material loader
    // puts into its log line.
    EXPECT_EQ(GrMatFileCheckHead(head.data(), head.size()), nullptr);
    EXPECT_STREQ(GrMatFileCheckHead(head.data(), 7), "No or insufficient data");
    EXPECT_STREQ(GrMatFileCheckHead(nullptr, 0), "No or insufficient data");
    head[4] = 3;
    EXPECT_STREQ(GrMatFileCheckHead(head.data(), head.size()), "Incorrect version");
    // The version is still wrong here, so this also shows that the signature is checked first.
    head[0] = 'X';
    EXPECT_STREQ(GrMatFileCheckHead(head.data(), head.size()), "Incorrect signature");
}

TEST(GrMatFile, ChunkWalkStaysInsideTheBytes) {
    std::vector<uint8_t> file = TwoLayers();
    GrMatChunk chunk{};
    ASSERT_TRUE(GrMatFileFindChunk(file.data(), file.size(), GR_MATCHUNK_GRSN, &chunk));
    // The file head, the GRMT chunk's head, its data and the GRSN chunk's head come before the
    // data the walk returns.
    EXPECT_EQ(chunk.data, file.data() + 8 + 8 + GR_MATFILE_GRMT_BYTES + 8);
    EXPECT_FALSE(GrMatFileFindChunk(file.data(), file.size(), GR_MATCHUNK_TECH, &chunk));
    // Cut into the second chunk: it passes the end and ends the walk.
    EXPECT_FALSE(GrMatFileFindChunk(file.data(), file.size() - 1, GR_MATCHUNK_GRSN, &chunk));
    // The cut costs only the chunk it falls in; the whole chunk before it is still found.
    EXPECT_TRUE(GrMatFileFindChunk(file.data(), file.size() - 1, GR_MATCHUNK_GRMT, &chunk));
    // A size that would wrap a 32-bit sum stops the walk too.
    std::vector<uint8_t> huge = file;
    // Bytes 12 to 15 are the first chunk's size. In 32 bits 16 + 0xffffffff wraps to 15, which
    // would look like a position inside the file.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xff;
    EXPECT_FALSE(GrMatFileFindChunk(huge.data(), huge.size(), GR_MATCHUNK_GRSN, &chunk));
    // Too short to hold a chunk at all, or a head only.
    EXPECT_FALSE(GrMatFileFindChunk(file.data(), 15, GR_MATCHUNK_GRMT, &chunk));
    // A chunk head cut after its id.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 8 + 8 + GR_MATFILE_GRMT_BYTES + 4);
    EXPECT_FALSE(GrMatFileFindChunk(cut.data(), cut.size(), GR_MATCHUNK_GRSN, &chunk));
}

TEST(GrMatFile, HeaderFieldsAndChecks) {
    CGrMatFileWriter writer;
    GrMatHeader in{3, 11, 2, 0, 0x88, 5, {1, 2, 4, 8}};
    // The collage code is a separate argument. Code 4 comes back as the mask 0x7, not as the 0
    // that stands in the header's own field.
    writer.AddHeader(in, 4);
    std::vector<uint8_t> file = Bytes(writer);
    GrMatHeader out{};
    ASSERT_EQ(GrMatFileReadHeader(file.data(), file.size(), &out), GR_MATHDR_OK);
    EXPECT_EQ(out.texArrayRange, 3u);
    EXPECT_EQ(out.sortOrder, 11u);
    EXPECT_EQ(out.texTransformRange, 2u);
    EXPECT_EQ(out.collageMask, 0x7u);
    EXPECT_EQ(out.flags, 0x88u);
    EXPECT_EQ(out.textureCount, 5u);
    EXPECT_EQ(out.textureMask[3], 8u);
    file[8 + 8] = 9;  // texArrayRange
    EXPECT_EQ(GrMatFileReadHeader(file.data(), file.size(), &out), GR_MATHDR_BAD_TEXARRAY_RANGE);
    // The fields are filled in even when a range is refused, so a caller can name the bad value in
    // its message.
    EXPECT_EQ(out.texArrayRange, 9u);
    // 8 is the largest range accepted: with it the array range passes and the transform range is
    // what fails next.
    file[8 + 8] = 8;
    file[8 + 10] = 9;  // texTransformRange
    EXPECT_EQ(GrMatFileReadHeader(file.data(), file.size(), &out), GR_MATHDR_BAD_TRANSFORM_RANGE);
    // A chunk shorter than 24 bytes.
    CGrMatFileWriter shortWriter;
    uint8_t partial[20] = {};
    shortWriter.AddChunk(GR_MATCHUNK_GRMT, partial, sizeof(partial));
    EXPECT_EQ(GrMatFileReadHeader(shortWriter.Bytes(), shortWriter.Size(), &out), GR_MATHDR_SHORT);
    CGrMatFileWriter none;
    none.AddChunk(GR_MATCHUNK_TECH, partial, sizeof(partial));
    EXPECT_EQ(GrMatFileReadHeader(none.Bytes(), none.Size(), &out), GR_MATHDR_MISSING);
}

TEST(GrMatFile, ConversionTables) {
    struct {
        uint32_t code, collage;
    } collage[] = {{0, 0x1}, {4, 0x7}, {9, 0xf}, {10, 0x10}, {11, 0x9}, {12, 0x2}, {200, 0x2}};
    for (auto& c : collage)
        EXPECT_EQ(GrMatFileCollageMask(c.code), c.collage) << c.code;

    struct {
        uint32_t code, op;
    } ops[] = {{0, 0}, {5, 5}, {6, 7}, {14, 15}, {15, 6}, {16, 0}, {0xffffffff, 0}};
    // Codes 6 and 14 come out one higher, 15 takes the place left free at 6, and anything from 16
    // up reads as 0.
    for (auto& c : ops)
        EXPECT_EQ(GrMatFileConvertOp(c.code), c.op) << c.code;

    struct {
        uint32_t serialized, flags;
    } flags[] = {
        {0x1 | 0x2 | 0x4, 0},          // two combine bits: both go, then the argument
        {0x2 | 0x10, 0x2 | 0x20},      // modulate with the vertex colour
        {0x200000 | 0x8, 0x4 | 0x10},  // 2x modulate with the constant alpha
        {0x4, 0},                      // an argument without combine
        {0x1 | 0x4 | 0x10, 0},         // both colour arguments: nothing left
        {0x100000 | 0x2 | 0x4, 0x200000 | 0x2 | 0x8},
        {0x400 | 0x20000 | 0x80000, 0x800 | 0x40000},  // unmapped bits dropped
    };
    for (auto& c : flags)
        EXPECT_EQ(GrMatFileConvertFlags(c.serialized), c.flags) << std::hex << c.serialized;

    // 0x300000 and 0x4000000 are the bits the material tests look for from a header with flags 0x8
    // | 0x80.
    EXPECT_EQ(GrMatFileHeaderDeviceFlags(0x1 | 0x8 | 0x80), 0x4000u | 0x300000u | 0x4000000u);
    EXPECT_EQ(GrMatFileHeaderDeviceFlags(0x2 | 0x4 | 0x100 | 0x8000), 0x80000u | 0x400000u);
}

TEST(GrMatFile, LayersAreReadAndConverted) {
    std::vector<uint8_t> file = TwoLayers();
    GrMatLayers layers{};
    // Null is success here as well; a failure returns a text.
    ASSERT_EQ(GrMatFileReadLayers(file.data(), file.size(), &layers), nullptr);
    ASSERT_EQ(layers.count, 2u);
    EXPECT_EQ(layers.op[1], 13u);  // code 12
    EXPECT_EQ(layers.flags[1], 0x2u | 0x20u);
    EXPECT_EQ(layers.texArray[0], 0);
    EXPECT_EQ(layers.texArray[1], -2);  // -7 reads as -2
    EXPECT_EQ(layers.texTransform[0], GR_STAGE_NONE);
    EXPECT_EQ(layers.texTransform[1], 0x100u);
    EXPECT_EQ(layers.texture[0], 1u);
}

TEST(GrMatFile, LayersOutsideTheirChunkAreRefused) {
    const size_t grsn = 8 + 8 + GR_MATFILE_GRMT_BYTES + 8;  // the GRSN data
    // Each case overwrites one word of a good file. The chunk data starts with the layer count and
    // five array offsets, 24 bytes, followed by five arrays of two 4-byte entries, 64 bytes in
    // all. A count of 3 would make the last array run from 56 to 68 and so past the end. Offsets
    // are signed, so both directions need a bound, and 0x80000000 cannot be negated in 32 bits.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"count 0", grsn, 0},
        {"count 33", grsn, 33},
        {"count past the arrays", grsn, 3},
        {"op array before the chunk", grsn + 4, uint32_t(-8)},
        {"texture array past the end", grsn + 20, 40},
        {"huge offset", grsn + 8, 0x7fffffff},
        {"most negative offset", grsn + 12, 0x80000000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = TwoLayers();
        std::memcpy(&file[c.at], &c.value, 4);
        GrMatLayers layers{};
        EXPECT_NE(GrMatFileReadLayers(file.data(), file.size(), &layers), nullptr) << c.name;
        // A refused chunk leaves the count at 0, so a caller that goes on sees no layers.
        EXPECT_EQ(layers.count, 0u) << c.name;
    }
    // An identity layer without combine cannot be folded.
    std::vector<uint8_t> file = TwoLayers();
    uint32_t identity = 0x100000;
    // Past the 24 bytes of count and offsets, this is the second entry of the fourth array.
    std::memcpy(&file[grsn + 24 + 3 * 8 + 4], &identity, 4);
    GrMatLayers layers{};
    EXPECT_NE(GrMatFileReadLayers(file.data(), file.size(), &layers), nullptr);
}

TEST(GrMatFile, ProgramChunk) {
    CGrMatFileWriter writer;
    // Programs are looked up by pass and kind together. Pass 0 has both kinds and pass 1 only a
    // fragment program, so the pair of pass 1 and vertex must not be found.
    const CGrMatFileWriter::Program programs[3] = {
        {0, GR_MATPROG_VERTEX, "void main() {}"},
        {0, GR_MATPROG_FRAGMENT, "x"},
        {1, GR_MATPROG_FRAGMENT, "pass one"},
    };
    writer.AddPrograms(3, programs);
    std::vector<uint8_t> file = Bytes(writer);
    const char* text = nullptr;
    uint32_t chars = 0;
    ASSERT_TRUE(
        GrMatFileFindProgram(file.data(), file.size(), 1, GR_MATPROG_FRAGMENT, &text, &chars));
    // The text comes with its length, and the string is built from both rather than up to a
    // terminator.
    EXPECT_EQ(std::string(text, chars), "pass one");
    ASSERT_TRUE(
        GrMatFileFindProgram(file.data(), file.size(), 0, GR_MATPROG_FRAGMENT, &text, &chars));
    EXPECT_EQ(std::string(text, chars), "x");
    EXPECT_FALSE(
        GrMatFileFindProgram(file.data(), file.size(), 1, GR_MATPROG_VERTEX, &text, &chars));
    // A program length past its chunk.
    file[8 + 8 + 4 + 8] = 0xff;
    EXPECT_FALSE(
        GrMatFileFindProgram(file.data(), file.size(), 1, GR_MATPROG_FRAGMENT, &text, &chars));
}

}  // namespace
