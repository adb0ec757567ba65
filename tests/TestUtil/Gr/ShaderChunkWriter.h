// Test helper: writes precompiled shader chunks ("DX9S") from their decoded
// form, for the back ends' tests and the chunk fuzz target's seeds. Tables
// come first in every section, then the records in order, each list right
// after its record; offsets of empty lists point at their own word.
#pragma once

#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/GrMatFile.h"

#include <cstdint>
#include <vector>

// The whole chunk: id, size, body.
std::vector<uint8_t> ShaderChunkWrite(const ShaderChunk& chunk);

// The chunk's body as a chunk of serialized material.
void ShaderChunkAdd(CGrMatFileWriter* file, const ShaderChunk& chunk);

// Small parts for tests: a shader of `tokens` words after the version
// token (pixel when `pixel`), with (register word, name) constants.
ShaderRecord ShaderChunkShader(bool pixel, std::vector<uint32_t> tokens,
                               std::vector<std::pair<uint32_t, std::string>> constants = {});

// The offset word's target in a written chunk (tests patch through it).
uint32_t ShaderChunkFollow(const std::vector<uint8_t>& bytes, uint32_t at);
uint32_t ShaderChunkWord(const std::vector<uint8_t>& bytes, uint32_t at);
void ShaderChunkSetWord(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value);
