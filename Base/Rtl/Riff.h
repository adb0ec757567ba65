// Chunked container files: the one reader and writer of the container that
// maps, models, missions, terrain textures and sounds are stored in.
//
// Format (little-endian, no padding): u32 signature RIFF_SIGNATURE ("ffvc"
// in file order), u8 type (1 to RIFF_TYPES - 1), then chunks {u32 id,
// u32 size, size data bytes} back to back up to the end of the block. There
// is no count, length or checksum; chunk data is in general unaligned.
//
// An open container (HRiff) indexes its chunks by id in file order. What an
// id means belongs to the subsystem that owns the file kind.
//
// Invariants:
// - A container's byte count is what RiffWrite would produce now: 5 plus, for
//   every chunk of non-zero size, 8 plus its size.
// - Each id is indexed once; a later chunk of the same id in a block replaces
//   the earlier one. Chunks of size 0 are neither returned nor written.
// - A block that is not a container (too short, wrong signature, type 0 or
//   RIFF_TYPES and above) is refused by RiffOpenData with null and a log
//   line: container blocks come from files and servers. Malformed data behind
//   a valid header is not an error: a chunk running past the end of the block
//   ends the scan, empty chunks are dropped with a log line.
// - Lock misuse (unbalanced locks, writes to a read-only container, writing
//   a chunk that is locked) is a contract violation and asserts.
// - No lock is taken: one container is used by one thread at a time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HRiff);

constexpr uint32_t RIFF_SIGNATURE = 0x63766666;  // "ffvc"
constexpr unsigned RIFF_HEADER_BYTES = 5;        // signature and type byte
constexpr unsigned RIFF_CHUNK_HEADER_BYTES = 8;  // chunk id and size

// Container types (the type byte). The names only record who uses a value.
enum ERiffType : unsigned {
    RIFF_TYPE_INVALID = 0,
    RIFF_TYPE_MAP_SERVER = 1,  // map file; the map loader accepts 1 and 3
    RIFF_TYPE_MODEL = 2,       // model file; the model loaders accept 2 and 5
    RIFF_TYPE_MAP_CLIENT = 3,
    RIFF_TYPE_MISSION = 4,
    RIFF_TYPE_MODEL_ALT = 5,
    RIFF_TYPE_UNUSED = 6,
    RIFF_TYPE_TERRAIN_TEXTURE = 7,
    RIFF_TYPE_SOUND = 8,
    RIFF_TYPES = 9,
};

// Open flags.
constexpr unsigned RIFF_CREATE_IN_PLACE =
    1;  // use the caller's block; it must stay alive and unchanged
constexpr unsigned RIFF_CREATE_WRITE = 2;   // chunks may be written and replaced
constexpr unsigned RIFF_CREATE_APPEND = 4;  // chunks may be added, not replaced

// The type byte of a block that is a container, else 0 (fewer than 5 bytes,
// another signature, or a type of 0 or RIFF_TYPES and above).
unsigned RiffGetDataType(uint32_t bytes, const void* data);

// Opens a container over a block (copied unless RIFF_CREATE_IN_PLACE).
// Null, with an "Error" log line, when the block is not a container.
HRiff RiffOpenData(unsigned flags, uint32_t bytes, const void* data);

// A new empty writable container; the type must be valid (1 to RIFF_TYPES - 1).
HRiff RiffCreate(unsigned type);

// Releases the caller's reference (the same as HandleClose of the handle).
void RiffClose(HRiff riff);

// The open container's type byte.
unsigned RiffGetType(HRiff riff);

// The data of a chunk and its size in *bytes, counted as one read lock; null
// (and *bytes 0) when the id is absent or its chunk is empty. The data is
// unaligned and stays valid until the chunk is rewritten or the handle closes.
const uint8_t* RiffLockChunk(HRiff riff, uint32_t id, uint32_t* bytes);
void RiffUnlockChunk(HRiff riff, uint32_t id);

// Starts writing a chunk: returns its write buffer, emptied, for the caller
// to fill. A new id is written after every existing chunk; an existing one
// keeps its place. The container must be writable (or, for a new id,
// appendable) and the chunk not locked.
TArray<uint8_t>* RiffLockChunkWrite(HRiff riff, uint32_t id);
// Ends the write: the chunk's contents become the buffer's bytes.
void RiffUnlockChunkWrite(HRiff riff, uint32_t id);

// Appends the serialised container to buffer (behind what it holds). The
// container is unchanged. A chunk still locked for writing is written as
// empty (left out).
void RiffWrite(HRiff riff, TArray<uint8_t>* buffer);

// Readers of packed, terminated strings in chunk data: the string at
// *cursor, moving the cursor past its terminator; null (cursor unchanged)
// when no complete terminator lies before end.
const char* StrParseNext(const char** cursor, const char* end);
const char16_t* StrParseNext(const char16_t** cursor, const char16_t* end);
