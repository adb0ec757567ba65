// The on-disk format of the data archive: the header, the entry table, the
// directory and the stream trailer, with explicit little-endian readers and
// writers and the checks that decide whether stored bytes can be trusted.
//
// Layout in brief (all integers little-endian, all checksums the reflected
// CRC-32 started from 0):
// - The file is cut into blocks of blockSize bytes; every stored item (the
//   header, the entry table, the directory, each stream) is one extent that
//   starts on a block boundary and owns its bytes rounded up to whole blocks.
// - Copy-on-write: the table, the directory and stream data are always
//   written into free space. The only bytes rewritten in place are header
//   bytes 16..31 (the current table's position and the flags), as one
//   16-byte write. Older tables stay in the file until their space is reused,
//   which is what lets a damaged header fall back to a table found by a scan.
// - Entry 0 of the table is the descriptor (signature, commit sequence,
//   entry count); entries 1, 2 and 3 describe the header, the directory and
//   the table itself; file streams start at entry 16.
//
// The in-memory structs below are decoded values, never overlays of file
// bytes; the Read/Write functions are the only way between the two.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ARCHIVE_MAGIC_BASE = 0x1A564332;  // plus the program id
constexpr uint32_t ARCHIVE_HEADER_BYTES = 32;
constexpr uint32_t ARCHIVE_BLOCK_SIZE = 512;  // every archive we create
constexpr uint32_t ARCHIVE_MAX_BLOCK_SIZE = 0x10000;
// Header bytes 16..31 (table position and flags) are the only bytes ever
// rewritten in place, always as one write.
constexpr uint32_t ARCHIVE_HEADER_MUTABLE_OFFSET = 16;
constexpr uint32_t ARCHIVE_HEADER_MUTABLE_BYTES = 16;

constexpr uint32_t HEADER_FLAG_MODIFYING = 1u << 0;  // a change is under way
constexpr uint32_t HEADER_FLAG_CORRUPT = 1u << 1;    // verify every stream at the next open

constexpr uint32_t MFT_ENTRY_BYTES = 24;
constexpr uint8_t FLAG_ENTRY_USED = 1u << 0;
constexpr uint8_t FLAG_FIRST_STREAM = 1u << 1;  // head of a file's stream chain
constexpr uint8_t FLAG_FIXED_ENTRY = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;

constexpr uint32_t INDEX_DESCRIPTOR = 0;
constexpr uint32_t INDEX_HEADER = 1;
constexpr uint32_t INDEX_DIRECTORY = 2;
constexpr uint32_t INDEX_MFT = 3;
constexpr uint32_t INDEX_FIRST_FILE = 16;
constexpr uint32_t MFT_MIN_ENTRIES = INDEX_FIRST_FILE;
constexpr uint32_t MFT_HEAD_BYTES = MFT_MIN_ENTRIES * MFT_ENTRY_BYTES;  // 384

constexpr uint32_t SIGNATURE = 0x1A74664D;  // file bytes "Mft\x1a"

constexpr uint32_t DIRECTORY_RECORD_BYTES = 8;
constexpr uint32_t FILE_ID_UNUSED = 0;

// Stream trailer: records {u16 record bytes incl. this head, u16 tag, payload}.
constexpr uint16_t TRAILER_TAG_SIZE = 0x8001;      // payload: u32 decompressed size
constexpr uint16_t TRAILER_TAG_REQUIRED = 0x8000;  // tags from here on must be understood
constexpr uint32_t TRAILER_SIZE_RECORD_BYTES = 8;

// Upper bounds on what a table or directory read from a file may claim, so
// that no stored count can size an allocation beyond what the heap accepts.
// Our own writer stays far below both.
constexpr uint32_t ARCHIVE_MAX_ENTRIES = 0x7ffffffe / MFT_ENTRY_BYTES;
constexpr uint32_t ARCHIVE_MAX_DIRECTORY_RECORDS = 0x7ffffffe / 16;

struct ArchiveHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t blockSize;
    uint32_t headerCrc;  // CRC-32 of bytes 0..11
    uint64_t mftOffset;  // current table (0 before the first commit)
    uint32_t mftBytes;
    uint32_t flags;
};

struct MftEntry {
    uint64_t offset;      // extent start, a multiple of the block size (0 when size is 0)
    uint32_t size;        // stored bytes, trailer included
    uint16_t extraBytes;  // trailer bytes at the end of the stored bytes
    uint8_t flags;
    uint8_t stream;
    uint32_t nextStream;  // next entry of the chain, 0 at the end
    uint32_t crc;         // CRC-32 of the stored bytes
};

// Entry 0, read through the same 24 bytes.
struct MftDescriptor {
    uint32_t signature;
    uint32_t sequence;  // raised by every commit; 0 is skipped
    uint32_t zero;      // the size word of an entry: entry 0 owns no space
    uint32_t entryCount;
    uint32_t reserved[2];
};

struct DirectoryRecord {
    uint32_t fileId;    // FILE_ID_UNUSED marks a free slot
    uint32_t mftIndex;  // head entry of the content's chain
};

// The magic of archives of this program.
uint32_t ArchiveMagic();

// Little-endian primitives.
uint16_t ArchiveGetU16(const uint8_t* p);
uint32_t ArchiveGetU32(const uint8_t* p);
uint64_t ArchiveGetU64(const uint8_t* p);
void ArchivePutU16(uint8_t* p, uint16_t value);
void ArchivePutU32(uint8_t* p, uint32_t value);
void ArchivePutU64(uint8_t* p, uint64_t value);

// Header: all 32 bytes, or only bytes 16..31 (the in-place part).
void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header);
void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]);
void ArchiveHeaderWriteMutable(const ArchiveHeader& header,
                               uint8_t bytes[ARCHIVE_HEADER_MUTABLE_BYTES]);
// The CRC-32 of header bytes 0..11 as they would be written.
uint32_t ArchiveHeaderCalcCrc(const ArchiveHeader& header);
// A fresh header of this program for the given block size (no table yet).
ArchiveHeader ArchiveHeaderMake(uint32_t blockSize, uint32_t flags);
// The fixed part of the header (magic, header size, block size, checksum)
// is one this program accepts.
bool ArchiveHeaderIsValid(const ArchiveHeader& header);
// An intact header of another program's archive (not damage to ours).
bool ArchiveHeaderIsForeign(const ArchiveHeader& header);

bool ArchiveBlockSizeIsValid(uint32_t blockSize);

void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry);
void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]);
MftDescriptor MftDescriptorFromEntry(const MftEntry& entry);
MftEntry MftDescriptorToEntry(const MftDescriptor& descriptor);

// Encodes `count` entries into count x 24 bytes.
void MftTableWrite(const MftEntry* entries, unsigned count, uint8_t* bytes);
// The table checksum over encoded table bytes: entries 0..2, then 4 to the
// end (entry 3 records the table's own position and checksum).
uint32_t MftTableCalcCrc(const uint8_t* bytes, unsigned count);

void DirectoryRecordRead(const uint8_t bytes[DIRECTORY_RECORD_BYTES], DirectoryRecord* record);
void DirectoryRecordWrite(const DirectoryRecord& record, uint8_t bytes[DIRECTORY_RECORD_BYTES]);

// The one trailer record this program writes: {8, TRAILER_TAG_SIZE, size}.
void ArchiveTrailerWriteSize(uint8_t bytes[TRAILER_SIZE_RECORD_BYTES], uint32_t decompressedBytes);

enum EArchiveTrailer : unsigned {
    TRAILER_OK = 0,       // *decompressedBytes: the size record's value, 0 when none
    TRAILER_CORRUPT = 1,  // short record, malformed size record, unknown required tag, or overrun
};
// Parses a trailer of `bytes` bytes. Records with a tag below 0x8000 are
// skipped by their length; one shorter than its own 4-byte head cannot be
// skipped and makes the trailer corrupt.
EArchiveTrailer ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes,
                                    uint32_t* decompressedBytes);

// Rounds bytes up to a whole number of blocks (blockSize a power of two).
inline uint64_t ArchiveRoundUp(uint64_t bytes, uint32_t blockSize) {
    return (bytes + blockSize - 1) & ~uint64_t(blockSize - 1);
}
