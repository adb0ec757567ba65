// Archive streams: stores them compressed when that saves at least 8 bytes
// (a size trailer then follows the compressed bytes), checks their CRC at
// read completion (ExeArchive.cpp), and unpacks them when they are locked.
//
// Store policy: every stream is compressed whole and kept compressed when
// that saves at least the trailer's 8 bytes, however its start looks (a
// guess from a sample would store data raw whose rest compresses). Writes
// use the compressor's fast search (CMP_COMPRESS_FAST): compressing is most
// of a write's time, and the full search made it about 1.5 times as long for
// streams under 1% shorter on varied data. The one exception is data the
// compressor's probe finds incompressible in every block
// (CmpProbeIncompressible: bytes spread evenly, no repeats worth a match;
// files that arrive already compressed): it is stored raw without
// compressing, giving up at most the probe's slack per 64 KB block for a
// pass a sixth of the instructions of the compression it spares. Readers
// handle either form.
//
// Invariants:
// - A stored stream is never larger than its plain bytes.
// - An open stream is unpacked once: the unpacked buffer replaces the
//   stored one, so later locks get it directly. Unpacking runs with the
//   layer's lock left; while it runs (m_unpacking) other locks of the stream
//   wait for it instead of unpacking again.
// - A corrupt stream is reported, never rewritten or deleted while the
//   archive is open; a writable archive is marked so that its next open
//   runs the full verification, which removes it.
#include "Base/Compress/Cmp.h"
#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"
#include "Base/Rtl/Log.h"

#include <cstring>

// Below this, compression cannot save the 8 bytes a trailer costs.
constexpr uint32_t MIN_COMPRESS_BYTES = 16;

// Whether the store policy compresses data at all: not below the size a
// trailer outweighs, nor what the compressor's probe finds incompressible.
static bool WorthPacking(const uint8_t* data, uint32_t bytes) {
    return bytes >= MIN_COMPRESS_BYTES && !CmpProbeIncompressible(data, bytes);
}

// Compresses data the policy packs (WorthPacking) into out (room for bytes)
// and appends the size trailer. Returns the stored size, or 0 when the data
// is to be stored raw; *outIsRaw then tells whether out already holds the
// data (the compressor copies what does not compress).
static uint32_t StreamPack(const uint8_t* data, uint32_t bytes, uint8_t* out, bool* outIsRaw) {
    uint32_t packed = 0;
    CmpCompress(out, &packed, data, bytes, nullptr, 0, CMP_COMPRESS_FAST);
    *outIsRaw = packed == bytes;
    if (packed >= bytes || bytes - packed < TRAILER_SIZE_RECORD_BYTES)
        return 0;
    ArchiveTrailerWriteSize(out + packed, bytes);
    return packed + TRAILER_SIZE_RECORD_BYTES;
}

// Marks buffer as holding packed stored bytes ending in the size trailer.
static void SetPacked(FileBuffer* buffer, uint32_t packed) {
    BufferSetBytes(buffer, packed);
    buffer->m_extraBytes = TRAILER_SIZE_RECORD_BYTES;
}

FileBuffer* StreamPrepare(const void* data, uint32_t bytes, uint32_t flags) {
    FileBuffer* buffer = BufferNew(bytes);
    uint32_t packed = 0;
    bool holdsRaw = false;
    const auto* plain = static_cast<const uint8_t*>(data);
    if (!(flags & EXE_WRITE_PLAIN) && WorthPacking(plain, bytes))
        packed = StreamPack(plain, bytes, buffer->Data(), &holdsRaw);
    if (packed) {
        SetPacked(buffer, packed);
    } else if (bytes && !holdsRaw) {
        memcpy(buffer->Data(), data, bytes);
    }
    return buffer;
}

FileBuffer* StreamPrepareBuffer(FileBuffer* plain, uint8_t* scratch, uint32_t scratchBytes) {
    uint32_t bytes = plain->m_totalBytes;
    if (!WorthPacking(plain->Data(), bytes))
        return plain;
    if (bytes <= scratchBytes) {
        // Packed into the scratch, then back over the plain bytes: the
        // buffer's pages are in memory already, a new one's would fault in.
        bool holdsRaw = false;
        uint32_t packed = StreamPack(plain->Data(), bytes, scratch, &holdsRaw);
        if (packed) {
            memcpy(plain->Data(), scratch, packed);
            SetPacked(plain, packed);
        }
        return plain;
    }
    FileBuffer* buffer = BufferNew(bytes);
    bool holdsRaw = false;
    uint32_t packed = StreamPack(plain->Data(), bytes, buffer->Data(), &holdsRaw);
    if (!packed) {
        BufferRelease(buffer);
        return plain;
    }
    SetPacked(buffer, packed);
    BufferRelease(plain);
    return buffer;
}

bool StreamPackedPays(uint32_t bytes, uint32_t packedBytes) {
    return packedBytes && packedBytes < bytes && bytes - packedBytes >= TRAILER_SIZE_RECORD_BYTES;
}

FileBuffer* StreamPreparePacked(const void* data, uint32_t bytes, const void* packed,
                                uint32_t packedBytes) {
    if (!StreamPackedPays(bytes, packedBytes))
        return StreamPrepare(data, bytes, 0);
    FileBuffer* buffer = BufferNew(packedBytes + TRAILER_SIZE_RECORD_BYTES);
    memcpy(buffer->Data(), packed, packedBytes);
    ArchiveTrailerWriteSize(buffer->Data() + packedBytes, bytes);
    buffer->m_extraBytes = TRAILER_SIZE_RECORD_BYTES;
    return buffer;
}

StreamObject* StreamObjectForWrite(ExeArchive* archive, uint32_t fileId, uint8_t stream) {
    StreamObject* object = nullptr;
    uint32_t index;
    if (PendingWrite* pending = PendingFind(archive, fileId, stream))
        object = PendingObject(pending);
    else if (ArchiveEngineStreamExists(archive->m_engine, fileId, stream, &index))
        object = ArchiveFindStreamObject(archive, index, fileId, stream);
    if (!object)
        return new StreamObject(archive, fileId, stream);  // the caller's reference
    ExeAddRef(object);
    return object;
}

void StreamStore(ExeArchive* archive, uint32_t fileId, uint8_t stream, StreamObject* object,
                 FileBuffer* buffer) {
    ArchiveEngine* engine = archive->m_engine;
    archive->m_changed = true;
    if (object->m_buffer)
        BufferRelease(object->m_buffer);  // lockers keep theirs
    object->m_buffer = buffer;            // takes the buffer's first reference

    archive->m_activeFile = object;
    uint32_t uniqueStreamId =
        ArchiveEngineWriteStream(engine, fileId, stream, buffer->Data(), buffer->m_totalBytes,
                                 buffer->m_extraBytes, &buffer->m_undo);
    archive->m_activeFile = nullptr;
    if (!object->m_set)
        ArchiveEnterStream(archive, object, uniqueStreamId);
    else
        ASSERT_TEXT(object->GetUniqueStreamId() == uniqueStreamId,
                    "file->GetUniqueStreamId() == uniqueStreamId");
}

void StreamStoreRaw(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                    uint32_t bytes, uint16_t extraBytes) {
    ArchiveEngine* engine = archive->m_engine;
    uint32_t index;
    if (ArchiveEngineStreamExists(engine, fileId, stream, &index))
        ASSERT_TEXT(!ArchiveFindStreamObject(archive, index, fileId, stream), "!file");
    archive->m_changed = true;
    // The stream object holds the bytes while they are written and stays in
    // the stream table until the write completed (the write holds it), so
    // an open meanwhile shares these bytes instead of reading the disk
    // before they reached it.
    auto* object = new StreamObject(archive, fileId, stream);
    FileBuffer* buffer = BufferNew(bytes);
    if (bytes)
        memcpy(buffer->Data(), data, bytes);
    buffer->m_extraBytes = extraBytes;
    object->m_buffer = buffer;
    archive->m_activeFile = object;
    uint32_t uniqueStreamId = ArchiveEngineWriteStream(engine, fileId, stream, buffer->Data(),
                                                       bytes, extraBytes, &buffer->m_undo);
    archive->m_activeFile = nullptr;
    ArchiveEnterStream(archive, object, uniqueStreamId);
    ExeRelease(object);
}

static const uint8_t* Corrupt(StreamObject* object, FileBuffer* buffer, uint32_t* bytes) {
    LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", object->m_fileId,
           unsigned(object->m_stream));
    buffer->m_bad = true;
    buffer->m_extraBytes = 0;
    BufferSetBytes(buffer, 0);
    *bytes = 0;
    ExeArchive* archive = object->m_archive;
    if (archive->m_writable && archive->m_engine)
        ArchiveEngineMarkCorrupt(archive->m_engine);
    return buffer->Data();
}

// Streams that claim more plain bytes than this are decoded once without
// being kept before their buffer is made: the size comes from the file, and
// the format has no ratio bound (a one-symbol code costs no bits), so a few
// damaged bytes could otherwise claim gigabytes.
constexpr uint32_t UNPACK_CHECK_BYTES = 64u << 20;

static bool CountOutput(const void*, size_t, void*) {
    return true;
}

// Whether packed bytes decode to exactly size bytes without running past
// their end (the decoder reads missing bits as zero), keeping nothing.
static bool UnpackCheck(const void* source, uint32_t packed, uint32_t size) {
    void* window = MEM_ALLOC(CMP_SINK_WINDOW_MIN, 0);
    uint64_t bitsRead = 0;
    bool good = CmpDecompressToSink(size, source, packed, nullptr, 0, window, CMP_SINK_WINDOW_MIN,
                                    CountOutput, nullptr, &bitsRead) &&
                bitsRead <= CmpStreamBits(packed);
    MemFree(window);
    return good;
}

// Decodes the packed bytes of buffer into a new buffer of size bytes, with
// the layer's lock left meanwhile (the caller holds it once): decoding is the
// slow part of a read and holds up no other thread. The caller holds a lock
// on buffer and counts itself in m_unpacking, so other locks wait instead
// of decoding it again. Returns the new buffer (its first reference), or
// null when the bytes do not decode to exactly size bytes.
static FileBuffer* Unpack(const FileBuffer* buffer, uint32_t packed, uint32_t size) {
    if (size > FILE_BUFFER_MAX_BYTES)
        return nullptr;
    const void* source = const_cast<FileBuffer*>(buffer)->Data();
    CCritSect& lock = ExeLayerLock();
    lock.Leave();
    FileBuffer* unpacked = nullptr;
    bool good = size <= UNPACK_CHECK_BYTES || UnpackCheck(source, packed, size);
    if (good) {
        unpacked = BufferNew(size);
        uint64_t bitsRead = 0;
        good = CmpDecompressEx(unpacked->Data(), size, source, packed, nullptr, 0, &bitsRead) &&
               (packed == size || bitsRead <= CmpStreamBits(packed));
    }
    lock.Enter();
    if (good)
        return unpacked;
    if (unpacked)
        BufferRelease(unpacked);
    return nullptr;
}

const uint8_t* StreamLock(StreamObject* object, uint32_t* bytes, uint16_t* extraBytes, bool raw) {
    ExeAddRef(object);  // the waits below leave the lock
    if (object->m_pendingWrites)
        PendingStoreStream(object);
    ASSERT_TEXT(object->m_buffer, "a stream is locked after it was opened for reading or written");
    FileBuffer* buffer;
    for (;;) {
        buffer = object->m_buffer;
        BufferLock(buffer);
        // A thread that must not block (a worker) unpacks a copy of its own
        // rather than wait for another thread's unpacking.
        while (buffer->m_op == OP_READING || (!raw && object->m_unpacking && IoCanWait()))
            ExeWaitForCompletion();
        if (buffer == object->m_buffer)
            break;
        BufferUnlock(buffer);  // replaced meanwhile (unpacked or rewritten): take the current one
    }
    const uint8_t* result = buffer->Data();
    *extraBytes = 0;
    if (raw) {
        *bytes = buffer->m_totalBytes;
        *extraBytes = buffer->m_extraBytes;
    } else if (buffer->m_bad) {
        result = Corrupt(object, buffer, bytes);
    } else if (!buffer->m_extraBytes) {
        *bytes = buffer->m_totalBytes;
    } else if (buffer->m_extraBytes > buffer->m_totalBytes) {
        result = Corrupt(object, buffer, bytes);
    } else {
        uint32_t packed = buffer->m_totalBytes - buffer->m_extraBytes;
        uint32_t size = 0;
        if (ArchiveTrailerParse(buffer->Data() + packed, buffer->m_extraBytes, &size) !=
                TRAILER_OK ||
            (size && size < packed)) {
            result = Corrupt(object, buffer, bytes);
        } else if (!size) {
            *bytes = packed;
        } else {
            ++object->m_unpacking;
            FileBuffer* unpacked = Unpack(buffer, packed, size);
            --object->m_unpacking;
            ExeSignalWaiters();
            if (!unpacked) {
                result = Corrupt(object, buffer, bytes);
            } else {
                BufferUnlock(buffer);
                BufferLock(unpacked);
                if (object->m_buffer == buffer) {
                    BufferRelease(object->m_buffer);
                    object->m_buffer = unpacked;  // takes the new buffer's first reference
                } else {
                    // Rewritten (or unpacked by a lock that could not wait)
                    // meanwhile: the caller gets the contents it asked for,
                    // the stream keeps its current buffer.
                    BufferRelease(unpacked);  // the lock keeps it
                }
                *bytes = size;
                result = unpacked->Data();
            }
        }
    }
    ExeRelease(object);
    return result;
}
