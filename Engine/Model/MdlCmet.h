// The effects file container: one file of model effects (the layers an
// effect adds to layered materials, the replacements of binary materials,
// their textures, colours and shader constants), read whole into a byte
// buffer, checked once, and its layer codes converted in place.
//
// Layout (little-endian u32 words; every offset is self-relative: the
// position of the offset word plus its value): 0 magic "CMET", 4 version 1,
// 8 a word below the file size, 12 flags (bit 0: textures and materials
// are archive file ids, else offsets to UTF-16 paths), 16 effect count E,
// 20 offset to E sorted effect keys, 28 offset to E offsets of layered
// entries, 32 binary key count B, 36 offset to B binary keys, 40 offset to
// E offsets of B binary entries each, 48 offset to the constant-name table,
// 52 texture count, 56 offset to the textures, 60 colour count, 64 offset
// to the colours, 72 offset to the 16-byte constant values.
// Layered entry: flags, layer count L, offsets to L texture operations,
// types, indexes, flags and coordinate sources. Binary entry (32 bytes):
// replacement, texture count n, offsets to n types and n indexes, constant
// count m, offsets to m name indices, m kinds and m value indices.
//
// Invariants:
// - The file comes from the archive: CmetLoad refuses (0) any file in which
//   an offset, count, string, type, index or coordinate source that the
//   effect code reads lies outside the file or its table; past CmetLoad the
//   effect code reads without bounds checks.
// - CmetFixup runs once, on data CmetLoad accepted.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CMET_MAGIC = 0x54454d43;  // "CMET"
constexpr uint32_t CMET_VERSION = 1;
constexpr uint32_t CMET_FLAG_FILE_IDS = 0x1;
constexpr uint32_t CMET_HEADER_BYTES = 76;
constexpr uint32_t CMET_LAYERED_ENTRY_BYTES = 28;
constexpr uint32_t CMET_BINARY_ENTRY_BYTES = 32;
constexpr uint32_t CMET_CONSTANT_VALUE_BYTES = 16;

enum : uint32_t {
    CMET_TEX_COLOR = 0,
    CMET_TEX_EFFECT = 1,
    CMET_TEX_NONE = 2,      // layered entries
    CMET_TEX_MATERIAL = 2,  // binary entries: the material's own texture
};
enum : uint32_t {
    CMET_CONST_NAMED = 3,
    CMET_CONST_MATERIAL = 4,
};

// Why the bytes are not an effects file the effect code may read, or null.
const char* CmetValidate(const uint8_t* data, uint32_t bytes);

// Reads the file (an archive id path or a plain path, through the model
// module's file source) and appends it to the buffer, which should be
// empty; *data points at its start when the file is valid. 1, or 0 with
// *data null (the cause logged).
uint32_t CmetLoad(const char16_t* filename, TArray<uint8_t>* dataBuffer, uint8_t** data);

// Converts every layered entry's texture operations, texture flags and
// coordinate sources into the graphics codes, in place.
void CmetFixup(uint8_t* data);

// Reads a self-relative offset: the position of the word at `at` plus its value.
inline uint64_t CmetTarget(uint32_t at, uint32_t value) {
    return uint64_t(at) + value;
}
