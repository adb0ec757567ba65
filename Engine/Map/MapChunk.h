// Records inside a map component's chunk: the tagged record framing that
// every component chunk body is written in, the end record that closes a
// body, and the step tables (MapChunkOps) through which a component reads
// its chunk.
//
// Framing, little-endian, unaligned: at the raw and bloat stages a record is
// {u8 tag, u32 length, length body bytes}; at the strip stage only {u8 tag}
// and the body's length follows from what the record holds. A body ends
// with the end record MS_CHUNK_TAG_END (length 0 at raw and bloat).
//
// Invariants:
// - Every read is bounded by `end`; a short body, a length running past
//   `end` or a tag other than the expected one reads as false, and nothing
//   here logs: the failing step fails the component's chunk.
// - A tag of 256 and more, a length asked for at the strip stage, and
//   skipping or patching a record at the strip stage are contract errors
//   (assertions): the callers pass constants.
// - Writers keep byte offsets into their growing buffer, never pointers.
#pragma once

#include "Base/Rtl/Array.h"

#include <bit>
#include <cstdint>

// Stages of map data. A container holds the chunks of one stage.
constexpr uint32_t MAP_STAGE_RAW = 0;    // editor data
constexpr uint32_t MAP_STAGE_STRIP = 1;  // the compact form shipped in the archive
constexpr uint32_t MAP_STAGE_BLOAT = 2;  // the form the client loads
constexpr uint32_t MAP_STAGES = 3;

// The progress of a long map operation (Engine/Map/MsProgress.h), handed
// through the loader and the converter to the components; may be null in a
// load.
class MsProgress;

constexpr uint32_t MS_CHUNK_TAG_END = 255;
constexpr uint32_t MS_CHUNK_HEADER_BYTES = 5;  // tag and length (raw and bloat)

// The next record must carry `tag`. On true the cursor stands at the body.
// Strip: false only when no byte is left (cursor unchanged); a matching
// tag is accepted whatever follows. Raw and bloat: false when fewer than 5
// bytes are left (cursor unchanged), else the cursor moves past the header
// and the result is whether the tag matches and the body fits.
bool MsChunkRead(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                 uint32_t* length);
// The next record header whatever its tag (in *tag); as MsChunkRead.
bool MsChunkReadHeader(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* length);
// Moves past a whole record (raw and bloat only). False with the cursor
// unchanged when fewer than 5 bytes are left; false with the cursor at
// `end` (nothing left to read) when the body does not fit.
bool MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end);

// Appends a record header. At raw and bloat, *lengthPos (when given)
// receives the byte offset of the length field for MsChunkEnd.
void MsChunkWrite(uint32_t stage, uint32_t tag, uint32_t length, uint32_t* lengthPos,
                  TArray<uint8_t>* buffer);
// Patches the length field at lengthPos to the bytes written after it.
void MsChunkEnd(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* buffer);

// One import step of a component. Every import context starts with this
// record, so that the shared steps find the record stage.
struct MapChunkContext {
    uint32_t stage;
};
using MapChunkStep = bool (*)(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end);
struct MapChunkOps {
    const MapChunkStep* steps;
    uint32_t count;
};

// The shared last step: the end record.
bool MsChunkReadEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end);

// Runs the steps in order over size bytes at data; stops at the first one
// that fails. Bytes after the last step are not examined.
bool MapChunkRun(const MapChunkOps& ops, MapChunkContext* context, uint32_t size,
                 const uint8_t* data);

// Unaligned little-endian reads of a body, bounded by end: false (nothing
// read, cursor unchanged) when the value does not fit.
bool MsReadU8(const uint8_t** cursor, const uint8_t* end, uint8_t* value);
bool MsReadU16(const uint8_t** cursor, const uint8_t* end, uint16_t* value);
bool MsReadU32(const uint8_t** cursor, const uint8_t* end, uint32_t* value);
bool MsReadF32(const uint8_t** cursor, const uint8_t* end, float* value);

// Little-endian values read at p (the caller checked the bounds).
inline uint32_t MsGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t MsGetU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
float MsGetF32(const uint8_t* p);

// Little-endian values appended to out.
inline void MsPutU16(TArray<uint8_t>* out, uint16_t v) {
    const uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
    out->Append(bytes, 2);
}
inline void MsPutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->Append(bytes, 4);
}
inline void MsPutF32(TArray<uint8_t>* out, float v) {
    MsPutU32(out, std::bit_cast<uint32_t>(v));
}
