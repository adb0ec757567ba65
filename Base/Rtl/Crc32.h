// CRC-32: the standard reflected CRC-32 (polynomial 0xEDB88320, as zip and
// PNG use it), the one checksum of archive streams, downloads and chunked files.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32 over `bytes` bytes: pass 0 for a fresh checksum, or the
// previous result to go on, so that a buffer fed in pieces gives the same
// value as one call over the whole. The CRC of zero bytes is the start value.
uint32_t Crc32(uint32_t crc, const void* data, size_t bytes);

// The portable table-driven form, whatever the processor offers; Crc32 gives
// the same results. Exposed so the two can be checked against each other.
uint32_t Crc32Portable(uint32_t crc, const void* data, size_t bytes);
