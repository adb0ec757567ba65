// The file-server wire format: explicit little-endian readers and writers of
// the opening block and of every packet either side sends, shared by the
// client's connection layer and the loopback file server.
//
// A packet is {u8 sequence, u8 type, u16 size (whole packet, header
// included), payload}. The readers take a whole packet (size bytes, the
// header included) and check its size and values; they never read past
// `size` and return false for anything a correct peer cannot send, so a
// caller can treat false as a protocol error. Writers return the bytes
// written into a buffer the caller sized with the FCPKT_*_BYTES constants.
#pragma once

#include <cstdint>

constexpr uint32_t FCPKT_HEADER_BYTES = 4;
constexpr uint32_t FCPKT_MAX_BYTES = 32772;  // largest packet, header included
constexpr uint32_t FCPKT_MAX_PAYLOAD = FCPKT_MAX_BYTES - FCPKT_HEADER_BYTES;
constexpr uint32_t FCPKT_INPLACE_MAX = 1460;         // larger packets are reassembled by the client
constexpr uint32_t FCPKT_MAX_FILE_BYTES = 66060288;  // 63 MiB: largest file size in a header
constexpr uint32_t FCPKT_MAX_REQUESTS = 16;          // entries of one request packet
constexpr uint8_t FCPKT_SEQUENCE_START = 241;        // both sequences at connect
constexpr uint32_t FCPKT_OPEN_BYTES = 21;            // the opening block
constexpr uint8_t FCPKT_OPEN_PROTOCOL = 1;           // its first byte: the connection's protocol
constexpr uint32_t FCPKT_WINDOW_KIND = 4;            // first word of a window packet

// Packet types. The server sends 1, 2, 5, 6, 9 and 15; the client 0 (inside
// the opening block), 3, 7, 8, 15 and 16.
enum EFcPacketType : uint8_t {
    FCPKT_HELLO = 0,
    FCPKT_INFO = 1,  // server: ignored by the client
    FCPKT_HELLO_REPLY = 2,
    FCPKT_REQUEST = 3,
    FCPKT_FILE_HEADER = 5,
    FCPKT_FILE_DATA = 6,
    FCPKT_ACK = 7,
    FCPKT_KEEP_ALIVE = 8,
    FCPKT_NOTICE = 9,  // server: ignored by the client
    FCPKT_PURGE = 15,  // client: purge; server: purge reply
    FCPKT_WINDOW = 16,
};

// Sizes of the fixed packets, header included.
constexpr uint32_t FCPKT_HELLO_BYTES = 16;
constexpr uint32_t FCPKT_HELLO_REPLY_BYTES = 32;
constexpr uint32_t FCPKT_FILE_HEADER_BYTES = 20;
constexpr uint32_t FCPKT_ACK_BYTES = 8;
constexpr uint32_t FCPKT_KEEP_ALIVE_BYTES = 4;
constexpr uint32_t FCPKT_PURGE_BYTES = 4;
constexpr uint32_t FCPKT_PURGE_REPLY_BYTES = 8;
constexpr uint32_t FCPKT_WINDOW_BYTES = 12;
constexpr uint32_t FCPKT_REQUEST_ENTRY_BYTES = 8;
constexpr uint32_t FCPKT_REQUEST_MAX_BYTES =
    FCPKT_HEADER_BYTES + FCPKT_MAX_REQUESTS * FCPKT_REQUEST_ENTRY_BYTES;

inline uint16_t FcReadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t FcReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void FcWriteU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void FcWriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

struct FcPacketHeader {
    uint8_t sequence;
    uint8_t type;
    uint16_t size;
};

// One entry of a request: the file wanted and, when not 0, the file whose
// content the client keeps as the base of a delta.
struct FcRequestEntry {
    uint32_t fileId;
    uint32_t deltaFileId;
};
static_assert(sizeof(FcRequestEntry) == FCPKT_REQUEST_ENTRY_BYTES,
              "request entries are two words on the wire");

// The values of a hello reply, as the client keeps them.
// A file id a server may name: not 0, and below the client's saved aliases
// (bit 31).
inline bool FcFileIdIsValid(uint32_t fileId) {
    return fileId && !(fileId & 0x80000000u);
}

struct FcHelloValues {
    uint32_t programFileId;
    uint32_t dependFileId;
    uint32_t third;  // handed on uninterpreted
};

struct FcFileHeader {
    uint32_t fileId;
    uint32_t outputBytes;      // size of the decoded file
    uint32_t compressedBytes;  // data bytes that follow; equal to outputBytes: stored raw
    uint32_t check;            // Crc32 of the decoded file continued over the file id's 4 bytes
};

// Header of the packet at p (bytes available); false when fewer than 4.
bool FcPacketReadHeader(const uint8_t* p, uint32_t bytes, FcPacketHeader* header);
// Whether a size field is possible at all (4..32772).
inline bool FcPacketSizeValid(uint32_t size) {
    return size >= FCPKT_HEADER_BYTES && size <= FCPKT_MAX_BYTES;
}

// --- Client to server ---------------------------------------------------
uint32_t FcPacketWriteOpen(uint8_t* out, uint32_t programId);
uint32_t FcPacketWriteRequest(uint8_t* out, uint8_t sequence, unsigned count,
                              const FcRequestEntry* entries);
uint32_t FcPacketWriteAck(uint8_t* out, uint8_t sequence, uint32_t bytes);
uint32_t FcPacketWriteKeepAlive(uint8_t* out, uint8_t sequence);
uint32_t FcPacketWritePurge(uint8_t* out, uint8_t sequence);
uint32_t FcPacketWriteWindow(uint8_t* out, uint8_t sequence, uint32_t window);

// The server's readers. The opening block: false unless it starts with the
// protocol byte, a 0 word and a well-formed hello packet.
bool FcPacketReadOpen(const uint8_t* data, uint32_t bytes, uint32_t* programId);
// A request of 1..16 entries with no bytes left over.
bool FcPacketReadRequest(const uint8_t* pkt, uint32_t size, FcRequestEntry* entries,
                         unsigned* count);
bool FcPacketReadAck(const uint8_t* pkt, uint32_t size, uint32_t* bytes);
bool FcPacketReadWindow(const uint8_t* pkt, uint32_t size, uint32_t* window);

// --- Server to client ---------------------------------------------------
uint32_t FcPacketWriteHelloReply(uint8_t* out, uint8_t sequence, const FcHelloValues& values,
                                 uint32_t programFileIdOverride);
uint32_t FcPacketWriteFileHeader(uint8_t* out, uint8_t sequence, const FcFileHeader& header);
// Writes the 4-byte header of a data packet of `payload` bytes (1..32768).
uint32_t FcPacketWriteFileDataHeader(uint8_t* out, uint8_t sequence, uint32_t payload);
uint32_t FcPacketWritePurgeReply(uint8_t* out, uint8_t sequence, uint32_t fileId);

// The client's readers. A hello reply of at least 32 bytes: the word at 28
// replaces the program file id (word 12) when it is not 0.
bool FcPacketReadHelloReply(const uint8_t* pkt, uint32_t size, FcHelloValues* values);
// A file header of at least 20 bytes whose sizes are 1..63 MiB and whose
// compressed size does not exceed its output size (a stream is never longer
// than its data; equal means raw).
bool FcPacketReadFileHeader(const uint8_t* pkt, uint32_t size, FcFileHeader* header);
bool FcPacketReadPurgeReply(const uint8_t* pkt, uint32_t size, uint32_t* fileId);

// The check value a file header carries for decoded content.
uint32_t FcFileCheck(uint32_t fileId, const void* data, uint32_t bytes);
