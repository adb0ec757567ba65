/*
 * Checks the container format from both ends: blocks built by hand are opened and read back chunk
 * by chunk, and containers written through the API are compared byte for byte with blocks built by
 * hand. A container is a five-byte header, the signature and a type, followed by chunks of id,
 * size and data. The helpers pair a lock with its unlock, since a chunk locked for reading can't
 * be locked for writing, nor the other way round.
 */
#include "Base/Rtl/Riff.h"

#include "Base/Rtl/Log.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order, so 0x63766666 comes out as 66 66 76
// 63, the text ffvc.
void PutU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A container block: "ffvc", the type byte, then the given raw bytes.
Bytes Header(uint8_t type) {
    return {'f', 'f', 'v', 'c', type};
}

// A chunk takes 8 bytes plus its data with no padding, so abc makes 11 bytes.
void PutChunk(Bytes& out, uint32_t id, const std::string& data) {
    PutU32(out, id);
    PutU32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// The count starts at a junk value to show that a failed lock sets it to 0. A failed lock holds
// nothing and needs no unlock. On success the text is copied out before the lock is given up.
std::string ChunkText(HRiff riff, uint32_t id) {
    uint32_t bytes = 0xdead;
    const uint8_t* data = RiffLockChunk(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<none>";
    }
    std::string text(reinterpret_cast<const char*>(data), bytes);
    RiffUnlockChunk(riff, id);
    return text;
}

// RiffWrite appends, so the array starts empty to yield the container alone.
Bytes Serialise(HRiff riff) {
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    return Bytes(out.begin(), out.end());
}

// The buffer is handed out empty even when the chunk already has data, so a write replaces the
// content as a whole.
void WriteChunk(HRiff riff, uint32_t id, const std::string& data) {
    TArray<uint8_t>* buffer = RiffLockChunkWrite(riff, id);
    EXPECT_EQ(buffer->Count(), 0u);
    buffer->Append(reinterpret_cast<const uint8_t*>(data.data()), unsigned(data.size()));
    RiffUnlockChunkWrite(riff, id);
}

// Types 1 to 8 are accepted, and 0 means no container. The signature alone isn't enough: without
// the fifth byte there is no type to read.
TEST(RiffDataType, RecognisesOnlyContainers) {
    struct Case {
        const char* name;
        Bytes block;
        unsigned type;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"four bytes", {'f', 'f', 'v', 'c'}, 0},
        {"wrong signature", {'f', 'f', 'v', 'd', 1}, 0},
        {"type 0", Header(0), 0},
        {"type 9", Header(9), 0},
        {"type 255", Header(255), 0},
        {"type 1", Header(1), 1},
        {"type 8", Header(8), 8},
        {"type 3 with chunks",
         [] {
             Bytes b = Header(3);
             PutChunk(b, 7, "abc");
             return b;
         }(),
         3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RiffGetDataType(uint32_t(c.block.size()), c.block.data()), c.type) << c.name;
    EXPECT_EQ(RIFF_SIGNATURE, 0x63766666u);
}

TEST(RiffOpen, RefusesBlocksThatAreNoContainerWithALogLine) {
    const Bytes blocks[] = {
        {}, {'f', 'f', 'v'}, {'x', 'f', 'v', 'c', 1, 0, 0, 0}, Header(0), Header(9)};
    for (const Bytes& block : blocks) {
        CLogCapture log;
        uint8_t dummy = 0;
        // data() of an empty vector may be null, so a real address is passed and size 0 alone
        // makes the call fail.
        const void* data = block.empty() ? &dummy : block.data();
        EXPECT_EQ(RiffOpenData(RIFF_CREATE_IN_PLACE, uint32_t(block.size()), data), nullptr);
        EXPECT_EQ(RiffOpenData(0, uint32_t(block.size()), data), nullptr);
        auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].first, LOG_ERROR);
    }
}

TEST(RiffOpen, HeaderOnlyBlockRoundTrips) {
    Bytes block = Header(4);
    HRiff riff = RiffOpenData(0, uint32_t(block.size()), block.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(RiffGetType(riff), 4u);
    EXPECT_EQ(ChunkText(riff, 1), "<none>");
    EXPECT_EQ(Serialise(riff), block);
    RiffClose(riff);
}

// The ids aren't ascending, so equal output shows that file order is kept instead of sorting by
// id. The id 0xffffffff is an ordinary one and no end mark.
TEST(RiffOpen, IndexesChunksInFileOrder) {
    Bytes block = Header(2);
    PutChunk(block, 0x30, "first");
    PutChunk(block, 0x10, "second");
    PutChunk(block, 0xffffffff, "x");
    HRiff riff = RiffOpenData(0, uint32_t(block.size()), block.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(ChunkText(riff, 0x30), "first");
    EXPECT_EQ(ChunkText(riff, 0x10), "second");
    EXPECT_EQ(ChunkText(riff, 0xffffffff), "x");
    EXPECT_EQ(ChunkText(riff, 0x20), "<none>");
    EXPECT_EQ(Serialise(riff), block);
    RiffClose(riff);
}

// A chunk header that does not fit ends the scan; what came before stays.
TEST(RiffOpen, TruncatedTailIsIgnored) {
    struct Case {
        const char* name;
        Bytes tail;
    };
    Bytes runsPast;
    PutU32(runsPast, 9);
    PutU32(runsPast, 100);
    runsPast.insert(runsPast.end(), {'a', 'b'});
    // This chunk's data would start at offset 25, and 25 + 0xffffffff wraps to 24 in 32 bits, so a
    // bounds check by plain 32-bit addition would let it through.
    Bytes hugeSize;
    PutU32(hugeSize, 9);
    PutU32(hugeSize, 0xffffffff);
    const Case cases[] = {
        {"size past the end", runsPast},
        {"size near 2^32", hugeSize},
        {"seven header bytes", {9, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes good = Header(1);
        PutChunk(good, 5, "kept");
        Bytes block = good;
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        // After the seven-byte tail, the 6 of this id becomes the top byte of the bad size,
        // 0x06000001, which runs far past the end.
        PutChunk(block, 6, "behind");  // inside the bad chunk's claimed data, or after garbage
        HRiff riff = RiffOpenData(0, uint32_t(block.size()), block.data());
        ASSERT_NE(riff, nullptr) << c.name;
        EXPECT_EQ(ChunkText(riff, 5), "kept") << c.name;
        EXPECT_EQ(ChunkText(riff, 9), "<none>") << c.name;
        EXPECT_EQ(Serialise(riff), good) << c.name;
        RiffClose(riff);
    }
}

// Only the empty chunk is lost: the scan goes on at the next header, and the log line has the
// level LOG_PERF, not LOG_ERROR.
TEST(RiffOpen, ZeroByteChunkIsLoggedAndSkipped) {
    Bytes block = Header(1);
    PutChunk(block, 1, "a");
    PutChunk(block, 2, "");
    PutChunk(block, 3, "c");
    CLogCapture log;
    HRiff riff = RiffOpenData(0, uint32_t(block.size()), block.data());
    ASSERT_NE(riff, nullptr);
    auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LOG_PERF);
    EXPECT_EQ(lines[0].second, u"Riff: Discarding zero byte chunk 2");
    EXPECT_EQ(ChunkText(riff, 1), "a");
    EXPECT_EQ(ChunkText(riff, 2), "<none>");
    EXPECT_EQ(ChunkText(riff, 3), "c");
    Bytes expected = Header(1);
    PutChunk(expected, 1, "a");
    PutChunk(expected, 3, "c");
    EXPECT_EQ(Serialise(riff), expected);
    RiffClose(riff);
}

// The first chunk 7 had 8 bytes and the second has 3, so the output is 5 + 11 + 14 = 30 bytes, and
// the old 8 must leave the byte count.
TEST(RiffOpen, LaterDuplicateReplacesEarlierAtItsPlace) {
    Bytes block = Header(5);
    PutChunk(block, 7, "old data");
    PutChunk(block, 8, "middle");
    PutChunk(block, 7, "new");
    HRiff riff = RiffOpenData(0, uint32_t(block.size()), block.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(ChunkText(riff, 7), "new");
    Bytes expected = Header(5);
    PutChunk(expected, 7, "new");
    PutChunk(expected, 8, "middle");
    EXPECT_EQ(Serialise(riff), expected);  // RiffWrite checks its size against the byte count
    RiffClose(riff);
}

TEST(RiffOpen, InPlaceUsesCallersBlockOtherwiseACopy) {
    Bytes block = Header(1);
    PutChunk(block, 1, "data");
    uint32_t bytes = 0;

    HRiff inPlace = RiffOpenData(RIFF_CREATE_IN_PLACE, uint32_t(block.size()), block.data());
    const uint8_t* data = RiffLockChunk(inPlace, 1, &bytes);
    // 13 is the 5-byte container header plus the 8-byte chunk header. As the pointer leads into
    // the caller's block, that block must stay alive while the container is read.
    EXPECT_EQ(data, block.data() + 13);
    RiffUnlockChunk(inPlace, 1);
    RiffClose(inPlace);

    auto* copySource = new Bytes(block);
    HRiff copied = RiffOpenData(0, uint32_t(copySource->size()), copySource->data());
    data = RiffLockChunk(copied, 1, &bytes);
    EXPECT_TRUE(data < copySource->data() || data >= copySource->data() + copySource->size());
    delete copySource;  // the copy stays readable (ASan would object otherwise)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), bytes), "data");
    RiffUnlockChunk(copied, 1);
    RiffClose(copied);
}

TEST(RiffWriter, CreatedContainerRoundTrips) {
    HRiff riff = RiffCreate(RIFF_TYPE_TERRAIN_TEXTURE);
    WriteChunk(riff, 0x100, "alpha");
    WriteChunk(riff, 0x50, std::string(1000, 'z'));  // beyond the write buffer's first growth step
    Bytes out = Serialise(riff);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 5), std::string("ffvc\x07"));
    Bytes expected = Header(7);
    PutChunk(expected, 0x100, "alpha");
    PutChunk(expected, 0x50, std::string(1000, 'z'));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Serialise(riff), expected);  // writing leaves the container unchanged
    RiffClose(riff);

    HRiff reopened = RiffOpenData(0, uint32_t(out.size()), out.data());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(ChunkText(reopened, 0x100), "alpha");
    EXPECT_EQ(ChunkText(reopened, 0x50), std::string(1000, 'z'));
    RiffClose(reopened);
}

TEST(RiffWriter, RewritingKeepsPlaceAndByteCount) {
    Bytes block = Header(3);
    PutChunk(block, 1, "one one one");
    PutChunk(block, 2, "two");
    PutChunk(block, 3, "three");
    HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE | RIFF_CREATE_WRITE, uint32_t(block.size()),
                              block.data());
    ASSERT_NE(riff, nullptr);

    // The chunk shrinks from 11 bytes to 1, so the whole goes from 48 to 38 bytes while chunks 2
    // and 3 keep their order.
    WriteChunk(riff, 1, "1");  // shorter
    Bytes expected = Header(3);
    PutChunk(expected, 1, "1");
    PutChunk(expected, 2, "two");
    PutChunk(expected, 3, "three");
    EXPECT_EQ(Serialise(riff), expected);

    WriteChunk(riff, 2, "");  // emptied: left out of the output, still indexed
    expected = Header(3);
    PutChunk(expected, 1, "1");
    PutChunk(expected, 3, "three");
    EXPECT_EQ(Serialise(riff), expected);
    EXPECT_EQ(ChunkText(riff, 2), "<none>");

    WriteChunk(riff, 2, "back");                 // returns at its old place
    WriteChunk(riff, 1, "one rewritten twice");  // its buffer was the chunk's data
    expected = Header(3);
    PutChunk(expected, 1, "one rewritten twice");
    PutChunk(expected, 2, "back");
    PutChunk(expected, 3, "three");
    EXPECT_EQ(Serialise(riff), expected);
    RiffClose(riff);
}

// RiffWrite must leave the 10 bytes already there alone, so its own output starts at offset 10 of
// the array.
TEST(RiffWriter, AppendsBehindExistingBytes) {
    HRiff riff = RiffCreate(RIFF_TYPE_SOUND);
    WriteChunk(riff, 4, "xy");
    TArray<uint8_t> out;
    const uint8_t prefix[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    out.Append(prefix, 10);
    RiffWrite(riff, &out);
    Bytes expected(prefix, prefix + 10);
    Bytes container = Header(8);
    PutChunk(container, 4, "xy");
    expected.insert(expected.end(), container.begin(), container.end());
    EXPECT_EQ(Bytes(out.begin(), out.end()), expected);
    RiffClose(riff);
}

// Append mode sits between read-only and write mode: a new id can be written, but an id already
// present can't.
TEST(RiffWriter, AppendModeAddsButDoesNotReplace) {
    Bytes block = Header(2);
    PutChunk(block, 1, "kept");
    HRiff riff = RiffOpenData(RIFF_CREATE_APPEND, uint32_t(block.size()), block.data());
    WriteChunk(riff, 2, "added");
    Bytes expected = Header(2);
    PutChunk(expected, 1, "kept");
    PutChunk(expected, 2, "added");
    EXPECT_EQ(Serialise(riff), expected);
    EXPECT_DEATH(RiffLockChunkWrite(riff, 1), "!\\(riff->flags & RIFF_CREATE_APPEND\\)");
    RiffClose(riff);
}

// EXPECT_DEATH runs its statement in a child process, so the failed calls leave the locks in this
// process as they were and the same handles serve for the next checks.
TEST(RiffDeathTest, MisuseAsserts) {
    Bytes block = Header(1);
    PutChunk(block, 1, "a");
    HRiff readOnly = RiffOpenData(RIFF_CREATE_IN_PLACE, uint32_t(block.size()), block.data());
    EXPECT_DEATH(RiffLockChunkWrite(readOnly, 1),
                 "riff->flags & \\(RIFF_CREATE_WRITE \\| RIFF_CREATE_APPEND\\)");
    // Chunk 1 exists but isn't locked, while chunk 2 doesn't exist, so the two unlocks stop at
    // different assertions.
    EXPECT_DEATH(RiffUnlockChunk(readOnly, 1), "chunk->readLock");
    EXPECT_DEATH(RiffUnlockChunk(readOnly, 2), "Assertion failed: chunk");
    EXPECT_DEATH(RiffCreate(RIFF_TYPE_INVALID), "type != RIFF_TYPE_INVALID");
    EXPECT_DEATH(RiffCreate(RIFF_TYPES), "type != RIFF_TYPE_INVALID");
    EXPECT_DEATH(RiffGetType(nullptr), "Assertion failed: riff");
    RiffClose(readOnly);

    HRiff riff = RiffCreate(RIFF_TYPE_MODEL);
    WriteChunk(riff, 1, "a");
    uint32_t bytes;
    RiffLockChunk(riff, 1, &bytes);
    // A read lock keeps writers out; further down, a write lock keeps out both readers and a
    // second writer.
    EXPECT_DEATH(RiffLockChunkWrite(riff, 1), "!chunk->readLock");
    RiffUnlockChunk(riff, 1);
    RiffLockChunkWrite(riff, 1);
    EXPECT_DEATH(RiffLockChunk(riff, 1, &bytes), "CHUNK_FLAG_WRITE_LOCK");
    EXPECT_DEATH(RiffLockChunkWrite(riff, 1), "CHUNK_FLAG_WRITE_LOCK");
    RiffUnlockChunkWrite(riff, 1);
    RiffClose(riff);
}

// StrParseNext returns the string at the cursor and moves past its terminator, here from 0 to 3 to
// 4. With no terminator before the end it returns null and leaves the cursor at 4.
TEST(RiffStrParse, WalksPackedStrings) {
    const char narrow[] = "ab\0\0c";  // "ab", "", then "c" with no terminator before the end
    const char* cursor = narrow;
    const char* end = narrow + 5;
    EXPECT_STREQ(StrParseNext(&cursor, end), "ab");
    EXPECT_STREQ(StrParseNext(&cursor, end), "");
    EXPECT_EQ(StrParseNext(&cursor, end), nullptr);
    EXPECT_EQ(cursor, narrow + 4);

    const char16_t wide[] = u"x\0yz";
    // Cursor and end count char16_t units, so the first call moves from 0 to 2. The terminator of
    // yz is at 4, the end itself, so the string isn't returned until the end moves to 5.
    const char16_t* wcursor = wide;
    const char16_t* wend = wide + 4;
    EXPECT_EQ(std::u16string(StrParseNext(&wcursor, wend)), u"x");
    EXPECT_EQ(StrParseNext(&wcursor, wend), nullptr);
    EXPECT_EQ(wcursor, wide + 2);
    EXPECT_EQ(std::u16string(StrParseNext(&wcursor, wend + 1)),
              u"yz");  // the terminator now lies inside
}

}  // namespace
