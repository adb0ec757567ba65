/*
 * Pins the on-disk encoding of the archive structures by comparing written bytes with literal
 * arrays or with checksums computed separately. Header, table entry, directory record and size
 * trailer are each also read back, so writer and reader must agree with each other as well as with
 * the fixed layout. Header validity and trailer parsing run over tables of named cases that sit on
 * both sides of each limit. The tests work on memory buffers, share no state and can run in any
 * order.
 */
#include "Base/Rtl/Exe/ArchiveFormat.h"

#include "Base/Rtl/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(ArchiveFormat, HeaderBytesAreLittleEndian) {
    ArchiveHeader header = ArchiveHeaderMake(512, HEADER_FLAG_MODIFYING);
    header.mftOffset = 0x0102030405060708ull;
    header.mftBytes = 384;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(header, bytes);
    // Only the first 12 of these 16 bytes are compared. Bytes 12 to 15 hold the CRC of those 12,
    // which the next check computes instead of spelling out. The block size 512 is 0x200, hence 0,
    // 2, 0, 0.
    const uint8_t expectStart[16] = {0x33, 0x43, 0x56, 0x1A, 32, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expectStart, 12));
    EXPECT_EQ(ArchiveGetU32(bytes + 12), Crc32(0, bytes, 12));
    // The table offset takes 8 bytes with the lowest first, then 384 = 0x180 gives 0x80, 1, 0, 0,
    // and the modifying flag is the final 1.
    const uint8_t expectMutable[16] = {8, 7, 6, 5, 4, 3, 2, 1, 0x80, 1, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes + 16, expectMutable, 16));

    uint8_t part[ARCHIVE_HEADER_MUTABLE_BYTES];
    // Written alone, the mutable part must equal bytes 16 onward of the full header, so it can be
    // rewritten in place without touching the fixed part and its CRC.
    ArchiveHeaderWriteMutable(header, part);
    EXPECT_EQ(0, std::memcmp(part, expectMutable, 16));

    ArchiveHeader back;
    ArchiveHeaderRead(bytes, &back);
    EXPECT_EQ(back.magic, ArchiveMagic());
    EXPECT_EQ(back.mftOffset, header.mftOffset);
    EXPECT_EQ(back.flags, HEADER_FLAG_MODIFYING);
    EXPECT_TRUE(ArchiveHeaderIsValid(back));
}

TEST(ArchiveFormat, HeaderValidity) {
    struct Case {
        const char* name;
        uint32_t magicDelta;
        uint32_t headerSize;
        uint32_t blockSize;
        bool breakCrc;
        bool valid;
    };
    // The limits are tested from both sides: header size 32 passes and 31 fails, block size
    // 0x10000 passes and 0x20000 fails. 768 is 512 + 256, inside the range but with two bits set.
    const Case cases[] = {
        {"as created", 0, 32, 512, false, true},
        {"larger header size", 0, 64, 512, false, true},
        {"header size below 32", 0, 31, 512, false, false},
        {"other program's magic", 1, 32, 512, false, false},
        {"block size 64 KB", 0, 32, 0x10000, false, true},
        {"block size 128 KB", 0, 32, 0x20000, false, false},
        {"block size 0", 0, 32, 0, false, false},
        {"block size not a power of two", 0, 32, 768, false, false},
        {"checksum mismatch", 0, 32, 512, true, false},
    };
    for (const Case& c : cases) {
        ArchiveHeader header{};
        header.magic = ArchiveMagic() + c.magicDelta;
        header.headerSize = c.headerSize;
        header.blockSize = c.blockSize;
        // The checksum is computed last, over the altered fields, so a bad magic or size is
        // rejected for itself and not for a stale CRC. Flipping the lowest bit makes the mismatch
        // case.
        header.headerCrc = ArchiveHeaderCalcCrc(header) ^ (c.breakCrc ? 1 : 0);
        EXPECT_EQ(ArchiveHeaderIsValid(header), c.valid) << c.name;
    }
}

TEST(ArchiveFormat, EntryAndDescriptorShareBytes) {
    MftEntry entry{
        0x1122334455667788ull, 0x99aabbcc, 0xddee, FLAG_FIXED_ENTRY, 7, 0x01020304, 0xcafef00d};
    uint8_t bytes[MFT_ENTRY_BYTES];
    MftEntryWrite(entry, bytes);
    EXPECT_EQ(bytes[0], 0x88);
    EXPECT_EQ(bytes[7], 0x11);
    EXPECT_EQ(ArchiveGetU32(bytes + 8), 0x99aabbccu);
    EXPECT_EQ(ArchiveGetU16(bytes + 12), 0xddee);
    EXPECT_EQ(bytes[14], FLAG_FIXED_ENTRY);
    EXPECT_EQ(bytes[15], 7);
    MftEntry back;
    MftEntryRead(bytes, &back);
    EXPECT_EQ(0, std::memcmp(&back, &entry, sizeof(entry)));

    // A descriptor is stored in the slot of entry 0, so it must survive the trip through the entry
    // form with its signature landing in the first four bytes.
    MftDescriptor descriptor{SIGNATURE, 42, 0, 16, {0, 0}};
    MftEntry asEntry = MftDescriptorToEntry(descriptor);
    EXPECT_EQ(asEntry.size, 0u) << "entry 0 owns no space";
    MftEntryWrite(asEntry, bytes);
    const uint8_t signature[4] = {0x4D, 0x66, 0x74, 0x1A};
    EXPECT_EQ(0, std::memcmp(bytes, signature, 4));
    MftDescriptor round = MftDescriptorFromEntry(asEntry);
    EXPECT_EQ(round.sequence, 42u);
    EXPECT_EQ(round.entryCount, 16u);
}

TEST(ArchiveFormat, TableChecksumLeavesOutEntryThree) {
    // With 24 bytes per entry, the 20 entries fill 480 bytes and entry 3 occupies bytes 72 to 95.
    std::vector<MftEntry> entries(20, MftEntry{});
    entries[0] = MftDescriptorToEntry({SIGNATURE, 1, 0, 20, {0, 0}});
    entries[17].size = 5;
    std::vector<uint8_t> bytes(20 * MFT_ENTRY_BYTES);
    MftTableWrite(entries.data(), 20, bytes.data());
    uint32_t crc = MftTableCalcCrc(bytes.data(), 20);

    // The expected CRC runs over the 456 bytes left when entry 3 is cut out and the two remaining
    // pieces are joined. Zeroing the entry instead would give a different input.
    std::vector<uint8_t> expect(bytes.begin(), bytes.begin() + 72);
    expect.insert(expect.end(), bytes.begin() + 96, bytes.end());
    EXPECT_EQ(crc, Crc32(0, expect.data(), expect.size()));

    bytes[3 * MFT_ENTRY_BYTES + 5] ^= 0xff;
    EXPECT_EQ(MftTableCalcCrc(bytes.data(), 20), crc) << "entry 3 is not covered";
    // This is the low byte of the size of entry 17, which changes from 5 to 0xfa. The CRC must
    // notice it, which shows that coverage resumes after the gap.
    bytes[17 * MFT_ENTRY_BYTES + 8] ^= 0xff;
    EXPECT_NE(MftTableCalcCrc(bytes.data(), 20), crc);
}

TEST(ArchiveFormat, DirectoryRecordBytes) {
    uint8_t bytes[DIRECTORY_RECORD_BYTES];
    DirectoryRecordWrite({0x2001, 17}, bytes);
    const uint8_t expect[8] = {0x01, 0x20, 0, 0, 17, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expect, 8));
    DirectoryRecord back;
    DirectoryRecordRead(bytes, &back);
    EXPECT_EQ(back.fileId, 0x2001u);
    EXPECT_EQ(back.mftIndex, 17u);
}

TEST(ArchiveFormat, TrailerParsing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        EArchiveTrailer result;
        uint32_t size;
    };
    // A record starts with a 16-bit length that counts its own 4-byte head, then a 16-bit tag. Tag
    // 0x8001 carries the size: 0xe8, 0x03 is 1000. The unknown tag 5 is skipped, while the unknown
    // 0x8002, with its high bit set, makes the trailer corrupt. A length below 4 has to fail,
    // since a length of 0 would never move the parser forward.
    const Case cases[] = {
        {"no trailer", {}, TRAILER_OK, 0},
        {"size record", {8, 0, 0x01, 0x80, 0xe8, 0x03, 0, 0}, TRAILER_OK, 1000},
        {"skipped record, then size",
         {8, 0, 5, 0, 9, 9, 9, 9, 8, 0, 0x01, 0x80, 4, 0, 0, 0},
         TRAILER_OK,
         4},
        {"only a skipped record", {4, 0, 5, 0}, TRAILER_OK, 0},
        {"size record of 0", {8, 0, 0x01, 0x80, 0, 0, 0, 0}, TRAILER_OK, 0},
        {"fewer than 4 bytes", {8, 0, 1}, TRAILER_CORRUPT, 0},
        {"size record of 12 bytes",
         {12, 0, 0x01, 0x80, 1, 0, 0, 0, 0, 0, 0, 0},
         TRAILER_CORRUPT,
         0},
        {"unknown required tag", {4, 0, 0x02, 0x80}, TRAILER_CORRUPT, 0},
        {"record shorter than its head", {2, 0, 5, 0}, TRAILER_CORRUPT, 0},
        {"record of length 0", {0, 0, 5, 0}, TRAILER_CORRUPT, 0},
        {"record past the end", {12, 0, 5, 0, 0, 0, 0, 0}, TRAILER_CORRUPT, 0},
    };
    for (const Case& c : cases) {
        // The 77 is a value no case expects, so an accepted trailer without a size record passes
        // only if the parser itself stores 0.
        uint32_t size = 77;
        EXPECT_EQ(ArchiveTrailerParse(c.bytes.data(), uint32_t(c.bytes.size()), &size), c.result)
            << c.name;
        if (c.result == TRAILER_OK) {
            EXPECT_EQ(size, c.size) << c.name;
        }
    }
    uint8_t written[TRAILER_SIZE_RECORD_BYTES];
    ArchiveTrailerWriteSize(written, 1000);
    uint32_t size;
    EXPECT_EQ(ArchiveTrailerParse(written, sizeof(written), &size), TRAILER_OK);
    EXPECT_EQ(size, 1000u);
}

}  // namespace
