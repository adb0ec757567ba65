// Chunked container files: opening, chunk locks and serialisation.
#include "Base/Rtl/Riff.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned CHUNK_FLAG_WRITE_LOCK = 1;
constexpr unsigned CHUNK_WRITE_GROWTH = 256;

// Only the size of this struct is used. Ids and sizes go through ReadU32 and WriteU32 at offsets 0
// and 4, since the 5-byte container header leaves chunk headers unaligned.
struct ChunkHdr {
    uint32_t id;
    uint32_t size;
};
static_assert(sizeof(ChunkHdr) == RIFF_CHUNK_HEADER_BYTES, "chunk header layout");

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter: 66 66 76 63 in hex gives 0x63766666.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// One indexed chunk. m_data is borrowed: it points into the container's block after opening, or
// into m_writeBuffer after a write, and is null while a write is in progress.
struct CRiffChunk : THashKeyVal<uint32_t> {
    explicit CRiffChunk(uint32_t id) : THashKeyVal<uint32_t>(id) {}

    unsigned m_flags = 0;
    unsigned m_readLock = 0;
    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    TArray<uint8_t> m_writeBuffer{CHUNK_WRITE_GROWTH};
    THashLink<CRiffChunk> m_hashLink;
};

class CRiff : public CHandleObject {
public:
    CRiff(unsigned type, unsigned flags) : m_type(type), m_flags(flags) {}

    CRiffChunk* Find(uint32_t id) const {
        return m_chunks.Find(id);
    }
    CRiffChunk* AddChunk(uint32_t id) {
        auto* chunk = new CRiffChunk(id);
        m_chunks.Add(chunk);
        return chunk;
    }

    unsigned m_type;
    unsigned m_flags;
    // Running size of the serialised container, changed whenever a chunk gains or loses its
    // contents. One chunk of 10 bytes makes it 5 + 8 + 10 = 23. RiffWrite sizes its output from
    // this, so a missed update trips its asserts.
    uint64_t m_bytes = RIFF_HEADER_BYTES;
    uint8_t* m_block = nullptr;  // owned unless opened in place
    THashDeclare<CRiffChunk, &CRiffChunk::m_hashLink> m_chunks;

protected:
    // Deleting the chunks also ends their write buffers, so no pointer from a chunk lock may
    // outlive the container. An in-place block belongs to the caller and is left alone.
    ~CRiff() override {
        m_chunks.DeleteAll();
        if (!(m_flags & RIFF_CREATE_IN_PLACE))
            MemFree(m_block);
    }
};

// The cast is unchecked: the handle must be one that RiffMakeHandle made.
CRiff* RiffGet(HRiff riff) {
    ASSERT_TEXT(riff, "riff");
    return static_cast<CRiff*>(HandleGetObject(HandleFrom(riff), 0));
}

HRiff RiffMakeHandle(CRiff* riff) {
    return HandleAs<HRiff>(HandleCreate(riff, "HRiff", 0));
}

}  // namespace

unsigned RiffGetDataType(uint32_t bytes, const void* data) {
    ASSERT_TEXT(data || !bytes, "data");
    if (bytes < RIFF_HEADER_BYTES)
        return RIFF_TYPE_INVALID;
    auto* p = static_cast<const uint8_t*>(data);
    if (ReadU32(p) != RIFF_SIGNATURE)
        return RIFF_TYPE_INVALID;
    unsigned type = p[4];
    return type < RIFF_TYPES ? type : RIFF_TYPE_INVALID;
}

HRiff RiffOpenData(unsigned flags, uint32_t bytes, const void* data) {
    ASSERT_TEXT(data || !bytes, "data");
    unsigned type = RiffGetDataType(bytes, data);
    if (type == RIFF_TYPE_INVALID) {
        LogMsg(LOG_ERROR, "Riff: Block of %u bytes is not a container", bytes);
        return nullptr;
    }

    auto* riff = new CRiff(type, flags);
    // The const_cast only lets both cases share m_block; nothing here writes through it.
    if (flags & RIFF_CREATE_IN_PLACE)
        riff->m_block = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
    else
        riff->m_block = static_cast<uint8_t*>(MEM_DUP(data, bytes, 0));

    // RiffGetDataType has already refused blocks under 5 bytes, so p starts at or before end. The
    // loop keeps it there, which keeps the unsigned differences below from wrapping.
    const uint8_t* p = riff->m_block + RIFF_HEADER_BYTES;
    const uint8_t* end = riff->m_block + bytes;
    while (size_t(end - p) >= sizeof(ChunkHdr)) {
        uint32_t id = ReadU32(p);
        uint32_t size = ReadU32(p + 4);
        p += sizeof(ChunkHdr);
        // Compares with the bytes left instead of computing p + size, which a huge size could
        // carry past the block.
        if (size > size_t(end - p))
            break;  // a truncated tail and everything behind it are ignored
        // p is already past the header, so the scan goes on with the next chunk. An earlier chunk
        // of the same id keeps its contents, because an empty one does not replace it.
        if (!size) {
            LogMsg(LOG_PERF, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        // A repeated id reuses its record and so its place in the order. The earlier size comes
        // off the total first: 10 bytes, then 4 under the same id, gives 23 - 18 + 12 = 17.
        CRiffChunk* chunk = riff->Find(id);
        if (!chunk)
            chunk = riff->AddChunk(id);
        else if (chunk->m_bytes)
            riff->m_bytes -= chunk->m_bytes + sizeof(ChunkHdr);
        chunk->m_data = p;
        chunk->m_bytes = size;
        riff->m_bytes += size + sizeof(ChunkHdr);
        p += size;
    }
    return RiffMakeHandle(riff);
}

HRiff RiffCreate(unsigned type) {
    ASSERT_TEXT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES,
                "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    // There is no block here; all contents will come from the chunks' write buffers.
    return RiffMakeHandle(new CRiff(type, RIFF_CREATE_WRITE));
}

void RiffClose(HRiff riff) {
    ASSERT_TEXT(riff, "riff");
    HandleClose(HandleFrom(riff));
}

unsigned RiffGetType(HRiff riff) {
    return RiffGet(riff)->m_type;
}

const uint8_t* RiffLockChunk(HRiff riff, uint32_t id, uint32_t* bytes) {
    ASSERT_TEXT(bytes, "bytes");
    *bytes = 0;
    CRiff* object = RiffGet(riff);
    CRiffChunk* chunk = object->Find(id);
    if (!chunk)
        return nullptr;
    ASSERT_TEXT(!(chunk->m_flags & CHUNK_FLAG_WRITE_LOCK),
                "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    // Returns before the lock is counted, so a null result must not be paired with
    // RiffUnlockChunk.
    if (!chunk->m_bytes)
        return nullptr;
    ++chunk->m_readLock;
    *bytes = chunk->m_bytes;
    return chunk->m_data;
}

void RiffUnlockChunk(HRiff riff, uint32_t id) {
    CRiff* object = RiffGet(riff);
    CRiffChunk* chunk = object->Find(id);
    ASSERT_TEXT(chunk, "chunk");
    ASSERT_TEXT(chunk->m_readLock, "chunk->readLock");
    ASSERT_TEXT(!(chunk->m_flags & CHUNK_FLAG_WRITE_LOCK),
                "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    --chunk->m_readLock;
}

TArray<uint8_t>* RiffLockChunkWrite(HRiff riff, uint32_t id) {
    CRiff* object = RiffGet(riff);
    ASSERT_TEXT(object->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
                "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    CRiffChunk* chunk = object->Find(id);
    if (!chunk) {
        chunk = object->AddChunk(id);
    } else {
        // The append flag refuses any id already indexed, including one added since opening, even
        // if the write flag is set too.
        ASSERT_TEXT(!(object->m_flags & RIFF_CREATE_APPEND), "!(riff->flags & RIFF_CREATE_APPEND)");
        ASSERT_TEXT(!(chunk->m_flags & CHUNK_FLAG_WRITE_LOCK),
                    "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        ASSERT_TEXT(!chunk->m_readLock, "!chunk->readLock");
        if (chunk->m_bytes) {
            ASSERT_TEXT(object->m_bytes > chunk->m_bytes + sizeof(ChunkHdr),
                        "riff->bytes > chunk->bytes + sizeof(ChunkHdr)");
            // The chunk leaves the total for as long as it is being written, so a RiffWrite in
            // between skips it and still comes out at the right size.
            object->m_bytes -= chunk->m_bytes + sizeof(ChunkHdr);
        }
        // The old contents may be the write buffer itself: forget them
        // before the buffer is emptied.
        chunk->m_data = nullptr;
        chunk->m_bytes = 0;
    }
    chunk->m_flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->m_writeBuffer.Trim(0);
    return &chunk->m_writeBuffer;
}

void RiffUnlockChunkWrite(HRiff riff, uint32_t id) {
    CRiff* object = RiffGet(riff);
    CRiffChunk* chunk = object->Find(id);
    ASSERT_TEXT(chunk, "chunk");
    ASSERT_TEXT(chunk->m_flags & CHUNK_FLAG_WRITE_LOCK, "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    ASSERT_TEXT(object->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
                "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    chunk->m_flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // The pointer is taken only now because filling the buffer can move its storage. The caller
    // must not touch the buffer after this call.
    chunk->m_data = chunk->m_writeBuffer.Ptr();
    chunk->m_bytes = chunk->m_writeBuffer.Count();
    // A chunk left empty adds nothing, not even its header, but stays indexed and keeps its place
    // if it is filled later.
    if (chunk->m_bytes)
        object->m_bytes += chunk->m_bytes + sizeof(ChunkHdr);
}

void RiffWrite(HRiff riff, TArray<uint8_t>* buffer) {
    CRiff* object = RiffGet(riff);
    ASSERT_TEXT(buffer, "buffer");
    unsigned start = buffer->Count();
    // The sum is computed in 64 bits, so it cannot wrap before the check.
    ASSERT_TEXT(start + object->m_bytes <= 0xffffffffu, "container fits a byte array");
    buffer->SetCount(unsigned(start + object->m_bytes));
    // Taken after SetCount, which may move the storage.
    uint8_t* ptr = buffer->Ptr() + start;
    uint8_t* term = buffer->Ptr() + buffer->Count();

    WriteU32(ptr, RIFF_SIGNATURE);
    ptr[4] = uint8_t(object->m_type);
    ptr += RIFF_HEADER_BYTES;
    for (CRiffChunk* chunk : object->m_chunks) {
        if (!chunk->m_bytes)
            continue;
        uint8_t* chunkTerm = ptr + sizeof(ChunkHdr) + chunk->m_bytes;
        ASSERT_TEXT(chunkTerm <= term, "chunkTerm <= term");
        WriteU32(ptr, chunk->GetKey());
        WriteU32(ptr + 4, chunk->m_bytes);
        std::memcpy(ptr + sizeof(ChunkHdr), chunk->m_data, chunk->m_bytes);
        ptr = chunkTerm;
    }
    ASSERT_TEXT(ptr == term, "ptr == term");
}

// With "ab", a terminator and "cd" before end, the first call returns "ab" and moves the cursor to
// "c"; the second finds no terminator and returns null.
const char* StrParseNext(const char** cursor, const char* end) {
    ASSERT_TEXT(cursor, "cursor");
    const char* str = *cursor;
    if (!str || str >= end)
        return nullptr;
    const void* terminator = std::memchr(str, 0, size_t(end - str));
    if (!terminator)
        return nullptr;
    *cursor = static_cast<const char*>(terminator) + 1;
    return str;
}

const char16_t* StrParseNext(const char16_t** cursor, const char16_t* end) {
    ASSERT_TEXT(cursor, "cursor");
    const char16_t* str = *cursor;
    if (!str)
        return nullptr;
    // Chunk data is unaligned: read the characters bytewise.
    for (const char16_t* p = str; p < end; ++p) {
        char16_t ch;
        std::memcpy(&ch, p, sizeof(ch));
        if (!ch) {
            *cursor = p + 1;
            // The returned string may be unaligned as well, so the caller must read it with the
            // same care.
            return str;
        }
    }
    return nullptr;
}
