/*
 * Turns file-server packets into bytes and back for both ends of a connection. The writers fill a
 * buffer of the caller's and return how many bytes they put there; the readers test the size
 * before they touch a field and store results only after their checks pass. Nothing is kept
 * between calls, so sequence numbers are the caller's to supply. A received packet goes through
 * FcPacketReadHeader first, and its type then tells the caller which reader to use.
 */
#include "Net/FileCli/FileCliPacket.h"

#include "Base/Rtl/Crc32.h"

#include <cstring>

// The size counts the whole packet, header included, and is returned so that packets without
// payload can be written in one call.
static uint32_t WriteHeader(uint8_t* out, uint8_t sequence, uint8_t type, uint32_t size) {
    out[0] = sequence;
    out[1] = type;
    FcWriteU16(out + 2, size);
    return size;
}

// Hands on the size field as it stands: a size of 0 to 3 still returns true here, and
// FcPacketSizeValid is the separate test for it.
bool FcPacketReadHeader(const uint8_t* p, uint32_t bytes, FcPacketHeader* header) {
    if (bytes < FCPKT_HEADER_BYTES)
        return false;
    header->sequence = p[0];
    header->type = p[1];
    header->size = FcReadU16(p + 2);
    return true;
}

// ---------------------------------------------------------------------------
// Client to server

uint32_t FcPacketWriteOpen(uint8_t* out, uint32_t programId) {
    out[0] = FCPKT_OPEN_PROTOCOL;
    FcWriteU32(out + 1, 0);
    // The hello packet starts behind the protocol byte and the 0 word: 1 + 4 + 16 makes the 21
    // bytes of the block.
    uint8_t* pkt = out + 5;
    WriteHeader(pkt, FCPKT_SEQUENCE_START, FCPKT_HELLO, FCPKT_HELLO_BYTES);
    FcWriteU32(pkt + 4, programId);
    FcWriteU32(pkt + 8, 0);
    FcWriteU32(pkt + 12, 0);
    return FCPKT_OPEN_BYTES;
}

uint32_t FcPacketWriteRequest(uint8_t* out, uint8_t sequence, unsigned count,
                              const FcRequestEntry* entries) {
    // Two entries give 4 + 2 * 8 = 20 bytes, the second at offsets 12 and 16. The count is not
    // checked here; FcPacketReadRequest refuses 0 and more than 16.
    uint32_t size = FCPKT_HEADER_BYTES + count * FCPKT_REQUEST_ENTRY_BYTES;
    WriteHeader(out, sequence, FCPKT_REQUEST, size);
    for (unsigned i = 0; i < count; ++i) {
        FcWriteU32(out + 4 + 8 * i, entries[i].fileId);
        FcWriteU32(out + 8 + 8 * i, entries[i].deltaFileId);
    }
    return size;
}

uint32_t FcPacketWriteAck(uint8_t* out, uint8_t sequence, uint32_t bytes) {
    WriteHeader(out, sequence, FCPKT_ACK, FCPKT_ACK_BYTES);
    FcWriteU32(out + 4, bytes);
    return FCPKT_ACK_BYTES;
}

uint32_t FcPacketWriteKeepAlive(uint8_t* out, uint8_t sequence) {
    return WriteHeader(out, sequence, FCPKT_KEEP_ALIVE, FCPKT_KEEP_ALIVE_BYTES);
}

uint32_t FcPacketWritePurge(uint8_t* out, uint8_t sequence) {
    return WriteHeader(out, sequence, FCPKT_PURGE, FCPKT_PURGE_BYTES);
}

uint32_t FcPacketWriteWindow(uint8_t* out, uint8_t sequence, uint32_t window) {
    WriteHeader(out, sequence, FCPKT_WINDOW, FCPKT_WINDOW_BYTES);
    FcWriteU32(out + 4, FCPKT_WINDOW_KIND);
    FcWriteU32(out + 8, window);
    return FCPKT_WINDOW_BYTES;
}

bool FcPacketReadOpen(const uint8_t* data, uint32_t bytes, uint32_t* programId) {
    // The length is a minimum, so bytes that arrived behind the block do no harm.
    if (bytes < FCPKT_OPEN_BYTES || data[0] != FCPKT_OPEN_PROTOCOL || FcReadU32(data + 1) != 0)
        return false;
    const uint8_t* pkt = data + 5;
    if (pkt[1] != FCPKT_HELLO || FcReadU16(pkt + 2) != FCPKT_HELLO_BYTES)
        return false;
    *programId = FcReadU32(pkt + 4);
    return true;
}

bool FcPacketReadRequest(const uint8_t* pkt, uint32_t size, FcRequestEntry* entries,
                         unsigned* count) {
    // The lower bound comes first so that the subtraction cannot wrap. A size of 20 holds two
    // entries, while 22 leaves 2 bytes over and is refused. The upper bound limits what is stored
    // to 16 entries, the room the caller must provide.
    if (size < FCPKT_HEADER_BYTES + FCPKT_REQUEST_ENTRY_BYTES || size > FCPKT_REQUEST_MAX_BYTES ||
        (size - FCPKT_HEADER_BYTES) % FCPKT_REQUEST_ENTRY_BYTES)
        return false;
    unsigned n = (size - FCPKT_HEADER_BYTES) / FCPKT_REQUEST_ENTRY_BYTES;
    for (unsigned i = 0; i < n; ++i) {
        entries[i].fileId = FcReadU32(pkt + 4 + 8 * i);
        entries[i].deltaFileId = FcReadU32(pkt + 8 + 8 * i);
    }
    *count = n;
    return true;
}

bool FcPacketReadAck(const uint8_t* pkt, uint32_t size, uint32_t* bytes) {
    if (size < FCPKT_ACK_BYTES)
        return false;
    *bytes = FcReadU32(pkt + 4);
    return true;
}

bool FcPacketReadWindow(const uint8_t* pkt, uint32_t size, uint32_t* window) {
    if (size < FCPKT_WINDOW_BYTES)
        return false;
    *window = FcReadU32(pkt + 8);
    return true;
}

// ---------------------------------------------------------------------------
// Server to client

uint32_t FcPacketWriteHelloReply(uint8_t* out, uint8_t sequence, const FcHelloValues& values,
                                 uint32_t programFileIdOverride) {
    WriteHeader(out, sequence, FCPKT_HELLO_REPLY, FCPKT_HELLO_REPLY_BYTES);
    FcWriteU32(out + 4, values.third);
    FcWriteU32(out + 8, values.dependFileId);
    FcWriteU32(out + 12, values.programFileId);
    FcWriteU32(out + 16, 0);
    FcWriteU32(out + 20, 0);
    FcWriteU32(out + 24, 0);
    // A 0 here leaves the program file id at offset 12 in force.
    FcWriteU32(out + 28, programFileIdOverride);
    return FCPKT_HELLO_REPLY_BYTES;
}

uint32_t FcPacketWriteFileHeader(uint8_t* out, uint8_t sequence, const FcFileHeader& header) {
    WriteHeader(out, sequence, FCPKT_FILE_HEADER, FCPKT_FILE_HEADER_BYTES);
    FcWriteU32(out + 4, header.fileId);
    FcWriteU32(out + 8, header.outputBytes);
    FcWriteU32(out + 12, header.compressedBytes);
    FcWriteU32(out + 16, header.check);
    return FCPKT_FILE_HEADER_BYTES;
}

uint32_t FcPacketWriteFileDataHeader(uint8_t* out, uint8_t sequence, uint32_t payload) {
    // The size field covers the payload, yet only the 4 header bytes are written and returned; the
    // caller sends the payload after them.
    WriteHeader(out, sequence, FCPKT_FILE_DATA, FCPKT_HEADER_BYTES + payload);
    return FCPKT_HEADER_BYTES;
}

uint32_t FcPacketWritePurgeReply(uint8_t* out, uint8_t sequence, uint32_t fileId) {
    WriteHeader(out, sequence, FCPKT_PURGE, FCPKT_PURGE_REPLY_BYTES);
    FcWriteU32(out + 4, fileId);
    return FCPKT_PURGE_REPLY_BYTES;
}

bool FcPacketReadHelloReply(const uint8_t* pkt, uint32_t size, FcHelloValues* values) {
    if (size < FCPKT_HELLO_REPLY_BYTES)
        return false;
    FcHelloValues v;
    v.third = FcReadU32(pkt + 4);
    v.dependFileId = FcReadU32(pkt + 8);
    v.programFileId = FcReadU32(pkt + 12);
    // The override is applied before the ids are checked, so the id that is tested is the one
    // handed out.
    if (uint32_t over = FcReadU32(pkt + 28))
        v.programFileId = over;
    // The ids name files the client asks for and stores: the upper half of
    // the id space holds the client's own saved versions.
    if (!FcFileIdIsValid(v.dependFileId) || !FcFileIdIsValid(v.programFileId))
        return false;
    *values = v;
    return true;
}

bool FcPacketReadFileHeader(const uint8_t* pkt, uint32_t size, FcFileHeader* header) {
    if (size < FCPKT_FILE_HEADER_BYTES)
        return false;
    // Of the compressed and output sizes, both or neither must be 0: 0/0 and 100/100 pass, 0/100,
    // 100/0 and 101/100 do not.
    FcFileHeader h{FcReadU32(pkt + 4), FcReadU32(pkt + 8), FcReadU32(pkt + 12),
                   FcReadU32(pkt + 16)};
    // An empty file is sent as a header of sizes 0 and no data.
    if (!FcFileIdIsValid(h.fileId) || h.outputBytes > FCPKT_MAX_FILE_BYTES ||
        !h.compressedBytes != !h.outputBytes || h.compressedBytes > h.outputBytes)
        return false;
    *header = h;
    return true;
}

bool FcPacketReadPurgeReply(const uint8_t* pkt, uint32_t size, uint32_t* fileId) {
    if (size < FCPKT_PURGE_REPLY_BYTES)
        return false;
    *fileId = FcReadU32(pkt + 4);
    return true;
}

uint32_t FcFileCheck(uint32_t fileId, const void* data, uint32_t bytes) {
    uint8_t idBytes[4];
    FcWriteU32(idBytes, fileId);
    // The first sum seeds the second, so equal content under another file id gives a different
    // check value.
    return Crc32(Crc32(0, data, bytes), idBytes, sizeof(idBytes));
}
