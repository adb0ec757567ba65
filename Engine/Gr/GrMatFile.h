// Serialized materials: the "CMAT" byte format the art tools write (a head
// of signature and version, then tagged chunks), the bounded reader of its
// chunks, of the material header ("GRMT") and of the layered stage
// description ("GRSN"), the GLSL ES program chunk of our own ("GLSL"), and a
// writer for the materials the engine builds itself and for tests.
//
// Layout (little-endian): u32 "CMAT", u32 version 4, then chunks of
// {u32 id, u32 size, size bytes}, the next chunk at start + 8 + size.
//
// Invariants:
// - The reader never reads outside the bytes it is given: every size and
//   offset is checked against what remains with 64-bit sums before it is
//   used; a chunk whose size passes the end ends the walk.
// - Nothing a file holds reaches an assertion: every check of the reader
//   answers with a reason, and the material module logs it and makes the
//   material invalid.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t GR_MATFILE_SIGNATURE = 0x54414d43;  // "CMAT"
constexpr uint32_t GR_MATFILE_VERSION = 4;
constexpr uint32_t GR_MATFILE_HEAD_BYTES = 8;

// Chunk ids: four characters as a little-endian u32.
constexpr uint32_t GR_MATCHUNK_GRMT = 0x544d5247;  // material header
constexpr uint32_t GR_MATCHUNK_GRSN = 0x4e535247;  // layered stage description
constexpr uint32_t GR_MATCHUNK_TECH = 0x48434554;  // a technique (back ends)
constexpr uint32_t GR_MATCHUNK_PASS = 0x53534150;  // a pass of a technique (back ends)
constexpr uint32_t GR_MATCHUNK_GLSL = 0x4c534c47;  // GLSL ES programs (OpenGL ES back end)
constexpr uint32_t GR_MATCHUNK_DX9S = 0x53395844;  // precompiled shaders (Direct3D 9 back end)

constexpr uint32_t GR_MATFILE_GRMT_BYTES = 24;
constexpr uint32_t GR_MATFILE_GRSN_BYTES = 24;
constexpr uint32_t GR_MATFILE_MAX_RANGE = 8;    // texArrayRange, texTransformRange
constexpr uint32_t GR_MATFILE_MAX_LAYERS = 32;  // layers of a "GRSN" chunk
constexpr uint32_t GR_MATFILE_USAGE_LEVELS = 4;

// Header flags ("GRMT" u16 flags).
constexpr uint32_t GR_MATHDR_TRANSLUCENT = 0x80;

// Program kinds of the "GLSL" chunk.
constexpr uint32_t GR_MATPROG_FRAGMENT = 0;
constexpr uint32_t GR_MATPROG_VERTEX = 1;
// Not a program: the pass's render-state block (u32 words: the mask of
// Direct3D 9 render states 0-31, the mask of 32-63, then one value per set
// bit in bit order), how the pass blends into the frame. A pass without
// one draws with the default states.
constexpr uint32_t GR_MATPROG_RENDER_STATES = 2;

// A bit translation: every `from` bit set in a value adds the `to` bits.
struct GrBitMap {
    uint32_t from, to;
};
template <size_t N>
uint32_t GrMapBits(uint32_t value, const GrBitMap (&map)[N]) {
    uint32_t out = 0;
    for (const GrBitMap& entry : map) {
        if (value & entry.from)
            out |= entry.to;
    }
    return out;
}

struct GrMatChunk {
    const uint8_t* data;
    uint32_t bytes;
};

// Why the head is unusable, or null when it is a "CMAT" of version 4.
const char* GrMatFileCheckHead(const uint8_t* bytes, uint64_t size);

// The first chunk with the id (false: none, or the walk met a chunk that
// passes the end before it).
bool GrMatFileFindChunk(const uint8_t* bytes, uint64_t size, uint32_t id, GrMatChunk* chunk);

struct GrMatHeader {
    uint32_t texArrayRange;
    uint32_t sortOrder;  // as stored (0-255)
    uint32_t texTransformRange;
    uint32_t collageMask;  // the cube-texture mask the collage code requires
    uint32_t flags;
    uint32_t textureCount;
    uint32_t textureMask[GR_MATFILE_USAGE_LEVELS];
};

// Header results.
enum EGrMatHeaderResult : uint32_t {
    GR_MATHDR_OK = 0,
    GR_MATHDR_MISSING = 1,              // no "GRMT" chunk
    GR_MATHDR_SHORT = 2,                // shorter than 24 bytes
    GR_MATHDR_BAD_TEXARRAY_RANGE = 3,   // texArrayRange above 8
    GR_MATHDR_BAD_TRANSFORM_RANGE = 4,  // texTransformRange above 8
};
// Reads the header chunk. The header is filled as far as it was read.
uint32_t GrMatFileReadHeader(const uint8_t* bytes, uint64_t size, GrMatHeader* header);

// The cube-texture mask a collage code requires (codes 12 and above: 0x2).
uint32_t GrMatFileCollageMask(uint32_t code);
// The device material flags the header flags add.
uint32_t GrMatFileHeaderDeviceFlags(uint32_t headerFlags);
// A serialized op code as a texture op (codes 16 and above: load).
uint32_t GrMatFileConvertOp(uint32_t code);
// Serialized layer flags as texture layer flags, normalised.
uint32_t GrMatFileConvertFlags(uint32_t serialized);

// The layers of a "GRSN" chunk, ops and flags converted.
struct GrMatLayers {
    uint32_t count;
    uint32_t op[GR_MATFILE_MAX_LAYERS];
    uint32_t flags[GR_MATFILE_MAX_LAYERS];
    int32_t texArray[GR_MATFILE_MAX_LAYERS];  // -1, -2, -3 or 0-7; other negatives read as -2
    uint32_t texTransform[GR_MATFILE_MAX_LAYERS];
    uint32_t texture[GR_MATFILE_MAX_LAYERS];
};
// Reads the "GRSN" chunk: null, or why it is unusable ("no layered stage
// description", "stage description too short", "layer count %u" ...).
// Texture and transform indices are checked by the caller, which knows the
// material's lists.
const char* GrMatFileReadLayers(const uint8_t* bytes, uint64_t size, GrMatLayers* layers);

// The GLSL ES program of a pass and kind in the "GLSL" chunk (false: none,
// or the chunk is malformed). The text is not terminated.
bool GrMatFileFindProgram(const uint8_t* bytes, uint64_t size, uint32_t pass, uint32_t kind,
                          const char** text, uint32_t* chars);

// Writer: builds serialized material bytes (head included) chunk by chunk.
class CGrMatFileWriter {
public:
    CGrMatFileWriter();
    void AddChunk(uint32_t id, const void* data, uint32_t bytes);
    void AddHeader(const GrMatHeader& header, uint32_t collageCode);
    // One layer per entry: serialized op codes and flags, as the art tools store them.
    void AddLayers(uint32_t count, const uint32_t* opCodes, const uint32_t* flags,
                   const int32_t* texArray, const uint32_t* texTransform, const uint32_t* texture);
    struct Program {
        uint32_t pass;
        uint32_t kind;
        const char* text;
        uint32_t bytes = 0;  // of text; 0: text is zero-terminated
    };
    void AddPrograms(uint32_t count, const Program* programs);
    const uint8_t* Bytes() const {
        return m_bytes.Ptr();
    }
    uint32_t Size() const {
        return m_bytes.Count();
    }

private:
    void Put(const void* data, uint32_t bytes);
    void Put32(uint32_t value) {
        Put(&value, 4);
    }

    TArray<uint8_t> m_bytes;
};
