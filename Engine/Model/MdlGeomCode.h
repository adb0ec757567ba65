// The geometry codes of compressed model files and the report of a chunk
// that failed to expand: the packed unit vector, the run-coded texture
// coordinates, and the two-line failure report with its checksum.
//
// Invariants:
// - The codes decode file data: a vector far from unit length or integer
//   runs that do not cover the coordinates answer false (nothing decoded
//   is then to be used), never an assertion.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// A packed vector whose squared length differs from 1 by this or more is
// refused.
constexpr float MDL_UNIT_VECTOR_TOLERANCE = 0.14f;

// Decodes `count` packed unit vectors (u16 a, u16 b each, little-endian):
// x from a, y from the low 15 bits of b, z from the length, negative when
// b's bit 15 is set. False at the first vector off unit length.
bool ModelDecodeUnitVectors(const uint8_t* packed, unsigned count, Coord3f* out);

// The run-coded integer parts of one coordinate: `count` u16 run lengths
// and `count` s16 integers.
struct MdlTexCoordRuns {
    const uint8_t* lengths;
    const uint8_t* integers;
    unsigned count;
};

// Decodes `entries` (u, v) texture coordinates: each an integer part plus a
// 16-bit fraction (the fractions stored per entry, u then v), the integer
// parts run-coded separately for u and v. Computed in double precision,
// stored as float. False when the runs do not cover the entries.
bool ModelDecodeTexCoords(const MdlTexCoordRuns& u, const MdlTexCoordRuns& v,
                          const uint8_t* fractions, unsigned entries, float* out);

// The checksum a failure report names: h = 0xA20B56F5, then for each byte
// c, h = (h ^ c ^ (c << 2)) << 1 in 32 bits.
uint32_t ModelExpandChecksum(const uint8_t* bytes, uint32_t count);

// Logs that a chunk of the file (path: its archive path, shown through
// FileDisplayName) failed to expand, and the checksum of its bytes.
void ModelReportExpandFailure(const char16_t* path, uint32_t chunkId, const uint8_t* bytes,
                              uint32_t size, uint32_t flags);
