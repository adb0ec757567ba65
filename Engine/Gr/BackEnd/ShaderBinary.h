// Precompiled material shader chunks ("DX9S") as both back ends read them:
// the one bounded check of a chunk, its decoding into owned records, the
// shader-record hash and comparison the shader caches key on.
//
// Invariants:
// - A chunk is read only through ShaderChunkRead: it checks every offset
//   against both ends of the chunk, every word array for alignment and
//   length, every name for a terminator inside the chunk, every index
//   against its count, at most SHADER_MAX_STAGES samplers and texture
//   coordinates a pass, every register word for a count, and the record ids
//   and version tokens the readers branch on. A refused chunk yields
//   nothing; an accepted one is copied whole, so no reader keeps a pointer
//   into file data.
// - What a chunk decodes to is bounded by its size (a fixed multiple): a
//   table that names the same record many times cannot make it grow
//   without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SHADER_CHUNK_DX9S = 0x53395844;   // "DX9S"
constexpr uint32_t SHADER_RECORD_TECH = 0x48434554;  // "TECH"
constexpr uint32_t SHADER_RECORD_PASS = 0x53534150;  // "PASS"

// Version tokens' high halves.
constexpr uint32_t SHADER_VERSION_PIXEL = 0xFFFF;
constexpr uint32_t SHADER_VERSION_VERTEX = 0xFFFE;

// One stored pixel or vertex shader: bytecode, and per constant its
// register word (register in the low 16 bits, count in the high 16 bits)
// and its name.
struct ShaderRecord {
    uint32_t id = 0;
    std::vector<uint32_t> tokens;  // tokens[0] is the version token
    std::vector<uint32_t> registers;
    std::vector<std::string> names;

    bool IsPixelShader() const {
        return !tokens.empty() && tokens[0] >> 16 == SHADER_VERSION_PIXEL;
    }
};

// A sampler-state block and the material layer its sampler reads.
struct ShaderSamplerBlock {
    uint32_t layer = 0;
    std::vector<uint32_t> states;  // mask, then values
};

struct ShaderPass {
    std::vector<uint32_t> renderStates;  // the render-state block
    std::vector<uint32_t> samplers;      // sampler-block index per sampler (< blocks)
    uint32_t pixelShader = 0;            // a pixel shader's index
    uint32_t vertexShader = 0;           // a vertex shader's index, or >= shaders: generate
    std::vector<uint32_t> texGens;       // as many as texTransforms, at most 7
    std::vector<uint32_t> texTransforms;
    uint32_t vertexShaderFlags = 0;
    uint32_t passFlags = 0;
};

struct ShaderTechnique {
    std::string name;                 // its first letter is the quality level
    uint16_t pixelShaderVersion = 0;  // major << 8 | minor
    uint16_t vertexShaderVersion = 0;
    std::vector<ShaderPass> passes;
};

struct ShaderChunk {
    std::vector<ShaderSamplerBlock> samplerBlocks;
    std::vector<ShaderRecord> shaders;
    std::vector<ShaderTechnique> techniques;
};

// Checks the chunk (its id word first; `bytes` are readable there, the
// chunk's own size word may claim fewer) and, when `out` is given, decodes
// it. False with a short cause in *reason (when given) for a refused chunk.
bool ShaderChunkRead(const void* chunk, size_t bytes, ShaderChunk* out,
                     const char** reason = nullptr);

inline bool Dx9ShaderBinaryValidate(const void* chunk, size_t bytes,
                                    const char** reason = nullptr) {
    return ShaderChunkRead(chunk, bytes, nullptr, reason);
}

// The byte hash of the bytecode words, the register words and every name
// with its terminator, in that order: equal records hash equal.
uint32_t Dx9ShaderRecordHash(const ShaderRecord& record);

// Same bytecode, same register words and equal names (the record id is not
// compared: two materials' copies of one shader are one shader).
bool ShaderDataEqual(const ShaderRecord& a, const ShaderRecord& b);

// The technique a device uses: with quality 0, or no technique whose
// minimum versions the device meets (versions as major << 8 | minor), none
// (-1). Else the first supported technique whose name starts with the
// quality's letter within reach ("h" from 3, "m" from 2, "l" from 1) or
// with an unknown letter (then *unknownName is set), else the last
// supported one.
int32_t ShaderTechniqueChoose(const ShaderChunk& chunk, uint32_t quality,
                              uint16_t pixelShaderVersion, uint16_t vertexShaderVersion,
                              bool* unknownName);
