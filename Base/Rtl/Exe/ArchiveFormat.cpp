// Readers and writers of the archive's stored records (see ArchiveFormat.h).
#include "Base/Rtl/Exe/ArchiveFormat.h"

#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Program.h"

#include <cstring>

// Translates the archive's records between decoded structs and stored bytes, field by field at
// fixed offsets, so neither the host's byte order nor struct padding reaches the file. The Get and
// Put primitives do the byte work, and the record functions add the offsets. Reading a header or
// entry checks nothing: a caller decodes first and then applies the validity and checksum
// functions, while the trailer parser checks as it goes. Nothing here keeps state, and callers own
// the buffers, which must hold the record's full size.
static_assert(sizeof(MftDescriptor) == MFT_ENTRY_BYTES, "the descriptor shares an entry's bytes");

// ArchiveHeaderIsForeign subtracts the base again and recognises only ids below 0x100.
uint32_t ArchiveMagic() {
    return ARCHIVE_MAGIC_BASE + ProgramGetId();
}

uint16_t ArchiveGetU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t ArchiveGetU32(const uint8_t* p) {
    // Each byte is widened before its shift: a plain uint8_t promotes to int, where 0x80 or more
    // shifted by 24 does not fit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t ArchiveGetU64(const uint8_t* p) {
    return uint64_t(ArchiveGetU32(p)) | (uint64_t(ArchiveGetU32(p + 4)) << 32);
}

void ArchivePutU16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void ArchivePutU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

void ArchivePutU64(uint8_t* p, uint64_t value) {
    ArchivePutU32(p, uint32_t(value));
    ArchivePutU32(p + 4, uint32_t(value >> 32));
}

void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    header->magic = ArchiveGetU32(bytes + 0);
    header->headerSize = ArchiveGetU32(bytes + 4);
    header->blockSize = ArchiveGetU32(bytes + 8);
    header->headerCrc = ArchiveGetU32(bytes + 12);
    header->mftOffset = ArchiveGetU64(bytes + 16);
    header->mftBytes = ArchiveGetU32(bytes + 24);
    header->flags = ArchiveGetU32(bytes + 28);
}

void ArchiveHeaderWriteMutable(const ArchiveHeader& header,
                               uint8_t bytes[ARCHIVE_HEADER_MUTABLE_BYTES]) {
    // Offsets count from header byte 16 here, so the buffer is the in-place part alone.
    ArchivePutU64(bytes + 0, header.mftOffset);
    ArchivePutU32(bytes + 8, header.mftBytes);
    ArchivePutU32(bytes + 12, header.flags);
}

// Stores headerCrc as given; after a change to the magic, header size or block size, set it from
// ArchiveHeaderCalcCrc first.
void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]) {
    ArchivePutU32(bytes + 0, header.magic);
    ArchivePutU32(bytes + 4, header.headerSize);
    ArchivePutU32(bytes + 8, header.blockSize);
    ArchivePutU32(bytes + 12, header.headerCrc);
    ArchiveHeaderWriteMutable(header, bytes + ARCHIVE_HEADER_MUTABLE_OFFSET);
}

// Leaves out the table position and flags, so rewriting them in place does not invalidate the
// stored checksum.
uint32_t ArchiveHeaderCalcCrc(const ArchiveHeader& header) {
    uint8_t bytes[12];
    ArchivePutU32(bytes + 0, header.magic);
    ArchivePutU32(bytes + 4, header.headerSize);
    ArchivePutU32(bytes + 8, header.blockSize);
    return Crc32(0, bytes, sizeof(bytes));
}

ArchiveHeader ArchiveHeaderMake(uint32_t blockSize, uint32_t flags) {
    ArchiveHeader header{};
    header.magic = ArchiveMagic();
    header.headerSize = ARCHIVE_HEADER_BYTES;
    header.blockSize = blockSize;
    // Must follow the three assignments above, which are its input; the flags are not covered and
    // can come later.
    header.headerCrc = ArchiveHeaderCalcCrc(header);
    header.flags = flags;
    return header;
}

bool ArchiveBlockSizeIsValid(uint32_t blockSize) {
    // Zero needs its own test because it would pass the power-of-two check. That check clears the
    // lowest set bit: 512 & 511 is 0, while 768 & 767 leaves 512.
    return blockSize && !(blockSize & (blockSize - 1)) && blockSize <= ARCHIVE_MAX_BLOCK_SIZE;
}

bool ArchiveHeaderIsForeign(const ArchiveHeader& header) {
    // The unsigned subtraction wraps for a magic below the base, so one comparison checks both
    // ends of the id range. The checksum must match too, or a damaged magic of ours could pass for
    // another program's.
    return header.magic != ArchiveMagic() && header.magic - ARCHIVE_MAGIC_BASE < 0x100 &&
           header.headerCrc == ArchiveHeaderCalcCrc(header);
}

bool ArchiveHeaderIsValid(const ArchiveHeader& header) {
    // A header size above 32 is accepted. The block size is tested apart from the checksum, which
    // would also match an unusable size that was stored that way.
    return header.magic == ArchiveMagic() && header.headerSize >= ARCHIVE_HEADER_BYTES &&
           ArchiveBlockSizeIsValid(header.blockSize) &&
           header.headerCrc == ArchiveHeaderCalcCrc(header);
}

void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry) {
    entry->offset = ArchiveGetU64(bytes + 0);
    entry->size = ArchiveGetU32(bytes + 8);
    entry->extraBytes = ArchiveGetU16(bytes + 12);
    entry->flags = bytes[14];
    entry->stream = bytes[15];
    entry->nextStream = ArchiveGetU32(bytes + 16);
    entry->crc = ArchiveGetU32(bytes + 20);
}

void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]) {
    ArchivePutU64(bytes + 0, entry.offset);
    ArchivePutU32(bytes + 8, entry.size);
    ArchivePutU16(bytes + 12, entry.extraBytes);
    bytes[14] = entry.flags;
    bytes[15] = entry.stream;
    ArchivePutU32(bytes + 16, entry.nextStream);
    ArchivePutU32(bytes + 20, entry.crc);
}

// Goes through the encoded bytes to regroup them: offset splits into signature and sequence, size
// becomes zero, and extraBytes, flags and stream together form entryCount.
MftDescriptor MftDescriptorFromEntry(const MftEntry& entry) {
    uint8_t bytes[MFT_ENTRY_BYTES];
    MftEntryWrite(entry, bytes);
    MftDescriptor descriptor;
    descriptor.signature = ArchiveGetU32(bytes + 0);
    descriptor.sequence = ArchiveGetU32(bytes + 4);
    descriptor.zero = ArchiveGetU32(bytes + 8);
    descriptor.entryCount = ArchiveGetU32(bytes + 12);
    descriptor.reserved[0] = ArchiveGetU32(bytes + 16);
    descriptor.reserved[1] = ArchiveGetU32(bytes + 20);
    return descriptor;
}

// The reverse regrouping. An entryCount of 0x00010010 comes out as extraBytes 0x0010, flags 0x01
// and stream 0, so in entry 0 those fields do not carry their usual meaning.
MftEntry MftDescriptorToEntry(const MftDescriptor& descriptor) {
    uint8_t bytes[MFT_ENTRY_BYTES];
    ArchivePutU32(bytes + 0, descriptor.signature);
    ArchivePutU32(bytes + 4, descriptor.sequence);
    ArchivePutU32(bytes + 8, descriptor.zero);
    ArchivePutU32(bytes + 12, descriptor.entryCount);
    ArchivePutU32(bytes + 16, descriptor.reserved[0]);
    ArchivePutU32(bytes + 20, descriptor.reserved[1]);
    MftEntry entry;
    MftEntryRead(bytes, &entry);
    return entry;
}

void MftTableWrite(const MftEntry* entries, unsigned count, uint8_t* bytes) {
    for (unsigned i = 0; i < count; ++i)
        MftEntryWrite(entries[i], bytes + size_t(i) * MFT_ENTRY_BYTES);
}

// The first 72 bytes are read whatever count says, so the buffer must hold at least three entries.
uint32_t MftTableCalcCrc(const uint8_t* bytes, unsigned count) {
    uint32_t crc = Crc32(0, bytes, size_t(INDEX_MFT) * MFT_ENTRY_BYTES);
    // With 16 entries the two runs are bytes 0..71 and 96..383. The test also keeps the length
    // below from wrapping when count is under 4.
    if (count > INDEX_MFT + 1) {
        size_t from = size_t(INDEX_MFT + 1) * MFT_ENTRY_BYTES;
        crc = Crc32(crc, bytes + from, size_t(count) * MFT_ENTRY_BYTES - from);
    }
    return crc;
}

void DirectoryRecordRead(const uint8_t bytes[DIRECTORY_RECORD_BYTES], DirectoryRecord* record) {
    record->fileId = ArchiveGetU32(bytes + 0);
    record->mftIndex = ArchiveGetU32(bytes + 4);
}

void DirectoryRecordWrite(const DirectoryRecord& record, uint8_t bytes[DIRECTORY_RECORD_BYTES]) {
    ArchivePutU32(bytes + 0, record.fileId);
    ArchivePutU32(bytes + 4, record.mftIndex);
}

void ArchiveTrailerWriteSize(uint8_t bytes[TRAILER_SIZE_RECORD_BYTES], uint32_t decompressedBytes) {
    ArchivePutU16(bytes + 0, uint16_t(TRAILER_SIZE_RECORD_BYTES));
    ArchivePutU16(bytes + 2, TRAILER_TAG_SIZE);
    ArchivePutU32(bytes + 4, decompressedBytes);
}

// An empty trailer is valid and gives 0. If the size record repeats, the last one wins. A corrupt
// result can come after the output was set, so use the output only with TRAILER_OK.
EArchiveTrailer ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes,
                                    uint32_t* decompressedBytes) {
    *decompressedBytes = 0;
    uint32_t pos = 0;
    while (pos < bytes) {
        if (bytes - pos < 4)
            return TRAILER_CORRUPT;
        uint32_t recordBytes = ArchiveGetU16(trailer + pos);
        uint16_t tag = ArchiveGetU16(trailer + pos + 2);
        // A length of 0 would leave pos in place and loop without end. The upper bound keeps the
        // payload inside the buffer and lets pos stop exactly at bytes.
        if (recordBytes < 4 || recordBytes > bytes - pos)
            return TRAILER_CORRUPT;
        if (tag == TRAILER_TAG_SIZE) {
            // The exact length guarantees that the four payload bytes read below belong to this
            // record.
            if (recordBytes != TRAILER_SIZE_RECORD_BYTES)
                return TRAILER_CORRUPT;
            *decompressedBytes = ArchiveGetU32(trailer + pos + 4);
        } else if (tag >= TRAILER_TAG_REQUIRED) {
            return TRAILER_CORRUPT;
        }
        // A 6-byte optional record followed by the size record takes pos from 0 to 6 to 14.
        pos += recordBytes;
    }
    return TRAILER_OK;
}
